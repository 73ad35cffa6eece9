#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>

// The automatable parameters: one table, in host index order. New ones are only ever appended,
// with defaults that sound as the build before them did: saved projects find them by index.
namespace VozizParameters
{
enum class Kind
{
    percent,
    hertz,
    milliseconds,
    time, // milliseconds on a logarithmic travel
    choice,
    toggle
};

struct Definition
{
    // makeParameter compares this with the literal "delaySync", so renaming that row means
    // changing both.
    const char* id;
    const char* name;
    Kind kind;
    // Used for the float kinds only; makeParameter ignores these for choices and toggles.
    float minimum, maximum, interval, skew;
    // In the parameter's own units: 0.3 for 30 %, a label index for a choice, above 0.5 for a
    // toggle that starts on.
    float defaultValue;
};

enum Index
{
    wet,
    drive,
    width,
    delaySync,
    delayFeedback,
    delayMix,
    lowcut,
    highcut,
    size,
    damp,
    routing,
    pingPong,
    preDelay,
    ducking,
    killDry,
    delayTimeMode,
    delayMs,
    delayFeel,
    wow,
    flutter,
    clear,
    bypass,
    freeze,
    // Sizes the table, so it stays last. An enumerator without a row would still compile, leaving
    // a zeroed last row with a null id.
    count
};

inline constexpr std::array<Definition, count> table { {
    { "wet", "Mix", Kind::percent, 0.0f, 1.0f, 0.001f, 1.0f, 0.3f },
    { "drive", "Drive", Kind::percent, 0.0f, 1.0f, 0.001f, 1.0f, 0.0f },
    { "width", "Width", Kind::percent, 0.0f, 1.0f, 0.001f, 1.0f, 1.0f },
    { "delaySync", "Time", Kind::choice, 0.0f, 8.0f, 1.0f, 1.0f, 4.0f },
    { "delayFeedback", "Feedback", Kind::percent, 0.0f, 0.9f, 0.001f, 1.0f, 0.0f },
    { "delayMix", "D-Mix", Kind::percent, 0.0f, 1.0f, 0.001f, 1.0f, 0.0f },
    { "lowcut", "Low Cut", Kind::hertz, 20.0f, 1000.0f, 0.1f, 0.5f, 20.0f },
    { "highcut", "High Cut", Kind::hertz, 1000.0f, 20000.0f, 1.0f, 0.5f, 20000.0f },
    { "size", "Room Size", Kind::percent, 0.0f, 1.0f, 0.001f, 1.0f, 0.5f },
    { "damp", "Damping", Kind::percent, 0.0f, 1.0f, 0.001f, 1.0f, 0.5f },
    { "routing", "Routing", Kind::choice, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
    { "pingPong", "Ping-Pong", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
    { "preDelay", "Pre-Delay", Kind::milliseconds, 0.0f, 150.0f, 0.1f, 0.6f, 0.0f },
    { "ducking", "Ducking", Kind::percent, 0.0f, 1.0f, 0.001f, 1.0f, 0.0f },
    { "killDry", "Kill Dry", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
    { "delayTimeMode", "Time Mode", Kind::choice, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
    { "delayMs", "Delay Time", Kind::time, 1.0f, 4000.0f, 0.1f, 1.0f, 375.0f },
    { "delayFeel", "Feel", Kind::choice, 0.0f, 2.0f, 1.0f, 1.0f, 0.0f },
    { "wow", "Wow", Kind::percent, 0.0f, 1.0f, 0.001f, 1.0f, 0.0f },
    { "flutter", "Flutter", Kind::percent, 0.0f, 1.0f, 0.001f, 1.0f, 0.0f },
    { "clear", "Clear", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
    { "bypass", "Bypass", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
    { "freeze", "Freeze", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
} };

inline constexpr std::array<const char*, 9> delaySyncChoices { "1/64", "1/32",  "1/16",   "1/8",   "1/4",
                                                               "1/2",  "1 Bar", "2 Bars", "4 Bars" };
inline constexpr std::array<const char*, 2> routingChoices { "Serial", "Parallel" };
inline constexpr std::array<const char*, 2> delayTimeModeChoices { "Sync", "Free" };
inline constexpr std::array<const char*, 3> delayFeelChoices { "Straight", "Dotted", "Triplet" };
// The feel's short marks after a note in the time readout ("1/8 D"), in choice order.
inline constexpr std::array<const char*, 3> delayFeelMarks { "", "D", "T" };

// A choice parameter's labels, in index order (none for other kinds).
struct Labels
{
    const char* const* names = nullptr;
    size_t size = 0;
};
Labels choiceLabels (const Definition& definition);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// A raw value as the engine may use it: clamped to the parameter's range, NaN read as its default.
// Inline: the processor reads every parameter through it at every block.
inline float sanitised (Index index, float raw) noexcept
{
    const auto& definition = table[(size_t) index];
    // The default rather than the last good value: a read keeps no state, so every reader of the
    // same atomic, on any thread, sees the same value, and a render replays whatever came before.
    if (std::isnan (raw))
        return definition.defaultValue;
    return juce::jlimit (definition.minimum, definition.maximum, raw);
}

// One parameter's atomic as the engine reads it. Hosts and files can put any float there (NaN
// passes through the framework's own clamping); every load here is finite and in range.
class EngineValue
{
public:
    EngineValue() = default;
    EngineValue (const std::atomic<float>& value, Index parameter) noexcept : source (&value), index (parameter) {}

    float load (std::memory_order order = std::memory_order_seq_cst) const noexcept
    {
        return sanitised (index, source->load (order));
    }
    // The value as the host left it, unsanitised: only to tell whether it moved.
    float loadRaw() const noexcept { return source->load(); }

private:
    const std::atomic<float>* source = nullptr;
    Index index = count;
};

// Display texts of the float parameters, and their inverses for typed-in values.
juce::String formatPercent (float value);
juce::String formatHertz (float value);
juce::String formatMilliseconds (float value);
float parsePercent (const juce::String& text);
float parseHertz (const juce::String& text);
float parseMilliseconds (const juce::String& text);

// The tape's delay time from its raw parameter values: in "Sync" the "delaySync" note at the tempo,
// made dotted or triplet by "delayFeel"; in "Free" "delayMs".
struct DelayTimeSetting
{
    float mode, sync, feel, milliseconds;
};
double delayTimeInSeconds (const DelayTimeSetting& setting, double bpm);
// The same in samples, clamped to the tape's capacity.
float delayTimeInSamples (const DelayTimeSetting& setting, double bpm, double sampleRate, int maxDelaySamples);
} // namespace VozizParameters
