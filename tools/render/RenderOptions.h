#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <optional>
#include <vector>

// What one run of voziz-render was asked to do, as read from its command line.
struct RenderOptions
{
    enum class Bits
    {
        int16,
        int24,
        float32
    };

    struct ParameterSetting
    {
        juce::String id;
        float value = 0.0f;
    };

    // A parameter change at a time in the render, in seconds from its start.
    struct TimedSetting
    {
        double seconds = 0.0;
        ParameterSetting setting;
    };

    bool showHelp = false;
    bool showVersion = false;
    bool listParams = false;
    bool listPresets = false;
    bool quiet = false;

    juce::StringArray inputs; // one, or several with outputFolder; "-" is standard input
    juce::String output;      // "-" is standard output; unused with outputFolder
    juce::String outputFolder;
    juce::String presetName;
    juce::String presetFile;
    juce::String savePresetFile;
    juce::String plotFile;
    juce::String editorPngFile;
    juce::String generateDemoFile;
    std::vector<ParameterSetting> settings;
    std::vector<TimedSetting> timedSettings; // in the order given

    std::optional<double> bpm;
    std::optional<Bits> bits; // unset: the output format's best depth
    std::optional<int> jobs;  // inputs rendered at once with outputFolder; unset: one per core
    int blockSize = 512;
    double editorScale = 1.0; // the window's zoom for --editor-png
    double tailSeconds = 0.0;
    bool autoTail = false;

    // True when the command renders a file rather than only listing, generating or saving.
    bool rendersAudio() const { return !inputs.isEmpty(); }
};

struct ParseResult
{
    RenderOptions options;
    juce::String error; // empty when the command line was understood
};

// Reads the arguments after the program name. Checks everything that needs no file and no
// processor: option syntax, numbers, parameter IDs and their ranges.
ParseResult parseRenderArguments (const juce::StringArray& arguments);

// One row per option. The parser accepts exactly these, and --help, the manual page and the
// shell completion are written from them.
struct RenderOptionInfo
{
    // What the shell offers after an option that takes a value.
    enum class Completion
    {
        none,
        file,
        folder,
        preset,
        parameter
    };

    const char* longName;  // "--preset"
    const char* shortName; // "-o", or nullptr
    const char* valueName; // "NAME", or "SECONDS ID=VALUE" for two words, or nullptr for a switch
    const char* help;      // lines separated by '\n'
    Completion completion = Completion::none;
    // For an option of two words, what the shell offers for the second.
    Completion secondCompletion = Completion::none;

    bool takesTwoWords() const { return valueName != nullptr && std::strchr (valueName, ' ') != nullptr; }
};

inline constexpr RenderOptionInfo renderOptionTable[] = {
    { "--output-dir", "-o", "DIR", "render every INPUT into DIR (created if missing)",
      RenderOptionInfo::Completion::folder },
    { "--jobs", "-j", "N", "with -o, render up to N inputs at once, 1 to 1024 (default: one per core)" },
    { "--preset", nullptr, "NAME",
      "start from a factory preset or a user preset of the preset folder (see\n"
      "--list-presets); a factory preset's name wins over a user preset's",
      RenderOptionInfo::Completion::preset },
    { "--preset-file", nullptr, "FILE", "start from a user preset file", RenderOptionInfo::Completion::file },
    { "--set", nullptr, "ID=VALUE",
      "set a parameter in its own units, after any preset (repeatable);\n"
      "choices and switches also take their labels, e.g. delaySync=1/8, delayFeel=Dotted,\n"
      "delayTimeMode=Free, pingPong=on",
      RenderOptionInfo::Completion::parameter },
    { "--at", nullptr, "SECONDS ID=VALUE",
      "set a parameter as --set does, SECONDS into the render (repeatable); the block is split\n"
      "there, so the change lands on that sample; times past the end are refused",
      RenderOptionInfo::Completion::none, RenderOptionInfo::Completion::parameter },
    { "--save-preset", nullptr, "FILE", "write the settings used as a user preset file",
      RenderOptionInfo::Completion::file },
    { "--bpm", nullptr, "N",
      "host tempo for the synced delay, above 1 and up to 999 (default: none,\nthe plug-in uses 120)" },
    { "--block", nullptr, "N", "processing block size in samples, 1 to 65536 (default 512)" },
    { "--tail", nullptr, "SECONDS|auto",
      "silence appended so delay and reverb ring out, 0 to 600 s (default 0);\n"
      "auto stops once the output stays below -90 dBFS for a second, at most 40 s" },
    { "--bits", nullptr, "16|24|32f", "output sample format (default 32f; 24 for AIFF and FLAC)" },
    { "--plot", nullptr, "FILE.png", "draw input and output waveforms and spectra",
      RenderOptionInfo::Completion::file },
    { "--editor-png", nullptr, "FILE.png",
      "paint the plug-in window with the settings used; with INPUT, the first\n"
      "seconds of it are played through first, so the scope and meters show it",
      RenderOptionInfo::Completion::file },
    { "--editor-scale", nullptr, "N",
      "the window's zoom for --editor-png, 0.75 to 2 (default 1): 1.5 paints it\n"
      "1320 x 870, drawn at that size rather than enlarged" },
    { "--generate-demo", nullptr, "FILE", "write a short stereo 48 kHz demo input (clicks, plucks, a sine burst)",
      RenderOptionInfo::Completion::file },
    { "--list-params", nullptr, nullptr, "list the parameters with their ranges and defaults" },
    { "--list-presets", nullptr, nullptr,
      "list the factory presets, then the user presets in\n"
      "~/Documents/QuorvaneSpace Presets (sub-folders as \"Folder/Name\")" },
    { "--quiet", "-q", nullptr, "print nothing but errors and warnings" },
    { "--version", nullptr, nullptr, "show the version and build" },
    { "--help", "-h", nullptr, "show this text" },
};

// The long form of `option` ("-o" gives "--output-dir"), or nullptr for an unknown option.
const RenderOptionInfo* findRenderOption (const juce::String& option);

// The paragraphs that say what the tool does and what its exit status means, shared by --help and
// the manual page.
juce::String renderDescription();
juce::String renderExitStatus();

juce::String renderUsage();

// The product version and build identifier, as the plug-in shows them.
juce::String renderVersion();

// A bound or default as the listings show it and the range check accepts it: up to three
// decimals, trailing zeros dropped.
juce::String plainNumber (float value);

// Plain value of a parameter given on the command line: a number in the parameter's units, or
// for choices and switches one of their labels ("1/8", "Parallel", "on"). Empty on failure,
// with the reason in `error`.
std::optional<float> parseParameterValue (const juce::String& id, const juce::String& text, juce::String& error);
