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
# Besides the repeatable run, a longer one explores with a seed that changes every day (UTC), so
# that CI tries new inputs now and then. VOZIZ_FUZZ_EXPLORE_SECONDS=0 leaves it out.
explore_seconds=${VOZIZ_FUZZ_EXPLORE_SECONDS:-90}
explore_seed=${VOZIZ_FUZZ_EXPLORE_SEED:-$(date -u +%Y%m%d)}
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
cmake --build "$build" --parallel "$jobs" --target voziz_state_fuzzer voziz_preset_file_fuzzer voziz_audio_input_fuzzer

work=$(mktemp -d /tmp/voziz-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

status=0
# Each fuzzer's corpus folder, dictionary and longest input (audio seeds hold a few frames of
# several formats, so they need more room than presets).
dict_for() { [[ "$1" == audio_input_fuzzer ]] && echo fuzz/audio.dict || echo fuzz/voziz.dict; }
max_len_for() { [[ "$1" == audio_input_fuzzer ]] && echo 32768 || echo 16384; }

# run NAME CORPUS SEED RUNS SECONDS (RUNS 0: no cap, only the time bounds the run)
run() {
    local name=$1 corpus=$2 run_seed=$3 runs=$4 seconds=$5
    local work_dir="$work/$name-$run_seed"
    mkdir -p "$work_dir/corpus" "$work_dir/artifacts"
    cp fuzz/corpus/"$corpus"/* "$work_dir/corpus/"
    echo "-- $name: seed $run_seed, ${seconds} s"
    local run_limit=()
    [[ "$runs" -gt 0 ]] && run_limit=(-runs="$runs")
    if ! "$build/fuzz/voziz_$name" \
        -seed="$run_seed" \
        "${run_limit[@]}" \
        -max_total_time="$seconds" \
        -max_len="$(max_len_for "$name")" \
        -timeout=10 \
        -rss_limit_mb=2048 \
        -dict="$(dict_for "$name")" \
        -print_final_stats=1 \
        -artifact_prefix="$work_dir/artifacts/" \
        "$work_dir/corpus" 2>"$work_dir/log"; then
        tail -n 60 "$work_dir/log"
        mkdir -p "$build/fuzz-artifacts"
        cp -r "$work_dir/artifacts/." "$build/fuzz-artifacts/" || true
        echo "FAILED: $name with seed $run_seed (reproducers in $build/fuzz-artifacts/; add them to fuzz/corpus/$corpus/)"
        status=1
    else
        grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+.*DONE)" "$work_dir/log" || true
    fi
}

# A fixed seed and run count make this a repeatable check: a slower machine tries a prefix of the
# same inputs, so what passed here passes there. VOZIZ_FUZZ_SEED=0 explores anew.
run state_fuzzer state "$seed" "$runs_per_fuzzer" "$seconds_per_fuzzer"
run preset_file_fuzzer preset "$seed" "$runs_per_fuzzer" "$seconds_per_fuzzer"
run audio_input_fuzzer audio "$seed" "$runs_per_fuzzer" "$seconds_per_fuzzer"

if [[ "$explore_seconds" -gt 0 ]]; then
    run state_fuzzer state "$explore_seed" 0 "$explore_seconds"
    run preset_file_fuzzer preset "$explore_seed" 0 "$explore_seconds"
    run audio_input_fuzzer audio "$explore_seed" 0 "$explore_seconds"
fi

exit "$status"
