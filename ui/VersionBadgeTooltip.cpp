/*
 * Builds the version text once, at construction, and stores it as the component's tooltip.
 */
#include "ui/VersionBadgeTooltip.h"

#include "resources/BuildInfo.h"

VersionBadgeTooltip::VersionBadgeTooltip()
{
    setTooltip (tooltipText());
}

VersionBadgeTooltip::~VersionBadgeTooltip() = default;

juce::String VersionBadgeTooltip::tooltipText()
{
    // Starting from a juce::String makes each + append text.
    return juce::String ("Quorvane Voziz v") + BuildInfo::productVersion() + " (" + BuildInfo::buildId() + ")";
}
