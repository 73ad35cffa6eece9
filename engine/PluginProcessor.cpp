#include "engine/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "engine/ChainPasses.h"
#include "engine/DriveShaper.h"
#include "state/PresetSession.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace
{
constexpr float idleOutputThreshold = 0.001f;
constexpr float silenceThreshold = 1.0e-5f;
// 120 dB above full scale: far above any real signal, far below where the wet chain overflows.
constexpr float wetInputLimit = 1.0e6f;
// Frames whose ramp values are worked out ahead of a per-sample loop.
constexpr int rampChunk = ChainPasses::chunkFrames;

float sanitise (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

float floatOf (std::uint32_t bits) noexcept
{
    float x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

// The input's peak over its first numChannels channels, in the same scan that finds non-finite
// samples: a host glitch must not poison the delay line, the reverb and the filters for good, so
// those become zeros first.
float sanitisedPeakOf (juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    if (buffer.hasBeenCleared())
        return 0.0f;

    const auto finiteLimit = bitsOf (std::numeric_limits<float>::max());
    const auto n = buffer.getNumSamples();
    const auto total = buffer.getNumChannels();
    std::uint32_t largest = 0;
    // Two channels a scan.
    for (int first = 0; first < total; first += 2)
    {
        const auto count = juce::jmin (2, total - first);
        std::uint32_t bits[2];
        ChainPasses::largestMagnitudes (buffer.getArrayOfReadPointers() + first, count, n, bits);
        for (int c = 0; c < count; ++c)
        {
            if (bits[c] > finiteLimit)
            {
                auto* samples = buffer.getWritePointer (first + c);
                for (int i = 0; i < n; ++i)
                    samples[i] = sanitise (samples[i]);
                const float* sanitised = samples;
                ChainPasses::largestMagnitudes (&sanitised, 1, n, bits + c);
            }
            if (first + c < numChannels)
                largest = std::max (largest, bits[c]);
        }
    }
    return floatOf (largest);
}

// Zeroes a work buffer and leaves it marked as holding samples: the passes write it through
// pointers taken in prepareToPlay, and the next clear must not take it for still clear.
void clearWorkBuffer (juce::AudioBuffer<float>& buffer) noexcept
{
    buffer.clear();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::ignoreUnused (buffer.getWritePointer (ch));
}

// A buffer's channel 0 and, in stereo, channel 1 (in mono channel 0 again), as the chain passes
// take them: to write (which marks the buffer as holding samples) or to read.
template <bool stereo>
void channelPair (juce::AudioBuffer<float>& buffer, float* (&pair)[2]) noexcept
{
    pair[0] = buffer.getWritePointer (0);
    pair[1] = buffer.getWritePointer (stereo ? 1 : 0);
}

template <bool stereo>
void channelPair (const juce::AudioBuffer<float>& buffer, const float* (&pair)[2]) noexcept
{
    pair[0] = buffer.getReadPointer (0);
    pair[1] = buffer.getReadPointer (stereo ? 1 : 0);
}

float peakOf (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto range = buffer.findMinMax (ch, 0, numSamples);
        peak = juce::jmax (peak, std::abs (range.getStart()), std::abs (range.getEnd()));
    }
    return peak;
}

std::atomic<float>* rawParameter (juce::AudioProcessorValueTreeState& state, VozizParameters::Index index)
{
    auto* value = state.getRawParameterValue (VozizParameters::table[(size_t) index].id);
    jassert (value != nullptr);
    return value;
}
} // namespace

QuorvaneSpaceAudioProcessor::QuorvaneSpaceAudioProcessor() :
    AudioProcessor (BusesProperties()
                        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    apvts (*this, nullptr, "PARAMS", VozizParameters::createParameterLayout())
{
    using namespace VozizParameters;
    wetParam = rawParameter (apvts, Index::wet);
    driveParam = rawParameter (apvts, Index::drive);
    widthParam = rawParameter (apvts, Index::width);
    delaySyncParam = rawParameter (apvts, Index::delaySync);
    delayFeedbackParam = rawParameter (apvts, Index::delayFeedback);
    delayMixParam = rawParameter (apvts, Index::delayMix);
    lowCutParam = rawParameter (apvts, Index::lowcut);
    highCutParam = rawParameter (apvts, Index::highcut);
    sizeParam = rawParameter (apvts, Index::size);
    dampParam = rawParameter (apvts, Index::damp);
    routingParam = rawParameter (apvts, Index::routing);
    pingPongParam = rawParameter (apvts, Index::pingPong);
    preDelayParam = rawParameter (apvts, Index::preDelay);
    duckingParam = rawParameter (apvts, Index::ducking);
    killDryParam = rawParameter (apvts, Index::killDry);
    presetSession = std::make_unique<PresetSession> (*this);
}

QuorvaneSpaceAudioProcessor::~QuorvaneSpaceAudioProcessor() = default;

bool QuorvaneSpaceAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    if (output != layouts.getMainInputChannelSet())
        return false;
    return output == juce::AudioChannelSet::stereo() || output == juce::AudioChannelSet::mono();
}

juce::AudioProcessorEditor* QuorvaneSpaceAudioProcessor::createEditor()
{
    return new QuorvaneSpaceAudioProcessorEditor (*this);
}

void QuorvaneSpaceAudioProcessor::readHostTempo()
{
    double bpm = 120.0;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto tempo = position->getBpm())
                bpm = *tempo;

    hostBpm = bpm > 1.0 ? bpm : 120.0;
}

