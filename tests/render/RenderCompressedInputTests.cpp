// Ogg Vorbis and MP3 input: told by content, rendered at their own length, and cut or damaged
// files met with the same warning and errors as the other formats.
#include "RenderToolFixture.h"

namespace
{
using namespace RenderToolTesting;

// The tests encode the same noise with writeOgg or writeMp3, then derive broken inputs from those
// files with cut and damage, which leave their source as it was.
class RenderCompressedInput : public RenderToolTest
{
protected:
    // Two seconds of stereo noise at 44.1 kHz, so that the streams have many pages and frames.
    static juce::AudioBuffer<float> noise()
    {
        juce::AudioBuffer<float> buffer (2, 88200);
        // The fixed seed gives the same samples on every call, so both encoders get equal input.
        // The samples lie between -0.4 and 0.4.
        juce::Random random (25);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, 0.4f * (random.nextFloat() * 2.0f - 1.0f));
        return buffer;
    }

    juce::File writeOgg (const juce::String& name)
    {
        // The local variable hides the fixture's method of the same name, hence the explicit this.
        const auto file = this->file (name);
        juce::OggVorbisAudioFormat format;
        auto stream = file.createOutputStream();
        EXPECT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer == nullptr)
            return file;
        // The writer owns the stream from here on and deletes it. Releasing it before the null
        // check would leak it when no writer was made; keeping it would delete it twice.
        stream.release();
        const auto buffer = noise();
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
        // The writer is destroyed on return, which finishes the stream and closes the file, so
        // callers get a complete one.
        return file;
    }

    // The framework writes no MP3, so sox (with Debian's libsox-fmt-mp3) encodes the same noise.
    juce::File writeMp3 (const juce::String& name)
    {
        writeAudio (file ("noise.wav"), noise(), 44100.0, 16);
        juce::ChildProcess sox;
        EXPECT_TRUE (sox.start (juce::StringArray { "sox", path ("noise.wav"), "-C", "128", path (name) }));
        // Reading comes before waiting: it drains the pipe until sox closes it, so sox cannot
        // stall on a full pipe.
        const auto output = sox.readAllProcessOutput();
        sox.waitForProcessToFinish (30000);
        EXPECT_EQ (sox.getExitCode(), 0u) << output;
        return file (name);
    }

    // The first `bytes` of `source` as a new file.
    juce::File cut (const juce::File& source, juce::int64 bytes, const juce::String& name)
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (source.loadFileAsData (data));
        // The size must really shrink, since setSize would otherwise lengthen the block and the
        // result would not be a cut.
        EXPECT_LT (bytes, (juce::int64) data.getSize());
        data.setSize ((size_t) bytes);
        const auto target = file (name);
        EXPECT_TRUE (target.replaceWithData (data.getData(), data.getSize()));
        return target;
    }

    // The first `keep` bytes of `source`, then noise where the rest was.
    juce::File damage (const juce::File& source, int keep, const juce::String& name)
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (source.loadFileAsData (data));
        juce::Random random (3);
        // The file keeps its size, so unlike a cut one it has bytes to the end, but they no longer
        // form a stream.
        for (auto i = (size_t) keep; i < data.getSize(); ++i)
            static_cast<juce::uint8*> (data.getData())[i] = (juce::uint8) random.nextInt (256);
        const auto target = file (name);
        EXPECT_TRUE (target.replaceWithData (data.getData(), data.getSize()));
        return target;
    }
};

TEST_F (RenderCompressedInput, OggVorbisIsReadAtItsLengthWhateverItsName)
{
    writeOgg ("noise.ogg");
    ASSERT_TRUE (file ("noise.ogg").copyFileTo (file ("named-wrongly.wav")));
    for (const auto* name : { "noise.ogg", "named-wrongly.wav" })
    {
        const auto result = run ({ path (name), path ("out.wav") });
        ASSERT_EQ (result.exitCode, 0) << name << ": " << result.err;
        // Empty stderr also rules out a warning that the stream is cut short.
        EXPECT_EQ (result.err, juce::String()) << name;
        const auto info = readAudio (file ("out.wav"));
        ASSERT_TRUE (info.has_value());
        EXPECT_EQ (info->channels, 2);
        EXPECT_EQ (info->sampleRate, 44100.0);
        EXPECT_EQ (info->length, 88200) << name;
    }
}

