// "freeze": the input to the delay and the reverb fades out over 20 ms and what they hold is held,
// neither growing nor dying away, until it is switched off and everything returns over 20 ms.
#include "TestUtilities.h"

#include "engine/ReverbStage.h"
#include "engine/TapeDelayStage.h"

#include <algorithm>
#include <memory>
#include <vector>

using namespace VozizTest;

namespace
{
constexpr double rate = 48000.0;
constexpr int fadeFrames = (int) (0.02 * rate);

// Short-term levels of a render from `from` on, a window at a time, in dB.
std::vector<double> levelsDb (const std::vector<const float*>& channels, int from, int total, int window)
{
    std::vector<double> levels;
    for (int start = from; start + window <= total; start += window)
    {
        double sum = 0.0;
        for (const auto* channel : channels)
            for (int i = start; i < start + window; ++i)
                sum += (double) channel[i] * (double) channel[i];
        levels.push_back (10.0 * std::log10 (sum / (double) (window * (int) channels.size()) + 1.0e-30));
    }
    return levels;
}

// How far the levels stray from the level they hold (their mean in dB), either way, in dB.
double largestStrayDb (const std::vector<double>& levels)
{
    double mean = 0.0;
    for (const auto level : levels)
        mean += level / (double) levels.size();
    double stray = 0.0;
    for (const auto level : levels)
        stray = std::max (stray, std::abs (level - mean));
    return stray;
}

// One stage fed with noise and frozen at `freezeAt`, in chunks of the processor's lengths: the
// freeze ramp moves frame by frame over 20 ms, everything else rests.
struct StageRender
{
    int total, freezeAt;
    int thawAt = -1; // never
    bool stereo = true;
    std::vector<int> lengths { 64 }; // while the freeze ramp rests the chunk may be longer

    float freezeAtFrame (int frame) const
    {
        const auto on = std::clamp ((float) (frame - freezeAt) / (float) fadeFrames, 0.0f, 1.0f);
        if (thawAt < 0 || frame < thawAt)
            return on;
        return std::clamp (1.0f - (float) (frame - thawAt) / (float) fadeFrames, 0.0f, 1.0f);
    }

