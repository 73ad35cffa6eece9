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
// j·45° in double precision, and √½.
constexpr double eighthTurns[EightChannelFDNReverb::numLines] {
    0.0,
    0.78539816339744830962,
    1.57079632679489661923,
    2.35619449019234492885,
    3.14159265358979323846,
    3.92699081698724154808,
    4.71238898038468985769,
    5.49778714378213816731,
};
constexpr double halfRootTwo = 0.70710678118654752440;

// The widest double vectors of the instruction set.
#if XSIMD_WITH_AVX
using Doubles = xsimd::batch<double, xsimd::avx>;
#else
using Doubles = xsimd::batch<double, FastMath::Arch>;
#endif
using FastMath::broadcast;

// Sine and cosine in double precision, for arguments of a few turns at most: the argument less
// the nearest multiple of π/2 (in two parts, exact for such arguments), polynomials on ±π/4,
// then the quadrant's swap and signs.
inline void sineAndCosine (Doubles x, Doubles& sine, Doubles& cosine) noexcept
{
    constexpr double twoOverPi = 0.63661977236758134308;
    constexpr double halfPiHigh = 1.57079632673412561417; // its low bits zero: n·halfPiHigh is exact
    constexpr double halfPiLow = 6.07710050650619224932e-11;
    constexpr double roundingShift = 6755399441055744.0; // 1.5·2^52: adding it rounds to an integer

    const auto n = (x * twoOverPi + roundingShift) - roundingShift;
    const auto r = (x - n * halfPiHigh) - n * halfPiLow;
    const auto z = r * r;

    auto sp = Doubles (1.58962301576546568060e-10);
    sp = sp * z - 2.50507477628578072866e-8;
    sp = sp * z + 2.75573136213857245213e-6;
    sp = sp * z - 1.98412698295895385996e-4;
    sp = sp * z + 8.33333333332211858878e-3;
    sp = sp * z - 1.66666666666666307295e-1;
    const auto s = r + r * z * sp;

    auto cp = Doubles (-1.13585365213876817300e-11);
    cp = cp * z + 2.08757008419747316778e-9;
    cp = cp * z - 2.75573141792967388112e-7;
    cp = cp * z + 2.48015872888517045348e-5;
    cp = cp * z - 1.38888888888730564116e-3;
    cp = cp * z + 4.16666666666665929218e-2;
    const auto c = 1.0 - 0.5 * z + z * z * cp;

    // The quadrant, 0 to 3.
    const auto q = n - 4.0 * xsimd::floor (n * 0.25);
    const auto odd = (q == 1.0) || (q == 3.0);
    const auto a = xsimd::select (odd, c, s), b = xsimd::select (odd, s, c);
    sine = xsimd::select (q >= 2.0, -a, a);
    cosine = xsimd::select ((q == 1.0) || (q == 2.0), -b, b);
}
using FastMath::Float4;
using FastMath::Int4;
using FastMath::lane;
using FastMath::load;
using FastMath::select;
using FastMath::store;

// The signal loop's vectors: one line's consecutive frames, as many as the widest registers hold.
#if XSIMD_WITH_AVX2
using Frames = xsimd::batch<float, xsimd::avx2>;
using FrameInts = xsimd::batch<std::int32_t, xsimd::avx2>;
#else
using Frames = Float4;
using FrameInts = Int4;
#endif
constexpr int groupLength = (int) Frames::size;
// Vectors that hold one frame of all eight lines.
constexpr int lineVectors = EightChannelFDNReverb::numLines / groupLength;
static_assert (chunkLength % groupLength == 0 && EightChannelFDNReverb::numLines % groupLength == 0,
               "whole groups of frames and lines");

inline Frames loadFrames (const float* source) noexcept
{
    return Frames::load_unaligned (source);
}

inline void storeFrames (float* destination, Frames v) noexcept
{
    v.store_unaligned (destination);
}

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

// From one vector per line (lanes = frames) to one vector per frame (lanes = lines) and back:
// afterwards v[groupLength·h + f] holds frame f of lines groupLength·h on.
inline void transposeLines (Float4* v) noexcept
{
    transpose (v);
    transpose (v + 4);
}

