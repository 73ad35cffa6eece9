# Run as a script: writes OUTPUT with the version VERSION and the build identifier of the
# checkout at SOURCE_DIR.
set(build_id "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
                    OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE hash_result ERROR_QUIET)
    if(hash_result EQUAL 0 AND hash MATCHES "^[0-9a-f]+$")
        set(build_id "${hash}")
        # Staged, unstaged and untracked (not ignored) files all count as uncommitted changes.
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" status --porcelain
                        OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE status_result ERROR_QUIET)
        if(NOT status_result EQUAL 0 OR NOT changes STREQUAL "")
            string(APPEND build_id "-dirty")
        endif()
    endif()
endif()

set(content "// Generated at build time; do not edit.\n#include \"resources/BuildInfo.h\"\n\nnamespace BuildInfo\n{\nconst char* productVersion() noexcept\n{\n    return \"${VERSION}\";\n}\n\nconst char* buildId() noexcept\n{\n    return \"${build_id}\";\n}\n} // namespace BuildInfo\n")

if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" previous)
else()
    set(previous "")
endif()
if(NOT previous STREQUAL content)
    file(WRITE "${OUTPUT}" "${content}")
endif()
