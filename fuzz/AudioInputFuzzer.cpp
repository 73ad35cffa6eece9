// libFuzzer target: the render tool's audio input. Each input is read twice: as a file, through
// the content detection that picks the WAV, AIFF, FLAC, Ogg Vorbis or MP3 reader, and as WAV from a stream that
// cannot seek or tell its length, as from a pipe. Every file must open or be refused, and read
// to its end without reading past what it claims.
#include "AudioFiles.h"
#include "WavFiles.h"

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// A pipe: bytes in order, no length, no seeking.
class PipeLikeStream : public juce::InputStream
{
public:
    PipeLikeStream (const uint8_t* bytes, size_t count) : data (bytes), size (count) {}
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return position >= size; }
    int read (void* destination, int bytes) override
    {
        const auto n = (int) juce::jmin ((size_t) juce::jmax (0, bytes), size - position);
        std::memcpy (destination, data + position, (size_t) n);
        position += (size_t) n;
        return n;
    }
    juce::int64 getPosition() override { return (juce::int64) position; }
    bool setPosition (juce::int64) override { return false; }

private:
    const uint8_t* data;
    size_t size, position = 0;
};

[[noreturn]] void fail (const char* what, juce::int64 a, juce::int64 b)
{
    std::fprintf (stderr, "voziz fuzz invariant broken: %s (%lld, %lld)\n", what, (long long) a, (long long) b);
    std::abort();
}

// A claimed length is only a claim: a tiny file may promise hours, padded by its reader. Reading
// stops after this many frames so that such files cost no more than a short one.
constexpr juce::int64 frameCap = 1 << 18;
constexpr int blockFrames = 4096;

void readInput (AudioInput& input)
{
    juce::AudioBuffer<float> block (input.getNumChannels(), blockFrames);
    const auto length = input.getLength();
    juce::int64 total = 0;
    while (total < frameCap)
    {
        const auto got = input.read (block, blockFrames);
        if (got < 0 || got > blockFrames)
            fail ("a read returned more than asked", got, blockFrames);
        if (got == 0)
            break;
        total += got;
        if (length && total > *length)
            fail ("read past the stated length", total, *length);
    }
    juce::ignoreUnused (input.getWarning());
}

void readPipe (const uint8_t* data, size_t size)
{
    PipeLikeStream stream (data, size);
    juce::MemoryBlock head (12, true);
    if (stream.read (head.getData(), 12) != 12)
        return;
    juce::String error;
    auto reader = WavFiles::Reader::open (stream, head, error);
    if (reader == nullptr)
    {
        if (error.isEmpty())
            fail ("a refusal without a reason", 0, 0);
        return;
    }
    const auto& format = reader->getFormat();
    if (format.channels < 1)
        fail ("a reader without channels", format.channels, 0);
    // The tool refuses these after opening; the reader itself must still read them safely.
    juce::AudioBuffer<float> block (juce::jmin (format.channels, 64), blockFrames);
    if (format.channels > 64)
        return;
    juce::int64 total = 0;
    while (total < frameCap)
    {
        const auto got = reader->read (block, blockFrames);
        if (got < 0 || got > blockFrames)
            fail ("a stream read returned more than asked", got, blockFrames);
        if (got == 0)
            break;
        total += got;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);

    static const juce::TemporaryFile file (".bin");
    {
        juce::FileOutputStream out (file.getFile());
        if (!out.openedOk() || !out.setPosition (0) || out.truncate().failed())
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFile().getFullPathName().toRawUTF8());
            std::abort();
        }
        out.write (data, size);
    }

    juce::String error;
    if (auto input = openAudioInput (file.getFile().getFullPathName(), error))
    {
        if (input->getNumChannels() < 1 || input->getNumChannels() > 2)
            fail ("opened with a channel count the tool refuses", input->getNumChannels(), 0);
        readInput (*input);
    }
    else if (error.isEmpty())
        fail ("a refusal without a reason", 0, 0);

    readPipe (data, size);
    return 0;
}
