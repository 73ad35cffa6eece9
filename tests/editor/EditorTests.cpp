#include "editor/PluginEditor.h"
#include "tests/TestUtilities.h"
#include "tests/ui/HostListeners.h"
#include "tests/ui/MouseEvents.h"
#include "tests/ui/PixelCanvas.h"
#include "ui/JuceCompat.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using VozizTest::plainValue;
using VozizTest::setParameter;

// Fills of the window's header that the palette does not name.
const juce::Colour headerFill (0xff0b0f15), versionBoxFill (0xff0e1218);

template <typename Type>
Type* child (juce::Component& editor, const char* id)
{
    return dynamic_cast<Type*> (editor.findChildWithID (id));
}

// Every parameter's value, in order: what a preset sets.
juce::String stateText (QuorvaneSpaceAudioProcessor& p)
{
    juce::String text;
    for (auto* parameter : p.getParameters())
        text << parameter->getName (32) << "=" << juce::String (parameter->getValue(), 6) << " ";
    return text;
}

struct EditorFixture : ::testing::Test
{
    QuorvaneSpaceAudioProcessor processor;
    std::unique_ptr<QuorvaneSpaceAudioProcessorEditor> editor;

    void open() { editor = std::make_unique<QuorvaneSpaceAudioProcessorEditor> (processor); }
    juce::ComboBox& presetBox() { return *child<juce::ComboBox> (*editor, "presetBox"); }
    juce::Button& button (const char* id) { return *child<juce::Button> (*editor, id); }

    // The open window painted at 1x over magenta, a colour it never uses.
    PixelCanvas paintWindow() const
    {
        PixelCanvas canvas (editor->getWidth(), editor->getHeight(), 1.0f, juce::Colours::magenta);
        canvas.paint (*editor);
        return canvas;
    }
};

// The children from back to front, each with its type: the order the members are declared in.
TEST_F (EditorFixture, BuildsEveryChildInOrderAtTheFixedSize)
{
    open();
    EXPECT_EQ (editor->getWidth(), 880);
    EXPECT_EQ (editor->getHeight(), 580);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_TRUE (editor->isOpaque());
    EXPECT_EQ (&editor->getLookAndFeel(), dynamic_cast<QuorvaneLookAndFeel*> (&editor->getLookAndFeel()));

    // The tooltip window, always on top, stays in front of every child added after it.
    const char* const expectedOrder[] = {
        "presetBox",        "prevPresetButton",  "nextPresetButton", "savePresetButton",
        "loadPresetButton", "slotAButton",       "slotBButton",      "copySlotButton",
        "undoButton",       "redoButton",        "mixKnob",          "driveKnob",
        "widthKnob",        "timeKnob",          "feedbackKnob",     "delayMixKnob",
        "lowCutKnob",       "highCutKnob",       "sizeKnob",         "dampKnob",
        "preDelayKnob",     "duckKnob",          "wowKnob",          "flutterKnob",
        "routingToggle",    "stereoModeToggle",  "killDryPill",      "bypassPill",
        "versionBadge",     "freezePill",        "clearPill",        "scope",
        "inputMeter",       "outputMeter",       "duckingMeter",     "delayModeToggle",
        "delayFeelBox",     "syncedTimeReadout", "tapButton",        "tempoField",
        "presetMessage",    "replacePrompt",     "tooltipWindow",
    };
    ASSERT_EQ (editor->getNumChildComponents(), (int) std::size (expectedOrder));
    for (int i = 0; i < editor->getNumChildComponents(); ++i)
        EXPECT_EQ (editor->getChildComponent (i)->getComponentID(), juce::String (expectedOrder[i])) << i;

    EXPECT_NE (child<juce::TooltipWindow> (*editor, "tooltipWindow"), nullptr);
    EXPECT_NE (child<SegmentedToggle> (*editor, "routingToggle"), nullptr);
    EXPECT_NE (child<TogglePill> (*editor, "killDryPill"), nullptr);
    EXPECT_NE (child<VersionBadgeTooltip> (*editor, "versionBadge"), nullptr);
    EXPECT_NE (child<SpaceScope> (*editor, "scope"), nullptr);
    EXPECT_NE (child<MasterMeters> (*editor, "outputMeter"), nullptr);
    EXPECT_NE (child<DuckingMeter> (*editor, "duckingMeter"), nullptr);
    EXPECT_EQ (button ("prevPresetButton").getButtonText(), "<");
    EXPECT_EQ (button ("nextPresetButton").getButtonText(), ">");
    EXPECT_EQ (button ("savePresetButton").getButtonText(), "SAVE");
    EXPECT_EQ (button ("loadPresetButton").getButtonText(), "LOAD");

    // Every child sits where the layout puts it.
    const auto l = editor->computeLayout();
    const struct
    {
        const char* id;
        juce::Rectangle<int> bounds;
    } placed[] = {
        { "presetBox", l.presetSelector },
        { "prevPresetButton", l.prevButton },
        { "nextPresetButton", l.nextButton },
        { "savePresetButton", l.saveButton },
        { "loadPresetButton", l.loadButton },
        { "slotAButton", l.slotAButton },
        { "slotBButton", l.slotBButton },
        { "copySlotButton", l.copySlotButton },
        { "presetMessage", l.badgeArea },
        { "versionBadge", l.versionBadgeBounds },
        { "scope", l.scopeArea },
        { "routingToggle", l.routingToggleBounds },
        { "stereoModeToggle", l.stereoToggleBounds },
        { "duckingMeter", l.duckingMeterBounds },
        { "mixKnob", l.mixKnobBounds },
        { "killDryPill", l.killDryBounds },
        { "bypassPill", l.bypassBounds },
        { "freezePill", l.freezeBounds },
        { "clearPill", l.clearBounds },
        { "wowKnob", l.wowBounds },
        { "flutterKnob", l.flutterBounds },
        { "inputMeter", l.inputMeterBounds },
        { "outputMeter", l.outputMeterBounds },
        { "delayModeToggle", l.delayModeBounds },
        { "delayFeelBox", l.delayFeelBounds },
        { "syncedTimeReadout", l.syncedTimeBounds },
        { "tempoField", l.tempoFieldBounds },
        { "tapButton", l.tapButtonBounds },
        { "lowCutKnob", { 24, 282, 112, 98 } },
        { "highCutKnob", { 24, 380, 112, 98 } },
        { "driveKnob", { 162, 284, 76, 192 } },
        { "delayMixKnob", { 466, 284, 80, 192 } },
        { "preDelayKnob", { 572, 284, 71, 192 } },
        { "duckKnob", { 785, 284, 71, 192 } },
    };
    for (const auto& p : placed)
        EXPECT_EQ (editor->findChildWithID (p.id)->getBounds().toString(), p.bounds.toString()) << p.id;

    // The version badge carries the product's tooltip.
    EXPECT_EQ (child<VersionBadgeTooltip> (*editor, "versionBadge")->getTooltip(), VersionBadgeTooltip::tooltipText());
}

