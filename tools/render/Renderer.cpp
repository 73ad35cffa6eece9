/*
 * Streams audio through the processor in blocks, first the input and then silence, so that its
 * delay and reverb can ring out. Each pass applies the parameter changes due at the current
 * sample, shortens the block to end at the next one, reads, processes and passes the result on. A
 * fixed tail goes straight to the output callback, while an automatic tail goes through a holding
 * buffer that releases frames only once they are known to be kept. Positions are absolute frame
 * counts from the start of the render, shared by the changes, the input's end and the last loud
 * sample.
 */
#include "Renderer.h"

#include <algorithm>
#include <cmath>

#include <cstring>

namespace
{
// Gives the processor a constant tempo and a playing transport; the other fields of the position
// stay unset.
class FixedTempoPlayHead : public juce::AudioPlayHead
{
public:
    explicit FixedTempoPlayHead (double tempo) : bpm (tempo) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        return info;
    }

private:
    double bpm;
};

// One channel asks for mono, any other count for stereo, with the same set on input and output.
// Returns whether the processor accepted it.
bool setChannelLayout (QuorvaneSpaceAudioProcessor& processor, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return processor.setBusesLayout (layout);
}

float blockPeak (const juce::AudioBuffer<float>& block, int length)
{
    float peak = 0.0f;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        peak = juce::jmax (peak, block.getMagnitude (ch, 0, length));
    return peak;
}

// One past the last sample of the block at or above the auto tail's threshold, or 0.
int loudEnd (const juce::AudioBuffer<float>& block, int length)
{
    // Scans backwards, so the first hit is the last loud sample, and one loud channel is enough. A
    // length of 0 gives 0.
    for (int i = length; --i >= 0;)
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            if (std::abs (block.getSample (ch, i)) >= autoTailThreshold)
                return i + 1;
    return 0;
}

// Output held back while it may still be trimmed: the quiet stretch after the input's end.
class HeldOutput
{
public:
    HeldOutput (int channels, int capacity) : buffer (channels, capacity) {}

    int size() const { return held; }

    bool append (const juce::AudioBuffer<float>& block, int offset, int length)
    {
        // Refuses the whole piece rather than storing part of it, so the held frames stay
        // contiguous.
        if (held + length > buffer.getNumSamples())
            return false;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, held, block, ch, offset, length);
        held += length;
        return true;
    }

    // Passes the first `count` held frames on, in pieces no longer than `chunk`.
    bool release (int count, int chunk, juce::AudioBuffer<float>& scratch,
                  const std::function<bool (const juce::AudioBuffer<float>&, int)>& emit)
    {
        for (int done = 0; done < count;)
        {
            const auto length = juce::jmin (chunk, count - done);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                scratch.copyFrom (ch, 0, buffer, ch, done, length);
            // A refused piece leaves the held frames as they were, which is harmless because the
            // caller then ends the render.
            if (!emit (scratch, length))
                return false;
            done += length;
        }
        // Closes the gap at the front. The ranges can overlap, hence memmove: with 812 frames held
        // and 100 released, 712 frames move down by 100.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            std::memmove (buffer.getWritePointer (ch), buffer.getReadPointer (ch, count),
                          sizeof (float) * (size_t) (held - count));
        held -= count;
        return true;
    }

private:
    juce::AudioBuffer<float> buffer;
    int held = 0;
};
} // namespace

