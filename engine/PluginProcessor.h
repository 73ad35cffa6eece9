#pragma once

#include "engine/ChainPasses.h"
#include "engine/DriveOversampler.h"
#include "engine/DriveShaper.h"
#include "engine/DspRecords.h"
#include "engine/FdnReverb.h"
#include "engine/LinearDelayLine.h"
#include "engine/Parameters.h"
#include "engine/ScopeFifo.h"
#include "engine/StateVariableFilter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

class PresetSession;

class QuorvaneSpaceAudioProcessor : public juce::AudioProcessor
{
public:
    QuorvaneSpaceAudioProcessor();
    ~QuorvaneSpaceAudioProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Quorvane Voziz"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return isIdle() ? 0.0 : 40.0; }

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Applies an already validated "PARAMS" tree; the caller sets currentProgramName first.
    void restoreStateTree (const juce::ValueTree& tree);

    // Brings ramps, filters and the reverb tuning up to date. Audio thread only: the state and
    // program code leave it to the next block, which calls it anyway.
    void updateParameters();

    juce::File getUserPresetFolder() const;

    // The sound last applied and the A/B slots of this instance (never used by the audio thread).
    PresetSession& getPresetSession() noexcept { return *presetSession; }

    juce::AudioProcessorValueTreeState apvts;
    juce::String currentProgramName { "Default" };

    // Analysis feeds, written by the audio thread and drained by the editor.
    ScopeFifo inputScopeFifo, outputScopeFifo;
    std::atomic<float> duckingGainReductionDb { 0.0f };
    std::atomic<double> currentSampleRate { 44100.0 };

    bool isIdle() const noexcept { return idle.load (std::memory_order_relaxed); }

private:
    std::unique_ptr<PresetSession> presetSession;

    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // A ramp's values for the next chunk of frames, each mapped (units to samples, say). While the
    // ramp holds still the array keeps its value from chunk to chunk, so only a moving ramp or a
    // new value costs a fill.
    class RampChunk
    {
    public:
        // Fills the values for the next `count` frames (from the ramp, mapped).
        template <typename Map>
        void next (Ramp& ramp, int count, Map&& map) noexcept;
        void next (Ramp& ramp, int count) noexcept;
        void forget() noexcept { holding = false; }
        // Whether the values hold the ramp's resting value, and those values.
        bool isHolding() const noexcept { return holding; }
        const float* held() const noexcept { return values; }

    private:
        float values[ChainPasses::chunkFrames] {};
        std::uint32_t heldBits = 0;
        bool holding = false;
    };

    void processChunk (juce::AudioBuffer<float>& buffer);
    void readHostTempo();
    // Everything back to silence. Deferred, the large delay lines are only marked for clearing,
    // which continueClearing spreads over the idle blocks that follow and finishClearing ends.
    void resetDspState (bool deferLargeClears = false);
    void continueClearing (int numSamples) noexcept;
    void finishClearing() noexcept;
    void resetRamps();
    template <typename Visit>
    void forEachRamp (Visit&& visit);
    float currentDelayTimeTarget() noexcept;
    // The delay time's inputs and value when it was last worked out: they move with the host's
    // tempo, the sync setting and the rate only, so most blocks reuse it.
    struct DelayTimeInputs
    {
        float sync;
        double bpm, rate;
        int maxSamples;
        float samples;
    };
    DelayTimeInputs lastDelayTime { std::numeric_limits<float>::quiet_NaN(), 0.0, 0.0, 0, 0.0f };
    float belowNyquist (float cutoffHz) const noexcept;

