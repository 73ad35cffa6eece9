# The build's identity for the C++ side: the product version (the project's) and the build
# identifier (short commit hash, "-dirty" with uncommitted changes, "unknown" outside git).
# The identifier is looked up again on every build; the generated source is rewritten only
# when it changes, so an unchanged tree recompiles nothing.
function(voziz_add_build_info target)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/generated/VozizBuildInfo.cpp")
    add_custom_target(${target}_build_info
        COMMAND ${CMAKE_COMMAND}
                "-DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}"
                "-DOUTPUT=${output}"
                "-DVERSION=${PROJECT_VERSION}"
                -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/WriteBuildInfo.cmake"
        BYPRODUCTS "${output}"
        COMMENT "Looking up the build identifier"
        VERBATIM)
    target_sources(${target} PRIVATE "${output}")
    add_dependencies(${target} ${target}_build_info)
endfunction()
