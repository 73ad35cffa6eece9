/*
 * Turns the command line into a RenderOptions value, or into a one-line error for the first thing
 * found wrong, and builds the texts for help and version. parseRenderArguments walks the arguments
 * once, sorting them into positional names and options; applyOption stores each option and may
 * pull further arguments through the shared ArgumentCursor. Checks that involve several options
 * wait for checkCombination after the walk, so the order of options does not matter to them. An
 * empty error string means success throughout, and parameter values are checked against
 * VozizParameters::table while parsing.
 */
#include "RenderOptions.h"

#include "engine/Parameters.h"
#include "ui/VersionBadgeTooltip.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Accepts the text only if strtod consumes all of it after trimming: "1e3" gives 1000, while
// "12px", an empty text, "nan" and "inf" give no value. Callers can therefore compare and cast the
// result without meeting a NaN.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return {};

    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || !std::isfinite (value))
        return {};
    return value;
}

// IDs must match exactly, including case. The pointer refers into the table itself, so nobody owns
// or frees it; null means the ID is unknown.
const VozizParameters::Definition* findDefinition (const juce::String& id)
{
    for (const auto& definition : VozizParameters::table)
        if (id == definition.id)
            return &definition;
    return nullptr;
}

juce::String validParameterIds()
{
    juce::StringArray ids;
    for (const auto& definition : VozizParameters::table)
        ids.add (definition.id);
    return ids.joinIntoString (", ");
}

// The value of a choice is the position of its label, so matching the third label returns 2.0.
// Case is ignored, unlike for parameter IDs.
std::optional<float> findLabel (const VozizParameters::Labels& labels, const juce::String& text)
{
    for (size_t i = 0; i < labels.size; ++i)
        if (text.equalsIgnoreCase (labels.names[i]))
            return (float) i;
    return {};
}

// An empty result is not yet an error: parseParameterValue goes on to read the text as a number.
// Kinds other than toggle and choice have no labels and end up there directly.
std::optional<float> labelValue (const VozizParameters::Definition& definition, const juce::String& text)
{
    if (definition.kind == VozizParameters::Kind::toggle)
    {
        if (text.equalsIgnoreCase ("on") || text.equalsIgnoreCase ("true"))
            return 1.0f;
        if (text.equalsIgnoreCase ("off") || text.equalsIgnoreCase ("false"))
            return 0.0f;
        return {};
    }
    if (definition.kind == VozizParameters::Kind::choice)
        return findLabel (VozizParameters::choiceLabels (definition), text);
    return {};
}

juce::String describeRange (const VozizParameters::Definition& definition)
{
    return plainNumber (definition.minimum) + " .. " + plainNumber (definition.maximum);
}

// Used in error messages only. For a toggle it names on and off, though labelValue takes true and
// false as well.
juce::String labelList (const VozizParameters::Definition& definition)
{
    if (definition.kind == VozizParameters::Kind::toggle)
        return "on, off";
    const auto labels = VozizParameters::choiceLabels (definition);
    return juce::StringArray (labels.names, (int) labels.size).joinIntoString (", ");
}

// Takes the value of an option that names a file or a preset, which must not be empty.
juce::String takeName (const std::optional<juce::String>& text, const juce::String& option, juce::String& target)
{
    // No text means the cursor has already put its message into applyOption's error string, which
    // applyOption returns at its end. Returning empty here keeps that message from being replaced.
    if (!text)
        return {};
    if (text->isEmpty())
        return option + " needs a name, got an empty one";
    target = *text;
    return {};
}

// The options that take a file or preset name, and where each keeps it.
struct NameOption
{
    const char* name;
    juce::String RenderOptions::*target;
};

// The names here are long forms, because applyOption searches with the longName it got from
// findRenderOption. An option added here also needs its entry in renderOptionTable, or it is
// refused as unknown before this table is consulted.
constexpr NameOption nameOptions[] = {
    { "--output-dir", &RenderOptions::outputFolder },        { "--preset", &RenderOptions::presetName },
    { "--preset-file", &RenderOptions::presetFile },         { "--save-preset", &RenderOptions::savePresetFile },
    { "--editor-png", &RenderOptions::editorPngFile },       { "--plot", &RenderOptions::plotFile },
    { "--generate-demo", &RenderOptions::generateDemoFile },
};

