#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/CustomLookAndFeel.h"

#include <functional>

// An on/off switch drawn as a rounded pill; its state is the button's toggle state. Space or
// Return clicks it; screen readers get the button's own toggle handler ("On"/"Off").
class TogglePill : public juce::Button
{
public:
    explicit TogglePill (const juce::String& captionText);
    ~TogglePill() override;

    // Colour of the lit state.
    void setAccentColour (juce::Colour);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

protected:
    // A key worked the pill: its focus ring shows from now on.
    void keyUsed() { focusRing.keyUsed (*this); }

private:
    FocusRingState focusRing;
    juce::String caption;
    juce::Colour accent = Palette::accent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TogglePill)
};

// A pill that is on only while it is held, lit meanwhile: a press calls onHoldChange (true) and
// letting go calls onHoldChange (false), but never sooner than the minimum hold after the press,
// so a reader that looks once a block still sees every press. Space or Return press and let go.
class MomentaryPill : public TogglePill, private juce::Timer
{
public:
    explicit MomentaryPill (const juce::String& captionText);
    ~MomentaryPill() override;

    std::function<void (bool held)> onHoldChange;

    // The shortest time from a press to its release; 0 lets go at once.
    void setMinimumHold (int milliseconds) { minimumHoldMs = juce::jmax (0, milliseconds); }
    bool isHeld() const noexcept { return held; }

    void press();
    // Lets go as soon as the minimum hold allows.
    void release();
    // Lets go now, whatever the minimum hold (the window is closing, say).
    void releaseNow();

    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void buttonStateChanged() override;
    void timerCallback() override;
    // Lit while held; the owner hears of each change.
    void setHeld (bool);

    bool held = false, pointerDown = false;
    int minimumHoldMs = 0;
    double pressedAtMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MomentaryPill)
};

// A two-way selector: a rounded track split into halves, one of them lit. It takes keyboard
// focus: Left/Right (and Home/End) pick a half, Space or Return switches to the other one.
class SegmentedToggle : public juce::Component, public juce::SettableTooltipClient
{
public:
    SegmentedToggle (const juce::String& leftText, const juce::String& rightText);
    ~SegmentedToggle() override;

    // Called when a click changes the selection; never for setRightSelected.
    std::function<void (bool rightSelected)> onChange;

    void setAccentColours (juce::Colour left, juce::Colour right);
    // Shows a selection without calling onChange.
    void setRightSelected (bool);
    bool isRightSelected() const noexcept { return rightSelected; }
    juce::String getHalfText (bool rightHalf) const { return rightHalf ? rightText : leftText; }

    // Selects a half as a click on it does: calls onChange when the selection changes.
    void choose (bool right);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Where the text of one half is drawn, for a toggle of the given size.
    static juce::Rectangle<int> textArea (bool rightHalf, int width, int height);

private:
    FocusRingState focusRing;
    juce::String leftText, rightText;
    bool rightSelected = false;
    juce::Colour leftAccent = Palette::accent, rightAccent = Palette::accent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedToggle)
};
