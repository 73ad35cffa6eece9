/*
 * Turns the parameter table into the JUCE parameters a host sees, and converts their values to and
 * from text and the delay settings into a time. `createParameterLayout` walks the table and
 * `makeParameter` picks the JUCE class by kind, giving the float kinds the format and parse pair
 * of their unit. The delay functions work apart from that, on plain numbers with no stored state:
 * settings to seconds, then seconds to samples.
 */
#include "engine/Parameters.h"

#include "engine/NumberText.h"

#include <cmath>

namespace VozizParameters
{
namespace
{
// Parts of a four-beat bar, in the order of `delaySyncChoices`: index 4, "1/4", is 0.25, which at
// 120 BPM gives 0.5 s.
constexpr std::array<double, 9> noteFractions { 0.015625, 0.03125, 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };
// "Straight", "Dotted", "Triplet".
constexpr std::array<double, 3> feelFactors { 1.0, 1.5, 2.0 / 3.0 };

// The result only points into `names`, so it needs an array that outlives it, as the constants in
// the header do.
template <size_t N>
Labels labelsOf (const std::array<const char*, N>& names)
{
    return { names.data(), N };
}

// The time's travel: equal steps of the control multiply the time alike, so 10 ms to 1 s takes
// more than half of it.
juce::NormalisableRange<float> logarithmicRange (const Definition& definition)
{
    // The minimum must be above 0 for the logarithm. For 1 to 4000 ms the ratio is about 8.29, so
    // the middle of the travel is exp (4.147), about 63 ms.
    const auto ratio = std::log (definition.maximum / definition.minimum);
    const auto minimum = definition.minimum;
    const auto interval = definition.interval;
    // The lambdas hold copies, so the range does not need `definition` to stay alive. The clamps
    // catch rounding in exp and log that would step past an end.
    return { definition.minimum, definition.maximum,
             [minimum, ratio] (float, float end, float proportion)
             { return juce::jmin (end, minimum * std::exp (ratio * proportion)); },
             [minimum, ratio] (float, float, float value)
             { return juce::jlimit (0.0f, 1.0f, std::log (value / minimum) / ratio); },
             [interval] (float start, float end, float value)
             { return juce::jlimit (start, end, interval * std::round (value / interval)); } };
}

// Typed text: a "nan" reads as 0, so that no parameter can be set to NaN.
float leadingNumber (const juce::String& text)
{
    const auto value = VozizNumberText::readLeadingNumber (text);
    return std::isnan (value) ? 0.0f : (float) value;
}

juce::AudioParameterFloatAttributes percentAttributes()
{
    return juce::AudioParameterFloatAttributes()
        .withLabel ("%")
        .withStringFromValueFunction ([] (float value, int) { return formatPercent (value); })
        .withValueFromStringFunction ([] (const juce::String& text) { return parsePercent (text); });
}

juce::AudioParameterFloatAttributes hertzAttributes()
{
    return juce::AudioParameterFloatAttributes()
        .withLabel ("Hz")
        .withStringFromValueFunction ([] (float value, int) { return formatHertz (value); })
        .withValueFromStringFunction ([] (const juce::String& text) { return parseHertz (text); });
}

juce::AudioParameterFloatAttributes millisecondsAttributes()
{
    return juce::AudioParameterFloatAttributes()
        .withLabel ("ms")
        .withStringFromValueFunction ([] (float value, int) { return formatMilliseconds (value); })
        .withValueFromStringFunction ([] (const juce::String& text) { return parseMilliseconds (text); });
}

juce::StringArray toStringArray (const char* const* labels, size_t numLabels)
{
    juce::StringArray result;
    for (size_t i = 0; i < numLabels; ++i)
        result.add (labels[i]);
    return result;
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const Definition& definition)
{
    const juce::ParameterID id { definition.id, 1 };

    switch (definition.kind)
    {
        case Kind::time:
            return std::make_unique<juce::AudioParameterFloat> (id, definition.name, logarithmicRange (definition),
                                                                definition.defaultValue, millisecondsAttributes());
        case Kind::percent:
        case Kind::hertz:
        case Kind::milliseconds:
        {
            // A skew of 0.5 gives the low values more travel: the middle of "lowcut" is 20 + 980 *
            // 0.25 = 265 Hz.
            const juce::NormalisableRange<float> range { definition.minimum, definition.maximum, definition.interval,
                                                         definition.skew, false };
            const auto attributes = definition.kind == Kind::percent ? percentAttributes()
                                    : definition.kind == Kind::hertz ? hertzAttributes()
                                                                     : millisecondsAttributes();
            return std::make_unique<juce::AudioParameterFloat> (id, definition.name, range, definition.defaultValue,
                                                                attributes);
        }
        case Kind::choice:
        {
            const auto labels = choiceLabels (definition);
            const auto choices = toStringArray (labels.names, labels.size);
            return std::make_unique<juce::AudioParameterChoice> (id, definition.name, choices,
                                                                 (int) definition.defaultValue);
        }
        case Kind::toggle:
            return std::make_unique<juce::AudioParameterBool> (id, definition.name, definition.defaultValue > 0.5f);
    }

    jassertfalse;
    return {};
}
} // namespace

Labels choiceLabels (const Definition& definition)
{
    if (definition.kind != Kind::choice)
        return {};
    const juce::String id (definition.id);
    if (id == "delaySync")
        return labelsOf (delaySyncChoices);
    if (id == "delayTimeMode")
        return labelsOf (delayTimeModeChoices);
    if (id == "delayFeel")
        return labelsOf (delayFeelChoices);
    // What is left is "routing", the table's one other choice; a new choice parameter needs its
    // own test above this line.
    return labelsOf (routingChoices);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& definition : table)
        layout.add (makeParameter (definition));
    return layout;
}

