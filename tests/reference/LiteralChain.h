/*
 * Renders a block through low cut, drive at twice the rate, DC blockers, tape delay, pre-delay and
 * reverb, then width, high cut, ducking and soft clip. prepare() sizes the buffers and sets every
 * filter and ramp, so it has to run before process(). setValues() and setTempo() only store
 * numbers, which updateParameters() turns into ramp targets and filter settings at the start of
 * the next block. Each stage runs over the whole block and leaves its result in a member buffer
 * for the next one. The caller's channels keep the dry input until the last loop overwrites them,
 * because the ducking and the dry path still need it.
 */
#pragma once

// The whole wet chain and output stage as plain per-sample code on the framework's classes, in
// any sample type: LiteralChain<float> is the literal single-precision form of the processor's
// fused passes, LiteralChain<double> the same equations in double precision. It models one
// prepared processor fed blocks of at most the prepared size; the idle mode and the non-finite
// input check are left out, so renders keep their silences under two seconds and their input
// finite.

#include "LiteralFdnReverb.h"
#include "LiteralRecords.h"
#include "engine/Parameters.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>

// T is the type of the signal and its coefficients; parameter values stay float, and the sample
// rate and tempo stay double. Constants with an L suffix are rounded once, straight to T, so the
// double form does not inherit float rounding.
template <typename T>
class LiteralChain
{
public:
    // Plain parameter values as the processor's parameters hold them, indexed by the table.
    using Values = std::array<float, VozizParameters::count>;

    static Values defaultValues()
    {
        Values values {};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = VozizParameters::table[i].defaultValue;
        return values;
    }

    // The values take effect at the next block, as the processor reads its parameters.
    void setValues (const Values& newValues) { values = newValues; }
    // A tempo of 1 or less, or NaN, which fails the comparison, falls back to 120.
    void setTempo (double bpm) { hostBpm = bpm > 1.0 ? bpm : 120.0; }

    // Everything is prepared for two channels, so mono and stereo blocks can both follow. Calling
    // it again clears the audio state but keeps the stored values and tempo.
    void prepare (double sampleRate, int samplesPerBlock)
    {
        fs = sampleRate > 0.0 ? sampleRate : 44100.0;
        maxBlockSize = std::max (1, samplesPerBlock);
        // Room for 20 s, which is 960000 samples at 48 kHz. The longest note value lasts 960 / bpm
        // seconds, so it fits down to 48 bpm; delayTimeInSamples() shortens it below that.
        maxDelaySamples = (int) std::ceil (20.0 * fs);
        const juce::dsp::ProcessSpec spec { fs, (juce::uint32) maxBlockSize, 2 };

        tapeDelayLine.setMaximumDelayInSamples (maxDelaySamples);
        tapeDelayLine.prepare (spec);
        tapeDelayLine.reset();

        for (auto* buffer : { &wetBuffer, &drivenBuffer, &delayWetBuffer, &sendBuffer })
        {
            buffer->setSize (2, maxBlockSize);
            buffer->clear();
        }

        // A quarter of a second plus a few spare samples, 12004 at 48 kHz, so the longest delay
        // process() can set, 12000, still fits.
        preDelayLine.setMaximumDelayInSamples ((int) std::ceil (fs * 0.25) + 4);
        preDelayLine.prepare (spec);
        preDelayLine.reset();
        preDelayLine.setDelay (0);

        oversampling.initProcessing ((size_t) maxBlockSize);
        oversampling.reset();

        lowCutFilter.prepare (spec);
        lowCutFilter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        lowCutFilter.reset();
        highCutFilter.prepare (spec);
        highCutFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        highCutFilter.reset();

        for (int c = 0; c < 2; ++c)
        {
            // Assigning {} clears the old state and has to come before the coefficients are set,
            // or it would wipe them.
            fbLowTrack[c] = {};
            fbLowTrack[c].setCutoff ((T) 110, fs);
            fbTopCut[c] = {};
            fbTopCut[c].setCutoff ((T) 5500, fs);
            const auto rate = (T) (fs > 1.0 ? fs : 44100.0);
            dcBlock[c] = {};
            // At 48 kHz this is exp(-2 * pi * 10 / 48000), about 0.99869.
            dcBlock[c].r = std::exp ((T) -2 * juce::MathConstants<T>::pi * (T) 10 / rate);
        }
        sideLowTrack = {};
        sideLowTrack.setCutoff ((T) 120, fs);
        // One-pole coefficients for time constants of 5 ms and 140 ms: at 48 kHz about 0.00416 and
        // 0.00015 per sample.
        duckAttackCoeff = (T) (1.0 - std::exp (-1.0 / (0.005 * fs)));
        duckReleaseCoeff = (T) (1.0 - std::exp (-1.0 / (0.14 * fs)));
        duckEnvelope = 0;
        reduction = 0;

        reverb.prepare (fs);
        reverb.reset();

        // Sets each ramp's length and then jumps it to its present value, so that the first block
        // starts at the settings instead of gliding towards them.
        forEachRamp (
            [this] (Ramp& ramp, double seconds, T value)
            {
                ramp.reset (fs, seconds);
                ramp.setCurrentAndTargetValue (value);
            });

        tapeDelayLine.setDelay (delayTimeSmoothed.getCurrentValue());
        // The cut-offs are clamped to at least 20 and 1000 Hz, so -1 never matches and both
        // filters are retuned, which a changed sample rate needs even when the values are the
        // same.
        lastSize = lastDamp = lastLowCut = lastHighCut = -1.0f;
        updateParameters();
    }

