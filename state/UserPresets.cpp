/*
 * Reads a preset folder from disk into a tree and turns that tree into a flat list and into names.
 * The recursive scan passes one budget by reference through all levels, so the preset limit holds
 * for the whole tree. Looking up a name scans the disk again on each call, as no result is kept
 * here.
 */
#include "state/UserPresets.h"

namespace
{
// A folder sorts by its name, a preset by the name it is listed under.
juce::String sortKey (const juce::File& file)
{
    return file.isDirectory() ? file.getFileName() : UserPresets::nameOf (file);
}

bool byName (const juce::File& a, const juce::File& b)
{
    const auto keyA = sortKey (a), keyB = sortKey (b);
    const auto order = keyA.compareIgnoreCase (keyB);
    // Names differing only in case, such as "warm" and "Warm", fall back to an exact comparison,
    // so their order does not depend on how the disk lists them.
    return order != 0 ? order < 0 : keyA < keyB;
}

bool isHidden (const juce::File& file)
{
    return file.getFileName().startsWithChar ('.') || file.isHidden();
}

UserPresets::Folder scanFolder (const juce::File& folder, int depth, int& budget)
{
    UserPresets::Folder tree;
    tree.name = folder.getFileName();

    auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    std::sort (children.begin(), children.end(), byName);

    // The root is depth 0, so folders up to eight levels below it are read.
    for (const auto& child : children)
        if (child.isDirectory() && !isHidden (child) && depth < UserPresets::maxDepth && !child.isSymbolicLink())
        {
            auto sub = scanFolder (child, depth + 1, budget);
            // Drops a folder without presets at any level, including one reached after the budget
            // ran out.
            if (!sub.folders.empty() || !sub.presets.isEmpty())
                tree.folders.push_back (std::move (sub));
        }

    // Nested presets have already used the budget: 1000 of them leave no room for this folder's
    // own files.
    for (const auto& child : children)
        if (budget > 0 && child.existsAsFile() && child.hasFileExtension ("xml") && !isHidden (child))
        {
            tree.presets.add (child);
            --budget;
        }
    return tree;
}

void collect (const UserPresets::Folder& tree, juce::Array<juce::File>& into)
{
    for (const auto& sub : tree.folders)
        collect (sub, into);
    into.addArray (tree.presets);
}
} // namespace

namespace UserPresets
{
Folder scan (const juce::File& folder)
{
    int budget = maxPresets;
    if (!folder.isDirectory())
        return {};
    return scanFolder (folder, 0, budget);
}

juce::Array<juce::File> inMenuOrder (const Folder& tree)
{
    juce::Array<juce::File> presets;
    collect (tree, presets);
    return presets;
}

juce::String nameOf (const juce::File& preset)
{
    return preset.getFileNameWithoutExtension();
}

juce::File folderPath()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("QuorvaneSpace Presets");
}

juce::String pathName (const juce::File& preset, const juce::File& folder)
{
    const auto relative = preset.getParentDirectory().getRelativePathFrom (folder);
    const auto name = nameOf (preset);
    // "." means the preset lies directly in the folder.
    return relative == "." ? name : relative.replaceCharacter ('\\', '/') + "/" + name;
}

juce::File find (const juce::File& folder, const juce::String& name)
{
    const auto presets = inMenuOrder (scan (folder));
    // Path names go first: "Warm" finds Warm.xml at the top even though Pads/Warm.xml comes
    // earlier in the list.
    for (const auto& preset : presets)
        if (pathName (preset, folder) == name)
            return preset;
    for (const auto& preset : presets)
        if (nameOf (preset) == name)
            return preset;
    return {};
}
} // namespace UserPresets
