#include "ScopeFixture.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/LevelMeters.h"
#include "ui/MouseEvents.h"
#include "ui/PixelCanvas.h"

#include <cmath>

using namespace ScopeTest;

namespace
{
using Rect = juce::Rectangle<float>;

// The meters at their size in the window: a 32-pixel label box, a 2-pixel gap, the bar, a
// 2-pixel gap and the 6-pixel clip light; the bar and the light 12 high in the middle.
constexpr float meterWidth = 175.0f, meterHeight = 50.0f;
const Rect editorBar { 34, 19, 133, 12 }, editorBarMirrored { 8, 19, 133, 12 };

// A stereo block whose sample peak lies on the left channel only, and whose right channel
// cancels the left one out when the two are folded.
juce::AudioBuffer<float> peakNoise (float peak, int numSamples = 1600)
{
    juce::AudioBuffer<float> block (2, numSamples);
    juce::Random random (7);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = peak * 0.9f * (2.0f * random.nextFloat() - 1.0f);
        block.setSample (0, i, x);
        block.setSample (1, i, -x);
    }
    block.setSample (0, numSamples / 2, -peak);
    block.setSample (1, numSamples / 2, peak * 0.1f);
    return block;
}

class Meters : public ScopeFixture
{
protected:
    std::unique_ptr<MasterMeters> makeMeter (bool mirrored = false)
    {
        auto meter = std::make_unique<MasterMeters> (processor.outputScopeFifo, 1);
        meter->stopTimer();
        meter->setSize ((int) meterWidth, (int) meterHeight);
        meter->setMirrored (mirrored);
        return meter;
    }

    void tickWith (MasterMeters& meter, const juce::AudioBuffer<float>& block)
    {
        processor.outputScopeFifo.write (block);
        meter.timerCallback();
    }

    void tickWithSine (MasterMeters& meter, float amplitude)
    {
        juce::AudioBuffer<float> block (1, 2048);
        for (int i = 0; i < 2048; ++i)
            block.setSample (0, i, binSine (64, amplitude) (i));
        tickWith (meter, block);
    }

    void tickSilent (MasterMeters& meter, int times = 1)
    {
        juce::AudioBuffer<float> silence (2, 256);
        silence.clear();
        for (int i = 0; i < times; ++i)
            tickWith (meter, silence);
    }

    PixelCanvas paint (juce::Component& meter, float scale = 1.0f)
    {
        PixelCanvas canvas (meter.getWidth(), meter.getHeight(), scale, Design::windowBackground);
        canvas.paint (meter);
        return canvas;
    }
};
} // namespace

