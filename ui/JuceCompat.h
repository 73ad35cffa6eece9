#pragma once

#include <juce_graphics/juce_graphics.h>

// The one place that knows which JUCE it is built against. JUCE 8 builds fonts from
// juce::FontOptions and deprecates the older constructors that JUCE 7 still needs.
namespace JuceCompat
{
inline juce::Font fontOfHeight (float height, int styleFlags = juce::Font::plain)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, styleFlags));
#else
    return juce::Font (height, styleFlags);
#endif
}

// A font of the named typeface and style.
inline juce::Font fontOfTypeface (const juce::String& typefaceName, const juce::String& style, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (typefaceName, style, height));
#else
    return juce::Font (typefaceName, style, height);
#endif
}
} // namespace JuceCompat
