#pragma once

// The drive stage's filter and curve loops, built once for each instruction set they run on:
// included by DriveOversampler.cpp for the baseline and by DriveOversamplerAvx2.cpp for AVX2, each
// defining VOZIZ_SIMD_TARGET as it needs before any include. Nothing of the framework is included
// here, so that no framework code is built for the wider set.

#include "engine/DriveOversampler.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Every expression below keeps the operations and their order of the statement it reproduces in
// juce_Oversampling.cpp or juce_DelayLine.h, so each lane rounds as the framework's code does.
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
    Floats upA, upB, upC, downA, downB;
    float thiranAlpha;
};

// Copied into locals around each loop, so they stay in registers.
struct UpState
{
    Floats a, b, c;
};

struct DownState
{
    Floats a, b, delay, thiranLast, thiranOut;
};

//==============================================================================
inline Floats allpass (Floats input, Floats alpha, Floats& state) noexcept
{
    auto output = alpha * input + state;
    state = input - alpha * output;
    return output;
}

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

template <bool stereo>
inline void upsampleFrame (const float* left, const float* right, int i, const LaneCoefficients& c, UpState& s,
                           Chunk& chunk) noexcept
{
    const auto x = left[i];
    const auto y = stereo ? right[i] : 0.0f;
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

template <bool stereo, bool compensatesFraction>
inline void downsampleFrame (float* left, float* right, int i, const LaneCoefficients& c, DownState& s,
                             const Chunk& chunk) noexcept
{
    Floats shaped;
    if constexpr (stereo)
    {
        shaped = load (chunk.values + 4 * i);
    }
    else
    {
        shaped = Floats { chunk.values[2 * i], 0.0f, chunk.values[2 * i + 1], 0.0f };
    }

    auto down = allpass (shaped, c.downA, s.a);
    down = allpass (down, c.downB, s.b);
    auto output = (s.delay + down) * 0.5f;
    s.delay = FastMath::highHalves (down, down);

    if constexpr (compensatesFraction)
    {
        // The delay is under one sample after JUCE's Thiran adjustment, so the line reads the
        // newest input and the one before it.
        const auto delayed = s.thiranLast + c.thiranAlpha * (output - s.thiranOut);
        s.thiranOut = delayed;
        s.thiranLast = output;
        output = delayed;
    }

    alignas (16) float lanes[4];
    output.store_aligned (lanes);
    left[i] = lanes[0];
    if constexpr (stereo)
        right[i] = lanes[1];
}

template <bool stereo>
void applyCurve (Chunk& chunk, int numFrames, const DriveCurve& curve) noexcept
{
    auto numValues = (stereo ? 4 : 2) * numFrames;
    // An odd chunk leaves part of a vector: zeros there keep the curve on defined values.
    for (; numValues % (int) CurveFloats::size != 0; ++numValues)
        chunk.values[numValues] = 0.0f;

    const CurveFloats m (curve.m), k (curve.k), b (curve.b), t (curve.t);

    for (int i = 0; i < numValues; i += (int) CurveFloats::size)
    {
        const auto x = CurveFloats::load_aligned (chunk.values + i);
        (m * (FastMath::tanh (k * x + b) - t)).store_aligned (chunk.values + i);
    }
}

template <bool stereo>
void upsampleChunk (const float* left, const float* right, int numFrames, const LaneCoefficients& c, UpState& up,
                    Chunk& chunk, const DriveCurve& curve) noexcept
{
    auto s = up;
    for (int i = 0; i < numFrames; ++i)
        upsampleFrame<stereo> (left, right, i, c, s, chunk);
    up = s;
    applyCurve<stereo> (chunk, numFrames, curve);
}

// Down-samples one chunk while up-sampling the next (at most as long), so the two passes' recurrences
// run side by side.
template <bool stereo, bool compensatesFraction>
void downAndUpsample (float* left, float* right, int numFrames, const Chunk& shaped, float* nextLeft, float* nextRight,
                      int nextFrames, Chunk& next, const LaneCoefficients& c, UpState& up, DownState& down) noexcept
{
    auto u = up;
    auto d = down;
    int i = 0;
    for (; i < nextFrames; ++i)
    {
        downsampleFrame<stereo, compensatesFraction> (left, right, i, c, d, shaped);
        upsampleFrame<stereo> (nextLeft, nextRight, i, c, u, next);
    }
    for (; i < numFrames; ++i)
        downsampleFrame<stereo, compensatesFraction> (left, right, i, c, d, shaped);
    up = u;
    down = d;
}

template <bool stereo, bool compensatesFraction>
void processBlock (float* left, float* right, int numSamples, const LaneCoefficients& c, const DriveCurve& curve,
                   UpState& up, DownState& down) noexcept
{
    if (numSamples <= 0)
        return;

    Chunk chunks[2];
    const auto channelAt = [right] (float* channel, int offset) { return stereo ? channel + offset : right; };

    auto start = 0;
    auto numFrames = std::min (chunkFrames, numSamples);
    upsampleChunk<stereo> (left, right, numFrames, c, up, chunks[0], curve);

    for (int current = 0;; current ^= 1)
    {
        const auto nextStart = start + numFrames;
        const auto nextFrames = std::min (chunkFrames, numSamples - nextStart);
        auto& next = chunks[current ^ 1];

        // Only the last chunk is shorter, so the next one never outlasts this one; after the last
        // there is nothing more to up-sample.
        downAndUpsample<stereo, compensatesFraction> (left + start, channelAt (right, start), numFrames,
                                                      chunks[current], left + nextStart, channelAt (right, nextStart),
                                                      nextFrames, next, c, up, down);
        if (nextFrames == 0)
            break;

        applyCurve<stereo> (next, nextFrames, curve);

        start = nextStart;
        numFrames = nextFrames;
    }
}
} // namespace

