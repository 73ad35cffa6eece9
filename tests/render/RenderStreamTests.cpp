// The render tool's streaming parts in process: WAV reading and writing against JUCE's own,
// RF64, the block-by-block render against a plain processor loop, the automatic tail's end.
#include "AudioFiles.h"
#include "FdStreams.h"
#include "HeaderFields.h"
#include "Plotter.h"
#include "Renderer.h"
#include "WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// Full-scale and beyond, tiny values and a sine: what the conversions round differently.
juce::AudioBuffer<float> awkwardSignal (int channels, int length)
{
    juce::AudioBuffer<float> buffer (channels, length);
    // The fixed seed gives the same signal on each call with the same arguments. The random part
    // lies in [-1.1, 1.1), so some of it passes full scale and the integer formats have to clip.
    juce::Random random (7);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i,
                              i < 6 ? std::array<float, 6> { 1.0f, -1.0f, 1.5f, -1.5f, 1.0e-9f, -0.99999f }[(size_t) i]
                              : i % 3 ? random.nextFloat() * 2.2f - 1.1f
                                      : 0.7f * std::sin (0.01f * (float) i * (float) (ch + 1)));
    return buffer;
}

juce::MemoryBlock writeWithJuce (const juce::AudioBuffer<float>& buffer, double rate, int bits)
{
    // The inner scope destroys the writer, and with it the stream it owns, before the block is
    // returned. That is when the header gets its final sizes and the block is trimmed to the bytes
    // written.
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat format;
        auto* stream = new juce::MemoryOutputStream (block, false);
        // JUCE writes 32-bit WAV as floating point, so 1.5 survives there, while 16 and 24 bits
        // clip it to full scale.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream, rate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    return block;
}

juce::AudioBuffer<float> readWithJuce (const juce::MemoryBlock& bytes)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    // The empty buffer has no channels, so against a real signal expectIdentical() fails at its
    // first check.
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// Reads the whole stream through WavFiles::Reader in small uneven pieces.
juce::AudioBuffer<float> readWithOurs (const juce::MemoryBlock& bytes, std::optional<juce::int64>* frames = nullptr)
{
    juce::MemoryInputStream stream (bytes, false);
    // Reader::open() takes the first 12 bytes (container id, size, form type) from its caller and
    // goes on with the stream just behind them.
    juce::MemoryBlock head (12);
    stream.read (head.getData(), 12);
    juce::String error;
    auto reader = WavFiles::Reader::open (stream, head, error);
    EXPECT_NE (reader, nullptr) << error;
    if (reader == nullptr)
        return {};
    if (frames != nullptr)
        *frames = reader->getFormat().frames;

    // 37 divides neither 1000 nor 1001, so the last read of such a signal comes back short: 1001 =
    // 27 * 37 + 2.
    juce::AudioBuffer<float> all (reader->getFormat().channels, 0), piece (reader->getFormat().channels, 37);
    // Zero or less ends the loop. If the reader stops early, the missing frames show up as a
    // length mismatch in expectIdentical().
    for (int got; (got = reader->read (piece, 37)) > 0;)
    {
        const auto start = all.getNumSamples();
        // The `true` keeps the existing content; without it the pieces gathered so far would be
        // lost as the buffer grows.
        all.setSize (all.getNumChannels(), start + got, true);
        for (int ch = 0; ch < all.getNumChannels(); ++ch)
            all.copyFrom (ch, start, piece, ch, 0, got);
    }
    return all;
}

// Compares exactly, with no tolerance, and checks the sizes first because getSample() needs
// indices within both buffers. A failed ASSERT returns from this helper alone: the calling test is
// marked as failed but runs on.
void expectIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, const char* what)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels()) << what;
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples()) << what;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << what << " channel " << ch << " sample " << i;
}

