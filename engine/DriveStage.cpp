/*
 * Runs the wet signal through the oversampled drive curve and DC blockers into driven, using the
 * block size and coefficients set in prepare.
 */
#include "engine/DriveStage.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>

void DriveStage::prepare (double sampleRate, int maxBlockSize)
{
    oversampler.prepare (maxBlockSize);
    const auto rate = (float) (sampleRate > 1.0 ? sampleRate : 44100.0);
    // At 44100 Hz r comes to about 0.99858.
    for (auto& blocker : dcBlockers)
        blocker.r = std::exp (-2.0f * juce::MathConstants<float>::pi * 10.0f / rate);
    reset();
}

void DriveStage::reset() noexcept
{
    oversampler.reset();
    for (auto& blocker : dcBlockers)
        blocker.x1 = blocker.y1 = 0.0f;
}

void DriveStage::process (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    const auto drive = ramps.drive.at[0];
    std::uint32_t bits;
    std::memcpy (&bits, &drive, sizeof (bits));
    // The initial curveBits is a NaN pattern that no numeric drive matches, so the first block
    // builds the curve.
    if (bits != curveBits)
    {
        curve = DriveCurve::forDrive (drive);
        curveBits = bits;
    }

    const float* in[] { signals.wet[0], signals.wet[1] };
    oversampler.processAndBlockDc (in, signals.driven, signals.numChannels, signals.numFrames, curve, dcBlockers);
}