#if XSIMD_WITH_AVX2
// The 8 × 8 form: pairs and quads interleaved within each 128-bit half, then the halves swapped
// across vectors.
inline void transposeLines (Frames* v) noexcept
{
    using Doubles4 = xsimd::batch<double, xsimd::avx2>;
    using Words = xsimd::batch<std::uint64_t, xsimd::avx2>;
    Doubles4 pairs[8];
    for (int k = 0; k < 4; ++k)
    {
        pairs[2 * k] = xsimd::bitwise_cast<Doubles4> (xsimd::zip_lo (v[2 * k], v[2 * k + 1]));
        pairs[2 * k + 1] = xsimd::bitwise_cast<Doubles4> (xsimd::zip_hi (v[2 * k], v[2 * k + 1]));
    }
    // quads[4·h + f]: frame f of lines 4h .. 4h + 3 in the low half, frame f + 4 in the high half.
    Words quads[8];
    for (int h = 0; h < 2; ++h)
    {
        const auto* p = pairs + 4 * h;
        quads[4 * h + 0] = xsimd::bitwise_cast<Words> (xsimd::zip_lo (p[0], p[2]));
        quads[4 * h + 1] = xsimd::bitwise_cast<Words> (xsimd::zip_hi (p[0], p[2]));
        quads[4 * h + 2] = xsimd::bitwise_cast<Words> (xsimd::zip_lo (p[1], p[3]));
        quads[4 * h + 3] = xsimd::bitwise_cast<Words> (xsimd::zip_hi (p[1], p[3]));
    }
    constexpr xsimd::batch_constant<Words, 0, 1, 0, 1> lowToHigh {};
    constexpr xsimd::batch_constant<Words, 2, 3, 2, 3> highToLow {};
    constexpr xsimd::batch_bool_constant<Words, false, false, true, true> highHalf {};
    constexpr xsimd::batch_bool_constant<Words, true, true, false, false> lowHalf {};
    for (int f = 0; f < 4; ++f)
    {
        const auto a = quads[f], b = quads[4 + f];
        v[f] = xsimd::bitwise_cast<Frames> (xsimd::select (highHalf, xsimd::swizzle (b, lowToHigh), a));
        v[f + 4] = xsimd::bitwise_cast<Frames> (xsimd::select (lowHalf, xsimd::swizzle (a, highToLow), b));
    }
}
#endif

template <typename Vector>
inline void butterfly (Vector& a, Vector& b) noexcept
{
    const auto p = a;
    a = p + b;
    b = p - b;
}

// The 8-point Walsh-Hadamard transform in natural (Sylvester) order, one vector per point.
template <typename Vector>
inline void hadamard8 (Vector* v) noexcept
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