// The knob table: parameter, caption, size and accent of each knob.
TEST_F (EditorFixture, KnobsAreBoundCaptionedSizedAndAccented)
{
    open();
    const auto none = juce::Colour();
    const struct
    {
        const char* id;
        const char* parameter;
        const char* caption;
        int size;
        juce::Colour accent;
    } knobs[] = {
        { "mixKnob", "wet", "MIX", 54, none },
        { "driveKnob", "drive", "DRIVE", 72, Design::accentWarm },
        { "widthKnob", "width", "WIDTH", 72, none },
        { "timeKnob", "delaySync", "TIME", 72, none },
        { "feedbackKnob", "delayFeedback", "F-BACK", 72, Design::accentWarm },
        { "delayMixKnob", "delayMix", "D-MIX", 72, none },
        { "lowCutKnob", "lowcut", "LO-CUT", 68, none },
        { "highCutKnob", "highcut", "HI-CUT", 68, none },
        { "sizeKnob", "size", "SIZE", 70, none },
        { "dampKnob", "damp", "DAMP", 70, none },
        { "preDelayKnob", "preDelay", "PRE-DLY", 70, none },
        { "duckKnob", "ducking", "DUCK", 70, Design::accentViolet },
    };
    for (const auto& k : knobs)
    {
        auto* knob = child<KnobWithCaption> (*editor, k.id);
        ASSERT_NE (knob, nullptr) << k.id;
        ASSERT_NE (knob->getParameter(), nullptr) << k.id;
        EXPECT_EQ (knob->getParameter()->getParameterID(), juce::String (k.parameter)) << k.id;
        EXPECT_EQ (knob->getCaptionLabel().getText(), juce::String (k.caption)) << k.id;
        // Every knob's place is large enough for its size, so the dial is exactly that wide.
        EXPECT_EQ (knob->getSlider().getWidth(), k.size) << k.id;
        EXPECT_EQ (knob->getSlider().getHeight(), k.size) << k.id;
        const auto fillId = juce::Slider::rotarySliderFillColourId;
        EXPECT_EQ (knob->getSlider().isColourSpecified (fillId), !k.accent.isTransparent()) << k.id;
        if (!k.accent.isTransparent())
        {
            EXPECT_EQ (knob->getSlider().findColour (fillId), k.accent) << k.id;
        }
    }
    // Only the MIX knob lies on its side: its caption is beside the dial, not above it.
    auto* mix = child<KnobWithCaption> (*editor, "mixKnob");
    EXPECT_GT (mix->getCaptionLabel().getX(), mix->getSlider().getRight());
    auto* drive = child<KnobWithCaption> (*editor, "driveKnob");
    EXPECT_LT (drive->getCaptionLabel().getBottom(), drive->getSlider().getY() + 1);
}

// The TIME knob shows the note with its feel in "Sync" and the time in "Free"; under it the synced
// time in ms at the tempo; the SYNC | FREE switch writes one gesture and the knob follows it.
TEST_F (EditorFixture, DelayTimeControlsShowTheNoteFeelAndSyncedTimeAndSwitchTheTimeKnob)
{
    open();
    const auto timeKnob = [this] { return child<KnobWithCaption> (*editor, "timeKnob"); };
    const auto readout = [&] { return timeKnob()->getSlider().getProperties()["valueText"].toString(); };
    auto& synced = *child<juce::Label> (*editor, "syncedTimeReadout");
    auto& mode = *child<SegmentedToggle> (*editor, "delayModeToggle");
    auto& feel = *child<juce::ComboBox> (*editor, "delayFeelBox");

    const struct
    {
        float sync, feel;
        const char *knob, *milliseconds;
    } notes[] = {
        { 4, 0, "1/4", "500 ms" },   { 4, 1, "1/4 D", "750 ms" },     { 4, 2, "1/4 T", "333.3 ms" },
        { 3, 1, "1/8 D", "375 ms" }, { 8, 1, "4 Bars D", "12.00 s" },
    };
    for (const auto& n : notes)
    {
        setParameter (processor, "delaySync", n.sync);
        setParameter (processor, "delayFeel", n.feel);
        JuceCompat::dispatchMessagesFor (20);
        EXPECT_EQ (readout(), juce::String (n.knob));
        EXPECT_EQ (feel.getSelectedItemIndex(), (int) n.feel);
        EXPECT_EQ (synced.getText(), juce::String (n.milliseconds)) << n.knob;
    }

    setParameter (processor, "delaySync", 3.0f);
    setParameter (processor, "delayMs", 1250.0f);
    HostLog host (processor);
    mode.mouseDown (mouseEventAt (mode, { (float) mode.getWidth() - 10.0f, 11.0f }));
    JuceCompat::dispatchMessagesFor (20);
    EXPECT_EQ (plainValue (processor, "delayTimeMode"), 1.0f);
    EXPECT_EQ (host.take(), HostLog::gesture ("delayTimeMode"));
    ASSERT_EQ (timeKnob()->getParameter()->getParameterID(), "delayMs");
    EXPECT_EQ (readout(), "1.25 s");
    EXPECT_EQ (timeKnob()->getBounds(), juce::Rectangle<int> (238, 284, 76, 192));
    EXPECT_FALSE (feel.isEnabled());
    // The strip's controls stay in front of the new knob, so its column cannot take their clicks.
    EXPECT_GT (editor->getIndexOfChildComponent (&mode), editor->getIndexOfChildComponent (timeKnob()));
    EXPECT_EQ (synced.getText(), "375 ms");

    // A host's automation of the mode reaches the knob too.
    setParameter (processor, "delayTimeMode", 0.0f);
    JuceCompat::dispatchMessagesFor (20);
    EXPECT_EQ (timeKnob()->getParameter()->getParameterID(), "delaySync");
    EXPECT_EQ (readout(), "1/8 D");
    EXPECT_TRUE (feel.isEnabled());
}

