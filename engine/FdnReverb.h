#pragma once

#include "engine/DspRecords.h"
#include "engine/PiecewiseClear.h"

#include <cstddef>
#include <limits>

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
    // As reset, but the delay lines are cleared by clearSome and finishClearing, which must
    // have completed before the next processStereo.
    void startReset() noexcept;
    bool clearSome (std::size_t budget) noexcept { return clearing.clearSome (lines, budget); }
    void finishClearing() noexcept { clearing.finish (lines); }
    bool isClearing() const noexcept { return clearing.isPending(); }
    void processStereo (float* left, float* right, int numSamples) noexcept;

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
    PiecewiseClear clearing;
    // Line by line in arrays, as the signal loop loads them: one vector for all eight lines.
    alignas (32) int lineSize[numLines] {};
    alignas (32) int writePos[numLines] {};
    alignas (32) float currentDelay[numLines] {};
    alignas (32) float targetDelay[numLines] {};
    float lineGain[numLines] {};
    float delaySmoothing = 0.002f;
    // The one-pole damping and low filters of the lines: y = a·x + b·z, z = y.
    alignas (32) float dampA[numLines] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    alignas (32) float dampB[numLines] {};
    alignas (32) float dampZ[numLines] {};
    alignas (32) float lowA[numLines] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    alignas (32) float lowB[numLines] {};
    alignas (32) float lowZ[numLines] {};

    std::vector<float> diffusers[numDiffusers];
    float* diffuserStart[numDiffusers] {};
    alignas (16) int diffuserSize[numDiffusers] {};
    alignas (16) int diffuserPos[numDiffusers] {};
    float diffusion = 0.58f;

    float lfoPhase = 0.0f;
    float lfoIncrement = 0.0f;
    float modDepth = 24.0f;
    // Sine and cosine of s·step for the frames of a chunk, for the LFO's even phase step they were
    // last worked out for (-1: none yet).
    double stepSines[chunkFrames] {};
    double stepCosines[chunkFrames] {};
    float tabledStep = -1.0f;
    // The LFO's even phase step for the binade (its biased exponent, 0: none) and chunk length it
    // was last worked out for, and where that binade ends.
    int steppedBinade = 0;
    int steppedFrames = 0;
    float binadeStep = 0.0f;
    float steppedBinadeEnd = 0.0f;
    // Sine and cosine of the LFO phase at the start of a chunk, for the phases the next chunks
    // start at (NaN: none yet). They depend on the phase alone.
    static constexpr int anchorsAhead = 4;
    float anchorPhases[anchorsAhead] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::quiet_NaN() };
    alignas (32) double anchorSines[anchorsAhead] {};
    alignas (32) double anchorCosines[anchorsAhead] {};

    // Worked out when the lines are sized or tuned, not on every call: the shortest line less
    // four samples (at most a chunk and two), whether all damping filters share their input
    // coefficient, and each line's gain, its gain times that coefficient and 1/√8, and its damping
    // input coefficient, each repeated across a row as wide as the widest vector.
    static constexpr int rowLength = 8;
    float shortestLine = 0.0f;
    bool sameDampingInput = true;
    alignas (32) float lineGainRows[numLines][rowLength] {};
    alignas (32) float scaledLineGainRows[numLines][rowLength] {};
    alignas (32) float dampInputRows[numLines][rowLength] {};
};
