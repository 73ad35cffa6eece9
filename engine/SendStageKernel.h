/*
 * Mixes the driven signal with the delay output scaled by the serial send, runs that sum through
 * the pre-delay ring, and writes the cross-faded result to wet and send alike. The ring only ever
 * takes the undelayed sum, never the faded one. Work goes chunk by chunk, and each chunk takes one
 * of five paths according to whether the pre-delay holds still and how far back it reads. The
 * paths differ in how reads and writes of the ring may be grouped; each leaves the line advanced
 * by the chunk's length, ready for the next.
 */
#pragma once

// SendStage's kernel, built for each instruction set by StageKernels.cpp and StageKernelsAvx2.cpp.

#include "engine/DelayLineRuns.h"
#include "engine/SendStage.h"

namespace
{
// What LinearDelayLine::read gives in each of the next `count` steps of a line that holds still
// under one sample of delay, when step j writes sent[j]: each step reads the slot it is about to
// write and the one the step before it wrote, so all but the first take their newer sample from
// `sent`. A vector at a time where the slots do not wrap around the ring.
template <bool stereo>
inline void readUnderOneSample (LinearDelayLine& line, const float* sentL, const float* sentR, float* left,
                                float* right, int count) noexcept
{
    // The ring is filled downwards: step j writes slot position - j, so the sample written one
    // step earlier lies one slot higher, wrapped to 0 at the ring's end. The position is read once
    // here and not moved; the caller advances the line afterwards.
    const auto size = line.getRingSize(), position = line.getPosition();
    const auto fraction = line.getDelayFraction();
    const auto next = position + 1 >= size ? 0 : position + 1;
    for (int c = 0; c < (stereo ? 2 : 1); ++c)
    {
        const auto* data = line.getChannelData (c);
        const auto* sent = c == 0 ? sentL : sentR;
        auto* out = c == 0 ? left : right;
        alignas (32) float newer[chunkFrames];
        // Only step 0 needs its newer sample from the ring. Step j takes sent[j - 1], which the
        // ring does not hold yet because the caller writes the run after this returns. The count
        // must be at least 1 and at most chunkFrames.
        newer[0] = data[next];
        std::copy (sent, sent + count - 1, newer + 1);

        // The lowest slot touched is position - (count - 1). With position 5 and count 8 that is
        // -2, so the slots run 5 down to 0 and then on from size - 1, which a straight vector load
        // cannot follow.
        if (position - (count - 1) < 0)
        {
            for (int j = 0, slot = position; j < count; ++j, slot = slot == 0 ? size - 1 : slot - 1)
                out[j] = data[slot] + fraction * (newer[j] - data[slot]);
            continue;
        }

        const auto* from = data + position;
        acrossTime (count,
                    [&] (int j, auto zero)
                    {
                        using V = decltype (zero);
                        V older;
                        // Time runs against the addresses, so a vector is loaded from its lowest
                        // slot and reversed, putting from[-j] in the first lane to match newer and
                        // out, which run forwards.
                        if constexpr (std::is_same_v<V, float>)
                            older = from[-j];
                        else
                            older = reversed (Wide::load_unaligned (from - j - (wideLanes - 1)));
                        storeAt (out + j, older + fraction * (loadAt<V> (newer + j) - older));
                    });
    }
}

// Being in an unnamed namespace, this and the helper above are separate copies in each source file
// that includes them, so code built for one instruction set is not merged with that built for
// another.
template <bool stereo>
void sendFrames (const ChainSignals& c, const ChainRamps& r, LinearDelayLine& pre) noexcept
{
    // A held pre-delay is set once here, before the chunks, because the branches below choose by
    // the line's whole delay and fraction. A moving one is set step by step in the last path
    // instead.
    if (r.preDelay.holding && r.preDelay.at[0] != pre.getDelay())
        pre.setDelay (r.preDelay.at[0]);

    for (int start = 0; start < c.numFrames; start += chunkFrames)
    {
        const auto n = std::min (chunkFrames, c.numFrames - start);
        const auto *drivenL = c.driven[0] + start, *drivenR = c.driven[1] + start;
        const auto *delayOutL = c.delay[0] + start, *delayOutR = c.delay[1] + start;

        // The send (in serial routing the reverb hears the delay as well), its pre-delay and, up to
        // one sample of delay, its cross-fade from undelayed to delayed.
        auto *sendL = c.wet[0] + start, *sendR = c.wet[1] + start;
        auto *keptL = c.send[0] + start, *keptR = c.send[1] + start;
        if (r.preDelay.holding && runsApart (pre, n))
        {
            // Every step in one pass, straight from the ring and back into it.
            const auto* fromL = pre.getChannelData (0) + pre.getPosition() + pre.getWholeDelay();
            // In mono the right pointers fall back to channel 0 merely to be valid; nothing reads
            // or writes through them.
            const auto* fromR = pre.getChannelData (stereo ? 1 : 0) + pre.getPosition() + pre.getWholeDelay();
            auto* toL = pre.getChannelData (0) + pre.getPosition();
            auto* toR = pre.getChannelData (stereo ? 1 : 0) + pre.getPosition();
            const auto fraction = pre.getDelayFraction();
            acrossTime (n,
                        [&] (int j, auto zero)
                        {
                            using V = decltype (zero);
                            const auto send = loadAt<V> (r.serialSend.at + j);
                            // The delay in samples doubles as the fade, capped at 1. At 0.25
                            // samples, an undelayed 0.8 and a delayed 0.4 give 0.8 + (0.4 - 0.8) *
                            // 0.25 = 0.7; from one sample up the output is wholly the delayed
                            // signal.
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
            // The pointers above were offset by j alone, so the line itself still has to move past
            // the whole chunk.
            pre.advance (n);
            continue;
        }

        if (r.preDelay.holding && r.preDelay.at[0] == 0.0f)
        {
            // No pre-delay: the cross-fade takes the undelayed send whole (the default setting). The
            // ring still takes every step, for when a pre-delay is set.
            acrossTime (n,
                        [&] (int j, auto zero)
                        {
                            using V = decltype (zero);
                            const auto send = loadAt<V> (r.serialSend.at + j);
                            const auto left = multiplyAdd (send, loadAt<V> (delayOutL + j), loadAt<V> (drivenL + j));
                            storeAt (sendL + j, left);
                            storeAt (keptL + j, left);
                            if constexpr (stereo)
                            {
                                const auto right =
                                    multiplyAdd (send, loadAt<V> (delayOutR + j), loadAt<V> (drivenR + j));
                                storeAt (sendR + j, right);
                                storeAt (keptR + j, right);
                            }
                        });
            // Here send holds exactly the undelayed sum, so it can feed the ring directly. The
            // paths below need separate buffers, since what they keep in send is already faded.
            writeRuns<stereo> (pre, keptL, keptR, n);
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

        // Reading the whole run before writing it is equal to going step by step only if no step
        // needs a sample written within the chunk. With n = 32 and a whole delay of 32, the last
        // step, 31, still reads slot position + 1, written before the chunk; a whole delay of 31
        // would reach the slot step 0 writes.
        if (r.preDelay.holding && pre.getWholeDelay() >= n)
        {
            readRuns<stereo> (pre, delayedL, delayedR, n);
            writeRuns<stereo> (pre, sendsL, sendsR, n);
            pre.advance (n);
        }
        else if (r.preDelay.holding && pre.getWholeDelay() == 0)
        {
            // This must come before writeRuns, as the older sample of each step sits in the very
            // slot that step overwrites.
            readUnderOneSample<stereo> (pre, sendsL, sendsR, delayedL, delayedR, n);
            writeRuns<stereo> (pre, sendsL, sendsR, n);
            pre.advance (n);
        }
        else
        {
            // What remains is a moving pre-delay, or a held one of at least one whole sample but
            // shorter than the chunk. With a whole delay of 3, step 3 reads what step 0 wrote, so
            // each frame has to read, write and advance in that order before the next begins.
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
                // One advance serves both channels, so it waits until left and right have each
                // read and written this frame.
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
}
} // namespace

// Target is not used in the body; it makes each instruction set's build a distinct instantiation
// for SendStage::process to dispatch to. Any channel count other than 2 is handled as mono,
// leaving the right buffers untouched.
template <typename Target>
void SendStage::processWith (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    if (signals.numChannels == 2)
        sendFrames<true> (signals, ramps, preDelay);
    else
        sendFrames<false> (signals, ramps, preDelay);
}