// Probes of the delay-time controls at their rectangles (162, 288, 92, 22) and (219, 519, 58, 20):
// the lit half of SYNC | FREE is the accent 0x00d2ff at alpha 0x2e over the track's 0x06090e, the
// other half is the bare track, above the texts; the tempo field is filled with 0x06090e.
TEST_F (EditorFixture, DelayTimeControlsPaintWhereTheLayoutPutsThem)
{
    const juce::Colour track (0xff06090e),
        lit = composite (track, juce::Colour (0xff00d2ff).withAlpha ((juce::uint8) 0x2e));
    const juce::Point<float> syncHalf { 162.0f + 24.0f, 288.0f + 4.0f }, freeHalf { 162.0f + 68.0f, 288.0f + 4.0f };
    open();
    auto canvas = paintWindow();
    EXPECT_TRUE (colourNear (canvas.at (syncHalf.x, syncHalf.y), lit));
    EXPECT_TRUE (colourNear (canvas.at (freeHalf.x, freeHalf.y), track));
    EXPECT_TRUE (colourNear (canvas.at (219.0f + 4.0f, 519.0f + 4.0f), track));

    setParameter (processor, "delayTimeMode", 1.0f);
    JuceCompat::dispatchMessagesFor (20);
    canvas = paintWindow();
    EXPECT_TRUE (colourNear (canvas.at (syncHalf.x, syncHalf.y), track));
    EXPECT_TRUE (colourNear (canvas.at (freeHalf.x, freeHalf.y), lit));
}

// Without a host tempo the window offers its own: a BPM field and TAP, whose taps (clicks, at times
// the test sets) set the tempo the synced delay follows; under a host tempo both are hidden.
TEST (DelayTimeControls, TheWindowsTempoIsTypedOrTappedAndHiddenUnderAHostTempo)
{
    QuorvaneSpaceAudioProcessor processor;
    juce::Component window;
    DelayTimeControls controls (processor);
    controls.addTo (window);
    controls.setBounds (computeEditorLayout (880, 580));
    EXPECT_TRUE (controls.tempoField.isVisible());
    EXPECT_TRUE (controls.tapButton.isVisible());
    EXPECT_EQ (controls.tempoField.getText(), "120 BPM");

    controls.tempoField.setText ("93.5", juce::sendNotificationSync);
    EXPECT_EQ (processor.getManualTempo(), 93.5);
    EXPECT_EQ (controls.tempoField.getText(), "93.5 BPM");
    for (auto* notATempo : { "fast", "0", "-120", "" })
    {
        controls.tempoField.setText (notATempo, juce::sendNotificationSync);
        EXPECT_EQ (processor.getManualTempo(), 93.5) << notATempo;
        EXPECT_EQ (controls.tempoField.getText(), "93.5 BPM") << notATempo;
    }
    controls.tempoField.setText ("5000 BPM", juce::sendNotificationSync);
    EXPECT_EQ (processor.getManualTempo(), 999.0);

    double now = 10.0;
    controls.clock = [&now] { return now; };
    const auto tapAt = [&] (double seconds)
    {
        now = seconds;
        controls.tapButton.triggerClick();
        JuceCompat::dispatchMessagesFor (5);
    };
    for (auto t : { 10.0, 10.6, 11.2, 11.8, 12.4 })
        tapAt (t);
    EXPECT_NEAR (processor.getManualTempo(), 100.0, 1.0e-9);
    EXPECT_EQ (controls.tempoField.getText(), "100 BPM");
    // The delay follows it: a quarter note is 600 ms now.
    controls.refresh();
    EXPECT_EQ (controls.syncedTime.getText(), "600 ms");

    VozizTest::TempoPlayHead head (140.0);
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    controls.refresh();
    EXPECT_FALSE (controls.tempoField.isVisible());
    EXPECT_FALSE (controls.tapButton.isVisible());
    EXPECT_EQ (controls.syncedTime.getText(), juce::String (1000.0 * 60.0 / 140.0, 1) + " ms");
    processor.setPlayHead (nullptr);
}

