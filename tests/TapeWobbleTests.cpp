// Wow and flutter: what they do to a repeated sine, measured from the output, and that they
// leave no trace of run, block size or start behind.
#include "TestUtilities.h"

#include "engine/TapeDelayStage.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <complex>
#include <vector>

using namespace VozizTest;

namespace
{
constexpr double rate = 16000.0;
constexpr double carrier = 1000.0; // an exact 16 samples a cycle
constexpr double echoSeconds = 0.375;
constexpr double measuredSeconds = 8.0;

// What the issue asks of each at full depth: how far the read may stray (at most) and at what
// rate it moves.
struct WobbleCase
{
    const char* name;
    float wow, flutter;
    double smallestStraySeconds, largestStraySeconds, lowestRate, highestRate;
};

// The repeat's timing against the carrier, once a carrier cycle: the input's own time taken
// out, what is left is how far each moment's read strays, plus a constant.
std::vector<double> strayOf (const juce::AudioBuffer<float>& echo, int start, int length)
{
    constexpr int period = (int) (rate / carrier);
    std::vector<double> stray;
    auto last = 0.0, unwrapped = 0.0;
    for (int cycle = 0; cycle + 1 < length / period; ++cycle)
    {
        std::complex<double> sum;
        for (int k = 0; k < period; ++k)
        {
            const auto n = start + cycle * period + k;
            const auto phase = juce::MathConstants<double>::twoPi * carrier * (double) n / rate;
            sum += (double) echo.getSample (0, n) * std::polar (1.0, -phase);
        }
        const auto angle = std::arg (sum);
        auto step = angle - last;
        step -= juce::MathConstants<double>::twoPi * std::round (step / juce::MathConstants<double>::twoPi);
        unwrapped += step;
        last = angle;
        stray.push_back (-unwrapped / (juce::MathConstants<double>::twoPi * carrier));
    }
    auto mean = 0.0;
    for (auto s : stray)
        mean += s / (double) stray.size();
    for (auto& s : stray)
        s -= mean;
    return stray;
}

// The strongest rate in a series sampled at `seriesRate`, searched from 0.1 to 20 Hz.
double strongestRate (const std::vector<double>& series, double seriesRate)
{
    auto best = 0.0, bestPower = -1.0;
    for (auto f = 0.1; f <= 20.0; f += 0.02)
    {
        std::complex<double> sum;
        for (size_t i = 0; i < series.size(); ++i)
            sum += series[i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * f * (double) i / seriesRate);
        if (std::norm (sum) > bestPower)
        {
            bestPower = std::norm (sum);
            best = f;
        }
    }
    return best;
}

// The share of the repeat's power still at the carrier's own frequency.
double shareAtCarrier (const juce::AudioBuffer<float>& echo, int start, int length)
{
    std::complex<double> sum;
    auto power = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto x = (double) echo.getSample (0, start + i);
        sum += x * std::polar (1.0, -juce::MathConstants<double>::twoPi * carrier * (double) (start + i) / rate);
        power += x * x;
    }
    return 2.0 * std::norm (sum) / ((double) length * power);
}

class TapeWobbleDepth : public ::testing::TestWithParam<WobbleCase>
{
};

TEST_P (TapeWobbleDepth, ARepeatedSineSpreadsByTheDepthAndRateAsked)
{
    const auto& c = GetParam();
    const auto total = (int) ((echoSeconds + measuredSeconds + 0.2) * rate);
    const auto echo = delayContribution ({ { "delayTimeMode", 1.0f },
                                           { "delayMs", (float) (echoSeconds * 1000.0) },
                                           { "wow", c.wow },
                                           { "flutter", c.flutter } },
                                         nullptr, 2, total, sine (carrier, rate, 0.1f), rate);
    const auto start = (int) ((echoSeconds + 0.1) * rate);
    const auto length = (int) (measuredSeconds * rate);
    const auto stray = strayOf (echo, start, length);

    // Half the span from the earliest read to the latest.
    const auto [earliest, latest] = std::minmax_element (stray.begin(), stray.end());
    const auto largest = 0.5 * (*latest - *earliest);
    const auto share = shareAtCarrier (echo, start, length);
    if (c.largestStraySeconds == 0.0)
    {
        EXPECT_LT (largest, 1.0e-7) << "the repeat's timing wanders with no wow or flutter";
        EXPECT_GT (share, 0.99);
        return;
    }
    EXPECT_LE (largest, c.largestStraySeconds);
    EXPECT_GE (largest, c.smallestStraySeconds) << "far less than the depth asked";
    const auto strongest = strongestRate (stray, carrier);
    EXPECT_GE (strongest, c.lowestRate);
    EXPECT_LE (strongest, c.highestRate);
    // The spread itself: much of the carrier's power has moved to its sides.
    EXPECT_LT (share, 0.6);
}

