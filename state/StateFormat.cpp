#include "state/StateFormat.h"

#include "engine/NumberText.h"
#include "engine/PluginProcessor.h"
#include "state/PresetSelector.h"
#include "state/PresetSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{
using VozizState::idProperty;
using VozizState::paramType;
using VozizState::programNameProperty;
using VozizState::valueProperty;
const juce::Identifier manualTempoProperty { "manualTempo" };

constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!", as juce::AudioProcessor::copyXmlToBinary writes it
constexpr int headerBytes = 8;

bool isHexDigit (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::getHexDigitValue (c) >= 0;
}

bool isDecimalDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

// `p` points just after an '&'. Accepts what JUCE's parser reads without error: the five
// predefined entities (any letter case, as JUCE compares them) and numeric references with at
// most 8 hex or 12 decimal digits, each closed by ';'.
bool isWellFormedReference (juce::CharPointer_UTF8 p) noexcept
{
    for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0)
            return true;

    if (*p != '#')
        return false;
    ++p;

    const bool hex = (*p == 'x' || *p == 'X');
    if (hex)
        ++p;

    const int maxDigits = hex ? 8 : 12;
    int digits = 0;
    while (hex ? isHexDigit (*p) : isDecimalDigit (*p))
    {
        if (++digits > maxDigits)
            return false;
        ++p;
    }
    return digits > 0 && *p == ';';
}

// Every lead byte followed by as many continuation bytes as it announces. JUCE keeps UTF-8
// text as it comes, and its parser steps over a character by the lead byte alone: a sequence cut
// short by the end of the text would send it past the terminating zero.
bool isCompleteUtf8 (const char* data, size_t size) noexcept
{
    for (size_t i = 0; i < size;)
    {
        const auto lead = (juce::uint8) data[i++];
        const int extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
        for (int k = 0; k < extra; ++k, ++i)
            if (i >= size || ((juce::uint8) data[i] & 0xc0) != 0x80)
                return false;
    }
    return true;
}

// Two attributes of one name are not well-formed XML; JUCE would keep both in the tree and write
// only the last, so the saved state would not restore to what was loaded.
bool hasRepeatedAttributes (const juce::XmlElement& element)
{
    // Each name fetched once and sorted: the attributes are a linked list, so comparing them
    // pairwise by index would take cubic time on an element with thousands of attributes.
    std::vector<juce::String> names;
    names.reserve ((size_t) element.getNumAttributes());
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.push_back (element.getAttributeName (i));
    std::sort (names.begin(), names.end());
    if (std::adjacent_find (names.begin(), names.end()) != names.end())
        return true;

    for (auto* child : element.getChildIterator()) // nesting is bounded by maxMarkupCount
        if (hasRepeatedAttributes (*child))
            return true;
    return false;
}

// Whether every tag is whole and the document element is closed. JUCE's parser takes a document
// cut inside a start tag or inside the root's end tag as if it had ended there, which would make
// a cut file an empty state. Markup characters are ASCII, so the UTF-8 bytes can be scanned as
// they are: no byte of a multi-byte sequence looks like one.
bool closesItsDocumentElement (std::string_view text)
{
    int depth = 0;
    bool rootClosed = false;
    for (auto at = text.find ('<'); at != std::string_view::npos; at = text.find ('<', at))
    {
        const auto rest = text.substr (at);
        const auto skipPast = [&] (std::string_view terminator)
        {
            const auto end = text.find (terminator, at + 1);
            at = end == std::string_view::npos ? end : end + terminator.size();
            return end != std::string_view::npos;
        };
        if (rest.rfind ("<!--", 0) == 0)
        {
            if (!skipPast ("-->"))
                return false;
        }
        else if (rest.rfind ("<![CDATA[", 0) == 0)
        {
            if (!skipPast ("]]>"))
                return false;
        }
        else if (rest.rfind ("<?", 0) == 0)
        {
            if (!skipPast ("?>"))
                return false;
        }
        else if (rest.rfind ("</", 0) == 0)
        {
            if (!skipPast (">") || --depth < 0)
                return false;
            rootClosed = rootClosed || depth == 0;
        }
        else
        {
            // A start tag ends at the first '>' outside a quoted attribute value.
            char quote = 0;
            auto end = at + 1;
            for (; end < text.size() && (quote != 0 || text[end] != '>'); ++end)
                if (quote == 0 && (text[end] == '"' || text[end] == '\''))
                    quote = text[end];
                else if (text[end] == quote)
                    quote = 0;
            if (end == text.size())
                return false;
            if (text[end - 1] != '/')
                ++depth;
            else
                rootClosed = rootClosed || depth == 0;
            at = end + 1;
        }
    }
    return rootClosed && depth == 0;
}

