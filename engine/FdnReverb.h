#pragma once

#include "engine/DspRecords.h"
#include "engine/RingClear.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Eight modulated delay lines mixed by a Hadamard matrix, fed through four series all-passes.
// processStereo adds the reverb's wet signal to the samples it is given.
class EightChannelFDNReverb
{
public:
    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;
    // Frames the signal loop works out together, at most.
    static constexpr int chunkFrames = 64;

    EightChannelFDNReverb() = default;
    // It keeps pointers into its own buffers.
    EightChannelFDNReverb (const EightChannelFDNReverb&) = delete;
    EightChannelFDNReverb& operator= (const EightChannelFDNReverb&) = delete;

    void prepare (double rate);
    void setSizeAndDamping (float size, float damp);
    void reset();
    // As reset, but the delay lines are cleared by clearSome, prepareSteps and finishClearing:
    // until the clear is done, each processStereo must follow a prepareSteps for its frames (or
    // it finishes the clear first).
    void startReset() noexcept;
    // Zeroes up to `budget` more samples, in the first line still clearing; true once a call
    // finds every line clear.
    bool clearSome (std::size_t budget) noexcept;
    void finishClearing() noexcept;
    bool isClearing() const noexcept { return clearingLines; }
    // Before `steps` frames: zeroes what of the lines their reads reach that the reset has not
    // yet cleared. Returns the samples.
    std::size_t prepareSteps (int steps) noexcept;
    std::uint64_t getSamplesCleared() const noexcept;
    void processStereo (float* left, float* right, int numSamples) noexcept;

    // Freeze's hold: every line's gain `share` of the way from its decay's gain to `gain`, the
    // same for all eight so that the mix through the Hadamard matrix loses nothing (0: as tuned).
    void holdLines (float share, float gain) noexcept;
    // Each of the last `frames` frames' energy (at most a chunk's) written into the lines and
    // leaving them (the samples each line's read passed by, in whole samples), oldest first, as
    // add (written, leaving). Each frame's sums run over the lines in their order.
    template <typename Add>
    void loopEnergies (int frames, Add&& add) const noexcept
    {
        alignas (32) double written[chunkFrames] {}, leaving[chunkFrames] {};
        // The squares of `frames` samples of a line from `slot` on, round its end, added frame by frame.
        const auto addSquares = [frames] (const float* line, int size, int slot, double* sums) noexcept
        {
            for (int k = 0; k < frames;)
            {
                const auto run = std::min (frames - k, size - slot);
                for (int r = 0; r < run; ++r)
                    sums[k + r] += (double) line[slot + r] * (double) line[slot + r];
                k += run;
                slot = 0;
            }
        };
        for (int j = 0; j < numLines; ++j)
        {
            const auto size = lineSize[j];
            auto slot = writePos[j] - frames;
            slot = slot < 0 ? slot + size : slot;
            auto passed = slot - (int) currentDelay[j];
            passed = passed < 0 ? passed + size : passed;
            addSquares (lineStart[j], size, slot, written);
            addSquares (lineStart[j], size, passed, leaving);
        }
        for (int k = 0; k < frames; ++k)
            add (written[k], leaving[k]);
    }

    bool isPrepared() const noexcept { return prepared; }
    int getLineSize (int line) const noexcept { return lineSize[line]; }
    int getDiffuserSize (int diffuser) const noexcept { return diffuserSize[diffuser]; }
    float getTargetDelay (int line) const noexcept { return targetDelay[line]; }
    float getCurrentDelay (int line) const noexcept { return currentDelay[line]; }
    float getLineGain (int line) const noexcept { return lineGain[line]; }

private:
    // The signal loop, built for each instruction set in SimdTargets.
    template <typename Target>
    void processStereoWith (float* left, float* right, int numSamples) noexcept;
    // Apart from processStereo, which then saves no registers for it on its common path.
    [[gnu::cold]] void finishClearingOutOfLine() noexcept;

    bool prepared = false;
    double sampleRate = 48000.0;

    std::vector<float> lines[numLines];
    float* lineStart[numLines] {};
    RingClear clearing[numLines];
    bool clearingLines = false;
    int preparedSteps = 0; // frames processStereo may run while the lines are still clearing
    int lineSize[numLines] {};
    int writePos[numLines] {};
    float currentDelay[numLines] {};
    float targetDelay[numLines] {};
    float lineGain[numLines] {};
    // Each line's gain (or the hold's) times the damping filters' input coefficient and 1/√8,
    // applied before the mix.
    float scaledLineGain[numLines] {};
    float heldShare = 0.0f, heldGain = 1.0f;
    void scaleLineGains() noexcept;
    float delaySmoothing = 0.002f;
    // The lines' one-pole damping and low filters, y = a·x + b·z, z = y: the same coefficients
    // for every line, a state each.
    float dampA = 1.0f, dampB = 0.0f, lowA = 1.0f, lowB = 0.0f;
    alignas (32) float dampZ[numLines] {};
    alignas (32) float lowZ[numLines] {};
    // The shortest line less four samples, at most a chunk and two.
    float shortestLine = 0.0f;

    std::vector<float> diffusers[numDiffusers];
    float* diffuserStart[numDiffusers] {};
    int diffuserSize[numDiffusers] {};
    int diffuserPos[numDiffusers] {};
    float diffusion = 0.58f;

    float lfoPhase = 0.0f;
    float lfoIncrement = 0.0f;
    float modDepth = 24.0f;
    // Sines and cosines of s·step for the frames of a chunk, for the LFO's even phase step they
    // were last worked out for (0: none yet).
    struct ShortAngles
    {
        alignas (32) double sines[chunkFrames] {};
        alignas (32) double cosines[chunkFrames] {};
        float step = 0.0f;
    };
    ShortAngles stepAngles;
};
