#pragma once

#include "engine/DriveShaper.h"

#include <juce_dsp/juce_dsp.h>

// The drive stage as first written, on juce::dsp::Oversampling: up, the curve on every
// oversampled sample, down. The oracle for DriveOversampler.
class FrameworkDriveStage
{
public:
    explicit FrameworkDriveStage (int maxBlockSize)
    {
        oversampling.initProcessing ((size_t) maxBlockSize);
        oversampling.reset();
    }

    void process (float* const* channels, int numChannels, int numSamples, const DriveCurve& curve) noexcept
    {
        juce::dsp::AudioBlock<float> block (channels, (size_t) numChannels, (size_t) numSamples);
        auto up = oversampling.processSamplesUp (block);

        for (size_t c = 0; c < up.getNumChannels(); ++c)
        {
            auto* data = up.getChannelPointer (c);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                data[i] = curve (data[i]);
        }

        oversampling.processSamplesDown (block);
    }

    juce::dsp::Oversampling<float> oversampling { 2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                  false, true };
};
