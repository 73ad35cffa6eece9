#include "ScopeFixture.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/LevelMeters.h"
#include "ui/PixelCanvas.h"

#include <cmath>

using namespace ScopeTest;

namespace
{
using Rect = juce::Rectangle<float>;

class Meters : public ScopeFixture
{
protected:
    // Brings the scope's output level to `value`, by way of a sine of that display level.
    void setOutputLevel (float value)
    {
        const auto amplitude = value > 0.0f ? dbfs (-72.0f + 72.0f * value) : 0.0f;
        feed (processor.outputScopeFifo, 2048, binSine (64, amplitude));
        tick();
        ASSERT_NEAR (scope->getOutputMeterLevel(), value, 0.002f);
    }

    PixelCanvas paint (juce::Component& meter)
    {
        PixelCanvas canvas (meter.getWidth(), meter.getHeight(), 1.0f, Design::windowBackground);
        canvas.paint (meter);
        return canvas;
    }
};
} // namespace

TEST (LevelMeterGeometry, LabelBarFillAndTipForBothSides)
{
    struct Case
    {
        float width, height, level;
        bool mirrored;
        Rect label, bar;
        bool fill;
        Rect fillRect;
        bool tip;
        Rect tipRect;
    };
    const Case cases[] = {
        { 100, 12, 0.5f, false, { 0, 0, 22, 12 }, { 24, 0, 76, 12 }, true, { 25, 1, 36, 10 }, false, {} },
        { 100, 12, 0.5f, true, { 78, 0, 22, 12 }, { 0, 0, 76, 12 }, true, { 39, 1, 36, 10 }, false, {} },
        { 100,
          12,
          0.9f,
          false,
          { 0, 0, 22, 12 },
          { 24, 0, 76, 12 },
          true,
          { 25, 1, 66.4f, 10 },
          true,
          { 88.9f, 1, 2.5f, 10 } },
        { 100,
          12,
          0.9f,
          true,
          { 78, 0, 22, 12 },
          { 0, 0, 76, 12 },
          true,
          { 8.6f, 1, 66.4f, 10 },
          true,
          { 8.6f, 1, 2.5f, 10 } },
        { 100, 12, 0.88f, false, { 0, 0, 22, 12 }, { 24, 0, 76, 12 }, true, { 25, 1, 64.88f, 10 }, false, {} },
        { 100,
          12,
          1.7f,
          false,
          { 0, 0, 22, 12 },
          { 24, 0, 76, 12 },
          true,
          { 25, 1, 74, 10 },
          true,
          { 96.5f, 1, 2.5f, 10 } },
        { 100, 20, 0.5f, false, { 0, 4, 22, 12 }, { 24, 4, 76, 12 }, true, { 25, 5, 36, 10 }, false, {} },
        { 100, 12, 0.019f, false, { 0, 0, 22, 12 }, { 24, 0, 76, 12 }, false, {}, false, {} }, // 1.44 px
        { 100, 12, -0.5f, false, { 0, 0, 22, 12 }, { 24, 0, 76, 12 }, false, {}, false, {} },
    };
    const auto near = [] (Rect a, Rect b)
    {
        return std::abs (a.getX() - b.getX()) < 1e-3f && std::abs (a.getY() - b.getY()) < 1e-3f &&
               std::abs (a.getWidth() - b.getWidth()) < 1e-3f && std::abs (a.getHeight() - b.getHeight()) < 1e-3f;
    };
    for (const auto& c : cases)
    {
        const auto g = computeLevelMeterGeometry (c.width, c.height, c.level, c.mirrored);
        const auto name = juce::String (c.level) + (c.mirrored ? " mirrored" : "") + " h" + juce::String (c.height);
        EXPECT_TRUE (near (g.labelBox, c.label)) << name << ": " << g.labelBox.toString();
        EXPECT_TRUE (near (g.bar, c.bar)) << name << ": " << g.bar.toString();
        EXPECT_EQ (g.showsFill, c.fill) << name;
        if (c.fill)
        {
            EXPECT_TRUE (near (g.fill, c.fillRect)) << name << ": " << g.fill.toString();
        }
        EXPECT_EQ (g.showsTip, c.tip) << name;
        if (c.tip)
        {
            EXPECT_TRUE (near (g.tip, c.tipRect)) << name << ": " << g.tip.toString();
        }
    }
}

