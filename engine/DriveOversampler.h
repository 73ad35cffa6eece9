#pragma once

#include "engine/DriveShaper.h"
#include "engine/DspRecords.h"

#include <cstdint>

// The drive stage at twice the rate: what juce::dsp::Oversampling<float> (2 channels, 2x, polyphase
// IIR half-band, normal quality, integer latency) gives with the drive curve applied between its
// up and down calls, without its buffers: bit for bit in the baseline build, with fused
// multiply-adds in the AVX2 one. Both channels' filter paths share the lanes of one vector (in
// AVX2 the up and the down filter share one eight-lane vector), and the curve runs a vector of
// oversampled values at a time.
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
    // The four-lane form, rounding as the framework's code does: the baseline build's.
    template <typename Target>
    void processNarrow (const float* const* in, float* const* out, int numChannels, int numSamples,
                        const DriveCurve& curve, DcBlocker* blockers) noexcept;
    // The eight-lane form the AVX2 build takes.
    template <typename Target>
    void processWide (const float* const* in, float* const* out, int numChannels, int numSamples,
                      const DriveCurve& curve, DcBlocker* blockers) noexcept;
    // Its stereo blocks once the states are in place (see packWideState).
    template <typename Target>
    void processWideStereo (const float* const* in, float* const* out, int numSamples, const DriveCurve& curve,
                            DcBlocker* blockers) noexcept;
    // The rest: brings the states into the layout the block starts from and the curve's tanh of its
    // bias up to date first, out of line so that the common stereo call keeps no registers.
    template <typename Target>
    [[gnu::noinline]] void settleAndProcessWide (const float* const* in, float* const* out, int numChannels,
                                                 int numSamples, const DriveCurve& curve, DcBlocker* blockers) noexcept;
    // Its mono blocks, which run in chunks.
    template <typename Target>
    void processWideMono (const float* in, float* out, int numSamples, const DriveCurve& curve,
                          DcBlocker* blockers) noexcept;

    struct ChannelState
    {
        float up[numUpStages] {};
        float down[numDownStages] {};
        float downDelay = 0.0f;  // the delayed path's output held for the next output sample
        float thiranLast = 0.0f; // the latency delay line's previous input
        float thiranOut = 0.0f;  // and its previous output
    };

    // The eight-lane form's states in its own layout (see processWide): kept there between stereo
    // blocks, so that a short block does not gather and scatter them. `state` is stale while
    // wideStateCurrent is set.
    void packWideState (bool stereo) noexcept;
    void unpackWideState (int numChannels) noexcept;

    static constexpr int numWideStates = 6; // the sections a, b, c, the delay, the latency line's two
    // Then the stereo kernel's ring of shaped frames, work memory of each block: a row that is never
    // written, then sixteen frames of four values.
    static constexpr int numWideRingRows = 9;
    alignas (32) float wideState[numWideStates + numWideRingRows][8] {};
    bool wideStateCurrent = false;
    // The eight-lane coefficients a, b, c and the latency line's alpha, then the curve's tanh
    // constants (FastMath::TanhTable), fixed at construction.
    alignas (32) float wideCoefficients[4 + FastMath::TanhTable::numRows][8] {};
    // The curve's tanh of its bias for the last bias seen: it moves only with the drive.
    std::uint32_t wideBiasBits = 0;
    float wideBiasTanh = 0.0f;
    bool wideBiasKnown = false;

    float upCoefficients[numUpStages] {};
    float downCoefficients[numDownStages] {};
    float thiranAlpha = 0.0f;
    bool compensatesFraction = false;
    float latency = 0.0f;

    ChannelState state[maxChannels];
};
