// The manual page, --help and the bash completion against the option table the parser reads.
#include "RenderOptions.h"
#include "RenderToolFixture.h"

#include <set>

namespace
{
using namespace RenderToolTesting;

// Long and short names go into one set, dashes included, so it can be compared directly with what
// mentionedOptions collects. A short name may be null, and such an option contributes its long
// name alone.
std::set<juce::String> tableOptions()
{
    std::set<juce::String> names;
    for (const auto& info : renderOptionTable)
    {
        names.insert (info.longName);
        if (info.shortName != nullptr)
            names.insert (info.shortName);
    }
    return names;
}

// Every "-x" and "--word" in a text, as a reader would take them for options.
std::set<juce::String> mentionedOptions (const juce::String& text)
{
    std::set<juce::String> names;
    const auto utf8 = text.toStdString();
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        // A dash counts as the start of an option only at the beginning of the text or after one
        // of these separators, so the hyphen inside a word like "low-pass" is passed over.
        const auto starts = utf8[i] == '-' && (i == 0 || juce::String (" \t\n(,[\"").containsChar (utf8[i - 1]));
        if (!starts)
            continue;
        auto end = i + 1;
        if (end < utf8.size() && utf8[end] == '-')
            ++end;
        const auto nameStart = end;
        // The cast is needed because isalpha is undefined for negative char values, which UTF-8
        // bytes can be. Hyphens are accepted after the first letter, so "--preset-file" is read
        // whole, while "--set=x" stops at the equals sign and yields "--set".
        while (end < utf8.size() && (std::isalpha ((unsigned char) utf8[end]) || (end > nameStart && utf8[end] == '-')))
            ++end;
        // A dash with no letter after it, as in "-6" or a lone "-", leaves end at nameStart and
        // adds nothing.
        if (end > nameStart && (end - i > 2 || end == nameStart + 1))
            names.insert (juce::String (utf8.substr (i, end - i)));
        i = end;
    }
    return names;
}

// Font switches become spaces rather than vanishing, because mentionedOptions needs a separator
// before the dash: "\fB\-\-set\fR" turns into " --set ".
juce::String readManualPage()
{
    // roff writes a hyphen as "\-" and switches fonts with "\fB", "\fI", "\fR".
    return juce::File (VOZIZ_RENDER_MANUAL_PAGE)
        .loadFileAsString()
        .replace ("\\-", "-")
        .replace ("\\fB", " ")
        .replace ("\\fI", " ")
        .replace ("\\fR", " ");
}

TEST (RenderShellFiles, EveryTableOptionIsParsedAndNoOtherIs)
{
    for (const auto& name : tableOptions())
    {
        const auto* info = findRenderOption (name);
        ASSERT_NE (info, nullptr) << name;
        juce::StringArray arguments { name };
        // The dummy value keeps the option from being the last argument. It may well be invalid
        // for that option, so the test tolerates other errors and rejects just the two that mean
        // the parser does not know the name.
        if (info->valueName != nullptr)
            arguments.add ("x");
        const auto error = parseRenderArguments (arguments).error;
        EXPECT_FALSE (error.startsWith ("unknown option")) << name;
        EXPECT_FALSE (error.contains ("not handled")) << name << ": " << error;
    }
    // One letter more than "--preset" must not be accepted as a near match.
    EXPECT_TRUE (parseRenderArguments ({ "--presets", "a.wav", "b.wav" }).error.startsWith ("unknown option"));
}

class RenderShellFilesTool : public RenderToolTest
{
};

TEST_F (RenderShellFilesTool, HelpAndManualPageNameExactlyTheTablesOptions)
{
    const auto help = run ({ "--help" });
    ASSERT_EQ (help.exitCode, 0) << help.err;
    const auto page = readManualPage();
    // loadFileAsString gives an empty string when the file can't be read, so this stops the test
    // before every option is reported missing.
    ASSERT_TRUE (page.startsWith (".TH VOZIZ-RENDER 1")) << page.substring (0, 80);

    const auto expected = tableOptions();
    // Each text is checked in both directions: a table option it omits fails, and so does an
    // option it names that the table lacks.
    for (const auto& [where, text] : { std::pair { "--help", help.out }, std::pair { "manual page", page } })
    {
        const auto mentioned = mentionedOptions (text);
        for (const auto& name : expected)
            EXPECT_EQ (mentioned.count (name), 1u) << name << " missing from " << where;
        for (const auto& name : mentioned)
            EXPECT_EQ (expected.count (name), 1u) << where << " names " << name << ", which the parser does not take";
    }
}

TEST_F (RenderShellFilesTool, ManualPageListsTheFactoryPresets)
{
    const auto presets = run ({ "--list-presets" });
    ASSERT_EQ (presets.exitCode, 0) << presets.err;
    const auto page = readManualPage();
    const auto names = juce::StringArray::fromLines (presets.out.trim());
    // A preset added or removed has to change this count as well as the page. It also keeps an
    // empty list from passing the loop below.
    ASSERT_EQ (names.size(), 8);
    // The newlines on both sides require each name to fill a line of the page by itself; a mention
    // within a sentence does not count.
    for (const auto& name : names)
        EXPECT_TRUE (page.contains ("\n" + name + "\n")) << name;
}

