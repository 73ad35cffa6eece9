#include "ScopeFixture.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/PixelCanvas.h"

#include <cmath>

using namespace ScopeTest;

namespace
{
// The editor's scope size: drawn plot 604 x 143 from (32, 4).
constexpr int scopeWidth = 646, scopeHeight = 162;
constexpr float plotLeft = 32.0f, plotTop = 4.0f, plotWidth = 604.0f, plotHeight = 143.0f;

float xOf (float hz)
{
    return plotLeft + plotWidth * std::log (hz / 20.0f) / std::log (1000.0f);
}

// The vertical position of the filters' combined response, +12 dB at the top, -72 dB at the bottom.
float responseY (float hz, float lowHz, float highHz)
{
    const auto db = [] (double m) { return std::max (20.0 * std::log10 (m), -72.0); };
    const auto q = std::pow (hz / highHz, 2.0), r = std::pow (hz / lowHz, 2.0);
    const auto total =
        db (1.0 / std::sqrt ((1 - q) * (1 - q) + 2 * q)) + db (r / std::sqrt ((1 - r) * (1 - r) + 2 * r));
    return plotTop + plotHeight * (float) (1.0 - std::clamp ((total + 72.0) / 84.0, 0.0, 1.0));
}

// The scope's body at row y: its vertical gradient over the canvas.
juce::Colour body (float y)
{
    return Design::scopeFillTop.interpolatedWith (Design::scopeFillBottom, y / (float) scopeHeight);
}

juce::Colour band (float x, float xLow, float xHigh)
{
    const auto alpha = 14.0f + (5.0f - 14.0f) * (x - xLow) / (xHigh - xLow);
    return Design::accent.withAlpha (alpha / 255.0f);
}

class ScopePaint : public ScopeFixture
{
protected:
    void SetUp() override
    {
        ScopeFixture::SetUp();
        scope->setSize (scopeWidth, scopeHeight);
    }

    void setHz (const char* id, float hz)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (hz));
    }

    PixelCanvas paint (float scale = 1.0f)
    {
        PixelCanvas canvas (scope->getWidth(), scope->getHeight(), scale, Design::windowBackground);
        canvas.paint (*scope);
        return canvas;
    }
};
} // namespace

TEST (ScopeReadout, CutOffLabels)
{
    const std::pair<float, const char*> cases[] = { { 20.0f, "20 Hz" },        { 632.4f, "632 Hz" },
                                                    { 999.6f, "1000 Hz" },     { 1000.0f, "1.0 kHz" },
                                                    { 4200.0f, "4.2 kHz" },    { 9999.0f, "10.0 kHz" },
                                                    { 15360.0f, "15.36 kHz" }, { 20000.0f, "20 kHz" } };
    for (const auto& [hz, text] : cases)
        EXPECT_EQ (SpaceScope::cutOffLabel (hz), text) << hz;
}

TEST_F (ScopePaint, GridLinesSitAtTheirFrequenciesAndLevels)
{
    // Both cut-offs at 1 kHz: no pass band, and the response curve lies low outside 1 kHz.
    setHz ("lowcut", 1000.0f);
    setHz ("highcut", 1000.0f);
    const auto canvas = paint();
    saveToGallery (canvas.image, "scope-grid");

    // Major line at 100 Hz (x = 173), white at 0x12; beside it the bare body.
    const auto x100 = (float) juce::roundToInt (xOf (100.0f));
    EXPECT_TRUE (
        colourNear (canvas.at (x100, 50.0f), composite (body (50.0f), Design::white.withAlpha ((juce::uint8) 0x12))));
    EXPECT_TRUE (colourNear (canvas.at (x100 + 2.0f, 50.0f), body (50.0f)));

    // Minor line at 120 Hz, white at 0x07.
    const auto x120 = (float) juce::roundToInt (xOf (120.0f));
    EXPECT_TRUE (
        colourNear (canvas.at (x120, 50.0f), composite (body (50.0f), Design::white.withAlpha ((juce::uint8) 0x07))));

    // Level lines at -12 dB (y = 28) and -60 dB (y = 123); none at -36 dB (y = 76).
    const auto lineColour = Design::white.withAlpha ((juce::uint8) 0x0b);
    for (const auto k : { 1, 5 })
    {
        const auto y = (float) juce::roundToInt (plotTop + plotHeight * (float) k / 6.0f);
        EXPECT_TRUE (colourNear (canvas.at (450.0f, y), composite (body (y), lineColour))) << k;
    }
    EXPECT_TRUE (colourNear (canvas.at (450.0f, 76.0f), body (76.0f)));
}

TEST_F (ScopePaint, PassBandFillsBetweenTheCutOffsOnly)
{
    setHz ("lowcut", 200.0f);
    setHz ("highcut", 5000.0f);
    const auto canvas = paint();
    const auto xLow = xOf (200.0f), xHigh = xOf (5000.0f);

    EXPECT_TRUE (colourNear (canvas.at (200.0f, 110.0f), body (110.0f)));
    EXPECT_TRUE (colourNear (canvas.at (560.0f, 110.0f), body (110.0f)));
    const auto inside = canvas.at (380.0f, 110.0f);
    EXPECT_TRUE (colourNear (inside, composite (body (110.0f), band (380.5f, xLow, xHigh)), 2));
    EXPECT_GE (channelDistance (inside, body (110.0f)), 6);
}

