#include "RenderCommand.h"

#include "AudioFiles.h"
#include "DemoSignal.h"
#include "Listings.h"
#include "Plotter.h"
#include "Renderer.h"
#include "state/PresetFiles.h"

#include <chrono>
#include <iostream>
#include <unistd.h>

namespace
{
constexpr int exitFailure = 1;

int fail (const juce::String& message)
{
    std::cerr << "voziz-render: error: " << message << std::endl;
    return exitFailure;
}

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::String quoted (const juce::StringArray& names)
{
    juce::StringArray result;
    for (const auto& name : names)
        result.add ("\"" + name + "\"");
    return result.joinIntoString (", ");
}

// A bar on stderr, only for a terminal and only once the render has run for a moment.
class ProgressBar
{
public:
    explicit ProgressBar (bool enabled) : active (enabled && isatty (STDERR_FILENO) != 0) {}

    ~ProgressBar()
    {
        if (shown)
            std::cerr << "\r" << std::string (width + 16, ' ') << "\r" << std::flush;
    }

    void update (double fraction)
    {
        if (!active)
            return;
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (elapsed < std::chrono::milliseconds (400))
            return;
        const auto filled = (int) (juce::jlimit (0.0, 1.0, fraction) * width);
        if (shown && filled == lastFilled)
            return;
        shown = true;
        lastFilled = filled;
        std::cerr << "\rrendering [" << std::string ((size_t) filled, '#')
                  << std::string ((size_t) (width - filled), '.') << "] " << (int) (fraction * 100.0) << "% "
                  << std::flush;
    }

private:
    static constexpr int width = 40;
    bool active, shown = false;
    int lastFilled = -1;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

juce::String applySettings (QuorvaneSpaceAudioProcessor& processor, const RenderOptions& options)
{
    if (options.presetName.isNotEmpty())
    {
        const auto names = presetNames (processor);
        const auto index = names.indexOf (options.presetName);
        if (index < 0)
            return "unknown preset \"" + options.presetName + "\"; factory presets: " + quoted (names);
        processor.setCurrentProgram (index);
    }

    if (options.presetFile.isNotEmpty())
    {
        const auto file = fileFromArgument (options.presetFile);
        if (!file.existsAsFile())
            return "cannot open preset file \"" + file.getFullPathName() + "\": no such file";
        if (!PresetFiles::readPresetFile (processor, file))
            return "cannot load preset file \"" + file.getFullPathName() + "\": not a Quorvane Voziz preset";
    }

    for (const auto& setting : options.settings)
    {
        auto* parameter = processor.apvts.getParameter (setting.id);
        if (parameter == nullptr)
            return "unknown parameter \"" + setting.id + "\"";
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
    }
    return {};
}

// Every file the run produces, committed together at the end.
struct Outputs
{
    std::vector<std::unique_ptr<PendingFile>> files;

    PendingFile& add (const juce::File& target)
    {
        files.push_back (std::make_unique<PendingFile> (target));
        return *files.back();
    }

