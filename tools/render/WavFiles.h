#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// WAV read and written in one pass, so that pipes work both ways and nothing is held whole.
namespace WavFiles
{
enum class Encoding
{
    uint8,
    int16,
    int24,
    int32,
    float32,
    float64
};

struct Format
{
    int channels = 0;
    double sampleRate = 0.0;
    Encoding encoding = Encoding::int16;
    std::optional<juce::int64> frames; // unset: a stream of unknown length, read to its end
    juce::int64 dataOffset = 0;        // where the samples start
};

// Reads RIFF or RF64 WAV (PCM 8 to 32 bits, float 32 and 64 bits, plain or extensible)
// sequentially from any stream. `head` holds the first bytes of the stream, already read.
class Reader
{
public:
    // Null with the reason in `error` when the header cannot be used.
    static std::unique_ptr<Reader> open (juce::InputStream& stream, const juce::MemoryBlock& head, juce::String& error);

    const Format& getFormat() const { return format; }

    // Reads up to `frames` frames into channels 0.. of `destination` from sample 0; returns the
    // frames read, fewer only at the end of the data (or of the stream, see endedEarly()).
    int read (juce::AudioBuffer<float>& destination, int frames);

    // True once the stream ended before the data chunk's stated length.
    bool endedEarly() const { return early; }
    juce::int64 getFramesRead() const { return framesRead; }

private:
    Reader (juce::InputStream& source, const Format& layout);

    juce::InputStream& stream;
    Format format;
    int bytesPerFrame = 0;
    juce::int64 framesRead = 0;
    bool early = false;
    juce::HeapBlock<char> scratch;
    int scratchFrames = 0;
};

// Writes WAV: 16- or 24-bit PCM, or 32-bit float with the full format chunk and a fact chunk.
// The header has a fixed size; on a seekable stream finish() rewrites it with the real lengths,
// as RF64 when the file passed `riffLimit` bytes. On a stream that cannot seek, the header is
// final from the start: exact when `knownFrames` is given (RF64 if that passes the limit),
// otherwise marked as of unknown length.
class Writer
{
public:
    static constexpr juce::uint64 riffLimit = 0xFFFFFFFFull;

    Writer (juce::OutputStream& out, bool seekable, int channels, double sampleRate, int bits,
            std::optional<juce::int64> knownFrames, juce::uint64 limit = riffLimit);

    bool write (const juce::AudioBuffer<float>& block, int frames);
    bool finish();

    static constexpr int headerBytes = 12 + 36 + 26 + 12 + 8; // RIFF, ds64/JUNK, fmt, fact, data

private:
    bool writeHeader (std::optional<juce::int64> frames);

    juce::OutputStream& out;
    bool seekable;
    int channels, bits;
    double sampleRate;
    juce::uint64 limit;
    juce::int64 framesWritten = 0;
    juce::int64 headerStart = 0;
    bool failed = false;
    juce::HeapBlock<char> scratch;
    int scratchFrames = 0;
};

// The sample JUCE's own writers store for `sample` at 16 or 24 bits (rounded to 32 bits, then
// the low bits dropped), so that every format the tool writes converts alike.
juce::int32 toInt32 (float sample);
} // namespace WavFiles