// The switches show their parameters at once, follow the host, and write one gesture per click.
TEST_F (EditorFixture, SwitchesShowFollowAndSetTheirParameters)
{
    setParameter (processor, "routing", 1.0f);
    setParameter (processor, "pingPong", 1.0f);
    open();
    auto& routing = *child<SegmentedToggle> (*editor, "routingToggle");
    auto& stereo = *child<SegmentedToggle> (*editor, "stereoModeToggle");
    auto& killDry = *child<TogglePill> (*editor, "killDryPill");
    EXPECT_TRUE (routing.isRightSelected());
    EXPECT_TRUE (stereo.isRightSelected());
    HostLog host (processor);
    using Events = juce::StringArray;

    // Host automation from another thread reaches the toggle on the message thread, and the
    // toggle writes nothing back.
    std::thread automation ([this] { setParameter (processor, "pingPong", 0.0f); });
    automation.join();
    JuceCompat::dispatchMessagesFor (50);
    EXPECT_FALSE (stereo.isRightSelected());
    EXPECT_EQ (host.take(), Events ("set pingPong"));

    // A click on a segment is one complete gesture; on the lit one, nothing at all.
    routing.mouseDown (mouseEventAt (routing, { 10.0f, 14.0f }));
    EXPECT_EQ (plainValue (processor, "routing"), 0.0f);
    EXPECT_EQ (host.take(), HostLog::gesture ("routing"));
    routing.mouseDown (mouseEventAt (routing, { 10.0f, 14.0f }));
    EXPECT_EQ (host.take(), Events());
    stereo.mouseDown (mouseEventAt (stereo, { (float) stereo.getWidth() * 0.5f, 14.0f }));
    EXPECT_EQ (plainValue (processor, "pingPong"), 1.0f);
    EXPECT_EQ (host.take(), HostLog::gesture ("pingPong"));

    // The pill writes its new state as one complete gesture and follows the host silently.
    EXPECT_FALSE (killDry.getToggleState());
    killDry.triggerClick();
    JuceCompat::dispatchMessagesFor (20);
    EXPECT_TRUE (killDry.getToggleState());
    EXPECT_EQ (plainValue (processor, "killDry"), 1.0f);
    EXPECT_EQ (host.take(), HostLog::gesture ("killDry"));
    setParameter (processor, "killDry", 0.0f);
    EXPECT_FALSE (killDry.getToggleState());
    EXPECT_EQ (host.take(), Events ("set killDry"));
    // BYPASS the same way: one gesture a click.
    auto& bypass = *child<TogglePill> (*editor, "bypassPill");
    bypass.triggerClick();
    JuceCompat::dispatchMessagesFor (20);
    EXPECT_EQ (plainValue (processor, "bypass"), 1.0f);
    EXPECT_EQ (host.take(), HostLog::gesture ("bypass"));
    bypass.triggerClick();
    JuceCompat::dispatchMessagesFor (20);
    EXPECT_EQ (plainValue (processor, "bypass"), 0.0f);
    EXPECT_EQ (host.take(), HostLog::gesture ("bypass"));

    // FREEZE latches the same way.
    auto& freeze = *child<TogglePill> (*editor, "freezePill");
    for (const auto expected : { 1.0f, 0.0f })
    {
        freeze.triggerClick();
        JuceCompat::dispatchMessagesFor (20);
        EXPECT_EQ (plainValue (processor, "freeze"), expected);
        EXPECT_EQ (host.take(), HostLog::gesture ("freeze"));
    }

    // Closing the window leaves every parameter as it was.
    const auto before = stateText (processor);
    editor.reset();
    EXPECT_EQ (stateText (processor), before);
}
} // namespace

