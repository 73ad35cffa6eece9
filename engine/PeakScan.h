#pragma once

#include <cstdint>

// The scan of the host's input that finds its peak and any non-finite sample in one pass.
namespace PeakScan
{
// Each channel's largest magnitude, as its bits, into largest[c]: non-negative floats order as
// their bits do, and NaN and infinity lie above every finite magnitude.
void largestMagnitudes (const float* const* channels, int numChannels, int numSamples, std::uint32_t* largest) noexcept;

template <typename Target>
void largestMagnitudesWith (const float* const* channels, int numChannels, int numSamples,
                            std::uint32_t* largest) noexcept;
} // namespace PeakScan
