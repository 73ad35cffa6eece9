// Starts the built Standalone application on the X display, finds its window, takes a
// screenshot of it and probes the editor in it at points of its fixed layout, and reads the
// size limits the window gives the window manager.

#include "tests/host/WindowImage.h"
#include "tests/ui/PixelCanvas.h"
#include "ui/CustomLookAndFeel.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

// After everything else: Xlib's macros (None, Bool, Status) would clash with names there.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
struct DisplayConnection
{
    DisplayConnection() : display (XOpenDisplay (nullptr)) {}
    ~DisplayConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    Display* display;
};

// A viewable window of that class (the application's name), searched through the whole tree.
std::optional<Window> findWindow (Display* display, Window parent, const char* name)
{
    Window root = 0, unusedParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, parent, &root, &unusedParent, &children, &count) == 0)
        return {};

    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i)
    {
        XClassHint hint {};
        XWindowAttributes attributes {};
        if (XGetClassHint (display, children[i], &hint) != 0)
        {
            if (hint.res_class != nullptr && juce::String (hint.res_class) == name &&
                XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                found = children[i];
            XFree (hint.res_name);
            XFree (hint.res_class);
        }
        if (!found)
            found = findWindow (display, children[i], name);
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

const juce::Colour headerFill (0xff0b0f15);

// Where the editor's top left lies in the application's window (below any bar of the
// application's own): the first place whose header, background and version-box dot match.
std::optional<juce::Point<int>> findEditor (const juce::Image& image)
{
    for (int y = 0; y + 580 <= image.getHeight(); ++y)
        for (int x = 0; x + 880 <= image.getWidth(); ++x)
            if (colourNear (image.getPixelAt (x + 680, y + 20), headerFill, 1) &&
                colourNear (image.getPixelAt (x + 8, y + 400), Design::windowBackground, 1) &&
                colourNear (image.getPixelAt (x + 737, y + 42), Design::accent, 3) &&
                colourNear (image.getPixelAt (x + 680, y + 15), Design::windowBackground, 8))
                return juce::Point<int> (x, y);
    return {};
}

TEST (Standalone, OpensItsWindowWithTheEditorAndTakesAScreenshot)
{
    DisplayConnection connection;
    ASSERT_NE (connection.display, nullptr) << "no X display; run under xvfb-run";

    juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory().wasOk());
    // The application keeps its audio settings in the home folder: give it one of its own.
    const auto command = "env HOME=" + home.getFile().getFullPathName().quoted() + " " +
                         juce::String (VOZIZ_STANDALONE_PROGRAM).quoted();
    juce::ChildProcess app;
    juce::StringArray arguments { "/bin/sh", "-c" };
    arguments.add ("exec " + command);
    ASSERT_TRUE (app.start (arguments, 0));

    std::optional<Window> window;
    juce::Image image;
    std::optional<juce::Point<int>> editor;
    for (int waited = 0; waited < 20000 && !editor; waited += 100)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        ASSERT_TRUE (app.isRunning()) << app.readAllProcessOutput();
        if (!window)
            window = findWindow (connection.display, DefaultRootWindow (connection.display), "Quorvane Voziz");
        if (window)
        {
            image = VozizHost::imageOfWindow (connection.display, *window);
            if (image.isValid())
                editor = findEditor (image);
        }
    }

    // The window tells the window manager it takes this one size: no resizing, no maximising
    // into a new layout.
    // They settle a moment after the window is placed.
    XSizeHints hints {};
    long supplied = 0;
    XWindowAttributes attributes {};
    bool hinted = false;
    for (int waited = 0; window && waited < 3000; waited += 100)
    {
        hinted = XGetWMNormalHints (connection.display, *window, &hints, &supplied) != 0 &&
                 XGetWindowAttributes (connection.display, *window, &attributes) != 0;
        if (hinted && (hints.flags & PMaxSize) != 0)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    if (image.isValid())
    {
        saveToGallery (image, "standalone");
        juce::File (VOZIZ_SCREENSHOT_FILE).deleteFile();
        juce::FileOutputStream out ((juce::File (VOZIZ_SCREENSHOT_FILE)));
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, out);
    }
    app.kill();

    ASSERT_TRUE (window.has_value()) << "no window named \"Quorvane Voziz\" appeared";
    ASSERT_TRUE (editor.has_value()) << "the window never showed the editor; screenshot in " << VOZIZ_SCREENSHOT_FILE;
    EXPECT_GE (image.getWidth(), 880);
    EXPECT_GE (image.getHeight(), 580);
    ASSERT_TRUE (hinted);
    EXPECT_EQ (hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ (hints.min_width, attributes.width);
    EXPECT_EQ (hints.max_width, attributes.width);
    EXPECT_EQ (hints.min_height, attributes.height);
    EXPECT_EQ (hints.max_height, attributes.height);

    // A few more points of the editor, relative to where it was found.
    const auto at = [&] (int x, int y) { return image.getPixelAt (editor->x + x, editor->y + y); };
    EXPECT_TRUE (colourNear (at (300, 480), Design::panelFill, 1));        // delay panel
    EXPECT_TRUE (colourNear (at (860, 42), juce::Colour (0xff0e1218), 1)); // version box
    EXPECT_TRUE (
        colourNear (at (440, 69), lerpColour (Design::accentViolet, Design::accent, (440.5f - 16.0f) / 848.0f), 3));
}
} // namespace
