#pragma once

// The drive stage's filter and curve loops, built once for each instruction set they run on:
// included by DriveOversampler.cpp for the baseline and by DriveOversamplerAvx2.cpp for AVX2, each
// defining VOZIZ_SIMD_TARGET as it needs before any include. Nothing of the framework is included
// here, so that no framework code is built for the wider set.
// Literal form: tests/reference/FrameworkDriveStage.h.

#include "engine/DriveOversampler.h"
#include "engine/FastMath.h"
#include "engine/SimdTargets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Every expression below keeps the operations and their order of the statement it reproduces in
// juce_Oversampling.cpp, juce_DelayLine.h or DcBlocker, so that in the baseline build each lane
// rounds as that code does. The AVX2 build fuses each a·b + c into one rounding.
namespace
{
using Floats = FastMath::Float4;
using FastMath::load;
using FastMath::store;

// The curve runs on its own array, so it takes the widest vectors there are.
#if XSIMD_WITH_AVX2
using CurveFloats = xsimd::batch<float, xsimd::avx2>;
#else
using CurveFloats = Floats;
#endif

// Through the filters the lanes hold {left direct, right direct, left delayed, right delayed}; once the
// down filter's two paths are summed, lanes 0 and 1 hold the left and right output.
struct LaneCoefficients
{
    Floats upA, upB, upC, downA, downB, thiranAlpha, dcR;
};

// Copied into locals around each loop, so they stay in registers.
struct UpState
{
    Floats a, b, c;
};

struct DownState
{
    Floats a, b, delay, thiranLast, thiranOut, dcX1, dcY1;
};

// A block runs in chunks: one loop down-samples a chunk while up-sampling the next, then the curve runs
// over that next chunk in a loop of its own. In a single chain per frame the long tanh would sit between
// the filters and fill the out-of-order window with one frame; in its own loop the tanh of several
// vectors overlap. Each sample still meets the JUCE path's operations in the same order.
constexpr int chunkFrames = 64;
constexpr int minChunkFrames = 16;

// Oversampled values between the passes: per frame, the filter lanes as they are in stereo, or
// {direct, delayed} in mono, so one vector of the curve holds two mono frames.
struct Chunk
{
    // The eight-lane filters read a vector that starts four values early and store one that ends
    // up to six values late: the margins keep both inside.
    alignas (32) float lead[8] {};
    float values[chunkFrames * 4 + 8];
};

// The curve with the tanh of zero drive taken by the same vector code, so zero stays exactly zero.
struct CurveLanes
{
    CurveFloats k, b, m, t;
};

struct Pointers
{
    const float* inLeft;
    const float* inRight;
    float* outLeft;
    float* outRight;

    Pointers advancedBy (int frames, bool stereo) const noexcept
    {
        return { inLeft + frames, stereo ? inRight + frames : inRight, outLeft + frames,
                 stereo ? outRight + frames : outRight };
    }
};

// The down-sampler's output side, on whichever lanes hold the two channels: JUCE's latency line,
// then the DC blockers, y = x - x1 + r·y1. The delay is under one sample after JUCE's Thiran
// adjustment, so the line reads the newest input and the one before it.
template <bool compensatesFraction, bool blocksDc, typename MulAdd, typename Vector, typename State>
inline Vector finishOutput (Vector output, Vector thiranAlpha, Vector dcR, State& s) noexcept
{
    if constexpr (compensatesFraction)
    {
        const auto delayed = MulAdd::mulAdd (thiranAlpha, output - s.thiranOut, s.thiranLast);
        s.thiranOut = delayed;
        s.thiranLast = output;
        output = delayed;
    }

    if constexpr (blocksDc)
    {
        const auto blocked = MulAdd::mulAdd (dcR, s.dcY1, output - s.dcX1);
        s.dcX1 = output;
        s.dcY1 = blocked;
        output = blocked;
    }
    return output;
}

template <typename CurveMulAdd>
struct Kernel
{
    static Floats mulAdd (Floats a, Floats b, Floats c) noexcept { return FastMath::Unfused::mulAdd (a, b, c); }

    // y = alpha·x + s, then s = x - alpha·y.
    static Floats allpass (Floats input, Floats alpha, Floats& state) noexcept
    {
        const auto output = mulAdd (alpha, input, state);
        state = FastMath::Unfused::negMulAdd (alpha, output, input);
        return output;
    }

    template <bool stereo>
    static void upsampleFrame (const Pointers& p, int i, const LaneCoefficients& c, UpState& s, Chunk& chunk) noexcept
    {
        const auto x = p.inLeft[i];
        const auto y = stereo ? p.inRight[i] : 0.0f;
        auto up = allpass (Floats { x, y, x, y }, c.upA, s.a);
        up = allpass (up, c.upB, s.b);
        // The delayed path has one section fewer: its lanes keep the second section's output.
        up = FastMath::lowHalves (allpass (up, c.upC, s.c), FastMath::highHalves (up, up));

        if constexpr (stereo)
        {
            store (chunk.values + 4 * i, up);
        }
        else
        {
            chunk.values[2 * i] = FastMath::lane (up, 0);
            chunk.values[2 * i + 1] = FastMath::lane (up, 2);
        }
    }

