#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

// Anti-aliased drawing of a curve that is a function of x (one y per column, as a spectrum is)
// straight into an RGB image, without building stroke outlines or edge tables. Every pixel
// column is sampled along `subColumns` vertical lines; along each line the covered part of every
// pixel is exact, so flat and gently sloping edges come out as the framework's do, and steep
// edges within a fraction of a pixel.
class CurveRaster
{
public:
    static constexpr int subColumns = 4;
    static constexpr int samplesPerPixel = 2 * subColumns;

    // Samples the curve between x0 and x1 (image pixels) every 1 / samplesPerPixel pixel, so that
    // every other sample lies on a line; the curve ends at the samples nearest x0 and x1. The
    // sampler (firstX, step, out, count) writes y at firstX + n step for n = 0 .. count - 1. The
    // storage is kept, so renewing a curve of the same width allocates nothing.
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

    // Line l lies on sample 2 l + 1.
    static float sampleX (int k) noexcept { return (float) k / (float) samplesPerPixel; }

private:
    friend class CurveStrokes;

    std::vector<float> samples;
    int firstSample = 0;
    std::vector<std::int16_t> fullFrom;
    std::vector<std::pair<int, int>> tileRows;
};

// Strokes of one colour, each drawn as if laid over the ones before it, in one pass over the
// pixels. A stroke covers every point within half its thickness of its curve, which is what a
// stroke with round joints and round caps covers. Where strokes of alphas a_i cover a pixel by
// c_i, the colour lands with the alpha 1 - (1 - a_1 c_1) (1 - a_2 c_2) ..., as it does when
// they are drawn one after another.
class CurveStrokes
{
public:
    static constexpr int maxLayers = 3;

    struct Layer
    {
        const CurveRaster& curve;
        float thickness; // image pixels
        float alpha;     // 0..1, times the coverage
    };

    // The colour's alpha is not used: each layer brings its own.
    void draw (juce::Image::BitmapData&, juce::Colour colour, std::initializer_list<Layer> layers);

private:
    // One stroke's vertical reach along every line.
    struct Envelope
    {
        std::vector<float> tops, bottoms;
        int firstLine = 0, numLines = 0;
    };

    void splitSamples (const CurveRaster&);
    void findEnvelope (Envelope&, const CurveRaster&, float radius);

    std::array<Envelope, maxLayers> envelopes;
    std::vector<float> oddSamples, evenSamples, discs;
    // The layers of a column go side by side in the lanes of one vector.
    static constexpr size_t lanes = 4;
    static_assert ((size_t) maxLayers <= lanes, "a lane for every layer");
    const CurveRaster* splitCurve = nullptr;
    int oddOrigin = 0, evenOrigin = 0;

    struct BlendEntry
    {
        juce::uint32 evenBytes, green, keep;
    };
    // The colour laid at each extra alpha 0..256, and one column's alphas row by row.
    std::array<BlendEntry, 257> blendTable {};
    std::vector<juce::uint16> rowAlphas;
};
