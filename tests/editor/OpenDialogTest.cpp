// The SAVE and LOAD dialogs on a real display: closing the window while one is open takes the
// dialog with it, and its completion handler never runs.

#include "editor/PluginEditor.h"
#include "tests/TemporaryHome.h"
#include "ui/JuceCompat.h"

#include <gtest/gtest.h>

namespace
{
template <typename Type>
Type* findIn (juce::Component& component)
{
    if (auto* found = dynamic_cast<Type*> (&component))
        return found;
    for (auto* child : component.getChildren())
        if (auto* found = findIn<Type> (*child))
            return found;
    return nullptr;
}

juce::FileChooserDialogBox* openDialog()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
            return box;
    return nullptr;
}

// The dialog's button of that text, or nullptr.
juce::TextButton* dialogButton (juce::Component& c, const juce::String& text)
{
    if (auto* b = dynamic_cast<juce::TextButton*> (&c); b != nullptr && b->getButtonText() == text)
        return b;
    for (auto* child : c.getChildren())
        if (auto* found = dialogButton (*child, text))
            return found;
    return nullptr;
}

TEST (OpenDialog, ClosingTheWindowDestroysAnOpenDialogAndItsHandlerNeverRuns)
{
    TemporaryHome home;
    ASSERT_TRUE (home.isActive());

    QuorvaneSpaceAudioProcessor processor;
    auto& desktop = juce::Desktop::getInstance();
    const auto windowsBefore = desktop.getNumComponents();
    const auto folder = processor.getUserPresetFolder();

    for (const char* buttonId : { "savePresetButton", "loadPresetButton" })
    {
        auto editor = std::make_unique<QuorvaneSpaceAudioProcessorEditor> (processor);
        editor->addToDesktop (0);
        editor->setVisible (true);
        const auto before = processor.getCurrentProgram();

        dynamic_cast<juce::Button*> (editor->findChildWithID (buttonId))->triggerClick();
        JuceCompat::dispatchMessagesFor (300);
        // A dialog is up: the framework's own window, unless a desktop's dialog program is
        // installed, which the framework then runs instead.
        const bool external =
            juce::File ("/usr/bin/zenity").existsAsFile() || juce::File ("/usr/bin/kdialog").existsAsFile();
        if (!external)
        {
            EXPECT_EQ (desktop.getNumComponents(), windowsBefore + 2) << buttonId;

            // Its title, mode and starting place: SAVE offers the default name in the preset
            // folder, LOAD opens the folder itself.
            const bool saving = juce::String (buttonId) == "savePresetButton";
            auto* box = openDialog();
            ASSERT_NE (box, nullptr) << buttonId;
            EXPECT_EQ (box->getName(), saving ? "Save preset" : "Load preset");
            auto* browser = findIn<juce::FileBrowserComponent> (*box);
            ASSERT_NE (browser, nullptr) << buttonId;
            EXPECT_EQ (browser->isSaveMode(), saving) << buttonId;
            EXPECT_EQ (browser->getRoot(), folder) << buttonId;
            if (saving)
            {
                EXPECT_EQ (browser->getSelectedFile (0), folder.getChildFile ("Quorvane Voziz Preset.xml"));
            }
        }

        editor.reset();
        JuceCompat::dispatchMessagesFor (300);
        EXPECT_EQ (desktop.getNumComponents(), windowsBefore) << buttonId;
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << buttonId;
        EXPECT_EQ (processor.getCurrentProgram(), before) << buttonId;
    }
}

