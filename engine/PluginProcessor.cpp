#include "engine/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "engine/DriveShaper.h"
#include "engine/PeakScan.h"
#include "engine/RingClear.h"
#include "state/PresetSession.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

namespace
{
constexpr float idleOutputThreshold = TapeDelayStage::loudLevel;
constexpr float silenceThreshold = 1.0e-5f;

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
        PeakScan::largestMagnitudes (buffer.getArrayOfReadPointers() + first, count, n, bits);
        for (int c = 0; c < count; ++c)
        {
            if (bits[c] > finiteLimit)
            {
                auto* samples = buffer.getWritePointer (first + c);
                for (int i = 0; i < n; ++i)
                    samples[i] = sanitise (samples[i]);
                const float* sanitised = samples;
                PeakScan::largestMagnitudes (&sanitised, 1, n, bits + c);
            }
            if (first + c < numChannels)
                largest = std::max (largest, bits[c]);
        }
    }
    return floatOf (largest);
}

// Zeroes a work buffer and leaves it marked as holding samples: the stages write it through its
// raw channel pointers, and the next clear must not take it for still clear.
void clearWorkBuffer (juce::AudioBuffer<float>& buffer) noexcept
{
    buffer.clear();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::ignoreUnused (buffer.getWritePointer (ch));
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

VozizParameters::EngineValue engineValue (juce::AudioProcessorValueTreeState& state, VozizParameters::Index index)
{
    auto* value = state.getRawParameterValue (VozizParameters::table[(size_t) index].id);
    jassert (value != nullptr);
    return { *value, index };
}
} // namespace

QuorvaneSpaceAudioProcessor::QuorvaneSpaceAudioProcessor() :
    AudioProcessor (BusesProperties()
                        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    apvts (*this, nullptr, "PARAMS", VozizParameters::createParameterLayout())
{
    for (size_t i = 0; i < engineValues.size(); ++i)
        engineValues[i] = engineValue (apvts, (VozizParameters::Index) i);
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
    std::optional<double> reported;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto tempo = position->getBpm())
                reported = *tempo;

    hostTempoReported.store (reported.has_value(), std::memory_order_relaxed);
    hostBpm = reported.has_value() && *reported > 1.0 ? *reported : manualTempo.load (std::memory_order_relaxed);
    tempoInUse.store (hostBpm, std::memory_order_relaxed);
}

void QuorvaneSpaceAudioProcessor::setManualTempo (double bpm) noexcept
{
    // As for a host's tempo, anything not above 1 BPM (NaN too) means none was set.
    manualTempo.store (bpm > 1.0 ? tempoRange.clipValue (bpm) : defaultTempo, std::memory_order_relaxed);
}

float QuorvaneSpaceAudioProcessor::currentDelayTimeTarget (const ParameterValues& values) noexcept
{
    const VozizParameters::DelayTimeSetting setting { values[VozizParameters::delayTimeMode],
                                                      values[VozizParameters::delaySync],
                                                      values[VozizParameters::delayFeel],
                                                      values[VozizParameters::delayMs] };
    const auto rate = currentSampleRate.load();
    const auto maxSamples = tapeDelay.getMaximumDelayInSamples();
    const auto& last = lastDelayTime.setting;
    if (!(setting.mode == last.mode && setting.sync == last.sync && setting.feel == last.feel &&
          setting.milliseconds == last.milliseconds && hostBpm == lastDelayTime.bpm && rate == lastDelayTime.rate &&
          maxSamples == lastDelayTime.maxSamples))
        lastDelayTime = { setting, hostBpm, rate, maxSamples,
                          VozizParameters::delayTimeInSamples (setting, hostBpm, rate, maxSamples) };
    return lastDelayTime.samples;
}

void QuorvaneSpaceAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto fs = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    currentSampleRate.store (fs);
    maxBlockSize = juce::jmax (1, samplesPerBlock);

    for (auto* buffer : { &wetBuffer, &drivenBuffer, &delayWetBuffer, &reverbSendBuffer, &dryBuffer })
        buffer->setSize (2, maxBlockSize);

    input.prepare (fs);
    drive.prepare (fs, maxBlockSize);
    tapeDelay.prepare (fs);
    send.prepare (fs);
    reverb.prepare (fs);
    wetBusAndOutput.prepare (fs);

    // Lines, filters, the reverb, the envelope and the work buffers all start empty. This also
    // clears the small filters' states, which an earlier session would otherwise leak into the
    // first block as a stale transient.
    resetDspState();

    resetRamps();

    bypassShare.reset (fs, 0.02);
    bypassShare.setCurrentAndTargetValue (engineValues[VozizParameters::bypass].load() > 0.5f ? 1.0f : 0.0f);
    bypassed = false;
    clearGate.reset (fs, 0.01);
    clearGate.setCurrentAndTargetValue (1.0f);
    clearStep = ClearStep::none;
    clearWasOn = engineValues[VozizParameters::clear].load() > 0.5f;

    silentBlockLimit = (int) std::ceil (2.0 * fs / maxBlockSize);
    silentBlockCount = 0;
    idle.store (false, std::memory_order_relaxed);

    inputScopeFifo.discardAll();
    outputScopeFifo.discardAll();

    updateInputsValid = false;
    updateParameters();
    readHostTempo();
    setLatencySamples (0);
}

void QuorvaneSpaceAudioProcessor::resetRamps()
{
    // The pre-delay's values in samples follow the rate as well.
    for (const auto& row : rampTable)
        (chainRamps.*row.values).holding = false;
    chainRamps.held = false;

    const auto fs = currentSampleRate.load();
    const auto values = readParameterValues();
    const RampInputs inputs { values, currentDelayTimeTarget (values) };
    for (size_t i = 0; i < ramps.size(); ++i)
    {
        ramps[i].reset (fs, rampTable[i].seconds);
        ramps[i].setCurrentAndTargetValue (rampTable[i].target (inputs));
    }
}

void QuorvaneSpaceAudioProcessor::setRampTargets (const ParameterValues& values)
{
    const RampInputs inputs { values, currentDelayTimeTarget (values) };
    for (size_t i = 0; i < ramps.size(); ++i)
    {
        const auto value = rampTable[i].target (inputs);
        // As setTargetValue itself decides; a new target may start a ramp.
        if (value != ramps[i].getTargetValue())
        {
            ramps[i].setTargetValue (value);
            chainRamps.held = false;
        }
        // A NaN target restarts its ramp on every block, as setTargetValue has it: the next
        // block must not skip the update.
        if (std::isnan (value))
            updateInputsValid = false;
    }
}

namespace
{
float mapped (const RampRow& row, float value, double sampleRate) noexcept
{
    return row.map != nullptr ? row.map (value, sampleRate) : value;
}

// A resting ramp's values: filled once when it comes to rest or its value moves, then kept.
void holdAt (RampValues& values, const RampRow& row, float target, double sampleRate) noexcept
{
    if (!values.holding || bitsOf (target) != values.heldBits)
    {
        std::fill (std::begin (values.at), std::end (values.at), mapped (row, target, sampleRate));
        values.heldBits = bitsOf (target);
        values.holding = true;
    }
}
} // namespace

void QuorvaneSpaceAudioProcessor::fillRamps (bool perBlock, int length) noexcept
{
    const auto fs = currentSampleRate.load (std::memory_order_relaxed);
    for (size_t i = 0; i < ramps.size(); ++i)
    {
        const auto& row = rampTable[i];
        if (row.perBlock != perBlock)
            continue;
        auto& ramp = ramps[i];
        auto& values = chainRamps.*row.values;
        if (!ramp.isSmoothing())
        {
            holdAt (values, row, ramp.getTargetValue(), fs);
            continue;
        }
        values.holding = false;
        if (perBlock)
        {
            ramp.skip (length);
            std::fill (std::begin (values.at), std::end (values.at), mapped (row, ramp.getCurrentValue(), fs));
        }
        else
        {
            for (int j = 0; j < length; ++j)
                values.at[j] = mapped (row, ramp.getNextValue(), fs);
        }
    }
}

void QuorvaneSpaceAudioProcessor::releaseResources()
{
    resetDspState();
}

void QuorvaneSpaceAudioProcessor::resetDspState (bool deferLargeClears)
{
    tapeDelay.reset (true);
    send.reset (true);
    reverb.reset (true);
    clearingPending = true;
    if (!deferLargeClears)
        finishClearing();

    input.reset();
    drive.reset();
    wetBusAndOutput.reset();
    duckingGainReductionDb.store (0.0f, std::memory_order_relaxed);

    for (auto* buffer : { &wetBuffer, &drivenBuffer, &delayWetBuffer, &reverbSendBuffer })
        clearWorkBuffer (*buffer);
}

