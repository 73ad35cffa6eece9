// "freeze": the input to the delay and the reverb fades out over 20 ms and what they hold is held,
// neither growing nor dying away, until it is switched off and everything returns over 20 ms.
#include "TestUtilities.h"

#include "engine/ReverbStage.h"
#include "engine/TapeDelayStage.h"

#include <algorithm>
#include <cstring>
#include <iterator>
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
            const auto wanted = std::min (lengths[(size_t) k % lengths.size()], total - start);
            const auto moving = freezeAtFrame (start) != freezeAtFrame (start + wanted - 1);
            const auto length = moving ? std::min (wanted, ChainRamps::maxFrames) : wanted;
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

// Noise in throughout; frozen after a second, and the short-term levels from two seconds after the
// freeze on, for 60 s: over windows of about 3 s, the short-term length of loudness meters, made
// whole cycles of the reverb's 0.7 Hz modulation or whole passes of the tape.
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

    const auto window = c.reverb ? (int) (2.0 * rate / 0.7) : (int) c.a * std::max (1, (int) (3.0 * rate / c.a));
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
                                             HoldCase { "TapePingPongMono", false, 70000.5f, 0.0f, false, 1.0f },
                                             HoldCase { "TapeShortPingPong", false, 900.25f, 0.9f, true, 1.0f },
                                             HoldCase { "ReverbDefault", true, 0.5f, 0.5f, true, 0.0f },
                                             HoldCase { "ReverbSmallDark", true, 0.0f, 1.0f, true, 0.0f },
                                             HoldCase { "ReverbLargeBright", true, 1.0f, 0.0f, true, 0.0f },
                                             HoldCase { "ReverbLargeBrightMono", true, 1.0f, 0.0f, false, 0.0f }),
                          [] (const auto& holdCase) { return std::string (holdCase.param.name); });
} // namespace

