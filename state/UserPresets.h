#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The user preset files of a folder as the preset selector lists them: each folder's sub-folders
// (as sub-menus) before its files, both sorted by name ignoring letter case. Files are listed by
// name without the ".xml" extension; hidden files and folders are left out. Nothing is parsed:
// a broken file is listed and fails when it is loaded.
namespace UserPresets
{
struct Folder
{
    juce::String name;
    std::vector<Folder> folders;
    juce::Array<juce::File> presets;
};

// Bounds that keep a huge or looping folder tree from making an unusable menu.
inline constexpr int maxDepth = 8;
inline constexpr int maxPresets = 1000;

// The tree under `folder` (empty when it is no folder).
Folder scan (const juce::File& folder);

// Every preset of the tree in menu order: a folder's sub-folders first, depth first, then its files.
juce::Array<juce::File> inMenuOrder (const Folder& tree);

// A preset's name as listed: the file name without its extension.
juce::String nameOf (const juce::File& preset);

// The preset folder, "QuorvaneSpace Presets" in the user's documents folder (not created here).
juce::File folderPath();

// A preset's name with the sub-folders it lies in: "Pads/Warm" for "Pads/Warm.xml" in `folder`.
juce::String pathName (const juce::File& preset, const juce::File& folder);

// The first preset in menu order whose path name, or else whose name, is `name`; none when no
// preset has it.
juce::File find (const juce::File& folder, const juce::String& name);
} // namespace UserPresets
