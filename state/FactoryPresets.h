#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class QuorvaneSpaceAudioProcessor;

// The factory presets are reached through the processor's program calls (getNumPrograms,
// getProgramName, setCurrentProgram, getCurrentProgram); their values live only in the table in
// FactoryPresets.cpp.
namespace FactoryPresets
{
// Index of the first factory preset whose name equals `name` exactly (case-sensitive), or -1.
// getCurrentProgram() reports 0 where this gives -1.
int indexOf (const juce::String& name);

// What the preset at `index` (clamped to the table) sets, as normalised values in the
// processor's parameter order; a parameter the preset does not set keeps its current value.
std::vector<float> normalisedValues (QuorvaneSpaceAudioProcessor& processor, int index);
} // namespace FactoryPresets
