#pragma once

// What the editor host tests need of the X display: the window manager's atoms, pictures of
// windows as the server shows them, and pointer input through the XTest extension, so the
// plug-in's own UI (a separate copy of the framework in its bundle) is driven as a user would.

#include "WindowManagerAtoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VozizHost
{
// The desktop window of `component` as the X server shows it, or an invalid image.
juce::Image grabWindow (juce::Component& component);

// Presses the left button at `from` (screen pixels), moves to `to` in small steps and releases,
// pumping the message loop in between so both the host and the plug-in see every event.
bool dragPointer (juce::Point<int> from, juce::Point<int> to);

// Presses and releases the key of X keysym `keySym` (an Xlib KeySym) where the keyboard focus is.
bool tapKey (unsigned long keySym);

// Runs the host's message loop for a while.
void pumpMessages (int milliseconds);
} // namespace VozizHost
