/*
 * Copies a window's pixels from the X server into a JUCE image, giving an invalid image when any
 * step before the copy fails.
 */
#include "WindowImage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace VozizHost
{
juce::Image imageOfWindow (Display* display, Window window)
{
    if (display == nullptr)
        return {};

    // Whatever the program asked of the server before (mapping, painting) is done first.
    XSync (display, False);
    // Asking XGetImage for an unmapped window raises an X error, which by default ends the
    // program, so the state is checked first.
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
            // Read as 0xRRGGBB: 0x336699 gives red 0x33, green 0x66, blue 0x99.
            const auto pixel = XGetPixel (ximage, x, y);
            image.setPixelAt (x, y,
                              juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                                            (juce::uint8) (pixel & 0xff)));
        }
    XDestroyImage (ximage);
    return image;
}
} // namespace VozizHost