    // One block in place, of one or two channels and at most the prepared size.
    void process (T* const* channels, int numChannels, int numSamples) noexcept
    {
        const auto n = numSamples;
        const auto stereo = numChannels == 2;
        const auto ch = stereo ? 2 : 1;
        // Comes before the early return, so an empty block still takes over new values, though no
        // ramp advances.
        updateParameters();
        if (numChannels == 0 || n == 0)
            return;

        // Input, held within 120 dB above full scale, and low cut.
        constexpr auto inputLimit = (T) 1.0e6L;
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < n; ++i)
                wetBuffer.setSample (
                    c, i, lowCutFilter.processSample (c, std::clamp (channels[c][i], -inputLimit, inputLimit)));

        // Drive at twice the rate, then the DC blockers.
        driveSmoothed.skip (n);
        // Drive is constant within a block, at the value its ramp reaches by the block's end.
        // Subtracting t = tanh(b) makes the curve pass through zero. At d = 1, k is 3.5, b is 0.18
        // and m is about 0.606; at d = 0 the curve is plain tanh(x).
        const auto d = driveSmoothed.getCurrentValue();
        const auto k = (T) 1 + (T) 2.5L * d;
        const auto b = (T) 0.18L * d;
        const auto m = (T) 1 / ((T) 1 + (T) 0.65L * d);
        const auto t = std::tanh (b);
        juce::dsp::AudioBlock<T> block (wetBuffer.getArrayOfWritePointers(), (size_t) ch, (size_t) n);
        // `up` views the oversampler's own storage. The curve is applied there in place, and
        // processSamplesDown() reads it back into wetBuffer.
        auto up = oversampling.processSamplesUp (block);
        for (size_t c = 0; c < up.getNumChannels(); ++c)
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                up.setSample ((int) c, (int) i, m * (std::tanh (k * up.getSample ((int) c, (int) i) + b) - t));
        oversampling.processSamplesDown (block);
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < n; ++i)
                drivenBuffer.setSample (c, i, dcBlock[c].process (wetBuffer.getSample (c, i)));

        // Tape delay.
        const auto* drivenL = drivenBuffer.getReadPointer (0);
        const auto* drivenR = drivenBuffer.getReadPointer (1);
        auto* delayL = delayWetBuffer.getWritePointer (0);
        auto* delayR = delayWetBuffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            const auto mix = delayMixSmoothed.getNextValue();
            const auto fb = feedbackSmoothed.getNextValue();
            // The cross-feed reads width directly; the smoothed width advances in the wet sum, and
            // stepping it here as well would make it run twice as fast.
            const auto w = (T) values[VozizParameters::width];
            const auto pp = pingPongSmoothed.getNextValue();
            tapeDelayLine.setDelay (delayTimeSmoothed.getNextValue());

            const auto inL = drivenL[i];
            const auto inR = stereo ? drivenR[i] : (T) 0;
            // Both reads come before the writes below, since the feedback pushed into the line is
            // made from them.
            const auto dL = tapeDelayLine.popSample (0);
            const auto dR = stereo ? tapeDelayLine.popSample (1) : (T) 0;
            const auto satL = saturate (0, dL);
            const auto satR = stereo ? saturate (1, dR) : (T) 0;

            const auto wc = std::clamp (w, (T) 0, (T) 1);
            // In mono fbR holds the repeat before its saturation, and the ping-pong amount blends
            // from fbL to it.
            auto fbL = satL, fbR = stereo ? satR : dL;
            if (stereo && wc > (T) 0)
            {
                // Width crosses the feedback between the sides: 0.25 gives three quarters own side
                // and one quarter other side, and 1 swaps them completely.
                fbL = ((T) 1 - wc) * satL + wc * satR;
                fbR = ((T) 1 - wc) * satR + wc * satL;
            }
            // With ping-pong fully on, the halved input sum enters on the left only and each line
            // is fed from the other side, so at width 0 the repeats alternate between left and
            // right.
            tapeDelayLine.pushSample (0, inL * ((T) 1 - pp) + pp * (T) 0.5L * (inL + inR) +
                                             fb * (((T) 1 - pp) * fbL + pp * fbR));
            if (stereo)
                tapeDelayLine.pushSample (1, inR * ((T) 1 - pp) + fb * (pp * fbL + ((T) 1 - pp) * fbR));

            // The mix scales only what is heard; the feedback above is taken before it, so turning
            // the mix down leaves the repeats in the line unchanged.
            delayL[i] = satL * mix;
            if (stereo)
                delayR[i] = satR * mix;
        }

        // Reverb send and pre-delay; the pre-delayed send is kept to take the reverb's wet part.
        const auto maxPreDelay = (T) (0.25 * fs);
        for (int i = 0; i < n; ++i)
        {
            const auto s = serialSendSmoothed.getNextValue();
            const auto p = preDelaySmoothed.getNextValue();
            // Milliseconds to samples: 20 ms at 48 kHz is 960.
            const auto delay = std::clamp ((T) (0.001 * (double) p * fs), (T) 0, maxPreDelay);
            preDelayLine.setDelay (delay);
            // Below one sample of delay the send blends between the direct and the delayed signal.
            // At 0 it is x itself, which the line could not supply, because y is popped before x
            // is pushed.
            const auto fade = std::min ((T) 1, delay);
            for (int c = 0; c < ch; ++c)
            {
                // s ramps to 1 in serial routing, where the echoes feed the reverb, and to 0 in
                // parallel routing.
                const auto x = drivenBuffer.getSample (c, i) + s * delayWetBuffer.getSample (c, i);
                const auto y = preDelayLine.popSample (c);
                preDelayLine.pushSample (c, x);
                const auto sent = x + (y - x) * fade;
                sendBuffer.setSample (c, i, sent);
                wetBuffer.setSample (c, i, sent);
            }
        }

        auto* left = wetBuffer.getWritePointer (0);
        // The reverb works in place. A mono block passes the same pointer twice, since the second
        // wet channel holds nothing of this block.
        reverb.processStereo (left, stereo ? wetBuffer.getWritePointer (1) : left, n);

        // Wet sum, width, high cut.
        for (int i = 0; i < n; ++i)
        {
            const auto g = delayReturnSmoothed.getNextValue();
            // wetBuffer now holds the reverb's output and sendBuffer its input, so the difference
            // is what the reverb added. The echoes join at a gain of 1 in serial and 0.75 in
            // parallel routing.
            T wet[2] {};
            for (int c = 0; c < ch; ++c)
                wet[c] =
                    (wetBuffer.getSample (c, i) - sendBuffer.getSample (c, i)) + g * delayWetBuffer.getSample (c, i);

            if (stereo)
            {
                // Only the side signal above its tracked lows is scaled, so width leaves the low
                // end as it was; w = 1 changes nothing. With wet 0.6 and 0.2, mid is 0.4 and side
                // 0.2; if lo is 0.05, w = 2 gives 0.05 + 2 * 0.15 = 0.35, hence 0.75 and 0.05.
                // Mono blocks do not advance this ramp.
                const auto w = widthSmoothed.getNextValue();
                const auto mid = (wet[0] + wet[1]) * (T) 0.5L;
                const auto side = (wet[0] - wet[1]) * (T) 0.5L;
                const auto lo = sideLowTrack.process (side);
                const auto widened = lo + w * (side - lo);
                wet[0] = mid + widened;
                wet[1] = mid - widened;
            }

            for (int c = 0; c < ch; ++c)
                wetBuffer.setSample (c, i, highCutFilter.processSample (c, wet[c]));
        }

        // Output: ducking by the dry left input, kill-dry, soft clip.
        const auto du = (T) values[VozizParameters::ducking];
        // Full ducking is -18 dB, and range is the matching gain minus one: about 0.126 - 1 =
        // -0.874. Zero or negative ducking gives a range of 0, which leaves the wet gain alone.
        const auto depth = du < (T) 0 ? (T) 0 : (T) -18 * std::min (du, (T) 1);
        const auto range = std::pow ((T) 10, depth / (T) 20) - (T) 1;
        reduction = 0;
        for (int i = 0; i < n; ++i)
        {
            const auto wet = wetSmoothed.getNextValue();
            const auto dry = dryGainSmoothed.getNextValue();
            // Has to be read before the inner loop overwrites channel 0 with the output.
            const auto x = std::abs (channels[0][i]);
            duckEnvelope += (x - duckEnvelope) * (x > duckEnvelope ? duckAttackCoeff : duckReleaseCoeff);
            // Ducking starts when the envelope passes 0.03 and is complete at 0.3425. An envelope
            // of 0.1 gives a = 0.224, and at full ducking a wet gain factor of about 0.80.
            const auto a = std::clamp ((duckEnvelope - (T) 0.03L) * (T) 3.2L, (T) 0, (T) 1);
            const auto wetGain = wet * ((T) 1 + a * range);
            for (int c = 0; c < ch; ++c)
                channels[c][i] = softClip (channels[c][i] * dry + wetBuffer.getSample (c, i) * wetGain);
            if (depth < (T) 0 && a > (T) 0 && depth * a < reduction)
                reduction = depth * a;
        }
    }

    // The deepest reduction within the last block that had samples, between -18 and 0 dB; an empty
    // block leaves the previous figure in place.
    T getDuckingGainReductionDb() const noexcept { return reduction; }