TEST (LevelMeterGeometry, LabelBarFillHoldAndClipLightForBothSides)
{
    struct Case
    {
        float width, height, level, held;
        bool mirrored;
        Rect name, value, bar, fill, hold, light;
        bool value_, fill_, tip, hold_;
    };
    const Case cases[] = {
        // The window's size: two label rows around the bar's middle.
        { 175,
          50,
          0.5f,
          0.75f,
          false,
          { 0, 13, 32, 12 },
          { 0, 25, 32, 12 },
          editorBar,
          { 35, 20, 64.5f, 10 },
          { 131.25f, 20, 1.5f, 10 },
          { 169, 19, 6, 12 },
          true,
          true,
          false,
          true },
        { 175,
          50,
          0.5f,
          0.75f,
          true,
          { 143, 13, 32, 12 },
          { 143, 25, 32, 12 },
          editorBarMirrored,
          { 75.5f, 20, 64.5f, 10 },
          { 42.25f, 20, 1.5f, 10 },
          { 0, 19, 6, 12 },
          true,
          true,
          false,
          true },
        // Full scale: the fill spans the bar, the tip and the hold line sit at its end.
        { 175,
          50,
          1.0f,
          1.0f,
          false,
          { 0, 13, 32, 12 },
          { 0, 25, 32, 12 },
          editorBar,
          { 35, 20, 131, 10 },
          { 164.5f, 20, 1.5f, 10 },
          { 169, 19, 6, 12 },
          true,
          true,
          true,
          true },
        // Too low for two rows: the name alone, in the bar's row.
        { 100,
          12,
          0.5f,
          0.0f,
          false,
          { 0, 0, 32, 12 },
          {},
          { 34, 0, 58, 12 },
          { 35, 1, 27, 10 },
          {},
          { 94, 0, 6, 12 },
          false,
          true,
          false,
          false },
        { 100,
          12,
          0.02f,
          0.02f,
          false,
          { 0, 0, 32, 12 },
          {},
          { 34, 0, 58, 12 },
          {},
          {},
          { 94, 0, 6, 12 },
          false,
          false,
          false,
          false }, // 1.16 px: nothing drawn
        { 100,
          12,
          -0.5f,
          1.7f,
          false,
          { 0, 0, 32, 12 },
          {},
          { 34, 0, 58, 12 },
          {},
          { 89.5f, 1, 1.5f, 10 },
          { 94, 0, 6, 12 },
          false,
          false,
          false,
          true },
    };
    const auto near = [] (Rect a, Rect b)
    {
        return std::abs (a.getX() - b.getX()) < 1e-3f && std::abs (a.getY() - b.getY()) < 1e-3f &&
               std::abs (a.getWidth() - b.getWidth()) < 1e-3f && std::abs (a.getHeight() - b.getHeight()) < 1e-3f;
    };
    for (const auto& c : cases)
    {
        const auto g = computeLevelMeterGeometry (c.width, c.height, c.level, c.held, c.mirrored);
        const auto name = juce::String (c.width) + "x" + juce::String (c.height) + " " + juce::String (c.level) +
                          (c.mirrored ? " mirrored" : "");
        EXPECT_TRUE (near (g.nameBox, c.name)) << name << ": " << g.nameBox.toString();
        EXPECT_TRUE (near (g.bar, c.bar)) << name << ": " << g.bar.toString();
        EXPECT_TRUE (near (g.clipLight, c.light)) << name << ": " << g.clipLight.toString();
        EXPECT_EQ (g.showsValue, c.value_) << name;
        if (c.value_)
        {
            EXPECT_TRUE (near (g.valueBox, c.value)) << name << ": " << g.valueBox.toString();
        }
        EXPECT_EQ (g.showsFill, c.fill_) << name;
        if (c.fill_)
        {
            EXPECT_TRUE (near (g.fill, c.fill)) << name << ": " << g.fill.toString();
        }
        EXPECT_EQ (g.showsTip, c.tip) << name;
        EXPECT_EQ (g.showsHold, c.hold_) << name;
        if (c.hold_)
        {
            EXPECT_TRUE (near (g.hold, c.hold)) << name << ": " << g.hold.toString();
        }
    }
}

