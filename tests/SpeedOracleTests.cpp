#include "engine/DriveShaper.h"
#include "engine/FastMath.h"
#include "engine/FdnReverb.h"
#include "engine/SimdTargets.h"
#include "reference/LiteralFdnReverb.h"
#include "reference/LiteralShapers.h"
#include "reference/OracleDistance.h"

#include <gtest/gtest.h>

#include <cstring>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
class Noise
{
public:
    explicit Noise (std::uint32_t seed) : state (seed) {}

    float next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }

private:
    std::uint32_t state;
};

TEST (SpeedFastTanh, StaysWithinAUnitInTheLastPlaceOfTheLibraryTanhFromMinus20To20)
{
    double worstAgainstLibrary = 0.0, worstAgainstExact = 0.0;
    for (int i = -4000000; i <= 4000000; ++i)
    {
        const auto x = (float) i * 5.0e-6f;
        const auto fast = (double) FastMath::tanh (x);
        worstAgainstLibrary = std::max (worstAgainstLibrary, std::abs (fast - (double) std::tanh (x)));
        worstAgainstExact = std::max (worstAgainstExact, std::abs (fast - std::tanh ((double) x)));
        ASSERT_EQ (FastMath::tanh (-x), -FastMath::tanh (x)) << x;
    }

    EXPECT_LE (worstAgainstLibrary, 1.5e-7);
    EXPECT_LE (worstAgainstExact, 1.0e-7);
}

