#pragma once

#include "engine/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "state/UserPresets.h"

#include <functional>

class QuorvaneSpaceAudioProcessor;

// The preset bar's selector: the factory presets as items (item ID = program index + 1), then the
// user presets, and the name of the sound that is playing.
namespace PresetSelector
{
// Item IDs of the user presets: this plus the preset's place in menu order.
inline constexpr int firstUserItemId = 1001;

// Clears `box` and adds the processor's programs, then (when there are any) a separator and the
// user presets of `user`, each folder's sub-folders as sub-menus. Never notifies and selects nothing.
void fill (juce::ComboBox& box, juce::AudioProcessor& processor, const UserPresets::Folder& user);

// Shows `text`, selecting the item `itemId` when the box has it; never notifies.
void show (juce::ComboBox& box, const juce::String& text, int itemId);

// The program an arrow leads to: `current` stepped by `step`, wrapping around `count`.
int stepped (int current, int step, int count) noexcept;
} // namespace PresetSelector

// Hands every change of the processor's program name (a host's program change, a factory
// preset, a restored state, a loaded preset file) to the message thread. The name is copied on
// the thread that changed it, right after the change, and delivered from there.
class ProgramChangeWatcher : private QuorvaneSpaceAudioProcessor::ProgramNameListener, private juce::AsyncUpdater
{
public:
    ProgramChangeWatcher (QuorvaneSpaceAudioProcessor& processor, std::function<void (const juce::String&)> onChange);
    ~ProgramChangeWatcher() override;

private:
    void programNameChanged() override;
    void handleAsyncUpdate() override;

    QuorvaneSpaceAudioProcessor& processor;
    std::function<void (const juce::String&)> onChange;
    juce::CriticalSection nameLock;
    juce::String pendingName;

    JUCE_DECLARE_NON_COPYABLE (ProgramChangeWatcher)
};

// Tells the watchers that the processor's program name has changed.
void noteProgramChange (QuorvaneSpaceAudioProcessor& processor);

// Tells the host that the program has changed: only for a change the host did not make (the
// window's selector, a preset file loaded in the window). Told of its own change, a host may
// queue a restart that runs after it has closed the instance.
void tellHostAboutProgramChange (juce::AudioProcessor& processor);

// The window's selector: the program changes and the host is told.
void selectProgram (QuorvaneSpaceAudioProcessor& processor, int index);
