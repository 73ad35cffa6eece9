#pragma once

#include <algorithm>
#include <cstdint>

// One ramped value's samples for a chunk of frames, as the stages read them.
struct RampValues
{
    static constexpr int maxFrames = 64;

    alignas (32) float at[maxFrames] {};
    // At rest: every entry holds the ramp's resting value, so the values serve any length.
    bool holding = false;
    std::uint32_t heldBits = 0; // the resting value's bits, for telling when it moves

    // Zero over the first `frames` frames: a ramp moves one way within a chunk, so its ends tell.
    bool zeroOver (int frames) const noexcept
    {
        return at[0] == 0.0f && (holding || frames < 1 || at[std::min (frames, maxFrames) - 1] == 0.0f);
    }
};

// Every ramped value the stages read for the next chunk of frames, filled once a chunk by the
// processor from its ramp table and passed to each stage by reference. A chunk is at most
// RampValues::maxFrames long unless `held`, when one chunk may take a whole block.
struct ChainRamps
{
    static constexpr int maxFrames = RampValues::maxFrames;

    RampValues drive;       // 0 .. 1, one value for the whole block
    RampValues delayTime;   // in samples
    RampValues delayMix;    // the delay's level in its own output
    RampValues feedback;    // 0 .. 0.9
    RampValues pingPong;    // 0 or 1 at rest
    RampValues serialSend;  // how much of the delay the reverb hears: 1 serial, 0 parallel
    RampValues preDelay;    // in samples
    RampValues delayReturn; // the delay's level in the wet sum
    RampValues width;       // stereo width of the wet sum
    RampValues wet;         // the wet bus's gain in the mix
    RampValues dryGain;     // the dry input's gain in the mix (0 with the dry killed)
    RampValues wow;         // the tape's wow depth, 0 .. 1
    RampValues flutter;     // and its flutter depth
    RampValues freeze;      // how far the wet chain is frozen: 0 off, 1 held
    bool held = false;      // every ramp at rest
};
