/*
 * Fills a combo box with the program names and reports changes of the current one. A change runs
 * from announceProgramChange through the processor's listeners to ProgramChangeWatcher, which
 * stores the name under a lock and later passes it to its callback.
 */
#include "state/PresetSelector.h"

#include "engine/PluginProcessor.h"
#include "state/FactoryPresets.h"

namespace PresetSelector
{
void fill (juce::ComboBox& box, juce::AudioProcessor& processor, const juce::String& programName)
{
    box.clear (juce::dontSendNotification);
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        box.addItem (processor.getProgramName (i), i + 1);
    show (box, programName);
}

void show (juce::ComboBox& box, const juce::String& programName)
{
    const auto index = FactoryPresets::indexOf (programName);
    if (index >= 0)
        box.setSelectedId (index + 1, juce::dontSendNotification);
    else
        box.setText (programName, juce::dontSendNotification); // selects no item
}

int stepped (int current, int step, int count) noexcept
{
    // % keeps the sign of a negative dividend, so count is added before the second %: from 0 by -1
    // with 8 programs, -1 becomes 7. `count` must not be 0.
    return ((current + step) % count + count) % count;
}
} // namespace PresetSelector

ProgramChangeWatcher::ProgramChangeWatcher (QuorvaneSpaceAudioProcessor& p,
                                            std::function<void (const juce::String&)> callback) :
    processor (p),
    onChange (std::move (callback))
{
    processor.addListener (this);
}

ProgramChangeWatcher::~ProgramChangeWatcher()
{
    // Unregistering comes first so that no new update is triggered after the pending one is
    // cancelled.
    processor.removeListener (this);
    cancelPendingUpdate();
}

void ProgramChangeWatcher::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (!details.programChanged)
        return;

    {
        const juce::ScopedLock lock (nameLock);
        pendingName = processor.currentProgramName;
    }
    // Changes that arrive before delivery are merged, and only the latest name is passed on.
    triggerAsyncUpdate();
}

void ProgramChangeWatcher::handleAsyncUpdate()
{
    juce::String name;
    {
        const juce::ScopedLock lock (nameLock);
        name = pendingName;
    }
    if (onChange != nullptr)
        onChange (name);
}

void announceProgramChange (juce::AudioProcessor& processor)
{
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
}
