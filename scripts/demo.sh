#!/usr/bin/env bash
# From a fresh checkout: installs the build dependencies, builds the plug-in and voziz-render, and
# renders a short generated phrase through the effect with a factory preset.
# BUILD_DIR and OUT_DIR override the folders (default: build and out in the repository root).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
out_dir=${OUT_DIR:-out}
preset="Dub Techno"

bash scripts/install-deps.sh

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --parallel "$(nproc)" --target voziz-render QuorvaneVoziz_All

tool="$build_dir/tools/render/voziz-render"
mkdir -p "$out_dir"

"$tool" --generate-demo "$out_dir/demo-input.wav"
"$tool" --preset "$preset" --bpm 120 --tail auto --bits 24 \
    --plot "$out_dir/demo-output.png" "$out_dir/demo-input.wav" "$out_dir/demo-output.wav"

cat <<DONE

Demo rendered with the factory preset "$preset" at 120 BPM:
  input:  $(realpath "$out_dir/demo-input.wav")
  output: $(realpath "$out_dir/demo-output.wav")
  plot:   $(realpath "$out_dir/demo-output.png")
The plug-in bundles are in $(realpath "$build_dir/QuorvaneVoziz_artefacts/Release")/.
DONE
