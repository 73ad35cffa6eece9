/*
 * Joins a rotary slider, a caption label and a hidden text field into one control for a single
 * parameter. Mouse drags go through the slider to its parameter attachment; keys and typed texts
 * are first turned into a legal plain value and then sent as one gesture through the same slider.
 * The slider's value change in turn refreshes the readout, which travels to the drawing code as a
 * property on the slider. An unknown parameter ID leaves the parameter null, and the text
 * functions then do nothing.
 */
#include "ui/KnobWithCaption.h"

#include "engine/PluginProcessor.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/TextStyles.h"

namespace
{
// Steps of the keys, as proportions of the knob's travel.
constexpr double keyStep = 0.01, fineKeyStep = 0.001, coarseKeyStep = 0.1;
// Shift-drag moves the knob this much of the plain drag.
constexpr float fineDragScale = 0.1f;

// The value the slider would hold for `value`: within its range, on its interval.
double legalValueOf (const juce::Slider& slider, double value)
{
    // Steps are counted from the minimum, not from zero. The second clamp is needed because
    // rounding can pass the top: in 0 to 1 with interval 0.4, the value 1 is 2.5 steps, rounds to
    // 3 and gives 1.2, which is brought back to 1.
    const auto low = slider.getMinimum(), high = slider.getMaximum(), interval = slider.getInterval();
    auto v = juce::jlimit (low, high, value);
    if (interval > 0.0)
        v = juce::jlimit (low, high, low + interval * std::round ((v - low) / interval));
    return v;
}
} // namespace

KnobWithCaption::KnobWithCaption (QuorvaneSpaceAudioProcessor& processor, const juce::String& parameterID,
                                  const juce::String& captionText) :
    KnobWithCaption (processor.apvts, parameterID, captionText)
{
}

KnobWithCaption::KnobWithCaption (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                                  const juce::String& captionText) :
    caption (captionText)
{
    parameter = parameters.getParameter (parameterID);

    addAndMakeVisible (knob);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The sweep is 1.5 pi, or 270 degrees, with the gap at the bottom; the last argument stops a
    // drag at the ends instead of wrapping round.
    knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);

    if (parameter != nullptr)
    {
        // The default is stored normalised while the slider works in plain units, hence the
        // conversion. Alt with a single click resets as well.
        knob.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                        juce::ModifierKeys::altModifier);
        // The attachment gives the slider the parameter's range and interval, which legalValueOf
        // and nudge read back. It is declared after the knob, so it is destroyed first, while the
        // slider it listens to still exists.
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, knob, nullptr);
    }

    addAndMakeVisible (captionLabel);
    captionLabel.setText (caption, juce::dontSendNotification);
    captionLabel.setJustificationType (juce::Justification::centred);
    captionLabel.setInterceptsMouseClicks (false, false);
    captionLabel.setColour (juce::Label::textColourId, Palette::knobCaptionText);

    // Set after the attachment has sent its initial value, so the first readout needs the explicit
    // call below. During construction that call reaches this class's own empty readoutChanged, not
    // a subclass's override.
    knob.onValueChange = [this] { refreshReadout(); };
    refreshReadout();

    knob.setWantsKeyboardFocus (true);
    captionLabel.setAccessible (false);

    // Added without being made visible; visibility is also the flag that tells whether the field
    // is open.
    addChildComponent (valueEditor);
    valueEditor.setJustification (juce::Justification::centred);
    valueEditor.setFont (TextStyles::valueField.font());
    valueEditor.setIndents (2, 1);
    valueEditor.setSelectAllWhenFocused (true);
    valueEditor.setTitle (caption + " value");
    valueEditor.onReturnKey = [this] { closeValueEditor (true); };
    valueEditor.onEscapeKey = [this] { closeValueEditor (false); };
    valueEditor.onFocusLost = [this] { closeValueEditor (true); };
}

KnobWithCaption::~KnobWithCaption()
{
    // Going with the window is not a commit.
    valueEditor.onFocusLost = nullptr;
}