    template <bool stereo, bool compensatesFraction, bool blocksDc>
    static void downsampleFrame (const Pointers& p, int i, const LaneCoefficients& c, DownState& s,
                                 const Chunk& chunk) noexcept
    {
        Floats shaped;
        if constexpr (stereo)
            shaped = load (chunk.values + 4 * i);
        else
            shaped = Floats { chunk.values[2 * i], 0.0f, chunk.values[2 * i + 1], 0.0f };

        auto down = allpass (shaped, c.downA, s.a);
        down = allpass (down, c.downB, s.b);
        auto output = (s.delay + down) * 0.5f;
        s.delay = FastMath::highHalves (down, down);

        output = finishOutput<compensatesFraction, blocksDc, FastMath::Unfused> (output, c.thiranAlpha, c.dcR, s);

        alignas (16) float lanes[4];
        output.store_aligned (lanes);
        p.outLeft[i] = lanes[0];
        if constexpr (stereo)
            p.outRight[i] = lanes[1];
    }

    template <bool stereo>
    static void applyCurve (Chunk& chunk, int numFrames, const CurveLanes& curve) noexcept
    {
        auto numValues = (stereo ? 4 : 2) * numFrames;
        // An odd chunk leaves part of a vector: zeros there keep the curve on defined values.
        for (; numValues % (int) CurveFloats::size != 0; ++numValues)
            chunk.values[numValues] = 0.0f;

        for (int i = 0; i < numValues; i += (int) CurveFloats::size)
        {
            const auto x = CurveFloats::load_aligned (chunk.values + i);
            const auto shaped = FastMath::tanh<typename CurveFloats::arch_type, CurveMulAdd> (
                CurveMulAdd::mulAdd (curve.k, x, curve.b));
            (curve.m * (shaped - curve.t)).store_aligned (chunk.values + i);
        }
    }

    template <bool stereo>
    static void upsampleChunk (const Pointers& p, int numFrames, const LaneCoefficients& c, UpState& up, Chunk& chunk,
                               const CurveLanes& curve) noexcept
    {
        auto s = up;
        for (int i = 0; i < numFrames; ++i)
            upsampleFrame<stereo> (p, i, c, s, chunk);
        up = s;
        applyCurve<stereo> (chunk, numFrames, curve);
    }

    // Down-samples one chunk while up-sampling the next (at most as long), so the two passes' recurrences
    // run side by side.
    template <bool stereo, bool compensatesFraction, bool blocksDc>
    static void downAndUpsample (const Pointers& current, int numFrames, const Chunk& shaped, const Pointers& next,
                                 int nextFrames, Chunk& nextChunk, const LaneCoefficients& c, UpState& up,
                                 DownState& down) noexcept
    {
        auto u = up;
        auto d = down;
        int i = 0;
        for (; i < nextFrames; ++i)
        {
            downsampleFrame<stereo, compensatesFraction, blocksDc> (current, i, c, d, shaped);
            upsampleFrame<stereo> (next, i, c, u, nextChunk);
        }
        for (; i < numFrames; ++i)
            downsampleFrame<stereo, compensatesFraction, blocksDc> (current, i, c, d, shaped);
        up = u;
        down = d;
    }

    template <bool stereo, bool compensatesFraction, bool blocksDc>
    static void runBlock (const Pointers& block, int numSamples, const LaneCoefficients& c, const CurveLanes& curve,
                          UpState& up, DownState& down) noexcept
    {
        if (numSamples <= 0)
            return;

        Chunk chunks[2];
        auto current = block;
        auto numFrames = std::min (chunkFrames, numSamples);
        upsampleChunk<stereo> (current, numFrames, c, up, chunks[0], curve);

        for (int start = 0, which = 0;; which ^= 1)
        {
            const auto nextStart = start + numFrames;
            const auto nextFrames = std::min (chunkFrames, numSamples - nextStart);
            const auto next = block.advancedBy (nextStart, stereo);
            auto& nextChunk = chunks[which ^ 1];

            // Only the last chunk is shorter, so the next one never outlasts this one; after the last
            // there is nothing more to up-sample.
            downAndUpsample<stereo, compensatesFraction, blocksDc> (current, numFrames, chunks[which], next, nextFrames,
                                                                    nextChunk, c, up, down);
            if (nextFrames == 0)
                break;

            applyCurve<stereo> (nextChunk, nextFrames, curve);

            start = nextStart;
            current = next;
            numFrames = nextFrames;
        }
    }

