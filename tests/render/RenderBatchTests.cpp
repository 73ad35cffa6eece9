// Batches on several cores (-o DIR with -j N): each output as a render of its input alone,
// messages per input and in input order, failures that stop nothing.
#include "RenderOptions.h"
#include "RenderToolFixture.h"

namespace
{
using namespace RenderToolTesting;

// Only the argument parser runs here, so no audio is rendered. Both spellings of the option, "-j
// 3" and "--jobs=1", must reach the same field.
TEST (RenderBatchArguments, JobCountIsAWholeNumberFromOneUp)
{
    EXPECT_EQ (parseRenderArguments ({ "-j", "3", "-o", "out", "a.wav" }).options.jobs, 3);
    EXPECT_EQ (parseRenderArguments ({ "--jobs=1", "-o", "out", "a.wav" }).options.jobs, 1);
    // Without the option the field stays empty, which keeps "not given" distinct from an explicit
    // 1.
    EXPECT_FALSE (parseRenderArguments ({ "-o", "out", "a.wav" }).options.jobs.has_value());
    // 1025 is a whole number and still refused, so the count has an upper bound as well as a lower
    // one.
    for (const auto* bad : { "0", "-2", "1.5", "many", "1025" })
        EXPECT_TRUE (parseRenderArguments ({ "-j", bad, "-o", "out", "a.wav" }).error.startsWith ("bad job count"))
            << bad;
}

class RenderBatch : public RenderToolTest
{
};

// One run renders six inputs with four jobs, then each input is rendered again in a run of its
// own. Comparing the files byte for byte shows any state that leaks from one render into another.
TEST_F (RenderBatch, EachOutputIsTheRenderOfItsInputAlone)
{
    juce::StringArray batch { "-q", "-j", "4", "--preset", "Dub Techno", "--tail", "0.5", "-o", path ("batch") };
    for (int i = 0; i < 6; ++i)
    {
        const auto name = "in" + juce::String (i) + (i % 2 == 0 ? ".wav" : ".flac");
        // Neighbouring inputs differ in format, channels and length: in0.wav is mono at 48 kHz
        // with 3000 frames, in5.flac stereo at 44.1 kHz with 5500.
        makeInput (name, { 1 + i % 2, i < 3 ? 48000.0 : 44100.0, 3000 + 500 * i });
        batch.add (path (name));
    }
    const auto result = run (batch);
    ASSERT_EQ (result.exitCode, 0) << result.err;

    for (int i = 0; i < 6; ++i)
    {
        const auto name = "in" + juce::String (i) + (i % 2 == 0 ? ".wav" : ".flac");
        // Preset and tail must match the batch's, and the name keeps its extension so that both
        // outputs get the same format.
        const auto alone =
            run ({ "-q", "--preset", "Dub Techno", "--tail", "0.5", path (name), path ("alone-" + name) });
        ASSERT_EQ (alone.exitCode, 0) << alone.err;
        juce::MemoryBlock fromBatch, fromAlone;
        ASSERT_TRUE (file ("batch").getChildFile (name).loadFileAsData (fromBatch)) << name;
        ASSERT_TRUE (file ("alone-" + name).loadFileAsData (fromAlone)) << name;
        EXPECT_TRUE (fromBatch == fromAlone) << name;
    }
}

TEST_F (RenderBatch, MessagesComeOutPerInputInInputOrder)
{
    // The first input is the longest, so the others finish before it.
    makeInput ("long.wav", { 2, 48000.0, 48000 * 6 });
    makeInput ("short.wav", { 2, 48000.0, 2400 });
    file ("bad.wav").replaceWithText ("not audio");
    // A WAV whose header promises more than it holds: rendered with a warning.
    makeInput ("whole.wav", { 1, 48000.0, 4800 });
    juce::MemoryBlock whole;
    ASSERT_TRUE (file ("whole.wav").loadFileAsData (whole));
    // The header is copied unchanged, so it still claims 4800 frames while about half of them are
    // there.
    ASSERT_TRUE (file ("cut.wav").replaceWithData (whole.getData(), whole.getSize() / 2));

    const auto result = run (
        { "-j", "4", "-o", path ("out"), path ("long.wav"), path ("bad.wav"), path ("short.wav"), path ("cut.wav") });
    EXPECT_EQ (result.exitCode, 1);

    const auto err = juce::StringArray::fromLines (result.err.trimEnd());
    // The long and short inputs add nothing to stderr: the lines are one error, one warning and
    // the closing count.
    ASSERT_EQ (err.size(), 3) << result.err;
    EXPECT_TRUE (err[0].startsWith ("voziz-render: error: \"" + path ("bad.wav") + "\": ")) << result.err;
    EXPECT_TRUE (err[1].startsWith ("voziz-render: warning: \"" + path ("cut.wav") + "\" is cut short")) << result.err;
    EXPECT_EQ (err[2], "voziz-render: error: 1 of 4 inputs failed: \"" + path ("bad.wav") + "\"");

    // A failed input prints no summary, so short.wav, third on the command line, is on the second
    // line here.
    const auto out = juce::StringArray::fromLines (result.out.trimEnd());
    ASSERT_EQ (out.size(), 3) << result.out;
    for (const auto& [line, name] :
         { std::pair { 0, "long.wav" }, std::pair { 1, "short.wav" }, std::pair { 2, "cut.wav" } })
        EXPECT_TRUE (out[line].startsWith (file ("out").getChildFile (name).getFullPathName() + ": ")) << result.out;
    EXPECT_EQ (fileNames (file ("out")), "cut.wav, long.wav, short.wav");
}
} // namespace
