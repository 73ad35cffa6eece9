/*
 * Pins an X11 window to its current size through its size hints, and reads the sizes of an
 * embedded window and its parent. Both functions use Xlib entry points looked up at run time and a
 * display connection opened and closed within the call; on other platforms they have no effect or
 * give no sizes. WindowSizeHold repeats the pinning: update() chooses the top-level window to
 * listen to, and that window's callbacks and a one-shot timer apply the hints again.
 */
#include "editor/WindowSizeHints.h"

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>

// After everything else: Xlib's macros (None, Bool, Status) would clash with names there.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// The few Xlib calls needed, from the library the framework has loaded already: the plug-in
// gains no link to it.
struct Xlib
{
    // decltype takes only the type from Xlib's header; the function itself is not referenced, so
    // the linker needs no symbol for it.
    decltype (&XOpenDisplay) openDisplay = nullptr;
    decltype (&XCloseDisplay) closeDisplay = nullptr;
    decltype (&XGetWindowAttributes) getWindowAttributes = nullptr;
    decltype (&XAllocSizeHints) allocSizeHints = nullptr;
    decltype (&XGetWMNormalHints) getNormalHints = nullptr;
    decltype (&XSetWMNormalHints) setNormalHints = nullptr;
    decltype (&XFree) free = nullptr;
    decltype (&XQueryTree) queryTree = nullptr;

    bool isComplete() const
    {
        // All or nothing: dlsym gives null for a name it cannot find, and one null makes both
        // public functions return early.
        return openDisplay != nullptr && closeDisplay != nullptr && getWindowAttributes != nullptr &&
               allocSizeHints != nullptr && getNormalHints != nullptr && setNormalHints != nullptr && free != nullptr &&
               queryTree != nullptr;
    }

    static const Xlib& get()
    {
        // The lookup runs once, on first use, and its result is kept for the life of the process,
        // even when it found nothing.
        static const Xlib xlib = []
        {
            Xlib found;
            // RTLD_NOLOAD gives a handle only if the library is already in the process; otherwise
            // the pointers stay null.
            if (auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
            {
                // `function` is a reference to one of the pointers, so the reference must be
                // stripped to get a type that dlsym's result can be cast to.
                const auto bind = [library] (auto& function, const char* name)
                { function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (dlsym (library, name)); };
                bind (found.openDisplay, "XOpenDisplay");
                bind (found.closeDisplay, "XCloseDisplay");
                bind (found.getWindowAttributes, "XGetWindowAttributes");
                bind (found.allocSizeHints, "XAllocSizeHints");
                bind (found.getNormalHints, "XGetWMNormalHints");
                bind (found.setNormalHints, "XSetWMNormalHints");
                bind (found.free, "XFree");
                bind (found.queryTree, "XQueryTree");
            }
            return found;
        }();
        return xlib;
    }
};
} // namespace

void holdWindowSize (juce::Component& component)
{
    auto* peer = component.getPeer();
    const auto& x = Xlib::get();
    if (peer == nullptr || !x.isComplete())
        return;

    auto* display = x.openDisplay (nullptr);
    if (display == nullptr)
        return;

    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    XWindowAttributes attributes {};
    if (auto* hints = x.allocSizeHints(); hints != nullptr)
    {
        if (x.getWindowAttributes (display, window, &attributes) != 0)
        {
            long supplied = 0;
            // The present hints are read first and the flags below are added to them, so hints
            // already set, such as a position, survive. With none to read, the structure is still
            // zeroed from its allocation.
            x.getNormalHints (display, window, hints, &supplied);
            hints->flags |= PMinSize | PMaxSize;
            // Equal limits leave no room to resize: a 900 x 600 window gets 900 x 600 as both
            // minimum and maximum.
            hints->min_width = hints->max_width = attributes.width;
            hints->min_height = hints->max_height = attributes.height;
            x.setNormalHints (display, window, hints);
        }
        x.free (hints);
    }
    // Closing also sends the hint change, which Xlib may still hold in its output buffer.
    x.closeDisplay (display);
}

std::optional<EmbeddedWindowSizes> embeddedWindowSizes (juce::Component& component)
{
    auto* peer = component.getPeer();
    const auto& x = Xlib::get();
    if (peer == nullptr || !x.isComplete())
        return {};

    auto* display = x.openDisplay (nullptr);
    if (display == nullptr)
        return {};

    std::optional<EmbeddedWindowSizes> sizes;
    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    XWindowAttributes own {}, frame {};
    if (x.queryTree (display, window, &root, &parent, &children, &count) != 0)
    {
        // A parent that is the root window means the window is not embedded, so `sizes` stays
        // empty, as it does when either size cannot be read.
        if (parent != 0 && parent != root && x.getWindowAttributes (display, window, &own) != 0 &&
            x.getWindowAttributes (display, parent, &frame) != 0)
            sizes = EmbeddedWindowSizes { { own.width, own.height }, { frame.width, frame.height } };
        // Xlib allocates the child list even though only the parent is wanted here, and the caller
        // must free it.
        if (children != nullptr)
            x.free (children);
    }
    x.closeDisplay (display);
    return sizes;
}
#else
void holdWindowSize (juce::Component&) {}

std::optional<EmbeddedWindowSizes> embeddedWindowSizes (juce::Component&)
{
    return {};
}
#endif

WindowSizeHold::WindowSizeHold (juce::Component& watched) : component (watched) {}

WindowSizeHold::~WindowSizeHold()
{
    stopTimer();
    if (window != nullptr)
        window->removeComponentListener (this);
}

void WindowSizeHold::update()
{
    auto* top = component.getTopLevelComponent();
    // `window` turns null by itself when its component is deleted, so a dead window is never
    // touched. Comparing first keeps the listener registered with one window at a time.
    if (top != window.getComponent())
    {
        if (window != nullptr)
            window->removeComponentListener (this);
        window = top;
        if (top != nullptr)
            top->addComponentListener (this);
    }
    // Runs even when the window is the same, since its size may have changed.
    hold();
}

void WindowSizeHold::hold()
{
    if (window == nullptr)
        return;
    holdWindowSize (*window);
    // The framework rewrites the limits once more while it places a new or resized window, after
    // the last callback it gives: a second pass a moment later outlasts that.
    startTimer (settleMs);
}

void WindowSizeHold::timerCallback()
{
    // Makes the timer one-shot. The next call goes to holdWindowSize() and not to hold(), which
    // would start the timer again and repeat every 250 ms.
    stopTimer();
    if (window != nullptr)
        holdWindowSize (*window);
}

void WindowSizeHold::componentMovedOrResized (juce::Component&, bool, bool)
{
    hold();
}

void WindowSizeHold::componentVisibilityChanged (juce::Component&)
{
    hold();
}
