#include "editor/PluginEditor.h"
#include "editor/PresetMessage.h"
#include "editor/ReplacePrompt.h"
#include "tests/ui/PixelCanvas.h"
#include "ui/LevelMeters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

// The window's smallest texts, one or more of every kind, measured where the design puts them:
// capitals at least 8 px tall at 100 % and at least 4.5:1 against what lies under them; at 75 %
// the same texts laid out the same way, a little smaller (none cut short), at 200 % twice as tall
// and drawn at that resolution.
namespace
{
// Fills of the window that the palette does not name.
const juce::Colour headerFill (0xff0b0f15), versionBoxFill (0xff0e1218), sideCaptionText (0xff919ba9);

// The ink of one text of a known colour in a box of the image (device pixels): each pixel's share
// of the text colour over the row's background, taken from the box's first column, which lies
// clear of the text (or given, where the text leaves no column clear). Each row counts with its largest share, taken
// relative to the share a full row of the letters reaches (a thin stem that straddles two columns covers neither
// whole), so a partly covered top or bottom row counts as the part of it the letters cover.
struct Ink
{
    float height = 0.0f;       // device pixels
    int left = -1, right = -1; // the first and last columns at least half covered
    int partRows = 0;          // rows the letters cover only in part: their blurred edges
};

Ink inkIn (const juce::Image& image, juce::Rectangle<int> box, juce::Colour text, juce::Colour fixedBackground)
{
    Ink ink;
    std::vector<float> rows;
    for (int y = box.getY(); y < box.getBottom(); ++y)
    {
        const auto background = fixedBackground.isTransparent() ? image.getPixelAt (box.getX(), y) : fixedBackground;
        const auto full = composite (background, text);
        const float d[] = { (float) full.getRed() - background.getRed(),
                            (float) full.getGreen() - background.getGreen(),
                            (float) full.getBlue() - background.getBlue() };
        const auto dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        float strongest = 0.0f;
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const float p[] = { (float) c.getRed() - background.getRed(), (float) c.getGreen() - background.getGreen(),
                                (float) c.getBlue() - background.getBlue() };
            const auto share = juce::jlimit (0.0f, 1.0f, (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / dd);
            strongest = std::max (strongest, share);
            if (share >= 0.5f)
            {
                ink.left = ink.left < 0 ? x : std::min (ink.left, x);
                ink.right = std::max (ink.right, x);
            }
        }
        rows.push_back (strongest);
    }

    // A full row: the median of the rows the letters clearly cross.
    std::vector<float> crossed;
    std::copy_if (rows.begin(), rows.end(), std::back_inserter (crossed), [] (float v) { return v >= 0.25f; });
    if (crossed.empty())
        return ink;
    std::nth_element (crossed.begin(), crossed.begin() + (long) crossed.size() / 2, crossed.end());
    const auto fullRow = crossed[crossed.size() / 2];
    for (const auto v : rows)
    {
        const auto part = v < 0.05f ? 0.0f : std::min (1.0f, v / fullRow);
        ink.height += part;
        ink.partRows += part > 0.0f && part < 0.95f ? 1 : 0;
    }
    return ink;
}

juce::Rectangle<int> scaled (juce::Rectangle<int> box, float scale)
{
    return box.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();
}

// How a probe's box relates to its text.
enum Fit
{
    whole = 1, // the box is the room the text has: the text lies wholly inside it
    inner = 2, // the box lies within the text's room, clear of lines beside it: letters may reach its edges
    snug = 4   // too little room beside the text for a clear column: measured over the plain
               // design background instead
};

struct Probe
{
    const char* what;
    juce::Rectangle<int> box; // logical
    juce::Colour text;        // as the design gives it, alpha included
    juce::Colour background;  // the design's colour under the text
    int fit;
};

const auto litSegment = composite (Design::deepFill, Design::accent.withAlpha ((juce::uint8) 0x2e));

// The window as it opens. The boxes come from the layout's rectangles, each widget's geometry and
// the 13 px fonts' capitals (8.1 px, centred on each text box).
const Probe windowProbes[] = {
    // The header.
    { "brand word QUORVANE //", { 46, 30, 84, 24 }, Design::textPrimary, headerFill, whole },
    { "brand tag VUR",
      { 135, 37, 28, 12 },
      Design::accent,
      composite (headerFill, Design::accent.withAlpha ((juce::uint8) 0x1a)),
      whole },
    { "product name SPACE",
      { 747, 32, 54, 20 },
      Design::textPrimary.withAlpha ((juce::uint8) 0xe6),
      versionBoxFill,
      whole },
    { "version", { 805, 32, 52, 20 }, Design::accent.withAlpha ((juce::uint8) 0xe6), versionBoxFill, whole },
    // The preset bar: a wide and the narrowest button, inside their borders.
    { "button SAVE", { 497, 33, 46, 18 }, Design::textPrimary, Design::panelFill, whole },
    { "button A>B", { 653, 33, 24, 18 }, Design::textPrimary, Design::panelFill, whole | snug },
    // The side panel: a caption, both kinds of segment text, the ducking readout.
    { "side caption ROUTING", { 682, 90, 100, 14 }, sideCaptionText, Design::panelFillTop, whole },
    { "lit segment SERIAL", { 692, 111, 72, 14 }, Design::textPrimary, litSegment, whole },
    { "unlit segment PING-PONG", { 770, 162, 78, 14 }, Design::textMuted, Design::deepFill, whole | snug },
    { "ducking readout GR",
      { 750, 209, 36, 12 },
      Design::textMuted.withAlpha ((juce::uint8) 0xe6),
      Design::wellFill,
      whole },
    // The scope: title, legend and scale.
    { "scope title", { 50, 86, 32, 12 }, Design::textMuted, Design::scopeFillTop, inner },
    { "scope legend OUT", { 593, 86, 33, 12 }, Design::accent, Design::scopeFillTop, whole },
    { "scope scale -24", { 19, 126, 22, 12 }, Design::textMuted, Design::scopeFillTop, whole },
    // The knob row: a panel caption, a knob's caption and value, the delay's switch and note box.
    { "panel caption FILTER", { 50, 259, 58, 18 }, Design::captionText, Design::panelFillTop, whole },
    { "knob caption DRIVE", { 166, 335, 68, 14 }, Design::knobCaptionText, Design::panelFill, whole },
    { "knob value", { 186, 382, 28, 14 }, Design::textPrimary, Design::knobFaceTop, whole },
    { "lit segment SYNC", { 169, 292, 35, 14 }, Design::textPrimary, litSegment, inner | snug },
    { "note box STRAIGHT", { 274, 291, 54, 17 }, Design::textPrimary, Design::wellFill, whole },
    // The strips above the knobs: a compact knob's caption and value (its texts start 27 px into
    // its 86 x 22 box, the caption in the upper half), and an unlit pill.
    { "compact knob caption WOW", { 392, 287, 60, 13 }, Design::knobCaptionText, Design::panelFill, whole },
    { "compact knob value", { 392, 298, 60, 13 }, Design::textPrimary, Design::panelFill, whole },
    { "pill FREEZE", { 574, 289, 72, 20 }, Design::pillTextOff, Design::wellFill, whole },
    // The master panel.
    { "panel caption MASTER", { 36, 497, 76, 12 }, Design::captionText, Design::panelFillTop, whole },
    { "meter name IN", { 33, 516, 30, 14 }, Design::textMuted, Design::panelFillTop, whole },
    { "tempo field", { 221, 521, 54, 16 }, Design::textPrimary, Design::deepFill, whole },
    { "button TAP", { 286, 521, 32, 16 }, Design::textPrimary, Design::panelFill, whole },
    { "horizontal knob caption MIX", { 406, 521, 34, 16 }, Design::knobCaptionText, Design::panelFill, whole },
    { "pill KILL DRY", { 480, 519, 78, 20 }, Design::pillTextOff, Design::wellFill, whole },
};

Ink inkOf (const juce::Image& image, const Probe& p, float scale)
{
    return inkIn (image, scaled (p.box, scale), p.text, (p.fit & snug) != 0 ? p.background : juce::Colour());
}

// Capitals at least 8 px tall at 1x, 4.5:1 from what lies under them and, where the box is the
// text's room, nothing run to its edges (its first and last columns stay clear).
void expectLegibleAtOneX (const juce::Image& image, const Probe& p)
{
    const auto ink = inkOf (image, p, 1.0f);
    EXPECT_GE (ink.height, 8.0f) << p.what;
    EXPECT_GE (contrastRatio (composite (p.background, p.text), p.background), 4.5) << p.what;
    if ((p.fit & whole) != 0)
    {
        EXPECT_GT (ink.left, p.box.getX()) << p.what;
        EXPECT_LT (ink.right, p.box.getRight() - 1) << p.what;
    }
}

struct EditorLegibility : ::testing::Test
{
    QuorvaneSpaceAudioProcessor processor;
    QuorvaneSpaceAudioProcessorEditor editor { processor };