float QuorvaneSpaceAudioProcessor::currentDelayTimeTarget() noexcept
{
    const auto sync = delaySyncParam->load();
    const auto rate = currentSampleRate.load();
    if (!(sync == lastDelayTime.sync && hostBpm == lastDelayTime.bpm && rate == lastDelayTime.rate &&
          maxDelaySamples == lastDelayTime.maxSamples))
        lastDelayTime = { sync, hostBpm, rate, maxDelaySamples,
                          VozizParameters::delayTimeInSamples (sync, hostBpm, rate, maxDelaySamples) };
    return lastDelayTime.samples;
}

void QuorvaneSpaceAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    currentSampleRate.store (fs);
    maxBlockSize = juce::jmax (1, samplesPerBlock);
    maxDelaySamples = (int) std::ceil (20.0 * fs);

    tapeDelayLine.setMaximumDelayInSamples (maxDelaySamples);
    tapeDelayLine.prepare (2);

    for (auto* buffer : { &wetBuffer, &drivenBuffer, &delayWetBuffer, &reverbSendBuffer })
        buffer->setSize (2, maxBlockSize);

    preDelayLine.setMaximumDelayInSamples ((int) std::ceil (fs * 0.25) + 4);
    preDelayLine.prepare (2);

    oversampling.prepare (maxBlockSize);

    lowCutFilter.prepare (fs);
    lowCutFilter.setType (StateVariableFilter::Type::highpass);
    highCutFilter.prepare (fs);
    highCutFilter.setType (StateVariableFilter::Type::lowpass);

    for (int ch = 0; ch < 2; ++ch)
    {
        fbLowTrack[ch].setCutoff (110.0f, fs);
        fbTopCut[ch].setCutoff (5500.0f, fs);
        const auto rateForBlocker = (float) (fs > 1.0 ? fs : 44100.0);
        dcBlock[ch].r = std::exp (-2.0f * juce::MathConstants<float>::pi * 10.0f / rateForBlocker);
    }
    sideLowTrack.setCutoff (120.0f, fs);
    duckAttackCoeff = (float) (1.0 - std::exp (-1.0 / (0.005 * fs)));
    duckReleaseCoeff = (float) (1.0 - std::exp (-1.0 / (0.14 * fs)));

    reverb.prepare (fs);

    // Lines, filters, the reverb, the envelope and the work buffers all start empty. This also
    // clears the small filters' states, which an earlier session would otherwise leak into the
    // first block as a stale transient.
    resetDspState();

    resetRamps();

    silentBlockLimit = (int) std::ceil (2.0 * fs / maxBlockSize);
    silentBlockCount = 0;
    idle.store (false, std::memory_order_relaxed);

    preDelayLine.setDelay (0.0f);
    tapeDelayLine.setDelay (delayTimeSmoothed.getCurrentValue());

    inputScopeFifo.discardAll();
    outputScopeFifo.discardAll();

    lastSize = -1.0f;
    lastDamp = -1.0f;
    // The filters' limit below Nyquist moves with the rate, so they are retuned as well.
    lastLowCut = -1.0f;
    lastHighCut = -1.0f;
    updateInputsValid = false;

    updateParameters();
    readHostTempo();
    setLatencySamples (0);

    preparePassChunk<false>();
    preparePassChunk<true>();
    outputState.attack = duckAttackCoeff;
    outputState.release = duckReleaseCoeff;
}