// Reading is checked by giving the same JUCE-written bytes to both readers, writing by giving both
// writers' files to JUCE's reader. Decoded samples are compared, not file bytes, so the two
// writers may lay out their headers differently.
TEST (RenderStreamWav, ReaderAndWriterConvertExactlyAsJuceDoes)
{
    for (const auto channels : { 1, 2 })
        for (const auto bits : { 16, 24, 32 })
        {
            const auto signal = awkwardSignal (channels, 1001);
            const auto fromJuce = writeWithJuce (signal, 48000.0, bits);
            expectIdentical (readWithOurs (fromJuce), readWithJuce (fromJuce), "reading");

            juce::MemoryBlock ours;
            {
                // The stream lives in its own scope because a MemoryOutputStream trims its block
                // to the written size when it is destroyed; `ours` is read only after that.
                juce::MemoryOutputStream stream (ours, false);
                WavFiles::Writer writer (stream, true, channels, 48000.0, bits, {});
                // 1001 frames in steps of 100 make ten full pieces and a last one of a single
                // frame, so the writer also meets a short block.
                for (int start = 0; start < signal.getNumSamples(); start += 100)
                {
                    const auto length = juce::jmin (100, signal.getNumSamples() - start);
                    juce::AudioBuffer<float> piece (channels, length);
                    for (int ch = 0; ch < channels; ++ch)
                        piece.copyFrom (ch, 0, signal, ch, start, length);
                    ASSERT_TRUE (writer.write (piece, length));
                }
                ASSERT_TRUE (writer.finish());
            }
            expectIdentical (readWithJuce (ours), readWithJuce (fromJuce), "writing");
        }
}

// Writes the signal in one call as 32-bit float at 44100 Hz. The combination of `seekable` and
// `knownFrames` decides whether the sizes can be filled in afterwards, stated up front or not
// stated at all. The results of the writer's calls are not looked at here; the callers check the
// bytes.
juce::MemoryBlock writeWithOurs (const juce::AudioBuffer<float>& signal, bool seekable,
                                 std::optional<juce::int64> knownFrames, juce::uint64 limit)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream stream (bytes, false);
    WavFiles::Writer writer (stream, seekable, signal.getNumChannels(), 44100.0, 32, knownFrames, limit);
    writer.write (signal, signal.getNumSamples());
    writer.finish();
    // The stream is still alive when `bytes` is returned, so the flush has to trim the block to
    // the written length; the size check in the RF64 test relies on it.
    stream.flush();
    return bytes;
}

// Reads a little-endian 32-bit field. memcpy copes with any alignment, and the swap makes the
// value right on a big-endian machine too. The caller must make sure that offset + 4 lies within
// the block.
juce::uint32 word32 (const juce::MemoryBlock& bytes, size_t offset)
{
    juce::uint32 value;
    std::memcpy (&value, static_cast<const char*> (bytes.getData()) + offset, 4);
    return juce::ByteOrder::swapIfBigEndian (value);
}

// A limit of 2000 bytes makes 8000 bytes of data count as too long, so the RF64 path runs without
// writing gigabytes. It is tried both where the writer can go back to the header and where it must
// choose the form beforehand from the known length: 1000 frames * 2 channels * 4 bytes = 8000.
TEST (RenderStreamWav, PastTheSizeLimitTheHeaderTurnsRf64)
{
    const auto signal = awkwardSignal (2, 1000); // 8000 bytes of data
    struct Case
    {
        const char* name;
        bool seekable;
        std::optional<juce::int64> knownFrames;
        juce::uint64 limit;
        const char* magic;
    };
    for (const auto& c : { Case { "seekable, over", true, {}, 2000, "RF64" },
                           Case { "seekable, under", true, {}, WavFiles::Writer::riffLimit, "RIFF" },
                           Case { "stream of known length, over", false, 1000, 2000, "RF64" },
                           Case { "stream of known length, under", false, 1000, WavFiles::Writer::riffLimit, "RIFF" } })
    {
        const auto bytes = writeWithOurs (signal, c.seekable, c.knownFrames, c.limit);
        // The same size is expected of both forms: the header takes equally many bytes as RIFF and
        // as RF64, so changing the form does not move the data.
        ASSERT_EQ (bytes.getSize(), (size_t) WavFiles::Writer::headerBytes + 8000) << c.name;
        EXPECT_EQ (std::memcmp (bytes.getData(), c.magic, 4), 0) << c.name;
        // The RIFF size leaves out the id and the size field themselves, hence the 8 bytes less
        // than the whole file.
        if (juce::String (c.magic) == "RIFF")
            EXPECT_EQ (word32 (bytes, 4), (juce::uint32) bytes.getSize() - 8) << c.name;
        else
        {
            // All ones in the 32-bit field tell a reader to take the real size from the ds64
            // chunk.
            EXPECT_EQ (word32 (bytes, 4), 0xFFFFFFFFu) << c.name;
            EXPECT_EQ (std::memcmp (static_cast<const char*> (bytes.getData()) + 12, "ds64", 4), 0) << c.name;
            // The ds64 id stands at 12, its chunk size at 16 and the 64-bit RIFF size at 20, which
            // puts the 64-bit data size at 28. This reads its low half, enough for 8000.
            EXPECT_EQ (word32 (bytes, 28), 8000u) << "ds64 data size, " << c.name;
        }

        HeaderFields::expectWavHeader (bytes, { 2, 44100, 32, true, 1000, juce::String (c.magic) == "RF64" }, c.name);

        // The length has to come out of the header as 1000 in all four cases, from the data
        // chunk's size or from ds64.
        std::optional<juce::int64> frames;
        expectIdentical (readWithOurs (bytes, &frames), signal, c.name);
        EXPECT_EQ (frames, std::optional<juce::int64> (1000)) << c.name;
        expectIdentical (readWithJuce (bytes), signal, c.name);
    }
}

