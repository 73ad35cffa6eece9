#pragma once

// The reverb's signal loop, built once for each instruction set it runs on: included by
// FdnReverb.cpp for the baseline and by FdnReverbAvx2.cpp for AVX2, each defining
// VOZIZ_SIMD_TARGET as it needs before any include.

#include "engine/FastMath.h"
#include "engine/FdnReverb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{
constexpr float twoPi = 6.283185307179586f;
constexpr float invSqrt8 = 0.35355338f;
constexpr float tapGain = 0.45f * invSqrt8;
// Frames handled together: their sines and read positions are worked out ahead of the signal
// loop, and lines are read for all of them before any is written. A multiple of four.
constexpr int chunkLength = 32;

// The modulation phase of each line, 45 degrees apart.
constexpr float lfoPhaseOffsets[EightChannelFDNReverb::numLines] {
    0.0f * (twoPi / 8.0f), 1.0f * (twoPi / 8.0f), 2.0f * (twoPi / 8.0f), 3.0f * (twoPi / 8.0f),
    4.0f * (twoPi / 8.0f), 5.0f * (twoPi / 8.0f), 6.0f * (twoPi / 8.0f), 7.0f * (twoPi / 8.0f),
};
using FastMath::broadcast;
using FastMath::Float4;
using FastMath::Int4;
using FastMath::lane;
using FastMath::load;
using FastMath::select;
using FastMath::store;

// Rows become columns: lane k of the result n is lane n of the argument k.
inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
    const auto ab0 = FastMath::interleaveLow (a, b);
    const auto ab1 = FastMath::interleaveHigh (a, b);
    const auto cd0 = FastMath::interleaveLow (c, d);
    const auto cd1 = FastMath::interleaveHigh (c, d);
    a = FastMath::lowHalves (ab0, cd0);
    b = FastMath::highHalves (ab0, cd0);
    c = FastMath::lowHalves (ab1, cd1);
    d = FastMath::highHalves (ab1, cd1);
}

inline void transpose (Float4* v) noexcept
{
    transpose (v[0], v[1], v[2], v[3]);
}

inline void butterfly (Float4& a, Float4& b) noexcept
{
    const auto p = a;
    a = p + b;
    b = p - b;
}

// The 8-point Walsh-Hadamard transform in natural (Sylvester) order, one vector per point.
inline void hadamard8 (Float4* v) noexcept
{
    butterfly (v[0], v[1]);
    butterfly (v[2], v[3]);
    butterfly (v[4], v[5]);
    butterfly (v[6], v[7]);
    butterfly (v[0], v[2]);
    butterfly (v[1], v[3]);
    butterfly (v[4], v[6]);
    butterfly (v[5], v[7]);
    butterfly (v[0], v[4]);
    butterfly (v[1], v[5]);
    butterfly (v[2], v[6]);
    butterfly (v[3], v[7]);
}
} // namespace

