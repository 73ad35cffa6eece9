#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

// The design's colours as 0xAARRGGBB, written here once so that a pixel test compares what was
// painted with the design, not with the product's own table (which a fault would move too).
namespace Design
{
inline const juce::Colour windowBackground { 0xff090b0fu };
inline const juce::Colour wellFill { 0xff05070au };
inline const juce::Colour deepFill { 0xff06090eu };
inline const juce::Colour panelFill { 0xff10141cu };
inline const juce::Colour panelFillTop { 0xff141a24u };
inline const juce::Colour outline { 0xff1e2530u };
inline const juce::Colour sheen { 0xff2a3444u };
inline const juce::Colour accent { 0xff00d2ffu };
inline const juce::Colour accentWarm { 0xffff9f1cu };
inline const juce::Colour accentViolet { 0xff9d4eddu };
inline const juce::Colour textPrimary { 0xffe8eef7u };
inline const juce::Colour textMuted { 0xff7c8798u };
inline const juce::Colour captionText { 0xff969facu };
inline const juce::Colour captionRule { 0xff434952u };
inline const juce::Colour knobCaptionText { 0xff98a1aeu };
inline const juce::Colour pillTextOff { 0xff9aa2afu };
inline const juce::Colour meterIn { 0xff4fa8c8u };
inline const juce::Colour sliderOutline { 0xff161c25u };
inline const juce::Colour knobShadow { 0xff070a10u };
inline const juce::Colour knobFaceTop { 0xff101622u };
inline const juce::Colour knobRim { 0xff1e2736u };
inline const juce::Colour knobTrack { 0xff1b2332u };
inline const juce::Colour knobDot { 0xfff2f7ffu };
inline const juce::Colour white { 0xffffffffu };
inline const juce::Colour transparentBlack { 0x00000000u };
// The scope: its body gradient, the response curve and the nodes' dashed guides.
inline const juce::Colour scopeFillTop { 0xff0b1017u };
inline const juce::Colour scopeFillBottom { 0xff05080cu };
inline const juce::Colour responseCurve { 0xffc9d6e8u };
inline const juce::Colour nodeGuide { 0x40b9c6d8u };
inline const juce::Colour clipLight { 0xffff4d5eu };
} // namespace Design

// An image of a known background, painted at a scale, probed at logical coordinates.
struct PixelCanvas
{
    PixelCanvas (int logicalWidth, int logicalHeight, float scaleFactor, juce::Colour background) :
        scale (scaleFactor), image (juce::Image::ARGB, (int) std::lround (logicalWidth * scaleFactor),
                                    (int) std::lround (logicalHeight * scaleFactor), true),
        ground (background)
    {
        image.clear (image.getBounds(), background);
    }

    void paint (const std::function<void (juce::Graphics&)>& painter)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        painter (g);
    }

    void paint (juce::Component& component)
    {
        paint ([&] (juce::Graphics& g) { component.paintEntireComponent (g, false); });
    }

    // The pixel that holds the logical point (x, y).
    juce::Colour at (float x, float y) const
    {
        return image.getPixelAt ((int) std::floor (x * scale), (int) std::floor (y * scale));
    }

    bool untouched() const
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != ground)
                    return false;
        return true;
    }

    float scale;
    juce::Image image;
    juce::Colour ground;
};

// `over` composited onto the opaque `under` with its alpha scaled by `coverage`.
inline juce::Colour composite (juce::Colour under, juce::Colour over, float coverage = 1.0f)
{
    const float a = over.getFloatAlpha() * coverage;
    auto mix = [a] (juce::uint8 u, juce::uint8 o) { return (juce::uint8) std::lround (u + (o - u) * a); };
    return juce::Colour (mix (under.getRed(), over.getRed()), mix (under.getGreen(), over.getGreen()),
                         mix (under.getBlue(), over.getBlue()), (juce::uint8) 255);
}

inline juce::Colour lerpColour (juce::Colour from, juce::Colour to, float proportion)
{
    return from.interpolatedWith (to, proportion);
}

inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
}

// The window drawn at 2x keeps its 1-pixel frame rule (0xf21e2530 over the background, half a
// pixel in from each edge) on two whole device pixels with the background on both sides, as a
// window drawn at that size does and an enlarged picture does not. Checks row y at both edges.
inline ::testing::AssertionResult frameRuleIsSharpAt2x (const juce::Image& image, int y)
{
    const juce::Colour background (0xff090b0f);
    const auto rule = background.overlaidWith (juce::Colour (0xf21e2530));
    const auto w = image.getWidth();
    const std::pair<int, juce::Colour> expected[] = { { 0, background }, { 1, rule },           { 2, rule },
                                                      { 3, background }, { w - 1, background }, { w - 2, rule },
                                                      { w - 3, rule },   { w - 4, background } };
    for (const auto& [x, colour] : expected)
        if (channelDistance (image.getPixelAt (x, y), colour) > 1)
            return ::testing::AssertionFailure()
                   << "pixel " << x << ", " << y << " is " << image.getPixelAt (x, y).toDisplayString (true);
    return ::testing::AssertionSuccess();
}

// The contrast ratio of two opaque colours, as the web's accessibility guidelines define it.
inline double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto luminance = [] (juce::Colour c)
    {
        const auto linear = [] (juce::uint8 v)
        {
            const auto x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };
    const auto la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

// The text in `area` (logical) of a canvas painted over `background`: its strongest colour and
// the height of its ink, from the first to the last row with a pixel at least half covered.
struct TextInk
{
    juce::Colour strongest;
    float height = 0.0f;
};

inline TextInk measureText (const PixelCanvas& canvas, juce::Rectangle<int> area, juce::Colour background)
{
    TextInk ink { background, 0.0f };
    double best = 1.0;
    int first = -1, last = -1;
    const auto x0 = (int) std::lround (area.getX() * canvas.scale),
               x1 = (int) std::lround (area.getRight() * canvas.scale);
    const auto y0 = (int) std::lround (area.getY() * canvas.scale),
               y1 = (int) std::lround (area.getBottom() * canvas.scale);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const auto c = canvas.image.getPixelAt (x, y);
            const auto ratio = contrastRatio (c, background);
            if (ratio > best)
            {
                best = ratio;
                ink.strongest = c;
            }
        }
    // Half covered: half way from the background to the strongest colour in luminance terms.
    const auto halfway = std::sqrt (best);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (contrastRatio (canvas.image.getPixelAt (x, y), background) >= halfway)
            {
                first = first < 0 ? y : first;
                last = y;
            }
    ink.height = first < 0 ? 0.0f : (float) (last - first + 1) / canvas.scale;
    return ink;
}

// The framework's rasteriser works in 8-bit steps; allow it a few.
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    if (channelDistance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

// Writes an image to the folder named by VOZIZ_UI_GALLERY, when set, for a person to look at.
inline void saveToGallery (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("VOZIZ_UI_GALLERY", {});
    if (folder.isEmpty())
        return;

    const juce::File dir (folder);
    dir.createDirectory();
    auto file = dir.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
