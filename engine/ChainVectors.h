#pragma once

// The vector arithmetic the chain's stages share, for the instruction set their kernel file is
// built for (see StageKernels.cpp): included only by the stages' kernel headers, after that file
// has defined VOZIZ_SIMD_TARGET. Nothing of the framework is included here, so that no framework
// code is built for the wider set.
//
// The stereo filters' state update is rearranged to shorten their recursions, and the AVX2 form
// fuses multiply-adds: both move the rounding, within the oracles' tolerance, but not the
// distance from the exact result. Within either form, a frame gets the same bits in a chunk's
// vectors, in its tail and frame by frame.

#include "engine/ChainRamps.h"
#include "engine/FastMath.h"
#include "engine/StateVariableFilter.h"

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
constexpr int chunkFrames = ChainRamps::maxFrames;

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

} // namespace
