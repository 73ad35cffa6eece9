#pragma once

// Loads the built VST3 and LV2 bundles through JUCE's plug-in hosting, the way a host does.

#include "ReferenceCases.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace VozizHost
{
enum class Format
{
    vst3,
    lv2
};

const char* formatName (Format format);

// Points HOME, the XDG folders and LV2_PATH at a new empty folder, so that no copy of the plug-in
// installed for the user (JUCE's LV2 host reads ~/.lv2 before any folder it is given) can stand in
// for the one just built. main() calls it before JUCE starts; returns the folder, to be removed.
std::string isolateSearchPaths();

// Empty when exactly one loaded module defines the format's entry point and it is the binary
// just built; otherwise what was found instead.
std::string whyNotTheBuiltBinary (Format format);

// The built binary of each format.
const char* builtBinary (Format format);

// Owns the format objects; created by main() after JUCE is initialised, destroyed before it shuts down.
class Environment
{
public:
    Environment();
    ~Environment();

    std::unique_ptr<juce::AudioPluginInstance> create (Format format, double sampleRate = 48000.0, int blockSize = 512,
                                                       juce::String* error = nullptr);

    static Environment* instance;

private:
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    bool lv2BundleLoaded = false;
};

std::unique_ptr<juce::AudioPluginInstance> load (Format format, double sampleRate = 48000.0, int blockSize = 512);

bool setChannels (juce::AudioPluginInstance& plugin, int numChannels);

// The first hosted parameters are the plug-in's own, in its order; formats may add their own
// (a VST3 bypass, for one) after them.
constexpr int numPluginParameters = (int) VozizReference::numParameters;

// The hosted parameter for the plug-in's parameter `index`. The VST3 keeps the plug-in's order;
// JUCE's LV2 host lists parameters by URI, with the format's bypass among them, so LV2 is searched by name.
juce::AudioProcessorParameter* parameterAt (Format format, juce::AudioPluginInstance& plugin, int index);

// Sets every parameter to a random value on its legal grid, so that a saved state holds it exactly.
void setRandomLegal (Format format, juce::AudioPluginInstance& plugin, juce::Random& r);

// Lets the plug-in take what the host sent: one silent block, then pending messages.
void settle (juce::AudioPluginInstance& plugin);

// Normalised value of a plain one as the given format's hosted parameter expects it.
float hostedValueForPlain (Format format, int index, float plain);

// Processes `buffer` in place in blocks of `blockSize`.
void processInBlocks (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, int blockSize);

::testing::AssertionResult finiteAndBounded (const juce::AudioBuffer<float>& buffer);

// Runs the directly linked processor over the reference inputs; empty on failure. The VST3's
// controller hands parameter values over at once, before the host prepares; an LV2 instance is
// prepared first and gets its values in its first runs: `format` picks the order.
juce::AudioBuffer<float> renderReference (Format format, double rate, int blockSize, int numChannels, int setting);

// The processor's own texts for the given normalised values, one per parameter and value.
juce::StringArray referenceTexts (const juce::Array<float>& normalisedValues);

class HostFormatTest : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        plugin = load (GetParam());
        ASSERT_NE (plugin, nullptr) << "could not load the " << formatName (GetParam()) << " bundle";
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

// Test listings show the format by name, not as bytes.
inline void PrintTo (Format format, std::ostream* stream)
{
    *stream << formatName (format);
}

inline std::string formatTestName (const ::testing::TestParamInfo<Format>& testInfo)
{
    return formatName (testInfo.param);
}
} // namespace VozizHost