TEST (MeterBallistics, ScaleAndPeakText)
{
    EXPECT_FLOAT_EQ (MeterBallistics::levelOf (1.0f), 1.0f);
    EXPECT_NEAR (MeterBallistics::levelOf (dbfs (-36.0f)), 0.5f, 1e-5f);
    EXPECT_NEAR (MeterBallistics::levelOf (dbfs (-3.0f)), 69.0f / 72.0f, 1e-5f);
    EXPECT_FLOAT_EQ (MeterBallistics::levelOf (4.0f), 1.0f);
    EXPECT_EQ (MeterBallistics::levelOf (dbfs (-80.0f)), 0.0f);
    EXPECT_EQ (MeterBallistics::levelOf (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (MeterBallistics::levelOf (std::numeric_limits<float>::quiet_NaN()), 1.0f);

    const std::pair<float, const char*> texts[] = {
        { -3.0f, "-3.0" },
        { -2.96f, "-3.0" },
        { -0.04f, "0.0" },
        { 0.0f, "0.0" },
        { 1.54f, "+1.5" },
        { -71.9f, "-71.9" },
        { -std::numeric_limits<float>::infinity(), "-inf" },
        { std::numeric_limits<float>::infinity(), "+inf" },
    };
    for (const auto& [db, text] : texts)
        EXPECT_EQ (MeterBallistics::peakText (db), text) << db;
}

TEST (MeterBallistics, RisesAtOnceFallsSmoothlyAndHoldsThePeakForHalfASecondAndOne)
{
    MeterBallistics meter;
    meter.tick (dbfs (-6.0f));
    const auto level = (72.0f - 6.0f) / 72.0f;
    EXPECT_NEAR (meter.displayed, level, 1e-5f);
    EXPECT_NEAR (meter.heldDb, -6.0f, 1e-4f);

    // The bar keeps 0.86 per tick; the hold stays 37 ticks (1.5 s of 41 ms), then falls 20 dB/s.
    auto expected = level;
    for (int n = 1; n <= MeterBallistics::holdTicks; ++n)
    {
        meter.tick (0.0f);
        expected *= 0.86f;
        ASSERT_NEAR (meter.displayed, expected, 1e-5f) << n;
        ASSERT_NEAR (meter.heldDb, -6.0f, 1e-4f) << n;
    }
    meter.tick (0.0f);
    EXPECT_NEAR (meter.heldDb, -6.82f, 1e-4f);
    for (int n = 0; n < 80; ++n)
        meter.tick (0.0f);
    EXPECT_EQ (meter.heldDb, -std::numeric_limits<float>::infinity()) << "below the scale it reads silence";

    // A louder peak takes over the hold at once; a quieter one towards a level takes 0.14 of it.
    meter.tick (dbfs (-3.0f));
    meter.tick (dbfs (-36.0f));
    EXPECT_NEAR (meter.heldDb, -3.0f, 1e-4f);
    EXPECT_NEAR (meter.displayed, 0.86f * (69.0f / 72.0f) + 0.14f * 0.5f, 1e-5f);
    EXPECT_FALSE (meter.clipped);
}

TEST_F (Meters, APeakOfMinus3dBFSNoiseFillsItsShareOfTheBarOnBothChannelsBeforeFolding)
{
    for (const auto mirrored : { false, true })
    {
        auto meter = makeMeter (mirrored);
        tickWith (*meter, peakNoise (dbfs (-3.0f)));
        EXPECT_NEAR (meter->getDisplayedLevel(), 69.0f / 72.0f, 1e-4f);
        const auto canvas = paint (*meter);
        saveToGallery (canvas.image, mirrored ? "meter-out-mirrored" : "meter-out");

        // The fill reaches (72 - 3) / 72 of the bar from its anchored end.
        const auto& bar = mirrored ? editorBarMirrored : editorBar;
        const auto reach = bar.getWidth() * 69.0f / 72.0f;
        const auto edge = mirrored ? bar.getRight() - reach : bar.getX() + reach;
        const auto inside = mirrored ? edge + 5.0f : edge - 5.0f, outside = mirrored ? edge - 2.0f : edge + 2.0f;
        const auto anchored = mirrored ? bar.getRight() - 2.0f : bar.getX() + 2.0f;
        EXPECT_TRUE (colourNear (canvas.at (inside, 25.0f), Design::accent, 16)) << mirrored;
        EXPECT_TRUE (colourNear (canvas.at (outside, 25.0f), Design::wellFill)) << mirrored;
        EXPECT_TRUE (colourNear (canvas.at (anchored, 25.0f),
                                 composite (Design::wellFill, Design::accent.withAlpha ((juce::uint8) 0x73)), 12))
            << mirrored;
        // The clip light stays dark: wellFill in its middle.
        EXPECT_TRUE (colourNear (canvas.at (mirrored ? 3.0f : 172.0f, 25.0f), Design::wellFill)) << mirrored;
        EXPECT_EQ (MeterBallistics::peakText (meter->getHeldDb()), "-3.0");
    }
}

TEST_F (Meters, SinesReadTheirPeakAndTheLabelShowsIt)
{
    const struct
    {
        float amplitude, level;
        const char* text;
    } cases[] = { { 0.999f, 1.0f, "0.0" }, { dbfs (-36.0f), 0.5f, "-36.0" } };
    for (const auto& c : cases)
    {
        auto meter = makeMeter();
        tickWithSine (*meter, c.amplitude);
        EXPECT_NEAR (meter->getDisplayedLevel(), c.level, 2e-4f) << c.text;
        EXPECT_EQ (MeterBallistics::peakText (meter->getHeldDb()), c.text);
        EXPECT_FALSE (meter->isClipLit()) << c.text;
    }

    // Only the input meter reads the input feed.
    MasterMeters input (processor.inputScopeFifo, 0);
    input.stopTimer();
    processor.outputScopeFifo.write (peakNoise (0.5f));
    input.timerCallback();
    EXPECT_EQ (input.getDisplayedLevel(), 0.0f);
    EXPECT_EQ (input.getHeldDb(), -std::numeric_limits<float>::infinity());
}

// The label box is legible on the panel it sits on: capitals and digits at least 8 pixels tall and
// at least 4.5:1 against the panel.
TEST_F (Meters, TheNameAndTheNumberAreLegibleOnThePanel)
{
    auto meter = makeMeter();
    tickWith (*meter, peakNoise (dbfs (-12.0f)));
    PixelCanvas canvas ((int) meterWidth, (int) meterHeight, 4.0f, Design::panelFill);
    canvas.paint (*meter);
    for (const auto& box : { juce::Rectangle<int> (0, 13, 32, 12), juce::Rectangle<int> (0, 25, 32, 12) })
    {
        const auto ink = measureText (canvas, box, Design::panelFill);
        EXPECT_GE (contrastRatio (ink.strongest, Design::panelFill), 4.5) << box.toString();
        EXPECT_GE (ink.height, 8.0f) << box.toString();
    }
}

TEST_F (Meters, TheClipLightLatchesAtZeroDBFSUntilClicked)
{
    auto meter = makeMeter();
    tickWith (*meter, peakNoise (0.999f));
    EXPECT_FALSE (meter->isClipLit()) << "just below 0 dBFS";

    tickWith (*meter, peakNoise (1.0f));
    EXPECT_TRUE (meter->isClipLit());
    tickSilent (*meter, 100);
    EXPECT_TRUE (meter->isClipLit()) << "it stays";
    auto canvas = paint (*meter);
    EXPECT_TRUE (colourNear (canvas.at (172.0f, 25.0f), Design::clipLight));

    // A click clears it.
    bool self = false, children = true;
    meter->getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
    EXPECT_FALSE (children);
    meter->mouseDown (mouseEventAt (*meter, { 50.0f, 25.0f }));
    EXPECT_FALSE (meter->isClipLit());
    canvas = paint (*meter);
    EXPECT_TRUE (colourNear (canvas.at (172.0f, 25.0f), Design::wellFill));

    // An overload that is not a number lights it too.
    tickWith (*meter, peakNoise (std::numeric_limits<float>::infinity()));
    EXPECT_TRUE (meter->isClipLit());
}

TEST_F (Meters, ATickRepaintsOnlyWhenWhatTheMeterShowsChanged)
{
    auto meter = makeMeter();
    tickWith (*meter, peakNoise (0.5f));
    EXPECT_TRUE (meter->lastTickRepainted());
    // Silence: the bar falls until it is too short to draw, the hold falls off the scale.
    for (int n = 0; n < 200; ++n)
        tickSilent (*meter);
    EXPECT_FALSE (meter->lastTickRepainted());
    EXPECT_FALSE (
        computeLevelMeterGeometry (meterWidth, meterHeight, meter->getDisplayedLevel(), 0.0f, false).showsFill);

    // Without a window open the feed measures nothing; a take asks for the next frames.
    ScopeFifo fifo;
    fifo.write (peakNoise (0.5f));
    EXPECT_FLOAT_EQ (fifo.takePeak(), 0.5f);
    EXPECT_EQ (fifo.takePeak(), 0.0f);
    fifo.write (peakNoise (0.1f, (int) ScopeFifo::peakWindow + 10));
    fifo.write (peakNoise (0.9f));
    EXPECT_FLOAT_EQ (fifo.takePeak(), 0.1f) << "frames past the window were not measured";
}

TEST (DuckingMeterText, ReadoutAndBarWidth)
{
    struct Case
    {
        float db;
        const char* text;
        float width, bar;
    };
    // The text drops the fraction, so -2.5 reads -2dB, and -0.03 still counts as no reduction. The
    // bar is full at 18 dB: (100 - 2) x 2.5 / 18 = 13.611. Beyond that the bar stays at 98 while
    // the text goes on to -25dB.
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

    // Painting does not step: a paint between two ticks leaves the value, and a meter too small
    // to draw steps the same.
    const auto before = meter.getDisplayedReduction();
    paint (meter);
    EXPECT_EQ (meter.getDisplayedReduction(), before);
    DuckingMeter small (processor);
    small.stopTimer();
    small.setSize (11, 12);
    processor.duckingGainReductionDb.store (-12.0f);
    small.timerCallback();
    processor.duckingGainReductionDb.store (0.0f);
    small.timerCallback();
    EXPECT_TRUE (paint (small).untouched());
    EXPECT_NEAR (small.getDisplayedReduction(), -12.0f * 0.82f * 0.82f, 1e-4f);

    // Once it has settled a tick repaints nothing.
    for (int n = 0; n < 400; ++n)
        meter.timerCallback();
    EXPECT_FALSE (meter.lastTickRepainted());
    processor.duckingGainReductionDb.store (-3.0f);
    meter.timerCallback();
    EXPECT_TRUE (meter.lastTickRepainted());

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

// Where the bar runs under the readout the text turns dark, which stands out on the orange as the
// light text does on the well beside it. At 9 dB in the design's 168 x 14 meter the bar
// (1, 1, 83, 12) ends under the middle of "-9dB".
TEST_F (Meters, DuckingReadoutIsDarkOverTheBarAndLightBesideIt)
{
    DuckingMeter meter (processor);
    meter.stopTimer();
    meter.setSize (168, 14);
    processor.duckingGainReductionDb.store (-9.0f);
    meter.timerCallback();
    const auto canvas = paint (meter, 4.0f);
    saveToGallery (canvas.image, "ducking-readout");

    const auto barAt = [] (float x)
    {
        return composite (Design::wellFill,
                          Design::accentWarm.withAlpha ((115.0f + 140.0f * (x - 1.0f) / 83.0f) / 255.0f));
    };
    double darkest = 1.0, lightest = 1.0;
    for (float y = 3.0f; y < 11.0f; y += 0.25f)
    {
        for (float x = 66.0f; x < 82.0f; x += 0.25f)
        {
            const auto c = canvas.at (x, y);
            // Nothing over the bar is lighter than the bar: no light text on the orange.
            EXPECT_LE (c.getPerceivedBrightness(), barAt (x).getPerceivedBrightness() + 0.03f) << x << ", " << y;
            darkest = std::max (darkest, contrastRatio (c, barAt (x)));
        }
        for (float x = 86.0f; x < 102.0f; x += 0.25f)
            lightest = std::max (lightest, contrastRatio (canvas.at (x, y), Design::wellFill));
    }
    EXPECT_GE (darkest, 4.5);
    EXPECT_GE (lightest, 4.5);

    // The weakest orange any readout meets: a full bar (18 dB, 166 px) under the left edge of
    // "-18dB", the widest readout, centred in the meter.
    juce::GlyphArrangement widest;
    widest.addLineOfText (makeFont (13.0f, 0.04f, juce::Font::bold), "-18dB", 0.0f, 0.0f);
    const auto halfText = 0.5f * widest.getBoundingBox (0, -1, true).getWidth();
    const auto alpha = (115.0f + 140.0f * (84.0f - halfText - 1.0f) / 166.0f) / 255.0f;
    EXPECT_GE (contrastRatio (Design::wellFill, composite (Design::wellFill, Design::accentWarm.withAlpha (alpha))),
               4.5);
}

TEST_F (Meters, TimersAndMouseInterception)
{
    // The scope analyses every 33 ms and takes its own clicks; the meters poll every 41 ms, and
    // the ducking meter takes no clicks (the level meters take theirs, for the clip light). (The fixture's scope has
    // its timer stopped for hand ticks, so a fresh one.)
    SpaceScope fresh (processor);
    EXPECT_EQ (fresh.getTimerInterval(), 33);

    MasterMeters level (processor.inputScopeFifo, 0);
    DuckingMeter ducking (processor);
    EXPECT_EQ (level.getTimerInterval(), 41);
    EXPECT_EQ (ducking.getTimerInterval(), 41);
    bool duckingSelf = true, duckingChildren = true;
    ducking.getInterceptsMouseClicks (duckingSelf, duckingChildren);
    EXPECT_FALSE (duckingSelf);
    EXPECT_FALSE (duckingChildren);

    bool self = false, children = false;
    fresh.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
}
