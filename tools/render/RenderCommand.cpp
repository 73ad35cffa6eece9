/*
 * Carries out one parsed command line: it checks the file arguments, prints listings, applies the
 * settings, renders, and writes the demo, plot, preset and editor picture that were asked for.
 * Steps report trouble by returning a Failure, which the caller prints and turns into the exit
 * status. Finished outputs wait as temporary files in a PendingOutputs list and are moved into
 * place by commitAll(), so a step that fails earlier leaves existing files as they were. Several
 * inputs go to worker threads instead, where each input has its own processor and list and is
 * committed separately.
 */
#include "RenderCommand.h"
#include "NameText.h"

#include "AudioFiles.h"
#include "DemoSignal.h"
#include "EditorPicture.h"
#include "Listings.h"
#include "OutputTarget.h"
#include "Plotter.h"
#include "Renderer.h"
#include "state/PresetFiles.h"
#include "state/PresetSession.h"
#include "state/StateFormat.h"
#include "state/UserPresets.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// An empty message means success, whatever the status says, so steps return {} when they are done
// and callers write "if (auto failure = step())". A real failure must therefore carry a text.
struct Failure
{
    int status = ExitStatus::failure;
    juce::String message;

    explicit operator bool() const { return message.isNotEmpty(); }
};

Failure usageError (const juce::String& message)
{
    return { ExitStatus::usage, message };
}

Failure fileError (const juce::String& message)
{
    return { ExitStatus::failure, message };
}

// Set while a batch worker renders one input: its messages are kept there and printed with the
// input's summary, in the order of the inputs.
thread_local juce::StringArray* heldMessages = nullptr;

// The pointer is thread-local, so a worker adds to its own list without a lock, while the main
// thread prints at once.
void printMessage (const juce::String& line)
{
    if (heldMessages != nullptr)
        heldMessages->add (line);
    else
        std::cerr << line << std::endl;
}

void printError (const juce::String& message)
{
    printMessage ("voziz-render: error: " + message);
}

void printWarning (const juce::String& message)
{
    printMessage ("voziz-render: warning: " + message);
}

juce::String quoted (const juce::String& name)
{
    return NameText::quoted (name);
}

juce::String quoted (const juce::StringArray& names)
{
    juce::StringArray result;
    for (const auto& name : names)
        result.add (quoted (name));
    return result.joinIntoString (", ");
}

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// A bar on stderr, only for a terminal and only once the render has run for a moment. Over the
// input (and a fixed tail) it fills; while an automatic tail rings out it stays full and counts
// the tail's seconds.
class ProgressBar
{
public:
    // Batch workers draw none: several bars would write over each other.
    explicit ProgressBar (bool enabled) : active (enabled && heldMessages == nullptr && isatty (STDERR_FILENO) != 0) {}

    // The 80 blanks cover the 53 columns of the bar and its frame and the percentage and tail text
    // after them, so the next message starts on an empty line.
    ~ProgressBar()
    {
        if (shown)
            std::cerr << "\r" << std::string (width + 40, ' ') << "\r" << std::flush;
    }