    template <bool stereo, bool compensatesFraction>
    static void runBlock (const Pointers& block, int numSamples, const LaneCoefficients& c, const CurveLanes& curve,
                          UpState& up, DownState& down, bool blocksDc) noexcept
    {
        if (blocksDc)
            runBlock<stereo, compensatesFraction, true> (block, numSamples, c, curve, up, down);
        else
            runBlock<stereo, compensatesFraction, false> (block, numSamples, c, curve, up, down);
    }
};

#if XSIMD_WITH_FMA3_AVX2
// The AVX2 form runs the up-sampling of one frame and the down-sampling of another in the two
// halves of one eight-lane vector, lanes 0-3 as the up filter's and 4-7 as the down filter's
// four-lane layout above, every a·b + c fused.
struct WideKernel
{
    using Wide = xsimd::batch<float, xsimd::avx2>;
    using Indices = xsimd::batch<std::uint32_t, xsimd::avx2>;

    struct Coefficients
    {
        Wide a, b, c, thiranAlpha, dcR;
    };

    // The sections' states; the rest belong to the down half only (lanes 4 and 5 kept).
    struct State
    {
        Wide a, b, c, delay, thiranLast, thiranOut, dcX1, dcY1;
    };

    static Wide mulAdd (Wide a, Wide b, Wide c) noexcept { return FastMath::Fused::mulAdd (a, b, c); }

    static Wide allpass (Wide input, Wide alpha, Wide& state) noexcept
    {
        const auto output = mulAdd (alpha, input, state);
        state = FastMath::Fused::negMulAdd (alpha, output, input);
        return output;
    }

    // Lane i from a where lanes[i], else from b, by an immediate blend: no mask register.
    template <bool... lanes>
    static Wide blend (Wide a, Wide b) noexcept
    {
        using Ints = xsimd::batch<std::int32_t, xsimd::avx2>;
        return xsimd::bitwise_cast<Wide> (xsimd::select (xsimd::batch_bool_constant<Ints, lanes...> {},
                                                         xsimd::bitwise_cast<Ints> (a), xsimd::bitwise_cast<Ints> (b)));
    }

    static Wide upHalfOf (Wide up, Wide down) noexcept
    {
        return blend<true, true, true, true, false, false, false, false> (up, down);
    }

    // Both halves' all-pass sections; the up filter's direct path has a third.
    template <bool doesUp>
    static Wide sections (Wide input, const Coefficients& c, State& s) noexcept
    {
        auto v = allpass (input, c.a, s.a);
        v = allpass (v, c.b, s.b);
        if constexpr (doesUp)
            v = blend<true, true, false, false, false, false, false, false> (allpass (v, c.c, s.c), v);
        return v;
    }

    // The down half's output side for frame i of `down`, from the sections' output v.
    template <bool stereo, bool compensatesFraction, bool blocksDc>
    static void downOutput (Wide v, const Coefficients& c, State& s, const Pointers& down, int i) noexcept
    {
        // The down half runs at half scale (see processWide), so this is the paths' mean.
        auto output = s.delay + v;
        // The delayed path's outputs (lanes 6 and 7) into lanes 4 and 5 for the next frame: xsimd's
        // AVX zip_hi of doubles works within each 128-bit half.
        using Doubles = xsimd::batch<double, xsimd::avx2>;
        const auto pairs = xsimd::bitwise_cast<Doubles> (v);
        s.delay = xsimd::bitwise_cast<Wide> (xsimd::zip_hi (pairs, pairs));

        output = finishOutput<compensatesFraction, blocksDc, FastMath::Fused> (output, c.thiranAlpha, c.dcR, s);

        alignas (32) float lanes[8];
        output.store_aligned (lanes);
        down.outLeft[i] = lanes[4];
        if constexpr (stereo)
            down.outRight[i] = lanes[5];
    }

    // One step: the up half takes frame i of `up`, the down half frame i of `shaped`. Without
    // one of the two, its half computes on values that are thrown away with the state it leaves.
    template <bool stereo, bool compensatesFraction, bool blocksDc, bool doesUp, bool doesDown>
    static void frame (const Pointers& up, const Pointers& down, int i, const Coefficients& c, State& s, Chunk& upChunk,
                       const Chunk& shaped) noexcept
    {
        Wide input;
        if constexpr (doesUp)
        {
            const auto x = Wide (up.inLeft[i]);
            const auto y = stereo ? Wide (up.inRight[i]) : Wide (0.0f);
            input = blend<true, false, true, false, true, false, true, false> (x, y);
        }
        if constexpr (doesDown)
        {
            Wide values;
            if constexpr (stereo)
            {
                values = Wide::load_unaligned (shaped.values + 4 * i - 4);
            }
            else
            {
                // {direct, delayed} of frame i into lanes 4 and 6; lanes 5 and 7 (the right channel's)
                // carry copies that nothing keeps.
                values = xsimd::swizzle (Wide::load_unaligned (shaped.values + 2 * i - 4),
                                         xsimd::batch_constant<Indices, 4, 4, 5, 5, 4, 4, 5, 5> {});
            }
            input = doesUp ? upHalfOf (input, values) : values;
        }

        const auto v = sections<doesUp> (input, c, s);

        if constexpr (doesUp)
        {
            // Eight values stored where four or two belong: the next frame's store overwrites the rest.
            if constexpr (stereo)
                v.store_unaligned (upChunk.values + 4 * i);
            else
                xsimd::swizzle (v, xsimd::batch_constant<Indices, 0, 2, 0, 2, 0, 2, 0, 2> {})
                    .store_unaligned (upChunk.values + 2 * i);
        }

        if constexpr (doesDown)
            downOutput<stereo, compensatesFraction, blocksDc> (v, c, s, down, i);
    }

