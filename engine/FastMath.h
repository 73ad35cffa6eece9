#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Branch-free single-precision functions that the compiler can vectorise, for the audio loops.
namespace FastMath
{
// Four floats or ints in one register (SSE2 on x86-64, NEON on arm64), via the GCC/Clang vector
// extensions. Each lane rounds exactly as the scalar operation would.
typedef float Float4 __attribute__ ((vector_size (16)));
typedef std::int32_t Int4 __attribute__ ((vector_size (16)));

inline Float4 broadcast (float x) noexcept
{
    return Float4 { x, x, x, x };
}

inline Int4 broadcast (std::int32_t x) noexcept
{
    return Int4 { x, x, x, x };
}

// Four floats from or to memory of any alignment.
inline Float4 load (const float* source) noexcept
{
    Float4 v;
    std::memcpy (&v, source, sizeof (v));
    return v;
}

inline void store (float* destination, Float4 v) noexcept
{
    std::memcpy (destination, &v, sizeof (v));
}

// Lane-wise mask ? a : b, for masks from vector comparisons. Written as the vector conditional,
// so the compiler sees a compare-and-select and can make a min or max of it.
inline Int4 select (Int4 mask, Int4 a, Int4 b) noexcept
{
    return mask ? a : b;
}

inline Float4 select (Int4 mask, Float4 a, Float4 b) noexcept
{
    return mask ? a : b;
}

// a < b ? a : b and a > b ? a : b lane by lane (the second argument where unordered); SSE2 has
// them as single instructions that the compiler does not always find.
inline Float4 lesserOf (Float4 a, Float4 b) noexcept
{
#if defined(__SSE2__)
    return _mm_min_ps (a, b);
#else
    return a < b ? a : b;
#endif
}

inline Float4 greaterOf (Float4 a, Float4 b) noexcept
{
#if defined(__SSE2__)
    return _mm_max_ps (a, b);
#else
    return a > b ? a : b;
#endif
}

namespace detail
{
inline std::uint32_t toBits (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

inline float fromBits (std::uint32_t bits) noexcept
{
    float x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

inline std::uint32_t maskOf (bool condition) noexcept
{
    return 0u - (std::uint32_t) condition;
}

inline float powerOfTwo (int exponent) noexcept
{
    return fromBits ((std::uint32_t) (exponent + 127) << 23);
}

inline Float4 powerOfTwo (Int4 exponent) noexcept
{
    return (Float4) ((exponent + 127) << 23);
}

// Truncation towards zero, then back: the C casts, lane by lane for vectors.
inline int truncated (float x) noexcept
{
    return (int) x;
}

inline Int4 truncated (Float4 x) noexcept
{
    return __builtin_convertvector(x, Int4);
}

inline float toFloat (int n) noexcept
{
    return (float) n;
}

inline Float4 toFloat (Int4 n) noexcept
{
    return __builtin_convertvector(n, Float4);
}

template <typename Value>
inline Value constant (float c) noexcept
{
    return c;
}

template <>
inline Float4 constant<Float4> (float c) noexcept
{
    return broadcast (c);
}

// The polynomials below are templates so that the scalar and the vector tanh run the very same
// operations in the same order, and so give the same bits.

// e^x for 0 <= x <= 20: x = n·ln 2 + g with |g| <= ln 2 / 2, then a polynomial for e^g.
template <typename Value>
inline Value expOfSmallPositive (Value x) noexcept
{
    const auto n = truncated (x * 1.44269504088896341f + 0.5f);
    const auto nf = toFloat (n);
    auto g = x - nf * 0.693359375f;
    g = g - nf * -2.12194440e-4f;

    auto p = constant<Value> (1.9875691500e-4f);
    p = p * g + 1.3981999507e-3f;
    p = p * g + 8.3334519073e-3f;
    p = p * g + 4.1665795894e-2f;
    p = p * g + 1.6666665459e-1f;
    p = p * g + 5.0000001201e-1f;
    p = p * (g * g) + g + 1.0f;
    return p * powerOfTwo (n);
}

inline constexpr std::uint32_t nearZeroLimitBits = 0x3f200000u; // 0.625
inline constexpr std::uint32_t saturationBits = 0x41200000u;    // 10: tanh rounds to 1 from here

// Near zero 1 - 2/(e^2x + 1) would cancel, so an odd polynomial takes over there.
template <typename Value>
inline Value tanhNearZero (Value x) noexcept
{
    const auto z = x * x;
    auto q = constant<Value> (-5.70498872745e-3f);
    q = q * z + 2.06390887954e-2f;
    q = q * z - 5.37397155531e-2f;
    q = q * z + 1.33314422036e-1f;
    q = q * z - 3.33332819422e-1f;
    return x + x * z * q;
}

// For 0 <= ax <= 10.
template <typename Value>
inline Value tanhFarMagnitude (Value ax) noexcept
{
    return 1.0f - 2.0f / (expOfSmallPositive (2.0f * ax) + 1.0f);
}
} // namespace detail

// tanh within about 1e-7 of the exact value for every float; NaN stays NaN, ±inf gives ±1.
// Both branches are always computed and merged bitwise, so loops over it vectorise.
inline float tanh (float x) noexcept
{
    using detail::fromBits;
    using detail::toBits;

    // Magnitudes compared as integers: no float compare that the optimiser turns into a branch.
    const auto sign = toBits (x) & 0x80000000u;
    const auto magnitudeBits = toBits (x) & 0x7fffffffu;
    // From 10 on (and for NaN, mended at the end), tanh rounds to 1 in single precision.
    const auto ax = fromBits (magnitudeBits < detail::saturationBits ? magnitudeBits : detail::saturationBits);

    const auto xc = fromBits (toBits (ax) | sign);
    const auto nearZero = toBits (detail::tanhNearZero (xc)) | sign; // the sign mends tanh(-0) = -0
    const auto far = toBits (detail::tanhFarMagnitude (ax)) | sign;

    const auto useNearZero = detail::maskOf (magnitudeBits < detail::nearZeroLimitBits);
    const auto isNumber = detail::maskOf (magnitudeBits <= 0x7f800000u);
    return fromBits ((((nearZero & useNearZero) | (far & ~useNearZero)) & isNumber) | (toBits (x) & ~isNumber));
}

// The same value as tanh, bit for bit, computing only the branch it needs: cheaper in loops
// that cannot vectorise anyway.
inline float tanhScalar (float x) noexcept
{
    using detail::fromBits;
    using detail::toBits;

    const auto sign = toBits (x) & 0x80000000u;
    const auto magnitudeBits = toBits (x) & 0x7fffffffu;
    if (magnitudeBits > 0x7f800000u)
        return x;

    if (magnitudeBits < detail::nearZeroLimitBits)
        return fromBits (toBits (detail::tanhNearZero (x)) | sign);

    const auto ax = fromBits (magnitudeBits < detail::saturationBits ? magnitudeBits : detail::saturationBits);
    return fromBits (toBits (detail::tanhFarMagnitude (ax)) | sign);
}

// tanh of four lanes at once, each lane the same bits as the scalar tanh.
inline Float4 tanh (Float4 x) noexcept
{
    const auto bits = (Int4) x;
    const auto sign = bits & (std::int32_t) 0x80000000u;
    const auto magnitude = (Float4) (bits & 0x7fffffff);
    // Float compares order magnitudes as their bits do, and a NaN fails them all, so it takes
    // 10 here as it does in the scalar form.
    const auto saturation = broadcast (detail::fromBits (detail::saturationBits));
    const auto ax = lesserOf (magnitude, saturation);

    // Only lanes below 0.625 keep this, and there x is the clamped x of the scalar form.
    const auto nearZero = (Int4) detail::tanhNearZero (x) | sign;
    const auto far = (Int4) detail::tanhFarMagnitude (ax) | sign;

    const auto useNearZero = magnitude < broadcast (detail::fromBits (detail::nearZeroLimitBits));
    const auto isNumber = magnitude == magnitude;
    return (Float4) select (isNumber, select (useNearZero, nearZero, far), bits);
}

// The lanes that need the whole of tanh: magnitude 0.625 or more, or NaN. Below that tanh is its
// odd polynomial alone, which tanhNearZero computes for a fraction of the cost.
inline Int4 needsWholeTanh (Float4 x) noexcept
{
    const auto magnitude = (Float4) ((Int4) x & 0x7fffffff);
    return ~(magnitude < broadcast (detail::fromBits (detail::nearZeroLimitBits)));
}

// The same bits as tanh for lanes where needsWholeTanh is clear; other lanes are meaningless.
inline Float4 tanhNearZero (Float4 x) noexcept
{
    return (Float4) ((Int4) detail::tanhNearZero (x) | ((Int4) x & (std::int32_t) 0x80000000u));
}

inline bool anyLane (Int4 mask) noexcept
{
#if defined(__SSE2__)
    return _mm_movemask_ps ((__m128) mask) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}
} // namespace FastMath