    void update (std::optional<double> fraction, double tailSeconds)
    {
        if (!active)
            return;
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (elapsed < std::chrono::milliseconds (400))
            return;
        // A fraction of 0.5 fills 20 of the 40 cells. The clamp keeps the count of dots below from
        // going negative when the fraction passes 1.
        const auto filled = fraction ? (int) (juce::jlimit (0.0, 1.0, *fraction) * width) : 0;
        const auto tenths = (int) (tailSeconds * 10.0);
        // Redraws only when a cell or a tenth of a second of tail has changed. Without a tail the
        // percentage thus moves in steps of about 2.5, one cell each.
        if (shown && filled == lastFilled && tenths == lastTenths)
            return;
        shown = true;
        lastFilled = filled;
        lastTenths = tenths;
        std::cerr << "\rrendering [" << std::string ((size_t) filled, '#')
                  << std::string ((size_t) (width - filled), '.') << "] ";
        if (fraction)
            std::cerr << (int) (juce::jlimit (0.0, 1.0, *fraction) * 100.0) << "% ";
        if (tailSeconds > 0.0)
            std::cerr << "tail " << juce::String (tailSeconds, 1) << " s ";
        std::cerr << std::flush;
    }

private:
    static constexpr int width = 40;
    bool active, shown = false;
    int lastFilled = -1, lastTenths = -1;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// The session only answers yes or no, so the likely causes are tested first, each with a message
// of its own. What still fails after that is reported as not being a preset.
Failure loadPresetFile (QuorvaneSpaceAudioProcessor& processor, const juce::String& path)
{
    const auto file = fileFromArgument (path);
    const auto cannot = [&] (const juce::String& reason)
    { return fileError ("cannot load preset file " + quoted (file.getFullPathName()) + ": " + reason); };

    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return cannot (errno == ENOENT ? juce::String ("no such file") : systemError (errno));
    if (S_ISDIR (info.st_mode))
        return cannot ("it is a folder");
    // A FIFO or device is refused before it is opened, since reading one could wait without end.
    if (!S_ISREG (info.st_mode))
        return cannot ("it is not a regular file");
    // The size is checked before any of the file is read, so a huge file named by mistake costs no
    // memory.
    if (info.st_size > VozizState::maxTextBytes)
        return cannot ("it is " + juce::String ((double) info.st_size / (1024.0 * 1024.0), 1) +
                       " MB; preset files may be at most " + juce::String (VozizState::maxTextBytes / (1024 * 1024)) +
                       " MB");
    if (::access (file.getFullPathName().toRawUTF8(), R_OK) != 0)
        return cannot (systemError (errno));
    if (!processor.getPresetSession().loadUserPreset (file))
        return cannot ("not a Quorvane Voziz preset");
    return {};
}

// Later steps override earlier ones: first the named preset, then the preset file, then the single
// settings in the order given. A failure midway leaves the processor partly changed, so callers
// give up on it.
Failure applySettings (QuorvaneSpaceAudioProcessor& processor, const RenderOptions& options)
{
    if (options.presetName.isNotEmpty())
    {
        // A factory preset's name wins over a user preset of the same name.
        const auto names = presetNames (processor);
        const auto index = names.indexOf (options.presetName);
        // The user folder is searched only when no factory preset matches; an empty File stands
        // for not found.
        const auto user = index < 0 ? UserPresets::find (UserPresets::folderPath(), options.presetName) : juce::File();
        if (index >= 0)
            processor.setCurrentProgram (index);
        else if (user != juce::File())
        {
            if (auto failure = loadPresetFile (processor, user.getFullPathName()))
                return failure;
        }
        else
            return usageError ("unknown preset " + quoted (options.presetName) +
                               "; factory presets: " + quoted (names) + " (user presets: see --list-presets)");
    }

    if (options.presetFile.isNotEmpty())
        if (auto failure = loadPresetFile (processor, options.presetFile))
            return failure;

    for (const auto& setting : options.settings)
    {
        auto* parameter = processor.apvts.getParameter (setting.id);
        if (parameter == nullptr)
            return usageError ("unknown parameter " + quoted (setting.id));
        // The value is given in the parameter's own units, but the host call takes 0 to 1. In a
        // linear range of 0 to 200, a value of 50 is passed as 0.25.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
    }
    return {};
}

// Outputs of a run that are replaced together at its end.
struct PendingOutputs
{
    // The list owns its targets. Destroying it without a commit removes their temporary files
    // through OutputTarget's destructor.
    std::vector<std::unique_ptr<OutputTarget>> targets;

