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
} // namespace

void CurveRaster::beginColumns (const juce::Image::BitmapData& data)
{
    jassert (data.pixelFormat == juce::Image::RGB);
    imageHeight = data.height;
    const auto size = (size_t) imageHeight + 2;
    if (partial.size() < size)
    {
        partial.assign (size, 0.0f);
        runs.assign (size, 0.0f);
    }
    spanTop = std::numeric_limits<int>::max();
    spanBottom = -1;
}

inline void CurveRaster::addSpan (float top, float bottom)
{
    constexpr auto weight = 1.0f / (float) subColumns;
    top = std::max (top, 0.0f);
    bottom = std::min (bottom, (float) imageHeight);
    if (!(bottom > top))
        return;

    const auto rowTop = (int) top, rowBottom = (int) bottom;
    if (rowTop == rowBottom)
        partial[(size_t) rowTop] += (bottom - top) * weight;
    else
    {
        partial[(size_t) rowTop] += ((float) rowTop + 1.0f - top) * weight;
        partial[(size_t) rowBottom] += (bottom - (float) rowBottom) * weight;
        runs[(size_t) rowTop + 1] += weight;
        runs[(size_t) rowBottom] -= weight;
    }
    spanTop = std::min (spanTop, rowTop);
    spanBottom = std::max (spanBottom, rowBottom);
}

void CurveRaster::finishColumn (juce::Image::BitmapData& data, int column, juce::PixelARGB colour)
{
    if (spanBottom < spanTop)
        return;

    const auto draw = column >= 0 && column < data.width;
    auto* to = data.getPixelPointer (std::max (column, 0), std::max (spanTop, 0));
    float run = 0.0f;
    for (auto row = spanTop; row <= spanBottom; ++row, to += data.lineStride)
    {
        run += runs[(size_t) row];
        const auto coverage = std::min (run + partial[(size_t) row], 1.0f);
        runs[(size_t) row] = 0.0f;
        partial[(size_t) row] = 0.0f;
        if (draw && row < data.height && coverage > 0.0f)
            reinterpret_cast<juce::PixelRGB*> (to)->blend (colour, (juce::uint32) (coverage * 256.0f + 0.5f));
    }
    spanTop = std::numeric_limits<int>::max();
    spanBottom = -1;
}

