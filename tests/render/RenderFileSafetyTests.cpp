// The render tool with what is not a plain new file: devices, pipes, links, folders, standard
// input and output, signals, damaged and unusual inputs, and several inputs at once.
#include "HeaderFields.h"
#include "RenderToolFixture.h"

#include "resources/BuildInfo.h"
#include <sys/resource.h>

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
    // Opening without blocking succeeds even with no writer yet. Holding the read end open is also
    // what lets the tool open the FIFO for writing without waiting.
    explicit FifoReader (const juce::File& fifo) :
        fd (::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK)),
        thread (
            [this]
            {
                char chunk[65536];
                // A read gives 0 while no writer is connected and -1 while one is connected but
                // has sent nothing; both mean wait, or finish if stop is set. Because stop is
                // looked at only after a read that brought no data, whatever is still in the pipe
                // when take is called gets collected first. If the open failed, the loop ends at
                // once and data stays empty.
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
        // Covers a test that leaves early without calling take: destroying a thread that is still
        // joinable would end the whole process.
        if (thread.joinable())
            take();
    }

    // Call once the writer has finished: what arrived.
    std::string take()
    {
        // The order matters: the thread uses fd and data without a lock, so both may be touched
        // here only after the join. A second call would try to join a finished thread and throw.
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
    // Declared last because members are built in this order and the thread starts at once, using
    // the three above.
    std::thread thread;
};

// lstat looks at the name itself and does not follow a link, so a link that leads to a FIFO does
// not count. A missing file gives false.
bool isFifo (const juce::File& file)
{
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
}

struct StreamOutputCase
{
    // Becomes the end of the test's name, so it may hold only characters GoogleTest accepts there.
    const char* name;
    std::vector<const char*> arguments; // {in} is a WAV input, {node} the FIFO or device
    const char* magic;                  // how what arrives there begins
};

void PrintTo (const StreamOutputCase& c, std::ostream* os)
{
    *os << c.name;
}

// Uses WithParamInterface and not TestWithParam, because RenderToolTest already brings in the
// GoogleTest base class.
class RenderToolStreamOutputs : public RenderToolTest, public ::testing::WithParamInterface<StreamOutputCase>
{
protected:
    // Fills the placeholders in the case's arguments. {dir} ends in a slash, so "{dir}out.wav"
    // becomes a file in the work folder.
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
        // Comma and space each count as a separator, so "in.wav, pipe" also yields an empty string
        // between the two names, which the next line removes.
        names.addTokens (fileNames (work()), ", ", "");
        names.removeEmptyStrings();
        names.removeString ("out.wav");
        // Relies on fileNames giving the input before the node. A temporary file left behind would
        // show up as an extra name.
        EXPECT_EQ (names.joinIntoString (", "), "in.wav, " + node);
    }
};

// Each file the tool writes goes into a FIFO, which stays a FIFO.
TEST_P (RenderToolStreamOutputs, WriteIntoAFifoAndLeaveItInPlace)
{
    makeInput ("in.wav");
    const auto fifo = file ("pipe");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // The reader has to exist before the tool runs: opening a FIFO for writing normally waits for
    // a reader, and one with no reader would stall the run.
    FifoReader reader (fifo);
    const auto result = run (arguments (fifo.getFullPathName()));
    // Called before the first assertion on the result, when the writer has finished, so that data
    // is complete.
    const auto data = reader.take();
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (isFifo (fifo));
    // Searching backwards from position 0 can match only at the very start, so this means "begins
    // with".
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
    // Checks the device numbers as well as the type, so a different device put in its place would
    // fail too.
    EXPECT_EQ (info.st_rdev, makedev (1, 3));
    expectNoLeftovers ("null");
}