// Neither seekable nor of known length, the writer has no way to state the size. The reader must
// then report no frame count and go on until the bytes run out. 777 is 21 * 37, so the last piece
// ends exactly with the stream and one more read has to return nothing.
TEST (RenderStreamWav, AStreamOfUnknownLengthIsReadToItsEnd)
{
    const auto signal = awkwardSignal (1, 777);
    const auto bytes = writeWithOurs (signal, false, {}, WavFiles::Writer::riffLimit);
    HeaderFields::expectWavHeader (bytes, { 1, 44100, 32, true, 777, false, true }, "unknown length");
    // Starts out holding a value, so the last check passes only if the reader itself reported that
    // the length is unknown.
    std::optional<juce::int64> frames = 0;
    expectIdentical (readWithOurs (bytes, &frames), signal, "unknown length");
    EXPECT_FALSE (frames.has_value());
}

//==============================================================================
juce::AudioBuffer<float> testInput (int channels, int length)
{
    // A click of 0.8 every 4000 samples, each restarting the decay of a quiet sine. The decay
    // falls to about e^-5 by the next click, which leaves room to hear the effect between them.
    // All channels carry the same signal.
    juce::AudioBuffer<float> buffer (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i,
                              (i % 4000 == 0 ? 0.8f : 0.0f) +
                                  0.2f * std::sin (0.03f * (float) i) * std::exp (-(float) (i % 4000) / 800.0f));
    return buffer;
}

// Takes the value in the parameter's own units and converts it to the 0 to 1 that
// setValueNotifyingHost() expects. `id` must name an existing parameter.
void setParameter (QuorvaneSpaceAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// A processor set up as a host would: stereo, offline, prepared.
::testing::AssertionResult prepareAsAHost (QuorvaneSpaceAudioProcessor& processor, double rate, int blockSize)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (!processor.setBusesLayout (layout))
        return ::testing::AssertionFailure() << "a stereo layout refused";
    // Layout and offline mode are both set before prepareToPlay(), so that the processor prepares
    // for the channels and the mode it will run with.
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, blockSize);
    return ::testing::AssertionSuccess();
}

// The input ends inside a block: the one from 9900 to 10200 holds 100 input frames and 200 of
// silence. The whole length, 14410, leaves a last block of 10 frames. The streamed render has to
// cut its blocks in the same places to match exactly.
TEST (RenderStream, OutputIsTheProcessorsOwnBlockByBlock)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 300, tail = 4410;
    const auto input = testInput (2, 10000);

    QuorvaneSpaceAudioProcessor streamed, plain;
    for (auto* processor : { &streamed, &plain })
    {
        setParameter (*processor, "delayMix", 0.5f);
        setParameter (*processor, "delayFeedback", 0.6f);
    }
    juce::String error;
    // The tail is given in seconds, 4410 / 44100 = 0.1, and has to come out as 4410 frames again
    // for the lengths to agree.
    const auto output =
        renderThroughProcessor (streamed, input, rate, { blockSize, {}, tail / rate, false, {} }, error);
    ASSERT_TRUE (error.isEmpty()) << error;

    // The same blocks through a processor set up as a host would.
    ASSERT_TRUE (prepareAsAHost (plain, rate, blockSize));
    juce::AudioBuffer<float> expected (2, input.getNumSamples() + tail);
    // A new AudioBuffer is not zeroed, and the frames behind the input must be silent for the tail
    // to be the processor's own.
    expected.clear();
    for (int ch = 0; ch < 2; ++ch)
        expected.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
    juce::MidiBuffer midi;
    for (int start = 0; start < expected.getNumSamples(); start += blockSize)
    {
        // The view refers to the memory of `expected` without copying it, so processBlock()
        // replaces the input there with the output, block by block.
        juce::AudioBuffer<float> view (expected.getArrayOfWritePointers(), 2, start,
                                       juce::jmin (blockSize, expected.getNumSamples() - start));
        plain.processBlock (view, midi);
    }
    expectIdentical (output, expected, "streamed against plain");
}

