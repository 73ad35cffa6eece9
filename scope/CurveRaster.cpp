#include "scope/CurveRaster.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
int columnOfLine (int line) noexcept
{
    // Floor division: lines left of the image belong to negative columns.
    return line >= 0 ? line / CurveRaster::subColumns
                     : -((-line + CurveRaster::subColumns - 1) / CurveRaster::subColumns);
}

// Lays `from` over `to` with the weight of a coverage in 0..1.
void mixPixel (juce::uint8* to, const juce::uint8* from, float coverage) noexcept
{
    if (coverage >= 1.0f)
    {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        return;
    }
    const auto weight = juce::roundToInt (coverage * 256.0f);
    for (int channel = 0; channel < 3; ++channel)
        to[channel] = (juce::uint8) (to[channel] + (((int) from[channel] - (int) to[channel]) * weight) / 256);
}
} // namespace

void CurveRaster::fillBelow (juce::Image::BitmapData& data, float bottom, const juce::Image::BitmapData& filled)
{
    if (samples.size() < 2)
        return;
    jassert (data.pixelFormat == juce::Image::RGB && filled.pixelFormat == juce::Image::RGB);
    jassert (filled.pixelStride == data.pixelStride);

    const auto width = std::min (data.width, filled.width), height = std::min (data.height, filled.height);
    bottom = std::min (bottom, (float) height);
    if (!(bottom > 0.0f))
        return;
    // Rows above bottomRow lie wholly above the bottom; bottomRow itself only by its part.
    const auto bottomRow = (int) bottom;
    const auto bottomPart = bottom - (float) bottomRow;
    const auto lastRow = bottomPart > 0.0f ? bottomRow : bottomRow - 1;

    // Below a column's deepest line every pixel down to the last whole row is covered: those
    // runs are copied row by row afterwards, which is kinder to the cache than columns. Only the
    // rows the lines start in are worked out pixel by pixel.
    constexpr auto none = std::numeric_limits<int>::max();
    fullFrom.assign ((size_t) std::max (width, 0), none);
    auto firstFull = none;

    std::array<float, subColumns> tops {};
    int linesInColumn = 0;
    const auto finish = [&] (int column)
    {
        if (linesInColumn == 0 || column < 0 || column >= width)
        {
            linesInColumn = 0;
            return;
        }
        const float* const linesEnd = tops.data() + linesInColumn;
        const auto shallowest = *std::min_element (tops.cbegin(), tops.cbegin() + linesInColumn);
        const auto deepest = *std::max_element (tops.cbegin(), tops.cbegin() + linesInColumn);
        const auto whole = linesInColumn == subColumns;
        // With every line present the rows below the deepest start are covered alike.
        const auto ownRowsEnd = whole ? std::min ((int) std::ceil (deepest), lastRow + 1) : lastRow + 1;
        constexpr auto weight = 1.0f / (float) subColumns;
        auto row = (int) shallowest;
        auto* to = data.getPixelPointer (column, row);
        const auto* from = filled.getPixelPointer (column, row);
        for (; row < ownRowsEnd; ++row, to += data.lineStride, from += filled.lineStride)
        {
            const auto rowBottom = std::min ((float) row + 1.0f, bottom);
            float coverage = 0.0f;
            for (const auto* top = tops.data(); top != linesEnd; ++top)
                coverage += std::max (rowBottom - std::max ((float) row, *top), 0.0f);
            if (coverage > 0.0f)
                mixPixel (to, from, coverage * weight);
        }
        if (whole && row <= lastRow)
        {
            if (row < bottomRow)
            {
                fullFrom[(size_t) column] = row;
                firstFull = std::min (firstFull, row);
            }
            if (bottomPart > 0.0f)
                mixPixel (data.getPixelPointer (column, bottomRow), filled.getPixelPointer (column, bottomRow),
                          bottomPart);
        }
        linesInColumn = 0;
    };

    // The samples on lines: odd sample numbers.
    const auto firstLineSample = firstSample + ((firstSample & 1) == 0 ? 1 : 0);
    auto column = columnOfLine ((firstLineSample - 1) / 2);
    for (auto k = firstLineSample; k < firstSample + (int) samples.size(); k += 2)
    {
        const auto lineColumn = columnOfLine ((k - 1) / 2);
        if (lineColumn != column)
        {
            finish (column);
            column = lineColumn;
        }
        tops[(size_t) linesInColumn++] = std::clamp (samples[(size_t) (k - firstSample)], 0.0f, bottom);
    }
    finish (column);

    for (auto row = firstFull; row < bottomRow; ++row)
        for (int x = 0; x < width;)
        {
            if (fullFrom[(size_t) x] > row)
            {
                ++x;
                continue;
            }
            auto end = x + 1;
            while (end < width && fullFrom[(size_t) end] <= row)
                ++end;
            std::memcpy (data.getPixelPointer (x, row), filled.getPixelPointer (x, row),
                         (size_t) ((end - x) * data.pixelStride));
            x = end;
        }
}

