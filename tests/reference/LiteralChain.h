/*
 * Renders audio through a low cut, drive, tape delay, send, reverb, wet bus and output stage, to
 * serve as a reference. prepare() has to come first: it sizes every buffer and sets the ramps, and
 * process() neither checks nor grows them. Each process() call takes over the current values,
 * writes the ramps out as one value per frame, then passes the block through the stages by way of
 * four shared scratch buffers. The result replaces the input in the caller's channels.
 */
#pragma once

// The whole wet chain and output stage as plain per-sample code on the framework's classes, in
// any sample type: LiteralChain<float> is the literal single-precision form of the processor's
// stages (LiteralStages.h, one literal form a stage, in the processor's order),
// LiteralChain<double> the same equations in double precision. It models one
// prepared processor fed blocks of at most the prepared size; the idle mode and the non-finite
// input check are left out, so renders keep their silences under two seconds and their input
// finite.

#include "LiteralFdnReverb.h"
#include "LiteralStages.h"
#include "engine/Parameters.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// Parameters stay float whatever T is, as the processor holds them, and are widened on use.
// Constants written with an L suffix are rounded once, straight to T, so the double form does not
// inherit float rounding.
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
    // A tempo of 1 or less, zero included, falls back to 120, which also keeps the beat length
    // from dividing by zero.
    void setTempo (double bpm) { hostBpm = bpm > 1.0 ? bpm : 120.0; }

    // May be called again for a new rate or size. The rate and the delay limit are set first,
    // because the ramp values and cut-offs further down are worked out from them.
    void prepare (double sampleRate, int samplesPerBlock)
    {
        fs = sampleRate > 0.0 ? sampleRate : 44100.0;
        maxBlockSize = std::max (1, samplesPerBlock);
        // Twenty seconds, 960000 samples at 48 kHz: the ceiling for delayTimeInSamples().
        maxDelaySamples = (int) std::ceil (20.0 * fs);
        const juce::dsp::ProcessSpec spec { fs, (juce::uint32) maxBlockSize, 2 };

        for (auto* buffer : { &wetBuffer, &drivenBuffer, &delayWetBuffer, &sendBuffer })
        {
            // Two channels even for mono, since the channel count is known only when process() is
            // called.
            buffer->setSize (2, maxBlockSize);
            buffer->clear();
        }
        frames.resize ((size_t) maxBlockSize);
        for (auto* perFrame : { &sends, &preDelays, &returns, &widths, &wets, &drys })
            perFrame->resize ((size_t) maxBlockSize);

        lowCutFilter.prepare (spec);
        lowCutFilter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        lowCutFilter.reset();
        driveStage.prepare (fs, maxBlockSize);
        tapeDelay.prepare (fs, maxBlockSize);
        send.prepare (fs, maxBlockSize);
        reverb.prepare (fs);
        reverb.reset();
        wetBus.prepare (fs, maxBlockSize);
        output.prepare (fs);

        // Each ramp gets its length and then jumps to its present value, so a render starts on its
        // settings rather than gliding towards them.
        forEachRamp (
            [this] (Ramp& ramp, double seconds, T value)
            {
                ramp.reset (fs, seconds);
                ramp.setCurrentAndTargetValue (value);
            });

        tapeDelay.line.setDelay (delayTimeSmoothed.getCurrentValue());
        // No clamped cut-off can equal -1, so the update below sets both filters again. That is
        // needed even with unchanged values, as the limit in belowNyquist() moves with the rate.
        lastSize = lastDamp = lastLowCut = lastHighCut = -1.0f;
        updateParameters();
    }

    // One block in place, of one or two channels and at most the prepared size.
    void process (T* const* channels, int numChannels, int numSamples) noexcept
    {
        const auto n = numSamples;
        const auto stereo = numChannels == 2;
        const auto ch = stereo ? 2 : 1;
        // Ahead of the early return, so that an empty block still takes over new values while the
        // ramps stand still.
        updateParameters();
        if (numChannels == 0 || n == 0)
            return;

        // Every stage's ramped values for the block, frame by frame.
        driveSmoothed.skip (n);
        // A quarter of a second, 12000 samples at 48 kHz. The parameter itself is held to 150 ms,
        // or 7200 samples, so this bound leaves room to spare.
        const auto maxPreDelay = (T) (0.25 * fs);
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            // The order has to match the fields of Frame, as the values are assigned by position.
            // Each ramp moves on by one step per frame.
            frames[i] = { delayMixSmoothed.getNextValue(), feedbackSmoothed.getNextValue(),
                          pingPongSmoothed.getNextValue(), delayTimeSmoothed.getNextValue(),
                          wowSmoothed.getNextValue(),      flutterSmoothed.getNextValue() };
            sends[i] = serialSendSmoothed.getNextValue();
            // Milliseconds to samples, in double before the cast to T: 20 ms at 48 kHz gives 960.
            preDelays[i] = std::clamp ((T) (0.001 * (double) preDelaySmoothed.getNextValue() * fs), (T) 0, maxPreDelay);
            returns[i] = delayReturnSmoothed.getNextValue();
            // In mono the width ramp does not advance and `widths` keeps what it held before.
            if (stereo)
                widths[i] = widthSmoothed.getNextValue();
            wets[i] = wetSmoothed.getNextValue();
            drys[i] = dryGainSmoothed.getNextValue();
        }

        const auto wet = pairOf (wetBuffer, stereo);
        const auto driven = pairOf (drivenBuffer, stereo);
        const auto delay = pairOf (delayWetBuffer, stereo);
        const auto kept = pairOf (sendBuffer, stereo);
        // In mono both entries are the same channel, so channels[1] is never read.
        T* io[] { channels[0], channels[stereo ? 1 : 0] };

        // The order of the calls is fixed: each stage works on buffers handed to the ones before
        // it, and `wet` is used again along the way.
        LiteralStages::inputAndLowCut (io, wet.data(), ch, n, lowCutFilter);
        // Drive gets one value for the whole block, the ramp's position after all n samples,
        // because it was skipped forward above.
        driveStage.process (wet.data(), driven.data(), ch, n, driveSmoothed.getCurrentValue());
        // The width goes in here as the plain parameter, not its ramp; the ramped widths go to the
        // wet bus.
        tapeDelay.process (driven.data(), delay.data(), ch, n, frames.data(), (T) values[VozizParameters::width]);
        send.process (driven.data(), delay.data(), wet.data(), kept.data(), ch, n, sends.data(), preDelays.data());
        // In mono both arguments point to the same channel.
        reverb.processStereo (wet[0], wet[1], n);
        wetBus.process (wet.data(), kept.data(), delay.data(), wet.data(), ch, n, returns.data(), widths.data());
        output.process (io, wet.data(), ch, n, wets.data(), drys.data(), (T) values[VozizParameters::ducking]);
    }

    T getDuckingGainReductionDb() const noexcept { return output.reduction; }