TEST_F (RenderCompressedInput, Mp3IsReadAtItsLength)
{
    writeMp3 ("noise.mp3");
    const auto result = run ({ path ("noise.mp3"), path ("out.flac") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.err, juce::String());
    const auto info = readAudio (file ("out.flac"));
    ASSERT_TRUE (info.has_value());
    EXPECT_EQ (info->channels, 2);
    EXPECT_EQ (info->sampleRate, 44100.0);
    // sox records no encoder delay, so nothing is trimmed: whole frames of 1152 samples.
    EXPECT_EQ (info->length % 1152, 0);
    // 88200 samples fill 76.6 frames, so at least 77 are needed. The upper limit of 91656 allows
    // up to 79 frames, which leaves room for the encoder's delay and padding.
    EXPECT_GE (info->length, 88200);
    EXPECT_LT (info->length, 88200 + 3 * 1152);
}

TEST_F (RenderCompressedInput, CutStreamsAreRenderedAsFarAsTheyGoWithAWarning)
{
    const auto ogg = writeOgg ("noise.ogg");
    const auto mp3 = writeMp3 ("noise.mp3");
    for (const auto& input :
         { cut (ogg, ogg.getSize() / 2, "half.ogg"), cut (mp3, mp3.getSize() / 2 + 100, "half.mp3") })
    {
        const auto result = run ({ input.getFullPathName(), path ("out.wav") });
        ASSERT_EQ (result.exitCode, 0) << input.getFileName() << ": " << result.err;
        EXPECT_TRUE (result.err.contains ("warning: \"" + input.getFullPathName() + "\" is cut short")) << result.err;
        const auto info = readAudio (file ("out.wav"));
        ASSERT_TRUE (info.has_value());
        // Half the bytes should give roughly 44100 samples, but a stream breaks off at a page or
        // frame and its bytes are not spread evenly over time. The bounds are therefore wide:
        // above 11025 and below 66150.
        EXPECT_GT (info->length, 88200 / 8) << input.getFileName();
        EXPECT_LT (info->length, 88200 * 3 / 4) << input.getFileName();
    }
}

// The reason depends on how much survives. A file that still begins like an Ogg or MP3 stream is
// refused under that format's name; three bytes of MP3 are less than one four-byte frame header,
// so the message lists every format.
TEST_F (RenderCompressedInput, DamagedOrHeaderOnlyFilesAreRefused)
{
    const auto ogg = writeOgg ("noise.ogg");
    const auto mp3 = writeMp3 ("noise.mp3");
    // The broken files are written while this table is initialised, so all four exist before the
    // first run.
    const struct
    {
        juce::File input;
        const char* reason;
    } cases[] = {
        { damage (ogg, 40, "garbled.ogg"), "not a readable Ogg Vorbis file" },
        { cut (ogg, 30, "header.ogg"), "not a readable Ogg Vorbis file" },
        { damage (mp3, 2000, "garbled.mp3"), "not a readable MP3 file: its frames break off at byte " },
        { cut (mp3, 3, "header.mp3"), "not a readable WAV, AIFF, FLAC, Ogg Vorbis or MP3 file" },
    };
    for (const auto& [input, reason] : cases)
    {
        const auto result = run ({ input.getFullPathName(), path ("out.wav") });
        EXPECT_EQ (result.exitCode, 1) << input.getFileName();
        // Only part of the message is compared, as the byte where the MP3 frames break off depends
        // on the encoded file.
        EXPECT_TRUE (result.err.contains (reason)) << input.getFileName() << ": " << result.err;
        // A refused input must leave no output behind. The name is shared by all cases, so a
        // leftover would fail the later ones too.
        EXPECT_FALSE (file ("out.wav").exists()) << input.getFileName();
    }
}

TEST_F (RenderCompressedInput, StandardInputTakesOnlyWav)
{
    writeOgg ("noise.ogg");
    // The second argument is the file fed to standard input. The same stream is accepted when
    // named by path, so the refusal comes from the way it arrives.
    const auto result = run ({ "-", path ("out.wav") }, path ("noise.ogg"));
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.err.contains ("pipes and standard input take WAV")) << result.err;
}
} // namespace
