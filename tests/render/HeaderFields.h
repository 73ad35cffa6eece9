#pragma once

// Field-by-field readers of the headers the render tool writes, with every value worked out from
// the format's own definition (RIFF/WAVE with EBU RF64, AIFF 1.3, FLAC's STREAMINFO), and a
// runner for the independent programs that read the same files (sox's soxi, libsndfile's
// sndfile-info). Nothing here uses JUCE's or the tool's own header code.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace HeaderFields
{
inline juce::uint64 le (const juce::MemoryBlock& b, size_t at, int bytes)
{
    juce::uint64 v = 0;
    for (int i = bytes; --i >= 0;)
        v = (v << 8) | (juce::uint8) b[at + (size_t) i];
    return v;
}

inline juce::uint64 be (const juce::MemoryBlock& b, size_t at, int bytes)
{
    juce::uint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | (juce::uint8) b[at + (size_t) i];
    return v;
}

inline juce::String fourCC (const juce::MemoryBlock& b, size_t at)
{
    return juce::String (static_cast<const char*> (b.getData()) + at, 4);
}

struct Chunk
{
    size_t body = 0;       // offset of the chunk's first byte after its 8-byte header
    juce::uint64 size = 0; // as the header states it
};

// The chunks of a RIFF (little-endian sizes) or IFF (big-endian) file, in file order. A stated
// size that runs past the end (an unknown length) ends the walk at that chunk.
inline std::vector<std::pair<juce::String, Chunk>> chunksOf (const juce::MemoryBlock& b, bool bigEndian)
{
    std::vector<std::pair<juce::String, Chunk>> chunks;
    for (size_t at = 12; at + 8 <= b.getSize();)
    {
        const auto size = bigEndian ? be (b, at + 4, 4) : le (b, at + 4, 4);
        chunks.push_back ({ fourCC (b, at), { at + 8, size } });
        if (at + 8 + size > b.getSize())
            break;
        at += 8 + (size_t) size + (size & 1); // chunks are padded to an even length
    }
    return chunks;
}

inline std::optional<Chunk> find (const std::vector<std::pair<juce::String, Chunk>>& chunks, const char* id)
{
    for (const auto& [name, chunk] : chunks)
        if (name == id)
            return chunk;
    return {};
}

// What a WAV header must say, from the stream's layout.
struct Wav
{
    int channels;
    juce::uint32 sampleRate;
    int bits;
    bool isFloat;
    juce::uint64 frames;
    bool rf64 = false;
    bool unknownLength = false; // a stream written without knowing its length
};

inline void expectWavHeader (const juce::MemoryBlock& b, const Wav& w, const juce::String& what)
{
    constexpr juce::uint64 unknown = 0xFFFFFFFFu;
    const auto blockAlign = (juce::uint64) (w.channels * w.bits / 8);
    const auto dataBytes = w.frames * blockAlign;
    const auto sized = !w.rf64 && !w.unknownLength;

    ASSERT_GE (b.getSize(), 44u) << what;
    EXPECT_EQ (fourCC (b, 0), w.rf64 ? "RF64" : "RIFF") << what;
    EXPECT_EQ (le (b, 4, 4), sized ? b.getSize() - 8 : unknown) << what << ": RIFF size";
    EXPECT_EQ (fourCC (b, 8), "WAVE") << what;

    const auto chunks = chunksOf (b, false);
    ASSERT_FALSE (chunks.empty()) << what;
    if (w.rf64)
    {
        // EBU Tech 3306: ds64 comes first and holds the 64-bit sizes the 32-bit fields cannot.
        ASSERT_EQ (chunks.front().first, "ds64") << what;
        const auto ds64 = chunks.front().second;
        ASSERT_GE (ds64.size, 28u) << what;
        EXPECT_EQ (le (b, ds64.body, 8), b.getSize() - 8) << what << ": ds64 RIFF size";
        EXPECT_EQ (le (b, ds64.body + 8, 8), dataBytes) << what << ": ds64 data size";
        EXPECT_EQ (le (b, ds64.body + 16, 8), w.frames) << what << ": ds64 sample count";
        EXPECT_EQ (le (b, ds64.body + 24, 4), 0u) << what << ": ds64 table length";
    }
    else if (const auto junk = find (chunks, "JUNK"))
    {
        for (juce::uint64 i = 0; i < junk->size; ++i)
            EXPECT_EQ ((int) (juce::uint8) b[junk->body + (size_t) i], 0) << what << ": JUNK byte " << i;
    }
    EXPECT_FALSE (!w.rf64 && find (chunks, "ds64").has_value()) << what << ": ds64 in a RIFF file";

    const auto fmt = find (chunks, "fmt ");
    ASSERT_TRUE (fmt.has_value()) << what;
    // WAVEFORMATEX: a format other than PCM has the extension size field.
    EXPECT_TRUE (fmt->size == 18 || (fmt->size == 16 && !w.isFloat)) << what << ": fmt size " << fmt->size;
    EXPECT_EQ (le (b, fmt->body, 2), w.isFloat ? 3u : 1u) << what << ": format tag";
    EXPECT_EQ (le (b, fmt->body + 2, 2), (juce::uint64) w.channels) << what << ": channels";
    EXPECT_EQ (le (b, fmt->body + 4, 4), w.sampleRate) << what << ": sample rate";
    EXPECT_EQ (le (b, fmt->body + 8, 4), w.sampleRate * blockAlign) << what << ": byte rate";
    EXPECT_EQ (le (b, fmt->body + 12, 2), blockAlign) << what << ": block align";
    EXPECT_EQ (le (b, fmt->body + 14, 2), (juce::uint64) w.bits) << what << ": bits per sample";
    if (fmt->size >= 18)
    {
        EXPECT_EQ (le (b, fmt->body + 16, 2), 0u) << what << ": extension size";
    }

    // The fact chunk counts sample frames (samples per channel); a float file must have one.
    const auto fact = find (chunks, "fact");
    EXPECT_TRUE (fact.has_value() || !w.isFloat) << what << ": no fact chunk";
    if (fact)
    {
        EXPECT_EQ (fact->size, 4u) << what;
        EXPECT_EQ (le (b, fact->body, 4), sized ? w.frames : unknown) << what << ": fact sample length";
    }

    ASSERT_EQ (chunks.back().first, "data") << what << ": data is the last chunk";
    const auto data = chunks.back().second;
    EXPECT_EQ (data.size, sized ? dataBytes : unknown) << what << ": data size";
    EXPECT_EQ (data.body % 2, 0u) << what;
    EXPECT_EQ (b.getSize(), data.body + dataBytes + (dataBytes & 1)) << what << ": data and its pad byte";
}

// The 80-bit IEEE extended number AIFF stores its sample rate in.
inline double extended80 (const juce::MemoryBlock& b, size_t at)
{
    const auto exponent = (int) (be (b, at, 2) & 0x7fff);
    const auto mantissa = be (b, at + 2, 8);
    const auto sign = (be (b, at, 2) & 0x8000) != 0 ? -1.0 : 1.0;
    return sign * std::ldexp ((double) mantissa, exponent - 16383 - 63);
}

inline void expectAiffHeader (const juce::MemoryBlock& b, int channels, double sampleRate, int bits,
                              juce::uint64 frames, const juce::String& what)
{
    ASSERT_GE (b.getSize(), 54u) << what;
    EXPECT_EQ (fourCC (b, 0), "FORM") << what;
    EXPECT_EQ (be (b, 4, 4), b.getSize() - 8) << what << ": FORM size";
    EXPECT_EQ (fourCC (b, 8), "AIFF") << what;

    const auto chunks = chunksOf (b, true);
    const auto comm = find (chunks, "COMM");
    ASSERT_TRUE (comm.has_value()) << what;
    EXPECT_EQ (comm->size, 18u) << what << ": COMM size";
    EXPECT_EQ (be (b, comm->body, 2), (juce::uint64) channels) << what << ": channels";
    EXPECT_EQ (be (b, comm->body + 2, 4), frames) << what << ": sample frames";
    EXPECT_EQ (be (b, comm->body + 6, 2), (juce::uint64) bits) << what << ": sample size";
    EXPECT_EQ (extended80 (b, comm->body + 8), sampleRate) << what << ": sample rate";

    const auto ssnd = find (chunks, "SSND");
    ASSERT_TRUE (ssnd.has_value()) << what;
    const auto dataBytes = frames * (juce::uint64) (channels * ((bits + 7) / 8));
    EXPECT_EQ (ssnd->size, 8 + dataBytes) << what << ": SSND size";
    EXPECT_EQ (be (b, ssnd->body, 4), 0u) << what << ": SSND offset";
    EXPECT_EQ (be (b, ssnd->body + 4, 4), 0u) << what << ": SSND block size";

    // Every chunk accounted for, each padded to an even length, up to the end of the FORM.
    juce::uint64 end = 12;
    for (const auto& [name, chunk] : chunks)
        end = chunk.body + chunk.size + (chunk.size & 1);
    EXPECT_EQ (end, b.getSize()) << what;
}

// STREAMINFO, the first metadata block, and the first frame's sync code behind the last block.
// `md5` is that of the decoded audio as signed little-endian interleaved bytes, in hex.
inline void expectFlacStreamInfo (const juce::MemoryBlock& b, int channels, juce::uint32 sampleRate, int bits,
                                  juce::uint64 frames, const juce::String& md5, const juce::String& what)
{
    ASSERT_GE (b.getSize(), 42u) << what;
    EXPECT_EQ (fourCC (b, 0), "fLaC") << what;
    EXPECT_EQ ((int) (juce::uint8) b[4] & 0x7f, 0) << what << ": STREAMINFO is the first block";
    EXPECT_EQ (be (b, 5, 3), 34u) << what << ": STREAMINFO length";

    const auto minBlock = be (b, 8, 2), maxBlock = be (b, 10, 2);
    const auto minFrame = be (b, 12, 3), maxFrame = be (b, 15, 3);
    EXPECT_TRUE (minBlock >= 16 && minBlock <= maxBlock) << what << ": block sizes " << minBlock << ", " << maxBlock;
    EXPECT_TRUE (minFrame > 0 && minFrame <= maxFrame && maxFrame < b.getSize())
        << what << ": frame sizes " << minFrame << ", " << maxFrame;

    const auto packed = be (b, 18, 8); // rate 20 bits, channels - 1: 3, bits - 1: 5, samples: 36
    EXPECT_EQ (packed >> 44, sampleRate) << what << ": sample rate";
    EXPECT_EQ (((packed >> 41) & 7) + 1, (juce::uint64) channels) << what << ": channels";
    EXPECT_EQ (((packed >> 36) & 31) + 1, (juce::uint64) bits) << what << ": bits per sample";
    EXPECT_EQ (packed & 0xFFFFFFFFFull, frames) << what << ": total samples";

    EXPECT_EQ (juce::String::toHexString (b.begin() + 26, 16, 0), md5) << what << ": MD5 of the samples";

    size_t at = 4;
    for (bool last = false; !last && at + 4 <= b.getSize();)
    {
        last = ((juce::uint8) b[at] & 0x80) != 0;
        at += 4 + (size_t) be (b, at + 1, 3);
    }
    ASSERT_LT (at + 1, b.getSize()) << what;
    EXPECT_EQ (be (b, at, 2) & 0xFFFE, 0xFFF8u) << what << ": frame sync code after the metadata";
}

// Runs `program` with `arguments`, its standard output and error joined in the returned text.
inline std::pair<int, juce::String> runProgram (const std::vector<std::string>& arguments, const juce::File& log)
{
    auto storage = arguments;
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back (argument.data());
    argv.push_back (nullptr);
    const auto logPath = log.getFullPathName().toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const auto spawned = posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
        return { -1, "cannot start " + juce::String (arguments.front()) };
    int status = 0;
    waitpid (child, &status, 0);
    return { WIFEXITED (status) ? WEXITSTATUS (status) : -1, log.loadFileAsString() };
}

// soxi's report on a file: each "Name : value" line as a pair.
inline std::map<juce::String, juce::String> soxiFields (const juce::File& file, const juce::File& log)
{
    const auto [status, text] = runProgram ({ "soxi", file.getFullPathName().toStdString() }, log);
    EXPECT_EQ (status, 0) << text;
    EXPECT_FALSE (text.containsIgnoreCase ("warn")) << text;
    std::map<juce::String, juce::String> fields;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.containsChar (':'))
            fields[line.upToFirstOccurrenceOf (":", false, false).trim()] =
                line.fromFirstOccurrenceOf (":", false, false).trim();
    return fields;
}

// The sample count soxi gives after "=" in its Duration line.
inline juce::int64 soxiSamples (const std::map<juce::String, juce::String>& fields)
{
    const auto it = fields.find ("Duration");
    if (it == fields.end())
        return -1;
    return it->second.fromFirstOccurrenceOf ("=", false, false)
        .trim()
        .upToFirstOccurrenceOf (" ", false, false)
        .getLargeIntValue();
}
// The MD5 of `bytes` in hex, as md5sum gives it.
inline juce::String md5Of (const juce::MemoryBlock& bytes, const juce::File& scratch, const juce::File& log)
{
    EXPECT_TRUE (scratch.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto [status, text] = runProgram ({ "md5sum", scratch.getFullPathName().toStdString() }, log);
    EXPECT_EQ (status, 0) << text;
    return text.upToFirstOccurrenceOf (" ", false, false);
}
} // namespace HeaderFields
