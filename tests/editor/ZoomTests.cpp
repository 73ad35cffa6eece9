#include "editor/PluginEditor.h"
#include "tests/ui/PixelCanvas.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Points the user's configuration folder at a fresh folder for each test, so no test reads or
// writes the real one.
struct ZoomFixture : ::testing::Test
{
    void SetUp() override
    {
        const char* previous = std::getenv ("XDG_CONFIG_HOME");
        savedConfigHome = previous != nullptr ? juce::String (previous) : juce::String();
        hadConfigHome = previous != nullptr;
        pointConfigAt (folder.getFile());
    }

    void TearDown() override
    {
        if (hadConfigHome)
            setenv ("XDG_CONFIG_HOME", savedConfigHome.toRawUTF8(), 1);
        else
            unsetenv ("XDG_CONFIG_HOME");
    }

    static void pointConfigAt (const juce::File& configHome)
    {
        setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);
    }

    juce::File settings() const { return folder.getFile().getChildFile ("Quorvane Voziz/window.settings"); }

    std::unique_ptr<QuorvaneSpaceAudioProcessorEditor> open()
    {
        return std::make_unique<QuorvaneSpaceAudioProcessorEditor> (processor);
    }

    juce::TemporaryFile folder;
    juce::String savedConfigHome;
    bool hadConfigHome = false;
    QuorvaneSpaceAudioProcessor processor;
};

// The window's outer size at its transform, as a host's frame holds it.
juce::Rectangle<int> outerSize (juce::Component& editor)
{
    return editor.getBoundsInParent().withZeroOrigin();
}
} // namespace

TEST_F (ZoomFixture, TheSettingsFileIsInTheUsersConfigFolder)
{
    EXPECT_EQ (WindowZoom::settingsFile(), settings());
}

TEST_F (ZoomFixture, SettingsFileReadsAStepOrFallsBackTo100Percent)
{
    const struct
    {
        const char* content;
        float zoom;
    } cases[] = {
        { "<VOZIZ_WINDOW zoom=\"1.25\"/>", 1.25f },
        { "<VOZIZ_WINDOW zoom=\"0.75\"/>", 0.75f },
        { "<VOZIZ_WINDOW zoom=\"2\"/>", 2.0f },
        { "<VOZIZ_WINDOW zoom=\"1.3\"/>", 1.0f },
        { "<VOZIZ_WINDOW zoom=\"-2\"/>", 1.0f },
        { "<VOZIZ_WINDOW zoom=\"nan\"/>", 1.0f },
        { "<VOZIZ_WINDOW/>", 1.0f },
        { "<OTHER zoom=\"1.5\"/>", 1.0f },
        { "<VOZIZ_WINDOW zo", 1.0f },
        { "\x01\x02garbage", 1.0f },
        { "", 1.0f },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (settings().getParentDirectory().createDirectory());
        ASSERT_TRUE (settings().replaceWithText (c.content));
        EXPECT_EQ (WindowZoom::load (settings()), c.zoom) << c.content;
    }

    EXPECT_EQ (WindowZoom::load (settings().getSiblingFile ("missing.settings")), 1.0f);
    EXPECT_EQ (WindowZoom::load (settings().getParentDirectory()), 1.0f) << "a folder is not a settings file";
}

TEST_F (ZoomFixture, ASavedZoomLoadsBackAndAFailedSaveKeepsTheOldFile)
{
    for (const auto zoom : WindowZoom::steps)
    {
        ASSERT_TRUE (WindowZoom::save (settings(), zoom)) << zoom;
        EXPECT_EQ (WindowZoom::load (settings()), zoom);
    }
    EXPECT_FALSE (WindowZoom::save (settings(), 1.1f)) << "not a step";
    EXPECT_EQ (WindowZoom::load (settings()), 2.0f);

    // A folder that cannot be made: its name is taken by a file.
    const auto blocked = folder.getFile().getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("a file"));
    EXPECT_FALSE (WindowZoom::save (blocked.getChildFile ("window.settings"), 1.5f));
}