namespace
{
// The processor's output while "freeze" is switched at the frames listed (on, off, on, ...), in
// blocks of `blockSize`, from noise falling off above 3 kHz.
juce::AudioBuffer<float> renderFreezing (QuorvaneSpaceAudioProcessor& processor, int total, int blockSize,
                                         const std::vector<int>& switches, const std::function<float (int, int)>& input)
{
    size_t next = 0;
    return render (processor, 2, total, blockSize, input,
                   [&] (int start)
                   {
                       if (next < switches.size() && switches[next] <= start)
                           setParameter (processor, "freeze", ++next % 2 == 1 ? 1.0f : 0.0f);
                   });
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

// A hold quieter than the level that keeps the chain awake, the input silent from the freeze on:
// it is still held, seconds after an unfrozen chain would have fallen idle and let its tail go.
TEST (Freeze, AQuietHoldIsKeptWhenTheInputFallsSilent)
{
    juce::ScopedNoDenormals noDenormals;
    auto processor = makeProcessor (2, rate, 512, { { "killDry", 1.0f }, { "delayMix", 1.0f } });
    const auto freezeAt = 96 * 512, settled = freezeAt + (int) rate, total = settled + 6 * (int) rate;
    const auto noise = softNoise (total, 0.001f);
    const auto out = renderFreezing (*processor, total, 512, { freezeAt },
                                     [&] (int c, int i) { return i < freezeAt + fadeFrames ? noise (c, i) : 0.0f; });
    const auto levels =
        levelsDb ({ out.getReadPointer (0), out.getReadPointer (1) }, settled, total, (int) (rate / 0.7));
    EXPECT_LT (levels.front(), -80.0) << "quieter than what keeps the chain awake";
    EXPECT_GT (levels.front(), -110.0) << "something is held";
    EXPECT_LT (largestStrayDb (levels), 1.0) << "first " << levels.front() << " dB, last " << levels.back();
}
} // namespace

namespace
{
// The peak of each millisecond (a cycle of a 1 kHz sine) of a channel from `from` on.
std::vector<float> envelopeOf (const juce::AudioBuffer<float>& buffer, int from, int milliseconds)
{
    std::vector<float> envelope;
    const auto cycle = (int) (rate / 1000.0);
    for (int m = 0; m < milliseconds; ++m)
        envelope.push_back (peakIn (buffer, 0, from + m * cycle, cycle));
    return envelope;
}

// The first millisecond whose peak is below (falling) or above (rising) `share` of `full`.
int firstMillisecond (const std::vector<float>& envelope, float full, float share, bool falling)
{
    for (size_t m = 0; m < envelope.size(); ++m)
        if (falling ? envelope[m] < share * full : envelope[m] > share * full)
            return (int) m;
    return -1;
}

// The fades measured on the tape's echo of a 1 kHz sine: with nothing in the line before, the
// sine starts with the freeze, so the line keeps the 20 ms that got in while the input faded out;
// switched off, the input fades in again. The echo alone is the difference between delay mix 1
// and 0 in parallel routing, where the reverb never hears the delay.
TEST (Freeze, TheInputFadesOutAndBackInOver20Milliseconds)
{
    constexpr int block = 64, echo = 12000; // 250 ms
    const auto on = 16 * block, off = on + 2 * echo + echo / 2, total = off + echo + 4800;
    const auto input = [on] (int, int i) { return i < on ? 0.0f : 0.25f * (float) std::sin (0.1308996939 * i); };
    const auto run = [&] (float delayMix)
    {
        auto processor = makeProcessor (2, rate, block,
                                        { { "routing", 1.0f },
                                          { "wet", 1.0f },
                                          { "killDry", 1.0f },
                                          { "delayTimeMode", 1.0f },
                                          { "delayMs", 250.0f },
                                          { "delayMix", delayMix } });
        return renderFreezing (*processor, total, block, { on, off }, input);
    };
    const auto tape = difference (run (1.0f), run (0.0f));

    // The steady echo of the sine, after the thaw.
    const auto full = peakIn (tape, 0, off + echo + 2400, 2400);
    ASSERT_GT (full, 0.1f);
    const auto out = envelopeOf (tape, on + echo, 40), in = envelopeOf (tape, off + echo, 40);
    // A straight fade: half way after 10 ms, gone after 20 ms (within a millisecond of the
    // band's own ring), and the same rising.
    EXPECT_NEAR (firstMillisecond (out, full, 0.5f, true), 10, 1);
    EXPECT_NEAR (firstMillisecond (out, full, 0.02f, true), 20, 1);
    EXPECT_NEAR (firstMillisecond (in, full, 0.5f, false), 10, 1);
    EXPECT_NEAR (firstMillisecond (in, full, 0.98f, false), 20, 1);
    // What got in is held: the next pass brings it again.
    EXPECT_NEAR (peakIn (tape, 0, on + 2 * echo, 480), peakIn (tape, 0, on + echo, 480), 0.05f * full);
}
} // namespace

namespace
{
// The heaviest setting, the dry killed, an input loud enough to drive every stage into its
// saturation: frozen for 20 s, the hold stays below the output's soft clip, and neither switch
// clicks.
TEST (Freeze, TheHeaviestSettingFrozenStaysBelowTheClip)
{
    juce::ScopedNoDenormals noDenormals;
    auto processor = makeProcessor (2, rate, 512);
    for (const auto& setting : heaviestLoad)
        setParameter (*processor, setting.id, setting.plainValue);
    setParameter (*processor, "killDry", 1.0f);
    processor->prepareToPlay (rate, 512);
    const auto freezeAt = 2 * (int) rate, thawAt = freezeAt + 20 * (int) rate, total = thawAt + (int) rate;
    const auto out = renderFreezing (*processor, total, 512, { freezeAt, thawAt }, softNoise (total, 20.0f));
    const auto before = std::max (peakIn (out, 0, 0, freezeAt), peakIn (out, 1, 0, freezeAt));
    const auto held = std::max (peakIn (out, 0, freezeAt, thawAt), peakIn (out, 1, freezeAt, thawAt));
    EXPECT_GT (held, 0.5f * before) << "the hold is heard";
    EXPECT_LT (held, 0.95f) << "the soft clip's knee";

    // No click either way: no step from sample to sample around the switches larger than the
    // steps of the second before the freeze.
    const auto largestStep = [&out] (int from, int to)
    {
        auto step = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from + 1; i < to; ++i)
                step = std::max (step, std::abs (out.getSample (ch, i) - out.getSample (ch, i - 1)));
        return step;
    };
    const auto usual = largestStep (freezeAt - (int) rate, freezeAt);
    const auto around = (int) (0.1 * rate);
    EXPECT_LE (largestStep (freezeAt, freezeAt + around), usual);
    EXPECT_LE (largestStep (thawAt, thawAt + around), usual);
}

// Clear while frozen: what is held is gone, and the freeze holds silence until it is switched off,
// when the input comes in again. Bypass while frozen: the dry input exactly, as ever, and after
// it nothing from before.
TEST (Freeze, ClearEmptiesTheHoldAndBypassBehavesAsEver)
{
    constexpr int block = 256;
    const std::initializer_list<Setting> settings {
        { "delayFeedback", 0.6f }, { "delayMix", 1.0f }, { "wet", 1.0f }, { "killDry", 1.0f }
    };
    const auto freezeAt = 40 * block, pressAt = 200 * block, thawAt = 400 * block, total = 600 * block;
    const auto input = softNoise (total, 2.0f);

    auto cleared = makeProcessor (2, rate, block, settings);
    auto out = render (*cleared, 2, total, block, input,
                       [&] (int start)
                       {
                           if (start == freezeAt || start == thawAt)
                               setParameter (*cleared, "freeze", start == freezeAt ? 1.0f : 0.0f);
                           if (start == pressAt || start == pressAt + block)
                               setParameter (*cleared, "clear", start == pressAt ? 1.0f : 0.0f);
                       });
    const auto quietFrom = pressAt + (int) (0.01 * rate) + block;
    EXPECT_GT (peakIn (out, 0, freezeAt + (int) rate / 2, block), 1.0e-2f) << "held before the clear";
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (peakIn (out, ch, quietFrom, thawAt - quietFrom), 0.0f) << ch;
    EXPECT_GT (peakIn (out, 0, thawAt + (int) rate / 2, block), 1.0e-2f) << "the input comes in after the thaw";

    // Bypassed while frozen, and still frozen after the bypass: the hold went with the bypass, and
    // once the fade back from the dry is over nothing is heard.
    auto bypassed = makeProcessor (2, rate, block, settings);
    const auto bypassAt = 200 * block, backAt = 300 * block;
    out = render (*bypassed, 2, total, block, input,
                  [&] (int start)
                  {
                      if (start == freezeAt)
                          setParameter (*bypassed, "freeze", 1.0f);
                      if (start == bypassAt || start == backAt)
                          setParameter (*bypassed, "bypass", start == bypassAt ? 1.0f : 0.0f);
                  });
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = bypassAt + fadeFrames; i < backAt; ++i)
            ASSERT_EQ (out.getSample (ch, i), input (ch, i)) << ch << " at " << i;
        EXPECT_EQ (peakIn (out, ch, backAt + fadeFrames, total - backAt - fadeFrames), 0.0f) << ch;
    }
}

