/*
 * Runs one deterministic signal through DriveOversampler and through two reference stages, float
 * and double, cut into the same blocks with the same drives, and lets OracleDistance judge the
 * results. renderAll is the common route: it makes the input, prepares the stages, feeds them
 * block by block and returns the three outputs side by side. The fixture picks the kernel through
 * SimdTargets before a test body creates its oversampler and switches the wide instructions back
 * on afterwards, because that setting outlives the test.
 */
#include "engine/DriveOversampler.h"
#include "engine/SimdTargets.h"
#include "reference/FrameworkDriveStage.h"
#include "reference/LiteralRecords.h"
#include "reference/OracleDistance.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
constexpr int maxBlock = 512;
constexpr int sampleRate = 48000;

struct Lcg
{
    std::uint32_t state;

    std::uint32_t next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return state;
    }

    // The top 24 bits fit a float exactly, so nothing rounds: 0 gives -1, 8388608 gives 0 and
    // 16777215 gives 1 - 2^-23. The range includes -1 but not +1.
    float bipolar() noexcept { return (float) (next() >> 8) * (2.0f / 16777216.0f) - 1.0f; }
};

// Noise at several levels (up to hard saturation), impulses into silence whose tails decay through
// the snap threshold and the denormal range, faint noise near that threshold, and long silences.
std::vector<float> makeTestSignal (std::uint32_t seed, int length)
{
    std::vector<float> signal ((size_t) length, 0.0f);
    Lcg random { seed };
    // A segment is 12000 samples and the pattern of eight repeats after 96000, two seconds. A
    // render of one second therefore meets parts 0 to 3 only, and one of three seconds enters the
    // loud parts again with whatever state the first round left.
    const auto segment = sampleRate / 4;

    for (int i = 0; i < length; ++i)
    {
        const auto position = i % (segment * 8);
        const auto part = position / segment;
        const auto x = random.bipolar();

        switch (part)
        {
            case 0:
                signal[(size_t) i] = 0.4f * x;
                break;
            case 1:
                signal[(size_t) i] = 3.0f * x;
                break;
            case 2:
                // Position counts from the start of the pattern, so in this segment (24000 to
                // 35999) the impulses fall at 24008, 27009, 30010 and 33011, about 3000 samples of
                // decay apart.
                signal[(size_t) i] = (position % 3001 == 0) ? 1.0f : 0.0f;
                break;
            case 3:
                break;
            case 4:
                signal[(size_t) i] = 2.0e-8f * x;
                break;
            case 5:
                signal[(size_t) i] = (position % 4999 == 0) ? -3.0e-7f : 0.0f;
                break;
            case 6:
                signal[(size_t) i] = (position < segment * 6 + 200) ? 0.9f * x : 0.0f;
                break;
            default:
                signal[(size_t) i] = 0.05f * x;
                break;
        }
    }
    return signal;
}

// Block lengths that change every block: empty blocks, single samples, odd lengths, the maximum.
std::vector<int> makeBlockLengths (int total, int maxLength, std::uint32_t seed)
{
    // Every third block takes its length from this table, the ones between are random from 1 to
    // maxLength. The entry 255 and the others are not scaled, so maxLength must be at least 255
    // for blocks to stay within it.
    const int fixedLengths[] = { 1, 7, maxLength, 0, 2, 33, maxLength - 1, 1, 255, 3, 129, 65 };
    std::vector<int> lengths;
    Lcg random { seed };
    for (int done = 0, k = 0; done < total; ++k)
    {
        auto length = (k % 3 == 0) ? fixedLengths[(size_t) (k / 3) % std::size (fixedLengths)]
                                   : 1 + (int) (random.next() % (std::uint32_t) maxLength);
        // Cuts the last block so the lengths add up to total exactly. A zero-length block leaves
        // done where it is, but the blocks after it move on, so the loop ends.
        length = std::min (length, total - done);
        lengths.push_back (length);
        done += length;
    }
    return lengths;
}