// What the completion offers for a command line being typed: its last word is the one completed.
struct CompletionCase
{
    // Also used as the GoogleTest parameter name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    // The words after the program name, split as bash splits them: "--preset=Dub" arrives as
    // "--preset", "=", "Dub".
    std::vector<juce::String> words;
    std::vector<juce::String> expected; // exactly these, in any order
};

// The case's name in test listings, in place of its bytes.
void PrintTo (const CompletionCase& testCase, std::ostream* stream)
{
    *stream << testCase.name;
}

class RenderCompletion : public RenderToolTest, public ::testing::WithParamInterface<CompletionCase>
{
protected:
    // Runs the completion function in a fresh bash, without readline, and returns its replies
    // sorted.
    juce::StringArray complete (const std::vector<juce::String>& words)
    {
        // Each word single-quoted for the script that sets COMP_WORDS.
        juce::String array;
        // A quote inside a word closes the string, adds an escaped quote and reopens it.
        for (const auto& word : words)
            array << " '" << word.replace ("'", "'\\''") << "'";
        const auto script = juce::String ("source '" VOZIZ_RENDER_COMPLETION "'\n"
                                          "complete -p voziz-render\n"
                                          "cd '") +
                            work().getFullPathName() + "'\n" + "COMP_WORDS=(voziz-render" + array + ")\n" +
                            "COMP_CWORD=" + juce::String ((int) words.size()) + "\n" +
                            "_voziz_render\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
        juce::ChildProcess bash;
        if (!bash.start (juce::StringArray { "bash", "--norc", "--noprofile", "-c", script }))
            return { "cannot start bash" };
        // Reading comes before waiting, since a child blocked on a full pipe would never exit.
        auto lines = juce::StringArray::fromLines (bash.readAllProcessOutput());
        bash.waitForProcessToFinish (10000);
        EXPECT_EQ (bash.getExitCode(), 0u) << lines.joinIntoString ("\n");
        EXPECT_EQ (lines[0], "complete -F _voziz_render voziz-render");
        lines.remove (0);
        // With no replies printf still prints one blank line, which must not count as an offer.
        lines.removeEmptyStrings();
        lines.sort (false);
        return lines;
    }
};

TEST_P (RenderCompletion, OffersWhatTheOptionTakes)
{
    // A folder, a name with a space and a plain file, all starting with "t", so the cases can tell
    // folder-only completion from file completion and narrow by prefix.
    ASSERT_TRUE (file ("takes").createDirectory());
    ASSERT_TRUE (file ("take one.wav").create());
    ASSERT_TRUE (file ("theme.flac").create());

    juce::StringArray expected;
    for (const auto& word : GetParam().expected)
        expected.add (word);
    // Must use the same case-sensitive sort as complete(), because the joined strings are compared
    // in order.
    expected.sort (false);
    EXPECT_EQ (complete (GetParam().words).joinIntoString (" | "), expected.joinIntoString (" | "));
}

// An unquoted preset name is offered with its space escaped, but after an opening quote it is
// offered plain.
INSTANTIATE_TEST_SUITE_P (
    RenderShellFiles, RenderCompletion,
    ::testing::Values (
        CompletionCase { "PresetName", { "--preset", "Dub" }, { "Dub\\ Techno" } },
        CompletionCase { "PresetNameAfterEquals", { "--preset", "=", "Dub" }, { "Dub\\ Techno" } },
        CompletionCase { "PresetNameInQuotes", { "--preset", "\"Dub" }, { "Dub Techno" } },
        CompletionCase { "PresetNameTypedEscaped", { "--preset", "Dub\\ T" }, { "Dub\\ Techno" } },
        CompletionCase { "ParameterId", { "--set", "pre" }, { "preDelay=" } },
        CompletionCase { "ParameterIds",
                         { "--set", "d" },
                         { "damp=", "delayFeedback=", "delayFeel=", "delayMix=", "delayMs=", "delaySync=",
                           "delayTimeMode=", "drive=", "ducking=" } },
        // --at takes SECONDS, then ID=VALUE: only the second word is completed.
        CompletionCase { "SecondsAfterAtAreNotCompleted", { "--at", "" }, {} },
        CompletionCase { "ParameterIdAfterAtSeconds", { "--at", "2.5", "fl" }, { "flutter=" } },
        CompletionCase { "ParameterIdAfterAtEqualsSeconds", { "--at", "=", "2.5", "fr" }, { "freeze=" } },
        CompletionCase {
            "FilesAfterAtsSetting", { "--at", "2", "clear=on", "t" }, { "take one.wav", "takes", "theme.flac" } },
        CompletionCase { "LongOption", { "--pres" }, { "--preset", "--preset-file" } },
        CompletionCase { "NumberIsNotCompleted", { "--bpm", "" }, {} },
        CompletionCase { "NumberAfterShortOptionIsNotCompleted", { "-j", "" }, {} },
        CompletionCase { "FolderForOutputDir", { "-o", "t" }, { "takes" } },
        CompletionCase { "FilesForInput", { "t" }, { "take one.wav", "takes", "theme.flac" } },
        CompletionCase { "FilesForPresetFile", { "--preset-file", "th" }, { "theme.flac" } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
} // namespace
