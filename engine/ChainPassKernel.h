#pragma once

// The processor's per-sample passes, built once for each instruction set they run on: included by
// ChainPasses.cpp for the baseline and by ChainPassesAvx2.cpp for AVX2 with FMA, each defining
// VOZIZ_SIMD_TARGET as it needs before any include. Nothing of the framework is included here, so
// that no framework code is built for the wider set.
//
// The stereo filters' state update is rearranged to shorten their recursions, and the AVX2 form
// fuses multiply-adds: both move the rounding, within the oracles' tolerance, but not the
// distance from the exact result. Within either form, a frame gets the same bits in a chunk's
// vectors, in its tail and frame by frame.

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

inline Wide clamped (Wide x, float limit) noexcept
{
    return lesserOf (greaterOf (x, Wide (-limit)), Wide (limit));
}

inline float clamped (float x, float limit) noexcept
{
    return lesserOf (greaterOf (x, -limit), limit);
}

// body (j, zero) for the frames of a chunk: whole vectors first (zero a Wide), then one frame at
// a time (zero a float). Whether a tail is left is a test of the length alone, not of where the
// vectors stopped: a chunk of whole vectors pays one test for it.
template <typename Body>
inline void acrossTime (int length, Body&& body) noexcept
{
    int j = 0;
    for (; j + wideLanes <= length; j += wideLanes)
        body (j, Wide (0.0f));
    if ((length & (wideLanes - 1)) != 0)
        for (; j < length; ++j)
            body (j, 0.0f);
}

