#include "engine/PluginProcessor.h"

juce::File QuorvaneSpaceAudioProcessor::getUserPresetFolder() const
{
    auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("QuorvaneSpace Presets");
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}
