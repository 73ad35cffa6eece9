#pragma once

#include "engine/ChainRampTable.h"
#include "engine/ChainRamps.h"
#include "engine/ChainSignals.h"
#include "engine/DriveStage.h"
#include "engine/InputStage.h"
#include "engine/Parameters.h"
#include "engine/ReverbStage.h"
#include "engine/ScopeFifo.h"
#include "engine/SendStage.h"
#include "engine/TapeDelayStage.h"
#include "engine/WetBusAndOutput.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <iterator>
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
    // "bypass", so that hosts' own bypass buttons switch the plug-in's own fade to dry.
    // Asked for at every block by the framework's wrappers: looked up once.
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }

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

    // Told of every change of currentProgramName, on the thread that made it. The host hears
    // only of changes it did not make itself, through updateHostDisplay; these hear of all.
    struct ProgramNameListener
    {
        virtual ~ProgramNameListener() = default;
        virtual void programNameChanged() = 0;
    };
    void addProgramNameListener (ProgramNameListener* listener);
    void removeProgramNameListener (ProgramNameListener* listener);
    void sendProgramNameChange();

    // Analysis feeds, written by the audio thread and drained by the editor.
    ScopeFifo inputScopeFifo, outputScopeFifo;
    std::atomic<float> duckingGainReductionDb { 0.0f };
    std::atomic<double> currentSampleRate { 44100.0 };

    bool isIdle() const noexcept { return idle.load (std::memory_order_relaxed); }

    // The tempo the synced delay follows while the host reports none (the Standalone, the render
    // tool without a tempo): set from the window, kept in the host state. Clamped to tempoRange;
    // anything not above 1 BPM, NaN included, gives defaultTempo.
    void setManualTempo (double bpm) noexcept;
    double getManualTempo() const noexcept { return manualTempo.load (std::memory_order_relaxed); }
    static constexpr double defaultTempo = 120.0;
    static constexpr juce::Range<double> tempoRange { 20.0, 999.0 };
    // Whether the host reported a tempo with the last block: the window offers its own when not.
    // Samples the deferred clearing of the delay lines has zeroed since prepare, for telling how
    // much any one block took.
    std::uint64_t getSamplesCleared() const noexcept
    {
        return tapeDelay.getSamplesCleared() + send.getSamplesCleared() + reverb.getSamplesCleared();
    }
    bool hostReportsTempo() const noexcept { return hostTempoReported.load (std::memory_order_relaxed); }
    // The tempo the synced delay follows now: the host's, or else the window's.
    double getCurrentTempo() const noexcept
    {
        return hostReportsTempo() ? tempoInUse.load (std::memory_order_relaxed) : getManualTempo();
    }

private:
    juce::AudioProcessorParameter* const bypassParameter = apvts.getParameter ("bypass");
    std::unique_ptr<PresetSession> presetSession;

    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using ParameterValues = std::array<float, VozizParameters::count>;

    void processChunk (juce::AudioBuffer<float>& buffer);
    // The chain itself, without the bypass's fades around it.
    void processChain (juce::AudioBuffer<float>& buffer);
    // Where the stages read and write frames start .. start + length of this block.
    ChainSignals signalsAt (juce::AudioBuffer<float>& io, int numChannels, int start, int length) noexcept;
    void readHostTempo();
    // Every parameter's value, indexed by the parameter table: sanitised, and raw as the host left
    // it (read in this one place).
    ParameterValues readParameterValues() const noexcept;
    ParameterValues readRawParameterValues() const noexcept;
    static ParameterValues sanitisedValues (const ParameterValues& raw) noexcept;
    // Everything back to silence. Deferred, the large delay lines are only marked for clearing,
    // which continueClearing spreads over the idle blocks that follow, continueClearingWhileRunning
    // over the blocks after sound returns, and finishClearing ends.
    void resetDspState (bool deferLargeClears = false);
    // True once every line is clear.
    bool continueClearing (int numSamples) noexcept;
    // The same, in a block the chain then runs: first what its reads reach.
    bool continueClearingWhileRunning (int numSamples) noexcept;
    void finishClearing() noexcept;
    // The ramps at their targets, or heading for them, from the parameters' values.
    void resetRamps();
    void setRampTargets (const ParameterValues& values);
    // The per-block ramps' values for a block of `length` frames, or the per-frame ramps' for
    // the next `length` frames, into chainRamps.
    void fillRamps (bool perBlock, int length) noexcept;
    float currentDelayTimeTarget (const ParameterValues& values) noexcept;
    // The delay time's inputs and value when it was last worked out: they move with the host's
    // tempo, the time settings and the rate only, so most blocks reuse it.
    struct DelayTimeInputs
    {
        VozizParameters::DelayTimeSetting setting;
        double bpm, rate;
        int maxSamples;
        float samples;
    };
    static constexpr auto notYet = std::numeric_limits<float>::quiet_NaN();
    DelayTimeInputs lastDelayTime { { notYet, notYet, notYet, notYet }, 0.0, 0.0, 0, 0.0f };

    // Every parameter's value as the engine may use it (finite, in range), indexed by the
    // parameter table.
    std::array<VozizParameters::EngineValue, VozizParameters::count> engineValues;

    juce::CriticalSection programNameListenerLock;
    juce::Array<ProgramNameListener*> programNameListeners;

    int maxBlockSize = 512;
    double hostBpm = 120.0;
    std::atomic<double> manualTempo { defaultTempo };
    std::atomic<bool> hostTempoReported { false };
    std::atomic<double> tempoInUse { defaultTempo }; // hostBpm, for the window

    // The chain's stages, in the order the sound travels.
    InputStage input;
    DriveStage drive;
    TapeDelayStage tapeDelay;
    SendStage send;
    ReverbStage reverb;
    WetBusAndOutput wetBusAndOutput;

    // The signals between the stages.
    juce::AudioBuffer<float> wetBuffer, drivenBuffer, delayWetBuffer, reverbSendBuffer;

    // One ramp a row of rampTable, and their values for the chunk the stages run next. While every
    // ramp rests (chainRamps.held) the stages take a whole block as one chunk.
    std::array<Ramp, std::size (rampTable)> ramps;
    ChainRamps chainRamps;

    // The bits of the parameters, tempo, rate and line length updateParameters last worked from.
    using UpdateInputs = std::array<std::uint32_t, VozizParameters::count + 2 * 2 + 1>;
    UpdateInputs updateInputs {};
    bool updateInputsValid = false;

    // "bypass": the share of the dry input in the output, 0 .. 1 over 20 ms. At 1 the chain stands
    // still with its lines clearing, and the host's buffer is left as it came.
    Ramp bypassShare;
    bool bypassed = false;              // the chain stopped at the end of a fade to dry
    juce::AudioBuffer<float> dryBuffer; // the input, kept through a fade

    // "clear": each switch from off to on fades the wet output out over 10 ms, clears the whole
    // wet chain (spread over the blocks as the idle clear is, the dry going on alone meanwhile)
    // and fades the wet output in again.
    enum class ClearStep
    {
        none,
        fadingOut,
        clearing
    };
    ClearStep clearStep = ClearStep::none;
    bool clearWasOn = false;
    Ramp clearGate; // the wet output's share, 1 but around a clear

    std::atomic<bool> idle { false }; // written by the audio thread, read by the host for the tail
    int silentBlockCount = 0, silentBlockLimit = 0;
    bool clearingPending = false; // a reset left lines to clear

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneSpaceAudioProcessor)
};