    juce::String commitAll()
    {
        for (auto& file : files)
            if (!file->commit())
                return "cannot replace \"" + file->getTarget().getFullPathName() + "\"";
        return {};
    }
};

juce::String checkDistinctFiles (const RenderOptions& options)
{
    const auto input = fileFromArgument (options.input), output = fileFromArgument (options.output);
    if (isSameFile (input, output))
        return "OUTPUT is the same file as INPUT (\"" + input.getFullPathName() + "\"); choose another name";

    const std::pair<juce::String, juce::String> extras[] = { { "--plot", options.plotFile },
                                                             { "--save-preset", options.savePresetFile } };
    for (const auto& [option, path] : extras)
        if (path.isNotEmpty() &&
            (isSameFile (fileFromArgument (path), input) || isSameFile (fileFromArgument (path), output)))
            return option + " names the same file as INPUT or OUTPUT";
    return {};
}

juce::String writeDemo (const juce::File& target, Outputs& outputs)
{
    constexpr double demoRate = 48000.0;
    auto& pending = outputs.add (target);
    juce::String error;
    writeAudioFile (pending.getFile(), target, generateDemoSignal (demoRate), demoRate, RenderOptions::Bits::int24,
                    error);
    return error;
}

juce::String savePreset (QuorvaneSpaceAudioProcessor& processor, const juce::String& path, Outputs& outputs)
{
    const auto target = PresetFiles::withDefaultExtension (fileFromArgument (path));
    auto& pending = outputs.add (target);
    if (!PresetFiles::writePresetFile (processor, pending.getFile()))
        return "cannot write preset file \"" + target.getFullPathName() + "\"";
    return {};
}

juce::String render (QuorvaneSpaceAudioProcessor& processor, const RenderOptions& options, Outputs& outputs,
                     juce::String& summary)
{
    if (auto error = checkDistinctFiles (options); error.isNotEmpty())
        return error;

    AudioFileData input;
    juce::String error;
    if (!readAudioFile (fileFromArgument (options.input), input, error))
        return error;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::AudioBuffer<float> output;
    {
        ProgressBar bar (!options.quiet);
        output = renderThroughProcessor (
            processor, input.samples, input.sampleRate,
            { options.blockSize, options.bpm, options.tailSeconds, options.autoTail },
            [&bar] (double fraction) { bar.update (fraction); }, error);
    }
    if (error.isNotEmpty())
        return error;
    const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    const auto target = fileFromArgument (options.output);
    auto& pending = outputs.add (target);
    if (!writeAudioFile (pending.getFile(), target, output, input.sampleRate, options.bits, error))
        return error;

    if (options.plotFile.isNotEmpty())
    {
        const auto plotTarget = fileFromArgument (options.plotFile);
        auto& plot = outputs.add (plotTarget);
        const auto image =
            drawRenderPlot (input.samples, output, input.sampleRate, "Quorvane Voziz: " + target.getFileName());
        juce::FileOutputStream stream (plot.getFile());
        juce::PNGImageFormat png;
        auto written = stream.openedOk() && png.writeImageToStream (image, stream);
        stream.flush();
        if (!written || stream.getStatus().failed())
            return "cannot write plot \"" + plotTarget.getFullPathName() + "\"";
    }

    const auto seconds = output.getNumSamples() / input.sampleRate;
    float peak = 0.0f;
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        peak = juce::jmax (peak, output.getMagnitude (ch, 0, output.getNumSamples()));
    summary << target.getFullPathName() << ": " << output.getNumChannels() << " ch, " << input.sampleRate << " Hz, "
            << juce::String (seconds, 2) << " s (tail "
            << juce::String ((output.getNumSamples() - input.samples.getNumSamples()) / input.sampleRate, 2)
            << " s), peak " << juce::String (juce::Decibels::gainToDecibels (peak), 1) << " dBFS, rendered in "
            << juce::String (elapsedSeconds, 2) << " s";
    return {};
}
} // namespace

int runRenderCommand (const RenderOptions& options)
{
    if (options.showHelp)
    {
        std::cout << renderUsage();
        return 0;
    }

    QuorvaneSpaceAudioProcessor processor;
    if (options.listParams)
        std::cout << listParameters (processor);
    if (options.listPresets)
        std::cout << listPresets (processor);

    Outputs outputs;
    juce::String summary;
    if (options.generateDemoFile.isNotEmpty())
        if (auto error = writeDemo (fileFromArgument (options.generateDemoFile), outputs); error.isNotEmpty())
            return fail (error);

    if (auto error = applySettings (processor, options); error.isNotEmpty())
        return fail (error);

    if (options.rendersAudio())
        if (auto error = render (processor, options, outputs, summary); error.isNotEmpty())
            return fail (error);

    // Saved after the render so that what is stored is exactly what was heard.
    if (options.savePresetFile.isNotEmpty())
        if (auto error = savePreset (processor, options.savePresetFile, outputs); error.isNotEmpty())
            return fail (error);

    if (auto error = outputs.commitAll(); error.isNotEmpty())
        return fail (error);

    if (!options.quiet && summary.isNotEmpty())
        std::cout << summary << std::endl;
    return 0;
}
