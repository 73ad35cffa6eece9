// The window's zoom on a real display: a right-click on its background opens the zoom menu in
// the window, and a host's frame larger than the window is filled.

#include "editor/PluginEditor.h"
#include "tests/ui/MouseEvents.h"
#include "ui/JuceCompat.h"

#include <gtest/gtest.h>

// After everything else: Xlib's macros (None, Bool, Status) would clash with names there.
#include <X11/Xlib.h>

TEST (ZoomMenu, ARightClickOnTheBackgroundOpensItInTheWindow)
{
    juce::TemporaryFile configHome;
    ASSERT_TRUE (configHome.getFile().createDirectory());
    const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    setenv ("XDG_CONFIG_HOME", configHome.getFile().getFullPathName().toRawUTF8(), 1);

    {
        QuorvaneSpaceAudioProcessor processor;
        QuorvaneSpaceAudioProcessorEditor editor (processor);
        editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor.setVisible (true);

        editor.mouseDown (mouseEventAt (editor, { 700.0f, 60.0f }));
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "a left-click opens nothing";

        editor.mouseDown (mouseEventAt (editor, { 700.0f, 60.0f }, juce::ModifierKeys::rightButtonModifier));
        const auto* menu = editor.getNumChildComponents() > 0
                               ? editor.getChildComponent (editor.getNumChildComponents() - 1)
                               : nullptr;
        ASSERT_NE (menu, nullptr);
        EXPECT_TRUE (menu->isVisible());
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
        editor.removeFromDesktop();
    }

    if (previous.isEmpty())
        unsetenv ("XDG_CONFIG_HOME");
    else
        setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
}

// A host that scales its frame but not the window in it (jalv's GTK front end with GDK_SCALE=2
// makes its frame 1760 x 1160 and leaves the window at 880 x 580): the window fills the frame at
// twice the scale, with the same design, instead of sitting in its top left corner.
TEST (HostFrame, AFrameTwiceTheWindowsSizeIsFilledAtTwiceTheScale)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display; run under xvfb-run";
    const auto frame = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1760, 1160, 0, 0, 0);
    XMapWindow (display, frame);
    XSync (display, False);

    {
        QuorvaneSpaceAudioProcessor processor;
        QuorvaneSpaceAudioProcessorEditor editor (processor);
        // What holds the window in the host, as the LV2 wrapper does: it lays the editor out in
        // its own area at the editor's transform.
        struct Holder : juce::Component
        {
            void resized() override
            {
                if (auto* child = getChildComponent (0))
                    dynamic_cast<juce::AudioProcessorEditor&> (*child).setBoundsConstrained (
                        child->getLocalArea (this, getLocalBounds()));
            }
        } holder;
        holder.setSize (880, 580);
        holder.addAndMakeVisible (editor);
        holder.addToDesktop (0, (void*) (juce::pointer_sized_uint) frame);
        holder.setVisible (true);
        JuceCompat::dispatchMessagesFor (300);

        ASSERT_TRUE (editor.fillEmbeddingFrame());
        EXPECT_FLOAT_EQ (editor.getTotalScale(), 2.0f);
        EXPECT_EQ (holder.getWidth(), 1760);
        EXPECT_EQ (holder.getHeight(), 1160);
        EXPECT_EQ (editor.getWidth(), 880);
        EXPECT_EQ (editor.getHeight(), 580);
        EXPECT_EQ (editor.getBoundsInParent(), juce::Rectangle<int> (0, 0, 1760, 1160));

        JuceCompat::dispatchMessagesFor (300);
        EXPECT_FALSE (editor.fillEmbeddingFrame()) << "once filled, the frame fits";
        holder.removeFromDesktop();
    }
    XDestroyWindow (display, frame);
    XCloseDisplay (display);
}