// A processor run as a host would: blocks of `blockSize`, the one before `changeFrame` cut short
// there, and `id` set to `value` before the block that starts on it.
juce::AudioBuffer<float> renderSplitAt (QuorvaneSpaceAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                        double rate, int blockSize, int changeFrame, const char* id, float value)
{
    juce::AudioBuffer<float> output;
    output.makeCopyOf (input);
    // An empty buffer stands for a refused layout; the caller's comparison then fails on the
    // channel count.
    if (!prepareAsAHost (processor, rate, blockSize))
        return {};
    juce::MidiBuffer midi;
    for (int start = 0, end = 0; start < output.getNumSamples(); start = end)
    {
        // With blocks of 300 and a change at 1000 this gives 0-300, 300-600, 600-900, 900-1000,
        // then 1000-1300 and so on: full blocks are counted anew from the change.
        end = juce::jmin (start < changeFrame ? juce::jmin (start + blockSize, changeFrame) : start + blockSize,
                          output.getNumSamples());
        // Because `end` is capped at changeFrame, one block starts exactly on it, provided it lies
        // within the signal. Without the cap this test for equality could be stepped over and the
        // value would not be set.
        if (start == changeFrame)
            setParameter (processor, id, value);
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, end - start);
        processor.processBlock (view, midi);
    }
    return output;
}

// A timed change splits the block where it lands: the same as a host that sets the parameter
// between two blocks split there. A bypass at frame 1000 is the input exactly 20 ms later.
TEST (RenderStream, ATimedChangeLandsOnItsSample)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 300, changeFrame = 1000;
    const auto input = testInput (2, 4000);

    QuorvaneSpaceAudioProcessor streamed, plain;
    // The wet alone, so that the fade to the dry input shows from its first sample.
    for (auto* processor : { &streamed, &plain })
    {
        setParameter (*processor, "killDry", 1.0f);
        setParameter (*processor, "wet", 1.0f);
    }
    juce::String error;
    // 1000 / 44100 is not exact in a double, yet the render has to bring it back to frame 1000:
    // one frame off would split the blocks elsewhere than renderSplitAt() does.
    const RenderSettings settings { blockSize, {}, 0.0, false, { { changeFrame / rate, "bypass", 1.0f } } };
    const auto output = renderThroughProcessor (streamed, input, rate, settings, error);
    ASSERT_TRUE (error.isEmpty()) << error;

    const auto expected = renderSplitAt (plain, input, rate, blockSize, changeFrame, "bypass", 1.0f);
    expectIdentical (output, expected, "streamed against plain");
    // 0.02 * 44100 is 882 frames, so from frame 1882 to the end the output must equal the input
    // exactly, with nothing of the wet signal left over.
    const auto faded = changeFrame + (int) std::ceil (0.02 * rate);
    for (int i = faded; i < input.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (0, i), input.getSample (0, i)) << i;
    // Up to the change the output is the wet chain's, from it on it moves towards the input.
    const auto towardsInput = [&] (int i)
    { return std::abs (output.getSample (0, i) - input.getSample (0, i)) < std::abs (input.getSample (0, i)); };
    // The last frame before the change must still differ from the input, which a bypass landing
    // too early would not leave so.
    EXPECT_NE (output.getSample (0, changeFrame - 1), input.getSample (0, changeFrame - 1));
    // Frame 1400 is 400 frames into the 882 of the fade. towardsInput() asks that the output be
    // closer to the input than silence would be; silence itself lies exactly abs(input) away and
    // would fail.
    EXPECT_TRUE (towardsInput (changeFrame + 400));
}

