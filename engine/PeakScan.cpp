/*
 * Hands the scan to the kernel built for the instruction set that SimdTargets passes in as
 * `target`'s type.
 */
#include "engine/PeakScan.h"

#include "engine/SimdTargets.h"

void PeakScan::largestMagnitudes (const float* const* channels, int numChannels, int numSamples,
                                  std::uint32_t* largest) noexcept
{
    SimdTargets::dispatch ([&] (auto target)
                           { largestMagnitudesWith<decltype (target)> (channels, numChannels, numSamples, largest); });
}
