#pragma once

// The processor's per-sample passes, built once for each instruction set they run on: included by
// ChainPasses.cpp for the baseline and by ChainPassesAvx2.cpp for AVX2 with FMA, each defining
// VOZIZ_SIMD_TARGET as it needs before any include. Nothing of the framework is included here, so
// that no framework code is built for the wider set.
//
// The baseline keeps every operation of the literal single-precision form in its order, so each
// lane rounds as that form does. The AVX2 form fuses multiply-adds, which moves the rounding but
// not the distance from the exact result.

#include "engine/ChainPasses.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{
#if XSIMD_WITH_FMA3_AVX2
using Wide = xsimd::batch<float, xsimd::fma3<xsimd::avx2>>;
constexpr bool fusedMultiplyAdd = true;
#else
using Wide = FastMath::Float4;
constexpr bool fusedMultiplyAdd = false;
#endif
using WideArch = Wide::arch_type;
constexpr int wideLanes = (int) Wide::size;

// a·b + c, fused where the instruction set has it.
template <typename Value>
inline Value multiplyAdd (Value a, Value b, Value c) noexcept
{
    if constexpr (!fusedMultiplyAdd)
        return a * b + c;
    else if constexpr (std::is_same_v<Value, float>)
        return std::fma (a, b, c);
    else
        return xsimd::fma (a, b, c);
}

// c − a·b, fused where the instruction set has it.
template <typename Value>
inline Value negatedMultiplyAdd (Value a, Value b, Value c) noexcept
{
    if constexpr (!fusedMultiplyAdd)
        return c - a * b;
    else if constexpr (std::is_same_v<Value, float>)
        return std::fma (-a, b, c);
    else
        return xsimd::fnma (a, b, c);
}

inline Wide clamped (Wide x, float limit) noexcept
{
    return xsimd::min (xsimd::max (x, Wide (-limit)), Wide (limit));
}

inline float clamped (float x, float limit) noexcept
{
    return std::fmin (std::fmax (x, -limit), limit);
}

// The same operation on a whole vector or on one sample, lane for lane the same bits, so that a
// frame comes out the same whether it falls in a chunk's vectors or in its tail.
template <typename Value>
inline Value loadAt (const float* source) noexcept
{
    if constexpr (std::is_same_v<Value, float>)
        return *source;
    else
        return Value::load_unaligned (source);
}

inline void storeAt (float* destination, float x) noexcept
{
    *destination = x;
}

inline void storeAt (float* destination, Wide x) noexcept
{
    x.store_unaligned (destination);
}

// a < b ? a : b and a > b ? a : b, as the vector instructions have them.
inline float lesserOf (float a, float b) noexcept
{
    return a < b ? a : b;
}

inline Wide lesserOf (Wide a, Wide b) noexcept
{
    return xsimd::min (a, b);
}

inline float greaterOf (float a, float b) noexcept
{
    return a > b ? a : b;
}

inline Wide greaterOf (Wide a, Wide b) noexcept
{
    return xsimd::max (a, b);
}

// body (j, zero) for the frames of a chunk: whole vectors first (zero a Wide), then one frame at
// a time (zero a float).
template <typename Body>
inline void acrossTime (int length, Body&& body) noexcept
{
    int j = 0;
    for (; j + wideLanes <= length; j += wideLanes)
        body (j, Wide (0.0f));
    for (; j < length; ++j)
        body (j, 0.0f);
}

//==============================================================================
// The recursions run one frame at a time with both channels in one vector: every pair of lanes
// holds {left, right}. Their input and output wait in arrays of such pairs, which the passes
// across time fill and empty.
using ChainPasses::chunkFrames;

struct FramePairs
{
    // A frame is stored as a whole vector, of which the next frame overwrites all but its pair.
    alignas (32) float values[2 * chunkFrames + wideLanes];
};

// The pair at `pair` in every pair of lanes.
inline Wide loadFrame (const float* pair) noexcept
{
    double bits;
    std::memcpy (&bits, pair, sizeof (bits));
    return xsimd::bitwise_cast<Wide> (xsimd::batch<double, WideArch> (bits));
}