    // A stretch of frames with only one of the two filters: the other half's state is put back.
    template <bool stereo, bool compensatesFraction, bool blocksDc, bool doesUp>
    static void halfLoop (const Pointers& p, int first, int end, const Coefficients& c, State& state, Chunk& upChunk,
                          const Chunk& shaped) noexcept
    {
        auto s = state;
        for (int i = first; i < end; ++i)
            frame<stereo, compensatesFraction, blocksDc, doesUp, !doesUp> (p, p, i, c, s, upChunk, shaped);

        state.a = doesUp ? upHalfOf (s.a, state.a) : upHalfOf (state.a, s.a);
        state.b = doesUp ? upHalfOf (s.b, state.b) : upHalfOf (state.b, s.b);
        if constexpr (doesUp)
        {
            state.c = s.c;
        }
        else
        {
            state.delay = s.delay;
            state.thiranLast = s.thiranLast;
            state.thiranOut = s.thiranOut;
            state.dcX1 = s.dcX1;
            state.dcY1 = s.dcY1;
        }
    }

    template <bool stereo, bool compensatesFraction, bool blocksDc, typename CurveMulAdd>
    static void runBlock (const Pointers& block, int numSamples, const Coefficients& c, const CurveLanes& curve,
                          State& state) noexcept
    {
        if (numSamples <= 0)
            return;

        // The first chunk's up-sampling and the last one's down-sampling run alone, so a block pays one
        // chunk's worth of frames twice: short blocks take shorter chunks, so that this stays a small
        // part of them. Long ones keep the full length, for the curve loop's overlap.
        const auto chunkLength = std::min (chunkFrames, std::max (minChunkFrames, (numSamples / 4 + 7) & ~7));

        Chunk chunks[2];
        auto current = block;
        auto numFrames = std::min (chunkLength, numSamples);
        halfLoop<stereo, compensatesFraction, blocksDc, true> (current, 0, numFrames, c, state, chunks[0], chunks[1]);
        Kernel<CurveMulAdd>::template applyCurve<stereo> (chunks[0], numFrames, curve);

        for (int start = 0, which = 0;; which ^= 1)
        {
            const auto nextStart = start + numFrames;
            const auto nextFrames = std::min (chunkLength, numSamples - nextStart);
            const auto next = block.advancedBy (nextStart, stereo);
            auto& shaped = chunks[which];
            auto& nextChunk = chunks[which ^ 1];

            // Only the last chunk is shorter, so the next one never outlasts this one.
            // Two frames an iteration: each section's output and new state trade registers from one
            // frame to the next, so a pair of frames needs no copies to put them back.
            auto s = state;
            int i = 0;
            for (; i + 1 < nextFrames; i += 2)
            {
                frame<stereo, compensatesFraction, blocksDc, true, true> (next, current, i, c, s, nextChunk, shaped);
                frame<stereo, compensatesFraction, blocksDc, true, true> (next, current, i + 1, c, s, nextChunk,
                                                                          shaped);
            }
            for (; i < nextFrames; ++i)
                frame<stereo, compensatesFraction, blocksDc, true, true> (next, current, i, c, s, nextChunk, shaped);
            state = s;

            if (nextFrames < numFrames)
                halfLoop<stereo, compensatesFraction, blocksDc, false> (current, nextFrames, numFrames, c, state,
                                                                        nextChunk, shaped);
            if (nextFrames == 0)
                break;

            Kernel<CurveMulAdd>::template applyCurve<stereo> (nextChunk, nextFrames, curve);

            start = nextStart;
            current = next;
            numFrames = nextFrames;
        }
    }

    // Stereo blocks run without chunks: the up half works `lag` frames ahead of the down half, each
    // pair of up-sampled frames goes through the curve as it comes out (one eight-lane vector), and a
    // ring of a few frames holds the shaped values until the down half reaches them. A block pays
    // only `lag` frames of each half alone, and the curve's constants are set up once a block.
    // Enough frames for the curve's latency to stay off the filters' path (four are too few here).
    static constexpr int lag = 8;         // even, so that the curve's pairs start on even frames
    static constexpr int ringFrames = 16; // a power of two, more than lag + 2

    // The ring lives after the states in the oversampler's rows (see DriveOversampler::wideState),
    // where the compiler cannot tell it from the tanh rows: so each pair of frames reads tanh's
    // constants where it uses them, instead of the first pairs loading and spilling them all.
    static constexpr int numStateRows = 6;
    static constexpr int numRingRows = 1 + ringFrames * 4 / 8;

