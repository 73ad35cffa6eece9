#pragma once

#include <juce_core/juce_core.h>

namespace VozizNumberText
{
// The number at the start of `text`, read as JUCE's own reader (juce::String::getDoubleValue)
// reads it: leading white space skipped, one optional sign, "nan" and "inf" in any letter case, a
// decimal number, anything after it ignored, 0 where nothing reads as a number. Unlike JUCE's
// reader, which overflows a signed int on an exponent with many digits, it is defined for every
// text (std::from_chars, which also ignores the locale). Out of range, a number reads as
// infinity or zero.
double readLeadingNumber (const juce::String& text);
} // namespace VozizNumberText