const NameOption* findNameOption (const juce::String& option)
{
    for (const auto& named : nameOptions)
        if (option == named.name)
            return &named;
    return nullptr;
}

// Keeps the option loop short: each option that takes a value reads it through this.
struct ArgumentCursor
{
    // Held by reference, so the argument list must outlive the cursor. The index stands on the
    // last argument consumed, and the loop in parseRenderArguments steps on from there.
    const juce::StringArray& arguments;
    int index = 0;
    juce::String inlineValue; // from "--option=value"
    bool hasInlineValue = false;

    std::optional<juce::String> takeValue (const juce::String& option, juce::String& error)
    {
        // An inline value is handed out once. A second call for the same option reads the next
        // argument, so "--at=1.5 ID=3" works like "--at 1.5 ID=3". A flag still set after the
        // option was handled tells applyOption that nobody wanted the value.
        if (hasInlineValue)
        {
            hasInlineValue = false;
            return inlineValue;
        }
        if (index + 1 >= arguments.size())
        {
            error = "missing value after " + option;
            return {};
        }
        // The next argument is taken whatever it looks like, even with a leading dash, so negative
        // numbers and "-" can be values.
        return arguments[++index];
    }
};

// Messages name the option as it was written; the choice goes by its long form.
juce::String applyOption (const juce::String& option, ArgumentCursor& cursor, RenderOptions& options)
{
    const auto* info = findRenderOption (option);
    if (info == nullptr)
        return "unknown option " + option + " (see --help)";

    const juce::String name (info->longName);
    juce::String error;
    // On failure this fills error and returns nothing. The branches below then just skip their
    // work and let the return at the end deliver the message.
    auto value = [&]() { return cursor.takeValue (option, error); };

    if (const auto* named = findNameOption (name))
    {
        if (auto problem = takeName (value(), option, options.*(named->target)); problem.isNotEmpty())
            return problem;
    }
    else if (name == "--help")
        options.showHelp = true;
    else if (name == "--version")
        options.showVersion = true;
    else if (name == "--list-params")
        options.listParams = true;
    else if (name == "--list-presets")
        options.listPresets = true;
    else if (name == "--quiet")
        options.quiet = true;
    else if (name == "--set")
    {
        if (auto text = value())
        {
            // Splits at the first "=". Without one, upToFirstOccurrenceOf returns the whole text,
            // so the id alone cannot show that "=" is missing and the test below looks for it
            // separately.
            const auto id = text->upToFirstOccurrenceOf ("=", false, false).trim();
            if (!text->containsChar ('=') || id.isEmpty())
                return "--set expects ID=VALUE, got \"" + *text + "\"";
            // Settings are appended in command-line order, and repeated IDs are all kept. A bad
            // value adds nothing and leaves its message in error.
            if (auto plain = parseParameterValue (id, text->fromFirstOccurrenceOf ("=", false, false), error))
                options.settings.push_back ({ id, *plain });
        }
    }
    else if (name == "--at")
    {
        // This option takes two values, the time first. A missing or bad time returns at once, so
        // that the second call does not consume another argument or overwrite the message.
        const auto when = value();
        if (!when)
            return error;
        const auto seconds = parseNumber (*when);
        if (!seconds || !std::isfinite (*seconds) || *seconds < 0.0)
            return "bad time \"" + *when + "\" for --at: expected seconds from 0 on";
        if (auto text = value())
        {
            const auto id = text->upToFirstOccurrenceOf ("=", false, false).trim();
            if (!text->containsChar ('=') || id.isEmpty())
                return "--at expects SECONDS ID=VALUE, got \"" + *when + " " + *text + "\"";
            if (auto plain = parseParameterValue (id, text->fromFirstOccurrenceOf ("=", false, false), error))
                options.timedSettings.push_back ({ *seconds, { id, *plain } });
        }
    }
    else if (name == "--bpm")
    {
        if (auto text = value())
        {
            const auto bpm = parseNumber (*text);
            if (!bpm || *bpm <= 1.0 || *bpm > 999.0)
                return "bad tempo \"" + *text + "\" for --bpm: expected a number above 1 and up to 999";
            options.bpm = *bpm;
        }
    }
    else if (name == "--block")
    {
        if (auto text = value())
        {
            const auto size = parseNumber (*text);
            // The range is tested before the cast below, which keeps the conversion to int well
            // defined. The comparison with floor refuses 2.5 but lets "512.0" through.
            if (!size || *size < 1.0 || *size > 65536.0 || *size != std::floor (*size))
                return "bad block size \"" + *text + "\" for --block: expected a whole number from 1 to 65536";
            options.blockSize = (int) *size;
        }
    }
    else if (name == "--jobs")
    {
        if (auto text = value())
        {
            const auto count = parseNumber (*text);
            if (!count || *count < 1.0 || *count > 1024.0 || *count != std::floor (*count))
                return "bad job count \"" + *text + "\" for " + option + ": expected a whole number from 1 to 1024";
            options.jobs = (int) *count;
        }
    }
    else if (name == "--editor-scale")
    {
        if (auto text = value())
        {
            const auto scale = parseNumber (*text);
            if (!scale || *scale < 0.75 || *scale > 2.0)
                return "bad scale \"" + *text + "\" for --editor-scale: expected a number from 0.75 to 2";
            options.editorScale = *scale;
        }
    }
    else if (name == "--tail")
    {
        if (auto text = value())
        {
            // The last --tail decides the mode: "--tail auto --tail 5" ends with autoTail off and
            // 5 seconds. The word must be exactly "auto"; other text has to parse as a number.
            options.autoTail = *text == "auto";
            if (!options.autoTail)
            {
                const auto seconds = parseNumber (*text);
                if (!seconds || *seconds < 0.0 || *seconds > 600.0)
                    return "bad tail \"" + *text + "\" for --tail: expected seconds from 0 to 600, or auto";
                options.tailSeconds = *seconds;
            }
        }
    }
    else if (name == "--bits")
    {
        if (auto text = value())
        {
            // Compared as text, not as a number, so "16.0" is refused.
            if (*text == "16")
                options.bits = RenderOptions::Bits::int16;
            else if (*text == "24")
                options.bits = RenderOptions::Bits::int24;
            else if (*text == "32f")
                options.bits = RenderOptions::Bits::float32;
            else
                return "bad bit depth \"" + *text + "\" for --bits: expected 16, 24 or 32f";
        }
    }
    else
        return "option " + option + " is listed but not handled";

    // The flag is still set when the branch never asked for a value, as with "--quiet=1". The
    // option has been stored by then, but the returned error stops the parse.
    if (error.isEmpty() && cursor.hasInlineValue)
        return option + " takes no value";
    return error;
}

