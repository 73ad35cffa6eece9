#pragma once

#include <juce_graphics/juce_graphics.h>

// How one kind of text of the window is set: face, weight, size and tracking. Every widget and
// the window's own painting take their fonts from the table below, so a size changes in one place.
struct TextStyle
{
    enum class Face
    {
        sans,      // DejaVu Sans
        condensed, // DejaVu Sans Condensed: the same letters in nine tenths of the width
        mono       // DejaVu Sans Mono
    };

    Face face = Face::sans;
    bool bold = false;
    float height = 13.0f; // the font's height (ascent plus descent), or the least height of a scaled style
    float kerning = 0.0f; // extra space between letters, as a fraction of the height
    float perBox = 0.0f;  // when above 0, the height is this fraction of the box's height...
    float largest = 0.0f; // ...no less than `height` and no more than this

    // The font, for a box of the given height when the style scales with its box.
    juce::Font font (float boxHeight = 0.0f) const;
    // This style in the condensed face with half the tracking, for a box too narrow for the regular one.
    TextStyle condensedTwin() const;
    // The font for `text` in a box `boxWidth` wide: the condensed twin when the regular face would
    // not fit, so the text is never squeezed more than the framework's fitting allows.
    juce::Font fontToFit (const juce::String& text, float boxWidth, float boxHeight = 0.0f) const;
    // The advance width of `text` on one line in `font`.
    static float widthOf (const juce::Font& font, const juce::String& text);
};

namespace TextStyles
{
using Face = TextStyle::Face;

// DejaVu's capitals and figures stand 1493 of the 2384 units of the font's height: 13 px fonts
// give 8.1 px capitals at 100 %, the least any text of the window has.
inline constexpr float smallest = 13.0f;

// Controls.
inline constexpr TextStyle textButton { Face::sans, true, smallest, 0.1f };
inline constexpr TextStyle comboBox { Face::sans, false, smallest, 0.08f, 0.42f, 14.0f };
inline constexpr TextStyle popupMenu { Face::sans, false, 13.5f, 0.06f };
inline constexpr TextStyle togglePill { Face::sans, true, smallest, 0.12f };
inline constexpr TextStyle segment { Face::sans, true, smallest, 0.08f };
// Every label drawn the plain way (knob captions, the combo boxes' texts), by the label's height.
inline constexpr TextStyle plainLabel { Face::mono, false, smallest, 0.04f, 0.66f, 20.0f };
// Inside a knob, by the dial's body radius.
inline constexpr TextStyle knobValue { Face::mono, false, smallest, 0.01f, 0.44f, 14.0f };
inline constexpr TextStyle valueField { Face::mono, false, smallest, 0.02f };
inline constexpr TextStyle pillLabel { Face::mono, false, smallest, 0.02f };

// Headings.
inline constexpr TextStyle panelCaption { Face::sans, false, smallest, 0.22f };
inline constexpr TextStyle sideCaption { Face::sans, false, smallest, 0.22f };

// Meters.
inline constexpr TextStyle meterName { Face::sans, true, smallest, 0.1f };
inline constexpr TextStyle meterPeak { Face::condensed, false, smallest, 0.0f };
inline constexpr TextStyle duckingReadout { Face::sans, true, smallest, 0.04f };

// The scope.
inline constexpr TextStyle scopeTitle { Face::sans, true, smallest, 0.1f };
inline constexpr TextStyle scopeReadout { Face::mono, false, smallest, 0.02f };
inline constexpr TextStyle scopeLegend { Face::sans, true, smallest, 0.08f };
inline constexpr TextStyle scopeScale { Face::sans, false, smallest, 0.0f };
inline constexpr TextStyle curveZero { Face::condensed, true, smallest, 0.0f };

// The header.
inline constexpr TextStyle brandBracket { Face::sans, false, smallest, 0.0f };
inline constexpr TextStyle brandWord { Face::condensed, true, smallest, 0.06f };
inline constexpr TextStyle brandTag { Face::condensed, true, smallest, 0.06f };
inline constexpr TextStyle productName { Face::sans, true, smallest, 0.12f };
inline constexpr TextStyle productVersion { Face::sans, false, smallest, 0.04f };
inline constexpr TextStyle presetNotice { Face::condensed, true, smallest, 0.04f };
inline constexpr TextStyle replaceQuestion { Face::sans, true, smallest, 0.04f };
} // namespace TextStyles