    juce::Image paintAt (float scale)
    {
        PixelCanvas canvas (editor.getWidth(), editor.getHeight(), scale, Design::windowBackground);
        canvas.paint (editor);
        return canvas.image;
    }
};

TEST_F (EditorLegibility, EveryKindOfTextHasCapitalsOfEightPixelsAndContrastAtOneX)
{
    const auto image = paintAt (1.0f);
    saveToGallery (image, "legibility-1x");
    for (const auto& p : windowProbes)
        expectLegibleAtOneX (image, p);
}

TEST_F (EditorLegibility, AtThreeQuartersTheSameTextsAreLaidOutTheSameAndAtTwiceAreCrisp)
{
    const auto one = paintAt (1.0f), small = paintAt (0.75f), large = paintAt (2.0f);
    for (const auto& p : windowProbes)
    {
        const auto at1 = inkOf (one, p, 1.0f), at075 = inkOf (small, p, 0.75f), at2 = inkOf (large, p, 2.0f);

        // The same letters in the same place, three quarters the size: none cut short or dropped
        // for an ellipsis, none run out of their room. (At 9.75 device pixels the rows round
        // more coarsely.)
        EXPECT_NEAR (at075.height, 0.75f * at1.height, 0.8f) << p.what;
        EXPECT_NEAR ((float) (at075.right - at075.left), 0.75f * (float) (at1.right - at1.left), 2.0f) << p.what;
        EXPECT_NEAR ((float) at075.left, 0.75f * (float) at1.left, 2.0f) << p.what;
        if ((p.fit & whole) != 0)
        {
            EXPECT_GT (at075.left, scaled (p.box, 0.75f).getX()) << p.what;
            EXPECT_LT (at075.right, scaled (p.box, 0.75f).getRight() - 1) << p.what;
        }

        EXPECT_NEAR (at2.height, 2.0f * at1.height, 1.0f) << p.what;
    }

    // Words of flat-topped, flat-footed capitals: drawn at 2x, each of their two edges blurs into
    // one row at most; the 1x picture enlarged would blur each into two or more.
    for (const auto* what : { "panel caption FILTER", "pill KILL DRY" })
    {
        const auto& p = *std::find_if (std::begin (windowProbes), std::end (windowProbes),
                                       [what] (const Probe& probe) { return juce::String (probe.what) == what; });
        EXPECT_LE (inkOf (large, p, 2.0f).partRows, 2) << p.what;
    }
}
} // namespace

