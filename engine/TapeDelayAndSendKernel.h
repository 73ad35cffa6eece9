#pragma once

// TapeDelayAndSend's kernel, built for each instruction set by StageKernels.cpp and
// StageKernelsAvx2.cpp.

#include "engine/ChainVectors.h"
#include "engine/LinearDelayLine.h"
#include "engine/TapeDelayAndSend.h"

namespace
{
// What the tape pass reads and carries from call to call, in place.
struct TapeParts
{
    LinearDelayLine& tape;
    LinearDelayLine& preDelay;
    OnePole* lowTrack;   // the repeats' 110 Hz one-poles, one a channel
    OnePole* topCut;     // and their 5500 Hz ones
    float crossFeed;     // 0 .. 1
    float loudThreshold; // a write above this counts as loud
};

inline Wide reversed (Wide x) noexcept
{
    using Index = xsimd::batch<std::uint32_t, WideArch>;
#if XSIMD_WITH_AVX2
    return xsimd::swizzle (x, xsimd::batch_constant<Index, 7, 6, 5, 4, 3, 2, 1, 0> {});
#else
    return xsimd::swizzle (x, xsimd::batch_constant<Index, 3, 2, 1, 0> {});
#endif
}

// The interpolated read j steps ahead of a run that starts at `from` and falls by one slot a step,
// for one step (a float) or wideLanes of them (a vector), with readAhead's arithmetic.
template <typename V>
inline V aheadRead (const float* from, int j, float fraction) noexcept
{
    if constexpr (std::is_same_v<V, float>)
    {
        return from[-j] + fraction * (from[1 - j] - from[-j]);
    }
    else
    {
        const auto older = Wide::load_unaligned (from - j - (wideLanes - 1)),
                   newer = Wide::load_unaligned (from - j - (wideLanes - 1) + 1);
        return reversed (older + fraction * (newer - older));
    }
}

// And the write j steps ahead of a run of slots that falls from `to`.
inline void aheadWrite (float* to, int j, float x) noexcept
{
    to[-j] = x;
}

inline void aheadWrite (float* to, int j, Wide x) noexcept
{
    reversed (x).store_unaligned (to - j - (wideLanes - 1));
}

// The slot the next `count` reads of a line that holds still start from, or -1 where their run
// wraps around the ring.
inline int readRunTop (const LinearDelayLine& line, int count) noexcept
{
    const auto size = line.getRingSize();
    auto top = line.getPosition() + line.getWholeDelay();
    top = top >= size ? top - size : top;
    return top + 1 >= size || top - (count - 1) < 0 ? -1 : top;
}

// What LinearDelayLine::readAhead gives for channel 0 and, in stereo, channel 1, with the same
// arithmetic, a vector at a time where the run does not wrap around the ring: the read index
// falls by one per step, and both channels share it.
template <bool stereo>
inline void readRuns (LinearDelayLine& line, float* left, float* right, int count) noexcept
{
    const auto top = readRunTop (line, count);
    if (top < 0)
    {
        line.readAhead (0, left, count);
        if constexpr (stereo)
            line.readAhead (1, right, count);
        return;
    }

    const auto* dataL = line.getChannelData (0) + top;
    const auto* dataR = line.getChannelData (stereo ? 1 : 0) + top;
    const auto fraction = line.getDelayFraction();
    acrossTime (count,
                [&] (int j, auto zero)
                {
                    using V = decltype (zero);
                    storeAt (left + j, aheadRead<V> (dataL, j, fraction));
                    if constexpr (stereo)
                        storeAt (right + j, aheadRead<V> (dataR, j, fraction));
                });
}

// What LinearDelayLine::writeAhead does for channel 0 and, in stereo, channel 1, a vector at a
// time where the run does not wrap.
template <bool stereo>
inline void writeRuns (LinearDelayLine& line, const float* left, const float* right, int count) noexcept
{
    const auto position = line.getPosition();
    if (position - (count - 1) < 0)
    {
        line.writeAhead (0, left, count);
        if constexpr (stereo)
            line.writeAhead (1, right, count);
        return;
    }

    auto* dataL = line.getChannelData (0) + position;
    auto* dataR = line.getChannelData (stereo ? 1 : 0) + position;
    acrossTime (count,
                [&] (int j, auto zero)
                {
                    using V = decltype (zero);
                    aheadWrite (dataL, j, loadAt<V> (left + j));
                    if constexpr (stereo)
                        aheadWrite (dataR, j, loadAt<V> (right + j));
                });
}

// Whether the next `count` steps of a line that holds still read and write runs that neither
// wrap around the ring nor meet: then they can run in one pass, in any order.
inline bool runsApart (LinearDelayLine& line, int count) noexcept
{
    const auto position = line.getPosition(), whole = line.getWholeDelay();
    return whole >= count && position + whole + 1 < line.getRingSize() && position - (count - 1) >= 0;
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
    auto& pre = s.preDelay;
    const auto wc = s.crossFeed;
    const auto crossFeed = stereo && wc > 0.0f;
    const auto threshold = s.loudThreshold;
    // The band's states stay in registers from chunk to chunk.
    auto band = bandLanes<Recursion> (s);
    int lastLoudFrame = -1;

    if (r.delayTime.holding && r.delayTime.at[0] != tape.getDelay())
        tape.setDelay (r.delayTime.at[0]);
    if (r.preDelay.holding && r.preDelay.at[0] != pre.getDelay())
        pre.setDelay (r.preDelay.at[0]);

    const auto end = c.numFrames;
    for (int start = 0; start < end; start += chunkFrames)
    {
        const auto n = std::min (chunkFrames, end - start);
        const auto *drivenL = c.driven[0] + start, *drivenR = c.driven[1] + start;
        auto *delayOutL = c.delay[0] + start, *delayOutR = c.delay[1] + start;
        int lastLoud = -1;

        // While the delay holds still and reaches past the chunk, none of the chunk's reads sees
        // its own writes: the reads, the band, the saturation and the writes run as whole-chunk
        // passes. Otherwise one frame at a time, with the same arithmetic.
        if (r.delayTime.holding && tape.getWholeDelay() >= n)
        {
            alignas (32) float delayedL[chunkFrames], delayedR[chunkFrames], writesL[chunkFrames], writesR[chunkFrames];
            FramePairs pairs, bands;
            if constexpr (stereo)
            {
                // The reads go straight into frame pairs where their run does not wrap: in
                // stereo nothing else needs them.
                const auto top = readRunTop (tape, n);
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

                const auto dL = tape.read (0);
                float satL, satR;
                if constexpr (stereo)
                {
                    const auto sat = tapeSaturated (bandStep (band, framePair (dL, tape.read (1))));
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

        // The send (in serial routing the reverb hears the delay as well), its pre-delay and, up to
        // one sample of delay, its cross-fade from undelayed to delayed.
        auto *sendL = c.wet[0] + start, *sendR = c.wet[1] + start;
        auto *keptL = c.send[0] + start, *keptR = c.send[1] + start;
        if (r.preDelay.holding && runsApart (pre, n))
        {
            // Every step in one pass, straight from the ring and back into it.
            const auto* fromL = pre.getChannelData (0) + pre.getPosition() + pre.getWholeDelay();
            const auto* fromR = pre.getChannelData (stereo ? 1 : 0) + pre.getPosition() + pre.getWholeDelay();
            auto* toL = pre.getChannelData (0) + pre.getPosition();
            auto* toR = pre.getChannelData (stereo ? 1 : 0) + pre.getPosition();
            const auto fraction = pre.getDelayFraction();
            acrossTime (n,
                        [&] (int j, auto zero)
                        {
                            using V = decltype (zero);
                            const auto send = loadAt<V> (r.serialSend.at + j);
                            const auto k = lesserOf (loadAt<V> (r.preDelay.at + j), V (1.0f));
                            const auto undelayedL =
                                multiplyAdd (send, loadAt<V> (delayOutL + j), loadAt<V> (drivenL + j));
                            const auto delayedL = aheadRead<V> (fromL, j, fraction);
                            aheadWrite (toL, j, undelayedL);
                            const auto left = multiplyAdd (delayedL - undelayedL, k, undelayedL);
                            storeAt (sendL + j, left);
                            storeAt (keptL + j, left);
                            if constexpr (stereo)
                            {
                                const auto undelayedR =
                                    multiplyAdd (send, loadAt<V> (delayOutR + j), loadAt<V> (drivenR + j));
                                const auto delayedR = aheadRead<V> (fromR, j, fraction);
                                aheadWrite (toR, j, undelayedR);
                                const auto right = multiplyAdd (delayedR - undelayedR, k, undelayedR);
                                storeAt (sendR + j, right);
                                storeAt (keptR + j, right);
                            }
                        });
            pre.advance (n);
            continue;
        }

        alignas (32) float sendsL[chunkFrames], sendsR[chunkFrames], delayedL[chunkFrames], delayedR[chunkFrames];
        acrossTime (n,
                    [&] (int j, auto zero)
                    {
                        using V = decltype (zero);
                        const auto send = loadAt<V> (r.serialSend.at + j);
                        storeAt (sendsL + j, multiplyAdd (send, loadAt<V> (delayOutL + j), loadAt<V> (drivenL + j)));
                        if constexpr (stereo)
                            storeAt (sendsR + j,
                                     multiplyAdd (send, loadAt<V> (delayOutR + j), loadAt<V> (drivenR + j)));
                    });

        if (r.preDelay.holding && pre.getWholeDelay() >= n)
        {
            readRuns<stereo> (pre, delayedL, delayedR, n);
            writeRuns<stereo> (pre, sendsL, sendsR, n);
            pre.advance (n);
        }
        else
        {
            for (int j = 0; j < n; ++j)
            {
                const auto d = r.preDelay.at[j];
                if (d != pre.getDelay())
                    pre.setDelay (d);
                delayedL[j] = pre.read (0);
                pre.write (0, sendsL[j]);
                if constexpr (stereo)
                {
                    delayedR[j] = pre.read (1);
                    pre.write (1, sendsR[j]);
                }
                pre.advance();
            }
        }

        acrossTime (n,
                    [&] (int j, auto zero)
                    {
                        using V = decltype (zero);
                        const auto k = lesserOf (loadAt<V> (r.preDelay.at + j), V (1.0f));
                        const auto undelayedL = loadAt<V> (sendsL + j);
                        const auto left = multiplyAdd (loadAt<V> (delayedL + j) - undelayedL, k, undelayedL);
                        storeAt (sendL + j, left);
                        storeAt (keptL + j, left);
                        if constexpr (stereo)
                        {
                            const auto undelayedR = loadAt<V> (sendsR + j);
                            const auto right = multiplyAdd (loadAt<V> (delayedR + j) - undelayedR, k, undelayedR);
                            storeAt (sendR + j, right);
                            storeAt (keptR + j, right);
                        }
                    });
    }
    storeBandLanes (band, s);
    return lastLoudFrame;
}
} // namespace

template <typename Target>
int TapeDelayAndSend::processWith (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    TapeParts parts { tape, preDelay, lowTrack, topCut, crossFeed, loudLevel };
    return signals.numChannels == 2 ? tapeFrames<true> (signals, ramps, parts)
                                    : tapeFrames<false> (signals, ramps, parts);
}
