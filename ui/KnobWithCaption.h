#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/CustomLookAndFeel.h"

#include <memory>

class QuorvaneSpaceAudioProcessor;

// A rotary control bound to one parameter, with a caption and the value printed inside the knob.
// Beyond the slider's own mouse handling: Shift drags ten times finer; Ctrl-click (Cmd-click on
// macOS) or Return opens a field over the readout for an exact value in the parameter's units;
// the arrow keys step it (Shift finer), Page Up/Down in coarse steps, Home/End to the ends. Every
// change from a key or a typed value reaches the host as one gesture.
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

    // The spoken name and the one-line description, which is also the tooltip.
    void setHelp (const juce::String& title, const juce::String& description);

    // Opens the exact-value field over the readout, holding the current value's text.
    void showValueEditor();
    bool isValueEditorOpen() const noexcept { return valueEditor.isVisible(); }
    juce::TextEditor& getValueEditor() noexcept { return valueEditor; }

    // Sets the value a text in the parameter's units stands for ("250 ms", "4.2k", "35", "1/8"),
    // as one gesture; false, changing nothing, for a text that names no value.
    bool setValueFromText (const juce::String& text);

    // The knob's handling of a key; false for keys it leaves to its parents.
    bool handleKey (const juce::KeyPress&);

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

protected:
    // Where the exact-value field opens: centred on the knob, over its readout.
    virtual juce::Rectangle<int> valueEditorBounds() const;
    // Called with the readout's new text whenever it changes.
    virtual void readoutChanged (const juce::String&) {}

private:
    // The slider with the fine drag, the keys, the exact-value click and the focus ring.
    class KnobSlider : public juce::Slider
    {
    public:
        explicit KnobSlider (KnobWithCaption& ownerIn) : owner (ownerIn) {}

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;
        void paint (juce::Graphics&) override;

        FocusRingState focusRing;

    private:
        // Where the slider is told the pointer is: its moves scaled by a tenth while Shift is held.
        juce::MouseEvent scaledDrag (const juce::MouseEvent&);

        KnobWithCaption& owner;
        bool fine = false;
        juce::Point<float> anchorReal, anchorScaled, lastReal;
        bool dragOpenedEditor = false;
    };

    void setValueAsGesture (double plainValue);
    void nudge (double proportion, int direction);
    void closeValueEditor (bool apply);

    KnobSlider knob { *this };
    juce::Label captionLabel;
    juce::String caption, readoutMark;
    bool horizontal = false;
    int knobSize = 0;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    juce::RangedAudioParameter* parameter = nullptr;
    juce::TextEditor valueEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobWithCaption)
};
