#pragma once

#include <juce_core/juce_core.h>

// The manual page (section 1, roff) and the bash completion of voziz-render, both written from
// the option table the parser reads. The build writes them with voziz-render-shell-files.
juce::String renderManualPage (const juce::String& version, const juce::StringArray& presetNames);

// Completes options, factory preset names after --preset, parameter IDs after --set and after
// --at's SECONDS, folders after -o and file names elsewhere.
juce::String renderBashCompletion (const juce::StringArray& presetNames, const juce::StringArray& parameterIds);
