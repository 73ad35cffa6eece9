/*
 * Sends mouse, key, wheel and text input to a caption knob and checks, for each, the parameter's
 * plain value and the gestures the host heard. A case starts in knobFor, which sets the parameter,
 * builds a fresh knob on it and then clears the recorder, so that only the tested input is
 * counted. Typed text goes through the knob's value field, where Return and Escape take effect
 * only after messages have been dispatched.
 */
#include "HostListeners.h"
#include "MouseEvents.h"
#include "engine/PluginProcessor.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/JuceCompat.h"
#include "ui/KnobWithCaption.h"

#include <gtest/gtest.h>

// Exact values, keys, fine drag and the wheel on a knob bound to the real parameter tree: each
// change must reach the host as exactly one gesture.
namespace
{

struct KnobInput : ::testing::Test
{
    KnobInput() { processor.addListener (&host); }
    // The destructor body runs before the members are destroyed, so the recorder leaves the
    // processor while both still exist.
    ~KnobInput() override { processor.removeListener (&host); }

    // Clearing the counts comes last, because setting the start value notifies the host too. Each
    // call replaces the knob, so a reference from an earlier call must not be used afterwards.
    KnobWithCaption& knobFor (const char* id, float plainValue)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        knob = std::make_unique<KnobWithCaption> (processor, id, "X");
        knob->setLookAndFeel (&lookAndFeel);
        knob->setBounds (0, 0, 90, 110);
        knob->setKnobSize (72);
        host.clear();
        return *knob;
    }

    // Reads the parameter and not the slider, so a check passes only if the input got through to
    // the processor.
    float plain (const char* id)
    {
        auto* parameter = processor.apvts.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    // Return pressed in the field: the framework answers it through a posted message.
    void pressInField (int keyCode)
    {
        knob->getValueEditor().keyPressed (juce::KeyPress (keyCode));
        JuceCompat::dispatchMessagesFor (10);
    }

    QuorvaneSpaceAudioProcessor processor;
    QuorvaneLookAndFeel lookAndFeel;
    HostRecorder host;
    // Declared last so that it is destroyed first, while the look and feel and the processor it
    // uses are still alive.
    std::unique_ptr<KnobWithCaption> knob;
};

TEST_F (KnobInput, CtrlClickOpensTheFieldOverTheReadoutWithTheValuesText)
{
    auto& k = knobFor ("preDelay", 12.34f);
    auto& slider = k.getSlider();
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    slider.mouseDown (mouseEventAt (
        slider, centre,
        juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::leftButtonModifier)));
    slider.mouseUp (mouseEventAt (slider, centre, juce::ModifierKeys::commandModifier));

    ASSERT_TRUE (k.isValueEditorOpen());
    const auto field = k.getValueEditor().getBounds();
    EXPECT_EQ (field.getCentre(), slider.getBounds().getCentre());
    EXPECT_TRUE (slider.getBounds().contains (field));
    EXPECT_EQ (k.getValueEditor().getText(), "12.3 ms");
    EXPECT_TRUE (host.nothing()) << "opening the field changes nothing";

    pressInField (juce::KeyPress::escapeKey);
    EXPECT_FALSE (k.isValueEditorOpen());
    // The start value of 12.34 already reads as 12.3 here although the host heard nothing since
    // the counts were cleared, so the rounding belongs to setting the parameter and not to the
    // field.
    EXPECT_FLOAT_EQ (plain ("preDelay"), 12.3f);
    EXPECT_TRUE (host.nothing()) << "Escape cancels";
}

TEST_F (KnobInput, TypedTextsInTheParametersUnitsAreOneGestureEach)
{
    const struct
    {
        const char* id;
        float from;
        const char* typed;
        // In plain units: a typed 35 for the mix is a percentage and gives 0.35, and for the
        // choice parameter the number is the index of the named choice, 3 for 1/8.
        float expected;
    } cases[] = {
        { "preDelay", 0.0f, "47.5 ms", 47.5f },
        { "preDelay", 0.0f, "250 ms", 150.0f }, // clamped to the range
        { "highcut", 20000.0f, "4.2k", 4200.0f },
        { "lowcut", 20.0f, "250 Hz", 250.0f },
        { "wet", 0.3f, "35", 0.35f },
        { "wet", 0.3f, "35 %", 0.35f },
        { "delaySync", 4.0f, "1/8", 3.0f },
        { "delaySync", 4.0f, "2 bars", 7.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- " + c.typed);
        auto& k = knobFor (c.id, c.from);
        // This Return goes to the knob and opens the field; the second one, below, goes to the
        // field and commits its text.
        EXPECT_TRUE (k.handleKey (juce::KeyPress (juce::KeyPress::returnKey)));
        ASSERT_TRUE (k.isValueEditorOpen());
        k.getValueEditor().setText (c.typed);
        pressInField (juce::KeyPress::returnKey);

        EXPECT_FALSE (k.isValueEditorOpen());
        // Near 4200 neighbouring floats are about 0.0005 apart, so there this tolerance accepts
        // only the exact value.
        EXPECT_NEAR (plain (c.id), c.expected, 1.0e-4f);
        EXPECT_TRUE (host.oneGesture()) << host.begins << " " << host.ends << " " << host.changes;
    }

    // Texts that name no value, and the value it already has, change nothing and make no gesture.
    const struct
    {
        const char* id;
        float from;
        const char* typed;
    } ignored[] = { { "wet", 0.3f, "abc" }, { "wet", 0.3f, "" }, { "delaySync", 4.0f, "1/9" }, { "wet", 0.3f, "30" } };
    for (const auto& c : ignored)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- '" + c.typed + "'");
        auto& k = knobFor (c.id, c.from);
        // The result tells whether the text names a value, not whether anything changed: 30 is
        // accepted at 0.3 and still makes no gesture.
        EXPECT_EQ (k.setValueFromText (c.typed), juce::String (c.typed) == "30");
        EXPECT_NEAR (plain (c.id), c.from, 1.0e-6f);
        EXPECT_TRUE (host.nothing());
    }
}

