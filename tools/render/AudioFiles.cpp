#include "AudioFiles.h"
#include "NameText.h"

#include "WavFiles.h"

#include <mpg123.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String quoted (const juce::String& name)
{
    return NameText::quoted (name);
}

juce::String seconds (juce::int64 frames, double rate)
{
    // Keeps two decimals: 66150 frames at 44100 Hz read "1.50 s".
    return juce::String ((double) frames / rate, 2) + " s";
}

juce::String truncationWarning (const juce::String& name, juce::int64 framesPresent, juce::int64 framesClaimed,
                                double rate)
{
    return quoted (name) + " is cut short: its header promises " + seconds (framesClaimed, rate) +
           " of audio but the data ends after " + seconds (framesPresent, rate) + "; rendered what is there";
}

// Forwards to a stream owned elsewhere, for JUCE's writers, which delete the stream they are given.
class ForwardingStream : public juce::OutputStream
{
public:
    explicit ForwardingStream (juce::OutputStream& destination) : target (destination) {}
    void flush() override { target.flush(); }
    bool setPosition (juce::int64 position) override { return target.setPosition (position); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t bytes) override { return target.write (data, bytes); }

private:
    // Only a reference, so the target must outlive the JUCE writer, whose destructor can still
    // write through this object.
    juce::OutputStream& target;
};

class WavInput : public AudioInput
{
public:
    WavInput (std::unique_ptr<juce::InputStream> source, std::unique_ptr<WavFiles::Reader> wavReader,
              const juce::String& displayName) :
        stream (std::move (source)),
        reader (std::move (wavReader)), name (displayName)
    {
        const auto& format = reader->getFormat();
        channels = format.channels;
        sampleRate = format.sampleRate;
        length = format.frames;

        // A file's size tells up front how much of the promised data is really there.
        const auto total = stream->getTotalLength();
        // The length counts as certain only when both the stream's size and the header's frame
        // count are known; otherwise the header's claim, if there is one, stands unchecked.
        certain = total >= 0 && format.frames.has_value();
        if (certain)
        {
            const auto frameBytes = (juce::int64) frameSize();
            // Counts whole frames only. Stereo 16-bit has 4-byte frames, so a 4046-byte file with
            // data at offset 44 holds 4002 / 4 = 1000 of them, and a header claiming 2000 is
            // brought down to 1000. A data offset past the end gives 0, not a negative count.
            const auto present = juce::jmax ((juce::int64) 0, (total - format.dataOffset) / frameBytes);
            if (present < *format.frames)
                length = present;
        }
    }

    int read (juce::AudioBuffer<float>& destination, int frames) override { return reader->read (destination, frames); }

    juce::String getWarning() const override
    {
        // Based on what the reader has delivered so far, so ask after the last read. A header
        // without a frame count promised nothing and gives no warning.
        const auto& format = reader->getFormat();
        if (!reader->endedEarly() || !format.frames)
            return {};
        return truncationWarning (name, reader->getFramesRead(), *format.frames, sampleRate);
    }

private:
    int frameSize() const
    {
        // Bytes per sample, indexed by the encoding's numeric value; the table must keep the order
        // of that enum.
        static constexpr int sizes[] = { 1, 2, 3, 4, 4, 8 };
        return channels * sizes[(int) reader->getFormat().encoding];
    }

    // Declared before the reader, which was opened on this stream, so that the reader is destroyed
    // first.
    std::unique_ptr<juce::InputStream> stream;
    std::unique_ptr<WavFiles::Reader> reader;
    juce::String name;
};

// What an AIFF file's COMM chunk says, and where its sample data starts (SSND), read here in
// full: JUCE's reader takes the frame count as a signed 32-bit number (2^31 frames and more read
// as none) and gives no reason for the files it refuses.
struct AiffHeader
{
    bool hasCommon = false;
    int channels = 0, bits = 0;
    juce::uint32 frames = 0;
    double sampleRate = 0.0;
    std::optional<std::array<char, 4>> compression; // AIFF-C only
    std::optional<juce::int64> dataStart;
};