    // Commits in list order and stops at the first failure. Targets before that one are already in
    // place; those after it are dropped when the list is destroyed.
    Failure commitAll()
    {
        for (auto& target : targets)
        {
            juce::String error;
            if (!target->commit (error))
                return fileError (error);
        }
        targets.clear();
        return {};
    }
};

Failure openTarget (const juce::String& argument, std::unique_ptr<OutputTarget>& target, const juce::String& what = {})
{
    juce::String error;
    target = OutputTarget::open (argument, error, what);
    return target == nullptr ? fileError (error) : Failure {};
}

// Both the check for equal names and savePreset() go through here, so the check sees the name that
// is really written.
juce::String presetTarget (const juce::String& path)
{
    return path == "-" || isStreamTarget (path)
               ? path
               : PresetFiles::withDefaultExtension (fileFromArgument (path)).getFullPathName();
}

// OUTPUT for one INPUT rendered into a folder: the input's name, with .wav unless it names a
// format the tool writes.
juce::String outputInFolder (const juce::String& folder, const juce::String& input)
{
    auto name = NameText::lastComponent (input);
    // The old extension is kept when .wav is added, so "take" becomes "take.wav" and "take.xyz"
    // becomes "take.xyz.wav".
    if (!outputFormatOfExtension (NameText::extensionOf (name)))
        name = name + ".wav";
    return NameText::joined (fileFromArgument (folder).getFullPathName(), name);
}

struct Job
{
    juce::String input, output;
};

// No inputs give no jobs, and the run then goes on without rendering. Without a folder each job
// gets the same OUTPUT, which checkFileArguments() refuses for two inputs unless it is a device.
std::vector<Job> jobsFor (const RenderOptions& options)
{
    std::vector<Job> jobs;
    for (const auto& input : options.inputs)
        jobs.push_back ({ input, options.outputFolder.isNotEmpty() ? outputInFolder (options.outputFolder, input)
                                                                   : options.output });
    return jobs;
}

// Everything about the command line that needs the file system but changes nothing: formats
// the outputs' names ask for, and no two arguments naming the same file.
Failure checkFileArguments (const RenderOptions& options, const std::vector<Job>& jobs)
{
    struct Named
    {
        juce::String role, path;
        bool audio = false, inFolder = false; // an audio OUTPUT; one made in -o's folder
    };
    std::vector<Named> inputs, outputs;
    for (const auto& job : jobs)
    {
        // Standard input is left out because namesSameFile() reads "-" as standard output.
        if (job.input != "-")
            inputs.push_back ({ "INPUT", job.input });
        // With -o there is no OUTPUT on the command line: each output is named by its input.
        const auto inFolder = options.outputFolder.isNotEmpty();
        // Inputs a/x.wav and b/x.wav both give x.wav in the folder. Listing these outputs lets the
        // comparison of pairs below refuse such a run before one render replaces the other.
        outputs.push_back ({ inFolder ? "the output for " + quoted (job.input) : juce::String ("OUTPUT"), job.output,
                             true, inFolder });
    }
    if (options.presetFile.isNotEmpty())
        inputs.push_back ({ "--preset-file", options.presetFile });
    if (options.plotFile.isNotEmpty())
        outputs.push_back ({ "--plot", options.plotFile });
    if (options.editorPngFile.isNotEmpty())
        outputs.push_back ({ "--editor-png", options.editorPngFile });
    if (options.savePresetFile.isNotEmpty())
        outputs.push_back ({ "--save-preset", presetTarget (options.savePresetFile) });
    if (options.generateDemoFile.isNotEmpty())
        outputs.push_back ({ "--generate-demo", options.generateDemoFile });

    // A commit would replace the input or preset file that the run reads from.
    for (const auto& input : inputs)
        for (const auto& output : outputs)
            if (namesSameFile (input.path, output.path))
                return usageError (output.role + " names the same file as " + input.role + " (" + quoted (input.path) +
                                   "); choose another name");

    for (size_t i = 0; i < outputs.size(); ++i)
        for (size_t j = i + 1; j < outputs.size(); ++j)
        {
            const auto& a = outputs[i];
            const auto& b = outputs[j];
            // Two outputs written into one device (such as /dev/null) replace nothing.
            const auto sharedDevice = a.path != "-" && isStreamTarget (a.path) && isStreamTarget (b.path);
            // Standard output is not excused like a device: two outputs sent to "-" would run
            // together in one stream.
            if (!sharedDevice && namesSameFile (a.path, b.path))
                return usageError (b.role + " names the same file as " + a.role + " (" + quoted (a.path) +
                                   "); choose another name");
        }

    // Outputs that cannot be written are found before anything is rendered. (A folder for -o is
    // made later, so its files are checked as they are written.)
    for (const auto& output : outputs)
    {
        if (output.inFolder)
            continue;
        const auto what = output.role == "--plot"          ? juce::String ("plot ")
                          : output.role == "--save-preset" ? juce::String ("preset file ")
                                                           : juce::String();
        juce::String error;
        // Planning creates nothing. The target is checked again when it is opened, as the file
        // system may change in the meantime.
        if (!OutputTarget::plan (output.path, error, what))
            return fileError (error);
    }

    for (const auto& output : outputs)
    {
        juce::String error;
        if (output.audio || output.role == "--generate-demo")
            if (!outputFormatFor (output.path, error))
                return usageError (error);
        // Devices and standard output have no extension to go by, so the .png rule is only for
        // names that become files.
        if ((output.role == "--plot" || output.role == "--editor-png") && !isStreamTarget (output.path) &&
            !fileFromArgument (output.path).hasFileExtension ("png"))
            return usageError (output.role + " writes PNG images: name it .png, not " + quoted (output.path));
    }
    return {};
}

Failure writeDemo (const juce::String& path, PendingOutputs& pending)
{
    constexpr double demoRate = 48000.0;
    std::unique_ptr<OutputTarget> target;
    if (auto failure = openTarget (path, target))
        return failure;

    juce::String error;
    const auto demo = generateDemoSignal (demoRate);
    // Used below without a test, because checkFileArguments() has already refused a demo name with
    // no output format.
    const auto format = outputFormatFor (path, error);
    // The demo is complete in memory, so its sample count serves as both the exact length and the
    // upper limit.
    auto writer = createAudioOutput (*target, *format, demo.getNumChannels(), demoRate, RenderOptions::Bits::int24,
                                     demo.getNumSamples(), demo.getNumSamples(), error);
    if (writer == nullptr)
        return fileError (error);
    // The writer must finish before the target joins the list, or a commit could move an
    // incomplete file into place.
    if (!writer->write (demo, demo.getNumSamples()) || !writer->finish())
        return fileError ("cannot write " + quoted (target->describe()) + ": " + target->getStream().getError());
    pending.targets.push_back (std::move (target));
    return {};
}

Failure savePreset (QuorvaneSpaceAudioProcessor& processor, const juce::String& path, PendingOutputs& pending)
{
    std::unique_ptr<OutputTarget> target;
    if (auto failure = openTarget (presetTarget (path), target, "preset file "))
        return failure;
    const auto xml = VozizState::createStateTree (processor).createXml();
    // createXml() gives null for an invalid tree.
    if (xml == nullptr)
        return fileError ("cannot write preset file " + quoted (target->describe()) + ": the state is empty");
    xml->writeTo (target->getStream(), juce::XmlElement::TextFormat());
    if (target->getStream().getError().isNotEmpty())
        return fileError ("cannot write preset file " + quoted (target->describe()) + ": " +
                          target->getStream().getError());
    pending.targets.push_back (std::move (target));
    return {};
}

// When the writer fails but the stream has no error of its own, the message names the size limit
// of AIFF as the cause.
juce::String describeWriteFailure (OutputTarget& target)
{
    const auto& reason = target.getStream().getError();
    return "cannot write " + quoted (target.describe()) + ": " +
           (reason.isNotEmpty() ? reason : juce::String ("AIFF holds at most 4 GB; write WAV or FLAC"));
}

// Puts its targets into the list only after everything has been written; an earlier return
// destroys them and their temporary files. The summary is also filled last, so it stays empty on
// failure.
Failure render (QuorvaneSpaceAudioProcessor& processor, const RenderOptions& options, const Job& job,
                PendingOutputs& pending, juce::String& summary)
{
    juce::String error;
    const auto format = outputFormatFor (job.output, error);
    if (!format)
        return usageError (error);
    // Outputs in a folder were skipped by the earlier check, so this is where they are first
    // tested, before the input is opened.
    if (!OutputTarget::plan (job.output, error))
        return fileError (error);

    auto input = openAudioInput (job.input, error);
    if (input == nullptr)
        return fileError (error);

    const auto rate = input->getSampleRate();
    const auto channels = input->getNumChannels();
    // At 48000 Hz a tail of 2.5 s is 120000 frames. For an automatic tail this is the longest it
    // may get, not its real length.
    const auto tailFrames =
        (juce::int64) std::llround ((options.autoTail ? maxAutoTailSeconds : options.tailSeconds) * rate);
    // The exact output length and its upper limit, both empty when the input's length is unknown.
    // With 480000 input frames at 48000 Hz and a fixed tail of 2 s both are 576000; an automatic
    // tail sets only the limit.
    std::optional<juce::int64> expected, most;
    if (const auto length = input->getLength())
    {
        most = *length + tailFrames;
        if (!options.autoTail)
            expected = most;
    }
    // A header written up front has to be right: only a regular file's length is certain.
    if (!input->isLengthCertain())
        expected.reset();

    std::unique_ptr<OutputTarget> target;
    if (auto failure = openTarget (job.output, target))
        return failure;
    auto writer = createAudioOutput (*target, *format, channels, rate, options.bits, expected, most, error);
    if (writer == nullptr)
        return fileError (error);

    // Both exist or neither does, so testing plotInput is enough below. They gather the signal
    // during the render because the blocks are not kept.
    std::optional<PlotSignal> plotInput, plotOutput;
    if (options.plotFile.isNotEmpty())
    {
        plotInput.emplace();
        plotOutput.emplace();
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    RenderResult result;
    {
        // The enclosing block ends the bar's life, and so clears its line, before errors or
        // warnings are printed.
        ProgressBar bar (!options.quiet);
        RenderCallbacks callbacks;
        if (plotInput)
            callbacks.onInput = [&] (const juce::AudioBuffer<float>& block, int frames)
            { plotInput->add (block, frames); };
        callbacks.onOutput = [&] (const juce::AudioBuffer<float>& block, int frames)
        {
            if (plotOutput)
                plotOutput->add (block, frames);
            // The writer's result goes back to renderStream(), and a stopped render is reported
            // below as a write failure.
            return writer->write (block, frames);
        };
        callbacks.onProgress = [&bar] (std::optional<double> fraction, double tail) { bar.update (fraction, tail); };
        RenderSettings settings { options.blockSize, options.bpm, options.tailSeconds, options.autoTail, {} };
        for (const auto& timed : options.timedSettings)
            settings.changes.push_back ({ timed.seconds, timed.setting.id, timed.setting.value });
        result = renderStream (processor, *input, settings, callbacks);
    }
    if (result.error.isNotEmpty())
        return fileError (result.error);
    // finish() is not called after a stopped render. The stream is tested once more below because
    // finishing may itself write.
    if (result.stopped || !writer->finish())
        return fileError (describeWriteFailure (*target));
    if (target->getStream().getError().isNotEmpty())
        return fileError (describeWriteFailure (*target));
    // Taken before the plot is drawn, so the time in the summary covers only rendering and writing
    // the audio.
    const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    if (plotInput)
    {
        std::unique_ptr<OutputTarget> plot;
        if (auto failure = openTarget (options.plotFile, plot, "plot "))
            return failure;
        const auto image = drawRenderPlot (*plotInput, *plotOutput, rate,
                                           "Quorvane Voziz: " + fileFromArgument (job.output).getFileName());
        juce::PNGImageFormat png;
        if (!png.writeImageToStream (image, plot->getStream()) || plot->getStream().getError().isNotEmpty())
            return fileError ("cannot write plot " + quoted (plot->describe()) + ": " + plot->getStream().getError());
        pending.targets.push_back (std::move (plot));
    }
    // The audio goes in front of the plot, so if it cannot be committed, commitAll() stops before
    // replacing an old plot.
    pending.targets.insert (pending.targets.begin(), std::move (target));

    if (auto warning = input->getWarning(); warning.isNotEmpty())
        printWarning (warning);
    if (result.tailCutWhileLoud)
        printWarning ("the automatic tail was cut at its " + juce::String ((int) maxAutoTailSeconds) +
                      " s limit while still above -90 dBFS; give --tail SECONDS for a longer one");

    // 576000 output frames at 48000 Hz show as 12.00 s; with 480000 input frames the tail shows as
    // 2.00 s.
    const auto seconds = (double) result.outputFrames / rate;
    summary << (job.output == "-" ? juce::String ("standard output") : fileFromArgument (job.output).getFullPathName())
            << ": " << channels << " ch, " << rate << " Hz, " << juce::String (seconds, 2) << " s (tail "
            << juce::String ((double) (result.outputFrames - result.inputFrames) / rate, 2) << " s), peak "
            << juce::String (juce::Decibels::gainToDecibels (result.peak), 1) << " dBFS, rendered in "
            << juce::String (elapsedSeconds, 2) << " s";
    return {};
}

// The window as the settings make it look, after the first seconds of `input` when one is given
// (standard input has been read already and is not played again).
Failure writeEditorPicture (const RenderOptions& options, const juce::String& input, PendingOutputs& pending)
{
    constexpr double playedSeconds = 6.0;
    // A new processor, so that nothing left over from the render shows in the picture.
    auto processor = std::make_unique<QuorvaneSpaceAudioProcessor>();
    if (auto failure = applySettings (*processor, options))
        return failure;

    std::unique_ptr<AudioInput> audio;
    if (input.isNotEmpty() && input != "-")
    {
        juce::String error;
        audio = openAudioInput (input, error);
        if (audio == nullptr)
            return fileError (error);
    }

    // Only the block size and tempo are handed on; the tail and the timed changes keep their
    // defaults.
    RenderSettings settings;
    settings.blockSize = options.blockSize;
    settings.bpm = options.bpm;
    juce::String error;
    const auto image =
        paintEditorPicture (*processor, audio.get(), settings, playedSeconds, (float) options.editorScale, error);
    if (!image.isValid())
        return fileError ("cannot paint the editor: " + error);

    // Opened after painting has worked, so a failed picture creates no temporary file.
    std::unique_ptr<OutputTarget> target;
    if (auto failure = openTarget (options.editorPngFile, target, "editor picture "))
        return failure;
    juce::PNGImageFormat png;
    if (!png.writeImageToStream (image, target->getStream()) || target->getStream().getError().isNotEmpty())
        return fileError ("cannot write editor picture " + quoted (target->describe()) + ": " +
                          target->getStream().getError());
    pending.targets.push_back (std::move (target));
    return {};
}

int availableCores()
{
    // The affinity mask counts the cores this process may use: pinned to 4 of 16 cores, it gives
    // 4. The fallback may report 0 when the count is unknown, hence the lower bound of 1.
    cpu_set_t set;
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return juce::jmax (1, CPU_COUNT (&set));
    return juce::jmax (1, (int) std::thread::hardware_concurrency());
}

// Several inputs rendered on worker threads, each from its own processor with the same settings
// and committed on its own, so each output is what a render of that input alone gives. One
// input's failure does not stop the others; messages and summaries come out in input order.
int renderBatch (const RenderOptions& options, const std::vector<Job>& jobs, std::ostream& summaries)
{
    struct Outcome
    {
        bool done = false;
        Failure failure;
        juce::String summary;
        juce::StringArray messages;
    };
    // Sized before the threads start, so a worker can store its result by index without the vector
    // ever moving.
    std::vector<Outcome> outcomes (jobs.size());
    std::mutex mutex;
    std::condition_variable finished;
    // Hands out the inputs: the atomic increment gives each index to one worker, and an index past
    // the last job ends that worker's loop.
    std::atomic<size_t> next { 0 };

    const auto work = [&]
    {
        for (size_t i = next++; i < jobs.size(); i = next++)
        {
            Outcome outcome;
            // Points into this loop turn's own outcome, so it has to be reset before the outcome
            // is moved away below. While it is set, render() also draws no progress bar.
            heldMessages = &outcome.messages;
            auto processor = std::make_unique<QuorvaneSpaceAudioProcessor>();
            auto failure = applySettings (*processor, options);
            if (!failure)
            {
                // The list ends with this block, so after a failure the temporary files are gone
                // before the outcome is handed over.
                PendingOutputs rendered;
                failure = render (*processor, options, jobs[i], rendered, outcome.summary);
                if (!failure)
                    failure = rendered.commitAll();
            }
            heldMessages = nullptr;
            outcome.failure = failure;
            outcome.done = true;
            {
                // The printing thread reads the outcomes under the same lock, so it sees either
                // nothing or a complete result.
                const std::lock_guard<std::mutex> lock (mutex);
                outcomes[i] = std::move (outcome);
            }
            finished.notify_all();
        }
    };

    // Never more workers than inputs: 3 inputs on 8 cores start 3 threads. A job count below 1 is
    // raised to 1.
    const auto workers = juce::jlimit (1, (int) jobs.size(), options.jobs.value_or (availableCores()));
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i)
        threads.emplace_back (work);

    // Each input's result is printed once it and all before it are done.
    int status = ExitStatus::success;
    juce::StringArray failed;
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        std::unique_lock<std::mutex> lock (mutex);
        // Testing the flag also covers an input that finished before this wait began. A later
        // input that is done early stays in its slot until its turn.
        finished.wait (lock, [&] { return outcomes[i].done; });
        // The result is moved out and the lock released before printing, so a slow terminal does
        // not hold up the workers.
        const auto outcome = std::move (outcomes[i]);
        lock.unlock();
        for (const auto& line : outcome.messages)
            std::cerr << line << std::endl;
        if (outcome.failure)
        {
            printError (quoted (jobs[i].input) + ": " + outcome.failure.message);
            // The batch returns the largest status among its inputs, so a later success cannot
            // hide an earlier failure.
            status = juce::jmax (status, outcome.failure.status);
            failed.add (jobs[i].input);
        }
        else if (!options.quiet)
            summaries << outcome.summary << std::endl;
    }
    // The threads use this function's locals by reference, so they must end before it returns;
    // destroying a thread that was not joined would end the program.
    for (auto& thread : threads)
        thread.join();