void CurveStrokes::splitSamples (const CurveRaster& curve, int reach)
{
    if (splitCurve == &curve && splitReach >= reach)
        return;

    // Sample k goes to odd[i] or even[i] with i = k / 2 (rounded down) - half + margin, so that
    // every offset from a line reads one of the two at unit stride.
    const auto margin = reach + 4;
    const auto size = curve.samples.size() / 2 + (size_t) (2 * margin + 4);
    oddUpper.assign (size, std::numeric_limits<float>::max());
    evenUpper.assign (size, std::numeric_limits<float>::max());
    oddLower.assign (size, std::numeric_limits<float>::lowest());
    evenLower.assign (size, std::numeric_limits<float>::lowest());
    const auto half = curve.firstSample >> 1;
    for (size_t n = 0; n < curve.samples.size(); ++n)
    {
        const auto k = curve.firstSample + (int) n;
        const auto i = (size_t) ((k >> 1) - half + margin);
        const auto y = curve.samples[n];
        if ((k & 1) != 0)
            oddUpper[i] = oddLower[i] = y;
        else
            evenUpper[i] = evenLower[i] = y;
    }
    splitCurve = &curve;
    splitReach = reach;
    splitMargin = margin;
}

void CurveStrokes::findEnvelope (Envelope& envelope, const CurveRaster& curve, float radius)
{
    // The stroke is the union of discs of the radius around the samples; along a line it
    // reaches from the highest disc top to the lowest disc bottom within reach, which the
    // continuous curve joins up however steep it is.
    const auto reach = (int) std::floor (radius * (float) CurveRaster::samplesPerPixel);
    splitSamples (curve, reach);
    discs.resize ((size_t) reach + 1);
    for (int j = 0; j <= reach; ++j)
    {
        const auto d = (float) j / (float) CurveRaster::samplesPerPixel;
        discs[(size_t) j] = std::sqrt (std::max (radius * radius - d * d, 0.0f));
    }

    // The lines from the one at or just left of the first sample's reach to the last's.
    const auto firstSample = curve.firstSample;
    envelope.firstLine = (firstSample - reach - 1) >> 1;
    const auto lastLine = (firstSample + (int) curve.samples.size() - 1 + reach - 1) >> 1;
    envelope.numLines = lastLine - envelope.firstLine + 1;
    envelope.tops.assign ((size_t) envelope.numLines, std::numeric_limits<float>::max());
    envelope.bottoms.assign ((size_t) envelope.numLines, std::numeric_limits<float>::lowest());

    const auto origin = envelope.firstLine - (firstSample >> 1) + splitMargin;
    for (int j = -reach; j <= reach; ++j)
    {
        // Sample 2 l + 1 + j: odd when j is even (odd[l + j / 2]), else even[l + (j + 1) / 2].
        const auto e = discs[(size_t) std::abs (j)];
        const auto even = (j & 1) == 0;
        const auto shift = even ? j / 2 : (j + 1) / 2;
        const float* upper = (even ? oddUpper : evenUpper).data() + origin + shift;
        const float* lower = (even ? oddLower : evenLower).data() + origin + shift;
        float* top = envelope.tops.data();
        float* bottom = envelope.bottoms.data();
        for (int l = 0; l < envelope.numLines; ++l)
        {
            top[l] = std::min (top[l], upper[l] - e);
            bottom[l] = std::max (bottom[l], lower[l] + e);
        }
    }
}