void KnobWithCaption::setAccentColour (juce::Colour colour)
{
    knob.setColour (juce::Slider::rotarySliderFillColourId, colour);
    knob.repaint();
}

void KnobWithCaption::setKnobSize (int pixels)
{
    knobSize = pixels;
    resized();
}

void KnobWithCaption::setHorizontalLayout (bool shouldBeHorizontal)
{
    horizontal = shouldBeHorizontal;
    resized();
}

void KnobWithCaption::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w <= 0 || h <= 0)
        return;

    if (horizontal)
    {
        // Knob and caption are centred as one group, with 44 pixels for gap and caption. At 120 by
        // 40 with no preferred size, k is 40, total 84 and x0 18, so the caption starts at 66 and
        // is 36 wide. If the width is below k, the knob keeps its diameter and overhangs equally
        // on both sides.
        const int k = knobSize > 0 ? juce::jmin (knobSize, h) : h;
        const int total = juce::jmin (k + 44, w);
        const int x0 = (w - total) / 2;
        const int kk = juce::jmin (total, k);
        knob.setBounds (x0 + (kk - k) / 2, (h - k) / 2, k, k);

        const int rest = total - kk;
        const int gap = juce::jmin (rest, 8);
        captionLabel.setJustificationType (juce::Justification::centredLeft);
        captionLabel.setBounds (x0 + kk + gap, (h - 18) / 2, rest - gap, 18);
        return;
    }

    captionLabel.setJustificationType (juce::Justification::centred);
    // The 18 pixels are 14 of caption plus a gap of 4. At 60 by 90 with no preferred size, the
    // knob is 60, the group is 78 high and starts at y 6, and the knob lies from 24 to 84. Without
    // a preferred size the knob never goes below 36, even where it then overhangs the bounds.
    const int a = juce::jmin (h - 18, w);
    const int c = juce::jmax (a, 36);
    const int k = knobSize > 0 ? juce::jmin (knobSize, c) : c;
    const int kw = juce::jmin (k, w);
    const int ch = juce::jmin (k + 18, h);
    const int x0 = (w - kw) / 2;
    const int y0 = (h - ch) / 2;

    const int capH = juce::jmin (ch, 14);
    captionLabel.setBounds (x0, y0, kw, capH);

    const int rest = ch - capH;
    const int gap = juce::jmin (rest, 4);
    knob.setBounds (x0 + (kw - k) / 2, y0 + capH + gap + (rest - gap - k) / 2, k, k);
}

KnobWithCaption& KnobWithCaption::create (std::unique_ptr<KnobWithCaption>& slot, juce::Component& parent,
                                          QuorvaneSpaceAudioProcessor& processor, const juce::String& parameterID,
                                          const juce::String& captionText)
{
    slot = std::make_unique<KnobWithCaption> (processor, parameterID, captionText);
    parent.addAndMakeVisible (*slot);
    return *slot;
}

juce::String KnobWithCaption::trimReadout (const juce::String& text)
{
    // Limited to texts with a decimal point, because stripping zeros from "200 Hz" would change
    // the value.
    if (!(text.contains (".") && text.contains ("Hz")))
        return text;

    // Splits at the first k or H, so "440.50 Hz" becomes "440.50" and "Hz", and ends as "440.5
    // Hz".
    const int n = text.indexOfAnyOf ("kH");
    auto number = (n > 0 ? text.substring (0, n) : text).trim();
    if (!number.contains ("."))
        return text;

    while (number.endsWith ("0"))
        number = number.dropLastCharacters (1);
    if (number.endsWith ("."))
        number = number.dropLastCharacters (1);

    return n > 0 ? number + " " + text.substring (n).trim() : number;
}

void KnobWithCaption::refreshReadout()
{
    if (parameter == nullptr)
        return;

    // The mark is appended after trimming, so it neither counts towards the 8 characters asked for
    // nor gets trimmed itself.
    auto text = trimReadout (parameter->getText (parameter->getValue(), 8));
    if (readoutMark.isNotEmpty())
        text << " " << readoutMark;
    knob.getProperties().set ("valueText", text);
    knob.repaint();
    readoutChanged (text);
}

