/*
 * Fills and drives the preset selector box, and carries program name changes from the thread that
 * makes them to the message thread. The processor calls its registered listeners synchronously; a
 * ProgramChangeWatcher copies the name at once under its own lock and posts an asynchronous
 * update, which later hands the copy to its callback. Changes made from the window go through
 * selectProgram, which also tells the host.
 */
#include "state/PresetSelector.h"

#include "engine/PluginProcessor.h"

namespace PresetSelector
{
namespace
{
// Adds a folder's sub-folders as sub-menus, then its presets, numbering them in menu order.
void addUserPresets (juce::PopupMenu& menu, const UserPresets::Folder& folder, int& nextId)
{
    // nextId is passed by reference, so numbering runs on through nested folders: three presets in
    // a sub-folder take 1001 to 1003 and the parent's first preset takes 1004.
    for (const auto& sub : folder.folders)
    {
        juce::PopupMenu subMenu;
        addUserPresets (subMenu, sub, nextId);
        menu.addSubMenu (sub.name, subMenu);
    }
    for (const auto& preset : folder.presets)
        menu.addItem (nextId++, UserPresets::nameOf (preset));
}
} // namespace

void fill (juce::ComboBox& box, juce::AudioProcessor& processor, const UserPresets::Folder& user)
{
    box.clear (juce::dontSendNotification);
    // IDs start at 1 because a combo box uses 0 for no selection. They must stay below
    // firstUserItemId, or programs and user presets would share IDs.
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        box.addItem (processor.getProgramName (i), i + 1);

    if (user.folders.empty() && user.presets.isEmpty())
        return;
    box.addSeparator();
    int nextId = firstUserItemId;
    addUserPresets (*box.getRootMenu(), user, nextId);
}

void show (juce::ComboBox& box, const juce::String& text, int itemId)
{
    if (itemId > 0 && box.indexOfItemId (itemId) >= 0)
        box.setSelectedId (itemId, juce::dontSendNotification);
    else
        box.setText (text, juce::dontSendNotification); // selects no item
}

int stepped (int current, int step, int count) noexcept
{
    // The remainder of a negative number is negative in C++, so count is added before the second
    // remainder. Stepping -1 from 0 of 8 gives -1, then 7. count must not be 0.
    return ((current + step) % count + count) % count;
}
} // namespace PresetSelector

ProgramChangeWatcher::ProgramChangeWatcher (QuorvaneSpaceAudioProcessor& p,
                                            std::function<void (const juce::String&)> callback) :
    processor (p),
    onChange (std::move (callback))
{
    processor.addProgramNameListener (this);
}

ProgramChangeWatcher::~ProgramChangeWatcher()
{
    // Unregistering comes first, so no new notification can post an update after the pending one
    // is cancelled.
    processor.removeProgramNameListener (this);
    cancelPendingUpdate();
}

void ProgramChangeWatcher::programNameChanged()
{
    {
        const juce::ScopedLock lock (nameLock);
        pendingName = processor.currentProgramName;
    }
    // Updates still pending are merged, so several quick changes may give one callback, with the
    // latest name.
    triggerAsyncUpdate();
}

void ProgramChangeWatcher::handleAsyncUpdate()
{
    juce::String name;
    {
        const juce::ScopedLock lock (nameLock);
        name = pendingName;
    }
    // Called after nameLock is released, so a slow callback does not block a thread that is
    // changing the name.
    if (onChange != nullptr)
        onChange (name);
}

void noteProgramChange (QuorvaneSpaceAudioProcessor& processor)
{
    processor.sendProgramNameChange();
}

void tellHostAboutProgramChange (juce::AudioProcessor& processor)
{
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
}

void selectProgram (QuorvaneSpaceAudioProcessor& processor, int index)
{
    processor.setCurrentProgram (index);
    tellHostAboutProgramChange (processor);
}

void QuorvaneSpaceAudioProcessor::addProgramNameListener (ProgramNameListener* listener)
{
    const juce::ScopedLock lock (programNameListenerLock);
    programNameListeners.addIfNotAlreadyThere (listener);
}

void QuorvaneSpaceAudioProcessor::removeProgramNameListener (ProgramNameListener* listener)
{
    const juce::ScopedLock lock (programNameListenerLock);
    programNameListeners.removeFirstMatchingValue (listener);
}

void QuorvaneSpaceAudioProcessor::sendProgramNameChange()
{
    // The lock is held during the calls, so a listener being removed on another thread waits until
    // the round is over.
    const juce::ScopedLock lock (programNameListenerLock);
    for (auto* listener : programNameListeners)
        listener->programNameChanged();
}