void CurveRaster::finishFillColumn (juce::Image::BitmapData& data, int column, const juce::Image::BitmapData& filled,
                                    int skipFrom, int skipTo)
{
    if (spanBottom < spanTop)
        return;

    const auto draw = column >= 0 && column < data.width && column < filled.width;
    const auto lastRow = std::min (spanBottom, std::min (data.height, filled.height) - 1);
    auto* to = data.getPixelPointer (std::max (column, 0), std::max (spanTop, 0));
    const auto* from = filled.getPixelPointer (std::max (column, 0), std::max (spanTop, 0));
    float run = 0.0f;
    for (auto row = spanTop; row <= spanBottom; ++row, to += data.lineStride, from += filled.lineStride)
    {
        run += runs[(size_t) row];
        const auto coverage = std::min (run + partial[(size_t) row], 1.0f);
        runs[(size_t) row] = 0.0f;
        partial[(size_t) row] = 0.0f;
        if (!draw || row > lastRow || coverage <= 0.0f || (row >= skipFrom && row <= skipTo))
            continue;

        if (coverage >= 1.0f)
        {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
        else
        {
            // Laying the fill over a pixel with partial coverage mixes the two pictures.
            const auto weight = juce::roundToInt (coverage * 256.0f);
            for (int channel = 0; channel < 3; ++channel)
                to[channel] = (juce::uint8) (to[channel] + (((int) from[channel] - (int) to[channel]) * weight) / 256);
        }
    }
    spanTop = std::numeric_limits<int>::max();
    spanBottom = -1;
}

void CurveRaster::fillBelow (juce::Image::BitmapData& data, float bottom, const juce::Image::BitmapData& filled)
{
    if (samples.size() < 2)
        return;
    jassert (filled.pixelFormat == juce::Image::RGB && filled.pixelStride == data.pixelStride);
    beginColumns (data);

    // Below a column's deepest sample every pixel down to the last whole row is covered: those
    // runs are copied row by row afterwards, which is kinder to the cache than columns.
    const auto lastFullRow = std::min ((int) std::floor (bottom), std::min (data.height, filled.height)) - 1;
    constexpr auto none = std::numeric_limits<int>::max();
    fullFrom.assign ((size_t) std::max (data.width, 0), none);
    auto firstFull = none;
    float deepest = 0.0f;
    int linesInColumn = 0;
    const auto finish = [&] (int column)
    {
        auto from = none;
        if (linesInColumn == subColumns && column >= 0 && column < data.width)
        {
            from = std::max ((int) std::ceil (deepest), 0);
            fullFrom[(size_t) column] = from;
            firstFull = std::min (firstFull, from);
        }
        finishFillColumn (data, column, filled, from, lastFullRow);
        deepest = 0.0f;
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
        const auto y = samples[(size_t) (k - firstSample)];
        deepest = std::max (deepest, y);
        ++linesInColumn;
        addSpan (y, bottom);
    }
    finish (column);

    for (auto row = firstFull; row <= lastFullRow; ++row)
        for (int x = 0; x < data.width;)
        {
            if (fullFrom[(size_t) x] > row)
            {
                ++x;
                continue;
            }
            auto end = x + 1;
            while (end < data.width && fullFrom[(size_t) end] <= row)
                ++end;
            std::memcpy (data.getPixelPointer (x, row), filled.getPixelPointer (x, row),
                         (size_t) ((end - x) * data.pixelStride));
            x = end;
        }
}

void CurveRaster::stroke (juce::Image::BitmapData& data, float thickness, juce::Colour colour)
{
    if (samples.size() < 2 || !(thickness > 0.0f))
        return;
    beginColumns (data);

    // The stroke is the union of discs of the radius around the samples; along a line it
    // reaches from the highest disc top to the lowest disc bottom within reach, which the
    // continuous curve joins up however steep it is.
    const auto radius = thickness * 0.5f;
    const auto reach = (int) std::floor (radius * (float) samplesPerPixel);
    discs.resize ((size_t) reach + 1);
    for (int j = 0; j <= reach; ++j)
    {
        const auto d = (float) j / (float) samplesPerPixel;
        discs[(size_t) j] = std::sqrt (std::max (radius * radius - d * d, 0.0f));
    }

    // Samples by number k, padded with `reach` empty places on both sides, split into the odd
    // ones (on lines: line l is sample 2 l + 1) and the even ones between them, so that every
    // offset from a line reads one of the two at unit stride.
    const auto base = firstSample - reach;
    const auto firstLine = (base - 1) >> 1; // the line at or just left of the first place
    const auto lastLine = (firstSample + (int) samples.size() - 1 + reach - 1) >> 1;
    const auto numLines = lastLine - firstLine + 1;
    const auto margin = reach / 2 + 2;
    const auto splitSize = (size_t) (numLines + 2 * margin);
    oddUpper.assign (splitSize, std::numeric_limits<float>::max());
    evenUpper.assign (splitSize, std::numeric_limits<float>::max());
    oddLower.assign (splitSize, std::numeric_limits<float>::lowest());
    evenLower.assign (splitSize, std::numeric_limits<float>::lowest());
    for (size_t n = 0; n < samples.size(); ++n)
    {
        const auto k = firstSample + (int) n;
        // Odd k = 2 l + 1 goes to odd[l], even k = 2 l to even[l].
        const auto l = (k - ((k & 1) != 0 ? 1 : 0)) / 2 - firstLine + margin;
        auto& upper = (k & 1) != 0 ? oddUpper : evenUpper;
        auto& lower = (k & 1) != 0 ? oddLower : evenLower;
        upper[(size_t) l] = samples[n];
        lower[(size_t) l] = samples[n];
    }

    tops.assign ((size_t) numLines, std::numeric_limits<float>::max());
    bottoms.assign ((size_t) numLines, std::numeric_limits<float>::lowest());
    for (int j = -reach; j <= reach; ++j)
    {
        // Sample 2 l + 1 + j: odd when j is even (odd[l + j / 2]), else even[l + (j + 1) / 2].
        const auto e = discs[(size_t) std::abs (j)];
        const auto even = (j & 1) == 0;
        const auto shift = even ? j / 2 : (j + 1) / 2;
        const float* upper = (even ? oddUpper : evenUpper).data() + margin + shift;
        const float* lower = (even ? oddLower : evenLower).data() + margin + shift;
        float* top = tops.data();
        float* bottom = bottoms.data();
        for (int l = 0; l < numLines; ++l)
        {
            top[l] = std::min (top[l], upper[l] - e);
            bottom[l] = std::max (bottom[l], lower[l] + e);
        }
    }

    const auto pixel = colour.getPixelARGB();
    auto column = columnOfLine (firstLine);
    for (int l = 0; l < numLines; ++l)
    {
        const auto lineColumn = columnOfLine (firstLine + l);
        if (lineColumn != column)
        {
            finishColumn (data, column, pixel);
            column = lineColumn;
        }
        if (lineColumn >= 0 && lineColumn < data.width && bottoms[(size_t) l] > tops[(size_t) l])
            addSpan (tops[(size_t) l], bottoms[(size_t) l]);
    }
    finishColumn (data, column, pixel);
}
