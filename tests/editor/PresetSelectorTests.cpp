#include "engine/PluginProcessor.h"
#include "state/PresetFiles.h"
#include "state/PresetSelector.h"
#include "ui/JuceCompat.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
const char* const factoryNames[] = { "Default",    "Voziz Echo",    "Deep Analog",   "Dub Techno",
                                     "Dirty Room", "Massive Voziz", "Submerged Pad", "Infinite Drift" };

// Counts the box's own change notifications: filling and showing must never send one.
struct CountingBox
{
    CountingBox()
    {
        box.onChange = [this] { ++changes; };
    }
    juce::ComboBox box;
    int changes = 0;
};

TEST (PresetSelector, ListsTheEightPresetsAndShowsTheCurrentOne)
{
    QuorvaneSpaceAudioProcessor processor;
    CountingBox b;
    PresetSelector::fill (b.box, processor, UserPresets::Folder {});
    PresetSelector::show (b.box, "Dub Techno", 4);

    ASSERT_EQ (b.box.getNumItems(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (b.box.getItemText (i), juce::String (factoryNames[i]));
        EXPECT_EQ (b.box.getItemId (i), i + 1);
    }
    EXPECT_EQ (b.box.getSelectedId(), 4);
    EXPECT_EQ (b.box.getText(), "Dub Techno");

    // Filling again (after a preset file was loaded) keeps eight items, not sixteen.
    PresetSelector::fill (b.box, processor, UserPresets::Folder {});
    EXPECT_EQ (b.box.getNumItems(), 8);
    EXPECT_EQ (b.box.getSelectedId(), 0);
    EXPECT_EQ (b.changes, 0);
}

// Text that names no item (an edited sound, a user preset's name, one restored from a project)
// is shown as it is, with no item selected, so the bar never names a preset that is not playing;
// an item ID the box does not have selects nothing either.
TEST (PresetSelector, OtherNamesShowAsTextWithNoItemSelected)
{
    QuorvaneSpaceAudioProcessor processor;
    CountingBox b;
    PresetSelector::fill (b.box, processor, UserPresets::Folder {});
    const struct
    {
        const char* text;
        int itemId;
    } cases[] = {
        { "My Sunday Dub", 0 }, { "Voziz Echo *", 0 }, { "", 0 }, { "Gone", PresetSelector::firstUserItemId }
    };
    for (const auto& c : cases)
    {
        PresetSelector::show (b.box, "Massive Voziz", 6);
        PresetSelector::show (b.box, c.text, c.itemId);
        EXPECT_EQ (b.box.getSelectedId(), 0) << c.text;
        EXPECT_EQ (b.box.getText(), juce::String (c.text));
    }
    PresetSelector::show (b.box, "Infinite Drift", 8);
    EXPECT_EQ (b.box.getSelectedId(), 8);
    EXPECT_EQ (b.changes, 0);
}

TEST (PresetSelector, ArrowsWrapAroundBothWays)
{
    const struct
    {
        int current, step, expected;
    } cases[] = { { 7, 1, 0 }, { 0, -1, 7 }, { 3, 1, 4 }, { 3, -1, 2 }, { 0, 1, 1 }, { 7, -1, 6 } };
    for (const auto& c : cases)
        EXPECT_EQ (PresetSelector::stepped (c.current, c.step, 8), c.expected) << c.current << " " << c.step;
}

// Program changes reach the watcher's callback on the message thread with the new name, from
// whatever thread made them: a host's program change, a restored state, a preset file.
TEST (ProgramChangeWatcher, DeliversEveryProgramChangeOnTheMessageThread)
{
    QuorvaneSpaceAudioProcessor processor;
    juce::StringArray seen;
    bool onMessageThread = true;
    {
        ProgramChangeWatcher watcher (
            processor,
            [&] (const juce::String& name)
            {
                seen.add (name);
                onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            });

        std::thread host ([&] { processor.setCurrentProgram (5); });
        host.join();
        JuceCompat::dispatchMessagesFor (50);
        EXPECT_EQ (seen, juce::StringArray ("Massive Voziz"));

        // A host restoring a project whose program is a user preset's name.
        auto tree = processor.apvts.copyState();
        tree.setProperty ("programName", "Tape Wash", nullptr);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), blob);
        std::thread restore ([&] { processor.setStateInformation (blob.getData(), (int) blob.getSize()); });
        restore.join();
        JuceCompat::dispatchMessagesFor (50);
        EXPECT_EQ (seen, juce::StringArray ({ "Massive Voziz", "Tape Wash" }));
        EXPECT_TRUE (onMessageThread);

        // A change the watcher has not delivered yet is dropped with it.
        processor.setCurrentProgram (2);
    }
    JuceCompat::dispatchMessagesFor (50);
    EXPECT_EQ (seen.size(), 2);
}

// The host hears of the program changes made in the window, never of its own.
TEST (ProgramChangeWatcher, OnlyTheWindowsChangesReachTheHost)
{
    struct HostSide : juce::AudioProcessorListener
    {
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            told += details.programChanged ? 1 : 0;
        }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        int told = 0;
    } host;
    QuorvaneSpaceAudioProcessor processor;
    processor.addListener (&host);
    processor.setCurrentProgram (5);
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (host.told, 0);

    selectProgram (processor, 2);
    EXPECT_EQ (host.told, 1);
    const juce::TemporaryFile file (".xml");
    ASSERT_TRUE (PresetFiles::writePresetFile (processor, file.getFile()));
    ASSERT_TRUE (PresetFiles::readPresetFile (processor, file.getFile()));
    EXPECT_EQ (host.told, 2);
    processor.removeListener (&host);
}
} // namespace