TEST_F (Meters, TheFillIsPaintedWhereTheGeometrySaysOnBothSides)
{
    setOutputLevel (0.5f);
    for (const auto mirrored : { false, true })
    {
        MasterMeters meter (*scope, 1);
        meter.stopTimer();
        meter.setSize (100, 12);
        meter.setMirrored (mirrored);
        const auto canvas = paint (meter);
        saveToGallery (canvas.image, mirrored ? "meter-out-mirrored" : "meter-out");

        // Fill (25, 1, 36, 10) or (39, 1, 36, 10); the rest of the bar is bare well.
        const auto dim = Design::accent.withAlpha ((juce::uint8) 0x73);
        const auto anchored = mirrored ? 73.0f : 26.0f, leading = mirrored ? 40.0f : 59.0f;
        const auto bareX = mirrored ? 30.0f : 70.0f;
        EXPECT_TRUE (colourNear (canvas.at (bareX, 6.0f), Design::wellFill)) << mirrored;
        EXPECT_TRUE (colourNear (canvas.at (anchored, 6.0f), composite (Design::wellFill, dim), 12)) << mirrored;
        EXPECT_TRUE (colourNear (canvas.at (leading, 6.0f), Design::accent, 12)) << mirrored;
        // No white tip at 0.5.
        EXPECT_LT (canvas.at (leading, 6.0f).getRed(), 40) << mirrored;
    }
}

TEST_F (Meters, TheHotTipShowsAboveTheThreshold)
{
    setOutputLevel (0.95f);
    MasterMeters meter (*scope, 1);
    meter.stopTimer();
    meter.setSize (100, 12);
    const auto canvas = paint (meter);
    // Inner fill ends at 25 + 0.95 x 76 - 2 = 95.2; the tip covers the last 2.5 pixels.
    EXPECT_GT (canvas.at (94.0f, 6.0f).getRed(), 150);
    EXPECT_LT (canvas.at (90.0f, 6.0f).getRed(), 40);
}

TEST_F (Meters, LevelRisesAtOnceAndFallsPerPaintEvenWhenTooSmallToDraw)
{
    setOutputLevel (1.0f);
    MasterMeters wide (*scope, 1), narrow (*scope, 1);
    MasterMeters input (*scope, 0);
    wide.setSize (100, 12);
    narrow.setSize (20, 12);
    input.setSize (100, 12);

    paint (wide);
    EXPECT_TRUE (paint (narrow).untouched());
    EXPECT_FLOAT_EQ (wide.getDisplayedLevel(), 1.0f);
    EXPECT_FLOAT_EQ (narrow.getDisplayedLevel(), 1.0f);
    paint (input);
    EXPECT_EQ (input.getDisplayedLevel(), 0.0f); // the input feed is silent

    // Falling to 0 keeps 0.86 per paint.
    setOutputLevel (0.0f);
    auto expected = 1.0f;
    for (int n = 1; n <= 10; ++n)
    {
        paint (wide);
        paint (narrow);
        expected *= 0.86f;
        ASSERT_NEAR (wide.getDisplayedLevel(), expected, 1e-5f) << n;
        ASSERT_NEAR (narrow.getDisplayedLevel(), expected, 1e-5f) << n;
    }

    // Falling to a level above 0 takes 0.14 of that level per paint.
    setOutputLevel (1.0f);
    paint (wide);
    setOutputLevel (0.5f);
    const auto level = scope->getOutputMeterLevel();
    for (const auto after : { 0.86f + 0.14f * level, 0.86f * (0.86f + 0.14f * level) + 0.14f * level })
    {
        paint (wide);
        ASSERT_NEAR (wide.getDisplayedLevel(), after, 1e-6f);
    }
    expected = wide.getDisplayedLevel();

    // The timer only repaints: without a paint the level stays.
    wide.timerCallback();
    EXPECT_NEAR (wide.getDisplayedLevel(), expected, 1e-5f);
}

