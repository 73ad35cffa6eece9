#pragma once

#include "editor/EditorLayout.h"
#include "editor/PresetMessage.h"
#include "editor/WindowSizeHints.h"
#include "editor/WindowZoom.h"
#include "engine/PluginProcessor.h"
#include "scope/SpaceScope.h"
#include "state/PresetSelector.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/KnobWithCaption.h"
#include "ui/LevelMeters.h"
#include "ui/ToggleWidgets.h"
#include "ui/VersionBadgeTooltip.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The plug-in window: a fixed 880 x 580 view of every parameter, the spectrum scope, the level
// meters and the preset bar.
class QuorvaneSpaceAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuorvaneSpaceAudioProcessorEditor (QuorvaneSpaceAudioProcessor& p);
    ~QuorvaneSpaceAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Every rectangle of the window at its current size; resized() and paint() both use it.
    EditorLayout computeLayout() const;

    // Fills the preset selector and shows the current program, without applying it.
    void refreshPresetList();

    // SAVE and LOAD: open the file dialog; the chosen file goes to the handlers below.
    void savePreset();
    void loadPreset();

    // The dialogs' completion work for the file the user chose (the empty file when cancelled).
    // A failure changes nothing, keeps any existing file and is shown in the window.
    void saveToChosenFile (const juce::File& chosen);
    void loadFromChosenFile (const juce::File& chosen);

    // The last preset-file failure shown in the window, or empty.
    juce::String getPresetMessage() const { return presetMessage.getText(); }

    // The host's scale (VST3 content scale, LV2 ui:scaleFactor); the window shows it times the
    // user's zoom.
    void setScaleFactor (float newScale) override;
    // The user's zoom, one of WindowZoom::steps: applied at once and remembered for new windows.
    void setZoom (float zoom);
    float getZoom() const noexcept { return userZoom; }
    // What the window is drawn at: the host's scale times the user's zoom.
    float getTotalScale() const noexcept { return hostScale * userZoom; }

    // Fills the host's frame the window is embedded in, when the frame has the window's shape at
    // another scale (a GTK host on a 2x desktop scales its frame but neither tells nor resizes
    // the window): the window and what holds it take the frame's size. Returns whether it did.
    bool fillEmbeddingFrame();

    // A right-click on the window's background opens the zoom menu.
    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;

private:
    void stepPreset (int step);
    void showPresetMessage (const juce::String& text, const juce::String& detail);
    void makeKnob (std::unique_ptr<KnobWithCaption>& knob, const juce::String& parameterID,
                   const juce::String& caption);
    // Shows the switch parameter on the toggle and writes each click back as one plain value.
    void makeToggle (SegmentedToggle& toggle, std::unique_ptr<juce::ParameterAttachment>& attachment,
                     const juce::String& parameterID);
    void setSwitchParameter (const juce::String& parameterID, bool on);
    void applyScale();
    void holdStandaloneWindowSize();
    void showZoomMenu();

    QuorvaneSpaceAudioProcessor& processorRef;
    QuorvaneLookAndFeel editorLookAndFeel;

    juce::ComboBox presetBox;
    juce::TextButton prevPresetButton { "<" };
    juce::TextButton nextPresetButton { ">" };
    juce::TextButton savePresetButton { "SAVE" };
    juce::TextButton loadPresetButton { "LOAD" };

    SegmentedToggle routingToggle { "SERIAL", "PARALLEL" };
    std::unique_ptr<juce::ParameterAttachment> routingAttachment;
    SegmentedToggle stereoModeToggle { "DUAL", "PING-PONG" };
    std::unique_ptr<juce::ParameterAttachment> pingPongAttachment;
    TogglePill killDryPill { "KILL DRY" };
    std::unique_ptr<juce::ButtonParameterAttachment> killDryAttachment;

    VersionBadgeTooltip versionBadge;
    juce::TooltipWindow tooltipWindow { this, 700 };

    std::unique_ptr<KnobWithCaption> mixKnob, driveKnob, widthKnob, timeKnob, feedbackKnob, delayMixKnob, lowCutKnob,
        highCutKnob, sizeKnob, dampKnob, preDelayKnob, duckKnob;

    DuckingMeter duckingMeter { processorRef };
    SpaceScope scope { processorRef };
    MasterMeters inputMeter { processorRef.inputScopeFifo, 0 };
    MasterMeters outputMeter { processorRef.outputScopeFifo, 1 };

    // A failed SAVE or LOAD says so here, in the space between the preset bar and the version box.
    PresetMessage presetMessage;
    // Follows program changes made while the window is open (host, presets, restored states).
    ProgramChangeWatcher programWatcher;

    std::unique_ptr<juce::FileChooser> fileChooser;

    DesignSizeConstrainer designSize;
    float hostScale = 1.0f, userZoom = 1.0f;
    // In the Standalone application only: tells the window manager its window takes one size.
    std::unique_ptr<WindowSizeHold> windowSizeHold;
    bool frameChecked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneSpaceAudioProcessorEditor)
};