bool isSafeToParse (const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > (size_t) VozizState::maxTextBytes)
        return false;

    int markup = 0, attributes = 0;
    bool insideDocumentElement = false;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '<')
        {
            if (++markup > VozizState::maxMarkupCount)
                return false;
            if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("!DOCTYPE"), 8) == 0)
                return false;
            // A processing instruction followed by text inside an element sends JUCE's parser
            // into an endless loop; before the document element (the XML declaration) it is fine.
            if (*p == '?' && insideDocumentElement)
                return false;
            if (*p != '?' && *p != '!')
                insideDocumentElement = true;
        }
        else if (c == '=')
        {
            if (++attributes > VozizState::maxAttributeCount)
                return false;
        }
        else if (c == '&' && !isWellFormedReference (p))
        {
            return false;
        }
    }
    return true;
}

// The number a stored "value" reads as (see VozizNumberText::readLeadingNumber).
double readStoredNumber (const juce::var& stored)
{
    if (!stored.isString())
        return (double) stored; // a tree built in memory holds numbers, which need no parsing
    return VozizNumberText::readLeadingNumber (stored.toString());
}

juce::String idOf (const juce::ValueTree& child)
{
    return child.getProperty (idProperty).toString(); // as the framework reads it
}

juce::ValueTree firstChildWithId (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (idOf (child) == id)
            return child;
    return {};
}

// Repairs made on the tree before it becomes the live state:
// - each "value" is stored as the number it reads as;
// - a "value" that would arrive as NaN or infinity is treated as missing, so the framework gives
//   that parameter its default and the notification pass leaves it alone;
// - of several children naming the same parameter only the first is kept. The framework binds a
//   parameter to the last such child and the notification pass reads the first: with both kept,
//   an edit made after the restore was saved into the last one and lost at the next restore;
// - a child that names a parameter under another element name than "PARAM" becomes a "PARAM"
//   with the same attributes and content: the framework binds a parameter to it by its "id"
//   alone, and every save would then write that parameter under the other name.
void repairTree (juce::ValueTree& tree, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    for (auto* parameter : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto id = ranged->getParameterID();
        bool seen = false;
        for (int i = 0; i < tree.getNumChildren();)
        {
            auto child = tree.getChild (i);
            if (idOf (child) != id)
            {
                ++i;
                continue;
            }
            if (seen)
            {
                tree.removeChild (i, nullptr);
                continue;
            }
            seen = true;
            if (!child.hasType (paramType))
            {
                juce::ValueTree param (paramType);
                param.copyPropertiesFrom (child, nullptr);
                for (const auto& grandchild : child)
                    param.appendChild (grandchild.createCopy(), nullptr);
                tree.removeChild (i, nullptr);
                tree.addChild (param, i, nullptr);
                child = param;
            }
            if (child.hasProperty (valueProperty))
            {
                // The value as it will be applied, so the live tree saves what the parameter
                // holds: text such as "0.3" followed by stray characters reads as 0.3 now but
                // could read differently once written out and parsed again.
                const auto value = (float) readStoredNumber (child.getProperty (valueProperty));
                if (std::isfinite (value))
                    child.setProperty (valueProperty, value, nullptr);
                else
                    child.removeProperty (valueProperty, nullptr);
            }
            ++i;
        }
    }
}
} // namespace