private:
    using Ramp = juce::SmoothedValue<T, juce::ValueSmoothingTypes::Linear>;

    // The single list of ramps with their lengths in seconds and their targets. prepare() uses all
    // three arguments, updateParameters() only the target, so a ramp missing here would never
    // follow its parameter.
    template <typename Visit>
    void forEachRamp (Visit&& visit)
    {
        using namespace VozizParameters;
        const auto parallel = values[routing] > 0.5f;
        visit (wetSmoothed, 0.02, (T) values[wet]);
        visit (delayMixSmoothed, 0.02, (T) values[delayMix]);
        visit (driveSmoothed, 0.02, (T) values[drive]);
        visit (delayTimeSmoothed, 0.04, delayTimeInSamples());
        visit (feedbackSmoothed, 0.02, (T) std::clamp (values[delayFeedback], 0.0f, 0.9f));
        visit (widthSmoothed, 0.02, (T) values[width]);
        visit (preDelaySmoothed, 0.025, (T) std::clamp (values[preDelay], 0.0f, 150.0f));
        visit (pingPongSmoothed, 0.02, values[pingPong] > 0.5f ? (T) 1 : (T) 0);
        visit (delayReturnSmoothed, 0.02, parallel ? (T) 0.75L : (T) 1);
        visit (serialSendSmoothed, 0.02, parallel ? (T) 0 : (T) 1);
        visit (dryGainSmoothed, 0.02, values[killDry] > 0.5f ? (T) 0 : (T) 1);
    }

    // 60 / bpm * 4 is the length of a whole note. At 120 bpm that is 2 s, so index 4, a quarter,
    // gives 0.5 s or 24000 samples at 48 kHz. The inner max keeps the upper bound at 1 or more, as
    // std::clamp needs ordered bounds even while maxDelaySamples is still 0.
    T delayTimeInSamples() const
    {
        constexpr double noteFractions[] { 0.015625, 0.03125, 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };
        const auto index = std::clamp ((int) std::nearbyint (values[VozizParameters::delaySync]), 0, 8);
        const auto samples = 60.0 / hostBpm * 4.0 * noteFractions[index] * fs;
        return (T) std::clamp (samples, 1.0, std::max (1.0, (double) maxDelaySamples - 2.0));
    }

    // The filters go unstable at Nyquist: every cut-off stays below 0.49 of the rate.
    T belowNyquist (float cutoffHz) const noexcept { return std::min ((T) cutoffHz, (T) (0.49 * fs)); }

    // The reverb and the filters are set up again only when a value has moved by more than 1e-6.
    // The ramps get their targets every block, and an unchanged target leaves a running ramp
    // alone.
    void updateParameters()
    {
        using namespace VozizParameters;
        const auto size = values[VozizParameters::size], damp = values[VozizParameters::damp];
        if (std::abs (size - lastSize) > 1.0e-6f || std::abs (damp - lastDamp) > 1.0e-6f)
        {
            reverb.setSizeAndDamping (size, damp);
            lastSize = size;
            lastDamp = damp;
        }

        const auto lowCut = std::clamp (values[lowcut], 20.0f, 1000.0f);
        if (std::abs (lowCut - lastLowCut) > 1.0e-6f)
        {
            lowCutFilter.setCutoffFrequency (belowNyquist (lowCut));
            lowCutFilter.setResonance ((T) 0.707L);
            lastLowCut = lowCut;
        }

        const auto highCut = std::clamp (values[highcut], 1000.0f, 20000.0f);
        if (std::abs (highCut - lastHighCut) > 1.0e-6f)
        {
            // At a rate of 32 kHz a setting of 20000 Hz is held at 15680 Hz.
            highCutFilter.setCutoffFrequency (belowNyquist (highCut));
            highCutFilter.setResonance ((T) 0.707L);
            lastHighCut = highCut;
        }

        forEachRamp ([] (Ramp& ramp, double, T value) { ramp.setTargetValue (value); });
    }

    // The repeat's 110 Hz to 5500 Hz band, then its saturation.
    T saturate (int c, T delayed) noexcept
    {
        // Advances the filters of channel c, so it has to run exactly once per sample and channel.
        // Subtracting the low track leaves what lies above it.
        const auto lp = fbLowTrack[c].process (delayed);
        const auto band = fbTopCut[c].process (delayed - lp);
        // Quiet repeats pass at almost unity gain, 0.87 * 1.15 = 1.0005, and loud ones stay within
        // 0.87. With feedback limited to 0.9 the loop therefore dies away.
        return (T) 0.87L * std::tanh ((T) 1.15L * band);
    }

    static T softClip (T y) noexcept
    {
        // A NaN or infinite sample becomes silence; NaN would otherwise pass through the
        // arithmetic below.
        if (!std::isfinite (y))
            return 0;
        const auto magnitude = std::abs (y);
        // Levels up to 0.95 pass unchanged. Above that the excess is squeezed into the last 0.05:
        // an input of 1.0 gives 0.95 + 0.05 * tanh(0.2), about 0.96.
        if (magnitude <= (T) 0.95L)
            return y;
        // Held below 1, where single precision would round the curve up to it.
        const auto clipped = (T) 0.95L + (T) 0.05L * std::tanh ((T) 4 * (magnitude - (T) 0.95L));
        return std::copysign (std::min (clipped, (T) 0.99999994f), y);
    }

    Values values = defaultValues();
    double fs = 44100.0, hostBpm = 120.0;
    int maxBlockSize = 512, maxDelaySamples = 0;

    juce::dsp::Oversampling<T> oversampling { 2, 1, juce::dsp::Oversampling<T>::filterHalfBandPolyphaseIIR, false,
                                              true };
    // Linear interpolation is needed because a gliding delay time falls between whole samples.
    juce::dsp::DelayLine<T, juce::dsp::DelayLineInterpolationTypes::Linear> tapeDelayLine, preDelayLine;
    BasicLiteralFdnReverb<T> reverb;
    juce::dsp::StateVariableTPTFilter<T> lowCutFilter, highCutFilter;
    juce::AudioBuffer<T> wetBuffer, drivenBuffer, delayWetBuffer, sendBuffer;

    // The feedback filters and DC blockers keep separate state for each channel; the side signal
    // is a single one and needs one filter.
    LiteralOnePole<T> fbLowTrack[2], fbTopCut[2], sideLowTrack;
    LiteralDcBlocker<T> dcBlock[2];
    T duckEnvelope = 0, duckAttackCoeff = 0, duckReleaseCoeff = 0, reduction = 0;

    Ramp wetSmoothed, delayMixSmoothed, driveSmoothed, delayTimeSmoothed, feedbackSmoothed, widthSmoothed,
        preDelaySmoothed, pingPongSmoothed, delayReturnSmoothed, serialSendSmoothed, dryGainSmoothed;

    float lastSize = -1.0f, lastDamp = -1.0f, lastLowCut = -1.0f, lastHighCut = -1.0f;
};
