/*
 * Runs a command-line tool as a child process and hands back its exit code, ending signal and
 * captured text, with helpers that write and read the audio files it works on. A test makes its
 * inputs in the work folder, calls run(), then looks at the result and at the files left behind.
 * run() is start() followed by finish(), which a test can also call separately to act while the
 * tool is running. The two meet in log files with fixed names, so finish one run before starting
 * the next. Set the fixture's public-style fields before start(), which reads them.
 */
#pragma once

// The render tool's subprocess tests: the built voziz-render run on small generated files in a
// temporary folder of its own.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>

// Stands outside the namespace because it has to name the C library's own variable.
extern char** environ;

namespace RenderToolTesting
{
// A process that could not be started leaves exitCode at -1 and signal at 0; one ended by a signal
// has -1 and that signal's number.
struct RunResult
{
    int exitCode = -1;
    int signal = 0; // the signal that ended the process, or 0
    juce::String out, err;
};

struct TestSignal
{
    int channels = 2;
    double sampleRate = 48000.0;
    int length = 4800;
};

// A click followed by a decaying sine: enough to excite delay and reverb in a few milliseconds.
inline juce::AudioBuffer<float> makeSignal (const TestSignal& signal)
{
    // The sine is 0 at the first sample, so the click is exactly 0.8 and nothing passes full
    // scale. Channel 1 has twice the frequency of channel 0, which makes swapped channels show.
    juce::AudioBuffer<float> buffer (signal.channels, signal.length);
    for (int ch = 0; ch < signal.channels; ++ch)
        for (int i = 0; i < signal.length; ++i)
            buffer.setSample (ch, i,
                              (i == 0 ? 0.8f : 0.0f) +
                                  0.3f * std::exp (-i / 2000.0f) * std::sin (0.05f * (float) i * (float) (ch + 1)));
    return buffer;
}

// Goes by the extension alone, and whatever is not AIFF or FLAC becomes WAV.
inline std::unique_ptr<juce::AudioFormat> formatFor (const juce::File& file)
{
    if (file.hasFileExtension ("aif;aiff"))
        return std::make_unique<juce::AiffAudioFormat>();
    if (file.hasFileExtension ("flac"))
        return std::make_unique<juce::FlacAudioFormat>();
    return std::make_unique<juce::WavAudioFormat>();
}

inline void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                        int bits = 24)
{
    // JUCE opens an existing file for appending, so the old one has to go first.
    file.deleteFile();
    auto format = formatFor (file);
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream once it has been created. Releasing earlier would leak the stream
    // when createWriterFor() fails.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

struct AudioInfo
{
    int channels = 0;
    double sampleRate = 0.0;
    juce::int64 length = 0;
    int bits = 0;
    bool isFloat = false;
    juce::AudioBuffer<float> samples;
};

// Empty when the file is missing or no basic format recognises it, so a test can tell an
// unreadable file from a silent one.
inline std::optional<AudioInfo> readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};

    AudioInfo info { (int) reader->numChannels,     reader->sampleRate,
                     reader->lengthInSamples,       (int) reader->bitsPerSample,
                     reader->usesFloatingPointData, {} };
    info.samples.setSize (info.channels, (int) info.length);
    reader->read (&info.samples, 0, (int) info.length, 0, true, true);
    return info;
}

// The folder's entries, sorted and joined, so that a mismatch prints readably.
inline juce::String fileNames (const juce::File& folder)
{
    juce::StringArray names;
    // Hidden files too: a leftover temporary file is hidden.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names.joinIntoString (", ");
}

// This environment, plus the suppressions for third-party code when the tool is built with
// UndefinedBehaviorSanitizer (the variable is ignored otherwise).
inline std::vector<std::string> childEnvironment()
{
    std::vector<std::string> environment;
    std::string ubsanOptions = "UBSAN_OPTIONS=";
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        // Options already set are kept and the suppressions joined on with a colon:
        // UBSAN_OPTIONS=a=1 becomes UBSAN_OPTIONS=a=1:suppressions=... The variable is held back
        // here so that it goes in once, after the loop.
        if (text.rfind (ubsanOptions, 0) == 0)
            ubsanOptions = text + ":";
        else
            environment.push_back (text);
    }
    environment.push_back (ubsanOptions + "suppressions=" VOZIZ_RENDER_UBSAN_SUPPRESSIONS);
    return environment;
}

class RenderToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // CTest runs these in parallel processes: the name must be unique across them.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("voziz-render-test-" + juce::Uuid().toString());
        // The logs lie beside the work folder, not in it, so a listing of work() does not show
        // them.
        ASSERT_TRUE (work().createDirectory());
        ASSERT_TRUE (logs().createDirectory());
    }

    void TearDown() override { root.deleteRecursively(); }

    juce::File work() const { return root.getChildFile ("work"); }
    juce::File logs() const { return root.getChildFile ("logs"); }
    juce::File file (const juce::String& name) const { return work().getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    juce::File makeInput (const juce::String& name, const TestSignal& signal = {})
    {
        auto input = file (name);
        writeAudio (input, makeSignal (signal), signal.sampleRate);
        return input;
    }

    // Starts the tool with standard input from `stdinPath` (default /dev/null) and standard
    // output into `stdoutPath` (default a log the result reads).
    pid_t start (const juce::StringArray& arguments, const juce::String& stdinPath = "/dev/null",
                 const juce::String& stdoutPath = {}) const
    {
        const auto outLog =
            (stdoutPath.isNotEmpty() ? stdoutPath : logs().getChildFile ("stdout").getFullPathName()).toStdString();
        const auto errLog = logs().getChildFile ("stderr").getFullPathName().toStdString();
        const auto inPath = stdinPath.toStdString();
        // The actions run in the child in the order they are added. The directory changes last, so
        // relative paths for the standard streams still start from this process's directory.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, inPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outLog.c_str(), stdoutFlags, 0644);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const auto directory = workingDirectory.toStdString();
        if (!directory.empty())
            posix_spawn_file_actions_addchdir_np (&actions, directory.c_str());

        std::vector<std::string> storage { VOZIZ_RENDER_BINARY };
        for (const auto& argument : arguments)
            storage.push_back (argument.toStdString());
        // argv points into the strings of `storage`, so it is filled after the last push_back: a
        // growing vector moves its strings and would leave the pointers dangling. The same holds
        // for envp.
        std::vector<char*> argv;
        for (auto& argument : storage)
            argv.push_back (argument.data());
        argv.push_back (nullptr);

        auto environment = childEnvironment();
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back (entry.data());
        envp.push_back (nullptr);

        // Signals this test process ignores stay ignored in the tool, unless the test asks otherwise.
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        // An ignored signal stays ignored across exec, whereas this flag gives the child the
        // default action for all of them.
        if (defaultSignalsInChild)
        {
            sigset_t all;
            sigfillset (&all);
            posix_spawnattr_setsigdefault (&attributes, &all);
            posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);
        }
        pid_t pid = 0;
        const auto spawned = posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
        // posix_spawn() returns an error number instead of setting errno; finish() takes the -1 as
        // "not started".
        return spawned == 0 ? pid : -1;
    }

    RunResult finish (pid_t pid) const
    {
        RunResult result;
        // Needed before waitpid(), for which -1 would mean any child of this process.
        if (pid <= 0)
            return result;
        int status = 0;
        // Blocks until the tool has ended, so its logs are complete when they are read below.
        waitpid (pid, &status, 0);
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
        // Reads the default log. With a stdoutPath given to start(), the output is in that file
        // instead.
        result.out = logs().getChildFile ("stdout").loadFileAsString();
        result.err = logs().getChildFile ("stderr").loadFileAsString();
        return result;
    }

    RunResult run (const juce::StringArray& arguments, const juce::String& stdinPath = "/dev/null",
                   const juce::String& stdoutPath = {}) const
    {
        return finish (start (arguments, stdinPath, stdoutPath));
    }

    juce::File root;
    juce::String workingDirectory; // the tool's, when set; this process's otherwise
    bool defaultSignalsInChild = false;
    // A test can change these to open the target in another way, for example without truncating
    // it.
    int stdoutFlags = O_WRONLY | O_CREAT | O_TRUNC; // how the tool's standard output is opened
};
} // namespace RenderToolTesting
