#pragma once

#include "engine/DriveShaper.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

// The drive stage as first written, on juce::dsp::Oversampling: up, the curve on every
// oversampled sample, down. In float it is the literal form of DriveOversampler, in double the
// same equations in double precision.
template <typename T>
class BasicFrameworkDriveStage
{
public:
    explicit BasicFrameworkDriveStage (int maxBlockSize)
    {
        oversampling.initProcessing ((size_t) maxBlockSize);
        oversampling.reset();
    }

    template <typename Curve>
    void process (T* const* channels, int numChannels, int numSamples, const Curve& curve) noexcept
    {
        juce::dsp::AudioBlock<T> block (channels, (size_t) numChannels, (size_t) numSamples);
        auto up = oversampling.processSamplesUp (block);

        for (size_t c = 0; c < up.getNumChannels(); ++c)
        {
            auto* data = up.getChannelPointer (c);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                data[i] = curve (data[i]);
        }

        oversampling.processSamplesDown (block);
    }

    juce::dsp::Oversampling<T> oversampling { 2, 1, juce::dsp::Oversampling<T>::filterHalfBandPolyphaseIIR, false,
                                              true };
};

using FrameworkDriveStage = BasicFrameworkDriveStage<float>;

// The drive curve with the library tanh, m·(tanh(k·x + b) − tanh(b)), in any sample type.
template <typename T>
struct LiteralDriveCurve
{
    explicit LiteralDriveCurve (float drive) :
        k ((T) 1 + (T) 2.5L * (T) drive), b ((T) 0.18L * (T) drive), m ((T) 1 / ((T) 1 + (T) 0.65L * (T) drive)),
        t (std::tanh (b))
    {
    }

    T operator() (T x) const noexcept { return m * (std::tanh (k * x + b) - t); }

    T k, b, m, t;
};
