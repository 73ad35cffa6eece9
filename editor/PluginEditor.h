#pragma once

#include "engine/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in window. For now the framework's generic parameter editor.
class QuorvaneSpaceAudioProcessorEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit QuorvaneSpaceAudioProcessorEditor (QuorvaneSpaceAudioProcessor& owner);
};
