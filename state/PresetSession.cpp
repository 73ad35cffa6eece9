/*
 * Remembers which sound was last loaded, so edits to it can be detected, and keeps the undo
 * history and a second set of settings to compare with. Parameter gestures and preset loads become
 * steps holding the values before and after; undo and redo move a step between two lists and apply
 * one side of it. Switching slots exchanges the live settings with the stored ones. One re-entrant
 * lock guards the session's state, and parameters are set and name changes announced outside it.
 * The sound and both slots are saved to and restored from a value tree.
 */
#include "state/PresetSession.h"

#include "engine/PluginProcessor.h"
#include "state/FactoryPresets.h"
#include "state/PresetFiles.h"
#include "state/PresetSelector.h"
#include "state/StateFormat.h"
#include "state/UserPresets.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier slotType { "SLOT" };
const juce::Identifier soundType { "SOUND" };
using VozizState::idProperty;
using VozizState::paramType;
using VozizState::programNameProperty;
using VozizState::valueProperty;
const juce::Identifier activeProperty { "active" };
const juce::Identifier soundNameProperty { "soundName" };
const juce::Identifier soundFileProperty { "soundFile" };

// Gives null for an index past the end or a parameter that is not ranged, so callers can skip it.
juce::RangedAudioParameter* rangedAt (juce::AudioProcessor& processor, size_t index)
{
    return dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[(int) index]);
}

// Plain values by parameter ID, as the state tree holds them.
void writeValues (juce::ValueTree& tree, juce::AudioProcessor& processor, const std::vector<float>& values)
{
    // Values are matched to parameters by index here but stored by ID, so a saved tree does not
    // depend on the parameter order.
    for (size_t i = 0; i < values.size(); ++i)
        if (auto* ranged = rangedAt (processor, i))
        {
            juce::ValueTree param (paramType);
            param.setProperty (idProperty, ranged->getParameterID(), nullptr);
            param.setProperty (valueProperty, ranged->convertFrom0to1 (values[i]), nullptr);
            tree.appendChild (param, nullptr);
        }
}

// The values a tree holds; a parameter it does not name, or names with no finite value, takes
// `fallback`'s value.
std::vector<float> readValues (const juce::ValueTree& tree, juce::AudioProcessor& processor,
                               const std::vector<float>& fallback)
{
    auto values = fallback;
    for (size_t i = 0; i < values.size(); ++i)
        if (auto* ranged = rangedAt (processor, i))
        {
            // A parameter the tree does not name gives an invalid child, whose property is void.
            // Void converts to 0, so it has to be tested for itself; a check for finite numbers
            // alone would replace the fallback with 0.
            const auto param = tree.getChildWithProperty (idProperty, ranged->getParameterID());
            const auto stored = param.getProperty (valueProperty);
            const auto plain = (double) stored;
            if (!stored.isVoid() && std::isfinite (plain))
                values[i] = ranged->convertTo0to1 ((float) plain);
        }
    return values;
}
} // namespace

const juce::Identifier PresetSession::slotsType { "COMPARESLOTS" };

PresetSession::PresetSession (QuorvaneSpaceAudioProcessor& p) : processor (p)
{
    sound.name = processor.currentProgramName;
    // The sound starts as the live values, so a new session does not count as edited.
    sound.values = currentValues();
    gestureStart = sound.values;
    // Registered only once gestureStart has its full size, since the gesture callbacks index into
    // it.
    processor.addListener (this);
}

PresetSession::~PresetSession()
{
    processor.removeListener (this);
}

std::vector<float> PresetSession::currentValues() const
{
    std::vector<float> values;
    values.reserve ((size_t) processor.getParameters().size());
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

bool PresetSession::differs (const std::vector<float>& a, const std::vector<float>& b) const
{
    // Lists of different length count as different, which also keeps the loop below inside both.
    if (a.size() != b.size())
        return true;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs (a[i] - b[i]) > tolerance)
            return true;
    return false;
}

void PresetSession::noteFactoryPreset (int index, const Settings& before)
{
    const juce::ScopedLock sl (lock);
    // The values are read back from the parameters rather than taken from the table, so whatever
    // the parameters made of them is the unedited state.
    sound = { processor.getProgramName (index), {}, currentValues() };
    recordChange (before);
}

void PresetSession::noteUserPreset (const juce::File& file)
{
    const juce::ScopedLock sl (lock);
    // Expects the file's values to be in the parameters already, since it takes the live values as
    // the unedited sound.
    sound = { UserPresets::nameOf (file), file, currentValues() };
}