    struct Ring
    {
        // The down half reads a vector that starts four values early: the row before the values,
        // left as it is, keeps it inside.
        float* values;

        float* slot (int frame) const noexcept { return values + 4 * (frame & (ringFrames - 1)); }
    };

    // One frame of either half or both, as `frame` above but with the down half reading `shaped` (the
    // ring slot of its frame) and the up half's result returned for the curve.
    template <bool compensatesFraction, bool blocksDc, bool doesUp, bool doesDown>
    static Wide stereoStep (const Pointers& p, int upFrame, int downFrame, const float* shaped, const Coefficients& c,
                            State& s) noexcept
    {
        Wide input;
        if constexpr (doesUp)
            input = blend<true, false, true, false, true, false, true, false> (Wide (p.inLeft[upFrame]),
                                                                               Wide (p.inRight[upFrame]));
        if constexpr (doesDown)
        {
            const auto values = Wide::load_unaligned (shaped - 4);
            input = doesUp ? upHalfOf (input, values) : values;
        }

        const auto v = sections<doesUp> (input, c, s);
        if constexpr (doesDown)
            downOutput<true, compensatesFraction, blocksDc> (v, c, s, p, downFrame);
        return v;
    }

    // The curve over the up half's lanes of two frames, into the ring.
    template <typename CurveMulAdd>
    static void shapePair (Wide first, Wide second, const CurveLanes& curve, const float* tanhRows,
                           float* slot) noexcept
    {
        // As pairs of lanes, by an immediate permute: no index register.
        using Doubles = xsimd::batch<double, xsimd::avx2>;
        using DoubleIndices = xsimd::batch<std::uint64_t, xsimd::avx2>;
        const auto secondLow = xsimd::bitwise_cast<Wide> (xsimd::swizzle (
            xsimd::bitwise_cast<Doubles> (second), xsimd::batch_constant<DoubleIndices, 0, 1, 0, 1> {}));
        const auto x = upHalfOf (first, secondLow);
        const auto shaped =
            FastMath::tanhFromTable<xsimd::avx2, CurveMulAdd> (CurveMulAdd::mulAdd (curve.k, x, curve.b), tanhRows);
        (curve.m * (shaped - curve.t)).store_aligned (slot);
    }

    // Lanes 0-3 as the up filter's {left direct, right direct, left delayed, right delayed}, 4-7 as the
    // down filter's; the output side keeps the left and right channel in lanes 4 and 5.
    static Wide channels (float left, float right) noexcept
    {
        // Two broadcasts and an immediate blend: fewer steps than inserting lane by lane.
        return blend<true, false, true, false, true, false, true, false> (Wide (left), Wide (right));
    }

    // Oversampling2TimesPolyphaseIIR snaps its sections' states after each up and down call. The
    // down half holds half the values, so its threshold is half as well (halving is exact).
    static void storeSnapped (const State& s, float (*rows)[8]) noexcept
    {
        const auto snap = [] (Wide v, Wide limit) { return xsimd::select (xsimd::abs (v) > limit, v, Wide (0.0f)); };
        constexpr auto limit = 1.0e-8f;
        constexpr auto halfLimit = 0.5f * limit;
        const Wide sectionLimits { limit, limit, limit, limit, halfLimit, halfLimit, halfLimit, halfLimit };
        snap (s.a, sectionLimits).store_aligned (rows[0]);
        snap (s.b, sectionLimits).store_aligned (rows[1]);
        snap (s.c, Wide (limit)).store_aligned (rows[2]);
        s.delay.store_aligned (rows[3]);
        s.thiranLast.store_aligned (rows[4]);
        s.thiranOut.store_aligned (rows[5]);
    }

    // The rows before tanh's constants (see DriveOversampler::wideCoefficients).
    static constexpr int numCoefficientRows = 4;