// Wow: up to 0.5 % of the 375 ms echo (under the few ms); flutter: a fraction of a millisecond.
INSTANTIATE_TEST_SUITE_P (Depths, TapeWobbleDepth,
                          ::testing::Values (WobbleCase { "None", 0.0f, 0.0f, 0.0, 0.0, 0.0, 0.0 },
                                             WobbleCase { "Wow", 1.0f, 0.0f, 0.0025 * echoSeconds, 0.005 * echoSeconds,
                                                          0.3, 1.5 },
                                             WobbleCase { "Flutter", 0.0f, 1.0f, 0.0001, 0.0005, 6.0, 12.0 }),
                          [] (const auto& depth) { return std::string (depth.param.name); });

TEST (TapeWobbleRender, SameOnEveryRun)
{
    const auto total = (int) (1.5 * rate);
    juce::Random random (23);
    std::vector<float> noise ((size_t) total);
    for (auto& x : noise)
        x = 0.5f * (random.nextFloat() - 0.5f);
    const auto input = [&noise] (int, int i) { return i < 4000 ? noise[(size_t) i] : 0.0f; };

    for (const auto pingPong : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (pingPong > 0.5f ? "ping-pong" : "straight");
        const auto renderOnce = [&]
        {
            auto processor = makeProcessor (2, rate, 512,
                                            { { "wow", 0.8f },
                                              { "flutter", 0.6f },
                                              { "delayFeedback", 0.6f },
                                              { "delayMix", 0.7f },
                                              { "delaySync", 2.0f },
                                              { "width", 0.0f },
                                              { "pingPong", pingPong } });
            return render (*processor, 2, total, 512, input);
        };
        const auto first = renderOnce(), again = renderOnce();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (again.getSample (ch, i), first.getSample (ch, i)) << i;
    }
}

// The tape stage alone, as the processor runs it: chunks of up to 64 frames while a ramp moves,
// any length while all rest. The delay time rests, moves, and rests short of a chunk; ping-pong
// comes on half-way.
struct StageRun
{
    float wow, flutter;
    bool depthsHolding;
    std::vector<int> restingChunks; // lengths taken in turn while the delay time rests
    bool mirrored = false;          // the same input on both sides, and no ping-pong
};

constexpr int stageFrames = 24000;

std::array<std::vector<float>, 2> runStage (const StageRun& run)
{
    juce::Random random (5);
    std::vector<float> left ((size_t) stageFrames), right ((size_t) stageFrames);
    for (int i = 0; i < stageFrames; ++i)
    {
        left[(size_t) i] = random.nextFloat() - 0.5f;
        right[(size_t) i] = run.mirrored ? left[(size_t) i] : 0.3f * (random.nextFloat() - 0.5f);
    }

    std::array<std::vector<float>, 2> out;
    for (auto& o : out)
        o.assign ((size_t) stageFrames, 0.0f);
    TapeDelayStage stage;
    stage.prepare (rate);
    stage.setCrossFeed (0.4f);
    ChainRamps ramps;
    for (int start = 0, k = 0; start < stageFrames; ++k)
    {
        const auto moving = (start / 4000) % 2 == 1;
        const auto segmentEnd = (start / 4000 + 1) * 4000;
        const auto wanted = moving ? ChainRamps::maxFrames : run.restingChunks[(size_t) k % run.restingChunks.size()];
        const auto length = std::min (wanted, segmentEnd - start);
        for (int j = 0; j < ChainRamps::maxFrames; ++j)
        {
            const auto frame = start + std::min (j, length - 1);
            ramps.delayTime.at[j] =
                moving ? 800.0f + 0.37f * (float) (frame % 4000) : (start < 12000 ? 1200.25f : 33.5f);
            ramps.delayMix.at[j] = 1.0f;
            ramps.feedback.at[j] = 0.7f;
            ramps.pingPong.at[j] = start >= 16000 && !run.mirrored ? 1.0f : 0.0f;
            ramps.wow.at[j] = run.wow;
            ramps.flutter.at[j] = run.flutter;
        }
        ramps.delayTime.holding = !moving;
        ramps.wow.holding = ramps.flutter.holding = run.depthsHolding;
        ChainSignals signals {};
        signals.numChannels = 2;
        signals.numFrames = length;
        signals.driven[0] = left.data() + start;
        signals.driven[1] = right.data() + start;
        signals.delay[0] = out[0].data() + start;
        signals.delay[1] = out[1].data() + start;
        stage.process (signals, ramps);
        start += length;
    }
    return out;
}

void expectSameBits (const std::array<std::vector<float>, 2>& a, const std::array<std::vector<float>, 2>& b)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < stageFrames; ++i)
            ASSERT_EQ (a[(size_t) ch][(size_t) i], b[(size_t) ch][(size_t) i]) << ch << " at " << i;
}

// With no depth the tape reads as it always did: the path that works out offsets, made to run
// with zero ones, gives the very bits of the plain reads.
TEST (TapeWobbleStage, ZeroDepthReadsTheLineExactlyAsWithoutIt)
{
    expectSameBits (runStage ({ 0.0f, 0.0f, false, { 512 } }), runStage ({ 0.0f, 0.0f, true, { 512 } }));
}

