/*
 * Drives the whole editor through its window and checks where the focus goes, which parameter
 * values result, what the host is told and what a screen reader would hear. The fixture puts a
 * fresh editor on the desktop for each test; keys and clicks enter at the window's peer, and the
 * message loop then runs briefly so that posted work is done before the checks. Controls are found
 * by component ID, and a helper steps from a knob to the slider inside it, since the slider is
 * what takes focus. Tests that change values also compare the host's log, which is emptied between
 * steps.
 */
#include "HostListeners.h"
#include "PixelCanvas.h"
#include "editor/PluginEditor.h"
#include "tests/TestUtilities.h"
#include "ui/ControlHelp.h"
#include "ui/JuceCompat.h"

#include <gtest/gtest.h>

// The editor in a real window on the (virtual) display, driven by keys delivered through its peer
// as a host delivers them, and read through the accessibility handlers a screen reader uses.
namespace
{
using VozizTest::plainValue;
using VozizTest::setParameter;

struct EditorWindow : ::testing::Test
{
    // The peer exists only once the editor is on the desktop, and key delivery and focus depend on
    // it. A failed assertion here skips the test body, so no test runs without a window.
    void SetUp() override
    {
        editor = std::make_unique<QuorvaneSpaceAudioProcessorEditor> (processor);
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_NE (editor->getPeer(), nullptr) << "no display to put a window on";
        editor->toFront (true);
        // Focus and window events may arrive through the message loop; without this pause a test
        // could start before the window is active.
        JuceCompat::dispatchMessagesFor (50);
    }

    // This also runs after a failed SetUp, hence the null check.
    void TearDown() override
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
    }

    // A key as the window receives it from the system.
    void press (const juce::KeyPress& key)
    {
        editor->getPeer()->handleKeyPress (key);
        // Lets work posted by the key run before the caller checks anything. The 10 ms must stay
        // shorter than CLEAR's minimum hold, because one test looks for the held value right after
        // a press.
        JuceCompat::dispatchMessagesFor (10);
    }

    // Searches the editor's direct children only and dereferences the result, so the ID must
    // belong to one of them.
    juce::Component& control (const char* id) { return *editor->findChildWithID (id); }

    // The component that takes focus and speaks for a control: a knob's slider, else the control.
    juce::Component& focusTarget (const char* id)
    {
        if (auto* knob = dynamic_cast<KnobWithCaption*> (&control (id)))
            return knob->getSlider();
        return control (id);
    }

    // The control that holds the focus, by ID.
    static juce::String focusedControl()
    {
        // A knob's slider holds the focus but has no ID, so an unnamed component is reported under
        // its parent's ID. The search climbs one level and no further.
        auto* c = juce::Component::getCurrentlyFocusedComponent();
        if (c != nullptr && c->getComponentID().isEmpty() && c->getParentComponent() != nullptr)
            c = c->getParentComponent();
        return c != nullptr ? c->getComponentID() : "(none)";
    }

    // Declared before the editor so that it is destroyed after it: the editor is built on a
    // reference to the processor.
    QuorvaneSpaceAudioProcessor processor;
    std::unique_ptr<QuorvaneSpaceAudioProcessorEditor> editor;
};

// UNDO and REDO are disabled while there is nothing to undo or redo, and Tab passes them by.
const char* const readingOrder[] = {
    "presetBox",       "prevPresetButton", "nextPresetButton", "savePresetButton", "loadPresetButton", "slotAButton",
    "slotBButton",     "copySlotButton",   "routingToggle",    "stereoModeToggle", "lowCutKnob",       "highCutKnob",
    "delayModeToggle", "delayFeelBox",     "wowKnob",          "flutterKnob",      "driveKnob",        "timeKnob",
    "feedbackKnob",    "widthKnob",        "delayMixKnob",     "freezePill",       "clearPill",        "preDelayKnob",
    "sizeKnob",        "dampKnob",         "duckKnob",         "tempoField",       "tapButton",        "mixKnob",
    "killDryPill",     "bypassPill",
};