// What the two chunk passes read and write stays where it is from here on: the work buffers'
// channels and the ramps' values.
template <bool stereo>
void QuorvaneSpaceAudioProcessor::preparePassChunk() noexcept
{
    auto& tape = tapeChunks[stereo ? 1 : 0];
    channelPair<stereo> (std::as_const (drivenBuffer), tape.driven);
    channelPair<stereo> (delayWetBuffer, tape.delayOut);
    channelPair<stereo> (wetBuffer, tape.send);
    channelPair<stereo> (reverbSendBuffer, tape.keptSend);
    tape.mixes = delayMixValues.held();
    tape.feedbacks = feedbackValues.held();
    tape.pingPongs = pingPongValues.held();
    tape.times = delayTimeValues.held();
    tape.sends = serialSendValues.held();
    tape.preDelays = preDelayValues.held();
    tape.loudThreshold = idleOutputThreshold;

    auto& output = outputChunks[stereo ? 1 : 0];
    channelPair<stereo> (std::as_const (wetBuffer), output.reverb);
    channelPair<stereo> (std::as_const (reverbSendBuffer), output.send);
    channelPair<stereo> (std::as_const (delayWetBuffer), output.delay);
    output.returns = delayReturnValues.held();
    output.widths = stereo ? widthValues.held() : nullptr;
    output.wets = wetValues.held();
    output.drys = dryGainValues.held();
}

// Every ramp with its length and the value its parameter maps to: the one place both the reset
// in prepareToPlay and the per-block update take them from.
template <typename Visit>
void QuorvaneSpaceAudioProcessor::forEachRamp (Visit&& visit)
{
    const auto parallel = routingParam->load() > 0.5f;
    visit (wetSmoothed, 0.02, wetParam->load());
    visit (delayMixSmoothed, 0.02, delayMixParam->load());
    visit (driveSmoothed, 0.02, driveParam->load());
    visit (delayTimeSmoothed, 0.04, currentDelayTimeTarget());
    visit (feedbackSmoothed, 0.02, juce::jlimit (0.0f, 0.9f, delayFeedbackParam->load()));
    visit (widthSmoothed, 0.02, widthParam->load());
    visit (preDelaySmoothed, 0.025, juce::jlimit (0.0f, 150.0f, preDelayParam->load()));
    visit (pingPongSmoothed, 0.02, pingPongParam->load() > 0.5f ? 1.0f : 0.0f);
    visit (delayReturnSmoothed, 0.02, parallel ? 0.75f : 1.0f);
    visit (serialSendSmoothed, 0.02, parallel ? 0.0f : 1.0f);
    visit (dryGainSmoothed, 0.02, killDryParam->load() > 0.5f ? 0.0f : 1.0f);
}