inline void storeFrame (float* pair, Wide frame) noexcept
{
    frame.store_unaligned (pair);
}

inline Wide framePair (float left, float right) noexcept
{
    const float pair[2] { left, right };
    return loadFrame (pair);
}

// wideLanes frames of each channel as pairs, and back.
inline void interleave (Wide left, Wide right, float* pairs) noexcept
{
#if XSIMD_WITH_AVX2
    using Index = xsimd::batch<std::uint32_t, WideArch>;
    constexpr xsimd::batch_constant<Index, 0, 0, 1, 1, 2, 2, 3, 3> lowSpread;
    constexpr xsimd::batch_constant<Index, 4, 4, 5, 5, 6, 6, 7, 7> highSpread;
    constexpr xsimd::batch_bool_constant<Wide, false, true, false, true, false, true, false, true> rightLanes;
    xsimd::select (rightLanes, xsimd::swizzle (right, lowSpread), xsimd::swizzle (left, lowSpread))
        .store_unaligned (pairs);
    xsimd::select (rightLanes, xsimd::swizzle (right, highSpread), xsimd::swizzle (left, highSpread))
        .store_unaligned (pairs + wideLanes);
#else
    FastMath::interleaveLow (left, right).store_unaligned (pairs);
    FastMath::interleaveHigh (left, right).store_unaligned (pairs + wideLanes);
#endif
}

inline void deinterleave (const float* pairs, Wide& left, Wide& right) noexcept
{
    const auto first = Wide::load_unaligned (pairs), second = Wide::load_unaligned (pairs + wideLanes);
#if XSIMD_WITH_AVX2
    using Index = xsimd::batch<std::uint32_t, WideArch>;
    constexpr xsimd::batch_constant<Index, 0, 2, 4, 6, 0, 2, 4, 6> evens;
    constexpr xsimd::batch_constant<Index, 1, 3, 5, 7, 1, 3, 5, 7> odds;
    constexpr xsimd::batch_bool_constant<Wide, true, true, true, true, false, false, false, false> lowHalf;
    left = xsimd::select (lowHalf, xsimd::swizzle (first, evens), xsimd::swizzle (second, evens));
    right = xsimd::select (lowHalf, xsimd::swizzle (first, odds), xsimd::swizzle (second, odds));
#else
    const auto a = FastMath::interleaveLow (first, second);  // {L0, L2, R0, R2}
    const auto b = FastMath::interleaveHigh (first, second); // {L1, L3, R1, R3}
    left = FastMath::interleaveLow (a, b);
    right = FastMath::interleaveHigh (a, b);
#endif
}

//==============================================================================
// The state-variable filter of StateVariableFilter::processSample, on a value that holds one
// channel (a float) or both (a vector of frame pairs).
template <typename Value>
struct FilterLanes
{
    Value g, h, gPlusR2;
    Value s1, s2;
};

template <typename Value>
FilterLanes<Value> filterLanes (StateVariableFilter& filter) noexcept
{
    const auto c = filter.getCoefficients();
    const auto& s = filter.getState();
    if constexpr (std::is_same_v<Value, float>)
        return { c.g, c.h, c.g + c.R2, s.s1[0], s.s2[0] };
    else
        return { Value (c.g), Value (c.h), Value (c.g + c.R2), framePair (s.s1[0], s.s1[1]),
                 framePair (s.s2[0], s.s2[1]) };
}

template <typename Value>
void storeFilterLanes (const FilterLanes<Value>& lanes, StateVariableFilter& filter) noexcept
{
    auto& s = filter.getState();
    if constexpr (std::is_same_v<Value, float>)
    {
        s.s1[0] = lanes.s1;
        s.s2[0] = lanes.s2;
    }
    else
    {
        for (int c = 0; c < 2; ++c)
        {
            s.s1[c] = lanes.s1.get ((std::size_t) c);
            s.s2[c] = lanes.s2.get ((std::size_t) c);
        }
    }
}

