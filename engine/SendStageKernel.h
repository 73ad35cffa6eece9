#pragma once

// SendStage's kernel, built for each instruction set by StageKernels.cpp and StageKernelsAvx2.cpp.

#include "engine/DelayLineRuns.h"
#include "engine/SendStage.h"

namespace
{
template <bool stereo>
void sendFrames (const ChainSignals& c, const ChainRamps& r, LinearDelayLine& pre) noexcept
{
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
}
} // namespace

template <typename Target>
void SendStage::processWith (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    if (signals.numChannels == 2)
        sendFrames<true> (signals, ramps, preDelay);
    else
        sendFrames<false> (signals, ramps, preDelay);
}
