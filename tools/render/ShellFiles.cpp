#include "ShellFiles.h"

#include "RenderOptions.h"

namespace
{
// Plain text as roff shows it: hyphens stay hyphens and no line reads as a request.
juce::String roff (const juce::String& text)
{
    auto escaped = text.replace ("\\", "\\e").replace ("-", "\\-");
    juce::StringArray lines;
    lines.addLines (escaped);
    for (auto& line : lines)
        if (line.startsWithChar ('.') || line.startsWithChar ('\''))
            line = "\\&" + line;
    return lines.joinIntoString ("\n");
}

juce::String bold (const juce::String& text)
{
    return "\\fB" + roff (text) + "\\fR";
}
juce::String italic (const juce::String& text)
{
    return "\\fI" + roff (text) + "\\fR";
}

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
    return "'" + text.replace ("'", "'\\''") + "'";
}

juce::String wordList (const juce::StringArray& words)
{
    juce::StringArray quoted;
    for (const auto& word : words)
        quoted.add (singleQuoted (word));
    return quoted.joinIntoString (" ");
}

juce::StringArray optionsCompleting (RenderOptionInfo::Completion completion)
{
    juce::StringArray names;
    for (const auto& info : renderOptionTable)
        if (info.valueName != nullptr && info.completion == completion)
        {
            names.add (info.longName);
            if (info.shortName != nullptr)
                names.add (info.shortName);
        }
    return names;
}
} // namespace

juce::String renderManualPage (const juce::String& version, const juce::StringArray& presetNames)
{
    juce::String page;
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
    page << ".PD\n";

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

    juce::StringArray settings;
    for (const auto& id : parameterIds)
        settings.add (id + "=");

    using Completion = RenderOptionInfo::Completion;
    juce::String script;
    script << "# bash completion for voziz-render, written from its option table at build time\n"
           << "_voziz_render()\n{\n"
           << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
           << "    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
           << "    # \"--option=value\": bash splits at the \"=\".\n"
           << "    if [[ $cur == = ]]; then\n"
           << "        cur=\n"
           << "    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
           << "        prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
           << "    fi\n"
           << "    local IFS=$'\\n' word quoted=\n"
           << "    COMPREPLY=()\n"
           << "    case $prev in\n"
           << "        " << optionsCompleting (Completion::preset).joinIntoString ("|") << ")\n"
           << "            # Names have spaces: match without an opening quote, insert them escaped.\n"
           << "            [[ $cur == [\\\"\\']* ]] && quoted=${cur:0:1} && cur=${cur:1}\n"
           << "            [[ -z $quoted ]] && cur=${cur//\\\\/}\n"
           << "            for word in " << wordList (presetNames) << "; do\n"
           << "                [[ $word == \"$cur\"* ]] || continue\n"
           << "                if [[ -n $quoted ]]; then COMPREPLY+=(\"$word\"); else COMPREPLY+=(\"$(printf '%q' "
              "\"$word\")\"); fi\n"
           << "            done\n"
           << "            return ;;\n"
           << "        " << optionsCompleting (Completion::parameter).joinIntoString ("|") << ")\n"
           << "            compopt -o nospace 2>/dev/null\n"
           << "            COMPREPLY=($(compgen -W " << singleQuoted (settings.joinIntoString ("\n"))
           << " -- \"$cur\"))\n"
           << "            return ;;\n"
           << "        " << optionsCompleting (Completion::folder).joinIntoString ("|") << ")\n"
           << "            compopt -o filenames 2>/dev/null\n"
           << "            COMPREPLY=($(compgen -d -- \"$cur\"))\n"
           << "            return ;;\n";

    script << "        " << optionsCompleting (Completion::none).joinIntoString ("|") << ")\n"
           << "            return ;;\n"
           << "    esac\n"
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
