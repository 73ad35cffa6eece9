#include "engine/FastMath.h"
#include "engine/FdnReverb.h"
#include "reference/LiteralFdnReverb.h"
#include "reference/LiteralShapers.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// The fast forms may differ from the literal ones by no more than this, at a full scale of 1.
constexpr double fullScaleTolerance = 1.0e-6;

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

    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto tiny = std::numeric_limits<float>::denorm_min();
    const FastMath::Float4 edgeValues[] {
        { 0.0f, -0.0f, 0.625f, -0.625f }, { 10.0f, -10.0f, 1.0e30f, -1.0e30f }, { inf, -inf, nan, -nan },
        { nan, 0.3f, -4.0f, tiny },       { -tiny, inf, 0.624999f, -9.99999f },
    };
    for (const auto& x : edgeValues)
        EXPECT_TRUE (sameInEveryLane (x)) << FastMath::lane (x, 0) << " " << FastMath::lane (x, 1) << " "
                                          << FastMath::lane (x, 2) << " " << FastMath::lane (x, 3);
}

TEST (SpeedFastTanh, DriveAndTapeShapersMatchTheirLiteralForms)
{
    for (const auto drive : { 0.0f, 0.35f, 0.85f, 1.0f })
    {
        const auto k = 1.0f + 2.5f * drive;
        const auto b = 0.18f * drive;
        const auto m = 1.0f / (1.0f + 0.65f * drive);
        const auto t = FastMath::tanh (b);

        double worst = 0.0;
        for (int i = -200000; i <= 200000; ++i)
        {
            const auto x = (float) i * 1.0e-4f;
            const auto fast = m * (FastMath::tanh (k * x + b) - t);
            worst = std::max (worst, (double) std::abs (fast - LiteralShapers::drive (x, drive)));
        }
        EXPECT_LE (worst, fullScaleTolerance) << "drive " << drive;
    }

    double worstTape = 0.0;
    for (int i = -200000; i <= 200000; ++i)
    {
        const auto x = (float) i * 1.0e-4f;
        const auto fast = 0.87f * FastMath::tanh (1.15f * x);
        worstTape = std::max (worstTape, (double) std::abs (fast - LiteralShapers::tapeSaturation (x)));
    }
    EXPECT_LE (worstTape, fullScaleTolerance);
}

struct OracleCase
{
    double sampleRate;
    float damp;
    // Far past full scale the feedback reaches the saturating range of tanh; the rounding of the
    // larger samples then scales the tolerance with it.
    float inputGain = 1.0f;
};

class SpeedReverbOracle : public ::testing::TestWithParam<OracleCase>
{
};

// 20 s of noise with impulses and a silent stretch, the size stepping 0 → 0.5 → 1 → 0.5 on the
// way, in blocks of changing length: the vectorised reverb must follow the literal one throughout.
TEST_P (SpeedReverbOracle, LongRenderMatchesTheLiteralReverb)
{
    const auto [sampleRate, damp, inputGain] = GetParam();
    EightChannelFDNReverb fast;
    LiteralFdnReverb literal;
    fast.prepare (sampleRate);
    fast.reset();
    literal.prepare (sampleRate);
    literal.reset();

    const auto total = (int) (20.0 * sampleRate);
    const auto second = (int) sampleRate;
    const float sizes[] { 0.0f, 0.5f, 1.0f, 0.5f };

    std::vector<float> left ((size_t) total), right ((size_t) total);
    Noise noise (1234u);
    for (int i = 0; i < total; ++i)
    {
        const auto silent = i >= 12 * second && i < 14 * second;
        left[(size_t) i] = silent ? 0.0f : 0.5f * inputGain * noise.next();
        right[(size_t) i] = silent ? 0.0f : 0.5f * inputGain * noise.next();
        if (i % second == second / 2)
            left[(size_t) i] = inputGain;
    }
    auto fastLeft = left, fastRight = right;

    double worst = 0.0, largestWet = 0.0;
    int start = 0, blockIndex = 0, stage = -1;
    while (start < total)
    {
        const auto wantedStage = std::min (3, start / (5 * second));
        if (wantedStage != stage)
        {
            stage = wantedStage;
            fast.setSizeAndDamping (sizes[stage], damp);
            literal.setSizeAndDamping (sizes[stage], damp);
        }

        const auto length = std::min (total - start, 1 + (blockIndex++ * 97) % 700);
        const auto at = (size_t) start;
        fast.processStereo (fastLeft.data() + at, fastRight.data() + at, length);
        literal.processStereo (left.data() + at, right.data() + at, length);
        start += length;
    }

    for (int i = 0; i < total; ++i)
    {
        worst = std::max ({ worst, (double) std::abs (fastLeft[(size_t) i] - left[(size_t) i]),
                            (double) std::abs (fastRight[(size_t) i] - right[(size_t) i]) });
        if (i >= 12 * second + second / 2 && i < 13 * second)
            largestWet = std::max (largestWet, (double) std::abs (left[(size_t) i]));
    }

    EXPECT_LE (worst, fullScaleTolerance * inputGain);
    // The comparison means something only if the tail is really there in the silent stretch.
    EXPECT_GT (largestWet, 0.01 * inputGain);
    for (int j = 0; j < EightChannelFDNReverb::numLines; ++j)
        EXPECT_EQ (fast.getCurrentDelay (j), literal.getCurrentDelay (j)) << "line " << j;
}

