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
    const auto tenBits = 0x41200000u;
    const auto ax = fromBits (magnitudeBits < tenBits ? magnitudeBits : tenBits);

    // Near zero 1 - 2/(e^2x + 1) would cancel, so an odd polynomial takes over there.
    const auto xc = fromBits (toBits (ax) | sign);
    const auto z = xc * xc;
    auto q = -5.70498872745e-3f;
    q = q * z + 2.06390887954e-2f;
    q = q * z - 5.37397155531e-2f;
    q = q * z + 1.33314422036e-1f;
    q = q * z - 3.33332819422e-1f;
    const auto nearZero = toBits (xc + xc * z * q) | sign; // the sign mends tanh(-0) = -0

    const auto farMagnitude = 1.0f - 2.0f / (detail::expOfSmallPositive (2.0f * ax) + 1.0f);
    const auto far = toBits (farMagnitude) | sign;

    const auto useNearZero = detail::maskOf (magnitudeBits < 0x3f200000u); // 0.625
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

    if (magnitudeBits < 0x3f200000u)
    {
        const auto z = x * x;
        auto q = -5.70498872745e-3f;
        q = q * z + 2.06390887954e-2f;
        q = q * z - 5.37397155531e-2f;
        q = q * z + 1.33314422036e-1f;
        q = q * z - 3.33332819422e-1f;
        return fromBits (toBits (x + x * z * q) | sign);
    }

    const auto ax = fromBits (magnitudeBits < 0x41200000u ? magnitudeBits : 0x41200000u);
    return fromBits (toBits (1.0f - 2.0f / (detail::expOfSmallPositive (2.0f * ax) + 1.0f)) | sign);
}
} // namespace FastMath