// "--at 0.5 freeze=on": the hold starts on its sample, as a host's automation starts it there.
TEST (RenderStream, AFreezeAtATimeLandsOnItsSample)
{
    constexpr double rate = 48000.0;
    // 24000 is no multiple of 512, so the change falls inside a regular block: the one starting at
    // 23552 is cut to 448 frames.
    constexpr int blockSize = 512, changeFrame = 24000;
    const auto input = testInput (2, 96000);

    QuorvaneSpaceAudioProcessor streamed, plain, unfrozen;
    for (auto* processor : { &streamed, &plain, &unfrozen })
    {
        setParameter (*processor, "delayFeedback", 0.5f);
        setParameter (*processor, "delayMix", 1.0f);
    }
    juce::String error;
    const RenderSettings settings { blockSize, {}, 0.0, false, { { changeFrame / rate, "freeze", 1.0f } } };
    const auto output = renderThroughProcessor (streamed, input, rate, settings, error);
    ASSERT_TRUE (error.isEmpty()) << error;
    expectIdentical (output, renderSplitAt (plain, input, rate, blockSize, changeFrame, "freeze", 1.0f),
                     "streamed against plain");
    // Frozen from there on: after it the render is not the unfrozen one.
    const auto never = renderSplitAt (unfrozen, input, rate, blockSize, changeFrame, "freeze", 0.0f);
    // `never` is split at the same frame but sets freeze to 0, so the freeze value is what sets
    // the two renders apart. Up to the change they have to match bit for bit.
    EXPECT_EQ (std::memcmp (output.getReadPointer (0), never.getReadPointer (0), sizeof (float) * changeFrame), 0);
    // Checked 4800 frames, a tenth of a second, after the change.
    EXPECT_NE (output.getSample (0, changeFrame + 4800), never.getSample (0, changeFrame + 4800));
}

// The automatic tail, streamed with its quiet second held back, ends exactly where a long fixed
// tail first falls quiet for a second after the input: its output up to there, nothing more.
TEST (RenderStream, AutoTailEndsWhereTheOutputFallsQuietForASecond)
{
    constexpr double rate = 8000.0;
    constexpr float threshold = 3.1622777e-5f; // -90 dBFS, held for a second, as the usage text says
    const auto input = testInput (1, 6000);
    const auto quiet = (int) (1.0 * rate);

    // The end of the tail must not depend on the block size: 64 is tiny against the quiet second
    // of 8000 frames, and 5000 takes up more than half of it.
    for (const auto blockSize : { 64, 512, 5000 })
    {
        QuorvaneSpaceAudioProcessor automatic, fixed;
        for (auto* processor : { &automatic, &fixed })
        {
            setParameter (*processor, "delayMix", 0.6f);
            setParameter (*processor, "delayFeedback", 0.5f);
        }
        juce::String error;
        // The reference runs for the longest tail the automatic mode may take, with another
        // processor set up alike.
        const auto full =
            renderThroughProcessor (fixed, input, rate, { blockSize, {}, maxAutoTailSeconds, false, {} }, error);

        auto end = input.getNumSamples(); // start of the first quiet second at or after the input's end
        // `run` counts quiet samples in a row. A loud one sets it back to 0 and moves `end` just
        // behind itself: with the last loud sample at 9000, `end` is 9001 and the loop stops after
        // 17000, the 8000th quiet sample.
        for (int i = end, run = 0; i < full.getNumSamples() && run < quiet; ++i)
        {
            run = std::abs (full.getSample (0, i)) >= threshold ? 0 : run + 1;
            if (run == 0)
                end = i + 1;
        }
        // If the loop ran out of samples instead of finding a whole quiet second, `end` would mean
        // nothing, so that case fails here.
        ASSERT_LT (end + quiet, full.getNumSamples()) << "the fixture must fall quiet within the limit";
        // At least 4000 frames of tail are required; without a tail, a render that simply stopped
        // at the end of the input would pass.
        ASSERT_GT (end, input.getNumSamples() + (int) (0.5 * rate)) << "the fixture must have a tail";

        std::vector<std::pair<std::optional<double>, double>> progress;
        BufferInput source (input, rate);
        juce::AudioBuffer<float> output (1, 0);
        RenderCallbacks callbacks;
        callbacks.onOutput = [&] (const juce::AudioBuffer<float>& block, int length)
        {
            // Appends the block to what has come so far. The first `length` frames are the ones
            // taken, as the callback states that number separately from the buffer.
            const auto start = output.getNumSamples();
            output.setSize (1, start + length, true);
            output.copyFrom (0, start, block, 0, 0, length);
            return true;
        };
        callbacks.onProgress = [&] (std::optional<double> fraction, double tail) {
            progress.push_back ({ fraction, tail });
        };
        const auto result = renderStream (automatic, source, { blockSize, {}, 0.0, true, {} }, callbacks);

        EXPECT_FALSE (result.tailCutWhileLoud);
        // The quiet second has been rendered to find the end but must not be part of the output.
        EXPECT_EQ (result.outputFrames, end) << "block " << blockSize;
        juce::AudioBuffer<float> expected (1, end);
        expected.copyFrom (0, 0, full, 0, 0, end);
        expectIdentical (output, expected, "auto tail");

        // The bar fills with the input, never steps back, and stays full while the tail rings.
        ASSERT_FALSE (progress.empty());
        double previous = 0.0;
        for (const auto& [fraction, tail] : progress)
        {
            // The source's length is known, so a fraction has to be there at each report.
            ASSERT_TRUE (fraction.has_value());
            EXPECT_GE (*fraction, previous);
            previous = *fraction;
        }
        EXPECT_EQ (*progress.back().first, 1.0);
        // Progress counts the quiet second too: with `end` at 12000 the tail would be (12000 -
        // 6000 + 8000) / 8000 = 1.75 s. Rendering goes in whole blocks, hence the tolerance of one
        // block.
        EXPECT_NEAR (progress.back().second, (double) (end - input.getNumSamples() + quiet) / rate, blockSize / rate);
    }
}

