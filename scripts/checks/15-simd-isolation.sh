#!/usr/bin/env bash
# The AVX2 kernels (engine/*Avx2.cpp) are built with -mavx2 -mfma. Any inline function they define
# for the linker to share (a weak symbol) could be picked for the baseline code as well and crash
# a machine without AVX2, so those objects may export only the kernels' own AVX2 instantiations and
# the vector maths of their own namespace (FastMath::avx2fma). Checks the objects in build/ (or $1).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
objects=$(find "$build" -path '*QuorvaneVoziz.dir/engine/*Avx2.cpp.o' | sort)
if [[ -z "$objects" ]]; then
    if grep -q 'VOZIZ_WITH_AVX2_TARGET=1' "$build/build.ninja" 2>/dev/null; then
        echo "no AVX2 kernel objects found in $build" >&2
        exit 1
    fi
    echo "no AVX2 kernels in this build"
    exit 0
fi

status=0
for object in $objects; do
    exported=$(nm -C --defined-only -g "$object" | grep -v -e '<SimdTargets::Avx2Fma>' -e ' FastMath::avx2fma::' -e 'DW.ref.__gxx_personality_v0' || true)
    if [[ -n "$exported" ]]; then
        echo "$object exports more than its AVX2 kernels:" >&2
        echo "$exported" >&2
        status=1
    fi
done
[[ $status -eq 0 ]] && echo "AVX2 kernel objects export only their kernels"
exit $status
