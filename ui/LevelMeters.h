#pragma once

#include "engine/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>

// Where a level meter draws its parts, for a size, a displayed level, a held level and a side.
// The label box holds the meter's name and, when the meter is tall enough, its held peak in dB
// on a second line; the clip light sits past the bar's 0 dB end.
struct LevelMeterGeometry
{
    juce::Rectangle<float> labelBox, nameBox, valueBox, bar, fill, tip, hold, clipLight;
    bool showsFill = false, showsTip = false, showsHold = false, showsValue = false;
};

LevelMeterGeometry computeLevelMeterGeometry (float width, float height, float displayedLevel, float heldLevel,
                                              bool mirrored);

// What a level meter shows, from the sample peak of each of its ticks: the bar rises at once
// and falls smoothly, a hold line keeps the loudest peak for 1.5 s and then falls, and a clip
// light latches at 0 dBFS until cleared.
struct MeterBallistics
{
    static constexpr float floorDb = -72.0f;
    // Each falling step keeps this share of the displayed level and takes the rest from the new one.
    static constexpr float fallKeep = 0.86f;
    static constexpr float fallTake = 0.14f;
    // 1.5 s of 41 ms ticks, then 20 dB per second.
    static constexpr int holdTicks = 37;
    static constexpr float holdFallDb = 0.82f;

    // A sample peak on the meter's scale: 0 at -72 dBFS or below, 1 at 0 dBFS or above.
    static float levelOf (float peak) noexcept;
    static float levelOfDb (float db) noexcept;

    // The held peak as the label shows it: "-3.0", "0.0", "+1.5", "-inf".
    static juce::String peakText (float db);

    // One tick with the largest sample magnitude since the last one.
    void tick (float peak) noexcept;
    void clearClip() noexcept { clipped = false; }

    float displayed = 0.0f;                                 // bar, 0..1
    float heldDb = -std::numeric_limits<float>::infinity(); // hold line and label, dBFS
    int ticksHeld = 0;
    bool clipped = false;
};

// A horizontal "IN" or "OUT" bar of the sample peak of one of the processor's feeds, both
// channels before they are folded; a click clears its clip light. It repaints only when what it
// shows has changed.
class MasterMeters : public juce::Component, public juce::Timer
{
public:
    static constexpr int tickIntervalMs = 41;

    // channel 0 is the input meter, any other the output meter.
    MasterMeters (ScopeFifo& feed, int channel);
    ~MasterMeters() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;

    // Puts the label on the right and anchors the bar there.
    void setMirrored (bool shouldBeMirrored);

    float getDisplayedLevel() const noexcept { return ballistics.displayed; }
    float getHeldDb() const noexcept { return ballistics.heldDb; }
    bool isClipLit() const noexcept { return ballistics.clipped; }
    // Whether the last tick changed what the meter shows (and so repainted it).
    bool lastTickRepainted() const noexcept { return repaintedOnLastTick; }

private:
    // What a paint would show, to tell whether a tick changed it.
    struct Shown
    {
        float fillWidth = 0.0f, holdX = 0.0f;
        juce::String value;
        bool clipped = false;
        bool operator== (const Shown& o) const noexcept
        {
            return fillWidth == o.fillWidth && holdX == o.holdX && value == o.value && clipped == o.clipped;
        }
    };
    Shown shown() const;

    ScopeFifo& feed;
    int channel;
    MeterBallistics ballistics;
    Shown lastShown;
    bool mirrored = false, repaintedOnLastTick = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterMeters)
};

// The ducker's gain reduction as a bar from the left, 18 dB filling it, with its value in dB;
// it repaints only when those moved.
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
    // Whether the last tick changed what the meter shows (and so repainted it).
    bool lastTickRepainted() const noexcept { return repaintedOnLastTick; }

    // "GR" for next to no reduction, otherwise the whole dB, e.g. "-6dB".
    static juce::String readoutText (float reductionDb);

    // Width of the bar in a meter `width` wide, 0 when none is drawn.
    static float barWidth (float width, float reductionDb) noexcept;

private:
    void smoothingStep() noexcept;

    QuorvaneSpaceAudioProcessor& processor;
    float displayedReduction = 0.0f;
    float shownBar = 0.0f;
    juce::String shownText { "GR" };
    bool repaintedOnLastTick = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DuckingMeter)
};
