# Vector code goes through xsimd. On x86-64 the DSP kernels are built twice: for the baseline
# (SSE2) and, from the files named *Avx2.cpp, for AVX2 with FMA; SimdTargets picks one at run
# time. Other platforms (arm64 with NEON) build the baseline only.
# xsimd is headers only; Debian's CMake package for it also links xtl, which nothing here uses.
find_path(VOZIZ_XSIMD_INCLUDE_DIR xsimd/xsimd.hpp REQUIRED)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VOZIZ_WITH_AVX2_TARGET 1)
else()
    set(VOZIZ_WITH_AVX2_TARGET 0)
endif()

function(voziz_use_simd target)
    target_include_directories(${target} SYSTEM PUBLIC ${VOZIZ_XSIMD_INCLUDE_DIR})
    target_compile_definitions(${target} PUBLIC VOZIZ_WITH_AVX2_TARGET=${VOZIZ_WITH_AVX2_TARGET})
endfunction()

# The per-file flags for the AVX2 kernels of `target`, whose sources are listed from the
# current folder.
function(voziz_avx2_sources target)
    if(NOT VOZIZ_WITH_AVX2_TARGET)
        return()
    endif()
    if(MSVC)
        set(flags /arch:AVX2)
    else()
        # Optimised even in debug builds: unoptimised, these files would also define out-of-line
        # copies of library inline functions (xsimd's, the standard library's) built for AVX2,
        # which the linker may then pick for the baseline code. scripts/checks/15-simd-isolation.sh
        # checks that they define nothing but their kernels.
        set(flags -mavx2 -mfma $<$<NOT:$<CONFIG:Release>>:-O2>)
    endif()
    set_property(SOURCE ${ARGN} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS ${flags})
endfunction()
