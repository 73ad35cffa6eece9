#pragma once

// Hand-made state documents and blobs, written without the plug-in's own state code so that the
// restore is tested against what the format says, not against what the writer happens to do.
// Shared by the state tests and the fuzzers' seed corpus writer.

#include <juce_core/juce_core.h>

#include <vector>

namespace VozizTest
{
// One PARAM child of a state document.
struct StateChild
{
    juce::String id;
    juce::String value; // "-" for no "value" attribute
};

// A state document on one line; a programName of "-" leaves the attribute out.
inline juce::String stateText (const juce::String& root, const juce::String& programName,
                               const std::vector<StateChild>& children)
{
    juce::XmlElement xml (root);
    if (programName != "-")
        xml.setAttribute ("programName", programName);
    for (const auto& child : children)
    {
        auto* e = xml.createNewChildElement ("PARAM");
        e->setAttribute ("id", child.id);
        if (child.value != "-")
            e->setAttribute ("value", child.value);
    }
    return xml.toString (juce::XmlElement::TextFormat().singleLine());
}

// `text` behind the header that juce::AudioProcessor::copyXmlToBinary writes ("VC2!", the length,
// the text and its terminating zero).
inline juce::MemoryBlock blobFromText (const juce::String& text)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return blob;
}
} // namespace VozizTest
