#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The window's own zoom: the steps its menu offers and the user's choice, kept in a small
// settings file of the user's (never in a project, so every new window opens at it).
namespace WindowZoom
{
inline constexpr std::array<float, 5> steps { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };

// "Quorvane Voziz/window.settings" in the user's configuration folder.
juce::File settingsFile();

// The zoom the file holds: 1 when it is missing, unreadable or holds anything but a step.
float load (const juce::File& file);

// Keeps the zoom in the file, replacing it whole; false when it cannot be written.
bool save (const juce::File& file, float zoom);

// The step nearest to a zoom, or -1 when none is within a thousandth of it.
int stepIndexOf (float zoom) noexcept;

// The zoom menu: one item per step ("75 %" .. "200 %"), item ID = step index + 1, the current
// zoom ticked.
juce::PopupMenu makeMenu (float currentZoom);
} // namespace WindowZoom

// Holds the window at its one design size, whatever size the host or the window manager asks
// for. A size imposed on it is reported as the scale that would make the design fill it, so the
// window can zoom into a frame instead of laying itself out anew.
class DesignSizeConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    DesignSizeConstrainer (int designWidth, int designHeight);

    // Called with the ratio of an imposed size to the design size (the smaller of the two axes).
    std::function<void (float)> onImposedScale;

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;
    void applyBoundsToComponent (juce::Component&, juce::Rectangle<int> bounds) override;

private:
    int width, height;
    juce::Rectangle<int> requested;
};
