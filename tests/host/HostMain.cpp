#include "EditorDisplay.h"
#include "HostFixture.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    VozizHost::prepareDisplayForEditors(); // before the framework opens the display
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        VozizHost::Environment environment;
        result = RUN_ALL_TESTS();
    }
    return result;
}
