#include "EditorDisplay.h"
#include "HostFixture.h"
#include "ReferenceCases.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

using namespace VozizHost;

namespace
{
struct ExpectedParameter
{
    const char* name;
    const char* defaultText;
};

constexpr std::array<ExpectedParameter, numPluginParameters> expectedParameters { {
    { "Mix", "30 %" },          { "Drive", "0 %" },     { "Width", "100 %" },    { "Time", "1/4" },
    { "Feedback", "0 %" },      { "D-Mix", "0 %" },     { "Low Cut", "20 Hz" },  { "High Cut", "20.0 kHz" },
    { "Room Size", "50 %" },    { "Damping", "50 %" },  { "Routing", "Serial" }, { "Ping-Pong", "Off" },
    { "Pre-Delay", "0 ms" },    { "Ducking", "0 %" },   { "Kill Dry", "Off" },   { "Time Mode", "Sync" },
    { "Delay Time", "375 ms" }, { "Feel", "Straight" }, { "Wow", "0 %" },        { "Flutter", "0 %" },
    { "Clear", "Off" },         { "Bypass", "Off" },    { "Freeze", "Off" },
} };

bool isChoice (int index)
{
    return index == 3 || index == 10 || index == 15 || index == 17;
}

// The factory programs as plain values in parameter order.
struct ExpectedProgram
{
    const char* name;
    std::array<float, numPluginParameters> values;
};

// clang-format off
const std::array<ExpectedProgram, 8> expectedPrograms { {
    //                   wet    drive width sync fb    dmix  lowcut highcut size  damp  rout pp    pre    duck  kill mode ms feel wow flut clr byp frz
    { "Default",       { 0.3f,  0.0f, 1.0f, 4,  0.0f,  0.0f,  20,   20000, 0.5f, 0.5f,  0,   0,    0,    0.0f, 0, 0, 375, 0, 0, 0, 0, 0, 0 } },
    { "Voziz Echo",    { 0.42f, 0.15f, 0.9f, 5, 0.48f, 0.35f, 120,  9000,  0.55f, 0.35f, 0,  1,    18,   0.15f, 0, 0, 375, 0, 0, 0, 0, 0, 0 } },
    { "Deep Analog",   { 0.55f, 0.6f, 1.0f, 3,  0.22f, 0.2f,  35,   7500,  0.62f, 0.45f, 0,  0,    12,   0.1f, 0, 0, 375, 0, 0, 0, 0, 0, 0 } },
    { "Dub Techno",    { 0.48f, 0.35f, 0.75f, 4, 0.72f, 0.45f, 90,  6000,  0.78f, 0.6f, 0,   1,    24,   0.3f, 0, 0, 375, 0, 0, 0, 0, 0, 0 } },
    { "Dirty Room",    { 0.38f, 0.85f, 0.65f, 2, 0.15f, 0.25f, 200, 5200,  0.25f, 0.8f, 0,   0,    8,    0.05f, 0, 0, 375, 0, 0, 0, 0, 0, 0 } },
    { "Massive Voziz", { 0.68f, 0.2f, 1.0f, 6,  0.65f, 0.5f,  60,   12000, 0.92f, 0.25f, 1,  1,    45,   0.2f, 0, 0, 375, 0, 0, 0, 0, 0, 0 } },
    { "Submerged Pad", { 0.62f, 0.28f, 1.0f, 6, 0.68f, 0.42f, 85,   4200,  0.94f, 0.62f, 0,  1,    65,   0.25f, 0, 0, 375, 0, 0, 0, 0, 0, 0 } },
    { "Infinite Drift",{ 0.72f, 0.12f, 1.0f, 7, 0.78f, 0.55f, 110,  8800,  0.98f, 0.22f, 1,  1,    95,   0.35f, 0, 0, 375, 0, 0, 0, 0, 0, 0 } },
} };
// clang-format on

float plainOf (Format format, int index, float hostedValue)
{
    const auto& r = VozizReference::ranges[(size_t) index];
    if (format == Format::lv2)
        return r.start + hostedValue * (r.end - r.start);
    return VozizReference::rangeOf ((size_t) index).convertFrom0to1 (hostedValue);
}

// A fresh instance restored from the plug-in's saved state.
std::unique_ptr<juce::AudioPluginInstance> throughSavedState (Format format, juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    auto copy = load (format);
    if (copy != nullptr)
    {
        copy->setStateInformation (state.getData(), (int) state.getSize());
        settle (*copy);
    }
    return copy;
}

juce::AudioProcessor::BusesLayout layoutOf (juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

TEST_P (HostFormatTest, IdentityLayoutsLatencyAndTail)
{
    EXPECT_EQ (plugin->getName(), "Quorvane Voziz");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
    // The LV2 bundle declares fixed stereo ports: mono exists only where the format can negotiate it.
    EXPECT_EQ (plugin->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())), GetParam() == Format::vst3);
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layoutOf (Set::quadraphonic(), Set::quadraphonic())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layoutOf (Set::create5point1(), Set::create5point1())));

    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 0);

    // LV2 has no tail report: JUCE's LV2 host always answers 0.
    const auto activeTail = GetParam() == Format::vst3 ? 40.0 : 0.0;
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), activeTail);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 512; ++i)
        block.setSample (0, i, 0.5f), block.setSample (1, i, -0.5f);
    plugin->processBlock (block, midi);

    bool idle = false;
    for (int b = 0; b < 48000 * 30 / 512 && !idle; ++b)
    {
        block.clear();
        plugin->processBlock (block, midi);
        idle = plugin->getTailLengthSeconds() == 0.0 && block.getMagnitude (0, 512) == 0.0f;
    }
    EXPECT_TRUE (idle) << "no idle tail after 30 s of silence";
    if (GetParam() == Format::vst3)
    {
        EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 0.0);
    }
    plugin->releaseResources();
}

