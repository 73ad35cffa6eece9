#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class QuorvaneSpaceAudioProcessor;

// A rotary control bound to one parameter, with a caption and the value printed inside the knob.
class KnobWithCaption : public juce::Component
{
public:
    KnobWithCaption (QuorvaneSpaceAudioProcessor& processor, const juce::String& parameterID,
                     const juce::String& caption);
    // The same, given the parameter tree directly.
    KnobWithCaption (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                     const juce::String& caption);
    ~KnobWithCaption() override;

    // Colour of the value arc and pointer glow.
    void setAccentColour (juce::Colour);
    // Preferred knob diameter in pixels; 0 makes it as large as fits.
    void setKnobSize (int pixels);
    // Caption beside the knob instead of above it.
    void setHorizontalLayout (bool);

    void resized() override;

    // Recomputes the text shown inside the knob from the parameter's value.
    void refreshReadout();
    // A short mark shown after the value ("1/8 D"); empty for none.
    void setReadoutMark (const juce::String& mark);

    juce::Slider& getSlider() noexcept { return knob; }
    juce::Label& getCaptionLabel() noexcept { return captionLabel; }
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    // The editor's knob factory: a new knob for the parameter in `slot` (replacing any knob it
    // held), added to `parent` as a visible child.
    static KnobWithCaption& create (std::unique_ptr<KnobWithCaption>& slot, juce::Component& parent,
                                    QuorvaneSpaceAudioProcessor& processor, const juce::String& parameterID,
                                    const juce::String& caption);

    // The shorter form of a parameter's text shown in the knob: "20.0 kHz" reads "20 kHz".
    static juce::String trimReadout (const juce::String& text);

private:
    juce::Slider knob;
    juce::Label captionLabel;
    juce::String caption, readoutMark;
    bool horizontal = false;
    int knobSize = 0;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    juce::RangedAudioParameter* parameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobWithCaption)
};
