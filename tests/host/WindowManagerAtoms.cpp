/*
 * Creates a fixed set of atoms over a private X connection that is kept open after the first
 * success.
 */
#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace VozizHost
{
void prepareDisplayForEditors()
{
    // Stays null when opening fails, so a later call tries again.
    static Display* display = nullptr;
    if (display != nullptr)
        return;
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    for (const char* name :
         { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE", "_NET_WM_PING",
           "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, name, False);
    XSync (display, False);
}
} // namespace VozizHost
