/*
 * Loads the built plug-in bundles for the host tests, checks that the loaded code is really
 * theirs, and supplies the helpers that drive an instance and fetch reference output. The search
 * paths must be isolated before an Environment is constructed; load() then reaches that object
 * through its static pointer. Each creation ends in a check that walks the process's loaded
 * modules and compares files by identity. The parameter helpers translate between plain values and
 * what each format's host expects. Reference audio and texts come from a separate program, started
 * as a child process, that hands its results back through files in a scratch folder.
 */
#include "HostFixture.h"

#include "ReferenceCases.h"

#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VozizHost
{
namespace
{
using FileIdentity = std::pair<dev_t, ino_t>;

// Device and inode together identify a file, and stat follows symbolic links, so two different
// spellings of one path compare equal. On failure `identity` is left untouched.
bool identityOf (const std::string& path, FileIdentity& identity)
{
    struct stat info;
    if (stat (path.c_str(), &info) != 0)
        return false;
    identity = { info.st_dev, info.st_ino };
    return true;
}

// Callback for dl_iterate_phdr, with `names` carrying the result vector. Entries without a name,
// as glibc reports the main program, are skipped because they could not be reopened by path.
int collectModuleName (dl_phdr_info* info, size_t, void* names)
{
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0)
        static_cast<std::vector<std::string>*> (names)->push_back (info->dlpi_name);
    // Any non-zero value would end the iteration early.
    return 0;
}

// Every loaded module that itself defines `symbol` (not one of its dependencies).
std::vector<std::string> modulesDefining (const char* symbol)
{
    std::vector<std::string> names, defining;
    dl_iterate_phdr (collectModuleName, &names);
    for (const auto& name : names)
    {
        // RTLD_NOLOAD yields a handle only for a module already resident, so the check cannot
        // itself load what it is looking for. A successful call still adds a reference, which the
        // dlclose below gives back.
        auto* handle = dlopen (name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle == nullptr)
            continue;
        Dl_info where {};
        // dlsym on a handle also searches the module's dependencies, so dladdr is asked which file
        // the address lies in, and only a match with the module's own name counts.
        if (auto* address = dlsym (handle, symbol); address != nullptr && dladdr (address, &where) != 0 &&
                                                    where.dli_fname != nullptr && name == where.dli_fname)
            defining.push_back (name);
        dlclose (handle);
    }
    return defining;
}
} // namespace

