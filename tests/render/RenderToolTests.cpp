// Runs the built voziz-render as a subprocess on small generated files.
#include "RenderToolFixture.h"
#include "tests/TemporaryHome.h"
#include "tests/ui/PixelCanvas.h"

#include <algorithm>

#include <map>

using namespace RenderToolTesting;

namespace
{
//==============================================================================
struct FailingRun
{
    // Doubles as the generated test's suffix, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    std::vector<const char*> arguments; // {in}, {out} and {dir} stand for paths in the work folder
    // A fragment looked for anywhere in stderr. Where the cause has its own wording, such as a
    // bound or a list of valid names, the fragment covers that wording, so an error of another
    // kind cannot pass for it.
    const char* messagePart;
    int status; // 2: the command line is wrong; 1: a file cannot be read or written
};

// A WAV header for `frames` frames of `bits`-bit samples (format tag 1 or 3) at `rate`, with
// `dataFrames` frames of silence after it.
juce::MemoryBlock wavBytes (juce::uint32 rate, int channels, int bits, int tag, juce::uint32 frames,
                            juce::uint32 dataFrames)
{
    juce::MemoryOutputStream out;
    // Bytes for one sample on all channels: 2 channels of 16 bits give 4, one channel of 8 bits
    // gives 1. The sizes, the byte rate and the silence below are built from it.
    const auto frameBytes = (juce::uint32) (channels * bits / 8);
    out.write ("RIFF", 4);
    // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk and
    // 8 for the data chunk's header make 36, then the samples. The whole file is therefore 44
    // bytes plus its samples. The stream writes integers low byte first, as WAV needs.
    out.writeInt ((int) (36 + frames * frameBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) tag);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    // The product is unsigned so that large rates keep their bits: 2147483647 Hz at 2 bytes a
    // frame gives 4294967294, which still fits in 32 bits.
    out.writeInt ((int) (rate * frameBytes));
    out.writeShort ((short) frameBytes);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) (frames * frameBytes));
    out.writeRepeatedByte (0, dataFrames * frameBytes);
    return out.getMemoryBlock();
}

// GoogleTest finds this by argument lookup and prints the case's name in failure messages instead
// of the raw bytes of the struct. It has to stay in the same namespace as the struct.
void PrintTo (const FailingRun& run, std::ostream* os)
{
    *os << run.name;
}

// Joins the subprocess fixture with GetParam(), which TEST_P needs; the class has no state of its
// own.
class RenderToolErrors : public RenderToolTest, public ::testing::WithParamInterface<FailingRun>
{
};

