#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz/, then runs each on a copy of its seed corpus for a bounded time. Exits non-zero
# when a fuzzer finds a crash, a leak, a hang or a broken invariant. Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${VOZIZ_FUZZ_BUILD_DIR:-build-fuzz}
seconds_per_fuzzer=${VOZIZ_FUZZ_SECONDS:-30}
runs_per_fuzzer=${VOZIZ_FUZZ_RUNS:-15000}
seed=${VOZIZ_FUZZ_SEED:-20261220}
jobs=$(nproc)

sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"

cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$sanitize" \
    -DCMAKE_CXX_FLAGS="$sanitize" \
    -DVOZIZ_BUILD_FUZZERS=ON \
    -DVOZIZ_BUILD_TESTS=OFF \
    -DVOZIZ_BUILD_BENCHMARKS=OFF

# Only the shared-code library and the fuzzers, not the plug-in formats or the tools.
cmake --build "$build" --parallel "$jobs" --target voziz_state_fuzzer voziz_preset_file_fuzzer

work=$(mktemp -d /tmp/voziz-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

status=0
run() {
    local name=$1 corpus=$2
    mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
    cp fuzz/corpus/"$corpus"/* "$work/$name/corpus/"
    echo "-- $name: ${seconds_per_fuzzer} s"
    # A fixed seed and run count make the run a repeatable check: a slower machine tries a prefix
    # of the same inputs, so what passed here passes there. VOZIZ_FUZZ_SEED=0 explores anew.
    if ! "$build/fuzz/voziz_$name" \
        -seed="$seed" \
        -runs="$runs_per_fuzzer" \
        -max_total_time="$seconds_per_fuzzer" \
        -max_len=16384 \
        -timeout=10 \
        -rss_limit_mb=2048 \
        -dict=fuzz/voziz.dict \
        -print_final_stats=1 \
        -artifact_prefix="$work/$name/artifacts/" \
        "$work/$name/corpus" 2>"$work/$name/log"; then
        tail -n 60 "$work/$name/log"
        mkdir -p "$build/fuzz-artifacts"
        cp -r "$work/$name/artifacts/." "$build/fuzz-artifacts/" || true
        echo "FAILED: $name (reproducers in $build/fuzz-artifacts/)"
        status=1
    else
        grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+.*DONE)" "$work/$name/log" || true
    fi
}

run state_fuzzer state
run preset_file_fuzzer preset

exit "$status"