// The host's own bypass switch is "bypass": a fade, then the input exactly, loud as it is.
TEST_P (HostFormatTest, TheHostsBypassIsThePluginsOwn)
{
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    // The LV2 bundle's is its enabled port, which JUCE's LV2 host turns into a bypass.
    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ (bypass->getName (64), "Bypass");
    }

    plugin->prepareToPlay (48000.0, 512);
    bypass->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> audio (2, 48000 / 4), input (2, 48000 / 4);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            input.setSample (ch, i, 1.3f * std::sin (0.05f * (float) i + (float) ch));
    audio.makeCopyOf (input);
    processInBlocks (*plugin, audio, 512);
    // 20 ms of fade, and the block the switch may have waited for.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 960 + 512; i < audio.getNumSamples(); ++i)
            ASSERT_EQ (audio.getSample (ch, i), input.getSample (ch, i)) << ch << " at " << i;
    plugin->releaseResources();
}

TEST_P (HostFormatTest, ParametersWithNamesDefaultsAndTexts)
{
    const auto format = GetParam();
    const auto& parameters = plugin->getParameters();
    ASSERT_GE (parameters.size(), numPluginParameters);

    for (int i = 0; i < numPluginParameters; ++i)
    {
        SCOPED_TRACE (expectedParameters[(size_t) i].name);
        auto* parameter = parameterAt (format, *plugin, i);
        ASSERT_NE (parameter, nullptr);
        // Index order holds where the format keeps it (VST3); the LV2 host sorts by URI.
        if (format == Format::vst3)
        {
            EXPECT_EQ (parameters[i]->getName (64), expectedParameters[(size_t) i].name);
        }
        const auto expectedDefault = hostedValueForPlain (format, i, VozizReference::settings[0][(size_t) i]);
        EXPECT_NEAR (parameter->getDefaultValue(), expectedDefault, 1.0e-6f);
        EXPECT_NEAR (parameter->getValue(), expectedDefault, 1.0e-6f);
        // LV2 carries no text function: only the choices' labels reach the host.
        if (format == Format::vst3 || isChoice (i))
        {
            EXPECT_EQ (parameter->getCurrentValueAsText(), expectedParameters[(size_t) i].defaultText);
        }
    }

    // Anything else is the format's own (a bypass, VST3's program switch), never ours.
    for (auto* parameter : parameters)
    {
        const auto name = parameter->getName (64);
        const auto ours = std::any_of (VozizReference::names.begin(), VozizReference::names.end(),
                                       [&name] (const char* ourName) { return name == ourName; });
        EXPECT_TRUE (ours || name.containsIgnoreCase ("bypass") || name.containsIgnoreCase ("program")) << name;
    }
}

TEST_P (HostFormatTest, SetValuesReadBackTheProcessorsTexts)
{
    const auto format = GetParam();
    const juce::Array<float> values { 0.0f, 0.1234f, 0.25f, 0.5f, 0.777f, 1.0f };
    const auto reference = referenceTexts (values);
    ASSERT_EQ (reference.size(), numPluginParameters * values.size()) << "reference program failed";

    for (int i = 0; i < numPluginParameters; ++i)
    {
        if (format == Format::lv2 && !isChoice (i))
            continue;
        auto* parameter = parameterAt (format, *plugin, i);
        ASSERT_NE (parameter, nullptr);
        for (int v = 0; v < values.size(); ++v)
        {
            // The processor's normalised value, as this format's hosted parameter expresses it.
            const auto plain = VozizReference::rangeOf ((size_t) i).convertFrom0to1 (values[v]);
            parameter->setValueNotifyingHost (hostedValueForPlain (format, i, plain));
            EXPECT_EQ (parameter->getCurrentValueAsText(), reference[i * values.size() + v])
                << expectedParameters[(size_t) i].name << " at " << values[v];
        }
    }
}

