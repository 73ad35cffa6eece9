#pragma once

// TapeDelayStage's kernel, built for each instruction set by StageKernels.cpp and
// StageKernelsAvx2.cpp.

#include "engine/DelayLineRuns.h"
#include "engine/TapeDelayStage.h"

namespace
{
// What the tape pass reads and carries from call to call, in place.
struct TapeParts
{
    LinearDelayLine& tape;
    OnePole* lowTrack; // the repeats' 110 Hz one-poles, one a channel
    OnePole* topCut;   // and their 5500 Hz ones
    TapeWobble& wobble;
    bool wobbling;       // wow or flutter may move the reads in this call
    float crossFeed;     // 0 .. 1
    float loudThreshold; // a write above this counts as loud
};

// The tape's reads `delay` plus each frame's offset, for the next `count` steps of both channels
// (the left alone in mono), with the line's own interpolation.
template <bool stereo>
inline void wobblingReads (const LinearDelayLine& line, const float* offsetL, const float* offsetR, float* left,
                           float* right, int count) noexcept
{
    const auto delay = line.getDelay();
    for (int j = 0; j < count; ++j)
    {
        left[j] = line.readAt (0, j, delay + offsetL[j]);
        if constexpr (stereo)
            right[j] = line.readAt (1, j, delay + offsetR[j]);
    }
}

// The whole samples of the shortest read in the next `count` steps.
inline int shortestWholeRead (const LinearDelayLine& line, const float* offsetL, const float* offsetR,
                              int count) noexcept
{
    auto least = offsetL[0];
    for (int j = 0; j < count; ++j)
        least = std::min (least, std::min (offsetL[j], offsetR[j]));
    const auto shortest = std::clamp (line.getDelay() + least, 0.0f, (float) line.getMaximumDelayInSamples());
    return static_cast<int> (std::floor (shortest));
}

// The repeats' band: a 110 Hz one-pole whose output is taken from the delayed sample, then a
// 5500 Hz one-pole. On one channel (a float) or both (a vector of frame pairs).
template <typename Value>
struct BandLanes
{
    Value a1, b1, z1, a2, b2, z2;
};

template <typename Value>
BandLanes<Value> bandLanes (const TapeParts& s) noexcept
{
    const auto* low = s.lowTrack;
    const auto* top = s.topCut;
    if constexpr (std::is_same_v<Value, float>)
        return { low[0].a, low[0].b, low[0].z, top[0].a, top[0].b, top[0].z };
    else
        return { framePair (low[0].a, low[1].a), framePair (low[0].b, low[1].b), framePair (low[0].z, low[1].z),
                 framePair (top[0].a, top[1].a), framePair (top[0].b, top[1].b), framePair (top[0].z, top[1].z) };
}

template <typename Value>
void storeBandLanes (const BandLanes<Value>& lanes, TapeParts& s) noexcept
{
    if constexpr (std::is_same_v<Value, float>)
    {
        s.lowTrack[0].z = lanes.z1;
        s.topCut[0].z = lanes.z2;
    }
    else
    {
        for (int c = 0; c < 2; ++c)
        {
            s.lowTrack[c].z = lanes.z1.get ((std::size_t) c);
            s.topCut[c].z = lanes.z2.get ((std::size_t) c);
        }
    }
}

template <typename Value>
inline Value bandStep (BandLanes<Value>& f, Value delayed) noexcept
{
    const auto lp = multiplyAdd (f.b1, f.z1, f.a1 * delayed);
    f.z1 = lp;
    const auto band = multiplyAdd (f.b2, f.z2, f.a2 * (delayed - lp));
    f.z2 = band;
    return band;
}

// The saturation of every repeat, 0.87·tanh(1.15·x), fused where the instruction set has it.
// The repeats mostly stay where tanh is its odd polynomial alone: a vector of such lanes skips
// the rest, with the same bits.
inline Wide tapeSaturated (Wide x) noexcept
{
#if XSIMD_WITH_FMA3_AVX2
    using Floats = xsimd::batch<float, xsimd::avx2>;
    using Ints = xsimd::batch<std::int32_t, xsimd::avx2>;
    const auto scaled = Floats (1.15f * x);
    if (xsimd::any (FastMath::needsWholeTanh (scaled)))
        return 0.87f * Wide (FastMath::tanh<xsimd::avx2, FastMath::Fused> (scaled));
    const auto sign = xsimd::bitwise_cast<Ints> (scaled) & (std::int32_t) 0x80000000u;
    const auto nearZero = FastMath::detail::tanhNearZero<Floats, FastMath::Fused> (scaled);
    return 0.87f * Wide (xsimd::bitwise_cast<Floats> (xsimd::bitwise_cast<Ints> (nearZero) | sign));
#else
    const auto scaled = 1.15f * x;
    if (xsimd::any (FastMath::needsWholeTanh (scaled)))
        return 0.87f * FastMath::tanh (scaled);
    return 0.87f * FastMath::tanhNearZero (scaled);
#endif
}

// What goes back into the lines, from this frame's input, its saturated repeats and, in mono,
// the raw delayed sample.
template <bool stereo, typename V>
inline void lineInputs (V inL, V inR, V satL, V satR, V delayedL, V pp, V fb, float wc, bool crossFeed, V& writeL,
                        V& writeR) noexcept
{
    const auto keep = 1.0f - pp;
    auto fbL = satL;
    auto fbR = stereo ? satR : delayedL;
    if (stereo && crossFeed)
    {
        fbL = multiplyAdd (V (wc), satR, V (1.0f - wc) * satL);
        fbR = multiplyAdd (V (wc), satL, V (1.0f - wc) * satR);
    }
    const auto input = multiplyAdd (pp * 0.5f, inL + inR, inL * keep);
    writeL = multiplyAdd (fb, multiplyAdd (pp, fbR, keep * fbL), input);
    if constexpr (stereo)
        writeR = multiplyAdd (fb, multiplyAdd (pp, fbL, keep * fbR), inR * keep);
}

inline bool isLoud (float writeL, float writeR, bool stereo, float threshold) noexcept
{
    return std::abs (writeL) > threshold || (stereo && std::abs (writeR) > threshold);
}

template <bool stereo>
int tapeFrames (const ChainSignals& c, const ChainRamps& r, TapeParts& s) noexcept
{
    using Recursion = std::conditional_t<stereo, Wide, float>;
    auto& tape = s.tape;
    const auto wc = s.crossFeed;
    const auto crossFeed = stereo && wc > 0.0f;
    const auto threshold = s.loudThreshold;
    // The band's states stay in registers from chunk to chunk.
    auto band = bandLanes<Recursion> (s);
    int lastLoudFrame = -1;

    if (r.delayTime.holding && r.delayTime.at[0] != tape.getDelay())
        tape.setDelay (r.delayTime.at[0]);

    const auto end = c.numFrames;
    for (int start = 0; start < end; start += chunkFrames)
    {
        const auto n = std::min (chunkFrames, end - start);
        const auto *drivenL = c.driven[0] + start, *drivenR = c.driven[1] + start;
        auto *delayOutL = c.delay[0] + start, *delayOutR = c.delay[1] + start;
        int lastLoud = -1;

        // Wow and flutter move each frame's read off the delay time; the offsets are worked out
        // for the chunk first.
        alignas (32) float offsetL[chunkFrames], offsetR[chunkFrames];
        const auto wobbling = s.wobbling;
        if (wobbling)
            s.wobble.offsets (r.wow.at, r.flutter.at, r.delayTime.at, r.pingPong.at, stereo, offsetL,
                              stereo ? offsetR : offsetL, n);
        else
            s.wobble.skip (n);

        // While the delay holds still and reaches past the chunk, none of the chunk's reads sees
        // its own writes: the reads, the band, the saturation and the writes run as whole-chunk
        // passes. Otherwise one frame at a time, with the same arithmetic.
        const auto reach =
            wobbling ? shortestWholeRead (tape, offsetL, stereo ? offsetR : offsetL, n) : tape.getWholeDelay();
        if (r.delayTime.holding && reach >= n)
        {
            alignas (32) float delayedL[chunkFrames], delayedR[chunkFrames], writesL[chunkFrames], writesR[chunkFrames];
            FramePairs pairs, bands;
            if constexpr (stereo)
            {
                // The reads go straight into frame pairs where their run does not wrap: in
                // stereo nothing else needs them.
                const auto top = wobbling ? -1 : readRunTop (tape, n);
                const auto toPairs = [&pairs] (int j, auto left, auto right) noexcept
                {
                    if constexpr (std::is_same_v<decltype (left), float>)
                    {
                        pairs.values[2 * j] = left;
                        pairs.values[2 * j + 1] = right;
                    }
                    else
                    {
                        interleave (left, right, pairs.values + 2 * j);
                    }
                };
                if (top >= 0)
                {
                    const auto* fromL = tape.getChannelData (0) + top;
                    const auto* fromR = tape.getChannelData (1) + top;
                    const auto fraction = tape.getDelayFraction();
                    acrossTime (n,
                                [&] (int j, auto zero)
                                {
                                    using V = decltype (zero);
                                    toPairs (j, aheadRead<V> (fromL, j, fraction), aheadRead<V> (fromR, j, fraction));
                                });
                }
                else
                {
                    if (wobbling)
                        wobblingReads<stereo> (tape, offsetL, offsetR, delayedL, delayedR, n);
                    else
                        readRuns<stereo> (tape, delayedL, delayedR, n);
                    acrossTime (n,
                                [&] (int j, auto zero)
                                {
                                    using V = decltype (zero);
                                    toPairs (j, loadAt<V> (delayedL + j), loadAt<V> (delayedR + j));
                                });
                }
                frameByFrame (n,
                              [&] (int j) {
                                  storeFrame (bands.values + 2 * j, bandStep (band, loadFrame (pairs.values + 2 * j)));
                              });
            }
            else
            {
                if (wobbling)
                    wobblingReads<stereo> (tape, offsetL, offsetL, delayedL, delayedR, n);
                else
                    readRuns<stereo> (tape, delayedL, delayedR, n);
                for (int j = 0; j < n; ++j)
                    bands.values[j] = bandStep (band, delayedL[j]);
                Wide (0.0f).store_unaligned (bands.values + n); // defined values for the last vector
            }

            // The saturation in whole vectors, past the chunk's end where it ends within one.
            const auto numValues = stereo ? 2 * n : n;
            for (int i = 0; i < numValues; i += wideLanes)
                tapeSaturated (Wide::load_aligned (bands.values + i)).store_aligned (bands.values + i);

            int lastLoudVector = -1;
            acrossTime (n,
                        [&] (int j, auto zero)
                        {
                            using V = decltype (zero);
                            V satL, satR;
                            if constexpr (!stereo)
                            {
                                satL = satR = loadAt<V> (bands.values + j);
                            }
                            else if constexpr (std::is_same_v<V, float>)
                            {
                                satL = bands.values[2 * j];
                                satR = bands.values[2 * j + 1];
                            }
                            else
                            {
                                deinterleave (bands.values + 2 * j, satL, satR);
                            }

                            V writeL, writeR;
                            lineInputs<stereo> (loadAt<V> (drivenL + j), stereo ? loadAt<V> (drivenR + j) : V (0.0f),
                                                satL, satR, stereo ? V (0.0f) : loadAt<V> (delayedL + j),
                                                loadAt<V> (r.pingPong.at + j), loadAt<V> (r.feedback.at + j), wc,
                                                crossFeed, writeL, writeR);
                            storeAt (writesL + j, writeL);
                            const auto mix = loadAt<V> (r.delayMix.at + j);
                            storeAt (delayOutL + j, satL * mix);
                            if constexpr (stereo)
                            {
                                storeAt (writesR + j, writeR);
                                storeAt (delayOutR + j, satR * mix);
                            }

                            if constexpr (std::is_same_v<V, float>)
                            {
                                if (isLoud (writeL, writeR, stereo, threshold))
                                    lastLoud = j;
                            }
                            else
                            {
                                auto loud = xsimd::abs (writeL) > V (threshold);
                                if constexpr (stereo)
                                    loud = loud || xsimd::abs (writeR) > V (threshold);
                                if (xsimd::any (loud))
                                    lastLoudVector = j;
                            }
                        });
            // The frames after the vectors come later, so only without a loud one there does the
            // last loud vector need looking into.
            if (lastLoud < 0 && lastLoudVector >= 0)
                for (int j = lastLoudVector + wideLanes - 1; j >= lastLoudVector && lastLoud < 0; --j)
                    if (isLoud (writesL[j], stereo ? writesR[j] : 0.0f, stereo, threshold))
                        lastLoud = j;

            writeRuns<stereo> (tape, writesL, writesR, n);
            tape.advance (n);
        }
        else
        {
            for (int j = 0; j < n; ++j)
            {
                const auto t = r.delayTime.at[j];
                if (t != tape.getDelay())
                    tape.setDelay (t);

                const auto dL = wobbling ? tape.readAt (0, 0, tape.getDelay() + offsetL[j]) : tape.read (0);
                float satL, satR;
                if constexpr (stereo)
                {
                    const auto dR = wobbling ? tape.readAt (1, 0, tape.getDelay() + offsetR[j]) : tape.read (1);
                    const auto sat = tapeSaturated (bandStep (band, framePair (dL, dR)));
                    satL = sat.get (0);
                    satR = sat.get (1);
                }
                else
                {
                    satL = satR = tapeSaturated (Wide (bandStep (band, dL))).get (0);
                }

                float writeL, writeR;
                lineInputs<stereo> (drivenL[j], stereo ? drivenR[j] : 0.0f, satL, satR, dL, r.pingPong.at[j],
                                    r.feedback.at[j], wc, crossFeed, writeL, writeR);
                tape.write (0, writeL);
                if constexpr (stereo)
                    tape.write (1, writeR);
                tape.advance();

                if (isLoud (writeL, writeR, stereo, threshold))
                    lastLoud = j;

                delayOutL[j] = satL * r.delayMix.at[j];
                if constexpr (stereo)
                    delayOutR[j] = satR * r.delayMix.at[j];
            }
        }
        if (lastLoud >= 0)
            lastLoudFrame = start + lastLoud;
    }
    storeBandLanes (band, s);
    return lastLoudFrame;
}
} // namespace

template <typename Target>
int TapeDelayStage::processWith (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    // At rest at zero depth the reads are the delay time's alone, as they always were.
    const auto still = [] (const RampValues& depth) noexcept { return depth.holding && depth.at[0] == 0.0f; };
    const auto wobbling = !(still (ramps.wow) && still (ramps.flutter));
    TapeParts parts { tape, lowTrack, topCut, wobble, wobbling, crossFeed, loudLevel };
    return signals.numChannels == 2 ? tapeFrames<true> (signals, ramps, parts)
                                    : tapeFrames<false> (signals, ramps, parts);
}
