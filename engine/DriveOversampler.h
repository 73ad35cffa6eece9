#pragma once

#include "engine/DriveShaper.h"
#include "engine/DspRecords.h"

#include <cstdint>

// The drive stage at twice the rate: what juce::dsp::Oversampling<float> (2 channels, 2x, polyphase
// IIR half-band, normal quality, integer latency) gives with the drive curve applied between its
// up and down calls, without its buffers, within the oracle's tolerance (with fused multiply-adds
// where the instruction set has them). The up-sampling of one frame and the down-sampling of an
// earlier one share the eight lanes of one vector (two of four without AVX), both channels side by
// side, and the curve runs two frames' up-sampled values at a time.
// Real-time safe: process neither allocates nor locks, for any block length.
class DriveOversampler
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int numUpStages = 5;   // three direct, two delayed
    static constexpr int numDownStages = 4; // two direct, two delayed

    DriveOversampler();

    // The work memory is a fixed chunk on the stack, so any block length works and nothing needs
    // sizing; this clears the state, as Oversampling::initProcessing does.
    void prepare (int maxBlockSize);
    void reset() noexcept;

    // Up-samples channels[0..numChannels) by 2, applies curve to every oversampled sample and
    // down-samples in place. With one channel, only channel 0's state advances.
    void process (float* const* channels, int numChannels, int numSamples, const DriveCurve& curve) noexcept;

    // The same from in to out (which may be the same arrays), each channel's down-sampled output then
    // going through its DC blocker blockers[c] on the way out.
    void processAndBlockDc (const float* const* in, float* const* out, int numChannels, int numSamples,
                            const DriveCurve& curve, DcBlocker* blockers) noexcept;

    float getLatencyInSamples() const noexcept { return latency; }

private:
    // The filter and curve loops, built for each instruction set in SimdTargets.
    template <typename Target>
    void processWith (const float* const* in, float* const* out, int numChannels, int numSamples,
                      const DriveCurve& curve, DcBlocker* blockers) noexcept;
    void dispatch (const float* const* in, float* const* out, int numChannels, int numSamples, const DriveCurve& curve,
                   DcBlocker* blockers) noexcept;

    // The sections' states a, b and c, the down-sampler's delayed path held for the next output,
    // and the latency line's previous input and output, lane by lane: 0-3 the up-sampler's {left
    // direct, right direct, left delayed, right delayed}, 4-7 the down-sampler's. The down half
    // runs at half scale (halving is exact), so that the sum of its two paths is their mean.
    static constexpr int numWideStates = 6;
    alignas (32) float wideState[numWideStates][8] {};
    // The coefficients a, b, c and the latency line's alpha in the same lanes, fixed at construction.
    alignas (32) float coefficients[4][8] {};
    // tanh's constants for eight-lane vectors (FastMath::TanhTable), fixed at construction.
    alignas (32) float tanhRows[FastMath::TanhTable::numRows][8] {};
    // Work memory of each block: the ring of shaped frames, after a row that is read but never used.
    alignas (32) float ringMemory[8 + 64] {};
    // The curve's tanh of its bias for the last bias seen: it moves only with the drive.
    std::uint32_t knownBiasBits = 0;
    float biasTanh = 0.0f;
    bool biasKnown = false;

    bool compensatesFraction = false;
    float latency = 0.0f;
};