    if (!failed.isEmpty())
        printError (juce::String (failed.size()) + " of " + juce::String ((int) jobs.size()) +
                    " inputs failed: " + quoted (failed));
    return status;
}

// When one output goes to standard output, the summaries move to standard error so that they do
// not mix with its data.
bool usesStandardOutput (const RenderOptions& options)
{
    return options.output == "-" || options.plotFile == "-" || options.savePresetFile == "-" ||
           options.generateDemoFile == "-" || options.editorPngFile == "-";
}
} // namespace

int runRenderCommand (const RenderOptions& options)
{
    if (options.showHelp)
    {
        std::cout << renderUsage();
        return ExitStatus::success;
    }
    if (options.showVersion)
    {
        std::cout << renderVersion() << std::endl;
        return ExitStatus::success;
    }

    const auto jobs = jobsFor (options);
    // Runs before a processor is built or anything is written, so a wrong command line leaves no
    // trace on disk.
    if (auto failure = checkFileArguments (options, jobs))
    {
        printError (failure.message);
        return failure.status;
    }

    auto processor = std::make_unique<QuorvaneSpaceAudioProcessor>();
    if (options.listParams)
        std::cout << listParameters (*processor);
    if (options.listPresets)
        std::cout << listPresets (*processor, UserPresets::folderPath());

    PendingOutputs pending;
    auto& summaries = usesStandardOutput (options) ? std::cerr : std::cout;
    // Returning through here destroys the pending list, which removes the temporary files of
    // outputs not yet committed.
    const auto finish = [&] (Failure failure)
    {
        printError (failure.message);
        return failure.status;
    };

    // The demo is still a temporary file until the commit at the end, so it does not appear under
    // its final name if a later step fails.
    if (options.generateDemoFile.isNotEmpty())
        if (auto failure = writeDemo (options.generateDemoFile, pending))
            return finish (failure);

    // Done for a batch too, though its workers build their own processors: a wrong preset or
    // setting is then reported once, before any thread starts, and not once per input.
    if (auto failure = applySettings (*processor, options))
        return finish (failure);

    if (options.outputFolder.isNotEmpty())
    {
        std::error_code error;
        std::filesystem::create_directories (fileFromArgument (options.outputFolder).getFullPathName().toStdString(),
                                             error);
        // Asks whether the folder is there now instead of using the result of
        // create_directories(), which is false without an error when the folder already existed.
        if (!fileFromArgument (options.outputFolder).isDirectory())
            return finish (fileError ("cannot write into " + quoted (options.outputFolder) + ": " +
                                      (error ? juce::String (error.message()) : juce::String ("it is not a folder"))));
    }

    int status = ExitStatus::success;
    juce::StringArray summariesAfterCommit;
    // The batch has committed its outputs by the time it returns. Failed inputs do not end the
    // run: the preset and picture below are still written and the status is kept for the end. This
    // function's own processor has then played nothing and holds just the settings.
    if (jobs.size() > 1)
        status = renderBatch (options, jobs, summaries);
    else if (jobs.size() == 1)
    {
        juce::String summary;
        // Collected apart and then appended, so the commit order is demo, audio, plot, preset,
        // editor picture.
        PendingOutputs rendered;
        if (auto failure = render (*processor, options, jobs.front(), rendered, summary))
            return finish (failure);
        for (auto& target : rendered.targets)
            pending.targets.push_back (std::move (target));
        // Held back until the commit has worked, so a summary is not printed for a file that never
        // got its name.
        if (!options.quiet)
            summariesAfterCommit.add (summary);
    }

    // Saved after the render so that what is stored is exactly what was heard.
    if (options.savePresetFile.isNotEmpty())
        if (auto failure = savePreset (*processor, options.savePresetFile, pending))
            return finish (failure);

    // Of several inputs the picture plays only the first. An empty name means that no audio is
    // played.
    if (options.editorPngFile.isNotEmpty())
        if (auto failure = writeEditorPicture (options, jobs.empty() ? juce::String() : jobs.front().input, pending))
            return finish (failure);

    if (auto failure = pending.commitAll())
        return finish (failure);
    for (const auto& summary : summariesAfterCommit)
        summaries << summary << std::endl;
    // Still carries a batch's failure, even when the steps after it succeeded.
    return status;
}
