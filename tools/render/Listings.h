#pragma once

#include "engine/PluginProcessor.h"

// One line per parameter: ID, name, range, default value and its text.
juce::String listParameters (QuorvaneSpaceAudioProcessor& processor);

// The factory presets' names in program order, one a line, then the user presets of
// `userFolder` in the selector's menu order, each with its sub-folders ("Pads/Warm") and marked
// "(user preset)".
juce::String listPresets (QuorvaneSpaceAudioProcessor& processor, const juce::File& userFolder);

juce::StringArray presetNames (QuorvaneSpaceAudioProcessor& processor);
