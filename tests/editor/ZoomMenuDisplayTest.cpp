// The zoom menu on a real display: a right-click on the window's background opens it in the
// window, and a left-click there does not.

#include "editor/PluginEditor.h"
#include "tests/ui/MouseEvents.h"

#include <gtest/gtest.h>

// Hands made-up mouse events straight to the editor's mouseDown and uses the result of dismissing
// all menus to tell whether one was open, while the configuration folder points at a temporary
// one.
TEST (ZoomMenu, ARightClickOnTheBackgroundOpensItInTheWindow)
{
    juce::TemporaryFile configHome;
    ASSERT_TRUE (configHome.getFile().createDirectory());
    const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // The variable holds for the whole process, so it is set before the editor exists and put back
    // after the inner block has destroyed it.
    setenv ("XDG_CONFIG_HOME", configHome.getFile().getFullPathName().toRawUTF8(), 1);

    {
        QuorvaneSpaceAudioProcessor processor;
        QuorvaneSpaceAudioProcessorEditor editor (processor);
        editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor.setVisible (true);

        editor.mouseDown (mouseEventAt (editor, { 700.0f, 60.0f }));
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "a left-click opens nothing";

        editor.mouseDown (mouseEventAt (editor, { 700.0f, 60.0f }, juce::ModifierKeys::rightButtonModifier));
        // The last child is the frontmost, which is where a menu opened inside the window lands.
        const auto* menu = editor.getNumChildComponents() > 0
                               ? editor.getChildComponent (editor.getNumChildComponents() - 1)
                               : nullptr;
        ASSERT_NE (menu, nullptr);
        EXPECT_TRUE (menu->isVisible());
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
        editor.removeFromDesktop();
    }

    // An empty string stands for a variable that was not set.
    if (previous.isEmpty())
        unsetenv ("XDG_CONFIG_HOME");
    else
        setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
}
