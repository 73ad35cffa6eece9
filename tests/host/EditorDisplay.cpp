/*
 * Sends pointer and key events to the X server over a connection of its own and takes window
 * pictures through it. Each input step is flushed, then the message loop runs so windows can react
 * before the next. Without a display or XTest, input returns false with nothing sent.
 */
#include "EditorDisplay.h"
#include "WindowImage.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
// The test program's own connection, for pictures and pointer input.
Display* connection()
{
    // Opened once, on first use; a failed open stays null for later calls.
    static Display* display = XOpenDisplay (nullptr);
    return display;
}
} // namespace

namespace VozizHost
{
void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::Image grabWindow (juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return {};
    return imageOfWindow (connection(), (Window) peer->getNativeHandle());
}

bool dragPointer (juce::Point<int> from, juce::Point<int> to)
{
    auto* display = connection();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (display == nullptr || !XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
        return false;

    const auto moveTo = [display] (juce::Point<int> p)
    {
        // Screen -1 is the one the pointer is on; CurrentTime is 0, here meaning no delay.
        XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
        XFlush (display);
        pumpMessages (15);
    };
    moveTo (from);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XFlush (display);
    pumpMessages (30);
    constexpr int steps = 12;
    // Multiplying first makes the last step land on `to`: 40 * 12 / 12 is 40, but 40 / 12 * 12 is
    // 36.
    for (int i = 1; i <= steps; ++i)
        moveTo (from + (to - from) * i / steps);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XFlush (display);
    pumpMessages (60);
    return true;
}

bool tapKey (unsigned long keySym)
{
    auto* display = connection();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (display == nullptr || !XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
        return false;
    const auto code = XKeysymToKeycode (display, (KeySym) keySym);
    // No key in the keyboard map gives this keysym.
    if (code == 0)
        return false;
    for (const auto down : { True, False })
    {
        XTestFakeKeyEvent (display, code, down, CurrentTime);
        XFlush (display);
        pumpMessages (30);
    }
    return true;
}
} // namespace VozizHost