namespace
{
// CLEAR is on while held: the press and the let-go reach the host as a gesture each. The let-go
// waits for two of the host's blocks (4096 at 48 kHz: 171 ms), so the engine, which looks once a
// block, sees every press.
TEST_F (EditorFixture, ClearIsOnWhileHeldAndEachPressAndLetGoIsOneGesture)
{
    processor.prepareToPlay (48000.0, 4096);
    open();
    HostLog host (processor);
    auto& clear = *child<MomentaryPill> (*editor, "clearPill");
    juce::Component& pointed = clear;
    const juce::Point<float> middle (38.0f, 11.0f);

    pointed.mouseDown (mouseEventAt (clear, middle, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (plainValue (processor, "clear"), 1.0f);
    EXPECT_TRUE (clear.getToggleState());
    EXPECT_EQ (host.take(), HostLog::gesture ("clear"));

    pointed.mouseUp (mouseEventAt (clear, middle));
    EXPECT_EQ (plainValue (processor, "clear"), 1.0f) << "let go within two blocks";
    EXPECT_EQ (host.take(), juce::StringArray());
    JuceCompat::dispatchMessagesFor (400);
    EXPECT_EQ (plainValue (processor, "clear"), 0.0f);
    EXPECT_FALSE (clear.getToggleState());
    EXPECT_EQ (host.take(), HostLog::gesture ("clear"));

    // The host's automation lights it, and it writes nothing back.
    setParameter (processor, "clear", 1.0f);
    EXPECT_TRUE (clear.getToggleState());
    setParameter (processor, "clear", 0.0f);
    EXPECT_FALSE (clear.getToggleState());
    EXPECT_EQ (host.take(), juce::StringArray ({ "set clear", "set clear" }));

    // Held as the window closes: let go, so "clear" is not left on.
    pointed.mouseDown (mouseEventAt (clear, middle, juce::ModifierKeys::leftButtonModifier));
    host.take();
    editor.reset();
    EXPECT_EQ (plainValue (processor, "clear"), 0.0f);
    EXPECT_EQ (host.take(), HostLog::gesture ("clear"));
    processor.releaseResources();
}

// WOW and FLUTTER in the delay strip's right half, probed at 2x: each rotary is 22 px at the left
// of its 86 px box (366 and 460, 288), so centred 11 px in; its arc (radius 5.98, strokes 1.8 px)
// shows the value, from the start angle (1.25 pi) clockwise.
TEST_F (EditorFixture, WowAndFlutterKnobsShowTheirValuesInTheDelayStrip)
{
    setParameter (processor, "wow", 0.5f);
    setParameter (processor, "flutter", 0.0f);
    open();
    PixelCanvas canvas (880, 580, 2.0f, juce::Colours::magenta);
    canvas.paint (*editor);

    const auto pi = juce::MathConstants<float>::pi;
    const auto onArc = [&] (float x, float angle)
    {
        const float radius = 10.0f - 1.4f * 1.8f - 1.5f;
        return canvas.at (x + 11.0f + radius * std::sin (angle), 288.0f + 11.0f - radius * std::cos (angle));
    };
    // WOW at 50 % lights the arc up to the top; FLUTTER at 0 shows the bare track there.
    EXPECT_TRUE (colourNear (onArc (366.0f, 1.625f * pi), Design::accent));
    EXPECT_TRUE (colourNear (onArc (366.0f, 2.375f * pi), Design::knobTrack));
    EXPECT_TRUE (colourNear (onArc (460.0f, 1.625f * pi), Design::knobTrack));
    EXPECT_TRUE (colourNear (onArc (460.0f, 1.25f * pi), Design::knobDot)) << "the pointer at the start";

    // The captions (top half, 27 px in) and the values (bottom half) beside each rotary.
    for (const auto x : { 366, 460 })
    {
        const auto brightest = [&] (int y)
        {
            int green = 0;
            for (float py = (float) y; py < (float) y + 11.0f; py += 0.5f)
                for (float px = (float) x + 27.0f; px < (float) x + 86.0f; px += 0.5f)
                    green = std::max (green, (int) canvas.at (px, py).getGreen());
            return green;
        };
        EXPECT_NEAR (brightest (288), Design::knobCaptionText.getGreen(), 4) << x;
        EXPECT_NEAR (brightest (299), Design::textPrimary.getGreen(), 12) << x;
    }
}

// The strips' controls cover no part of a knob: neither its rotary nor its caption.
TEST_F (EditorFixture, StripControlsStayClearOfEveryKnob)
{
    open();
    const char* const strip[] = {
        "delayModeToggle", "delayFeelBox", "wowKnob", "flutterKnob", "freezePill", "clearPill"
    };
    for (auto* c : editor->getChildren())
    {
        auto* knob = dynamic_cast<KnobWithCaption*> (c);
        if (knob == nullptr || dynamic_cast<CompactKnob*> (c) != nullptr)
            continue;
        for (auto* part : { (juce::Component*) &knob->getSlider(), (juce::Component*) &knob->getCaptionLabel() })
            for (const auto* id : strip)
                EXPECT_FALSE (editor->getLocalArea (knob, part->getBounds())
                                  .intersects (editor->findChildWithID (id)->getBounds()))
                    << id << " over " << knob->getComponentID();
    }
}

// Probes of the painted window at points worked out from the layout and the painting's colours.
TEST_F (EditorFixture, PaintsBackgroundHeaderPanelsAndCaptionsWhereTheLayoutSays)
{
    open();
    const auto canvas = paintWindow();
    saveToGallery (canvas.image, "editor");

    const juce::Colour windowBackground = Design::windowBackground, glowStart (0xff0c1016);
    const auto ruleAt = [] (float x)
    { return lerpColour (Design::accentViolet, Design::accent, (x + 0.5f - 16.0f) / 848.0f); };
    const struct
    {
        const char* what;
        float x, y;
        juce::Colour expected;
        int tolerance;
    } probes[] = {
        { "window background below the glow", 8, 400, windowBackground, 0 },
        { "top glow near its start", 8, 3, lerpColour (glowStart, windowBackground, 3.5f / 180.0f), 2 },
        // The frame's 1-px line lies inside (0.5, 0.5, W - 1, H - 1): half on each of the two
        // outermost pixel columns.
        { "window frame", 0, 300, composite (windowBackground, Design::outline.withAlpha ((juce::uint8) 0xf2), 0.5f),
          2 },
        { "window frame, inner half", 1, 300,
          composite (windowBackground, Design::outline.withAlpha ((juce::uint8) 0xf2), 0.5f), 2 },
        { "header, in the spacer before the version box", 680, 20, headerFill, 0 },
        { "header rule, left", 20, 69, ruleAt (20), 3 },
        { "header rule, middle", 440, 69, ruleAt (440), 3 },
        { "header rule, right", 860, 69, ruleAt (860), 3 },
        { "rule glow above the rule", 440, 66, composite (headerFill, ruleAt (440).withAlpha ((juce::uint8) 0x38)), 3 },
        { "VUR tag fill", 136, 42, composite (headerFill, Design::accent.withAlpha ((juce::uint8) 0x1a)), 2 },
        { "version box fill right of its text", 860, 42, versionBoxFill, 1 },
        { "version box dot", 737, 42, Design::accent, 2 },
        { "delay panel body", 300, 480, Design::panelFill, 1 },
        { "reverb panel body", 700, 480, Design::panelFill, 1 },
        { "filter panel body", 80, 481, Design::panelFill, 1 },
        { "side panel body", 860, 230, Design::panelFill, 1 },
        { "master panel body", 600, 560, Design::panelFill, 1 },
        { "gap between panels", 149, 400, windowBackground, 0 },
        { "FILTER caption's left rule", 36, 268,
          composite (lerpColour (Design::panelFillTop, Design::panelFill, 16.5f / 26.0f), Design::captionRule, 0.93f),
          8 },
        { "DRIVE knob's track at the top of its dial", 200, 361, Design::knobTrack, 2 },
    };
    for (const auto& p : probes)
        EXPECT_TRUE (colourNear (canvas.at (p.x, p.y), p.expected, p.tolerance)) << p.what;

    // The scope fills its own area: the window shows the scope's own picture there.
    auto& scope = *child<SpaceScope> (*editor, "scope");
    PixelCanvas alone (scope.getWidth(), scope.getHeight(), 1.0f, juce::Colours::magenta);
    alone.paint ([&] (juce::Graphics& g) { scope.paintEntireComponent (g, false); });
    for (const auto& p : { juce::Point<int> (2, 2), { 300, 80 }, { 640, 150 } })
        EXPECT_EQ (canvas.at ((float) (16 + p.x), (float) (80 + p.y)), alone.at ((float) p.x, (float) p.y))
            << p.toString();
}
} // namespace

namespace
{

// The preset bar inside the window: it shows what is playing and applies what is picked.
TEST_F (EditorFixture, PresetBarShowsTheProgramAndAppliesPresets)
{
    processor.setCurrentProgram (3);
    setParameter (processor, "drive", 0.9f); // an edit keeps the program's name, marked as edited
    open();
    EXPECT_EQ (presetBox().getSelectedId(), 0);
    EXPECT_EQ (presetBox().getText(), "Dub Techno *");
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_EQ (presetBox().getNumItems(), 8);
    EXPECT_NEAR (plainValue (processor, "drive"), 0.9f, 1.0e-6f); // building the window applied nothing

    // Picking an item applies every parameter of that preset.
    presetBox().setSelectedId (6, juce::sendNotificationSync);
    QuorvaneSpaceAudioProcessor reference;
    reference.setCurrentProgram (5);
    EXPECT_EQ (stateText (processor), stateText (reference));
    EXPECT_EQ (processor.currentProgramName, "Massive Voziz");

    // The arrows wrap around both ways.
    processor.setCurrentProgram (7);
    JuceCompat::dispatchMessagesFor (20);
    button ("nextPresetButton").triggerClick();
    JuceCompat::dispatchMessagesFor (20);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (presetBox().getSelectedId(), 1);
    button ("prevPresetButton").triggerClick();
    JuceCompat::dispatchMessagesFor (20);
    EXPECT_EQ (processor.getCurrentProgram(), 7);
    EXPECT_EQ (presetBox().getText(), "Infinite Drift");

    // A program change made by the host while the window is open shows up.
    std::thread host ([this] { processor.setCurrentProgram (2); });
    host.join();
    JuceCompat::dispatchMessagesFor (50);
    EXPECT_EQ (presetBox().getSelectedId(), 3);
}

// From a name that is no factory preset's, the window shows that name, and the arrows start
// from the first preset.
TEST_F (EditorFixture, ForeignProgramNamesShowAsTheyAreAndArrowsStillApplyPresets)
{
    for (const int step : { 1, -1 })
    {
        auto tree = processor.apvts.copyState();
        tree.setProperty ("programName", "voziz echo", nullptr);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), blob);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        open();
        EXPECT_EQ (presetBox().getSelectedId(), 0);
        EXPECT_EQ (presetBox().getText(), "voziz echo");
        button (step > 0 ? "nextPresetButton" : "prevPresetButton").triggerClick();
        JuceCompat::dispatchMessagesFor (20);
        EXPECT_EQ (processor.currentProgramName, step > 0 ? "Voziz Echo" : "Infinite Drift");
        EXPECT_EQ (presetBox().getText(), processor.currentProgramName);
    }
}

struct PresetFileFixture : EditorFixture
{
    juce::TemporaryFile folderName;
    juce::File folder;

