#pragma once

// Reads and writes of a LinearDelayLine that holds still, a vector at a time where their runs do
// not wrap around the ring: for the stages' kernels, after ChainVectors.h.

#include "engine/ChainVectors.h"
#include "engine/LinearDelayLine.h"

namespace
{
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
} // namespace
