#!/usr/bin/env bash
# The vector kernels are written once, through xsimd, for every platform. On an x86-64 machine this
# builds every engine unit that holds a kernel for arm64 (NEON) with Debian's cross compiler, warnings
# as errors, then runs the kernels that need nothing of the framework (the input stage, the reverb)
# under qemu and compares their output with the same source built here for the x86-64 baseline.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [[ "$(uname -m)" != x86_64 ]]; then
    echo "not an x86-64 machine: the native build and its tests cover this platform"
    exit 0
fi

cross=aarch64-linux-gnu-g++
for tool in "$cross" qemu-aarch64 g++; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

juceModules=${JUCE_MODULES:-/usr/share/juce/modules}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# xsimd's headers without the rest of /usr/include, which holds the build machine's own.
mkdir -p "$work/include"
ln -s /usr/include/xsimd "$work/include/xsimd"

flags=(-std=c++17 -O2 -ffp-contract=off -Wall -Wextra -Wshadow -Werror -DNDEBUG=1 -DVOZIZ_WITH_AVX2_TARGET=0
       -I. -isystem "$work/include")
juceFlags=(-DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 -DLINUX=1 -isystem "$juceModules")

# Every unit that builds a kernel, and the choice between them.
mapfile -t sources < <(grep -l '^#include "engine/[A-Za-z]*Kernel.h"' engine/*.cpp)
sources+=(engine/SimdTargets.cpp)
pids=()
for source in "${sources[@]}"; do
    "$cross" "${flags[@]}" "${juceFlags[@]}" -c "$source" -o "$work/$(basename "$source").o" &
    pids+=($!)
done
for pid in "${pids[@]}"; do
    wait "$pid"
done
echo "engine kernels build for arm64: ${sources[*]}"

renderSources=(tests/portable/BaselineKernelRender.cpp engine/InputStage.cpp engine/StageKernels.cpp engine/TapeWobble.cpp
               engine/FdnReverb.cpp engine/SimdTargets.cpp)
g++ "${flags[@]}" "${renderSources[@]}" -o "$work/render-x86-64" &
native=$!
"$cross" "${flags[@]}" -static "${renderSources[@]}" -o "$work/render-arm64"
wait "$native"
"$work/render-x86-64" "$work/x86-64.raw"
qemu-aarch64 "$work/render-arm64" "$work/arm64.raw"
"$work/render-x86-64" --compare "$work/x86-64.raw" "$work/arm64.raw"
echo "arm64 kernels match the x86-64 baseline"
