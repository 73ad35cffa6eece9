#include "state/FactoryPresets.h"

#include "engine/PluginProcessor.h"
#include "state/PresetSelector.h"

#include <array>

namespace
{
struct FactoryPreset
{
    const char* name;
    float wet;
    float drive;
    float width;
    float delayFeedback;
    float delayMix;
    float lowcut;
    float highcut;
    float size;
    float damp;
    juce::int32 delaySync;
    juce::int32 routing;
    bool pingPong;
    float preDelay;
    float ducking;
};

// clang-format off
constexpr std::array<FactoryPreset, 8> factoryPresets { {
    //  name              wet    drive  width  fback  dmix   lowcut  highcut  size   damp  sync rout  pingPong preDelay duck
    { "Default",         0.3f,  0.0f,  1.0f,  0.0f,  0.0f,   20.0f, 20000.0f, 0.5f,  0.5f,  4,  0,  false,    0.0f, 0.0f  },
    { "Voziz Echo",      0.42f, 0.15f, 0.9f,  0.48f, 0.35f, 120.0f,  9000.0f, 0.55f, 0.35f, 5,  0,  true,    18.0f, 0.15f },
    { "Deep Analog",     0.55f, 0.6f,  1.0f,  0.22f, 0.2f,   35.0f,  7500.0f, 0.62f, 0.45f, 3,  0,  false,   12.0f, 0.1f  },
    { "Dub Techno",      0.48f, 0.35f, 0.75f, 0.72f, 0.45f,  90.0f,  6000.0f, 0.78f, 0.6f,  4,  0,  true,    24.0f, 0.3f  },
    { "Dirty Room",      0.38f, 0.85f, 0.65f, 0.15f, 0.25f, 200.0f,  5200.0f, 0.25f, 0.8f,  2,  0,  false,    8.0f, 0.05f },
    { "Massive Voziz",   0.68f, 0.2f,  1.0f,  0.65f, 0.5f,   60.0f, 12000.0f, 0.92f, 0.25f, 6,  1,  true,    45.0f, 0.2f  },
    { "Submerged Pad",   0.62f, 0.28f, 1.0f,  0.68f, 0.42f,  85.0f,  4200.0f, 0.94f, 0.62f, 6,  0,  true,    65.0f, 0.25f },
    { "Infinite Drift",  0.72f, 0.12f, 1.0f,  0.78f, 0.55f, 110.0f,  8800.0f, 0.98f, 0.22f, 7,  1,  true,    95.0f, 0.35f },
} };
// clang-format on

constexpr int numFactoryPresets = (int) factoryPresets.size();

// Sets a parameter, named by its ID, to a plain value through the host-notifying path.
void setPlainValue (juce::AudioProcessorValueTreeState& state, const juce::String& id, float value)
{
    auto* parameter = state.getParameter (id);
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (juce::jlimit (range.start, range.end, value)));
}

void setNormalisedValue (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plain, bool convert)
{
    if (auto* parameter = state.getParameter (id))
        parameter->setValueNotifyingHost (convert ? parameter->convertTo0to1 (plain) : plain);
}

void applyPreset (QuorvaneSpaceAudioProcessor& processor, int index)
{
    const auto& r = factoryPresets[(size_t) index];
    auto& state = processor.apvts;

    setPlainValue (state, "wet", r.wet);
    setPlainValue (state, "drive", r.drive);
    setPlainValue (state, "width", r.width);
    setPlainValue (state, "delayFeedback", r.delayFeedback);
    setPlainValue (state, "delayMix", r.delayMix);
    setPlainValue (state, "lowcut", r.lowcut);
    setPlainValue (state, "highcut", r.highcut);
    setPlainValue (state, "size", r.size);
    setPlainValue (state, "damp", r.damp);

    setNormalisedValue (state, "delaySync", (float) juce::jlimit (0, 8, (int) r.delaySync), true);

    setPlainValue (state, "preDelay", r.preDelay);
    setPlainValue (state, "ducking", r.ducking);

    setNormalisedValue (state, "pingPong", r.pingPong ? 1.0f : 0.0f, false);
    setNormalisedValue (state, "routing", r.routing > 0 ? 1.0f : 0.0f, true);
    setNormalisedValue (state, "killDry", 0.0f, false);

    // The presets were made before the parameters that follow "killDry": theirs are the defaults.
    for (auto i = (size_t) VozizParameters::Index::killDry + 1; i < VozizParameters::table.size(); ++i)
        if (auto* parameter = state.getParameter (VozizParameters::table[i].id))
            parameter->setValueNotifyingHost (parameter->getDefaultValue());

    processor.currentProgramName = r.name;
    noteProgramChange (processor);

    // No updateParameters() here: it is audio-thread only, and the next processBlock picks up
    // the new values.
}
} // namespace

namespace FactoryPresets
{
int indexOf (const juce::String& name)
{
    for (int i = 0; i < numFactoryPresets; ++i)
        if (name == factoryPresets[(size_t) i].name)
            return i;
    return -1;
}
} // namespace FactoryPresets

int QuorvaneSpaceAudioProcessor::getNumPrograms()
{
    return numFactoryPresets;
}

int QuorvaneSpaceAudioProcessor::getCurrentProgram()
{
    return juce::jmax (0, FactoryPresets::indexOf (currentProgramName));
}

void QuorvaneSpaceAudioProcessor::setCurrentProgram (int index)
{
    if (juce::isPositiveAndBelow (index, numFactoryPresets))
        applyPreset (*this, index);
}

const juce::String QuorvaneSpaceAudioProcessor::getProgramName (int index)
{
    if (juce::isPositiveAndBelow (index, numFactoryPresets))
        return factoryPresets[(size_t) index].name;
    return {};
}