void PresetSession::noteRestoredState()
{
    const juce::ScopedLock sl (lock);
    const auto& name = processor.currentProgramName;
    const auto factory = FactoryPresets::indexOf (name);
    // For a factory name the reference is the preset's own values, not the restored ones, so a
    // state saved after an edit still shows as edited. For another name the original values are
    // unknown here, and the restored ones become the reference.
    sound = { name, {}, factory >= 0 ? FactoryPresets::normalisedValues (processor, factory) : currentValues() };
}

juce::String PresetSession::getSoundName() const
{
    const juce::ScopedLock sl (lock);
    return sound.name;
}

juce::File PresetSession::getSoundFile() const
{
    const juce::ScopedLock sl (lock);
    return sound.file;
}

bool PresetSession::isEdited() const
{
    const juce::ScopedLock sl (lock);
    // Compares values rather than keeping a flag, so turning a control back to where it was clears
    // the edited mark.
    return differs (currentValues(), sound.values);
}

juce::String PresetSession::getDisplayName() const
{
    const juce::ScopedLock sl (lock);
    // isEdited takes the same lock again, which juce::CriticalSection allows on one thread.
    return isEdited() ? sound.name + editedMark : sound.name;
}

int PresetSession::getActiveSlot() const
{
    const juce::ScopedLock sl (lock);
    return activeSlot;
}

PresetSession::Settings PresetSession::settings() const
{
    const juce::ScopedLock sl (lock);
    // One snapshot under the lock, so the program name and the sound belong together.
    return { currentValues(), processor.currentProgramName, sound };
}

void PresetSession::applyValues (const std::vector<int>& indices, const std::vector<float>& values)
{
    // Parameters are set outside the lock: their listeners may ask the session for its name.
    const auto& parameters = processor.getParameters();
    {
        const juce::ScopedLock sl (lock);
        // While this is above 0, gesture begins are ignored, so the gestures opened below do not
        // become undo steps. It is a count rather than a flag so that overlapping calls do not end
        // each other's suppression.
        ++applying;
    }
    for (size_t k = 0; k < indices.size() && k < values.size(); ++k)
    {
        auto* parameter = parameters[indices[k]];
        // Values already in place are skipped, so the host gets no gesture for a parameter that
        // does not move.
        if (parameter == nullptr || std::abs (parameter->getValue() - values[k]) <= tolerance)
            continue;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (values[k]);
        parameter->endChangeGesture();
    }
    const juce::ScopedLock sl (lock);
    --applying;
}

void PresetSession::setNameAndSound (const juce::String& programName, const Sound& newSound)
{
    bool renamed = false;
    {
        const juce::ScopedLock sl (lock);
        // Compared before the name is overwritten; the notices below are sent only for a real
        // change and after the lock is released.
        renamed = processor.currentProgramName != programName;
        processor.currentProgramName = programName;
        sound = newSound;
    }
    // Only the window switches slots and undoes steps: the host did not make this change.
    if (renamed)
    {
        noteProgramChange (processor);
        tellHostAboutProgramChange (processor);
    }
}

void PresetSession::applySettings (const Settings& settings)
{
    std::vector<int> all ((size_t) settings.values.size());
    // Settings hold a value for every parameter, so the index list is simply 0, 1, 2 and so on.
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = (int) i;
    applyValues (all, settings.values);
    setNameAndSound (settings.programName, settings.sound);
}

bool PresetSession::loadUserPreset (const juce::File& file)
{
    // Taken before reading, because a successful read has already replaced the parameters and the
    // program name.
    const auto before = settings();
    if (!PresetFiles::readPresetFile (processor, file))
        return false;
    const juce::ScopedLock sl (lock);
    // Must come before recordChange, which stores the session's sound as the one after the step.
    noteUserPreset (file);
    recordChange (before);
    return true;
}

void PresetSession::pushStep (Step newStep)
{
    const juce::ScopedLock sl (lock);
    undoSteps.push_back (std::move (newStep));
    // Beyond the limit the oldest step is dropped.
    if ((int) undoSteps.size() > maxUndoSteps)
        undoSteps.erase (undoSteps.begin());
    // A new change starts a new branch: the undone steps were made from settings that no longer
    // follow from here.
    redoSteps.clear();
}

