/*
 * Tests the toggle widgets without a window: mouse events are handed straight to the components,
 * and hover or press flags straight to the paint method. Painted states are checked by sampling a
 * PixelCanvas, behaviour by recording the callbacks in a vector and comparing the whole sequence.
 * The momentary pill's tests share a fixture, and those about its minimum hold also run the
 * message loop, since a delayed let-go arrives through it.
 */
#include "MouseEvents.h"
#include "PixelCanvas.h"
#include "engine/PluginProcessor.h"
#include "ui/JuceCompat.h"
#include "ui/ToggleWidgets.h"

#include <vector>

namespace
{
const auto ground = Design::windowBackground;

// A press and a release at one point, in the component's own coordinates. The calls skip the
// framework's search for the component under the pointer, so no window or peer is needed.
void click (juce::Component& target, float x, float y)
{
    target.mouseDown (mouseEventAt (target, { x, y }, juce::ModifierKeys::leftButtonModifier));
    target.mouseUp (mouseEventAt (target, { x, y }));
}

// The brightest green channel inside a logical rectangle: how lit the text there is.
int brightestIn (const PixelCanvas& canvas, juce::Rectangle<int> area)
{
    int brightest = 0;
    // Half-unit steps reach every pixel at 1x and 2x alike. The result takes in the background
    // too, so it speaks for the text just where the text is the brighter of the two.
    for (float y = (float) area.getY(); y < (float) area.getBottom(); y += 0.5f)
        for (float x = (float) area.getX(); x < (float) area.getRight(); x += 0.5f)
            brightest = std::max (brightest, (int) canvas.at (x, y).getGreen());
    return brightest;
}

TEST (SegmentedToggle, HalvesLightWithTheirAccentAndTextColours)
{
    // The two areas meet at half the width and keep 2 units from the outer sides: 2 to 50 and 50
    // to 98 for a width of 100. Their height is 5 less than the toggle's, so 24 gives 19 and 28
    // gives 23.
    EXPECT_EQ (SegmentedToggle::textArea (false, 100, 24), juce::Rectangle<int> (2, 2, 48, 19));
    EXPECT_EQ (SegmentedToggle::textArea (true, 100, 24), juce::Rectangle<int> (50, 2, 48, 19));
    EXPECT_EQ (SegmentedToggle::textArea (true, 176, 28), juce::Rectangle<int> (88, 2, 86, 23));

    const auto warm = Design::accentWarm;
    for (float scale : { 1.0f, 2.0f })
        for (bool right : { false, true })
        {
            SegmentedToggle toggle ("DUAL", "PING-PONG");
            toggle.setAccentColours (Design::accent, warm);
            toggle.setSize (100, 24);
            toggle.setRightSelected (right);
            PixelCanvas canvas (100, 24, scale, ground);
            canvas.paint (toggle);

            // Below the text, inside each segment: h = 23, ih = 19, the segments end at y = 21.5.
            const auto litAccent = right ? warm : Design::accent;
            const auto lit = composite (Design::deepFill, litAccent.withAlpha ((juce::uint8) 0x2e));
            EXPECT_TRUE (colourNear (canvas.at (right ? 75.0f : 25.0f, 18.25f), lit)) << right << scale;
            EXPECT_TRUE (colourNear (canvas.at (right ? 25.0f : 75.0f, 18.25f), Design::deepFill)) << right << scale;
            // The track's outline at the bottom pixel row.
            EXPECT_TRUE (colourNear (canvas.at (50.0f, 23.25f), Design::outline)) << scale;
            // The sampled row runs from 20.5 to 21 at 2x, within the lit segment's outline. At 1x
            // it would run from 20 to 21 and could mix outline and fill, so the check is left to
            // the finer scale.
            if (scale == 2.0f)
            {
                EXPECT_TRUE (colourNear (canvas.at (right ? 75.0f : 25.0f, 20.75f),
                                         composite (lit, litAccent.withAlpha ((juce::uint8) 0xa6))));
            }

            const auto leftText = brightestIn (canvas, SegmentedToggle::textArea (false, 100, 24));
            const auto rightText = brightestIn (canvas, SegmentedToggle::textArea (true, 100, 24));
            const int primary = Design::textPrimary.getGreen(), muted = Design::textMuted.getGreen();
            // The 30 steps above textMuted keep the two text colours clearly apart; the 2 allowed
            // below for unlit text are rounding.
            EXPECT_GT (right ? rightText : leftText, muted + 30) << "lit text is textPrimary";
            EXPECT_LE (right ? rightText : leftText, primary);
            EXPECT_LE (right ? leftText : rightText, muted + 2) << "unlit text is textMuted";
            if (scale == 2.0f && right)
                saveToGallery (canvas.image, "segmented-toggle@2x");
        }
}

TEST (SegmentedToggle, OnlyAClickThatChangesTheSelectionCallsOnChange)
{
    SegmentedToggle toggle ("SERIAL", "PARALLEL");
    toggle.setSize (100, 24);
    std::vector<bool> calls;
    toggle.onChange = [&] (bool rightSelected) { calls.push_back (rightSelected); };

    // Just under half of 100, so still the left half, which a new toggle has selected.
    click (toggle, 49.9f, 10.0f);
    EXPECT_TRUE (calls.empty()) << "the left half is already lit";

    click (toggle, 50.0f, 10.0f);
    ASSERT_EQ (calls, std::vector<bool> { true }) << "exactly half the width is the right half";
    click (toggle, 99.0f, 3.0f);
    EXPECT_EQ (calls.size(), 1u);

    // Two real changes and one repeat, none of them reported. They end on the right half, so that
    // the click at 0 further down is a change again.
    toggle.setRightSelected (false);
    toggle.setRightSelected (true);
    toggle.setRightSelected (true);
    EXPECT_EQ (calls.size(), 1u) << "setRightSelected never calls onChange";
    EXPECT_TRUE (toggle.isRightSelected());

    click (toggle, 0.0f, 12.0f);
    EXPECT_EQ (calls, (std::vector<bool> { true, false }));
    EXPECT_FALSE (toggle.isRightSelected());

    // Too small to draw, still takes clicks.
    toggle.setSize (20, 10);
    PixelCanvas canvas (20, 10, 1.0f, ground);
    canvas.paint (toggle);
    EXPECT_TRUE (canvas.untouched());
    // The left half is selected since the click at 0, and 15 is past half of 20, so this is a
    // third change.
    click (toggle, 15.0f, 5.0f);
    EXPECT_EQ (calls.size(), 3u);
}

TEST (TogglePill, BorderAndFillFollowStateHoverAndPress)
{
    const auto warm = Design::accentWarm;
    const auto edge = composite (ground, Design::wellFill, 0.5f); // the fill covers half the outer pixel
    // One combination of state and flags with its colours. The border is kept unblended and
    // composited over edge when compared, while the fill is already the final colour.
    struct Case
    {
        bool on, highlighted, down;
        juce::Colour border, fill;
    };
    const auto offFill = Design::wellFill;
    // Hover changes the border and press changes the fill, and both do so just while the pill is
    // on; the three off rows expect the same colours.
    const Case cases[] = {
        { false, false, false, Design::outline, offFill },
        { false, true, false, Design::outline, offFill },
        { false, true, true, Design::outline, offFill },
        { true, false, false, warm.withAlpha ((juce::uint8) 0xcc),
          composite (Design::wellFill, warm.withAlpha ((juce::uint8) 0x4c)) },
        { true, true, false, warm.withAlpha ((juce::uint8) 0xf2),
          composite (Design::wellFill, warm.withAlpha ((juce::uint8) 0x4c)) },
        { true, true, true, warm.withAlpha ((juce::uint8) 0xf2),
          composite (Design::wellFill, warm.withAlpha ((juce::uint8) 0x5c)) },
    };

    // The lit text, in the accent itself, stands out at 4.5:1 from the lit fill, pressed or not.
    for (const auto accent : { Design::accent, Design::accentWarm })
        for (const auto alpha : { 0x4c, 0x5c })
            EXPECT_GE (contrastRatio (accent, composite (Design::wellFill, accent.withAlpha ((juce::uint8) alpha))),
                       4.5)
                << accent.toDisplayString (false) << " at " << alpha;

    for (float scale : { 1.0f, 2.0f })
        for (const auto& c : cases)
        {
            TogglePill pill ("KILL DRY");
            pill.setAccentColour (warm);
            pill.setSize (86, 26);
            pill.setToggleState (c.on, juce::dontSendNotification);
            PixelCanvas canvas (86, 26, scale, ground);
            // The flags are passed by hand, so a hovered or pressed pill can be drawn with no
            // pointer involved.
            canvas.paint ([&] (juce::Graphics& g) { pill.paintButton (g, c.highlighted, c.down); });

            EXPECT_TRUE (colourNear (canvas.at (0.25f, 13.0f), composite (edge, c.border)))
                << c.on << c.highlighted << c.down << " at " << scale;
            EXPECT_TRUE (colourNear (canvas.at (43.0f, 21.5f), c.fill)) << c.on << c.highlighted << c.down;

            // This area ends at y = 20, above the point at 21.5 where the fill is sampled.
            const int text = brightestIn (canvas, { 10, 6, 66, 14 });
            if (c.on)
            {
                EXPECT_GT (text, 0x80) << "lit text is the accent";
            }
            else
            {
                EXPECT_LE (text, Design::pillTextOff.getGreen() + 2);
            }
            if (scale == 2.0f && c.on && !c.highlighted)
                saveToGallery (canvas.image, "toggle-pill-on@2x");
        }

    // At 8 units wide the pill draws nothing at all, not even a border.
    TogglePill tiny ("X");
    tiny.setSize (8, 20);
    PixelCanvas canvas (8, 20, 1.0f, ground);
    canvas.paint ([&] (juce::Graphics& g) { tiny.paintButton (g, false, false); });
    EXPECT_TRUE (canvas.untouched());
}

TEST (TogglePill, ClicksFlipTheStateAndABoundParameterFollows)
{
    QuorvaneSpaceAudioProcessor processor;
    auto* killDry = processor.apvts.getParameter ("killDry");
    ASSERT_NE (killDry, nullptr);

    TogglePill pill ("KILL DRY");
    pill.setSize (86, 26);
    // A component starts out invisible, and a JUCE button goes down, and so can be clicked, just
    // while it is visible.
    pill.setVisible (true);
    // Declared after the pill it refers to, so it is destroyed first. The null argument means no
    // undo manager.
    juce::ButtonParameterAttachment attachment (*killDry, pill, nullptr);
    int clicks = 0;
    pill.onClick = [&] { ++clicks; };

    click (pill, 40.0f, 13.0f);
    EXPECT_TRUE (pill.getToggleState());
    EXPECT_EQ (killDry->getValue(), 1.0f);
    click (pill, 40.0f, 13.0f);
    EXPECT_FALSE (pill.getToggleState());
    EXPECT_EQ (killDry->getValue(), 0.0f);
    EXPECT_EQ (clicks, 2);

    // No messages are dispatched before the next check, so the pill has to follow within this
    // call.
    killDry->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (pill.getToggleState()) << "the pill follows the parameter";
}
} // namespace

