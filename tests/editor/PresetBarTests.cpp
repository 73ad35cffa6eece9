// The window's preset bar: the selector's menu from a scratch preset folder, loading from it, the
// arrows over factory and user presets, the edited mark, SAVE, and the A/B buttons.

#include "editor/PluginEditor.h"
#include "state/PresetFiles.h"
#include "tests/TemporaryHome.h"
#include "tests/TestUtilities.h"
#include "tests/ui/PixelCanvas.h"
#include "ui/JuceCompat.h"

#include <gtest/gtest.h>

namespace
{
using VozizTest::plainValue;
using VozizTest::setParameter;

// A click as the button delivers it: asynchronously.
void click (juce::Button& button)
{
    button.triggerClick();
    JuceCompat::dispatchMessagesFor (10);
}

juce::String valuesText (QuorvaneSpaceAudioProcessor& p)
{
    juce::String text;
    for (auto* parameter : p.getParameters())
        text << juce::String (parameter->getValue(), 5) << " ";
    return text;
}

struct UserPresetFixture : ::testing::Test
{
    TemporaryHome home;
    QuorvaneSpaceAudioProcessor processor;
    juce::File folder;
    std::unique_ptr<QuorvaneSpaceAudioProcessorEditor> editor;

    void SetUp() override
    {
        ASSERT_TRUE (home.isActive());
        folder = processor.getUserPresetFolder();
        ASSERT_TRUE (folder.isDirectory());
    }

    // A preset file holding factory preset `program` with "drive" at `drive`, saved by the
    // plug-in's own writer from a scratch processor.
    void writePreset (const juce::String& relativePath, int program, float drive)
    {
        QuorvaneSpaceAudioProcessor source;
        source.setCurrentProgram (program);
        setParameter (source, "drive", drive);
        ASSERT_TRUE (PresetFiles::writePresetFile (source, folder.getChildFile (relativePath)));
    }

    void open() { editor = std::make_unique<QuorvaneSpaceAudioProcessorEditor> (processor); }
    PresetBox& box() { return *dynamic_cast<PresetBox*> (editor->findChildWithID ("presetBox")); }
    juce::Button& button (const char* id) { return *dynamic_cast<juce::Button*> (editor->findChildWithID (id)); }

    juce::StringArray itemTexts()
    {
        juce::StringArray texts;
        for (int i = 0; i < box().getNumItems(); ++i)
            texts.add (box().getItemText (i));
        return texts;
    }

    // The top level of the menu: item texts, "--" for a separator, "[name]" for a sub-menu.
    juce::StringArray topLevel()
    {
        juce::StringArray entries;
        for (juce::PopupMenu::MenuItemIterator it (*box().getRootMenu()); it.next();)
        {
            const auto& item = it.getItem();
            entries.add (item.isSeparator ? "--" : item.subMenu != nullptr ? "[" + item.text + "]" : item.text);
        }
        return entries;
    }

    int idOf (const juce::String& text)
    {
        for (int i = 0; i < box().getNumItems(); ++i)
            if (box().getItemText (i) == text)
                return box().getItemId (i);
        return 0;
    }
};

const juce::StringArray factory { "Default",    "Voziz Echo",    "Deep Analog",   "Dub Techno",
                                  "Dirty Room", "Massive Voziz", "Submerged Pad", "Infinite Drift" };

// Below the factory presets and a separator: each folder's sub-folders as sub-menus, then its
// presets, both sorted ignoring letter case; hidden files, other extensions and folders without
// presets are left out; a broken file is listed (it fails when chosen).
TEST_F (UserPresetFixture, MenuListsUserPresetsSortedWithSubFoldersBelowTheFactoryOnes)
{
    writePreset ("b echo.xml", 1, 0.5f);
    writePreset ("Alpha.xml", 2, 0.5f);
    writePreset ("Pads/zebra.xml", 6, 0.5f);
    writePreset ("Pads/Warm/Yellow.xml", 6, 0.4f);
    writePreset ("pads 2/Choir.XML", 7, 0.5f);
    writePreset (".hidden.xml", 1, 0.5f);
    ASSERT_TRUE (folder.getChildFile ("broken.xml").replaceWithText ("<PARAMS"));
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("not a preset"));
    ASSERT_TRUE (folder.getChildFile ("Empty").createDirectory().wasOk());
    open();

