/*
 * Paints and drives a latching pill, a momentary pill and a two-way selector, and describes the
 * last two to screen readers. For the momentary pill, pointer, keys and screen reader all go
 * through press and release; setHeld alone changes the held state and tells the owner, and the
 * timer finishes a release that came before the minimum hold was over. For the selector, clicks,
 * keys and screen reader all go through choose, which notifies the owner, while setRightSelected
 * changes the same state silently.
 */
#include "ui/ToggleWidgets.h"

#include "ui/TextStyles.h"

#include <cmath>

namespace
{
// What a text keeps clear of the pill's and the lit segment's rounded ends, both sides together.
constexpr float pillTextInset = 8.0f;
constexpr float segmentTextInset = 6.0f;

// Replaces the colour's alpha instead of scaling it. The cast picks the overload that takes 0 to
// 255, not the one that takes a fraction: 0x4c is 76 of 255, about 30 %.
juce::Colour withAlphaByte (juce::Colour c, int alpha)
{
    return c.withAlpha ((juce::uint8) alpha);
}

// In the default rounding mode a tie goes to the even neighbour: 2.5 gives 2 and 47.5 gives 48.
int roundHalfEven (float v)
{
    return (int) std::nearbyint (v);
}

bool isSpaceOrReturn (const juce::KeyPress& key)
{
    return key.isKeyCode (juce::KeyPress::spaceKey) || key.isKeyCode (juce::KeyPress::returnKey);
}

// A two-way selector to a screen reader: a button whose value is the lit half's text and whose
// press switches to the other half; a value that names a half selects it.
class SegmentedToggleAccessibility : public juce::AccessibilityHandler
{
public:
    // The press action and the value interface both keep a plain reference to the toggle, so the
    // handler must not outlive it.
    explicit SegmentedToggleAccessibility (SegmentedToggle& t) :
        juce::AccessibilityHandler (t, juce::AccessibilityRole::button,
                                    juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                            [&t] { t.choose (!t.isRightSelected()); }),
                                    Interfaces { std::make_unique<Value> (t) }),
        toggle (t)
    {
    }

    juce::String getHelp() const override { return toggle.getTooltip(); }

private:
    struct Value : juce::AccessibilityTextValueInterface
    {
        explicit Value (SegmentedToggle& t) : toggle (t) {}
        bool isReadOnly() const override { return false; }
        juce::String getCurrentValueAsString() const override { return toggle.getHalfText (toggle.isRightSelected()); }
        // Case and surrounding spaces are ignored, and text that names neither half changes
        // nothing. Going through choose means the owner hears of the change as it would for a
        // click.
        void setValueAsString (const juce::String& text) override
        {
            for (const auto right : { false, true })
                if (text.trim().equalsIgnoreCase (toggle.getHalfText (right)))
                    toggle.choose (right);
        }
        SegmentedToggle& toggle;
    };

    SegmentedToggle& toggle;
};

// A momentary pill to a screen reader: a button whose press is a press and let-go.
class MomentaryPillAccessibility : public juce::AccessibilityHandler
{
public:
    explicit MomentaryPillAccessibility (MomentaryPill& p) :
        juce::AccessibilityHandler (p, juce::AccessibilityRole::button,
                                    juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                            [&p]
                                                                            {
                                                                                // The release follows at once, but with a minimum
                                                                                // hold set it only starts the timer, so the pill
                                                                                // stays lit for that time.
                                                                                p.press();
                                                                                p.release();
                                                                            })),
        pill (p)
    {
    }

    juce::String getHelp() const override { return pill.getTooltip(); }

private:
    MomentaryPill& pill;
};
} // namespace

TogglePill::TogglePill (const juce::String& captionText) : juce::Button (captionText), caption (captionText)
{
    // The button flips its own toggle state on each click, and paintButton reads that state back.
    setClickingTogglesState (true);
}

TogglePill::~TogglePill() = default;

void TogglePill::setAccentColour (juce::Colour colour)
{
    accent = colour;
    repaint();
}

void TogglePill::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const int w = getWidth(), h = getHeight();
    // The half-pixel inset puts the middle of the 1 px outline on pixel centres, so it stays
    // sharp: a width of 60 spans 0.5 to 59.5.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (0, w - 1), (float) juce::jmax (0, h - 1));
    if (r.getWidth() < 8.0f || r.getHeight() < 6.0f)
        return;

    const bool on = getToggleState();

    g.setColour (Palette::wellFill);
    g.fillRoundedRectangle (r, 3.0f);

    auto border = Palette::outline;
    if (on)
    {
        // Pressed deepens the fill only as far as its accent text keeps 4.5:1 on it.
        g.setColour (withAlphaByte (accent, down ? 0x5c : 0x4c));
        g.fillRoundedRectangle (1.5f, 1.5f, (float) juce::jmax (0, w - 3), (float) juce::jmax (0, h - 3), 2.4f);
        border = withAlphaByte (accent, highlighted ? 0xf2 : 0xcc);
    }

    g.setColour (border);
    g.drawRoundedRectangle (r, 3.0f, 1.0f);

    // Text that is too wide first moves to the condensed face; only then may drawFittedText
    // squeeze it, down to 85 % of its width.
    g.setFont (TextStyles::togglePill.fontToFit (caption, (float) w - pillTextInset));
    g.setColour (on ? accent : Palette::pillTextOff);
    g.drawFittedText (caption, 0, 0, w, h, juce::Justification::centred, 1, 0.85f);

    if (focusRing.isShown (*this))
        QuorvaneLookAndFeel::drawFocusRing (g, getLocalBounds().toFloat(), 3.0f);
}

