#include "engine/ScopeFifo.h"

#include <algorithm>
#include <cmath>
#include <limits>

void ScopeFifo::writeFolded (const juce::AudioBuffer<float>& block, std::uint64_t written, int count) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto divisor = (float) numChannels;
    for (int i = 0; i < count; ++i)
    {
        float sum = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            sum += block.getSample (ch, i);
        // Released one by one: a reader that sees one of these samples in a slot it is copying
        // also sees the discard mark that allowed it there (free on x86, cheap elsewhere).
        buffer[slotOf (written + (std::uint64_t) i)].store (sum / divisor, std::memory_order_release);
    }
    writePosition.store (written + (std::uint64_t) count, std::memory_order_release);
}

void ScopeFifo::discardAll() noexcept
{
    discardMark.store (writePosition.load (std::memory_order_relaxed), std::memory_order_release);
}

int ScopeFifo::getNumReady() const noexcept
{
    // The written count first: the mark read after it is at least the one in force when those
    // samples were written, so the count never exceeds the writer's bound.
    const auto written = writePosition.load (std::memory_order_acquire);
    const auto mark = discardMark.load (std::memory_order_acquire);
    const auto from = std::max (readPosition.load (std::memory_order_relaxed), mark);
    return (int) (written - std::min (from, written));
}

int ScopeFifo::read (float* destination, int maxSamples) noexcept
{
    if (destination == nullptr || maxSamples <= 0)
        return 0;

    const auto written = writePosition.load (std::memory_order_acquire); // first, as in getNumReady
    const auto mark = discardMark.load (std::memory_order_acquire);
    const auto from = std::max (readPosition.load (std::memory_order_relaxed), mark);
    const auto count = (int) std::min ((std::uint64_t) maxSamples, written - std::min (from, written));

    for (int i = 0; i < count; ++i)
        destination[i] = buffer[slotOf (from + (std::uint64_t) i)].load (std::memory_order_acquire);

    // A discard published meanwhile may have let the writer reuse the slots below its mark: those
    // samples are gone, and what was copied from them is dropped. Slots at or above the newest
    // mark cannot have been written over, as the writer never runs a whole capacity ahead of it.
    const auto newestMark = discardMark.load (std::memory_order_acquire);
    const auto end = from + (std::uint64_t) count;
    auto kept = count;
    if (newestMark > from)
    {
        const auto dropped = (int) std::min ((std::uint64_t) count, newestMark - from);
        std::copy (destination + dropped, destination + count, destination);
        kept = count - dropped;
    }

    readPosition.store (std::max (end, newestMark), std::memory_order_release);
    return kept;
}

void ScopeFifo::notePeak (const juce::AudioBuffer<float>& block) noexcept
{
    auto largest = 0.0f;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const auto range =
            juce::FloatVectorOperations::findMinAndMax (block.getReadPointer (ch), block.getNumSamples());
        const auto magnitude = std::max (-range.getStart(), range.getEnd());
        // Not finite (an infinity, or a NaN where the search passes one on): an overload.
        largest = magnitude <= std::numeric_limits<float>::max() ? std::max (largest, magnitude)
                                                                 : std::numeric_limits<float>::infinity();
    }

    auto previous = peak.load (std::memory_order_relaxed);
    while (largest > previous && !peak.compare_exchange_weak (previous, largest, std::memory_order_relaxed))
    {
    }
}

float ScopeFifo::takePeak() noexcept
{
    peakWantedUntil.store (framesSeen.load (std::memory_order_relaxed) + peakWindow, std::memory_order_relaxed);
    return peak.exchange (0.0f, std::memory_order_relaxed);
}