// Creates the files of the whole table for each case, so a row may name any of them. The order
// matters: inputs first, then the old outputs, then the listing of the folder, and only then the
// run that must leave it all unchanged.
TEST_P (RenderToolErrors, OneLineNonZeroExitAndNothingWritten)
{
    makeInput ("in.wav");
    file ("notaudio.wav").replaceWithText ("this is not audio");
    file ("preset.txt").replaceWithText ("<NOTPARAMS/>");
    juce::AudioBuffer<float> threeChannels (3, 100);
    threeChannels.clear();
    writeAudio (file ("three.wav"), threeChannels, 48000.0);
    ASSERT_TRUE (file ("sub").createDirectory());
    // Makes link.wav a link that points to in.wav. OutputIsALinkToInput then has two different
    // paths to one file, which comparing the path text would not catch.
    ASSERT_TRUE (file ("in.wav").createSymbolicLink (file ("link.wav"), false));
    // The byte counts are the 44-byte header plus the samples: 100 frames of 4 bytes give 404, of
    // 2 bytes 244, of 1 byte 144. The temporary block lives until the end of the statement, so the
    // pointer stays valid while the file is written.
    ASSERT_TRUE (file ("rate100M.wav").replaceWithData (wavBytes (100000000u, 2, 16, 1, 100, 100).getData(), 404));
    ASSERT_TRUE (file ("rateMax.wav").replaceWithData (wavBytes (2147483647u, 1, 16, 1, 100, 100).getData(), 244));
    ASSERT_TRUE (file ("rate4k.wav").replaceWithData (wavBytes (4000u, 1, 16, 1, 100, 100).getData(), 244));
    // The rate of 8000 Hz is within the accepted range, so the format tag 6 is what the tool has
    // to complain about.
    ASSERT_TRUE (file ("alaw.wav").replaceWithData (wavBytes (8000u, 1, 8, 6, 100, 100).getData(), 144));
    // An AIFF whose header claims 4-bit samples: fewer than a byte a frame.
    juce::AudioBuffer<float> mono (1, 100);
    mono.clear();
    writeAudio (file ("nibbles.aiff"), mono, 48000.0, 16);
    juce::MemoryBlock aiff;
    ASSERT_TRUE (file ("nibbles.aiff").loadFileAsData (aiff));
    const auto* bytes = static_cast<const char*> (aiff.getData());
    const char commId[] = "COMM";
    // The search stops before the terminating zero of commId. If the chunk is not found, the
    // result is the size of the file, and the assertion below fails before anything is written out
    // of bounds.
    const auto comm = (size_t) (std::search (bytes, bytes + aiff.getSize(), commId, commId + 4) - bytes);
    ASSERT_LT (comm + 16, aiff.getSize());
    // In an AIFF's COMM chunk the ID and the length take 8 bytes, the channel count 2 and the
    // frame count 4, which puts the 16-bit sample size at offsets 14 and 15. AIFF stores the high
    // byte first, so 15 is the low one.
    aiff[comm + 15] = 4; // the low byte of the sample size
    ASSERT_TRUE (file ("nibbles.aiff").replaceWithData (aiff.getData(), aiff.getSize()));
    // A valid preset file over the size limit: the cause is the size, not the content.
    juce::String bigPreset = "<?xml version=\"1.0\"?>\n<PARAMS>\n";
    // The comment text is 16 characters long, so dividing by 16 gives 327680 copies and 5 MB of
    // padding, clearly over the 4 MB named in the error message.
    bigPreset << juce::String::repeatedString ("<!-- padding -->", 5 * 1024 * 1024 / 16) << "</PARAMS>\n";
    file ("big.xml").replaceWithText (bigPreset);
    file ("preset.xml").replaceWithText ("<PARAMS/>");

    // An OUTPUT that already exists must survive a failed run byte for byte.
    const juce::String previous = "previous output";
    file ("out.wav").replaceWithText (previous);
    // The FLAC file is there for FloatIntoFlac, which names it as its OUTPUT and must leave it
    // alone when the format is refused.
    file ("out.flac").replaceWithText (previous);
    // Taken once all files exist and before the run, so any name added or removed later comes from
    // the tool, including a temporary file it left behind.
    const auto before = fileNames (work());

    juce::StringArray arguments;
    // Placeholders may stand inside a longer argument. "{in}/p.xml" becomes a path below a regular
    // file, and "{dir}/sub/../in.wav" becomes a second spelling of the input's path.
    for (auto* argument : GetParam().arguments)
        arguments.add (juce::String (argument)
                           .replace ("{in}", path ("in.wav"))
                           .replace ("{out}", path ("out.wav"))
                           .replace ("{dir}", work().getFullPathName()));

    const auto result = run (arguments);
    EXPECT_EQ (result.exitCode, GetParam().status) << result.err;
    EXPECT_TRUE (result.err.contains (GetParam().messagePart)) << result.err;
    // A message ending in a colon would mean that the text of the system or library error came out
    // empty.
    EXPECT_FALSE (result.err.trimEnd().endsWith (":")) << "a reason is missing: " << result.err;
    // Trimming removes the final line break, so a break that is still found belongs to a second
    // line of output.
    EXPECT_EQ (result.err.trimEnd().indexOfChar ('\n'), -1) << "more than one line: " << result.err;
    EXPECT_TRUE (result.out.isEmpty()) << result.out;
    // Compares names only; the two checks after it cover the contents of the outputs that existed
    // before.
    EXPECT_EQ (fileNames (work()), before);
    EXPECT_EQ (file ("out.wav").loadFileAsString(), previous);
    EXPECT_EQ (file ("out.flac").loadFileAsString(), previous);
}

