#pragma once

// The reverb's signal loop, written once over xsimd batches and built for each instruction set in
// SimdTargets: included by FdnReverb.cpp for the baseline and by FdnReverbAvx2.cpp for AVX2 with FMA,
// each defining VOZIZ_SIMD_TARGET as it needs before any include.
// Literal form: tests/reference/LiteralFdnReverb.h.

#include "engine/FastMath.h"
#include "engine/FdnReverb.h"
#include "engine/SimdTargets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
constexpr int numLines = EightChannelFDNReverb::numLines;
constexpr int numDiffusers = EightChannelFDNReverb::numDiffusers;
// Frames worked out together: their modulation and read positions come first, and every line is
// read for all of them before any is written.
constexpr int chunkLength = EightChannelFDNReverb::chunkFrames;

constexpr float twoPi = 6.283185307179586f;
constexpr float invSqrt8 = 0.35355338f;
constexpr float tapGain = 0.45f * invSqrt8;

// The modulation phase of each line, 45 degrees apart, rounded as the literal form rounds it.
constexpr float lfoPhaseOffsets[numLines] {
    0.0f * (twoPi / 8.0f), 1.0f * (twoPi / 8.0f), 2.0f * (twoPi / 8.0f), 3.0f * (twoPi / 8.0f),
    4.0f * (twoPi / 8.0f), 5.0f * (twoPi / 8.0f), 6.0f * (twoPi / 8.0f), 7.0f * (twoPi / 8.0f),
};
// j·45° in double precision, and √½.
constexpr double eighthTurns[numLines] {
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

// How each instruction set runs the loop: its vector, and how a·b + c rounds on the signal path and
// in the modulation's S + e·C (once on the FMA unit where there is one; the read positions always
// round as written).
template <typename Target>
struct ReverbArch
{
    using Arch = FastMath::Arch;
    using MulAdd = FastMath::Unfused;
    static float mulAdd (float a, float b, float c) noexcept { return a * b + c; }
    static double mulAdd (double a, double b, double c) noexcept { return a * b + c; }
};

#if XSIMD_WITH_FMA3_AVX2
template <>
struct ReverbArch<SimdTargets::Avx2Fma>
{
    using Arch = xsimd::avx2;
    using MulAdd = FastMath::Fused;
    static float mulAdd (float a, float b, float c) noexcept { return std::fma (a, b, c); }
    static double mulAdd (double a, double b, double c) noexcept { return std::fma (a, b, c); }
};
#endif

// The frames of a chunk, 0 to chunkLength - 1.
struct ChunkFrameIndices
{
    alignas (32) std::int32_t of[chunkLength];
    alignas (32) float asFloat[chunkLength];
    alignas (32) double asDouble[chunkLength];
};
constexpr ChunkFrameIndices makeChunkFrameIndices() noexcept
{
    ChunkFrameIndices indices {};
    for (int f = 0; f < chunkLength; ++f)
    {
        indices.of[f] = f;
        indices.asFloat[f] = (float) f;
        indices.asDouble[f] = (double) f;
    }
    return indices;
}
constexpr ChunkFrameIndices chunkFrames = makeChunkFrameIndices();

//==============================================================================
// Rows become columns: lane k of the result n is lane n of the argument k.
inline void transpose4 (FastMath::Float4* v) noexcept
{
    const auto ab0 = xsimd::zip_lo (v[0], v[1]), ab1 = xsimd::zip_hi (v[0], v[1]);
    const auto cd0 = xsimd::zip_lo (v[2], v[3]), cd1 = xsimd::zip_hi (v[2], v[3]);
    v[0] = FastMath::lowHalves (ab0, cd0);
    v[1] = FastMath::highHalves (ab0, cd0);
    v[2] = FastMath::lowHalves (ab1, cd1);
    v[3] = FastMath::highHalves (ab1, cd1);
}

// From one vector per line (lanes = frames) to one vector per frame (lanes = lines) and back:
// afterwards v[size·h + f] holds frame f of lines size·h on.
inline void transposeLines (FastMath::Float4* v) noexcept
{
    transpose4 (v);
    transpose4 (v + 4);
}

#if XSIMD_WITH_AVX2
// The 8 × 8 form: pairs and quads interleaved within each 128-bit half, then the halves swapped.
inline void transposeLines (xsimd::batch<float, xsimd::avx2>* v) noexcept
{
    using Floats = xsimd::batch<float, xsimd::avx2>;
    using Doubles = xsimd::batch<double, xsimd::avx2>;
    using Words = xsimd::batch<std::uint64_t, xsimd::avx2>;
    Doubles pairs[8];
    for (int k = 0; k < 4; ++k)
    {
        pairs[2 * k] = xsimd::bitwise_cast<Doubles> (xsimd::zip_lo (v[2 * k], v[2 * k + 1]));
        pairs[2 * k + 1] = xsimd::bitwise_cast<Doubles> (xsimd::zip_hi (v[2 * k], v[2 * k + 1]));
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
        v[f] = xsimd::bitwise_cast<Floats> (xsimd::select (highHalf, xsimd::swizzle (b, lowToHigh), a));
        v[f + 4] = xsimd::bitwise_cast<Floats> (xsimd::select (lowHalf, xsimd::swizzle (a, highToLow), b));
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
#pragma GCC unroll 3
    for (int span = 1; span < 8; span <<= 1)
#pragma GCC unroll 4
        for (int start = 0; start < 8; start += span << 1)
#pragma GCC unroll 4
            for (int i = start; i < start + span; ++i)
                butterfly (v[i], v[i + span]);
}

//==============================================================================
// The steps of the signal loop for one instruction set, each over a chunk.
template <typename Target>
struct ReverbLoop
{
    using Arch = typename ReverbArch<Target>::Arch;
    using MulAdd = typename ReverbArch<Target>::MulAdd;
    using Frames = xsimd::batch<float, Arch>;
    using FrameInts = xsimd::batch<std::int32_t, Arch>;
    using Doubles = xsimd::batch<double, Arch>;
    static constexpr int groupLength = (int) Frames::size;
    static constexpr int numGroups = chunkLength / groupLength;
    static_assert (chunkLength % groupLength == 0 && numLines % groupLength == 0, "whole groups");

    static FrameInts groupFrames (int q) noexcept { return FrameInts::load_aligned (chunkFrames.of + groupLength * q); }

    // The LFO's phase for each frame of the chunk, advanced as the literal form advances it: up by
    // the increment each frame, rounded to float, and wrapped past 2π. Returns the even step the
    // phases took (see evenPhaseStep), or 0.
    static float advancePhase (float& phase, float increment, int frames, float* phases) noexcept
    {
        if (const auto step = evenPhaseStep (phase, increment, frames); step > 0.0f)
        {
            const auto start = Frames (phase);
            for (int q = 0; q * groupLength < frames; ++q)
                (start + Frames::load_aligned (chunkFrames.asFloat + groupLength * q) * step)
                    .store_aligned (phases + groupLength * q);
            phase += (float) frames * step;
            return step;
        }

        for (int s = 0; s < frames; ++s)
        {
            phases[s] = phase;
            phase += increment;
            if (phase > twoPi)
                phase -= twoPi;
        }
        return 0.0f;
    }

    // Within one binade every sum of the phase and the increment rounds to a multiple of the same
    // unit, the phase's last place, so each frame adds the increment rounded to that unit (unless
    // it lies just half-way between two) and the phases are p + s·step, exact in float: then the
    // step, when that holds for n frames (none reaching the next binade or the wrap), else 0.
    static float evenPhaseStep (float p, float increment, int n) noexcept
    {
        using FastMath::detail::fromBits;
        using FastMath::detail::toBits;
        const auto biasedExponent = (int) (toBits (p) >> 23);
        if (!(p > 0.0f) || biasedExponent <= 23 || biasedExponent >= 254)
            return 0.0f;

        const auto unit = fromBits ((std::uint32_t) (biasedExponent - 23) << 23);
        const auto binadeEnd = fromBits ((std::uint32_t) (biasedExponent + 1) << 23);
        // Exact: the unit is a power of two, the counts small integers.
        const auto units = increment / unit;
        const auto whole = std::floor (units);
        if (units - whole == 0.5f || !(whole * (float) n < 16777216.0f))
            return 0.0f;
        const auto step = (units - whole < 0.5f ? whole : whole + 1.0f) * unit;
        const auto last = p + (float) n * step;
        return last < binadeEnd && last <= twoPi ? step : 0.0f;
    }

    // The sine of each line's argument, offset + phase rounded to float as in the literal form, in
    // double precision: the argument is the phase plus j·45° plus a tiny e (the offset's and the
    // sum's rounding), and sin (phase + j·45° + e) = S + e·C far below a float step, with S and C
    // the sine and cosine of phase + j·45°. Rounded to float, that is the library's sine in all but
    // rare last-bit cases. Plain loops over frames, so the compiler vectorises them.
    template <typename ShortAngles>
    static void lineModulation (const float* phases, int paddedFrames, float step, ShortAngles& stepAngles,
                                float (*modulation)[chunkLength]) noexcept
    {
        alignas (32) double phase[chunkLength];
        for (int s = 0; s < paddedFrames; ++s)
            phase[s] = (double) phases[s];

        // The phase moves less than a twentieth of a radian over a chunk at any rate: the sine and
        // cosine of its first frame, turned on by each frame's short angle (a wrap past 2π is the
        // same angle a turn on). Where the phases step evenly the angles are s·step exactly, whose
        // sines and cosines hold while the step does.
        if (step > 0.0f && step != stepAngles.step)
        {
            for (int s = 0; s < chunkLength; s += (int) Doubles::size)
            {
                Doubles sine, cosine;
                shortAngleSineAndCosine (Doubles ((double) step) * Doubles::load_aligned (chunkFrames.asDouble + s),
                                         sine, cosine);
                sine.store_aligned (stepAngles.sines + s);
                cosine.store_aligned (stepAngles.cosines + s);
            }
            stepAngles.step = step;
        }

        // turned[0..3]: sine and cosine of the phase, then of the phase and 45°.
        alignas (32) double turned[4][chunkLength];
        const auto anchorSine = Doubles (std::sin (phase[0])), anchorCosine = Doubles (std::cos (phase[0]));
        for (int s = 0; s < paddedFrames; s += (int) Doubles::size)
        {
            Doubles sine, cosine;
            if (step > 0.0f)
            {
                sine = Doubles::load_aligned (stepAngles.sines + s);
                cosine = Doubles::load_aligned (stepAngles.cosines + s);
            }
            else
            {
                auto angle = Doubles::load_aligned (phase + s) - phase[0];
                angle = xsimd::select (angle < Doubles (-3.0), angle + twoPiDouble, angle);
                shortAngleSineAndCosine (angle, sine, cosine);
            }
            const auto turnedSine = anchorSine * cosine + anchorCosine * sine;
            const auto turnedCosine = anchorCosine * cosine - anchorSine * sine;
            turnedSine.store_aligned (turned[0] + s);
            turnedCosine.store_aligned (turned[1] + s);
            ((turnedSine + turnedCosine) * halfRootTwo).store_aligned (turned[2] + s);
            ((turnedCosine - turnedSine) * halfRootTwo).store_aligned (turned[3] + s);
        }

        addModulation<0> (modulation[0], phases, phase, turned, paddedFrames);
        addModulation<1> (modulation[1], phases, phase, turned, paddedFrames);
        addModulation<2> (modulation[2], phases, phase, turned, paddedFrames);
        addModulation<3> (modulation[3], phases, phase, turned, paddedFrames);
        addModulation<4> (modulation[4], phases, phase, turned, paddedFrames);
        addModulation<5> (modulation[5], phases, phase, turned, paddedFrames);
        addModulation<6> (modulation[6], phases, phase, turned, paddedFrames);
        addModulation<7> (modulation[7], phases, phase, turned, paddedFrames);
    }

    // Sine and cosine of angles below a twentieth of a radian, by their Taylor series: the first
    // terms left out are below 1e-17.
    static void shortAngleSineAndCosine (Doubles angle, Doubles& sine, Doubles& cosine) noexcept
    {
        const auto z = angle * angle;
        sine = angle + angle * z * (-1.0 / 6.0 + z * (1.0 / 120.0 + z * (-1.0 / 5040.0)));
        cosine = 1.0 + z * (-0.5 + z * (1.0 / 24.0 + z * (-1.0 / 720.0 + z * (1.0 / 40320.0))));
    }

    // Line j's sine: the other lines turn those of lines 0 and 1 by quarter turns, swapping sine and
    // cosine and their signs (sin (x + k·90°) is sin x, cos x, -sin x, -cos x for k = 0 .. 3).
    template <int j>
    static void addModulation (float* modulation, const float* phase, const double* phaseAsDouble,
                               const double (*turned)[chunkLength], int n) noexcept
    {
        constexpr int quarterTurns = j / 2;
        constexpr int first = j % 2;
        const auto* sine = turned[2 * first + (quarterTurns % 2)];
        const auto* cosine = turned[2 * first + 1 - (quarterTurns % 2)];
        constexpr bool cosineNegated = quarterTurns % 2 == 1;
        constexpr bool negated = quarterTurns >= 2;
        for (int s = 0; s < n; ++s)
        {
            const auto e = ((double) (lfoPhaseOffsets[j] + phase[s]) - phaseAsDouble[s]) - eighthTurns[j];
            const auto value = ReverbArch<Target>::mulAdd (cosineNegated ? -e : e, cosine[s], sine[s]);
            modulation[s] = negated ? -(float) value : (float) value;
        }
    }

    // Each line's read distance for each frame while the distances glide towards their targets,
    // lane = frame; false (and nothing written) where every distance has settled.
    static bool glideDelays (float* delay, const float* target, float smoothing, int frames,
                             float (*lineDelay)[chunkLength]) noexcept
    {
        // Once a smoothing step leaves every distance as it was, so does every later one.
        auto gliding = false;
        for (int h = 0; h < numLines; h += groupLength)
        {
            const auto d = Frames::load_unaligned (delay + h), t = Frames::load_unaligned (target + h);
            gliding = gliding || xsimd::any (d + (t - d) * smoothing != d);
        }
        if (!gliding)
            return false;

        alignas (32) float smoothed[chunkLength][numLines];
        for (int s = 0; s < frames; ++s)
            for (int j = 0; j < numLines; ++j)
            {
                delay[j] += (target[j] - delay[j]) * smoothing;
                smoothed[s][j] = delay[j];
            }
        for (int j = 0; j < numLines; ++j)
            for (int s = 0; s < chunkLength; ++s)
                lineDelay[j][s] = smoothed[std::min (s, frames - 1)][j];
        return true;
    }

    // One line's read distance before the modulation, for each frame: gliding, or held.
    struct LineDelay
    {
        const float* gliding; // lane = frame, or null where the distance holds
        float held;

        Frames group (int q) const noexcept
        {
            return gliding != nullptr ? Frames::load_aligned (gliding + groupLength * q) : Frames (held);
        }
    };

    // A line's read, lower + fraction · (upper - lower), as the signal path rounds it.
    static Frames interpolate (Frames lower, Frames upper, Frames fraction) noexcept
    {
        return MulAdd::mulAdd (fraction, upper - lower, lower);
    }

    // Each line's decisions for a chunk, made for all lines at once (lane = line). The common case
    // has fewer steps than the general one (readGathered): over the chunk the distance (between
    // nearEnd and farEnd) stays inside the line's limits, so no clamp acts, and either no read wraps
    // round the line's end (the write position is beyond every distance) or every read does (the
    // chunk ends before all of them), so the wrap is one addition for all frames, and the taps come
    // from one block of the line (see readFromBlock).
    struct LinePlan
    {
        alignas (32) std::int32_t blockStart[numLines]; // the first frame's lower tap, or -1 to gather
        alignas (32) float wrapBy[numLines];            // the line's length where every read wraps, else 0
        alignas (32) std::int32_t writesWrap[numLines]; // nonzero where the writes go round the end
    };

    static void planLines (const int* sizes, const int* positions, const float* delayNow, const float* target,
                           const float* firstDelay, const float* firstModulation, float depth, int chunkSize,
                           int paddedFrames, LinePlan& plan) noexcept
    {
        for (int h = 0; h < numLines; h += groupLength)
        {
            const auto size = FrameInts::load_unaligned (sizes + h), pos = FrameInts::load_unaligned (positions + h);
            const auto now = Frames::load_aligned (delayNow + h), next = Frames::load_unaligned (target + h);
            const auto nearEnd = (xsimd::min (now, next) - depth) - 1.0f;
            const auto farEnd = (xsimd::max (now, next) + depth) + 1.0f;
            // Integers this small convert to float exactly, so their tests can be made as floats.
            const auto length = xsimd::to_float (size), position = xsimd::to_float (pos);
            const auto reach = xsimd::to_float (pos + paddedFrames);
            const auto everyReadWraps = reach < nearEnd;
            const auto fits = reach <= length && (position >= farEnd || everyReadWraps) && nearEnd >= Frames (4.0f) &&
                              farEnd <= length - 4.0f;

            // The first frame's read position, rounded as its lane rounds it; r >= 0, so the
            // conversions to int and back are floor.
            const auto wrapBy = xsimd::select (everyReadWraps, length, Frames (0.0f));
            const auto first =
                Frames::load_aligned (firstDelay + h) + Frames::load_aligned (firstModulation + h) * depth;
            const auto base = xsimd::to_float (xsimd::to_int ((position - first) + wrapBy));
            const auto fromBlock = fits && base >= Frames (1.0f) && base + (float) (paddedFrames + 1) < length;
            xsimd::to_int (xsimd::select (fromBlock, base, Frames (-1.0f))).store_aligned (plan.blockStart + h);
            wrapBy.store_aligned (plan.wrapBy + h);
            const auto wraps = pos + chunkSize > size;
            const auto padded = FrameInts (paddedFrames != chunkSize ? 1 : 0);
            xsimd::select (wraps, FrameInts (1), padded).store_aligned (plan.writesWrap + h);
        }
    }

    // The least of every line's min (current, target) - depth - 1, lane by lane and then across.
    static float shortestReach (const float* delay, const float* target, float depth) noexcept
    {
        auto least = Frames (std::numeric_limits<float>::max());
        for (int h = 0; h < numLines; h += groupLength)
            least = xsimd::min (
                least,
                (xsimd::min (Frames::load_unaligned (delay + h), Frames::load_unaligned (target + h)) - depth) - 1.0f);
        alignas (32) float lanes[groupLength];
        least.store_aligned (lanes);
        return *std::min_element (lanes, lanes + groupLength);
    }

    // Every line's write position on by the chunk, wrapped round its end.
    static void advanceWrites (int* positions, const int* sizes, int chunkSize) noexcept
    {
        for (int h = 0; h < numLines; h += groupLength)
        {
            const auto size = FrameInts::load_unaligned (sizes + h);
            const auto pos = FrameInts::load_unaligned (positions + h) + chunkSize;
            (pos - xsimd::select (pos >= size, size, FrameInts (0))).store_unaligned (positions + h);
        }
    }

    // One line's read for each frame of the chunk, into `read`: its taps from a block of the line
    // where its plan says they can be, else gathered sample by sample. Read and weighed here, the
    // taps leave the loop over the groups one array a line, at a place it knows, instead of two
    // pointers a line that do not fit the registers and a weight.
    static void readLine (const float* samples, int size, int pos, const LineDelay& delay, const float* modulation,
                          float depth, int blockStart, float wrapBy, int paddedFrames, float* read) noexcept
    {
        if (blockStart < 0 ||
            !readFromBlock (samples, pos, delay, modulation, depth, blockStart, wrapBy, paddedFrames, read))
            readGathered (samples, size, pos, delay, modulation, depth, paddedFrames, read);
    }

    // The taps from one block of the line, starting at `base`: straight from it where the read
    // index less the frame is the same for every frame (in step), else, where that index steps by
    // one within the chunk (up or down, not both, as the modulation moves it every few hundred
    // frames), with the lanes past the step taking the next sample. False where neither holds. The
    // taps are read as if in step while the step is found (the plan keeps the whole block inside
    // the line), and read again where they are not.
    static bool readFromBlock (const float* samples, int pos, const LineDelay& delay, const float* modulation,
                               float depth, int base, float wrapBy, int paddedFrames, float* read) noexcept
    {
        const auto wrap = Frames (wrapBy);
        const auto frames = Frames::load_aligned (chunkFrames.asFloat);
        // Each frame's read index less its write position, whole numbers well inside float's exact
        // range: in step with the first frame where it is base - pos.
        Frames offStep[numGroups], fraction[numGroups];
        const auto inStep = Frames ((float) (base - pos));
        auto lowest = inStep, highest = inStep;
        auto written = (float) pos + frames;
        for (int q = 0; q * groupLength < paddedFrames; ++q)
        {
            const auto d = delay.group (q) + Frames::load_aligned (modulation + groupLength * q) * depth;
            const auto r = (written - d) + wrap;
            const auto whole = xsimd::to_float (xsimd::to_int (r));
            fraction[q] = r - whole;
            offStep[q] = whole - written;
            const auto* from = samples + base + groupLength * q;
            interpolate (Frames::load_unaligned (from), Frames::load_unaligned (from + 1), fraction[q])
                .store_aligned (read + groupLength * q);
            lowest = xsimd::min (lowest, offStep[q]);
            highest = xsimd::max (highest, offStep[q]);
            written += (float) groupLength;
        }

        const auto below = xsimd::any (lowest < inStep);
        const auto above = xsimd::any (highest > inStep);
        if (!below && !above)
            return true;
        const auto far = xsimd::any (lowest < inStep - 1.0f) || xsimd::any (highest > inStep + 1.0f);
        if (far || (below && above))
            return false;

        const auto start = below ? base - 1 : base;
        const auto startStep = below ? inStep - 1.0f : inStep;
        for (int q = 0; q * groupLength < paddedFrames; ++q)
        {
            const auto* from = samples + start + groupLength * q;
            const auto pastStep = offStep[q] != startStep;
            const auto a = Frames::load_unaligned (from), b = Frames::load_unaligned (from + 1);
            const auto c = Frames::load_unaligned (from + 2);
            interpolate (xsimd::select (pastStep, b, a), xsimd::select (pastStep, c, b), fraction[q])
                .store_aligned (read + groupLength * q);
        }
        return true;
    }

    // Any case, frame by frame as the literal form reads.
    static void readGathered (const float* samples, int size, int pos, const LineDelay& delay, const float* modulation,
                              float depth, int paddedFrames, float* read) noexcept
    {
        const auto sizeAsFloat = Frames ((float) size);
        const auto sizeInts = FrameInts (size);
        const auto noInts = FrameInts (0);
        const auto zero = Frames (0.0f);
        for (int q = 0; q * groupLength < paddedFrames; ++q)
        {
            auto d = delay.group (q) + Frames::load_aligned (modulation + groupLength * q) * depth;
            d = xsimd::min (Frames ((float) (size - 4)), xsimd::max (Frames (4.0f), d));
            auto w = pos + groupFrames (q);
            w -= xsimd::select (w >= sizeInts, sizeInts, noInts);
            auto r = xsimd::to_float (w) - d;
            // Adding +0 leaves r alone: r is never -0, as w converts to +0 at most.
            r += xsimd::select (r < zero, sizeAsFloat, zero);
            auto i = xsimd::to_int (r);
            const auto fraction = r - xsimd::to_float (i);
            // r rounds up to the line length itself when it wrapped from just below zero.
            i -= xsimd::select (i >= sizeInts, sizeInts, noInts);
            const auto next = i + 1;
            const auto upper = xsimd::select (next >= sizeInts, noInts, next);
            interpolate (Frames::gather (samples, i), Frames::gather (samples, upper), fraction)
                .store_aligned (read + groupLength * q);
        }
    }

    // The four series all-passes over the chunk's mono input, in place. Each frame reads and
    // rewrites only its own slot, so a stretch up to a buffer's end is one lane-wise pass.
    static void diffuse (float* const* buffers, const int* sizes, int* positions, float g, float* x,
                         int frames) noexcept
    {
        for (int k = 0; k < numDiffusers; ++k)
        {
            const auto size = sizes[k];
            if (size <= 0)
                continue;
            auto* buffer = buffers[k];
            auto p = positions[k];
            for (int s = 0; s < frames;)
            {
                const auto stretch = std::min (frames - s, size - p);
                auto* slot = buffer + p;
                auto* value = x + s;
                int n = 0;
                for (; n + groupLength <= stretch; n += groupLength)
                {
                    const auto in = Frames::load_unaligned (value + n);
                    const auto y = MulAdd::mulAdd (Frames (-g), in, Frames::load_unaligned (slot + n));
                    MulAdd::mulAdd (Frames (g), y, in).store_unaligned (slot + n);
                    y.store_unaligned (value + n);
                }
                // Frame for frame as the lanes round, so the result does not depend on where blocks begin.
                for (; n < stretch; ++n)
                {
                    const auto y = ReverbArch<Target>::mulAdd (-g, value[n], slot[n]);
                    slot[n] = ReverbArch<Target>::mulAdd (g, y, value[n]);
                    value[n] = y;
                }
                s += stretch;
                p += stretch;
                if (p >= size)
                    p = 0;
            }
            positions[k] = p;
        }
    }

    // Whether any lane needs the whole tanh (see FastMath::needsWholeTanh): as integers the bits of
    // magnitudes order as the magnitudes do, with NaN above them all.
    static bool anyNeedsWholeTanh (const Frames* v) noexcept
    {
        const auto magnitudeBits = [&] (int j) { return xsimd::bitwise_cast<FrameInts> (v[j]) & 0x7fffffff; };
        auto largest = magnitudeBits (0);
#pragma GCC unroll 8
        for (int j = 1; j < numLines; ++j)
            largest = xsimd::max (largest, magnitudeBits (j));
        return xsimd::any (largest >= FrameInts ((std::int32_t) FastMath::detail::nearZeroLimitBits));
    }

    // The feedback's saturation. It stays far below the saturating range unless the input is driven
    // well past full scale, so the whole tanh is only worked out when some lane needs it. The
    // near-zero form goes first, each line's input kept aside for that rare case: decided first,
    // both forms' shared steps would be worked out ahead of the choice and spilled.
    static void saturate (Frames* v) noexcept
    {
        const auto needsWhole = anyNeedsWholeTanh (v);
        Frames kept[numLines];
#pragma GCC unroll 8
        for (int j = 0; j < numLines; ++j)
        {
            kept[j] = v[j];
            v[j] = FastMath::tanhNearZero<Arch, MulAdd> (v[j]);
        }
        if (needsWhole)
#pragma GCC unroll 8
            for (int j = 0; j < numLines; ++j)
                v[j] = FastMath::tanh<Arch, MulAdd> (kept[j]);
    }
};
} // namespace

// A chunk's steps, in the order the sound takes them: the modulation and the glide, every line's
// reads, the diffusers, then group by group the output taps, the mix through the gains and the
// Hadamard matrix, the damping filters (frame by frame, lines in the lanes), the saturation and the
// writes back into the lines.
template <typename Target>
void EightChannelFDNReverb::processStereoWith (float* left, float* right, int numSamples) noexcept
{
    using Loop = ReverbLoop<Target>;
    using Frames = typename Loop::Frames;
    using MulAdd = typename Loop::MulAdd;
    constexpr int groupLength = Loop::groupLength;
    constexpr int lineVectors = numLines / groupLength;

    const auto depth = modDepth;
    const auto loadLines = [] (const float* from, int h) { return Frames::load_aligned (from + groupLength * h); };
    Frames dampState[lineVectors], lowState[lineVectors];
    for (int h = 0; h < lineVectors; ++h)
    {
        dampState[h] = loadLines (dampZ, h);
        lowState[h] = loadLines (lowZ, h);
    }
    const auto dampFeedback = Frames (dampB), lowInput = Frames (lowA), lowFeedback = Frames (lowB);

    for (int chunkStart = 0; chunkStart < numSamples;)
    {
        // A read reaches back at least its distance less two samples (rounding, and the upper tap),
        // so a chunk shorter than that never reads a sample it writes itself. Over the chunk the
        // distance stays above min (current, target) less the modulation depth and a sample.
        auto shortest = std::min (shortestLine, Loop::shortestReach (currentDelay, targetDelay, depth));
        constexpr auto wholeChunkRead = (float) (chunkLength + 2);
        const auto unblocked = shortest >= wholeChunkRead ? chunkLength : shortest >= 4.0f ? (int) shortest - 2 : 2;
        const auto chunkSize = std::min (unblocked, numSamples - chunkStart);
        const auto numGroups = (chunkSize + groupLength - 1) / groupLength;
        const auto paddedSize = groupLength * numGroups;
        const auto wholeGroups = chunkSize / groupLength;

        // Frames past the chunk's end, up to the whole group, repeat its last frame: they are
        // worked out and read, but never used.
        alignas (32) float phases[chunkLength];
        const auto step = Loop::advancePhase (lfoPhase, lfoIncrement, chunkSize, phases);
        std::fill (phases + chunkSize, phases + paddedSize, phases[chunkSize - 1]);
        alignas (32) float modulation[numLines][chunkLength];
        Loop::lineModulation (phases, paddedSize, step, stepAngles, modulation);

        alignas (32) float delayNow[numLines];
        std::copy (currentDelay, currentDelay + numLines, delayNow);
        alignas (32) float lineDelay[numLines][chunkLength];
        const auto gliding = Loop::glideDelays (currentDelay, targetDelay, delaySmoothing, chunkSize, lineDelay);

        alignas (32) float firstDelay[numLines], firstModulation[numLines];
        for (int j = 0; j < numLines; ++j)
        {
            firstDelay[j] = gliding ? lineDelay[j][0] : delayNow[j];
            firstModulation[j] = modulation[j][0];
        }
        typename Loop::LinePlan plan;
        Loop::planLines (lineSize, writePos, delayNow, targetDelay, firstDelay, firstModulation, depth, chunkSize,
                         paddedSize, plan);

        alignas (32) float lineRead[numLines][chunkLength];
        for (int j = 0; j < numLines; ++j)
        {
            if (lineSize[j] < 9)
            {
                // Lines too short to read are silent.
                std::fill (lineRead[j], lineRead[j] + chunkLength, 0.0f);
                continue;
            }
            Loop::readLine (lineStart[j], lineSize[j], writePos[j], { gliding ? lineDelay[j] : nullptr, delayNow[j] },
                            modulation[j], depth, plan.blockStart[j], plan.wrapBy[j], paddedSize, lineRead[j]);
        }

        // Each line's feedback goes straight into the line where the chunk is whole groups that fit
        // before its end, else into pendingWrites, copied round the end afterwards.
        alignas (32) float pendingWrites[numLines][chunkLength];
        float* writeTo[numLines];
        for (int j = 0; j < numLines; ++j)
            writeTo[j] = plan.writesWrap[j] != 0 ? pendingWrites[j] : lineStart[j] + writePos[j];

        // The chunk's input: whole groups straight from the channels, a last group short of whole
        // padded with silence.
        alignas (32) float lastLeft[groupLength] {}, lastRight[groupLength] {};
        for (int s = groupLength * wholeGroups; s < chunkSize; ++s)
        {
            lastLeft[s - groupLength * wholeGroups] = left[chunkStart + s];
            lastRight[s - groupLength * wholeGroups] = right[chunkStart + s];
        }
        const auto inputOf = [&] (const float* channel, const float* last, int q)
        {
            return q < wholeGroups ? Frames::load_unaligned (channel + chunkStart + groupLength * q)
                                   : Frames::load_aligned (last);
        };
        alignas (32) float x[chunkLength];
        for (int q = 0; q < numGroups; ++q)
            (0.5f * (inputOf (left, lastLeft, q) + inputOf (right, lastRight, q))).store_aligned (x + groupLength * q);
        Loop::diffuse (diffuserStart, diffuserSize, diffuserPos, diffusion, x, chunkSize);

        for (int q = 0; q < numGroups; ++q)
        {
            const auto first = groupLength * q;
            Frames v[numLines];
#pragma GCC unroll 8
            for (int j = 0; j < numLines; ++j)
                v[j] = Frames::load_aligned (lineRead[j] + first);

            // The two tap patterns share their pairs of lines four apart.
            const auto p = v[0] + v[4], r = v[1] + v[5], t = v[2] + v[6], u = v[3] + v[7];
            const auto outL = MulAdd::mulAdd (Frames (tapGain), (p - r) + (t - u), inputOf (left, lastLeft, q));
            const auto outR = MulAdd::mulAdd (Frames (tapGain), (p + r) - (t + u), inputOf (right, lastRight, q));
            // Left first: with one array for both, the right result is the one that stays.
            if (q < wholeGroups)
            {
                outL.store_unaligned (left + chunkStart + first);
                outR.store_unaligned (right + chunkStart + first);
            }
            else
            {
                alignas (32) float l[groupLength], rr[groupLength];
                outL.store_aligned (l);
                outR.store_aligned (rr);
                for (int f = 0; first + f < chunkSize; ++f)
                {
                    left[chunkStart + first + f] = l[f];
                    right[chunkStart + first + f] = rr[f];
                }
            }

            // Every damping filter has the same input coefficient: it and 1/√8 go with the gains.
#pragma GCC unroll 8
            for (int j = 0; j < numLines; ++j)
                v[j] *= scaledLineGain[j];
            hadamard8 (v);

            // Frame by frame through the filters, with the lines in the lanes.
            transposeLines (v);
            const auto filterFrame = [&] (int f)
            {
                for (int h = 0; h < lineVectors; ++h)
                {
                    auto& value = v[groupLength * h + f];
                    const auto damped = MulAdd::mulAdd (dampFeedback, dampState[h], value);
                    dampState[h] = damped;
                    lowState[h] = MulAdd::mulAdd (lowFeedback, lowState[h], lowInput * damped);
                    value = 0.9f * MulAdd::mulAdd (Frames (-0.28f), lowState[h], damped);
                }
            };
            if (q < wholeGroups)
            {
#pragma GCC unroll 8
                for (int f = 0; f < groupLength; ++f)
                    filterFrame (f);
            }
            else
            {
                for (int f = 0; f < groupLength; ++f)
                    if (first + f < chunkSize)
                        filterFrame (f);
                    else
                        for (int h = 0; h < lineVectors; ++h)
                            v[groupLength * h + f] = Frames (0.0f);
            }
            Loop::saturate (v);
            transposeLines (v);

            const auto input = Frames::load_aligned (x + first) * invSqrt8;
#pragma GCC unroll 8
            for (int j = 0; j < numLines; ++j)
                MulAdd::mulAdd (Frames (1.111111f), v[j], (j & 1) == 0 ? input : -input)
                    .store_unaligned (writeTo[j] + first);
        }

        for (int j = 0; j < numLines; ++j)
        {
            auto w = writePos[j];
            for (int f = 0; plan.writesWrap[j] != 0 && f < chunkSize; ++f)
            {
                w = w < lineSize[j] ? w : w - lineSize[j];
                lineStart[j][w++] = pendingWrites[j][f];
            }
        }
        Loop::advanceWrites (writePos, lineSize, chunkSize);
        chunkStart += chunkSize;
    }

    for (int h = 0; h < lineVectors; ++h)
    {
        dampState[h].store_aligned (dampZ + groupLength * h);
        lowState[h].store_aligned (lowZ + groupLength * h);
    }
}