juce::String formatPercent (float value)
{
    return juce::String ((int) std::nearbyint (value * 100.0f)) + " %";
}

juce::String formatHertz (float value)
{
    if (value >= 1000.0f)
        return juce::String (value / 1000.0f, 1) + " kHz";
    return juce::String ((int) std::nearbyint (value)) + " Hz";
}

juce::String formatMilliseconds (float value)
{
    // Rounded to a tenth first, so that the unit follows the text shown: 999.96 becomes 1000 and
    // reads "1.00 s".
    const auto x = (float) std::nearbyint (value * 10.0f) / 10.0f;
    if (x >= 1000.0f)
        return juce::String (x / 1000.0f, 2) + " s";
    const auto whole = std::round (x);
    // `x` is a multiple of 0.1 by now, so the 0.05 only absorbs float error: 375 drops its
    // decimal, 12.3 keeps it.
    const auto text = std::abs (x - whole) < 0.05f ? juce::String ((int) whole) : juce::String (x, 1);
    return text + " ms";
}

float parsePercent (const juce::String& text)
{
    return leadingNumber (text) / 100.0f;
}

float parseHertz (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto number = leadingNumber (trimmed);
    // Dropping the number's characters, exponent letter included, leaves the unit: "2.5 kHz"
    // becomes "khz" and gives 2500, while a bare "500" leaves nothing and stays 500.
    const auto unit = trimmed.trimCharactersAtStart ("0123456789.,+-eE ").toLowerCase();
    return unit.startsWithChar ('k') ? number * 1000.0f : number;
}

float parseMilliseconds (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto number = leadingNumber (trimmed);
    const auto unit = trimmed.trimCharactersAtStart ("0123456789.,+-eE ").toLowerCase();
    // Only the first letter counts, as "ms" contains an s too: "1.2 s" gives 1200, "80 ms" gives
    // 80.
    return unit.startsWithChar ('s') ? number * 1000.0f : number;
}

double delayTimeInSeconds (const DelayTimeSetting& setting, double bpm)
{
    if (setting.mode > 0.5f)
    {
        const auto& range = table[Index::delayMs];
        // jlimit lets NaN through, so it is replaced before the clamp.
        const auto milliseconds = std::isnan (setting.milliseconds) ? range.defaultValue : setting.milliseconds;
        return juce::jlimit ((double) range.minimum, (double) range.maximum, (double) milliseconds) / 1000.0;
    }
    // The limits here and below are the last indices of `noteFractions` and `feelFactors` and must
    // grow with them.
    const auto index = juce::jlimit (0, 8, (int) std::nearbyint (setting.sync));
    const auto feel = juce::jlimit (0, 2, (int) std::nearbyint (setting.feel));
    // A beat lasts 60 / bpm seconds, so `bpm` must be above 0. At 120 BPM a dotted "1/2" is 2 *
    // 0.5 * 1.5 = 1.5 s.
    const auto note = 60.0 / bpm * 4.0 * noteFractions[(size_t) index];
    return feel == 0 ? note : note * feelFactors[(size_t) feel];
}

float delayTimeInSamples (const DelayTimeSetting& setting, double bpm, double sampleRate, int maxDelaySamples)
{
    const auto samples = delayTimeInSeconds (setting, bpm) * sampleRate;
    // The inner jmax keeps the upper limit from falling below the lower one at a tiny capacity.
    // With room for 960000 samples, a delay of 2304000 becomes 959998.
    return (float) juce::jlimit (1.0, juce::jmax (1.0, (double) maxDelaySamples - 2.0), samples);
}
} // namespace VozizParameters
