/*
 * Puts a knob's caption and value in a column to the right of its rotary. The base class supplies
 * the slider and the caption. resized() and valueEditorBounds() both take their column from
 * textColumn(), so the entry field opens where the texts stand, and new readout text reaches the
 * value label through readoutChanged().
 */
#include "ui/CompactKnob.h"

CompactKnob::CompactKnob (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                          const juce::String& captionText) :
    KnobWithCaption (parameters, parameterID, captionText)
{
    for (auto* label : { &getCaptionLabel(), &valueLabel })
    {
        label->setBorderSize ({});
        label->setJustificationType (juce::Justification::centredLeft);
        // Clicks on the texts pass through to the knob component beneath.
        label->setInterceptsMouseClicks (false, false);
        label->setAccessible (false);
    }
    valueLabel.setColour (juce::Label::textColourId, Palette::textPrimary);
    addAndMakeVisible (valueLabel);
    // The base's constructor showed the readout before this knob's value label existed.
    refreshReadout();
}

juce::Rectangle<int> CompactKnob::textColumn() const
{
    const int side = juce::jmin (getHeight(), getWidth());
    // At 100 by 30 the rotary takes 30 px and the column the 65 px from x = 35; without room for
    // both, the column is empty.
    return getLocalBounds().withTrimmedLeft (juce::jmin (getWidth(), side + textGap));
}

void CompactKnob::resized()
{
    const int side = juce::jmin (getHeight(), getWidth());
    if (side <= 0)
        return;

    getSlider().setBounds (0, (getHeight() - side) / 2, side, side);
    auto text = textColumn();
    getCaptionLabel().setBounds (text.removeFromTop (getHeight() / 2));
    valueLabel.setBounds (text);
}

juce::Rectangle<int> CompactKnob::valueEditorBounds() const
{
    const auto text = textColumn();
    const int h = juce::jmin (18, getHeight());
    return { text.getX(), (getHeight() - h) / 2, juce::jmax (36, text.getWidth()), h };
}

void CompactKnob::readoutChanged (const juce::String& text)
{
    valueLabel.setText (text, juce::dontSendNotification);
}