void PresetSession::recordChange (const Settings& before)
{
    const juce::ScopedLock sl (lock);
    const auto now = settings();
    Step change;
    // Only parameters that moved are stored, in three parallel lists where entry k of each belongs
    // to the same parameter. If only parameter 4 went from 0.2 to 0.5, they hold 4, 0.2 and 0.5.
    for (size_t i = 0; i < now.values.size() && i < before.values.size(); ++i)
        if (std::abs (now.values[i] - before.values[i]) > tolerance)
        {
            change.indices.push_back ((int) i);
            change.before.push_back (before.values[i]);
            change.after.push_back (now.values[i]);
        }
    change.programBefore = before.programName;
    change.programAfter = now.programName;
    change.soundBefore = before.sound;
    change.soundAfter = now.sound;
    // Applying the preset already playing changes nothing worth a step.
    if (change.indices.empty() && before.programName == now.programName && before.sound.name == now.sound.name &&
        before.sound.file == now.sound.file)
        return;
    pushStep (std::move (change));
}

void PresetSession::recordEdit (int parameterIndex, float before)
{
    auto* parameter = processor.getParameters()[parameterIndex];
    // A gesture that ends where it began leaves no step, and so keeps the redo list.
    if (parameter == nullptr || std::abs (parameter->getValue() - before) <= tolerance)
        return;
    const auto now = settings();
    Step change;
    change.indices = { parameterIndex };
    change.before = { before };
    change.after = { parameter->getValue() };
    // An edit changes neither the program name nor the loaded sound, so both sides are the same.
    change.programBefore = change.programAfter = now.programName;
    change.soundBefore = change.soundAfter = now.sound;
    pushStep (std::move (change));
}

void PresetSession::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    const juce::ScopedLock sl (lock);
    auto* parameter = processor.getParameters()[index];
    // The range check here also protects the gesture end, which uses only indices found in
    // openGestures.
    if (applying > 0 || parameter == nullptr || !juce::isPositiveAndBelow (index, (int) gestureStart.size()))
        return;
    // A second begin for an open gesture keeps the first start value, so undo returns to where the
    // movement started.
    if (std::find (openGestures.begin(), openGestures.end(), index) == openGestures.end())
    {
        openGestures.push_back (index);
        gestureStart[(size_t) index] = parameter->getValue();
    }
}

void PresetSession::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    const juce::ScopedLock sl (lock);
    const auto open = std::find (openGestures.begin(), openGestures.end(), index);
    if (open == openGestures.end())
        return;
    openGestures.erase (open);
    // The whole gesture becomes one step: a drag from 0.2 through 0.3 to 0.5 stores 0.2 and 0.5
    // only.
    recordEdit (index, gestureStart[(size_t) index]);
}

bool PresetSession::canUndo() const
{
    const juce::ScopedLock sl (lock);
    return !undoSteps.empty();
}

bool PresetSession::canRedo() const
{
    const juce::ScopedLock sl (lock);
    return !redoSteps.empty();
}

void PresetSession::undo()
{
    step (true);
}

void PresetSession::redo()
{
    step (false);
}

void PresetSession::step (bool backwards)
{
    Step taken;
    {
        const juce::ScopedLock sl (lock);
        auto& from = backwards ? undoSteps : redoSteps;
        if (from.empty())
            return;
        // The step is taken off its list under the lock, then applied without it, because setting
        // parameters calls listeners.
        taken = std::move (from.back());
        from.pop_back();
    }

    // A switch is its own inverse, so undo and redo both run the same exchange.
    if (taken.slotSwitch)
    {
        switchSlots();
    }
    else
    {
        applyValues (taken.indices, backwards ? taken.before : taken.after);
        if (backwards)
            setNameAndSound (taken.programBefore, taken.soundBefore);
        else
            setNameAndSound (taken.programAfter, taken.soundAfter);
    }

    // Pushed directly and not through pushStep, which would clear the redo list. An undone step
    // goes to the redo list and a redone one back to the undo list.
    const juce::ScopedLock sl (lock);
    (backwards ? redoSteps : undoSteps).push_back (std::move (taken));
}

void PresetSession::clearUndoHistory()
{
    const juce::ScopedLock sl (lock);
    undoSteps.clear();
    redoSteps.clear();
    // With its entry gone, a gesture still open now adds no step when it ends.
    openGestures.clear();
}

void PresetSession::switchSlot()
{
    // Calls switchSlots rather than being called by it, so that undoing a switch does not record
    // another one.
    switchSlots();
    Step change;
    change.slotSwitch = true;
    pushStep (std::move (change));
}