    // A stereo block from and back to the eight-lane states and the two DC blockers (when blocksDc).
    // The curve comes as its numbers, so that every argument travels in a register.
    template <bool compensatesFraction, bool blocksDc, typename CurveMulAdd>
    static void runStereo (const float* const* in, float* const* out, int numSamples, const float (*coefficientRows)[8],
                           float (*stateRows)[8], DcBlocker* blockers, float curveK, float curveB, float halfM,
                           float biasTanh) noexcept
    {
        const Pointers p { in[0], in[1], out[0], out[1] };
        // Each part loads what it needs when it starts and puts aside what it no longer touches, so
        // that the short runs at either end of the block keep their vectors in registers.
        Coefficients c;
        c.a = Wide::load_aligned (coefficientRows[0]);
        c.b = Wide::load_aligned (coefficientRows[1]);
        c.c = Wide::load_aligned (coefficientRows[2]);
        State s;
        s.a = Wide::load_aligned (stateRows[0]);
        s.b = Wide::load_aligned (stateRows[1]);
        s.c = Wide::load_aligned (stateRows[2]);
        const CurveLanes curve { CurveFloats (curveK), CurveFloats (curveB), CurveFloats (halfM),
                                 CurveFloats (biasTanh) };
        // tanh's constants stay in their rows, read where they are used: no set-up per block.
        const float* tanhRows = coefficientRows[numCoefficientRows];
        const Ring ring { stateRows[numStateRows + 1] };

        // The first `lag` frames up-sample alone; the down half's lanes are put back after.
        const auto end = std::min (lag, numSamples);
        int t = 0;
        for (; t + 1 < end; t += 2)
        {
            const auto first = stereoStep<compensatesFraction, blocksDc, true, false> (p, t, 0, nullptr, c, s);
            const auto second = stereoStep<compensatesFraction, blocksDc, true, false> (p, t + 1, 0, nullptr, c, s);
            shapePair<CurveMulAdd> (first, second, curve, tanhRows, ring.slot (t));
        }
        if (t < end)
        {
            const auto last = stereoStep<compensatesFraction, blocksDc, true, false> (p, t, 0, nullptr, c, s);
            shapePair<CurveMulAdd> (last, last, curve, tanhRows, ring.slot (t));
        }
        s.a = upHalfOf (s.a, Wide::load_aligned (stateRows[0]));
        s.b = upHalfOf (s.b, Wide::load_aligned (stateRows[1]));

        const DcBlocker unused {};
        const auto& dcLeft = blocksDc ? blockers[0] : unused;
        const auto& dcRight = blocksDc ? blockers[1] : unused;
        c.thiranAlpha = Wide::load_aligned (coefficientRows[3]);
        c.dcR = channels (dcLeft.r, dcRight.r);
        s.delay = Wide::load_aligned (stateRows[3]);
        s.thiranLast = Wide::load_aligned (stateRows[4]);
        s.thiranOut = Wide::load_aligned (stateRows[5]);
        s.dcX1 = channels (dcLeft.x1, dcRight.x1);
        s.dcY1 = channels (dcLeft.y1, dcRight.y1);

        // Both halves: frame t up, frame t - lag down.
        for (t = lag; t + 1 < numSamples; t += 2)
        {
            const auto first =
                stereoStep<compensatesFraction, blocksDc, true, true> (p, t, t - lag, ring.slot (t - lag), c, s);
            const auto second = stereoStep<compensatesFraction, blocksDc, true, true> (p, t + 1, t + 1 - lag,
                                                                                       ring.slot (t + 1 - lag), c, s);
            shapePair<CurveMulAdd> (first, second, curve, tanhRows, ring.slot (t));
        }
        if (t < numSamples)
        {
            const auto last =
                stereoStep<compensatesFraction, blocksDc, true, true> (p, t, t - lag, ring.slot (t - lag), c, s);
            shapePair<CurveMulAdd> (last, last, curve, tanhRows, ring.slot (t));
        }

        // The last `lag` frames down-sample alone; the up half's lanes are put back after.
        s.a.store_aligned (stateRows[0]);
        s.b.store_aligned (stateRows[1]);
        // Two frames an iteration, as in the loop above.
        int k = std::max (0, numSamples - lag);
        for (; k + 1 < numSamples; k += 2)
        {
            stereoStep<compensatesFraction, blocksDc, false, true> (p, 0, k, ring.slot (k), c, s);
            stereoStep<compensatesFraction, blocksDc, false, true> (p, 0, k + 1, ring.slot (k + 1), c, s);
        }
        if (k < numSamples)
            stereoStep<compensatesFraction, blocksDc, false, true> (p, 0, k, ring.slot (k), c, s);
        s.a = upHalfOf (Wide::load_aligned (stateRows[0]), s.a);
        s.b = upHalfOf (Wide::load_aligned (stateRows[1]), s.b);

        storeSnapped (s, stateRows);
        if constexpr (blocksDc)
        {
            alignas (32) float x1[8], y1[8];
            s.dcX1.store_aligned (x1);
            s.dcY1.store_aligned (y1);
            for (int ch = 0; ch < 2; ++ch)
            {
                blockers[ch].x1 = x1[ch + 4];
                blockers[ch].y1 = y1[ch + 4];
            }
        }
    }
};
#endif
} // namespace

template <typename Target>
void DriveOversampler::processWith (const float* const* in, float* const* out, int numChannels, int numSamples,
                                    const DriveCurve& curve, DcBlocker* blockers) noexcept
{
#if XSIMD_WITH_FMA3_AVX2
    if constexpr (std::is_same_v<Target, SimdTargets::Avx2Fma>)
        processWide<Target> (in, out, numChannels, numSamples, curve, blockers);
    else
#endif
        processNarrow<Target> (in, out, numChannels, numSamples, curve, blockers);
}