std::string isolateSearchPaths()
{
    const char* tmp = std::getenv ("TMPDIR");
    std::string pattern = std::string (tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/voziz-host-home-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so from here on `pattern` holds the real folder name.
    if (mkdtemp (pattern.data()) == nullptr)
        return {};

    // An X server reached through the user's own authority file keeps being reachable.
    if (std::getenv ("XAUTHORITY") == nullptr)
        if (const char* home = std::getenv ("HOME"))
            if (const auto authority = std::string (home) + "/.Xauthority"; access (authority.c_str(), R_OK) == 0)
                setenv ("XAUTHORITY", authority.c_str(), 1);

    // Must follow the XAUTHORITY step, which still needs the user's real HOME.
    setenv ("HOME", pattern.c_str(), 1);
    for (const char* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        setenv (variable, (pattern + "/" + variable).c_str(), 1);
    setenv ("LV2_PATH", juce::File (VOZIZ_LV2_BUNDLE).getParentDirectory().getFullPathName().toRawUTF8(), 1);
    unsetenv ("VST3_PATH");
    return pattern;
}

const char* builtBinary (Format format)
{
    return format == Format::vst3 ? VOZIZ_VST3_BINARY : VOZIZ_LV2_BINARY;
}

std::string whyNotTheBuiltBinary (Format format)
{
    const auto found = modulesDefining (format == Format::vst3 ? "GetPluginFactory" : "lv2_descriptor");
    FileIdentity built {}, loaded {};
    // The size test comes first because found[0] exists only then. No module, or a second one with
    // the same entry point, is a failure even if the built binary is among them.
    if (found.size() == 1 && identityOf (builtBinary (format), built) && identityOf (found[0], loaded) &&
        built == loaded)
        return {};

    std::string why = std::string ("the ") + formatName (format) + " host did not load " + builtBinary (format) +
                      " alone; modules with its entry point:";
    for (const auto& name : found)
        why += " \"" + name + "\"";
    return why;
}

// Set by the constructor and cleared by the destructor, so only one Environment should exist at a
// time.
Environment* Environment::instance = nullptr;

const char* formatName (Format format)
{
    return format == Format::vst3 ? "VST3" : "LV2";
}

Environment::Environment()
{
    instance = this;
}

Environment::~Environment()
{
    instance = nullptr;
}

std::unique_ptr<juce::AudioPluginInstance> Environment::create (Format format, double sampleRate, int blockSize,
                                                                juce::String* error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::AudioPluginFormat* chosen = &vst3;
    if (format == Format::vst3)
    {
        // The bundle is two folders above the binary: <name>.vst3/Contents/<architecture>/
        const auto bundle = juce::File (VOZIZ_VST3_BINARY_FOLDER).getParentDirectory().getParentDirectory();
        vst3.findAllTypesForFile (found, bundle.getFullPathName());
    }
    else
    {
        chosen = &lv2;
        // The folder scan runs once per Environment; later LV2 creations go straight to the lookup
        // by URI.
        if (!lv2BundleLoaded)
        {
            // Loads every bundle in the folder into the format's world, ours among them.
            lv2.searchPathsForPlugins (
                juce::FileSearchPath (juce::File (VOZIZ_LV2_BUNDLE).getParentDirectory().getFullPathName()), false,
                false);
            lv2BundleLoaded = true;
        }
        lv2.findAllTypesForFile (found, VOZIZ_LV2_URI);
    }

    if (found.isEmpty())
    {
        if (error != nullptr)
            *error = "no plug-in found";
        return nullptr;
    }

    juce::String message;
    auto plugin = chosen->createInstanceFromDescription (*found[0], sampleRate, blockSize, message);
    if (error != nullptr)
        *error = message;

    // Whatever found it, the instance must run the code just built.
    if (plugin != nullptr)
        if (const auto why = whyNotTheBuiltBinary (format); !why.empty())
        {
            // The check can only run once an instance exists, since creating it is what loads the
            // module. A mismatch fails the running test and also returns null, which destroys the
            // instance.
            ADD_FAILURE() << why;
            if (error != nullptr)
                *error = why;
            return nullptr;
        }
    return plugin;
}

std::unique_ptr<juce::AudioPluginInstance> load (Format format, double sampleRate, int blockSize)
{
    if (Environment::instance == nullptr)
        return nullptr;
    return Environment::instance->create (format, sampleRate, blockSize);
}

// Any count other than 1 is treated as stereo. The result tells whether the plug-in accepted the
// layout.
bool setChannels (juce::AudioPluginInstance& plugin, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return plugin.setBusesLayout (layout);
}

float hostedValueForPlain (Format format, int index, float plain)
{
    const auto& r = VozizReference::ranges[(size_t) index];
    // For a range of 20 to 220, a plain 70 becomes 50 / 200 = 0.25. Nothing is clamped here, so
    // `plain` must lie within the range.
    if (format == Format::lv2)
        return (plain - r.start) / (r.end - r.start); // LV2 ports carry plain values over a linear range
    return VozizReference::rangeOf ((size_t) index).convertTo0to1 (plain);
}

juce::AudioProcessorParameter* parameterAt (Format format, juce::AudioPluginInstance& plugin, int index)
{
    const auto& parameters = plugin.getParameters();
    if (format == Format::vst3)
        return index < parameters.size() ? parameters[index] : nullptr;
    for (auto* parameter : parameters)
        if (parameter->getName (64) == VozizReference::names[(size_t) index])
            return parameter;
    return nullptr;
}

void setRandomLegal (Format format, juce::AudioPluginInstance& plugin, juce::Random& r)
{
    for (int i = 0; i < numPluginParameters; ++i)
    {
        const auto& range = VozizReference::ranges[(size_t) i];
        // Rounding absorbs float error in the division: a range of 0 to 1 with interval 0.01 gives
        // 100 steps, and nextInt (101) then picks 0 to 100, so both ends can occur. The jmin stops
        // the last step from overshooting the end. The interval must not be zero.
        const auto steps = (int) std::round ((range.end - range.start) / range.interval);
        const auto plain = juce::jmin (range.end, range.start + (float) r.nextInt (steps + 1) * range.interval);
        if (auto* parameter = parameterAt (format, plugin, i))
            parameter->setValueNotifyingHost (hostedValueForPlain (format, i, plain));
    }
}

// Calls processBlock itself, so no other thread may be processing the plug-in meanwhile, and it
// must run on the message thread. The four rounds dispatch messages for about 160 ms in total.
void settle (juce::AudioPluginInstance& plugin)
{
    // Changes travel through the format's message-thread timers in both directions: give them
    // a few rounds of processing and dispatching.
    juce::AudioBuffer<float> block (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                    64);
    juce::MidiBuffer midi;
    for (int round = 0; round < 4; ++round)
    {
        // processBlock writes its output into the same buffer, so it is silenced again before each
        // round.
        block.clear();
        plugin.processBlock (block, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
    }
}

void processInBlocks (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, buffer.getNumSamples() - start);
        // This buffer refers to the caller's samples instead of copying them, which makes the
        // processing in place. With 1000 samples and a block size of 512 the blocks are 512 and
        // 488 long. `blockSize` must be positive or the loop would not advance.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        plugin.processBlock (block, midi);
    }
}

::testing::AssertionResult finiteAndBounded (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto y = buffer.getSample (ch, i);
            // A NaN compares false with everything, so the magnitude test alone would let it
            // through. Exactly 1.0 already fails.
            if (!std::isfinite (y) || std::abs (y) >= 1.0f)
                return ::testing::AssertionFailure() << "sample " << i << " of channel " << ch << " is " << y;
        }
    return ::testing::AssertionSuccess();
}

