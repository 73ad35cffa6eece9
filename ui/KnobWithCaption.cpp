#include "ui/KnobWithCaption.h"

#include "engine/PluginProcessor.h"
#include "ui/CustomLookAndFeel.h"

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
    knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);

    if (parameter != nullptr)
    {
        knob.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                        juce::ModifierKeys::altModifier);
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, knob, nullptr);
    }

    addAndMakeVisible (captionLabel);
    captionLabel.setText (caption, juce::dontSendNotification);
    captionLabel.setJustificationType (juce::Justification::centred);
    captionLabel.setInterceptsMouseClicks (false, false);
    captionLabel.setColour (juce::Label::textColourId, Palette::knobCaptionText);

    knob.onValueChange = [this] { refreshReadout(); };
    refreshReadout();
}

KnobWithCaption::~KnobWithCaption() = default;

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
    if (!(text.contains (".") && text.contains ("Hz")))
        return text;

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

    auto text = trimReadout (parameter->getText (parameter->getValue(), 8));
    if (readoutMark.isNotEmpty())
        text << " " << readoutMark;
    knob.getProperties().set ("valueText", text);
    knob.repaint();
}

void KnobWithCaption::setReadoutMark (const juce::String& mark)
{
    readoutMark = mark;
    refreshReadout();
}