template <bool highpass, typename Value>
inline Value filterStep (FilterLanes<Value>& f, Value input) noexcept
{
    const auto yHP = f.h * (negatedMultiplyAdd (f.s1, f.gPlusR2, input) - f.s2);
    const auto yBP = multiplyAdd (yHP, f.g, f.s1);
    f.s1 = multiplyAdd (yHP, f.g, yBP);
    const auto yLP = multiplyAdd (yBP, f.g, f.s2);
    f.s2 = multiplyAdd (yBP, f.g, yLP);
    return highpass ? yHP : yLP;
}

//==============================================================================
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

// True where the soft clip changes a sample: above its start, infinite or NaN.
inline bool clips (float y) noexcept
{
    return !(std::abs (y) <= clipStart);
}

inline Wide::batch_bool_type clips (Wide y) noexcept
{
    return !(xsimd::abs (y) <= Wide (clipStart));
}

// The ducking's envelope follower, one sample of the dry input's magnitude.
inline float envelopeStep (float envelope, float x, float attack, float release) noexcept
{
    const auto coef = x > envelope ? attack : release;
    return multiplyAdd (x - envelope, coef, envelope);
}

template <bool stereo>
void wetSumAndOutputChunk (const ChainPasses::OutputChunk& c, ChainPasses::OutputState& s) noexcept
{
    const auto n = c.length;
    alignas (32) float mids[chunkFrames], sides[chunkFrames], lows[chunkFrames], envelopes[chunkFrames];
    FramePairs wet, cut;

    // The wet sums, and in stereo their mid, their side and the side's share a·x of the low band.
    const auto sideA = s.sideLow.a;
    acrossTime (n,
                [&] (int j, auto zero)
                {
                    using V = decltype (zero);
                    const auto left = multiplyAdd (loadAt<V> (c.returns + j), loadAt<V> (c.delay[0] + j),
                                                   loadAt<V> (c.reverb[0] + j) - loadAt<V> (c.send[0] + j));
                    if constexpr (stereo)
                    {
                        const auto right = multiplyAdd (loadAt<V> (c.returns + j), loadAt<V> (c.delay[1] + j),
                                                        loadAt<V> (c.reverb[1] + j) - loadAt<V> (c.send[1] + j));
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
        const auto sideB = s.sideLow.b;
        auto low = s.sideLow.z;
        for (int j = 0; j < n; ++j)
        {
            low = multiplyAdd (sideB, low, lows[j]);
            lows[j] = low;
        }
        s.sideLow.z = low;

        acrossTime (n,
                    [&] (int j, auto zero)
                    {
                        using V = decltype (zero);
                        const auto lo = loadAt<V> (lows + j);
                        const auto widened = multiplyAdd (loadAt<V> (c.widths + j), loadAt<V> (sides + j) - lo, lo);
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
    auto envelope = s.envelope;
    const auto attack = s.attack, release = s.release;
    const auto* dryLeft = c.out[0];
    if constexpr (stereo)
    {
        auto f = filterLanes<Wide> (*s.highCut);
        for (int j = 0; j < n; ++j)
        {
            storeFrame (cut.values + 2 * j, filterStep<false> (f, loadFrame (wet.values + 2 * j)));
            envelope = envelopeStep (envelope, std::abs (dryLeft[j]), attack, release);
            envelopes[j] = envelope;
        }
        storeFilterLanes (f, *s.highCut);
    }
    else
    {
        auto f = filterLanes<float> (*s.highCut);
        for (int j = 0; j < n; ++j)
        {
            cut.values[j] = filterStep<false> (f, mids[j]);
            envelope = envelopeStep (envelope, std::abs (dryLeft[j]), attack, release);
            envelopes[j] = envelope;
        }
        storeFilterLanes (f, *s.highCut);
    }
    s.envelope = envelope;

    // The ducked wet gain, the mix with the dry input, the deepest reduction and the clip check.
    const auto depth = s.depth, range = s.range;
    auto deepest = Wide (0.0f);
    auto deepestOne = 0.0f;
    auto clipping = Wide::batch_bool_type (false);
    auto clippingOne = false;
    acrossTime (n,
                [&] (int j, auto zero)
                {
                    using V = decltype (zero);
                    const auto a =
                        lesserOf (greaterOf ((loadAt<V> (envelopes + j) - 0.03f) * 3.2f, V (0.0f)), V (1.0f));
                    const auto gain = loadAt<V> (c.wets + j) * multiplyAdd (a, V (range), V (1.0f));
                    const auto dry = loadAt<V> (c.drys + j);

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

                    const auto outLeft = multiplyAdd (left, gain, loadAt<V> (c.out[0] + j) * dry);
                    storeAt (c.out[0] + j, outLeft);
                    auto clipped = clips (outLeft);
                    if constexpr (stereo)
                    {
                        const auto outRight = multiplyAdd (right, gain, loadAt<V> (c.out[1] + j) * dry);
                        storeAt (c.out[1] + j, outRight);
                        clipped = clipped || clips (outRight);
                    }

                    if constexpr (std::is_same_v<V, float>)
                    {
                        deepestOne = lesserOf (deepestOne, a > 0.0f ? depth * a : 0.0f);
                        clippingOne = clippingOne || clipped;
                    }
                    else
                    {
                        deepest = lesserOf (deepest, xsimd::select (a > V (0.0f), V (depth) * a, V (0.0f)));
                        clipping = clipping || clipped;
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
    if (clippingOne || xsimd::any (clipping))
        for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
            for (int j = 0; j < n; ++j)
                c.out[ch][j] = softClip (c.out[ch][j]);
}
} // namespace

template <typename Target>
void ChainPasses::inputAndLowCutWith (const float* const* input, float* const* output, int numChannels, int numSamples,
                                      float limit, StateVariableFilter& filter) noexcept
{
    if (numChannels < 2)
    {
        auto f = filterLanes<float> (filter);
        const auto* in = input[0];
        auto* out = output[0];
        for (int i = 0; i < numSamples; ++i)
            out[i] = filterStep<true> (f, clamped (in[i], limit));
        storeFilterLanes (f, filter);
        return;
    }

    auto f = filterLanes<Wide> (filter);
    for (int start = 0; start < numSamples; start += chunkFrames)
    {
        const auto length = std::min (chunkFrames, numSamples - start);
        const auto* inL = input[0] + start;
        const auto* inR = input[1] + start;
        auto* outL = output[0] + start;
        auto* outR = output[1] + start;

        FramePairs in, out;
        int j = 0;
        for (; j + wideLanes <= length; j += wideLanes)
            interleave (clamped (Wide::load_unaligned (inL + j), limit),
                        clamped (Wide::load_unaligned (inR + j), limit), in.values + 2 * j);
        for (; j < length; ++j)
        {
            in.values[2 * j] = clamped (inL[j], limit);
            in.values[2 * j + 1] = clamped (inR[j], limit);
        }

        for (j = 0; j < length; ++j)
            storeFrame (out.values + 2 * j, filterStep<true> (f, loadFrame (in.values + 2 * j)));

        for (j = 0; j + wideLanes <= length; j += wideLanes)
        {
            Wide left, right;
            deinterleave (out.values + 2 * j, left, right);
            left.store_unaligned (outL + j);
            right.store_unaligned (outR + j);
        }
        for (; j < length; ++j)
        {
            outL[j] = out.values[2 * j];
            outR[j] = out.values[2 * j + 1];
        }
    }
    storeFilterLanes (f, filter);
}

template <typename Target>
void ChainPasses::wetSumAndOutputWith (const OutputChunk& chunk, OutputState& state, bool stereo) noexcept
{
    if (stereo)
        wetSumAndOutputChunk<true> (chunk, state);
    else
        wetSumAndOutputChunk<false> (chunk, state);
}
