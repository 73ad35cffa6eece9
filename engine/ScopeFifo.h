#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

// A single-producer single-consumer feed of mono samples for the editor's scope.
// The audio thread may empty it while the reader is mid-read: instead of moving the reader's
// index, it publishes how many samples it had written, and the reader drops those first.
class ScopeFifo
{
public:
    static constexpr int capacity = 8192;

    // Audio thread: the block folded to mono; what does not fit is dropped.
    void write (const juce::AudioBuffer<float>& block) noexcept;

    // Audio thread: everything written so far counts as gone for the reader.
    void discardAll() noexcept;

    // Reader thread: copies at most maxSamples of the oldest samples and removes them.
    int read (float* destination, int maxSamples) noexcept;

    // Reader thread: samples ready after any pending discard.
    int getNumReady() noexcept;

private:
    void applyPendingDiscard() noexcept;

    juce::AbstractFifo fifo { capacity };
    std::array<float, capacity> buffer {};
    std::uint64_t totalWritten = 0; // audio thread only
    std::atomic<std::uint64_t> discardMark { 0 };
    std::uint64_t totalRead = 0; // reader only
};