void CurveStrokes::draw (juce::Image::BitmapData& data, juce::Colour colour, std::initializer_list<Layer> layers)
{
    jassert (data.pixelFormat == juce::Image::RGB);
    jassert (layers.size() <= (size_t) maxLayers);

    splitCurve = nullptr;
    int count = 0;
    auto firstColumn = std::numeric_limits<int>::max(), lastColumn = std::numeric_limits<int>::min();
    const auto size = (size_t) std::max (data.height, 0) + 2;
    for (const auto& layer : layers)
    {
        if (count == maxLayers || layer.curve.samples.size() < 2 || !(layer.thickness > 0.0f))
            continue;
        auto& envelope = envelopes[(size_t) count++];
        findEnvelope (envelope, layer.curve, layer.thickness * 0.5f);
        envelope.alpha = juce::jlimit (0.0f, 1.0f, layer.alpha);
        if (envelope.partial.size() != size)
        {
            envelope.partial.assign (size, 0.0f);
            envelope.runs.assign (size, 0.0f);
        }
        firstColumn = std::min (firstColumn, columnOfLine (envelope.firstLine));
        lastColumn = std::max (lastColumn, columnOfLine (envelope.firstLine + envelope.numLines - 1));
    }
    firstColumn = std::max (firstColumn, 0);
    lastColumn = std::min (lastColumn, data.width - 1);

    const auto pixel = colour.withAlpha ((juce::uint8) 0xff).getPixelARGB();
    const auto height = (float) data.height;
    constexpr auto weight = 1.0f / (float) CurveRaster::subColumns;
    for (auto column = firstColumn; column <= lastColumn; ++column)
    {
        auto spanTop = std::numeric_limits<int>::max(), spanBottom = -1;
        for (int i = 0; i < count; ++i)
        {
            auto& envelope = envelopes[(size_t) i];
            const auto from = std::max (column * CurveRaster::subColumns - envelope.firstLine, 0);
            const auto to = std::min ((column + 1) * CurveRaster::subColumns - envelope.firstLine, envelope.numLines);
            for (auto l = from; l < to; ++l)
            {
                const auto top = std::max (envelope.tops[(size_t) l], 0.0f);
                const auto bottom = std::min (envelope.bottoms[(size_t) l], height);
                if (!(bottom > top))
                    continue;
                const auto rowTop = (int) top, rowBottom = (int) bottom;
                if (rowTop == rowBottom)
                    envelope.partial[(size_t) rowTop] += (bottom - top) * weight;
                else
                {
                    envelope.partial[(size_t) rowTop] += ((float) rowTop + 1.0f - top) * weight;
                    envelope.partial[(size_t) rowBottom] += (bottom - (float) rowBottom) * weight;
                    envelope.runs[(size_t) rowTop + 1] += weight;
                    envelope.runs[(size_t) rowBottom] -= weight;
                }
                spanTop = std::min (spanTop, rowTop);
                spanBottom = std::max (spanBottom, rowBottom);
            }
        }
        if (spanBottom < spanTop)
            continue;

        std::array<float, maxLayers> run {};
        auto* to = data.getPixelPointer (column, spanTop);
        for (auto row = spanTop; row <= spanBottom; ++row, to += data.lineStride)
        {
            auto kept = 1.0f;
            for (int i = 0; i < count; ++i)
            {
                auto& envelope = envelopes[(size_t) i];
                run[(size_t) i] += envelope.runs[(size_t) row];
                const auto coverage = std::min (run[(size_t) i] + envelope.partial[(size_t) row], 1.0f);
                envelope.runs[(size_t) row] = 0.0f;
                envelope.partial[(size_t) row] = 0.0f;
                kept *= 1.0f - envelope.alpha * coverage;
            }
            const auto alpha = (juce::uint32) ((1.0f - kept) * 256.0f + 0.5f);
            if (alpha > 0 && row < data.height)
                reinterpret_cast<juce::PixelRGB*> (to)->blend (pixel, alpha);
        }
    }
}
