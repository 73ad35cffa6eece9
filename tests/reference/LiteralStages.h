#pragma once

// Each stage of the wet chain and the output as plain per-sample code on the framework's classes,
// in any sample type: float gives the literal single-precision form of the engine's stage, double
// the same equations in double precision. Channel pointers are channel 0 and channel 1 (channel 0
// again in mono); ramped values come as one value a frame, as the engine's ChainRamps has them.
// LiteralChain strings them together in the engine's order.

#include "LiteralFdnReverb.h"
#include "LiteralRecords.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace LiteralStages
{
// The input held within 120 dB above full scale, then the low cut: in into out.
template <typename T>
void inputAndLowCut (const T* const* in, T* const* out, int numChannels, int numSamples,
                     juce::dsp::StateVariableTPTFilter<T>& lowCut) noexcept
{
    constexpr auto inputLimit = (T) 1.0e6L;
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            out[c][i] = lowCut.processSample (c, std::clamp (in[c][i], -inputLimit, inputLimit));
}

// The drive curve at twice the rate, in place in wet, then the DC blockers into driven.
template <typename T>
struct Drive
{
    void prepare (double sampleRate, int maxBlockSize)
    {
        oversampling.initProcessing ((size_t) maxBlockSize);
        oversampling.reset();
        const auto rate = (T) (sampleRate > 1.0 ? sampleRate : 44100.0);
        for (auto& blocker : dcBlock)
        {
            blocker = {};
            blocker.r = std::exp ((T) -2 * juce::MathConstants<T>::pi * (T) 10 / rate);
        }
    }

    void process (T* const* wet, T* const* driven, int numChannels, int numSamples, T drive) noexcept
    {
        const auto k = (T) 1 + (T) 2.5L * drive;
        const auto b = (T) 0.18L * drive;
        const auto m = (T) 1 / ((T) 1 + (T) 0.65L * drive);
        const auto t = std::tanh (b);
        juce::dsp::AudioBlock<T> block (wet, (size_t) numChannels, (size_t) numSamples);
        auto up = oversampling.processSamplesUp (block);
        for (size_t c = 0; c < up.getNumChannels(); ++c)
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                up.setSample ((int) c, (int) i, m * (std::tanh (k * up.getSample ((int) c, (int) i) + b) - t));
        oversampling.processSamplesDown (block);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                driven[c][i] = dcBlock[c].process (wet[c][i]);
    }

    juce::dsp::Oversampling<T> oversampling { 2, 1, juce::dsp::Oversampling<T>::filterHalfBandPolyphaseIIR, false,
                                              true };
    LiteralDcBlocker<T> dcBlock[2];
};

// Freeze's hold on a loop, frame by frame: a grid of 64-frame segments from the first frame on;
// at the end of each segment all of whose frames were fully frozen, the energies written and
// leaving (and, where given, the output's) are smoothed and the gain moves towards the balance.
template <typename T>
struct Hold
{
    static constexpr int segment = 64;

    void prepare (double sampleRate)
    {
        const auto fs = sampleRate > 1.0 ? sampleRate : 44100.0;
        smoothing = (T) (1.0 - std::exp (-(double) segment / (0.01 * fs)));
        adaptation = (T) (1.0 - std::exp (-(double) segment / (0.04 * fs)));
        outputSmoothing = (T) (1.0 - std::exp (-(double) segment / (0.5 * fs)));
        referenceSegments = (int) std::ceil (0.5 * fs / (double) segment);
        position = 0;
        start();
    }

    void start()
    {
        gain = 1;
        known = false;
        written = leaving = output = 0;
        held = 0;
        allFrozen = true;
    }

    // One frame: its energies and whether it was fully frozen.
    void frame (T writtenEnergy, T leavingEnergy, T outputEnergy, bool frozen)
    {
        written += writtenEnergy;
        leaving += leavingEnergy;
        output += outputEnergy;
        allFrozen = allFrozen && frozen;
        if (++position < segment)
            return;
        position = 0;
        if (allFrozen)
        {
            if (!known)
            {
                writtenLevel = written;
                leavingLevel = leaving;
                outputLevel = output;
                known = true;
            }
            else
            {
                writtenLevel += smoothing * (written - writtenLevel);
                leavingLevel += smoothing * (leaving - leavingLevel);
                outputLevel += outputSmoothing * (output - outputLevel);
            }
            if (++held == referenceSegments)
                referenceLevel = outputLevel;
            const auto audible = (T) 1.0e-15L;
            if (writtenLevel > audible && leavingLevel > audible)
            {
                auto balanced = gain * std::sqrt (leavingLevel / writtenLevel);
                if (held > referenceSegments && outputLevel > audible && referenceLevel > audible)
                    balanced *= std::pow (referenceLevel / outputLevel, trim);
                gain = std::clamp (gain + adaptation * (balanced - gain), (T) 0, (T) 2);
            }
        }
        written = leaving = output = 0;
        allFrozen = true;
    }

    bool atSegmentStart() const { return position == 0; }

    T smoothing = 0, adaptation = 0, outputSmoothing = 0;
    int referenceSegments = 1, held = 0, position = 0;
    T written = 0, leaving = 0, output = 0;
    T writtenLevel = 0, leavingLevel = 0, outputLevel = 0, referenceLevel = 0;
    T gain = 1;
    T trim = 0; // the mean pass's seconds over 6 s
    bool known = false, allFrozen = true;
};

// Whether a chunk's freeze values (one a frame) all rest at off: the stages then run as tuned.
template <typename T>
bool thawed (const T* freeze, int numSamples)
{
    return std::all_of (freeze, freeze + numSamples, [] (T f) { return f == (T) 0; });
}

// The tape delay: its repeats through their 110 Hz to 5500 Hz band and saturation, fed back with
// the cross-feed and ping-pong, from driven into out.
// Wow and flutter as read offsets in samples: each knot's sines worked out in double (the knots
// are defined so, whatever T is) and rounded to T, then a straight line in T to the next knot.
template <typename T>
struct Wobble
{
    static constexpr int spacing = 32;

    void prepare (double sampleRate)
    {
        fs = sampleRate > 0.0 ? sampleRate : 44100.0;
        frame = 0;
    }

    struct Shapes
    {
        T wow, flutter;
    };

    // Seconds ahead of the frame count, for the right channel's lead in ping-pong.
    Shapes at (long long knot, double ahead) const noexcept
    {
        const auto seconds = (double) (knot * spacing) / fs + ahead;
        const auto sines =
            [seconds] (double rate1, double weight1, double phase1, double rate2, double weight2, double phase2)
        {
            const auto c1 = rate1 * seconds + phase1, c2 = rate2 * seconds + phase2;
            const auto twoPi = 6.283185307179586;
            return (T) (weight1 * std::sin (twoPi * (c1 - std::floor (c1))) +
                        weight2 * std::sin (twoPi * (c2 - std::floor (c2))));
        };
        return { sines (0.55, 0.7, 0.137, 1.21, 0.3, 0.612), sines (7.3, 0.7, 0.291, 10.9, 0.3, 0.845) };
    }

    // This frame's left and right offsets; then the next frame.
    void next (T wow, T flutter, T time, T pingPong, T& left, T& right) noexcept
    {
        const auto knot = frame / spacing;
        const auto x = (T) (frame - knot * spacing) / (T) spacing;
        const auto wowSpan = wow * std::min ((T) 0.005L * time, (T) (0.003 * fs));
        const auto flutterSpan = flutter * std::min ((T) 0.002L * time, (T) (0.00025 * fs));
        const auto offset = [&] (double ahead)
        {
            const auto a = at (knot, ahead), b = at (knot + 1, ahead);
            return wowSpan * (a.wow + x * (b.wow - a.wow)) + flutterSpan * (a.flutter + x * (b.flutter - a.flutter));
        };
        left = offset (0.0);
        right = (1 - pingPong) * left + pingPong * offset (0.005);
        ++frame;
    }

    double fs = 44100.0;
    long long frame = 0;
};

template <typename T>
struct TapeDelay
{
    struct Frame
    {
        T mix, feedback, pingPong, time; // time in samples
        T wow = 0, flutter = 0;          // depths, 0 .. 1
        T freeze = 0;                    // 0 .. 1
    };

    void prepare (double sampleRate, int maxBlockSize)
    {
        const auto fs = sampleRate > 0.0 ? sampleRate : 44100.0;
        line.setMaximumDelayInSamples ((int) std::ceil (20.0 * fs));
        line.prepare ({ fs, (juce::uint32) maxBlockSize, 2 });
        line.reset();
        wobble.prepare (fs);
        hold.prepare (fs);
        holding = false;
        for (int c = 0; c < 2; ++c)
        {
            lowTrack[c] = {};
            lowTrack[c].setCutoff ((T) 110, fs);
            topCut[c] = {};
            topCut[c].setCutoff ((T) 5500, fs);
        }
    }

    // frames[i] holds frame i's ramped values; width is the cross-feed, clamped to 0 .. 1.
    void process (const T* const* driven, T* const* out, int numChannels, int numSamples, const Frame* frames,
                  T width) noexcept
    {
        const auto stereo = numChannels == 2;
        const auto wc = std::clamp (width, (T) 0, (T) 1);
        auto atRest = true;
        for (int i = 0; i < numSamples; ++i)
            atRest = atRest && frames[i].freeze == (T) 0;
        if (atRest)
            holding = false;
        else if (!holding)
        {
            hold.start();
            holding = true;
        }
        for (int i = 0; i < numSamples; ++i)
        {
            const auto& f = frames[i];
            line.setDelay (f.time);

            // Frozen, the input fades out and the feedback goes to the hold's gain.
            const auto share = (T) 1 - f.freeze;
            const auto feedback = f.feedback * share + hold.gain * f.freeze;
            const auto whole = (T) std::floor (f.time);
            const auto leavingL = line.popSample (0, whole, false);
            const auto leavingR = stereo ? line.popSample (1, whole, false) : (T) 0;

            const auto inL = driven[0][i] * share;
            const auto inR = stereo ? driven[1][i] * share : (T) 0;
            T offsetL, offsetR;
            wobble.next (f.wow, f.flutter, f.time, stereo ? f.pingPong : (T) 0, offsetL, offsetR);
            const auto dL = line.popSample (0, f.time + offsetL);
            const auto dR = stereo ? line.popSample (1, f.time + offsetR) : (T) 0;
            const auto satL = saturate (0, dL);
            const auto satR = stereo ? saturate (1, dR) : (T) 0;

            auto fbL = satL, fbR = stereo ? satR : dL;
            if (stereo && wc > (T) 0)
            {
                fbL = ((T) 1 - wc) * satL + wc * satR;
                fbR = ((T) 1 - wc) * satR + wc * satL;
            }
            const auto pp = f.pingPong;
            const auto writeL =
                inL * ((T) 1 - pp) + pp * (T) 0.5L * (inL + inR) + feedback * (((T) 1 - pp) * fbL + pp * fbR);
            const auto writeR = stereo ? inR * ((T) 1 - pp) + feedback * (pp * fbL + ((T) 1 - pp) * fbR) : (T) 0;
            line.pushSample (0, writeL);
            if (stereo)
                line.pushSample (1, writeR);
            hold.frame (writeL * writeL + writeR * writeR, leavingL * leavingL + leavingR * leavingR, 0,
                        f.freeze == (T) 1);

            out[0][i] = satL * f.mix;
            if (stereo)
                out[1][i] = satR * f.mix;
        }
    }

    // The repeat's 110 Hz to 5500 Hz band, then its saturation.
    T saturate (int c, T delayed) noexcept
    {
        const auto lp = lowTrack[c].process (delayed);
        const auto band = topCut[c].process (delayed - lp);
        return (T) 0.87L * std::tanh ((T) 1.15L * band);
    }

    juce::dsp::DelayLine<T, juce::dsp::DelayLineInterpolationTypes::Linear> line;
    LiteralOnePole<T> lowTrack[2], topCut[2];
    Wobble<T> wobble;
    Hold<T> hold;
    bool holding = false; // since freeze last rested at off over a chunk
};

// The reverb over the send in wet, frame by frame; frozen, the send fades out (in wet and kept
// alike) and the lines' gains go to the hold's, set at each segment's start.
template <typename T>
struct Reverb
{
    void prepare (double sampleRate)
    {
        rate = sampleRate;
        reverb.prepare (sampleRate);
        reverb.reset();
        hold.prepare (sampleRate);
        holding = false;
    }

    void setSizeAndDamping (float size, float damp)
    {
        reverb.setSizeAndDamping (size, damp);
        double frames = 0;
        for (int i = 0; i < 8; ++i)
            frames += (double) reverb.getTargetDelay (i) / 8;
        hold.trim = (T) (frames / rate / 6.0);
    }

    void process (T* const* wet, T* const* kept, int numChannels, int numSamples, const T* freeze) noexcept
    {
        if (thawed (freeze, numSamples))
        {
            holding = false;
            reverb.holdLines (0, 1);
        }
        else if (!holding)
        {
            hold.start();
            holding = true;
        }
        for (int i = 0; i < numSamples; ++i)
        {
            const auto f = freeze[i];
            if (holding && hold.atSegmentStart())
                reverb.holdLines (f, hold.gain);
            for (int c = 0; c < numChannels; ++c)
            {
                wet[c][i] *= (T) 1 - f;
                kept[c][i] *= (T) 1 - f;
            }
            reverb.processStereo (wet[0] + i, wet[1] + i, 1);
            T written, leaving, output = 0;
            reverb.lastFrameEnergies (written, leaving);
            for (int c = 0; c < numChannels; ++c)
                output += (wet[c][i] - kept[c][i]) * (wet[c][i] - kept[c][i]);
            hold.frame (written, leaving, output, f == (T) 1);
        }
    }

    BasicLiteralFdnReverb<T> reverb;
    Hold<T> hold;
    double rate = 44100.0;
    bool holding = false;
};

// The reverb send (the driven signal plus, in serial routing, the delay) through its pre-delay,
// cross-faded from undelayed to delayed up to one sample of delay: into wet, and kept in kept.
template <typename T>
struct Send
{
    void prepare (double sampleRate, int maxBlockSize)
    {
        const auto fs = sampleRate > 0.0 ? sampleRate : 44100.0;
        line.setMaximumDelayInSamples ((int) std::ceil (fs * 0.25) + 4);
        line.prepare ({ fs, (juce::uint32) maxBlockSize, 2 });
        line.reset();
        line.setDelay (0);
    }

    // sends[i] is frame i's share of the delay, preDelays[i] its pre-delay in samples.
    void process (const T* const* driven, const T* const* delay, T* const* wet, T* const* kept, int numChannels,
                  int numSamples, const T* sends, const T* preDelays) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            line.setDelay (preDelays[i]);
            const auto fade = std::min ((T) 1, preDelays[i]);
            for (int c = 0; c < numChannels; ++c)
            {
                const auto x = driven[c][i] + sends[i] * delay[c][i];
                const auto y = line.popSample (c);
                line.pushSample (c, x);
                const auto sent = x + (y - x) * fade;
                kept[c][i] = sent;
                wet[c][i] = sent;
            }
        }
    }

    juce::dsp::DelayLine<T, juce::dsp::DelayLineInterpolationTypes::Linear> line;
};