namespace
{
// A momentary pill alone: what it tells its owner, and how it looks, while held and after.
struct HeldPill : ::testing::Test
{
    // The fixture is built anew for each test, so events starts empty and the pill starts let go.
    HeldPill()
    {
        pill.setSize (76, 22);
        pill.setVisible (true);
        pill.setAccentColour (Design::accentWarm);
        pill.onHoldChange = [this] (bool held) { events.push_back (held); };
    }

    // The fill left of the caption, 8 px in: the lit fill is the accent at 0x5c while pressed.
    juce::Colour fill()
    {
        PixelCanvas canvas (76, 22, 1.0f, ground);
        canvas.paint (pill);
        return canvas.at (8.0f, 11.0f);
    }

    MomentaryPill pill { "CLEAR" };
    std::vector<bool> events;
};

TEST_F (HeldPill, OnWhilePressedLitMeanwhileAndOffWhenLetGo)
{
    // Button makes the mouse callbacks protected, while Component has them public, so they are
    // called through the base class and still reach the pill's own versions.
    juce::Component& pointed = pill;
    pointed.mouseDown (mouseEventAt (pill, { 38.0f, 11.0f }, juce::ModifierKeys::leftButtonModifier));
    // The pill reports true on the press itself, before any click is complete.
    EXPECT_EQ (events, std::vector<bool> { true });
    EXPECT_TRUE (pill.isHeld());
    EXPECT_TRUE (pill.getToggleState());
    EXPECT_TRUE (colourNear (fill(), composite (Design::wellFill, Design::accentWarm.withAlpha ((juce::uint8) 0x5c))));

    pointed.mouseUp (mouseEventAt (pill, { 38.0f, 11.0f }));
    EXPECT_EQ (events, (std::vector<bool> { true, false }));
    EXPECT_FALSE (pill.getToggleState());
    EXPECT_TRUE (colourNear (fill(), Design::wellFill));

    // Space and Return each press and let go; other keys are left to the parents.
    for (const auto key : { juce::KeyPress::spaceKey, juce::KeyPress::returnKey })
        EXPECT_TRUE (pill.keyPressed (juce::KeyPress (key)));
    EXPECT_FALSE (pill.keyPressed (juce::KeyPress ('x')));
    // The mouse gave the first pair, and Space and Return one pair each; the refused key adds
    // nothing.
    EXPECT_EQ (events, (std::vector<bool> { true, false, true, false, true, false }));
    EXPECT_FALSE (pill.isHeld());
}

TEST_F (HeldPill, ALetGoSoonerThanTheMinimumHoldWaitsForIt)
{
    // A release within this time is put off. No messages run between the calls that follow, so the
    // delayed let-go cannot arrive before it is checked.
    pill.setMinimumHold (60);
    pill.press();
    pill.release();
    EXPECT_EQ (events, std::vector<bool> { true }) << "still on within the hold";
    EXPECT_TRUE (pill.getToggleState());

    // Pressed again within the hold: one press that goes on, not a second one.
    pill.press();
    // Twice the hold: a let-go still pending from the release above would have arrived by now.
    JuceCompat::dispatchMessagesFor (120);
    EXPECT_EQ (events, std::vector<bool> { true }) << "held: the earlier let-go was taken back";
    pill.release();
    EXPECT_EQ (events, (std::vector<bool> { true, false })) << "held past the hold: let go at once";

    pill.press();
    pill.release();
    // The hold starts again with the new press, so the second false comes once the message loop
    // has run.
    JuceCompat::dispatchMessagesFor (120);
    EXPECT_EQ (events, (std::vector<bool> { true, false, true, false }));
    EXPECT_FALSE (pill.getToggleState());

    pill.press();
    // Skips the wait that release would make: true and false are both there, six events in all,
    // with no messages dispatched.
    pill.releaseNow();
    EXPECT_EQ (events.size(), 6u) << "let go now, whatever the hold";
    EXPECT_FALSE (pill.isHeld());
}

TEST_F (HeldPill, ScreenReadersPressItAsAButton)
{
    const auto handler = pill.createAccessibilityHandler();
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
    // The tooltip is set after the handler was made, so the help text has to be looked up when
    // asked for, not stored at creation.
    pill.setTooltip ("CLEAR: empties");
    EXPECT_EQ (handler->getHelp(), "CLEAR: empties");
    ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    // One invoke gives both the press and the let-go, since no minimum hold is set here.
    EXPECT_EQ (events, (std::vector<bool> { true, false }));
    // The pill has a toggle state that follows the hold, yet it must not be offered as something
    // to switch on or off.
    EXPECT_FALSE (handler->getActions().contains (juce::AccessibilityActionType::toggle));
}
} // namespace
