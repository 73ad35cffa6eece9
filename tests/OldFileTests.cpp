// A state blob and a preset file written by version 2.3.0 (tests/fixtures), which know only the
// first fifteen parameters: each restores its settings, leaves every later parameter at its
// default, and sounds exactly like the same settings made by hand.
#include "TestUtilities.h"

#include "state/PresetFiles.h"

#include <vector>

namespace
{
using VozizTest::Setting;

// The settings both fixtures hold: "Dub Techno" with seven edits, every stage of the chain in use.
constexpr Setting savedSettings[] {
    { "wet", 0.48f },           { "drive", 0.35f },    { "width", 0.7f },    { "delaySync", 3.0f },
    { "delayFeedback", 0.63f }, { "delayMix", 0.45f }, { "lowcut", 180.0f }, { "highcut", 6000.0f },
    { "size", 0.78f },          { "damp", 0.6f },      { "routing", 1.0f },  { "pingPong", 1.0f },
    { "preDelay", 42.0f },      { "ducking", 0.3f },   { "killDry", 0.0f },
};

juce::File fixture (const char* name)
{
    return juce::File (VOZIZ_TEST_FIXTURES).getChildFile (name);
}

void restoreBlob (QuorvaneSpaceAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    ASSERT_TRUE (fixture ("state-2.3.0.bin").loadFileAsData (blob));
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

void loadPresetFile (QuorvaneSpaceAudioProcessor& processor)
{
    ASSERT_TRUE (PresetFiles::readPresetFile (processor, fixture ("preset-2.3.0.xml")));
}

// Clicks, a decaying noise burst and a low sine: the delay, the drive and the reverb all answer.
float testSignal (int channel, int index)
{
    const auto t = index % 24000;
    auto value = t == 0 ? 0.9f : 0.0f;
    if (t < 4800)
        value += 0.4f * (float) std::exp (-t / 900.0) *
                 (float) (((index * 1103515245u + 12345u + (unsigned) channel * 7919u) >> 9) % 2001 - 1000) / 1000.0f;
    return value + 0.25f * (float) std::sin (index * (channel == 0 ? 0.0131 : 0.0117));
}

juce::AudioBuffer<float> renderOf (QuorvaneSpaceAudioProcessor& processor)
{
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    return VozizTest::render (processor, 2, 96000, 512, testSignal);
}

struct OldFile
{
    const char* name;
    void (*load) (QuorvaneSpaceAudioProcessor&);
};

void PrintTo (const OldFile& file, std::ostream* os)
{
    *os << file.name;
}

class FilesFromVersion230 : public ::testing::TestWithParam<OldFile>
{
};

TEST_P (FilesFromVersion230, RestoreTheSettingsWithLaterParametersAtDefaultsAndTheSameSound)
{
    // Away from every default of the later parameters first: the old file must bring them back.
    QuorvaneSpaceAudioProcessor restored;
    VozizTest::setLayout (restored, 2);
    for (auto i = (size_t) VozizParameters::Index::killDry + 1; i < VozizParameters::table.size(); ++i)
        VozizTest::setParameter (restored, VozizParameters::table[i].id, VozizParameters::table[i].maximum);
    GetParam().load (restored);
    EXPECT_EQ (restored.currentProgramName, "Dub Techno");

    std::vector<juce::String> savedIds;
    for (const auto& setting : savedSettings)
    {
        savedIds.push_back (setting.id);
        auto* parameter = restored.apvts.getParameter (setting.id);
        EXPECT_EQ (parameter->getValue(), parameter->convertTo0to1 (setting.plainValue)) << setting.id;
    }
    for (auto* parameter : restored.getParameters())
    {
        const auto& ranged = dynamic_cast<const juce::RangedAudioParameter&> (*parameter);
        if (std::find (savedIds.begin(), savedIds.end(), ranged.getParameterID()) == savedIds.end())
        {
            EXPECT_EQ (ranged.getValue(), ranged.getDefaultValue()) << ranged.getParameterID();
        }
    }

    QuorvaneSpaceAudioProcessor byHand;
    VozizTest::setLayout (byHand, 2);
    for (const auto& setting : savedSettings)
        VozizTest::setParameter (byHand, setting.id, setting.plainValue);

    const auto expected = renderOf (byHand);
    const auto actual = renderOf (restored);
    ASSERT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.1f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", frame " << i;
}

INSTANTIATE_TEST_SUITE_P (Fixtures, FilesFromVersion230,
                          ::testing::Values (OldFile { "StateBlob", restoreBlob },
                                             OldFile { "PresetFile", loadPresetFile }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

} // namespace