enum class Channels
{
    mono,
    stereo,
    alternating // stereo and mono blocks in turn: channel 1's state must hold through the mono ones
};

struct RenderCase
{
    const char* name;
    float drive; // below zero: the drive moves from block to block
    Channels channels;
    // renderAll does not look at this: the test sets the mode around the call, so it covers all
    // three stages alike.
    bool flushDenormals;
    int seconds;
    bool blocksDc = false; // the DC blockers follow, ours fused into the last pass and out of place
};

// Ours with the fast curve; the framework's oversampling with the library tanh in float (the
// literal form) and in double (the exact reference).
struct Renders
{
    std::vector<std::vector<float>> ours, juce;
    std::vector<std::vector<double>> exact;

    OracleDistance distance() const
    {
        OracleDistance d;
        for (size_t c = 0; c < ours.size(); ++c)
            d.addAll (ours[c].data(), juce[c].data(), exact[c].data(), (int) ours[c].size());
        return d;
    }
};

// prepareOurs is what DriveOversampler is told; blockLimit is what the reference stages are told
// and the longest block that is cut. Passing a smaller prepareOurs hands ours blocks longer than
// it was prepared for. The stages work in place on the copies in Renders, so the input itself is
// gone afterwards.
Renders renderAll (const RenderCase& c, int prepareOurs = maxBlock, int blockLimit = maxBlock)
{
    const auto length = c.seconds * sampleRate;
    Renders renders;
    // Different seeds per channel, so swapped or mixed channels would show in the noise. The
    // double copy is widened from these same floats and starts with no rounding difference.
    renders.ours = { makeTestSignal (11u, length), makeTestSignal (12u, length) };
    renders.juce = renders.ours;
    for (const auto& channel : renders.ours)
        renders.exact.emplace_back (channel.begin(), channel.end());

    DriveOversampler ours;
    ours.prepare (prepareOurs);
    ours.reset();
    FrameworkDriveStage juce (blockLimit);
    BasicFrameworkDriveStage<double> exact (blockLimit);

    // The processor's 10 Hz blockers at this rate.
    const auto r = std::exp (-2.0f * juce::MathConstants<float>::pi * 10.0f / (float) sampleRate);
    DcBlocker oursDc[2];
    LiteralDcBlocker<float> juceDc[2];
    LiteralDcBlocker<double> exactDc[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        // Ours and the literal form share one float r, about 0.99869, so they differ in their
        // arithmetic only. The exact blocker's r is computed in long double and narrowed to double
        // instead of widening the float, which would carry the float's rounding into the
        // reference.
        oursDc[ch].r = r;
        juceDc[ch].r = r;
        exactDc[ch].r = (double) std::exp (-2.0L * juce::MathConstants<long double>::pi * 10.0L / sampleRate);
    }
    std::vector<std::vector<float>> oursOut (renders.ours.size(), std::vector<float> ((size_t) length));

    Lcg driveRandom { 99u };
    int start = 0, blockIndex = 0;
    for (const auto n : makeBlockLengths (length, blockLimit, 5u))
    {
        // Alternating cases give stereo on even block indices and mono on odd ones. Empty blocks
        // count too, so one can take either turn.
        const auto numChannels =
            c.channels == Channels::mono ? 1 : (c.channels == Channels::stereo ? 2 : 2 - blockIndex % 2);
        const auto drive = c.drive >= 0.0f ? c.drive : 0.5f + 0.5f * driveRandom.bipolar();
        const auto curve = DriveCurve::forDrive (drive);

        float* oursBlock[] = { renders.ours[0].data() + start, renders.ours[1].data() + start };
        float* juceBlock[] = { renders.juce[0].data() + start, renders.juce[1].data() + start };
        double* exactBlock[] = { renders.exact[0].data() + start, renders.exact[1].data() + start };
        juce.process (juceBlock, numChannels, n, LiteralDriveCurve<float> (drive));
        exact.process (exactBlock, numChannels, n, LiteralDriveCurve<double> (drive));
        if (c.blocksDc)
        {
            float* oursOutBlock[] = { oursOut[0].data() + start, oursOut[1].data() + start };
            ours.processAndBlockDc (oursBlock, oursOutBlock, numChannels, n, curve, oursDc);
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    // Copied back so renders.ours holds the blocked signal, as the in-place
                    // reference buffers do. Only the channels of this block are stepped: in a mono
                    // block channel 1's reference blockers keep their state, which ours has to
                    // match.
                    oursBlock[ch][i] = oursOutBlock[ch][i];
                    juceBlock[ch][i] = juceDc[ch].process (juceBlock[ch][i]);
                    exactBlock[ch][i] = exactDc[ch].process (exactBlock[ch][i]);
                }
        }
        else
        {
            ours.process (oursBlock, numChannels, n, curve);
        }

        start += n;
        ++blockIndex;
    }
    return renders;
}

