#include "engine/PluginProcessor.h"

// Placeholder until the state format lands.
void QuorvaneSpaceAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void QuorvaneSpaceAudioProcessor::setStateInformation (const void*, int) {}
void QuorvaneSpaceAudioProcessor::restoreStateTree (const juce::ValueTree&) {}
