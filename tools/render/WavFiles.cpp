/*
 * Converts between WAV byte streams and float buffers, front to back apart from the header rewrite
 * at the end. Reader::open() walks the chunks up to the audio data and leaves the stream on the
 * first sample, so read() can pull interleaved frames and split them into channels. Fixed-point
 * samples pass through a 32-bit integer in both directions, so the depths share one scale. Writer
 * emits a constant-size header in its constructor, write() appends frames, and finish() pads the
 * data and, on a seekable stream, fills in the real lengths. A failed header or block write makes
 * the later calls return false.
 */
#include "WavFiles.h"

#include <cmath>
#include <cstring>

namespace WavFiles
{
namespace
{
// In a 32-bit size field this says that the length is not stated there. open() then takes it from
// the ds64 chunk or reads to the end; writeHeader() stores it for RF64 and for unknown lengths.
constexpr juce::uint32 unknownSize = 0xFFFFFFFFu;
// What sox writes into a pipe when it does not know the length yet.
constexpr juce::uint32 soxUnknownSize = 0x7FFFF000u;
constexpr int formatPcm = 1, formatFloat = 3, formatExtensible = 0xFFFE;

// Built from single bytes, so neither the host's byte order nor the alignment of `p` matters.
juce::uint16 le16 (const unsigned char* p)
{
    return (juce::uint16) (p[0] | (p[1] << 8));
}

juce::uint32 le32 (const unsigned char* p)
{
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would not fit.
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

juce::uint64 le64 (const unsigned char* p)
{
    return (juce::uint64) le32 (p) | ((juce::uint64) le32 (p + 4) << 32);
}

// Loops because a pipe may hand over fewer bytes than asked for. On false, the bytes that did
// arrive are already consumed, so the caller cannot retry from the same place.
bool readExactly (juce::InputStream& stream, void* destination, int bytes)
{
    auto* out = static_cast<char*> (destination);
    int total = 0;
    while (total < bytes)
    {
        const auto got = stream.read (out + total, bytes - total);
        if (got <= 0)
            return false;
        total += got;
    }
    return true;
}

// Reads and discards instead of seeking, so it also works on a pipe. The count is 64-bit because a
// chunk of 0xFFFFFFFF bytes plus its pad byte does not fit in 32.
bool skip (juce::InputStream& stream, juce::uint64 bytes)
{
    char scratch[4096];
    while (bytes > 0)
    {
        const auto chunk = (int) juce::jmin ((juce::uint64) sizeof (scratch), bytes);
        if (!readExactly (stream, scratch, chunk))
            return false;
        bytes -= (juce::uint64) chunk;
    }
    return true;
}

int bytesPerSample (Encoding encoding)
{
    switch (encoding)
    {
        case Encoding::uint8:
            return 1;
        case Encoding::int16:
            return 2;
        case Encoding::int24:
            return 3;
        case Encoding::int32:
        case Encoding::float32:
            return 4;
        case Encoding::float64:
            break;
    }
    return 8;
}

// The encoding a format chunk describes, or the reason it cannot be read.
std::optional<Encoding> encodingOf (int tag, int bits, juce::String& error)
{
    if (tag == formatPcm)
    {
        switch (bits)
        {
            case 8:
                return Encoding::uint8;
            case 16:
                return Encoding::int16;
            case 24:
                return Encoding::int24;
            case 32:
                return Encoding::int32;
            default:
                error = juce::String (bits) + "-bit PCM is not supported (8, 16, 24 and 32 bits are)";
                return {};
        }
    }
    if (tag == formatFloat)
    {
        if (bits == 32)
            return Encoding::float32;
        if (bits == 64)
            return Encoding::float64;
        error = juce::String (bits) + "-bit float is not supported (32 and 64 bits are)";
        return {};
    }
    error = "its encoding (WAV format tag 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4) +
            ") is not supported; PCM and float are";
    return {};
}

// As JUCE's readers scale fixed-point data: to 32 bits, then by 1 / 0x7fffffff in float.
inline float fromInt32 (juce::int32 value)
{
    // 0x7fffffff rounds to 2^31 as a float, so the factor is exactly 1 / 2^31: 0x40000000 becomes
    // 0.5 and the lowest integer becomes -1.0.
    return (float) value * (1.0f / (float) 0x7fffffff);
}
} // namespace

juce::int32 toInt32 (float sample)
{
    const double value = sample;
    // Full scale and beyond is settled before the multiplication, so the rounding below cannot
    // leave the 32-bit range. In between, 0.5 becomes 1073741824, which is 16384 once write()
    // shifts it down to 16 bits.
    if (value <= -1.0)
        return std::numeric_limits<juce::int32>::min();
    if (value >= 1.0)
        return std::numeric_limits<juce::int32>::max();
    return juce::roundToInt (std::numeric_limits<juce::int32>::max() * value);
}

// The stream must stand just past the 12-byte RIFF header that `head` holds, since chunk parsing
// starts with the next byte read. On success it stands on the first sample.
std::unique_ptr<Reader> Reader::open (juce::InputStream& stream, const juce::MemoryBlock& head, juce::String& error)
{
    const auto* magic = static_cast<const unsigned char*> (head.getData());
    if (head.getSize() < 12 || std::memcmp (magic + 8, "WAVE", 4) != 0 ||
        (std::memcmp (magic, "RIFF", 4) != 0 && std::memcmp (magic, "RF64", 4) != 0 &&
         std::memcmp (magic, "BW64", 4) != 0))
    {
        error = "not a WAV file";
        return nullptr;
    }

    std::optional<juce::uint64> dataSize64;
    std::optional<Format> format;
    // Counted by hand from the start of the RIFF header, so dataOffset does not depend on the
    // stream reporting a position.
    juce::int64 position = 12;
    int blockAlign = 0;

    for (;;)
    {
        unsigned char chunk[8];
        if (!readExactly (stream, chunk, 8))
        {
            error = format ? "it has no audio data" : "its header is incomplete";
            return nullptr;
        }
        position += 8;
        const auto size = le32 (chunk + 4);

        if (std::memcmp (chunk, "ds64", 4) == 0 || std::memcmp (chunk, "fmt ", 4) == 0)
        {
            // The least each chunk must hold for the fields read below: three 64-bit values in
            // ds64, the basic format fields in "fmt ".
            const auto wanted = std::memcmp (chunk, "ds64", 4) == 0 ? 24u : 16u;
            // The upper bound keeps the chunk within `body`; a larger one is refused, not
            // truncated.
            if (size < wanted || size > 1024)
            {
                error = "its header is damaged";
                return nullptr;
            }
            unsigned char body[1024];
            // Chunks are padded to an even length and the pad byte is not part of `size`: a
            // 25-byte chunk takes 26 bytes from the stream.
            if (!readExactly (stream, body, (int) size) || ((size & 1) != 0 && !skip (stream, 1)))
            {
                error = "its header is incomplete";
                return nullptr;
            }
            position += size + (size & 1);

            // Just the two ids tested above get here, so the first letter tells them apart.
            if (chunk[0] == 'd')
            {
                // The data size is the second 64-bit field, after the RIFF size.
                dataSize64 = le64 (body + 8);
                continue;
            }

            auto tag = (int) le16 (body);
            const auto channels = (int) le16 (body + 2);
            const auto rate = le32 (body + 4);
            blockAlign = le16 (body + 12);
            const auto bits = (int) le16 (body + 14);
            if (tag == formatExtensible)
            {
                // The sub-format GUID takes bytes 24 to 39, so a shorter chunk does not hold all
                // of it.
                if (size < 40)
                {
                    error = "its extensible format chunk is too short";
                    return nullptr;
                }
                tag = le16 (body + 24); // the sub-format GUID starts with the plain format tag
            }
            const auto encoding = encodingOf (tag, bits, error);
            if (!encoding)
                return nullptr;
            // read() steps by channels times sample size, so the file must pack its frames the
            // same way: 24-bit stereo needs 6 bytes, and samples padded to 4 bytes (8 a frame) are
            // refused. This also keeps blockAlign above zero for the divisions below.
            if (channels < 1 || blockAlign != channels * bytesPerSample (*encoding))
            {
                error = "its format chunk is inconsistent (" + juce::String (channels) + " channels, " +
                        juce::String (blockAlign) + " bytes a frame)";
                return nullptr;
            }
            format = Format { channels, (double) rate, *encoding, {}, 0 };
            continue;
        }

        if (std::memcmp (chunk, "data", 4) == 0)
        {
            // In a single pass there is no going back to the samples once a later format chunk
            // explains them.
            if (!format)
            {
                error = "its audio data comes before its format chunk";
                return nullptr;
            }
            format->dataOffset = position;
            // 0xFFFFFFFF means unknown on any stream. The sox value could also be a real size, so
            // it counts as unknown only when the stream cannot tell its total length.
            const auto unknown = size == unknownSize || (size == soxUnknownSize && stream.getTotalLength() < 0);
            // If the size is unknown and no ds64 chunk came first, `frames` stays unset and read()
            // runs to the end of the stream. A stated size is rounded down to whole frames: 10
            // bytes at 4 a frame give 2.
            if (unknown && size == unknownSize && dataSize64)
                // A 64-bit size past what a signed count holds is no real length.
                format->frames = (juce::int64) juce::jmin (*dataSize64 / (juce::uint64) blockAlign,
                                                           (juce::uint64) std::numeric_limits<juce::int64>::max());
            else if (!unknown)
                format->frames = (juce::int64) (size / (juce::uint32) blockAlign);
            return std::unique_ptr<Reader> (new Reader (stream, *format));
        }

        // Any other chunk is passed over. The sum is made in 64 bits, as an odd size of 0xFFFFFFFF
        // plus its pad byte would wrap to 0 in 32.
        if (!skip (stream, (juce::uint64) size + (size & 1)))
        {
            error = "its header is incomplete";
            return nullptr;
        }
        position += (juce::int64) size + (size & 1);
    }
}

// Keeps a reference to the stream, which must outlive the reader.
Reader::Reader (juce::InputStream& source, const Format& layout) :
    stream (source), format (layout), bytesPerFrame (layout.channels * bytesPerSample (layout.encoding))
{
}

int Reader::read (juce::AudioBuffer<float>& destination, int frames)
{
    // Stops at the end of the data chunk, so chunks that follow the samples are not read as audio.
    // Once all frames are delivered this gives 0.
    if (format.frames)
        frames = (int) juce::jmin ((juce::int64) frames, *format.frames - framesRead);
    if (frames <= 0)
        return 0;
    // The buffer grows to the largest request so far and is then reused.
    if (scratchFrames < frames)
    {
        scratch.malloc ((size_t) frames * (size_t) bytesPerFrame);
        scratchFrames = frames;
    }

    const auto wanted = frames * bytesPerFrame;
    int got = 0;
    // Unlike readExactly(), this keeps what arrived before the stream ended, so the last partial
    // block is still delivered.
    while (got < wanted)
    {
        const auto n = stream.read (scratch.get() + got, wanted - got);
        if (n <= 0)
            break;
        got += n;
    }
    // Bytes of an incomplete last frame are dropped: 10 bytes at 4 a frame give 2 frames. Falling
    // short counts as early only against a stated length.
    const auto framesGot = got / bytesPerFrame;
    if (framesGot < frames && format.frames)
        early = true;

    const auto* bytes = reinterpret_cast<const unsigned char*> (scratch.get());
    const auto size = bytesPerSample (format.encoding);
    for (int ch = 0; ch < format.channels; ++ch)
    {
        auto* out = destination.getWritePointer (ch);
        // Picks one channel out of the interleaved frames: in 16-bit stereo, channel 1 is at bytes
        // 2, 6, 10 and so on.
        const auto* in = bytes + ch * size;
        for (int i = 0; i < framesGot; ++i, in += bytesPerFrame)
        {
            switch (format.encoding)
            {
                case Encoding::uint8:
                    // 8-bit WAV is unsigned with silence at 128, so the offset goes first: 192
                    // becomes 64, then 0x40000000, then 0.5.
                    out[i] = fromInt32 ((juce::int32) ((juce::uint32) (juce::uint8) (in[0] - 128) << 24));
                    break;
                case Encoding::int16:
                    out[i] = fromInt32 ((juce::int32) ((juce::uint32) le16 (in) << 16));
                    break;
                case Encoding::int24:
                    // Moving the three bytes to the top puts their sign bit at bit 31, so no
                    // separate sign extension is needed: 0x800000 becomes -1.0.
                    out[i] = fromInt32 ((juce::int32) (
                        ((juce::uint32) in[0] | ((juce::uint32) in[1] << 8) | ((juce::uint32) in[2] << 16)) << 8));
                    break;
                case Encoding::int32:
                    out[i] = fromInt32 ((juce::int32) le32 (in));
                    break;
                case Encoding::float32:
                {
                    // The bits are copied unscaled and unclamped, so float samples beyond 1.0 keep
                    // their value.
                    const auto word = le32 (in);
                    std::memcpy (&out[i], &word, 4);
                    break;
                }
                case Encoding::float64:
                {
                    const auto word = le64 (in);
                    double value;
                    std::memcpy (&value, &word, 8);
                    out[i] = (float) value;
                    break;
                }
            }
        }
    }
    framesRead += framesGot;
    return framesGot;
}

//==============================================================================
Writer::Writer (juce::OutputStream& stream, bool canSeek, int numChannels, double rate, int bitDepth,
                std::optional<juce::int64> knownFrames, juce::uint64 sizeLimit) :
    out (stream),
    seekable (canSeek), channels (numChannels), bits (bitDepth), sampleRate (rate), limit (sizeLimit)
{
    // The header may not start at position 0 of the stream, so finish() returns to this place.
    headerStart = out.getPosition();
    // A seekable header is rewritten at the end; until then it says "empty", as a file cut
    // short by a crash should.
    failed = !writeHeader (seekable ? std::optional<juce::int64> (0) : knownFrames);
}

// Called by the constructor and again by finish(). Unset `frames` puts the unknown mark into the
// RIFF, fact and data sizes.
bool Writer::writeHeader (std::optional<juce::int64> frames)
{
    const auto bytesPerFrame = (juce::uint64) (channels * bits / 8);
    const auto dataBytes = frames ? (juce::uint64) *frames * bytesPerFrame : 0;
    // The RIFF size leaves out its own first 8 bytes but counts the pad byte: 100 frames of 16-bit
    // stereo give 86 + 400 = 486.
    const auto riffBytes = (juce::uint64) (headerBytes - 8) + dataBytes + (dataBytes & 1);
    const auto rf64 = frames && riffBytes > limit;

    juce::MemoryOutputStream header;
    // RF64 marks all three 32-bit sizes, even those that would fit, and leaves the real values to
    // the ds64 chunk.
    auto size32 = [&] (juce::uint64 value)
    { header.writeInt ((int) (juce::uint32) (!frames || rf64 || value > 0xFFFFFFFFull ? unknownSize : value)); };

    header.write (rf64 ? "RF64" : "RIFF", 4);
    size32 (riffBytes);
    header.write ("WAVE", 4);
    // Room for the ds64 chunk either way, so the header keeps its size when it turns RF64.
    header.write (rf64 ? "ds64" : "JUNK", 4);
    // Three 64-bit values and a 32-bit table length, left at 0; as JUNK the same 28 bytes are
    // zeros.
    header.writeInt (28);
    header.writeInt64 (rf64 ? (juce::int64) riffBytes : 0);
    header.writeInt64 (rf64 ? (juce::int64) dataBytes : 0);
    header.writeInt64 (rf64 ? *frames : 0);
    header.writeInt (0);

    const auto isFloat = bits == 32;
    header.write ("fmt ", 4);
    header.writeInt (18);
    header.writeShort ((short) (isFloat ? formatFloat : formatPcm));
    header.writeShort ((short) channels);
    header.writeInt ((int) std::lround (sampleRate));
    header.writeInt ((int) (std::lround (sampleRate) * (long) bytesPerFrame));
    header.writeShort ((short) bytesPerFrame);
    header.writeShort ((short) bits);
    header.writeShort (0); // no extension

    header.write ("fact", 4);
    header.writeInt (4);
    size32 (frames ? (juce::uint64) *frames : 0);

    header.write ("data", 4);
    size32 (dataBytes);
    // finish() writes this header over the first one, so a different size would overwrite samples
    // or leave a gap.
    jassert ((int) header.getDataSize() == headerBytes);
    return out.write (header.getData(), header.getDataSize());
}

bool Writer::write (const juce::AudioBuffer<float>& block, int frames)
{
    if (failed)
        return false;
    if (frames <= 0)
        return true;

    const auto bytesPerSample = bits / 8, bytesPerFrame = channels * bytesPerSample;
    if (scratchFrames < frames)
    {
        scratch.malloc ((size_t) frames * (size_t) bytesPerFrame);
        scratchFrames = frames;
    }

    auto* bytes = reinterpret_cast<unsigned char*> (scratch.get());
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* in = block.getReadPointer (ch);
        auto* outBytes = bytes + ch * bytesPerSample;
        for (int i = 0; i < frames; ++i, outBytes += bytesPerFrame)
        {
            juce::uint32 word;
            // Float samples keep their bits. Others are cut from the top of the 32-bit value: for
            // 24 bits, 0x40000000 >> 8 is 0x400000.
            if (bits == 32)
                std::memcpy (&word, &in[i], 4);
            else
                word = (juce::uint32) (toInt32 (in[i]) >> (32 - bits));
            // Low byte first, whatever the host's byte order.
            for (int b = 0; b < bytesPerSample; ++b)
                outBytes[b] = (unsigned char) (word >> (8 * b));
        }
    }

    failed = !out.write (bytes, (size_t) frames * (size_t) bytesPerFrame);
    framesWritten += frames;
    return !failed;
}

// Call once, after the last write().
bool Writer::finish()
{
    if (failed)
        return false;
    const auto dataBytes = (juce::uint64) framesWritten * (juce::uint64) (channels * bits / 8);
    // An odd data length needs a pad byte, which the RIFF size already counts but the data size
    // does not: 3 frames of 24-bit mono are 9 bytes plus 1. A pipe gets it too.
    if ((dataBytes & 1) != 0 && !out.writeByte (0))
        return false;
    if (!seekable)
        return true;

    // Remembered so that the stream ends up behind the data again, not just after the rewritten
    // header.
    const auto end = out.getPosition();
    failed = !out.setPosition (headerStart) || !writeHeader (framesWritten) || !out.setPosition (end);
    return !failed;
}
} // namespace WavFiles