TEST (RenderStreamPlot, SummariesDoNotDependOnHowTheSignalArrives)
{
    const auto signal = awkwardSignal (2, 30000);
    PlotSignal whole, pieces;
    whole.add (signal, signal.getNumSamples());
    // Pieces of 999 frames give 30 full ones and a last one of 30 frames.
    for (int start = 0; start < signal.getNumSamples(); start += 999)
    {
        const auto length = juce::jmin (999, signal.getNumSamples() - start);
        juce::AudioBuffer<float> piece (2, length);
        for (int ch = 0; ch < 2; ++ch)
            piece.copyFrom (ch, 0, signal, ch, start, length);
        pieces.add (piece, length);
    }
    // The spectra are compared exactly, so the piece boundaries may not even change the rounding.
    EXPECT_EQ (whole.getSpectrumDb (40000), pieces.getSpectrumDb (40000));

    // The envelope stays true to its peaks however far it has coarsened.
    for (const auto& [start, end] : { std::pair<int, int> { 0, 6 }, { 2, 3 }, { 100, 29000 }, { 29990, 30000 } })
    {
        // The range may be wider than the samples asked for, since a coarse envelope also covers
        // their neighbours, but it may not miss a peak. `low` and `high` start at 0, so 0 has to
        // lie within the range as well.
        const auto range = pieces.getRange (start, end);
        float low = 0.0f, high = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = start; i < end; ++i)
            {
                low = juce::jmin (low, signal.getSample (ch, i));
                high = juce::jmax (high, signal.getSample (ch, i));
            }
        EXPECT_LE (range.getStart(), low);
        EXPECT_GE (range.getEnd(), high);
    }
    // Frame 2 holds 1.5, the highest value of the whole signal, so the result is exact however
    // many neighbours are summarised with it.
    EXPECT_EQ (pieces.getRange (2, 3).getEnd(), 1.5f);
}

