#!/usr/bin/env bash
# Builds everything and runs the whole test suite: unit and host tests through CTest, then the
# extra checks (sanitizer builds, fuzzing, LV2 validation) in scripts/checks/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs"

for check in scripts/checks/*.sh; do
    [[ -e "$check" ]] || continue
    echo "== ${check}"
    bash "$check"
done