INSTANTIATE_TEST_SUITE_P (SpeedRates, SpeedReverbOracle,
                          ::testing::Values (OracleCase { 44100.0, 0.22f }, OracleCase { 96000.0, 0.5f },
                                             OracleCase { 48000.0, 1.0f }, OracleCase { 48000.0, 0.1f, 24.0f }));

TEST (SpeedReverbEdges, MonoThroughOneArrayMatchesTheLiteralReverb)
{
    EightChannelFDNReverb fast;
    LiteralFdnReverb literal;
    fast.prepare (48000.0);
    literal.prepare (48000.0);
    fast.setSizeAndDamping (0.7f, 0.3f);
    literal.setSizeAndDamping (0.7f, 0.3f);

    std::vector<float> signal (96000);
    Noise noise (99u);
    for (auto& sample : signal)
        sample = 0.5f * noise.next();
    auto fastSignal = signal;

    for (size_t start = 0; start < signal.size(); start += 480)
    {
        fast.processStereo (fastSignal.data() + start, fastSignal.data() + start, 480);
        literal.processStereo (signal.data() + start, signal.data() + start, 480);
    }

    double worst = 0.0;
    for (size_t i = 0; i < signal.size(); ++i)
        worst = std::max (worst, (double) std::abs (fastSignal[i] - signal[i]));
    EXPECT_LE (worst, fullScaleTolerance);
}

// Before the first tuning every line reads four samples back, closer than any chunk of frames the
// vectorised reverb would like to read ahead; after it the delays jump to their full length.
TEST (SpeedReverbEdges, ReadsFourSamplesBackBeforeTheFirstTuningMatchTheLiteralReverb)
{
    EightChannelFDNReverb fast;
    LiteralFdnReverb literal;
    fast.prepare (48000.0);
    literal.prepare (48000.0);

    std::vector<float> left (48000), right (48000);
    Noise noise (7u);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.5f * noise.next();
        right[i] = 0.5f * noise.next();
    }
    const auto dryLeft = left;
    auto fastLeft = left, fastRight = right;

    size_t start = 0;
    for (int block = 0; start < left.size(); ++block)
    {
        if (start >= 12000 && start < 12000 + 37)
        {
            fast.setSizeAndDamping (0.3f, 0.4f);
            literal.setSizeAndDamping (0.3f, 0.4f);
        }
        const auto length = std::min (left.size() - start, (size_t) (1 + (block * 7) % 37));
        fast.processStereo (fastLeft.data() + start, fastRight.data() + start, (int) length);
        literal.processStereo (left.data() + start, right.data() + start, (int) length);
        start += length;
    }

    double worst = 0.0, largestWetBeforeTuning = 0.0;
    for (size_t i = 0; i < left.size(); ++i)
    {
        worst = std::max (
            { worst, (double) std::abs (fastLeft[i] - left[i]), (double) std::abs (fastRight[i] - right[i]) });
        if (i < 12000)
            largestWetBeforeTuning = std::max (largestWetBeforeTuning, (double) std::abs (left[i] - dryLeft[i]));
    }
    EXPECT_LE (worst, fullScaleTolerance);
    EXPECT_GT (largestWetBeforeTuning, 0.01);
}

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