// The signal loop runs four frames at a time with one vector per line (lane = frame): reading a
// line is then two unaligned loads, and the Hadamard butterflies and output taps are plain vector
// sums. Only the one-pole filters run frame by frame, with the lines in the lanes instead.
template <typename Target>
void EightChannelFDNReverb::processStereoWith (float* left, float* right, int numSamples) noexcept
{

    // Frame-by-frame state, lines 0-3 and 4-7 in two vectors.
    Float4 delay[2], target[2], dampB[2], dampZ[2], lowA[2], lowB[2], lowZ[2];
    // Per-line constants, one broadcast vector each.
    Float4 gain[numLines], dampA[numLines];
    float* line[numLines];
    int pos[numLines];

    {
        float dampBs[numLines], dampZs[numLines], lowAs[numLines], lowBs[numLines], lowZs[numLines];
        for (int j = 0; j < numLines; ++j)
        {
            dampBs[j] = dampFilters[j].b;
            dampZs[j] = dampFilters[j].z;
            lowAs[j] = lowFilters[j].a;
            lowBs[j] = lowFilters[j].b;
            lowZs[j] = lowFilters[j].z;
        }
        for (int h = 0; h < 2; ++h)
        {
            delay[h] = load (currentDelay + 4 * h);
            target[h] = load (targetDelay + 4 * h);
            dampB[h] = load (dampBs + 4 * h);
            dampZ[h] = load (dampZs + 4 * h);
            lowA[h] = load (lowAs + 4 * h);
            lowB[h] = load (lowBs + 4 * h);
            lowZ[h] = load (lowZs + 4 * h);
        }
    }

    for (int j = 0; j < numLines; ++j)
    {
        gain[j] = broadcast (lineGain[j]);
        dampA[j] = broadcast (dampFilters[j].a);
        line[j] = lines[j].data();
        pos[j] = writePos[j];
    }

    const auto smoothing = delaySmoothing;
    const auto depth = modDepth;
    const auto g = diffusion;
    const auto four = broadcast (4.0f);
    const auto zero = broadcast (0.0f);
    const Int4 frameOffsets { 0, 1, 2, 3 };
    const auto noInts = broadcast (0);

    auto shortestLine = (float) (chunkLength + 2);
    for (int j = 0; j < numLines; ++j)
        shortestLine = std::min (shortestLine, (float) (lineSize[j] - 4));

    for (int chunkStart = 0; chunkStart < numSamples;)
    {
        // Frames are read ahead of the writes of their quad. A read reaches back at least the read
        // distance less two samples (rounding, and the interpolation's second tap, which is read
        // even when weighted zero), so a chunk shorter than that never reads a sample it writes
        // itself, as in the frame-by-frame form. Over the chunk the distance stays above
        // min(current, target) less the modulation depth (less a sample for rounding), or the
        // line's longest distance where that is less. Any distance is at least 4, which still
        // allows chunks of two.
        const auto nearer =
            FastMath::lesserOf (FastMath::lesserOf (delay[0], target[0]), FastMath::lesserOf (delay[1], target[1]));
        auto shortestRead = shortestLine;
        for (int l = 0; l < 4; ++l)
            shortestRead = std::min (shortestRead, lane (nearer, l) - depth - 1.0f);
        const auto unblocked = shortestRead >= (float) (chunkLength + 2) ? chunkLength
                               : shortestRead >= 4.0f                    ? (int) shortestRead - 2
                                                                         : 2;
        const auto chunkSize = std::min (unblocked, numSamples - chunkStart);
        const auto numQuads = (chunkSize + 3) / 4;
        const auto paddedSize = 4 * numQuads;

        // Nothing before the signal loop depends on the lines, so the sines and read positions of
        // the whole chunk are worked out first, each in a loop of its own. Frames past the chunk's
        // end, up to the whole quad, repeat its last frame: they are read, but never used.
        alignas (16) float phase[chunkLength];
        for (int s = 0; s < chunkSize; ++s)
        {
            phase[s] = lfoPhase;
            lfoPhase += lfoIncrement;
            if (lfoPhase > twoPi)
                lfoPhase -= twoPi;
        }

        for (int s = chunkSize; s < paddedSize; ++s)
            phase[s] = phase[chunkSize - 1];

        alignas (16) float modulation[numLines][chunkLength];
        for (int j = 0; j < numLines; ++j)
            for (int q = 0; q < numQuads; ++q)
                store (modulation[j] + 4 * q, broadcast (lfoPhaseOffsets[j]) + load (phase + 4 * q));

        // Kept as the library sine: a last-bit difference here moves a read position by one float
        // step, which shows as a difference far above the rounding of the rest.
        for (int j = 0; j < numLines; ++j)
            for (int s = 0; s < chunkSize; ++s)
                modulation[j][s] = std::sin (modulation[j][s]);
        for (int j = 0; j < numLines; ++j)
            for (int s = chunkSize; s < paddedSize; ++s)
                modulation[j][s] = modulation[j][chunkSize - 1];

        alignas (16) float lineDelay[numLines][chunkLength];
        // Once a smoothing step leaves every delay as it was, so does every later one (the same
        // operands give the same result): the delays then hold for the whole chunk.
        const auto settled = !FastMath::anyLane ((delay[0] + (target[0] - delay[0]) * smoothing != delay[0]) ||
                                                 (delay[1] + (target[1] - delay[1]) * smoothing != delay[1]));
        if (settled)
        {
            for (int j = 0; j < numLines; ++j)
            {
                const auto held = broadcast (lane (delay[j / 4], j % 4));
                for (int q = 0; q < numQuads; ++q)
                    store (lineDelay[j] + 4 * q, held);
            }
        }
        else
        {
            alignas (16) float smoothedDelay[chunkLength][numLines];
            for (int s = 0; s < chunkSize; ++s)
                for (int h = 0; h < 2; ++h)
                {
                    delay[h] += (target[h] - delay[h]) * smoothing;
                    store (smoothedDelay[s] + 4 * h, delay[h]);
                }
            for (int s = chunkSize; s < paddedSize; ++s)
                std::memcpy (smoothedDelay[s], smoothedDelay[chunkSize - 1], sizeof (smoothedDelay[s]));

            for (int q = 0; q < numQuads; ++q)
            {
                Float4 v[numLines];
                for (int j = 0; j < numLines; ++j)
                    v[j] = load (smoothedDelay[4 * q + j % 4] + 4 * (j / 4));
                transpose (v);
                transpose (v + 4);
                for (int j = 0; j < numLines; ++j)
                    store (lineDelay[j] + 4 * q, v[j]);
            }
        }

        // Quad by quad, then line by line: the signal loop walks them in that order.
        Int4 lowerIndex[chunkLength / 4][numLines];
        Float4 fraction[chunkLength / 4][numLines];
        // Where a line reads as one block this chunk (its read index steps by one each frame),
        // and where it is written as one.
        const float* readFrom[numLines];
        float* writeTo[numLines];
        for (int j = 0; j < numLines; ++j)
        {
            const auto length = lineSize[j];
            const auto size = broadcast (length);
            const auto sizeAsFloat = broadcast ((float) length);
            const auto maxDelay = broadcast ((float) (length - 4));

            // The read index less the frame, over all frames: equal everywhere exactly when the
            // bitwise or and the bitwise and of them agree.
            auto anyBits = noInts, allBits = broadcast (-1);

            auto unwrapped = pos[j] + frameOffsets;
            auto frame = frameOffsets;
            for (int q = 0; q < numQuads; ++q)
            {
                auto d = load (lineDelay[j] + 4 * q) + load (modulation[j] + 4 * q) * depth;
                d = FastMath::greaterOf (four, d);
                d = FastMath::lesserOf (maxDelay, d);

                const auto w = unwrapped - select (unwrapped >= size, size, noInts);
                auto r = xsimd::to_float (w) - d;
                // Adding +0 leaves r alone: r is never -0, as w converts to +0 at most.
                r += select (r < zero, sizeAsFloat, zero);

                auto i = xsimd::to_int (r);
                fraction[q][j] = r - xsimd::to_float (i);
                // r rounds up to the line length itself when it wrapped from just below zero.
                i -= select (i >= size, size, noInts);
                lowerIndex[q][j] = i;

                const auto steps = i - frame;
                anyBits |= steps;
                allBits &= steps;

                unwrapped += 4;
                frame += 4;
            }

            const auto first = lane (lowerIndex[0][j], 0);
            alignas (16) std::int32_t any[4], all[4];
            anyBits.store_aligned (any);
            allBits.store_aligned (all);
            const auto inStep = (any[0] | any[1] | any[2] | any[3]) == (all[0] & all[1] & all[2] & all[3]);
            readFrom[j] = inStep && first + paddedSize < length && length >= 9 ? line[j] + first : nullptr;
            writeTo[j] = pos[j] + chunkSize <= length ? line[j] + pos[j] : nullptr;
        }

        alignas (16) float inL[chunkLength] {}, inR[chunkLength] {}, x[chunkLength] {};
        for (int s = 0; s < chunkSize; ++s)
        {
            inL[s] = left[chunkStart + s];
            inR[s] = right[chunkStart + s];
            x[s] = 0.5f * (inL[s] + inR[s]);
        }

        for (int k = 0; k < numDiffusers; ++k)
        {
            if (diffuserSize[k] <= 0)
                continue;

            // Each frame reads and rewrites only its own slot, so a stretch without a wrap is
            // one lane-wise pass.
            auto* buffer = diffusers[k].data();
            auto p = diffuserPos[k];
            for (int s = 0; s < chunkSize;)
            {
                const auto stretch = std::min (chunkSize - s, diffuserSize[k] - p);
                auto* slot = buffer + p;
                auto* value = x + s;
                for (int n = 0; n < stretch; ++n)
                {
                    const auto y = slot[n] - g * value[n];
                    slot[n] = value[n] + g * y;
                    value[n] = y;
                }
                s += stretch;
                p += stretch;
                if (p >= diffuserSize[k])
                    p = 0;
            }
            diffuserPos[k] = p;
        }

        const auto readScattered = [&] (int j, Int4 index, Float4& lower, Float4& upper)
        {
            float a[4] {}, b[4] {};
            alignas (16) std::int32_t at[4];
            index.store_aligned (at);
            if (lineSize[j] >= 9)
                for (int l = 0; l < 4; ++l)
                {
                    a[l] = line[j][at[l]];
                    b[l] = line[j][at[l] + 1 < lineSize[j] ? at[l] + 1 : 0];
                }
            lower = load (a);
            upper = load (b);
        };

        // The common chunk, whole quads with every line read and written as a block, runs
        // without the per-line choices.
        const auto processQuad = [&] (int q, auto everyLineInBlocks)
        {
            constexpr bool inBlocks = decltype (everyLineInBlocks)::value;
            const auto first = 4 * q;
            const auto framesHere = inBlocks ? 4 : std::min (4, chunkSize - first);

            Float4 v[numLines];
#pragma GCC unroll 8
            for (int j = 0; j < numLines; ++j)
            {
                Float4 lower, upper;
                if (inBlocks || readFrom[j] != nullptr)
                {
                    lower = load (readFrom[j] + first);
                    upper = load (readFrom[j] + first + 1);
                }
                else
                {
                    readScattered (j, lowerIndex[q][j], lower, upper);
                }
                v[j] = lower + fraction[q][j] * (upper - lower);
            }

            const auto outL = load (inL + first) + tapGain * (v[0] - v[1] + v[2] - v[3] + v[4] - v[5] + v[6] - v[7]);
            const auto outR = load (inR + first) + tapGain * (v[0] + v[1] - v[2] - v[3] + v[4] + v[5] - v[6] - v[7]);
            // Left first: with one array for both, the right result is the one that stays.
            if (framesHere == 4)
            {
                store (left + chunkStart + first, outL);
                store (right + chunkStart + first, outR);
            }
            else
            {
                alignas (16) float l[4], r[4];
                outL.store_aligned (l);
                outR.store_aligned (r);
                for (int f = 0; f < framesHere; ++f)
                {
                    left[chunkStart + first + f] = l[f];
                    right[chunkStart + first + f] = r[f];
                }
            }

#pragma GCC unroll 8
            for (int j = 0; j < numLines; ++j)
                v[j] *= gain[j];

            hadamard8 (v);

#pragma GCC unroll 8
            for (int j = 0; j < numLines; ++j)
                v[j] = dampA[j] * (v[j] * invSqrt8);

            // Frame by frame through the filters, with the lines in the lanes.
            transpose (v);
            transpose (v + 4);
            Float4 shaped[numLines];
            const auto filterFrame = [&] (int f)
            {
                for (int h = 0; h < 2; ++h)
                {
                    const auto zd = v[4 * h + f] + dampB[h] * dampZ[h];
                    dampZ[h] = zd;
                    const auto zl = lowA[h] * zd + lowB[h] * lowZ[h];
                    lowZ[h] = zl;
                    shaped[4 * h + f] = 0.9f * (zd - 0.28f * zl);
                }
            };
            if (framesHere == 4)
            {
                filterFrame (0);
                filterFrame (1);
                filterFrame (2);
                filterFrame (3);
            }
            else
            {
                for (int f = 0; f < 4; ++f)
                    if (f < framesHere)
                        filterFrame (f);
                    else
                        shaped[f] = shaped[4 + f] = zero;
            }

            // The feedback stays far below the saturating range unless the input is driven
            // well past full scale, so the whole tanh is only worked out when some lane needs it.
            auto needsWholeTanh = FastMath::needsWholeTanh (shaped[0]);
            for (int j = 1; j < numLines; ++j)
                needsWholeTanh = needsWholeTanh || FastMath::needsWholeTanh (shaped[j]);
            if (FastMath::anyLane (needsWholeTanh))
            {
                for (int j = 0; j < numLines; ++j)
                    shaped[j] = FastMath::tanh (shaped[j]);
            }
            else
            {
#pragma GCC unroll 8
                for (int j = 0; j < numLines; ++j)
                    shaped[j] = FastMath::tanhNearZero (shaped[j]);
            }
            transpose (shaped);
            transpose (shaped + 4);

            const auto input = load (x + first) * invSqrt8;
#pragma GCC unroll 8
            for (int j = 0; j < numLines; ++j)
            {
                const auto written = (j & 1) == 0 ? 1.111111f * shaped[j] + input : 1.111111f * shaped[j] - input;
                if (inBlocks || (writeTo[j] != nullptr && framesHere == 4))
                {
                    store (writeTo[j] + first, written);
                }
                else
                {
                    alignas (16) float values[4];
                    written.store_aligned (values);
                    auto w = pos[j] + first;
                    for (int f = 0; f < framesHere; ++f)
                    {
                        w = w < lineSize[j] ? w : w - lineSize[j];
                        line[j][w++] = values[f];
                    }
                }
            }
        };

        auto everyLineInBlocks = chunkSize % 4 == 0;
        for (int j = 0; j < numLines; ++j)
            everyLineInBlocks = everyLineInBlocks && readFrom[j] != nullptr && writeTo[j] != nullptr;
        if (everyLineInBlocks)
            for (int q = 0; q < numQuads; ++q)
                processQuad (q, std::true_type {});
        else
            for (int q = 0; q < numQuads; ++q)
                processQuad (q, std::false_type {});

        for (int j = 0; j < numLines; ++j)
        {
            pos[j] += chunkSize;
            if (pos[j] >= lineSize[j])
                pos[j] -= lineSize[j];
        }
        chunkStart += chunkSize;
    }

    float dampZs[numLines], lowZs[numLines];
    for (int h = 0; h < 2; ++h)
    {
        store (currentDelay + 4 * h, delay[h]);
        store (dampZs + 4 * h, dampZ[h]);
        store (lowZs + 4 * h, lowZ[h]);
    }
    for (int j = 0; j < numLines; ++j)
    {
        writePos[j] = pos[j];
        dampFilters[j].z = dampZs[j];
        lowFilters[j].z = lowZs[j];
    }
}
