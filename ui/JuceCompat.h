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

#include <juce_events/juce_events.h>

// The framework's dispatcher of one queued message, for programs that run no dispatch loop of
// their own (tests, the render tool): modal loops are off, so runDispatchLoopUntil is not built.
#if JUCE_LINUX || JUCE_BSD || JUCE_WINDOWS
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#else
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace JuceCompat
{
// Runs queued messages, timers and async updates on the calling (message) thread for a while.
inline void dispatchMessagesFor (int milliseconds)
{
#if JUCE_MAJOR_VERSION >= 8
    using juce::detail::dispatchNextMessageOnSystemQueue;
#else
    using juce::dispatchNextMessageOnSystemQueue;
#endif
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds);
    do
    {
        if (!dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}
} // namespace JuceCompat
#endif
