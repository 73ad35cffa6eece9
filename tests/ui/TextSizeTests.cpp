#include "KnobGeometry.h"
#include "PixelCanvas.h"
#include "engine/PluginProcessor.h"
#include "ui/CompactKnob.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/KnobWithCaption.h"
#include "ui/ToggleWidgets.h"

// Each widget's text is painted at 4x and its ink measured, then compared with the ink of the
// same text set in the font the widget is meant to use, as the typeface's own outlines give it.
// "EH" has flat tops and bottoms, so its ink height is the font's cap height.
namespace
{
const auto ground = Design::windowBackground;
const juce::String sample ("EH");
// One logical unit is 4 pixels, so a pixel is 0.25 units in the results.
constexpr float scale = 4.0f;

struct Ink
{
    float height = 0.0f, width = 0.0f;
};

// The ink of `text` in `font`, from the glyph outlines.
Ink expectedInk (const juce::Font& font)
{
    // The line starts at the origin, but only the size of its bounds is used. The spacing between
    // the letters counts towards the width; any space after the last letter has no outline and
    // does not.
    juce::GlyphArrangement line;
    line.addLineOfText (font, sample, 0.0f, 0.0f);
    juce::Path outlines;
    line.createPath (outlines);
    const auto bounds = outlines.getBounds();
    return { bounds.getHeight(), bounds.getWidth() };
}

// The ink inside `area` (logical), as coverage of `text` over `background` in the green channel:
// the height sums each pixel row's strongest coverage, the width spans the half-covered columns.
Ink measuredInk (const PixelCanvas& canvas, juce::Rectangle<int> area, juce::Colour text, juce::Colour background)
{
    // The two greens must differ, or this divides by zero. Text darker than its background works
    // too, as both differences turn negative. With background 20 and text 220, a pixel at 120 has
    // coverage 100 / 200 = 0.5.
    const float range = (float) text.getGreen() - (float) background.getGreen();
    auto coverage = [&] (int x, int y)
    {
        return juce::jlimit (0.0f, 1.0f,
                             ((float) canvas.image.getPixelAt (x, y).getGreen() - background.getGreen()) / range);
    };

    // Pixel ranges with exclusive ends: the area { 6, 4, 74, 18 } covers x 24 to 319 and y 16 to
    // 87.
    const int x0 = (int) (area.getX() * scale), x1 = (int) (area.getRight() * scale);
    const int y0 = (int) (area.getY() * scale), y1 = (int) (area.getBottom() * scale);
    float rows = 0.0f;
    // These start crossed over, so an area without ink leaves `last` below `first` and gives a
    // width of 0.
    int first = x1, last = x0 - 1;
    for (int y = y0; y < y1; ++y)
    {
        // An antialiased row adds only its fraction: 28 full rows and one at half coverage sum to
        // 28.5, which is 7.125 units.
        float strongest = 0.0f;
        for (int x = x0; x < x1; ++x)
        {
            const float c = coverage (x, y);
            strongest = std::max (strongest, c);
            if (c >= 0.5f)
            {
                first = std::min (first, x);
                last = std::max (last, x);
            }
        }
        rows += strongest;
    }
    // Both end columns are included, hence the + 1: columns 100 to 149 are 50 pixels, or 12.5
    // units.
    return { rows / scale, last >= first ? (float) (last - first + 1) / scale : 0.0f };
}

// `background` must be the colour painted directly under the text, since coverage is worked out
// from it; the canvas's ground is right only for text drawn on nothing else.
struct Case
{
    const char* what;
    juce::Font font;               // the font the widget should use
    juce::Rectangle<int> area;     // where its text lies, clear of borders and rules
    juce::Colour text, background; // the text's colour and what lies under it
    std::function<void (PixelCanvas&)> paint;
    juce::Point<int> canvasSize;
};

TEST (TextSizes, EachWidgetSetsItsTextInItsOwnFont)
{
    QuorvaneSpaceAudioProcessor processor;
    QuorvaneLookAndFeel lf;

    TogglePill smallPill (sample), pill (sample);
    smallPill.setSize (60, 16);
    pill.setSize (86, 26);

    SegmentedToggle segments (sample, "X");
    segments.setSize (130, 28);

    juce::TextButton button (sample);
    button.setLookAndFeel (&lf);
    button.setSize (80, 24);

    juce::Label pillLabel ("pill", sample);
    pillLabel.setLookAndFeel (&lf);
    pillLabel.getProperties().set ("pill", true);
    pillLabel.setSize (60, 16);

    KnobWithCaption knob (processor, "wet", sample);
    knob.setLookAndFeel (&lf);
    knob.setSize (90, 110);
    knob.setKnobSize (72);
    knob.getSlider().getProperties().set ("valueText", sample);
    const auto knobBounds = knob.getSlider().getBounds();
    const KnobGeometry k ((float) knobBounds.getWidth());
    const auto face = lerpColour (Design::knobFaceTop, Design::deepFill, 0.5f);

    // The compact knob's caption and value take the look-and-feel's label font, as every knob
    // caption does, at their half of its height.
    CompactKnob compact (processor.apvts, "wow", sample);
    compact.setLookAndFeel (&lf);
    compact.setSize (86, 22);
    compact.getValueLabel().setText (sample, juce::dontSendNotification);

    const juce::Rectangle<int> captionArea (0, 0, 120, 16);

    const Case cases[] = {
        { "pill 86 x 26",
          makeFont (13.0f, 0.12f, juce::Font::bold),
          { 6, 4, 74, 18 },
          Design::pillTextOff,
          Design::wellFill,
          [&] (PixelCanvas& c) { c.paint (pill); },
          { 86, 26 } },
        { "pill 60 x 16",
          makeFont (13.0f, 0.12f, juce::Font::bold),
          { 5, 3, 50, 10 },
          Design::pillTextOff,
          Design::wellFill,
          [&] (PixelCanvas& c) { c.paint (smallPill); },
          { 60, 16 } },
        { "segmented 130 x 28",
          makeFont (13.0f, 0.08f, juce::Font::bold),
          { 12, 5, 42, 18 },
          Design::textPrimary,
          composite (Design::deepFill, Design::accent.withAlpha ((juce::uint8) 0x2e)),
          [&] (PixelCanvas& c) { c.paint (segments); },
          { 130, 28 } },
        { "text button 80 x 24",
          makeFont (13.0f, 0.1f, juce::Font::bold),
          { 10, 4, 60, 16 },
          Design::textPrimary,
          Design::panelFill,
          [&] (PixelCanvas& c) { c.paint (button); },
          { 80, 24 } },
        { "pill label 60 x 16",
          monoFont (13.0f, 0.02f),
          { 6, 3, 48, 11 },
          Design::textPrimary,
          Design::wellFill,
          [&] (PixelCanvas& c) { c.paint (pillLabel); },
          { 60, 16 } },
        { "knob value: 0.44 x body radius, at least 13",
          monoFont (juce::jlimit (13.0f, 14.0f, 0.44f * k.bodyRadius), 0.01f),
          juce::Rectangle<int> ((int) (k.cx - 14.0f), (int) (k.cy - 8.0f), 28, 16) + knobBounds.getPosition(),
          Design::textPrimary,
          face,
          [&] (PixelCanvas& c) { c.paint (knob); },
          { 90, 110 } },
        { "knob caption: the label font, 0.66 x 14 raised to 13",
          monoFont (13.0f, 0.04f),
          knob.getCaptionLabel().getBounds(),
          Design::knobCaptionText,
          ground,
          [&] (PixelCanvas& c) { c.paint (knob); },
          { 90, 110 } },
        { "compact knob caption: the label font",
          lf.getLabelFont (compact.getCaptionLabel()),
          compact.getCaptionLabel().getBounds(),
          Design::knobCaptionText,
          ground,
          [&] (PixelCanvas& c) { c.paint (compact); },
          { 86, 22 } },
        { "compact knob value: the label font",
          lf.getLabelFont (compact.getValueLabel()),
          compact.getValueLabel().getBounds(),
          Design::textPrimary,
          ground,
          [&] (PixelCanvas& c) { c.paint (compact); },
          { 86, 22 } },
        { "caption",
          makeFont (13.0f, 0.22f, juce::Font::plain),
          { 40, 0, 40, 16 },
          Design::captionText,
          ground,
          [&] (PixelCanvas& c)
          { c.paint ([&] (juce::Graphics& g) { QuorvaneLookAndFeel::drawCaption (g, captionArea, sample); }); },
          { 120, 16 } },
    };

    for (const auto& c : cases)
    {
        PixelCanvas canvas (c.canvasSize.x, c.canvasSize.y, scale, ground);
        c.paint (canvas);
        const auto expected = expectedInk (c.font);
        const auto measured = measuredInk (canvas, c.area, c.text, c.background);
        EXPECT_NEAR (measured.height, expected.height, 0.2f) << c.what;
        EXPECT_NEAR (measured.width, expected.width, 0.35f) << c.what;
    }

    button.setLookAndFeel (nullptr);
    pillLabel.setLookAndFeel (nullptr);
    knob.setLookAndFeel (nullptr);
    compact.setLookAndFeel (nullptr);
}
} // namespace