// Runs once all arguments are read and reports the first conflict only. Later tests lean on
// earlier ones: past the first block, a command line without an output folder has either no
// positional names or exactly two.
juce::String checkCombination (const RenderOptions& options, const juce::StringArray& positional)
{
    for (const auto& name : positional)
        if (name.isEmpty())
            return "an empty name was given for INPUT or OUTPUT";

    if (options.outputFolder.isEmpty())
    {
        if (positional.size() > 2)
            return "unexpected argument \"" + positional[2] + "\": expected only INPUT and OUTPUT (or -o DIR INPUT...)";
        if (positional.size() == 1)
            return "missing OUTPUT after INPUT \"" + positional[0] + "\"";
    }
    else
    {
        if (positional.isEmpty())
            return "-o needs at least one INPUT";
        if (positional.contains ("-"))
            return "standard input (\"-\") cannot be rendered into a folder; name the OUTPUT instead";
        if (options.plotFile.isNotEmpty() && positional.size() > 1)
            return "--plot draws one render; give one INPUT with it";
    }
    if (options.presetName.isNotEmpty() && options.presetFile.isNotEmpty())
        return "--preset and --preset-file cannot be combined";

    // These requests produce something without rendering audio, so they may stand without INPUT
    // and OUTPUT.
    const auto onlyInfo = options.showHelp || options.showVersion || options.listParams || options.listPresets ||
                          options.generateDemoFile.isNotEmpty() || options.savePresetFile.isNotEmpty() ||
                          options.editorPngFile.isNotEmpty();
    // Comes before the general test so that --plot gets its own message, and so that a listing
    // option beside it does not excuse the missing names.
    if (positional.isEmpty() && options.plotFile.isNotEmpty())
        return "--plot needs INPUT and OUTPUT";
    if (positional.isEmpty() && !onlyInfo)
        return "missing INPUT and OUTPUT (see --help)";

    // Covers each way "-" can stand for standard output. For example, "in.wav - --list-params"
    // would mix the listing into the audio stream and is refused below. With an output folder the
    // second name is another input, hence the test for an empty folder.
    const auto writesStdout = (options.outputFolder.isEmpty() && positional.size() == 2 && positional[1] == "-") ||
                              options.plotFile == "-" || options.savePresetFile == "-" ||
                              options.generateDemoFile == "-" || options.editorPngFile == "-";
    if (writesStdout && (options.listParams || options.listPresets || options.showHelp || options.showVersion))
        return "listings cannot share standard output with audio or files written to \"-\"";
    return {};
}
} // namespace