template <typename Target>
void DriveOversampler::processWith (float* const* channels, int numChannels, int numSamples,
                                    const DriveCurve& curve) noexcept
{
    const auto stereo = numChannels > 1;
    const ChannelState silent {};
    auto& l = state[0];
    const auto& r = stereo ? state[1] : silent;
    const auto* u = upCoefficients;
    const auto* d = downCoefficients;

    const LaneCoefficients coefficients { Floats { u[0], u[0], u[3], u[3] }, Floats { u[1], u[1], u[4], u[4] },
                                          Floats { u[2], u[2], 0.0f, 0.0f }, Floats { d[0], d[0], d[2], d[2] },
                                          Floats { d[1], d[1], d[3], d[3] }, thiranAlpha };

    UpState up { Floats { l.up[0], r.up[0], l.up[3], r.up[3] }, Floats { l.up[1], r.up[1], l.up[4], r.up[4] },
                 Floats { l.up[2], r.up[2], 0.0f, 0.0f } };
    DownState down { Floats { l.down[0], r.down[0], l.down[2], r.down[2] },
                     Floats { l.down[1], r.down[1], l.down[3], r.down[3] },
                     Floats { l.downDelay, r.downDelay, 0.0f, 0.0f }, Floats { l.thiranLast, r.thiranLast, 0.0f, 0.0f },
                     Floats { l.thiranOut, r.thiranOut, 0.0f, 0.0f } };

    auto* left = channels[0];
    auto* right = stereo ? channels[1] : nullptr;

    if (stereo)
    {
        if (compensatesFraction)
            processBlock<true, true> (left, right, numSamples, coefficients, curve, up, down);
        else
            processBlock<true, false> (left, right, numSamples, coefficients, curve, up, down);
    }
    else
    {
        if (compensatesFraction)
            processBlock<false, true> (left, right, numSamples, coefficients, curve, up, down);
        else
            processBlock<false, false> (left, right, numSamples, coefficients, curve, up, down);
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
    }
}