// The 20 s tape line alone is 7.7 MB at 48 kHz and 61 MB at 384 kHz: cleared in one block it
// would overrun that block's time. A block clears at most this many samples per frame in all
// (half a kilobyte, far less than a processed frame costs, so it fits a block of any length),
// and the whole clear still takes about a third of a second at any rate. Blocks that run the
// chain meanwhile take what their reads reach out of the same piece.
constexpr std::size_t clearedSamplesPerFrame = 128;

bool QuorvaneSpaceAudioProcessor::continueClearing (int numSamples) noexcept
{
    // The tape line first, then the pre-delay and the reverb's lines.
    // True once every part is clear: a block that finds them so, one after the last piece.
    return clearFirstPending (clearedSamplesPerFrame * (std::size_t) numSamples, tapeDelay, send, reverb);
}

namespace
{
// The least and most a per-frame ramp's values reach over the next `frames` frames, as its stage
// reads them: a linear ramp's lie between where it is and where it will be.
std::pair<float, float> rampSpan (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> ramp,
                                  const RampRow& row, int frames, double sampleRate) noexcept
{
    const auto now = mapped (row, ramp.getCurrentValue(), sampleRate);
    ramp.skip (frames);
    const auto later = mapped (row, ramp.getCurrentValue(), sampleRate);
    return { std::min (now, later), std::max (now, later) };
}
} // namespace

bool QuorvaneSpaceAudioProcessor::continueClearingWhileRunning (int numSamples) noexcept
{
    const auto fs = currentSampleRate.load (std::memory_order_relaxed);
    const auto span = [this, numSamples, fs] (RampValues ChainRamps::*values)
    {
        const auto i = rampIndex (values);
        return rampSpan (ramps[i], rampTable[i], numSamples, fs);
    };
    const auto delay = span (&ChainRamps::delayTime), preDelay = span (&ChainRamps::preDelay);
    const auto wow = span (&ChainRamps::wow), flutter = span (&ChainRamps::flutter);
    const auto reached =
        tapeDelay.prepareFrames (numSamples, delay.first, delay.second, std::max (-wow.first, wow.second),
                                 std::max (-flutter.first, flutter.second)) +
        send.prepareFrames (numSamples, preDelay.first, preDelay.second) + reverb.prepareFrames (numSamples);
    // What the reads took comes out of the block's piece.
    const auto piece = clearedSamplesPerFrame * (std::size_t) numSamples;
    return clearFirstPending (reached < piece ? piece - reached : 0, tapeDelay, send, reverb);
}

void QuorvaneSpaceAudioProcessor::finishClearing() noexcept
{
    tapeDelay.finishClearing();
    send.finishClearing();
    reverb.finishClearing();
    clearingPending = false;
}

namespace
{
template <std::size_t... i>
std::array<float, sizeof...(i)> sanitisedEach (const std::array<float, sizeof...(i)>& raw,
                                               std::index_sequence<i...>) noexcept
{
    return { { VozizParameters::sanitised ((VozizParameters::Index) i, raw[i])... } };
}
} // namespace

QuorvaneSpaceAudioProcessor::ParameterValues QuorvaneSpaceAudioProcessor::readRawParameterValues() const noexcept
{
    ParameterValues raw {};
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = engineValues[i].loadRaw();
    return raw;
}

QuorvaneSpaceAudioProcessor::ParameterValues QuorvaneSpaceAudioProcessor::readParameterValues() const noexcept
{
    return sanitisedValues (readRawParameterValues());
}

QuorvaneSpaceAudioProcessor::ParameterValues
QuorvaneSpaceAudioProcessor::sanitisedValues (const ParameterValues& raw) noexcept
{
    // Each parameter by name, so that its range and default are constants.
    return sanitisedEach (raw, std::make_index_sequence<VozizParameters::count>());
}

