#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// Tells the window manager that the window holding `component` takes its present size only, so
// it offers no resizing or maximising. The framework's X11 windows lose these limits whenever
// they are moved or resized by the program; call again after each such change. Elsewhere the
// framework's own limits hold and this does nothing.
void holdWindowSize (juce::Component& component);

// The sizes, in device pixels, of the native window holding `component` and of the window it is
// embedded in, when it is embedded in one (a host's frame) and both can be read.
struct EmbeddedWindowSizes
{
    juce::Point<int> own, frame;
};
std::optional<EmbeddedWindowSizes> embeddedWindowSizes (juce::Component& component);

// Holds the window that holds a component at its size, again after every move, resize or
// showing of that window: the framework rewrites the limits each time.
class WindowSizeHold : private juce::ComponentListener, private juce::Timer
{
public:
    explicit WindowSizeHold (juce::Component& component);
    ~WindowSizeHold() override;

    // Follows the component's present window and holds it; call when the window or its size may
    // have changed.
    void update();

private:
    static constexpr int settleMs = 250;

    void hold();
    void timerCallback() override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component&) override;

    juce::Component& component;
    juce::Component::SafePointer<juce::Component> window;
};
