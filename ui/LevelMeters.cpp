/*
 * Draws the level bars and the gain reduction bar, each repainted by its own timer. MasterMeters
 * reads its level from the scope in paint, smooths it there and has computeLevelMeterGeometry
 * place the parts before drawing them. DuckingMeter loads the processor's reduction atomically and
 * smooths it in one shared step, run by both the timer and paint. Both meters jump to a stronger
 * reading and ease back from it.
 */
#include "ui/LevelMeters.h"

#include "ui/CustomLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float hotTipLevel = 0.88f;
constexpr float hotTipWidth = 2.5f;
constexpr float fullScaleReductionDb = 18.0f;

// Built on the first call and then reused by both meters, so the alpha variant is not made again
// for each paint.
const juce::Colour& wellOutline()
{
    static const auto colour = Palette::outline.withAlpha ((juce::uint8) 0xd9);
    return colour;
}
} // namespace

// Pure arithmetic on its arguments. At 100 x 20, level 0.5, not mirrored: the label is 22 x 12 at
// y 4, the bar runs from x 24 for 76, and the fill covers 38 of that, inset by one pixel to x 25,
// width 36. Mirrored, the bar starts at 0 and the fill at 39.
LevelMeterGeometry computeLevelMeterGeometry (float width, float height, float displayedLevel, bool mirrored)
{
    LevelMeterGeometry geometry;
    const auto lw = std::min (width, 22.0f);
    const auto lh = std::min (12.0f, height);
    const auto y0 = (height - lh) / 2.0f;
    const auto bw = std::max (0.0f, width - lw - 2.0f);

    geometry.labelBox =
        mirrored ? juce::Rectangle<float> { width - lw, y0, lw, lh } : juce::Rectangle<float> { 0.0f, y0, lw, lh };
    geometry.bar =
        mirrored ? juce::Rectangle<float> { 0.0f, y0, bw, lh } : juce::Rectangle<float> { lw + 2.0f, y0, bw, lh };

    const auto f = displayedLevel < 0.0f ? 0.0f : std::min (1.0f, displayedLevel);
    const auto fw = f * bw;
    geometry.showsFill = fw > 1.5f;
    // The fill and tip rectangles stay empty from here, so callers must test showsFill and
    // showsTip before using them.
    if (!geometry.showsFill)
        return geometry;

    const auto start = mirrored ? geometry.bar.getRight() - fw : geometry.bar.getX();
    geometry.fill = { start + 1.0f, y0 + 1.0f, std::max (0.0f, fw - 2.0f), std::max (0.0f, lh - 2.0f) };

    // The tip marks the moving end of the fill: its right end normally, its left end when
    // mirrored.
    geometry.showsTip = displayedLevel > hotTipLevel;
    if (geometry.showsTip)
        geometry.tip = mirrored ? geometry.fill.withWidth (hotTipWidth)
                                : geometry.fill.withTrimmedLeft (geometry.fill.getWidth() - hotTipWidth);
    return geometry;
}

MasterMeters::MasterMeters (SpaceScope& source, int meterChannel) : scope (source), channel (meterChannel)
{
    setInterceptsMouseClicks (false, false);
    startTimer (tickIntervalMs);
}

MasterMeters::~MasterMeters()
{
    stopTimer();
}

void MasterMeters::setMirrored (bool shouldBeMirrored)
{
    mirrored = shouldBeMirrored;
    repaint();
}

// Only asks for a repaint; the displayed level moves in paint, so it holds still while the meter
// is not being painted.
void MasterMeters::timerCallback()
{
    repaint();
}

