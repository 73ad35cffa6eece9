#include "state/PresetFiles.h"

#include "engine/PluginProcessor.h"
#include "state/PresetSelector.h"
#include "state/StateFormat.h"
#include "state/UserPresets.h"

#include <filesystem>
#include <system_error>

namespace
{
std::filesystem::path toPath (const juce::File& file)
{
    return std::filesystem::u8path (file.getFullPathName().toStdString());
}

bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file (toPath (file), error); // follows symbolic links
}
} // namespace

juce::File QuorvaneSpaceAudioProcessor::getUserPresetFolder() const
{
    auto folder = UserPresets::folderPath();
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}

namespace PresetFiles
{
juce::File withDefaultExtension (const juce::File& chosen)
{
    if (chosen == juce::File() || chosen.getFileExtension().isNotEmpty())
        return chosen;
    return chosen.withFileExtension ("xml");
}

bool writePresetFile (QuorvaneSpaceAudioProcessor& processor, const juce::File& target)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    const auto folder = target.getParentDirectory();
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return false;

    const auto xml = VozizState::createStateTree (processor).createXml();
    if (xml == nullptr)
        return false;

    // The temporary file is deleted by its destructor unless it has been moved over the target.
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (!out.openedOk())
            return false;

        xml->writeTo (out, juce::XmlElement::TextFormat());
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    // rename() replaces the target in one step: it is either the old file or the new one. (JUCE's
    // TemporaryFile::overwriteTargetFileWithTemporary deletes the target first.)
    std::error_code error;
    std::filesystem::rename (toPath (temporary.getFile()), toPath (target), error);
    return !error;
}

bool readPresetFile (QuorvaneSpaceAudioProcessor& processor, const juce::File& file)
{
    // A device or a pipe would "exist as a file" too, and reading it might never end.
    if (file == juce::File() || !file.existsAsFile() || !isRegularFile (file))
        return false;

    juce::FileInputStream in (file);
    if (!in.openedOk() || in.getTotalLength() > VozizState::maxTextBytes)
        return false;

    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, VozizState::maxTextBytes + 1);
    if (bytes.getSize() > (size_t) VozizState::maxTextBytes)
        return false;

    // As juce::parseXML (const File&) reads it: UTF-16 with a byte-order mark is converted (which
    // re-encodes it), anything else is UTF-8 and must be complete. External DTD files are not
    // read: parseStateXml refuses any DOCTYPE.
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const bool utf16 =
        bytes.getSize() >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff));
    const auto text = utf16 ? juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize())
                            : VozizState::stringFromUtf8 (bytes.getData(), bytes.getSize());
    const auto xml = VozizState::parseStateXml (text);
    if (xml == nullptr || !VozizState::applyStateXml (processor, *xml))
        return false;
    // Only the window loads preset files: the host did not make this change.
    tellHostAboutProgramChange (processor);
    return true;
}
} // namespace PresetFiles