// Write calls this thread has made, as the kernel counts them.
long long writeCallsSoFar()
{
    juce::StringArray lines;
    juce::File ("/proc/thread-self/io").readLines (lines);
    for (const auto& line : lines)
        if (line.startsWith ("syscw:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    // Reached when the file or the line is not there; the test refuses a negative count before it
    // measures anything.
    return -1;
}

// An XML writer's character-by-character output (a 4 MB program name saved as a preset) reaches
// the descriptor in large writes, not one system call a character; the bytes arrive whole.
TEST (RenderStreamFd, SmallWritesAreGathered)
{
    const auto before = writeCallsSoFar();
    ASSERT_GE (before, 0);
    const juce::TemporaryFile file (".bin");
    const auto fd = ::open (file.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE (fd, 0);
    constexpr int count = 200000;
    {
        FdOutputStream out (fd, true);
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (out.writeByte ((char) ('a' + i % 26)));
        // The position has to include the bytes still held in the buffer.
        EXPECT_EQ (out.getPosition(), count);
        // Going back with bytes still buffered must not misplace them: the Z replaces the first
        // byte, and the file keeps its 200000 bytes.
        ASSERT_TRUE (out.setPosition (0));
        ASSERT_TRUE (out.writeByte ('Z'));
        ASSERT_TRUE (out.close());
    }
    // One call a byte would be over 200000. Staying under 100 takes about 2000 bytes a write on
    // average.
    EXPECT_LT (writeCallsSoFar() - before, 100);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.getFile().loadFileAsData (bytes));
    ASSERT_EQ (bytes.getSize(), (size_t) count);
    EXPECT_EQ (bytes[0], 'Z');
    EXPECT_EQ (bytes[1], 'b');
    // 199999 % 26 is 7, so the last byte is an 'h'.
    EXPECT_EQ (bytes[count - 1], (char) ('a' + (count - 1) % 26));
}
} // namespace

// The forms only a stream or a very long render gets, as independent readers see them: RF64 by
// libsndfile (sox has no RF64 reader), the header of unknown length by libsndfile and sox.
TEST (RenderStreamWav, Rf64AndUnknownLengthAsIndependentProgramsReadThem)
{
    const auto folder = juce::File::createTempFile ("voziz-wav-forms");
    ASSERT_TRUE (folder.createDirectory());
    const auto signal = awkwardSignal (2, 1000);
    struct Form
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* majorFormat; // libsndfile's container code
    };
    // The small limit forces RF64; the second form has neither a way back to the header nor a
    // known length.
    const Form forms[] = {
        { "rf64.wav", writeWithOurs (signal, true, {}, 2000), "0x0022" },
        { "unknown.wav", writeWithOurs (signal, false, {}, WavFiles::Writer::riffLimit), "0x0001" },
    };
    for (const auto& form : forms)
    {
        const auto file = folder.getChildFile (form.name);
        ASSERT_TRUE (file.replaceWithData (form.bytes.getData(), form.bytes.getSize()));
        const auto [status, text] = HeaderFields::runProgram ({ "sndfile-info", file.getFullPathName().toStdString() },
                                                              folder.getChildFile ("log"));
        EXPECT_EQ (status, 0) << text;
        // sndfile-info logs the chunks first and prints its summary after the last dashed line, so
        // the fields are looked for there alone.
        const auto summary = text.fromLastOccurrenceOf ("------", false, false);
        for (const auto* line : { "Sample Rate : 44100", "Frames      : 1000", "Channels    : 2" })
            EXPECT_TRUE (summary.contains (line)) << form.name << ": " << line << "\n" << text;
        // The container code and the sample format join into one number, such as 0x00220006 for
        // RF64 with 32-bit float.
        EXPECT_TRUE (summary.contains (juce::String ("Format      : ") + form.majorFormat + "0006"))
            << form.name << ": 32-bit float\n"
            << text;
        if (juce::String (form.name) == "rf64.wav")
        {
            EXPECT_TRUE (text.contains ("Data size : 8000") && text.contains ("Frames    : 1000")) << text;
        }
        else
        {
            // soxi repeats the stated size; sox itself reads the data to its end.
            const auto [soxStatus, report] = HeaderFields::runProgram (
                { "sox", file.getFullPathName().toStdString(), "-n", "stat" }, folder.getChildFile ("log"));
            EXPECT_EQ (soxStatus, 0) << report;
            // sox counts samples over both channels: 1000 frames * 2.
            EXPECT_TRUE (report.fromFirstOccurrenceOf ("Samples read:", false, false).trimStart().startsWith ("2000"))
                << report;
        }
    }
    folder.deleteRecursively();
}