// The window opens at the remembered zoom, at 100 % when there is none or it cannot be read,
// and keeps its 880 x 580 design at every zoom.
TEST_F (ZoomFixture, NewWindowsOpenAtTheRememberedZoomKeepingTheirDesignSize)
{
    EXPECT_EQ (open()->getTotalScale(), 1.0f) << "no settings file";

    for (const auto zoom : WindowZoom::steps)
    {
        ASSERT_TRUE (WindowZoom::save (settings(), zoom));
        auto editor = open();
        EXPECT_EQ (editor->getZoom(), zoom);
        EXPECT_EQ (editor->getWidth(), 880);
        EXPECT_EQ (editor->getHeight(), 580);
        EXPECT_EQ (outerSize (*editor),
                   juce::Rectangle<int> (juce::roundToInt (880 * zoom), juce::roundToInt (580 * zoom)))
            << zoom;
        EXPECT_FALSE (editor->isResizable());
    }

    ASSERT_TRUE (settings().replaceWithText ("not xml"));
    EXPECT_EQ (open()->getTotalScale(), 1.0f) << "corrupt settings file";

    // An unwritable configuration folder: the window opens at 100 % and still zooms when asked.
    const auto blocked = folder.getFile().getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("a file"));
    pointConfigAt (blocked);
    auto editor = open();
    EXPECT_EQ (editor->getTotalScale(), 1.0f);
    editor->setZoom (1.5f);
    EXPECT_EQ (outerSize (*editor), juce::Rectangle<int> (1320, 870));
}

TEST_F (ZoomFixture, AChosenZoomIsRememberedAndMultipliesTheHostsScale)
{
    auto editor = open();
    editor->setZoom (1.25f);
    EXPECT_EQ (WindowZoom::load (settings()), 1.25f);
    EXPECT_EQ (open()->getZoom(), 1.25f) << "a new window opens at it";

    editor->setZoom (1.1f);
    EXPECT_EQ (editor->getZoom(), 1.25f) << "not a step: nothing changes";

    // A VST3 host's content scale of 2 at a zoom of 150 %.
    editor->setZoom (1.5f);
    editor->setScaleFactor (2.0f);
    EXPECT_EQ (outerSize (*editor), juce::Rectangle<int> (2640, 1740));
    editor->setScaleFactor (0.0f);
    EXPECT_EQ (editor->getTotalScale(), 3.0f) << "a nonsense host scale is ignored";
    EXPECT_EQ (editor->getWidth(), 880);
}

// A host's frame that is not the size asked for (jalv's Qt front end caps its window at two
// thirds of the screen; a 2x desktop doubles the frame) is filled by zooming, not by a new layout.
TEST_F (ZoomFixture, AnImposedFrameIsFilledByScalingTheDesign)
{
    juce::Component frame;
    auto editor = open();
    frame.addAndMakeVisible (*editor);
    const struct
    {
        int width, height;
        float scale;
    } cases[] = { { 853, 580, 853.0f / 880.0f }, { 1760, 1160, 2.0f }, { 880, 700, 1.0f }, { 440, 580, 0.5f } };
    for (const auto& c : cases)
    {
        editor->setScaleFactor (1.0f);
        editor->setBoundsConstrained ({ 0, 0, c.width, c.height });
        EXPECT_NEAR (editor->getTotalScale(), c.scale, 1e-5f) << c.width << "x" << c.height;
        EXPECT_EQ (editor->getWidth(), 880);
        EXPECT_EQ (editor->getHeight(), 580);
    }
    frame.removeChildComponent (editor.get());
}

// Crisp at 200 %: the window drawn through its transform paints its 1-pixel frame rule as two
// whole device pixels, not a stretched picture.
TEST_F (ZoomFixture, At200PercentAOnePixelRuleIsTwoSharpPixels)
{
    juce::Component frame;
    auto editor = open();
    editor->setZoom (2.0f);
    frame.setSize (1760, 1160);
    frame.addAndMakeVisible (*editor);
    const auto image = frame.createComponentSnapshot (frame.getLocalBounds(), true, 1.0f);
    frame.removeChildComponent (editor.get());

    for (const auto y : { 400, 1000 })
        EXPECT_TRUE (frameRuleIsSharpAt2x (image, y));
}

TEST (WindowZoomMenu, OffersEveryStepWithTheCurrentOneTicked)
{
    const auto menu = WindowZoom::makeMenu (1.5f);
    juce::StringArray texts;
    juce::Array<int> ids, ticked;
    for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
    {
        const auto& entry = item.getItem();
        if (entry.isSectionHeader)
            continue;
        texts.add (entry.text);
        ids.add (entry.itemID);
        if (entry.isTicked)
            ticked.add (entry.itemID);
    }
    EXPECT_EQ (texts, juce::StringArray ({ "75 %", "100 %", "125 %", "150 %", "200 %" }));
    EXPECT_EQ (ids, juce::Array<int> ({ 1, 2, 3, 4, 5 }));
    EXPECT_EQ (ticked, juce::Array<int> ({ 4 }));
}
