// The render tool with what is not a plain new file: devices, pipes, links, folders, standard
// input and output, signals, damaged and unusual inputs, and several inputs at once.
#include "RenderToolFixture.h"
#include "resources/BuildInfo.h"

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

using namespace RenderToolTesting;

namespace
{
// Drains a FIFO on its own thread, as a consumer at the other end of a pipe would. It never
// blocks on a FIFO that nobody opens (as when a faulty tool replaced it by a file).
class FifoReader
{
public:
    explicit FifoReader (const juce::File& fifo) :
        fd (::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK)),
        thread (
            [this]
            {
                char chunk[65536];
                while (fd >= 0)
                {
                    const auto got = ::read (fd, chunk, sizeof (chunk));
                    if (got > 0)
                        data.append (chunk, (size_t) got);
                    else if (stop.load())
                        break;
                    else
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            })
    {
    }

    ~FifoReader()
    {
        if (thread.joinable())
            take();
    }

    // Call once the writer has finished: what arrived.
    std::string take()
    {
        stop = true;
        thread.join();
        if (fd >= 0)
            ::close (fd);
        fd = -1;
        return data;
    }

private:
    int fd;
    std::atomic<bool> stop { false };
    std::string data;
    std::thread thread;
};

bool isFifo (const juce::File& file)
{
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
}

struct StreamOutputCase
{
    const char* name;
    std::vector<const char*> arguments; // {in} is a WAV input, {node} the FIFO or device
    const char* magic;                  // how what arrives there begins
};

void PrintTo (const StreamOutputCase& c, std::ostream* os)
{
    *os << c.name;
}

class RenderToolStreamOutputs : public RenderToolTest, public ::testing::WithParamInterface<StreamOutputCase>
{
protected:
    juce::StringArray arguments (const juce::String& node)
    {
        juce::StringArray result;
        for (auto* argument : GetParam().arguments)
            result.add (juce::String (argument)
                            .replace ("{in}", path ("in.wav"))
                            .replace ("{node}", node)
                            .replace ("{dir}", work().getFullPathName() + "/"));
        return result;
    }

