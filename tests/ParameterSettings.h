#pragma once

// Parameter settings that the tests and the benchmarks share. Plain C++ with no test framework,
// so the benchmark program can include it too.

namespace VozizTest
{
// One parameter, by ID, at a plain value (Hz, ms, choice index, 0/1, fraction).
struct Setting
{
    const char* id;
    float plainValue;
};

// The setting that keeps every stage of the chain busy: the benchmarks' heaviest load, and a
// case of the chain's oracle tests.
constexpr Setting heaviestLoad[] {
    { "size", 0.98f },      { "damp", 0.22f },    { "pingPong", 1.0f },  { "delayFeedback", 0.78f },
    { "delayMix", 0.55f },  { "routing", 1.0f },  { "drive", 0.85f },    { "wet", 0.72f },
    { "preDelay", 95.0f },  { "ducking", 0.35f }, { "delaySync", 7.0f }, { "lowcut", 110.0f },
    { "highcut", 8800.0f },
};
} // namespace VozizTest
