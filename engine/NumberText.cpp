#include "engine/NumberText.h"

#include <charconv>
#include <limits>
#include <string>

namespace
{
bool isWhiteSpace (char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r'); // as JUCE's reader skips it
}

// Whether a decimal number out of range for a double is too large rather than too small: the
// power of ten of its first non-zero digit plus its exponent, both saturated so that no count of
// digits can overflow, is positive.
bool isTooLarge (const char* p, const char* end) noexcept
{
    constexpr long long saturation = 1LL << 40;
    const auto add = [] (long long a, long long b) { return juce::jlimit (-saturation, saturation, a + b); };

    long long order = 0;
    bool nonZeroSeen = false, afterPoint = false;
    for (; p < end && ((*p >= '0' && *p <= '9') || *p == '.'); ++p)
    {
        if (*p == '.')
            afterPoint = true;
        else if (afterPoint && !nonZeroSeen)
            order = add (order, -1); // 0.001: the first non-zero digit is at 10^-3
        else if (!afterPoint && nonZeroSeen)
            order = add (order, 1); // 100: at 10^2
        nonZeroSeen = nonZeroSeen || (*p >= '1' && *p <= '9');
    }

    long long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E'))
    {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            exponent = juce::jmin (saturation, exponent * 10 + (*p - '0'));
        if (negative)
            exponent = -exponent;
    }
    return order + exponent > 0;
}

} // namespace

namespace VozizNumberText
{
double readLeadingNumber (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p < end && isWhiteSpace (*p))
        ++p;

    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    if (p < end && (*p == '-' || *p == '+'))
        return 0.0;

    double value = 0.0;
    const auto result = std::from_chars (p, end, value);
    if (result.ec == std::errc::invalid_argument)
        return 0.0;
    if (result.ec == std::errc::result_out_of_range)
        value = isTooLarge (p, result.ptr) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}
} // namespace VozizNumberText
