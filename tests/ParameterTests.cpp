#include "TestUtilities.h"

namespace
{
struct DefaultText
{
    const char* id;
    const char* name;
    const char* text;
};

TEST (Parameters, FreshInstanceShowsTheTableDefaultsInIndexOrder)
{
    QuorvaneSpaceAudioProcessor processor;
    const DefaultText expected[] = {
        { "wet", "Mix", "30 %" },           { "drive", "Drive", "0 %" },
        { "width", "Width", "100 %" },      { "delaySync", "Time", "1/4" },
        { "delayFeedback", "Feedback", "0 %" }, { "delayMix", "D-Mix", "0 %" },
        { "lowcut", "Low Cut", "20 Hz" },   { "highcut", "High Cut", "20.0 kHz" },
        { "size", "Room Size", "50 %" },    { "damp", "Damping", "50 %" },
        { "routing", "Routing", "Serial" }, { "pingPong", "Ping-Pong", "Off" },
        { "preDelay", "Pre-Delay", "0 ms" }, { "ducking", "Ducking", "0 %" },
        { "killDry", "Kill Dry", "Off" },
    };

    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 15);
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), expected[i].id);
        EXPECT_EQ (parameter->getName (64), expected[i].name);
        EXPECT_EQ (parameter->getCurrentValueAsText(), expected[i].text) << expected[i].id;
        EXPECT_EQ (parameter->getVersionHint(), 1);
    }
}
} // namespace
