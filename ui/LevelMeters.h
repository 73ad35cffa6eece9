#pragma once

#include "engine/PluginProcessor.h"
#include "scope/SpaceScope.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Where a level meter draws its parts, for a size, a displayed level and a side.
struct LevelMeterGeometry
{
    juce::Rectangle<float> labelBox, bar, fill, tip;
    bool showsFill = false, showsTip = false;
};

LevelMeterGeometry computeLevelMeterGeometry (float width, float height, float displayedLevel, bool mirrored);

// A horizontal "IN" or "OUT" bar showing one of the scope's two levels: it rises at once and
// falls smoothly, one step per paint.
class MasterMeters : public juce::Component, public juce::Timer
{
public:
    static constexpr int tickIntervalMs = 41;
    // Each falling step keeps this share of the displayed level and takes the rest from the new one.
    static constexpr float fallKeep = 0.86f;
    static constexpr float fallTake = 0.14f;

    // channel 0 shows the input level, any other the output level.
    MasterMeters (SpaceScope& scope, int channel);
    ~MasterMeters() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // Puts the label on the right and anchors the bar there.
    void setMirrored (bool shouldBeMirrored);

    float getDisplayedLevel() const noexcept { return displayedLevel; }

private:
    SpaceScope& scope;
    int channel;
    float displayedLevel = 0.0f;
    bool mirrored = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterMeters)
};

// The ducker's gain reduction as a bar from the left, 18 dB filling it, with its value in dB.
class DuckingMeter : public juce::Component, public juce::Timer
{
public:
    static constexpr int tickIntervalMs = 41;
    static constexpr float fallKeep = 0.82f;
    static constexpr float fallTake = 0.18f;

    explicit DuckingMeter (QuorvaneSpaceAudioProcessor& processor);
    ~DuckingMeter() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    float getDisplayedReduction() const noexcept { return displayedReduction; }

    // "GR" for next to no reduction, otherwise the whole dB, e.g. "-6dB".
    static juce::String readoutText (float reductionDb);

    // Width of the bar in a meter `width` wide, 0 when none is drawn.
    static float barWidth (float width, float reductionDb) noexcept;

private:
    void smoothingStep() noexcept;

    QuorvaneSpaceAudioProcessor& processor;
    float displayedReduction = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DuckingMeter)
};