void KnobWithCaption::setReadoutMark (const juce::String& mark)
{
    readoutMark = mark;
    refreshReadout();
}

void KnobWithCaption::setHelp (const juce::String& title, const juce::String& description)
{
    knob.setTitle (title);
    knob.setDescription (description);
    knob.setTooltip (description);
}

void KnobWithCaption::setValueAsGesture (double plainValue)
{
    // The parameter keeps floats: a value within their precision of the current one is no change.
    const auto target = legalValueOf (knob, plainValue);
    // Returning before the gesture opens keeps the host from receiving an empty one. In a range of
    // 0 to 100, differences up to 0.0001 count as no change.
    if (std::abs (target - knob.getValue()) <= 1.0e-6 * (knob.getMaximum() - knob.getMinimum()))
        return;

    // The notification must be synchronous: the change then reaches the attachment while the
    // gesture is open, whereas an asynchronous one would arrive after this object had closed it.
    const juce::Slider::ScopedDragNotification gesture (knob);
    knob.setValue (target, juce::sendNotificationSync);
}

void KnobWithCaption::nudge (double proportion, int direction)
{
    // The step is taken along the knob's travel, so on a skewed range it covers the same arc
    // everywhere. For a choice of four at index 1, a step of 0.01 snaps back to 1, and the
    // fallback below moves it to 2. With an interval of 0 the fallback never applies.
    const auto current = knob.getValue();
    const auto position = juce::jlimit (0.0, 1.0, knob.valueToProportionOfLength (current) + proportion * direction);
    auto target = legalValueOf (knob, knob.proportionOfLengthToValue (position));
    // A step smaller than the interval (a choice, say) still moves by one interval.
    if (std::abs (target - current) < 0.5 * knob.getInterval())
        target = legalValueOf (knob, current + knob.getInterval() * direction);
    setValueAsGesture (target);
}

bool KnobWithCaption::handleKey (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();

    if (code == juce::KeyPress::returnKey && !mods.isAnyModifierKeyDown())
    {
        showValueEditor();
        return true;
    }
    // Tested before the modifier check, so Home and End work with modifiers held, while the other
    // keys with Command or Alt go to the parents.
    if (code == juce::KeyPress::homeKey || code == juce::KeyPress::endKey)
    {
        setValueAsGesture (code == juce::KeyPress::homeKey ? knob.getMinimum() : knob.getMaximum());
        return true;
    }
    if (mods.isCommandDown() || mods.isAltDown())
        return false;

    if (code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey)
    {
        nudge (coarseKeyStep, code == juce::KeyPress::pageUpKey ? 1 : -1);
        return true;
    }

    const auto up = code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey;
    const auto down = code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey;
    if (!up && !down)
        return false;

    nudge (mods.isShiftDown() ? fineKeyStep : keyStep, up ? 1 : -1);
    return true;
}

void KnobWithCaption::showValueEditor()
{
    if (parameter == nullptr)
        return;

    // The field must be visible before it can take the focus, and it may be asked for the focus
    // only while it is on screen. Selecting everything lets the first typed character replace the
    // old value.
    valueEditor.setBounds (valueEditorBounds());
    valueEditor.setText (parameter->getText (parameter->getValue(), 0), false);
    valueEditor.setVisible (true);
    valueEditor.toFront (false);
    valueEditor.selectAll();
    if (valueEditor.isShowing())
        valueEditor.grabKeyboardFocus();
}

juce::Rectangle<int> KnobWithCaption::valueEditorBounds() const
{
    const auto k = knob.getBounds();
    // A knob 60 pixels wide gets a field 47 wide; small knobs still get 36.
    const int w = juce::jmax (36, juce::roundToInt ((float) k.getWidth() * 0.78f)), h = 18;
    return { k.getCentreX() - w / 2, k.getCentreY() - h / 2, w, h };
}