    // Calls process (signals, ramps) over the render with ramps whose freeze follows the switch and
    // whose other values come from `set`, and the noise in every signal the stage reads.
    template <typename Set, typename Process>
    void run (std::vector<float> (&out)[2], Set&& set, Process&& process) const
    {
        std::vector<float> in[2], scratch[3][2];
        juce::Random random (7);
        for (int c = 0; c < 2; ++c)
        {
            // Noise falling off above 3 kHz, more like programme material than white noise is.
            in[c].resize ((size_t) total);
            auto low = 0.0f;
            for (auto& x : in[c])
                x = low += 0.33f * (random.nextFloat() - 0.5f - low);
            out[c].assign ((size_t) total, 0.0f);
            for (auto& s : scratch)
                s[c].assign ((size_t) total, 0.0f);
        }
        ChainRamps ramps;
        set (ramps);
        for (int start = 0, k = 0; start < total; ++k)
        {
            const auto moving = freezeAtFrame (start) != freezeAtFrame (start + ChainRamps::maxFrames);
            const auto wanted = moving ? std::min (lengths[(size_t) k % lengths.size()], ChainRamps::maxFrames)
                                       : lengths[(size_t) k % lengths.size()];
            const auto length = std::min (wanted, total - start);
            ramps.freeze.holding = !moving;
            for (int j = 0; j < ChainRamps::maxFrames; ++j)
                ramps.freeze.at[j] = freezeAtFrame (moving ? start + std::min (j, length - 1) : start);
            ramps.held = !moving;

            ChainSignals s {};
            s.numChannels = stereo ? 2 : 1;
            s.numFrames = length;
            for (int c = 0; c < 2; ++c)
            {
                const auto ch = stereo ? c : 0;
                // The stage's input in driven (the tape) or in wet and send alike (the reverb).
                std::copy (in[ch].begin() + start, in[ch].begin() + start + length, scratch[0][ch].begin() + start);
                std::copy (in[ch].begin() + start, in[ch].begin() + start + length, out[ch].begin() + start);
                std::copy (in[ch].begin() + start, in[ch].begin() + start + length, scratch[1][ch].begin() + start);
                s.driven[c] = scratch[0][ch].data() + start;
                s.send[c] = scratch[1][ch].data() + start;
                s.wet[c] = out[ch].data() + start;
                s.delay[c] = stereo || c == 0 ? out[ch].data() + start : out[0].data() + start;
                s.io[c] = scratch[2][ch].data() + start;
            }
            process (s, ramps);
            start += length;
        }
        if (!stereo)
            out[1] = out[0];
    }
};

void restAt (RampValues& values, float value)
{
    values.holding = true;
    std::fill (std::begin (values.at), std::end (values.at), value);
}

// The tape delay alone, its output in out: the delay time in samples, the feedback before freeze.
void renderTape (const StageRender& render, std::vector<float> (&out)[2], float time, float feedback,
                 float pingPong = 0.0f, float crossFeed = 1.0f)
{
    TapeDelayStage tape;
    tape.prepare (rate);
    tape.setCrossFeed (crossFeed);
    render.run (
        out,
        [&] (ChainRamps& r)
        {
            restAt (r.delayTime, time);
            restAt (r.delayMix, 1.0f);
            restAt (r.feedback, feedback);
            restAt (r.pingPong, pingPong);
            restAt (r.wow, 0.0f);
            restAt (r.flutter, 0.0f);
        },
        [&] (const ChainSignals& s, const ChainRamps& r) { tape.process (s, r); });
}

// The reverb alone, its wet part in out.
void renderReverb (const StageRender& render, std::vector<float> (&out)[2], float size, float damp)
{
    ReverbStage reverb;
    reverb.prepare (rate);
    reverb.setSizeAndDamping (size, damp);
    render.run (
        out, [] (ChainRamps&) {},
        [&] (const ChainSignals& s, const ChainRamps& r)
        {
            reverb.process (s, r);
            for (int c = 0; c < s.numChannels; ++c)
                for (int j = 0; j < s.numFrames; ++j)
                    s.wet[c][j] -= s.send[c][j];
        });
}

struct HoldCase
{
    const char* name;
    bool reverb;
    float a, b; // the tape's time in samples and feedback, or the reverb's size and damping
    bool stereo;
    float pingPong;
};

class FrozenStage : public ::testing::TestWithParam<HoldCase>
{
};

// Noise in throughout; frozen after a second, and the levels from two seconds after the freeze on,
// for 60 s, over windows of about a second that the loop's own cycles do not beat against.
TEST_P (FrozenStage, HoldsItsLevelWithin1DbFor60Seconds)
{
    juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    const auto freezeAt = (int) rate, settled = freezeAt + 2 * (int) rate;
    StageRender render { settled + 60 * (int) rate, freezeAt };
    render.stereo = c.stereo;
    render.lengths = { 64, 512, 17, 300 };
    std::vector<float> out[2];
    if (c.reverb)
        renderReverb (render, out, c.a, c.b);
    else
        renderTape (render, out, c.a, c.b, c.pingPong);

    // A cycle of the reverb's 0.7 Hz modulation, or whole passes of the tape's loop.
    const auto window = c.reverb ? (int) (rate / 0.7) : (int) c.a * std::max (1, (int) (rate / c.a));
    const auto levels = levelsDb ({ out[0].data(), out[1].data() }, settled, render.total, window);
    EXPECT_GT (levels.front(), -40.0) << "something is held";
    EXPECT_LT (largestStrayDb (levels), 1.0) << "first " << levels.front() << " dB, last " << levels.back();
    float peak = 0.0f;
    for (const auto& channel : out)
        for (auto x : channel)
            peak = std::max (peak, std::abs (x));
    EXPECT_LT (peak, 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Loops, FrozenStage,
                          ::testing::Values (HoldCase { "TapeQuarterSecond", false, 12000.0f, 0.5f, true, 0.0f },
                                             HoldCase { "TapeLongMono", false, 70000.5f, 0.0f, false, 0.0f },
                                             HoldCase { "TapeShortPingPong", false, 900.25f, 0.9f, true, 1.0f },
                                             HoldCase { "ReverbDefault", true, 0.5f, 0.5f, true, 0.0f },
                                             HoldCase { "ReverbSmallDark", true, 0.0f, 1.0f, true, 0.0f },
                                             HoldCase { "ReverbLargeBright", true, 1.0f, 0.0f, false, 0.0f }),
                          [] (const auto& holdCase) { return std::string (holdCase.param.name); });
} // namespace

namespace
{
// The processor's output while "freeze" is switched at the frames listed (on, off, on, ...), in
// blocks of `blockSize`, from noise falling off above 3 kHz.
juce::AudioBuffer<float> renderFreezing (QuorvaneSpaceAudioProcessor& processor, int total, int blockSize,
                                         const std::vector<int>& switches, const std::function<float (int, int)>& input)
{
    juce::AudioBuffer<float> out (2, total), block (2, blockSize);
    juce::MidiBuffer midi;
    size_t next = 0;
    for (int start = 0; start < total; start += blockSize)
    {
        if (next < switches.size() && switches[next] <= start)
            setParameter (processor, "freeze", ++next % 2 == 1 ? 1.0f : 0.0f);
        const auto length = std::min (blockSize, total - start);
        block.setSize (2, length, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                block.setSample (ch, i, input (ch, start + i));
        processor.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, block, ch, 0, length);
    }
    return out;
}

// Noise falling off above 3 kHz in both channels (apart), silent before frame `from`.
std::function<float (int, int)> softNoise (int total, float level, int from = 0)
{
    auto samples = std::make_shared<std::vector<float>> ((size_t) (2 * total));
    juce::Random random (11);
    float low[2] {};
    for (int i = from; i < total; ++i)
        for (int c = 0; c < 2; ++c)
            (*samples)[(size_t) (2 * i + c)] = level * (low[c] += 0.33f * (random.nextFloat() - 0.5f - low[c]));
    return [samples] (int channel, int index) { return (*samples)[(size_t) (2 * index + channel)]; };
}

// The default chain, the dry killed so that only the wet is heard: noise in all along, frozen
// after a second, and 60 s of levels from two seconds after the freeze.
TEST (Freeze, TheDefaultChainHoldsItsLevelWithin1DbFor60Seconds)
{
    juce::ScopedNoDenormals noDenormals;
    auto processor = makeProcessor (2, rate, 512, { { "killDry", 1.0f } });
    const auto freezeAt = 96 * 512, settled = freezeAt + 2 * (int) rate, total = settled + 60 * (int) rate;
    const auto out = renderFreezing (*processor, total, 512, { freezeAt }, softNoise (total, 2.0f));
    const auto levels =
        levelsDb ({ out.getReadPointer (0), out.getReadPointer (1) }, settled, total, (int) (rate / 0.7));
    EXPECT_GT (levels.front(), -50.0) << "something is held";
    EXPECT_LT (largestStrayDb (levels), 1.0) << "first " << levels.front() << " dB, last " << levels.back();
}
} // namespace