template <typename Target>
void DriveOversampler::processNarrow (const float* const* in, float* const* out, int numChannels, int numSamples,
                                      const DriveCurve& curve, DcBlocker* blockers) noexcept
{
    using CurveMulAdd = FastMath::Unfused;
    using K = Kernel<CurveMulAdd>;

    const auto stereo = numChannels > 1;
    const ChannelState silent {};
    auto& l = state[0];
    const auto& r = stereo ? state[1] : silent;
    const auto* u = upCoefficients;
    const auto* d = downCoefficients;

    const DcBlocker unused {};
    const auto& dcLeft = blockers != nullptr ? blockers[0] : unused;
    const auto& dcRight = blockers != nullptr && stereo ? blockers[1] : unused;

    const auto lanes = [] (float a, float b) { return Floats { a, a, b, b }; };
    // Lanes 2 and 3 of the third up section and of the output side meet nothing that is kept.
    const auto pair = [] (float left, float right) { return Floats { left, right, left, right }; };
    const LaneCoefficients coefficients { lanes (u[0], u[3]),        lanes (u[1], u[4]), Floats (u[2]),
                                          lanes (d[0], d[2]),        lanes (d[1], d[3]), Floats (thiranAlpha),
                                          pair (dcLeft.r, dcRight.r) };

    UpState up { Floats { l.up[0], r.up[0], l.up[3], r.up[3] }, Floats { l.up[1], r.up[1], l.up[4], r.up[4] },
                 pair (l.up[2], r.up[2]) };
    DownState down { Floats { l.down[0], r.down[0], l.down[2], r.down[2] },
                     Floats { l.down[1], r.down[1], l.down[3], r.down[3] },
                     pair (l.downDelay, r.downDelay),
                     pair (l.thiranLast, r.thiranLast),
                     pair (l.thiranOut, r.thiranOut),
                     pair (dcLeft.x1, dcRight.x1),
                     pair (dcLeft.y1, dcRight.y1) };

    const CurveLanes curveLanes { CurveFloats (curve.k), CurveFloats (curve.b), CurveFloats (curve.m),
                                  FastMath::tanh<typename CurveFloats::arch_type, CurveMulAdd> (
                                      CurveFloats (curve.b)) };

    const Pointers block { in[0], stereo ? in[1] : nullptr, out[0], stereo ? out[1] : nullptr };
    const auto blocksDc = blockers != nullptr;

    if (stereo)
    {
        if (compensatesFraction)
            K::template runBlock<true, true> (block, numSamples, coefficients, curveLanes, up, down, blocksDc);
        else
            K::template runBlock<true, false> (block, numSamples, coefficients, curveLanes, up, down, blocksDc);
    }
    else
    {
        if (compensatesFraction)
            K::template runBlock<false, true> (block, numSamples, coefficients, curveLanes, up, down, blocksDc);
        else
            K::template runBlock<false, false> (block, numSamples, coefficients, curveLanes, up, down, blocksDc);
    }

    for (int c = 0; c < (stereo ? 2 : 1); ++c)
    {
        auto& channel = state[c];
        channel.up[0] = FastMath::lane (up.a, c);
        channel.up[1] = FastMath::lane (up.b, c);
        channel.up[2] = FastMath::lane (up.c, c);
        channel.up[3] = FastMath::lane (up.a, c + 2);
        channel.up[4] = FastMath::lane (up.b, c + 2);
        channel.down[0] = FastMath::lane (down.a, c);
        channel.down[1] = FastMath::lane (down.b, c);
        channel.down[2] = FastMath::lane (down.a, c + 2);
        channel.down[3] = FastMath::lane (down.b, c + 2);
        channel.downDelay = FastMath::lane (down.delay, c);
        channel.thiranLast = FastMath::lane (down.thiranLast, c);
        channel.thiranOut = FastMath::lane (down.thiranOut, c);

        if (blockers != nullptr)
        {
            blockers[c].x1 = FastMath::lane (down.dcX1, c);
            blockers[c].y1 = FastMath::lane (down.dcY1, c);
        }
    }
}

#if XSIMD_WITH_FMA3_AVX2
template <typename Target>
void DriveOversampler::processWide (const float* const* in, float* const* out, int numChannels, int numSamples,
                                    const DriveCurve& curve, DcBlocker* blockers) noexcept
{
    // A stereo block whose states are already in wideState and whose bias is the last one seen
    // goes straight to the kernel; everything else is set up out of line, so that this path keeps
    // no registers and ends in a jump.
    std::uint32_t biasBits;
    std::memcpy (&biasBits, &curve.b, sizeof (biasBits));
    if (numChannels > 1 && wideStateCurrent && wideBiasKnown && biasBits == wideBiasBits)
        processWideStereo<Target> (in, out, numSamples, curve, blockers);
    else
        settleAndProcessWide<Target> (in, out, numChannels, numSamples, curve, blockers);
}