RenderResult renderStream (QuorvaneSpaceAudioProcessor& processor, AudioInput& input, const RenderSettings& settings,
                           const RenderCallbacks& callbacks)
{
    RenderResult result;
    const auto numChannels = input.getNumChannels();
    const auto sampleRate = input.getSampleRate();
    if (!setChannelLayout (processor, numChannels))
    {
        result.error = "the processor refuses a layout of " + juce::String (numChannels) + " channels";
        return result;
    }

    // Layout, play head and offline mode are all set before prepareToPlay, so the processor
    // prepares under the conditions it will render in.
    std::optional<FixedTempoPlayHead> playHead;
    if (settings.bpm.has_value())
        playHead.emplace (*settings.bpm);
    processor.setPlayHead (playHead ? &*playHead : nullptr);
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, settings.blockSize);

    const auto blockSize = settings.blockSize;
    // For an automatic tail this is only the upper limit: 40 s at 48 kHz is 1,920,000 frames, and
    // the quiet stretch that ends it earlier is 48,000.
    const auto tailFrames =
        (juce::int64) std::llround ((settings.autoTail ? maxAutoTailSeconds : settings.tailSeconds) * sampleRate);
    const auto quietFrames = (juce::int64) std::llround (autoTailQuietSeconds * sampleRate);
    const auto knownLength = input.getLength();

    // The timed changes by the sample they land on, in time order (the order given among equals).
    std::vector<std::pair<juce::int64, const RenderSettings::TimedChange*>> changes;
    // Rounding up picks the first sample at or after the requested time: 0.00001 s at 48 kHz is
    // 0.48 and lands on sample 1. The entries point into settings.changes, which must not change
    // during the render.
    for (const auto& change : settings.changes)
        changes.push_back ({ (juce::int64) std::ceil (change.seconds * sampleRate), &change });
    std::stable_sort (changes.begin(), changes.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    // Names the latest change, so it may be called only when there is at least one.
    const auto pastTheEnd = [&] (juce::int64 renderedFrames)
    {
        return "a change at " + juce::String (changes.back().second->seconds) + " s (--at) is past the end of the " +
               juce::String ((double) renderedFrames / sampleRate, 3) + " s render";
    };
    // With a known length and a fixed tail, a late change is refused before any output is
    // produced. The last frame is the total minus one, hence >=: in a render of 48,000 frames at
    // 48 kHz, a change at 1 s is already too late.
    if (!changes.empty() && knownLength && !settings.autoTail && changes.back().first >= *knownLength + tailFrames)
    {
        result.error = pastTheEnd (*knownLength + tailFrames);
        return result;
    }
    size_t nextChange = 0;

    juce::AudioBuffer<float> block (numChannels, blockSize), scratch (numChannels, blockSize);
    // Before each append, less than the quiet stretch is held, so this capacity has room for the
    // next block with some to spare.
    HeldOutput heldBack (numChannels, settings.autoTail ? (int) quietFrames + 2 * blockSize : 0);
    juce::MidiBuffer midi;

    // Both tail modes deliver through here, so peak and frame count cover what was handed on and
    // not the trimmed tail.
    const auto emit = [&] (const juce::AudioBuffer<float>& samples, int length)
    {
        result.peak = juce::jmax (result.peak, blockPeak (samples, length));
        result.outputFrames += length;
        if (callbacks.onOutput && !callbacks.onOutput (samples, length))
        {
            result.stopped = true;
            return false;
        }
        return true;
    };

    std::optional<juce::int64> inputEnd; // set once the input has run out
    juce::int64 position = 0, lastLoudEnd = 0;
    for (;;)
    {
        // Applies everything due by now, so among changes on the same sample the last one given
        // wins. The next change is then strictly ahead, which keeps the block at least one sample
        // long. With blocks of 512 and a change at 700, the blocks start at 0, 512 and 700.
        for (; nextChange < changes.size() && changes[nextChange].first <= position; ++nextChange)
            if (auto* parameter = processor.apvts.getParameter (changes[nextChange].second->id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (changes[nextChange].second->plainValue));
        // The block ends where the next change lands.
        const auto wanted = nextChange < changes.size()
                                ? (int) juce::jmin ((juce::int64) blockSize, changes[nextChange].first - position)
                                : blockSize;

        block.setSize (numChannels, wanted, false, false, true);
        // Clearing first turns whatever the input does not fill into silence, which is also what
        // feeds the tail.
        block.clear();
        auto fromInput = 0;
        if (!inputEnd)
        {
            fromInput = input.read (block, wanted);
            // A short read marks the end. If the input ends exactly on a block boundary, the next
            // read returns 0 and sets the end to the current position.
            if (fromInput < wanted)
                inputEnd = position + fromInput;
            if (fromInput > 0 && callbacks.onInput)
                callbacks.onInput (block, fromInput);
        }

        const auto length =
            inputEnd ? (int) juce::jmin ((juce::int64) wanted, *inputEnd + tailFrames - position) : wanted;
        if (length <= 0)
            break;
        // Keeps the samples just read while cutting the block to its final length. With 512
        // wanted, 100 read and a tail of 200 frames, the processor gets 300.
        block.setSize (numChannels, length, true, false, true);
        processor.processBlock (block, midi);

        if (!settings.autoTail)
        {
            if (!emit (block, length))
                break;
        }
        else
        {
            if (const auto end = loudEnd (block, length); end > 0)
                lastLoudEnd = position + end;

            // Everything up to the input's end is kept, and the tail up to its last loud sample.
            const auto keepUntil = inputEnd ? juce::jmax (*inputEnd, lastLoudEnd) : position + length;
            // The first held frame sits at position minus the held count. With 300 held at
            // position 1000 that is 700; if a block of 512 is last loud up to 1200, 500 frames are
            // released and 312 stay held.
            const auto releasable = (int) juce::jlimit ((juce::int64) 0, (juce::int64) heldBack.size() + length,
                                                        keepUntil - (position - heldBack.size()));
            if (!heldBack.append (block, 0, length) || !heldBack.release (releasable, blockSize, scratch, emit))
                break;
        }
        position += length;

        if (callbacks.onProgress)
        {
            // With an automatic tail and a known length, the fraction follows the input alone and
            // stays at 1 through the tail. Otherwise the tail counts too: frame 36,000 of 48,000
            // plus a 24,000 tail gives 0.5.
            const auto tailSeconds = inputEnd ? (double) (position - *inputEnd) / sampleRate : 0.0;
            std::optional<double> fraction;
            if (settings.autoTail && knownLength)
                fraction = *knownLength > 0 ? juce::jmin (1.0, (double) position / (double) *knownLength) : 1.0;
            else if (knownLength || inputEnd)
            {
                const auto total = (double) ((inputEnd ? *inputEnd : *knownLength) + tailFrames);
                fraction = total > 0.0 ? juce::jmin (1.0, (double) position / total) : 1.0;
            }
            callbacks.onProgress (fraction, tailSeconds);
        }

        // Quiet at the end of the input counts as well: if its last 0.6 s stay below the
        // threshold, 0.4 s of quiet tail is enough.
        if (settings.autoTail && inputEnd && position >= *inputEnd && position - lastLoudEnd >= quietFrames)
            break;
    }

    if (settings.autoTail && inputEnd && !result.stopped)
        result.tailCutWhileLoud = position - lastLoudEnd < quietFrames && position > *inputEnd;
    // A stream of unknown length, or an automatic tail, ended before a change could land.
    if (nextChange < changes.size() && !result.stopped)
        result.error = pastTheEnd (position);

    // If the output callback stops the render before the input has ended, the position does not
    // yet include the refused block.
    result.inputFrames = inputEnd.value_or (position);
    processor.releaseResources();
    processor.setPlayHead (nullptr);
    return result;
}

juce::AudioBuffer<float> renderThroughProcessor (QuorvaneSpaceAudioProcessor& processor,
                                                 const juce::AudioBuffer<float>& input, double sampleRate,
                                                 const RenderSettings& settings, juce::String& error)
{
    BufferInput source (input, sampleRate);
    juce::AudioBuffer<float> output (input.getNumChannels(), 0);
    int written = 0;
    RenderCallbacks callbacks;
    callbacks.onOutput = [&] (const juce::AudioBuffer<float>& block, int length)
    {
        // Grows by exactly one block each time, so the buffer's length always equals the frames
        // written.
        output.setSize (output.getNumChannels(), written + length, true, false, true);
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.copyFrom (ch, written, block, ch, 0, length);
        written += length;
        return true;
    };
    const auto result = renderStream (processor, source, settings, callbacks);
    // The output is returned even when an error is set, so callers must check the error first.
    error = result.error;
    return output;
}