namespace
{
bool runReference (const juce::StringArray& arguments)
{
    juce::StringArray command { VOZIZ_REFERENCE_PROGRAM };
    command.addArray (arguments);
    juce::ChildProcess child;
    if (!child.start (command, 0))
        return false;
    // Waits at most two minutes; the exit code is read only once the program has finished.
    return child.waitForProcessToFinish (120000) && child.getExitCode() == 0;
}

juce::File scratchFolder()
{
    // The static name is chosen once per process, so every call returns the same folder, while
    // time and random number keep separate runs apart.
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("voziz-host-" + juce::String (juce::Time::currentTimeMillis()) + "-" +
                                                  juce::String (juce::Random::getSystemRandom().nextInt()));
    folder.createDirectory();
    return folder;
}
} // namespace

juce::AudioBuffer<float> renderReference (Format format, double rate, int blockSize, int numChannels, int setting)
{
    const auto folder = scratchFolder();
    if (!runReference ({ "render", folder.getFullPathName(), juce::String (rate), juce::String (blockSize),
                         juce::String (numChannels), juce::String (setting),
                         format == Format::vst3 ? "before" : "after" }))
        return {};

    const auto file = VozizReference::outputFile (folder, rate, blockSize, numChannels, setting);
    juce::MemoryBlock data;
    const auto length = VozizReference::renderLength (rate);
    // The size must match exactly, so a short file is rejected before the copies below could read
    // past its end.
    if (!file.loadFileAsData (data) || data.getSize() != (size_t) (length * numChannels) * sizeof (float))
        return {};
    file.deleteFile();

    juce::AudioBuffer<float> output (numChannels, length);
    // Channels are stored one after the other, not interleaved: with a length of 1000, channel 1
    // starts at float 1000.
    for (int ch = 0; ch < numChannels; ++ch)
        std::memcpy (output.getWritePointer (ch),
                     static_cast<const float*> (data.getData()) + (size_t) ch * (size_t) length,
                     (size_t) length * sizeof (float));
    return output;
}

juce::StringArray referenceTexts (const juce::Array<float>& normalisedValues)
{
    const auto file = scratchFolder().getChildFile ("texts.txt");
    juce::StringArray arguments { "texts", file.getFullPathName() };
    for (auto v : normalisedValues)
        arguments.add (juce::String (v, 9));
    if (!runReference (arguments))
        return {};
    juce::StringArray lines;
    file.readLines (lines);
    file.deleteFile();
    // Drops only truly empty lines and keeps those made of spaces, because callers find a text by
    // its position: parameter index times the number of values, plus the value's index.
    lines.removeEmptyStrings (false);
    return lines;
}
} // namespace VozizHost
