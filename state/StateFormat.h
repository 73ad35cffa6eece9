#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class QuorvaneSpaceAudioProcessor;

// The state tree shared by the host blob and the user preset files.
namespace VozizState
{
// Limits that keep a hostile document from exhausting the stack, the string pool or the time
// budget of the XML parser. A real state is about 1.2 kB with 17 elements and 31 attributes.
inline constexpr int maxTextBytes = 4 * 1024 * 1024;
inline constexpr int maxMarkupCount = 512;     // '<' characters: bounds element count and nesting
inline constexpr int maxAttributeCount = 4096; // '=' characters: bounds attribute count

// The names the tree is written with, as hosts and preset files keep them.
inline const juce::Identifier paramType { "PARAM" };
inline const juce::Identifier idProperty { "id" };
inline const juce::Identifier valueProperty { "value" };
inline const juce::Identifier programNameProperty { "programName" };

// Parses XML text with JUCE's parser after refusing what that parser cannot take safely: a
// DOCTYPE (entity expansion and external files), an '&' that does not start a well-formed
// reference (a truncated "&#x" reads past the end of the text), a processing instruction after
// the document element has begun (JUCE's parser can loop forever on one followed by text), and
// the limits above; and after parsing, an element with two attributes of one name.
// Returns null for anything refused or not well-formed.
std::unique_ptr<juce::XmlElement> parseStateXml (const juce::String& text);

// UTF-8 text (a leading byte-order mark skipped) as a String, or an empty String when a
// multi-byte sequence is incomplete or the text is longer than maxTextBytes.
juce::String stringFromUtf8 (const void* data, size_t size);

// The tree to save: a copy of the parameter tree with "programName" set to the current name.
juce::ValueTree createStateTree (QuorvaneSpaceAudioProcessor& processor);

// The restore after parsing: checks the root name ("PARAMS" in any letter case), builds the
// tree, takes "programName" when present and calls restoreStateTree. Returns false, having
// changed nothing, when the element is refused.
bool applyStateXml (QuorvaneSpaceAudioProcessor& processor, const juce::XmlElement& xml);
} // namespace VozizState
