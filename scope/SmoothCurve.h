#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

// The scope's curve through 256 display values over an area, value 0 at its bottom and 1 at its
// top: a cubic Hermite spline with finite-difference tangents (the divisor never below one
// pixel). Each segment's control points sit a third of the way along x, so x runs linearly
// along a segment and the curve is a function of x that can be read at any column.
class SmoothCurve
{
public:
    static constexpr int numPoints = 256;

    // An empty curve when values is null or the area has no width.
    void set (const float* values, juce::Rectangle<float> area) noexcept
    {
        empty = values == nullptr || area.getWidth() <= 0.0f;
        if (empty)
            return;

        dx = area.getWidth() / (float) (numPoints - 1);
        inverseDx = 1.0f / dx;
        left = area.getX();
        const auto bottom = area.getBottom();
        for (int j = 0; j < numPoints; ++j)
            y[(size_t) j] = bottom - juce::jlimit (0.0f, 1.0f, values[j]) * area.getHeight();

        const auto xStep = std::max (dx, 1.0f), wideStep = std::max (2.0f * dx, 1.0f);
        slope[0] = (y[1] - y[0]) / xStep;
        for (int j = 1; j < numPoints - 1; ++j)
            slope[(size_t) j] = (y[(size_t) j + 1] - y[(size_t) j - 1]) / wideStep;
        slope[numPoints - 1] = (y[numPoints - 1] - y[numPoints - 2]) / xStep;

        // Each segment's cubic in powers of u, the position along it from 0 to 1.
        const auto third = dx / 3.0f;
        for (int j = 0; j < numPoints - 1; ++j)
        {
            const auto a = y[(size_t) j], b = y[(size_t) j + 1];
            const auto c1 = a + slope[(size_t) j] * third, c2 = b - slope[(size_t) j + 1] * third;
            auto& c = coefficients[(size_t) j];
            c = { a, 3.0f * (c1 - a), 3.0f * (a - 2.0f * c1 + c2), b - a + 3.0f * (c1 - c2) };
        }
    }

    bool isEmpty() const noexcept { return empty; }
    float getLeft() const noexcept { return left; }
    float getRight() const noexcept { return left + dx * (float) (numPoints - 1); }

    // The curve's height at x, held at its end values outside it.
    float yAt (float x) const noexcept
    {
        const auto position = juce::jlimit (0.0f, (float) (numPoints - 1), (x - left) * inverseDx);
        const auto j = std::min ((int) position, numPoints - 2);
        const auto u = position - (float) j;
        const auto& c = coefficients[(size_t) j];
        return c[0] + u * (c[1] + u * (c[2] + u * c[3]));
    }

    // Reads the curve at x = (firstX + n step) / scale for n = 0 .. count - 1 and writes the
    // heights times scale: the curve in an image drawn at that scale. The xs must lie on the curve.
    void sampleScaled (float firstX, float step, float scale, float* out, int count) const noexcept
    {
        // Segment j takes the samples from the first at or right of its start; within it the
        // position u runs linearly with the sample number. Samples off the curve are held at
        // its end values, so that u needs no clamp and the loop is vectorised.
        const auto inverse = 1.0f / scale, inverseStep = 1.0f / step;
        const auto uStep = step * inverse * inverseDx;
        const auto firstOf = [&] (float x)
        { return juce::jlimit (0, count, (int) std::ceil ((x * scale - firstX) * inverseStep)); };
        auto n = firstOf (left);
        std::fill (out, out + n, scale * y[0]);
        const auto onCurve = std::max (firstOf (std::nextafter (getRight(), std::numeric_limits<float>::max())), n);
        for (int j = 0; j < numPoints - 1 && n < onCurve; ++j)
        {
            const auto x0 = left + (float) j * dx;
            const auto end = j < numPoints - 2 ? juce::jlimit (n, onCurve, firstOf (x0 + dx)) : onCurve;
            const auto& c = coefficients[(size_t) j];
            const auto c0 = scale * c[0], c1 = scale * c[1], c2 = scale * c[2], c3 = scale * c[3];
            const auto u0 = (firstX * inverse - x0) * inverseDx;
            for (auto i = n; i < end; ++i)
            {
                const auto u = u0 + (float) i * uStep;
                out[i] = c0 + u * (c1 + u * (c2 + u * c3));
            }
            n = end;
        }
        std::fill (out + n, out + count, scale * y[numPoints - 1]);
    }

    // The same curve as a path of 255 cubic segments.
    juce::Path toPath() const
    {
        juce::Path path;
        if (empty)
            return path;
        const auto third = dx / 3.0f;
        path.startNewSubPath (left, y[0]);
        for (int j = 0; j < numPoints - 1; ++j)
        {
            const auto xa = left + (float) j * dx, xb = xa + dx;
            const auto a = y[(size_t) j], b = y[(size_t) j + 1];
            path.cubicTo (xa + third, a + slope[(size_t) j] * third, xb - third, b - slope[(size_t) j + 1] * third, xb,
                          b);
        }
        return path;
    }

private:
    std::array<float, numPoints> y {}, slope {};
    std::array<std::array<float, 4>, numPoints - 1> coefficients {};
    float left = 0.0f, dx = 1.0f, inverseDx = 1.0f;
    bool empty = true;
};

// The curve through `values` (always 256 of them; the count is not consulted) as a path.
inline juce::Path buildSmoothCurve (const float* values, int /*numValues*/, juce::Rectangle<float> area)
{
    SmoothCurve curve;
    curve.set (values, area);
    return curve.toPath();
}
