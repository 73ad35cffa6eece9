#pragma once

#include "engine/DspRecords.h"
#include "engine/LinearDelayLine.h"
#include "engine/StateVariableFilter.h"

#include <cstdint>

// The processor's per-sample passes around the drive and the reverb, on plain arrays, built for
// each instruction set in SimdTargets (ChainPassKernel.h). Both channels' recursions share the
// lanes of one vector; everything without a recursion runs across time.
namespace ChainPasses
{
// The most frames the chunk passes take per call.
constexpr int chunkFrames = 64;

// Each channel's largest magnitude, as its bits, into largest[c]: non-negative floats order as
// their bits do, and NaN and infinity lie above every finite magnitude.
void largestMagnitudes (const float* const* channels, int numChannels, int numSamples, std::uint32_t* largest) noexcept;

template <typename Target>
void largestMagnitudesWith (const float* const* channels, int numChannels, int numSamples,
                            std::uint32_t* largest) noexcept;

// The wet chain's input held within +-limit, then the low cut (a high-pass): input[c] into
// output[c] for one or two channels. With one channel only channel 0's filter state advances.
void inputAndLowCut (const float* const* input, float* const* output, int numChannels, int numSamples, float limit,
                     StateVariableFilter& filter) noexcept;

template <typename Target>
void inputAndLowCutWith (const float* const* input, float* const* output, int numChannels, int numSamples, float limit,
                         StateVariableFilter& filter) noexcept;

// Frames start .. start + length of the tape delay, the reverb send and its pre-delay, taken in
// chunks of chunkFrames. The buffers' pointers are where frame 0 lies; channel 1's repeat
// channel 0's in mono, where one line runs.
struct TapeChunk
{
    const float* driven[2]; // the drive stage's output, the delay's input
    float* delayOut[2];     // the delay's output
    float* send[2];         // the pre-delayed reverb send
    float* keptSend[2];     // and a copy of it for the wet sum
    // The ramps' values for each frame of a chunk; times and preDelays in samples. A call takes
    // more than chunkFrames frames only while every ramp holds still: each chunk then reads the
    // same values.
    const float *mixes, *feedbacks, *pingPongs, *times, *sends, *preDelays;
    bool steadyTime, steadyPreDelay; // whether those two hold still over the call
    float width;                     // the cross-feed, 0 .. 1
    float loudThreshold;             // a write above this counts as loud
    int start, length;
};

// What the tape delay and the pre-delay carry from call to call, in place.
struct TapeState
{
    LinearDelayLine* tape;
    LinearDelayLine* preDelay;
    OnePole* lowTrack; // the repeats' 110 Hz one-poles, one a channel
    OnePole* topCut;   // and their 5500 Hz ones
};

// The last frame (counted from frame 0) that wrote a loud sample into the tape line, or -1.
int tapeDelaySendAndPreDelay (const TapeChunk& chunk, TapeState& state, bool stereo) noexcept;

template <typename Target>
int tapeDelaySendAndPreDelayWith (const TapeChunk& chunk, TapeState& state, bool stereo) noexcept;

// Frames start .. start + length, at most chunkFrames of them, of the wet sum and the output
// stage: the reverb's wet part (its output less the send it heard) plus the delay return, width
// (stereo), high cut and the ducked mix with the dry input in `out`, under the soft clip. As in
// TapeChunk, the pointers are where frame 0 lies and channel 1's repeat channel 0's in mono.
struct OutputChunk
{
    const float* reverb[2];
    const float* send[2];
    const float* delay[2];
    float* out[2];
    // The ramps' values for each frame of the chunk; widths only in stereo.
    const float *returns, *widths, *wets, *drys;
    int start, length;
};

// What the output stage carries from call to call, in place.
struct OutputState
{
    OnePole* sideLow;
    StateVariableFilter* highCut;
    float* envelope;
    float attack, release;
    float depth, range; // the ducking's depth in dB (0 or below) and its gain range
    float reduction;    // the deepest reduction so far, in dB
};

void wetSumAndOutput (const OutputChunk& chunk, OutputState& state, bool stereo) noexcept;

template <typename Target>
void wetSumAndOutputWith (const OutputChunk& chunk, OutputState& state, bool stereo) noexcept;
} // namespace ChainPasses