TEST_P (HostFormatTest, ProgramsByNameSetTheirRows)
{
    const auto format = GetParam();
    ASSERT_EQ (plugin->getNumPrograms(), (int) expectedPrograms.size());

    // The VST3 keeps the program order; LV2 presets come back in the host's (URI) order.
    juce::StringArray names;
    for (int p = 0; p < plugin->getNumPrograms(); ++p)
        names.add (plugin->getProgramName (p));
    for (int p = 0; p < (int) expectedPrograms.size(); ++p)
    {
        if (format == Format::vst3)
        {
            EXPECT_EQ (names[p], expectedPrograms[(size_t) p].name);
        }
        EXPECT_TRUE (names.contains (expectedPrograms[(size_t) p].name)) << expectedPrograms[(size_t) p].name;
    }

    plugin->prepareToPlay (48000.0, 64);
    // Start from a state no program has, so that every value must come from the selection.
    parameterAt (format, *plugin, 14)->setValueNotifyingHost (1.0f);
    settle (*plugin);
    for (int p = (int) expectedPrograms.size() - 1; p >= 0; --p)
    {
        const auto& program = expectedPrograms[(size_t) p];
        SCOPED_TRACE (program.name);
        const auto index = names.indexOf (program.name);
        ASSERT_GE (index, 0);
        plugin->setCurrentProgram (index);
        settle (*plugin);
        EXPECT_EQ (plugin->getCurrentProgram(), index);

        // JUCE's VST3 host keeps showing the old values after a program change (the wrapper does
        // not report the parameter changes a program switch makes), so the values the plug-in
        // really holds are read back through its saved state.
        const auto actual = throughSavedState (format, *plugin);
        ASSERT_NE (actual, nullptr);
        for (int i = 0; i < numPluginParameters; ++i)
        {
            const auto& r = VozizReference::ranges[(size_t) i];
            EXPECT_NEAR (plainOf (format, i, parameterAt (format, *actual, i)->getValue()), program.values[(size_t) i],
                         1.0e-4f * (r.end - r.start))
                << expectedParameters[(size_t) i].name;
        }
    }
}

TEST_P (HostFormatTest, StateRestoresIntoAFreshInstance)
{
    const auto format = GetParam();
    plugin->prepareToPlay (48000.0, 256);
    if (plugin->getNumPrograms() > 5)
        plugin->setCurrentProgram (5);
    settle (*plugin);

    juce::Random r (31);
    setRandomLegal (format, *plugin, r);
    settle (*plugin);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto fresh = load (format);
    ASSERT_NE (fresh, nullptr);
    fresh->prepareToPlay (48000.0, 256);
    fresh->setStateInformation (state.getData(), (int) state.getSize());
    settle (*fresh);

    for (int i = 0; i < numPluginParameters; ++i)
        EXPECT_NEAR (parameterAt (format, *fresh, i)->getValue(), parameterAt (format, *plugin, i)->getValue(), 1.0e-6f)
            << expectedParameters[(size_t) i].name;
    // JUCE's LV2 host remembers the preset it applied itself; a restored LV2 state does not tell it.
    if (format == Format::vst3)
    {
        EXPECT_EQ (fresh->getCurrentProgram(), plugin->getCurrentProgram());
        EXPECT_EQ (fresh->getProgramName (fresh->getCurrentProgram()),
                   plugin->getProgramName (plugin->getCurrentProgram()));
    }
}

// Runs the plug-in on a thread of its own, as a host's audio callback does, until stopped.
class AudioRunner
{
public:
    explicit AudioRunner (juce::AudioPluginInstance& p) : plugin (p), thread ([this] { run(); }) {}
    ~AudioRunner() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);
        while (running)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
            plugin.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    if (!std::isfinite (block.getSample (ch, i)))
                        finite = false;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running { true };
    std::thread thread;
};