std::optional<float> parseParameterValue (const juce::String& id, const juce::String& text, juce::String& error)
{
    const auto* definition = findDefinition (id);
    if (definition == nullptr)
    {
        error = "unknown parameter \"" + id + "\"; valid IDs: " + validParameterIds();
        return {};
    }

    // Labels go before numbers, so a label that looks like a number wins: if "12" were the third
    // label of a choice, the text "12" would give 2, not 12.
    if (auto label = labelValue (*definition, text.trim()))
        return label;

    const auto number = parseNumber (text);
    const auto discrete =
        definition->kind == VozizParameters::Kind::choice || definition->kind == VozizParameters::Kind::toggle;
    // Choices and toggles hold whole positions, so 1.5 is refused for them while "1.0" passes.
    if (!number || (discrete && *number != std::floor (*number)))
    {
        error =
            "bad value \"" + text + "\" for " + id + ": expected " +
            (discrete ? "a whole number from " + describeRange (*definition) + " or one of " + labelList (*definition)
                      : "a number from " + describeRange (*definition));
        return {};
    }

    // A bound as listed (three decimals) counts as the bound itself.
    constexpr double listedPrecision = 0.0005;
    // Compared as double, a float bound differs slightly from its decimal text: 0.1f is about
    // 0.1000000015, so a typed 0.1 would fall below it without the tolerance.
    const auto minimum = (double) definition->minimum, maximum = (double) definition->maximum;
    if (*number < minimum - listedPrecision || *number > maximum + listedPrecision)
    {
        error = "value " + text.trim() + " for " + id + " is outside its range " + describeRange (*definition);
        return {};
    }
    // Brings values accepted through the tolerance back to the real bound. A maximum of 0.6667 is
    // listed as 0.667; typing 0.667 passes the test above and becomes 0.6667 here, so callers
    // never get a value out of range.
    return (float) juce::jlimit (minimum, maximum, *number);
}

juce::String plainNumber (float value)
{
    // Whole values skip the trimming below, which would turn "20.000" into "20." with a stray
    // point. Other values lose their padding: 0.5 becomes "0.500" and then "0.5". The value must
    // fit an int.
    if (value == std::floor (value))
        return juce::String ((int) value);
    return juce::String (value, 3).trimCharactersAtEnd ("0");
}

