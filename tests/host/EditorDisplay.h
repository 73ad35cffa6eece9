#pragma once

// What the editor host tests need of the X display: the window manager's atoms, pictures of
// windows as the server shows them, and pointer input through the XTest extension, so the
// plug-in's own UI (a separate copy of the framework in its bundle) is driven as a user would.

#include <juce_gui_basics/juce_gui_basics.h>

namespace VozizHost
{
// Interns the ICCCM atoms that a window manager creates (WM_PROTOCOLS, WM_STATE, ...). A bare
// virtual X server has none, and the framework's window setup then names atom 0 in requests,
// which the server refuses fatally. Call before the framework opens its own connection; the
// connection stays open so the atoms live as long as the program.
void prepareDisplayForEditors();

// The desktop window of `component` as the X server shows it, or an invalid image.
juce::Image grabWindow (juce::Component& component);

// Presses the left button at `from` (screen pixels), moves to `to` in small steps and releases,
// pumping the message loop in between so both the host and the plug-in see every event.
bool dragPointer (juce::Point<int> from, juce::Point<int> to);

// Runs the host's message loop for a while.
void pumpMessages (int milliseconds);
} // namespace VozizHost
