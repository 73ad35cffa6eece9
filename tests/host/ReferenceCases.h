#pragma once

// The inputs and settings that the host tests and the reference program both run, so that a hosted
// plug-in's output can be compared with the processor linked directly. Header-only and free of
// any plug-in code: the host test program must not link the processor.

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace VozizReference
{
// The host-visible parameter order and ranges (start, end, interval, skew).
struct Range
{
    const char* id;
    float start, end, interval, skew;
    bool logarithmic = false; // equal steps of travel multiply the value alike (skew unused)
};

inline constexpr size_t numParameters = 23;

inline constexpr std::array<Range, numParameters> ranges { {
    { "wet", 0.0f, 1.0f, 0.001f, 1.0f },
    { "drive", 0.0f, 1.0f, 0.001f, 1.0f },
    { "width", 0.0f, 1.0f, 0.001f, 1.0f },
    { "delaySync", 0.0f, 8.0f, 1.0f, 1.0f },
    { "delayFeedback", 0.0f, 0.9f, 0.001f, 1.0f },
    { "delayMix", 0.0f, 1.0f, 0.001f, 1.0f },
    { "lowcut", 20.0f, 1000.0f, 0.1f, 0.5f },
    { "highcut", 1000.0f, 20000.0f, 1.0f, 0.5f },
    { "size", 0.0f, 1.0f, 0.001f, 1.0f },
    { "damp", 0.0f, 1.0f, 0.001f, 1.0f },
    { "routing", 0.0f, 1.0f, 1.0f, 1.0f },
    { "pingPong", 0.0f, 1.0f, 1.0f, 1.0f },
    { "preDelay", 0.0f, 150.0f, 0.1f, 0.6f },
    { "ducking", 0.0f, 1.0f, 0.001f, 1.0f },
    { "killDry", 0.0f, 1.0f, 1.0f, 1.0f },
    { "delayTimeMode", 0.0f, 1.0f, 1.0f, 1.0f },
    { "delayMs", 1.0f, 4000.0f, 0.1f, 1.0f, true },
    { "delayFeel", 0.0f, 2.0f, 1.0f, 1.0f },
    { "wow", 0.0f, 1.0f, 0.001f, 1.0f },
    { "flutter", 0.0f, 1.0f, 0.001f, 1.0f },
    { "clear", 0.0f, 1.0f, 1.0f, 1.0f },
    { "bypass", 0.0f, 1.0f, 1.0f, 1.0f },
    { "freeze", 0.0f, 1.0f, 1.0f, 1.0f },
} };

inline constexpr std::array<const char*, numParameters> names {
    "Mix",        "Drive",   "Width",   "Time",      "Feedback",  "D-Mix",   "Low Cut",  "High Cut",
    "Room Size",  "Damping", "Routing", "Ping-Pong", "Pre-Delay", "Ducking", "Kill Dry", "Time Mode",
    "Delay Time", "Feel",    "Wow",     "Flutter",   "Clear",     "Bypass",  "Freeze"
};

inline juce::NormalisableRange<float> rangeOf (size_t index)
{
    const auto& r = ranges[index];
    if (!r.logarithmic)
        return { r.start, r.end, r.interval, r.skew };
    const auto octaves = std::log2 (r.end / r.start);
    return { r.start, r.end, [octaves] (float start, float, float p) { return start * std::exp2 (p * octaves); },
             [octaves] (float start, float, float v) { return std::log2 (v / start) / octaves; },
             [interval = r.interval] (float start, float end, float v)
             { return juce::jlimit (start, end, interval * std::round (v / interval)); } };
}

// Plain values per parameter index. 0 = the defaults; 1 = every stage busy (short echo so that
// repeats land inside the rendered span, ping-pong, parallel routing, ducking, narrowed width).
inline constexpr int numSettings = 2;
inline constexpr std::array<std::array<float, numParameters>, numSettings> settings { {
    { 0.3f, 0.0f, 1.0f, 4.0f, 0.0f, 0.0f,   20.0f, 20000.0f, 0.5f, 0.5f, 0.0f,
      0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 375.0f, 0.0f,  0.0f,     0.0f, 0.0f, 0.0f, 0.0f },
    { 0.75f, 0.6f,  0.4f, 2.0f, 0.8f, 0.7f,   120.0f, 9000.0f, 0.85f, 0.3f, 1.0f,
      1.0f,  24.0f, 0.5f, 0.0f, 0.0f, 375.0f, 0.0f,   0.0f,    0.0f,  0.0f, 0.0f, 0.0f },
} };

// Seconds rendered per case: long enough for the echo (1/16 at 120 BPM is 125 ms) to come back.
inline constexpr double renderSeconds = 0.4;

inline int renderLength (double sampleRate)
{
    return (int) (sampleRate * renderSeconds);
}

// Silence processed before the input and not compared. An LV2 instance is prepared first and
// given its parameter values in its first runs, so its ramps start from the defaults; the lead-in
// outlasts the longest ramp (40 ms), and both sides run it so that everything that moves on its
// own during silence has moved alike.
inline int leadInLength (double sampleRate)
{
    return (int) (sampleRate * 0.06);
}

// A tone, a quieter noise and a gap of silence, distinct per channel.
inline float input (int channel, int index, double sampleRate)
{
    auto state = (std::uint32_t) (index * 2654435761u + (std::uint32_t) channel * 40503u + 12345u);
    state ^= state >> 13;
    state *= 0x5bd1e995u;
    state ^= state >> 15;
    const auto noise = (float) (state & 0xffffu) / 32768.0f - 1.0f;
    const auto t = (double) index / sampleRate;
    const auto gap = t > 0.15 && t < 0.2;
    const auto tone = (float) std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * channel) * t);
    return gap ? 0.0f : 0.45f * tone + 0.15f * noise;
}

// Raw file of the rendered output: channel after channel, native-endian float32.
inline juce::File outputFile (const juce::File& folder, double rate, int blockSize, int numChannels, int setting)
{
    return folder.getChildFile (juce::String ((int) rate) + "_" + juce::String (blockSize) + "_" +
                                juce::String (numChannels) + "_" + juce::String (setting) + ".f32");
}
} // namespace VozizReference
