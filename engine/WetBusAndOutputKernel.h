#pragma once

// WetBusAndOutput's kernel, built for each instruction set by StageKernels.cpp and
// StageKernelsAvx2.cpp.

#include "engine/ChainVectors.h"
#include "engine/WetBusAndOutput.h"

namespace
{
// What the output pass carries from chunk to chunk, in place.
struct OutputParts
{
    OnePole* sideLow;
    StateVariableFilter* highCut;
    float* envelope;
    float attack, release;
    float depth, range; // the ducking's depth in dB (0 or below) and its gain range
    float reduction;    // the deepest reduction so far, in dB
};

constexpr float clipStart = 0.95f;
constexpr float largestBelowOne = 0.99999994f;

float softClip (float y) noexcept
{
    if (!std::isfinite (y))
        return 0.0f;
    const auto magnitude = std::abs (y);
    if (magnitude > clipStart)
    {
        // In single precision the curve rounds up to exactly 1 from about 3.2 on; it must stay below.
        const auto clipped = clipStart + 0.05f * std::tanh (4.0f * (magnitude - clipStart));
        return std::copysign (std::fmin (clipped, largestBelowOne), y);
    }
    return y;
}

// True where the soft clip leaves a sample as it is: not above its start, and neither infinite nor NaN.
// Asked this way round, so that the vector form needs no negation of the mask.
inline bool belowClip (float y) noexcept
{
    return std::abs (y) <= clipStart;
}

inline Wide::batch_bool_type belowClip (Wide y) noexcept
{
    return xsimd::abs (y) <= Wide (clipStart);
}

// The ducking's envelope follower, one sample of the dry input's magnitude.
inline float envelopeStep (float envelope, float x, float attack, float release) noexcept
{
    const auto coef = x > envelope ? attack : release;
    return multiplyAdd (x - envelope, coef, envelope);
}

template <bool stereo>
void wetSumAndOutputChunk (const ChainSignals& c, const ChainRamps& r, OutputParts& s, int start, int length) noexcept
{
    // Bounded as the caller promises, so that the passes can be laid out for whole chunks.
    const auto n = std::min (length, chunkFrames);
    using Recursion = std::conditional_t<stereo, Wide, float>;
    alignas (32) float mids[chunkFrames], sides[chunkFrames], lows[chunkFrames], envelopes[chunkFrames];
    FramePairs wet, cut;

    const auto sideA = s.sideLow->a, sideB = s.sideLow->b;
    auto low = s.sideLow->z;
    auto f = filterLanes<Recursion> (*s.highCut);
    const auto chain = shortChain (f);
    auto envelope = *s.envelope;
    const auto attack = s.attack, release = s.release;
    const auto depth = s.depth, range = s.range;

    const auto *reverbL = c.wet[0] + start, *reverbR = c.wet[1] + start;
    const auto *sendL = c.send[0] + start, *sendR = c.send[1] + start;
    const auto *delayL = c.delay[0] + start, *delayR = c.delay[1] + start;
    auto *outL = c.io[0] + start, *outR = c.io[1] + start;
    // The ramps' pointers read once, as for the signals, so that no pass depends on the stores leaving them alone.
    const auto *delayReturn = r.delayReturn.at, *width = r.width.at, *wetGain = r.wet.at, *dryGain = r.dryGain.at;

    // The wet sums, and in stereo their mid, their side and the side's share a·x of the low band.
    acrossTime (n,
                [&] (int j, auto zero)
                {
                    using V = decltype (zero);
                    // The dry left input's magnitudes, ahead of the envelope's recursion.
                    if constexpr (std::is_same_v<V, float>)
                        envelopes[j] = std::abs (outL[j]);
                    else
                        storeAt (envelopes + j, xsimd::abs (loadAt<V> (outL + j)));
                    const auto left = multiplyAdd (loadAt<V> (delayReturn + j), loadAt<V> (delayL + j),
                                                   loadAt<V> (reverbL + j) - loadAt<V> (sendL + j));
                    if constexpr (stereo)
                    {
                        const auto right = multiplyAdd (loadAt<V> (delayReturn + j), loadAt<V> (delayR + j),
                                                        loadAt<V> (reverbR + j) - loadAt<V> (sendR + j));
                        storeAt (mids + j, (left + right) * 0.5f);
                        const auto side = (left - right) * 0.5f;
                        storeAt (sides + j, side);
                        storeAt (lows + j, side * sideA);
                    }
                    else
                    {
                        storeAt (mids + j, left);
                    }
                });

    if constexpr (stereo)
    {
        // The side's low band, then the width applied to what lies above it.
        frameByFrame (n,
                      [&] (int j)
                      {
                          low = multiplyAdd (sideB, low, lows[j]);
                          lows[j] = low;
                      });

        acrossTime (n,
                    [&] (int j, auto zero)
                    {
                        using V = decltype (zero);
                        const auto lo = loadAt<V> (lows + j);
                        const auto widened = multiplyAdd (loadAt<V> (width + j), loadAt<V> (sides + j) - lo, lo);
                        const auto mid = loadAt<V> (mids + j);
                        if constexpr (std::is_same_v<V, float>)
                        {
                            wet.values[2 * j] = mid + widened;
                            wet.values[2 * j + 1] = mid - widened;
                        }
                        else
                        {
                            interleave (mid + widened, mid - widened, wet.values + 2 * j);
                        }
                    });
    }

    // The high cut beside the envelope of the dry left input: two recursions that overlap.
    if constexpr (stereo)
    {
        frameByFrame (n,
                      [&] (int j)
                      {
                          storeFrame (cut.values + 2 * j,
                                      shortChainStep<false> (f, chain, loadFrame (wet.values + 2 * j)));
                          envelope = envelopeStep (envelope, envelopes[j], attack, release);
                          envelopes[j] = envelope;
                      });
    }
    else
    {
        for (int j = 0; j < n; ++j)
        {
            cut.values[j] = filterStep<false> (f, mids[j]);
            envelope = envelopeStep (envelope, envelopes[j], attack, release);
            envelopes[j] = envelope;
        }
    }

    // The ducked wet gain, the mix with the dry input, the deepest reduction and the clip check.
    auto deepest = Wide (0.0f);
    auto deepestOne = 0.0f;
    auto unclipped = Wide::batch_bool_type (true);
    auto unclippedOne = true;
    acrossTime (n,
                [&] (int j, auto zero)
                {
                    using V = decltype (zero);
                    const auto a =
                        lesserOf (greaterOf ((loadAt<V> (envelopes + j) - 0.03f) * 3.2f, V (0.0f)), V (1.0f));
                    const auto gain = loadAt<V> (wetGain + j) * multiplyAdd (a, V (range), V (1.0f));
                    const auto dry = loadAt<V> (dryGain + j);

                    V left, right;
                    if constexpr (!stereo)
                    {
                        left = loadAt<V> (cut.values + j);
                    }
                    else if constexpr (std::is_same_v<V, float>)
                    {
                        left = cut.values[2 * j];
                        right = cut.values[2 * j + 1];
                    }
                    else
                    {
                        deinterleave (cut.values + 2 * j, left, right);
                    }

                    const auto outLeft = multiplyAdd (left, gain, loadAt<V> (outL + j) * dry);
                    storeAt (outL + j, outLeft);
                    auto below = belowClip (outLeft);
                    if constexpr (stereo)
                    {
                        const auto outRight = multiplyAdd (right, gain, loadAt<V> (outR + j) * dry);
                        storeAt (outR + j, outRight);
                        below = below && belowClip (outRight);
                    }

                    if constexpr (std::is_same_v<V, float>)
                    {
                        deepestOne = lesserOf (deepestOne, a > 0.0f ? depth * a : 0.0f);
                        unclippedOne = unclippedOne && below;
                    }
                    else
                    {
                        deepest = lesserOf (deepest, xsimd::select (a > V (0.0f), V (depth) * a, V (0.0f)));
                        unclipped = unclipped && below;
                    }
                });

    if (depth < 0.0f)
    {
        alignas (32) float lanes[wideLanes];
        deepest.store_aligned (lanes);
        for (const auto lane : lanes)
            deepestOne = lesserOf (deepestOne, lane);
        s.reduction = lesserOf (s.reduction, deepestOne);
    }

    // Most chunks never reach the clip: only those that do pay for its branches.
    if (!unclippedOne || !xsimd::all (unclipped))
    {
        for (int j = 0; j < n; ++j)
            outL[j] = softClip (outL[j]);
        if constexpr (stereo)
            for (int j = 0; j < n; ++j)
                outR[j] = softClip (outR[j]);
    }

    s.sideLow->z = low;
    storeFilterLanes (f, *s.highCut);
    *s.envelope = envelope;
}

} // namespace

template <typename Target>
void WetBusAndOutput::processWith (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    OutputParts parts { &sideLow, &highCut, &envelope, attack, release, depth, range, reduction };
    // The pass takes at most a chunk of frames; a held chunk's values serve every one of them.
    for (int start = 0; start < signals.numFrames; start += chunkFrames)
    {
        const auto length = std::min (chunkFrames, signals.numFrames - start);
        if (signals.numChannels == 2)
            wetSumAndOutputChunk<true> (signals, ramps, parts, start, length);
        else
            wetSumAndOutputChunk<false> (signals, ramps, parts, start, length);
    }
    reduction = parts.reduction;
}
