#include "engine/PluginProcessor.h"

// Placeholder until the factory presets land.
int QuorvaneSpaceAudioProcessor::getNumPrograms() { return 1; }
int QuorvaneSpaceAudioProcessor::getCurrentProgram() { return 0; }
void QuorvaneSpaceAudioProcessor::setCurrentProgram (int) {}
const juce::String QuorvaneSpaceAudioProcessor::getProgramName (int) { return {}; }