bool TogglePill::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets the key travel on to the parent component.
    if (!isEnabled() || !isSpaceOrReturn (key))
        return false;
    focusRing.keyUsed (*this);
    // The click is posted as a message, so the toggle state changes after this method has
    // returned.
    triggerClick();
    return true;
}

void TogglePill::focusGained (FocusChangeType cause)
{
    focusRing.gained (*this, cause);
}

void TogglePill::focusLost (FocusChangeType)
{
    focusRing.lost (*this);
}

MomentaryPill::MomentaryPill (const juce::String& captionText) : TogglePill (captionText)
{
    // The toggle state mirrors the hold and is set by setHeld, so a click must not flip it as
    // well.
    setClickingTogglesState (false);
}

MomentaryPill::~MomentaryPill()
{
    // Destroying a held pill does not call onHoldChange (false); an owner that needs that call
    // uses releaseNow first.
    stopTimer();
}

void MomentaryPill::press()
{
    // Cancels a release still waiting from an earlier press, which would otherwise cut this one
    // short. A press while already held restarts the minimum hold, but the owner is not called
    // again because setHeld ignores an unchanged state.
    stopTimer();
    pressedAtMs = juce::Time::getMillisecondCounterHiRes();
    setHeld (true);
}

void MomentaryPill::release()
{
    if (!held)
        return;
    // With a minimum hold of 50 ms and a release after 20.4 ms, 29.6 ms are left and the timer is
    // set to 30. Rounding up keeps the hold from ending early, and jmax keeps the interval at 1 ms
    // or more.
    const auto left = minimumHoldMs - (juce::Time::getMillisecondCounterHiRes() - pressedAtMs);
    if (left > 0.0)
        startTimer (juce::jmax (1, (int) std::ceil (left)));
    else
        releaseNow();
}

void MomentaryPill::releaseNow()
{
    stopTimer();
    setHeld (false);
}

void MomentaryPill::setHeld (bool shouldBeHeld)
{
    if (held == shouldBeHeld)
        return;
    // Stored before the callback, so an owner that asks isHeld from inside it gets the new state.
    // The toggle state is set without notification because onHoldChange is what reports the
    // change.
    held = shouldBeHeld;
    setToggleState (held, juce::dontSendNotification);
    if (onHoldChange)
        onHoldChange (held);
}

void MomentaryPill::timerCallback()
{
    // Stops the timer as well, which makes the repeating timer fire once per release.
    releaseNow();
}

void MomentaryPill::buttonStateChanged()
{
    // Only a change of the pointer's press counts: the framework also calls this for the lit
    // state, which press and release set themselves.
    if (isDown() == pointerDown)
        return;
    // Recorded before press or release runs, because both can set the toggle state and so bring
    // the framework back into this method; with the old value still here, that call would count as
    // another press.
    pointerDown = isDown();
    if (pointerDown)
        press();
    else
        release();
}

