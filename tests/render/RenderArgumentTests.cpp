/*
 * Feeds command lines to parseRenderArguments, and single ID and text pairs to
 * parseParameterValue, and checks either the values that come back or the error text. Nothing is
 * rendered and the file names are only strings. Command lines written as one string go through
 * split first, while the option limits are passed as ready-made arguments. The refusals form a
 * table run by one parameterized test; the limit tests walk local tables of edges on both sides of
 * each bound. An empty error string is the sign of success, so tests assert it before they look at
 * the options.
 */
#include "RenderOptions.h"
#include "engine/Parameters.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
// Cuts a command line into arguments much as a shell would, for quotes and spaces only. A quoted
// part stays one token, so --preset "Dub Techno" gives two arguments, not three.
juce::StringArray split (const char* commandLine)
{
    juce::StringArray arguments;
    // The tokens keep their quote marks at this stage, which the steps below rely on.
    arguments.addTokens (commandLine, " ", "\"");
    arguments.trim();
    // This has to run before the quotes come off. Runs of spaces leave empty tokens that must go,
    // but the "" in --preset "" is still two characters long here, so it survives and later
    // becomes the empty value which that case needs.
    arguments.removeEmptyStrings();
    for (auto& argument : arguments)
        argument = argument.unquoted();
    return arguments;
}

