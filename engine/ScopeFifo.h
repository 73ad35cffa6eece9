#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

// A single-producer single-consumer feed of mono samples for the editor's scope; at most
// capacity - 1 samples wait in it.
//
// Positions count every sample ever written or read, so they never wrap. The audio thread may
// empty the feed while the reader is mid-read: it publishes how many samples it had written
// (the discard mark) and at once treats the feed as empty, writing over the discarded slots.
// The reader counts what it finds below the mark as gone; slots are atomic so that a read racing
// with such a write is only stale, and a read that was overtaken by a discard is dropped.
//
// Beside the samples the feed keeps the largest magnitude of any channel, before folding, for the
// level meters. It is only measured while someone takes it: a reader asks for the next
// peakWindow frames at every take, so without an open window a write costs no extra pass.
class ScopeFifo
{
public:
    static constexpr int capacity = 8192;

    // Audio thread: the block folded to mono; what does not fit is dropped. Inline up to the
    // space check: while nothing drains the feed it is full, and that is all a write costs.
    void write (const juce::AudioBuffer<float>& block) noexcept
    {
        const auto numSamples = block.getNumSamples();
        if (block.getNumChannels() <= 0 || numSamples <= 0)
            return;

        const auto seen = framesSeen.load (std::memory_order_relaxed);
        framesSeen.store (seen + (std::uint64_t) numSamples, std::memory_order_relaxed);
        if (seen < peakWantedUntil.load (std::memory_order_relaxed))
            notePeak (block);

        // The reader frees slots by moving its position; a discard frees all of them at once.
        const auto written = writePosition.load (std::memory_order_relaxed);
        const auto freed =
            std::max (readPosition.load (std::memory_order_acquire), discardMark.load (std::memory_order_relaxed));
        const auto space = (std::uint64_t) (capacity - 1) - (written - freed);
        const auto count = (int) std::min ((std::uint64_t) numSamples, space);
        if (count > 0)
            writeFolded (block, written, count);
    }

    // Audio thread: everything written so far counts as gone, for the reader and for the
    // writer's free space.
    void discardAll() noexcept;

    // Reader thread: copies at most maxSamples of the oldest samples and removes them.
    int read (float* destination, int maxSamples) noexcept;

    // Reader thread: samples ready after any pending discard.
    int getNumReady() const noexcept;

    // Frames after a take for which the writer keeps measuring the peak (1.4 s at 48 kHz; well
    // over a meter's tick at any rate).
    static constexpr std::uint64_t peakWindow = 1 << 16;

    // Meter thread: the largest sample magnitude written since the last take (0 when none), and
    // asks for the next peakWindow frames to be measured. Non-finite samples read as infinite.
    float takePeak() noexcept;

private:
    void notePeak (const juce::AudioBuffer<float>& block) noexcept;

    // The first `count` frames of the block, folded, from position `written` on.
    void writeFolded (const juce::AudioBuffer<float>& block, std::uint64_t written, int count) noexcept;

    static std::size_t slotOf (std::uint64_t position) noexcept { return (std::size_t) (position % capacity); }

    std::array<std::atomic<float>, capacity> buffer {};
    std::atomic<std::uint64_t> writePosition { 0 }; // written by the audio thread only
    std::atomic<std::uint64_t> discardMark { 0 };   // written by the audio thread only
    std::atomic<std::uint64_t> readPosition { 0 };  // written by the reader only

    std::atomic<float> peak { 0.0f };
    std::atomic<std::uint64_t> framesSeen { 0 };               // written by the audio thread only
    std::atomic<std::uint64_t> peakWantedUntil { peakWindow }; // written by the meter only
};
