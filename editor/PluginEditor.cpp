#include "editor/PluginEditor.h"

QuorvaneSpaceAudioProcessorEditor::QuorvaneSpaceAudioProcessorEditor (QuorvaneSpaceAudioProcessor& owner) :
    juce::GenericAudioProcessorEditor (owner)
{
    setSize (880, 580);
}