// SAVE and LOAD through the real dialogs: accepting the offered name of an existing file asks in
// the window first (the dialog itself does not ask) and writes only after "REPLACE"; LOAD brings
// it back, and a cancelled LOAD changes nothing.
TEST (OpenDialog, SaveAsksInTheWindowBeforeReplacingAndLoadReadsItBack)
{
    if (juce::File ("/usr/bin/zenity").existsAsFile() || juce::File ("/usr/bin/kdialog").existsAsFile())
        GTEST_SKIP() << "a desktop dialog program replaces the framework's dialog, which this test drives";

    TemporaryHome home;
    ASSERT_TRUE (home.isActive());
    {
        QuorvaneSpaceAudioProcessor processor;
        processor.setCurrentProgram (4);
        const auto target = processor.getUserPresetFolder().getChildFile ("Quorvane Voziz Preset.xml");
        ASSERT_TRUE (target.replaceWithText ("an older file"));

        auto editor = std::make_unique<QuorvaneSpaceAudioProcessorEditor> (processor);
        editor->addToDesktop (0);
        editor->setVisible (true);
        dynamic_cast<juce::Button*> (editor->findChildWithID ("savePresetButton"))->triggerClick();
        JuceCompat::dispatchMessagesFor (300);

        auto* box = openDialog();
        ASSERT_NE (box, nullptr);
        auto* accept = dialogButton (*box, "Save");
        ASSERT_NE (accept, nullptr);
        accept->triggerClick();
        JuceCompat::dispatchMessagesFor (300);

        EXPECT_EQ (openDialog(), nullptr); // closed: the question is the window's, not a modal box
        EXPECT_EQ (target.loadFileAsString(), "an older file");
        auto& prompt = *dynamic_cast<ReplacePrompt*> (editor->findChildWithID ("replacePrompt"));
        ASSERT_TRUE (prompt.isAsking());
        prompt.getReplaceButton().triggerClick();
        JuceCompat::dispatchMessagesFor (100);
        EXPECT_FALSE (prompt.isAsking());
        const auto xml = juce::parseXML (target);
        ASSERT_NE (xml, nullptr) << target.loadFileAsString();
        EXPECT_EQ (xml->getTagName(), "PARAMS");
        EXPECT_EQ (xml->getStringAttribute ("programName"), "Dirty Room");

        // LOAD through the dialog: cancelling changes nothing; picking the file brings it back
        // and the selector shows it.
        processor.setCurrentProgram (1);
        auto& selector = *dynamic_cast<juce::ComboBox*> (editor->findChildWithID ("presetBox"));
        for (const char* choice : { "Cancel", "Open" })
        {
            dynamic_cast<juce::Button*> (editor->findChildWithID ("loadPresetButton"))->triggerClick();
            JuceCompat::dispatchMessagesFor (300);
            auto* loadBox = openDialog();
            ASSERT_NE (loadBox, nullptr) << choice;
            findIn<juce::FileBrowserComponent> (*loadBox)->setFileName (target.getFileName());
            auto* button = dialogButton (*loadBox, choice);
            ASSERT_NE (button, nullptr) << choice;
            button->triggerClick();
            JuceCompat::dispatchMessagesFor (300);
            EXPECT_EQ (openDialog(), nullptr) << choice;
            const bool loaded = juce::String (choice) == "Open";
            EXPECT_EQ (processor.currentProgramName, loaded ? "Dirty Room" : "Voziz Echo") << choice;
            EXPECT_EQ (selector.getText(), loaded ? "Quorvane Voziz Preset" : "Voziz Echo") << choice;
        }
        editor.reset();
    }
}
// The selector's menu opened for real reads the preset folder as it is at that moment: a file
// written while the window was open is in it, under the separator, and choosing it loads it.
TEST (OpenDialog, PresetMenuOpensWithTheFilesOfThePresetFolderAsTheyAreNow)
{
    TemporaryHome home;
    ASSERT_TRUE (home.isActive());
    QuorvaneSpaceAudioProcessor processor;
    auto editor = std::make_unique<QuorvaneSpaceAudioProcessorEditor> (processor);
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto& selector = *dynamic_cast<juce::ComboBox*> (editor->findChildWithID ("presetBox"));
    EXPECT_EQ (selector.getNumItems(), 8);

    const auto added = processor.getUserPresetFolder().getChildFile ("Added Later.xml");
    ASSERT_TRUE (
        added.replaceWithText ("<PARAMS programName=\"Dub Techno\"><PARAM id=\"drive\" value=\"0.61\"/></PARAMS>"));
    selector.showPopup();
    JuceCompat::dispatchMessagesFor (200);
    ASSERT_EQ (selector.getNumItems(), 9);
    EXPECT_EQ (selector.getItemText (8), "Added Later");
    juce::PopupMenu::dismissAllActiveMenus();
    JuceCompat::dispatchMessagesFor (200);
    selector.setSelectedId (selector.getItemId (8), juce::sendNotificationSync);
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("drive")->load(), 0.61f, 1.0e-6f);
    EXPECT_EQ (selector.getText(), "Added Later");
    editor.reset();
}
} // namespace