// Nothing is edited before or during the walk, so UNDO and REDO stay disabled. A parameter change
// made first could enable UNDO and shift every later stop by one.
TEST_F (EditorWindow, TabWalksEveryControlInReadingOrderAndShiftTabWalksBack)
{
    // With the focus on the editor itself, the first Tab has to land on the first entry of the
    // list.
    editor->grabKeyboardFocus();
    ASSERT_TRUE (editor->hasKeyboardFocus (false)) << "the window did not get the keyboard focus";

    for (const auto* id : readingOrder)
    {
        press (juce::KeyPress (juce::KeyPress::tabKey));
        EXPECT_EQ (focusedControl(), juce::String (id));
    }
    press (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_EQ (focusedControl(), "presetBox") << "Tab goes round within the window";

    // The focus is on the first control after the wrap, so one step back must wrap the other way
    // to the last entry and a second one reach the entry before it.
    press (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (focusedControl(), "bypassPill");
    press (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (focusedControl(), "killDryPill");

    PixelCanvas canvas (editor->getWidth(), editor->getHeight(), 2.0f, Palette::windowBackground);
    canvas.paint (*editor);
    saveToGallery (canvas.image, "editor-knob-focus@2x");
}

TEST_F (EditorWindow, KeysMoveTheFocusedControlAsOneGestureAndBracketsStepPresets)
{
    HostLog host (processor);
    using Events = juce::StringArray;

    focusTarget ("driveKnob").grabKeyboardFocus();
    ASSERT_EQ (focusedControl(), "driveKnob");
    press (juce::KeyPress (juce::KeyPress::pageUpKey));
    EXPECT_NEAR (plainValue (processor, "drive"), 0.1f, 1.0e-4f);
    // Taking the log also empties it, so each comparison covers just the steps since the one
    // before. It would fail on a second gesture or on a change to another parameter.
    EXPECT_EQ (host.take(), HostLog::gesture ("drive"));

    focusTarget ("routingToggle").grabKeyboardFocus();
    press (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_EQ (plainValue (processor, "routing"), 1.0f);
    EXPECT_EQ (host.take(), HostLog::gesture ("routing"));
    press (juce::KeyPress (juce::KeyPress::rightKey));
    EXPECT_EQ (host.take(), Events()) << "the right half is lit already";
    press (juce::KeyPress (juce::KeyPress::leftKey));
    EXPECT_EQ (plainValue (processor, "routing"), 0.0f);
    EXPECT_EQ (host.take(), HostLog::gesture ("routing"));

    focusTarget ("killDryPill").grabKeyboardFocus();
    press (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_EQ (plainValue (processor, "killDry"), 1.0f);
    EXPECT_EQ (host.take(), HostLog::gesture ("killDry"));

    // Space on CLEAR presses it and lets go after its minimum hold: two gestures.
    focusTarget ("clearPill").grabKeyboardFocus();
    // The press runs 10 ms of messages, during which the value must still be 1; the 200 ms that
    // follow must outlast the minimum hold. A hold changed to lie outside these two times breaks
    // the test.
    press (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_EQ (plainValue (processor, "clear"), 1.0f);
    JuceCompat::dispatchMessagesFor (200);
    EXPECT_EQ (plainValue (processor, "clear"), 0.0f);
    // One gesture for the step to 1 and one for the return to 0, in that order.
    auto pressAndLetGo = HostLog::gesture ("clear");
    pressAndLetGo.addArray (HostLog::gesture ("clear"));
    EXPECT_EQ (host.take(), pressAndLetGo);

    // Keys no control uses reach the window: ] and [ step the presets, from any control.
    const auto program = processor.getCurrentProgram();
    // The program selected at the start must not be the last one, or there would be no next
    // program to step to.
    press (juce::KeyPress (']'));
    EXPECT_EQ (processor.getCurrentProgram(), program + 1);
    focusTarget ("mixKnob").grabKeyboardFocus();
    press (juce::KeyPress ('['));
    EXPECT_EQ (processor.getCurrentProgram(), program);
    // Drops what the preset steps logged, so that the check after the typing sees the knob's edit
    // alone.
    host.take();

    // Return opens the field over the focused knob's readout; typing goes to the field, not
    // to the window, and Return there sets the value.
    press (juce::KeyPress (juce::KeyPress::returnKey));
    auto& mix = dynamic_cast<KnobWithCaption&> (control ("mixKnob"));
    ASSERT_TRUE (mix.isValueEditorOpen());
    EXPECT_TRUE (mix.getValueEditor().hasKeyboardFocus (false));
    // The keys carry just a character and no key code, as typed text. The bracket is there to
    // tempt the preset shortcut, and it must not spoil the number either: "45[" has to end as a
    // wet value of 0.45.
    for (const auto c : juce::String ("45["))
        editor->getPeer()->handleKeyPress (juce::KeyPress (0, {}, c));
    EXPECT_EQ (processor.getCurrentProgram(), program) << "[ typed into the field steps no preset";
    {
        PixelCanvas canvas (editor->getWidth(), editor->getHeight(), 2.0f, Palette::windowBackground);
        canvas.paint (*editor);
        saveToGallery (canvas.image, "editor-value-field@2x");
    }
    // The same key that opened the field now commits it. The change must reach the host as a
    // single gesture, not as one for each character typed.
    press (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (mix.isValueEditorOpen());
    EXPECT_NEAR (plainValue (processor, "wet"), 0.45f, 1.0e-4f);
    EXPECT_EQ (host.take(), HostLog::gesture ("wet"));
    EXPECT_EQ (focusedControl(), "mixKnob") << "the focus returns to the knob";
}

// Whether the ring's colour shows at the top middle of a control: the ring's 1.5 px band starts
// at the control's edge, so that pixel lies inside it.
bool ringShows (juce::Component& control)
{
    PixelCanvas canvas (control.getWidth(), control.getHeight(), 1.0f, Palette::windowBackground);
    canvas.paint (control);
    // Takes the pixel halfway along the top row and puts it with the nearer of two colours, by the
    // sum of the channel differences. Blending at the edge rules out an exact match: a pixel 60
    // away from the accent and 200 from the outline counts as ring. A tie counts as no ring.
    const auto c = canvas.at ((float) control.getWidth() * 0.5f, 0.0f);
    const auto distance = [&c] (juce::Colour to)
    {
        return std::abs (c.getRed() - to.getRed()) + std::abs (c.getGreen() - to.getGreen()) +
               std::abs (c.getBlue() - to.getBlue());
    };
    return distance (Palette::accent) < distance (Palette::outline);
}

TEST_F (EditorWindow, FocusRingShowsAfterTabOnEveryKindOfControl)
{
    // Each control, with the one before it in the Tab order.
    const std::pair<const char*, const char*> controls[] = {
        { "savePresetButton", "nextPresetButton" },
        { "presetBox", "bypassPill" },
        { "stereoModeToggle", "routingToggle" },
        { "killDryPill", "mixKnob" },
        { "timeKnob", "driveKnob" },
    };
    // The second name must be the direct predecessor in the reading order, as one Tab is all that
    // leads to the target; "presetBox" follows "bypassPill" through the wrap.
    for (const auto& [id, before] : controls)
    {
        SCOPED_TRACE (id);
        auto& target = focusTarget (id);
        // Checked before the focus moves. The target of the round before still holds it, and no
        // control is listed twice in a row.
        EXPECT_FALSE (ringShows (target)) << "no ring without focus";
        focusTarget (before).grabKeyboardFocus();
        press (juce::KeyPress (juce::KeyPress::tabKey));
        // Stops the test if the Tab order has changed, so that this is not mistaken for a missing
        // ring.
        ASSERT_EQ (focusedControl(), juce::String (id));
        EXPECT_TRUE (ringShows (target)) << "ring after Tab";
    }

    // The last round leaves the focus on the time knob, so the saved picture shows the ring there.
    PixelCanvas canvas (editor->getWidth(), editor->getHeight(), 2.0f, Palette::windowBackground);
    canvas.paint (*editor);
    saveToGallery (canvas.image, "editor-focus-ring@2x");
}

TEST_F (EditorWindow, FocusRingStaysAwayAfterAClickUntilAKeyIsUsed)
{
    auto& toggle = focusTarget ("stereoModeToggle");
    auto* peer = editor->getPeer();
    // The peer takes positions in the window's coordinates, so the point inside the switch is
    // converted to the editor's.
    const auto at = editor->getLocalPoint (&toggle, juce::Point<float> (10.0f, 12.0f));
    // Two events make the click: the left button down, then no button, which is the release.
    for (int buttons : { (int) juce::ModifierKeys::leftButtonModifier, 0 })
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys (buttons),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    ASSERT_EQ (focusedControl(), "stereoModeToggle");
    EXPECT_FALSE (ringShows (toggle)) << "no ring after a click";
    // The focus stays on the same switch throughout, so the only thing that can bring the ring is
    // the use of a key.
    press (juce::KeyPress (juce::KeyPress::rightKey));
    EXPECT_TRUE (ringShows (toggle)) << "ring once a key is used";
}

TEST_F (EditorWindow, EveryControlSpeaksItsTitleDescriptionRoleAndValue)
{
    // Gives the mix knob a known value, so that it can be expected to speak "30 %" below. The
    // other spoken values are those of a new processor.
    setParameter (processor, "wet", 0.3f);
    for (const auto& row : controlHelpTable)
    {
        SCOPED_TRACE (row.componentID);
        auto& target = focusTarget (row.componentID);
        // The framework creates a handler only for a component that is in a window, which is one
        // reason why the fixture needs a real one.
        auto* handler = target.getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        // The framework's combo box and label speak what they show as their title.
        auto* box = dynamic_cast<juce::ComboBox*> (&target);
        auto* label = dynamic_cast<juce::Label*> (&target);
        EXPECT_EQ (handler->getTitle(), box != nullptr     ? box->getText()
                                        : label != nullptr ? label->getText()
                                                           : juce::String (row.title));
        // One text serves both as the spoken description and as the tooltip, so pointer and
        // screen-reader users are told the same.
        EXPECT_EQ (handler->getDescription(), juce::String (row.tooltip));
        auto* tooltip = dynamic_cast<juce::TooltipClient*> (&target);
        ASSERT_NE (tooltip, nullptr);
        EXPECT_EQ (tooltip->getTooltip(), juce::String (row.tooltip));
    }

    using Role = juce::AccessibilityRole;
    const struct
    {
        const char* id;
        Role role;
        // Null means that the value is not checked, not that the control must have none.
        const char* value;
    } controls[] = {
        { "presetBox", Role::comboBox, nullptr },    { "prevPresetButton", Role::button, nullptr },
        { "routingToggle", Role::button, "SERIAL" }, { "stereoModeToggle", Role::button, "DUAL" },
        { "killDryPill", Role::button, "Off" },      { "mixKnob", Role::slider, "30 %" },
        { "preDelayKnob", Role::slider, "0 ms" },    { "highCutKnob", Role::slider, "20.0 kHz" },
        { "timeKnob", Role::slider, "1/4" },         { "freezePill", Role::button, "Off" },
        { "clearPill", Role::button, nullptr },      { "wowKnob", Role::slider, "0 %" },
    };
    for (const auto& c : controls)
    {
        SCOPED_TRACE (c.id);
        auto* handler = focusTarget (c.id).getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), c.role);
        if (c.value != nullptr)
        {
            ASSERT_NE (handler->getValueInterface(), nullptr);
            EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), juce::String (c.value));
        }
    }
}

TEST_F (EditorWindow, AccessibilityActionsSetTheParametersAsOneGestureEach)
{
    HostLog host (processor);
    // The handlers belong to their components, so these pointers must not be kept longer than the
    // editor lives.
    auto handlerOf = [this] (const char* id) { return focusTarget (id).getAccessibilityHandler(); };

    // The switch's press action selects the other half; a value naming a half selects it.
    auto* routing = handlerOf ("routingToggle");
    ASSERT_TRUE (routing->getActions().invoke (juce::AccessibilityActionType::press));
    // Read without running the message loop: the switch has to set its parameter within the call
    // itself.
    EXPECT_EQ (plainValue (processor, "routing"), 1.0f);
    EXPECT_EQ (routing->getValueInterface()->getCurrentValueAsString(), "PARALLEL");
    EXPECT_EQ (host.take(), HostLog::gesture ("routing"));
    // Written in small letters although the switch speaks "SERIAL", so the match must ignore case.
    routing->getValueInterface()->setValueAsString ("serial");
    EXPECT_EQ (plainValue (processor, "routing"), 0.0f);
    EXPECT_EQ (host.take(), HostLog::gesture ("routing"));
    // A name that fits neither half must leave the parameter alone, and the host must not receive
    // an empty gesture for it.
    routing->getValueInterface()->setValueAsString ("neither");
    EXPECT_EQ (host.take(), juce::StringArray());

    auto* killDry = handlerOf ("killDryPill");
    ASSERT_TRUE (killDry->getActions().invoke (juce::AccessibilityActionType::toggle));
    // Gives anything the action posts to the message loop time to run before the parameter and the
    // log are read.
    JuceCompat::dispatchMessagesFor (10);
    EXPECT_EQ (plainValue (processor, "killDry"), 1.0f);
    // The state is asked for anew each time and must follow the parameter: a pill that did not
    // report itself as checkable could not be announced as on or off.
    EXPECT_TRUE (killDry->getCurrentState().isCheckable());
    EXPECT_TRUE (killDry->getCurrentState().isChecked());
    EXPECT_EQ (host.take(), HostLog::gesture ("killDry"));

    // FREEZE toggles; CLEAR's press is a press and a let-go, a gesture each (the let-go after
    // its minimum hold).
    auto* freeze = handlerOf ("freezePill");
    ASSERT_TRUE (freeze->getActions().invoke (juce::AccessibilityActionType::toggle));
    JuceCompat::dispatchMessagesFor (10);
    EXPECT_EQ (plainValue (processor, "freeze"), 1.0f);
    EXPECT_EQ (host.take(), HostLog::gesture ("freeze"));
    ASSERT_TRUE (handlerOf ("clearPill")->getActions().invoke (juce::AccessibilityActionType::press));
    JuceCompat::dispatchMessagesFor (200);
    EXPECT_EQ (plainValue (processor, "clear"), 0.0f);
    auto pressAndLetGo = HostLog::gesture ("clear");
    pressAndLetGo.addArray (HostLog::gesture ("clear"));
    EXPECT_EQ (host.take(), pressAndLetGo);

    // A knob's value set as text, in the parameter's units.
    auto* preDelay = handlerOf ("preDelayKnob");
    // The unit is part of the text and must be accepted. The small tolerance leaves room for
    // rounding, while the text read back must be exactly the one set.
    preDelay->getValueInterface()->setValueAsString ("47.5 ms");
    EXPECT_NEAR (plainValue (processor, "preDelay"), 47.5f, 1.0e-3f);
    EXPECT_EQ (preDelay->getValueInterface()->getCurrentValueAsString(), "47.5 ms");
    EXPECT_EQ (host.take(), HostLog::gesture ("preDelay"));
}
} // namespace