    // Only the input, the node and a plot's audio output are there: no temporary files.
    void expectNoLeftovers (const juce::String& node)
    {
        juce::StringArray names;
        names.addTokens (fileNames (work()), ", ", "");
        names.removeEmptyStrings();
        names.removeString ("out.wav");
        EXPECT_EQ (names.joinIntoString (", "), "in.wav, " + node);
    }
};

// Each file the tool writes goes into a FIFO, which stays a FIFO.
TEST_P (RenderToolStreamOutputs, WriteIntoAFifoAndLeaveItInPlace)
{
    makeInput ("in.wav");
    const auto fifo = file ("pipe");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    FifoReader reader (fifo);
    const auto result = run (arguments (fifo.getFullPathName()));
    const auto data = reader.take();
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (isFifo (fifo));
    EXPECT_EQ (data.rfind (GetParam().magic, 0), 0u) << data.substr (0, 16);
    expectNoLeftovers ("pipe");
}

// A character device made here (the system's null device numbers, in the test's own folder)
// takes the data and stays a device.
TEST_P (RenderToolStreamOutputs, WriteIntoACharacterDeviceAndLeaveItInPlace)
{
    makeInput ("in.wav");
    const auto device = file ("null");
    if (::mknod (device.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) != 0)
        GTEST_SKIP() << "making a device node needs root: " << std::strerror (errno);

    const auto result = run (arguments (device.getFullPathName()));
    ASSERT_EQ (result.exitCode, 0) << result.err;
    struct stat info;
    ASSERT_EQ (::lstat (device.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISCHR (info.st_mode));
    EXPECT_EQ (info.st_rdev, makedev (1, 3));
    expectNoLeftovers ("null");
}

INSTANTIATE_TEST_SUITE_P (
    Table, RenderToolStreamOutputs,
    ::testing::Values (StreamOutputCase { "Output", { "-q", "{in}", "{node}" }, "RIFF" },
                       StreamOutputCase { "Plot", { "-q", "--plot", "{node}", "{in}", "{dir}out.wav" }, "\x89PNG" },
                       StreamOutputCase { "SavePreset", { "--save-preset", "{node}" }, "<?xml" },
                       StreamOutputCase { "GenerateDemo", { "--generate-demo", "{node}" }, "RIFF" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (RenderToolTest, SafetyLinksAreWrittenThroughAndModesKept)
{
    makeInput ("in.wav");
    file ("target.wav").replaceWithText ("old");
    ASSERT_EQ (::chmod (file ("target.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (file ("target.wav").createSymbolicLink (file ("link.wav"), false));

    const auto result = run ({ "-q", path ("in.wav"), path ("link.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (file ("link.wav").isSymbolicLink());
    const auto output = readAudio (file ("target.wav"));
    ASSERT_TRUE (output.has_value());
    EXPECT_EQ (output->length, TestSignal().length);
    struct stat info;
    ASSERT_EQ (::stat (file ("target.wav").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0600u);
    EXPECT_EQ (fileNames (work()), "in.wav, link.wav, target.wav");
}

TEST_F (RenderToolTest, SafetySignalsRemoveTemporaryFiles)
{
    // The input is a FIFO kept open, so the run is caught mid-way with its output begun.
    const auto fifo = file ("slow.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // A tool that dies early must fail the test, not end it through SIGPIPE.
    struct IgnoreBrokenPipes
    {
        void (*previous) (int) = std::signal (SIGPIPE, SIG_IGN);
        ~IgnoreBrokenPipes() { std::signal (SIGPIPE, previous); }
    } ignoreBrokenPipes;

    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        const auto pid = start ({ "-q", "--plot", path ("p.png"), fifo.getFullPathName(), path ("out.wav") });
        // Non-blocking until the tool opens its end, so that a tool that never does cannot hang the test.
        auto fd = -1;
        for (int i = 0; i < 500 && fd < 0; ++i)
            if ((fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK)) < 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        if (fd < 0)
        {
            ::kill (pid, SIGKILL);
            finish (pid);
            FAIL() << "the tool never opened its input";
        }
        ::fcntl (fd, F_SETFL, 0);
        juce::MemoryOutputStream header;
        writeAudio (file ("header.wav"), makeSignal ({ 2, 48000.0, 48000 }), 48000.0);
        juce::MemoryBlock bytes;
        file ("header.wav").loadFileAsData (bytes);
        file ("header.wav").deleteFile();
        // The first half of the file: the header claims a second, the rest never comes.
        ASSERT_EQ (::write (fd, bytes.getData(), bytes.getSize() / 2), (ssize_t) (bytes.getSize() / 2));

        // Wait until the temporary output exists, then interrupt.
        for (int i = 0; i < 500 && fileNames (work()) == "slow.wav"; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        EXPECT_NE (fileNames (work()), "slow.wav") << "no temporary file appeared";
        ::kill (pid, signalNumber);
        const auto result = finish (pid);
        ::close (fd);

        EXPECT_EQ (result.signal, signalNumber) << result.err;
        EXPECT_EQ (fileNames (work()), "slow.wav") << "after signal " << signalNumber;
    }
}

TEST_F (RenderToolTest, SafetyStandardInputAndOutputCarryWav)
{
    makeInput ("in.wav");
    ASSERT_EQ (run ({ "-q", "--tail", "0.1", path ("in.wav"), path ("file.wav") }).exitCode, 0);

    // Into a file through standard output: seekable, so the header is exact and the bytes equal.
    auto result = run ({ "--tail", "0.1", "-", "-" }, path ("in.wav"), path ("stdout.wav"));
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.err.contains ("standard output: 2 ch")) << "the summary goes to stderr: " << result.err;
    EXPECT_EQ (file ("stdout.wav").loadFileAsString().length(), file ("file.wav").loadFileAsString().length());
    juce::MemoryBlock a, b;
    file ("stdout.wav").loadFileAsData (a);
    file ("file.wav").loadFileAsData (b);
    EXPECT_TRUE (a == b);

    // Through a pipe both ways: the length is known from the input, so the header is exact too.
    const auto fifoIn = file ("in.fifo"), fifoOut = file ("out.fifo");
    ASSERT_EQ (::mkfifo (fifoOut.getFullPathName().toRawUTF8(), 0600), 0);
    FifoReader reader (fifoOut);
    result = run ({ "-q", "--tail", "0.1", "-", "-" }, path ("in.wav"), fifoOut.getFullPathName());
    const auto piped = reader.take();
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (piped.size(), b.getSize());
    EXPECT_EQ (std::memcmp (piped.data(), b.getData(), juce::jmin (piped.size(), b.getSize())), 0);
}

TEST_F (RenderToolTest, SafetyHeadersSoxReadsWithoutWarnings)
{
    makeInput ("in.wav");
    for (const auto* bits : { "32f", "24", "16" })
    {
        const auto name = juce::String ("out") + bits + ".wav";
        ASSERT_EQ (run ({ "-q", "--bits", bits, path ("in.wav"), path (name) }).exitCode, 0);

        const auto pid = [&]
        {
            std::vector<std::string> storage { "sox", "-V2", path (name).toStdString(), "-n", "stat" };
            std::vector<char*> argv;
            for (auto& argument : storage)
                argv.push_back (argument.data());
            argv.push_back (nullptr);
            const auto errLog = logs().getChildFile ("sox").getFullPathName().toStdString();
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                              0644);
            pid_t child = 0;
            const auto spawned = posix_spawnp (&child, "sox", &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy (&actions);
            return spawned == 0 ? child : -1;
        }();
        ASSERT_GT (pid, 0) << "sox is one of the build's dependencies";
        int status = 0;
        waitpid (pid, &status, 0);
        const auto report = logs().getChildFile ("sox").loadFileAsString();
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << report;
        EXPECT_FALSE (report.containsIgnoreCase ("warn")) << bits << ": " << report;
        EXPECT_TRUE (report.fromFirstOccurrenceOf ("Samples read:", false, false).trimStart().startsWith ("9600"))
            << report;
    }
}

TEST_F (RenderToolTest, SafetyTruncatedDataIsRenderedAsFoundWithAWarning)
{
    // The header promises a second at 8 kHz; a quarter of it is there.
    juce::MemoryOutputStream bytes;
    const juce::uint32 rate = 8000, claimed = 8000, present = 2000;
    bytes.write ("RIFF", 4);
    bytes.writeInt ((int) (36 + claimed * 2));
    bytes.write ("WAVEfmt ", 8);
    bytes.writeInt (16);
    bytes.writeShort (1);
    bytes.writeShort (1);
    bytes.writeInt ((int) rate);
    bytes.writeInt ((int) rate * 2);
    bytes.writeShort (2);
    bytes.writeShort (16);
    bytes.write ("data", 4);
    bytes.writeInt ((int) claimed * 2);
    for (juce::uint32 i = 0; i < present; ++i)
        bytes.writeShort ((short) (i % 100 * 100));
    ASSERT_TRUE (file ("cut.wav").replaceWithData (bytes.getData(), bytes.getDataSize()));

    // The same cut in AIFF: its frame count promises a second, a quarter of the data is there.
    juce::AudioBuffer<float> second (1, (int) claimed);
    second.clear();
    writeAudio (file ("whole.aiff"), second, rate, 16);
    juce::MemoryBlock aiff;
    ASSERT_TRUE (file ("whole.aiff").loadFileAsData (aiff));
    ASSERT_TRUE (file ("cut.aiff").replaceWithData (aiff.getData(), aiff.getSize() - (claimed - present) * 2));

    for (const auto* input : { "file", "stdin", "aiff" })
    {
        const auto fromStdin = juce::String (input) == "stdin";
        const auto name = juce::String (input) == "aiff" ? "cut.aiff" : "cut.wav";
        const auto result = fromStdin ? run ({ "-q", "-", path ("out.wav") }, path (name))
                                      : run ({ "-q", path (name), path ("out.wav") });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (result.err.contains ("warning:")) << input << ": " << result.err;
        EXPECT_TRUE (result.err.contains ("promises 1.00 s")) << result.err;
        EXPECT_TRUE (result.err.contains ("ends after 0.25 s")) << result.err;
        const auto output = readAudio (file ("out.wav"));
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (output->length, (juce::int64) present) << input;
    }
}

TEST_F (RenderToolTest, SafetyTruncatedFlacIsRenderedToItsLastWholeFrameWithAWarning)
{
    // A second at 8 kHz in frames of 4096 samples; the cut falls inside the second frame.
    const TestSignal signal { 1, 8000.0, 8000 };
    writeAudio (file ("whole.flac"), makeSignal (signal), signal.sampleRate, 16);
    juce::MemoryBlock flac;
    ASSERT_TRUE (file ("whole.flac").loadFileAsData (flac));
    ASSERT_TRUE (file ("cut.flac").replaceWithData (flac.getData(), flac.getSize() - 200));
    // Whole, but its last metadata block claims more bytes than the file holds: the end is still
    // checked without sizing anything from that claim.
    size_t block = 4;
    while ((flac[block] & 0x80) == 0)
        block += 4 + (size_t) (((juce::uint8) flac[block + 1] << 16) | ((juce::uint8) flac[block + 2] << 8) |
                               (juce::uint8) flac[block + 3]);
    flac[block + 1] = flac[block + 2] = flac[block + 3] = (char) 0xFF;
    ASSERT_TRUE (file ("long-metadata.flac").replaceWithData (flac.getData(), flac.getSize()));

    const struct
    {
        const char* name;
        juce::int64 frames;
        bool warned;
    } cases[] = { { "whole.flac", 8000, false }, { "cut.flac", 4096, true }, { "long-metadata.flac", 8000, false } };
    for (const auto& c : cases)
    {
        const auto result = run ({ "-q", path (c.name), path ("out.wav") });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (result.err.contains ("warning:"), c.warned) << c.name << ": " << result.err;
        if (c.warned)
        {
            EXPECT_TRUE (result.err.contains ("promises 1.00 s")) << result.err;
            EXPECT_TRUE (result.err.contains ("ends after 0.51 s")) << result.err;
        }
        const auto output = readAudio (file ("out.wav"));
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (output->length, c.frames) << c.name;
    }
}

TEST_F (RenderToolTest, SafetyRf64SizeBeyondAnySignedCountReadsWhatIsThere)
{
    // 8-bit mono RF64 whose ds64 data size is all ones: one frame a byte, so a count past 2^63.
    juce::MemoryOutputStream bytes;
    bytes.write ("RF64", 4);
    bytes.writeInt (-1);
    bytes.write ("WAVEds64", 8);
    bytes.writeInt (28);
    bytes.writeInt64 (-1); // RIFF size
    bytes.writeInt64 (-1); // data size
    bytes.writeInt64 (0);
    bytes.writeInt (0);
    bytes.write ("fmt ", 4);
    bytes.writeInt (16);
    bytes.writeShort (1);
    bytes.writeShort (1);
    bytes.writeInt (8000);
    bytes.writeInt (8000);
    bytes.writeShort (1);
    bytes.writeShort (8);
    bytes.write ("data", 4);
    bytes.writeInt (-1);
    for (int i = 0; i < 800; ++i)
        bytes.writeByte ((char) (128 + i % 50));
    ASSERT_TRUE (file ("huge.wav").replaceWithData (bytes.getData(), bytes.getDataSize()));

    for (const auto fromStdin : { false, true })
    {
        const auto result = fromStdin ? run ({ "-q", "-", path ("out.wav") }, path ("huge.wav"))
                                      : run ({ "-q", path ("huge.wav"), path ("out.wav") });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (result.err.contains ("ends after 0.10 s")) << result.err;
        const auto output = readAudio (file ("out.wav"));
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (output->length, 800) << (fromStdin ? "stdin" : "file");
    }
}

TEST_F (RenderToolTest, SafetyInputFormatIsToldByContent)
{
    const TestSignal signal { 2, 44100.0, 3000 };
    writeAudio (file ("reference.wav"), makeSignal (signal), signal.sampleRate, 16);
    writeAudio (file ("flac.flac"), makeSignal (signal), signal.sampleRate, 16);
    ASSERT_TRUE (file ("reference.wav").copyFileTo (file ("noextension")));
    ASSERT_TRUE (file ("flac.flac").copyFileTo (file ("flac-named.wav")));
    ASSERT_EQ (run ({ "-q", path ("reference.wav"), path ("expected.wav") }).exitCode, 0);
    const auto expected = readAudio (file ("expected.wav"));
    ASSERT_TRUE (expected.has_value());

    for (const auto* name : { "noextension", "flac-named.wav" })
    {
        const auto result = run ({ "-q", path (name), path ("out.wav") });
        ASSERT_EQ (result.exitCode, 0) << name << ": " << result.err;
        const auto output = readAudio (file ("out.wav"));
        ASSERT_TRUE (output.has_value());
        ASSERT_EQ (output->length, expected->length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < (int) output->length; ++i)
                ASSERT_EQ (output->samples.getSample (ch, i), expected->samples.getSample (ch, i)) << name;
    }
}

TEST_F (RenderToolTest, SafetySixtyFourBitFloatReadsAsItsValues)
{
    // The same samples as 64-bit and as 32-bit float (values a float holds exactly) render alike.
    const auto signal = makeSignal ({ 1, 48000.0, 2400 });
    juce::MemoryOutputStream wide;
    wide.write ("RIFF", 4);
    wide.writeInt (36 + 2400 * 8);
    wide.write ("WAVEfmt ", 8);
    wide.writeInt (16);
    wide.writeShort (3);
    wide.writeShort (1);
    wide.writeInt (48000);
    wide.writeInt (48000 * 8);
    wide.writeShort (8);
    wide.writeShort (64);
    wide.write ("data", 4);
    wide.writeInt (2400 * 8);
    for (int i = 0; i < 2400; ++i)
        wide.writeDouble ((double) signal.getSample (0, i));
    ASSERT_TRUE (file ("wide.wav").replaceWithData (wide.getData(), wide.getDataSize()));
    writeAudio (file ("narrow.wav"), signal, 48000.0, 32);

    ASSERT_EQ (run ({ "-q", path ("wide.wav"), path ("a.wav") }).exitCode, 0);
    ASSERT_EQ (run ({ "-q", path ("narrow.wav"), path ("b.wav") }).exitCode, 0);
    juce::MemoryBlock a, b;
    file ("a.wav").loadFileAsData (a);
    file ("b.wav").loadFileAsData (b);
    EXPECT_GT (a.getSize(), 2400u * 4u);
    EXPECT_TRUE (a == b);
}

TEST_F (RenderToolTest, SafetySeveralInputsIntoAFolder)
{
    makeInput ("one.wav");
    makeInput ("two.aiff", { 1, 44100.0, 2000 });
    file ("bad.wav").replaceWithText ("not audio");

    const auto result = run ({ "-o", path ("rendered"), path ("one.wav"), path ("bad.wav"), path ("two.aiff") });
    EXPECT_EQ (result.exitCode, 1) << "one input failed";
    // The failure itself, then the closing line that names every input that failed.
    const auto lines = juce::StringArray::fromLines (result.err.trimEnd());
    ASSERT_EQ (lines.size(), 2) << result.err;
    EXPECT_TRUE (lines[0].startsWith ("voziz-render: error: \"" + path ("bad.wav") + "\": ")) << result.err;
    EXPECT_EQ (lines[1], "voziz-render: error: 1 of 3 inputs failed: \"" + path ("bad.wav") + "\"");
    EXPECT_TRUE (result.out.contains ("one.wav") && result.out.contains ("two.aiff")) << result.out;
    EXPECT_EQ (fileNames (file ("rendered")), "one.wav, two.aiff");

    const auto two = file ("rendered").getChildFile ("two.aiff");
    EXPECT_TRUE (two.loadFileAsString().startsWith ("FORM"));
    const auto output = readAudio (two);
    ASSERT_TRUE (output.has_value());
    EXPECT_EQ (output->channels, 1);
    EXPECT_EQ (output->length, 2000);
}

TEST_F (RenderToolTest, SafetyOutputFormatFollowsTheName)
{
    makeInput ("in.wav");
    const std::pair<const char*, const char*> cases[] = {
        { "out.aif", "FORM" }, { "out.aiff", "FORM" }, { "out.flac", "fLaC" }, { "out.wav", "RIFF" }
    };
    for (const auto& [name, magic] : cases)
    {
        ASSERT_EQ (run ({ "-q", path ("in.wav"), path (name) }).exitCode, 0) << name;
        juce::MemoryBlock bytes;
        file (name).loadFileAsData (bytes);
        ASSERT_GE (bytes.getSize(), 12u);
        EXPECT_EQ (std::memcmp (bytes.getData(), magic, 4), 0) << name;
        if (juce::String (magic) == "FORM")
        {
            EXPECT_EQ (std::memcmp (static_cast<const char*> (bytes.getData()) + 8, "AIFF", 4), 0) << name;
        }
    }
}

TEST_F (RenderToolTest, SafetyVersionIsTheProductsAndBuilds)
{
    const auto result = run ({ "--version" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.out.contains (juce::String ("v") + BuildInfo::productVersion())) << result.out;
    EXPECT_TRUE (result.out.contains (BuildInfo::buildId())) << result.out;
}

TEST_F (RenderToolTest, SafetyAutoTailKeepsQuietStretchesInsideTheInput)
{
    // A click, 1.5 s of silence, a second click: the silence is part of the input and stays.
    constexpr double rate = 8000.0;
    juce::AudioBuffer<float> input (1, (int) (2.0 * rate));
    input.clear();
    input.setSample (0, 0, 0.5f);
    input.setSample (0, (int) (1.6 * rate), 0.5f);
    writeAudio (file ("gap.wav"), input, rate);

    const auto result = run ({ "-q", "--tail", "auto", "--set", "wet=0", path ("gap.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto output = readAudio (file ("out.wav"));
    ASSERT_TRUE (output.has_value());
    EXPECT_EQ (output->length, input.getNumSamples()) << "dry only: nothing rings past the input";
    EXPECT_GT (output->samples.getMagnitude (0, (int) (1.6 * rate), 1), 0.4f);
}

TEST_F (RenderToolTest, SafetyAutoTailSaysWhenItsLimitCutsALoudTail)
{
    // A second of sine repeated every second at the top feedback: the repeats join into one
    // sound that is still loud when the 40 s limit comes.
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> input (1, (int) rate);
    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample (0, i,
                         0.5f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) i / (float) rate));
    writeAudio (file ("sine.wav"), input, rate);

    const auto result =
        run ({ "-q", "--tail", "auto", "--set", "delayFeedback=0.9", "--set", "delayMix=1", "--set", "wet=1", "--set",
               "routing=Parallel", "--set", "size=0", "--set", "delaySync=1/2", path ("sine.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.err.contains ("cut at its 40 s limit")) << result.err;
    const auto output = readAudio (file ("out.wav"));
    ASSERT_TRUE (output.has_value());
    EXPECT_LE (output->length, (juce::int64) (41 * rate));
    EXPECT_GT (output->length, (juce::int64) (40.9 * rate));
}
} // namespace
