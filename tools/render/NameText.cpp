/*
 * Takes path names apart, joins them and quotes them for messages. The path functions copy a
 * juce::String into a std::string and search those bytes for '/' or '.', so no step depends on the
 * name being valid UTF-8. Only quoting looks at characters: it decodes one sequence at a time,
 * copies the printable ones and escapes the rest byte by byte.
 */
#include "NameText.h"

namespace
{
std::string bytesOf (const juce::String& text)
{
    return std::string (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String fromBytes (const std::string& bytes)
{
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

// The length of the valid UTF-8 sequence at `p` (with `left` bytes), or 0 when none starts there.
size_t sequenceLength (const unsigned char* p, size_t left, juce::uint32& codePoint)
{
    const auto lead = p[0];
    // The lead byte's top bits give the length: 0xE2 >> 4 is 14, so three bytes. A continuation
    // byte (0x80 to 0xBF) matches no case and gives 0.
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || length > left)
        return 0;
    codePoint = length == 1 ? lead : (juce::uint32) (lead & (0x7F >> length));
    for (size_t i = 1; i < length; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (p[i] & 0x3Fu);
    }
    // The smallest code point each length may hold, indexed by length, so overlong forms fail: C0
    // AF decodes to 0x2F, which is below 0x80.
    static constexpr juce::uint32 smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}
} // namespace

namespace NameText
{
std::string extensionOf (const juce::String& path)
{
    const auto name = bytesOf (lastComponent (path));
    const auto dot = name.rfind ('.');
    // A leading dot marks a hidden name, not an extension: ".wav" gives none, while "Take.WAV"
    // gives "wav".
    if (dot == std::string::npos || dot == 0)
        return {};
    auto extension = name.substr (dot + 1);
    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return extension;
}

juce::String lastComponent (const juce::String& path)
{
    auto bytes = bytesOf (path);
    // Trailing slashes go first, so "a/b//" yields "b". One character is kept, so "/" reaches the
    // search below and yields an empty name.
    while (bytes.size() > 1 && bytes.back() == '/')
        bytes.pop_back();
    const auto slash = bytes.rfind ('/');
    return fromBytes (slash == std::string::npos ? bytes : bytes.substr (slash + 1));
}

juce::String folderOf (const juce::String& path)
{
    auto bytes = bytesOf (path);
    while (bytes.size() > 1 && bytes.back() == '/')
        bytes.pop_back();
    const auto slash = bytes.rfind ('/');
    if (slash == std::string::npos)
        return ".";
    return fromBytes (slash == 0 ? "/" : bytes.substr (0, slash));
}

juce::String joined (const juce::String& folder, const juce::String& name)
{
    auto bytes = bytesOf (folder);
    if (bytes.empty() || bytes.back() != '/')
        bytes += '/';
    return fromBytes (bytes + bytesOf (name));
}

juce::String quoted (const juce::String& name)
{
    const auto bytes = bytesOf (name);
    const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
    std::string shown = "\"";
    for (size_t i = 0; i < bytes.size();)
    {
        juce::uint32 codePoint = 0;
        const auto length = sequenceLength (p + i, bytes.size() - i, codePoint);
        const auto control = codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint < 0xA0);
        if (length > 0 && !control)
        {
            shown.append (bytes, i, length);
            i += length;
            continue;
        }
        // An invalid byte is escaped alone and decoding resumes at the next one. A control
        // character of two bytes, such as U+0085, is escaped whole, as \xc2\x85.
        const auto count = length > 0 ? length : 1;
        for (size_t k = 0; k < count; ++k, ++i)
        {
            const auto byte = p[i];
            if (length == 1 && byte == '\n')
                shown += "\\n";
            else if (length == 1 && byte == '\t')
                shown += "\\t";
            else if (length == 1 && byte == '\r')
                shown += "\\r";
            else if (length == 1 && byte == 0x1B)
                shown += "\\e";
            else
                shown += "\\x" + juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toStdString();
        }
    }
    return fromBytes (shown + "\"");
}
} // namespace NameText