void MasterMeters::paint (juce::Graphics& g)
{
    const auto level = channel == 0 ? scope.getInputMeterLevel() : scope.getOutputMeterLevel();
    // The two shares add up to 1, so a steady level is approached without overshoot. From 1.0 with
    // silence coming in, successive paints show 0.86, 0.74 and 0.64. This runs before the size
    // check, so a meter too small to draw keeps following.
    displayedLevel = level > displayedLevel ? level : fallKeep * displayedLevel + fallTake * level;

    if (getWidth() < 24 || getHeight() < 10)
        return;

    const auto geometry = computeLevelMeterGeometry ((float) getWidth(), (float) getHeight(), displayedLevel, mirrored);

    g.setColour (Palette::textMuted.withAlpha ((juce::uint8) 0xd9));
    g.setFont (makeFont (8.0f, 0.14f, juce::Font::bold));
    g.drawFittedText (channel == 0 ? "IN" : "OUT", geometry.labelBox.toNearestInt(),
                      mirrored ? juce::Justification::centredRight : juce::Justification::centredLeft, 1);

    g.setColour (Palette::wellFill);
    g.fillRoundedRectangle (geometry.bar, 2.0f);
    g.setColour (wellOutline());
    const auto& bar = geometry.bar;
    g.drawRoundedRectangle (bar.getX() + 0.5f, bar.getY() + 0.5f, std::max (0.0f, bar.getWidth() - 1.0f),
                            std::max (0.0f, bar.getHeight() - 1.0f), 2.0f, 1.0f);

    if (!geometry.showsFill)
        return;

    const auto colour = channel == 0 ? Palette::meterIn : Palette::accent;
    const auto& fill = geometry.fill;
    // The gradient starts faint at the anchored end and reaches full colour at the moving end, so
    // its direction flips with the mirroring.
    const auto anchoredX = mirrored ? fill.getRight() : fill.getX();
    const auto leadingX = mirrored ? fill.getX() : fill.getRight();
    g.setGradientFill (
        { colour.withAlpha ((juce::uint8) 0x73), anchoredX, fill.getY(), colour, leadingX, fill.getY(), false });
    g.fillRoundedRectangle (fill, 1.2f);

    if (geometry.showsTip)
    {
        g.setColour (Palette::white.withAlpha ((juce::uint8) 0xb2));
        g.fillRoundedRectangle (geometry.tip, 1.2f);
    }
}

DuckingMeter::DuckingMeter (QuorvaneSpaceAudioProcessor& owner) : processor (owner)
{
    setInterceptsMouseClicks (false, false);
    startTimer (tickIntervalMs);
}

DuckingMeter::~DuckingMeter()
{
    stopTimer();
}

void DuckingMeter::smoothingStep() noexcept
{
    const auto reduction = processor.duckingGainReductionDb.load (std::memory_order_relaxed);
    // A non-finite reading would stick in the smoothing for good.
    const auto g = std::isfinite (reduction) ? reduction : 0.0f;
    // Reductions are negative, so a smaller number means more ducking and is taken at once.
    // Recovery is gradual: from -10 with a reading of 0, the steps give -8.2, then about -6.7.
    displayedReduction = g < displayedReduction ? g : fallKeep * displayedReduction + fallTake * g;
}

void DuckingMeter::timerCallback()
{
    smoothingStep();
    repaint();
}

// -6.4 reads "-6dB". Values just past the threshold, such as -0.3, round to "0dB", while zero and
// positive values give "GR".
juce::String DuckingMeter::readoutText (float reductionDb)
{
    if (reductionDb < -0.05f)
        return juce::String (juce::roundToInt (reductionDb)) + "dB";
    return "GR";
}

// One pixel is left free on both sides. At width 74, -9 dB is half of full scale and gives 36. Up
// to 1% of full scale, 0.18 dB, no bar is drawn; above that it is at least one pixel wide.
float DuckingMeter::barWidth (float width, float reductionDb) noexcept
{
    const auto f = std::min (1.0f, std::abs (reductionDb) / fullScaleReductionDb);
    return f > 0.01f ? std::max (1.0f, (width - 2.0f) * f) : 0.0f;
}

void DuckingMeter::paint (juce::Graphics& g)
{
    const auto W = getWidth(), H = getHeight();
    if (W < 12 || H < 6)
        return;

    smoothingStep();

    const auto width = (float) W, height = (float) H;
    g.setColour (Palette::wellFill);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 2.0f);
    g.setColour (wellOutline());
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, width - 1.0f), std::max (0.0f, height - 1.0f), 2.0f, 1.0f);

    const auto bw = barWidth (width, displayedReduction);
    if (bw > 0.0f)
    {
        // The gradient spans the current bar rather than the whole meter, so the bar's right end
        // has the full colour at any length.
        g.setGradientFill ({ Palette::accentWarm.withAlpha ((juce::uint8) 0x73), 1.0f, 1.0f, Palette::accentWarm,
                             1.0f + bw, 1.0f, false });
        g.fillRoundedRectangle (1.0f, 1.0f, bw, std::max (0.0f, height - 2.0f), 1.2f);
    }

    g.setColour (Palette::textMuted.withAlpha ((juce::uint8) 0xe6));
    g.setFont (makeFont (7.0f, 0.04f, juce::Font::bold));
    g.drawFittedText (readoutText (displayedReduction), { 0, 0, W, H }, juce::Justification::centred, 1, 0.75f);
}