    void SetUp() override
    {
        folder = folderName.getFile();
        ASSERT_TRUE (folder.createDirectory().wasOk());
        open();
    }
    void TearDown() override { folder.deleteRecursively(); }
};

TEST_F (PresetFileFixture, SaveWritesAFileThatLoadsBackTheSameSettings)
{
    processor.setCurrentProgram (3); // "Dub Techno", then edited
    setParameter (processor, "drive", 0.8f);
    setParameter (processor, "pingPong", 0.0f);
    const auto saved = stateText (processor);

    editor->saveToChosenFile (folder.getChildFile ("Night Bus")); // no extension: ".xml" is added
    const auto file = folder.getChildFile ("Night Bus.xml");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("Night Bus").exists());
    EXPECT_EQ (editor->getPresetMessage(), "");

    editor->saveToChosenFile (folder.getChildFile ("copy.txt")); // another extension is kept
    EXPECT_TRUE (folder.getChildFile ("copy.txt").existsAsFile());

    // The program name stays the host's; the selector names the file the sound came from.
    processor.setCurrentProgram (6);
    JuceCompat::dispatchMessagesFor (20);
    editor->loadFromChosenFile (file);
    EXPECT_EQ (stateText (processor), saved);
    EXPECT_EQ (processor.currentProgramName, "Dub Techno");
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_EQ (presetBox().getText(), "Night Bus");
}

// A cancelled dialog hands over the empty file: nothing is read, written or shown.
TEST_F (PresetFileFixture, CancelChangesNothing)
{
    processor.setCurrentProgram (4);
    const auto before = stateText (processor);
    editor->saveToChosenFile ({});
    editor->loadFromChosenFile ({});
    EXPECT_EQ (stateText (processor), before);
    EXPECT_EQ (processor.currentProgramName, "Dirty Room");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (editor->getPresetMessage(), "");
}

