#pragma once

// Pictures of windows as the X server shows them, for the tests that run real windows on a
// virtual display. Xlib stays out of this header: its macros (None, Bool, Status) clash with
// names in the framework's headers.

#include <juce_graphics/juce_graphics.h>

struct _XDisplay; // Xlib's Display

namespace VozizHost
{
// The contents of X window `window` (an Xlib Window), or an invalid image when it is not viewable
// or the server gives no picture of it.
juce::Image imageOfWindow (_XDisplay* display, unsigned long window);
} // namespace VozizHost