// The wet bus: the reverb's wet part (its output less the send it heard) plus the delay return,
// in stereo the width applied to the side above 120 Hz, then the high cut, into out.
template <typename T>
struct WetBus
{
    void prepare (double sampleRate, int maxBlockSize)
    {
        const auto fs = sampleRate > 0.0 ? sampleRate : 44100.0;
        sideLowTrack = {};
        sideLowTrack.setCutoff ((T) 120, fs);
        highCut.prepare ({ fs, (juce::uint32) maxBlockSize, 2 });
        highCut.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        highCut.reset();
    }

    // returns[i] is frame i's delay return, widths[i] its width (read in stereo only).
    void process (const T* const* reverb, const T* const* send, const T* const* delay, T* const* out, int numChannels,
                  int numSamples, const T* returns, const T* widths) noexcept
    {
        const auto stereo = numChannels == 2;
        for (int i = 0; i < numSamples; ++i)
        {
            T wet[2] {};
            for (int c = 0; c < numChannels; ++c)
                wet[c] = (reverb[c][i] - send[c][i]) + returns[i] * delay[c][i];

            if (stereo)
            {
                const auto mid = (wet[0] + wet[1]) * (T) 0.5L;
                const auto side = (wet[0] - wet[1]) * (T) 0.5L;
                const auto lo = sideLowTrack.process (side);
                const auto widened = lo + widths[i] * (side - lo);
                wet[0] = mid + widened;
                wet[1] = mid - widened;
            }

            for (int c = 0; c < numChannels; ++c)
                out[c][i] = highCut.processSample (c, wet[c]);
        }
    }

