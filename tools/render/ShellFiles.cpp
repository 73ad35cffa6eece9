/*
 * Builds the manual page and the bash completion script as strings, leaving the writing to the
 * caller. Both walk renderOptionTable, so a new row there reaches both texts without a change
 * here. For the page, plain text is escaped for roff before font and section markup is put around
 * it. For the script, options are grouped by what their value completes to, and each group becomes
 * one arm of a shell case statement. Preset names and parameter IDs come in from the caller.
 */
#include "ShellFiles.h"

#include "RenderOptions.h"

namespace
{
// Plain text as roff shows it: hyphens stay hyphens and no line reads as a request.
juce::String roff (const juce::String& text)
{
    // Backslashes go first. In the other order the backslash added before a hyphen would be
    // escaped again, and "a-b" would become "a\e-b" instead of "a\-b".
    auto escaped = text.replace ("\\", "\\e").replace ("-", "\\-");
    juce::StringArray lines;
    lines.addLines (escaped);
    // roff takes a leading dot or apostrophe as a request, so a zero-width \& goes in front:
    // ".wav" becomes "\&.wav". This runs on each line because the text may have several.
    for (auto& line : lines)
        if (line.startsWithChar ('.') || line.startsWithChar ('\''))
            line = "\\&" + line;
    return lines.joinIntoString ("\n");
}

// Takes plain text, since it does the escaping itself and already escaped text would be escaped
// twice. The font codes stay outside the escaping, and \fR returns to the roman font.
juce::String bold (const juce::String& text)
{
    return "\\fB" + roff (text) + "\\fR";
}
juce::String italic (const juce::String& text)
{
    return "\\fI" + roff (text) + "\\fR";
}

// Stays on one line, because .TP takes just the next line as its tag. The output folder option
// gives "-o, --output-dir DIR", with the names in bold and the value in italics.
juce::String optionTerm (const RenderOptionInfo& info)
{
    juce::String term;
    if (info.shortName != nullptr)
        term << bold (info.shortName) << ", ";
    term << bold (info.longName);
    if (info.valueName != nullptr)
        term << " " << italic (info.valueName);
    return term;
}

// A shell word in single quotes, safe inside the generated script.
juce::String singleQuoted (const juce::String& text)
{
    // Nothing can be escaped within single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    return "'" + text.replace ("'", "'\\''") + "'";
}

juce::String wordList (const juce::StringArray& words)
{
    juce::StringArray quoted;
    for (const auto& word : words)
        quoted.add (singleQuoted (word));
    return quoted.joinIntoString (" ");
}

using Completion = RenderOptionInfo::Completion;

// The options whose first word (or, with `second`, whose second word) the shell completes as
// `completion`; the second only of options that take two words.
juce::StringArray optionsCompleting (Completion completion, bool second = false)
{
    // Switches are left out although their completion is also none. An arm for them would return
    // with no offers, when the word after --quiet may well be a file or another option.
    juce::StringArray names;
    for (const auto& info : renderOptionTable)
        if (info.valueName != nullptr &&
            (second ? info.takesTwoWords() && info.secondCompletion == completion : info.completion == completion))
        {
            names.add (info.longName);
            if (info.shortName != nullptr)
                names.add (info.shortName);
        }
    return names;
}

// One arm of the script's case on an option, its pattern `indent` spaces in: what it offers for
// the word being completed.
juce::String completionArm (const juce::StringArray& options, Completion completion, int indent,
                            const juce::StringArray& presetNames, const juce::StringArray& settings)
{
    // An arm without a pattern would be a syntax error in the script.
    if (options.isEmpty())
        return {};

    const auto pad = juce::String::repeatedString (" ", indent), body = pad + "    ";
    juce::String arm;
    arm << pad << options.joinIntoString ("|") << ")\n";
    switch (completion)
    {
        case Completion::preset:
            arm << body << "# Names have spaces: match without an opening quote, insert them escaped.\n"
                << body << "[[ $cur == [\\\"\\']* ]] && quoted=${cur:0:1} && cur=${cur:1}\n"
                << body << "[[ -z $quoted ]] && cur=${cur//\\\\/}\n"
                << body << "for word in " << wordList (presetNames) << "; do\n"
                << body << "    [[ $word == \"$cur\"* ]] || continue\n"
                << body
                << "    if [[ -n $quoted ]]; then COMPREPLY+=(\"$word\"); else COMPREPLY+=(\"$(printf '%q' "
                   "\"$word\")\"); fi\n"
                << body << "done\n";
            break;
        case Completion::parameter:
            // The offered words end in "=", and nospace keeps the cursor there for the value. They
            // are joined by newlines to match the IFS the script sets.
            arm << body << "compopt -o nospace 2>/dev/null\n"
                << body << "COMPREPLY=($(compgen -W " << singleQuoted (settings.joinIntoString ("\n"))
                << " -- \"$cur\"))\n";
            break;
        case Completion::folder:
            arm << body << "compopt -o filenames 2>/dev/null\n" << body << "COMPREPLY=($(compgen -d -- \"$cur\"))\n";
            break;
        case Completion::file:
            arm << body << "compopt -o filenames 2>/dev/null\n" << body << "COMPREPLY=($(compgen -f -- \"$cur\"))\n";
            break;
        // Values such as a tempo or block size get no offers: the arm only returns, with COMPREPLY
        // still empty.
        case Completion::none:
            break;
    }
    // Every arm ends the shell function, so the general completion of options and file names runs
    // only for words no arm claimed.
    return arm + body + "return ;;\n";
}

// The arms for every kind of completion, over the first or the second word of the options.
juce::String completionArms (bool second, const juce::StringArray& presetNames, const juce::StringArray& settings)
{
    juce::String arms;
    for (const auto completion :
         { Completion::preset, Completion::parameter, Completion::folder, Completion::file, Completion::none })
    {
        // After a one-word option taking a file, the shell offers file names anyway.
        if (!second && completion == Completion::file)
            continue;
        // The second-word case sits inside an if in the script, hence the deeper indent. With the
        // present table it has a single arm, for --at.
        arms << completionArm (optionsCompleting (completion, second), completion, second ? 12 : 8, presetNames,
                               settings);
    }
    return arms;
}
} // namespace