template <typename Map>
void QuorvaneSpaceAudioProcessor::RampChunk::next (Ramp& ramp, int count, Map&& map) noexcept
{
    if (ramp.isSmoothing())
    {
        holding = false;
        for (int i = 0; i < count; ++i)
            values[i] = map (ramp.getNextValue());
        return;
    }

    const auto target = ramp.getTargetValue();
    if (!holding || bitsOf (target) != heldBits)
    {
        std::fill (std::begin (values), std::end (values), map (target));
        heldBits = bitsOf (target);
        holding = true;
    }
}

void QuorvaneSpaceAudioProcessor::RampChunk::next (Ramp& ramp, int count) noexcept
{
    next (ramp, count, [] (float x) { return x; });
}

void QuorvaneSpaceAudioProcessor::resetRamps()
{
    // The pre-delay's values in samples follow the rate as well.
    for (auto* values : rampChunks())
        values->forget();
    rampsHeld = false;

    const auto fs = currentSampleRate.load();
    forEachRamp (
        [fs] (Ramp& ramp, double seconds, float value)
        {
            ramp.reset (fs, seconds);
            ramp.setCurrentAndTargetValue (value);
        });
}

void QuorvaneSpaceAudioProcessor::releaseResources()
{
    resetDspState();
}

void QuorvaneSpaceAudioProcessor::resetDspState (bool deferLargeClears)
{
    tapeDelayLine.startReset();
    preDelayLine.startReset();
    reverb.startReset();
    clearingPending = true;
    if (!deferLargeClears)
        finishClearing();

    oversampling.reset();
    lowCutFilter.reset();
    highCutFilter.reset();

    for (int ch = 0; ch < 2; ++ch)
    {
        fbLowTrack[ch].z = 0.0f;
        fbTopCut[ch].z = 0.0f;
        dcBlock[ch].x1 = 0.0f;
        dcBlock[ch].y1 = 0.0f;
    }
    sideLowTrack.z = 0.0f;
    duckEnvelope = 0.0f;
    duckingGainReductionDb.store (0.0f, std::memory_order_relaxed);
    samplesSinceLoudTapeWrite = emptyTapeLine;

    for (auto* buffer : { &wetBuffer, &drivenBuffer, &delayWetBuffer, &reverbSendBuffer })
        clearWorkBuffer (*buffer);
}

// The 20 s tape line alone is 7.7 MB at 48 kHz and 61 MB at 384 kHz: cleared in one block it
// would overrun that block's time. An idle block clears at most this many samples per frame (and
// never fewer than the floor, for the shortest blocks), about what a processed frame costs, so
// the whole clear takes about a third of a second at any rate.
constexpr std::size_t clearedSamplesPerFrame = 128;
constexpr std::size_t clearedSamplesFloor = 16384;

void QuorvaneSpaceAudioProcessor::continueClearing (int numSamples) noexcept
{
    const auto budget = std::max (clearedSamplesFloor, clearedSamplesPerFrame * (std::size_t) numSamples);
    // The tape line first, then the pre-delay and the reverb's lines.
    if (tapeDelayLine.clearSome (budget) && preDelayLine.clearSome (budget))
        reverb.clearSome (budget);
}

void QuorvaneSpaceAudioProcessor::finishClearing() noexcept
{
    tapeDelayLine.finishClearing();
    preDelayLine.finishClearing();
    reverb.finishClearing();
    clearingPending = false;
}

// The filters go unstable at or above Nyquist: at rates below 40 kHz the default 20 kHz high cut
// would turn the whole output, dry included, into non-finite samples. Same limit as the one-poles.
float QuorvaneSpaceAudioProcessor::belowNyquist (float cutoffHz) const noexcept
{
    return juce::jmin (cutoffHz, (float) (0.49 * currentSampleRate.load (std::memory_order_relaxed)));
}