    // The chain in four passes; each fuses the per-sample stages that follow one another, so the
    // filters' recursions overlap instead of running one after the other.
    void applyInputAndLowCut (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void applyDrive (int numChannels, int numSamples) noexcept;
    template <bool stereo>
    void preparePassChunk() noexcept;
    template <bool stereo>
    void applyTapeDelaySendAndPreDelay (int numSamples) noexcept;
    template <bool stereo>
    void applyWetSumAndOutput (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    std::atomic<float>* wetParam = nullptr;
    std::atomic<float>* driveParam = nullptr;
    std::atomic<float>* widthParam = nullptr;
    std::atomic<float>* delaySyncParam = nullptr;
    std::atomic<float>* delayFeedbackParam = nullptr;
    std::atomic<float>* delayMixParam = nullptr;
    std::atomic<float>* lowCutParam = nullptr;
    std::atomic<float>* highCutParam = nullptr;
    std::atomic<float>* sizeParam = nullptr;
    std::atomic<float>* dampParam = nullptr;
    std::atomic<float>* routingParam = nullptr;
    std::atomic<float>* pingPongParam = nullptr;
    std::atomic<float>* preDelayParam = nullptr;
    std::atomic<float>* duckingParam = nullptr;
    std::atomic<float>* killDryParam = nullptr;

    int maxBlockSize = 512;
    int maxDelaySamples = 0;
    double hostBpm = 120.0;

    DriveOversampler oversampling;
    LinearDelayLine tapeDelayLine;
    LinearDelayLine preDelayLine;
    EightChannelFDNReverb reverb;
    StateVariableFilter lowCutFilter, highCutFilter;

    juce::AudioBuffer<float> wetBuffer, drivenBuffer, delayWetBuffer;
    juce::AudioBuffer<float> reverbSendBuffer; // the pre-delayed send, to take the reverb's wet part

    OnePole fbLowTrack[2], fbTopCut[2];
    DcBlocker dcBlock[2];
    // The drive curve and the bits of the drive value it was worked out for (none yet): a
    // steady drive reuses it instead of a tanh and a division every block.
    DriveCurve driveCurve;
    std::uint32_t driveCurveBits = 0xffffffffu;
    OnePole sideLowTrack;
    float duckEnvelope = 0.0f, duckAttackCoeff = 0.0f, duckReleaseCoeff = 0.0f;
    // The ducking depth in dB the gain range was last worked out for (none yet).
    float duckDepth = std::numeric_limits<float>::quiet_NaN(), duckRange = 0.0f;

    Ramp wetSmoothed, delayMixSmoothed, driveSmoothed, delayTimeSmoothed, feedbackSmoothed, widthSmoothed,
        preDelaySmoothed, pingPongSmoothed, delayReturnSmoothed, serialSendSmoothed, dryGainSmoothed;

    RampChunk delayMixValues, feedbackValues, pingPongValues, delayTimeValues, serialSendValues, preDelayValues,
        delayReturnValues, widthValues, wetValues, dryGainValues;
    // All of them, for what is done to each alike.
    std::array<RampChunk*, 10> rampChunks() noexcept
    {
        return { &delayMixValues, &feedbackValues,    &pingPongValues, &delayTimeValues, &serialSendValues,
                 &preDelayValues, &delayReturnValues, &widthValues,    &wetValues,       &dryGainValues };
    }
    // The two chunk passes' pointers, set in prepareToPlay: mono in [0], stereo in [1].
    ChainPasses::TapeChunk tapeChunks[2] {};
    ChainPasses::OutputChunk outputChunks[2] {};
    ChainPasses::TapeState tapeState { &tapeDelayLine, &preDelayLine, fbLowTrack, fbTopCut };
    ChainPasses::OutputState outputState { &sideLowTrack, &highCutFilter, &duckEnvelope, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    // Every chunk ramp above at rest with its values filled: the passes then take the held
    // values for a whole block in one call. Cleared where a target moves or the ramps reset.
    bool rampsHeld = false;

    float lastSize = -1.0f, lastDamp = -1.0f, lastLowCut = -1.0f, lastHighCut = -1.0f;
    // The bits of the parameters, tempo, rate and line length updateParameters last worked from.
    using UpdateInputs = std::array<std::uint32_t, 14 + 2 * 2 + 1>;
    UpdateInputs updateInputs {};
    bool updateInputsValid = false;

    std::atomic<bool> idle { false }; // written by the audio thread, read by the host for the tail
    int silentBlockCount = 0, silentBlockLimit = 0;
    // Samples since the tape line was last written above the idle threshold: it must not be
    // wiped while an echo is still on its way out. An emptied line holds nothing back, so it
    // counts as written loudly long ago (far enough to never overflow when blocks are added).
    static constexpr juce::int64 emptyTapeLine = std::numeric_limits<juce::int64>::max() / 2;
    juce::int64 samplesSinceLoudTapeWrite = emptyTapeLine;
    bool clearingPending = false; // a reset left lines to clear

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneSpaceAudioProcessor)
};
