/*
 * Runs the tests after preparing the display and starting JUCE, which shuts down on return.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/host/WindowManagerAtoms.h"

int main (int argc, char** argv)
{
    VozizHost::prepareDisplayForEditors();
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
