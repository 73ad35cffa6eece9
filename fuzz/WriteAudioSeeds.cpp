// Writes the audio input fuzzer's seed corpus: small valid WAV (each encoding, extensible, RF64,
// unknown length), AIFF, FLAC, Ogg Vorbis and MP3 files, and damaged ones: cut headers and data, chunks out of
// order, odd and oversized chunks, absurd rates and channel counts. From the repository root:
//   build/fuzz/voziz_audio_fuzz_seeds fuzz/corpus/audio
// It replaces files of the same names; regression inputs added by hand are left alone.
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <functional>

namespace
{
using Bytes = juce::MemoryBlock;

// Low byte first, as RIFF stores numbers; only the low 16 bits survive, so 0xFFFE is written as FE
// FF.
void put16 (Bytes& b, int v)
{
    const unsigned char p[] = { (unsigned char) v, (unsigned char) (v >> 8) };
    b.append (p, 2);
}

void put32 (Bytes& b, juce::uint32 v)
{
    const unsigned char p[] = { (unsigned char) v, (unsigned char) (v >> 8), (unsigned char) (v >> 16),
                                (unsigned char) (v >> 24) };
    b.append (p, 4);
}

// Copies exactly four characters without a terminator, so a shorter name needs its padding, as in
// "fmt ".
void putId (Bytes& b, const char* id)
{
    b.append (id, 4);
}

// The header fields are set independently of the data, so a file can contradict itself. The
// defaults give 32 stereo frames of 16 bits, 128 bytes of data.
struct Wav
{
    const char* riff = "RIFF";
    int tag = 1, channels = 2, bits = 16;
    juce::uint32 rate = 44100;
    int blockAlign = -1;                 // -1: channels * bits / 8
    int frames = 32;                     // written
    std::optional<juce::uint32> claimed; // the data chunk's size field; unset: the real one
    bool extensible = false, ds64 = false, fmtAfterData = false;
    std::function<void (Bytes&)> before; // extra chunks before fmt
};

// Chunks are gathered in a body first, because the RIFF size in front of it is known only once
// they are all there.
Bytes make (const Wav& w)
{
    // An explicit 0 is kept; only a negative value is derived.
    const auto align = w.blockAlign >= 0 ? w.blockAlign : w.channels * w.bits / 8;
    // At least one byte a frame, so a file with a block align of 0 still carries 32 bytes of data.
    const auto dataBytes = (juce::uint32) (w.frames * juce::jmax (1, align));
    Bytes body;
    putId (body, "WAVE");
    if (w.ds64)
    {
        putId (body, "ds64");
        // Three 64-bit sizes and a 32-bit table length: 3 * 8 + 4 = 28. Each 64-bit value goes out
        // as its low half, then its high half.
        put32 (body, 28);
        put32 (body, 0), put32 (body, 0);         // RIFF size
        put32 (body, dataBytes), put32 (body, 0); // data size
        put32 (body, 0), put32 (body, 0);         // sample count
        put32 (body, 0);                          // table length
    }
    if (w.before)
        w.before (body);
    Bytes fmt;
    putId (fmt, "fmt ");
    // The extensible form adds 24 bytes to the plain 16: a 2-byte extension size and the 22 bytes
    // it announces.
    put32 (fmt, w.extensible ? 40 : 16);
    put16 (fmt, w.extensible ? 0xFFFE : w.tag);
    put16 (fmt, w.channels);
    put32 (fmt, w.rate);
    // Unsigned, so an absurd rate wraps instead of overflowing: 2147483647 * 4 becomes 0xFFFFFFFC.
    put32 (fmt, w.rate * (juce::uint32) align);
    put16 (fmt, align);
    put16 (fmt, w.bits);
    if (w.extensible)
    {
        // The 22 bytes are the valid bits (2), the speaker mask (4) and the subformat (16). The
        // mask stays front left and right whatever the channel count.
        put16 (fmt, 22), put16 (fmt, w.bits), put32 (fmt, 3);
        // The real format tag opens the 16-byte subformat, since the tag field above holds the
        // extensible marker; the 14 bytes below complete it.
        put16 (fmt, w.tag);
        const unsigned char guid[] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
        fmt.append (guid, sizeof (guid));
    }
    Bytes data;
    putId (data, "data");
    // All ones refers the reader to the ds64 chunk for the length, so ds64 takes precedence over a
    // claimed size.
    put32 (data, w.ds64 ? 0xFFFFFFFFu : w.claimed.value_or (dataBytes));
    // A fixed pattern (11, 48, 85, ...) keeps the files identical from run to run.
    for (juce::uint32 i = 0; i < dataBytes; ++i)
    {
        const auto v = (unsigned char) (i * 37u + 11u);
        data.append (&v, 1);
    }
    if (w.fmtAfterData)
        body.append (data.getData(), data.getSize()), body.append (fmt.getData(), fmt.getSize());
    else
        body.append (fmt.getData(), fmt.getSize()), body.append (data.getData(), data.getSize());

    Bytes file;
    putId (file, w.riff);
    // The size leaves out the eight bytes of the id and itself: 164 for the default file of 172
    // bytes. It follows the real body even when the data chunk claims another length.
    put32 (file, w.ds64 ? 0xFFFFFFFFu : (juce::uint32) body.getSize());
    file.append (body.getData(), body.getSize());
    return file;
}

Bytes cut (const Bytes& b, size_t keep)
{
    return Bytes (b.getData(), juce::jmin (keep, b.getSize()));
}

constexpr int writtenFrames = 4608;

// A short two-tone signal through one of JUCE's writers. The bytes are taken once the writer is
// gone: AIFF and FLAC complete their headers (lengths, checksum) only in the writer's destructor.
Bytes written (juce::AudioFormat& format, int bits)
{
    juce::MemoryBlock result;
    auto* stream = new juce::MemoryOutputStream (result, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 48000.0, 2, bits, {}, 0));
    if (writer == nullptr)
    {
        delete stream;
        return {};
    }
    juce::AudioBuffer<float> signal (2, writtenFrames);
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        signal.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f));
        signal.setSample (1, i, 0.25f * std::sin ((float) i * 0.11f));
    }
    writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
    writer.reset(); // deletes the stream, which trims `result` to what was written
    return result;
}