    juce::StringArray expectedTop (factory);
    expectedTop.addArray ({ "--", "[Pads]", "[pads 2]", "Alpha", "b echo", "broken" });
    EXPECT_EQ (topLevel(), expectedTop);

    // Every item, sub-menus included, in menu order; user items numbered in that order.
    juce::StringArray expectedItems (factory);
    expectedItems.addArray ({ "Yellow", "zebra", "Choir", "Alpha", "b echo", "broken" });
    EXPECT_EQ (itemTexts(), expectedItems);
    for (int i = 8; i < box().getNumItems(); ++i)
        EXPECT_EQ (box().getItemId (i), PresetSelector::firstUserItemId + i - 8);

    // Building the window applied nothing and names the sound playing.
    EXPECT_EQ (box().getText(), "Default");
    EXPECT_EQ (processor.currentProgramName, "Default");
}

// A file added while the window is open appears the next time the menu opens, and one removed
// disappears; an empty folder leaves the factory presets alone, without a separator.
TEST_F (UserPresetFixture, MenuIsReadAgainWhenItOpens)
{
    open();
    EXPECT_EQ (topLevel(), factory);

    writePreset ("Late Night.xml", 3, 0.2f);
    EXPECT_EQ (box().getNumItems(), 8); // not yet: the menu has not opened
    box().onMenuOpening();
    EXPECT_EQ (box().getNumItems(), 9);
    EXPECT_EQ (box().getItemText (8), "Late Night");

    ASSERT_TRUE (folder.getChildFile ("Late Night.xml").deleteFile());
    box().onMenuOpening();
    EXPECT_EQ (topLevel(), factory);
}

// Choosing a user preset loads it as LOAD does and names it; a broken file shows the window's
// failure message and changes nothing.
TEST_F (UserPresetFixture, ChoosingAUserPresetLoadsItAndABrokenOneChangesNothing)
{
    writePreset ("Dub Wash.xml", 3, 0.9f);
    ASSERT_TRUE (folder.getChildFile ("broken.xml").replaceWithText ("<PARAMS><PARAM id=\"wet\""));
    open();

    box().setSelectedId (idOf ("Dub Wash"), juce::sendNotificationSync);
    EXPECT_NEAR (plainValue (processor, "drive"), 0.9f, 1.0e-6f);
    EXPECT_EQ (processor.currentProgramName, "Dub Techno"); // the host's program name keeps its meaning
    EXPECT_EQ (box().getText(), "Dub Wash");
    EXPECT_EQ (box().getSelectedId(), idOf ("Dub Wash"));
    EXPECT_EQ (editor->getPresetMessage(), "");

    const auto before = valuesText (processor);
    box().setSelectedId (idOf ("broken"), juce::sendNotificationSync);
    EXPECT_EQ (valuesText (processor), before);
    EXPECT_EQ (processor.currentProgramName, "Dub Techno");
    EXPECT_TRUE (editor->getPresetMessage().startsWith ("LOAD FAILED"));
    EXPECT_EQ (box().getText(), "Dub Wash");
}

// The arrows run through the factory presets and then the user presets in menu order, wrapping
// both ways and passing over a file that does not load.
TEST_F (UserPresetFixture, ArrowsStepThroughFactoryAndUserPresetsInMenuOrder)
{
    writePreset ("Sub/First.xml", 1, 0.1f);
    ASSERT_TRUE (folder.getChildFile ("Broken.xml").replaceWithText ("nothing"));
    writePreset ("Last.xml", 2, 0.3f);
    processor.setCurrentProgram (7);
    open();

    juce::StringArray seen;
    for (int i = 0; i < 4; ++i)
    {
        click (button ("nextPresetButton"));
        seen.add (box().getText());
    }
    EXPECT_EQ (seen, juce::StringArray ({ "First", "Last", "Default", "Voziz Echo" }));
    EXPECT_NEAR (plainValue (processor, "drive"), 0.15f, 1.0e-6f); // Voziz Echo's own value

    seen.clear();
    for (int i = 0; i < 4; ++i)
    {
        click (button ("prevPresetButton"));
        seen.add (box().getText());
    }
    EXPECT_EQ (seen, juce::StringArray ({ "Default", "Last", "First", "Infinite Drift" }));
    EXPECT_NEAR (plainValue (processor, "drive"), 0.12f, 1.0e-6f);
}

