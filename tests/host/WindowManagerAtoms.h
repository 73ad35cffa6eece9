#pragma once

namespace VozizHost
{
// Interns the atoms that a window manager creates (WM_PROTOCOLS, WM_STATE, ...). A bare virtual
// X server has none, and the framework's window setup then names atom 0 in requests, which the
// server refuses fatally. Call before the framework opens its own connection; the connection
// stays open so the atoms live as long as the program.
void prepareDisplayForEditors();
} // namespace VozizHost
