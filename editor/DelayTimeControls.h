#pragma once

#include "editor/EditorLayout.h"
#include "ui/TapTempo.h"
#include "ui/ToggleWidgets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class QuorvaneSpaceAudioProcessor;

// The tape delay's time controls beside its knobs: the SYNC | FREE switch and the feel of a synced
// note in the panel's strip, the synced time in milliseconds under the TIME knob, and, while the
// host reports no tempo (the Standalone), the window's own tempo: a BPM field and TAP.
class DelayTimeControls : private juce::Timer
{
public:
    explicit DelayTimeControls (QuorvaneSpaceAudioProcessor&);
    ~DelayTimeControls() override;

    // Adds the controls to the window, in front of what it holds already.
    void addTo (juce::Component& parent);
    void bringToFront();
    void setBounds (const EditorLayout&);

    // Called when the mode or the feel changes (the TIME knob follows both).
    std::function<void()> onTimeSettingChange;
    bool isFree() const;
    // The mark after a synced note in the TIME knob ("D", "T"), empty for a straight note or in "Free".
    juce::String feelMark() const;

    // The clock the taps are read from, in seconds; replaceable for tests.
    std::function<double()> clock;

    // Brings the readouts and the tempo field's visibility up to date (the timer does so too).
    void refresh();

    SegmentedToggle modeToggle { "SYNC", "FREE" };
    juce::ComboBox feelBox;
    juce::Label syncedTime, tempoField;
    juce::TextButton tapButton { "TAP" };

private:
    void timerCallback() override { refresh(); }
    void takeTypedTempo();
    float plainValue (const char* id) const;

    QuorvaneSpaceAudioProcessor& processor;
    std::unique_ptr<juce::ParameterAttachment> modeAttachment;
    std::vector<std::unique_ptr<juce::ParameterAttachment>> readoutWatches;
    std::unique_ptr<juce::ComboBoxParameterAttachment> feelAttachment;
    TapTempo taps;
};