// An 80-bit IEEE extended number, as AIFF stores its sample rate.
double extendedToDouble (const juce::uint8* b)
{
    const auto exponent = ((b[0] & 0x7F) << 8) | b[1];
    juce::uint64 mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | b[i];
    if (exponent == 0x7FFF)
        return (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                                    : std::numeric_limits<double>::quiet_NaN();
    const auto value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
    return (b[0] & 0x80) != 0 ? -value : value;
}

AiffHeader readAiffHeader (juce::InputStream& stream)
{
    AiffHeader header;
    char form[12];
    if (!stream.setPosition (0) || stream.read (form, 12) != 12)
        return header;
    const auto isAifc = std::memcmp (form + 8, "AIFC", 4) == 0;
    while (!stream.isExhausted())
    {
        char id[4];
        if (stream.read (id, 4) != 4)
            break;
        const auto size = (juce::uint32) stream.readIntBigEndian();
        const auto body = stream.getPosition();
        if (std::memcmp (id, "COMM", 4) == 0 && size >= 18)
        {
            juce::uint8 common[22] = {};
            const auto wanted = isAifc && size >= 22 ? 22 : 18;
            if (stream.read (common, wanted) != wanted)
                break;
            header.hasCommon = true;
            header.channels = (int) juce::ByteOrder::bigEndianShort (common);
            header.frames = juce::ByteOrder::bigEndianInt (common + 2);
            header.bits = (int) juce::ByteOrder::bigEndianShort (common + 6);
            header.sampleRate = extendedToDouble (common + 8);
            if (wanted == 22)
                header.compression =
                    std::array<char, 4> { (char) common[18], (char) common[19], (char) common[20], (char) common[21] };
        }
        else if (std::memcmp (id, "SSND", 4) == 0)
        {
            header.dataStart = body + 8 + (juce::uint32) stream.readIntBigEndian();
        }
        if (!stream.setPosition (body + size + (size & 1)))
            break;
    }
    return header;
}

// Why JUCE's AIFF reader would refuse this header, or empty when it reads it.
juce::String aiffRefusal (const AiffHeader& header)
{
    if (!header.hasCommon)
        return "it has no COMM chunk";
    if (!std::isfinite (header.sampleRate) || header.sampleRate <= 0.0)
        return "its sample rate is " + (std::isnan (header.sampleRate)   ? juce::String ("not a number")
                                        : std::isinf (header.sampleRate) ? juce::String ("infinite")
                                                                         : juce::String (header.sampleRate) + " Hz");
    static const char* const compressions[] = { "NONE", "twos", "sowt", "fl32", "FL32" };
    if (const auto& code = header.compression;
        code && std::none_of (std::begin (compressions), std::end (compressions),
                              [&] (const char* c) { return std::memcmp (code->data(), c, 4) == 0; }))
    {
        juce::String shown;
        for (const auto c : *code)
            shown << (c >= 0x20 && c < 0x7f ? juce::String::charToString ((juce::juce_wchar) c) : juce::String ("?"));
        return "its AIFF-C compression \"" + shown + "\" is not supported (NONE, twos, sowt, fl32 and FL32 are)";
    }
    return {};
}

// FLAC: JUCE's reader pads a stream with silence up to the length its header claims, so the end
// of the file is checked here. A whole stream ends with a frame whose CRC-16 covers it up to the
// file's end (or an ID3v1 tag): the samples present end where that frame ends. When none of the
// frame headers near the end starts such a frame, the stream was cut inside its last frame: the
// frames before it are present, so the samples present are where it starts. Empty when it
// cannot be told.
juce::uint8 flacCrc8 (const juce::uint8* p, size_t n)
{
    // Bitwise CRC, high bit first, starting from 0 with polynomial 0x07. The single byte 0x01 is
    // shifted up to 0x80 in seven steps, and the eighth carries out and leaves 0x07.
    juce::uint8 crc = 0;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

juce::uint16 flacCrc16 (const juce::uint8* p, size_t n)
{
    // The same scheme in 16 bits with polynomial 0x8005: each byte enters at the top, so the
    // single byte 0x01 starts as 0x0100 and ends as 0x8005.
    juce::uint16 crc = 0;
    for (size_t i = 0; i < n; ++i)
    {
        crc = (juce::uint16) (crc ^ (p[i] << 8));
        for (int b = 0; b < 8; ++b)
            crc = (juce::uint16) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

struct FlacFrame
{
    juce::int64 firstSample, samples;
};

// The first sample and the length of the frame whose header starts at p (with `left` bytes
// after it), or empty when no valid header starts there.
std::optional<FlacFrame> flacFrameAt (const juce::uint8* p, size_t left, int fixedBlockSize)
{
    if (left < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)
        return {};
    const auto blockCode = p[2] >> 4, rateCode = p[2] & 15;
    if (blockCode == 0 || rateCode == 15 || (p[3] >> 4) > 10 || (p[3] & 1) != 0 || ((p[3] >> 1) & 7) == 3)
        return {};
    // The frame or sample number, coded as in UTF-8 (up to 7 bytes).
    size_t pos = 4;
    juce::uint64 number = p[pos];
    int extra = 0;
    if ((number & 0x80) != 0)
    {
        if ((number & 0xC0) == 0x80 || number == 0xFF)
            return {};
        while ((number & (0x40u >> extra)) != 0)
            ++extra;
        number &= 0x3Fu >> extra;
    }
    for (int i = 0; i < extra; ++i)
    {
        if (++pos >= left || (p[pos] & 0xC0) != 0x80)
            return {};
        number = (number << 6) | (p[pos] & 0x3Fu);
    }
    ++pos;
    juce::int64 samples = blockCode == 1   ? 192
                          : blockCode <= 5 ? 576 << (blockCode - 2)
                          : blockCode >= 8 ? 256 << (blockCode - 8)
                                           : 0;
    if (blockCode == 6 && pos < left)
        samples = p[pos] + 1;
    if (blockCode == 7 && pos + 1 < left)
        samples = ((p[pos] << 8) | p[pos + 1]) + 1;
    pos += blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
    pos += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
    if (pos >= left || flacCrc8 (p, pos) != p[pos])
        return {};
    const auto variable = (p[1] & 1) != 0;
    return FlacFrame { (juce::int64) (variable ? number : number * (juce::uint64) fixedBlockSize), samples };
}

// `claimed` receives the stream info's 36-bit total (JUCE's reader keeps only its low 32 bits).
std::optional<juce::int64> flacSamplesPresent (juce::InputStream& stream, juce::int64* claimed = nullptr)
{
    const auto total = stream.getTotalLength();
    juce::uint8 head[10];
    if (total < 42 || !stream.setPosition (0) || stream.read (head, 10) != 10)
        return {};
    juce::int64 start = 0;
    if (std::memcmp (head, "ID3", 3) == 0)
        start = 10 + ((head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 | (head[9] & 0x7F));
    juce::uint8 magic[4];
    if (!stream.setPosition (start) || stream.read (magic, 4) != 4 || std::memcmp (magic, "fLaC", 4) != 0)
        return {};
    // The metadata blocks; the first is the stream info, with the block size of a fixed stream.
    int fixedBlockSize = 0;
    for (auto position = start + 4;;)
    {
        juce::uint8 block[4];
        if (!stream.setPosition (position) || stream.read (block, 4) != 4)
            return {};
        const auto length = (block[1] << 16) | (block[2] << 8) | block[3];
        if ((block[0] & 0x7F) == 0)
        {
            juce::uint8 info[18];
            if (stream.read (info, 18) != 18)
                return {};
            fixedBlockSize = (info[0] << 8) | info[1];
            if (claimed != nullptr)
                *claimed =
                    (juce::int64) (info[13] & 0x0F) << 32 | (juce::int64) juce::ByteOrder::bigEndianInt (info + 14);
        }
        position += 4 + length;
        if ((block[0] & 0x80) != 0)
        {
            start = position;
            break;
        }
        if (position >= total)
            return {};
    }

    if (start >= total)
        return {}; // metadata only, or blocks claiming more than the file holds
    // The tail of the file: a frame holds at most a few hundred kilobytes in practice.
    constexpr juce::int64 window = 1 << 18;
    const auto from = juce::jmax (start, total - window);
    juce::HeapBlock<juce::uint8> tail ((size_t) (total - from));
    auto size = (size_t) (total - from);
    if (!stream.setPosition (from) || stream.read (tail.get(), (int) size) != (int) size)
        return {};
    if (size >= 128 && std::memcmp (tail.get() + size - 128, "TAG", 3) == 0)
        size -= 128;

    std::optional<juce::int64> lastStart;
    for (auto i = (juce::int64) size - 8; i >= 0; --i)
    {
        const auto* p = tail.get() + i;
        const auto frame = flacFrameAt (p, size - (size_t) i, fixedBlockSize);
        if (!frame)
            continue;
        const auto frameBytes = size - (size_t) i - 2;
        if (flacCrc16 (p, frameBytes) == ((p[frameBytes] << 8) | p[frameBytes + 1]))
            return frame->firstSample + frame->samples; // the last frame is whole
        if (!lastStart)
            lastStart = frame->firstSample;
    }
    return lastStart;
}

// AIFF, FLAC and Ogg Vorbis through JUCE's readers, from a regular file. `claimed` is the
// header's length (zero for a stream that does not state it), `measure` tells how many frames the
// file holds now (nothing where it cannot tell): the data present decides the length, and a file
// cut while it is read is noticed. `streamCut` marks a stream that stops before its end without
// stating a length (Ogg).
class FormatReaderInput : public AudioInput
{
public:
    FormatReaderInput (std::unique_ptr<juce::AudioFormatReader> formatReader, juce::int64 claimedFrames,
                       std::function<std::optional<juce::int64>()> measureFrames, const juce::String& displayName,
                       bool streamCut = false) :
        reader (std::move (formatReader)),
        measure (std::move (measureFrames)), name (displayName), claimed (claimedFrames), cut (streamCut)
    {
        channels = (int) reader->numChannels;
        sampleRate = reader->sampleRate;
        certain = true;
        const auto present = measure();
        length =
            present ? (claimed > 0 ? juce::jmin (*present, claimed) : *present) : juce::jmax ((juce::int64) 0, claimed);
        // JUCE's readers clear whatever lies past their own idea of the length.
        reader->lengthInSamples = *length;
    }

    int read (juce::AudioBuffer<float>& destination, int frames) override
    {
        // Stopping at length keeps out the silence JUCE's reader would supply for missing samples.
        // With length 1000 and position 900, a request for 512 frames yields 100, and the next one
        // 0.
        const auto count = (int) juce::jmin ((juce::int64) frames, *length - position);
        if (count <= 0)
            return 0;
        if (!reader->read (&destination, 0, count, position, true, channels > 1))
            return 0;
        position += count;
        return count;
    }

    juce::String getWarning() const override
    {
        // Measured again: another program may have cut the file while it was read, and JUCE's
        // readers then hand out silence.
        const auto now = measure();
        const auto present = now ? juce::jmin (*now, *length) : *length;
        if (present < *length)
            return truncationWarning (name, present, juce::jmax (claimed, *length), sampleRate) +
                   "; it was cut while it was read and the rest rendered as silence";
        if (claimed > *length)
            return truncationWarning (name, *length, claimed, sampleRate);
        if (cut)
            return quoted (name) + " is cut short: its stream stops after " + seconds (*length, sampleRate) +
                   " without its last page; rendered what is there";
        return {};
    }

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::function<std::optional<juce::int64>()> measure;
    juce::String name;
    juce::int64 claimed = 0, position = 0;
    bool cut = false;
};

// Ogg: a whole stream ends at the file's end with a complete page (its CRC matches) flagged as
// the last of its stream. False when it is cut inside a page or before its last one.
juce::uint32 oggCrc (const juce::uint8* p, size_t n)
{
    juce::uint32 crc = 0;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= (juce::uint32) p[i] << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

bool oggStreamIsWhole (juce::InputStream& stream)
{
    const auto total = stream.getTotalLength();
    // A page holds at most 27 + 255 + 255 * 255 bytes.
    constexpr juce::int64 window = 27 + 255 + 255 * 255;
    const auto from = juce::jmax ((juce::int64) 0, total - window);
    const auto size = (size_t) (total - from);
    juce::HeapBlock<juce::uint8> tail (size);
    if (size < 27 || !stream.setPosition (from) || stream.read (tail.get(), (int) size) != (int) size)
        return false;

    for (auto i = (juce::int64) size - 27; i >= 0; --i)
    {
        auto* page = tail.get() + i;
        if (std::memcmp (page, "OggS", 4) != 0)
            continue;
        const auto segments = (size_t) page[26];
        const auto left = size - (size_t) i;
        if (27 + segments > left)
            continue;
        size_t pageSize = 27 + segments;
        for (size_t s = 0; s < segments; ++s)
            pageSize += page[27 + s];
        if (pageSize != left)
            continue;
        juce::uint8 stored[4];
        std::memcpy (stored, page + 22, 4);
        std::memset (page + 22, 0, 4);
        const auto crc = oggCrc (page, pageSize);
        std::memcpy (page + 22, stored, 4);
        if (crc == ((juce::uint32) stored[0] | (juce::uint32) stored[1] << 8 | (juce::uint32) stored[2] << 16 |
                    (juce::uint32) stored[3] << 24))
            return (page[5] & 0x04) != 0;
    }
    return false;
}

// MP3: the bytes of an ID3v2 tag at the start, if any.
juce::int64 id3Size (const juce::uint8* head, size_t size)
{
    if (size < 10 || std::memcmp (head, "ID3", 3) != 0)
        return 0;
    const auto footer = (head[5] & 0x10) != 0 ? 10 : 0;
    return 10 + footer + ((head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 | (head[9] & 0x7F));
}

// The header of an MPEG audio frame: its size in bytes and samples, or empty.
struct MpegFrame
{
    int bytes = 0, samples = 0;
};

std::optional<MpegFrame> mpegFrameAt (const juce::uint8* p)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return {};
    const auto version = (p[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const auto layer = (p[1] >> 1) & 3;   // 1: III, 2: II, 3: I
    const auto bitrateIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return {};
    static constexpr int rates[3] = { 44100, 48000, 32000 };
    static constexpr int bitrates[2][3][15] = {
        { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
          { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
          { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } },
    };
    const auto mpeg1 = version == 3;
    const auto rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const auto kbps = bitrates[mpeg1 ? 0 : 1][3 - layer][bitrateIndex];
    if (layer == 3)
        return MpegFrame { (12000 * kbps / rate + padding) * 4, 384 };
    const auto samples = layer == 1 && !mpeg1 ? 576 : 1152;
    return MpegFrame { samples / 8 * 1000 * kbps / rate + padding, samples };
}

struct Mp3Extent
{
    juce::int64 present = 0, claimed = 0;
    std::optional<juce::int64> damageAt; // where bytes that are neither audio nor a tag start
};

// Walks the frames: the samples of the whole frames present, and what the file claims (a Xing or
// Info header's frame count, else every frame begun). Empty when no frame starts the audio.
std::optional<Mp3Extent> mp3Extent (juce::InputStream& stream)
{
    const auto total = stream.getTotalLength();
    juce::uint8 head[10];
    if (!stream.setPosition (0) || stream.read (head, 10) != 10)
        return {};
    auto position = id3Size (head, 10);
    Mp3Extent extent;
    std::optional<juce::int64> stated;
    bool first = true;
    int firstSamples = 0;
    while (position + 4 <= total)
    {
        juce::uint8 header[4];
        if (!stream.setPosition (position) || stream.read (header, 4) != 4)
            break;
        const auto frame = mpegFrameAt (header);
        if (!frame)
        {
            if (first)
                return {};
            // Only tags may follow the audio.
            const auto isTag = std::memcmp (header, "TAG", 3) == 0 || std::memcmp (header, "APET", 4) == 0 ||
                               std::memcmp (header, "ID3", 3) == 0 || std::memcmp (header, "LYRI", 4) == 0;
            if (!isTag)
                extent.damageAt = position;
            break;
        }
        if (position + frame->bytes > total)
        {
            extent.claimed += frame->samples;
            break;
        }
        if (first)
        {
            // The first frame of a VBR file may be a Xing/Info header that states the frame count.
            juce::HeapBlock<juce::uint8> body ((size_t) frame->bytes);
            stream.setPosition (position);
            if (stream.read (body.get(), frame->bytes) == frame->bytes)
                for (int i = 4; i + 12 <= frame->bytes && i < 48; ++i)
                    if ((std::memcmp (body + i, "Xing", 4) == 0 || std::memcmp (body + i, "Info", 4) == 0) &&
                        (body[i + 7] & 1) != 0)
                        stated = (juce::int64) ((juce::uint32) body[i + 8] << 24 | (juce::uint32) body[i + 9] << 16 |
                                                (juce::uint32) body[i + 10] << 8 | body[i + 11]) *
                                 frame->samples;
            first = false;
            firstSamples = frame->samples;
        }
        extent.present += frame->samples;
        extent.claimed += frame->samples;
        position += frame->bytes;
    }
    if (stated)
    {
        // The header frame itself holds no audio.
        extent.present = juce::jmax ((juce::int64) 0, extent.present - firstSamples);
        extent.claimed = juce::jmax (*stated, extent.present);
    }
    return extent;
}

class WavOutput : public AudioOutput
{
public:
    WavOutput (OutputTarget& target, int channels, double rate, int bits, std::optional<juce::int64> knownFrames) :
        writer (target.getStream(), target.isSeekable(), channels, rate, bits, knownFrames)
    {
    }

    bool write (const juce::AudioBuffer<float>& block, int frames) override { return writer.write (block, frames); }
    bool finish() override { return writer.finish(); }

private:
    WavFiles::Writer writer;
};

class FormatWriterOutput : public AudioOutput
{
public:
    // `aiffStream`: the stream under an AIFF writer, whose header has just been written.
    FormatWriterOutput (std::unique_ptr<juce::AudioFormatWriter> formatWriter, std::optional<juce::uint64> byteLimit,
                        int bytesPerFrame, juce::OutputStream* aiffStream) :
        writer (std::move (formatWriter)),
        limit (byteLimit), frameBytes ((juce::uint64) bytesPerFrame), aiff (aiffStream),
        dataStart (aiffStream != nullptr ? aiffStream->getPosition() : 0)
    {
    }

    bool write (const juce::AudioBuffer<float>& block, int frames) override
    {
        // Counted before writing, so the block that would pass the limit is refused whole. The
        // refused bytes stay in the total, which makes later calls fail too. FLAC is given no
        // limit.
        bytes += frameBytes * (juce::uint64) frames;
        if (limit && bytes > *limit)
            return false;
        return writer->writeFromAudioSampleBuffer (block, 0, frames);
    }

    bool finish() override
    {
        writer.reset(); // writes the final header
        if (aiff == nullptr || (bytes & 1) == 0)
            return true;

        // JUCE counts the pad byte after an odd amount of sample data in the SSND chunk's size;
        // the size is 8 (offset and block size) plus the sample bytes alone.
        const auto end = aiff->getPosition();
        return aiff->setPosition (dataStart - 12) && aiff->writeIntBigEndian ((int) (8 + bytes)) &&
               aiff->setPosition (end);
    }

private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::optional<juce::uint64> limit;
    juce::uint64 frameBytes, bytes = 0;
    juce::OutputStream* aiff;
    juce::int64 dataStart;
};

int bitDepthFor (OutputFormat format, std::optional<RenderOptions::Bits> bits)
{
    // Without a choice, WAV gets 32-bit float and the other formats 24 bits. An explicit choice is
    // passed on even if the format cannot hold it; createAudioOutput checks that.
    if (!bits.has_value())
        return format == OutputFormat::wav ? 32 : 24;
    switch (*bits)
    {
        case RenderOptions::Bits::int16:
            return 16;
        case RenderOptions::Bits::int24:
            return 24;
        case RenderOptions::Bits::float32:
            break;
    }
    return 32;
}

// MP3 through libmpg123, which trims the encoder's delay and padding where the file records them.
// `extent` is the frame walk's count: a file cut inside its frames is rendered as far as it goes
// with the same warning as the other formats.
class Mp3Input : public AudioInput
{
public:
    static std::unique_ptr<Mp3Input> open (const juce::File& file, const Mp3Extent& extent, const juce::String& name,
                                           juce::String& reason)
    {
        static std::once_flag initialised;
        std::call_once (initialised, [] { mpg123_init(); });

        std::unique_ptr<Mp3Input> input (new Mp3Input (extent, name));
        int error = MPG123_OK;
        input->handle = mpg123_new (nullptr, &error);
        auto* h = input->handle;
        reason = "not a readable MP3 file";
        if (h == nullptr || mpg123_param (h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0) != MPG123_OK ||
            mpg123_format_none (h) != MPG123_OK)
            return nullptr;
        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates (&rates, &rateCount);
        for (size_t i = 0; i < rateCount; ++i)
            mpg123_format (h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

        long rate = 0;
        int channelCount = 0, encoding = 0;
        if (mpg123_open (h, file.getFullPathName().toRawUTF8()) != MPG123_OK ||
            mpg123_getformat (h, &rate, &channelCount, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32)
            return nullptr;
        input->sampleRate = (double) rate;
        input->channels = channelCount;
        // The frames are walked once more to count the samples exactly.
        if (mpg123_scan (h) != MPG123_OK)
            return nullptr;
        const auto samples = mpg123_length (h);
        if (samples <= 0)
            return nullptr;
        input->length = (juce::int64) samples;
        input->certain = true;
        return input;
    }

    ~Mp3Input() override
    {
        if (handle != nullptr)
        {
            mpg123_close (handle);
            mpg123_delete (handle);
        }
    }

    int read (juce::AudioBuffer<float>& destination, int frames) override
    {
        int done = 0;
        while (done < frames && !ended)
        {
            const auto wanted = (size_t) (frames - done) * (size_t) channels;
            interleaved.resize (juce::jmax (interleaved.size(), wanted));
            size_t bytes = 0;
            const auto result = mpg123_read (handle, reinterpret_cast<unsigned char*> (interleaved.data()),
                                             wanted * sizeof (float), &bytes);
            const auto got = (int) (bytes / (sizeof (float) * (size_t) channels));
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < got; ++i)
                    destination.setSample (ch, done + i, interleaved[(size_t) (i * channels + ch)]);
            done += got;
            // A change of format mid-stream is damage: the render stops where it began.
            if (result != MPG123_OK)
                ended = true;
        }
        return done;
    }

    juce::String getWarning() const override
    {
        return extent.present < extent.claimed ? truncationWarning (name, extent.present, extent.claimed, sampleRate)
                                               : juce::String();
    }

private:
    Mp3Input (const Mp3Extent& frames, const juce::String& displayName) : extent (frames), name (displayName) {}

    mpg123_handle* handle = nullptr;
    Mp3Extent extent;
    juce::String name;
    std::vector<float> interleaved;
    bool ended = false;
};

// AIFF keeps its sizes in 32 bits.
constexpr juce::uint64 aiffDataLimit = 0xFFFFFFFFull - 64;
} // namespace

std::unique_ptr<AudioInput> openAudioInput (const juce::String& argument, juce::String& error)
{
    const auto name = argument == "-" ? juce::String ("standard input") : argument;
    const auto fail = [&] (const juce::String& reason) -> std::unique_ptr<AudioInput>
    {
        error = "cannot read " + quoted (name) + ": " + reason;
        return nullptr;
    };
    if (argument.isEmpty())
        return fail ("the name is empty");

    std::unique_ptr<juce::InputStream> stream;
    bool regular = false;
    if (argument == "-")
    {
        if (::isatty (STDIN_FILENO) != 0)
            return fail ("it is a terminal; pipe WAV into it or redirect it from a file");
        stream = std::make_unique<FdInputStream> (STDIN_FILENO, false);
    }
    else
    {
        const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (argument);
        struct stat info;
        if (::stat (path.getFullPathName().toRawUTF8(), &info) != 0)
            return fail (errno == ENOENT ? juce::String ("no such file") : systemError (errno));
        if (S_ISDIR (info.st_mode))
            return fail ("it is a folder");
        regular = S_ISREG (info.st_mode);
        if (regular)
        {
            auto file = std::make_unique<juce::FileInputStream> (path);
            if (file->failedToOpen())
                return fail (file->getStatus().getErrorMessage());
            stream = std::move (file);
        }
        else
        {
            const auto fd = ::open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return fail (systemError (errno));
            stream = std::make_unique<FdInputStream> (fd, true);
        }
    }

    juce::MemoryBlock head (12, true);
    const auto headBytes = stream->read (head.getData(), 12);
    const auto* magic = static_cast<const char*> (head.getData());
    if (headBytes == 0)
        return fail ("it is empty");

    std::unique_ptr<AudioInput> input;
    const auto isWav = headBytes == 12 && std::memcmp (magic + 8, "WAVE", 4) == 0;
    const auto isAiff = headBytes == 12 && std::memcmp (magic, "FORM", 4) == 0 &&
                        (std::memcmp (magic + 8, "AIFF", 4) == 0 || std::memcmp (magic + 8, "AIFC", 4) == 0);
    auto isFlac = headBytes >= 4 && std::memcmp (magic, "fLaC", 4) == 0;
    const auto isOgg = headBytes >= 4 && std::memcmp (magic, "OggS", 4) == 0;
    auto isMp3 = headBytes >= 4 && mpegFrameAt (reinterpret_cast<const juce::uint8*> (magic)).has_value();
    if (headBytes >= 10 && std::memcmp (magic, "ID3", 3) == 0)
    {
        // A tag comes first; the audio after it tells FLAC from MP3. Streams cannot be probed.
        isFlac = !regular;
        if (regular)
        {
            juce::FileInputStream probe (juce::File::getCurrentWorkingDirectory().getChildFile (argument));
            juce::uint8 after[4];
            if (probe.setPosition (id3Size (reinterpret_cast<const juce::uint8*> (magic), 10)) &&
                probe.read (after, 4) == 4)
            {
                isFlac = std::memcmp (after, "fLaC", 4) == 0;
                isMp3 = mpegFrameAt (after).has_value();
            }
        }
    }

    if (isWav)
    {
        juce::String reason;
        auto reader = WavFiles::Reader::open (*stream, head, reason);
        if (reader == nullptr)
            return fail (reason);
        input = std::make_unique<WavInput> (std::move (stream), std::move (reader), name);
    }
    else if (isMp3)
    {
        if (!regular)
            return fail ("AIFF, FLAC, Ogg Vorbis and MP3 are read only from regular files; pipes and standard "
                         "input take WAV");
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argument);
        juce::FileInputStream probe (file);
        const auto extent = mp3Extent (probe);
        if (!extent || extent->present == 0)
            return fail ("not a readable MP3 file");
        if (extent->damageAt)
            return fail ("not a readable MP3 file: its frames break off at byte " + juce::String (*extent->damageAt));
        juce::String reason;
        input = Mp3Input::open (file, *extent, name, reason);
        if (input == nullptr)
            return fail (reason);
    }
    else if (isAiff || isFlac || isOgg)
    {
        if (!regular)
            return fail ("AIFF, FLAC, Ogg Vorbis and MP3 are read only from regular files; pipes and standard "
                         "input take WAV");
        const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (argument);
        std::unique_ptr<juce::AudioFormat> format;
        AiffHeader aiff;
        if (isAiff)
        {
            aiff = readAiffHeader (*stream);
            if (const auto why = aiffRefusal (aiff); why.isNotEmpty())
                return fail ("not a readable AIFF file: " + why);
            format = std::make_unique<juce::AiffAudioFormat>();
        }
        else if (isFlac)
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::OggVorbisAudioFormat>();
        const auto formatName = isAiff ? "AIFF" : isFlac ? "FLAC" : "Ogg Vorbis";

        auto* fileStream = stream.release();
        fileStream->setPosition (0);
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (fileStream, true));
        if (reader == nullptr)
            return fail (juce::String ("not a readable ") + formatName + " file");
        // JUCE's AIFF reader takes any sample size from the header but reads only these.
        const auto bits = (int) reader->bitsPerSample;
        if (isAiff && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return fail (juce::String (bits) + "-bit AIFF is not supported (8, 16, 24 and 32 bits are)");

        // The reader owns the stream; a second one over the same file measures what is there.
        std::function<std::optional<juce::int64>()> measure;
        juce::int64 claimed = 0;
        bool streamCut = false;
        if (isAiff)
        {
            claimed = (juce::int64) aiff.frames;
            const auto frameBytes = (juce::int64) (reader->numChannels * reader->bitsPerSample / 8);
            measure = [path, frameBytes, start = aiff.dataStart]() -> std::optional<juce::int64>
            {
                if (!start || frameBytes <= 0)
                    return (juce::int64) 0;
                return juce::jmax ((juce::int64) 0, path.getSize() - *start) / frameBytes;
            };
        }
        else if (isFlac)
        {
            juce::FileInputStream info (path);
            flacSamplesPresent (info, &claimed);
            measure = [path]
            {
                juce::FileInputStream probe (path);
                if (const auto present = flacSamplesPresent (probe))
                    return *present;
                // When the end cannot be told, the most the file can hold: a frame takes at
                // least ten bytes and holds at most 65535 samples.
                return juce::jmax ((juce::int64) 0, path.getSize()) / 10 * 65535;
            };
        }
        else
        {
            // The Vorbis reader's own length is what its pages say is there.
            claimed = reader->lengthInSamples;
            measure = [] { return std::optional<juce::int64>(); };
            juce::FileInputStream probe (path);
            streamCut = !oggStreamIsWhole (probe);
        }
        input = std::make_unique<FormatReaderInput> (std::move (reader), claimed, std::move (measure), name, streamCut);
    }
    else
        return fail ("not a readable WAV, AIFF, FLAC, Ogg Vorbis or MP3 file");

    if (input->getNumChannels() < 1 || input->getNumChannels() > 2)
    {
        error = quoted (name) + " has " + juce::String (input->getNumChannels()) +
                " channels; only mono and stereo files can be rendered";
        return nullptr;
    }
    const auto rate = input->getSampleRate();
    if (!(rate >= minSampleRate && rate <= maxSampleRate))
        return fail ("its sample rate of " + juce::String (std::llround (juce::jlimit (-1.0e15, 1.0e15, rate))) +
                     " Hz is outside the " + juce::String ((int) minSampleRate) + " to " +
                     juce::String ((int) maxSampleRate) + " Hz the effect supports");
    return input;
}

BufferInput::BufferInput (const juce::AudioBuffer<float>& buffer, double rate) : samples (buffer)
{
    channels = buffer.getNumChannels();
    sampleRate = rate;
    length = buffer.getNumSamples();
    certain = true;
}

int BufferInput::read (juce::AudioBuffer<float>& destination, int frames)
{
    // Returns what is left, then 0: 1000 samples read in blocks of 400 give 400, 400, 200 and 0.
    // Frames of destination beyond the count are left as they were.
    const auto count = juce::jmin (frames, samples.getNumSamples() - position);
    for (int ch = 0; ch < channels && count > 0; ++ch)
        destination.copyFrom (ch, 0, samples, ch, position, count);
    position += juce::jmax (0, count);
    return juce::jmax (0, count);
}

std::optional<OutputFormat> outputFormatOfExtension (const juce::String& extension)
{
    if (extension == "wav" || extension == "wave")
        return OutputFormat::wav;
    if (extension == "aif" || extension == "aiff" || extension == "aifc")
        return OutputFormat::aiff;
    if (extension == "flac")
        return OutputFormat::flac;
    return {};
}

std::optional<OutputFormat> outputFormatFor (const juce::String& argument, juce::String& error)
{
    if (isStreamTarget (argument))
        return OutputFormat::wav;
    if (const auto format = outputFormatOfExtension (NameText::extensionOf (argument)))
        return format;
    error = "cannot tell which format to write for " + quoted (argument) + ": name it .wav, .aif, .aiff or .flac";
    return {};
}

std::unique_ptr<AudioOutput> createAudioOutput (OutputTarget& target, OutputFormat format, int channels,
                                                double sampleRate, std::optional<RenderOptions::Bits> bits,
                                                std::optional<juce::int64> expectedFrames,
                                                std::optional<juce::int64> maxFrames, juce::String& error)
{
    const auto depth = bitDepthFor (format, bits);
    if (format == OutputFormat::wav)
        return std::make_unique<WavOutput> (target, channels, sampleRate, depth, expectedFrames);

    std::unique_ptr<juce::AudioFormat> writerFormat;
    if (format == OutputFormat::aiff)
        writerFormat = std::make_unique<juce::AiffAudioFormat>();
    else
        writerFormat = std::make_unique<juce::FlacAudioFormat>();
    if (!writerFormat->getPossibleBitDepths().contains (depth))
    {
        error = writerFormat->getFormatName() + " cannot hold " +
                (depth == 32 ? "32-bit float" : juce::String (depth) + "-bit") + " samples; choose another --bits";
        return nullptr;
    }
    if (!target.isSeekable())
    {
        error = "cannot write " + writerFormat->getFormatName() + " to " + quoted (target.describe()) +
                ": it is not a seekable file";
        return nullptr;
    }

    const auto bytesPerFrame = channels * depth / 8;
    std::optional<juce::uint64> limit;
    if (format == OutputFormat::aiff)
    {
        limit = aiffDataLimit;
        if (maxFrames && (juce::uint64) *maxFrames * (juce::uint64) bytesPerFrame > *limit)
        {
            error = "cannot write " + quoted (target.describe()) +
                    ": AIFF holds at most 4 GB and this render can reach " +
                    juce::String ((double) *maxFrames * bytesPerFrame / 1.0e9, 1) + " GB; write WAV or FLAC";
            return nullptr;
        }
    }

    auto stream = std::make_unique<ForwardingStream> (target.getStream());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        writerFormat->createWriterFor (stream.get(), sampleRate, (unsigned int) channels, depth, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write " + quoted (target.describe()) + ": " + writerFormat->getFormatName() +
                " does not support " + juce::String (sampleRate) + " Hz with " + juce::String (channels) + " channels";
        return nullptr;
    }
    stream.release(); // the writer owns it now
    return std::make_unique<FormatWriterOutput> (std::move (writer), limit, bytesPerFrame,
                                                 format == OutputFormat::aiff ? &target.getStream() : nullptr);
}