TEST (DuckingMeterText, ReadoutAndBarWidth)
{
    struct Case
    {
        float db;
        const char* text;
        float width, bar;
    };
    const Case cases[] = {
        { 0.0f, "GR", 100, 0 },         { -0.03f, "GR", 100, 0 },        { -0.3f, "0dB", 62, 1 },
        { -0.3f, "0dB", 100, 1.6333f }, { -2.5f, "-2dB", 100, 13.611f }, { -6.0f, "-6dB", 100, 32.667f },
        { -18.0f, "-18dB", 100, 98 },   { -25.0f, "-25dB", 100, 98 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (DuckingMeter::readoutText (c.db), c.text) << c.db;
        EXPECT_NEAR (DuckingMeter::barWidth (c.width, c.db), c.bar, 1e-3f) << c.db << " in " << c.width;
    }
}

TEST_F (Meters, DuckingMeterJumpsToMoreReductionAndRecoversTwoStepsPerTick)
{
    DuckingMeter meter (processor);
    meter.stopTimer();
    meter.setSize (100, 12);

    const auto tickAndPaint = [&]
    {
        meter.timerCallback();
        return paint (meter);
    };

    processor.duckingGainReductionDb.store (-12.0f);
    tickAndPaint();
    EXPECT_FLOAT_EQ (meter.getDisplayedReduction(), -12.0f);

    processor.duckingGainReductionDb.store (0.0f);
    tickAndPaint();
    EXPECT_NEAR (meter.getDisplayedReduction(), -12.0f * 0.82f * 0.82f, 1e-4f);
    EXPECT_EQ (DuckingMeter::readoutText (meter.getDisplayedReduction()), "-8dB");

    // Recovering towards a lighter reduction takes 0.18 of it per step: from -12 towards -6.
    processor.duckingGainReductionDb.store (-12.0f);
    tickAndPaint();
    processor.duckingGainReductionDb.store (-6.0f);
    tickAndPaint();
    const auto oneStep = 0.82f * -12.0f + 0.18f * -6.0f;
    EXPECT_NEAR (meter.getDisplayedReduction(), 0.82f * oneStep + 0.18f * -6.0f, 1e-4f);

    // Too small to draw, its paint returns before the smoothing: only the tick's step counts.
    DuckingMeter small (processor);
    small.stopTimer();
    small.setSize (11, 12);
    processor.duckingGainReductionDb.store (-12.0f);
    small.timerCallback();
    processor.duckingGainReductionDb.store (0.0f);
    small.timerCallback();
    EXPECT_TRUE (paint (small).untouched());
    EXPECT_NEAR (small.getDisplayedReduction(), -12.0f * 0.82f, 1e-4f);

    // A nonsense reading does not stick.
    processor.duckingGainReductionDb.store (std::numeric_limits<float>::quiet_NaN());
    tickAndPaint();
    EXPECT_TRUE (std::isfinite (meter.getDisplayedReduction()));
}

TEST_F (Meters, DuckingBarGrowsFromTheLeftInTheWarmAccent)
{
    DuckingMeter meter (processor);
    meter.stopTimer();
    meter.setSize (100, 12);
    processor.duckingGainReductionDb.store (-9.0f);
    meter.timerCallback();
    const auto canvas = paint (meter);
    saveToGallery (canvas.image, "ducking-meter");

    // Bar (1, 1, 49, 10), its gradient from the warm accent at 0x73 to full.
    const auto alphaAt = [] (float x) { return (115.0f + 140.0f * (x - 1.0f) / 49.0f) / 255.0f; };
    EXPECT_TRUE (colourNear (canvas.at (10.0f, 6.0f),
                             composite (Design::wellFill, Design::accentWarm.withAlpha (alphaAt (10.5f))), 4));
    EXPECT_TRUE (colourNear (canvas.at (85.0f, 6.0f), Design::wellFill));

    // Too small: nothing drawn.
    meter.setSize (11, 12);
    EXPECT_TRUE (paint (meter).untouched());
}

TEST_F (Meters, TimersAndMouseInterception)
{
    // The scope analyses every 33 ms and takes its own clicks; the meters poll every 41 ms and
    // take none. (The fixture's scope has its timer stopped for hand ticks, so a fresh one.)
    SpaceScope fresh (processor);
    EXPECT_EQ (fresh.getTimerInterval(), 33);

    MasterMeters level (*scope, 0);
    DuckingMeter ducking (processor);
    EXPECT_EQ (level.getTimerInterval(), 41);
    EXPECT_EQ (ducking.getTimerInterval(), 41);
    for (juce::Component* c : { (juce::Component*) &level, (juce::Component*) &ducking })
    {
        bool self = true, children = true;
        c->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
    }

    bool self = false, children = false;
    fresh.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
}
