/*
 * Keeps a zoom choice in a settings file and holds a component at its design size. Both load() and
 * save() go through stepIndexOf(), so only a listed step is accepted. In the constrainer,
 * checkBounds() must run before applyBoundsToComponent(): it records the requested size from which
 * the second derives the reported scale.
 */
#include "editor/WindowZoom.h"

#include <cmath>

namespace
{
const juce::Identifier settingsTag ("VOZIZ_WINDOW"), zoomAttribute ("zoom");
} // namespace

namespace WindowZoom
{
juce::File settingsFile()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#if JUCE_LINUX || JUCE_BSD
    // The framework looks only at the default place; the variable names the user's own.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // An unset, empty or relative value is ignored and the default folder stays.
    if (juce::File::isAbsolutePath (configHome))
        folder = juce::File (configHome);
#endif
    return folder.getChildFile ("Quorvane Voziz").getChildFile ("window.settings");
}

int stepIndexOf (float zoom) noexcept
{
    // The tolerance absorbs float rounding: 1.2504 gives index 2, while 1.3 gives -1.
    for (size_t i = 0; i < steps.size(); ++i)
        if (std::abs (zoom - steps[i]) < 0.001f)
            return (int) i;
    return -1;
}

juce::PopupMenu makeMenu (float currentZoom)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("WINDOW ZOOM");
    const auto current = stepIndexOf (currentZoom);
    // IDs start at 1 because a popup menu returns 0 when it is dismissed without a choice. With
    // `current` at -1 no item is ticked.
    for (size_t i = 0; i < steps.size(); ++i)
        menu.addItem ((int) i + 1, juce::String (juce::roundToInt (steps[i] * 100.0f)) + " %", true,
                      (int) i == current);
    return menu;
}

float load (const juce::File& file)
{
    // A settings file is a few dozen bytes; anything large is not one.
    if (!file.existsAsFile() || file.getSize() > 4096)
        return 1.0f;

    const auto xml = juce::parseXML (file);
    if (xml == nullptr || !xml->hasTagName (settingsTag.toString()) || !xml->hasAttribute (zoomAttribute.toString()))
        return 1.0f;

    const auto text = xml->getStringAttribute (zoomAttribute.toString()).trim();
    // The float parser would accept a leading number and ignore what follows, so "1.5x" is turned
    // away here.
    if (!text.containsOnly ("0123456789."))
        return 1.0f;
    const auto index = stepIndexOf (text.getFloatValue());
    // Returns the table's own value, not the parsed one, so callers get an exact step.
    return index < 0 ? 1.0f : steps[(size_t) index];
}

bool save (const juce::File& file, float zoom)
{
    const auto index = stepIndexOf (zoom);
    if (index < 0 || !file.getParentDirectory().createDirectory())
        return false;

    juce::XmlElement xml (settingsTag);
    // Two decimals write each present step exactly; a finer step would need more to be found again
    // by load().
    xml.setAttribute (zoomAttribute, juce::String (steps[(size_t) index], 2));

    // Written beside the old file and moved over it, so a failed write leaves the old one.
    juce::TemporaryFile temporary (file);
    return xml.writeTo (temporary.getFile()) && temporary.overwriteTargetFileWithTemporary();
}
} // namespace WindowZoom

DesignSizeConstrainer::DesignSizeConstrainer (int designWidth, int designHeight) :
    width (designWidth), height (designHeight)
{
    setSizeLimits (width, height, width, height);
    setFixedAspectRatio ((double) width / (double) height);
}

void DesignSizeConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                         const juce::Rectangle<int>& limits, bool isStretchingTop,
                                         bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    // Must be saved before the base class call, which forces `bounds` to the design size.
    requested = bounds;
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);
}

void DesignSizeConstrainer::applyBoundsToComponent (juce::Component& component, juce::Rectangle<int> bounds)
{
    component.setBounds (bounds.withSize (width, height));
    // Nothing is reported before a size has been recorded, or when the design size itself was
    // asked for.
    if (onImposedScale == nullptr || requested.isEmpty() ||
        (requested.getWidth() == width && requested.getHeight() == height))
        return;
    // The smaller ratio keeps the whole design visible: for a 1000 x 600 design, a request of 1500
    // x 750 gives 1.5 and 1.25, so 1.25 is reported.
    onImposedScale (
        std::min ((float) requested.getWidth() / (float) width, (float) requested.getHeight() / (float) height));
}
