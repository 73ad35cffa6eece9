#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class QuorvaneSpaceAudioProcessor;

// What one plug-in instance remembers about its presets beyond the parameters: the sound last
// applied (a factory preset, a user preset file, a restored state), so the window can name it and
// mark it as edited, and the two A/B compare slots. Used from the message thread and the host's
// calling threads, never from the audio thread; every member takes the session's own lock.
class PresetSession : private juce::AudioProcessorListener
{
public:
    // Shown after the sound's name while any parameter differs from it.
    static constexpr const char* editedMark = " *";
    // Two values closer than this (normalised) count as equal, as the state restore has it.
    static constexpr float tolerance = 1.0e-4f;

    // Undo steps kept; the oldest goes when a new one would exceed this.
    static constexpr int maxUndoSteps = 100;

    struct Sound
    {
        juce::String name;
        juce::File file;
        std::vector<float> values;
    };

    // The whole of what A/B switches and undo brings back: parameters, program name and sound.
    struct Settings
    {
        std::vector<float> values;
        juce::String programName;
        Sound sound;
    };

    static juce::ValueTree soundTree (const Sound& sound, juce::AudioProcessor& processor);
    static Sound readSound (const juce::ValueTree& tree, juce::AudioProcessor& processor,
                            const std::vector<float>& fallbackValues, const juce::String& fallbackName);
    explicit PresetSession (QuorvaneSpaceAudioProcessor& processor);
    ~PresetSession() override;

    // Loads a user preset file as LOAD does, as one undo step, and names the sound after it.
    // Returns false, having changed nothing, when the file does not load.
    bool loadUserPreset (const juce::File& file);

    // The sound just applied; its values are taken from the parameters as they are now, except
    // for a restored state that names a factory preset, whose values are the preset's.
    // A factory preset applied over `before` (as settings() gave it just before) is one undo step.
    void noteFactoryPreset (int index, const Settings& before);
    void noteUserPreset (const juce::File& file);
    void noteRestoredState();

    juce::String getSoundName() const;
    // The user preset file the sound came from or was saved to; none for a factory preset.
    juce::File getSoundFile() const;
    bool isEdited() const;
    // The sound's name, with the edited mark while the parameters differ from it.
    juce::String getDisplayName() const;

    // The A/B compare: slot 0 is A, 1 is B. Switching keeps the settings in the slot left and
    // applies the other slot's (a slot never filled starts as a copy of the one left), each
    // changed parameter as one host gesture. Copying puts the settings into the other slot.
    int getActiveSlot() const;
    void switchSlot();
    void copyToOtherSlot();

    // The sound and the slots as the host state keeps them: a child of the state tree that older
    // builds leave alone. restoreSession takes such a child after the parameters were restored;
    // without one (a state from an older build) both slots are reset and the sound is worked out
    // from the program name, as noteRestoredState does.
    static const juce::Identifier slotsType;
    juce::ValueTree createSessionTree() const;
    void restoreSession (const juce::ValueTree& session);

    // Undo and redo. A step is a finished gesture on one parameter (a knob turned, a node
    // dragged, a switch clicked), a preset applied, a file loaded or an A/B switch.
    // Host automation makes no step: it comes without a gesture. Undoing or redoing sets the
    // step's parameters each as one host gesture, and brings back the program name and sound.
    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    // One step for a parameter that went from `before` to its value now (normalised), as a
    // finished gesture records it; nothing when it did not change.
    void recordEdit (int parameterIndex, float before);
    // Forgets every step, as after a host restored a state.
    void clearUndoHistory();

    Settings settings() const;

    // Every parameter's normalised value, in the processor's parameter order.
    std::vector<float> currentValues() const;

private:
    struct Step
    {
        bool slotSwitch = false;
        std::vector<int> indices; // the parameters that changed, with their values either side
        std::vector<float> before, after;
        juce::String programBefore, programAfter;
        Sound soundBefore, soundAfter;
    };

    bool differs (const std::vector<float>& a, const std::vector<float>& b) const;
    void applySettings (const Settings& settings);
    void switchSlots();
    // Sets each value that differs as one host gesture, making no undo step of it.
    void applyValues (const std::vector<int>& indices, const std::vector<float>& values);
    void setNameAndSound (const juce::String& programName, const Sound& newSound);
    void pushStep (Step step);
    // A step from `before` to the settings now; nothing when nothing changed.
    void recordChange (const Settings& before);
    void step (bool backwards);

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    QuorvaneSpaceAudioProcessor& processor;
    juce::CriticalSection lock;
    Sound sound;
    int activeSlot = 0;
    Settings otherSlot;
    bool otherSlotFilled = false;

    std::vector<Step> undoSteps, redoSteps;
    std::vector<float> gestureStart; // each parameter's value when its open gesture began
    std::vector<int> openGestures;
    int applying = 0; // gestures of the session's own are not steps

    JUCE_DECLARE_NON_COPYABLE (PresetSession)
};
