/*
 * Finds each channel's largest magnitude by clearing the samples' sign bits and comparing what is
 * left as integers, so that NaN and infinity come out on top instead of getting lost in float
 * comparisons. Channels go in pairs to `scan`, which keeps a vector of running maxima for each of
 * the two. `largestLanes` then reduces both vectors to one value each, and `magnitude` handles the
 * samples left after the last full vector.
 */
#pragma once

// PeakScan's kernel, built for each instruction set by StageKernels.cpp and StageKernelsAvx2.cpp.

#include "engine/ChainVectors.h"
#include "engine/PeakScan.h"

template <typename Target>
void PeakScan::largestMagnitudesWith (const float* const* channels, int numChannels, int numSamples,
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
        // The copy reads the bits without breaking the aliasing rules. With the sign gone, -1.0f
        // (0xbf800000) becomes 0x3f800000, never negative, so signed comparisons order the results
        // correctly.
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
        // Each half now belongs to one channel. Swapping pairs and then neighbours inside the
        // halves, never across them, spreads the channel's maximum over its four lanes: {3, 9, 4,
        // 1} becomes {4, 9, 4, 9}, then all 9.
        x = larger (x, moved (x, xsimd::batch_constant<Index, 2, 3, 0, 1, 6, 7, 4, 5> {}));
        x = larger (x, moved (x, xsimd::batch_constant<Index, 1, 0, 3, 2, 5, 4, 7, 6> {}));
#else
        // With four lanes a half is just two, so one swap of neighbours after this fold is enough.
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
        // Zero is the smallest magnitude, and also the result when there are no samples.
        auto firstLargest = Ints (0), secondLargest = Ints (0);
        int i = 0;
        for (; i + lanes <= numSamples; i += lanes)
        {
            // Loaded unaligned, as the processor may pass a chunk that starts partway into the
            // host's buffer.
            firstLargest = xsimd::max (firstLargest, xsimd::bitwise_cast<Ints> (Floats::load_unaligned (first + i)) &
                                                         Ints (0x7fffffff));
            secondLargest = xsimd::max (secondLargest, xsimd::bitwise_cast<Ints> (Floats::load_unaligned (second + i)) &
                                                           Ints (0x7fffffff));
        }
        std::int32_t firstBits, secondBits;
        largestLanes (firstLargest, secondLargest, firstBits, secondBits);
        // The mask gives the remainder because `lanes` is a power of two: of 13 samples at eight
        // lanes, 13 & 7 = 5 are left, from i = 8 on.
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
        // With three channels the last round writes largest[2] alone; the caller need not have
        // room for a fourth.
        if (c + 1 < numChannels)
            largest[c + 1] = bits[1];
    }
}
