// The SAVE and LOAD dialogs on a real display: closing the window while one is open takes the
// dialog with it, and its completion handler never runs.

#include "editor/PluginEditor.h"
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

// The dialogs open in the preset folder under the documents folder: a home folder of the test's
// own keeps them out of the real one, and HOME is put back however the test ends.
class TemporaryHome
{
public:
    TemporaryHome() : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
    {
        if (folder.getFile().createDirectory().wasOk())
            active = setenv ("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1) == 0;
    }

    ~TemporaryHome()
    {
        if (active)
            setenv ("HOME", previous.toRawUTF8(), 1);
        folder.getFile().deleteRecursively();
    }

    bool isActive() const { return active; }

private:
    juce::TemporaryFile folder;
    const juce::String previous;
    bool active = false;
};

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

// SAVE and LOAD through the real dialogs: accepting the offered name writes the preset there at
// once, even over an existing file (the dialog does not ask first); LOAD brings it back, and a
// cancelled LOAD changes nothing.
TEST (OpenDialog, SaveWritesOverTheOfferedFileWithoutAskingAndLoadReadsItBack)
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

        EXPECT_EQ (openDialog(), nullptr); // closed, with no question about overwriting left open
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
            EXPECT_EQ (selector.getSelectedId(), loaded ? 5 : 2) << choice;
        }
        editor.reset();
    }
}
} // namespace
