#pragma once

#include <initializer_list>

// Where the stages read and write one chunk: each signal's channel 0 and channel 1 (channel 0
// again in mono), pointing at the chunk's first frame.
struct ChainSignals
{
    float* io[2];     // the host's buffer: the dry input, then the mixed output
    float* wet[2];    // the low-cut input, then the reverb's send and its output
    float* driven[2]; // the drive stage's output
    float* delay[2];  // the tape delay's output
    float* send[2];   // the pre-delayed send, kept to take the reverb's wet part
    int numChannels;  // 1 or 2
    int numFrames;

    // The same signals for `length` frames from frame `start` on.
    ChainSignals part (int start, int length) const noexcept
    {
        auto part = *this;
        for (auto* signal : { &part.io, &part.wet, &part.driven, &part.delay, &part.send })
            for (auto*& channel : *signal)
                channel += start;
        part.numFrames = length;
        return part;
    }
};
