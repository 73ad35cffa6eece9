#pragma once

#include <juce_core/juce_core.h>

class QuorvaneSpaceAudioProcessor;

// User preset files: the state tree as multi-line XML. The editor's SAVE and LOAD handlers and
// the render tool call these; the editor ignores the results, as its failures are silent.
namespace PresetFiles
{
// `chosen` with the extension ".xml" added when its name has none; otherwise `chosen` as is.
juce::File withDefaultExtension (const juce::File& chosen);

// Writes the current state (programName included) to `target` as multi-line XML with the
// default TextFormat, through a temporary file beside the target that is moved over it only
// when complete. Returns false, leaving any existing target untouched, when the folder cannot
// be created or written.
bool writePresetFile (QuorvaneSpaceAudioProcessor& processor, const juce::File& target);

// Loads an existing regular file holding a "PARAMS" tree (root name in any letter case): takes
// its "programName" when present, then calls restoreStateTree. Returns false and changes
// nothing on any failure.
bool readPresetFile (QuorvaneSpaceAudioProcessor& processor, const juce::File& file);
} // namespace PresetFiles
