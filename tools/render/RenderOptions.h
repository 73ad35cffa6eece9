#pragma once

#include <juce_core/juce_core.h>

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

    std::optional<double> bpm;
    std::optional<Bits> bits; // unset: the output format's best depth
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
