#pragma once

// The drive stage's filter and curve loops, built once for each instruction set they run on:
// included by DriveOversampler.cpp for the baseline and by DriveOversamplerAvx2.cpp for AVX2, each
// defining VOZIZ_SIMD_TARGET as it needs before any include. Nothing of the framework is included
// here, so that no framework code is built for the wider set.

#include "engine/DriveOversampler.h"
#include "engine/FastMath.h"
#include "engine/SimdTargets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// How each instruction set's curve rounds a·b + c.
template <typename Target>
struct CurveMulAddOf
{
    using Type = FastMath::Unfused;
};

#if XSIMD_WITH_FMA3_AVX2
template <>
struct CurveMulAddOf<SimdTargets::Avx2Fma>
{
    using Type = FastMath::Fused;
};
#endif

// Through the filters the lanes hold {left direct, right direct, left delayed, right delayed}; once the
// down filter's two paths are summed, lanes 0 and 1 hold the left and right output. Each allpass
// coefficient comes negated as well, for its state update.
struct LaneCoefficients
{
    Floats upA, upB, upC, downA, downB;
    Floats negUpA, negUpB, negUpC, negDownA, negDownB;
    Floats thiranAlpha, dcR;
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

// Oversampled values between the passes: per frame, the filter lanes as they are in stereo, or
// {direct, delayed} in mono, so one vector of the curve holds two mono frames.
struct Chunk
{
    alignas (32) float values[chunkFrames * 4];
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

template <typename CurveMulAdd>
struct Kernel
{
    static Floats mulAdd (Floats a, Floats b, Floats c) noexcept { return FastMath::Unfused::mulAdd (a, b, c); }

    // y = alpha·x + s, then s = x - alpha·y.
    static Floats allpass (Floats input, Floats alpha, Floats negAlpha, Floats& state) noexcept
    {
        const auto output = mulAdd (alpha, input, state);
        state = mulAdd (negAlpha, output, input);
        return output;
    }

    template <bool stereo>
    static void upsampleFrame (const Pointers& p, int i, const LaneCoefficients& c, UpState& s, Chunk& chunk) noexcept
    {
        const auto x = p.inLeft[i];
        const auto y = stereo ? p.inRight[i] : 0.0f;
        auto up = allpass (Floats { x, y, x, y }, c.upA, c.negUpA, s.a);
        up = allpass (up, c.upB, c.negUpB, s.b);
        // The delayed path has one section fewer: its lanes keep the second section's output.
        up = FastMath::lowHalves (allpass (up, c.upC, c.negUpC, s.c), FastMath::highHalves (up, up));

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

        auto down = allpass (shaped, c.downA, c.negDownA, s.a);
        down = allpass (down, c.downB, c.negDownB, s.b);
        auto output = (s.delay + down) * 0.5f;
        s.delay = FastMath::highHalves (down, down);

        if constexpr (compensatesFraction)
        {
            // The delay is under one sample after JUCE's Thiran adjustment, so the line reads the
            // newest input and the one before it.
            const auto delayed = mulAdd (c.thiranAlpha, output - s.thiranOut, s.thiranLast);
            s.thiranOut = delayed;
            s.thiranLast = output;
            output = delayed;
        }

        if constexpr (blocksDc)
        {
            // Both channels' DC blockers, y = x - x1 + r·y1, in lanes 0 and 1.
            const auto blocked = mulAdd (c.dcR, s.dcY1, output - s.dcX1);
            s.dcX1 = output;
            s.dcY1 = blocked;
            output = blocked;
        }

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
    static void processBlock (const Pointers& block, int numSamples, const LaneCoefficients& c, const CurveLanes& curve,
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
    static void processBlock (const Pointers& block, int numSamples, const LaneCoefficients& c, const CurveLanes& curve,
                              UpState& up, DownState& down, bool blocksDc) noexcept
    {
        if (blocksDc)
            processBlock<stereo, compensatesFraction, true> (block, numSamples, c, curve, up, down);
        else
            processBlock<stereo, compensatesFraction, false> (block, numSamples, c, curve, up, down);
    }
};
} // namespace

template <typename Target>
void DriveOversampler::processWith (const float* const* in, float* const* out, int numChannels, int numSamples,
                                    const DriveCurve& curve, DcBlocker* blockers) noexcept
{
    using CurveMulAdd = typename CurveMulAddOf<Target>::Type;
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
    const LaneCoefficients coefficients { lanes (u[0], u[3]),  lanes (u[1], u[4]),   Floats (u[2]),
                                          lanes (d[0], d[2]),  lanes (d[1], d[3]),   -lanes (u[0], u[3]),
                                          -lanes (u[1], u[4]), -Floats (u[2]),       -lanes (d[0], d[2]),
                                          -lanes (d[1], d[3]), Floats (thiranAlpha), pair (dcLeft.r, dcRight.r) };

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
            K::template processBlock<true, true> (block, numSamples, coefficients, curveLanes, up, down, blocksDc);
        else
            K::template processBlock<true, false> (block, numSamples, coefficients, curveLanes, up, down, blocksDc);
    }
    else
    {
        if (compensatesFraction)
            K::template processBlock<false, true> (block, numSamples, coefficients, curveLanes, up, down, blocksDc);
        else
            K::template processBlock<false, false> (block, numSamples, coefficients, curveLanes, up, down, blocksDc);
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
