#include "Renderer.h"

namespace
{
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

// Where the auto tail ends: one quiet second after the last loud sample, or at the limit.
struct AutoTailTracker
{
    juce::int64 lastLoudEnd = 0; // one past the last sample at or above the threshold
    juce::int64 quietSamplesNeeded = 0;

    void add (const juce::AudioBuffer<float>& block, int length, juce::int64 blockStart)
    {
        for (int i = length; --i >= 0;)
        {
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
            {
                if (std::abs (block.getSample (ch, i)) >= autoTailThreshold)
                {
                    lastLoudEnd = juce::jmax (lastLoudEnd, blockStart + i + 1);
                    return;
                }
            }
        }
    }

    bool finished (juce::int64 processed) const { return processed - lastLoudEnd >= quietSamplesNeeded; }
};
} // namespace

juce::AudioBuffer<float> renderThroughProcessor (QuorvaneSpaceAudioProcessor& processor,
                                                 const juce::AudioBuffer<float>& input, double sampleRate,
                                                 const RenderSettings& settings,
                                                 const std::function<void (double)>& progress, juce::String& error)
{
    const auto numChannels = input.getNumChannels();
    if (!setChannelLayout (processor, numChannels))
    {
        error = "the processor refuses a layout of " + juce::String (numChannels) + " channels";
        return {};
    }

    std::optional<FixedTempoPlayHead> playHead;
    if (settings.bpm.has_value())
        playHead.emplace (*settings.bpm);
    processor.setPlayHead (playHead ? &*playHead : nullptr);
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, settings.blockSize);

    const auto inputLength = input.getNumSamples();
    const auto tailSeconds = settings.autoTail ? maxAutoTailSeconds : settings.tailSeconds;
    const auto maxLength = inputLength + (int) std::llround (tailSeconds * sampleRate);

    juce::AudioBuffer<float> output (numChannels, maxLength);
    juce::AudioBuffer<float> block (numChannels, settings.blockSize);
    juce::MidiBuffer midi;
    AutoTailTracker tracker { 0, (juce::int64) std::llround (autoTailQuietSeconds * sampleRate) };

    int position = 0;
    while (position < maxLength)
    {
        const auto length = juce::jmin (settings.blockSize, maxLength - position);
        block.setSize (numChannels, length, false, false, true);
        block.clear();
        const auto fromInput = juce::jlimit (0, length, inputLength - position);
        for (int ch = 0; ch < numChannels && fromInput > 0; ++ch)
            block.copyFrom (ch, 0, input, ch, position, fromInput);

        processor.processBlock (block, midi);

        for (int ch = 0; ch < numChannels; ++ch)
            output.copyFrom (ch, position, block, ch, 0, length);
        if (settings.autoTail && blockPeak (block, length) >= autoTailThreshold)
            tracker.add (block, length, position);
        position += length;

        if (progress)
            progress ((double) position / (double) maxLength);
        if (settings.autoTail && position >= inputLength && tracker.finished (position))
            break;
    }

    processor.releaseResources();
    processor.setPlayHead (nullptr);

    if (settings.autoTail)
    {
        const auto end = (int) juce::jlimit ((juce::int64) inputLength, (juce::int64) position, tracker.lastLoudEnd);
        output.setSize (numChannels, end, true, false, true);
    }
    return output;
}
