#include "EditorDisplay.h"
#include "HostFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

int main (int argc, char** argv)
{
    // Before JUCE starts: its LV2 host reads the plug-in folders of the home folder when it is made.
    const auto home = VozizHost::isolateSearchPaths();
    if (home.empty())
    {
        std::perror ("voziz_host_tests: no folder for an isolated home");
        return 1;
    }

    VozizHost::prepareDisplayForEditors(); // before the framework opens the display

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        VozizHost::Environment environment;
        result = RUN_ALL_TESTS();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
