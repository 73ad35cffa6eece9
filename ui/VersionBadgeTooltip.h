#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An invisible component over the header's version box; hovering it shows the build's identity.
class VersionBadgeTooltip : public juce::Component, public juce::SettableTooltipClient
{
public:
    VersionBadgeTooltip();
    ~VersionBadgeTooltip() override;

    // "Quorvane Voziz v<version> (<build id>)".
    static juce::String tooltipText();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionBadgeTooltip)
};