// One row of the refusal table: the line to parse and a piece of the error it must give.
struct BadCommandLine
{
    const char* commandLine;
    // Matched as a substring, so the rest of the message may be reworded without touching the
    // table. An empty string here would match anything and check nothing.
    const char* messagePart;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as BadCommandLine. A failing case is then shown with its command line in quotes
// instead of as raw bytes.
void PrintTo (const BadCommandLine& bad, std::ostream* os)
{
    *os << "\"" << bad.commandLine << "\"";
}

// Carries no state of its own; it only fixes the parameter type that GetParam returns in the test
// below.
class RenderArgumentsRejected : public ::testing::TestWithParam<BadCommandLine>
{
};

// Runs once for each row of the table. Only the error is checked, so a row says nothing about what
// the options hold after a refusal.
TEST_P (RenderArgumentsRejected, GivesAReason)
{
    const auto result = parseRenderArguments (split (GetParam().commandLine));
    EXPECT_TRUE (result.error.contains (GetParam().messagePart)) << "got: " << result.error;
    // A reason must fit on one line, even the one that lists the valid parameter IDs.
    EXPECT_FALSE (result.error.containsChar ('\n'));
}

// Covers missing and surplus file names, unknown options, options without their value, malformed
// or out-of-range values, and combinations that exclude each other. Numbers must be read to their
// end: wet=0.5x is refused although it starts with a valid 0.5. Some rows pin the hint inside a
// message, as delaySync=1/7 must be answered with the list of labels that starts 1/64, 1/32. A new
// row needs only a line and a distinctive part of its message.
INSTANTIATE_TEST_SUITE_P (
    Table, RenderArgumentsRejected,
    ::testing::Values (BadCommandLine { "", "missing INPUT and OUTPUT" }, BadCommandLine { "in.wav", "missing OUTPUT" },
                       BadCommandLine { "in.wav out.wav extra.wav", "unexpected argument \"extra.wav\"" },
                       BadCommandLine { "--frobnicate in.wav out.wav", "unknown option --frobnicate" },
                       BadCommandLine { "-x in.wav out.wav", "unknown option -x" },
                       BadCommandLine { "in.wav out.wav --preset", "missing value after --preset" },
                       BadCommandLine { "in.wav out.wav --set", "missing value after --set" },
                       BadCommandLine { "--set bogus=1 in.wav out.wav",
                                        "unknown parameter \"bogus\"; valid IDs: wet, drive" },
                       BadCommandLine { "--set wet in.wav out.wav", "expects ID=VALUE" },
                       BadCommandLine { "--set =0.5 in.wav out.wav", "expects ID=VALUE" },
                       BadCommandLine { "--set wet=lots in.wav out.wav", "bad value \"lots\" for wet" },
                       BadCommandLine { "--set wet=0.5x in.wav out.wav", "bad value" },
                       BadCommandLine { "--set wet=1.5 in.wav out.wav", "outside its range 0 .. 1" },
                       BadCommandLine { "--set delayFeedback=0.95 in.wav out.wav", "outside its range 0 .. 0.9" },
                       BadCommandLine { "--set lowcut=10 in.wav out.wav", "outside its range 20 .. 1000" },
                       BadCommandLine { "--set delaySync=2.5 in.wav out.wav", "expected a whole number" },
                       BadCommandLine { "--bpm 0 in.wav out.wav", "bad tempo" },
                       BadCommandLine { "--bpm 1 in.wav out.wav", "bad tempo" },
                       BadCommandLine { "--bpm 999.01 in.wav out.wav", "bad tempo" },
                       BadCommandLine { "--block 65537 in.wav out.wav", "bad block size" },
                       BadCommandLine { "--tail 600.01 in.wav out.wav", "bad tail" },
                       BadCommandLine { "--set routing=2 in.wav out.wav", "outside its range 0 .. 1" },
                       BadCommandLine { "--set delaySync=1/7 in.wav out.wav", "or one of 1/64, 1/32" },
                       BadCommandLine { "--set killDry=2 in.wav out.wav", "outside its range 0 .. 1" },
                       BadCommandLine { "--set pingPong=maybe in.wav out.wav", "or one of on, off" },
                       BadCommandLine { "--preset \"\" in.wav out.wav", "--preset needs a name" },
                       BadCommandLine { "-o out", "-o needs at least one INPUT" },
                       BadCommandLine { "-o out - b.wav", "standard input (\"-\") cannot be rendered into a folder" },
                       BadCommandLine { "-o out --plot p.png a.wav b.wav", "--plot draws one render" },
                       BadCommandLine { "--list-params in.wav -", "cannot share standard output" },
                       BadCommandLine { "--bpm fast in.wav out.wav", "bad tempo" },
                       BadCommandLine { "--block 0 in.wav out.wav", "bad block size" },
                       BadCommandLine { "--block 1.5 in.wav out.wav", "bad block size" },
                       BadCommandLine { "--tail -1 in.wav out.wav", "bad tail" },
                       BadCommandLine { "--tail forever in.wav out.wav", "bad tail" },
                       BadCommandLine { "--bits 8 in.wav out.wav", "bad bit depth" },
                       BadCommandLine { "--bits 32 in.wav out.wav", "bad bit depth" },
                       BadCommandLine { "--quiet=1 in.wav out.wav", "--quiet takes no value" },
                       BadCommandLine { "--preset Default --preset-file p.xml in.wav out.wav", "cannot be combined" },
                       BadCommandLine { "--plot p.png", "--plot needs INPUT and OUTPUT" },
                       BadCommandLine { "--editor-scale 0.7 --editor-png w.png", "bad scale" },
                       BadCommandLine { "--editor-scale 2.01 --editor-png w.png", "bad scale" },
                       BadCommandLine { "--editor-scale big --editor-png w.png", "bad scale" }));

// Two bare names are the least that renders: the first is the input and the last the output. The
// tempo and bit depth stay unset rather than getting a number, so later code can tell "not given"
// from a chosen value.
TEST (RenderArguments, DefaultsForAPlainRender)
{
    const auto result = parseRenderArguments (split ("in.wav out.wav"));
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    const auto& options = result.options;
    EXPECT_EQ (options.inputs, juce::StringArray ({ "in.wav" }));
    EXPECT_EQ (options.output, "out.wav");
    EXPECT_EQ (options.blockSize, 512);
    EXPECT_EQ (options.tailSeconds, 0.0);
    EXPECT_FALSE (options.autoTail);
    EXPECT_FALSE (options.bpm.has_value());
    EXPECT_FALSE (options.bits.has_value());
    EXPECT_TRUE (options.settings.empty());
    EXPECT_TRUE (options.rendersAudio());
}

// Mixes "--name value" with "--name=value" on one line, and puts the options ahead of the files.
TEST (RenderArguments, ReadsEveryValueOptionInEitherSpelling)
{
    const auto result = parseRenderArguments (
        split ("--preset \"Dub Techno\" --bpm=98.5 --block 64 --tail auto --bits 16 --plot p.png --save-preset "
               "s.xml -q in.wav out.wav"));
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    const auto& options = result.options;
    EXPECT_EQ (options.presetName, "Dub Techno");
    // Compares an optional with a plain number, so an unset tempo fails here as well as a wrong
    // one.
    EXPECT_EQ (options.bpm, 98.5);
    EXPECT_EQ (options.blockSize, 64);
    EXPECT_TRUE (options.autoTail);
    EXPECT_EQ (options.bits, RenderOptions::Bits::int16);
    EXPECT_EQ (options.plotFile, "p.png");
    EXPECT_EQ (options.savePresetFile, "s.xml");
    EXPECT_TRUE (options.quiet);

    // A second line is needed because --tail takes either "auto" or seconds, --bits one depth, and
    // --preset cannot be combined with --preset-file.
    const auto fixedTail = parseRenderArguments (split ("--tail 2.5 --bits=32f --preset-file=u.xml in.wav out.wav"));
    ASSERT_TRUE (fixedTail.error.isEmpty()) << fixedTail.error;
    EXPECT_EQ (fixedTail.options.tailSeconds, 2.5);
    EXPECT_FALSE (fixedTail.options.autoTail);
    EXPECT_EQ (fixedTail.options.bits, RenderOptions::Bits::float32);
    EXPECT_EQ (fixedTail.options.presetFile, "u.xml");
}

// Settings are a list, not a map: wet is given twice and both entries must come out, 0.5 first and
// 0.25 seventh. Labels turn into the parameter's number, as 1/8 into 3 and dotted into 1, while a
// plain number such as delayFeel=2 is taken as well.
TEST (RenderArguments, SettingsKeepTheirOrderAndTakeLabels)
{
    const auto result = parseRenderArguments (
        split ("--set wet=0.5 --set delaySync=1/8 --set=pingPong=on --set routing=Parallel --set lowcut=1000 "
               "--set killDry=1 --set wet=0.25 --set delayMs=250 --set delayTimeMode=Free --set delayFeel=dotted "
               "--set delayFeel=2 in.wav out.wav"));
    ASSERT_TRUE (result.error.isEmpty()) << result.error;

    const std::vector<std::pair<juce::String, float>> expected {
        { "wet", 0.5f },           { "delaySync", 3.0f }, { "pingPong", 1.0f },  { "routing", 1.0f },
        { "lowcut", 1000.0f },     { "killDry", 1.0f },   { "wet", 0.25f },      { "delayMs", 250.0f },
        { "delayTimeMode", 1.0f }, { "delayFeel", 1.0f }, { "delayFeel", 2.0f },
    };
    // Must stop the test on a mismatch, since the loop below indexes both lists by the expected
    // length.
    ASSERT_EQ (result.options.settings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (result.options.settings[i].id, expected[i].first);
        EXPECT_FLOAT_EQ (result.options.settings[i].value, expected[i].second);
    }
}

// Freeze through the parameter table: switched by its label, at once and at a time.
TEST (RenderArguments, FreezeIsSetAndTimedByItsLabels)
{
    // Each --at takes two arguments, the time in seconds and then ID=VALUE, whereas --set takes
    // one.
    const auto result =
        parseRenderArguments (split ("--set freeze=on --at 1.5 freeze=off --at 3 freeze=1 in.wav o.wav"));
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    // The two timed changes must not leak into the settings without a time, so just the first
    // freeze=on is counted here.
    ASSERT_EQ (result.options.settings.size(), 1u);
    EXPECT_EQ (result.options.settings[0].id, "freeze");
    EXPECT_EQ (result.options.settings[0].value, 1.0f);
    ASSERT_EQ (result.options.timedSettings.size(), 2u);
    EXPECT_EQ (result.options.timedSettings[0].seconds, 1.5);
    EXPECT_EQ (result.options.timedSettings[0].setting.value, 0.0f);
    EXPECT_EQ (result.options.timedSettings[1].seconds, 3.0);
    EXPECT_EQ (result.options.timedSettings[1].setting.id, "freeze");
    EXPECT_EQ (result.options.timedSettings[1].setting.value, 1.0f);
}

// None of these lines names an input or output, and none may be refused for it. Saving a preset
// counts among them, unlike --plot, which the table above shows being refused without files.
TEST (RenderArguments, InformationalCommandsNeedNoFiles)
{
    for (const auto* commandLine : { "--help", "--list-params", "--list-presets", "--generate-demo d.wav",
                                     "--preset Default --save-preset p.xml" })
    {
        const auto result = parseRenderArguments (split (commandLine));
        EXPECT_TRUE (result.error.isEmpty()) << commandLine << ": " << result.error;
        EXPECT_FALSE (result.options.rendersAudio()) << commandLine;
    }
}

// Each option's limits as the usage text states them, just inside, at and just outside.
TEST (RenderArguments, OptionLimitsHoldJustInsideAtAndJustOutside)
{
    struct Edge
    {
        const char* option;
        const char* value;
        bool accepted;
    };
    // The tempo's lower limit is exclusive, so 1 is refused and 1.001 taken, while its upper limit
    // of 999 is inclusive. Both ends of the other three options are inclusive. The 64.5 row is
    // inside the block range and fails only for not being whole.
    const Edge edges[] = {
        { "--bpm", "1", false },
        { "--bpm", "1.001", true },
        { "--bpm", "999", true },
        { "--bpm", "999.001", false },
        { "--block", "0", false },
        { "--block", "1", true },
        { "--block", "65536", true },
        { "--block", "65537", false },
        { "--block", "64.5", false },
        { "--tail", "-0.001", false },
        { "--tail", "0", true },
        { "--tail", "600", true },
        { "--tail", "600.001", false },
        { "--editor-scale", "0.749", false },
        { "--editor-scale", "0.75", true },
        { "--editor-scale", "2", true },
        { "--editor-scale", "2.001", false },
    };
    for (const auto& e : edges)
    {
        // Passed as separate arguments without split, so -0.001 arrives as the value after --tail
        // and must be judged as a number there.
        const auto result = parseRenderArguments ({ e.option, e.value, "in.wav", "out.wav" });
        const auto what = juce::String (e.option) + " " + e.value;
        ASSERT_EQ (result.error.isEmpty(), e.accepted) << what << ": " << result.error;
        if (!e.accepted)
        {
            // The message has to name the option, so that a refusal for some unrelated reason does
            // not pass as the expected one.
            EXPECT_TRUE (result.error.contains (e.option)) << result.error;
            continue;
        }
        const auto number = juce::String (e.value).getDoubleValue();
        const auto option = juce::String (e.option);
        // Picks the field that belongs to the option and widens it to double for one comparison.
        // An unset tempo reads as 0, which no accepted tempo row equals, so a value that was
        // parsed but not stored is caught.
        const auto stored = option == "--bpm"            ? result.options.bpm.value_or (0.0)
                            : option == "--block"        ? (double) result.options.blockSize
                            : option == "--editor-scale" ? result.options.editorScale
                                                         : result.options.tailSeconds;
        EXPECT_EQ (stored, number) << what;
    }
}

// Every parameter's documented range: a bound as listed with three decimals (within 0.0005) counts
// as the bound, anything further out is refused; discrete ones take whole numbers only.
TEST (RenderArguments, ParameterRangesHoldJustInsideAtAndJustOutside)
{
    struct Range
    {
        const char* id;
        double minimum, maximum;
        bool discrete;
    };
    // Written out by hand rather than read from VozizParameters::table, so a parameter added there
    // is not covered here until it gets a row.
    const Range ranges[] = {
        { "wet", 0, 1, false },          { "drive", 0, 1, false },           { "width", 0, 1, false },
        { "delaySync", 0, 8, true },     { "delayFeedback", 0, 0.9, false }, { "delayMix", 0, 1, false },
        { "lowcut", 20, 1000, false },   { "highcut", 1000, 20000, false },  { "size", 0, 1, false },
        { "damp", 0, 1, false },         { "routing", 0, 1, true },          { "pingPong", 0, 1, true },
        { "preDelay", 0, 150, false },   { "ducking", 0, 1, false },         { "killDry", 0, 1, true },
        { "delayTimeMode", 0, 1, true }, { "delayMs", 1, 4000, false },      { "delayFeel", 0, 2, true },
        { "wow", 0, 1, false },          { "flutter", 0, 1, false },         { "clear", 0, 1, true },
        { "bypass", 0, 1, true },        { "freeze", 0, 1, true },
    };
    for (const auto& r : ranges)
    {
        struct Edge
        {
            double value;
            std::optional<double> expected; // unset: refused
        };
        // For delayFeedback, 0.9004 is accepted and becomes 0.9, while 0.9006 is refused; for
        // lowcut the pair below the bound is 19.9996 and 19.9994. Discrete parameters are tried
        // one whole step outside, as -1 and 9 for delaySync, and halfway between two steps at 0.5.
        const std::vector<Edge> edges =
            r.discrete ? std::vector<Edge> { { r.minimum - 1, {} },
                                             { r.minimum, r.minimum },
                                             { r.maximum, r.maximum },
                                             { r.maximum + 1, {} },
                                             { r.minimum + 0.5, {} } }
                       : std::vector<Edge> { { r.minimum - 0.0006, {} },        { r.minimum - 0.0004, r.minimum },
                                             { r.minimum, r.minimum },          { r.maximum, r.maximum },
                                             { r.maximum + 0.0004, r.maximum }, { r.maximum + 0.0006, {} } };
        for (const auto& e : edges)
        {
            juce::String error;
            // Four decimals are needed to carry the 0.0004 and 0.0006 offsets; with three, 0.9004
            // would be written as the bound itself. Whole numbers therefore arrive as "8.0000",
            // which a discrete parameter must still take.
            const auto text = juce::String (e.value, 4);
            const auto value = parseParameterValue (r.id, text, error);
            ASSERT_EQ (value.has_value(), e.expected.has_value()) << r.id << "=" << text << ": " << error;
            if (value)
            {
                // The expected bound is narrowed to float first, because 0.9 as a double and as a
                // float are different numbers.
                EXPECT_FLOAT_EQ (*value, (float) *e.expected) << r.id << "=" << text;
            }
            else
            {
                EXPECT_TRUE (error.contains (r.id)) << error;
            }
        }
    }
}

// Every bound as the parameter listing prints it is a value --set takes, and gives the bound.
TEST (RenderArguments, EveryParametersListedBoundsAreAccepted)
{
    // Walks the real table, so new parameters are covered without an edit here. Each bound goes
    // out through plainNumber and back through parseParameterValue.
    for (const auto& definition : VozizParameters::table)
        for (const auto bound : { definition.minimum, definition.maximum })
        {
            juce::String error;
            const auto value = parseParameterValue (definition.id, plainNumber (bound), error);
            ASSERT_TRUE (value.has_value()) << definition.id << "=" << plainNumber (bound) << ": " << error;
            // Compared exactly: a bound that came back slightly off after the trip through text
            // would fail.
            EXPECT_EQ (*value, bound) << definition.id;
        }

    juce::String error;
    // These lie outside by 0.001 and 0.01, more than the 0.0005 allowed for rounding in the
    // listing, so the allowance must not let them in.
    EXPECT_FALSE (parseParameterValue ("delayFeedback", "0.901", error).has_value());
    EXPECT_FALSE (parseParameterValue ("lowcut", "19.99", error).has_value());
}

// With -o every bare name is an input, including the last, which would be the output in the plain
// form.
TEST (RenderArguments, SeveralInputsIntoAFolder)
{
    const auto result = parseRenderArguments (split ("-q -o rendered a.wav b.flac c.aiff"));
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_EQ (result.options.outputFolder, "rendered");
    EXPECT_EQ (result.options.inputs, juce::StringArray ({ "a.wav", "b.flac", "c.aiff" }));
}

// After "--" a leading dash no longer marks an option, so -in.wav is a file name here, where an
// unknown option like -x is otherwise refused. The --quiet before it is still read as an option.
TEST (RenderArguments, DoubleDashEndsOptions)
{
    const auto result = parseRenderArguments (split ("--quiet -- -in.wav --out.wav"));
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_EQ (result.options.inputs, juce::StringArray ({ "-in.wav" }));
    EXPECT_EQ (result.options.output, "--out.wav");
}
} // namespace