namespace
{
// The preset bar's notice, over the version box: two lines of 13 px in its 28 px.
TEST (PresetNoticeLegibility, ItsFirstLineHasEightPixelCapitalsAndContrast)
{
    PresetMessage notice;
    notice.setSize (136, 28);
    notice.show ("SAVE FAILED\nfile not written", {});
    PixelCanvas canvas (136, 28, 1.0f, Design::windowBackground);
    canvas.paint (notice);

    expectLegibleAtOneX (canvas.image,
                         { "SAVE FAILED", { 6, 1, 90, 13 }, Design::accentWarm, Design::deepFill, whole });
}

// The replace prompt over the preset bar (499 x 30): "REPLACE" is wider than its 64 px button
// allows in the regular face; it stays whole, clear of the border, with 8 px capitals.
TEST (ReplacePromptLegibility, ItsButtonTextIsWholeAtEightPixelCapitals)
{
    QuorvaneLookAndFeel lf;
    ReplacePrompt prompt;
    prompt.setLookAndFeel (&lf);
    prompt.setSize (499, 30);
    prompt.ask ("Replace \"a.xml\"?", [] {});
    PixelCanvas canvas (499, 30, 1.0f, Design::windowBackground);
    canvas.paint (prompt);

    expectLegibleAtOneX (canvas.image,
                         { "REPLACE", { 368, 6, 58, 18 }, Design::textPrimary, Design::panelFill, whole });
    prompt.setLookAndFeel (nullptr);
}
} // namespace