TEST_F (ScopePaint, TheResponseCurveIsFlatAtZeroDecibelsBetweenDefaultCutOffs)
{
    const auto canvas = paint();
    saveToGallery (canvas.image, "scope-defaults");

    // 0 dB lies one seventh of the plot height below its top: y = 24.43.
    const auto y = plotTop + plotHeight / 7.0f;
    for (const auto x : { 300.0f, 420.0f })
    {
        const auto under = composite (body (y), band (x + 0.5f, xOf (20.0f), xOf (20000.0f)));
        const auto expected = composite (composite (under, Design::responseCurve.withAlpha ((juce::uint8) 0x1f)),
                                         Design::responseCurve.withAlpha ((juce::uint8) 0x9e));
        EXPECT_TRUE (colourNear (canvas.at (x, std::floor (y)), expected, 4)) << x;
        // Six pixels below the line, clear of the -12 dB grid line, only the body and the band remain.
        EXPECT_TRUE (colourNear (canvas.at (x, std::floor (y) + 6.0f),
                                 composite (body (y + 6.0f), band (x + 0.5f, xOf (20.0f), xOf (20000.0f))), 3))
            << x;
    }
}

// The curve's 0 dB has its own mark at the right edge: a 6-pixel tick on the row of 0 dB and a
// "0" beside it, in the curve's colour (on the left, 3 pixels lower, the spectrum's "-12").
TEST_F (ScopePaint, TheCurvesZeroDecibelsIsMarkedAtTheRightEdge)
{
    setHz ("highcut", 1000.0f); // the curve has fallen far below 0 dB at the right edge
    const auto canvas = paint();
    const auto row = (float) juce::roundToInt (plotTop + plotHeight / 7.0f), right = plotLeft + plotWidth;
    const auto mark = Palette::responseCurve.withAlpha ((juce::uint8) 0xd9);
    EXPECT_TRUE (colourNear (canvas.at (right - 3.0f, row), composite (body (row), mark), 4));
    EXPECT_TRUE (colourNear (canvas.at (right - 3.0f, row + 2.0f), body (row + 2.0f)));
    EXPECT_TRUE (colourNear (canvas.at (right - 9.0f, row), body (row))) << "the tick is 6 pixels long";

    // The "0": bright pixels of the curve's colour right of the plot, around the tick's row.
    int bright = 0;
    for (auto y = row - 5.0f; y <= row + 5.0f; y += 1.0f)
        for (auto x = right + 1.0f; x < (float) scopeWidth - 2.0f; x += 1.0f)
            if (canvas.at (x, y).getBrightness() > 0.45f)
                ++bright;
    EXPECT_GT (bright, 6);
}

// The scale's labels and the title are legible: digits and capitals at least 8 pixels tall (a
// 13-pixel font) and at least 4.5:1 against the body under them.
TEST_F (ScopePaint, TheAxisLabelsAreLargeAndContrastyEnough)
{
    const PixelCanvas canvas = paint (4.0f);
    const auto y48 = juce::roundToInt (plotTop + plotHeight * 4.0f / 6.0f);
    const auto bottomRow = juce::roundToInt (plotTop + plotHeight) + 1;
    const struct
    {
        const char* text;
        juce::Rectangle<int> box;
        float y;
    } labels[] = { { "-48", { 3, y48 - 5, 22, 10 }, (float) y48 },
                   { "100", { juce::roundToInt (xOf (100.0f)) - 15, bottomRow, 30, 10 }, (float) bottomRow + 5.0f },
                   { "SPECTRUM & TONE", { 36, 7, 156, 10 }, 12.0f } };
    for (const auto& label : labels)
    {
        const auto ink = measureText (canvas, label.box, body (label.y));
        EXPECT_GE (contrastRatio (ink.strongest, body (label.y)), 4.5) << label.text;
        EXPECT_GE (ink.height, 8.0f) << label.text;
    }
}

TEST_F (ScopePaint, NodesSitOnTheCurveAtTheirCutOffsAndGrowWhenActive)
{
    setHz ("lowcut", 200.0f);
    setHz ("highcut", 5000.0f);

    // Each node's core (knob dot) is centred where its cut-off meets the response curve.
    const auto lowX = xOf (200.0f), highX = xOf (5000.0f);
    const auto lowY = responseY (200.0f, 200.0f, 5000.0f), highY = responseY (5000.0f, 200.0f, 5000.0f);
    auto canvas = paint();
    EXPECT_TRUE (colourNear (canvas.at (lowX, lowY), Design::knobDot));
    EXPECT_TRUE (colourNear (canvas.at (highX, highY), Design::knobDot));

    // 7.7 pixels from the low node's centre: outside its resting halo, inside the active one.
    const auto probeX = 236.0f, probeY = 22.0f;
    ASSERT_NEAR (std::hypot (probeX + 0.5f - lowX, probeY + 0.5f - lowY), 7.7f, 0.2f);
    const auto under = composite (body (probeY), band (probeX + 0.5f, lowX, highX));
    EXPECT_TRUE (colourNear (canvas.at (probeX, probeY), under, 3));

    const auto now = juce::Time::getCurrentTime();
    scope->mouseMove ({ juce::Desktop::getInstance().getMainMouseSource(),
                        { lowX, 60.0f },
                        {},
                        1.0f,
                        0.0f,
                        0.0f,
                        0.0f,
                        0.0f,
                        scope.get(),
                        scope.get(),
                        now,
                        { lowX, 60.0f },
                        now,
                        0,
                        false });
    ASSERT_EQ (scope->getHoverNode(), 1);
    canvas = paint();
    EXPECT_TRUE (
        colourNear (canvas.at (probeX, probeY), composite (under, Design::accent.withAlpha ((juce::uint8) 0x57)), 3));
}