juce::String renderManualPage (const juce::String& version, const juce::StringArray& presetNames)
{
    juce::String page;
    // The markup here is written already escaped, so only inserted text goes through roff, bold or
    // italic.
    page << ".TH VOZIZ\\-RENDER 1 \"\" \"Quorvane Voziz " << roff (version) << "\" \"User Commands\"\n"
         << ".SH NAME\nvoziz\\-render \\- render audio files through the Quorvane Voziz effect\n"
         << ".SH SYNOPSIS\n"
         << ".B voziz\\-render\n[" << italic ("options") << "] " << italic ("INPUT") << " " << italic ("OUTPUT")
         << "\n.br\n"
         << ".B voziz\\-render\n[" << italic ("options") << "] " << bold ("-o") << " " << italic ("DIR") << " "
         << italic ("INPUT") << "...\n"
         << ".SH DESCRIPTION\n"
         << roff (renderDescription().trim()) << "\n"
         << ".SH OPTIONS\n";
    for (const auto& info : renderOptionTable)
        page << ".TP\n" << optionTerm (info) << "\n" << roff (juce::String (info.help)) << "\n";

    // One name a line, without the paragraph gaps between them.
    page << ".SH FACTORY PRESETS\n.PD 0\n";
    for (const auto& name : presetNames)
        page << ".IP \\(bu 2\n" << roff (name) << "\n";
    // Without an argument, .PD restores the default paragraph spacing for the sections that
    // follow.
    page << ".PD\n";

    // Between .nf and .fi roff does not fill lines, so each example command keeps a line of its
    // own.
    page << ".SH EXIT STATUS\n"
         << roff (renderExitStatus().trim()) << "\n"
         << ".SH EXAMPLES\n"
         << ".nf\n"
         << roff ("voziz-render --preset \"Dub Techno\" --bpm 120 --tail auto in.wav out.wav\n"
                  "voziz-render --set wet=0.5 --set delaySync=1/8 --set pingPong=on --tail 4 in.ogg out.flac\n"
                  "voziz-render --preset \"Deep Analog\" --tail 3 -o rendered/ takes/*.wav")
         << "\n.fi\n"
         << ".SH SEE ALSO\n"
         << bold ("quorvane-voziz") << "(1), " << bold ("sox") << "(1)\n";
    return page;
}

juce::String renderBashCompletion (const juce::StringArray& presetNames, const juce::StringArray& parameterIds)
{
    juce::StringArray options;
    for (const auto& info : renderOptionTable)
    {
        options.add (info.longName);
        if (info.shortName != nullptr)
            options.add (info.shortName);
    }

    // The "=" makes each ID the start of a complete ID=VALUE word.
    juce::StringArray settings;
    for (const auto& id : parameterIds)
        settings.add (id + "=");

    // The second-word case comes first because it needs cur and prev as bash split them, before
    // the "=" handling rewrites them. For "--at 2 del" the word two back is --at; for "--at=2 del"
    // it is "=", so the script steps back once more. Then "--preset=Du" arrives as three words,
    // and prev moves from "=" to --preset so that the same arm serves both spellings. What is left
    // completes as options after a dash, otherwise as file names.
    juce::String script;
    script << "# bash completion for voziz-render, written from its option table at build time\n"
           << "_voziz_render()\n{\n"
           << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
           << "    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
           << "    local IFS=$'\\n' word quoted=\n"
           << "    COMPREPLY=()\n"
           << "    # The second word of an option that takes two (\"--at SECONDS ID=VALUE\"; bash splits\n"
           << "    # \"--at=SECONDS\" at the \"=\"), unless it is the value after an \"=\" of its own.\n"
           << "    local first=$((COMP_CWORD - 2))\n"
           << "    ((first > 1)) && [[ ${COMP_WORDS[first]} == = ]] && first=$((first - 1))\n"
           << "    if ((first > 0)) && [[ $cur != = && $prev != = ]]; then\n"
           << "        case ${COMP_WORDS[first]} in\n"
           << completionArms (true, presetNames, settings) << "        esac\n"
           << "    fi\n"
           << "    # \"--option=value\": bash splits at the \"=\".\n"
           << "    if [[ $cur == = ]]; then\n"
           << "        cur=\n"
           << "    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
           << "        prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
           << "    fi\n"
           << "    case $prev in\n"
           << completionArms (false, presetNames, settings) << "    esac\n"
           << "    if [[ $cur == -* ]]; then\n"
           << "        COMPREPLY=($(compgen -W " << singleQuoted (options.joinIntoString ("\n")) << " -- \"$cur\"))\n"
           << "        return\n"
           << "    fi\n"
           << "    compopt -o filenames 2>/dev/null\n"
           << "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           << "}\n"
           << "complete -F _voziz_render voziz-render\n";
    return script;
}
