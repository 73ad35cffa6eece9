// What the processor linked directly gives, for the host tests to compare the hosted bundles with:
//   voziz_host_reference render <output folder> <rate> <block size> <channels> <setting> <before|after>
//     (parameters set before or after prepareToPlay, as the format delivers them)
//     writes the reference case's output as a raw float file;
//   voziz_host_reference texts <file> <normalised value>...
//     writes each parameter's text for each value, one a line, parameter after parameter.
#include "ReferenceCases.h"

#include "engine/PluginProcessor.h"

namespace
{
// Asks every parameter in turn for the text of every value: with 3 values, the first 3 lines
// belong to parameter 0 and the next 3 to parameter 1. Returns the program's exit code, 0 or 4
// when the file cannot be written.
int writeTexts (const juce::File& file, const juce::Array<float>& values)
{
    QuorvaneSpaceAudioProcessor processor;
    juce::StringArray lines;
    for (auto* parameter : processor.getParameters())
        for (auto v : values)
            lines.add (parameter->getText (v, 1024));
    return file.replaceWithText (lines.joinIntoString ("\n") + "\n") ? 0 : 4;
}
} // namespace

// Exit codes: 0 for success, 2 for bad arguments, 3 when the processor refuses the channel layout,
// 4 when the output cannot be written.
int main (int argc, char** argv)
{
    // Declared before any processor so that JUCE's message manager exists first and is shut down
    // last.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String mode (argc > 1 ? argv[1] : "");

    if (mode == "texts" && argc >= 3)
    {
        juce::Array<float> values;
        for (int i = 3; i < argc; ++i)
            values.add (juce::String (argv[i]).getFloatValue());
        return writeTexts (juce::File (juce::String::fromUTF8 (argv[2])), values);
    }

    if (mode != "render" || argc != 8)
        return 2;

    const juce::File folder (juce::String::fromUTF8 (argv[2]));
    const auto rate = juce::String (argv[3]).getDoubleValue();
    const auto blockSize = juce::String (argv[4]).getIntValue();
    const auto numChannels = juce::String (argv[5]).getIntValue();
    const auto setting = juce::String (argv[6]).getIntValue();
    // Text that is not a number parses as 0, so an unreadable rate or block size is refused here
    // too; a block size of 0 would keep the loops below from advancing.
    if (rate <= 0.0 || blockSize <= 0 || (numChannels != 1 && numChannels != 2) || setting < 0 ||
        setting >= VozizReference::numSettings)
        return 2;

    QuorvaneSpaceAudioProcessor processor;

    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (!processor.setBusesLayout (layout))
        return 3;

    // The settings hold plain values while the host interface takes 0 to 1: delaySync 4 in the
    // range 0 to 8 goes in as 0.5. Values are matched by position, so the processor must list its
    // parameters in the order of the ranges table.
    const auto setParameters = [&processor, setting]
    {
        const auto& parameters = processor.getParameters();
        for (size_t i = 0; i < VozizReference::ranges.size(); ++i)
            parameters[(int) i]->setValueNotifyingHost (
                VozizReference::rangeOf (i).convertTo0to1 (VozizReference::settings[(size_t) setting][i]));
    };

    const auto afterPrepare = juce::String (argv[7]) == "after";
    if (!afterPrepare)
        setParameters();
    processor.prepareToPlay (rate, blockSize);
    if (afterPrepare)
        setParameters();

    {
        juce::AudioBuffer<float> leadIn (numChannels, VozizReference::leadInLength (rate));
        leadIn.clear();
        juce::MidiBuffer none;
        for (int start = 0; start < leadIn.getNumSamples(); start += blockSize)
        {
            // Refers to the lead-in's own samples without copying. At 48 kHz with blocks of 512,
            // the 2880 frames go through as five full blocks and one of 320.
            juce::AudioBuffer<float> block (leadIn.getArrayOfWritePointers(), numChannels, start,
                                            juce::jmin (blockSize, leadIn.getNumSamples() - start));
            processor.processBlock (block, none);
        }
    }

    const auto length = VozizReference::renderLength (rate);
    juce::AudioBuffer<float> output (numChannels, length);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, length - start);
        block.setSize (numChannels, n, false, false, true);
        // The signal is indexed from the start of the render, not of the block, so every block
        // size sees the same input.
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                block.setSample (ch, i, VozizReference::input (ch, start + i, rate));
        processor.processBlock (block, midi);
        for (int ch = 0; ch < numChannels; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }

    folder.createDirectory();
    juce::FileOutputStream stream (VozizReference::outputFile (folder, rate, blockSize, numChannels, setting));
    if (!stream.openedOk())
        return 4;
    // JUCE opens an existing file for appending, so an earlier, perhaps longer, render has to be
    // cut away first.
    stream.setPosition (0);
    stream.truncate();
    for (int ch = 0; ch < numChannels; ++ch)
        stream.write (output.getReadPointer (ch), (size_t) length * sizeof (float));
    return stream.getStatus().wasOk() ? 0 : 4;
}
