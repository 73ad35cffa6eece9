// Runs the built voziz-render as a subprocess on small generated files.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>

extern char** environ;

namespace
{
struct RunResult
{
    int exitCode = -1;
    juce::String out, err;
};

struct TestSignal
{
    int channels = 2;
    double sampleRate = 48000.0;
    int length = 4800;
};

// A click followed by a decaying sine: enough to excite delay and reverb in a few milliseconds.
juce::AudioBuffer<float> makeSignal (const TestSignal& signal)
{
    juce::AudioBuffer<float> buffer (signal.channels, signal.length);
    for (int ch = 0; ch < signal.channels; ++ch)
        for (int i = 0; i < signal.length; ++i)
            buffer.setSample (ch, i,
                              (i == 0 ? 0.8f : 0.0f) +
                                  0.3f * std::exp (-i / 2000.0f) * std::sin (0.05f * (float) i * (float) (ch + 1)));
    return buffer;
}

std::unique_ptr<juce::AudioFormat> formatFor (const juce::File& file)
{
    if (file.hasFileExtension ("aif;aiff"))
        return std::make_unique<juce::AiffAudioFormat>();
    if (file.hasFileExtension ("flac"))
        return std::make_unique<juce::FlacAudioFormat>();
    return std::make_unique<juce::WavAudioFormat>();
}

void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits = 24)
{
    file.deleteFile();
    auto format = formatFor (file);
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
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

std::optional<AudioInfo> readAudio (const juce::File& file)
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
juce::String fileNames (const juce::File& folder)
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
std::vector<std::string> childEnvironment()
{
    std::vector<std::string> environment;
    std::string ubsanOptions = "UBSAN_OPTIONS=";
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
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

    RunResult run (const juce::StringArray& arguments) const
    {
        const auto outLog = logs().getChildFile ("stdout").getFullPathName().toStdString();
        const auto errLog = logs().getChildFile ("stderr").getFullPathName().toStdString();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        std::vector<std::string> storage { VOZIZ_RENDER_BINARY };
        for (const auto& argument : arguments)
            storage.push_back (argument.toStdString());
        std::vector<char*> argv;
        for (auto& argument : storage)
            argv.push_back (argument.data());
        argv.push_back (nullptr);

        auto environment = childEnvironment();
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back (entry.data());
        envp.push_back (nullptr);

        RunResult result;
        pid_t pid = 0;
        const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy (&actions);
        if (spawned != 0)
            return result;

        int status = 0;
        waitpid (pid, &status, 0);
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.out = logs().getChildFile ("stdout").loadFileAsString();
        result.err = logs().getChildFile ("stderr").loadFileAsString();
        return result;
    }

    juce::File root;
};

//==============================================================================
struct FailingRun
{
    const char* name;
    std::vector<const char*> arguments; // {in}, {out} and {dir} stand for paths in the work folder
    const char* messagePart;
};

void PrintTo (const FailingRun& run, std::ostream* os)
{
    *os << run.name;
}

class RenderToolErrors : public RenderToolTest, public ::testing::WithParamInterface<FailingRun>
{
};

TEST_P (RenderToolErrors, OneLineNonZeroExitAndNothingWritten)
{
    makeInput ("in.wav");
    file ("notaudio.wav").replaceWithText ("this is not audio");
    file ("preset.txt").replaceWithText ("<NOTPARAMS/>");
    juce::AudioBuffer<float> threeChannels (3, 100);
    threeChannels.clear();
    writeAudio (file ("three.wav"), threeChannels, 48000.0);
    ASSERT_TRUE (file ("sub").createDirectory());
    ASSERT_TRUE (file ("in.wav").createSymbolicLink (file ("link.wav"), false));

    // An OUTPUT that already exists must survive a failed run byte for byte.
    const juce::String previous = "previous output";
    file ("out.wav").replaceWithText (previous);
    file ("out.flac").replaceWithText (previous);
    const auto before = fileNames (work());

    juce::StringArray arguments;
    for (auto* argument : GetParam().arguments)
        arguments.add (juce::String (argument)
                           .replace ("{in}", path ("in.wav"))
                           .replace ("{out}", path ("out.wav"))
                           .replace ("{dir}", work().getFullPathName()));

    const auto result = run (arguments);
    EXPECT_NE (result.exitCode, 0);
    EXPECT_TRUE (result.err.contains (GetParam().messagePart)) << result.err;
    EXPECT_EQ (result.err.trimEnd().indexOfChar ('\n'), -1) << "more than one line: " << result.err;
    EXPECT_TRUE (result.out.isEmpty()) << result.out;
    EXPECT_EQ (fileNames (work()), before);
    EXPECT_EQ (file ("out.wav").loadFileAsString(), previous);
    EXPECT_EQ (file ("out.flac").loadFileAsString(), previous);
}

INSTANTIATE_TEST_SUITE_P (
    Table, RenderToolErrors,
    ::testing::Values (
        FailingRun { "UnknownOption", { "--loud", "{in}", "{out}" }, "unknown option --loud" },
        FailingRun { "MissingValue", { "{in}", "{out}", "--block" }, "missing value after --block" },
        FailingRun { "MissingOutput", { "{in}" }, "missing OUTPUT" },
        FailingRun { "UnknownParameter", { "--set", "volume=1", "{in}", "{out}" }, "valid IDs: wet, drive, width" },
        FailingRun { "BadValue", { "--set", "wet=lots", "{in}", "{out}" }, "bad value \"lots\" for wet" },
        FailingRun { "ValueOutOfRange", { "--set", "preDelay=200", "{in}", "{out}" }, "outside its range 0 .. 150" },
        FailingRun { "UnknownPreset", { "--preset", "dub techno", "{in}", "{out}" }, "\"Default\", \"Voziz Echo\"" },
        FailingRun { "MissingInput", { "{dir}/missing.wav", "{out}" }, "no such file" },
        FailingRun { "UnreadableInput", { "{dir}/notaudio.wav", "{out}" }, "not a readable WAV, AIFF or FLAC file" },
        FailingRun { "ThreeChannels", { "{dir}/three.wav", "{out}" }, "has 3 channels" },
        FailingRun { "OutputIsInput", { "{in}", "{in}" }, "same file as INPUT" },
        FailingRun { "OutputIsInputByAnotherName", { "{in}", "{dir}/sub/../in.wav" }, "same file as INPUT" },
        FailingRun { "OutputIsALinkToInput", { "{in}", "{dir}/link.wav" }, "same file as INPUT" },
        FailingRun { "FloatIntoFlac", { "--bits", "32f", "{in}", "{dir}/out.flac" }, "cannot hold 32-bit float" },
        FailingRun { "MissingPresetFile", { "--preset-file", "{dir}/nope.xml", "{in}", "{out}" }, "no such file" },
        FailingRun {
            "NotAPresetFile", { "--preset-file", "{dir}/preset.txt", "{in}", "{out}" }, "not a Quorvane Voziz preset" },
        FailingRun {
            "UnwritablePreset", { "--save-preset", "{in}/p.xml", "{in}", "{out}" }, "cannot write preset file" },
        FailingRun { "UnwritablePlot", { "--plot", "{in}/p.png", "{in}", "{out}" }, "cannot write plot" },
        FailingRun { "OutputInMissingFolder", { "{in}", "{in}/out.wav" }, "cannot write" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct RenderCase
{
    const char* name;
    TestSignal signal;
    const char* inputName;
    const char* outputName;
    const char* bits; // nullptr: the default
    int expectedBits;
    bool expectedFloat;
};

void PrintTo (const RenderCase& renderCase, std::ostream* os)
{
    *os << renderCase.name;
}

class RenderToolOutput : public RenderToolTest, public ::testing::WithParamInterface<RenderCase>
{
};

TEST_P (RenderToolOutput, KeepsRateAndChannelsAndAddsTheTail)
{
    const auto& param = GetParam();
    makeInput (param.inputName, param.signal);

    juce::StringArray arguments { "--tail", "0.25", "--block", "300" };
    if (param.bits != nullptr)
        arguments.addArray (juce::StringArray { "--bits", param.bits });
    arguments.addArray (juce::StringArray { path (param.inputName), path (param.outputName) });

    const auto result = run (arguments);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.err.isEmpty()) << result.err;
    EXPECT_TRUE (result.out.contains (param.outputName)) << result.out;

    const auto output = readAudio (file (param.outputName));
    ASSERT_TRUE (output.has_value());
    EXPECT_EQ (output->channels, param.signal.channels);
    EXPECT_EQ (output->sampleRate, param.signal.sampleRate);
    EXPECT_EQ (output->length, param.signal.length + (juce::int64) std::llround (0.25 * param.signal.sampleRate));
    EXPECT_EQ (output->bits, param.expectedBits);
    EXPECT_EQ (output->isFloat, param.expectedFloat);

    // The default mix adds reverb: the output is the input plus something, and the tail rings.
    const auto input = makeSignal (param.signal);
    double difference = 0.0;
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            difference += std::abs (output->samples.getSample (ch, i) - input.getSample (ch, i));
    EXPECT_GT (difference / input.getNumSamples(), 5e-5);
    EXPECT_GT (output->samples.getMagnitude (0, param.signal.length, (int) output->length - param.signal.length),
               1e-4f);
    EXPECT_EQ (fileNames (work()), juce::String (param.inputName) + ", " + param.outputName) << "leftovers";
}

INSTANTIATE_TEST_SUITE_P (
    Table, RenderToolOutput,
    ::testing::Values (RenderCase { "Mono44k16", { 1, 44100.0, 3000 }, "in.wav", "out.wav", "16", 16, false },
                       RenderCase { "Stereo48k24", { 2, 48000.0, 4800 }, "in.wav", "out.wav", "24", 24, false },
                       RenderCase { "Stereo96kFloat", { 2, 96000.0, 5000 }, "in.wav", "out.wav", "32f", 32, true },
                       RenderCase {
                           "MonoDefaultIsFloat", { 1, 48000.0, 2000 }, "in.wav", "out.wav", nullptr, 32, true },
                       RenderCase { "AiffToWav", { 2, 44100.0, 3000 }, "in.aiff", "out.wav", nullptr, 32, true },
                       RenderCase { "FlacToFlac", { 1, 48000.0, 3000 }, "in.flac", "out.flac", nullptr, 24, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST_F (RenderToolTest, RenderExistingOutputIsReplaced)
{
    makeInput ("in.wav");
    file ("out.wav").replaceWithText ("old");
    ASSERT_EQ (run ({ "-q", path ("in.wav"), path ("out.wav") }).exitCode, 0);
    const auto output = readAudio (file ("out.wav"));
    ASSERT_TRUE (output.has_value());
    EXPECT_EQ (output->length, TestSignal().length);
}

TEST_F (RenderToolTest, RenderQuietPrintsNothing)
{
    makeInput ("in.wav");
    const auto result = run ({ "--quiet", path ("in.wav"), path ("out.wav") });
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_TRUE (result.out.isEmpty()) << result.out;
    EXPECT_TRUE (result.err.isEmpty()) << result.err;
}

// The tempo reaches the delay only through the play head: "1/4" is 0.5 s at the fallback tempo
// and 1 s at 60 BPM.
TEST_F (RenderToolTest, RenderBpmSetsTheDelayTime)
{
    juce::AudioBuffer<float> impulse (1, 4800);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    writeAudio (file ("impulse.wav"), impulse, 48000.0);

    auto echoSeconds = [this] (juce::StringArray tempo)
    {
        tempo.addArray (juce::StringArray { "-q", "--tail", "1.2", "--set", "wet=1", "--set", "delayMix=1", "--set",
                                            "killDry=1", "--set", "routing=Parallel", "--set", "size=0",
                                            path ("impulse.wav"), path ("echo.wav") });
        EXPECT_EQ (run (tempo).exitCode, 0);
        const auto output = readAudio (file ("echo.wav"));
        if (!output.has_value())
            return -1.0;

        // The loudest sample after the first 0.3 s is the echo.
        const auto start = (int) (0.3 * 48000);
        const auto* samples = output->samples.getReadPointer (0);
        const auto loudest = std::max_element (samples + start, samples + output->length,
                                               [] (float a, float b) { return std::abs (a) < std::abs (b); });
        return (double) (loudest - samples) / 48000.0;
    };

    EXPECT_NEAR (echoSeconds ({}), 0.5, 0.01);
    EXPECT_NEAR (echoSeconds ({ "--bpm", "60" }), 1.0, 0.01);
}

TEST_F (RenderToolTest, RenderAutoTailEndsOnceTheOutputIsQuiet)
{
    makeInput ("in.wav");
    const auto result = run ({ "-q", "--tail", "auto", "--set", "delayMix=0.5", "--set", "delayFeedback=0.5",
                               path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto output = readAudio (file ("out.wav"));
    ASSERT_TRUE (output.has_value());

    const auto inputLength = TestSignal().length;
    const auto tail = output->length - inputLength;
    EXPECT_GT (tail, 48000 / 2) << "the echoes at 0.5 s intervals must be kept";
    EXPECT_LT (tail, 40 * 48000);

    // It ends at the last sample above -90 dBFS, after at least a second of quiet was seen.
    const auto lastChunk = 480;
    float endLevel = 0.0f;
    for (int ch = 0; ch < output->channels; ++ch)
        endLevel =
            juce::jmax (endLevel, output->samples.getMagnitude (ch, (int) output->length - lastChunk, lastChunk));
    EXPECT_LT (endLevel, juce::Decibels::decibelsToGain (-70.0f));
    EXPECT_GT (endLevel, 0.0f);
}

TEST_F (RenderToolTest, RenderListParamsShowsAllFifteenWithDefaultTexts)
{
    const auto result = run ({ "--list-params" });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const std::vector<std::pair<const char*, const char*>> expected {
        { "wet", "(30 %)" },          { "drive", "(0 %)" },    { "width", "(100 %)" },    { "delaySync", "(1/4)" },
        { "delayFeedback", "(0 %)" }, { "delayMix", "(0 %)" }, { "lowcut", "(20 Hz)" },   { "highcut", "(20.0 kHz)" },
        { "size", "(50 %)" },         { "damp", "(50 %)" },    { "routing", "(Serial)" }, { "pingPong", "(Off)" },
        { "preDelay", "(0 ms)" },     { "ducking", "(0 %)" },  { "killDry", "(Off)" },
    };

    auto lines = juce::StringArray::fromLines (result.out.trimEnd());
    ASSERT_EQ (lines.size(), (int) expected.size() + 1) << result.out; // a heading, then one line each
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& line = lines[(int) i + 1];
        EXPECT_TRUE (line.startsWith (juce::String (expected[i].first) + " ")) << line;
        EXPECT_TRUE (line.trimEnd().endsWith (expected[i].second)) << line;
    }
    EXPECT_TRUE (lines[7].contains ("20 .. 1000 Hz")) << lines[7];
    EXPECT_TRUE (lines[4].contains ("4=1/4")) << lines[4];
}

TEST_F (RenderToolTest, RenderListPresetsInProgramOrder)
{
    const auto result = run ({ "--list-presets" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (juce::StringArray::fromLines (result.out.trimEnd()),
               juce::StringArray ({ "Default", "Voziz Echo", "Deep Analog", "Dub Techno", "Dirty Room", "Massive Voziz",
                                    "Submerged Pad", "Infinite Drift" }));
}

// Values as a saved preset file holds them, by parameter ID.
std::map<juce::String, float> presetValues (const juce::File& file, juce::String& programName)
{
    std::map<juce::String, float> values;
    if (auto xml = juce::parseXML (file))
    {
        programName = xml->getStringAttribute ("programName");
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            values[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");
    }
    return values;
}

TEST_F (RenderToolTest, RenderSetsApplyAfterThePresetAndAreSaved)
{
    makeInput ("in.wav");
    const auto result = run ({ "-q", "--preset", "Dub Techno", "--set", "wet=0.1", "--set", "delaySync=1/8",
                               "--save-preset", path ("mine"), path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    juce::String programName;
    auto values = presetValues (file ("mine.xml"), programName);
    EXPECT_EQ (programName, "Dub Techno");
    EXPECT_NEAR (values["wet"], 0.1f, 1e-6f);
    EXPECT_NEAR (values["delaySync"], 3.0f, 1e-6f);
    EXPECT_NEAR (values["delayFeedback"], 0.72f, 1e-6f) << "the rest comes from the preset";
    EXPECT_NEAR (values["highcut"], 6000.0f, 0.5f);
    EXPECT_NEAR (values["pingPong"], 1.0f, 1e-6f);

    // Loading that file gives the same settings back.
    const auto reload = run ({ "--preset-file", path ("mine.xml"), "--save-preset", path ("again.xml") });
    ASSERT_EQ (reload.exitCode, 0) << reload.err;
    juce::String reloadedName;
    EXPECT_EQ (presetValues (file ("again.xml"), reloadedName), values);
    EXPECT_EQ (reloadedName, "Dub Techno");
}

TEST_F (RenderToolTest, RenderPresetsSoundDifferent)
{
    makeInput ("in.wav");
    ASSERT_EQ (run ({ "-q", "--preset", "Default", path ("in.wav"), path ("default.wav") }).exitCode, 0);
    ASSERT_EQ (run ({ "-q", "--preset", "Dirty Room", path ("in.wav"), path ("dirty.wav") }).exitCode, 0);
    const auto a = readAudio (file ("default.wav")), b = readAudio (file ("dirty.wav"));
    ASSERT_TRUE (a.has_value() && b.has_value());

    double difference = 0.0;
    for (int i = 0; i < a->samples.getNumSamples(); ++i)
        difference += std::abs (a->samples.getSample (0, i) - b->samples.getSample (0, i));
    EXPECT_GT (difference / a->samples.getNumSamples(), 1e-3);
}

TEST_F (RenderToolTest, RenderPlotIsADarkPngWithBothCurves)
{
    makeInput ("in.wav");
    const auto result = run ({ "-q", "--tail", "0.2", "--plot", path ("plot.png"), path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto image = juce::ImageFileFormat::loadFrom (file ("plot.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_GE (image.getWidth(), 800);
    EXPECT_GE (image.getHeight(), 500);

    const auto corner = image.getPixelAt (2, 2);
    EXPECT_LT (corner.getPerceivedBrightness(), 0.12f);

    // Both the muted input colour and the bright output colour appear somewhere.
    int bright = 0, muted = 0;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (pixel.getSaturation() > 0.5f && pixel.getBrightness() > 0.7f)
                ++bright;
            else if (pixel.getSaturation() > 0.2f && pixel.getSaturation() < 0.45f && pixel.getBrightness() > 0.5f)
                ++muted;
        }
    EXPECT_GT (bright, 100);
    EXPECT_GT (muted, 100);
}

TEST_F (RenderToolTest, RenderGenerateDemoWritesAStereoPhrase)
{
    const auto result = run ({ "--generate-demo", path ("demo.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto demo = readAudio (file ("demo.wav"));
    ASSERT_TRUE (demo.has_value());
    EXPECT_EQ (demo->channels, 2);
    EXPECT_EQ (demo->sampleRate, 48000.0);
    EXPECT_EQ (demo->length, 4 * 48000);
    EXPECT_GT (demo->samples.getMagnitude (0, 0, (int) demo->length), 0.1f);
    EXPECT_LE (demo->samples.getMagnitude (0, 0, (int) demo->length), 1.0f);
    // The plucks are panned, so the channels differ.
    EXPECT_NE (demo->samples.getRMSLevel (0, 0, (int) demo->length),
               demo->samples.getRMSLevel (1, 0, (int) demo->length));
}
} // namespace
