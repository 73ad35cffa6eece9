# Checks the build identifier script on scratch checkouts: run with -DSCRIPT=<WriteBuildInfo.cmake>
# -DWORK=<scratch folder> -DGIT=<git> -P this file.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/tree")
# Keep git from finding the repository the scratch folder sits in.
get_filename_component(ceiling "${WORK}" DIRECTORY)
set(ENV{GIT_CEILING_DIRECTORIES} "${ceiling}")

function(build_id_of result)
    execute_process(COMMAND ${CMAKE_COMMAND} "-DSOURCE_DIR=${WORK}/tree" "-DOUTPUT=${WORK}/BuildInfo.cpp"
                            -DVERSION=2.3.0 -P "${SCRIPT}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the script failed: ${status}")
    endif()
    file(READ "${WORK}/BuildInfo.cpp" source)
    if(NOT source MATCHES "productVersion\\(\\) noexcept\n{\n    return \"2.3.0\";")
        message(FATAL_ERROR "no product version in:\n${source}")
    endif()
    if(NOT source MATCHES "buildId\\(\\) noexcept\n{\n    return \"([^\"]*)\";")
        message(FATAL_ERROR "no build identifier in:\n${source}")
    endif()
    set(${result} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

function(expect_id expected what)
    build_id_of(id)
    if(NOT id STREQUAL expected)
        message(FATAL_ERROR "${what}: got \"${id}\", expected \"${expected}\"")
    endif()
endfunction()

function(git)
    execute_process(COMMAND "${GIT}" -C "${WORK}/tree" -c user.name=test -c user.email=test@example.invalid
                            -c commit.gpgsign=false ${ARGN}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "git ${ARGN} failed")
    endif()
    set(git_output "${out}" PARENT_SCOPE)
endfunction()

expect_id("unknown" "outside a checkout")

file(WRITE "${WORK}/tree/a.txt" "one\n")
git(init -q)
expect_id("unknown" "a checkout without commits")

git(add a.txt)
git(commit -q -m first)
git(rev-parse --short=7 HEAD)
set(hash "${git_output}")
expect_id("${hash}" "a clean checkout")

file(WRITE "${WORK}/tree/a.txt" "two\n")
expect_id("${hash}-dirty" "a modified file")
git(checkout -q -- a.txt)
expect_id("${hash}" "the change undone")

file(WRITE "${WORK}/tree/new.txt" "new\n")
expect_id("${hash}-dirty" "an untracked file")
file(WRITE "${WORK}/tree/.gitignore" "new.txt\n.gitignore\n")
expect_id("${hash}" "ignored files")

file(REMOVE_RECURSE "${WORK}")