// Rows with "{in}/..." paths fail because a regular file stands where a folder is needed. That
// holds whatever the user's permissions are, while a write-protected folder would not stop root.
// "--save-preset=" also covers the form of an option with its value after an equals sign. The
// lambda at the end turns the name field into the test's suffix.
INSTANTIATE_TEST_SUITE_P (
    Table, RenderToolErrors,
    ::testing::Values (
        FailingRun { "UnknownOption", { "--loud", "{in}", "{out}" }, "unknown option --loud", 2 },
        FailingRun { "MissingValue", { "{in}", "{out}", "--block" }, "missing value after --block", 2 },
        FailingRun { "MissingOutput", { "{in}" }, "missing OUTPUT", 2 },
        FailingRun { "UnknownParameter", { "--set", "volume=1", "{in}", "{out}" }, "valid IDs: wet, drive, width", 2 },
        FailingRun { "BadValue", { "--set", "wet=lots", "{in}", "{out}" }, "bad value \"lots\" for wet", 2 },
        FailingRun {
            "BadChoiceNamesItsLabels", { "--set", "routing=sideways", "{in}", "{out}" }, "Serial, Parallel", 2 },
        FailingRun { "ValueOutOfRange", { "--set", "preDelay=200", "{in}", "{out}" }, "outside its range 0 .. 150", 2 },
        FailingRun { "AtBadTime", { "--at", "soon", "wet=0", "{in}", "{out}" }, "bad time \"soon\" for --at", 2 },
        FailingRun { "AtWithoutSetting", { "--at", "1", "wet", "{in}", "{out}" }, "--at expects SECONDS ID=VALUE", 2 },
        FailingRun { "AtPastTheEnd", { "--at", "100", "bypass=on", "{in}", "{out}" }, "is past the end", 1 },
        FailingRun { "UnknownPreset", { "--preset", "dub techno", "{in}", "{out}" }, "\"Default\", \"Voziz Echo\"", 2 },
        FailingRun { "EmptyInputName", { "", "{out}" }, "empty name", 2 },
        FailingRun { "EmptyOutputName", { "{in}", "" }, "empty name", 2 },
        FailingRun { "EmptyPresetName", { "--preset", "", "{in}", "{out}" }, "--preset needs a name", 2 },
        FailingRun { "EmptyPresetFile", { "--preset-file", "", "{in}", "{out}" }, "--preset-file needs a name", 2 },
        FailingRun { "EmptyPlot", { "--plot", "", "{in}", "{out}" }, "--plot needs a name", 2 },
        FailingRun { "EmptySavePreset", { "--save-preset=", "{in}", "{out}" }, "--save-preset needs a name", 2 },
        FailingRun { "EmptyDemo", { "--generate-demo", "" }, "--generate-demo needs a name", 2 },
        FailingRun { "OutputMp3", { "{in}", "{dir}/out.mp3" }, "name it .wav, .aif, .aiff or .flac", 2 },
        FailingRun { "OutputOgg", { "{in}", "{dir}/out.ogg" }, "name it .wav", 2 },
        FailingRun { "OutputWithoutExtension", { "{in}", "{dir}/out" }, "name it .wav", 2 },
        FailingRun { "PlotJpeg", { "--plot", "{dir}/p.jpg", "{in}", "{out}" }, "name it .png", 2 },
        FailingRun { "MissingInput", { "{dir}/missing.wav", "{out}" }, "no such file", 1 },
        FailingRun { "InputIsAFolder", { "{dir}/sub", "{out}" }, "it is a folder", 1 },
        FailingRun { "UnreadableInput",
                     { "{dir}/notaudio.wav", "{out}" },
                     "not a readable WAV, AIFF, FLAC, Ogg Vorbis or MP3 file",
                     1 },
        FailingRun { "ThreeChannels", { "{dir}/three.wav", "{out}" }, "has 3 channels", 1 },
        FailingRun {
            "Rate100MHz", { "{dir}/rate100M.wav", "{out}" }, "100000000 Hz is outside the 8000 to 768000 Hz", 1 },
        FailingRun { "RateIntMax", { "{dir}/rateMax.wav", "{out}" }, "2147483647 Hz is outside", 1 },
        FailingRun { "Rate4kHz", { "{dir}/rate4k.wav", "{out}" }, "4000 Hz is outside", 1 },
        FailingRun { "UnsupportedEncoding", { "{dir}/alaw.wav", "{out}" }, "format tag 0x0006", 1 },
        FailingRun { "AiffFourBit", { "{dir}/nibbles.aiff", "{out}" }, "4-bit AIFF is not supported", 1 },
        FailingRun { "OutputIsInput", { "{in}", "{in}" }, "same file as INPUT", 2 },
        FailingRun { "OutputIsInputByAnotherName", { "{in}", "{dir}/sub/../in.wav" }, "same file as INPUT", 2 },
        FailingRun { "OutputIsALinkToInput", { "{in}", "{dir}/link.wav" }, "same file as INPUT", 2 },
        FailingRun { "OutputIsPresetFile",
                     { "--preset-file", "{dir}/preset.xml", "{in}", "{dir}/preset.xml" },
                     "OUTPUT names the same file as --preset-file",
                     2 },
        FailingRun { "PlotIsSavedPreset",
                     { "--plot", "{dir}/p.png", "--save-preset", "{dir}/p.png", "{in}", "{out}" },
                     "--save-preset names the same file as --plot",
                     2 },
        FailingRun { "DemoIsOutput",
                     { "--generate-demo", "{out}", "{in}", "{out}" },
                     "--generate-demo names the same file as OUTPUT",
                     2 },
        FailingRun { "PlotIsInput", { "--plot", "{in}", "{in}", "{out}" }, "--plot names the same file as INPUT", 2 },
        FailingRun { "FloatIntoFlac", { "--bits", "32f", "{in}", "{dir}/out.flac" }, "cannot hold 32-bit float", 1 },
        FailingRun { "MissingPresetFile", { "--preset-file", "{dir}/nope.xml", "{in}", "{out}" }, "no such file", 1 },
        FailingRun { "PresetFileIsAFolder", { "--preset-file", "{dir}/sub", "{in}", "{out}" }, "it is a folder", 1 },
        FailingRun { "PresetFileTooLarge", { "--preset-file", "{dir}/big.xml", "{in}", "{out}" }, "at most 4 MB", 1 },
        FailingRun { "NotAPresetFile",
                     { "--preset-file", "{dir}/preset.txt", "{in}", "{out}" },
                     "not a Quorvane Voziz preset",
                     1 },
        FailingRun {
            "UnwritablePreset", { "--save-preset", "{in}/p.xml", "{in}", "{out}" }, "cannot write preset file", 1 },
        FailingRun { "UnwritablePlot", { "--plot", "{in}/p.png", "{in}", "{out}" }, "cannot write plot", 1 },
        FailingRun { "OutputIsAFolder", { "{in}", "{dir}/sub" }, "it is a folder", 1 },
        FailingRun { "OutputUnderAFile", { "{in}", "{in}/out.wav" }, "Not a directory", 1 },
        FailingRun { "OutputInMissingFolder", { "{in}", "{dir}/nope/out.wav" }, "does not exist", 1 },
        FailingRun { "OutputUnderProc", { "{in}", "/proc/voziz-render-test.wav" }, "cannot write", 1 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct RenderCase
{
    const char* name;
    // Filled in the table as channels, sample rate and length in samples per channel.
    TestSignal signal;
    // Must sort before outputName, since the leftover check at the end of the test expects the
    // folder's listing as input, then output.
    const char* inputName;
    const char* outputName;
    const char* bits; // nullptr: the default
    // The sample format read back from the written file. With bits set to nullptr it states the
    // tool's default for that output type.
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

// Renders a generated signal and compares the result with the same signal made again in memory, so
// the input file need not be read back.
TEST_P (RenderToolOutput, KeepsRateAndChannelsAndAddsTheTail)
{
    const auto& param = GetParam();
    makeInput (param.inputName, param.signal);

    // A tail of 0.25 s is 11025 samples at 44100 Hz. With 3000 input samples that makes 14025,
    // which is not a multiple of 300, so a length rounded to whole blocks would be noticed.
    juce::StringArray arguments { "--tail", "0.25", "--block", "300" };
    // Leaving the option out altogether is what exercises the default; an empty value would be a
    // different command line.
    if (param.bits != nullptr)
        arguments.addArray (juce::StringArray { "--bits", param.bits });
    arguments.addArray (juce::StringArray { path (param.inputName), path (param.outputName) });

    const auto result = run (arguments);
    // Stops the test here on failure, as the checks below need the output file.
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.err.isEmpty()) << result.err;
    EXPECT_TRUE (result.out.contains (param.outputName)) << result.out;

    const auto output = readAudio (file (param.outputName));
    ASSERT_TRUE (output.has_value());
    EXPECT_EQ (output->channels, param.signal.channels);
    EXPECT_EQ (output->sampleRate, param.signal.sampleRate);
    // The frames added must match the requested time exactly, with no tolerance: Mono44k16 gives
    // 3000 + 11025 = 14025.
    EXPECT_EQ (output->length, param.signal.length + (juce::int64) std::llround (0.25 * param.signal.sampleRate));
    EXPECT_EQ (output->bits, param.expectedBits);
    EXPECT_EQ (output->isFloat, param.expectedFloat);

    // The default mix adds reverb: the output is the input plus something, and the tail rings.
    const auto input = makeSignal (param.signal);
    // Adds up the absolute differences of all channels but is divided by the samples of one
    // channel, so a stereo file yields the sum of its two channel averages. The limit of 5e-5 lies
    // above one 16-bit step, about 3.1e-5, so rounding to 16 bits alone cannot reach it.
    double difference = 0.0;
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            difference += std::abs (output->samples.getSample (ch, i) - input.getSample (ch, i));
    EXPECT_GT (difference / input.getNumSamples(), 5e-5);
    // Looks only at the samples after the input's end, on the first channel. A tail of the right
    // length but filled with silence would fail here.
    EXPECT_GT (output->samples.getMagnitude (0, param.signal.length, (int) output->length - param.signal.length),
               1e-4f);
    EXPECT_EQ (fileNames (work()), juce::String (param.inputName) + ", " + param.outputName) << "leftovers";
}

// Covers 16-bit, 24-bit and float output, and the default for both WAV and FLAC. The default
// differs by type: 32-bit float for WAV but 24-bit integer for FLAC, which cannot hold float
// samples.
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
// The input sample rates the effect supports, 8000 to 768000 Hz, each bound and one step past it.
TEST_F (RenderToolTest, RenderInputRateLimitsHoldAtAndJustPast)
{
    // Each rate is paired with whether the tool must accept it.
    const std::pair<juce::uint32, bool> rates[] = {
        { 7999, false }, { 8000, true }, { 768000, true }, { 768001, false }
    };
    for (const auto& [rate, accepted] : rates)
    {
        const auto bytes = wavBytes (rate, 1, 16, 1, 64, 64);
        ASSERT_TRUE (file ("rate.wav").replaceWithData (bytes.getData(), bytes.getSize()));
        // Removes the result of the round before. Otherwise the file written at 768000 Hz would
        // still be there at 768001 Hz and look like an output of the refused run.
        file ("out.wav").deleteFile();
        const auto result = run ({ "-q", path ("rate.wav"), path ("out.wav") });
        EXPECT_EQ (result.exitCode, accepted ? 0 : 1) << rate << ": " << result.err;
        EXPECT_EQ (file ("out.wav").existsAsFile(), accepted) << rate;
        if (!accepted)
        {
            // The message must name the rate that was read, which shows that the refusal is about
            // the rate and not about the short file.
            EXPECT_TRUE (result.err.contains (juce::String (rate) + " Hz is outside")) << result.err;
        }
    }
}

TEST_F (RenderToolTest, RenderExistingOutputIsReplaced)
{
    makeInput ("in.wav");
    file ("out.wav").replaceWithText ("old");
    ASSERT_EQ (run ({ "-q", path ("in.wav"), path ("out.wav") }).exitCode, 0);
    const auto output = readAudio (file ("out.wav"));
    ASSERT_TRUE (output.has_value());
    // Without --tail nothing is added, so the output is as long as the default signal. The length
    // also proves that the file is new audio and not the old text.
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
    // A single full-scale sample at position 0 followed by silence, 0.1 s in all. Since it starts
    // at 0, the position of its echo in the output is the delay time itself.
    juce::AudioBuffer<float> impulse (1, 4800);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    writeAudio (file ("impulse.wav"), impulse, 48000.0);

    // Takes the list by value because the fixed options are appended to it. An empty list leaves
    // the tool at its fallback tempo.
    auto echoSeconds = [this] (juce::StringArray tempo)
    {
        // The settings leave the echo as the loudest late event: the dry signal is off and the
        // delay is at full mix. With a tail of 1.2 s the output lasts 1.3 s, long enough to hold
        // an echo at 1 s.
        tempo.addArray (juce::StringArray { "-q", "--tail", "1.2", "--set", "wet=1", "--set", "delayMix=1", "--set",
                                            "killDry=1", "--set", "routing=Parallel", "--set", "size=0",
                                            path ("impulse.wav"), path ("echo.wav") });
        // EXPECT and the return value of -1 are used because ASSERT can only leave a function that
        // returns void. The -1 lies far from both expected times, so the caller's check fails as
        // well.
        EXPECT_EQ (run (tempo).exitCode, 0);
        const auto output = readAudio (file ("echo.wav"));
        if (!output.has_value())
            return -1.0;

        // The loudest sample after the first 0.3 s is the echo.
        const auto start = (int) (0.3 * 48000);
        const auto* samples = output->samples.getReadPointer (0);
        // Compares absolute values, so an echo with inverted polarity is found too. The position
        // is then measured from the start of the file, not from the 0.3 s mark.
        const auto loudest = std::max_element (samples + start, samples + output->length,
                                               [] (float a, float b) { return std::abs (a) < std::abs (b); });
        return (double) (loudest - samples) / 48000.0;
    };

    // A quarter note lasts 60 / BPM seconds, so 0.5 s corresponds to 120 BPM and 1 s to 60. The
    // tolerance of 0.01 s is 480 samples.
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
    // The bounds are wide on purpose. An echo halved at each 0.5 s repeat needs about 15 repeats,
    // or 7.5 s, to fall by 90 dB, well between half a second and 40 seconds at 48 kHz.
    EXPECT_GT (tail, 48000 / 2) << "the echoes at 0.5 s intervals must be kept";
    EXPECT_LT (tail, 40 * 48000);

    // It ends at the last sample above -90 dBFS, after at least a second of quiet was seen.
    const auto lastChunk = 480;
    // The loudest sample of any channel in the last 480 samples, which are 10 ms at 48 kHz.
    float endLevel = 0.0f;
    for (int ch = 0; ch < output->channels; ++ch)
        endLevel =
            juce::jmax (endLevel, output->samples.getMagnitude (ch, (int) output->length - lastChunk, lastChunk));
    // The limit of -70 dB is looser than the -90 dB at which the tail ends, because earlier
    // samples in the chunk may be louder than the last one. The check for more than zero catches
    // the opposite error, a file that runs on into pure silence.
    EXPECT_LT (endLevel, juce::Decibels::decibelsToGain (-70.0f));
    EXPECT_GT (endLevel, 0.0f);
}

TEST_F (RenderToolTest, RenderListParamsShowsEveryParameterWithItsDefaultText)
{
    const auto result = run ({ "--list-params" });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    // In the order the tool prints them. The rows are matched by position, so a parameter that is
    // added, removed or moved changes this table and the line numbers used further down.
    const std::vector<std::pair<const char*, const char*>> expected {
        { "wet", "(30 %)" },          { "drive", "(0 %)" },
        { "width", "(100 %)" },       { "delaySync", "(1/4)" },
        { "delayFeedback", "(0 %)" }, { "delayMix", "(0 %)" },
        { "lowcut", "(20 Hz)" },      { "highcut", "(20.0 kHz)" },
        { "size", "(50 %)" },         { "damp", "(50 %)" },
        { "routing", "(Serial)" },    { "pingPong", "(Off)" },
        { "preDelay", "(0 ms)" },     { "ducking", "(0 %)" },
        { "killDry", "(Off)" },       { "delayTimeMode", "(Sync)" },
        { "delayMs", "(375 ms)" },    { "delayFeel", "(Straight)" },
        { "wow", "(0 %)" },           { "flutter", "(0 %)" },
        { "clear", "(Off)" },         { "bypass", "(Off)" },
        { "freeze", "(Off)" },
    };

    auto lines = juce::StringArray::fromLines (result.out.trimEnd());
    ASSERT_EQ (lines.size(), (int) expected.size() + 1) << result.out; // a heading, then one line each
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& line = lines[(int) i + 1];
        // The added space makes the whole ID match, so a longer ID that merely starts with the
        // same letters does not pass.
        EXPECT_TRUE (line.startsWith (juce::String (expected[i].first) + " ")) << line;
        EXPECT_TRUE (line.trimEnd().endsWith (expected[i].second)) << line;
    }
    EXPECT_TRUE (lines[7].contains ("20 .. 1000 Hz")) << lines[7];
    // --set takes 0 .. 1 for a percentage; the listing must not call that "0 .. 1 %".
    EXPECT_TRUE (lines[1].contains ("0 .. 1 (0 % .. 100 %)")) << lines[1];
    EXPECT_TRUE (lines[5].contains ("0 .. 0.9 (0 % .. 90 %)")) << lines[5];
    EXPECT_FALSE (result.out.contains ("0 .. 1 %")) << result.out;
    EXPECT_TRUE (lines[4].contains ("4=1/4")) << lines[4];
    EXPECT_TRUE (lines[16].contains ("0=Sync 1=Free")) << lines[16];
    EXPECT_TRUE (lines[17].contains ("1 .. 4000 ms")) << lines[17];
    EXPECT_TRUE (lines[18].contains ("0=Straight 1=Dotted 2=Triplet")) << lines[18];
}

TEST_F (RenderToolTest, RenderListPresetsInProgramOrder)
{
    const auto result = run ({ "--list-presets" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    // Compares whole lines, case included, so an extra heading or a note after a name would fail.
    EXPECT_EQ (juce::StringArray::fromLines (result.out.trimEnd()),
               juce::StringArray ({ "Default", "Voziz Echo", "Deep Analog", "Dub Techno", "Dirty Room", "Massive Voziz",
                                    "Submerged Pad", "Infinite Drift" }));
}

// Values as a saved preset file holds them, by parameter ID.
std::map<juce::String, float> presetValues (const juce::File& file, juce::String& programName)
{
    // Stays empty if the file is missing or is not XML, and programName then keeps the caller's
    // text. If an ID appears twice, the later value wins.
    std::map<juce::String, float> values;
    if (auto xml = juce::parseXML (file))
    {
        programName = xml->getStringAttribute ("programName");
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            values[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");
    }
    return values;
}

// User presets of the preset folder under a home of the test's own: listed after the factory
// ones in the selector's order, and taken by --preset by name or path, a factory name winning.
TEST_F (RenderToolTest, RenderListsAndTakesUserPresets)
{
    TemporaryHome home;
    // Asserted before anything is written, so that a failed switch of the home cannot put preset
    // files into the user's real documents folder.
    ASSERT_TRUE (home.isActive());
    const auto folder =
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("QuorvaneSpace Presets");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // Creates subfolders as needed and returns whether the file was written. The programName
    // inside is "Voziz Echo" in each file, so a listing that used it instead of the file name
    // would be noticed.
    const auto writePreset = [&] (const juce::String& relative, const char* drive)
    {
        const auto target = folder.getChildFile (relative);
        target.getParentDirectory().createDirectory();
        return target.replaceWithText ("<PARAMS programName=\"Voziz Echo\"><PARAM id=\"drive\" value=\"" +
                                       juce::String (drive) + "\"/></PARAMS>");
    };
    // Shares its name with a factory preset but holds another drive value, which later tells which
    // of the two was taken.
    ASSERT_TRUE (writePreset ("Dub Techno.xml", "0.77"));
    ASSERT_TRUE (writePreset ("Pads/Warm.xml", "0.66"));
    ASSERT_TRUE (writePreset ("alpha.xml", "0.55"));

    const auto listed = run ({ "--list-presets" });
    ASSERT_EQ (listed.exitCode, 0) << listed.err;
    // User presets follow the eight factory ones, with the subfolder's entry before the loose
    // files. "alpha" comes before "Dub Techno", so case does not count in the order.
    EXPECT_EQ (juce::StringArray::fromLines (listed.out.trimEnd()),
               juce::StringArray ({ "Default", "Voziz Echo", "Deep Analog", "Dub Techno", "Dirty Room", "Massive Voziz",
                                    "Submerged Pad", "Infinite Drift", "Pads/Warm  (user preset)",
                                    "alpha  (user preset)", "Dub Techno  (user preset)" }));

    const struct
    {
        const char* name;
        // The drive the chosen preset must end up with. For "Dub Techno" it is the factory's 0.35,
        // not the 0.77 written to the user's file.
        float drive;
    } cases[] = { { "Warm", 0.66f }, { "Pads/Warm", 0.66f }, { "alpha", 0.55f }, { "Dub Techno", 0.35f } };
    for (const auto& c : cases)
    {
        // Saving the preset works without INPUT and OUTPUT, so each lookup can be checked by its
        // values with no audio rendered. Each round overwrites taken.xml.
        const auto result = run ({ "--preset", c.name, "--save-preset", path ("taken.xml") });
        ASSERT_EQ (result.exitCode, 0) << c.name << ": " << result.err;
        juce::String programName;
        // A missing ID reads as 0 here, which is none of the expected values, so a file without
        // drive fails too.
        EXPECT_NEAR (presetValues (file ("taken.xml"), programName)["drive"], c.drive, 1e-6f) << c.name;
    }
    const auto unknown = run ({ "--preset", "Nowhere", "--save-preset", path ("none.xml") });
    EXPECT_EQ (unknown.exitCode, 2);
    EXPECT_FALSE (file ("none.xml").exists());

    // The window's selector names the sound, with the edited mark after a --set: only the
    // selector's text and the changed knob differ between the two pictures.
    ASSERT_EQ (run ({ "--preset", "alpha", "--editor-png", path ("plain.png") }).exitCode, 0);
    ASSERT_EQ (run ({ "--preset", "alpha", "--set", "drive=0.5", "--editor-png", path ("edited.png") }).exitCode, 0);
    const auto plain = juce::ImageFileFormat::loadFrom (file ("plain.png"));
    const auto edited = juce::ImageFileFormat::loadFrom (file ("edited.png"));
    ASSERT_TRUE (plain.isValid() && edited.isValid());
    // Counts differing pixels within the selector's rectangle of the 880 by 580 window, x 251 to
    // 461 and y 27 to 56. The changed knob lies outside it, so only the text can contribute.
    int selectorDiffers = 0;
    for (int y = 27; y < 57; ++y)
        for (int x = 251; x < 462; ++x)
            selectorDiffers += plain.getPixelAt (x, y) != edited.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (selectorDiffers, 10);
}

TEST_F (RenderToolTest, RenderSetsApplyAfterThePresetAndAreSaved)
{
    makeInput ("in.wav");
    // The save path has no extension, and the file is read back as mine.xml: the tool adds the
    // extension itself.
    const auto result = run ({ "-q", "--preset", "Dub Techno", "--set", "wet=0.1", "--set", "delaySync=1/8",
                               "--save-preset", path ("mine"), path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    juce::String programName;
    auto values = presetValues (file ("mine.xml"), programName);
    EXPECT_EQ (programName, "Dub Techno");
    EXPECT_NEAR (values["wet"], 0.1f, 1e-6f);
    // A choice is saved as its index. "1/8" is 3, one below the "4=1/4" that --list-params shows.
    EXPECT_NEAR (values["delaySync"], 3.0f, 1e-6f);
    EXPECT_NEAR (values["delayFeedback"], 0.72f, 1e-6f) << "the rest comes from the preset";
    EXPECT_NEAR (values["highcut"], 6000.0f, 0.5f);
    EXPECT_NEAR (values["pingPong"], 1.0f, 1e-6f);

    // Loading that file gives the same settings back.
    const auto reload = run ({ "--preset-file", path ("mine.xml"), "--save-preset", path ("again.xml") });
    ASSERT_EQ (reload.exitCode, 0) << reload.err;
    juce::String reloadedName;
    // Compares the complete maps with exact floats, so a parameter that is lost, added or rounded
    // on the way through the file fails.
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
    // Neither run asks for a tail, so both files have the input's length and one index serves for
    // both.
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
    // Samples every second pixel in both directions, a quarter of the image, so 100 hits stand for
    // roughly 400 pixels.
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
        {
            const auto pixel = image.getPixelAt (x, y);
            // The two colours are told apart by saturation, with a gap between 0.45 and 0.5 that
            // counts for neither. The brightness limits keep the dark background out of both
            // counts.
            if (pixel.getSaturation() > 0.5f && pixel.getBrightness() > 0.7f)
                ++bright;
            else if (pixel.getSaturation() > 0.2f && pixel.getSaturation() < 0.45f && pixel.getBrightness() > 0.5f)
                ++muted;
        }
    EXPECT_GT (bright, 100);
    EXPECT_GT (muted, 100);
}

// The window as the settings make it look, at points of its fixed layout: the header, a panel,
// and the scope's input and output curves once audio has been played through.
TEST_F (RenderToolTest, RenderEditorPngPaintsTheWindowWithItsSettings)
{
    makeInput ("in.wav");
    // Without INPUT the picture shows the window before any audio, which serves as the reference
    // for the scope comparison below.
    const auto alone = run ({ "--preset", "Massive Voziz", "--editor-png", path ("alone.png") });
    ASSERT_EQ (alone.exitCode, 0) << alone.err;
    const auto played = run ({ "-q", "--preset", "Massive Voziz", "--set", "routing=Serial", "--editor-png",
                               path ("played.png"), path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (played.exitCode, 0) << played.err;

    const auto still = juce::ImageFileFormat::loadFrom (file ("alone.png"));
    const auto live = juce::ImageFileFormat::loadFrom (file ("played.png"));
    ASSERT_TRUE (still.isValid() && live.isValid());
    for (const auto* image : { &still, &live })
    {
        EXPECT_EQ (image->getWidth(), 880);
        EXPECT_EQ (image->getHeight(), 580);
        EXPECT_EQ (image->getPixelAt (680, 20), juce::Colour (0xff0b0f15));  // header
        EXPECT_EQ (image->getPixelAt (300, 480), juce::Colour (0xff10141c)); // delay panel
    }
    // "Massive Voziz" is parallel: the routing toggle's right half is lit; the played run is serial.
    const auto lit = juce::Colour (0xff06090e).overlaidWith (juce::Colour (0x2e00d2ff));
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        // The 8-bit channels are widened to int before the subtraction, so a negative difference
        // does not wrap. The three differences together may reach 9, which allows for rounding in
        // the blend.
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
                   std::abs (a.getBlue() - b.getBlue()) <=
               9;
    };
    // The points lie in different halves of the toggle, x 808 in the right and x 704 in the left,
    // so a toggle that ignored the setting would fail one of the two checks.
    EXPECT_TRUE (near (still.getPixelAt (808, 109), lit));
    EXPECT_TRUE (near (live.getPixelAt (704, 109), lit));

    // With the same filters, only the played audio can make the scope's plots differ.
    int differing = 0;
    // Visits 73 rows of 310 pixels inside the scope. The area ends at x 650, left of the routing
    // toggle, so the change to serial does not add to the count.
    for (int y = 90; y < 236; y += 2)
        for (int x = 30; x < 650; x += 2)
            if (still.getPixelAt (x, y) != live.getPixelAt (x, y))
                ++differing;
    EXPECT_GT (differing, 200);

    const auto misnamed = run ({ "--editor-png", path ("window.jpg") });
    EXPECT_EQ (misnamed.exitCode, 2);
    EXPECT_FALSE (file ("window.jpg").exists());
}

// At a zoom the window is painted at that size, not enlarged: the 1-pixel frame rule is two
// device pixels at 2x, with no blur beside it.
TEST_F (RenderToolTest, RenderEditorScalePaintsTheWindowAtTheZoomsSize)
{
    const struct
    {
        const char* scale;
        // The 880 by 580 window times the scale. The chosen scales give whole numbers: 0.75 makes
        // 660 by 435.
        int width, height;
    } cases[] = { { "2", 1760, 1160 }, { "0.75", 660, 435 }, { "1.5", 1320, 870 } };
    for (const auto& c : cases)
    {
        const auto result = run ({ "--editor-scale", c.scale, "--editor-png", path ("zoomed.png") });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto image = juce::ImageFileFormat::loadFrom (file ("zoomed.png"));
        ASSERT_TRUE (image.isValid()) << c.scale;
        EXPECT_EQ (image.getWidth(), c.width) << c.scale;
        EXPECT_EQ (image.getHeight(), c.height) << c.scale;
        // Only at 2x does the 1-pixel rule cover a whole number of device pixels; at 0.75 and 1.5
        // it covers a fraction, and soft edges are to be expected. The two heights lie within the
        // picture's 1160 rows.
        if (c.width == 1760)
        {
            for (const auto y : { 300, 1000 })
                EXPECT_TRUE (frameRuleIsSharpAt2x (image, y));
        }
    }
}

TEST_F (RenderToolTest, RenderGenerateDemoWritesAStereoPhrase)
{
    const auto result = run ({ "--generate-demo", path ("demo.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto demo = readAudio (file ("demo.wav"));
    ASSERT_TRUE (demo.has_value());
    EXPECT_EQ (demo->channels, 2);
    EXPECT_EQ (demo->sampleRate, 48000.0);
    // Four seconds at 48000 Hz, or 192000 samples per channel.
    EXPECT_EQ (demo->length, 4 * 48000);
    // The peak must be clearly audible yet within full scale, so that the phrase is neither silent
    // nor clipped when stored in a fixed-point format.
    EXPECT_GT (demo->samples.getMagnitude (0, 0, (int) demo->length), 0.1f);
    EXPECT_LE (demo->samples.getMagnitude (0, 0, (int) demo->length), 1.0f);
    // The plucks are panned, so the channels differ.
    EXPECT_NE (demo->samples.getRMSLevel (0, 0, (int) demo->length),
               demo->samples.getRMSLevel (1, 0, (int) demo->length));
}
} // namespace
