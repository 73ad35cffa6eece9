#pragma once

#include <juce_core/juce_core.h>

// The factory presets are reached through the processor's program calls (getNumPrograms,
// getProgramName, setCurrentProgram, getCurrentProgram); their values live only in the table in
// FactoryPresets.cpp.
namespace FactoryPresets
{
// Index of the first factory preset whose name equals `name` exactly (case-sensitive), or -1.
// getCurrentProgram() reports 0 where this gives -1.
int indexOf (const juce::String& name);
} // namespace FactoryPresets
