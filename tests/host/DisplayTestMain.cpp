// The main of the editor and widget test programs that open real windows on an X display.

#include "tests/host/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    VozizHost::prepareDisplayForEditors(); // before the framework opens the display
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