// The selector names the sound with the edited mark while any parameter differs from it, and
// without it once the values are back: for a factory preset and for a user preset.
TEST_F (UserPresetFixture, EditedMarkComesAndGoesWithTheValues)
{
    writePreset ("Night Bus.xml", 1, 0.5f);
    processor.setCurrentProgram (1);
    open();
    EXPECT_EQ (box().getText(), "Voziz Echo");

    const auto poll = [] { JuceCompat::dispatchMessagesFor (3 * PresetBox::pollMillis); };
    setParameter (processor, "highcut", 5000.0f);
    poll();
    EXPECT_EQ (box().getText(), "Voziz Echo *");
    EXPECT_EQ (box().getSelectedId(), 0);
    setParameter (processor, "highcut", 9000.0f);
    poll();
    EXPECT_EQ (box().getText(), "Voziz Echo");
    EXPECT_EQ (box().getSelectedId(), 2);

    box().setSelectedId (idOf ("Night Bus"), juce::sendNotificationSync);
    setParameter (processor, "pingPong", 0.0f);
    poll();
    EXPECT_EQ (box().getText(), "Night Bus *");
    setParameter (processor, "pingPong", 1.0f);
    poll();
    EXPECT_EQ (box().getText(), "Night Bus");

    // A reopened window shows the same.
    setParameter (processor, "wet", 0.9f);
    open();
    EXPECT_EQ (box().getText(), "Night Bus *");
}

