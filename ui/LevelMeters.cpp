/*
 * Turns peak levels and the ducking gain reduction into small bar meters. On each timer tick a
 * meter takes a fresh reading, moves its ballistics, and asks for a repaint only if what it would
 * draw has changed; painting itself changes no state. The level meter's layout comes from one pure
 * function used both by that comparison and by paint, so the two must keep passing it the same
 * inputs. Bars rise at once and fall gradually, and the clip light stays lit until a click.
 */
#include "ui/LevelMeters.h"

#include "ui/CustomLookAndFeel.h"
#include "ui/TextStyles.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// A position along the decibel scale, not an amplitude.
constexpr float hotTipLevel = 0.88f;
constexpr float hotTipWidth = 2.5f;
constexpr float fullScaleReductionDb = 18.0f;
constexpr float labelWidth = 32.0f, labelGap = 2.0f, rowHeight = 12.0f;
constexpr float clipWidth = 6.0f, clipGap = 2.0f, holdWidth = 1.5f;

// -inf for silence, +inf for an overload that is not a number.
float decibelsOf (float magnitude) noexcept
{
    // Written as a negated comparison because a comparison with NaN is false; NaN and infinity
    // both end up here. An ordinary 0.5 gives about -6 dB.
    if (!(magnitude <= std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::infinity();
    if (magnitude <= 0.0f)
        return -std::numeric_limits<float>::infinity();
    return 20.0f * std::log10 (magnitude);
}

const juce::Colour& wellOutline()
{
    static const auto colour = Palette::outline.withAlpha ((juce::uint8) 0xd9);
    return colour;
}
} // namespace

LevelMeterGeometry computeLevelMeterGeometry (float width, float height, float displayedLevel, float heldLevel,
                                              bool mirrored)
{
    LevelMeterGeometry geometry;
    const auto lw = std::min (width, labelWidth);
    const auto lh = std::min (rowHeight, height);
    const auto y0 = (height - lh) / 2.0f;
    // The clip light and its gap claim up to 8 pixels before the bar gets what is left. At 200
    // wide the label takes 32, its gap 2 and the light 8, leaving a bar of 158 from x 34 to 192.
    // At 40 wide the light's 6 pixels use up the rest and the bar is empty.
    const auto reserve = std::min (clipWidth + clipGap, std::max (0.0f, width - lw - labelGap));
    const auto bw = std::max (0.0f, width - lw - labelGap - reserve);
    const auto labelX = mirrored ? width - lw : 0.0f;

    // Two text rows need 26 pixels of height; below that the name alone is shown, level with the
    // bar.
    geometry.showsValue = height >= 2.0f * rowHeight + 2.0f;
    if (geometry.showsValue)
    {
        geometry.labelBox = { labelX, (height - 2.0f * rowHeight) / 2.0f, lw, 2.0f * rowHeight };
        auto rows = geometry.labelBox;
        geometry.nameBox = rows.removeFromTop (rowHeight);
        geometry.valueBox = rows;
    }
    else
    {
        geometry.labelBox = { labelX, y0, lw, lh };
        geometry.nameBox = geometry.labelBox;
    }

    const auto barX = mirrored ? reserve : lw + labelGap;
    geometry.bar = { barX, y0, bw, lh };
    const auto lightWidth = std::max (0.0f, reserve - clipGap);
    geometry.clipLight = { mirrored ? 0.0f : barX + bw + clipGap, y0, lightWidth, lh };

    const auto span = [bw] (float level) { return (level < 0.0f ? 0.0f : std::min (1.0f, level)) * bw; };
    const auto& bar = geometry.bar;
    const auto fw = span (displayedLevel);
    // The fill is inset by a pixel on every side to leave the outline visible, so shorter spans
    // have nothing to show. In a bar of 158 starting at 34, level 0.5 spans 79 and fills from 35
    // to 112.
    geometry.showsFill = fw > 1.5f;
    if (geometry.showsFill)
    {
        // A mirrored bar is anchored at its right end and grows to the left, so its tip lies at
        // the fill's left edge.
        const auto start = mirrored ? bar.getRight() - fw : bar.getX();
        geometry.fill = { start + 1.0f, y0 + 1.0f, std::max (0.0f, fw - 2.0f), std::max (0.0f, lh - 2.0f) };

        geometry.showsTip = displayedLevel > hotTipLevel;
        if (geometry.showsTip)
            geometry.tip = mirrored ? geometry.fill.withWidth (hotTipWidth)
                                    : geometry.fill.withTrimmedLeft (geometry.fill.getWidth() - hotTipWidth);
    }

    // The hold line ends where a fill of the held level would.
    const auto hw = span (heldLevel);
    geometry.showsHold = hw > 1.5f;
    if (geometry.showsHold)
    {
        // The line's outer edge meets the fill's end: for the same 79 pixel span it runs from
        // 110.5 to 112. The maximum keeps it off the left outline at very low levels.
        const auto x =
            mirrored ? bar.getRight() - hw + 1.0f : std::max (bar.getX() + 1.0f, bar.getX() + hw - 1.0f - holdWidth);
        geometry.hold = { x, y0 + 1.0f, holdWidth, std::max (0.0f, lh - 2.0f) };
    }
    return geometry;
}

float MeterBallistics::levelOfDb (float db) noexcept
{
    // Linear in decibels: floorDb maps to 0, half of it to 0.5 and 0 dB to 1. The limits also turn
    // the infinities from decibelsOf into an empty or a full bar.
    return juce::jlimit (0.0f, 1.0f, (db - floorDb) / -floorDb);
}

float MeterBallistics::levelOf (float peak) noexcept
{
    return levelOfDb (decibelsOf (peak));
}

juce::String MeterBallistics::peakText (float db)
{
    if (!std::isfinite (db))
        return db > 0.0f ? "+inf" : "-inf";
    // Rounding to tenths before choosing the sign avoids "-0.0": -0.04 becomes "0.0", while 3.2
    // reads "+3.2".
    const auto tenths = juce::roundToInt (db * 10.0f);
    if (tenths == 0)
        return "0.0";
    return (tenths > 0 ? "+" : "") + juce::String ((double) tenths / 10.0, 1);
}

void MeterBallistics::tick (float peak) noexcept
{
    const auto db = decibelsOf (peak);
    const auto level = levelOfDb (db);
    displayed = level > displayed ? level : fallKeep * displayed + fallTake * level;

    // Latches at exactly full scale too, and the negated form makes NaN count as a clip.
    clipped = clipped || !(peak < 1.0f);

    // An equal peak restarts the hold time as well. After holdTicks quieter ticks the held value
    // drops by holdFallDb a tick; an infinite one cannot be lowered by subtraction, so it jumps to
    // the current reading.
    if (db >= heldDb)
    {
        heldDb = db;
        ticksHeld = 0;
    }
    else if (ticksHeld < holdTicks)
        ++ticksHeld;
    else
        // Once below the scale it shows what arrives, down to "-inf" for silence.
        heldDb = !std::isfinite (heldDb) || heldDb - holdFallDb < floorDb ? db : heldDb - holdFallDb;
}

MasterMeters::MasterMeters (ScopeFifo& source, int meterChannel) : feed (source), channel (meterChannel)
{
    setInterceptsMouseClicks (true, false);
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

MasterMeters::Shown MasterMeters::shown() const
{
    const auto geometry = computeLevelMeterGeometry ((float) getWidth(), (float) getHeight(), ballistics.displayed,
                                                     MeterBallistics::levelOfDb (ballistics.heldDb), mirrored);
    // Reduces the meter to what is visible, with -1 for a part that is not drawn. Ballistics that
    // move without altering these values cost no repaint.
    return { geometry.showsFill ? geometry.fill.getWidth() : -1.0f, geometry.showsHold ? geometry.hold.getX() : -1.0f,
             geometry.showsValue ? MeterBallistics::peakText (ballistics.heldDb) : juce::String(), ballistics.clipped };
}

void MasterMeters::timerCallback()
{
    ballistics.tick (feed.takePeak());
    const auto now = shown();
    repaintedOnLastTick = !(now == lastShown);
    if (!repaintedOnLastTick)
        return;
    lastShown = now;
    repaint();
}

void MasterMeters::mouseDown (const juce::MouseEvent&)
{
    if (!ballistics.clipped)
        return;
    ballistics.clearClip();
    // Brings the record up to date with the cleared light, so the next tick does not repaint for
    // this same change.
    lastShown = shown();
    repaint();
}

void MasterMeters::paint (juce::Graphics& g)
{
    if (getWidth() < 24 || getHeight() < 10)
        return;

    const auto geometry = computeLevelMeterGeometry ((float) getWidth(), (float) getHeight(), ballistics.displayed,
                                                     MeterBallistics::levelOfDb (ballistics.heldDb), mirrored);
    const auto justification = mirrored ? juce::Justification::centredRight : juce::Justification::centredLeft;

    // Full textMuted: 5:1 on the panel.
    g.setColour (Palette::textMuted);
    g.setFont (TextStyles::meterName.font());
    g.drawFittedText (channel == 0 ? "IN" : "OUT", geometry.nameBox.toNearestInt(), justification, 1);
    if (geometry.showsValue)
    {
        g.setColour (Palette::textPrimary.withAlpha ((juce::uint8) 0xcc));
        g.setFont (TextStyles::meterPeak.font());
        g.drawFittedText (MeterBallistics::peakText (ballistics.heldDb), geometry.valueBox.toNearestInt(),
                          justification, 1, 0.8f);
    }

    const auto drawWell = [&g] (juce::Rectangle<float> area)
    {
        g.setColour (Palette::wellFill);
        g.fillRoundedRectangle (area, 2.0f);
        g.setColour (wellOutline());
        // The half-pixel inset puts the one-pixel stroke on whole pixels.
        g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, std::max (0.0f, area.getWidth() - 1.0f),
                                std::max (0.0f, area.getHeight() - 1.0f), 2.0f, 1.0f);
    };
    drawWell (geometry.bar);

    if (!geometry.clipLight.isEmpty())
    {
        drawWell (geometry.clipLight);
        if (ballistics.clipped)
        {
            g.setColour (Palette::clipLight);
            g.fillRoundedRectangle (geometry.clipLight.reduced (1.0f), 1.2f);
        }
    }

    const auto colour = channel == 0 ? Palette::meterIn : Palette::accent;
    if (geometry.showsFill)
    {
        const auto& fill = geometry.fill;
        // The gradient runs from the anchored end, at about 45 percent opacity, to full colour at
        // the moving end, so mirroring swaps the two.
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

    if (geometry.showsHold)
    {
        g.setColour (Palette::textPrimary.withAlpha ((juce::uint8) 0xcc));
        g.fillRect (geometry.hold);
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
    // Relaxed order is enough because this single number is read on its own, with no other data
    // depending on it.
    const auto reduction = processor.duckingGainReductionDb.load (std::memory_order_relaxed);
    // A non-finite reading would stick in the smoothing for good.
    const auto g = std::isfinite (reduction) ? reduction : 0.0f;
    // Reductions are negative decibels, so a smaller number is a deeper one and is taken at once;
    // recovery towards zero is gradual.
    displayedReduction = g < displayedReduction ? g : fallKeep * displayedReduction + fallTake * g;
}

void DuckingMeter::timerCallback()
{
    // Two steps a tick, the ballistics the meter has had at one paint per tick; painting only
    // draws, so it repaints only when the bar or its value moved.
    smoothingStep();
    smoothingStep();
    const auto bar = barWidth ((float) getWidth(), displayedReduction);
    const auto text = readoutText (displayedReduction);
    // Compares the drawn width and text rather than the smoothed value, whose long tail towards
    // zero would otherwise keep causing repaints.
    repaintedOnLastTick = bar != shownBar || text != shownText;
    if (!repaintedOnLastTick)
        return;
    shownBar = bar;
    shownText = text;
    repaint();
}

juce::String DuckingMeter::readoutText (float reductionDb)
{
    if (reductionDb < -0.05f)
        return juce::String (juce::roundToInt (reductionDb)) + "dB";
    return "GR";
}

float DuckingMeter::barWidth (float width, float reductionDb) noexcept
{
    // At 102 pixels wide, -9 dB gives half of the inner 100, so 50; from -18 dB on the bar is
    // full. Up to about 0.18 dB, one percent of the scale, there is no bar.
    const auto f = std::min (1.0f, std::abs (reductionDb) / fullScaleReductionDb);
    return f > 0.01f ? std::max (1.0f, (width - 2.0f) * f) : 0.0f;
}

void DuckingMeter::paint (juce::Graphics& g)
{
    const auto W = getWidth(), H = getHeight();
    if (W < 12 || H < 6)
        return;

    const auto width = (float) W, height = (float) H;
    g.setColour (Palette::wellFill);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 2.0f);
    g.setColour (wellOutline());
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, width - 1.0f), std::max (0.0f, height - 1.0f), 2.0f, 1.0f);

    const auto bw = barWidth (width, displayedReduction);
    if (bw > 0.0f)
    {
        g.setGradientFill ({ Palette::accentWarm.withAlpha ((juce::uint8) 0x73), 1.0f, 1.0f, Palette::accentWarm,
                             1.0f + bw, 1.0f, false });
        g.fillRoundedRectangle (1.0f, 1.0f, bw, std::max (0.0f, height - 2.0f), 1.2f);
    }

    // Beside the bar the text is light on the well; over it, dark on the orange, which a light
    // text would not stand out from.
    const auto text = readoutText (displayedReduction);
    // The same text is laid out twice in the same box under two clips that meet at the bar's end,
    // so a letter crossing that edge changes colour within itself. Clipping by a path keeps the
    // fractional edge, which an integer rectangle would round, and the saved state removes the
    // first clip before the second pass.
    const auto drawText = [&] (juce::Colour colour, juce::Rectangle<float> clip)
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path area;
        area.addRectangle (clip);
        g.reduceClipRegion (area);
        g.setColour (colour);
        g.setFont (TextStyles::duckingReadout.font());
        g.drawFittedText (text, { 0, 0, W, H }, juce::Justification::centred, 1, 0.75f);
    };
    drawText (Palette::textMuted.withAlpha ((juce::uint8) 0xe6), { 1.0f + bw, 0.0f, width - 1.0f - bw, height });
    if (bw > 0.0f)
        drawText (Palette::wellFill, { 0.0f, 0.0f, 1.0f + bw, height });
}