// A good seed must be the file it is named for: read back, it holds every frame written.
void checkReadsBackWhole (juce::AudioFormat& format, const char* name, const Bytes& bytes)
{
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    if (reader == nullptr || reader->lengthInSamples != writtenFrames)
    {
        std::fprintf (stderr, "voziz_audio_fuzz_seeds: %s reads back as %lld frames, not %d\n", name,
                      reader == nullptr ? -1LL : (long long) reader->lengthInSamples, writtenFrames);
        std::exit (1);
    }
}

// The same signal as Ogg Vorbis, whole: the writer finishes the stream only when it is deleted.
Bytes writtenOgg()
{
    juce::MemoryBlock result;
    juce::OggVorbisAudioFormat ogg;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            ogg.createWriterFor (new juce::MemoryOutputStream (result, false), 48000.0, 2, 16, {}, 0));
        if (writer == nullptr)
            return {};
        juce::AudioBuffer<float> signal (2, 4608);
        for (int i = 0; i < signal.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                signal.setSample (ch, i, 0.4f * std::sin ((float) i * (0.05f + 0.06f * (float) ch)));
        writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
    }
    return result;
}

// MPEG-1 layer III frames at 128 kbit/s and 44.1 kHz whose side information is all zeros (they
// decode to silence), after an empty ID3v2 tag when asked.
Bytes silentMp3 (int frames, bool tagged)
{
    Bytes b;
    if (tagged)
        b.append ("ID3\x04\x00\x00\x00\x00\x00\x00", 10);
    for (int f = 0; f < frames; ++f)
    {
        const unsigned char header[] = { 0xFF, 0xFB, 0x90, 0x00 };
        b.append (header, 4);
        juce::MemoryBlock body (413, true);
        b.append (body.getData(), body.getSize());
    }
    return b;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: voziz_audio_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (!dir.createDirectory())
    {
        std::fprintf (stderr, "voziz_audio_fuzz_seeds: cannot create %s\n", dir.getFullPathName().toRawUTF8());
        return 1;
    }
    const auto save = [&] (const char* name, const Bytes& bytes)
    {
        if (bytes.isEmpty() || !dir.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()))
        {
            std::fprintf (stderr, "voziz_audio_fuzz_seeds: cannot write %s\n", name);
            std::exit (1);
        }
    };

    // A default file with some fields changed.
    const auto wav = [] (const std::function<void (Wav&)>& change)
    {
        Wav w;
        change (w);
        return make (w);
    };
    const auto oddChunk = [] (Bytes& b)
    {
        putId (b, "LIST");
        put32 (b, 3);
        b.append ("abc\0", 4);
    };
    const auto hugeChunk = [] (Bytes& b)
    {
        putId (b, "junk");
        put32 (b, 0xFFFFFFF0u);
    };

    const auto pcm16 = make ({});
    save ("wav-pcm16.wav", pcm16);
    save ("wav-pcm8.wav", wav ([] (Wav& w) { w.channels = 1, w.bits = 8; }));
    save ("wav-pcm24.wav", wav ([] (Wav& w) { w.bits = 24; }));
    save ("wav-pcm32-extensible.wav", wav ([] (Wav& w) { w.bits = 32, w.extensible = true; }));
    save ("wav-float32.wav", wav ([] (Wav& w) { w.tag = 3, w.bits = 32; }));
    save ("wav-float64.wav", wav ([] (Wav& w) { w.tag = 3, w.channels = 1, w.bits = 64; }));
    save ("wav-rf64.wav", wav ([] (Wav& w) { w.riff = "RF64", w.ds64 = true; }));
    save ("wav-unknown-length.wav", wav ([] (Wav& w) { w.claimed = 0xFFFFFFFFu; }));
    save ("wav-sox-pipe-length.wav", wav ([] (Wav& w) { w.claimed = 0x7FFFF000u; }));
    save ("wav-odd-chunk.wav", wav ([&] (Wav& w) { w.before = oddChunk; }));
    save ("bad-truncated-data.wav", wav ([] (Wav& w) { w.claimed = 4096; }));
    save ("bad-cut-header.wav", cut (pcm16, 30));
    save ("bad-fmt-after-data.wav", wav ([] (Wav& w) { w.fmtAfterData = true; }));
    save ("bad-block-align.wav", wav ([] (Wav& w) { w.blockAlign = 3; }));
    save ("bad-zero-channels.wav", wav ([] (Wav& w) { w.channels = 0, w.blockAlign = 0; }));
    save ("bad-many-channels.wav", wav ([] (Wav& w) { w.channels = 65535, w.bits = 8, w.frames = 0; }));
    save ("bad-huge-rate.wav", wav ([] (Wav& w) { w.rate = 2147483647u; }));
    save ("bad-zero-rate.wav", wav ([] (Wav& w) { w.rate = 0; }));
    save ("bad-pcm12.wav", wav ([] (Wav& w) { w.bits = 12; }));
    save ("bad-huge-chunk.wav", wav ([&] (Wav& w) { w.before = hugeChunk; }));

    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    const auto aiffFile = written (aiff, 16);
    const auto flacFile = written (flac, 16);
    const auto flac24File = written (flac, 24);
    checkReadsBackWhole (aiff, "aiff-pcm16.aiff", aiffFile);
    checkReadsBackWhole (flac, "flac-16.flac", flacFile);
    checkReadsBackWhole (flac, "flac-24.flac", flac24File);
    save ("aiff-pcm16.aiff", aiffFile);
    save ("bad-truncated.aiff", cut (aiffFile, aiffFile.getSize() / 2));
    save ("flac-16.flac", flacFile);
    save ("flac-24.flac", flac24File);
    save ("bad-truncated.flac", cut (flacFile, flacFile.getSize() / 2));
    save ("bad-cut-streaminfo.flac", cut (flacFile, 20));

    const auto oggFile = writtenOgg();
    save ("ogg-stereo.ogg", oggFile);
    save ("bad-truncated.ogg", cut (oggFile, oggFile.getSize() * 2 / 3));
    save ("bad-cut-headers.ogg", cut (oggFile, 60));
    save ("mp3-silence.mp3", silentMp3 (8, false));
    save ("mp3-id3.mp3", silentMp3 (4, true));
    save ("bad-truncated.mp3", cut (silentMp3 (4, false), 1000));
    auto garbled = silentMp3 (3, false);
    garbled.append ("junk-not-a-frame", 16);
    save ("bad-garbled.mp3", garbled);
    return 0;
}