TEST (SpeedFastTanh, KeepsTheLibraryBehaviourAtSpecialValues)
{
    const auto inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE (std::isnan (FastMath::tanh (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (FastMath::tanh (-std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ (FastMath::tanh (inf), 1.0f);
    EXPECT_EQ (FastMath::tanh (-inf), -1.0f);
    EXPECT_EQ (FastMath::tanh (1.0e30f), 1.0f);
    EXPECT_EQ (FastMath::tanh (-std::numeric_limits<float>::max()), -1.0f);
    EXPECT_TRUE (std::signbit (FastMath::tanh (-0.0f)));
    EXPECT_EQ (FastMath::tanh (0.0f), 0.0f);

    const auto tiny = std::numeric_limits<float>::denorm_min();
    EXPECT_EQ (FastMath::tanh (tiny), tiny);
    EXPECT_EQ (FastMath::tanh (1.0e-20f), 1.0e-20f);
}

TEST (SpeedFastTanh, TheScalarFormGivesTheSameBits)
{
    const auto same = [] (float x)
    {
        const auto a = FastMath::tanh (x), b = FastMath::tanhScalar (x);
        return std::memcmp (&a, &b, sizeof (float)) == 0 || (std::isnan (a) && std::isnan (b));
    };
    for (int i = -4000000; i <= 4000000; ++i)
        ASSERT_TRUE (same ((float) i * 5.0e-6f)) << (float) i * 5.0e-6f;

    const auto inf = std::numeric_limits<float>::infinity();
    for (const auto x : { 0.0f, -0.0f, 0.625f, -0.625f, 10.0f, 1.0e30f, -1.0e30f, inf, -inf,
                          std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN() })
        EXPECT_TRUE (same (x)) << x;
}

// tanh's special values and branch limits, mixed within each vector so that a lane mix-up shows.
std::array<FastMath::Float4, 5> tanhEdgeVectors()
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto tiny = std::numeric_limits<float>::denorm_min();
    return { FastMath::Float4 { 0.0f, -0.0f, 0.625f, -0.625f }, FastMath::Float4 { 10.0f, -10.0f, 1.0e30f, -1.0e30f },
             FastMath::Float4 { inf, -inf, nan, -nan }, FastMath::Float4 { nan, 0.3f, -4.0f, tiny },
             FastMath::Float4 { -tiny, inf, 0.624999f, -9.99999f } };
}

std::string lanesOf (FastMath::Float4 x)
{
    std::string text;
    for (int lane = 0; lane < (int) FastMath::Float4::size; ++lane)
    {
        char number[32];
        std::snprintf (number, sizeof (number), "%s%g", lane > 0 ? " " : "", (double) FastMath::lane (x, lane));
        text += number;
    }
    return text;
}

// Each lane of the vector forms against the scalar form, with lanes of one vector falling on
// different sides of the branch limits so a lane mix-up in the merge shows. The near-zero form
// must agree wherever needsWholeTanh leaves a lane clear, and that must be exactly below 0.625.
TEST (SpeedFastTanh, TheVectorFormsGiveTheScalarBitsInEveryLane)
{
    const auto sameInEveryLane = [] (FastMath::Float4 x)
    {
        const auto whole = FastMath::tanh (x), nearZero = FastMath::tanhNearZero (x);
        const auto needsWhole = FastMath::needsWholeTanh (x);
        const auto needsWholeFlags =
            FastMath::select (needsWhole, FastMath::broadcast (1.0f), FastMath::broadcast (0.0f));
        auto anySet = false;
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto xl = FastMath::lane (x, lane);
            const auto a = FastMath::lane (whole, lane), b = FastMath::tanh (xl), c = FastMath::lane (nearZero, lane);
            const auto laneNeedsWhole = FastMath::lane (needsWholeFlags, lane) != 0.0f;
            anySet = anySet || laneNeedsWhole;
            if (std::memcmp (&a, &b, sizeof (float)) != 0 && !(std::isnan (a) && std::isnan (b)))
                return false;
            if (laneNeedsWhole != !(std::abs (xl) < 0.625f))
                return false;
            if (!laneNeedsWhole && std::memcmp (&c, &b, sizeof (float)) != 0)
                return false;
        }
        return FastMath::anyLane (needsWhole) == anySet;
    };

    for (int i = -4000000; i <= 4000000; ++i)
    {
        const auto x = (float) i * 5.0e-6f;
        const FastMath::Float4 lanes { x, -0.031f * x, 0.625f - x, 10.0f + x };
        ASSERT_TRUE (sameInEveryLane (lanes)) << x;
    }

    for (const auto& x : tanhEdgeVectors())
        EXPECT_TRUE (sameInEveryLane (x)) << lanesOf (x);
}

// The form with its constants in a table runs tanh's operations one for one: the same bits in every
// lane, NaN's included, over the range where each branch and each polynomial coefficient counts
// (a wrong number, row or row stride in the table shows).
TEST (SpeedFastTanh, TheTableFormGivesTheSameBitsAsTanh)
{
    constexpr int width = (int) FastMath::Float4::size;
    alignas (16) float rows[FastMath::TanhTable::numRows * width];
    FastMath::TanhTable::fill (rows, width);

    const auto sameBits = [&rows] (FastMath::Float4 x)
    {
        const auto fromTable = FastMath::tanhFromTable<FastMath::Arch> (x, rows);
        const auto literal = FastMath::tanh<FastMath::Arch> (x);
        for (int lane = 0; lane < width; ++lane)
        {
            const auto a = FastMath::lane (fromTable, lane), b = FastMath::lane (literal, lane);
            if (std::memcmp (&a, &b, sizeof (float)) != 0)
                return false;
        }
        return true;
    };

    for (int i = -2000000; i <= 2000000; ++i)
    {
        const auto x = (float) i * 1.0e-5f;
        ASSERT_TRUE (sameBits (FastMath::Float4 { x, -0.031f * x, 0.625f - x, 10.0f + x })) << x;
    }

    for (const auto& x : tanhEdgeVectors())
        EXPECT_TRUE (sameBits (x)) << lanesOf (x);
}

// The shapers over -20 .. 20, where every branch of the fast tanh is used.
TEST (SpeedFastTanh, DriveAndTapeShapersMeetTheOracleStandard)
{
    for (const auto drive : { 0.0f, 0.35f, 0.85f, 1.0f })
    {
        const auto curve = DriveCurve::forDrive (drive);
        const auto d = (double) drive;
        const auto k = 1.0 + 2.5 * d, b = 0.18 * d, m = 1.0 / (1.0 + 0.65 * d);

        OracleDistance distance;
        for (int i = -200000; i <= 200000; ++i)
        {
            const auto x = (float) i * 1.0e-4f;
            distance.add (curve (x), LiteralShapers::drive (x, drive),
                          m * (std::tanh (k * (double) x + b) - std::tanh (b)));
        }
        EXPECT_TRUE (meetsOracleStandard (distance)) << "drive " << drive;
    }

    OracleDistance tape;
    for (int i = -200000; i <= 200000; ++i)
    {
        const auto x = (float) i * 1.0e-4f;
        tape.add (tapeSaturation (x), LiteralShapers::tapeSaturation (x), 0.87 * std::tanh (1.15 * (double) x));
    }
    EXPECT_TRUE (meetsOracleStandard (tape));
}

// The vectorised reverb, the literal one in float and the same equations in double, run side by
// side on the same blocks.
struct ReverbTrio
{
    explicit ReverbTrio (double sampleRate)
    {
        fast.prepare (sampleRate);
        fast.reset();
        literal.prepare (sampleRate);
        literal.reset();
        exact.prepare (sampleRate);
        exact.reset();
    }

    void tune (float size, float damp)
    {
        fast.setSizeAndDamping (size, damp);
        literal.setSizeAndDamping (size, damp);
        exact.setSizeAndDamping (size, damp);
    }

    // Stereo from two arrays, or mono through one array twice when right is null.
    void process (const float* left, const float* right, size_t start, int length)
    {
        const auto grow = [&] (auto& channel)
        {
            if (channel.size() < start + (size_t) length)
                channel.resize (start + (size_t) length);
        };
        for (auto* channel : { &inputLeft, &inputRight, &fastLeft, &fastRight, &literalLeft, &literalRight })
            grow (*channel);
        grow (exactLeft);
        grow (exactRight);

        for (int i = 0; i < length; ++i)
        {
            const auto at = start + (size_t) i;
            inputLeft[at] = fastLeft[at] = literalLeft[at] = left[i];
            exactLeft[at] = (double) left[i];
            inputRight[at] = fastRight[at] = literalRight[at] = right != nullptr ? right[i] : 0.0f;
            exactRight[at] = right != nullptr ? (double) right[i] : 0.0;
        }

        const auto mono = right == nullptr;
        fast.processStereo (fastLeft.data() + start, (mono ? fastLeft : fastRight).data() + start, length);
        literal.processStereo (literalLeft.data() + start, (mono ? literalLeft : literalRight).data() + start, length);
        exact.processStereo (exactLeft.data() + start, (mono ? exactLeft : exactRight).data() + start, length);
    }

    // Distances of the wet signals, the outputs less their inputs.
    OracleDistance distance() const
    {
        OracleDistance d;
        for (size_t i = 0; i < fastLeft.size(); ++i)
        {
            const auto inL = (double) inputLeft[i], inR = (double) inputRight[i];
            d.add ((double) fastLeft[i] - inL, (double) literalLeft[i] - inL, exactLeft[i] - inL);
            d.add ((double) fastRight[i] - inR, (double) literalRight[i] - inR, exactRight[i] - inR);
        }
        return d;
    }

    EightChannelFDNReverb fast;
    LiteralFdnReverb literal;
    ExactFdnReverb exact;
    std::vector<float> inputLeft, inputRight, fastLeft, fastRight, literalLeft, literalRight;
    std::vector<double> exactLeft, exactRight;
};

// The baseline and the AVX2 kernels round differently (the AVX2 one fuses multiply-adds), so each
// is held to the oracle on its own. Where the machine has no AVX2 both runs take the baseline.
const bool bothKernels[] { false, true };

const char* kernelName (bool wide)
{
    return wide ? "AVX2" : "baseline";
}

// Edge cases of the reverb, once on each kernel.
class SpeedReverbKernelEdges : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { SimdTargets::setWideInstructionsEnabled (GetParam()); }
    void TearDown() override { SimdTargets::setWideInstructionsEnabled (true); }
};

struct OracleCase
{
    double sampleRate;
    float damp;
    // Far past full scale the feedback reaches the saturating range of tanh.
    float inputGain = 1.0f;
    bool wide = true;
};

// "44100Hz_Damp22_Gain1_Avx2": the case's settings, for test listings.
std::string oracleCaseName (const OracleCase& oracle)
{
    return std::to_string ((int) oracle.sampleRate) + "Hz_Damp" +
           std::to_string ((int) std::lround (oracle.damp * 100.0f)) + "_Gain" +
           std::to_string ((int) std::lround (oracle.inputGain)) + (oracle.wide ? "_Avx2" : "_Baseline");
}

void PrintTo (const OracleCase& oracle, std::ostream* stream)
{
    *stream << oracleCaseName (oracle);
}

class SpeedReverbOracle : public ::testing::TestWithParam<OracleCase>
{
protected:
    void SetUp() override { SimdTargets::setWideInstructionsEnabled (GetParam().wide); }
    void TearDown() override { SimdTargets::setWideInstructionsEnabled (true); }
};

// A long render (20 s) of noise with impulses and a silent stretch, the size stepping 0 → 0.5 →
// 1 → 0.5 on the way, in blocks of changing length: the vectorised reverb must meet the oracle
// standard.
TEST_P (SpeedReverbOracle, LongRenderMeetsTheOracleStandard)
{
    const auto [sampleRate, damp, inputGain, wide] = GetParam();
    ReverbTrio reverbs (sampleRate);

    const auto total = (int) (oracleRenderSeconds * sampleRate);
    const auto second = (int) sampleRate;
    const auto tenth = total / 10;
    const float sizes[] { 0.0f, 0.5f, 1.0f, 0.5f };

    std::vector<float> left ((size_t) total), right ((size_t) total);
    Noise noise (1234u);
    for (int i = 0; i < total; ++i)
    {
        const auto silent = i >= 6 * tenth && i < 7 * tenth;
        left[(size_t) i] = silent ? 0.0f : 0.5f * inputGain * noise.next();
        right[(size_t) i] = silent ? 0.0f : 0.5f * inputGain * noise.next();
        if (i % second == second / 2)
            left[(size_t) i] = inputGain;
    }

    int start = 0, blockIndex = 0, stage = -1;
    while (start < total)
    {
        const auto wantedStage = std::min (3, start / (total / 4));
        if (wantedStage != stage)
        {
            stage = wantedStage;
            reverbs.tune (sizes[stage], damp);
        }

        const auto length = std::min (total - start, 1 + (blockIndex++ * 97) % 700);
        reverbs.process (left.data() + start, right.data() + start, (size_t) start, length);
        start += length;
    }

    const auto distance = reverbs.distance();
    EXPECT_TRUE (meetsOracleStandard (distance));
    std::printf ("[ reverb   ] %s kernel, %g Hz, damp %g, gain %g: %s\n", kernelName (wide), sampleRate, (double) damp,
                 (double) inputGain, distance.describe().c_str());

    // The comparison means something only if the tail is really there in the silent stretch.
    double largestWet = 0.0;
    for (int i = 6 * tenth + tenth / 4; i < 6 * tenth + tenth / 2; ++i)
        largestWet = std::max (largestWet, (double) std::abs (reverbs.literalLeft[(size_t) i]));
    EXPECT_GT (largestWet, 0.01 * inputGain);
}

std::vector<OracleCase> oracleCases()
{
    std::vector<OracleCase> cases;
    for (const auto wide : bothKernels)
        for (auto c : { OracleCase { 44100.0, 0.22f }, OracleCase { 96000.0, 0.5f }, OracleCase { 48000.0, 1.0f },
                        OracleCase { 48000.0, 0.1f, 24.0f } })
        {
            c.wide = wide;
            cases.push_back (c);
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P (SpeedRates, SpeedReverbOracle, ::testing::ValuesIn (oracleCases()),
                          [] (const ::testing::TestParamInfo<OracleCase>& oracle)
                          { return oracleCaseName (oracle.param); });

TEST_P (SpeedReverbKernelEdges, MonoThroughOneArrayMeetsTheOracleStandard)
{
    ReverbTrio reverbs (48000.0);
    reverbs.tune (0.7f, 0.3f);

    std::vector<float> signal (96000);
    Noise noise (99u);
    for (auto& sample : signal)
        sample = 0.5f * noise.next();

    for (size_t start = 0; start < signal.size(); start += 480)
        reverbs.process (signal.data() + start, nullptr, start, 480);

    EXPECT_TRUE (meetsOracleStandard (reverbs.distance())) << kernelName (GetParam());
}

// Odd block lengths, a size change on the way (a glide) and a hot right channel take the chunk
// loop's every branch: short chunks, reads gathered frame by frame, writes that wrap.
TEST_P (SpeedReverbKernelEdges, OddBlocksAndAGlideMeetTheOracleStandard)
{
    ReverbTrio reverbs (48000.0);
    reverbs.tune (0.98f, 0.22f);
    Noise noise (7u);
    size_t start = 0;
    for (int block = 0; block < 400; ++block)
    {
        if (block == 150)
            reverbs.tune (0.1f, 0.9f);
        const auto length = 1 + (block * 37) % 300;
        std::vector<float> left ((size_t) length), right ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            left[(size_t) i] = 0.5f * noise.next();
            right[(size_t) i] = 4.0f * noise.next();
        }
        reverbs.process (left.data(), right.data(), start, length);
        start += (size_t) length;
    }
    EXPECT_TRUE (meetsOracleStandard (reverbs.distance())) << kernelName (GetParam());
}

// Before the first tuning every line reads four samples back, closer than any chunk of frames the
// vectorised reverb would like to read ahead; after it the delays jump to their full length.
TEST_P (SpeedReverbKernelEdges, ReadsFourSamplesBackBeforeTheFirstTuningMeetTheOracleStandard)
{
    ReverbTrio reverbs (48000.0);

    std::vector<float> left (48000), right (48000);
    Noise noise (7u);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.5f * noise.next();
        right[i] = 0.5f * noise.next();
    }

    size_t start = 0;
    for (int block = 0; start < left.size(); ++block)
    {
        if (start >= 12000 && start < 12000 + 37)
            reverbs.tune (0.3f, 0.4f);
        const auto length = std::min (left.size() - start, (size_t) (1 + (block * 7) % 37));
        reverbs.process (left.data() + start, right.data() + start, start, (int) length);
        start += length;
    }

    EXPECT_TRUE (meetsOracleStandard (reverbs.distance())) << kernelName (GetParam());
    double largestWetBeforeTuning = 0.0;
    for (size_t i = 0; i < 12000; ++i)
        largestWetBeforeTuning =
            std::max (largestWetBeforeTuning, (double) std::abs (reverbs.literalLeft[i] - left[i]));
    EXPECT_GT (largestWetBeforeTuning, 0.01);
}

// The chunk loop decides per chunk how each line is read and written (straight from the line, from
// samples gathered across a step or the line's end, glides), and where chunks begin depends on the
// block lengths: any split of the same signal gives the same bits. A glide and a short size (lines
// a chunk can nearly span) on the way.
TEST_P (SpeedReverbKernelEdges, AnySplitIntoBlocksGivesTheSameBits)
{
    constexpr int total = 72000;
    std::vector<float> left (total), right (total);
    Noise noise (31u);
    for (int i = 0; i < total; ++i)
    {
        left[(size_t) i] = 0.5f * noise.next();
        right[(size_t) i] = 0.5f * noise.next();
    }

    const auto render = [&] (auto blockLength)
    {
        EightChannelFDNReverb reverb;
        reverb.prepare (48000.0);
        reverb.setSizeAndDamping (0.98f, 0.22f);
        auto outLeft = left, outRight = right;
        constexpr int retuned = 30000;
        for (int start = 0, block = 0; start < total; ++block)
        {
            if (start == retuned)
                reverb.setSizeAndDamping (0.0f, 0.6f);
            const auto end = start < retuned ? retuned : total;
            const auto length = std::min (end - start, (int) blockLength (block));
            reverb.processStereo (outLeft.data() + start, outRight.data() + start, length);
            start += length;
        }
        return std::make_pair (outLeft, outRight);
    };

    const auto whole = render ([] (int) { return 512; });
    for (const auto& split :
         { render ([] (int) { return 32; }), render ([] (int block) { return 1 + (block * 29) % 71; }),
           render ([] (int block) { return block % 5 == 0 ? 1 : 333; }) })
    {
        ASSERT_EQ (split.first, whole.first) << kernelName (GetParam());
        ASSERT_EQ (split.second, whole.second) << kernelName (GetParam());
    }
    EXPECT_NE (whole.first, left) << "the reverb adds its wet signal";
}

INSTANTIATE_TEST_SUITE_P (BothKernels, SpeedReverbKernelEdges, ::testing::ValuesIn (bothKernels),
                          [] (const ::testing::TestParamInfo<bool>& kernel)
                          { return std::string (kernel.param ? "Avx2" : "Baseline"); });

TEST (SpeedReverbEdges, UnpreparedOrNullChannelsLeaveTheAudioAlone)
{
    std::vector<float> left { 0.5f, -0.25f, 1.0f }, right { 0.1f, 0.2f, 0.3f };
    const auto originalLeft = left, originalRight = right;

    EightChannelFDNReverb unprepared;
    unprepared.processStereo (left.data(), right.data(), (int) left.size());
    EXPECT_EQ (left, originalLeft);
    EXPECT_EQ (right, originalRight);

    EightChannelFDNReverb prepared;
    prepared.prepare (44100.0);
    prepared.setSizeAndDamping (0.5f, 0.5f);
    prepared.processStereo (nullptr, right.data(), (int) right.size());
    prepared.processStereo (left.data(), nullptr, (int) left.size());
    EXPECT_EQ (left, originalLeft);
    EXPECT_EQ (right, originalRight);
}
} // namespace
