#include "scope/CurveRaster.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include <xsimd/xsimd.hpp>

namespace
{
// Four floats, one for each layer of a stroke pass.
using Lanes = xsimd::make_sized_batch_t<float, 4>;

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
// Takes the bytes of `from` whose first covered row is at or above `row`.
void takeCovered (juce::uint8* to, const juce::uint8* from, const std::int16_t* coveredFrom, int count,
                  int row) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        // A mask rather than a branch, so that the loop is vectorised.
        const auto take = (juce::uint8) (coveredFrom[i] <= row ? 0xff : 0);
        to[i] = (juce::uint8) ((from[i] & take) | (to[i] & ~take));
    }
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
    // pixels are copied row by row afterwards, which is kinder to the cache than columns. Only
    // the rows the lines start in are worked out pixel by pixel. The first covered row is kept
    // for every byte, so that a row takes its covered bytes in one plain loop.
    constexpr auto none = std::numeric_limits<std::int16_t>::max();
    jassert (height < (int) none);
    const auto stride = data.pixelStride;
    fullFrom.assign ((size_t) (std::max (width, 0) * stride), none);
    auto firstFull = (int) none, firstWhole = width, lastWhole = -1;

    std::array<float, subColumns> tops {};
    int linesInColumn = 0;
    const auto finish = [&] (int column)
    {
        if (linesInColumn == 0 || column < 0 || column >= width)
        {
            linesInColumn = 0;
            return;
        }
        const auto shallowest = *std::min_element (tops.cbegin(), tops.cbegin() + linesInColumn);
        const auto deepest = *std::max_element (tops.cbegin(), tops.cbegin() + linesInColumn);
        const auto whole = linesInColumn == subColumns;
        // With every line present the rows below the deepest start are covered alike. A line
        // a column lacks starts at the bottom and covers nothing.
        const auto ownRowsEnd = whole ? std::min ((int) std::ceil (deepest), lastRow + 1) : lastRow + 1;
        std::fill (tops.begin() + linesInColumn, tops.end(), bottom);
        const auto lineTops = Lanes::load_unaligned (tops.data());
        constexpr auto weight = 1.0f / (float) subColumns;
        auto row = (int) shallowest;
        auto* to = data.getPixelPointer (column, row);
        const auto* from = filled.getPixelPointer (column, row);
        for (; row < ownRowsEnd; ++row, to += data.lineStride, from += filled.lineStride)
        {
            const Lanes rowTop ((float) row), rowBottom (std::min ((float) row + 1.0f, bottom));
            const auto coverage = xsimd::hadd (xsimd::max (rowBottom - xsimd::max (rowTop, lineTops), Lanes (0.0f)));
            if (coverage > 0.0f)
                mixPixel (to, from, coverage * weight);
        }
        if (whole)
        {
            firstWhole = std::min (firstWhole, column);
            lastWhole = std::max (lastWhole, column);
            if (row < bottomRow)
            {
                std::fill_n (fullFrom.begin() + column * stride, stride, (std::int16_t) row);
                firstFull = std::min (firstFull, row);
            }
            if (row <= lastRow && bottomPart > 0.0f)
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

    if (lastWhole < firstWhole)
        return;

    // The whole columns in tiles: a row copies a tile at once where all its columns are
    // covered, and takes the covered bytes one by one only where some are.
    constexpr int tileColumns = 16;
    const auto numTiles = (lastWhole - firstWhole) / tileColumns + 1;
    tileRows.resize ((size_t) numTiles);
    for (int tile = 0; tile < numTiles; ++tile)
    {
        auto& rows = tileRows[(size_t) tile];
        rows = { (int) none, 0 };
        for (auto x = firstWhole + tile * tileColumns;
             x <= std::min (lastWhole, firstWhole + (tile + 1) * tileColumns - 1); ++x)
        {
            rows.first = std::min (rows.first, (int) fullFrom[(size_t) (x * stride)]);
            rows.second = std::max (rows.second, (int) fullFrom[(size_t) (x * stride)]);
        }
    }
    const auto tileBytes = tileColumns * stride, end = (lastWhole + 1) * stride;
    for (auto row = firstFull; row < bottomRow; ++row)
    {
        auto* const to = data.getLinePointer (row);
        const auto* const from = filled.getLinePointer (row);
        auto copyFrom = -1; // the first byte of a run of tiles to copy whole
        const auto copyUpTo = [&] (int byte)
        {
            if (copyFrom >= 0)
                std::memcpy (to + copyFrom, from + copyFrom, (size_t) (byte - copyFrom));
            copyFrom = -1;
        };
        for (int tile = 0; tile < numTiles; ++tile)
        {
            const auto first = firstWhole * stride + tile * tileBytes, last = std::min (first + tileBytes, end);
            const auto rows = tileRows[(size_t) tile];
            if (row >= rows.second)
            {
                if (copyFrom < 0)
                    copyFrom = first;
                continue;
            }
            copyUpTo (first);
            if (row < rows.first)
                continue;
            takeCovered (to + first, from + first, fullFrom.data() + first, last - first, row);
        }
        copyUpTo (end);
    }
}

void CurveStrokes::splitSamples (const CurveRaster& curve)
{
    if (splitCurve == &curve)
        return;

    // The odd samples (on lines) and the even ones between them, each in its own row, so that
    // every offset from a line reads one of the two at unit stride.
    const auto& samples = curve.samples;
    const auto count = (int) samples.size(), first = curve.firstSample;
    const auto firstOdd = first + ((first & 1) == 0 ? 1 : 0), firstEven = first + (first & 1);
    oddSamples.resize ((size_t) std::max ((count - (firstOdd - first) + 1) / 2, 0));
    evenSamples.resize ((size_t) std::max ((count - (firstEven - first) + 1) / 2, 0));
    for (size_t i = 0; i < oddSamples.size(); ++i)
        oddSamples[i] = samples[(size_t) (firstOdd - first) + 2 * i];
    for (size_t i = 0; i < evenSamples.size(); ++i)
        evenSamples[i] = samples[(size_t) (firstEven - first) + 2 * i];
    // Sample 2 m + 1 is oddSamples[m - oddOrigin], sample 2 m is evenSamples[m - evenOrigin].
    oddOrigin = (firstOdd - 1) / 2;
    evenOrigin = firstEven / 2;
    splitCurve = &curve;
}

void CurveStrokes::findEnvelope (Envelope& envelope, const CurveRaster& curve, float radius)
{
    // The stroke is the union of discs of the radius around the samples; along a line it
    // reaches from the highest disc top to the lowest disc bottom within reach, which the
    // continuous curve joins up however steep it is.
    const auto reach = (int) std::floor (radius * (float) CurveRaster::samplesPerPixel);
    splitSamples (curve);
    discs.resize ((size_t) reach + 1);
    for (int j = 0; j <= reach; ++j)
    {
        const auto d = (float) j / (float) CurveRaster::samplesPerPixel;
        discs[(size_t) j] = std::sqrt (std::max (radius * radius - d * d, 0.0f));
    }

    // Line l lies on sample 2 l + 1. The lines run from the one at or just left of the first
    // sample's reach to the last sample's.
    const auto first = curve.firstSample, last = first + (int) curve.samples.size() - 1;
    envelope.firstLine = (first - reach - 1) >> 1;
    const auto lastLine = (last + reach - 1) >> 1;
    envelope.numLines = lastLine - envelope.firstLine + 1;
    envelope.tops.resize ((size_t) envelope.numLines);
    envelope.bottoms.resize ((size_t) envelope.numLines);

    // Lines whose whole reach lies on the curve take every offset, two pairs of offsets a side
    // at a time over all of them (offsets j and -j share their disc height); the few near the
    // ends check each sample.
    const auto innerFirst = std::max ((first + reach) / 2, envelope.firstLine);
    const auto innerLast = std::min ((last - reach - 1) >> 1, lastLine);
    const auto samplesAt = [this, innerFirst] (int j)
    {
        // Sample 2 l + 1 + j: odd when j is even, at line l + j / 2; else even, 2 (l + (j + 1) / 2).
        return (j & 1) == 0 ? oddSamples.data() + (innerFirst + j / 2 - oddOrigin)
                            : evenSamples.data() + (innerFirst + (j + 1) / 2 - evenOrigin);
    };
    if (innerFirst <= innerLast)
    {
        const auto numInner = innerLast - innerFirst + 1;
        auto* top = envelope.tops.data() + (innerFirst - envelope.firstLine);
        auto* bottom = envelope.bottoms.data() + (innerFirst - envelope.firstLine);
        const auto* centre = samplesAt (0);
        for (int l = 0; l < numInner; ++l)
        {
            top[l] = centre[l] - discs[0];
            bottom[l] = centre[l] + discs[0];
        }
        auto j = 1;
        for (; j + 1 <= reach; j += 2)
        {
            const auto *a = samplesAt (j), *b = samplesAt (-j), *c = samplesAt (j + 1), *d = samplesAt (-j - 1);
            const auto e = discs[(size_t) j], f = discs[(size_t) j + 1];
            for (int l = 0; l < numInner; ++l)
            {
                const auto highest = std::min (std::min (a[l], b[l]) - e, std::min (c[l], d[l]) - f);
                const auto lowest = std::max (std::max (a[l], b[l]) + e, std::max (c[l], d[l]) + f);
                top[l] = std::min (top[l], highest);
                bottom[l] = std::max (bottom[l], lowest);
            }
        }
        if (j == reach)
        {
            const auto *a = samplesAt (j), *b = samplesAt (-j);
            const auto e = discs[(size_t) j];
            for (int l = 0; l < numInner; ++l)
            {
                top[l] = std::min (top[l], std::min (a[l], b[l]) - e);
                bottom[l] = std::max (bottom[l], std::max (a[l], b[l]) + e);
            }
        }
    }

    for (auto line = envelope.firstLine; line <= lastLine; ++line)
    {
        if (line >= innerFirst && line <= innerLast)
        {
            line = innerLast;
            continue;
        }
        auto& top = envelope.tops[(size_t) (line - envelope.firstLine)];
        auto& bottom = envelope.bottoms[(size_t) (line - envelope.firstLine)];
        top = std::numeric_limits<float>::max();
        bottom = std::numeric_limits<float>::lowest();
        for (int j = -reach; j <= reach; ++j)
        {
            const auto k = 2 * line + 1 + j;
            if (k < first || k > last)
                continue;
            const auto y = curve.samples[(size_t) (k - first)];
            const auto e = discs[(size_t) std::abs (j)];
            top = std::min (top, y - e);
            bottom = std::max (bottom, y + e);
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
    alignas (16) std::array<float, lanes> alphas {};
    for (const auto& layer : layers)
    {
        if (count == maxLayers || layer.curve.samples.size() < 2 || !(layer.thickness > 0.0f))
            continue;
        alphas[(size_t) count] = juce::jlimit (0.0f, 1.0f, layer.alpha);
        auto& envelope = envelopes[(size_t) count++];
        findEnvelope (envelope, layer.curve, layer.thickness * 0.5f);
        firstColumn = std::min (firstColumn, columnOfLine (envelope.firstLine));
        lastColumn = std::max (lastColumn, columnOfLine (envelope.firstLine + envelope.numLines - 1));
    }
    firstColumn = std::max (firstColumn, 0);
    lastColumn = std::min (lastColumn, data.width - 1);

    // The colour laid at each alpha, as the framework's blend of an opaque pixel does it.
    const auto pixel = colour.withAlpha ((juce::uint8) 0xff).getPixelARGB();
    for (juce::uint32 extra = 0; extra < blendTable.size(); ++extra)
    {
        auto& entry = blendTable[extra];
        entry.evenBytes = ((extra * pixel.getEvenBytes()) >> 8) & 0x00ff00ff;
        entry.green = (extra * pixel.getGreen()) >> 8;
        entry.keep = 0x100 - ((extra * 0xffu) >> 8);
    }
    rowAlphas.resize ((size_t) std::max (data.height, 0));
    const auto blendPixel = [this] (juce::uint8* to, juce::uint16 alpha)
    {
        auto& destination = *reinterpret_cast<juce::PixelRGB*> (to);
        const auto& entry = blendTable[alpha];
        const auto clamp = [] (juce::uint32 x) { return (x | (0x01000100 - ((x >> 8) & 0x00ff00ff))) & 0x00ff00ff; };
        const auto evenBytes =
            clamp (entry.evenBytes + (((destination.getEvenBytes() * entry.keep) >> 8) & 0x00ff00ff));
        const auto green = std::min (entry.green + ((destination.getGreen() * entry.keep) >> 8), (juce::uint32) 0xff);
        destination.setARGB (0xff, (juce::uint8) (evenBytes >> 16), (juce::uint8) green, (juce::uint8) evenBytes);
    };
    const auto alphaLanes = Lanes::load_aligned (alphas.data());
    const Lanes one (1.0f), zero (0.0f), quarter (1.0f / (float) CurveRaster::subColumns);
    constexpr auto far = 1.0e30f; // a line a layer does not reach covers nothing

    for (auto column = firstColumn; column <= lastColumn; ++column)
    {
        // The column's lines, each with the layers side by side in its lanes (unused ones at
        // alpha 0), and each layer's rows.
        alignas (16) std::array<std::array<float, lanes>, CurveRaster::subColumns> lineTops, lineBottoms;
        for (auto& lane : lineTops)
            lane.fill (far);
        for (auto& lane : lineBottoms)
            lane.fill (-far);
        std::array<std::pair<int, int>, maxLayers> spans;
        int numSpans = 0;
        for (int i = 0; i < count; ++i)
        {
            const auto& envelope = envelopes[(size_t) i];
            auto top = far, bottom = -far;
            for (int q = 0; q < CurveRaster::subColumns; ++q)
            {
                const auto l = column * CurveRaster::subColumns + q - envelope.firstLine;
                if (l < 0 || l >= envelope.numLines || !(envelope.bottoms[(size_t) l] > envelope.tops[(size_t) l]))
                    continue;
                lineTops[(size_t) q][(size_t) i] = envelope.tops[(size_t) l];
                lineBottoms[(size_t) q][(size_t) i] = envelope.bottoms[(size_t) l];
                top = std::min (top, envelope.tops[(size_t) l]);
                bottom = std::max (bottom, envelope.bottoms[(size_t) l]);
            }
            if (bottom > top && bottom > 0.0f && top < (float) data.height)
                spans[(size_t) numSpans++] = { (int) std::max (top, 0.0f),
                                               (int) std::min (bottom, (float) data.height - 1.0f) };
        }
        if (numSpans == 0)
            continue;

        const auto t0 = Lanes::load_aligned (lineTops[0].data()), b0 = Lanes::load_aligned (lineBottoms[0].data());
        const auto t1 = Lanes::load_aligned (lineTops[1].data()), b1 = Lanes::load_aligned (lineBottoms[1].data());
        const auto t2 = Lanes::load_aligned (lineTops[2].data()), b2 = Lanes::load_aligned (lineBottoms[2].data());
        const auto t3 = Lanes::load_aligned (lineTops[3].data()), b3 = Lanes::load_aligned (lineBottoms[3].data());
        static_assert (CurveRaster::subColumns == 4, "four lines a column");

        // Along each line the covered part of a row is exact; the rows between layers (a peak
        // hold high above its spectrum) are passed over.
        const auto layRows = [&] (int top, int bottom)
        {
            // First every row's alpha, then the pixels: the rows do not wait for each other.
            alignas (16) std::array<float, lanes> kept;
            for (auto row = top; row <= bottom; ++row)
            {
                const Lanes rowTop ((float) row);
                const auto rowBottom = rowTop + one;
                const auto part = [&] (Lanes t, Lanes b)
                { return xsimd::max (xsimd::min (b, rowBottom) - xsimd::max (t, rowTop), zero); };
                const auto coverage = (part (t0, b0) + part (t1, b1)) + (part (t2, b2) + part (t3, b3));
                (one - alphaLanes * xsimd::min (coverage * quarter, one)).store_aligned (kept.data());
                rowAlphas[(size_t) row] =
                    (juce::uint16) ((1.0f - (kept[0] * kept[1]) * (kept[2] * kept[3])) * 256.0f + 0.5f);
            }
            auto* to = data.getPixelPointer (column, top);
            for (auto row = top; row <= bottom; ++row, to += data.lineStride)
                blendPixel (to, rowAlphas[(size_t) row]);
        };

        for (int i = 1; i < numSpans; ++i) // by their tops; there are three at the most
            for (auto j = i; j > 0 && spans[(size_t) j].first < spans[(size_t) j - 1].first; --j)
                std::swap (spans[(size_t) j], spans[(size_t) j - 1]);
        auto current = spans[0];
        for (int i = 1; i < numSpans; ++i)
        {
            if (spans[(size_t) i].first <= current.second + 1)
            {
                current.second = std::max (current.second, spans[(size_t) i].second);
                continue;
            }
            layRows (current.first, current.second);
            current = spans[(size_t) i];
        }
        layRows (current.first, current.second);
    }
}