// step (j) for every frame in order, two to an iteration: the recursions' loops are short, and
// their counting would otherwise be a good part of them.
template <typename Step>
inline void frameByFrame (int length, Step&& step) noexcept
{
    int j = 0;
    for (; j + 2 <= length; j += 2)
    {
        step (j);
        step (j + 1);
    }
    if ((length & 1) != 0)
        step (length - 1);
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

// The filter of filterStep with its state update written out from the old state: each state is
// (1 + a)·s plus what the other state and the input add, so it waits on one multiply-add and an
// add instead of five dependent steps, and the recursion runs at about twice the rate. The
// high-pass output is the literal form's; the low-pass one is the mean of the old and new s2.
template <typename Value>
struct ShortChain
{
    Value x1, s11, s12, x2, s21, s22;
};

template <typename Value>
ShortChain<Value> shortChain (const FilterLanes<Value>& f) noexcept
{
    const auto twoG = f.g + f.g;
    const auto k = twoG * f.h;
    const auto gk = f.g * k;
    return { k, -(k * f.gPlusR2), -k, gk, twoG - gk * f.gPlusR2, -gk };
}

template <bool highpass, typename Value>
inline Value shortChainStep (FilterLanes<Value>& f, const ShortChain<Value>& c, Value input) noexcept
{
    const auto s1 = f.s1, s2 = f.s2;
    f.s1 = multiplyAdd (c.s11, s1, s1) + multiplyAdd (c.s12, s2, c.x1 * input);
    f.s2 = multiplyAdd (c.s22, s2, s2) + multiplyAdd (c.s21, s1, c.x2 * input);
    if constexpr (highpass)
        return f.h * (negatedMultiplyAdd (s1, f.gPlusR2, input) - s2);
    else
        return (s2 + f.s2) * 0.5f;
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
void wetSumAndOutputChunk (const ChainPasses::OutputChunk& c, ChainPasses::OutputState& s, int start,
                           int length) noexcept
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

    const auto *reverbL = c.reverb[0] + start, *reverbR = c.reverb[1] + start;
    const auto *sendL = c.send[0] + start, *sendR = c.send[1] + start;
    const auto *delayL = c.delay[0] + start, *delayR = c.delay[1] + start;
    auto *outL = c.out[0] + start, *outR = c.out[1] + start;

    // The wet sums, and in stereo their mid, their side and the side's share a·x of the low band.
    acrossTime (n,
                [&] (int j, auto zero)
                {
                    using V = decltype (zero);
                    const auto left = multiplyAdd (loadAt<V> (c.returns + j), loadAt<V> (delayL + j),
                                                   loadAt<V> (reverbL + j) - loadAt<V> (sendL + j));
                    if constexpr (stereo)
                    {
                        const auto right = multiplyAdd (loadAt<V> (c.returns + j), loadAt<V> (delayR + j),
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
    const auto* dryLeft = outL;
    if constexpr (stereo)
    {
        frameByFrame (n,
                      [&] (int j)
                      {
                          storeFrame (cut.values + 2 * j,
                                      shortChainStep<false> (f, chain, loadFrame (wet.values + 2 * j)));
                          envelope = envelopeStep (envelope, std::abs (dryLeft[j]), attack, release);
                          envelopes[j] = envelope;
                      });
    }
    else
    {
        for (int j = 0; j < n; ++j)
        {
            cut.values[j] = filterStep<false> (f, mids[j]);
            envelope = envelopeStep (envelope, std::abs (dryLeft[j]), attack, release);
            envelopes[j] = envelope;
        }
    }

    // The ducked wet gain, the mix with the dry input, the deepest reduction and the clip check.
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

                    const auto outLeft = multiplyAdd (left, gain, loadAt<V> (outL + j) * dry);
                    storeAt (outL + j, outLeft);
                    auto clipped = clips (outLeft);
                    if constexpr (stereo)
                    {
                        const auto outRight = multiplyAdd (right, gain, loadAt<V> (outR + j) * dry);
                        storeAt (outR + j, outRight);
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

//==============================================================================
inline Wide reversed (Wide x) noexcept
{
    using Index = xsimd::batch<std::uint32_t, WideArch>;
#if XSIMD_WITH_AVX2
    return xsimd::swizzle (x, xsimd::batch_constant<Index, 7, 6, 5, 4, 3, 2, 1, 0> {});
#else
    return xsimd::swizzle (x, xsimd::batch_constant<Index, 3, 2, 1, 0> {});
#endif
}

// The interpolated read j steps ahead of a run that starts at `from` and falls by one slot a step,
// for one step (a float) or wideLanes of them (a vector), with readAhead's arithmetic.
template <typename V>
inline V aheadRead (const float* from, int j, float fraction) noexcept
{
    if constexpr (std::is_same_v<V, float>)
    {
        return from[-j] + fraction * (from[1 - j] - from[-j]);
    }
    else
    {
        const auto older = Wide::load_unaligned (from - j - (wideLanes - 1)),
                   newer = Wide::load_unaligned (from - j - (wideLanes - 1) + 1);
        return reversed (older + fraction * (newer - older));
    }
}

// And the write j steps ahead of a run of slots that falls from `to`.
inline void aheadWrite (float* to, int j, float x) noexcept
{
    to[-j] = x;
}

inline void aheadWrite (float* to, int j, Wide x) noexcept
{
    reversed (x).store_unaligned (to - j - (wideLanes - 1));
}

// The slot the next `count` reads of a line that holds still start from, or -1 where their run
// wraps around the ring.
inline int readRunTop (const LinearDelayLine& line, int count) noexcept
{
    const auto size = line.getRingSize();
    auto top = line.getPosition() + line.getWholeDelay();
    top = top >= size ? top - size : top;
    return top + 1 >= size || top - (count - 1) < 0 ? -1 : top;
}

// What LinearDelayLine::readAhead gives for channel 0 and, in stereo, channel 1, with the same
// arithmetic, a vector at a time where the run does not wrap around the ring: the read index
// falls by one per step, and both channels share it.
template <bool stereo>
inline void readRuns (LinearDelayLine& line, float* left, float* right, int count) noexcept
{
    const auto top = readRunTop (line, count);
    if (top < 0)
    {
        line.readAhead (0, left, count);
        if constexpr (stereo)
            line.readAhead (1, right, count);
        return;
    }

    const auto* dataL = line.getChannelData (0) + top;
    const auto* dataR = line.getChannelData (stereo ? 1 : 0) + top;
    const auto fraction = line.getDelayFraction();
    acrossTime (count,
                [&] (int j, auto zero)
                {
                    using V = decltype (zero);
                    storeAt (left + j, aheadRead<V> (dataL, j, fraction));
                    if constexpr (stereo)
                        storeAt (right + j, aheadRead<V> (dataR, j, fraction));
                });
}

// What LinearDelayLine::writeAhead does for channel 0 and, in stereo, channel 1, a vector at a
// time where the run does not wrap.
template <bool stereo>
inline void writeRuns (LinearDelayLine& line, const float* left, const float* right, int count) noexcept
{
    const auto position = line.getPosition();
    if (position - (count - 1) < 0)
    {
        line.writeAhead (0, left, count);
        if constexpr (stereo)
            line.writeAhead (1, right, count);
        return;
    }

    auto* dataL = line.getChannelData (0) + position;
    auto* dataR = line.getChannelData (stereo ? 1 : 0) + position;
    acrossTime (count,
                [&] (int j, auto zero)
                {
                    using V = decltype (zero);
                    aheadWrite (dataL, j, loadAt<V> (left + j));
                    if constexpr (stereo)
                        aheadWrite (dataR, j, loadAt<V> (right + j));
                });
}

// Whether the next `count` steps of a line that holds still read and write runs that neither
// wrap around the ring nor meet: then they can run in one pass, in any order.
inline bool runsApart (LinearDelayLine& line, int count) noexcept
{
    const auto position = line.getPosition(), whole = line.getWholeDelay();
    return whole >= count && position + whole + 1 < line.getRingSize() && position - (count - 1) >= 0;
}

// The repeats' band: a 110 Hz one-pole whose output is taken from the delayed sample, then a
// 5500 Hz one-pole. On one channel (a float) or both (a vector of frame pairs).
template <typename Value>
struct BandLanes
{
    Value a1, b1, z1, a2, b2, z2;
};

template <typename Value>
BandLanes<Value> bandLanes (const ChainPasses::TapeState& s) noexcept
{
    const auto* low = s.lowTrack;
    const auto* top = s.topCut;
    if constexpr (std::is_same_v<Value, float>)
        return { low[0].a, low[0].b, low[0].z, top[0].a, top[0].b, top[0].z };
    else
        return { framePair (low[0].a, low[1].a), framePair (low[0].b, low[1].b), framePair (low[0].z, low[1].z),
                 framePair (top[0].a, top[1].a), framePair (top[0].b, top[1].b), framePair (top[0].z, top[1].z) };
}

template <typename Value>
void storeBandLanes (const BandLanes<Value>& lanes, ChainPasses::TapeState& s) noexcept
{
    if constexpr (std::is_same_v<Value, float>)
    {
        s.lowTrack[0].z = lanes.z1;
        s.topCut[0].z = lanes.z2;
    }
    else
    {
        for (int c = 0; c < 2; ++c)
        {
            s.lowTrack[c].z = lanes.z1.get ((std::size_t) c);
            s.topCut[c].z = lanes.z2.get ((std::size_t) c);
        }
    }
}

template <typename Value>
inline Value bandStep (BandLanes<Value>& f, Value delayed) noexcept
{
    const auto lp = multiplyAdd (f.b1, f.z1, f.a1 * delayed);
    f.z1 = lp;
    const auto band = multiplyAdd (f.b2, f.z2, f.a2 * (delayed - lp));
    f.z2 = band;
    return band;
}

// The saturation of every repeat, 0.87·tanh(1.15·x), fused where the instruction set has it.
// The repeats mostly stay where tanh is its odd polynomial alone: a vector of such lanes skips
// the rest, with the same bits.
inline Wide tapeSaturated (Wide x) noexcept
{
#if XSIMD_WITH_FMA3_AVX2
    using Floats = xsimd::batch<float, xsimd::avx2>;
    using Ints = xsimd::batch<std::int32_t, xsimd::avx2>;
    const auto scaled = Floats (1.15f * x);
    if (xsimd::any (FastMath::needsWholeTanh (scaled)))
        return 0.87f * Wide (FastMath::tanh<xsimd::avx2, FastMath::Fused> (scaled));
    const auto sign = xsimd::bitwise_cast<Ints> (scaled) & (std::int32_t) 0x80000000u;
    const auto nearZero = FastMath::detail::tanhNearZero<Floats, FastMath::Fused> (scaled);
    return 0.87f * Wide (xsimd::bitwise_cast<Floats> (xsimd::bitwise_cast<Ints> (nearZero) | sign));
#else
    const auto scaled = 1.15f * x;
    if (xsimd::any (FastMath::needsWholeTanh (scaled)))
        return 0.87f * FastMath::tanh (scaled);
    return 0.87f * FastMath::tanhNearZero (scaled);
#endif
}

// What goes back into the lines, from this frame's input, its saturated repeats and, in mono,
// the raw delayed sample.
template <bool stereo, typename V>
inline void lineInputs (V inL, V inR, V satL, V satR, V delayedL, V pp, V fb, float wc, bool crossFeed, V& writeL,
                        V& writeR) noexcept
{
    const auto keep = 1.0f - pp;
    auto fbL = satL;
    auto fbR = stereo ? satR : delayedL;
    if (stereo && crossFeed)
    {
        fbL = multiplyAdd (V (wc), satR, V (1.0f - wc) * satL);
        fbR = multiplyAdd (V (wc), satL, V (1.0f - wc) * satR);
    }
    const auto input = multiplyAdd (pp * 0.5f, inL + inR, inL * keep);
    writeL = multiplyAdd (fb, multiplyAdd (pp, fbR, keep * fbL), input);
    if constexpr (stereo)
        writeR = multiplyAdd (fb, multiplyAdd (pp, fbL, keep * fbR), inR * keep);
}

inline bool isLoud (float writeL, float writeR, bool stereo, float threshold) noexcept
{
    return std::abs (writeL) > threshold || (stereo && std::abs (writeR) > threshold);
}

template <bool stereo>
int tapeFrames (const ChainPasses::TapeChunk& c, ChainPasses::TapeState& s) noexcept
{
    using Recursion = std::conditional_t<stereo, Wide, float>;
    auto& tape = *s.tape;
    auto& pre = *s.preDelay;
    const auto wc = c.width;
    const auto crossFeed = stereo && wc > 0.0f;
    const auto threshold = c.loudThreshold;
    // The band's states stay in registers from chunk to chunk.
    auto band = bandLanes<Recursion> (s);
    int lastLoudFrame = -1;

    if (c.steadyTime && c.times[0] != tape.getDelay())
        tape.setDelay (c.times[0]);
    if (c.steadyPreDelay && c.preDelays[0] != pre.getDelay())
        pre.setDelay (c.preDelays[0]);

    const auto end = c.start + c.length;
    for (int start = c.start; start < end; start += chunkFrames)
    {
        const auto n = std::min (chunkFrames, end - start);
        const auto *drivenL = c.driven[0] + start, *drivenR = c.driven[1] + start;
        auto *delayOutL = c.delayOut[0] + start, *delayOutR = c.delayOut[1] + start;
        int lastLoud = -1;

        // While the delay holds still and reaches past the chunk, none of the chunk's reads sees
        // its own writes: the reads, the band, the saturation and the writes run as whole-chunk
        // passes. Otherwise one frame at a time, with the same arithmetic.
        if (c.steadyTime && tape.getWholeDelay() >= n)
        {
            alignas (32) float delayedL[chunkFrames], delayedR[chunkFrames], writesL[chunkFrames], writesR[chunkFrames];
            FramePairs pairs, bands;
            if constexpr (stereo)
            {
                // The reads go straight into frame pairs where their run does not wrap: in
                // stereo nothing else needs them.
                const auto top = readRunTop (tape, n);
                const auto toPairs = [&pairs] (int j, auto left, auto right) noexcept
                {
                    if constexpr (std::is_same_v<decltype (left), float>)
                    {
                        pairs.values[2 * j] = left;
                        pairs.values[2 * j + 1] = right;
                    }
                    else
                    {
                        interleave (left, right, pairs.values + 2 * j);
                    }
                };
                if (top >= 0)
                {
                    const auto* fromL = tape.getChannelData (0) + top;
                    const auto* fromR = tape.getChannelData (1) + top;
                    const auto fraction = tape.getDelayFraction();
                    acrossTime (n,
                                [&] (int j, auto zero)
                                {
                                    using V = decltype (zero);
                                    toPairs (j, aheadRead<V> (fromL, j, fraction), aheadRead<V> (fromR, j, fraction));
                                });
                }
                else
                {
                    readRuns<stereo> (tape, delayedL, delayedR, n);
                    acrossTime (n,
                                [&] (int j, auto zero)
                                {
                                    using V = decltype (zero);
                                    toPairs (j, loadAt<V> (delayedL + j), loadAt<V> (delayedR + j));
                                });
                }
                frameByFrame (n,
                              [&] (int j) {
                                  storeFrame (bands.values + 2 * j, bandStep (band, loadFrame (pairs.values + 2 * j)));
                              });
            }
            else
            {
                readRuns<stereo> (tape, delayedL, delayedR, n);
                for (int j = 0; j < n; ++j)
                    bands.values[j] = bandStep (band, delayedL[j]);
                Wide (0.0f).store_unaligned (bands.values + n); // defined values for the last vector
            }

            // The saturation in whole vectors, past the chunk's end where it ends within one.
            const auto numValues = stereo ? 2 * n : n;
            for (int i = 0; i < numValues; i += wideLanes)
                tapeSaturated (Wide::load_aligned (bands.values + i)).store_aligned (bands.values + i);

            int lastLoudVector = -1;
            acrossTime (n,
                        [&] (int j, auto zero)
                        {
                            using V = decltype (zero);
                            V satL, satR;
                            if constexpr (!stereo)
                            {
                                satL = satR = loadAt<V> (bands.values + j);
                            }
                            else if constexpr (std::is_same_v<V, float>)
                            {
                                satL = bands.values[2 * j];
                                satR = bands.values[2 * j + 1];
                            }
                            else
                            {
                                deinterleave (bands.values + 2 * j, satL, satR);
                            }

                            V writeL, writeR;
                            lineInputs<stereo> (loadAt<V> (drivenL + j), stereo ? loadAt<V> (drivenR + j) : V (0.0f),
                                                satL, satR, stereo ? V (0.0f) : loadAt<V> (delayedL + j),
                                                loadAt<V> (c.pingPongs + j), loadAt<V> (c.feedbacks + j), wc, crossFeed,
                                                writeL, writeR);
                            storeAt (writesL + j, writeL);
                            const auto mix = loadAt<V> (c.mixes + j);
                            storeAt (delayOutL + j, satL * mix);
                            if constexpr (stereo)
                            {
                                storeAt (writesR + j, writeR);
                                storeAt (delayOutR + j, satR * mix);
                            }

                            if constexpr (std::is_same_v<V, float>)
                            {
                                if (isLoud (writeL, writeR, stereo, threshold))
                                    lastLoud = j;
                            }
                            else
                            {
                                auto loud = xsimd::abs (writeL) > V (threshold);
                                if constexpr (stereo)
                                    loud = loud || xsimd::abs (writeR) > V (threshold);
                                if (xsimd::any (loud))
                                    lastLoudVector = j;
                            }
                        });
            // The frames after the vectors come later, so only without a loud one there does the
            // last loud vector need looking into.
            if (lastLoud < 0 && lastLoudVector >= 0)
                for (int j = lastLoudVector + wideLanes - 1; j >= lastLoudVector && lastLoud < 0; --j)
                    if (isLoud (writesL[j], stereo ? writesR[j] : 0.0f, stereo, threshold))
                        lastLoud = j;

            writeRuns<stereo> (tape, writesL, writesR, n);
            tape.advance (n);
        }
        else
        {
            for (int j = 0; j < n; ++j)
            {
                const auto t = c.times[j];
                if (t != tape.getDelay())
                    tape.setDelay (t);

                const auto dL = tape.read (0);
                float satL, satR;
                if constexpr (stereo)
                {
                    const auto sat = tapeSaturated (bandStep (band, framePair (dL, tape.read (1))));
                    satL = sat.get (0);
                    satR = sat.get (1);
                }
                else
                {
                    satL = satR = tapeSaturated (Wide (bandStep (band, dL))).get (0);
                }

                float writeL, writeR;
                lineInputs<stereo> (drivenL[j], stereo ? drivenR[j] : 0.0f, satL, satR, dL, c.pingPongs[j],
                                    c.feedbacks[j], wc, crossFeed, writeL, writeR);
                tape.write (0, writeL);
                if constexpr (stereo)
                    tape.write (1, writeR);
                tape.advance();

                if (isLoud (writeL, writeR, stereo, threshold))
                    lastLoud = j;

                delayOutL[j] = satL * c.mixes[j];
                if constexpr (stereo)
                    delayOutR[j] = satR * c.mixes[j];
            }
        }
        if (lastLoud >= 0)
            lastLoudFrame = start + lastLoud;

        // The send (in serial routing the reverb hears the delay as well), its pre-delay and, up to
        // one sample of delay, its cross-fade from undelayed to delayed.
        auto *sendL = c.send[0] + start, *sendR = c.send[1] + start;
        auto *keptL = c.keptSend[0] + start, *keptR = c.keptSend[1] + start;
        if (c.steadyPreDelay && runsApart (pre, n))
        {
            // Every step in one pass, straight from the ring and back into it.
            const auto* fromL = pre.getChannelData (0) + pre.getPosition() + pre.getWholeDelay();
            const auto* fromR = pre.getChannelData (stereo ? 1 : 0) + pre.getPosition() + pre.getWholeDelay();
            auto* toL = pre.getChannelData (0) + pre.getPosition();
            auto* toR = pre.getChannelData (stereo ? 1 : 0) + pre.getPosition();
            const auto fraction = pre.getDelayFraction();
            acrossTime (n,
                        [&] (int j, auto zero)
                        {
                            using V = decltype (zero);
                            const auto send = loadAt<V> (c.sends + j);
                            const auto k = lesserOf (loadAt<V> (c.preDelays + j), V (1.0f));
                            const auto undelayedL =
                                multiplyAdd (send, loadAt<V> (delayOutL + j), loadAt<V> (drivenL + j));
                            const auto delayedL = aheadRead<V> (fromL, j, fraction);
                            aheadWrite (toL, j, undelayedL);
                            const auto left = multiplyAdd (delayedL - undelayedL, k, undelayedL);
                            storeAt (sendL + j, left);
                            storeAt (keptL + j, left);
                            if constexpr (stereo)
                            {
                                const auto undelayedR =
                                    multiplyAdd (send, loadAt<V> (delayOutR + j), loadAt<V> (drivenR + j));
                                const auto delayedR = aheadRead<V> (fromR, j, fraction);
                                aheadWrite (toR, j, undelayedR);
                                const auto right = multiplyAdd (delayedR - undelayedR, k, undelayedR);
                                storeAt (sendR + j, right);
                                storeAt (keptR + j, right);
                            }
                        });
            pre.advance (n);
            continue;
        }

        alignas (32) float sendsL[chunkFrames], sendsR[chunkFrames], delayedL[chunkFrames], delayedR[chunkFrames];
        acrossTime (n,
                    [&] (int j, auto zero)
                    {
                        using V = decltype (zero);
                        const auto send = loadAt<V> (c.sends + j);
                        storeAt (sendsL + j, multiplyAdd (send, loadAt<V> (delayOutL + j), loadAt<V> (drivenL + j)));
                        if constexpr (stereo)
                            storeAt (sendsR + j,
                                     multiplyAdd (send, loadAt<V> (delayOutR + j), loadAt<V> (drivenR + j)));
                    });

        if (c.steadyPreDelay && pre.getWholeDelay() >= n)
        {
            readRuns<stereo> (pre, delayedL, delayedR, n);
            writeRuns<stereo> (pre, sendsL, sendsR, n);
            pre.advance (n);
        }
        else
        {
            for (int j = 0; j < n; ++j)
            {
                const auto d = c.preDelays[j];
                if (d != pre.getDelay())
                    pre.setDelay (d);
                delayedL[j] = pre.read (0);
                pre.write (0, sendsL[j]);
                if constexpr (stereo)
                {
                    delayedR[j] = pre.read (1);
                    pre.write (1, sendsR[j]);
                }
                pre.advance();
            }
        }

        acrossTime (n,
                    [&] (int j, auto zero)
                    {
                        using V = decltype (zero);
                        const auto k = lesserOf (loadAt<V> (c.preDelays + j), V (1.0f));
                        const auto undelayedL = loadAt<V> (sendsL + j);
                        const auto left = multiplyAdd (loadAt<V> (delayedL + j) - undelayedL, k, undelayedL);
                        storeAt (sendL + j, left);
                        storeAt (keptL + j, left);
                        if constexpr (stereo)
                        {
                            const auto undelayedR = loadAt<V> (sendsR + j);
                            const auto right = multiplyAdd (loadAt<V> (delayedR + j) - undelayedR, k, undelayedR);
                            storeAt (sendR + j, right);
                            storeAt (keptR + j, right);
                        }
                    });
    }
    storeBandLanes (band, s);
    return lastLoudFrame;
}
} // namespace

template <typename Target>
void ChainPasses::largestMagnitudesWith (const float* const* channels, int numChannels, int numSamples,
                                         std::uint32_t* largest) noexcept
{
#if XSIMD_WITH_FMA3_AVX2
    using Arch = xsimd::avx2;
#else
    using Arch = WideArch;
#endif
    using Floats = xsimd::batch<float, Arch>;
    using Ints = xsimd::batch<std::int32_t, Arch>;
    constexpr auto lanes = (int) Ints::size;
    const auto magnitude = [] (float x) noexcept
    {
        std::int32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits & 0x7fffffff;
    };
    // Both channels' largest lanes in one vector, then its halves folded onto each other: the lanes
    // move as floats, which every instruction set swizzles.
    const auto largestLanes = [] (Ints first, Ints second, std::int32_t& firstBits, std::int32_t& secondBits) noexcept
    {
        using Index = xsimd::batch<std::uint32_t, Arch>;
        const auto moved = [] (Floats v, auto order) noexcept { return xsimd::swizzle (v, order); };
        const auto a = xsimd::bitwise_cast<Floats> (first), b = xsimd::bitwise_cast<Floats> (second);
        const auto larger = [] (Floats x, Floats y) noexcept {
            return xsimd::bitwise_cast<Floats> (
                xsimd::max (xsimd::bitwise_cast<Ints> (x), xsimd::bitwise_cast<Ints> (y)));
        };
#if XSIMD_WITH_AVX2
        constexpr xsimd::batch_bool_constant<Floats, true, true, true, true, false, false, false, false> lowHalf;
        // {first's low half, second's high half} beside {first's high half, second's low half}.
        auto x =
            larger (xsimd::select (lowHalf, a, b),
                    moved (xsimd::select (lowHalf, b, a), xsimd::batch_constant<Index, 4, 5, 6, 7, 0, 1, 2, 3> {}));
        x = larger (x, moved (x, xsimd::batch_constant<Index, 2, 3, 0, 1, 6, 7, 4, 5> {}));
        x = larger (x, moved (x, xsimd::batch_constant<Index, 1, 0, 3, 2, 5, 4, 7, 6> {}));
#else
        constexpr xsimd::batch_bool_constant<Floats, true, true, false, false> lowHalf;
        auto x = larger (xsimd::select (lowHalf, a, b),
                         moved (xsimd::select (lowHalf, b, a), xsimd::batch_constant<Index, 2, 3, 0, 1> {}));
        x = larger (x, moved (x, xsimd::batch_constant<Index, 1, 0, 3, 2> {}));
#endif
        const auto bits = xsimd::bitwise_cast<Ints> (x);
        firstBits = bits.get (0);
        secondBits = bits.get ((std::size_t) lanes / 2);
    };

    const auto scan =
        [&] (const float* first, const float* second, std::uint32_t& firstOut, std::uint32_t& secondOut) noexcept
    {
        auto firstLargest = Ints (0), secondLargest = Ints (0);
        int i = 0;
        for (; i + lanes <= numSamples; i += lanes)
        {
            firstLargest = xsimd::max (firstLargest, xsimd::bitwise_cast<Ints> (Floats::load_unaligned (first + i)) &
                                                         Ints (0x7fffffff));
            secondLargest = xsimd::max (secondLargest, xsimd::bitwise_cast<Ints> (Floats::load_unaligned (second + i)) &
                                                           Ints (0x7fffffff));
        }
        std::int32_t firstBits, secondBits;
        largestLanes (firstLargest, secondLargest, firstBits, secondBits);
        if ((numSamples & (lanes - 1)) != 0)
            for (; i < numSamples; ++i)
            {
                firstBits = std::max (firstBits, magnitude (first[i]));
                secondBits = std::max (secondBits, magnitude (second[i]));
            }
        firstOut = (std::uint32_t) firstBits;
        secondOut = (std::uint32_t) secondBits;
    };

    // A stereo buffer, the usual case, without the loop over pairs.
    if (numChannels == 2)
    {
        scan (channels[0], channels[1], largest[0], largest[1]);
        return;
    }

    // Two channels to a loop; an odd last one runs beside itself.
    for (int c = 0; c < numChannels; c += 2)
    {
        std::uint32_t bits[2];
        scan (channels[c], channels[std::min (c + 1, numChannels - 1)], bits[0], bits[1]);
        largest[c] = bits[0];
        if (c + 1 < numChannels)
            largest[c + 1] = bits[1];
    }
}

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
    const auto chain = shortChain (f);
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
        if ((length & (wideLanes - 1)) != 0)
            for (; j < length; ++j)
            {
                in.values[2 * j] = clamped (inL[j], limit);
                in.values[2 * j + 1] = clamped (inR[j], limit);
            }

        frameByFrame (
            length, [&] (int k)
            { storeFrame (out.values + 2 * k, shortChainStep<true> (f, chain, loadFrame (in.values + 2 * k))); });

        for (j = 0; j + wideLanes <= length; j += wideLanes)
        {
            Wide left, right;
            deinterleave (out.values + 2 * j, left, right);
            left.store_unaligned (outL + j);
            right.store_unaligned (outR + j);
        }
        if ((length & (wideLanes - 1)) != 0)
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
        wetSumAndOutputChunk<true> (chunk, state, chunk.start, chunk.length);
    else
        wetSumAndOutputChunk<false> (chunk, state, chunk.start, chunk.length);
}

template <typename Target>
int ChainPasses::tapeDelaySendAndPreDelayWith (const TapeChunk& chunk, TapeState& state, bool stereo) noexcept
{
    return stereo ? tapeFrames<true> (chunk, state) : tapeFrames<false> (chunk, state);
}