class ScopedDenormalFlush
{
public:
    explicit ScopedDenormalFlush (bool flush)
    {
        if (flush)
            noDenormals.emplace();
    }

private:
    // Empty when no flush was asked for: the floating-point mode is then left as found, not
    // switched. When set, the guard restores the earlier mode as this object goes out of scope.
    std::optional<juce::ScopedNoDenormals> noDenormals;
};

// Every test below runs with each kernel the machine can run: the baseline one and, where the
// machine has them, the one built for AVX2 and FMA.
class DriveOversamplerKernels : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam() && !SimdTargets::hostHasAvx2AndFma())
            GTEST_SKIP() << "this machine runs the baseline kernel only";
        SimdTargets::setWideInstructionsEnabled (GetParam());
    }

    void TearDown() override { SimdTargets::setWideInstructionsEnabled (true); }
};

INSTANTIATE_TEST_SUITE_P (Kernels, DriveOversamplerKernels, ::testing::Bool(),
                          [] (const ::testing::TestParamInfo<bool>& kernel)
                          { return kernel.param ? std::string ("Avx2Fma") : std::string ("Baseline"); });

//==============================================================================
TEST_P (DriveOversamplerKernels, MeetsTheOracleStandard)
{
    const RenderCase cases[] = {
        { "stereo, no drive", 0.0f, Channels::stereo, true, 3 },
        { "stereo, drive 0.35", 0.35f, Channels::stereo, true, 3 },
        { "stereo, full drive", 1.0f, Channels::stereo, true, 3 },
        { "stereo, drive moving per block", -1.0f, Channels::stereo, true, 3 },
        { "mono, drive 0.35", 0.35f, Channels::mono, true, 3 },
        { "mono, full drive", 1.0f, Channels::mono, true, 2 },
        { "stereo and mono blocks in turn", -1.0f, Channels::alternating, true, 3 },
        { "stereo with denormals left on", 0.6f, Channels::stereo, false, 2 },
        { "mono with denormals left on", 0.6f, Channels::mono, false, 2 },
        { "stereo into the DC blockers, drive moving", -1.0f, Channels::stereo, true, 3, true },
        { "mono into the DC blocker", 0.85f, Channels::mono, true, 2, true },
        { "stereo and mono blocks in turn into the DC blockers", -1.0f, Channels::alternating, true, 3, true },
    };

    for (const auto& c : cases)
    {
        ScopedDenormalFlush flush (c.flushDenormals);
        const auto distance = renderAll (c).distance();
        EXPECT_TRUE (meetsOracleStandard (distance)) << c.name;
        std::printf ("[ drive    ] %s: %s\n", c.name, distance.describe().c_str());
    }
}

TEST_P (DriveOversamplerKernels, OutputIsTheDrivenSignalNotItsInput)
{
    // Guards the comparison above against both sides leaving the buffers alone.
    juce::ScopedNoDenormals noDenormals;
    const auto length = sampleRate;
    // The seed of channel 0 in renderAll, which overwrites its own copy of the input.
    const auto input = makeTestSignal (11u, length);
    const auto renders = renderAll ({ "stereo", 1.0f, Channels::stereo, true, 1 });

    int changed = 0;
    for (int i = 0; i < length; ++i)
        changed += renders.ours[0][(size_t) i] != input[(size_t) i];
    // The two noise quarters hold 24000 of the 48000 samples, so exceeding half needs changes in
    // the impulse or silent quarters too, that is, filter tails.
    EXPECT_GT (changed, length / 2);
}

