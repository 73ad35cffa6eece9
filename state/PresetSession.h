#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class QuorvaneSpaceAudioProcessor;

// What one plug-in instance remembers about its presets beyond the parameters: the sound last
// applied (a factory preset, a user preset file, a restored state), so the window can name it and
// mark it as edited, and the two A/B compare slots. Used from the message thread and the host's
// calling threads, never from the audio thread; every member takes the session's own lock.
class PresetSession
{
public:
    // Shown after the sound's name while any parameter differs from it.
    static constexpr const char* editedMark = " *";
    // Two values closer than this (normalised) count as equal, as the state restore has it.
    static constexpr float tolerance = 1.0e-4f;

    explicit PresetSession (QuorvaneSpaceAudioProcessor& processor);

    // The sound just applied; its values are taken from the parameters as they are now, except
    // for a restored state that names a factory preset, whose values are the preset's.
    void noteFactoryPreset (int index);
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

    // Every parameter's normalised value, in the processor's parameter order.
    std::vector<float> currentValues() const;

private:
    struct Sound
    {
        juce::String name;
        juce::File file;
        std::vector<float> values;
    };

    // The whole of what A/B switches: parameters, program name and sound.
    struct Settings
    {
        std::vector<float> values;
        juce::String programName;
        Sound sound;
    };

    static juce::ValueTree soundTree (const Sound& sound, juce::AudioProcessor& processor);
    static Sound readSound (const juce::ValueTree& tree, juce::AudioProcessor& processor,
                            const std::vector<float>& fallbackValues, const juce::String& fallbackName);
    bool differs (const std::vector<float>& a, const std::vector<float>& b) const;
    Settings captureSettings() const;
    void applySettings (const Settings& settings);

    QuorvaneSpaceAudioProcessor& processor;
    juce::CriticalSection lock;
    Sound sound;
    int activeSlot = 0;
    Settings otherSlot;
    bool otherSlotFilled = false;

    JUCE_DECLARE_NON_COPYABLE (PresetSession)
};
