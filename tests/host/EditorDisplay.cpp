#include "EditorDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace
{
// The test program's own connection, for pictures and pointer input.
Display* connection()
{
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
    auto* display = connection();
    if (display == nullptr || peer == nullptr)
        return {};

    XSync (display, False);
    const auto window = (Window) peer->getNativeHandle();
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};

    auto* ximage = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                              AllPlanes, ZPixmap);
    if (ximage == nullptr)
        return {};

    juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
        {
            const auto pixel = XGetPixel (ximage, x, y);
            image.setPixelAt (x, y,
                              juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                                            (juce::uint8) (pixel & 0xff)));
        }
    XDestroyImage (ximage);
    return image;
}

bool dragPointer (juce::Point<int> from, juce::Point<int> to)
{
    auto* display = connection();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (display == nullptr || !XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
        return false;

    const auto moveTo = [display] (juce::Point<int> p)
    {
        XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
        XFlush (display);
        pumpMessages (15);
    };
    moveTo (from);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XFlush (display);
    pumpMessages (30);
    constexpr int steps = 12;
    for (int i = 1; i <= steps; ++i)
        moveTo (from + (to - from) * i / steps);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XFlush (display);
    pumpMessages (60);
    return true;
}
} // namespace VozizHost