bool MomentaryPill::keyPressed (const juce::KeyPress& key)
{
    if (!isEnabled() || !isSpaceOrReturn (key))
        return false;
    keyUsed();
    // Takes the place of the base class's click. With no minimum hold the owner gets true and
    // false back to back within this call.
    press();
    release();
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> MomentaryPill::createAccessibilityHandler()
{
    return std::make_unique<MomentaryPillAccessibility> (*this);
}

SegmentedToggle::SegmentedToggle (const juce::String& left, const juce::String& right) :
    leftText (left), rightText (right)
{
    setWantsKeyboardFocus (true);
}

SegmentedToggle::~SegmentedToggle() = default;

void SegmentedToggle::setAccentColours (juce::Colour left, juce::Colour right)
{
    leftAccent = left;
    rightAccent = right;
    repaint();
}

void SegmentedToggle::setRightSelected (bool shouldSelectRight)
{
    if (shouldSelectRight == rightSelected)
        return;

    rightSelected = shouldSelectRight;
    repaint();
}

void SegmentedToggle::mouseDown (const juce::MouseEvent& e)
{
    // The exact middle belongs to the right half: in a toggle 100 wide, x = 50 selects right.
    choose (e.position.x >= 0.5f * (float) getWidth());
}

void SegmentedToggle::choose (bool right)
{
    // Choosing the half already lit neither repaints nor calls onChange, so the owner hears of
    // real changes only.
    if (right == rightSelected)
        return;

    rightSelected = right;
    repaint();
    if (onChange)
        onChange (right);
}

void SegmentedToggle::paint (juce::Graphics& g)
{
    const float w = (float) juce::jmax (0, getWidth() - 1);
    const float h = (float) juce::jmax (0, getHeight() - 1);
    if (w < 20.0f || h < 12.0f)
        return;

    const juce::Rectangle<float> r (0.5f, 0.5f, w, h);
    g.setColour (Palette::deepFill);
    g.fillRoundedRectangle (r, h * 0.5f);
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (r, h * 0.5f, 1.0f);

    const float ih = juce::jmax (0.0f, h - 4.0f);
    // The segments sit 2 px inside the track and share its middle. For a width of 100, w is 99 and
    // half is 47.5, so the left one runs from 2.5 to 50 and the right one from 50 to 97.5.
    const float half = juce::jmax (0.0f, w - 4.0f) / 2.0f;
    const juce::Rectangle<float> leftSegment (2.5f, 2.5f, half, ih);
    const juce::Rectangle<float> rightSegment (2.5f + half, 2.5f, half, ih);

    const auto lit = rightSelected ? rightSegment : leftSegment;
    const auto litAccent = rightSelected ? rightAccent : leftAccent;
    g.setColour (withAlphaByte (litAccent, 0x2e));
    g.fillRoundedRectangle (lit, ih * 0.5f);
    g.setColour (withAlphaByte (litAccent, 0xa6));
    g.drawRoundedRectangle (lit.getX() + 0.5f, lit.getY() + 0.5f, juce::jmax (0.0f, lit.getWidth() - 1.0f),
                            juce::jmax (0.0f, lit.getHeight() - 1.0f), ih * 0.5f, 1.0f);

    // Both text areas are equally wide, so measuring the left one is enough: a width of 100 gives
    // 48 - 6 = 42.
    const auto halfWidth = (float) textArea (false, getWidth(), getHeight()).getWidth() - segmentTextInset;
    // Both halves in one face: the condensed one when the wider text needs it.
    const auto regular = TextStyles::segment.font();
    // The wider text is found in the regular face, and its fit then decides the font for both
    // halves.
    const auto& wider =
        TextStyle::widthOf (regular, leftText) >= TextStyle::widthOf (regular, rightText) ? leftText : rightText;
    g.setFont (TextStyles::segment.fontToFit (wider, halfWidth));
    g.setColour (rightSelected ? Palette::textMuted : Palette::textPrimary);
    g.drawFittedText (leftText, textArea (false, getWidth(), getHeight()), juce::Justification::centred, 1, 0.85f);
    g.setColour (rightSelected ? Palette::textPrimary : Palette::textMuted);
    g.drawFittedText (rightText, textArea (true, getWidth(), getHeight()), juce::Justification::centred, 1, 0.85f);

    if (focusRing.isShown (*this))
        QuorvaneLookAndFeel::drawFocusRing (g, getLocalBounds().toFloat(), (float) getHeight() * 0.5f);
}

bool SegmentedToggle::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    if (isSpaceOrReturn (key))
        choose (!rightSelected);
    else if (code == juce::KeyPress::leftKey || code == juce::KeyPress::homeKey)
        choose (false);
    else if (code == juce::KeyPress::rightKey || code == juce::KeyPress::endKey)
        choose (true);
    else
        return false;

    // Reached even when the key named the half already lit, so such a key is still consumed here
    // and not passed to the parent.
    focusRing.keyUsed (*this);
    return true;
}

void SegmentedToggle::focusGained (FocusChangeType cause)
{
    focusRing.gained (*this, cause);
}

void SegmentedToggle::focusLost (FocusChangeType)
{
    focusRing.lost (*this);
}

std::unique_ptr<juce::AccessibilityHandler> SegmentedToggle::createAccessibilityHandler()
{
    return std::make_unique<SegmentedToggleAccessibility> (*this);
}

// Repeats the segment geometry of paint in whole pixels, so the two must change together. A toggle
// of 100 by 24 gives a left area at x = 2 and a right one at x = 50, each 48 wide and 19 high. The
// jmax calls keep tiny sizes from giving a negative width or height.
juce::Rectangle<int> SegmentedToggle::textArea (bool rightHalf, int width, int height)
{
    const float ih = juce::jmax (0.0f, (float) juce::jmax (0, height - 1) - 4.0f);
    const float half = juce::jmax (0.0f, (float) juce::jmax (0, width - 1) - 4.0f) / 2.0f;
    return { rightHalf ? roundHalfEven (2.5f + half) : 2, 2, roundHalfEven (half), roundHalfEven (ih) };
}
