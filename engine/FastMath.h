#pragma once

#include <cstdint>
#include <cstring>

// Branch-free single-precision functions that the compiler can vectorise, for the audio loops.
namespace FastMath
{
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

// e^x for 0 <= x <= 20: x = n·ln 2 + g with |g| <= ln 2 / 2, then a polynomial for e^g.
inline float expOfSmallPositive (float x) noexcept
{
    const auto n = (int) (x * 1.44269504088896341f + 0.5f);
    const auto nf = (float) n;
    auto g = x - nf * 0.693359375f;
    g = g - nf * -2.12194440e-4f;

    auto p = 1.9875691500e-4f;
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
inline float tanhNearZero (float x) noexcept
{
    const auto z = x * x;
    auto q = -5.70498872745e-3f;
    q = q * z + 2.06390887954e-2f;
    q = q * z - 5.37397155531e-2f;
    q = q * z + 1.33314422036e-1f;
    q = q * z - 3.33332819422e-1f;
    return x + x * z * q;
}

// For 0 <= ax <= 10.
inline float tanhFarMagnitude (float ax) noexcept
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
} // namespace FastMath