TEST_F (ScopePaint, ANodeAtTheLeftEdgeHasNoGuideAndIsHeldAtX38)
{
    setHz ("highcut", 5000.0f); // lowcut stays at 20 Hz, its x at the plot's left edge
    const auto canvas = paint();

    EXPECT_TRUE (colourNear (canvas.at (38.0f, responseY (20.0f, 20.0f, 5000.0f)), Design::knobDot));
    // Column 32 shows the band's start all the way down, the level lines aside: no dashes.
    for (float y = 40.0f; y < 140.0f; y += 1.0f)
        if (y != 52.0f && y != 99.0f && y != 123.0f)
        {
            ASSERT_TRUE (colourNear (canvas.at (32.0f, y), composite (body (y), band (32.5f, 32.0f, xOf (5000.0f))), 3))
                << y;
        }

    // The high-cut node's guide is dashed down its column, repeating every 2 + 3 pixels.
    const auto guideX = std::floor (xOf (5000.0f));
    const auto drawnAt = [&] (float y)
    {
        const auto under = composite (body (y), band (guideX + 0.5f, 32.0f, xOf (5000.0f)));
        return channelDistance (canvas.at (guideX, y), under) > 8;
    };
    int dashed = 0, bare = 0;
    for (float y = 60.0f; y < 90.0f; y += 1.0f)
    {
        (drawnAt (y) ? dashed : bare)++;
        EXPECT_EQ (drawnAt (y), drawnAt (y + 5.0f)) << y;
    }
    EXPECT_GE (dashed, 6);
    EXPECT_GE (bare, 6);
}

TEST_F (ScopePaint, TheOutputSpectrumIsFilledBelowItsCurve)
{
    feed (processor.outputScopeFifo, 2048, binSine (64, 1.0f));
    tick();

    int point = 0;
    while (SpaceScope::binRangeOf (point, 48000.0f).high < 64)
        ++point;
    ASSERT_GT (scope->getOutputSpectrum()[(size_t) point], 0.99f);
    const auto x = std::floor (plotLeft + plotWidth * (float) point / 255.0f);

    const auto canvas = paint();
    saveToGallery (canvas.image, "scope-sine");

    // The area's gradient runs from accent at 0x42 at the top to nothing at the bottom.
    const auto y = 110.0f;
    const auto alpha = 66.0f * (1.0f - (y + 0.5f - plotTop) / plotHeight);
    const auto under = composite (body (y), band (x + 0.5f, xOf (20.0f), xOf (20000.0f)));
    EXPECT_TRUE (colourNear (canvas.at (x, y), composite (under, Design::accent.withAlpha (alpha / 255.0f)), 3));
    // The curve itself reaches the plot top there.
    EXPECT_TRUE (colourNear (canvas.at (x, plotTop), Design::accent, 40));
}

TEST_F (ScopePaint, SmallScopesDrawLessOrNothing)
{
    struct Case
    {
        int width, height;
        bool blank, bordered;
    };
    const Case cases[] = { { 39, 100, true, false },  { 100, 29, true, false }, { 81, 100, false, false },
                           { 100, 38, false, false }, { 82, 100, false, true }, { 100, 39, false, true } };
    for (const auto& c : cases)
    {
        scope->setSize (c.width, c.height);
        const auto canvas = paint();
        EXPECT_EQ (canvas.untouched(), c.blank) << c.width << " x " << c.height;
        if (c.blank)
            continue;

        // The bottom row holds only the well unless the border is drawn over it.
        const auto bottom = canvas.at ((float) c.width / 2.0f, (float) c.height - 1.0f);
        EXPECT_EQ (colourNear (bottom, Design::wellFill), !c.bordered) << c.width << " x " << c.height;
    }
}

TEST_F (ScopePaint, PaintsAtTwiceTheScale)
{
    const auto canvas = paint (2.0f);
    EXPECT_TRUE (colourNear (canvas.at (38.0f, responseY (20.0f, 20.0f, 20000.0f)), Design::knobDot));
    const auto x100 = (float) juce::roundToInt (xOf (100.0f));
    EXPECT_GE (channelDistance (canvas.at (x100 + 0.25f, 50.0f), canvas.at (x100 + 2.0f, 50.0f)), 3);
}