// What the host hears from the plug-in: values and gestures of one parameter.
struct GestureRecorder : juce::AudioProcessorListener
{
    explicit GestureRecorder (int watchedIndex) : index (watchedIndex) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override
    {
        if (i == index)
            ++changes;
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override
    {
        if (i == index)
            ++begins;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override
    {
        if (i == index)
            ++ends;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    int index;
    std::atomic<int> changes { 0 }, begins { 0 }, ends { 0 };
};

// Waits, pumping messages, until the window shows what `shows` looks for in its picture.
bool waitForPicture (juce::Component& window, const std::function<bool (const juce::Image&)>& shows,
                     int timeoutMs = 5000)
{
    for (int waited = 0; waited < timeoutMs; waited += 50)
    {
        pumpMessages (50);
        const auto image = grabWindow (window);
        if (image.isValid() && shows (image))
            return true;
    }
    return false;
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Colours of the window at points of its fixed layout (see the editor's own pixel tests).
const juce::Colour windowBackground (0xff090b0f), headerFill (0xff0b0f15), panelFill (0xff10141c);
const juce::Colour segmentTrack (0xff06090e);
const juce::Point<int> routingLeftProbe (704, 109), routingRightProbe (808, 109);
const juce::Point<int> stereoLeftProbe (704, 161), stereoRightProbe (808, 161);

bool isLit (const juce::Image& image, juce::Point<int> p)
{
    // A lit segment is the accent at alpha 0x2e over the track; an unlit one is the track.
    const auto lit = segmentTrack.overlaidWith (juce::Colour (0x2e00d2ff));
    return near (image.getPixelAt (p.x, p.y), lit, 4);
}

bool isUnlit (const juce::Image& image, juce::Point<int> p)
{
    return near (image.getPixelAt (p.x, p.y), segmentTrack, 4);
}

bool showsHeader (const juce::Image& image)
{
    return image.getWidth() >= 880 && image.getHeight() >= 580 && near (image.getPixelAt (680, 20), headerFill, 2);
}

// Surfaces at points of the fixed layout: the background, a panel and the version box's dot.
bool showsBackground (const juce::Image& image)
{
    return near (image.getPixelAt (8, 400), windowBackground, 2);
}
bool showsPanel (const juce::Image& image)
{
    return near (image.getPixelAt (300, 480), panelFill, 2);
}
bool showsVersionDot (const juce::Image& image)
{
    return near (image.getPixelAt (737, 42), juce::Colour (0xff00d2ff), 3);
}

// The hosted window paints the product's surfaces at points of its layout, and the routing toggle
// follows the host when it automates "routing" to the other choice.
void expectWindowPaintsAndFollowsRouting (Format format, juce::AudioPluginInstance& plugin,
                                          juce::AudioProcessorEditor& editor, const char* galleryName)
{
    // Waits for the whole picture: a view that was just resized may show a frame or two of the old layout.
    ASSERT_TRUE (waitForPicture (editor, showsHeader)) << "the editor never painted its header";
    waitForPicture (editor, [] (const juce::Image& image)
                    { return showsBackground (image) && showsPanel (image) && showsVersionDot (image); });
    const auto picture = grabWindow (editor);
    if (auto dir = juce::SystemStats::getEnvironmentVariable ("VOZIZ_UI_GALLERY", {}); dir.isNotEmpty())
    {
        auto file = juce::File (dir).getChildFile (galleryName);
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    EXPECT_TRUE (showsHeader (picture));
    EXPECT_TRUE (showsBackground (picture));
    EXPECT_TRUE (showsPanel (picture));
    EXPECT_TRUE (showsVersionDot (picture));

    constexpr int routingIndex = 10;
    auto* routing = parameterAt (format, plugin, routingIndex);
    ASSERT_NE (routing, nullptr);
    const auto parallel = routing->getValue() > 0.5f;
    const auto litNow = parallel ? routingRightProbe : routingLeftProbe;
    const auto litNext = parallel ? routingLeftProbe : routingRightProbe;
    EXPECT_TRUE (isLit (picture, litNow) && isUnlit (picture, litNext));
    routing->setValueNotifyingHost (hostedValueForPlain (format, routingIndex, parallel ? 0.0f : 1.0f));
    EXPECT_TRUE (waitForPicture (editor, [&] (const juce::Image& image)
                                 { return isLit (image, litNext) && isUnlit (image, litNow); }))
        << "the routing toggle did not follow the host";
}

// A click on the unlit half of each switch, and on each of the reverb strip's pills, reaches the
// host as the new value; where the format carries gestures (JUCE's LV2 wrapper, 7 and 8 alike,
// sends none), as one begin and one end for each value written.
void expectSwitchClicksReachTheHost (Format format, juce::AudioPluginInstance& plugin,
                                     juce::AudioProcessorEditor& editor, bool formatCarriesGestures)
{
    const struct
    {
        const char* name;
        int index;
        juce::Point<int> left, right;
    } switches[] = {
        { "routing", 10, routingLeftProbe, routingRightProbe },
        { "pingPong", 11, stereoLeftProbe, stereoRightProbe },
    };
    for (const auto& s : switches)
    {
        SCOPED_TRACE (s.name);
        auto* parameter = parameterAt (format, plugin, s.index);
        ASSERT_NE (parameter, nullptr);
        GestureRecorder recorder (parameter->getParameterIndex());
        plugin.addListener (&recorder);

        const auto wasOn = parameter->getValue() > 0.5f;
        const auto target = editor.localPointToGlobal (wasOn ? s.left : s.right);
        ASSERT_TRUE (dragPointer (target, target)) << "no XTest extension on this display";
        pumpMessages (300);
        plugin.removeListener (&recorder);

        EXPECT_EQ (parameter->getValue() > 0.5f, !wasOn) << "the click did not reach the host";
        EXPECT_GE (recorder.changes.load(), 1);
        EXPECT_EQ (recorder.begins.load(), formatCarriesGestures ? 1 : 0);
        EXPECT_EQ (recorder.ends.load(), recorder.begins.load());
    }

    // The reverb strip's pills, 76 x 22 from (572, 288) and (656, 288), clicked in their middles:
    // FREEZE latches; CLEAR goes on at the press and off once let go, a gesture each.
    const struct
    {
        const char* name;
        int index;
        juce::Point<int> centre;
        bool latches;
    } pills[] = {
        { "freeze", 22, { 572 + 38, 288 + 11 }, true },
        { "clear", 20, { 656 + 38, 288 + 11 }, false },
    };
    for (const auto& p : pills)
    {
        SCOPED_TRACE (p.name);
        auto* parameter = parameterAt (format, plugin, p.index);
        ASSERT_NE (parameter, nullptr);
        ASSERT_LT (parameter->getValue(), 0.5f);
        GestureRecorder recorder (parameter->getParameterIndex());
        plugin.addListener (&recorder);
        const auto target = editor.localPointToGlobal (p.centre);
        ASSERT_TRUE (dragPointer (target, target)) << "no XTest extension on this display";
        pumpMessages (300);
        plugin.removeListener (&recorder);

        EXPECT_EQ (parameter->getValue() > 0.5f, p.latches) << "the click did not reach the host";
        EXPECT_GE (recorder.changes.load(), p.latches ? 1 : 2);
        EXPECT_EQ (recorder.begins.load(), formatCarriesGestures ? (p.latches ? 1 : 2) : 0);
        EXPECT_EQ (recorder.ends.load(), recorder.begins.load());
    }
}

// Page Up typed into the window moves the focused knob of parameter `index` a tenth of its travel.
void expectPageUpReachesTheFocusedKnob (Format format, juce::AudioPluginInstance& plugin, int index)
{
    auto* parameter = parameterAt (format, plugin, index);
    const auto before = parameter->getValue();
    constexpr unsigned long pageUpKeySym = 0xff55; // XK_Page_Up
    ASSERT_TRUE (tapKey (pageUpKeySym)) << "no XTest extension on this display";
    pumpMessages (200);
    EXPECT_NEAR (parameter->getValue(), juce::jmin (1.0f, before + 0.1f), 2.0e-3f) << "the key did not reach the knob";
}

// Puts a hosted editor in a window of its own at the screen's top left, as a host does.
void showOnDesktop (juce::AudioProcessorEditor& editor)
{
    // Shown first: LV2's editor embeds the plug-in's view only when put on a desktop while showing.
    editor.setTopLeftPosition (0, 0);
    editor.setVisible (true);
    editor.addToDesktop (0);
}

// Hides a hosted editor's window before the editor goes. The framework's embedding component
// answers a resize of the view with a message holding a plain pointer to itself; hidden and given
// time to answer while it still exists, it has nothing pending when it is destroyed (destroyed
// straight away, a late answer ran on freed memory in a slow sanitizer build).
void takeOffDesktop (juce::AudioProcessorEditor& editor)
{
    editor.setVisible (false);
    pumpMessages (200);
}

// The real editor opens in a real window at its size and closes cleanly, again and again, while
// the audio keeps running.
TEST_P (HostFormatTest, EditorOpensAtItsSizeAndClosesWhileAudioRuns)
{
    ASSERT_TRUE (plugin->hasEditor());
    auto& desktop = juce::Desktop::getInstance();
    const auto windowsBefore = desktop.getNumComponents();
    plugin->prepareToPlay (48000.0, 256);
    AudioRunner audio (*plugin);

    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        showOnDesktop (*editor);
        pumpMessages (300);
        EXPECT_EQ (editor->getWidth(), 880) << round;
        EXPECT_EQ (editor->getHeight(), 580) << round;
        EXPECT_TRUE (editor->isShowing());

        takeOffDesktop (*editor);
        const auto blocksBefore = audio.blocks.load();
        editor.reset(); // closed while the audio thread keeps processing
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
        pumpMessages (50);
        EXPECT_GT (audio.blocks.load(), blocksBefore) << "the audio stalled while the editor closed";
    }

    audio.stop();
    EXPECT_TRUE (audio.finite.load());
    EXPECT_EQ (desktop.getNumComponents(), windowsBefore);
}

// A VST3 instance whose audio runs on a thread of its own while its window is on the desktop,
// with a recorder of DRIVE's gestures.
class HostedVst3Window : public ::testing::Test
{
protected:
    static constexpr auto format = Format::vst3;
    static constexpr int driveIndex = 1;

    // Opens the window and checks that it paints and follows the host's automation.
    void open (const char* pictureName)
    {
        plugin = load (format);
        ASSERT_NE (plugin, nullptr);
        drive = parameterAt (format, *plugin, driveIndex);
        recorder = std::make_unique<GestureRecorder> (drive->getParameterIndex());
        plugin->addListener (recorder.get());
        plugin->prepareToPlay (48000.0, 256);
        audio = std::make_unique<AudioRunner> (*plugin);
        editor.reset (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        showOnDesktop (*editor);
        expectWindowPaintsAndFollowsRouting (format, *plugin, *editor, pictureName);
    }

    // Closes the window, then stops the audio, as a host does; the output stayed finite throughout.
    void close()
    {
        if (editor != nullptr)
        {
            takeOffDesktop (*editor);
            editor.reset();
        }
        if (audio != nullptr)
        {
            audio->stop();
            EXPECT_TRUE (audio->finite.load());
            audio.reset();
        }
        if (plugin != nullptr && recorder != nullptr)
            plugin->removeListener (recorder.get());
        recorder.reset();
    }

    void TearDown() override { close(); }

    juce::Point<int> at (int x, int y) const { return editor->localPointToGlobal (juce::Point<int> (x, y)); }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioProcessorParameter* drive = nullptr;
    std::unique_ptr<GestureRecorder> recorder;
    std::unique_ptr<AudioRunner> audio;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// What the user sees and does in the VST3's window: it paints, follows the host's automation,
// and a knob dragged by the pointer, a key typed on it and each switch clicked reach the host as
// one gesture each.
TEST_F (HostedVst3Window, PaintsFollowsAutomationAndReportsKnobAndSwitchGestures)
{
    ASSERT_NO_FATAL_FAILURE (open ("hosted-vst3-editor.png"));

    // The DRIVE knob dragged upwards: the host sees the new value inside one gesture.
    const auto driveBefore = drive->getValue();
    const auto centre = at (200, 389);
    ASSERT_TRUE (dragPointer (centre, centre.translated (0, -60))) << "no XTest extension on this display";
    pumpMessages (300);
    EXPECT_GT (drive->getValue(), driveBefore + 0.1f);
    EXPECT_GT (recorder->changes.load(), 0);
    EXPECT_EQ (recorder->begins.load(), 1);
    EXPECT_EQ (recorder->ends.load(), 1);

    // The knob the click focused takes keys typed into the host's window: Page Up moves it a
    // tenth of its travel, as one more gesture.
    expectPageUpReachesTheFocusedKnob (format, *plugin, driveIndex);
    EXPECT_EQ (recorder->begins.load(), 2);
    EXPECT_EQ (recorder->ends.load(), 2);

    expectSwitchClicksReachTheHost (format, *plugin, *editor, true);
}

// In a real host, with the pointer: a knob turned is undone and redone by the preset bar's
// arrows, and switching A/B brings back each slot's value, each change reaching the host as one
// gesture; the host's state holds the slots, and a fresh instance restores from it.
TEST_F (HostedVst3Window, UndoesKnobTurnsAndSwitchesSlotsAsHostGestures)
{
    ASSERT_NO_FATAL_FAILURE (open ("hosted-vst3-compare.png"));

    // Centres of the preset bar's buttons, from the window's layout: A at 609, B at 629, undo at
    // 685 and redo at 705, each 18 wide, in the bar from y 27, 30 high. The DRIVE dial is at 200, 389.
    const auto click = [] (juce::Point<int> p)
    {
        const auto clicked = dragPointer (p, p);
        pumpMessages (200);
        return clicked;
    };
    const auto slotA = at (618, 42), slotB = at (638, 42), undo = at (694, 42), redo = at (714, 42);
    const auto dial = at (200, 389);

    const auto v0 = drive->getValue();
    ASSERT_TRUE (dragPointer (dial, dial.translated (0, -60))) << "no XTest extension on this display";
    pumpMessages (300);
    const auto v1 = drive->getValue();
    EXPECT_GT (v1, v0 + 0.1f);
    EXPECT_EQ (recorder->begins.load(), 1);

    ASSERT_TRUE (click (undo));
    EXPECT_NEAR (drive->getValue(), v0, 1.0e-4f);
    EXPECT_EQ (recorder->begins.load(), 2);
    EXPECT_EQ (recorder->ends.load(), 2);
    ASSERT_TRUE (click (redo));
    EXPECT_NEAR (drive->getValue(), v1, 1.0e-4f);
    EXPECT_EQ (recorder->begins.load(), 3);

    // B starts as a copy of A; turned down there, A brings v1 back as one more gesture.
    ASSERT_TRUE (click (slotB));
    EXPECT_EQ (recorder->begins.load(), 3);
    ASSERT_TRUE (dragPointer (dial, dial.translated (0, 40)));
    pumpMessages (300);
    const auto v2 = drive->getValue();
    EXPECT_LT (v2, v1 - 0.05f);
    ASSERT_TRUE (click (slotA));
    EXPECT_NEAR (drive->getValue(), v1, 1.0e-4f);
    EXPECT_EQ (recorder->begins.load(), 5);
    EXPECT_EQ (recorder->ends.load(), 5);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    // JUCE's VST3 host keeps the component's state in base 64 inside an XML blob of its own.
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (hostXml, nullptr);
    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (hostXml->getChildElementAllSubText ("IComponent", {})));
    const std::string bytes (static_cast<const char*> (component.getData()), component.getSize());
    EXPECT_NE (bytes.find ("<COMPARESLOTS"), std::string::npos);
    close();

    auto fresh = load (format);
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (parameterAt (format, *fresh, driveIndex)->getValue(), v1, 1.0e-4f);
}

// JUCE 7's LV2 host nests the plug-in's view in two XEmbed components: an inner one whose host
// window is the view's parent, itself embedded as the client of an outer one. When the editor is
// put on the desktop, the outer one resizes the inner one's window, but that ConfigureNotify is
// taken by the outer component as its client's event, so the inner component and its host window
// keep their size of 1 x 1. They grow only when the view's own window reports a new size after
// the inner one has taken it as its client, and whether the view's sizing comes before or after
// that depends on how the host's and the plug-in's message loops interleave: in some openings the
// view is clipped away and the host shows its black background. Resizing the editor once, as a
// host may, goes through the view's resize extension; the view resizes its window and the inner
// component follows it.
void settleLv2View (juce::AudioProcessorEditor& editor)
{
    const auto size = editor.getBounds().getWidth();
    pumpMessages (200); // the host takes the view's window as its client
    editor.setSize (size - 1, editor.getHeight());
    pumpMessages (100);
    editor.setSize (size, editor.getHeight());
}

// The LV2 window paints and follows the host's automation, on first opening and on reopening,
// and its switches' clicks and a knob's keys reach the host. (JUCE 7's LV2 wrapper reports no gestures to the host,
// so gestures themselves are checked through the VST3.)
TEST (HostEditor, Lv2WindowPaintsFollowsAutomationAndTakesSwitchClicksWhenReopened)
{
    constexpr auto format = Format::lv2;
    auto plugin = load (format);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    AudioRunner audio (*plugin);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "first opening" : "reopened");
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        showOnDesktop (*editor);
        settleLv2View (*editor);
        expectWindowPaintsAndFollowsRouting (format, *plugin, *editor, "hosted-lv2-editor.png");
        if (round == 0)
        {
            expectSwitchClicksReachTheHost (format, *plugin, *editor, false);
            // A click on the DRIVE knob focuses it; keys typed into the window then reach it.
            const auto drive = editor->localPointToGlobal (juce::Point<int> (200, 389));
            ASSERT_TRUE (dragPointer (drive, drive));
            expectPageUpReachesTheFocusedKnob (format, *plugin, 1);
        }
        EXPECT_EQ (editor->getWidth(), 880);
        EXPECT_EQ (editor->getHeight(), 580);
        takeOffDesktop (*editor);
        editor.reset();
        pumpMessages (50);
    }

    audio.stop();
    EXPECT_TRUE (audio.finite.load());
}

// VST3 and LV2 wrap the plug-in's own blob in different containers (the VST3 host keeps an XML
// record of component and controller streams, the LV2 host a Turtle state document), so neither
// can read the other's: a foreign state must be ignored without harm.
TEST (HostCrossFormat, ForeignStatesAreIgnoredHarmlessly)
{
    auto vst3 = load (Format::vst3);
    auto lv2 = load (Format::lv2);
    ASSERT_NE (vst3, nullptr);
    ASSERT_NE (lv2, nullptr);

    parameterAt (Format::vst3, *vst3, 0)->setValueNotifyingHost (0.9f);
    parameterAt (Format::lv2, *lv2, 0)->setValueNotifyingHost (0.1f);

    juce::MemoryBlock vst3State, lv2State;
    vst3->getStateInformation (vst3State);
    lv2->getStateInformation (lv2State);

    lv2->setStateInformation (vst3State.getData(), (int) vst3State.getSize());
    vst3->setStateInformation (lv2State.getData(), (int) lv2State.getSize());
    EXPECT_NEAR (parameterAt (Format::lv2, *lv2, 0)->getValue(), 0.1f, 1.0e-6f);
    EXPECT_NEAR (parameterAt (Format::vst3, *vst3, 0)->getValue(), 0.9f, 1.0e-6f);

    for (auto* plugin : { vst3.get(), lv2.get() })
    {
        plugin->prepareToPlay (48000.0, 128);
        juce::AudioBuffer<float> block (2, 128);
        for (int i = 0; i < 128; ++i)
            block.setSample (0, i, 0.5f), block.setSample (1, i, 0.5f);
        processInBlocks (*plugin, block, 128);
        EXPECT_TRUE (finiteAndBounded (block));
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostFormatTest, ::testing::Values (Format::vst3, Format::lv2), formatTestName);

namespace
{
using ProcessingCase = std::tuple<Format, double, int>;

class HostProcessing : public ::testing::TestWithParam<ProcessingCase>
{
};
} // namespace

// The hosted bundle and the processor linked directly see the same input and settings.
TEST_P (HostProcessing, MatchesTheProcessorLinkedDirectly)
{
    const auto [format, rate, blockSize] = GetParam();
    for (const auto numChannels : { 2, 1 })
    {
        if (numChannels == 1 && format == Format::lv2)
            continue;
        for (int setting = 0; setting < VozizReference::numSettings; ++setting)
        {
            SCOPED_TRACE ("channels " + std::to_string (numChannels) + ", setting " + std::to_string (setting));
            const auto reference = renderReference (format, rate, blockSize, numChannels, setting);
            ASSERT_GT (reference.getNumSamples(), 0) << "reference program failed";

            auto plugin = load (format, rate, blockSize);
            ASSERT_NE (plugin, nullptr);
            ASSERT_TRUE (setChannels (*plugin, numChannels));
            for (int i = 0; i < numPluginParameters; ++i)
                parameterAt (format, *plugin, i)
                    ->setValueNotifyingHost (
                        hostedValueForPlain (format, i, VozizReference::settings[(size_t) setting][(size_t) i]));
            plugin->prepareToPlay (rate, blockSize);
            juce::AudioBuffer<float> leadIn (numChannels, VozizReference::leadInLength (rate));
            leadIn.clear();
            processInBlocks (*plugin, leadIn, blockSize);

            juce::AudioBuffer<float> audio (numChannels, reference.getNumSamples());
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    audio.setSample (ch, i, VozizReference::input (ch, i, rate));
            processInBlocks (*plugin, audio, blockSize);
            plugin->releaseResources();

            float largest = 0.0f;
            int differing = 0, firstDifference = -1;
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                {
                    const auto d = std::abs (audio.getSample (ch, i) - reference.getSample (ch, i));
                    largest = juce::jmax (largest, d);
                    differing += d != 0.0f ? 1 : 0;
                    if (d > 1.0e-6f && firstDifference < 0)
                        firstDifference = i;
                }
            RecordProperty ("largestDifference_" + std::to_string (numChannels) + "_" + std::to_string (setting),
                            juce::String (largest, 9).toStdString());
            EXPECT_LE (largest, 1.0e-6f) << differing << " samples differ, the first by more than 1e-6 at "
                                         << firstDifference;
            EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.01f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, HostProcessing,
                          ::testing::Combine (::testing::Values (Format::vst3, Format::lv2),
                                              ::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Values (1, 17, 64, 512, 4096)),
                          [] (const auto& testInfo)
                          {
                              return std::string (formatName (std::get<0> (testInfo.param))) + "_" +
                                     std::to_string ((int) std::get<1> (testInfo.param)) + "Hz_" +
                                     std::to_string (std::get<2> (testInfo.param));
                          });