void QuorvaneSpaceAudioProcessor::updateParameters()
{
    // Everything below follows from these alone: while none of them moves there is nothing to do.
    const float values[] { sizeParam->load(),    dampParam->load(),      lowCutParam->load(),
                           highCutParam->load(), wetParam->load(),       delayMixParam->load(),
                           driveParam->load(),   delaySyncParam->load(), delayFeedbackParam->load(),
                           widthParam->load(),   preDelayParam->load(),  pingPongParam->load(),
                           routingParam->load(), killDryParam->load() };
    const double rates[] { hostBpm, currentSampleRate.load (std::memory_order_relaxed) };
    static_assert (sizeof (values) + sizeof (rates) + sizeof (maxDelaySamples) == sizeof (updateInputs));
    UpdateInputs inputs;
    std::memcpy (inputs.data(), values, sizeof (values));
    std::memcpy (inputs.data() + std::size (values), rates, sizeof (rates));
    std::memcpy (inputs.data() + inputs.size() - 1, &maxDelaySamples, sizeof (maxDelaySamples));
    std::uint32_t moved = updateInputsValid ? 0u : 1u;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        moved |= inputs[i] ^ updateInputs[i];
    if (moved == 0)
        return;
    updateInputs = inputs;
    updateInputsValid = true;

    const auto size = sizeParam->load();
    const auto damp = dampParam->load();
    if (std::abs (size - lastSize) > 1.0e-6f || std::abs (damp - lastDamp) > 1.0e-6f)
    {
        if (reverb.isPrepared())
            reverb.setSizeAndDamping (size, damp);
        lastSize = size;
        lastDamp = damp;
    }

    const auto lowCut = juce::jlimit (20.0f, 1000.0f, lowCutParam->load());
    if (std::abs (lowCut - lastLowCut) > 1.0e-6f)
    {
        lowCutFilter.setCutoffFrequency (belowNyquist (lowCut));
        lowCutFilter.setResonance (0.707f);
        lastLowCut = lowCut;
    }

    const auto highCut = juce::jlimit (1000.0f, 20000.0f, highCutParam->load());
    if (std::abs (highCut - lastHighCut) > 1.0e-6f)
    {
        highCutFilter.setCutoffFrequency (belowNyquist (highCut));
        highCutFilter.setResonance (0.707f);
        lastHighCut = highCut;
    }

    forEachRamp (
        [this] (Ramp& ramp, double, float value)
        {
            // As setTargetValue itself decides; a new target may start a ramp.
            if (value != ramp.getTargetValue())
            {
                ramp.setTargetValue (value);
                rampsHeld = false;
            }
            // A NaN target restarts its ramp on every block, as setTargetValue has it: the next
            // block must not skip the update.
            if (std::isnan (value))
                updateInputsValid = false;
        });
}

void QuorvaneSpaceAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto prepared = wetBuffer.getNumSamples();

    // Not prepared yet: nothing to process with.
    if (prepared == 0)
        return;

    if (numSamples <= prepared)
    {
        processChunk (buffer);
        return;
    }

    // A host may deliver more than it announced (offline bounces do): process it in pieces.
    const auto numChannels = buffer.getNumChannels();
    float* channels[2] {};
    for (int start = 0; start < numSamples; start += prepared)
    {
        const auto length = juce::jmin (prepared, numSamples - start);
        for (int ch = 0; ch < juce::jmin (numChannels, 2); ++ch)
            channels[ch] = buffer.getWritePointer (ch, start);
        juce::AudioBuffer<float> chunk (channels, juce::jmin (numChannels, 2), length);
        processChunk (chunk);
    }
}

void QuorvaneSpaceAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    const auto ch = juce::jmin (buffer.getNumChannels(), 2);

    const auto inputPeak = sanitisedPeakOf (buffer, ch);

    readHostTempo();
    updateParameters();

    const auto inputSilent = buffer.hasBeenCleared() || ch == 0 || inputPeak < silenceThreshold;
    if (inputSilent)
    {
        ++silentBlockCount;
    }
    else
    {
        silentBlockCount = 0;
        idle.store (false, std::memory_order_relaxed);
    }

    inputScopeFifo.write (buffer);

    if (isIdle())
    {
        continueClearing (n);
        buffer.clear();
        outputScopeFifo.write (buffer);
        return;
    }

    // Sound came back before the idle blocks had cleared everything: the rest goes now.
    if (clearingPending)
        finishClearing();

    if (ch > 0 && n > 0)
    {
        const auto stereo = ch == 2;
        applyInputAndLowCut (buffer, ch, n);
        applyDrive (ch, n);

        if (stereo)
            applyTapeDelaySendAndPreDelay<true> (n);
        else
            applyTapeDelaySendAndPreDelay<false> (n);

        auto* left = wetBuffer.getWritePointer (0);
        reverb.processStereo (left, stereo ? wetBuffer.getWritePointer (1) : left, n);

        if (stereo)
            applyWetSumAndOutput<true> (buffer, n);
        else
            applyWetSumAndOutput<false> (buffer, n);
    }

    outputScopeFifo.write (buffer);

    // Once every ramp has come to rest with its values filled, the next blocks take those as
    // they are, until a target moves.
    if (!rampsHeld)
    {
        const auto chunks = rampChunks();
        rampsHeld = std::all_of (chunks.begin(), chunks.end(), [] (const RampChunk* c) { return c->isHolding(); });
    }

    const auto tapeStillSounding =
        (double) samplesSinceLoudTapeWrite <=
        (double) juce::jmax (delayTimeSmoothed.getCurrentValue(), delayTimeSmoothed.getTargetValue()) + 1.0;
    if (inputSilent && silentBlockCount >= silentBlockLimit && !tapeStillSounding &&
        (buffer.hasBeenCleared() || ch == 0 || peakOf (buffer, ch, n) < idleOutputThreshold))
    {
        idle.store (true, std::memory_order_relaxed);
        resetDspState (true);
        inputScopeFifo.discardAll();
        outputScopeFifo.discardAll();
        silentBlockCount = 0;
        buffer.clear();
    }
}

void QuorvaneSpaceAudioProcessor::applyInputAndLowCut (const juce::AudioBuffer<float>& buffer, int numChannels,
                                                       int numSamples) noexcept
{
    const float* in[] { buffer.getReadPointer (0), buffer.getReadPointer (numChannels - 1) };
    float* out[] { wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1) };
    // The wet chain's input is held within +-wetInputLimit, so that no finite input can overflow
    // the filters' states (alternating samples near the largest float would, and every later
    // block, dry included, would come out silent).
    ChainPasses::inputAndLowCut (in, out, numChannels, numSamples, wetInputLimit, lowCutFilter);
}

void QuorvaneSpaceAudioProcessor::applyDrive (int numChannels, int numSamples) noexcept
{
    if (driveSmoothed.isSmoothing())
        driveSmoothed.skip (numSamples);

    const auto drive = driveSmoothed.getCurrentValue();
    std::uint32_t bits;
    std::memcpy (&bits, &drive, sizeof (bits));
    if (bits != driveCurveBits)
    {
        driveCurve = DriveCurve::forDrive (drive);
        driveCurveBits = bits;
    }
    const auto& curve = driveCurve;

    // Up, curve, down and the DC blockers in one pass, straight into drivenBuffer: the send
    // overwrites wetBuffer next. Both always have two channels, so their own pointer arrays serve.
    oversampling.processAndBlockDc (wetBuffer.getArrayOfReadPointers(), drivenBuffer.getArrayOfWritePointers(),
                                    numChannels, numSamples, curve, dcBlock);
}