void QuorvaneSpaceAudioProcessor::updateParameters()
{
    // Everything below follows from these alone: while none of them moves there is nothing to do.
    // The raw values are compared, so that a block whose parameters all rest sanitises none.
    const auto raw = readRawParameterValues();
    const double rates[] { hostBpm, currentSampleRate.load (std::memory_order_relaxed) };
    const auto maxDelaySamples = tapeDelay.getMaximumDelayInSamples();
    static_assert (sizeof (raw) + sizeof (rates) + sizeof (maxDelaySamples) == sizeof (updateInputs));
    UpdateInputs inputs;
    std::memcpy (inputs.data(), raw.data(), sizeof (raw));
    std::memcpy (inputs.data() + raw.size(), rates, sizeof (rates));
    std::memcpy (inputs.data() + inputs.size() - 1, &maxDelaySamples, sizeof (maxDelaySamples));
    std::uint32_t moved = updateInputsValid ? 0u : 1u;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        moved |= inputs[i] ^ updateInputs[i];
    if (moved == 0)
        return;
    updateInputs = inputs;
    updateInputsValid = true;
    const auto values = sanitisedValues (raw);

    using namespace VozizParameters;
    reverb.setSizeAndDamping (values[size], values[damp]);
    input.setLowCut (juce::jlimit (20.0f, 1000.0f, values[lowcut]));
    tapeDelay.setCrossFeed (juce::jlimit (0.0f, 1.0f, values[width]));
    wetBusAndOutput.setHighCut (juce::jlimit (1000.0f, 20000.0f, values[highcut]));
    wetBusAndOutput.setDucking (values[ducking]);
    setRampTargets (values);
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

namespace
{
// Frames from `start` on of a buffer's channel 0 and channel 1 (channel 0 again in mono). Taken
// to write, which marks the buffer as holding samples.
void framesOf (juce::AudioBuffer<float>& buffer, bool stereo, int start, float* (&pair)[2]) noexcept
{
    pair[0] = buffer.getWritePointer (0, start);
    pair[1] = buffer.getWritePointer (stereo ? 1 : 0, start);
}
} // namespace

ChainSignals QuorvaneSpaceAudioProcessor::signalsAt (juce::AudioBuffer<float>& io, int numChannels, int start,
                                                     int length) noexcept
{
    const auto stereo = numChannels == 2;
    ChainSignals signals {};
    signals.numChannels = numChannels;
    signals.numFrames = length;
    framesOf (io, stereo, start, signals.io);
    framesOf (wetBuffer, stereo, start, signals.wet);
    framesOf (drivenBuffer, stereo, start, signals.driven);
    framesOf (delayWetBuffer, stereo, start, signals.delay);
    framesOf (reverbSendBuffer, stereo, start, signals.send);
    return signals;
}

void QuorvaneSpaceAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    const auto ch = juce::jmin (buffer.getNumChannels(), 2);

    bypassShare.setTargetValue (engineValues[VozizParameters::bypass].load() > 0.5f ? 1.0f : 0.0f);
    if (!bypassShare.isSmoothing() && bypassShare.getCurrentValue() == 1.0f)
    {
        // Bypassed: the dry input as it came, and the chain as cheap as idle. Its lines clear
        // meanwhile, so nothing from before the bypass is heard after it; a tail ringing out
        // would need the chain running, and a host's bypass is expected to leave the dry alone.
        if (!bypassed)
        {
            bypassed = true;
            resetDspState (true);
            silentBlockCount = 0;
        }
        // Only what no host may be handed changes: a non-finite sample becomes 0.
        for (int c = 0; c < ch; ++c)
            for (auto *x = buffer.getWritePointer (c), *end = x + n; x != end; ++x)
                *x = std::isfinite (*x) ? *x : 0.0f;
        inputScopeFifo.write (buffer);
        continueClearing (n);
        tapeDelay.skipFrames (n);
        outputScopeFifo.write (buffer);
        return;
    }
    if (bypassed)
    {
        // Back from a bypass: every ramp starts at the current settings, from silence.
        bypassed = false;
        resetRamps();
    }

    if (!bypassShare.isSmoothing())
    {
        processChain (buffer);
        return;
    }

    for (int c = 0; c < ch; ++c)
        dryBuffer.copyFrom (c, 0, buffer, c, 0, n);
    processChain (buffer);
    // The fade between the chain's output and the dry input, ending on the dry input exactly.
    for (int i = 0; i < n; ++i)
    {
        const auto share = bypassShare.getNextValue();
        for (int c = 0; c < ch; ++c)
        {
            auto* out = buffer.getWritePointer (c);
            out[i] = out[i] * (1.0f - share) + dryBuffer.getSample (c, i) * share;
        }
    }
}

