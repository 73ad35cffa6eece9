// The SAVE and LOAD dialogs on a real display: closing the window while one is open takes the
// dialog with it, and its completion handler never runs.

#include "editor/PluginEditor.h"
#include "ui/JuceCompat.h"

#include <gtest/gtest.h>

namespace
{
TEST (OpenDialog, ClosingTheWindowDestroysAnOpenDialogAndItsHandlerNeverRuns)
{
    // The dialogs open in the preset folder under the documents folder: keep it out of the real home.
    juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory().wasOk());
    const auto oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);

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
        }

        editor.reset();
        JuceCompat::dispatchMessagesFor (300);
        EXPECT_EQ (desktop.getNumComponents(), windowsBefore) << buttonId;
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << buttonId;
        EXPECT_EQ (processor.getCurrentProgram(), before) << buttonId;
    }

    setenv ("HOME", oldHome.toRawUTF8(), 1);
    home.getFile().deleteRecursively();
}
} // namespace
