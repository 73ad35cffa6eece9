#pragma once

#include <xsimd/xsimd.hpp>

#include <cstdint>
#include <cstring>
#include <iterator>

// The instruction set the vector code of this translation unit is built for. The default is the
// baseline of the platform (SSE2 on x86-64, NEON on arm64); files compiled for a wider set define
// it first and get the same code in a namespace of their own, so that no inline function built
// for that set can stand in for the baseline one at link time.
#ifndef VOZIZ_SIMD_TARGET
#define VOZIZ_SIMD_TARGET baseline
#endif

// The numbers of tanh and of the e^x it is built on, for every instruction set: the functions
// below and TanhTable read them from here.
namespace FastMath::TanhNumbers
{
inline constexpr std::uint32_t signMaskBits = 0x80000000u;
inline constexpr std::uint32_t magnitudeMaskBits = 0x7fffffffu;
inline constexpr std::uint32_t saturationBits = 0x41200000u;    // 10: tanh rounds to 1 from here
inline constexpr std::uint32_t nearZeroLimitBits = 0x3f200000u; // 0.625
// The odd polynomial near zero, highest power first.
inline constexpr float nearZero[] { -5.70498872745e-3f, 2.06390887954e-2f, -5.37397155531e-2f, 1.33314422036e-1f,
                                    -3.33332819422e-1f };
inline constexpr float log2e = 1.44269504088896341f;
inline constexpr float ln2High = 0.693359375f;
inline constexpr float ln2Low = 2.12194440e-4f;
// e^g's polynomial, highest power first.
inline constexpr float exp[] { 1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                               4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f };
inline constexpr std::int32_t exponentBias = 127;
} // namespace FastMath::TanhNumbers

// tanh's constants for the vector form that reads them from a table (tanhFromTable below), one a
// row. The same for every instruction set, so kept apart from the code built for each.
namespace FastMath
{
struct TanhTable
{
    enum Row : int
    {
        signMask,
        magnitudeMask,
        saturation,
        nearZeroLimit,
        nearZero0,
        nearZero1,
        nearZero2,
        nearZero3,
        nearZero4,
        log2e,
        half,
        ln2High,
        ln2Low,
        exp0,
        exp1,
        exp2,
        exp3,
        exp4,
        exp5,
        one,
        two,
        exponentBias,
        numRows
    };

    // Fills `table`, `width` floats a row, for vectors of that many lanes.
    static void fill (float* table, int width) noexcept
    {
        namespace N = TanhNumbers;
        const auto set = [table, width] (int row, auto value)
        {
            static_assert (sizeof (value) == sizeof (float));
            for (int i = 0; i < width; ++i)
                std::memcpy (table + row * width + i, &value, sizeof (value));
        };
        set (signMask, N::signMaskBits);
        set (magnitudeMask, N::magnitudeMaskBits);
        set (saturation, N::saturationBits);
        set (nearZeroLimit, N::nearZeroLimitBits);
        for (int k = 0; k < (int) std::size (N::nearZero); ++k)
            set (nearZero0 + k, N::nearZero[k]);
        set (log2e, N::log2e);
        set (half, 0.5f);
        set (ln2High, N::ln2High);
        set (ln2Low, N::ln2Low);
        for (int k = 0; k < (int) std::size (N::exp); ++k)
            set (exp0 + k, N::exp[k]);
        set (one, 1.0f);
        set (two, 2.0f);
        set (exponentBias, N::exponentBias);
    }
};
} // namespace FastMath

