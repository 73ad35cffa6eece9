#pragma once

#include "engine/DriveShaper.h"

// The drive stage at twice the rate in one pass: juce::dsp::Oversampling<float> (2 channels, 2x,
// polyphase IIR half-band, normal quality, integer latency) up, the drive curve on every
// oversampled sample, then down, with the same bits as that object and the curve applied
// between its up and down calls. Both channels run side by side so their filter chains overlap.
class DriveOversampler
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int numUpStages = 5;   // three direct, two delayed
    static constexpr int numDownStages = 4; // two direct, two delayed

    DriveOversampler();

    // Nothing is buffered between the stages, so any block length works; this clears the state
    // like Oversampling::initProcessing does.
    void prepare (int maxBlockSize);
    void reset() noexcept;

    // Up-samples channels[0..numChannels) by 2, applies curve to every oversampled sample and
    // down-samples in place. With one channel, only channel 0's state advances.
    void process (float* const* channels, int numChannels, int numSamples, const DriveCurve& curve) noexcept;

    float getLatencyInSamples() const noexcept { return latency; }

private:
    struct ChannelState
    {
        float up[numUpStages] {};
        float down[numDownStages] {};
        float downDelay = 0.0f;  // the delayed path's output held for the next output sample
        float thiranLast = 0.0f; // the latency delay line's previous input
        float thiranOut = 0.0f;  // and its previous output
    };

    float upCoefficients[numUpStages] {};
    float downCoefficients[numDownStages] {};
    float thiranAlpha = 0.0f;
    bool compensatesFraction = false;
    float latency = 0.0f;

    ChannelState state[maxChannels];
};