// One row for each kind of file the tool writes. The plot row must name an audio output as well,
// which is why expectNoLeftovers leaves out.wav out of its comparison. Saving a preset and
// generating the demo need no input.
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
    // A mode that allows the owner alone, unlike what a newly created file commonly gets, so a
    // replaced target would be noticed.
    ASSERT_EQ (::chmod (file ("target.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (file ("target.wav").createSymbolicLink (file ("link.wav"), false));

    const auto result = run ({ "-q", path ("in.wav"), path ("link.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    // The link must still be a link, and the audio must be in its target. Renaming a finished file
    // over the link would fail both checks.
    EXPECT_TRUE (file ("link.wav").isSymbolicLink());
    const auto output = readAudio (file ("target.wav"));
    ASSERT_TRUE (output.has_value());
    EXPECT_EQ (output->length, TestSignal().length);
    struct stat info;
    ASSERT_EQ (::stat (file ("target.wav").getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type and keeps the permission bits.
    EXPECT_EQ (info.st_mode & 07777, 0600u);
    EXPECT_EQ (fileNames (work()), "in.wav, link.wav, target.wav");
}

namespace
{
// Runs caught mid-way: the input is a FIFO fed half a file and kept open, so the tool waits with
// its output begun.
class RenderToolMidRun : public RenderToolTest
{
protected:
    void SetUp() override
    {
        RenderToolTest::SetUp();
        ASSERT_EQ (::mkfifo (fifo().getFullPathName().toRawUTF8(), 0600), 0);
    }

    juce::File fifo() const { return file ("slow.wav"); }

    // Starts the tool on the FIFO and waits until its temporary output exists. The FIFO's
    // writing end, or -1 (with the tool ended) when the tool never got that far.
    int startMidRun (const juce::StringArray& arguments, pid_t& pid)
    {
        pid = start (arguments);
        // Non-blocking until the tool opens its end, so that a tool that never does cannot hang the test.
        auto fd = -1;
        for (int i = 0; i < 500 && fd < 0; ++i)
            if ((fd = ::open (fifo().getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK)) < 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        if (fd < 0)
        {
            ::kill (pid, SIGKILL);
            finish (pid);
            ADD_FAILURE() << "the tool never opened its input";
            return -1;
        }
        ::fcntl (fd, F_SETFL, 0);
        writeAudio (file ("header.wav"), makeSignal ({ 2, 48000.0, 48000 }), 48000.0);
        juce::MemoryBlock bytes;
        file ("header.wav").loadFileAsData (bytes);
        file ("header.wav").deleteFile();
        // The first half of the file: the header claims a second, the rest never comes.
        EXPECT_EQ (::write (fd, bytes.getData(), bytes.getSize() / 2), (ssize_t) (bytes.getSize() / 2));

        for (int i = 0; i < 500 && fileNames (work()) == "slow.wav"; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        EXPECT_NE (fileNames (work()), "slow.wav") << "no temporary file appeared";
        return fd;
    }

    // A tool that dies early must fail the test, not end it through SIGPIPE.
    struct IgnoreBrokenPipes
    {
        void (*previous) (int) = std::signal (SIGPIPE, SIG_IGN);
        ~IgnoreBrokenPipes() { std::signal (SIGPIPE, previous); }
    } ignoreBrokenPipes;
};
} // namespace

TEST_F (RenderToolMidRun, SafetySignalsRemoveTemporaryFiles)
{
    // Signals that dump core would leave a core file behind: none is wanted here.
    struct NoCoreFiles
    {
        rlimit previous {};
        NoCoreFiles()
        {
            ::getrlimit (RLIMIT_CORE, &previous);
            rlimit none { 0, previous.rlim_max };
            ::setrlimit (RLIMIT_CORE, &none);
        }
        ~NoCoreFiles() { ::setrlimit (RLIMIT_CORE, &previous); }
    } noCoreFiles;
    defaultSignalsInChild = true;

    // Every signal whose default action ends a process, from outside: a few dozen runs.
    const int signalNumbers[] { SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,  SIGUSR2, SIGXCPU,
                                SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGABRT, SIGRTMIN, SIGRTMAX };
    for (const auto signalNumber : signalNumbers)
    {
        pid_t pid = 0;
        const auto fd =
            startMidRun ({ "-q", "--plot", path ("p.png"), fifo().getFullPathName(), path ("out.wav") }, pid);
        ASSERT_GE (fd, 0);
        ::kill (pid, signalNumber);
        const auto result = finish (pid);
        ::close (fd);

        EXPECT_EQ (result.signal, signalNumber) << result.err;
        EXPECT_EQ (fileNames (work()), "slow.wav") << "after signal " << signalNumber;
    }
}

// The output's folder renamed while the tool writes: the output lands in it under its own name,
// and no temporary file is left behind.
TEST_F (RenderToolMidRun, SafetyAFolderMovedDuringTheRenderKeepsItsOutput)
{
    pid_t pid = 0;
    const auto fd = startMidRun ({ "-q", fifo().getFullPathName(), path ("out.wav") }, pid);
    ASSERT_GE (fd, 0);
    const auto moved = root.getChildFile ("moved");
    ASSERT_TRUE (work().moveFileTo (moved));
    ::close (fd);
    const auto result = finish (pid);
    EXPECT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (fileNames (moved), "out.wav, slow.wav");
}

// Any name a folder takes can be written: the temporary name beside it stays within the limit.
TEST_F (RenderToolTest, SafetyOutputNamesUpToTheLongestLegalOneAreWritten)
{
    makeInput ("in.wav");
    for (const auto length : { 241, 242, 255 })
    {
        const auto name = juce::String::repeatedString ("n", length - 4) + ".wav";
        const auto result = run ({ "-q", path ("in.wav"), path (name) });
        EXPECT_EQ (result.exitCode, 0) << length << ": " << result.err;
        EXPECT_TRUE (file (name).existsAsFile()) << length;
        file (name).deleteFile();
    }
    EXPECT_EQ (fileNames (work()), "in.wav");
}

// Standard output redirected onto the input (">> in.wav", "1<> in.wav") is the input: refused
// as the same file by name is, and the input is left as it was.
TEST_F (RenderToolTest, SafetyStandardOutputOverTheInputIsRefused)
{
    makeInput ("in.wav");
    juce::MemoryBlock before;
    ASSERT_TRUE (file ("in.wav").loadFileAsData (before));
    for (const auto flags : { O_WRONLY | O_APPEND, O_RDWR })
    {
        stdoutFlags = flags;
        const auto result = run ({ "-q", path ("in.wav"), "-" }, "/dev/null", path ("in.wav"));
        EXPECT_EQ (result.exitCode, 2) << result.err;
        EXPECT_TRUE (result.err.contains ("OUTPUT names the same file as INPUT")) << result.err;
        juce::MemoryBlock after;
        ASSERT_TRUE (file ("in.wav").loadFileAsData (after));
        EXPECT_TRUE (after == before);
    }
}

// With -o, two inputs of the same name are named for what they are: no OUTPUT was given.
TEST_F (RenderToolTest, SafetyBatchOutputsOfTheSameNameNameTheirInputs)
{
    ASSERT_TRUE (file ("a").createDirectory() && file ("b").createDirectory());
    makeInput ("a/x.wav");
    makeInput ("b/x.wav");
    const auto result = run ({ "-q", "-o", path ("out"), path ("a/x.wav"), path ("b/x.wav") });
    EXPECT_EQ (result.exitCode, 2);
    EXPECT_FALSE (result.err.contains ("OUTPUT")) << result.err;
    EXPECT_TRUE (result.err.contains ("the output for \"" + path ("b/x.wav") +
                                      "\" names the same file as the "
                                      "output for \"" +
                                      path ("a/x.wav") + "\""))
        << result.err;
}

// Names are bytes: one that is not UTF-8 is read, written and kept by -o as it is, and no name
// reaches the terminal with its control characters raw.
TEST_F (RenderToolTest, SafetyNamesAreBytesAndMessagesEscapeThem)
{
    makeInput ("in.wav");
    const auto latin1 = juce::String::fromUTF8 ("caf\xe9.wav");
    const auto inWork = [&] (const juce::String& name) { return work().getFullPathName() + "/" + name; };
    const auto raw = [&] (const juce::String& name) { return inWork (name).toStdString(); };
    ASSERT_EQ (::link (path ("in.wav").toRawUTF8(), raw (latin1).c_str()), 0);
    ASSERT_TRUE (file ("folder").createDirectory());

    auto result = run ({ "-q", inWork (latin1), inWork ("out-" + latin1) });
    EXPECT_EQ (result.exitCode, 0) << result.err;
    result = run ({ "-q", "-o", path ("folder"), inWork (latin1) });
    EXPECT_EQ (result.exitCode, 0) << result.err;
    struct stat info;
    EXPECT_EQ (::stat (raw ("out-" + latin1).c_str(), &info), 0);
    EXPECT_EQ (::stat (raw ("folder/" + latin1).c_str(), &info), 0);

    result = run ({ "-q", inWork (juce::String::fromUTF8 ("missing\x1b[31m\n\x9b.wav")), path ("out.wav") });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.err.contains ("missing\\e[31m\\n\\x9b.wav")) << result.err;
    EXPECT_FALSE (result.err.trimEnd().containsAnyOf ("\x1b\n")) << result.err;
}

TEST_F (RenderToolTest, SafetyStandardInputAndOutputCarryWav)
{
    makeInput ("in.wav");
    // Gives the reference bytes: the runs through standard output below use the same input and
    // tail and must match this file.
    ASSERT_EQ (run ({ "-q", "--tail", "0.1", path ("in.wav"), path ("file.wav") }).exitCode, 0);

    // Into a file through standard output: seekable, so the header is exact and the bytes equal.
    auto result = run ({ "--tail", "0.1", "-", "-" }, path ("in.wav"), path ("stdout.wav"));
    ASSERT_EQ (result.exitCode, 0) << result.err;
    // This run leaves out -q so that there is a summary to look for. Standard output carries the
    // audio here, and a line of text in it would spoil the WAV.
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
    // The sizes are compared separately, because the comparison below covers just the shorter
    // length to stay inside both buffers.
    EXPECT_EQ (piped.size(), b.getSize());
    EXPECT_EQ (std::memcmp (piped.data(), b.getData(), juce::jmin (piped.size(), b.getSize())), 0);
}

TEST_F (RenderToolTest, SafetyHeadersSoxReadsWithoutWarnings)
{
    makeInput ("in.wav");
    // A float and two integer depths, so that the header of each kind is checked by an independent
    // reader.
    for (const auto* bits : { "32f", "24", "16" })
    {
        const auto name = juce::String ("out") + bits + ".wav";
        ASSERT_EQ (run ({ "-q", "--bits", bits, path ("in.wav"), path (name) }).exitCode, 0);

        const auto pid = [&]
        {
            // Verbosity 2 makes sox print warnings; -n means no output file, and stat writes its
            // figures to standard error, which goes into the log.
            std::vector<std::string> storage { "sox", "-V2", path (name).toStdString(), "-n", "stat" };
            std::vector<char*> argv;
            // The pointers lead into the strings in storage, so storage must not change or go away
            // before the spawn. The list has to end in a null pointer.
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
            // Turns a failed start into -1, which the assertion after the lambda reports; the pid
            // would otherwise say nothing useful.
            return spawned == 0 ? child : -1;
        }();
        ASSERT_GT (pid, 0) << "sox is one of the build's dependencies";
        int status = 0;
        waitpid (pid, &status, 0);
        const auto report = logs().getChildFile ("sox").loadFileAsString();
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << report;
        EXPECT_FALSE (report.containsIgnoreCase ("warn")) << bits << ": " << report;
        // sox counts the samples of both channels together, so 9600 means 4800 stereo frames.
        EXPECT_TRUE (report.fromFirstOccurrenceOf ("Samples read:", false, false).trimStart().startsWith ("9600"))
            << report;
    }
}

// Every header field of every format the tool writes, against the values the format's definition
// gives for the stream, and the same files as soxi reads them.
TEST_F (RenderToolTest, SafetyEveryHeaderFieldFollowsTheFormatDefinition)
{
    const TestSignal mono { 1, 44100.0, 3001 }, stereo { 2, 48000.0, 2400 };
    writeAudio (file ("mono.wav"), makeSignal (mono), mono.sampleRate);
    writeAudio (file ("stereo.wav"), makeSignal (stereo), stereo.sampleRate);

    struct Case
    {
        const char* input;
        const char* output;
        const char* bits;
        const TestSignal& signal;
        int depth;
        bool isFloat;
    };
    const Case cases[] = {
        { "mono.wav", "m24.wav", "24", mono, 24, false },      { "mono.wav", "m24.aiff", "24", mono, 24, false },
        { "mono.wav", "m24.flac", "24", mono, 24, false },     { "stereo.wav", "s16.wav", "16", stereo, 16, false },
        { "stereo.wav", "s32f.wav", "32f", stereo, 32, true }, { "stereo.wav", "s16.aif", "16", stereo, 16, false },
        { "stereo.wav", "s16.flac", "16", stereo, 16, false },
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ (run ({ "-q", "--bits", c.bits, path (c.input), path (c.output) }).exitCode, 0) << c.output;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file (c.output).loadFileAsData (bytes));
        const auto rate = (juce::uint32) c.signal.sampleRate;
        const auto frames = (juce::uint64) c.signal.length;
        const auto name = file (c.output);

        if (name.hasFileExtension ("wav"))
        {
            HeaderFields::expectWavHeader (bytes, { c.signal.channels, rate, c.depth, c.isFloat, frames }, c.output);
        }
        else if (name.hasFileExtension ("flac"))
        {
            // libFLAC's MD5 is over the samples as little-endian signed integers, interleaved: the
            // data chunk of a WAV of the same depth, which converts alike.
            const auto twin = name.withFileExtension ("twin.wav");
            ASSERT_EQ (run ({ "-q", "--bits", c.bits, path (c.input), twin.getFullPathName() }).exitCode, 0);
            juce::MemoryBlock wav;
            ASSERT_TRUE (twin.loadFileAsData (wav));
            const auto dataBytes = frames * (juce::uint64) (c.signal.channels * c.depth / 8);
            const auto data = HeaderFields::find (HeaderFields::chunksOf (wav, false), "data");
            ASSERT_TRUE (data.has_value());
            const juce::MemoryBlock samples (wav.begin() + data->body, (size_t) dataBytes);
            const auto md5 = HeaderFields::md5Of (samples, file ("samples"), logs().getChildFile ("md5"));
            HeaderFields::expectFlacStreamInfo (bytes, c.signal.channels, rate, c.depth, frames, md5, c.output);
        }
        else
        {
            HeaderFields::expectAiffHeader (bytes, c.signal.channels, c.signal.sampleRate, c.depth, frames, c.output);
        }

        const auto soxi = HeaderFields::soxiFields (name, logs().getChildFile ("soxi"));
        EXPECT_EQ (soxi.at ("Channels"), juce::String (c.signal.channels)) << c.output;
        EXPECT_EQ (soxi.at ("Sample Rate"), juce::String (rate)) << c.output;
        EXPECT_EQ (HeaderFields::soxiSamples (soxi), c.signal.length) << c.output;
        EXPECT_TRUE (soxi.at ("Sample Encoding").startsWith (juce::String (c.depth) + "-bit")) << c.output;
        EXPECT_EQ (soxi.at ("Sample Encoding").contains ("Floating Point"), c.isFloat) << c.output;
    }

    // The pipe form: standard output into a FIFO, the length known from the input.
    const auto fifo = file ("out.fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    FifoReader reader (fifo);
    ASSERT_EQ (run ({ "-q", "--bits", "24", "-", "-" }, path ("mono.wav"), fifo.getFullPathName()).exitCode, 0);
    const auto piped = reader.take();
    const juce::MemoryBlock bytes (piped.data(), piped.size());
    HeaderFields::expectWavHeader (bytes, { 1, 44100, 24, false, 3001 }, "pipe");
    ASSERT_TRUE (file ("piped.wav").replaceWithData (bytes.getData(), bytes.getSize()));
    const auto soxi = HeaderFields::soxiFields (file ("piped.wav"), logs().getChildFile ("soxi"));
    EXPECT_EQ (HeaderFields::soxiSamples (soxi), 3001);
}

TEST_F (RenderToolTest, SafetyTruncatedDataIsRenderedAsFoundWithAWarning)
{
    // The header promises a second at 8 kHz; a quarter of it is there.
    juce::MemoryOutputStream bytes;
    const juce::uint32 rate = 8000, claimed = 8000, present = 2000;
    bytes.write ("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes: 36 bytes of remaining header plus 16000 of
    // claimed data make 16036.
    bytes.writeInt ((int) (36 + claimed * 2));
    bytes.write ("WAVEfmt ", 8);
    bytes.writeInt (16);
    // Format 1 is integer PCM, followed by one channel. At 2 bytes a frame the byte rate is 16000.
    bytes.writeShort (1);
    bytes.writeShort (1);
    bytes.writeInt ((int) rate);
    bytes.writeInt ((int) rate * 2);
    bytes.writeShort (2);
    bytes.writeShort (16);
    bytes.write ("data", 4);
    // Promises 16000 bytes, but the loop below writes just 2000 samples, or 4000 bytes.
    bytes.writeInt ((int) claimed * 2);
    for (juce::uint32 i = 0; i < present; ++i)
        bytes.writeShort ((short) (i % 100 * 100));
    ASSERT_TRUE (file ("cut.wav").replaceWithData (bytes.getData(), bytes.getDataSize()));

    // The same cut in AIFF: its frame count promises a second, a quarter of the data is there.
    juce::AudioBuffer<float> second (1, (int) claimed);
    // A new AudioBuffer's samples are not set to anything.
    second.clear();
    writeAudio (file ("whole.aiff"), second, rate, 16);
    juce::MemoryBlock aiff;
    ASSERT_TRUE (file ("whole.aiff").loadFileAsData (aiff));
    // At 16 bits mono a frame is 2 bytes, so 6000 missing frames take 12000 bytes off the end. The
    // header is left alone and still claims 8000 frames.
    ASSERT_TRUE (file ("cut.aiff").replaceWithData (aiff.getData(), aiff.getSize() - (claimed - present) * 2));

    // "stdin" sends the same cut.wav through standard input, so both ways of reading must notice
    // the gap.
    for (const auto* input : { "file", "stdin", "aiff" })
    {
        const auto fromStdin = juce::String (input) == "stdin";
        const auto name = juce::String (input) == "aiff" ? "cut.aiff" : "cut.wav";
        const auto result = fromStdin ? run ({ "-q", "-", path ("out.wav") }, path (name))
                                      : run ({ "-q", path (name), path ("out.wav") });
        // A short input counts as a success with a warning. The warning has to appear although -q
        // is given.
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (result.err.contains ("warning:")) << input << ": " << result.err;
        EXPECT_TRUE (result.err.contains ("promises 1.00 s")) << result.err;
        EXPECT_TRUE (result.err.contains ("ends after 0.25 s")) << result.err;
        const auto output = readAudio (file ("out.wav"));
        ASSERT_TRUE (output.has_value());
        // The output holds the 2000 frames found and is not padded to the promised 8000.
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

namespace
{
// Where a chunk's body starts in an AIFF file (after its id and size), or -1.
int aiffChunk (const juce::MemoryBlock& aiff, const char* id)
{
    for (size_t at = 12; at + 8 <= aiff.getSize();)
    {
        const auto* p = static_cast<const juce::uint8*> (aiff.getData()) + at;
        if (std::memcmp (p, id, 4) == 0)
            return (int) at + 8;
        const auto size = juce::ByteOrder::bigEndianInt (p + 4);
        at += 8 + size + (size & 1);
    }
    return -1;
}

void putBigEndian (juce::MemoryBlock& block, int at, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        block[(size_t) at + (size_t) i] = (char) (value >> (24 - 8 * i));
}
} // namespace

// The data present decides the length, whatever a header claims: a claim beyond it is named
// with both lengths, and a FLAC stream that leaves its length unsaid is read to its end.
TEST_F (RenderToolTest, SafetyHeaderClaimsNeverLengthenTheOutput)
{
    const TestSignal signal { 1, 8000.0, 4800 };
    writeAudio (file ("whole.flac"), makeSignal (signal), signal.sampleRate, 16);
    writeAudio (file ("whole.aiff"), makeSignal (signal), signal.sampleRate, 16);
    juce::MemoryBlock flac, aiff;
    ASSERT_TRUE (file ("whole.flac").loadFileAsData (flac));
    ASSERT_TRUE (file ("whole.aiff").loadFileAsData (aiff));

    // The stream info's 36-bit total: the low four bits of byte 21, then bytes 22 to 25.
    const auto withFlacTotal = [&] (const char* name, juce::uint64 total)
    {
        auto bytes = flac;
        bytes[21] = (char) (((juce::uint8) bytes[21] & 0xF0) | (juce::uint8) (total >> 32));
        putBigEndian (bytes, 22, (juce::uint32) total);
        return file (name).replaceWithData (bytes.getData(), bytes.getSize());
    };
    const auto common = aiffChunk (aiff, "COMM");
    ASSERT_GT (common, 0);
    const auto withAiffFrames = [&] (const char* name, juce::uint32 frames)
    {
        auto bytes = aiff;
        putBigEndian (bytes, common + 2, frames);
        return file (name).replaceWithData (bytes.getData(), bytes.getSize());
    };
    ASSERT_TRUE (withFlacTotal ("claims-2^36.flac", (1ull << 36) - 1));
    ASSERT_TRUE (withFlacTotal ("unsaid.flac", 0));
    ASSERT_TRUE (withAiffFrames ("claims-2^31.aiff", 0x80000000u));
    ASSERT_TRUE (withAiffFrames ("claims-2^32-1.aiff", 0xFFFFFFFFu));
    ASSERT_TRUE (withAiffFrames ("claims-1s.aiff", 8000));

    const struct
    {
        const char* name;
        const char* promised; // nullptr: no warning
    } cases[] = { { "whole.flac", nullptr },
                  { "claims-2^36.flac", "promises 8589934.59 s" },
                  { "unsaid.flac", nullptr },
                  { "whole.aiff", nullptr },
                  { "claims-2^31.aiff", "promises 268435.46 s" },
                  { "claims-2^32-1.aiff", "promises 536870.91 s" },
                  { "claims-1s.aiff", "promises 1.00 s" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run ({ "-q", "--tail", "0.5", path (c.name), path ("out.wav") });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (result.err.contains ("warning:"), c.promised != nullptr) << result.err;
        if (c.promised != nullptr)
        {
            EXPECT_TRUE (result.err.contains (c.promised)) << result.err;
            EXPECT_TRUE (result.err.contains ("ends after 0.60 s")) << result.err;
        }
        const auto output = readAudio (file ("out.wav"));
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (output->length, (juce::int64) (4800 + 4000));
    }
}

// AIFF headers JUCE's reader cannot take are refused with the reason.
TEST_F (RenderToolTest, SafetyUnreadableAiffHeadersSayWhy)
{
    juce::AudioBuffer<float> silence (1, 800);
    silence.clear();
    writeAudio (file ("plain.aiff"), silence, 8000.0, 16);
    juce::MemoryBlock aiff;
    ASSERT_TRUE (file ("plain.aiff").loadFileAsData (aiff));
    const auto common = aiffChunk (aiff, "COMM");
    ASSERT_GT (common, 0);

    // The sample rate's 80-bit extended number: exponent and sign, then the mantissa.
    const auto withRate = [&] (const char* name, juce::uint16 exponent, juce::uint64 mantissa)
    {
        auto bytes = aiff;
        bytes[(size_t) common + 8] = (char) (exponent >> 8);
        bytes[(size_t) common + 9] = (char) exponent;
        putBigEndian (bytes, common + 10, (juce::uint32) (mantissa >> 32));
        putBigEndian (bytes, common + 14, (juce::uint32) mantissa);
        return file (name).replaceWithData (bytes.getData(), bytes.getSize());
    };
    ASSERT_TRUE (withRate ("zero.aiff", 0, 0));
    ASSERT_TRUE (withRate ("inf.aiff", 0x7FFF, 0));
    ASSERT_TRUE (withRate ("nan.aiff", 0x7FFF, 0xC000000000000000ull));

    // An AIFF-C whose COMM chunk names a compression JUCE does not decode.
    juce::MemoryOutputStream aifc;
    aifc.write ("FORM", 4);
    aifc.writeIntBigEndian (4 + 8 + 24 + 8 + 8 + 1600);
    aifc.write ("AIFCCOMM", 8);
    aifc.writeIntBigEndian (24);
    aifc.writeShortBigEndian (1);
    aifc.writeIntBigEndian (800);
    aifc.writeShortBigEndian (16);
    aifc.write (static_cast<const char*> (aiff.getData()) + common + 8, 10);
    aifc.write ("ulaw", 4);
    aifc.writeShortBigEndian (0);
    aifc.write ("SSND", 4);
    aifc.writeIntBigEndian (8 + 1600);
    aifc.writeRepeatedByte (0, 8 + 1600);
    ASSERT_TRUE (file ("ulaw.aifc").replaceWithData (aifc.getData(), aifc.getDataSize()));

    const std::pair<const char*, const char*> cases[] = {
        { "zero.aiff", "sample rate is 0 Hz" },
        { "inf.aiff", "sample rate is infinite" },
        { "nan.aiff", "sample rate is not a number" },
        { "ulaw.aifc", "compression \"ulaw\" is not supported" },
    };
    for (const auto& [name, reason] : cases)
    {
        const auto result = run ({ "-q", path (name), path ("out.wav") });
        EXPECT_EQ (result.exitCode, 1) << name;
        EXPECT_TRUE (result.err.contains (reason)) << name << ": " << result.err;
        EXPECT_FALSE (result.err.contains ("file file")) << result.err;
    }
    file ("junk.flac").replaceWithText ("fLaC and nothing a reader could take");
    const auto result = run ({ "-q", path ("junk.flac"), path ("out.wav") });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.err.contains ("not a readable FLAC file")) << result.err;
    EXPECT_FALSE (result.err.contains ("file file")) << result.err;
}

// An AIFF or FLAC input cut by another program while the tool reads it gets the warning a WAV
// gets. The output is a FIFO read only after the cut, so the tool waits early in the render.
TEST_F (RenderToolTest, SafetyAiffOrFlacCutWhileReadIsWarnedAbout)
{
    const TestSignal signal { 2, 8000.0, 80000 };
    for (const auto* name : { "long.aiff", "long.flac" })
    {
        SCOPED_TRACE (name);
        const auto input = makeInput (name, signal);
        const auto fifo = file ("out.fifo");
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        const auto pid = start ({ "-q", input.getFullPathName(), fifo.getFullPathName() });
        const auto fd = ::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY);
        ASSERT_GE (fd, 0);
        char first[16];
        ASSERT_GT (::read (fd, first, sizeof (first)), 0); // the tool has begun and waits for the pipe
        ASSERT_EQ (::truncate (input.getFullPathName().toRawUTF8(), 4096), 0);
        char rest[65536];
        while (::read (fd, rest, sizeof (rest)) > 0)
        {
        }
        ::close (fd);
        const auto result = finish (pid);
        EXPECT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (result.err.contains ("warning:")) << result.err;
        EXPECT_TRUE (result.err.contains ("cut while it was read")) << result.err;
        fifo.deleteFile();
    }
}

TEST_F (RenderToolTest, SafetyRf64SizeBeyondAnySignedCountReadsWhatIsThere)
{
    // 8-bit mono RF64 whose ds64 data size is all ones: one frame a byte, so a count past 2^63.
    juce::MemoryOutputStream bytes;
    bytes.write ("RF64", 4);
    // All ones in the 32-bit size means that the real size is in the ds64 chunk; the data chunk
    // below does the same.
    bytes.writeInt (-1);
    bytes.write ("WAVEds64", 8);
    // Three 64-bit numbers and one 32-bit number: 8 + 8 + 8 + 4 = 28.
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
    // 8-bit WAV samples are unsigned with silence at 128, so these run from 128 to 177.
    for (int i = 0; i < 800; ++i)
        bytes.writeByte ((char) (128 + i % 50));
    ASSERT_TRUE (file ("huge.wav").replaceWithData (bytes.getData(), bytes.getDataSize()));

    for (const auto fromStdin : { false, true })
    {
        const auto result = fromStdin ? run ({ "-q", "-", path ("out.wav") }, path ("huge.wav"))
                                      : run ({ "-q", path ("huge.wav"), path ("out.wav") });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        // 800 one-byte frames at 8000 a second are 0.10 s.
        EXPECT_TRUE (result.err.contains ("ends after 0.10 s")) << result.err;
        const auto output = readAudio (file ("out.wav"));
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (output->length, 800) << (fromStdin ? "stdin" : "file");
    }
}

TEST_F (RenderToolTest, SafetyInputFormatIsToldByContent)
{
    // Both formats are written at 16 bits and FLAC is lossless, so the two copies hold the same
    // samples and their renders can be compared exactly.
    const TestSignal signal { 2, 44100.0, 3000 };
    writeAudio (file ("reference.wav"), makeSignal (signal), signal.sampleRate, 16);
    writeAudio (file ("flac.flac"), makeSignal (signal), signal.sampleRate, 16);
    // One copy has no extension and the other a wrong one, so a reader chosen by name would fail
    // on either.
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
        // Must hold before the loop, which reads both buffers up to the output's length.
        ASSERT_EQ (output->length, expected->length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < (int) output->length; ++i)
                ASSERT_EQ (output->samples.getSample (ch, i), expected->samples.getSample (ch, i)) << name;
    }
}

// Inputs whose audio comes after something else (a tag, a chunk the reader does not know), AIFF-C,
// and one reached through relative links into other folders: each renders as its plain original.
TEST_F (RenderToolTest, SafetyInputsWithLeadingTagsChunksAndLinksRenderAsTheirOriginals)
{
    const TestSignal signal { 2, 44100.0, 3000 };
    for (const auto* name : { "plain.wav", "plain.aiff", "plain.flac" })
        writeAudio (file (name), makeSignal (signal), signal.sampleRate, 16);

    const auto bytesOf = [this] (const char* name)
    {
        juce::MemoryBlock b;
        file (name).loadFileAsData (b);
        return b;
    };
    // `chunk` inserted after the 12-byte RIFF or FORM header, the outer size grown to match.
    const auto withChunkFirst = [&] (const char* name, const juce::MemoryBlock& chunk, bool bigEndian)
    {
        auto b = bytesOf (name);
        const auto outer = (juce::uint32) (b.getSize() - 8 + chunk.getSize());
        for (int i = 0; i < 4; ++i)
            b[(size_t) 4 + (size_t) i] = (char) (bigEndian ? outer >> (24 - 8 * i) : outer >> (8 * i));
        b.insert (chunk.getData(), chunk.getSize(), 12);
        return b;
    };
    const auto chunk = [] (const char* id, std::initializer_list<int> body, bool bigEndian)
    {
        juce::MemoryOutputStream out;
        out.write (id, 4);
        bigEndian ? out.writeIntBigEndian ((int) body.size()) : out.writeInt ((int) body.size());
        for (auto byte : body)
            out.writeByte ((char) byte);
        if (body.size() % 2 != 0)
            out.writeByte (0);
        return out.getMemoryBlock();
    };
    const auto id3 = [&]
    {
        juce::MemoryOutputStream out;
        out.write ("ID3\x03\x00\x00", 6);
        for (const int b : { 0, 0, 1, 8 }) // 136 bytes, as a sync-safe size
            out.writeByte ((char) b);
        out.write ("TIT2", 4);
        out.writeIntBigEndian (6);
        out.writeShort (0);
        out.write ("\x00title", 6);
        out.writeRepeatedByte (0, 136 - 16); // padding
        out << bytesOf ("plain.flac");
        return out.getMemoryBlock();
    };

    // The same sound as AIFF-C without compression: a version chunk, and the compression type and
    // its (empty, padded) name after the plain COMM fields.
    const auto aifc = [&]
    {
        const auto plain = bytesOf ("plain.aiff");
        juce::MemoryOutputStream body;
        body.write ("AIFCFVER", 8);
        body.writeIntBigEndian (4);
        body.writeIntBigEndian ((int) 0xA2805140);
        for (const auto& [id, c] : HeaderFields::chunksOf (plain, true))
        {
            const auto isComm = id == "COMM";
            body.write (id.toRawUTF8(), 4);
            body.writeIntBigEndian ((int) c.size + (isComm ? 6 : 0));
            body.write (plain.begin() + c.body, (size_t) c.size + (c.size & 1));
            if (isComm)
                body.write ("NONE\0\0", 6);
        }
        juce::MemoryOutputStream out;
        out.write ("FORM", 4);
        out.writeIntBigEndian ((int) body.getDataSize());
        out << body.getMemoryBlock();
        return out.getMemoryBlock();
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* original;
    };
    const Case cases[] = {
        { "id3-before.flac", id3(), "plain.flac" },
        { "uncompressed.aifc", aifc(), "plain.aiff" },
        { "junk-first.wav", withChunkFirst ("plain.wav", chunk ("JUNK", { 0, 0, 0, 0, 0, 0, 0, 0 }, false), false),
          "plain.wav" },
        { "odd-unknown-first.wav", withChunkFirst ("plain.wav", chunk ("abcd", { 1, 2, 3 }, false), false),
          "plain.wav" },
        { "comment-first.aiff", withChunkFirst ("plain.aiff", chunk ("COMT", { 0, 0 }, true), true), "plain.aiff" },
        { "odd-unknown-first.aiff", withChunkFirst ("plain.aiff", chunk ("abcd", { 1, 2, 3 }, true), true),
          "plain.aiff" },
    };

    const auto render = [this] (const juce::String& input, const char* output)
    {
        const auto result = run ({ "-q", input, path (output) });
        EXPECT_EQ (result.exitCode, 0) << input << ": " << result.err;
        juce::MemoryBlock b;
        file (output).loadFileAsData (b);
        return b;
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file (c.name).replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto expected = render (path (c.original), "expected.wav");
        ASSERT_GT (expected.getSize(), 3000u * 8u);
        EXPECT_TRUE (render (path (c.name), "out.wav") == expected) << c.name;
    }

    // Relative links, each resolved from its own folder, named from another: work/deep/links/in.wav
    // -> ../../data/hop.wav -> ../plain.wav, and an output link beside it into data/.
    for (const auto* folder : { "deep/links", "data", "elsewhere" })
        ASSERT_TRUE (file (folder).createDirectory());
    ASSERT_EQ (::symlink ("../plain.wav", path ("data/hop.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("../../data/hop.wav", path ("deep/links/in.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("../../data/written.wav", path ("deep/links/out.wav").toRawUTF8()), 0);
    const auto expected = render (path ("plain.wav"), "expected.wav");
    workingDirectory = path ("elsewhere");
    EXPECT_TRUE (render ("../deep/links/in.wav", "linked.wav") == expected);
    EXPECT_EQ (run ({ "-q", "../deep/links/in.wav", "../deep/links/out.wav" }).exitCode, 0);
    EXPECT_TRUE (file ("deep/links/out.wav").isSymbolicLink());
    juce::MemoryBlock written;
    EXPECT_TRUE (file ("data/written.wav").loadFileAsData (written) && written == expected);
    EXPECT_EQ (fileNames (file ("data")), "hop.wav, written.wav");
    EXPECT_EQ (fileNames (root), "logs, work");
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
    // Format 3 is floating point. The frame is 8 bytes for the one channel, which makes the byte
    // rate 48000 * 8.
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
    // More than 2400 samples of 4 bytes each, so two equal but empty or header-only files cannot
    // pass.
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
        { "out.aif", "FORM" },  { "out.aiff", "FORM" }, { "out.aifc", "FORM" }, { "out.flac", "fLaC" },
        { "out.wav", "RIFF" },  { "out.wave", "RIFF" }, { "OUT.WAV", "RIFF" },  { "Out.Aiff", "FORM" },
        { "OUT.AIFC", "FORM" }, { "out.FLAC", "fLaC" }, { "out.Wave", "RIFF" },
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

// Into a folder, each output keeps its input's name when that names a format the tool writes, in
// any spelling and letter case it takes, and gets ".wav" added otherwise.
TEST_F (RenderToolTest, SafetyFolderOutputsKeepEveryMappedExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        { "a.wave", "a.wave" },   { "b.AIFC", "b.AIFC" },   { "c.Flac", "c.Flac" }, { "d.aif", "d.aif" },
        { "e.mp3", "e.mp3.wav" }, { "noext", "noext.wav" }, { "f.WAV", "f.WAV" },
    };
    juce::StringArray arguments { "-q", "-o", path ("out") };
    for (const auto& [input, output] : cases)
    {
        makeInput (input, { 1, 44100.0, 500 });
        arguments.add (path (input));
    }
    ASSERT_EQ (run (arguments).exitCode, 0);
    juce::StringArray expected;
    for (const auto& [input, output] : cases)
    {
        expected.add (output);
        const auto written = file ("out").getChildFile (output);
        EXPECT_TRUE (written.existsAsFile()) << output;
        const auto magic = written.loadFileAsString().substring (0, 4);
        const auto wanted = written.hasFileExtension ("flac")       ? "fLaC"
                            : written.hasFileExtension ("aif;aifc") ? "FORM"
                                                                    : "RIFF";
        EXPECT_EQ (magic, wanted) << output;
    }
    expected.sort (false);
    EXPECT_EQ (fileNames (file ("out")), expected.joinIntoString (", "));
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
    // 16000 samples, with the clicks at 0 and 12800. An automatic tail that stopped at the first
    // long silence would lose the second click.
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
    // Looks at that one sample: the click of 0.5 must come through at nearly its level and in its
    // place.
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
    // The limit counts from the end of the input: 1 s plus 40 s is 41 s, or 1808100 samples. The
    // lower bound of 40.9 s shows that the tail really ran up to the limit and did not fade out
    // before it.
    EXPECT_LE (output->length, (juce::int64) (41 * rate));
    EXPECT_GT (output->length, (juce::int64) (40.9 * rate));
}
} // namespace