namespace VozizState
{
std::unique_ptr<juce::XmlElement> parseStateXml (const juce::String& text)
{
    if (!isSafeToParse (text) || !closesItsDocumentElement (text.toRawUTF8()))
        return {};
    auto xml = juce::parseXML (text);
    if (xml != nullptr && hasRepeatedAttributes (*xml))
        return {};
    return xml;
}

juce::String stringFromUtf8 (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    if (size >= 3 && (juce::uint8) bytes[0] == 0xef && (juce::uint8) bytes[1] == 0xbb && (juce::uint8) bytes[2] == 0xbf)
    {
        bytes += 3;
        size -= 3;
    }
    if (size == 0 || size > (size_t) maxTextBytes || !isCompleteUtf8 (bytes, size))
        return {};
    return juce::String::fromUTF8 (bytes, (int) size);
}

juce::ValueTree createStateTree (QuorvaneSpaceAudioProcessor& processor)
{
    auto tree = processor.apvts.copyState();
    tree.setProperty (programNameProperty, processor.currentProgramName, nullptr);

    // The framework writes a parameter's value into the tree only when it changes: after a
    // restore that gave a parameter its default for want of a value, the child it bound to has
    // none. Every saved copy holds every parameter's value.
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        auto child = firstChildWithId (tree, ranged->getParameterID());
        if (!child.isValid())
        {
            child = juce::ValueTree (paramType);
            child.setProperty (idProperty, ranged->getParameterID(), nullptr);
            tree.appendChild (child, nullptr);
        }
        if (!child.hasProperty (valueProperty))
            child.setProperty (valueProperty, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
    }
    return tree;
}

bool applyStateXml (QuorvaneSpaceAudioProcessor& processor, const juce::XmlElement& xml)
{
    if (!xml.hasTagName (processor.apvts.state.getType().toString()))
        return false;

    const auto tree = juce::ValueTree::fromXml (xml);
    if (!tree.isValid())
        return false;

    const auto namesProgram = tree.hasProperty (programNameProperty);
    if (namesProgram)
        processor.currentProgramName = tree.getProperty (programNameProperty).toString();

    processor.restoreStateTree (tree);
    if (namesProgram)
        noteProgramChange (processor);
    return true;
}
} // namespace VozizState

void QuorvaneSpaceAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The sound's name and the A/B slots ride along as one more child, which older builds keep without reading it.
    auto tree = VozizState::createStateTree (*this);
    // One the live tree carries (from a preset file that held a whole state) is out of date.
    tree.removeChild (tree.getChildWithName (PresetSession::slotsType), nullptr);
    tree.appendChild (presetSession->createSessionTree(), nullptr);
    // The window's own tempo belongs to this instance, not to a sound: host state only, never
    // a preset file, and only once moved, so a state at the default reads as before.
    if (getManualTempo() != defaultTempo)
        tree.setProperty (manualTempoProperty, getManualTempo(), nullptr);
    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuorvaneSpaceAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The checks of juce::AudioProcessor::getXmlFromBinary, done here: JUCE's own version takes
    // the text as it is, and a multi-byte sequence cut short by the end of the host's block (or
    // anywhere) makes its parser read past the end.
    if (data == nullptr || sizeInBytes <= headerBytes)
        return;
    if (juce::ByteOrder::littleEndianInt (data) != stateMagic)
        return;

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return;

    const auto textBytes = juce::jmin (sizeInBytes - headerBytes, length);
    if (textBytes > VozizState::maxTextBytes)
        return;

    const auto xml = VozizState::parseStateXml (
        VozizState::stringFromUtf8 (juce::addBytesToPointer (data, headerBytes), (size_t) textBytes));
    if (xml == nullptr)
        return;

    // The slots are the session's, not part of the parameter tree that becomes the live state.
    std::unique_ptr<juce::XmlElement> slots;
    while (auto* found = xml->getChildByName (PresetSession::slotsType))
    {
        if (slots == nullptr)
            slots = std::make_unique<juce::XmlElement> (*found);
        xml->removeChildElement (found, true);
    }
    if (VozizState::applyStateXml (*this, *xml))
    {
        presetSession->restoreSession (slots != nullptr ? juce::ValueTree::fromXml (*slots) : juce::ValueTree());
        setManualTempo (xml->getDoubleAttribute (manualTempoProperty, defaultTempo));
    }
}

void QuorvaneSpaceAudioProcessor::restoreStateTree (const juce::ValueTree& tree)
{
    if (!tree.isValid())
        return;

    // The given tree becomes the live state (shared, not copied).
    auto newState = tree;
    const auto& parameters = getParameters();
    repairTree (newState, parameters);

    apvts.replaceState (newState);

    for (auto* parameter : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto child = firstChildWithId (newState, ranged->getParameterID());
        if (!child.isValid() || !child.hasProperty (valueProperty))
            continue;

        const auto target = ranged->convertTo0to1 ((float) child.getProperty (valueProperty));
        if (std::abs (ranged->getValue() - target) > 1.0e-4f)
            ranged->setValueNotifyingHost (target);
    }

    // No updateParameters() here: it is audio-thread only, and the next processBlock picks up
    // the new values.
}