// Branch-free single-precision functions that the compiler can vectorise, for the audio loops.
namespace FastMath
{
inline namespace VOZIZ_SIMD_TARGET
{
// Four floats or ints in one register, through xsimd. Each lane rounds exactly as the scalar
// operation would. Built with AVX the 128-bit forms take its three-operand encodings.
#if XSIMD_WITH_SSE4_2
using Arch = xsimd::sse4_2;
#elif XSIMD_WITH_SSE2
using Arch = xsimd::sse2;
#elif XSIMD_WITH_NEON64
using Arch = xsimd::neon64;
#elif XSIMD_WITH_NEON
using Arch = xsimd::neon;
#else
#error "no 128-bit vector instruction set for this target"
#endif

using Float4 = xsimd::batch<float, Arch>;
using Int4 = xsimd::batch<std::int32_t, Arch>;
using Mask4 = xsimd::batch_bool<float, Arch>;
using IntMask4 = xsimd::batch_bool<std::int32_t, Arch>;
static_assert (Float4::size == 4 && Int4::size == 4, "four lanes a vector");

inline Float4 broadcast (float x) noexcept
{
    return Float4 (x);
}

inline Int4 broadcast (std::int32_t x) noexcept
{
    return Int4 (x);
}

// Four floats from or to memory of any alignment.
inline Float4 load (const float* source) noexcept
{
    return Float4::load_unaligned (source);
}

inline void store (float* destination, Float4 v) noexcept
{
    v.store_unaligned (destination);
}

inline Int4 load (const std::int32_t* source) noexcept
{
    return Int4::load_unaligned (source);
}

inline void store (std::int32_t* destination, Int4 v) noexcept
{
    v.store_unaligned (destination);
}

// Lane `lane` of a vector, for the few places that take vectors apart.
inline float lane (Float4 v, int index) noexcept
{
    alignas (16) float values[4];
    v.store_aligned (values);
    return values[index];
}

inline std::int32_t lane (Int4 v, int index) noexcept
{
    alignas (16) std::int32_t values[4];
    v.store_aligned (values);
    return values[index];
}

// The same bits seen as the other type.
inline Int4 bitsOf (Float4 v) noexcept
{
    return xsimd::bitwise_cast<Int4> (v);
}

inline Float4 floatsOf (Int4 v) noexcept
{
    return xsimd::bitwise_cast<Float4> (v);
}

// Lane-wise mask ? a : b.
inline Int4 select (IntMask4 mask, Int4 a, Int4 b) noexcept
{
    return xsimd::select (mask, a, b);
}

inline Float4 select (Mask4 mask, Float4 a, Float4 b) noexcept
{
    return xsimd::select (mask, a, b);
}

// a < b ? a : b and a > b ? a : b lane by lane (the second argument where unordered, as the SSE
// instructions do).
inline Float4 lesserOf (Float4 a, Float4 b) noexcept
{
#if XSIMD_WITH_SSE2
    return xsimd::min (a, b);
#else
    return xsimd::select (a < b, a, b);
#endif
}

inline Float4 greaterOf (Float4 a, Float4 b) noexcept
{
#if XSIMD_WITH_SSE2
    return xsimd::max (a, b);
#else
    return xsimd::select (a > b, a, b);
#endif
}

inline bool anyLane (Mask4 mask) noexcept
{
    return xsimd::any (mask);
}

inline bool anyLane (IntMask4 mask) noexcept
{
    return xsimd::any (mask);
}

// {a0, b0, a1, b1} and {a2, b2, a3, b3}.
inline Float4 interleaveLow (Float4 a, Float4 b) noexcept
{
    return xsimd::zip_lo (a, b);
}

inline Float4 interleaveHigh (Float4 a, Float4 b) noexcept
{
    return xsimd::zip_hi (a, b);
}

// {a0, a1, b0, b1} and {a2, a3, b2, b3}: the halves, as pairs.
inline Float4 lowHalves (Float4 a, Float4 b) noexcept
{
    using Doubles = xsimd::batch<double, Arch>;
    return xsimd::bitwise_cast<Float4> (
        xsimd::zip_lo (xsimd::bitwise_cast<Doubles> (a), xsimd::bitwise_cast<Doubles> (b)));
}

inline Float4 highHalves (Float4 a, Float4 b) noexcept
{
    using Doubles = xsimd::batch<double, Arch>;
    return xsimd::bitwise_cast<Float4> (
        xsimd::zip_hi (xsimd::bitwise_cast<Doubles> (a), xsimd::bitwise_cast<Doubles> (b)));
}

// How a·b + c rounds in the polynomials below: twice, as written (Unfused, the default and the
// only form in baseline code), or once on the FMA unit (Fused, in code built for a set that has
// it, for paths whose oracle is tolerance-based).
struct Unfused
{
    template <typename Value>
    static Value mulAdd (Value a, Value b, Value c) noexcept
    {
        return a * b + c;
    }

    // c - a·b.
    template <typename Value>
    static Value negMulAdd (Value a, Value b, Value c) noexcept
    {
        return c - a * b;
    }
};

#if XSIMD_WITH_FMA3_AVX2
// For eight-float vectors: xsimd offers no fused form of the four-float ones in AVX builds.
struct Fused
{
    using Floats = xsimd::batch<float, xsimd::avx2>;

    static Floats mulAdd (Floats a, Floats b, Floats c) noexcept
    {
        // The same registers seen as the FMA variant of the set, where xsimd::fma is one instruction.
        using FusedFloats = xsimd::batch<float, xsimd::fma3<xsimd::avx2>>;
        return Floats (xsimd::fma (FusedFloats (a), FusedFloats (b), FusedFloats (c)));
    }

    static Floats negMulAdd (Floats a, Floats b, Floats c) noexcept
    {
        using FusedFloats = xsimd::batch<float, xsimd::fma3<xsimd::avx2>>;
        return Floats (xsimd::fnma (FusedFloats (a), FusedFloats (b), FusedFloats (c)));
    }
};
#endif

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

template <class A>
inline xsimd::batch<float, A> powerOfTwo (xsimd::batch<std::int32_t, A> exponent) noexcept
{
    return xsimd::bitwise_cast<xsimd::batch<float, A>> ((exponent + 127) << 23);
}

// Truncation towards zero, then back: the C casts, lane by lane for vectors.
inline int truncated (float x) noexcept
{
    return (int) x;
}

template <class A>
inline xsimd::batch<std::int32_t, A> truncated (xsimd::batch<float, A> x) noexcept
{
    return xsimd::to_int (x);
}

inline float toFloat (int n) noexcept
{
    return (float) n;
}

template <class A>
inline xsimd::batch<float, A> toFloat (xsimd::batch<std::int32_t, A> n) noexcept
{
    return xsimd::to_float (n);
}

template <typename Value>
inline Value constant (float c) noexcept
{
    return Value (c);
}

// a < b ? a : b lane by lane, the second argument where unordered (as the SSE instruction).
template <class A>
inline xsimd::batch<float, A> lesserOf (xsimd::batch<float, A> a, xsimd::batch<float, A> b) noexcept
{
#if XSIMD_WITH_SSE2
    return xsimd::min (a, b);
#else
    return xsimd::select (a < b, a, b);
#endif
}

// The polynomials below are templates so that the scalar and the vector tanh run the very same
// operations in the same order, and so give the same bits.

// e^x for 0 <= x <= 20: x = n·ln 2 + g with |g| <= ln 2 / 2, then a polynomial for e^g.
template <typename Value, typename MulAdd = Unfused>
inline Value expOfSmallPositive (Value x) noexcept
{
    const auto c = [] (float value) { return constant<Value> (value); };
    const auto n = truncated (MulAdd::mulAdd (x, c (TanhNumbers::log2e), c (0.5f)));
    const auto nf = toFloat (n);
    auto g = MulAdd::negMulAdd (nf, c (TanhNumbers::ln2High), x);
    g = MulAdd::mulAdd (nf, c (TanhNumbers::ln2Low), g);

    constexpr auto& e = TanhNumbers::exp;
    auto p = c (e[0]);
    p = MulAdd::mulAdd (p, g, c (e[1]));
    p = MulAdd::mulAdd (p, g, c (e[2]));
    p = MulAdd::mulAdd (p, g, c (e[3]));
    p = MulAdd::mulAdd (p, g, c (e[4]));
    p = MulAdd::mulAdd (p, g, c (e[5]));
    p = MulAdd::mulAdd (p, g * g, g) + 1.0f;
    return p * powerOfTwo (n);
}

inline constexpr auto nearZeroLimitBits = TanhNumbers::nearZeroLimitBits;
inline constexpr auto saturationBits = TanhNumbers::saturationBits;

// Near zero 1 - 2/(e^2x + 1) would cancel, so an odd polynomial takes over there.
template <typename Value, typename MulAdd = Unfused>
inline Value tanhNearZero (Value x) noexcept
{
    const auto c = [] (float value) { return constant<Value> (value); };
    const auto z = x * x;
    constexpr auto& k = TanhNumbers::nearZero;
    auto q = c (k[0]);
    q = MulAdd::mulAdd (q, z, c (k[1]));
    q = MulAdd::mulAdd (q, z, c (k[2]));
    q = MulAdd::mulAdd (q, z, c (k[3]));
    q = MulAdd::mulAdd (q, z, c (k[4]));
    return MulAdd::mulAdd (x * z, q, x);
}

// For 0 <= ax <= 10.
template <typename Value, typename MulAdd = Unfused>
inline Value tanhFarMagnitude (Value ax) noexcept
{
    return 1.0f - 2.0f / (expOfSmallPositive<Value, MulAdd> (2.0f * ax) + 1.0f);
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

// tanh of every lane of a vector of any width, each lane the same bits as the scalar tanh (with
// MulAdd Fused, within the oracle's tolerance of it instead).
template <class A, class MulAdd = Unfused>
inline xsimd::batch<float, A> tanh (xsimd::batch<float, A> x) noexcept
{
    using Floats = xsimd::batch<float, A>;
    using Ints = xsimd::batch<std::int32_t, A>;
    const auto bits = xsimd::bitwise_cast<Ints> (x);
    const auto sign = bits & (std::int32_t) 0x80000000u;
    const auto magnitude = xsimd::bitwise_cast<Floats> (bits & 0x7fffffff);
    // Float compares order magnitudes as their bits do, and a NaN fails them all, so it takes
    // 10 here as it does in the scalar form.
    const auto saturation = Floats (detail::fromBits (detail::saturationBits));
    const auto ax = detail::lesserOf (magnitude, saturation);

    // Only lanes below 0.625 keep this, and there x is the clamped x of the scalar form.
    const auto nearZero =
        xsimd::bitwise_cast<Floats> (xsimd::bitwise_cast<Ints> (detail::tanhNearZero<Floats, MulAdd> (x)) | sign);
    const auto far =
        xsimd::bitwise_cast<Floats> (xsimd::bitwise_cast<Ints> (detail::tanhFarMagnitude<Floats, MulAdd> (ax)) | sign);

    const auto useNearZero = magnitude < Floats (detail::fromBits (detail::nearZeroLimitBits));
    const auto isNumber = magnitude == magnitude;
    return xsimd::select (isNumber, xsimd::select (useNearZero, nearZero, far), x);
}

// The lanes that need the whole of tanh: magnitude 0.625 or more, or NaN. Below that tanh is its
// odd polynomial alone, which tanhNearZero computes for a fraction of the cost.
template <class A>
inline xsimd::batch_bool<float, A> needsWholeTanh (xsimd::batch<float, A> x) noexcept
{
    using Floats = xsimd::batch<float, A>;
    using Ints = xsimd::batch<std::int32_t, A>;
    const auto magnitude = xsimd::bitwise_cast<Floats> (xsimd::bitwise_cast<Ints> (x) & 0x7fffffff);
    return !(magnitude < Floats (detail::fromBits (detail::nearZeroLimitBits)));
}

// The same bits as tanh for lanes where needsWholeTanh is clear (with MulAdd Fused, as tanh with
// it); other lanes are meaningless.
template <class A, class MulAdd = Unfused>
inline xsimd::batch<float, A> tanhNearZero (xsimd::batch<float, A> x) noexcept
{
    using Floats = xsimd::batch<float, A>;
    using Ints = xsimd::batch<std::int32_t, A>;
    return xsimd::bitwise_cast<Floats> (xsimd::bitwise_cast<Ints> (detail::tanhNearZero<Floats, MulAdd> (x)) |
                                        (xsimd::bitwise_cast<Ints> (x) & (std::int32_t) 0x80000000u));
}
// The same bits as tanh with the same MulAdd, its constants read from `rows` (TanhTable's rows,
// the vector's width a row, as TanhTable::fill lays them out) where they are used: for a caller
// that would otherwise set up each of them every time it runs, such as a kernel called once a
// block. The operations and their order are tanh's, one for one.
template <class A, class MulAdd = Unfused>
inline xsimd::batch<float, A> tanhFromTable (xsimd::batch<float, A> x, const float* rows) noexcept
{
    using Floats = xsimd::batch<float, A>;
    using Ints = xsimd::batch<std::int32_t, A>;
    using Row = TanhTable::Row;
    const auto c = [rows] (Row row) { return Floats::load_aligned (rows + (int) row * (int) Floats::size); };
    const auto i = [&c] (Row row) { return xsimd::bitwise_cast<Ints> (c (row)); };
    const auto asInts = [] (Floats v) { return xsimd::bitwise_cast<Ints> (v); };
    const auto asFloats = [] (Ints v) { return xsimd::bitwise_cast<Floats> (v); };

    const auto bits = asInts (x);
    const auto sign = bits & i (Row::signMask);
    const auto magnitude = asFloats (bits & i (Row::magnitudeMask));
    const auto ax = detail::lesserOf (magnitude, c (Row::saturation));

    // detail::tanhNearZero.
    const auto z = x * x;
    auto q = c (Row::nearZero0);
    q = MulAdd::mulAdd (q, z, c (Row::nearZero1));
    q = MulAdd::mulAdd (q, z, c (Row::nearZero2));
    q = MulAdd::mulAdd (q, z, c (Row::nearZero3));
    q = MulAdd::mulAdd (q, z, c (Row::nearZero4));
    const auto nearZero = asFloats (asInts (MulAdd::mulAdd (x * z, q, x)) | sign);

    // detail::tanhFarMagnitude and expOfSmallPositive.
    const auto twice = c (Row::two) * ax;
    const auto n = detail::truncated (MulAdd::mulAdd (twice, c (Row::log2e), c (Row::half)));
    const auto nf = detail::toFloat (n);
    auto g = MulAdd::negMulAdd (nf, c (Row::ln2High), twice);
    g = MulAdd::mulAdd (nf, c (Row::ln2Low), g);
    auto p = c (Row::exp0);
    p = MulAdd::mulAdd (p, g, c (Row::exp1));
    p = MulAdd::mulAdd (p, g, c (Row::exp2));
    p = MulAdd::mulAdd (p, g, c (Row::exp3));
    p = MulAdd::mulAdd (p, g, c (Row::exp4));
    p = MulAdd::mulAdd (p, g, c (Row::exp5));
    p = MulAdd::mulAdd (p, g * g, g) + c (Row::one);
    const auto e = p * asFloats ((n + i (Row::exponentBias)) << 23);
    const auto far = asFloats (asInts (c (Row::one) - c (Row::two) / (e + c (Row::one))) | sign);

    const auto useNearZero = magnitude < c (Row::nearZeroLimit);
    const auto isNumber = magnitude == magnitude;
    return xsimd::select (isNumber, xsimd::select (useNearZero, nearZero, far), x);
}
} // namespace VOZIZ_SIMD_TARGET
} // namespace FastMath
