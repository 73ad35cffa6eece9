#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The interface's colours, each as 0xAARRGGBB. Alpha variants are written at their use as
// `Palette::accent.withAlpha ((juce::uint8) 0x4c)`.
namespace Palette
{
inline const juce::Colour windowBackground { 0xff090b0fu };
inline const juce::Colour wellFill { 0xff05070au };
inline const juce::Colour deepFill { 0xff06090eu };
inline const juce::Colour panelFill { 0xff10141cu };
inline const juce::Colour panelFillTop { 0xff141a24u };
inline const juce::Colour outline { 0xff1e2530u };
inline const juce::Colour sheen { 0xff2a3444u };
inline const juce::Colour accent { 0xff00d2ffu };
inline const juce::Colour accentWarm { 0xffff9f1cu };
inline const juce::Colour accentViolet { 0xff9d4eddu };
inline const juce::Colour textPrimary { 0xffe8eef7u };
inline const juce::Colour textMuted { 0xff7c8798u };
inline const juce::Colour captionText { 0xff969facu };
inline const juce::Colour captionRule { 0xff434952u };
inline const juce::Colour knobCaptionText { 0xff98a1aeu };
inline const juce::Colour pillTextOff { 0xff9aa2afu };
inline const juce::Colour meterIn { 0xff4fa8c8u };
inline const juce::Colour sliderOutline { 0xff161c25u };
inline const juce::Colour knobShadow { 0xff070a10u };
inline const juce::Colour knobFaceTop { 0xff101622u };
inline const juce::Colour knobRim { 0xff1e2736u };
inline const juce::Colour knobTrack { 0xff1b2332u };
inline const juce::Colour knobDot { 0xfff2f7ffu };
inline const juce::Colour white { 0xffffffffu };
inline const juce::Colour transparentBlack { 0x00000000u };
// The spectrum scope's body gradient, its filter response curve and the nodes' dashed guides.
inline const juce::Colour scopeFillTop { 0xff0b1017u };
inline const juce::Colour scopeFillBottom { 0xff05080cu };
inline const juce::Colour responseCurve { 0xffc9d6e8u };
inline const juce::Colour nodeGuide { 0x40b9c6d8u };
// The level meters' clip light when lit.
inline const juce::Colour clipLight { 0xffff4d5eu };
} // namespace Palette

// The default sans-serif face at the given height and extra kerning; styleFlags are juce::Font's.
juce::Font makeFont (float height, float kerning, int styleFlags = juce::Font::plain);

// The default monospaced face, regular style.
juce::Font monoFont (float height, float kerning);

// The condensed cut of the sans-serif face (DejaVu Sans Condensed), for texts in narrow boxes.
juce::Font condensedFont (float height, float kerning, int styleFlags = juce::Font::plain);

// lo below lo, hi above hi, else v: the font sizes of the interface are clamped this way.
inline float clampSize (float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The one look-and-feel of the editor: dark, flat, with a cyan accent.
class QuorvaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QuorvaneLookAndFeel();
    ~QuorvaneLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // A small centred section heading with a thin rule on either side.
    static void drawCaption (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text);

    // A raised card with rounded corners, a top-lit body and a sheen line.
    static void drawElevatedPanel (juce::Graphics&, juce::Rectangle<float> area);

    // The keyboard focus mark of every control: an accent outline just inside `area`.
    static void drawFocusRing (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius);
};

// Whether a control shows its focus ring: when focus came from the keyboard, or a key was used on
// a control that a click focused; never after a mere click.
class FocusRingState
{
public:
    void gained (juce::Component& control, juce::Component::FocusChangeType cause)
    {
        show (control, cause != juce::Component::focusChangedByMouseClick);
    }
    void lost (juce::Component& control) { show (control, false); }
    void keyUsed (juce::Component& control) { show (control, true); }
    bool isShown (const juce::Component& control) const { return shown && control.hasKeyboardFocus (false); }

private:
    // Repaints only when the ring comes or goes.
    void show (juce::Component& control, bool shouldShow)
    {
        if (shouldShow != shown)
            control.repaint();
        shown = shouldShow;
    }

    bool shown = false;
};
