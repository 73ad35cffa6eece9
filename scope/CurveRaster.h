#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <vector>

// Anti-aliased drawing of a curve that is a function of x (one y per column, as a spectrum is)
// straight into an RGB image, without building stroke outlines or edge tables. Every pixel
// column is sampled along `subColumns` vertical lines; along each line the covered part of every
// pixel is exact, so flat and gently sloping edges come out as the framework's do, and steep
// edges within a fraction of a pixel. A stroke covers every point within half its thickness of
// the curve, which is what a stroke with round joints and round caps covers.
class CurveRaster
{
public:
    static constexpr int subColumns = 4;

    // Samples y (x) between x0 and x1 (image pixels) every 1 / (2 subColumns) pixel, so that every
    // other sample lies on a line; the curve ends at the samples nearest x0 and x1. The storage is
    // kept, so renewing a curve of the same width allocates nothing.
    template <typename YAt>
    void setCurve (float x0, float x1, YAt&& yAt)
    {
        samples.clear();
        if (!(x1 > x0))
            return;
        firstSample = (int) std::ceil (x0 * (float) samplesPerPixel);
        const auto lastSample = (int) std::floor (x1 * (float) samplesPerPixel);
        samples.resize ((size_t) std::max (lastSample - firstSample + 1, 0));
        for (size_t n = 0; n < samples.size(); ++n)
            samples[n] = yAt (sampleX (firstSample + (int) n));
    }

    // The same, with a sampler (firstX, step, out, count) that writes y at firstX + n step.
    template <typename Sampler>
    void setCurveSampled (float x0, float x1, Sampler&& sampler)
    {
        samples.clear();
        if (!(x1 > x0))
            return;
        firstSample = (int) std::ceil (x0 * (float) samplesPerPixel);
        const auto lastSample = (int) std::floor (x1 * (float) samplesPerPixel);
        samples.resize ((size_t) std::max (lastSample - firstSample + 1, 0));
        sampler (sampleX (firstSample), 1.0f / (float) samplesPerPixel, samples.data(), (int) samples.size());
    }

    // Fills between the curve and `bottom`. `filled` is the same picture with the fill laid over
    // all of it: covered pixels are taken from it, partly covered ones mixed with it.
    void fillBelow (juce::Image::BitmapData&, float bottom, const juce::Image::BitmapData& filled);

    void stroke (juce::Image::BitmapData&, float thickness, juce::Colour);

    static constexpr int samplesPerPixel = 2 * subColumns;
    // Line l lies on sample 2 l + 1.
    static float sampleX (int k) noexcept { return (float) k / (float) samplesPerPixel; }

private:
    void beginColumns (const juce::Image::BitmapData&);
    void addSpan (float top, float bottom);
    void finishColumn (juce::Image::BitmapData&, int column, juce::PixelARGB colour);
    // Rows skipFrom .. skipTo are left for the row-wise copy.
    void finishFillColumn (juce::Image::BitmapData&, int column, const juce::Image::BitmapData& filled, int skipFrom,
                           int skipTo);

    std::vector<float> samples;
    int firstSample = 0;

    // One column's coverage: exact parts of partly covered pixels, and run starts and ends of
    // wholly covered ones, whose running sum gives their weight.
    std::vector<float> partial, runs;
    std::vector<int> fullFrom;
    std::vector<float> tops, bottoms, oddUpper, evenUpper, oddLower, evenLower, discs;
    int spanTop = 0, spanBottom = -1, imageHeight = 0;
};