private:
    using Ramp = juce::SmoothedValue<T, juce::ValueSmoothingTypes::Linear>;

    // The one list of ramps with their times in seconds and their targets. prepare() uses it to
    // set lengths and jump, updateParameters() to set targets only, so a ramp added here is served
    // by both.
    template <typename Visit>
    void forEachRamp (Visit&& visit)
    {
        using namespace VozizParameters;
        // Serial routing gives the send and the delay return a gain of 1; parallel closes the
        // serial send and returns the delay at 0.75.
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
        visit (wowSmoothed, 0.05, (T) values[VozizParameters::wow]);
        visit (flutterSmoothed, 0.05, (T) values[VozizParameters::flutter]);
    }

    // Length of the chosen note in samples, the fractions being parts of a whole note of four
    // beats. At 120 bpm, index 4 and 48 kHz: 60 / 120 * 4 * 0.25 * 48000 = 24000.
    T delayTimeInSamples() const
    {
        constexpr double noteFractions[] { 0.015625, 0.03125, 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };
        const auto index = std::clamp ((int) std::nearbyint (values[VozizParameters::delaySync]), 0, 8);
        const auto samples = 60.0 / hostBpm * 4.0 * noteFractions[index] * fs;
        // Slow tempos reach the ceiling: index 8 at 40 bpm asks for 24 s and gets 959998 samples
        // at 48 kHz. The inner max keeps the upper bound from falling below the lower one, which
        // std::clamp does not allow.
        return (T) std::clamp (samples, 1.0, std::max (1.0, (double) maxDelaySamples - 2.0));
    }

    // The filters go unstable at Nyquist: every cut-off stays below 0.49 of the rate.
    T belowNyquist (float cutoffHz) const noexcept { return std::min ((T) cutoffHz, (T) (0.49 * fs)); }

    void updateParameters()
    {
        using namespace VozizParameters;
        const auto size = values[VozizParameters::size], damp = values[VozizParameters::damp];
        // The reverb is set again only when a value has really moved. Both are passed together, so
        // a change in either renews both.
        if (std::abs (size - lastSize) > 1.0e-6f || std::abs (damp - lastDamp) > 1.0e-6f)
        {
            reverb.setSizeAndDamping (size, damp);
            lastSize = size;
            lastDamp = damp;
        }

        const auto lowCut = std::clamp (values[lowcut], 20.0f, 1000.0f);
        if (std::abs (lowCut - lastLowCut) > 1.0e-6f)
        {
            // The remembered value is the one before the Nyquist limit, so the comparison does not
            // depend on the rate. At 22050 Hz a 20 kHz high cut ends up at 10804.5 Hz.
            lowCutFilter.setCutoffFrequency (belowNyquist (lowCut));
            lowCutFilter.setResonance ((T) 0.707L);
            lastLowCut = lowCut;
        }

        const auto highCut = std::clamp (values[highcut], 1000.0f, 20000.0f);
        if (std::abs (highCut - lastHighCut) > 1.0e-6f)
        {
            wetBus.highCut.setCutoffFrequency (belowNyquist (highCut));
            wetBus.highCut.setResonance ((T) 0.707L);
            lastHighCut = highCut;
        }

        // Runs for every block. An unchanged target leaves a ramp under way alone; a new one
        // starts from the present value and takes the full time, 960 samples for 0.02 s at 48 kHz.
        forEachRamp ([] (Ramp& ramp, double, T value) { ramp.setTargetValue (value); });
    }

    // A buffer's channel 0 and channel 1 (channel 0 again in mono).
    static std::array<T*, 2> pairOf (juce::AudioBuffer<T>& buffer, bool stereo) noexcept
    {
        return { buffer.getWritePointer (0), buffer.getWritePointer (stereo ? 1 : 0) };
    }

    // Table defaults, so a chain can be prepared without a call to setValues().
    Values values = defaultValues();
    double fs = 44100.0, hostBpm = 120.0;
    int maxBlockSize = 512, maxDelaySamples = 0;

    juce::dsp::StateVariableTPTFilter<T> lowCutFilter;
    LiteralStages::Drive<T> driveStage;
    LiteralStages::TapeDelay<T> tapeDelay;
    LiteralStages::Send<T> send;
    BasicLiteralFdnReverb<T> reverb;
    LiteralStages::WetBus<T> wetBus;
    LiteralStages::Output<T> output;
    juce::AudioBuffer<T> wetBuffer, drivenBuffer, delayWetBuffer, sendBuffer;
    std::vector<typename LiteralStages::TapeDelay<T>::Frame> frames;
    // One entry per frame, sized in prepare() so that process() need not allocate.
    std::vector<T> sends, preDelays, returns, widths, wets, drys;

    Ramp wetSmoothed, delayMixSmoothed, driveSmoothed, delayTimeSmoothed, feedbackSmoothed, widthSmoothed,
        preDelaySmoothed, pingPongSmoothed, delayReturnSmoothed, serialSendSmoothed, dryGainSmoothed, wowSmoothed,
        flutterSmoothed;

    // The settings last handed to the reverb and the two filters, compared in updateParameters().
    float lastSize = -1.0f, lastDamp = -1.0f, lastLowCut = -1.0f, lastHighCut = -1.0f;
};