// The signal loop runs a group of frames at a time (four, or eight with AVX) with one vector per
// line (lane = frame): reading a line is then two unaligned loads, and the Hadamard butterflies
// and output taps are plain vector sums. Only the one-pole filters run frame by frame, with the
// lines in the lanes instead.
template <typename Target>
void EightChannelFDNReverb::processStereoWith (float* left, float* right, int numSamples) noexcept
{

    // Frame-by-frame state, lines 0-3 and 4-7 in two vectors; the filters' with all lines of a
    // frame in lineVectors vectors.
    Float4 delay[2], target[2];
    Frames dampB[lineVectors], dampZ[lineVectors], lowA[lineVectors], lowB[lineVectors], lowZ[lineVectors];
    // Per-line constants, one broadcast vector each.
    Frames gain[numLines], dampA[numLines];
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
        }
        for (int h = 0; h < lineVectors; ++h)
        {
            dampB[h] = loadFrames (dampBs + groupLength * h);
            dampZ[h] = loadFrames (dampZs + groupLength * h);
            lowA[h] = loadFrames (lowAs + groupLength * h);
            lowB[h] = loadFrames (lowBs + groupLength * h);
            lowZ[h] = loadFrames (lowZs + groupLength * h);
        }
    }

    for (int j = 0; j < numLines; ++j)
    {
        gain[j] = Frames (lineGain[j]);
        dampA[j] = Frames (dampFilters[j].a);
        line[j] = lines[j].data();
        pos[j] = writePos[j];
    }

    const auto smoothing = delaySmoothing;
    const auto depth = modDepth;
    const auto g = diffusion;
    const auto four = Frames (4.0f);
    const auto zero = Frames (0.0f);
    const auto noInts = FrameInts (0);
    FrameInts frameOffsets;
    {
        alignas (32) std::int32_t offsets[groupLength];
        for (int f = 0; f < groupLength; ++f)
            offsets[f] = f;
        frameOffsets = FrameInts::load_aligned (offsets);
    }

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
        const auto numGroups = (chunkSize + groupLength - 1) / groupLength;
        const auto paddedSize = groupLength * numGroups;

        // Nothing before the signal loop depends on the lines, so the sines and read positions of
        // the whole chunk are worked out first, each in a loop of its own. Frames past the chunk's
        // end, up to the whole group, repeat its last frame: they are read, but never used.
        alignas (32) float phase[chunkLength];
        for (int s = 0; s < chunkSize; ++s)
        {
            phase[s] = lfoPhase;
            lfoPhase += lfoIncrement;
            if (lfoPhase > twoPi)
                lfoPhase -= twoPi;
        }

        for (int s = chunkSize; s < paddedSize; ++s)
            phase[s] = phase[chunkSize - 1];

        // The eight lines share one LFO at phases 45 degrees apart. Each line's sine is that of
        // the same single-precision argument as in the literal form, phase + offset rounded to
        // float, but worked out from one sine and cosine of the phase per frame, in double
        // precision: the argument is the phase plus j·45° plus a tiny e (the offset's and the
        // sum's rounding), and sin (phase + j·45° + e) = S + e·C far below a float step, with S
        // and C the sine and cosine of phase + j·45° by turns of 45°. Rounded to float, that is
        // the sine the library gives in all but rare last-bit cases.
        alignas (32) float modulation[numLines][chunkLength];
        {
            alignas (32) double phaseAsDouble[chunkLength];
            alignas (32) double values[numLines][chunkLength];
            for (int s = 0; s < paddedSize; ++s)
                phaseAsDouble[s] = (double) phase[s];
            for (int j = 0; j < numLines; ++j)
                for (int s = 0; s < paddedSize; ++s)
                    values[j][s] = (double) (lfoPhaseOffsets[j] + phase[s]);

            for (int s = 0; s < paddedSize; s += (int) Doubles::size)
            {
                const auto frames = Doubles::load_aligned (phaseAsDouble + s);
                Doubles sine, cosine;
                sineAndCosine (frames, sine, cosine);
                // The sine and cosine a quarter of a quarter turn on, then each line from these.
                const auto sine45 = (sine + cosine) * halfRootTwo;
                const auto cosine45 = (cosine - sine) * halfRootTwo;
                const auto rotated = [&] (int j, Doubles sin, Doubles cos)
                {
                    const auto e = (Doubles::load_aligned (values[j] + s) - frames) - eighthTurns[j];
                    (sin + e * cos).store_aligned (values[j] + s);
                };
                rotated (0, sine, cosine);
                rotated (1, sine45, cosine45);
                rotated (2, cosine, -sine);
                rotated (3, cosine45, -sine45);
                rotated (4, -sine, -cosine);
                rotated (5, -sine45, -cosine45);
                rotated (6, -cosine, sine);
                rotated (7, -cosine45, sine45);
            }

            for (int j = 0; j < numLines; ++j)
                for (int s = 0; s < paddedSize; ++s)
                    modulation[j][s] = (float) values[j][s];
        }

        alignas (32) float lineDelay[numLines][chunkLength];
        // Once a smoothing step leaves every delay as it was, so does every later one (the same
        // operands give the same result): the delays then hold for the whole chunk.
        const auto settled = !FastMath::anyLane ((delay[0] + (target[0] - delay[0]) * smoothing != delay[0]) ||
                                                 (delay[1] + (target[1] - delay[1]) * smoothing != delay[1]));
        if (settled)
        {
            for (int j = 0; j < numLines; ++j)
            {
                const auto held = broadcast (lane (delay[j / 4], j % 4));
                for (int q = 0; q < paddedSize / 4; ++q)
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

            for (int q = 0; q < paddedSize / 4; ++q)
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

        // Group by group, then line by line: the signal loop walks them in that order.
        FrameInts lowerIndex[chunkLength / groupLength][numLines];
        Frames fraction[chunkLength / groupLength][numLines];
        // Where a line reads as one block this chunk (its read index steps by one each frame),
        // and where it is written as one.
        const float* readFrom[numLines];
        float* writeTo[numLines];
        for (int j = 0; j < numLines; ++j)
        {
            const auto length = lineSize[j];
            const auto size = FrameInts (length);
            const auto sizeAsFloat = Frames ((float) length);
            const auto maxDelay = Frames ((float) (length - 4));

            // The read index less the frame, over all frames: equal everywhere exactly when the
            // bitwise or and the bitwise and of them agree.
            auto anyBits = noInts, allBits = FrameInts (-1);

            auto unwrapped = pos[j] + frameOffsets;
            auto frame = frameOffsets;
            for (int q = 0; q < numGroups; ++q)
            {
                auto d =
                    loadFrames (lineDelay[j] + groupLength * q) + loadFrames (modulation[j] + groupLength * q) * depth;
                d = xsimd::max (four, d);
                d = xsimd::min (maxDelay, d);

                const auto w = unwrapped - xsimd::select (unwrapped >= size, size, noInts);
                auto r = xsimd::to_float (w) - d;
                // Adding +0 leaves r alone: r is never -0, as w converts to +0 at most.
                r += xsimd::select (r < zero, sizeAsFloat, zero);

                auto i = xsimd::to_int (r);
                fraction[q][j] = r - xsimd::to_float (i);
                // r rounds up to the line length itself when it wrapped from just below zero.
                i -= xsimd::select (i >= size, size, noInts);
                lowerIndex[q][j] = i;

                const auto steps = i - frame;
                anyBits |= steps;
                allBits &= steps;

                unwrapped += groupLength;
                frame += groupLength;
            }

            alignas (32) std::int32_t any[groupLength], all[groupLength];
            anyBits.store_aligned (any);
            allBits.store_aligned (all);
            auto anyOfAll = any[0], allOfAll = all[0];
            for (int l = 1; l < groupLength; ++l)
            {
                anyOfAll |= any[l];
                allOfAll &= all[l];
            }
            const auto inStep = anyOfAll == allOfAll;
            const auto first = lowerIndex[0][j].get (0);
            readFrom[j] = inStep && first + paddedSize < length && length >= 9 ? line[j] + first : nullptr;
            writeTo[j] = pos[j] + chunkSize <= length ? line[j] + pos[j] : nullptr;
        }

        alignas (32) float inL[chunkLength] {}, inR[chunkLength] {}, x[chunkLength] {};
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

        const auto readScattered = [&] (int j, FrameInts index, Frames& lower, Frames& upper)
        {
            alignas (32) float a[groupLength] {}, b[groupLength] {};
            alignas (32) std::int32_t at[groupLength];
            index.store_aligned (at);
            if (lineSize[j] >= 9)
                for (int l = 0; l < groupLength; ++l)
                {
                    a[l] = line[j][at[l]];
                    b[l] = line[j][at[l] + 1 < lineSize[j] ? at[l] + 1 : 0];
                }
            lower = Frames::load_aligned (a);
            upper = Frames::load_aligned (b);
        };

        // The common chunk, whole groups with every line read and written as a block, runs
        // without the per-line choices.
        const auto processGroup = [&] (int q, auto everyLineInBlocks)
        {
            constexpr bool inBlocks = decltype (everyLineInBlocks)::value;
            const auto first = groupLength * q;
            const auto framesHere = inBlocks ? groupLength : std::min (groupLength, chunkSize - first);

            Frames v[numLines];
#pragma GCC unroll 8
            for (int j = 0; j < numLines; ++j)
            {
                Frames lower, upper;
                if (inBlocks || readFrom[j] != nullptr)
                {
                    lower = loadFrames (readFrom[j] + first);
                    upper = loadFrames (readFrom[j] + first + 1);
                }
                else
                {
                    readScattered (j, lowerIndex[q][j], lower, upper);
                }
                v[j] = lower + fraction[q][j] * (upper - lower);
            }

            const auto outL =
                loadFrames (inL + first) + tapGain * (v[0] - v[1] + v[2] - v[3] + v[4] - v[5] + v[6] - v[7]);
            const auto outR =
                loadFrames (inR + first) + tapGain * (v[0] + v[1] - v[2] - v[3] + v[4] + v[5] - v[6] - v[7]);
            // Left first: with one array for both, the right result is the one that stays.
            if (framesHere == groupLength)
            {
                storeFrames (left + chunkStart + first, outL);
                storeFrames (right + chunkStart + first, outR);
            }
            else
            {
                alignas (32) float l[groupLength], r[groupLength];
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
            transposeLines (v);
            Frames shaped[numLines];
            const auto filterFrame = [&] (int f)
            {
                for (int h = 0; h < lineVectors; ++h)
                {
                    const auto zd = v[groupLength * h + f] + dampB[h] * dampZ[h];
                    dampZ[h] = zd;
                    const auto zl = lowA[h] * zd + lowB[h] * lowZ[h];
                    lowZ[h] = zl;
                    shaped[groupLength * h + f] = 0.9f * (zd - 0.28f * zl);
                }
            };
            if (framesHere == groupLength)
            {
#pragma GCC unroll 8
                for (int f = 0; f < groupLength; ++f)
                    filterFrame (f);
            }
            else
            {
                for (int f = 0; f < groupLength; ++f)
                    if (f < framesHere)
                        filterFrame (f);
                    else
                        for (int h = 0; h < lineVectors; ++h)
                            shaped[groupLength * h + f] = zero;
            }

            // The feedback stays far below the saturating range unless the input is driven
            // well past full scale, so the whole tanh is only worked out when some lane needs it.
            auto needsWholeTanh = FastMath::needsWholeTanh (shaped[0]);
            for (int j = 1; j < numLines; ++j)
                needsWholeTanh = needsWholeTanh || FastMath::needsWholeTanh (shaped[j]);
            if (xsimd::any (needsWholeTanh))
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
            transposeLines (shaped);

            const auto input = loadFrames (x + first) * invSqrt8;
#pragma GCC unroll 8
            for (int j = 0; j < numLines; ++j)
            {
                const auto written = (j & 1) == 0 ? 1.111111f * shaped[j] + input : 1.111111f * shaped[j] - input;
                if (inBlocks || (writeTo[j] != nullptr && framesHere == groupLength))
                {
                    storeFrames (writeTo[j] + first, written);
                }
                else
                {
                    alignas (32) float values[groupLength];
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

        auto everyLineInBlocks = chunkSize % groupLength == 0;
        for (int j = 0; j < numLines; ++j)
            everyLineInBlocks = everyLineInBlocks && readFrom[j] != nullptr && writeTo[j] != nullptr;
        if (everyLineInBlocks)
            for (int q = 0; q < numGroups; ++q)
                processGroup (q, std::true_type {});
        else
            for (int q = 0; q < numGroups; ++q)
                processGroup (q, std::false_type {});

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
        store (currentDelay + 4 * h, delay[h]);
    for (int h = 0; h < lineVectors; ++h)
    {
        storeFrames (dampZs + groupLength * h, dampZ[h]);
        storeFrames (lowZs + groupLength * h, lowZ[h]);
    }
    for (int j = 0; j < numLines; ++j)
    {
        writePos[j] = pos[j];
        dampFilters[j].z = dampZs[j];
        lowFilters[j].z = lowZs[j];
    }
}