    LiteralOnePole<T> sideLowTrack;
    juce::dsp::StateVariableTPTFilter<T> highCut;
};

// The output: the wet gain ducked by the dry left input, the mix with the dry input in io, the
// soft clip.
template <typename T>
struct Output
{
    void prepare (double sampleRate)
    {
        const auto fs = sampleRate > 0.0 ? sampleRate : 44100.0;
        attack = (T) (1.0 - std::exp (-1.0 / (0.005 * fs)));
        release = (T) (1.0 - std::exp (-1.0 / (0.14 * fs)));
        envelope = 0;
        reduction = 0;
    }

    // wets[i] and drys[i] are frame i's wet and dry gains; ducking is the amount, 0 .. 1. The
    // deepest reduction of the call, in dB, is left in reduction.
    void process (T* const* io, const T* const* wetBus, int numChannels, int numSamples, const T* wets, const T* drys,
                  T ducking) noexcept
    {
        const auto depth = ducking < (T) 0 ? (T) 0 : (T) -18 * std::min (ducking, (T) 1);
        const auto range = std::pow ((T) 10, depth / (T) 20) - (T) 1;
        reduction = 0;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = std::abs (io[0][i]);
            envelope += (x - envelope) * (x > envelope ? attack : release);
            const auto a = std::clamp ((envelope - (T) 0.03L) * (T) 3.2L, (T) 0, (T) 1);
            const auto wetGain = wets[i] * ((T) 1 + a * range);
            for (int c = 0; c < numChannels; ++c)
                io[c][i] = softClip (io[c][i] * drys[i] + wetBus[c][i] * wetGain);
            if (depth < (T) 0 && a > (T) 0 && depth * a < reduction)
                reduction = depth * a;
        }
    }

    static T softClip (T y) noexcept
    {
        if (!std::isfinite (y))
            return 0;
        const auto magnitude = std::abs (y);
        if (magnitude <= (T) 0.95L)
            return y;
        // Held below 1, where single precision would round the curve up to it.
        const auto clipped = (T) 0.95L + (T) 0.05L * std::tanh ((T) 4 * (magnitude - (T) 0.95L));
        return std::copysign (std::min (clipped, (T) 0.99999994f), y);
    }

    T envelope = 0, attack = 0, release = 0, reduction = 0;
};
} // namespace LiteralStages
