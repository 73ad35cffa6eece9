#pragma once

#include "ui/KnobWithCaption.h"

// A small knob for a strip one row high: the rotary on the left, its caption beside it and the
// value under the caption. It drags, takes keys and exact values and speaks as the big knob does.
class CompactKnob : public KnobWithCaption
{
public:
    CompactKnob (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                 const juce::String& caption);

    void resized() override;

    juce::Label& getValueLabel() noexcept { return valueLabel; }

protected:
    // The field covers the caption and the value.
    juce::Rectangle<int> valueEditorBounds() const override;
    void readoutChanged (const juce::String& text) override;

private:
    // The gap between the rotary and its texts.
    static constexpr int textGap = 5;

    juce::Rectangle<int> textColumn() const;

    juce::Label valueLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompactKnob)
};