void KnobWithCaption::closeValueEditor (bool apply)
{
    // Hiding a focused field makes it lose the focus, which calls this function again with apply
    // set. The field is already invisible by then, so the nested call ends here; without this test
    // Escape would commit the text.
    if (!valueEditor.isVisible())
        return;

    // Read before hiding, which takes the focus away. When the user has moved the focus elsewhere
    // this is false, so the knob does not pull it back.
    const auto hadFocus = valueEditor.hasKeyboardFocus (false);
    valueEditor.setVisible (false);
    if (apply)
        setValueFromText (valueEditor.getText());
    if (hadFocus && knob.isShowing())
        knob.grabKeyboardFocus();
}

bool KnobWithCaption::setValueFromText (const juce::String& text)
{
    if (parameter == nullptr)
        return false;

    const auto trimmed = text.trim();
    float normalised = 0.0f;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        // The whole text must match a choice, ignoring case. Index 2 of five choices normalises to
        // 0.5.
        const auto index = choice->choices.indexOf (trimmed, true);
        if (index < 0)
            return false;
        normalised = choice->convertTo0to1 ((float) index);
    }
    else
    {
        // The parameter's reader takes a text without a number as 0; here that is no value at all.
        if (!trimmed.containsAnyOf ("0123456789"))
            return false;
        normalised = parameter->getValueForText (trimmed);
    }

    // Both branches give a normalised value, while the gesture takes plain units. The result is
    // true even if the knob already held that value.
    setValueAsGesture (parameter->convertFrom0to1 (normalised));
    return true;
}

juce::MouseEvent KnobWithCaption::KnobSlider::scaledDrag (const juce::MouseEvent& e)
{
    // When Shift changes in mid-drag, the distance covered so far is banked at the old scale and a
    // new stretch starts from the last position, so the knob does not jump. From x 100, a plain
    // drag to 150 followed by a Shift drag to 170 reports 152. The banking must use the old flag,
    // so the flag is updated last.
    if (e.mods.isShiftDown() != fine)
    {
        anchorScaled += (lastReal - anchorReal) * (fine ? fineDragScale : 1.0f);
        anchorReal = lastReal;
        fine = e.mods.isShiftDown();
    }
    lastReal = e.position;
    return e.withNewPosition (anchorScaled + (e.position - anchorReal) * (fine ? fineDragScale : 1.0f));
}

void KnobWithCaption::KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    // The popup test keeps a click that counts as a context-menu click from opening the field. The
    // flag lasts until mouse-up, because the slider never saw this press and must not get its drag
    // or release.
    dragOpenedEditor = e.mods.isCommandDown() && !e.mods.isPopupMenu();
    if (dragOpenedEditor)
    {
        owner.showValueEditor();
        return;
    }

    fine = e.mods.isShiftDown();
    anchorReal = anchorScaled = lastReal = e.position;
    juce::Slider::mouseDown (e);
}

void KnobWithCaption::KnobSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragOpenedEditor)
        juce::Slider::mouseDrag (scaledDrag (e));
}

void KnobWithCaption::KnobSlider::mouseUp (const juce::MouseEvent& e)
{
    if (!dragOpenedEditor)
        juce::Slider::mouseUp (scaledDrag (e));
    dragOpenedEditor = false;
}

bool KnobWithCaption::KnobSlider::keyPressed (const juce::KeyPress& key)
{
    if (!owner.handleKey (key))
        return false;
    // Return moves the focus to the value field, yet the ring is still marked here; it stays
    // undrawn because isShown also requires the knob to hold the focus.
    focusRing.keyUsed (*this);
    return true;
}

void KnobWithCaption::KnobSlider::focusGained (FocusChangeType cause)
{
    focusRing.gained (*this, cause);
}

void KnobWithCaption::KnobSlider::focusLost (FocusChangeType)
{
    focusRing.lost (*this);
}

void KnobWithCaption::KnobSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);
    // Drawn after the slider so that it lies on top; a radius of half the width makes it a circle
    // on a square knob.
    if (focusRing.isShown (*this))
        QuorvaneLookAndFeel::drawFocusRing (g, getLocalBounds().toFloat(), (float) getWidth() * 0.5f);
}