TEST (TapeWobbleStage, ABlockSplitChangesNothing)
{
    const auto whole = runStage ({ 0.9f, 0.7f, true, { 4000 } });
    expectSameBits (whole, runStage ({ 0.9f, 0.7f, true, { 37, 1, 512, 64, 7 } }));
    expectSameBits (whole, runStage ({ 0.9f, 0.7f, true, { 1 } }));
}

// Both lines move as one: the same input on both sides comes out the same on both.
TEST (TapeWobbleStage, TheChannelsMoveTogether)
{
    const auto out = runStage ({ 1.0f, 1.0f, true, { 512 }, true });
    ASSERT_EQ (out[0], out[1]);
    EXPECT_GT (*std::max_element (out[0].begin(), out[0].end()), 0.01f);
}

// A tape line reset and run again before its clear is done, each chunk prepared with its delay's
// span and then given the rest of a piece, repeats what one reset at once repeats, bit for bit,
// with wow and flutter at full depth moving every read and the delay holding, growing, then
// shrinking. So it does with no pieces after the wake: what each chunk prepares covers every read
// alone.
TEST (TapeWobbleStage, RunBeforeItsClearIsDoneItRepeatsWhatOneResetAtOnceRepeats)
{
    constexpr int chunk = ChainRamps::maxFrames, frames = 8000;
    constexpr std::size_t piece = 128 * chunk;
    juce::Random random (9);
    std::vector<float> input ((size_t) frames);
    for (auto& x : input)
        x = random.nextFloat() - 0.5f;
    // Still at first (long enough for the wobble's whole reach), then growing, then shrinking.
    const auto delayAt = [] (int frame)
    {
        return frame < 2000   ? 12000.0f
               : frame < 4000 ? 12000.0f + 0.5f * (float) (frame - 2000)
                              : 13000.0f - 2.5f * (float) (frame - 4000);
    };
    const auto run = [&] (TapeDelayStage& stage, int start, std::vector<float> (&out)[2])
    {
        ChainRamps ramps;
        for (int j = 0; j < chunk; ++j)
        {
            ramps.delayTime.at[j] = delayAt (start + j);
            ramps.delayMix.at[j] = 1.0f;
            ramps.feedback.at[j] = 0.5f;
            ramps.wow.at[j] = ramps.flutter.at[j] = 1.0f;
        }
        ramps.wow.holding = ramps.flutter.holding = true;
        ChainSignals signals {};
        signals.numChannels = 2;
        signals.numFrames = chunk;
        signals.driven[0] = signals.driven[1] = input.data() + start;
        signals.delay[0] = out[0].data() + start;
        signals.delay[1] = out[1].data() + start;
        stage.process (signals, ramps);
    };

    // Old sound in every slot of the line: more than its 20 s of history.
    TapeDelayStage history;
    history.prepare (rate);
    std::vector<float> scratch[2] { std::vector<float> ((size_t) frames), std::vector<float> ((size_t) frames) };
    for (int k = 0; k < (int) (21.0 * rate) / frames; ++k)
        for (int start = 0; start < frames; start += chunk)
            run (history, start, scratch);

    // Wakes at several points of the wobble's cycles: the first reads of a wake are where its
    // reach matters most.
    for (int wake = 0; wake < 8; ++wake)
    {
        for (int start = 0; start < 1984; start += chunk)
            run (history, start, scratch);
        for (const auto piecesAfterWake : { true, false })
            for (const auto piecesBeforeWake : { 0, 1, 40, 78, 79 })
            {
                const auto what = "wake " + juce::String (wake) + ", woken after " + juce::String (piecesBeforeWake) +
                                  " pieces" + (piecesAfterWake ? "" : ", none after");
                auto woken = history, cleared = history;
                std::vector<float> wokenOut[2], clearedOut[2];
                for (auto* out : { wokenOut, clearedOut })
                    for (int ch = 0; ch < 2; ++ch)
                        out[ch].assign ((size_t) frames, 0.0f);
                woken.reset (true);
                cleared.reset();
                for (int k = 0; k < piecesBeforeWake; ++k)
                    woken.clearSome (piece);

                for (int start = 0; start < frames; start += chunk)
                {
                    const auto shortest = std::min (delayAt (start), delayAt (start + chunk - 1)),
                               longest = std::max (delayAt (start), delayAt (start + chunk - 1));
                    const auto before = woken.getSamplesCleared();
                    const auto reached = woken.prepareFrames (chunk, shortest, longest, 1.0f, 1.0f);
                    if (piecesAfterWake)
                        woken.clearSome (reached < piece ? piece - reached : 0);
                    ASSERT_LE (woken.getSamplesCleared() - before, piece) << what << ", frame " << start;
                    run (woken, start, wokenOut);
                    run (cleared, start, clearedOut);
                }
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < frames; ++i)
                        ASSERT_EQ (wokenOut[ch][(size_t) i], clearedOut[ch][(size_t) i])
                            << what << ", " << ch << ":" << i;
            }
    }
}
} // namespace
