/*
 * Turns a style into a font in two steps: font settles the height and picks the face, and
 * fontToFit measures text in that font and swaps in the condensed twin when it is too wide.
 */
#include "ui/TextStyles.h"

#include "ui/CustomLookAndFeel.h"

juce::Font TextStyle::font (float boxHeight) const
{
    // For comboBox in a 32 px box, 0.42 * 32 = 13.44, which lies within 13 to 14.
    const auto size = perBox > 0.0f ? clampSize (perBox * boxHeight, height, largest) : height;
    const auto flags = bold ? juce::Font::bold : juce::Font::plain;
    switch (face)
    {
        case Face::condensed:
            return condensedFont (size, kerning, flags);
        case Face::mono:
            return monoFont (size, kerning);
        case Face::sans:
            break;
    }
    return makeFont (size, kerning, flags);
}

TextStyle TextStyle::condensedTwin() const
{
    // Narrower letters take tighter tracking with them.
    auto twin = *this;
    if (twin.face == Face::sans)
    {
        twin.face = Face::condensed;
        twin.kerning *= 0.5f;
    }
    return twin;
}

juce::Font TextStyle::fontToFit (const juce::String& text, float boxWidth, float boxHeight) const
{
    const auto regular = font (boxHeight);
    // Only the sans face has a narrower twin, so other faces come back even when too wide.
    if (face != Face::sans || widthOf (regular, text) <= boxWidth)
        return regular;
    return condensedTwin().font (boxHeight);
}

float TextStyle::widthOf (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement line;
    line.addLineOfText (font, text, 0.0f, 0.0f);
    return line.getBoundingBox (0, -1, true).getWidth();
}
