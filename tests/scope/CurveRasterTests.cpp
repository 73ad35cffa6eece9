#include "scope/CurveRaster.h"
#include "scope/SmoothCurve.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

// The scope draws its spectra with CurveRaster instead of the framework's stroker. These tests
// draw the same curves both ways and compare the pixels; the reference path is built here from
// the curve's definition (a Hermite spline with finite-difference tangents through 256 values).
namespace
{
constexpr int width = 646, height = 162;
const juce::Rectangle<float> plot { 32.0f, 4.0f, 604.0f, 143.0f };
const juce::Colour body (0xff0b1017);

using Values = std::array<float, SmoothCurve::numPoints>;

juce::Path referencePath (const Values& values, juce::Rectangle<float> area)
{
    const auto n = (int) values.size();
    const auto dx = area.getWidth() / (float) (n - 1);
    std::vector<juce::Point<float>> p;
    for (int j = 0; j < n; ++j)
        p.push_back ({ area.getX() + (float) j * dx,
                       area.getBottom() - std::clamp (values[(size_t) j], 0.0f, 1.0f) * area.getHeight() });
    const auto slope = [&p] (int a, int b)
    { return (p[(size_t) b].y - p[(size_t) a].y) / std::max (p[(size_t) b].x - p[(size_t) a].x, 1.0f); };
    std::vector<float> s ((size_t) n);
    s[0] = slope (0, 1);
    for (int j = 1; j < n - 1; ++j)
        s[(size_t) j] = slope (j - 1, j + 1);
    s[(size_t) n - 1] = slope (n - 2, n - 1);

    juce::Path path;
    path.startNewSubPath (p[0]);
    for (int j = 0; j < n - 1; ++j)
        path.cubicTo (p[(size_t) j].x + dx / 3, p[(size_t) j].y + s[(size_t) j] * dx / 3, p[(size_t) j + 1].x - dx / 3,
                      p[(size_t) j + 1].y - s[(size_t) j + 1] * dx / 3, p[(size_t) j + 1].x, p[(size_t) j + 1].y);
    return path;
}

Values smoothValues()
{
    Values v {};
    for (size_t j = 0; j < v.size(); ++j)
        v[j] = 0.45f + 0.3f * std::sin ((float) j * 0.05f) + 0.1f * std::sin ((float) j * 0.31f);
    return v;
}

// A white-noise spectrum: neighbouring points jump by up to a fifth of the plot.
Values jaggedValues()
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> spread (0.35f, 0.75f);
    Values v {};
    for (auto& x : v)
        x = spread (random);
    return v;
}

// Spikes to the top and back, and values beyond 0..1 that the curve clamps.
Values spikyValues()
{
    Values v {};
    for (size_t j = 0; j < v.size(); ++j)
        v[j] = j % 17 == 8 ? 1.3f : (j % 17 == 9 ? 0.9f : -0.2f + 0.002f * (float) j);
    return v;
}

juce::Image blankImage (float scale)
{
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) width * scale),
                       juce::roundToInt ((float) height * scale), false, juce::SoftwareImageType());
    image.clear (image.getBounds(), body);
    return image;
}

void setCurve (CurveRaster& raster, SmoothCurve& curve, const Values& values, float scale)
{
    curve.set (values.data(), plot);
    raster.setCurveSampled (plot.getX() * scale, plot.getRight() * scale,
                            [&] (float firstX, float step, float* out, int count)
                            { curve.sampleScaled (firstX, step, scale, out, count); });
}

struct Difference
{
    int largest = 0;   // the largest channel difference of any pixel
    double mean = 0.0; // mean channel difference over the pixels either image changed
    int changed = 0;   // pixels the reference changed
    int far = 0;       // pixels that differ by more than `farLevels` in a channel
};

Difference compare (const juce::Image& ours, const juce::Image& reference, int farLevels = 255)
{
    Difference d;
    double sum = 0.0;
    int counted = 0;
    for (int y = 0; y < reference.getHeight(); ++y)
        for (int x = 0; x < reference.getWidth(); ++x)
        {
            const auto a = ours.getPixelAt (x, y), b = reference.getPixelAt (x, y);
            const auto diff = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                          std::abs (a.getBlue() - b.getBlue()) });
            const auto touched = a != body || b != body;
            d.changed += b != body ? 1 : 0;
            d.largest = std::max (d.largest, diff);
            d.far += diff > farLevels ? 1 : 0;
            if (touched)
            {
                sum += diff;
                ++counted;
            }
        }
    d.mean = counted > 0 ? sum / counted : 0.0;
    return d;
}