// Failures change nothing, keep every file as it was, and say so in the window.
TEST_F (PresetFileFixture, FailuresChangeNothingKeepFilesAndSaySo)
{
    processor.setCurrentProgram (5);
    const auto before = stateText (processor);

    const struct
    {
        const char* name;
        const char* text;
    } badFiles[] = {
        { "not-xml.xml", "this is not XML" },
        { "other-root.xml", "<?xml version=\"1.0\"?><SETTINGS><PARAM id=\"wet\" value=\"1\"/></SETTINGS>" },
        { "empty.xml", "" },
    };
    for (const auto& bad : badFiles)
    {
        const auto file = folder.getChildFile (bad.name);
        ASSERT_TRUE (file.replaceWithText (bad.text));
        editor->loadFromChosenFile (file);
        EXPECT_EQ (stateText (processor), before) << bad.name;
        EXPECT_EQ (processor.currentProgramName, "Massive Voziz") << bad.name;
        EXPECT_TRUE (editor->getPresetMessage().startsWith ("LOAD FAILED")) << bad.name;
        EXPECT_EQ (file.loadFileAsString(), juce::String (bad.text)) << bad.name;
    }
    editor->loadFromChosenFile (folder.getChildFile ("missing.xml"));
    EXPECT_TRUE (editor->getPresetMessage().startsWith ("LOAD FAILED"));

    // The message is drawn in the warm accent over the version box, and leaves the bar alone.
    {
        const auto canvas = paintWindow();
        saveToGallery (canvas.image, "editor-load-failed");
        const auto l = editor->computeLayout();
        int warm = 0, strayWarm = 0;
        for (int y = l.header.getY(); y < l.header.getBottom(); ++y)
            for (int x = l.header.getX(); x < l.header.getRight(); ++x)
            {
                const auto c = canvas.at ((float) x, (float) y);
                if (c.getRed() > 150 && c.getGreen() > 80 && c.getBlue() < 90)
                    (l.badgeArea.contains (x, y) ? warm : strayWarm)++;
            }
        EXPECT_GT (warm, 40);
        EXPECT_EQ (strayWarm, 0);
    }

    // A successful load clears the message.
    editor->saveToChosenFile (folder.getChildFile ("good.xml"));
    editor->loadFromChosenFile (folder.getChildFile ("good.xml"));
    EXPECT_EQ (editor->getPresetMessage(), "");

    // Saving where no file can be written: a folder in the way, and a folder that cannot be made.
    const auto inTheWay = folder.getChildFile ("taken.xml");
    ASSERT_TRUE (inTheWay.createDirectory().wasOk());
    editor->saveToChosenFile (inTheWay);
    EXPECT_TRUE (editor->getPresetMessage().startsWith ("SAVE FAILED"));
    EXPECT_TRUE (inTheWay.isDirectory());

    const auto blocker = folder.getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("keep me"));
    editor->saveToChosenFile (blocker.getChildFile ("preset.xml"));
    EXPECT_TRUE (editor->getPresetMessage().startsWith ("SAVE FAILED"));
    EXPECT_EQ (blocker.loadFileAsString(), "keep me");
    EXPECT_EQ (stateText (processor), before);
}
} // namespace

namespace
{
// How a box of anti-aliased text of one colour over one plain background looks: every pixel is a
// mix of the two, and somewhere the text colour comes through strongly.
struct TextInBox
{
    float strongest = 0.0f; // the largest share of the text colour found
    int worstOffLine = 0;   // the largest distance of a pixel from the background-to-text mix
    float inkRow = 0.0f;    // the text's vertical centre, weighted by each pixel's share
};

// The background may change from row to row (a panel's top gradient).
TextInBox textInBox (const PixelCanvas& canvas, juce::Rectangle<int> box,
                     const std::function<juce::Colour (int row)>& backgroundAt, juce::Colour text)
{
    TextInBox result;
    float ink = 0.0f, inkRows = 0.0f;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto background = backgroundAt (y);
            const float b[] = { (float) background.getRed(), (float) background.getGreen(),
                                (float) background.getBlue() };
            const float d[] = { text.getRed() - b[0], text.getGreen() - b[1], text.getBlue() - b[2] };
            const auto dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            const auto c = canvas.at ((float) x, (float) y);
            const float p[] = { c.getRed() - b[0], c.getGreen() - b[1], c.getBlue() - b[2] };
            const auto share = juce::jlimit (0.0f, 1.0f, (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / dd);
            result.strongest = juce::jmax (result.strongest, share);
            ink += share;
            inkRows += share * ((float) y + 0.5f);
            for (int i = 0; i < 3; ++i)
                result.worstOffLine =
                    juce::jmax (result.worstOffLine, (int) std::lround (std::abs (p[i] - share * d[i])));
        }
    result.inkRow = ink > 0.0f ? inkRows / ink : 0.0f;
    return result;
}

// The header's words, each in its own box and colour: the brackets, the brand word and its tag,
// and the product name and version in the version box. Boxes are trimmed clear of the
// neighbouring shapes (the wave, the tag's border, the version box's frame).
TEST_F (EditorFixture, HeaderTextsAreDrawnInTheirBoxesAndColours)
{
    open();
    const auto canvas = paintWindow();

    const juce::Colour brackets (0xff5b6b82);
    const auto tagFill = composite (headerFill, Design::accent.withAlpha ((juce::uint8) 0x1a));
    const struct
    {
        const char* what;
        juce::Rectangle<int> box;
        juce::Colour background, text;
    } texts[] = {
        { "[", { 18, 22, 10, 40 }, headerFill, brackets },
        { "QUORVANE //", { 48, 22, 85, 40 }, headerFill, Design::textPrimary },
        { "VUR", { 136, 36, 27, 13 }, tagFill, Design::accent },
        { "]", { 168, 22, 10, 40 }, headerFill, brackets },
        { "SPACE",
          { 749, 30, 56, 24 },
          versionBoxFill,
          composite (versionBoxFill, Design::textPrimary.withAlpha ((juce::uint8) 0xe6)) },
        { "v2.4.0",
          { 805, 30, 50, 24 },
          versionBoxFill,
          composite (versionBoxFill, Design::accent.withAlpha ((juce::uint8) 0xe6)) },
    };
    for (const auto& t : texts)
    {
        const auto found = textInBox (
            canvas, t.box, [&] (int) { return t.background; }, t.text);
        EXPECT_GT (found.strongest, 0.5f) << t.what;
        EXPECT_LE (found.worstOffLine, 4) << t.what;
    }
}
} // namespace