// On an error the options are filled only up to the point of failure, so callers must look at
// error before using them.
ParseResult parseRenderArguments (const juce::StringArray& arguments)
{
    ParseResult result;
    juce::StringArray positional;
    bool optionsEnded = false;

    // The loop and takeValue advance the same index; that is how an option's values are kept from
    // being read again as arguments of their own.
    for (ArgumentCursor cursor { arguments, 0, {}, false }; cursor.index < arguments.size(); ++cursor.index)
    {
        const auto& argument = arguments[cursor.index];
        // A lone "-" is a name, standing for standard input or output. An empty argument also
        // lands here and is refused later by checkCombination. Names that begin with a dash have
        // to follow "--".
        if (optionsEnded || argument == "-" || !argument.startsWithChar ('-'))
        {
            positional.add (argument);
            continue;
        }
        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        auto option = argument;
        // Only long options can carry "=value"; "-o=DIR" is looked up whole. The split is at the
        // first "=", so "--set=ID=3" gives the option "--set" and the value "ID=3".
        cursor.hasInlineValue = argument.startsWith ("--") && argument.containsChar ('=');
        if (cursor.hasInlineValue)
        {
            option = argument.upToFirstOccurrenceOf ("=", false, false);
            cursor.inlineValue = argument.fromFirstOccurrenceOf ("=", false, false);
        }

        result.error = applyOption (option, cursor, result.options);
        if (result.error.isNotEmpty())
            return result;
    }

    result.error = checkCombination (result.options, positional);
    if (result.error.isNotEmpty())
        return result;
    // With a folder every positional name is an input and output stays unset. Otherwise the check
    // above leaves two names or none, and with none both fields keep their defaults.
    if (result.options.outputFolder.isNotEmpty())
        result.options.inputs = positional;
    else if (positional.size() == 2)
    {
        result.options.inputs.add (positional[0]);
        result.options.output = positional[1];
    }
    return result;
}

// Borrows the text from the user interface code, so the tool keeps no version string of its own
// that could drift.
juce::String renderVersion()
{
    return VersionBadgeTooltip::tooltipText();
}

// Exact, case-sensitive match on either form. shortName may be null, so it is tested before the
// comparison. Returns a pointer into the table, or null if the option is unknown.
const RenderOptionInfo* findRenderOption (const juce::String& option)
{
    for (const auto& info : renderOptionTable)
        if (option == info.longName || (info.shortName != nullptr && option == info.shortName))
            return &info;
    return nullptr;
}

// The line breaks inside the raw string are printed as they stand. It ends with a newline, which
// renderUsage relies on to get a blank line before "Options:".
juce::String renderDescription()
{
    return R"(Runs WAV, AIFF, FLAC, Ogg Vorbis or MP3 audio (mono or stereo, 8 to 768 kHz) through Quorvane
Voziz and writes the result at the input's sample rate and channel count. The input's format is told
from its content. OUTPUT ending in .wav is written as WAV, .aif/.aiff as AIFF, .flac as FLAC; a
device, a pipe or "-" (standard output) gets WAV. INPUT "-" reads WAV from standard input. With
-o DIR, each INPUT is rendered to DIR under its own name.
)";
}

// The numbers are written out by hand and must be kept equal to the ExitStatus constants.
juce::String renderExitStatus()
{
    return R"(0 done; 1 a file could not be read or written (with several inputs: any of them);
2 the command line is wrong and nothing was done.
)";
}

// Builds the option list from renderOptionTable, the table findRenderOption searches, so an option
// that is recognised is also listed.
juce::String renderUsage()
{
    constexpr int helpColumn = 24;
    juce::String text ("Usage: voziz-render [options] INPUT OUTPUT\n"
                       "       voziz-render [options] -o DIR INPUT...\n\n");
    text << renderDescription() << "\nOptions:\n";
    for (const auto& info : renderOptionTable)
    {
        juce::String names ("  ");
        if (info.shortName != nullptr)
            names << info.shortName << ", ";
        names << info.longName;
        if (info.valueName != nullptr)
            names << " " << info.valueName;

        // Help text may span several lines. The first follows the names, and the rest are indented
        // to the same column by padding an empty string to 24 spaces. Names of 23 characters still
        // fit the column; from 24 on they push their first line to the right.
        auto lines = juce::StringArray::fromLines (info.help);
        // A name too long for its column still gets one space before its text.
        text << (names.length() < helpColumn ? names.paddedRight (' ', helpColumn) : names + " ") << lines[0] << "\n";
        for (int i = 1; i < lines.size(); ++i)
            text << juce::String().paddedRight (' ', helpColumn) << lines[i] << "\n";
    }
    text << "\nExit status: " << renderExitStatus();
    return text;
}