struct CurveCase
{
    const char* name;
    Values (*values)();
};
const CurveCase curves[] = { { "smooth", smoothValues }, { "jagged", jaggedValues }, { "spiky", spikyValues } };
} // namespace

TEST (CurveRaster, StrokesMatchTheFrameworksRoundJoinedStroke)
{
    // The scope's five strokes: thickness and colour.
    const std::pair<float, juce::Colour> strokes[] = { { 1.4f, juce::Colour (0x664fa8c8) },
                                                       { 1.0f, juce::Colour (0x334fa8c8) },
                                                       { 5.0f, juce::Colour (0x2e00d2ff) },
                                                       { 1.7f, juce::Colour (0xff00d2ff) } };
    CurveRaster raster;
    CurveStrokes curveStrokes;
    SmoothCurve curve;
    for (const auto scale : { 1.0f, 2.0f })
        for (const auto& c : curves)
            for (const auto& [thickness, colour] : strokes)
            {
                const auto values = c.values();
                auto reference = blankImage (scale);
                {
                    juce::Graphics g (reference);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    g.setColour (colour);
                    g.strokePath (
                        referencePath (values, plot),
                        juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
                }
                auto ours = blankImage (scale);
                setCurve (raster, curve, values, scale);
                {
                    juce::Image::BitmapData data (ours, juce::Image::BitmapData::readWrite);
                    curveStrokes.draw (data, colour, { { raster, thickness * scale, colour.getFloatAlpha() } });
                }

                const auto d = compare (ours, reference);
                const auto strength =
                    std::max ({ colour.getRed(), colour.getGreen(), colour.getBlue() }) * colour.getFloatAlpha();
                ASSERT_GT (d.changed, 600 * scale) << c.name;
                EXPECT_LE (d.largest, juce::roundToInt (0.35f * strength) + 2)
                    << c.name << " " << thickness << " x" << scale;
                // Steep edges are sampled by four lines per pixel column: a few edge pixels there
                // differ by up to a third of the colour; on average the pictures agree closely.
                EXPECT_LE (d.mean, 0.06 * strength + 1.0) << c.name << " " << thickness << " x" << scale;
            }
}

TEST (CurveRaster, StrokesOfOneColourDrawnTogetherMatchTheFrameworksStrokesInTurn)
{
    // The scope's two groups: the input line with its peak hold, and the output's wide glow and
    // line along one curve with its peak hold along another, above it.
    struct Layer
    {
        bool peak;
        float thickness;
        juce::uint8 alpha;
    };
    const std::pair<juce::Colour, std::vector<Layer>> groups[] = {
        { juce::Colour (0xff4fa8c8), { { false, 1.4f, 0x66 }, { true, 1.0f, 0x33 } } },
        { juce::Colour (0xff00d2ff), { { false, 5.0f, 0x2e }, { false, 1.7f, 0xff }, { true, 1.0f, 0x57 } } }
    };
    CurveRaster line, peak;
    SmoothCurve lineCurve, peakCurve;
    CurveStrokes curveStrokes;
    for (const auto scale : { 1.0f, 2.0f })
        for (const auto& c : curves)
            for (const auto& [colour, layers] : groups)
            {
                const auto values = c.values();
                auto peakValues = values;
                for (auto& v : peakValues)
                    v += 0.06f;

                auto reference = blankImage (scale);
                {
                    juce::Graphics g (reference);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    for (const auto& layer : layers)
                    {
                        g.setColour (colour.withAlpha (layer.alpha));
                        g.strokePath (referencePath (layer.peak ? peakValues : values, plot),
                                      juce::PathStrokeType (layer.thickness, juce::PathStrokeType::curved,
                                                            juce::PathStrokeType::rounded));
                    }
                }
                auto ours = blankImage (scale);
                setCurve (line, lineCurve, values, scale);
                setCurve (peak, peakCurve, peakValues, scale);
                {
                    juce::Image::BitmapData data (ours, juce::Image::BitmapData::readWrite);
                    const auto layerOf = [&] (size_t i) -> CurveStrokes::Layer {
                        return { layers[i].peak ? peak : line, layers[i].thickness * scale,
                                 (float) layers[i].alpha / 255.0f };
                    };
                    if (layers.size() == 2)
                        curveStrokes.draw (data, colour, { layerOf (0), layerOf (1) });
                    else
                        curveStrokes.draw (data, colour, { layerOf (0), layerOf (1), layerOf (2) });
                }

                // Held to the single strokes' standard for the strongest colour the group lays.
                const auto d = compare (ours, reference);
                auto kept = 1.0f;
                for (const auto& layer : layers)
                    kept *= 1.0f - (float) layer.alpha / 255.0f;
                const auto strength =
                    (float) std::max ({ colour.getRed(), colour.getGreen(), colour.getBlue() }) * (1.0f - kept);
                ASSERT_GT (d.changed, 600 * scale) << c.name;
                EXPECT_LE (d.largest, juce::roundToInt (0.35f * strength) + 2)
                    << c.name << " " << layers.size() << " layers x" << scale;
                EXPECT_LE (d.mean, 0.06 * strength + 1.0) << c.name << " " << layers.size() << " layers x" << scale;
            }
}

TEST (CurveRaster, AreaFillMatchesTheFrameworksFilledPath)
{
    const auto top = juce::Colour (0x4200d2ff), bottom = juce::Colour (0x0000d2ff);
    CurveRaster raster;
    SmoothCurve curve;
    for (const auto scale : { 1.0f, 2.0f })
        for (const auto& c : curves)
        {
            const auto values = c.values();
            const auto gradient = juce::ColourGradient::vertical (top, plot.getY(), bottom, plot.getBottom());

            auto reference = blankImage (scale);
            {
                auto area = referencePath (values, plot);
                area.lineTo (plot.getBottomRight());
                area.lineTo (plot.getBottomLeft());
                area.closeSubPath();
                juce::Graphics g (reference);
                g.addTransform (juce::AffineTransform::scale (scale));
                g.setGradientFill (gradient);
                g.fillPath (area);
            }

            auto filled = blankImage (scale);
            {
                juce::Graphics g (filled);
                g.addTransform (juce::AffineTransform::scale (scale));
                g.setGradientFill (gradient);
                g.fillRect (plot);
            }
            auto ours = blankImage (scale);
            setCurve (raster, curve, values, scale);
            {
                juce::Image::BitmapData data (ours, juce::Image::BitmapData::readWrite);
                const juce::Image::BitmapData source (filled, juce::Image::BitmapData::readOnly);
                raster.fillBelow (data, plot.getBottom() * scale, source);
            }

            const auto d = compare (ours, reference, 12);
            ASSERT_GT (d.changed, 15000 * scale * scale) << c.name;
            // The fill's strongest colour, the accent at 0x42, lifts the blue by about 60 levels.
            // Only pixels at the sharpest spike tips, where the framework flattens the reference
            // path with a tolerance of more than half a pixel, may differ by more than a fifth.
            EXPECT_LE (d.far, d.changed / 100) << c.name << " x" << scale;
            EXPECT_LE (d.mean, 1.0) << c.name << " x" << scale;
        }
}

TEST (CurveRaster, SmoothCurveKeepsItsPathsShape)
{
    // buildSmoothCurve's path and the sampled curve are one curve: every flattened point of the
    // path lies on it, and both agree with the definition built here.
    for (const auto& c : curves)
    {
        const auto values = c.values();
        SmoothCurve curve;
        curve.set (values.data(), plot);
        for (const auto& path : { buildSmoothCurve (values.data(), 256, plot), referencePath (values, plot) })
        {
            juce::PathFlatteningIterator it (path, {}, 0.01f);
            int points = 0;
            while (it.next())
            {
                ASSERT_NEAR (curve.yAt (it.x2), it.y2, 0.05f) << c.name << " at " << it.x2;
                ++points;
            }
            EXPECT_GT (points, 255);
        }

        // Read in a row at twice the scale, as the scope reads it, it is the same curve.
        std::array<float, 1000> row {};
        curve.sampleScaled (plot.getX() * 2.0f, 1.2f, 2.0f, row.data(), (int) row.size());
        for (size_t i = 0; i < row.size(); ++i)
            ASSERT_NEAR (row[i], 2.0f * curve.yAt (plot.getX() + 0.6f * (float) i), 0.01f) << c.name << " " << i;
    }
    EXPECT_TRUE (buildSmoothCurve (nullptr, 256, plot).isEmpty());
    EXPECT_TRUE (buildSmoothCurve (jaggedValues().data(), 256, plot.withWidth (0.0f)).isEmpty());
}