TEST_F (KnobInput, KeysStepFineCoarseAndToTheEndsAsOneGestureEach)
{
    using K = juce::KeyPress;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const struct
    {
        const char* id;
        float from;
        K key;
        // The mix runs from 0 to 1, so the steps can be read off directly: 0.01 for an arrow,
        // 0.001 with shift and 0.1 for a page.
        float expected;
    } cases[] = {
        { "wet", 0.5f, K (K::upKey), 0.51f },
        { "wet", 0.5f, K (K::rightKey), 0.51f },
        { "wet", 0.5f, K (K::downKey), 0.49f },
        { "wet", 0.5f, K (K::upKey, shift, 0), 0.501f },
        { "wet", 0.5f, K (K::leftKey, shift, 0), 0.499f },
        { "wet", 0.5f, K (K::pageUpKey), 0.6f },
        { "wet", 0.5f, K (K::pageDownKey), 0.4f },
        { "wet", 0.5f, K (K::homeKey), 0.0f },
        { "wet", 0.5f, K (K::endKey), 1.0f },
        { "delayFeedback", 0.89f, K (K::pageUpKey), 0.9f }, // stops at the end of the range
        { "delaySync", 4.0f, K (K::upKey), 5.0f },          // a step below one choice still moves one
        { "delaySync", 4.0f, K (K::downKey, shift, 0), 3.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + c.key.getTextDescription());
        auto& k = knobFor (c.id, c.from);
        EXPECT_TRUE (k.getSlider().keyPressed (c.key));
        EXPECT_NEAR (plain (c.id), c.expected, 1.0e-4f);
        EXPECT_TRUE (host.oneGesture()) << host.begins << " " << host.ends << " " << host.changes;
    }

    // At an end a step further makes no gesture; keys the knob does not use go to its parents.
    auto& k = knobFor ("wet", 1.0f);
    // The key counts as used even though the value is stuck at 1, so it does not go on to the
    // parents.
    EXPECT_TRUE (k.getSlider().keyPressed (K (K::upKey)));
    EXPECT_TRUE (host.nothing());
    EXPECT_FALSE (k.getSlider().keyPressed (K ('[')));
    EXPECT_FALSE (k.getSlider().keyPressed (K (K::tabKey)));
    // An arrow key the knob does use, but not with this modifier.
    EXPECT_FALSE (k.getSlider().keyPressed (K (K::upKey, juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (host.nothing());
}

TEST_F (KnobInput, ShiftDragsTenTimesFinerWithoutAJumpWhenShiftChangesMidDrag)
{
    const auto left = juce::ModifierKeys::leftButtonModifier;
    const auto shiftLeft = juce::ModifierKeys (juce::ModifierKeys::shiftModifier | left);

    // The change of one drag of `pixels` upwards, with the modifiers held during the second half.
    const auto drag = [this] (float pixels, juce::ModifierKeys first, juce::ModifierKeys second)
    {
        auto& k = knobFor ("wet", 0.5f);
        auto& slider = k.getSlider();
        const auto start = slider.getLocalBounds().getCentre().toFloat();
        slider.mouseDown (mouseEventAt (slider, start, first));
        // Ten moves of a tenth of the distance each: 1 to 5 carry the first modifiers and 6 to 10
        // the second, so 50 px change over at 25. The offset is negative because y grows
        // downwards.
        for (int i = 1; i <= 10; ++i)
            slider.mouseDrag (
                mouseEventAt (slider, start.translated (0.0f, -pixels * (float) i / 10.0f), i <= 5 ? first : second));
        slider.mouseUp (mouseEventAt (slider, start.translated (0.0f, -pixels), second.withoutMouseButtons()));
        EXPECT_TRUE (host.oneGesture());
        return plain ("wet") - 0.5f;
    };

    // The slider covers its range in 250 pixels of plain drag.
    EXPECT_NEAR (drag (50.0f, left, left), 0.2f, 0.01f);
    EXPECT_NEAR (drag (50.0f, shiftLeft, shiftLeft), 0.02f, 0.002f);
    // Half plain, half fine: 25 px plain plus a tenth of 25 px.
    EXPECT_NEAR (drag (50.0f, left, shiftLeft), 0.11f, 0.005f);
    // The order of the halves must not matter: 2.5 + 25 = 27.5 effective pixels, and 27.5 / 250 =
    // 0.11.
    EXPECT_NEAR (drag (50.0f, shiftLeft, left), 0.11f, 0.005f);
}

TEST_F (KnobInput, TheWheelStepsAsOneGesturePerNotch)
{
    auto& k = knobFor ("delaySync", 4.0f);
    auto& slider = k.getSlider();
    // The braces zero the other fields, so the movement is neither reversed nor inertial and has
    // no sideways part.
    juce::MouseWheelDetails notch {};
    notch.deltaY = 0.1f;
    // There is no press or release around a wheel movement, so the knob has to open and close the
    // gesture itself, and the small delta must still move a whole choice, from 4 to 5.
    slider.mouseWheelMove (mouseEventAt (slider, slider.getLocalBounds().getCentre().toFloat()), notch);
    EXPECT_FLOAT_EQ (plain ("delaySync"), 5.0f);
    EXPECT_TRUE (host.oneGesture());
}
} // namespace
