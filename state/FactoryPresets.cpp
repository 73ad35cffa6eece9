/*
 * Holds the factory sounds as a constant table of plain values and answers the processor's program
 * calls from it. Selecting a program turns its row into a list of parameter settings, clamps and
 * normalises each one and sets it with host notification. The new name is stored next, then the
 * preset session records the change as an undo step, and last the program name listeners are told.
 * The same conversion serves normalisedValues, which works out what a preset would set without
 * touching any parameter, so both give the same numbers for a preset.
 */
#include "state/FactoryPresets.h"

#include "engine/PluginProcessor.h"
#include "state/PresetSelector.h"
#include "state/PresetSession.h"

#include <array>

namespace
{
// One table row in plain units. The rows are initialised by position, so the fields must stay in
// the order of the table's columns; a field moved here without moving its column would shift
// values into the wrong parameters.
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
    // Clamped to 0..8 by settingsOf before it becomes a float.
    juce::int32 delaySync;
    // Works as a switch: settingsOf turns a value above 0 into 1 and the rest into 0.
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

// A preset's value for each parameter it sets, plain, in the order it sets them.
struct PlainSetting
{
    // The text is not copied, so it must outlive the setting, as string literals do.
    const char* id;
    float value;
};

// The presets were made before the parameters that follow "killDry": theirs are the defaults.
std::array<PlainSetting, VozizParameters::count> settingsOf (const FactoryPreset& r)
{
    // These fifteen entries take places 0 to 14, and the loop below starts just after
    // VozizParameters::killDry. That constant must therefore be 14: a larger one would leave
    // entries between them with a null id, and a smaller one would let the loop overwrite entries
    // set here.
    std::array<PlainSetting, VozizParameters::count> settings { { { "wet", r.wet },
                                                                  { "drive", r.drive },
                                                                  { "width", r.width },
                                                                  { "delayFeedback", r.delayFeedback },
                                                                  { "delayMix", r.delayMix },
                                                                  { "lowcut", r.lowcut },
                                                                  { "highcut", r.highcut },
                                                                  { "size", r.size },
                                                                  { "damp", r.damp },
                                                                  { "delaySync",
                                                                    (float) juce::jlimit (0, 8, (int) r.delaySync) },
                                                                  { "preDelay", r.preDelay },
                                                                  { "ducking", r.ducking },
                                                                  { "pingPong", r.pingPong ? 1.0f : 0.0f },
                                                                  { "routing", r.routing > 0 ? 1.0f : 0.0f },
                                                                  { "killDry", 0.0f } } };
    // Giving the later parameters their defaults makes a preset sound the same whatever was set
    // before it; leaving them out would let the previous sound's values remain.
    for (auto i = (size_t) VozizParameters::killDry + 1; i < settings.size(); ++i)
        settings[i] = { VozizParameters::table[i].id, VozizParameters::table[i].defaultValue };
    return settings;
}

// Converts a plain value to the 0..1 form the parameter calls take, clamping it to the range
// first. With a range of 20 to 20000, for example, 25000 is taken as 20000 and gives 1.
float normalisedSetting (const juce::RangedAudioParameter& parameter, float plain)
{
    const auto& range = parameter.getNormalisableRange();
    return parameter.convertTo0to1 (juce::jlimit (range.start, range.end, plain));
}

// The index is not checked here, so the caller must pass one inside the table, as
// setCurrentProgram does.
void applyPreset (QuorvaneSpaceAudioProcessor& processor, int index)
{
    const auto& r = factoryPresets[(size_t) index];
    auto& session = processor.getPresetSession();
    // Taken before the first parameter is set, because the undo step is the difference between
    // this and the settings afterwards.
    const auto before = session.settings();
    // No change gestures are opened here, so the session's gesture callbacks add no step per
    // parameter; noteFactoryPreset records the whole preset as one.
    for (const auto& setting : settingsOf (r))
        if (auto* parameter = processor.apvts.getParameter (setting.id))
            parameter->setValueNotifyingHost (normalisedSetting (*parameter, setting.value));

    // Must come before noteFactoryPreset, which reads this name as the one after the change.
    processor.currentProgramName = r.name;
    session.noteFactoryPreset (index, before);
    // Comes last, so a listener that asks the session for its name already gets the new preset.
    noteProgramChange (processor);

    // No updateParameters() here: it is audio-thread only, and the next processBlock picks up
    // the new values.
}
} // namespace

namespace FactoryPresets
{
std::vector<float> normalisedValues (QuorvaneSpaceAudioProcessor& processor, int index)
{
    std::vector<float> values;
    const auto settings = settingsOf (factoryPresets[(size_t) juce::jlimit (0, numFactoryPresets - 1, index)]);
    for (auto* parameter : processor.getParameters())
    {
        // Starts from the live value, which stays for a parameter that is not ranged or has no
        // matching setting. One value is added per parameter, so the result lines up index for
        // index with PresetSession::currentValues.
        auto value = parameter->getValue();
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            for (const auto& setting : settings)
                if (ranged->getParameterID() == setting.id)
                    value = normalisedSetting (*ranged, setting.value);
        values.push_back (value);
    }
    return values;
}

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
    // A name outside the table, such as a user preset's, gives -1 and is reported as program 0.
    return juce::jmax (0, FactoryPresets::indexOf (currentProgramName));
}

void QuorvaneSpaceAudioProcessor::setCurrentProgram (int index)
{
    // An index outside the table is ignored and leaves the current sound as it is.
    if (juce::isPositiveAndBelow (index, numFactoryPresets))
        applyPreset (*this, index);
}

const juce::String QuorvaneSpaceAudioProcessor::getProgramName (int index)
{
    if (juce::isPositiveAndBelow (index, numFactoryPresets))
        return factoryPresets[(size_t) index].name;
    return {};
}
