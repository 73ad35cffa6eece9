#pragma once

// Shared by the libFuzzer targets: one processor for the whole run, and the invariants every
// input must leave behind.
#include "engine/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace VozizFuzz
{
// A new processor for every input, so that nothing an earlier input left behind can decide how
// this one is judged, and every failure replays from its input alone. (Restoring a fresh
// instance's tree was not enough: a restore leaves a parameter alone when it is within 1e-4 of
// the stored value, so a value a hair from its default survived into the next input.) JUCE
// itself is set up once and never shut down: its shutdown must not run from the static
// destructors at exit, after JUCE's own function-local statics are gone.
inline std::unique_ptr<QuorvaneSpaceAudioProcessor> freshProcessor()
{
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);
    return std::make_unique<QuorvaneSpaceAudioProcessor>();
}

[[noreturn]] inline void fail (const char* what, const juce::String& detail)
{
    std::fprintf (stderr, "voziz fuzz invariant broken: %s %s\n", what, detail.toRawUTF8());
    std::abort();
}

// Every parameter finite and inside its range, in normalised and in plain terms.
inline void checkParameters (QuorvaneSpaceAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto normalised = ranged->getValue();
        if (!std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            fail ("normalised value out of range:", ranged->getParameterID() + " = " + juce::String (normalised));

        const auto plain = p.apvts.getRawParameterValue (ranged->getParameterID())->load();
        const auto& range = ranged->getNormalisableRange();
        if (!std::isfinite (plain) || plain < range.start || plain > range.end)
            fail ("plain value out of range:", ranged->getParameterID() + " = " + juce::String (plain));
    }
}

// A save holds one "PARAM" with "id" and "value" for every parameter.
inline void checkSaveIsComplete (QuorvaneSpaceAudioProcessor& p, const juce::MemoryBlock& blob)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    if (xml == nullptr)
        fail ("a save does not read back", {});
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;
        int withValue = 0;
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == ranged->getParameterID() && child->hasAttribute ("value"))
                ++withValue;
        if (withValue != 1)
            fail ("a save does not hold exactly one value for", ranged->getParameterID());
    }
}

// What a save gives back must restore to the same parameters and name.
inline void checkRoundTrip (QuorvaneSpaceAudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    checkSaveIsComplete (p, blob);

    juce::Array<float> before;
    for (auto* parameter : p.getParameters())
        before.add (parameter->getValue());
    const auto name = p.currentProgramName;

    p.setStateInformation (blob.getData(), (int) blob.getSize());

    if (p.currentProgramName != name)
        fail ("program name changed by a round trip:", name + " -> " + p.currentProgramName);
    for (int i = 0; i < before.size(); ++i)
        if (std::abs (p.getParameters()[i]->getValue() - before[i]) > 1.0e-4f)
            fail ("value changed by a round trip:",
                  p.getParameters()[i]->getName (64) + " " + juce::String (before[i]) + " -> " +
                      juce::String (p.getParameters()[i]->getValue()) + " saved as " +
                      juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9));
}

// A preset chosen by the input, then one parameter moved: edits made after a restore.
inline void applySomePreset (QuorvaneSpaceAudioProcessor& p, const uint8_t* data, size_t size)
{
    const auto choice = size > 0 ? data[size - 1] : 0;
    p.setCurrentProgram (choice % 8);
    auto* parameter = p.getParameters()[(choice / 8) % p.getParameters().size()];
    parameter->setValueNotifyingHost (1.0f - parameter->getValue());
}

// After any restore: everything in range, stable through a save, and edits made afterwards too.
inline void checkAfterRestore (QuorvaneSpaceAudioProcessor& p, const uint8_t* data, size_t size)
{
    checkParameters (p);
    checkRoundTrip (p);
    checkParameters (p);

    applySomePreset (p, data, size);
    checkRoundTrip (p);
}

} // namespace VozizFuzz
