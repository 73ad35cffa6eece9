#include "engine/ScopeFifo.h"

namespace
{
// Returns how many samples were stored; the rest of the block is dropped.
int writeScopeFifo (juce::AbstractFifo& fifo, float* data, const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    if (numChannels <= 0 || numSamples <= 0)
        return 0;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);

    const auto divisor = (float) numChannels;
    int source = 0;
    const auto fill = [&] (int start, int count)
    {
        for (int i = 0; i < count; ++i, ++source)
        {
            float sum = 0.0f;
            for (int ch = 0; ch < numChannels; ++ch)
                sum += buffer.getSample (ch, source);
            data[start + i] = sum / divisor;
        }
    };

    fill (start1, size1);
    fill (start2, size2);
    fifo.finishedWrite (size1 + size2);
    return size1 + size2;
}
} // namespace

void ScopeFifo::write (const juce::AudioBuffer<float>& block) noexcept
{
    totalWritten += (std::uint64_t) writeScopeFifo (fifo, buffer.data(), block);
}

void ScopeFifo::discardAll() noexcept
{
    discardMark.store (totalWritten, std::memory_order_release);
}

void ScopeFifo::applyPendingDiscard() noexcept
{
    const auto mark = discardMark.load (std::memory_order_acquire);
    if (mark > totalRead)
    {
        const auto count = (int) (mark - totalRead);
        fifo.finishedRead (count);
        totalRead = mark;
    }
}

int ScopeFifo::getNumReady() noexcept
{
    applyPendingDiscard();
    return fifo.getNumReady();
}

int ScopeFifo::read (float* destination, int maxSamples) noexcept
{
    applyPendingDiscard();
    const auto scope = fifo.read (juce::jmin (maxSamples, fifo.getNumReady()));
    int written = 0;
    for (int i = 0; i < scope.blockSize1; ++i)
        destination[written++] = buffer[(size_t) (scope.startIndex1 + i)];
    for (int i = 0; i < scope.blockSize2; ++i)
        destination[written++] = buffer[(size_t) (scope.startIndex2 + i)];
    totalRead += (std::uint64_t) written;
    return written;
}
