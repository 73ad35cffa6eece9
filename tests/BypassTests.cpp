// "bypass": a fade to the dry input, then the input exactly, and nothing from before it after it.
#include "TestUtilities.h"

#include <vector>

using namespace VozizTest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int fadeFrames = (int) (0.02 * rate);

// Renders `input` in blocks, switching "bypass" before the block that starts at each frame listed.
juce::AudioBuffer<float> renderSwitching (QuorvaneSpaceAudioProcessor& processor, int total,
                                          const std::function<float (int, int)>& input,
                                          const std::vector<int>& switches)
{
    size_t next = 0;
    return render (processor, 2, total, blockSize, input,
                   [&] (int start)
                   {
                       if (next < switches.size() && switches[next] == start)
                           setParameter (processor, "bypass", ++next % 2 == 1 ? 1.0f : 0.0f);
                   });
}

TEST (Bypass, FadesTo20MillisecondsOfDryThenTheInputExactlyWithoutTheClip)
{
    auto processor = makeProcessor (2, rate, blockSize);
    for (const auto& setting : heaviestLoad)
        setParameter (*processor, setting.id, setting.plainValue);
    processor->prepareToPlay (rate, blockSize);
    // Louder than the soft clip lets through, so a clipped output cannot pass for the input.
    const auto input = sine (220.0, rate, 1.4f);
    const auto switchAt = 40 * blockSize;
    const auto total = switchAt + 40 * blockSize;
    const auto out = renderSwitching (*processor, total, input, { switchAt });

    auto peakBefore = 0.0f;
    for (int i = 0; i < switchAt; ++i)
        peakBefore = std::max (peakBefore, std::abs (out.getSample (0, i)));
    EXPECT_LT (peakBefore, 1.2f) << "the chain's own output is clipped";
    for (int ch = 0; ch < 2; ++ch)
        for (int i = switchAt + fadeFrames; i < total; ++i)
            ASSERT_EQ (out.getSample (ch, i), input (ch, i)) << ch << " at " << i;
    // Still fading until then.
    EXPECT_NE (out.getSample (0, switchAt + fadeFrames / 2), input (0, switchAt + fadeFrames / 2));
}

struct Pause
{
    const char* name;
    int bypassedBlocks; // past the fade, and long enough for the lines to clear meanwhile or not
};

class BypassPause : public ::testing::TestWithParam<Pause>
{
};

TEST_P (BypassPause, NothingFromBeforeIsHeardAfter)
{
    const std::initializer_list<Setting> settings {
        { "delayFeedback", 0.85f }, { "delayMix", 1.0f }, { "size", 0.95f },
        { "damp", 0.1f },           { "wet", 1.0f },      { "killDry", 1.0f }
    };
    const auto on = 20 * blockSize, off = on + GetParam().bypassedBlocks * blockSize, total = off + 40 * blockSize;
    const auto renderWith = [&] (const std::vector<int>& switches)
    {
        auto processor = makeProcessor (2, rate, blockSize, settings);
        return renderSwitching (*processor, total, impulse (3, 0.8f), switches);
    };
    const auto kept = renderWith ({}), paused = renderWith ({ on, off });
    // Without the bypass the echoes and the reverb are still loud there.
    EXPECT_GT (peakIn (kept, 0, off, total - off), 1.0e-3f);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (peakIn (paused, ch, off, total - off), 0.0f) << ch;
}

INSTANTIATE_TEST_SUITE_P (Lengths, BypassPause, ::testing::Values (Pause { "Short", 6 }, Pause { "Long", 400 }),
                          [] (const auto& pause) { return std::string (pause.param.name); });
} // namespace