template <typename Target>
void DriveOversampler::processWideStereo (const float* const* in, float* const* out, int numSamples,
                                          const DriveCurve& curve, DcBlocker* blockers) noexcept
{
    using K = WideKernel;
    using CurveMulAdd = FastMath::Fused;
    const auto run =
        compensatesFraction
            ? (blockers != nullptr ? &K::runStereo<true, true, CurveMulAdd> : &K::runStereo<true, false, CurveMulAdd>)
            : (blockers != nullptr ? &K::runStereo<false, true, CurveMulAdd>
                                   : &K::runStereo<false, false, CurveMulAdd>);
    // Nothing after the call, so that it can be a jump. The down half runs at half scale (see
    // packWideState), so the curve's scale is halved.
    static_assert (numWideStates == WideKernel::numStateRows && numWideRingRows == WideKernel::numRingRows);
    static_assert (std::extent_v<decltype (wideCoefficients)> ==
                   WideKernel::numCoefficientRows + FastMath::TanhTable::numRows);
    wideStateCurrent = true;
    run (in, out, numSamples, wideCoefficients, wideState, blockers, curve.k, curve.b, 0.5f * curve.m, wideBiasTanh);
}

template <typename Target>
void DriveOversampler::settleAndProcessWide (const float* const* in, float* const* out, int numChannels, int numSamples,
                                             const DriveCurve& curve, DcBlocker* blockers) noexcept
{
    // Stereo blocks keep the states in wideState from one block to the next; a mono block starts
    // from the channel states with the right channel's lanes silent and leaves channel 0's there.
    const auto stereo = numChannels > 1;
    if (!stereo && wideStateCurrent)
    {
        unpackWideState (maxChannels);
        wideStateCurrent = false;
    }
    if (!wideStateCurrent)
        packWideState (stereo);

    // The curve's tanh of its bias, by the same vector code: it moves only with the drive.
    std::uint32_t biasBits;
    std::memcpy (&biasBits, &curve.b, sizeof (biasBits));
    if (!wideBiasKnown || biasBits != wideBiasBits)
    {
        float biasTanh[CurveFloats::size];
        FastMath::tanh<xsimd::avx2, FastMath::Fused> (CurveFloats (curve.b)).store_unaligned (biasTanh);
        wideBiasTanh = biasTanh[0];
        wideBiasBits = biasBits;
        wideBiasKnown = true;
    }

    if (stereo)
        processWideStereo<Target> (in, out, numSamples, curve, blockers);
    else
        processWideMono<Target> (in[0], out[0], numSamples, curve, blockers);
}

// Mono blocks run in chunks, with the right channel's lanes silent. Apart from the stereo path, so
// that its chunks do not weigh on every stereo call.
template <typename Target>
void DriveOversampler::processWideMono (const float* in, float* out, int numSamples, const DriveCurve& curve,
                                        DcBlocker* blockers) noexcept
{
    using Wide = WideKernel::Wide;
    using CurveMulAdd = FastMath::Fused;
    const Pointers block { in, nullptr, out, nullptr };

    const DcBlocker unused {};
    const auto& dc = blockers != nullptr ? blockers[0] : unused;
    const WideKernel::Coefficients coefficients { Wide::load_aligned (wideCoefficients[0]),
                                                  Wide::load_aligned (wideCoefficients[1]),
                                                  Wide::load_aligned (wideCoefficients[2]),
                                                  Wide::load_aligned (wideCoefficients[3]),
                                                  WideKernel::channels (dc.r, unused.r) };

    // The down filter's paths are summed and halved: the shaped values come from the curve at half
    // scale instead, so the down half's states are half the ChannelState ones (see packWideState).
    WideKernel::State wide { Wide::load_aligned (wideState[0]),       Wide::load_aligned (wideState[1]),
                             Wide::load_aligned (wideState[2]),       Wide::load_aligned (wideState[3]),
                             Wide::load_aligned (wideState[4]),       Wide::load_aligned (wideState[5]),
                             WideKernel::channels (dc.x1, unused.x1), WideKernel::channels (dc.y1, unused.y1) };
    const CurveLanes curveLanes { CurveFloats (curve.k), CurveFloats (curve.b), CurveFloats (0.5f * curve.m),
                                  CurveFloats (wideBiasTanh) };

    const auto run = [&] (auto compensatesTag, auto blocksDcTag)
    {
        WideKernel::runBlock<false, decltype (compensatesTag)::value, decltype (blocksDcTag)::value, CurveMulAdd> (
            block, numSamples, coefficients, curveLanes, wide);
    };
    const auto withDc = [&] (auto compensatesTag)
    {
        if (blockers != nullptr)
            run (compensatesTag, std::true_type {});
        else
            run (compensatesTag, std::false_type {});
    };
    if (compensatesFraction)
        withDc (std::true_type {});
    else
        withDc (std::false_type {});

    WideKernel::storeSnapped (wide, wideState);
    unpackWideState (1);

    if (blockers != nullptr)
    {
        alignas (32) float x1[8], y1[8];
        wide.dcX1.store_aligned (x1);
        wide.dcY1.store_aligned (y1);
        blockers[0].x1 = x1[4];
        blockers[0].y1 = y1[4];
    }
}
#endif