// The reader's limits on the header chunks it reads whole, just under, at and just over each:
// a format chunk of 16 to 1024 bytes (40 at least when extensible), a ds64 chunk of 24 to 1024.
TEST (RenderStreamWav, HeaderChunkSizeLimitsHoldJustUnderAtAndOver)
{
    // Four frames of mono 16-bit PCM behind a "fmt " chunk of `fmtSize` bytes and, for RF64, a
    // ds64 chunk of `ds64Size` bytes.
    const auto wav = [] (juce::uint32 fmtSize, bool extensible, std::optional<juce::uint32> ds64Size)
    {
        juce::MemoryOutputStream out;
        out.write (ds64Size ? "RF64" : "RIFF", 4);
        out.writeInt (ds64Size ? -1 : 0); // the RIFF size is not read
        out.write ("WAVE", 4);
        if (ds64Size)
        {
            juce::MemoryOutputStream body;
            body.writeInt64 (0);
            body.writeInt64 (8); // data size
            body.writeInt64 (4); // frames
            // The zeros let the chunk be cut to any tested size up to 1025; at 23 the last byte of
            // the frame count is missing.
            body.writeRepeatedByte (0, 1100);
            out.write ("ds64", 4);
            out.writeInt ((int) *ds64Size);
            out.write (body.getData(), *ds64Size);
            // Chunks start at even offsets, so an odd one gets a pad byte. Without it the next
            // chunk would be misplaced, and a refusal would not prove the size limit.
            if (*ds64Size & 1)
                out.writeByte (0);
        }
        juce::MemoryOutputStream fmt;
        for (const int v : { extensible ? 0xfffe : 1, 1 })
            fmt.writeShort ((short) v);
        fmt.writeInt (8000);
        fmt.writeInt (16000);
        fmt.writeShort (2);
        fmt.writeShort (16);
        // A plain format chunk ends before this field at 16 bytes. The extensible one needs 16 + 2
        // + 22 = 40, so 39 cuts off its last byte.
        fmt.writeShort (22); // extension size
        fmt.writeShort (16); // valid bits
        fmt.writeInt (4);    // channel mask
        fmt.writeShort (1);  // sub-format: PCM, then the rest of its GUID
        fmt.writeRepeatedByte (0, 1200);
        out.write ("fmt ", 4);
        out.writeInt ((int) fmtSize);
        out.write (fmt.getData(), fmtSize);
        if (fmtSize & 1)
            out.writeByte (0);
        out.write ("data", 4);
        // With RF64 the size field holds all ones, and the reader has to take the 8 bytes from
        // ds64.
        out.writeInt (ds64Size ? -1 : 8);
        for (const short sample : { 1000, -1000, 2000, -2000 })
            out.writeShort (sample);
        return out.getMemoryBlock();
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool accepted;
    };
    const Case cases[] = {
        { "fmt 15", wav (15, false, {}), false },       { "fmt 16", wav (16, false, {}), true },
        { "fmt 1024", wav (1024, false, {}), true },    { "fmt 1025", wav (1025, false, {}), false },
        { "extensible 39", wav (39, true, {}), false }, { "extensible 40", wav (40, true, {}), true },
        { "ds64 23", wav (16, false, 23u), false },     { "ds64 24", wav (16, false, 24u), true },
        { "ds64 1024", wav (16, false, 1024u), true },  { "ds64 1025", wav (16, false, 1025u), false },
    };
    for (const auto& c : cases)
    {
        juce::MemoryInputStream stream (c.bytes, false);
        juce::MemoryBlock head (12);
        stream.read (head.getData(), 12);
        juce::String error;
        const auto reader = WavFiles::Reader::open (stream, head, error);
        // Compares both ways: a size within the limits must open and one outside must be refused.
        ASSERT_EQ (reader != nullptr, c.accepted) << c.what << ": " << error;
        if (reader == nullptr)
        {
            EXPECT_TRUE (error.isNotEmpty()) << c.what;
            continue;
        }
        EXPECT_EQ (reader->getFormat().frames, std::optional<juce::int64> (4)) << c.what;
        // Room for 8 frames where the file has 4, so the read must report the short count.
        juce::AudioBuffer<float> samples (1, 8);
        ASSERT_EQ (reader->read (samples, 8), 4) << c.what;
        // The last sample shows that the data was found at the right offset behind the resized
        // chunks. -2000 / 32768 is exact in a float, so no tolerance is needed.
        EXPECT_EQ (samples.getSample (0, 3), -2000.0f / 32768.0f) << c.what;
    }
}
