#pragma once

// The reverb's signal loop, built once for each instruction set it runs on: included by
// FdnReverb.cpp for the baseline and by FdnReverbAvx2.cpp for AVX2, each defining
// VOZIZ_SIMD_TARGET as it needs before any include.

#include "engine/FastMath.h"
#include "engine/FdnReverb.h"
#include "engine/SimdTargets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace
{
constexpr float twoPi = 6.283185307179586f;
constexpr float invSqrt8 = 0.35355338f;
constexpr float tapGain = 0.45f * invSqrt8;
// Frames handled together: their sines and read positions are worked out ahead of the signal
// loop, and lines are read for all of them before any is written. A multiple of the widest group of frames (eight).
constexpr int chunkLength = EightChannelFDNReverb::chunkFrames;

// The frames of a chunk, 0 to chunkLength - 1, as integers and as floats.
struct ChunkFrameIndices
{
    alignas (32) std::int32_t ints[chunkLength];
    alignas (32) float floats[chunkLength];
};
constexpr ChunkFrameIndices makeChunkFrameIndices() noexcept
{
    ChunkFrameIndices indices {};
    for (int f = 0; f < chunkLength; ++f)
    {
        indices.ints[f] = f;
        indices.floats[f] = (float) f;
    }
    return indices;
}
constexpr ChunkFrameIndices chunkFrameIndices = makeChunkFrameIndices();
// The lowest bit set in each byte but zero.
struct LowestSetBits
{
    std::int8_t of[256];
    constexpr std::int8_t operator[] (unsigned bits) const noexcept { return of[bits]; }
};
constexpr LowestSetBits makeLowestSetBits() noexcept
{
    LowestSetBits bits {};
    for (int b = 1; b < 256; ++b)
        while (((b >> bits.of[b]) & 1) == 0)
            ++bits.of[b];
    return bits;
}
constexpr LowestSetBits lowestSetBit = makeLowestSetBits();
static_assert (EightChannelFDNReverb::numLines <= 8, "one bit a line in a byte");
// Where the first frame of each line lies in a table of one row of a chunk per line.
alignas (32) constexpr std::int32_t lineRowStarts[EightChannelFDNReverb::numLines] {
    0 * chunkLength, 1 * chunkLength, 2 * chunkLength, 3 * chunkLength,
    4 * chunkLength, 5 * chunkLength, 6 * chunkLength, 7 * chunkLength,
};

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
constexpr double twoPiDouble = 6.28318530717958647693;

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
// The phase goes up by the increment each frame, rounded to float, and wraps past 2π. Within one
// binade every such sum rounds to a multiple of the same unit, the phase's last place, so each
// frame adds the increment rounded to that unit (unless it lies just half-way between two) and
// the phases are p + s·step, exact in float: then the step, when that holds for n frames (none
// reaching the next binade or the wrap), else -1.
inline float evenPhaseStep (float p, float increment, int n) noexcept
{
    using FastMath::detail::fromBits;
    using FastMath::detail::toBits;
    const auto biasedExponent = (int) (toBits (p) >> 23);
    if (!(p > 0.0f) || biasedExponent <= 23 || biasedExponent >= 254)
        return -1.0f;

    const auto unit = fromBits ((std::uint32_t) (biasedExponent - 23) << 23);
    const auto binadeEnd = fromBits ((std::uint32_t) (biasedExponent + 1) << 23);
    // Exact: the unit is a power of two, the counts small integers.
    const auto units = increment / unit;
    const auto whole = std::floor (units);
    if (units - whole == 0.5f || !(whole * (float) n < 16777216.0f))
        return -1.0f;
    const auto step = (units - whole < 0.5f ? whole : whole + 1.0f) * unit;
    const auto last = p + (float) n * step;
    return last < binadeEnd && last <= twoPi ? step : -1.0f;
}

// The sine of line j's argument, offset + phase rounded to float, for n frames: from the sine S
// and cosine C of phase + j·45° (turned holds them for j = 0 and 1, as sine, cosine, then those
// of a quarter of a quarter turn on; the other lines turn them by quarter turns, swapping them
// and their signs) and the argument's tiny difference e from phase + j·45°: S + e·C. Plain loops
// over frames, so the compiler vectorises the conversions between float and double.
template <int j>
inline void addModulation (float* modulation, const float* phase, const double* phaseAsDouble,
                           const double (*turned)[chunkLength], int n) noexcept
{
    // sin (x + k·90°) is sin x, cos x, -sin x, -cos x for k = 0 .. 3, and cos (x + k·90°) follows
    // a quarter turn ahead.
    constexpr int quarterTurns = j / 2;
    constexpr int first = j % 2;
    const auto* sine = turned[2 * first + (quarterTurns % 2)];
    const auto* cosine = turned[2 * first + 1 - (quarterTurns % 2)];
    constexpr bool cosineNegated = quarterTurns % 2 == 1;
    constexpr bool negated = quarterTurns >= 2;
    for (int s = 0; s < n; ++s)
    {
        const auto e = ((double) (lfoPhaseOffsets[j] + phase[s]) - phaseAsDouble[s]) - eighthTurns[j];
        const auto value = cosineNegated ? sine[s] - e * cosine[s] : sine[s] + e * cosine[s];
        modulation[s] = negated ? -(float) value : (float) value;
    }
}

// Sine and cosine of angles below a fortieth of a radian, by their Taylor series: the first terms
// left out are below 1e-18.
inline void shortAngleSineAndCosine (Doubles angle, Doubles& sine, Doubles& cosine) noexcept
{
    const auto z = angle * angle;
    sine = angle + angle * z * (-1.0 / 6.0 + z * (1.0 / 120.0 + z * (-1.0 / 5040.0)));
    cosine = 1.0 + z * (-0.5 + z * (1.0 / 24.0 + z * (-1.0 / 720.0 + z * (1.0 / 40320.0))));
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

// How the signal path rounds: as written in the baseline kernel; in the AVX2 kernel a·b + c
// rounds once on the FMA unit and sums may be regrouped, within the oracle's tolerance (the read
// positions and the modulation always round as written: they decide which samples are read).
template <typename Target>
struct SignalRounding
{
    using MulAdd = FastMath::Unfused;
    static constexpr bool fused = false;
};

#if XSIMD_WITH_FMA3_AVX2
template <>
struct SignalRounding<SimdTargets::Avx2Fma>
{
    using MulAdd = FastMath::Fused;
    static constexpr bool fused = true;
};
#endif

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

// Whether any lane of the eight vectors needs the whole tanh (see FastMath::needsWholeTanh):
// as integers the bits of magnitudes order as the magnitudes do, with NaN above them all.
inline bool anyNeedsWholeTanh (const Frames* v) noexcept
{
    const auto magnitudeBits = [&] (int j) { return xsimd::bitwise_cast<FrameInts> (v[j]) & 0x7fffffff; };
    auto largest = magnitudeBits (0);
    for (int j = 1; j < EightChannelFDNReverb::numLines; ++j)
        largest = xsimd::max (largest, magnitudeBits (j));
    return xsimd::any (largest >= FrameInts ((std::int32_t) FastMath::detail::nearZeroLimitBits));
}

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
    // Frame-by-frame state with all lines of a frame in lineVectors vectors (lane = line).
    Frames delay[lineVectors], target[lineVectors];
    Frames filterDampZ[lineVectors], filterLowZ[lineVectors];
    using MulAdd = typename SignalRounding<Target>::MulAdd;
    constexpr bool fused = SignalRounding<Target>::fused;
    float* const* const line = lineStart;
    alignas (32) std::int32_t pos[numLines];
    const auto loadLines = [] (const float* from, int h) { return Frames::load_aligned (from + groupLength * h); };
    const auto loadLineInts = [] (const std::int32_t* from, int h)
    { return FrameInts::load_aligned (from + groupLength * h); };

    for (int h = 0; h < lineVectors; ++h)
    {
        delay[h] = loadLines (currentDelay, h);
        target[h] = loadLines (targetDelay, h);
        filterDampZ[h] = loadLines (dampZ, h);
        filterLowZ[h] = loadLines (lowZ, h);
        loadLineInts (writePos, h).store_aligned (pos + groupLength * h);
    }

    // Where every damping filter has the same input coefficient (as the tuning gives them), the
    // fused form scales the lines before the mix instead, by their gains times it and 1/√8.
    const auto oneDampingInput = fused && sameDampingInput;
    // Per-line constants, each repeated across a row: lane = frame.
    const auto& gainRows = oneDampingInput ? scaledLineGainRows : lineGainRows;
    const auto rowOf = [] (const float (&rows)[numLines][rowLength], int j) { return Frames::load_aligned (rows[j]); };

    const auto smoothing = delaySmoothing;
    const auto depth = modDepth;
    const auto g = diffusion;
    const auto four = Frames (4.0f);
    const auto zero = Frames (0.0f);
    const auto noInts = FrameInts (0);
    // The frames of each group of a chunk.
    const auto groupFrames = [] (int q) { return FrameInts::load_aligned (chunkFrameIndices.ints + groupLength * q); };
    const auto groupFramesAsFloat = [] (int q)
    { return Frames::load_aligned (chunkFrameIndices.floats + groupLength * q); };
    const auto frameOffsets = groupFrames (0);
    const auto frameOffsetsAsFloat = groupFramesAsFloat (0);
    const auto modulationRows = FrameInts::load_aligned (lineRowStarts);

    for (int chunkStart = 0; chunkStart < numSamples;)
    {
        // Frames are read ahead of the writes of their group. A read reaches back at least the read
        // distance less two samples (rounding, and the interpolation's second tap, which is read
        // even when weighted zero), so a chunk shorter than that never reads a sample it writes
        // itself, as in the frame-by-frame form. Over the chunk the distance stays above
        // min(current, target) less the modulation depth (less a sample for rounding), or the
        // line's longest distance where that is less. Any distance is at least 4, which still
        // allows chunks of two.
        auto nearer = xsimd::min (delay[0], target[0]);
        for (int h = 1; h < lineVectors; ++h)
            nearer = xsimd::min (nearer, xsimd::min (delay[h], target[h]));
        const auto shortestRead = [&]
        {
            alignas (32) float nearest[groupLength];
            nearer.store_aligned (nearest);
            auto shortest = shortestLine;
            for (int l = 0; l < groupLength; ++l)
                shortest = std::min (shortest, nearest[l] - depth - 1.0f);
            return shortest;
        };
        constexpr auto wholeChunkRead = (float) (chunkLength + 2);
        const auto unblocked = [&]
        {
            // Mostly every line is long enough for whole chunks.
            if (shortestLine >= wholeChunkRead && xsimd::all ((nearer - depth) - 1.0f >= wholeChunkRead))
                return chunkLength;
            const auto shortest = shortestRead();
            return shortest >= wholeChunkRead ? chunkLength : shortest >= 4.0f ? (int) shortest - 2 : 2;
        }();
        const auto chunkSize = std::min (unblocked, numSamples - chunkStart);
        const auto numGroups = (chunkSize + groupLength - 1) / groupLength;
        const auto paddedSize = groupLength * numGroups;

        // Nothing before the signal loop depends on the lines, so the sines and read positions of
        // the whole chunk are worked out first, each in a loop of its own. Frames past the chunk's
        // end, up to the whole group, repeat its last frame: they are read, but never used.
        alignas (32) float phase[chunkLength];
        // Within the binade and chunk length it was last worked out for, the step holds, and only
        // where the chunk ends is left to see.
        const auto binade = (int) (FastMath::detail::toBits (lfoPhase) >> 23);
        auto step = -1.0f;
        if (binade == steppedBinade && chunkSize == steppedFrames)
        {
            const auto last = lfoPhase + (float) chunkSize * binadeStep;
            step = last < steppedBinadeEnd && last <= twoPi ? binadeStep : -1.0f;
        }
        else
        {
            step = evenPhaseStep (lfoPhase, lfoIncrement, chunkSize);
            if (step >= 0.0f)
            {
                steppedBinade = binade;
                steppedFrames = chunkSize;
                binadeStep = step;
                steppedBinadeEnd = FastMath::detail::fromBits ((std::uint32_t) (binade + 1) << 23);
            }
        }
        if (step >= 0.0f)
        {
            for (int q = 0; q < numGroups; ++q)
                storeFrames (phase + groupLength * q, lfoPhase + groupFramesAsFloat (q) * step);
            lfoPhase += (float) chunkSize * step;
        }
        else
        {
            for (int s = 0; s < chunkSize; ++s)
            {
                phase[s] = lfoPhase;
                lfoPhase += lfoIncrement;
                if (lfoPhase > twoPi)
                    lfoPhase -= twoPi;
            }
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
            alignas (32) double turned[4][chunkLength];
            for (int s = 0; s < paddedSize; ++s)
                phaseAsDouble[s] = (double) phase[s];

            // The phase moves less than a fortieth of a radian over a chunk at any rate: the sine
            // and cosine of its first frame, turned on by each frame's short angle (a wrap past
            // 2π is the same angle a turn on). Where the phase steps evenly the angles are s·step,
            // whose sines and cosines hold until the step changes.
            const auto anchor = Doubles (phaseAsDouble[0]);
            const auto evenSteps = step >= 0.0f;
            // The first phase's sine and cosine are worked out together with those the next chunks
            // start at (one vector), then looked up by the phase itself.
            int anchorAt = 0;
            while (anchorAt < anchorsAhead && anchorPhases[anchorAt] != phase[0])
                ++anchorAt;
            if (anchorAt == anchorsAhead)
            {
                // Each chunk's first phase as the phase is carried on, for chunks of this length.
                const auto advance = (float) chunkSize * (evenSteps ? step : lfoIncrement);
                alignas (32) double phases[anchorsAhead];
                auto next = phase[0];
                for (int k = 0; k < anchorsAhead; ++k)
                {
                    anchorPhases[k] = next;
                    phases[k] = (double) next;
                    next += advance;
                }
                for (int k = 0; k < anchorsAhead; k += (int) Doubles::size)
                {
                    Doubles sines, cosines;
                    sineAndCosine (Doubles::load_aligned (phases + k), sines, cosines);
                    sines.store_aligned (anchorSines + k);
                    cosines.store_aligned (anchorCosines + k);
                }
                anchorAt = 0;
            }
            const auto anchorSine = Doubles (anchorSines[anchorAt]);
            const auto anchorCosine = Doubles (anchorCosines[anchorAt]);
            if (evenSteps && step != tabledStep)
            {
                for (int s = 0; s < chunkLength; s += (int) Doubles::size)
                {
                    alignas (32) double angles[Doubles::size];
                    for (int l = 0; l < (int) Doubles::size; ++l)
                        angles[l] = (double) (s + l) * (double) step;
                    Doubles angleSine, angleCosine;
                    shortAngleSineAndCosine (Doubles::load_aligned (angles), angleSine, angleCosine);
                    angleSine.store_unaligned (stepSines + s);
                    angleCosine.store_unaligned (stepCosines + s);
                }
                tabledStep = step;
            }
            for (int s = 0; s < paddedSize; s += (int) Doubles::size)
            {
                Doubles angleSine, angleCosine;
                if (evenSteps)
                {
                    angleSine = Doubles::load_unaligned (stepSines + s);
                    angleCosine = Doubles::load_unaligned (stepCosines + s);
                }
                else
                {
                    auto angle = Doubles::load_aligned (phaseAsDouble + s) - anchor;
                    angle = xsimd::select (angle < Doubles (-3.0), angle + twoPiDouble, angle);
                    shortAngleSineAndCosine (angle, angleSine, angleCosine);
                }
                const auto sine = anchorSine * angleCosine + anchorCosine * angleSine;
                const auto cosine = anchorCosine * angleCosine - anchorSine * angleSine;
                sine.store_aligned (turned[0] + s);
                cosine.store_aligned (turned[1] + s);
                // The sine and cosine a quarter of a quarter turn on.
                ((sine + cosine) * halfRootTwo).store_aligned (turned[2] + s);
                ((cosine - sine) * halfRootTwo).store_aligned (turned[3] + s);
            }

            addModulation<0> (modulation[0], phase, phaseAsDouble, turned, paddedSize);
            addModulation<1> (modulation[1], phase, phaseAsDouble, turned, paddedSize);
            addModulation<2> (modulation[2], phase, phaseAsDouble, turned, paddedSize);
            addModulation<3> (modulation[3], phase, phaseAsDouble, turned, paddedSize);
            addModulation<4> (modulation[4], phase, phaseAsDouble, turned, paddedSize);
            addModulation<5> (modulation[5], phase, phaseAsDouble, turned, paddedSize);
            addModulation<6> (modulation[6], phase, phaseAsDouble, turned, paddedSize);
            addModulation<7> (modulation[7], phase, phaseAsDouble, turned, paddedSize);
        }

        // The read distances glide from here towards their targets over the chunk.
        alignas (32) float delayNow[numLines], delayTarget[numLines];
        Frames delayAtStart[lineVectors];
        for (int h = 0; h < lineVectors; ++h)
        {
            delayAtStart[h] = delay[h];
            storeFrames (delayNow + groupLength * h, delay[h]);
            storeFrames (delayTarget + groupLength * h, target[h]);
        }
        alignas (32) float lineDelay[numLines][chunkLength];
        // Once a smoothing step leaves every delay as it was, so does every later one (the same
        // operands give the same result): the delays then hold for the whole chunk.
        auto gliding = delay[0] + (target[0] - delay[0]) * smoothing != delay[0];
        for (int h = 1; h < lineVectors; ++h)
            gliding = gliding || delay[h] + (target[h] - delay[h]) * smoothing != delay[h];
        const auto settled = !xsimd::any (gliding);
        // Held delays are read from delayNow; lineDelay is only filled while they glide.
        if (!settled)
        {
            alignas (32) float smoothedDelay[chunkLength][numLines];
            for (int s = 0; s < chunkSize; ++s)
                for (int h = 0; h < lineVectors; ++h)
                {
                    delay[h] += (target[h] - delay[h]) * smoothing;
                    storeFrames (smoothedDelay[s] + groupLength * h, delay[h]);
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
        // Each line's lower and upper taps are read as blocks, lane = frame, from lowerFrom and
        // upperFrom: straight from the line where its read index less the frame is the same for
        // every frame (in step), else from samples gathered here before the signal loop (nothing
        // this chunk reads is written in it). Those step by one sample every few hundred frames
        // with the modulation, or wrap round the line's end, or glide.
        alignas (32) float gatheredLower[numLines][chunkLength], gatheredUpper[numLines][chunkLength];
        const float* lowerFrom[numLines];
        const float* upperFrom[numLines];
        // Where each line's feedback goes: straight into the line where the chunk's whole groups
        // don't wrap, else into pendingWrites, copied round the end after the signal loop.
        alignas (32) float pendingWrites[numLines][chunkLength];
        float* writeTo[numLines];
        bool writePending[numLines];
        const auto wholeGroups = chunkSize / groupLength;
        const auto wholeChunk = wholeGroups * groupLength == chunkSize;

        // The read distance over the chunk stays within the glide's ends widened by the
        // modulation depth (and a sample for rounding). Where the write position is beyond all of
        // it, no read wraps round the line's end; where the chunk ends before all of it, every
        // read does; then the wrap is one addition for all frames, the same as the per-frame
        // choice. The common case, decided here for all lines at once (lane = line): the delay
        // held and within its limits, the wrap the same for all frames, and the block read from
        // the first frame's read index (worked out as its lane will be) inside the line. Whether
        // the read index less the frame then stays the same all through the chunk is seen line by
        // line below.
        alignas (32) float positions[numLines], wraps[numLines], firstSteps[numLines], inLine[numLines];
        auto anyPending = !wholeChunk;
        for (int h = 0; h < lineVectors; ++h)
        {
            const auto length = xsimd::to_float (loadLineInts (lineSize, h));
            const auto written = xsimd::to_float (loadLineInts (pos, h));
            const auto nearEnd = xsimd::min (delayAtStart[h], target[h]) - depth - 1.0f;
            const auto farEnd = xsimd::max (delayAtStart[h], target[h]) + depth + 1.0f;
            const auto end = written + (float) paddedSize;
            const auto everyReadWraps = end < nearEnd;
            const auto uniformWrap = end <= length && (written >= farEnd || everyReadWraps);
            const auto wrap = xsimd::select (everyReadWraps, length, zero);
            const auto firstModulation = Frames::gather (modulation[groupLength * h], modulationRows);
            const auto firstStep = xsimd::floor ((written - (delayAtStart[h] + firstModulation * depth)) + wrap);
            const auto blockInLine = uniformWrap && nearEnd >= 4.0f && farEnd <= length - 4.0f && firstStep >= 0.0f &&
                                     firstStep + (float) paddedSize < length && length >= 9.0f;
            storeFrames (positions + groupLength * h, written);
            storeFrames (wraps + groupLength * h, wrap);
            storeFrames (firstSteps + groupLength * h, firstStep);
            storeFrames (inLine + groupLength * h, xsimd::select (blockInLine, Frames (1.0f), zero));
            anyPending = anyPending || xsimd::any (written + (float) chunkSize > length);
        }

        // Lines left to the general form below, one bit each.
        unsigned readAnyhow = (1u << numLines) - 1u;
        for (int j = 0; j < numLines && settled; ++j)
        {
            if (inLine[j] == 0.0f)
                continue;
            // Then only the fractions are needed, and floor (r) is the integer part of the
            // non-negative r.
            const auto held = Frames (delayNow[j]);
            const auto wrap = Frames (wraps[j]);
            auto written = positions[j] + frameOffsetsAsFloat;
            auto expected = firstSteps[j] + frameOffsetsAsFloat;
            auto outOfStep = zero != zero;
            for (int q = 0; q < numGroups; ++q)
            {
                const auto r = (written - (held + loadFrames (modulation[j] + groupLength * q) * depth)) + wrap;
                const auto whole = xsimd::floor (r);
                fraction[q][j] = r - whole;
                outOfStep = outOfStep || whole != expected;
                written += (float) groupLength;
                expected += (float) groupLength;
            }
            if (!xsimd::any (outOfStep))
            {
                lowerFrom[j] = line[j] + (int) firstSteps[j];
                upperFrom[j] = lowerFrom[j] + 1;
                readAnyhow &= ~(1u << j);
                continue;
            }

            // The read index less the frame steps by one within the chunk, up or down (not both):
            // then the lanes past the step take the next sample as their lower tap, all read from
            // the block around the step, as the general form below does.
            Frames offStep[chunkLength / groupLength];
            auto lowest = zero, highest = zero;
            written = positions[j] + frameOffsetsAsFloat;
            expected = firstSteps[j] + frameOffsetsAsFloat;
            for (int q = 0; q < numGroups; ++q)
            {
                const auto r = (written - (held + loadFrames (modulation[j] + groupLength * q) * depth)) + wrap;
                offStep[q] = xsimd::floor (r) - expected;
                lowest = xsimd::min (lowest, offStep[q]);
                highest = xsimd::max (highest, offStep[q]);
                written += (float) groupLength;
                expected += (float) groupLength;
            }
            const auto below = xsimd::any (lowest < zero);
            const auto above = xsimd::any (highest > zero);
            const auto far = xsimd::any (lowest < Frames (-1.0f)) || xsimd::any (highest > Frames (1.0f));
            const auto first = (int) firstSteps[j];
            const auto base = below ? first - 1 : first;
            if (far || (below && above) || base < 0 || base + paddedSize + 1 >= lineSize[j])
                continue;
            const auto baseStep = Frames (below ? -1.0f : 0.0f);
            for (int q = 0; q < numGroups; ++q)
            {
                const auto* from = line[j] + base + groupLength * q;
                const auto pastStep = offStep[q] != baseStep;
                const auto a = loadFrames (from), b = loadFrames (from + 1), c = loadFrames (from + 2);
                storeFrames (gatheredLower[j] + groupLength * q, xsimd::select (pastStep, b, a));
                storeFrames (gatheredUpper[j] + groupLength * q, xsimd::select (pastStep, c, b));
            }
            lowerFrom[j] = gatheredLower[j];
            upperFrom[j] = gatheredUpper[j];
            readAnyhow &= ~(1u << j);
        }

        for (auto rest = readAnyhow; rest != 0; rest &= rest - 1u)
        {
            const auto j = lowestSetBit[rest];
            // Any other case, worked out frame by frame.
            const auto length = lineSize[j];
            const auto maxDelay = Frames ((float) (length - 4));

            // The lowest and highest read index less the frame, lane by lane.
            auto lowestStep = FrameInts (std::numeric_limits<std::int32_t>::max());
            auto highestStep = FrameInts (std::numeric_limits<std::int32_t>::min());
            const auto addSteps = [&] (int q, FrameInts i)
            {
                const auto steps = i - groupFrames (q);
                lowestStep = xsimd::min (lowestStep, steps);
                highestStep = xsimd::max (highestStep, steps);
            };
            const auto delayAt = [&] (int q)
            {
                const auto held = settled ? Frames (delayNow[j]) : loadFrames (lineDelay[j] + groupLength * q);
                auto d = held + loadFrames (modulation[j] + groupLength * q) * depth;
                d = xsimd::max (four, d);
                return xsimd::min (maxDelay, d);
            };

            const auto nearEnd = std::min (delayNow[j], delayTarget[j]) - depth - 1.0f;
            const auto farEnd = std::max (delayNow[j], delayTarget[j]) + depth + 1.0f;
            const auto noReadWraps = (float) pos[j] >= farEnd;
            const auto everyReadWraps = (float) (pos[j] + paddedSize) < nearEnd;
            const auto uniformWrap = pos[j] + paddedSize <= length && (noReadWraps || everyReadWraps);

            if (uniformWrap)
            {
                const auto wrap = everyReadWraps ? (float) length : 0.0f;
                auto written = (float) pos[j] + xsimd::to_float (frameOffsets);
                for (int q = 0; q < numGroups; ++q)
                {
                    const auto r = (written - delayAt (q)) + wrap;
                    const auto i = xsimd::to_int (r);
                    fraction[q][j] = r - xsimd::to_float (i);
                    lowerIndex[q][j] = i;
                    addSteps (q, i);
                    written += (float) groupLength;
                }
            }
            else
            {
                const auto size = FrameInts (length);
                const auto sizeAsFloat = Frames ((float) length);
                auto unwrapped = pos[j] + frameOffsets;
                for (int q = 0; q < numGroups; ++q)
                {
                    const auto w = unwrapped - xsimd::select (unwrapped >= size, size, noInts);
                    auto r = xsimd::to_float (w) - delayAt (q);
                    // Adding +0 leaves r alone: r is never -0, as w converts to +0 at most.
                    r += xsimd::select (r < zero, sizeAsFloat, zero);

                    auto i = xsimd::to_int (r);
                    fraction[q][j] = r - xsimd::to_float (i);
                    // r rounds up to the line length itself when it wrapped from just below zero.
                    i -= xsimd::select (i >= size, size, noInts);
                    lowerIndex[q][j] = i;
                    addSteps (q, i);
                    unwrapped += groupLength;
                }
            }

            // Compared with the first frame's: at most one step either way, not both, reads a block.
            const auto first = lowerIndex[0][j].get (0);
            const auto firstStep = FrameInts (first);
            const auto below = xsimd::any (lowestStep < firstStep);
            const auto above = xsimd::any (highestStep > firstStep);
            const auto far = xsimd::any (lowestStep < firstStep - 1) || xsimd::any (highestStep > firstStep + 1);
            const auto base = below ? first - 1 : first;
            // The block's last sample: the upper tap of the last frame, one further across a step.
            const auto last = base + paddedSize + (below || above ? 1 : 0);
            const auto block = !far && !(below && above) && base >= 0 && last < length && length >= 9;

            if (block && !below && !above)
            {
                lowerFrom[j] = line[j] + base;
                upperFrom[j] = line[j] + base + 1;
            }
            else if (block)
            {
                // Lanes past the step take the next sample as their lower tap.
                const auto baseStep = FrameInts (base);
                for (int q = 0; q < numGroups; ++q)
                {
                    const auto* from = line[j] + base + groupLength * q;
                    const auto pastStep = lowerIndex[q][j] - groupFrames (q) != baseStep;
                    const auto a = xsimd::bitwise_cast<FrameInts> (loadFrames (from));
                    const auto b = xsimd::bitwise_cast<FrameInts> (loadFrames (from + 1));
                    const auto c = xsimd::bitwise_cast<FrameInts> (loadFrames (from + 2));
                    storeFrames (gatheredLower[j] + groupLength * q,
                                 xsimd::bitwise_cast<Frames> (xsimd::select (pastStep, b, a)));
                    storeFrames (gatheredUpper[j] + groupLength * q,
                                 xsimd::bitwise_cast<Frames> (xsimd::select (pastStep, c, b)));
                }
                lowerFrom[j] = gatheredLower[j];
                upperFrom[j] = gatheredUpper[j];
            }
            else
            {
                for (int q = 0; q < numGroups; ++q)
                {
                    alignas (32) std::int32_t at[groupLength];
                    lowerIndex[q][j].store_aligned (at);
                    for (int l = 0; l < groupLength; ++l)
                    {
                        const auto n = groupLength * q + l;
                        // The index reaches the length itself only where r rounded up to it.
                        const auto at0 = at[l] < length ? at[l] : at[l] - length;
                        const auto at1 = at0 + 1 < length ? at0 + 1 : 0;
                        // Lines too short to read are silent.
                        gatheredLower[j][n] = length >= 9 ? line[j][at0] : 0.0f;
                        gatheredUpper[j][n] = length >= 9 ? line[j][at1] : 0.0f;
                    }
                }
                lowerFrom[j] = gatheredLower[j];
                upperFrom[j] = gatheredUpper[j];
            }
        }

        for (int j = 0; j < numLines; ++j)
        {
            writePending[j] = anyPending && (pos[j] + chunkSize > lineSize[j] || !wholeChunk);
            writeTo[j] = writePending[j] ? pendingWrites[j] : line[j] + pos[j];
        }

        // The inputs of a last group short of whole, padded with silence; whole groups read theirs
        // from the channels.
        alignas (32) float lastLeft[groupLength], lastRight[groupLength];
        zero.store_aligned (lastLeft);
        zero.store_aligned (lastRight);
        const auto* inL = left + chunkStart;
        const auto* inR = right + chunkStart;
        const auto inputOf = [&] (const float* channel, const float* last, int q)
        { return q < wholeGroups ? loadFrames (channel + groupLength * q) : Frames::load_aligned (last); };
        for (int f = 0; f < chunkSize - groupLength * wholeGroups; ++f)
        {
            lastLeft[f] = inL[groupLength * wholeGroups + f];
            lastRight[f] = inR[groupLength * wholeGroups + f];
        }
        alignas (32) float x[chunkLength];
        // Each frame of an all-pass reads and rewrites only its own slot, so a stretch without a
        // wrap is one lane-wise pass; where none of the four wraps this chunk, one pass for all.
        const auto diffuserLengths = load (diffuserSize);
        const auto diffuserEnds = load (diffuserPos) + chunkSize;
        const auto diffuseInOnePass =
            wholeChunk && xsimd::all (diffuserLengths > Int4 (0) && diffuserEnds <= diffuserLengths);
        if (diffuseInOnePass)
        {
            float* slots[numDiffusers];
            for (int k = 0; k < numDiffusers; ++k)
                slots[k] = diffuserStart[k] + diffuserPos[k];
            for (int q = 0; q < numGroups; ++q)
            {
                auto value = 0.5f * (inputOf (inL, lastLeft, q) + inputOf (inR, lastRight, q));
                for (int k = 0; k < numDiffusers; ++k)
                {
                    auto* slot = slots[k] + groupLength * q;
                    const auto y = MulAdd::mulAdd (Frames (-g), value, loadFrames (slot));
                    storeFrames (slot, MulAdd::mulAdd (Frames (g), y, value));
                    value = y;
                }
                storeFrames (x + groupLength * q, value);
            }
            store (diffuserPos, select (diffuserEnds < diffuserLengths, diffuserEnds, Int4 (0)));
        }
        else
        {
            for (int q = 0; q < numGroups; ++q)
                storeFrames (x + groupLength * q, 0.5f * (inputOf (inL, lastLeft, q) + inputOf (inR, lastRight, q)));
        }

        for (int k = 0; k < numDiffusers && !diffuseInOnePass; ++k)
        {
            if (diffuserSize[k] <= 0)
                continue;

            auto* buffer = diffuserStart[k];
            auto p = diffuserPos[k];
            for (int s = 0; s < chunkSize;)
            {
                const auto stretch = std::min (chunkSize - s, diffuserSize[k] - p);
                auto* slot = buffer + p;
                auto* value = x + s;
                int n = 0;
                for (; n + groupLength <= stretch; n += groupLength)
                {
                    const auto y = MulAdd::mulAdd (Frames (-g), loadFrames (value + n), loadFrames (slot + n));
                    storeFrames (slot + n, MulAdd::mulAdd (Frames (g), y, loadFrames (value + n)));
                    storeFrames (value + n, y);
                }
                // Frame for frame as the lanes round, so that the result does not depend on
                // where blocks begin.
                for (; n < stretch; ++n)
                {
                    const auto y = fused ? std::fma (-g, value[n], slot[n]) : slot[n] - g * value[n];
                    slot[n] = fused ? std::fma (g, y, value[n]) : value[n] + g * y;
                    value[n] = y;
                }
                s += stretch;
                p += stretch;
                if (p >= diffuserSize[k])
                    p = 0;
            }
            diffuserPos[k] = p;
        }

        // Whole groups take no per-frame choices; a last group short of whole runs its frames only.
        const auto processGroup = [&] (int q, auto wholeGroup)
        {
            constexpr bool whole = decltype (wholeGroup)::value;
            const auto first = groupLength * q;
            const auto framesHere = whole ? groupLength : std::min (groupLength, chunkSize - first);

            Frames v[numLines];
#pragma GCC unroll 8
            for (int j = 0; j < numLines; ++j)
            {
                const auto lower = loadFrames (lowerFrom[j] + first);
                const auto upper = loadFrames (upperFrom[j] + first);
                v[j] = MulAdd::mulAdd (fraction[q][j], upper - lower, lower);
            }

            Frames outL, outR;
            if constexpr (fused)
            {
                // The two tap patterns share their pairs of lines four apart.
                const auto p = v[0] + v[4], r = v[1] + v[5], t = v[2] + v[6], u = v[3] + v[7];
                outL = MulAdd::mulAdd (Frames (tapGain), (p - r) + (t - u), inputOf (inL, lastLeft, q));
                outR = MulAdd::mulAdd (Frames (tapGain), (p + r) - (t + u), inputOf (inR, lastRight, q));
            }
            else
            {
                outL = inputOf (inL, lastLeft, q) + tapGain * (v[0] - v[1] + v[2] - v[3] + v[4] - v[5] + v[6] - v[7]);
                outR = inputOf (inR, lastRight, q) + tapGain * (v[0] + v[1] - v[2] - v[3] + v[4] + v[5] - v[6] - v[7]);
            }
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
                v[j] *= rowOf (gainRows, j);

            hadamard8 (v);

            if (!oneDampingInput)
            {
#pragma GCC unroll 8
                for (int j = 0; j < numLines; ++j)
                    v[j] = rowOf (dampInputRows, j) * (v[j] * invSqrt8);
            }

            // Frame by frame through the filters, with the lines in the lanes.
            transposeLines (v);
            Frames shaped[numLines];
            const auto filterFrame = [&] (int f)
            {
                for (int h = 0; h < lineVectors; ++h)
                {
                    // The coefficients straight from where the tuning leaves them: copies would
                    // only be spilled.
                    const auto zd = MulAdd::mulAdd (loadLines (dampB, h), filterDampZ[h], v[groupLength * h + f]);
                    filterDampZ[h] = zd;
                    const auto zl = MulAdd::mulAdd (loadLines (lowA, h), zd, loadLines (lowB, h) * filterLowZ[h]);
                    filterLowZ[h] = zl;
                    shaped[groupLength * h + f] = 0.9f * MulAdd::mulAdd (Frames (-0.28f), zl, zd);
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
            if (anyNeedsWholeTanh (shaped))
            {
                for (int j = 0; j < numLines; ++j)
                    shaped[j] = FastMath::tanh<Frames::arch_type, MulAdd> (shaped[j]);
            }
            else
            {
#pragma GCC unroll 8
                for (int j = 0; j < numLines; ++j)
                    shaped[j] = FastMath::tanhNearZero<Frames::arch_type, MulAdd> (shaped[j]);
            }
            transposeLines (shaped);

            const auto input = loadFrames (x + first) * invSqrt8;
#pragma GCC unroll 8
            for (int j = 0; j < numLines; ++j)
            {
                const auto written = MulAdd::mulAdd (Frames (1.111111f), shaped[j], (j & 1) == 0 ? input : -input);
                storeFrames (writeTo[j] + first, written);
            }
        };

        for (int q = 0; q < wholeGroups; ++q)
            processGroup (q, std::true_type {});
        if (wholeGroups < numGroups)
            processGroup (wholeGroups, std::false_type {});

        for (int j = 0; j < numLines && anyPending; ++j)
        {
            if (!writePending[j])
                continue;
            auto w = pos[j];
            for (int f = 0; f < chunkSize; ++f)
            {
                w = w < lineSize[j] ? w : w - lineSize[j];
                line[j][w++] = pendingWrites[j][f];
            }
        }

        for (int h = 0; h < lineVectors; ++h)
        {
            const auto length = loadLineInts (lineSize, h);
            const auto moved = loadLineInts (pos, h) + chunkSize;
            (moved - xsimd::select (moved >= length, length, noInts)).store_aligned (pos + groupLength * h);
        }
        chunkStart += chunkSize;
    }

    for (int h = 0; h < lineVectors; ++h)
    {
        delay[h].store_aligned (currentDelay + groupLength * h);
        filterDampZ[h].store_aligned (dampZ + groupLength * h);
        filterLowZ[h].store_aligned (lowZ + groupLength * h);
        loadLineInts (pos, h).store_aligned (writePos + groupLength * h);
    }
}