// SAVE offers the current user preset's file; an existing file is replaced only after the window
// asked and "REPLACE" was clicked; afterwards the selector shows the saved preset.
TEST_F (UserPresetFixture, SaveOffersTheUserPresetAndAsksBeforeReplacing)
{
    open();
    EXPECT_EQ (editor->proposedSaveFile(), folder.getChildFile ("Quorvane Voziz Preset.xml"));

    writePreset ("Keeper.xml", 4, 0.5f);
    const auto keeper = folder.getChildFile ("Keeper.xml");
    const auto original = keeper.loadFileAsString();
    editor->loadFromChosenFile (keeper);
    EXPECT_EQ (editor->proposedSaveFile(), keeper);

    auto& prompt = *dynamic_cast<ReplacePrompt*> (editor->findChildWithID ("replacePrompt"));
    setParameter (processor, "drive", 0.75f);
    editor->saveToChosenFile (keeper);
    EXPECT_TRUE (prompt.isAsking());
    EXPECT_TRUE (prompt.getQuestion().contains ("Keeper.xml"));
    EXPECT_EQ (keeper.loadFileAsString(), original);
    click (prompt.getCancelButton());
    EXPECT_FALSE (prompt.isAsking());
    EXPECT_EQ (keeper.loadFileAsString(), original);

    editor->saveToChosenFile (keeper);
    click (prompt.getReplaceButton());
    EXPECT_FALSE (prompt.isAsking());
    EXPECT_NE (keeper.loadFileAsString(), original);
    EXPECT_EQ (box().getText(), "Keeper"); // saved: the values are the preset's now, no mark

    // A new name is written at once, and the selector then shows it.
    editor->saveToChosenFile (folder.getChildFile ("Fresh"));
    EXPECT_FALSE (prompt.isAsking());
    EXPECT_TRUE (folder.getChildFile ("Fresh.xml").existsAsFile());
    EXPECT_EQ (box().getText(), "Fresh");
    EXPECT_EQ (box().getSelectedId(), idOf ("Fresh"));
    EXPECT_EQ (editor->proposedSaveFile(), folder.getChildFile ("Fresh.xml"));
}
// The A/B buttons switch and copy through the session, light the active slot, and name the copy's
// direction; the selector follows the sound of the slot.
TEST_F (UserPresetFixture, CompareButtonsSwitchCopyAndLightTheActiveSlot)
{
    processor.setCurrentProgram (2);
    open();
    auto& session = processor.getPresetSession();
    const auto l = editor->computeLayout();
    const auto headerFill = juce::Colour (0xff0b0f15);
    const auto lit = composite (headerFill, Palette::accent.withAlpha ((juce::uint8) 0x47));
    // Below the letter, in the middle of the 18-px button. A clicked button may still show its
    // hover shade (up to 0.09 brighter), hence the wider tolerance for the lit one.
    const auto probe = [] (juce::Rectangle<int> r)
    { return juce::Point<float> ((float) r.getX() + 9.0f, (float) r.getY() + 25.0f); };
    const auto colourAt = [this] (juce::Point<float> p)
    {
        PixelCanvas canvas (editor->getWidth(), editor->getHeight(), 1.0f, juce::Colours::magenta);
        canvas.paint (*editor);
        return canvas.at (p.x, p.y);
    };

    EXPECT_TRUE (colourNear (colourAt (probe (l.slotAButton)), lit, 3));
    EXPECT_TRUE (colourNear (colourAt (probe (l.slotBButton)), Palette::panelFill, 3));
    EXPECT_EQ (button ("copySlotButton").getButtonText(), "A>B");

    click (button ("slotBButton"));
    EXPECT_EQ (session.getActiveSlot(), 1);
    processor.setCurrentProgram (5);
    JuceCompat::dispatchMessagesFor (3 * PresetBox::pollMillis);
    EXPECT_EQ (box().getText(), "Massive Voziz");
    EXPECT_TRUE (colourNear (colourAt (probe (l.slotBButton)), lit, 12));
    EXPECT_TRUE (colourNear (colourAt (probe (l.slotAButton)), Palette::panelFill, 3));
    EXPECT_EQ (button ("copySlotButton").getButtonText(), "B>A");

    click (button ("slotAButton"));
    EXPECT_EQ (box().getText(), "Deep Analog");
    EXPECT_EQ (processor.currentProgramName, "Deep Analog");
    click (button ("slotAButton")); // the lit slot: nothing happens
    EXPECT_EQ (session.getActiveSlot(), 0);

    click (button ("copySlotButton"));
    click (button ("slotBButton"));
    EXPECT_EQ (box().getText(), "Deep Analog");
}
// Ctrl+Z and Ctrl+Shift+Z and the two buttons walk the session's history; the buttons are
// enabled only when there is a step to take, and the arrows are drawn inside them.
TEST_F (UserPresetFixture, UndoAndRedoFromKeysAndButtons)
{
    open();
    auto& undo = button ("undoButton");
    auto& redo = button ("redoButton");
    EXPECT_FALSE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled());

    click (button ("nextPresetButton"));
    EXPECT_EQ (box().getText(), "Voziz Echo");
    EXPECT_TRUE (undo.isEnabled());

    const auto command = juce::ModifierKeys::commandModifier;
    EXPECT_TRUE (editor->handleHistoryKey (juce::KeyPress ('z', command, 0)));
    EXPECT_EQ (box().getText(), "Default");
    EXPECT_EQ (processor.currentProgramName, "Default");
    EXPECT_FALSE (undo.isEnabled());
    EXPECT_TRUE (redo.isEnabled());
    EXPECT_TRUE (editor->handleHistoryKey (juce::KeyPress ('Z', command | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (box().getText(), "Voziz Echo");
    EXPECT_FALSE (editor->handleHistoryKey (juce::KeyPress ('z', 0, 'z')));

    // A switch clicked in the window is a step too; the button takes it back.
    auto& routing = *dynamic_cast<SegmentedToggle*> (editor->findChildWithID ("routingToggle"));
    routing.onChange (true);
    EXPECT_EQ (plainValue (processor, "routing"), 1.0f);
    click (undo);
    EXPECT_EQ (plainValue (processor, "routing"), 0.0f);
    click (redo);
    EXPECT_EQ (plainValue (processor, "routing"), 1.0f);

    // Each arrow is drawn in the text colour inside its own button.
    PixelCanvas canvas (editor->getWidth(), editor->getHeight(), 1.0f, juce::Colours::magenta);
    canvas.paint (*editor);
    saveToGallery (canvas.image, "editor-preset-bar");
    const auto l = editor->computeLayout();
    for (const auto& r : { l.undoButton, l.redoButton })
    {
        int ink = 0;
        for (int y = r.getY() + 4; y < r.getBottom() - 4; ++y)
            for (int x = r.getX() + 3; x < r.getRight() - 3; ++x)
                ink += canvas.at ((float) x, (float) y).getBrightness() > 0.25f ? 1 : 0;
        EXPECT_GT (ink, 4) << r.toString();
    }
}
} // namespace