// Tape delay into delayWetBuffer, the reverb send and its pre-delay into wetBuffer (kept in
// reverbSendBuffer as well). While the ramps hold still one call takes the whole block; otherwise
// the ramps are worked out ahead chunk by chunk.
template <bool stereo>
void QuorvaneSpaceAudioProcessor::applyTapeDelaySendAndPreDelay (int numSamples) noexcept
{
    auto& chunk = tapeChunks[stereo ? 1 : 0];
    chunk.width = juce::jlimit (0.0f, 1.0f, widthParam->load (std::memory_order_relaxed));

    int lastLoudWrite = -1;
    if (rampsHeld)
    {
        chunk.steadyTime = chunk.steadyPreDelay = true;
        chunk.start = 0;
        chunk.length = numSamples;
        lastLoudWrite = ChainPasses::tapeDelaySendAndPreDelay (chunk, tapeState, stereo);
    }
    else
    {
        const auto fs = currentSampleRate.load (std::memory_order_relaxed);
        const auto maxPreDelay = (float) (0.25 * fs);
        const auto preDelayInSamples = [fs, maxPreDelay] (float ms)
        { return juce::jlimit (0.0f, maxPreDelay, (float) (0.001 * (double) ms * fs)); };

        for (int start = 0; start < numSamples; start += rampChunk)
        {
            const auto length = juce::jmin (rampChunk, numSamples - start);
            chunk.steadyTime = !delayTimeSmoothed.isSmoothing();
            chunk.steadyPreDelay = !preDelaySmoothed.isSmoothing();
            // The values land where the chunk already points.
            delayMixValues.next (delayMixSmoothed, length);
            feedbackValues.next (feedbackSmoothed, length);
            pingPongValues.next (pingPongSmoothed, length);
            delayTimeValues.next (delayTimeSmoothed, length);
            serialSendValues.next (serialSendSmoothed, length);
            preDelayValues.next (preDelaySmoothed, length, preDelayInSamples);
            chunk.start = start;
            chunk.length = length;
            const auto lastLoud = ChainPasses::tapeDelaySendAndPreDelay (chunk, tapeState, stereo);
            if (lastLoud >= 0)
                lastLoudWrite = lastLoud;
        }
    }

    samplesSinceLoudTapeWrite = lastLoudWrite >= 0 ? numSamples - 1 - lastLoudWrite
                                                   : juce::jmin (emptyTapeLine, samplesSinceLoudTapeWrite + numSamples);
}

// The reverb's wet part plus the delay return, width, high cut and the output stage, into the
// host's buffer, chunk by chunk, with the ramps worked out ahead unless they rest.
template <bool stereo>
void QuorvaneSpaceAudioProcessor::applyWetSumAndOutput (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const auto du = duckingParam->load (std::memory_order_relaxed);
    const auto depth = du < 0.0f ? 0.0f : -18.0f * juce::jmin (du, 1.0f);
    // The gain range moves only with the parameter: no power function per block.
    if (!(depth == duckDepth))
    {
        duckDepth = depth;
        duckRange = std::pow (10.0f, depth / 20.0f) - 1.0f;
    }
    outputState.depth = depth;
    outputState.range = duckRange;
    outputState.reduction = 0.0f;

    auto& chunk = outputChunks[stereo ? 1 : 0];
    channelPair<stereo> (buffer, chunk.out);
    for (int start = 0; start < numSamples; start += rampChunk)
    {
        const auto length = juce::jmin (rampChunk, numSamples - start);
        if (!rampsHeld)
        {
            // The values land where the chunk already points.
            delayReturnValues.next (delayReturnSmoothed, length);
            if (stereo)
                widthValues.next (widthSmoothed, length);
            wetValues.next (wetSmoothed, length);
            dryGainValues.next (dryGainSmoothed, length);
        }
        chunk.start = start;
        chunk.length = length;
        ChainPasses::wetSumAndOutput (chunk, outputState, stereo);
    }

    duckingGainReductionDb.store (outputState.reduction, std::memory_order_relaxed);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorvaneSpaceAudioProcessor();
}