// Switched on and off while noise plays, in blocks of every length: the same render twice, and
// at each stage the same bits however the blocks fall.
TEST (Freeze, RendersAreTheSameTwiceAndWhateverTheBlocks)
{
    const auto renderOnce = [] (int block)
    {
        auto processor = makeProcessor (2, rate, block, { { "delayFeedback", 0.7f }, { "delayMix", 0.8f } });
        const auto total = 3 * (int) rate;
        return renderFreezing (*processor, total, block, { 9984, 60032, 90112 }, softNoise (total, 1.0f));
    };
    const auto first = renderOnce (256), second = renderOnce (256);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (first.getReadPointer (ch), second.getReadPointer (ch),
                                sizeof (float) * (size_t) first.getNumSamples()),
                   0);

    const auto thawAt = (int) (1.5 * rate);
    StageRender base { 3 * (int) rate, (int) (0.5 * rate) };
    base.thawAt = thawAt;
    struct Split
    {
        std::vector<int> lengths;
    };
    const Split splits[] { { { 64 } }, { { 17, 1, 64, 300, 5, 512 } }, { { 33, 4096, 7 } } };
    std::vector<float> tapes[3][2], reverbs[3][2];
    for (size_t k = 0; k < std::size (splits); ++k)
    {
        auto render = base;
        render.lengths = splits[k].lengths;
        renderTape (render, tapes[k], 2400.5f, 0.5f, 1.0f, 0.3f);
        renderReverb (render, reverbs[k], 0.8f, 0.3f);
    }
    for (size_t k = 1; k < std::size (splits); ++k)
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (tapes[k][c], tapes[0][c]) << k << " " << c;
            EXPECT_EQ (reverbs[k][c], reverbs[0][c]) << k << " " << c;
        }
}
} // namespace
