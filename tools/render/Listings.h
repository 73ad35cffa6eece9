#pragma once

#include "engine/PluginProcessor.h"

// One line per parameter: ID, name, range, default value and its text.
juce::String listParameters (QuorvaneSpaceAudioProcessor& processor);

// The factory presets' names in program order, one a line.
juce::String listPresets (QuorvaneSpaceAudioProcessor& processor);

juce::StringArray presetNames (QuorvaneSpaceAudioProcessor& processor);
