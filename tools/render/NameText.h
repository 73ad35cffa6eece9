#pragma once

#include <juce_core/juce_core.h>

#include <string>

// File names as the system keeps them: bytes, not necessarily UTF-8. A juce::String made from a
// command-line argument keeps such bytes as they are (toRawUTF8 gives them back), but its
// character functions misread an invalid sequence, so names are taken apart on their bytes.
namespace NameText
{
// The last path component's extension without the dot, in lowercase ASCII; empty if none.
std::string extensionOf (const juce::String& path);

// The last path component, byte for byte.
juce::String lastComponent (const juce::String& path);

// Everything before the last path component ("/" for a name in the root), byte for byte.
juce::String folderOf (const juce::String& path);

// `folder` and `name` joined by a slash, byte for byte.
juce::String joined (const juce::String& folder, const juce::String& name);

// `name` in double quotes for a message, with control characters and bytes that are not UTF-8
// written as escapes (\n, \t, \r, \e, \xHH), so that no name can move the cursor, colour the
// terminal or break the one-line message.
juce::String quoted (const juce::String& name);
} // namespace NameText