TEST_P (DriveOversamplerKernels, BlocksLongerThanPreparedAreProcessedWhole)
{
    // No memory depends on the prepared size, so long blocks give the oracle's values.
    juce::ScopedNoDenormals noDenormals;
    const auto renders = renderAll ({ "stereo", 0.5f, Channels::stereo, true, 1 }, 16, 2000);
    EXPECT_TRUE (meetsOracleStandard (renders.distance()));
}

TEST_P (DriveOversamplerKernels, ResetAndPrepareClearStateAsJuceResetDoes)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr float drive = 0.8f;
    const auto noise = makeTestSignal (3u, 4096);

    // Noise that stops on a loud sample, so nothing has decayed away when the state is cleared.
    const auto playNoise = [&] (auto& stage, const auto& curve)
    {
        using Sample = std::remove_reference_t<decltype (curve (0.0f))>;
        // The curve's return type decides the sample type, float or double, so one lambda serves
        // all three stages.
        std::vector<Sample> left (noise.begin(), noise.end()), right (noise.begin(), noise.end());
        left.back() = 2;
        right.back() = -2;
        Sample* channels[] = { left.data(), right.data() };
        stage.process (channels, 2, (int) noise.size(), curve);
    };

    // An impulse shows every part of the state: the filters, the held delayed-path sample and the
    // latency delay line.
    const auto impulseResponse = [&] (auto& stage, const auto& curve)
    {
        using Sample = std::remove_reference_t<decltype (curve (0.0f))>;
        std::vector<Sample> left (256, 0), right (256, 0);
        left[0] = (Sample) 0.7f;
        right[0] = (Sample) -0.7f;
        Sample* channels[] = { left.data(), right.data() };
        stage.process (channels, 2, 256, curve);
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

    FrameworkDriveStage juce ((int) noise.size());
    const LiteralDriveCurve<float> literalCurve (drive);
    playNoise (juce, literalCurve);
    juce.oversampling.reset();
    const auto literal = impulseResponse (juce, literalCurve);

    BasicFrameworkDriveStage<double> exactStage ((int) noise.size());
    const LiteralDriveCurve<double> exactCurve (drive);
    playNoise (exactStage, exactCurve);
    exactStage.oversampling.reset();
    const auto exact = impulseResponse (exactStage, exactCurve);

    struct ClearCase
    {
        const char* name;
        void (*clear) (DriveOversampler&);
    };
    const ClearCase cases[] = { { "reset", [] (DriveOversampler& o) { o.reset(); } },
                                { "prepare", [] (DriveOversampler& o) { o.prepare (maxBlock); } } };

    const auto curve = DriveCurve::forDrive (drive);
    for (const auto& c : cases)
    {
        // A new oversampler for each way of clearing, so neither relies on the other. The noise
        // goes in as one block of 4096, eight times the prepared 512.
        DriveOversampler ours;
        ours.prepare (maxBlock);
        playNoise (ours, curve);
        c.clear (ours);
        const auto actual = impulseResponse (ours, curve);

        OracleDistance distance;
        distance.addAll (actual.data(), literal.data(), exact.data(), (int) actual.size());
        EXPECT_TRUE (meetsOracleStandard (distance)) << c.name;
    }
}

TEST (DriveOversampler, ReportsJucesLatency)
{
    // No prepare here: the latency is asked of a newly made object.
    DriveOversampler ours;
    FrameworkDriveStage juce (maxBlock);
    EXPECT_EQ (ours.getLatencyInSamples(), juce.oversampling.getLatencyInSamples());
    // Integer latency: the fractional part is delayed up to the next whole sample.
    EXPECT_EQ (ours.getLatencyInSamples(), std::floor (ours.getLatencyInSamples()));
}
} // namespace