void PresetSession::switchSlots()
{
    Settings next;
    {
        const juce::ScopedLock sl (lock);
        const auto leaving = settings();
        // On the first switch nothing is stored yet, so the live settings go to both slots and the
        // sound stays the same. From then on, with A live and B stored, a switch makes B live and
        // stores A.
        next = otherSlotFilled ? otherSlot : leaving;
        otherSlot = leaving;
        otherSlotFilled = true;
        activeSlot = 1 - activeSlot;
    }
    // Runs after the lock is released, since it sets parameters and may notify listeners.
    applySettings (next);
}

void PresetSession::copyToOtherSlot()
{
    const juce::ScopedLock sl (lock);
    // The live settings and the active slot stay as they are; only the stored side is replaced,
    // and no undo step is added.
    otherSlot = settings();
    otherSlotFilled = true;
}

juce::ValueTree PresetSession::soundTree (const Sound& sound, juce::AudioProcessor& processor)
{
    juce::ValueTree tree (soundType);
    tree.setProperty (soundNameProperty, sound.name, nullptr);
    // A sound without a file writes no path, which readSound turns back into an empty file.
    if (sound.file != juce::File())
        tree.setProperty (soundFileProperty, sound.file.getFullPathName(), nullptr);
    writeValues (tree, processor, sound.values);
    return tree;
}

PresetSession::Sound PresetSession::readSound (const juce::ValueTree& tree, juce::AudioProcessor& processor,
                                               const std::vector<float>& fallbackValues,
                                               const juce::String& fallbackName)
{
    Sound read;
    read.name = tree.getProperty (soundNameProperty, fallbackName).toString();
    const auto file = tree.getProperty (soundFileProperty).toString();
    // juce::File expects an absolute path, so a missing or relative one leaves the file empty.
    if (juce::File::isAbsolutePath (file))
        read.file = juce::File (file);
    read.values = readValues (tree, processor, fallbackValues);
    return read;
}

juce::ValueTree PresetSession::createSessionTree() const
{
    const juce::ScopedLock sl (lock);
    juce::ValueTree tree (slotsType);
    tree.setProperty (activeProperty, activeSlot, nullptr);
    tree.appendChild (soundTree (sound, processor), nullptr);
    // An unfilled slot is left out altogether, and restoreSession takes its absence to mean that
    // none is stored.
    if (otherSlotFilled)
    {
        juce::ValueTree slot (slotType);
        slot.setProperty (programNameProperty, otherSlot.programName, nullptr);
        writeValues (slot, processor, otherSlot.values);
        // The slot carries its own sound beside its values, so its edited mark can be worked out
        // again after a switch.
        slot.appendChild (soundTree (otherSlot.sound, processor), nullptr);
        tree.appendChild (slot, nullptr);
    }
    return tree;
}

void PresetSession::restoreSession (const juce::ValueTree& session)
{
    const juce::ScopedLock sl (lock);
    // Old steps describe changes to the settings that were just replaced, so undoing them would
    // mix two states.
    clearUndoHistory();
    // Anything but 1, including a missing tree or property, selects slot 0, so that 1 - activeSlot
    // stays within 0 and 1.
    activeSlot = session.isValid() && (int) session.getProperty (activeProperty, 0) == 1 ? 1 : 0;
    otherSlotFilled = false;
    otherSlot = {};

    // The parameters and the program name must be restored before this call, because these live
    // settings are the fallback for whatever the tree does not say.
    const auto live = settings();
    const auto activeSound = session.getChildWithName (soundType);
    // Without a stored sound, the reference is worked out from the restored program name.
    if (activeSound.isValid())
        sound = readSound (activeSound, processor, live.values, live.programName);
    else
        noteRestoredState();

    // What the slot does not say is taken from the settings restored beside it.
    const auto slot = session.getChildWithName (slotType);
    if (!slot.isValid())
        return;
    otherSlot.values = readValues (slot, processor, live.values);
    otherSlot.programName = slot.getProperty (programNameProperty, live.programName).toString();
    // Falls back on the slot's own values and name, so a slot saved without a sound counts as
    // unedited.
    otherSlot.sound = readSound (slot.getChildWithName (soundType), processor, otherSlot.values, otherSlot.programName);
    // Set last, once the slot's values, name and sound are all in place.
    otherSlotFilled = true;
}
