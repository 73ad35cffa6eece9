#pragma once

#include "editor/DelayTimeControls.h"
#include "editor/EditorLayout.h"
#include "editor/PresetBox.h"
#include "editor/PresetMessage.h"
#include "editor/ReplacePrompt.h"
#include "editor/WindowSizeHints.h"
#include "editor/WindowZoom.h"
#include "engine/PluginProcessor.h"
#include "scope/SpaceScope.h"
#include "state/PresetSelector.h"
#include "state/PresetSession.h"
#include "ui/CompactKnob.h"
#include "ui/ControlHelp.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/HistoryButton.h"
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
    // [ and ] step through the presets as the arrows do, wherever the focus is in the window.
    bool keyPressed (const juce::KeyPress& key) override;

    // Every rectangle of the window at its current size; resized() and paint() both use it.
    EditorLayout computeLayout() const;

    // Fills the preset selector (the factory presets, then the user presets of the preset
    // folder as it is now) and shows the current sound, without applying anything.
    void refreshPresetList();

    // SAVE and LOAD: open the file dialog; the chosen file goes to the handlers below.
    void savePreset();
    void loadPreset();

    // The file SAVE offers: the current user preset's file, or the default name in the folder.
    juce::File proposedSaveFile() const;

    // The dialogs' completion work for the file the user chose (the empty file when cancelled).
    // A failure changes nothing, keeps any existing file and is shown in the window. An existing
    // file is replaced only after the window has asked and "REPLACE" was clicked.
    void saveToChosenFile (const juce::File& chosen);
    void loadFromChosenFile (const juce::File& chosen);

    // Ctrl+Z undoes, Ctrl+Shift+Z redoes (Cmd on macOS); true when the key was one of them.
    bool handleHistoryKey (const juce::KeyPress& key);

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
    // Shows the sound playing (with the edited mark when edited) and the A/B state.
    void showSound();
    int soundItemId() const;
    bool loadUserPreset (const juce::File& file);
    void writeSave (const juce::File& target);
    void showPresetMessage (const juce::String& text, const juce::String& detail);
    void makeKnob (std::unique_ptr<KnobWithCaption>& knob, const juce::String& parameterID,
                   const juce::String& caption);
    // Shows the switch parameter on the toggle and writes each click back as one host gesture.
    void makeToggle (SegmentedToggle& toggle, std::unique_ptr<juce::ParameterAttachment>& attachment,
                     const juce::String& parameterID);
    // The TIME knob on "delaySync" or, in "Free", on "delayMs", its note marked with the feel.
    void updateTimeKnob();
    // Titles, descriptions, tooltips and the Tab order, from the help table.
    void applyControlHelp();
    void applyScale();
    void holdStandaloneWindowSize();
    void showZoomMenu();

    QuorvaneSpaceAudioProcessor& processorRef;
    QuorvaneLookAndFeel editorLookAndFeel;

    PresetBox presetBox;
    juce::TextButton prevPresetButton { "<" };
    juce::TextButton nextPresetButton { ">" };
    juce::TextButton savePresetButton { "SAVE" };
    juce::TextButton loadPresetButton { "LOAD" };
    juce::TextButton slotAButton { "A" };
    juce::TextButton slotBButton { "B" };
    juce::TextButton copySlotButton { "A>B" };
    HistoryButton undoButton { HistoryButton::Direction::undo };
    HistoryButton redoButton { HistoryButton::Direction::redo };
    // The user presets as the selector lists them, in menu order (item ID order).
    juce::Array<juce::File> userPresets;

    SegmentedToggle routingToggle { "SERIAL", "PARALLEL" };
    std::unique_ptr<juce::ParameterAttachment> routingAttachment;
    SegmentedToggle stereoModeToggle { "DUAL", "PING-PONG" };
    std::unique_ptr<juce::ParameterAttachment> pingPongAttachment;
    TogglePill killDryPill { "KILL DRY" };
    std::unique_ptr<juce::ButtonParameterAttachment> killDryAttachment;
    TogglePill bypassPill { "BYPASS" };
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;
    TogglePill freezePill { "FREEZE" };
    std::unique_ptr<juce::ButtonParameterAttachment> freezeAttachment;
    // On while held: each press and each let-go is one gesture of its own.
    MomentaryPill clearPill { "CLEAR" };
    std::unique_ptr<juce::ParameterAttachment> clearAttachment;

    VersionBadgeTooltip versionBadge;
    juce::TooltipWindow tooltipWindow { this, 700 };

    std::unique_ptr<KnobWithCaption> mixKnob, driveKnob, widthKnob, timeKnob, feedbackKnob, delayMixKnob, lowCutKnob,
        highCutKnob, sizeKnob, dampKnob, preDelayKnob, duckKnob;
    // In front of the delay knobs, whose columns reach up into their strip.
    std::unique_ptr<CompactKnob> wowKnob, flutterKnob;

    WithTooltip<DuckingMeter> duckingMeter { processorRef };
    WithTooltip<SpaceScope> scope { processorRef };
    WithTooltip<MasterMeters> inputMeter { processorRef.inputScopeFifo, 0 };
    WithTooltip<MasterMeters> outputMeter { processorRef.outputScopeFifo, 1 };

    DelayTimeControls delayTimeControls { processorRef };

    // A failed SAVE or LOAD says so here, over the version box while it is shown.
    PresetMessage presetMessage;
    ReplacePrompt replacePrompt;
    // Follows program changes made while the window is open (host, presets, restored states).
    ProgramChangeWatcher programWatcher;

    // Ctrl+Z and Ctrl+Shift+Z while the window or any of its controls has the focus.
    struct HistoryKeys : juce::KeyListener
    {
        explicit HistoryKeys (QuorvaneSpaceAudioProcessorEditor& e) : editor (e) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return editor.handleHistoryKey (key); }
        QuorvaneSpaceAudioProcessorEditor& editor;
    } historyKeys { *this };

    std::unique_ptr<juce::FileChooser> fileChooser;

    DesignSizeConstrainer designSize;
    float hostScale = 1.0f, userZoom = 1.0f;
    // In the Standalone application only: tells the window manager its window takes one size.
    std::unique_ptr<WindowSizeHold> windowSizeHold;
    bool frameChecked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneSpaceAudioProcessorEditor)
};