namespace
{
// The side panel's three captions, each on the line just above the control it names, over the
// panel's fill (which fades from its top colour over the first 26 px).
TEST_F (EditorFixture, SidePanelCaptionsSitAboveTheirControls)
{
    open();
    const auto canvas = paintWindow();
    const auto l = editor->computeLayout();
    const auto panelAt = [top = l.sidePanel.getY()] (int row)
    {
        return lerpColour (Design::panelFillTop, Design::panelFill,
                           juce::jmin (1.0f, ((float) row + 0.5f - (float) top) / 26.0f));
    };
    const struct
    {
        const char* what;
        juce::Rectangle<int> box, control;
    } captions[] = {
        { "ROUTING", { 684, 90, 168, 14 }, l.routingToggleBounds },
        { "STEREO MODE", { 684, 142, 168, 14 }, l.stereoToggleBounds },
        { "DUCKING GR", { 684, 194, 168, 14 }, l.duckingMeterBounds },
    };
    for (const auto& c : captions)
    {
        EXPECT_EQ (c.box.getBottom(), c.control.getY()) << c.what;
        const auto found = textInBox (canvas, c.box, panelAt, juce::Colour (0xff919ba9));
        EXPECT_GT (found.strongest, 0.5f) << c.what;
        EXPECT_LE (found.worstOffLine, 4) << c.what;
        // Capitals centred on the line: their ink is centred within a pixel or so.
        EXPECT_NEAR (found.inkRow, (float) c.box.getY() + 7.0f, 1.5f) << c.what;
        // Nothing of it spills into the gap above.
        EXPECT_LT (textInBox (canvas, c.box.withY (c.box.getY() - 8).withHeight (8), panelAt, juce::Colour (0xff919ba9))
                       .strongest,
                   0.05f)
            << c.what;
    }
}
} // namespace

namespace
{
// Each switch lights in its own accent. A 168 x 28 toggle has its segments at (2.5, 2.5, 81.5, 23)
// and (84, 2.5, 81.5, 23); the probes sit in row 5, inside the segment and above its text. The
// pill's lit fill starts 1.5 px in; its probe sits left of the caption.
TEST_F (EditorFixture, SwitchesLightInTheirOwnAccents)
{
    const auto segment = [] (juce::Colour accent)
    { return composite (Design::deepFill, accent.withAlpha ((juce::uint8) 0x2e)); };
    const auto l = [] { return computeEditorLayout (880, 580); }();
    const auto leftProbe = [] (juce::Rectangle<int> r)
    { return r.getPosition().toFloat() + juce::Point<float> (43, 5); };
    const auto rightProbe = [] (juce::Rectangle<int> r)
    { return r.getPosition().toFloat() + juce::Point<float> (124, 5); };

    const struct
    {
        float routing, pingPong, killDry; // and the bypass, freeze and clear with the dry killed
        juce::Colour routingLeft, routingRight, stereoLeft, stereoRight, pill, freeze;
    } cases[] = {
        { 1.0f, 1.0f, 1.0f, Design::deepFill, segment (Design::accent), Design::deepFill, segment (Design::accentWarm),
          composite (Design::wellFill, Design::accentWarm.withAlpha ((juce::uint8) 0x4c)),
          composite (Design::wellFill, Design::accent.withAlpha ((juce::uint8) 0x4c)) },
        { 0.0f, 0.0f, 0.0f, segment (Design::accent), Design::deepFill, segment (Design::accent), Design::deepFill,
          Design::wellFill, Design::wellFill },
    };
    for (const auto& c : cases)
    {
        setParameter (processor, "routing", c.routing);
        setParameter (processor, "pingPong", c.pingPong);
        setParameter (processor, "killDry", c.killDry);
        setParameter (processor, "bypass", c.killDry);
        setParameter (processor, "freeze", c.killDry);
        setParameter (processor, "clear", c.killDry);
        open();
        const auto canvas = paintWindow();
        const struct
        {
            const char* what;
            juce::Point<float> at;
            juce::Colour expected;
        } probes[] = {
            { "routing, left half", leftProbe (l.routingToggleBounds), c.routingLeft },
            { "routing, right half", rightProbe (l.routingToggleBounds), c.routingRight },
            { "stereo mode, left half", leftProbe (l.stereoToggleBounds), c.stereoLeft },
            { "stereo mode, right half", rightProbe (l.stereoToggleBounds), c.stereoRight },
            { "kill dry", l.killDryBounds.getPosition().toFloat() + juce::Point<float> (8, 13), c.pill },
            { "bypass", juce::Point<float> (574 + 8, 516 + 13), c.pill },
            // FREEZE (cyan) and CLEAR (warm): 76 x 22 from the reverb knob area's left (572) and
            // 4 px below its top (284), 8 px apart; probed 8 px in, half-way down.
            { "freeze", juce::Point<float> (572 + 8, 288 + 11), c.freeze },
            { "clear", juce::Point<float> (572 + 76 + 8 + 8, 288 + 11), c.pill },
        };
        for (const auto& p : probes)
            EXPECT_TRUE (colourNear (canvas.at (p.at.x, p.at.y), p.expected, 2))
                << p.what << " with routing " << c.routing;
    }
}
} // namespace

namespace
{
// Where the header is too low for the brand mark, all of it is left out, while the version box
// is still drawn.
TEST_F (EditorFixture, BrandMarkIsSkippedWholeWhereItDoesNotFit)
{
    open();
    editor->setSize (880, 59); // header 27 high: the brand area is 15 high
    const auto l = editor->computeLayout();
    ASSERT_LT (l.brandArea.getHeight(), 16);
    ASSERT_GE (l.brandArea.getWidth(), 80);

    const auto canvas = paintWindow();
    for (int y = l.brandArea.getY(); y < l.brandArea.getBottom(); ++y)
        for (int x = l.brandArea.getX(); x < l.brandArea.getRight(); ++x)
            ASSERT_EQ (canvas.at ((float) x, (float) y), headerFill) << x << ", " << y;
    EXPECT_TRUE (colourNear (canvas.at ((float) l.badgeArea.getRight() - 4.0f, (float) l.badgeArea.getCentreY()),
                             versionBoxFill, 2));
}
} // namespace