void QuorvaneSpaceAudioProcessor::processChain (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    const auto ch = juce::jmin (buffer.getNumChannels(), 2);

    const auto inputPeak = sanitisedPeakOf (buffer, ch);

    readHostTempo();
    updateParameters();

    const auto clearOn = engineValues[VozizParameters::clear].load() > 0.5f;
    if (clearOn && !clearWasOn && clearStep != ClearStep::clearing)
    {
        clearStep = ClearStep::fadingOut;
        clearGate.setTargetValue (0.0f);
        chainRamps.held = false;
    }
    clearWasOn = clearOn;
    if (clearStep == ClearStep::fadingOut && !clearGate.isSmoothing())
    {
        clearStep = ClearStep::clearing;
        resetDspState (true);
    }
    if (clearStep == ClearStep::clearing && continueClearing (n))
    {
        finishClearing();
        clearStep = ClearStep::none;
        clearGate.setTargetValue (1.0f);
    }
    const auto wetCleared = clearStep == ClearStep::clearing;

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
        tapeDelay.skipFrames (n);
        buffer.clear();
        outputScopeFifo.write (buffer);
        return;
    }

    if (ch > 0 && n > 0)
    {
        // Sound came back before the idle blocks had cleared everything: the lines run again at
        // once, and the rest goes on a piece a block.
        if (clearingPending && !wetCleared)
            clearingPending = !continueClearingWhileRunning (n);
        if (!chainRamps.held)
            fillRamps (true, n);
        // A chunk at a time while a ramp moves; the whole block as one chunk while all rest.
        const auto chunkLength = chainRamps.held ? n : ChainRamps::maxFrames;
        for (int start = 0; start < n; start += chunkLength)
        {
            const auto signals = signalsAt (buffer, ch, start, juce::jmin (chunkLength, n - start));
            if (!chainRamps.held)
                fillRamps (false, signals.numFrames);
            if (clearGate.isSmoothing() || clearGate.getCurrentValue() != 1.0f)
            {
                // Refilled at the next chunk, the gate coming in again.
                for (int j = 0; j < signals.numFrames; ++j)
                    chainRamps.wet.at[j] *= clearGate.getNextValue();
                chainRamps.wet.holding = false;
            }

            if (wetCleared)
            {
                // The lines are clearing: the dry goes through the output alone, under no wet.
                input.process (signals, chainRamps);
                for (int c = 0; c < ch; ++c)
                    for (auto* signal : { signals.wet[c], signals.delay[c], signals.send[c] })
                        std::fill (signal, signal + signals.numFrames, 0.0f);
                tapeDelay.skipFrames (signals.numFrames);
                wetBusAndOutput.process (signals, chainRamps);
                continue;
            }
            input.process (signals, chainRamps);
            drive.process (signals, chainRamps);
            tapeDelay.process (signals, chainRamps);
            send.process (signals, chainRamps);
            reverb.process (signals, chainRamps);
            wetBusAndOutput.process (signals, chainRamps);
        }
        duckingGainReductionDb.store (wetBusAndOutput.takeDeepestReduction(), std::memory_order_relaxed);
    }

    outputScopeFifo.write (buffer);

    // Once every ramp has come to rest with its values filled, the next blocks take those as
    // they are, until a target moves.
    if (!chainRamps.held)
        chainRamps.held = std::all_of (std::begin (rampTable), std::end (rampTable),
                                       [this] (const RampRow& row) { return (chainRamps.*row.values).holding; });

    const auto& delayTime = ramps[rampIndex (&ChainRamps::delayTime)];
    const auto tapeStillSounding = (double) tapeDelay.framesSinceLoudWrite() <=
                                   (double) juce::jmax (delayTime.getCurrentValue(), delayTime.getTargetValue()) + 1.0;
    // A hold is kept however quiet it is: falling idle would empty it.
    const auto& freeze = ramps[rampIndex (&ChainRamps::freeze)];
    const auto frozen = freeze.getCurrentValue() > 0.0f || freeze.getTargetValue() > 0.0f;
    if (inputSilent && silentBlockCount >= silentBlockLimit && !tapeStillSounding && !frozen &&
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

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorvaneSpaceAudioProcessor();
}
