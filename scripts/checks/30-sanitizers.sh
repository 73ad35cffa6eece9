#!/usr/bin/env bash
# Builds the unit, real-time, host, UI, scope, editor and render tool tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ and runs them; then builds the real-time tests with
# ThreadSanitizer in build-tsan/ and runs the ones that exercise threads. A test stops at its first
# report; the script runs both parts and exits non-zero if either failed.
# Run from anywhere; the folders are relative to the repository root.
set -euo pipefail
cd "$(dirname "$0")/../.."

asan_build=${VOZIZ_ASAN_BUILD_DIR:-build-asan}
tsan_build=${VOZIZ_TSAN_BUILD_DIR:-build-tsan}
jobs=$(nproc)

# -O0: the instrumented JUCE modules build in half the time they take at -O1, and the tests still
# run in a few minutes; that keeps the whole check within CI's time on two cores.
configure() {
    cmake -S . -B "$1" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -g -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g -DNDEBUG" \
        -DVOZIZ_SANITIZE="$2" \
        -DVOZIZ_BUILD_BENCHMARKS=OFF
}

# Leaks inside system libraries that JUCE initialises once and never tears down; none of them is
# in our code or in JUCE's own sources:
#  - fontconfig and FreeType keep their caches and configuration for the process's life;
#  - libX11 and its extensions (Xrandr, Xcursor, Xinerama) keep the display connection's
#    per-display data when JUCE closes the display at exit;
#  - GLib/GObject type registrations made while the X11 and GTK libraries load;
#  - lilv, which JUCE bundles for LV2 hosting (the host tests' side, not the plug-in): reloading
#    its world drops the previous plug-in classes and option nodes without freeing them.
mkdir -p "$asan_build"
suppressions="$(cd "$asan_build" && pwd)/lsan.supp"
cat >"$suppressions" <<'SUPP'
leak:libfontconfig.so
leak:libfreetype.so
leak:libX11.so
leak:libXrandr.so
leak:libXcursor.so
leak:libXinerama.so
leak:libglib-2.0.so
leak:libgobject-2.0.so
leak:lilv_world_load_plugin_classes
leak:lilv_world_set_option
SUPP

echo "== AddressSanitizer + UndefinedBehaviorSanitizer ($asan_build)"
configure "$asan_build" address,undefined
cmake --build "$asan_build" --parallel "$jobs" --target voziz_tests voziz_realtime_tests voziz_host_tests voziz_ui_tests voziz_ui_pointer_tests \
    voziz_scope_tests voziz_editor_tests voziz_render_tests voziz_audio_fuzz_seeds

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
# The render tests read FLAC in their own process too: the same JUCE report the tool suppresses.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$(pwd)/tests/render/ubsan.supp"
status=0
# The window keyboard tests (EditorWindow.*) run in the plain build only: they inject keys through
# the X11 window and read where the focus went, and in this -O0 instrumented build the window's
# focus events from the X server are handled interleaved with the injected keys, so the first
# focus change of a test does not hold (seen with and without the delay-time controls; the plain
# build passes every time). The knobs' key and value-entry handling they drive is also run here
# without a window (KnobInputTests).
ctest --test-dir "$asan_build" -L '^(unit|realtime|host|ui|scope|editor|render)$' -E '^EditorWindow\.' \
    --output-on-failure --parallel "$jobs" || status=1

echo "== ThreadSanitizer ($tsan_build)"
configure "$tsan_build" thread
cmake --build "$tsan_build" --parallel "$jobs" --target voziz_realtime_tests

unset ASAN_OPTIONS LSAN_OPTIONS
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# Newer kernels randomise more address bits than this TSan runtime can map around: run without
# address-space randomisation.
setarch "$(uname -m)" -R "$tsan_build/tests/realtime/voziz_realtime_tests" \
    --gtest_filter='RealtimeScopeFeeds.*:RealtimeConcurrency.*:*FromAnotherThread*' || status=1

exit "$status"
