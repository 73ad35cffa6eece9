// The inline filter and delay line against the framework classes whose arithmetic they repeat,
// and the chain's stages against their literal forms, in float (the literal form) and in double
// (the exact reference).
#include "engine/DriveStage.h"
#include "engine/InputStage.h"
#include "engine/LinearDelayLine.h"
#include "engine/ReverbStage.h"
#include "engine/SendStage.h"
#include "engine/SimdTargets.h"
#include "engine/StateVariableFilter.h"
#include "engine/TapeDelayStage.h"
#include "engine/WetBusAndOutput.h"
#include "reference/LiteralStages.h"
#include "reference/OracleDistance.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
// One run of the filter test. type and frameworkType have to name the same response: they are set
// separately on our filter and the framework's, and nothing checks that they agree.
struct FilterCase
{
    // Also the index into the name table in filterCaseName, so its numeric value matters there.
    StateVariableFilter::Type type;
    juce::dsp::StateVariableTPTFilterType frameworkType;
    double sampleRate;
    // firstCutoff holds for the first half of the render and secondCutoff from the middle on; the
    // resonance stays the same throughout.
    float firstCutoff, secondCutoff, resonance;
};

// "Highpass44100Hz20To1000": the filter, the rate and the cutoff's sweep, for test listings.
std::string filterCaseName (const FilterCase& filter)
{
    // Indexed by the enumerator's value, so the order here has to follow
    // StateVariableFilter::Type; an added type needs an entry, or the lookup runs past the array.
    // The casts to int below drop the decimal point, which GoogleTest doesn't accept in a
    // parameter name.
    const char* types[] = { "Lowpass", "Bandpass", "Highpass" };
    return std::string (types[(int) filter.type]) + std::to_string ((int) filter.sampleRate) + "Hz" +
           std::to_string ((int) filter.firstCutoff) + "To" + std::to_string ((int) filter.secondCutoff);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in FilterCase's own
// namespace. Without it a failing case would be printed as raw bytes.
void PrintTo (const FilterCase& filter, std::ostream* stream)
{
    *stream << filterCaseName (filter);
}

// Carries no state of its own; it only binds the parameter type to the test below.
class StateVariableFilterOracle : public ::testing::TestWithParam<FilterCase>
{
};

// Runs our filter beside two framework filters, one in float and one in double, on the same input.
// Each sample goes into the distance as ours, literal, exact, and the judgement is made once over
// the whole render rather than sample by sample.
TEST_P (StateVariableFilterOracle, MeetsTheOracleStandard)
{
    const auto& c = GetParam();
    // Flushes denormals to zero for this scope, so the decaying state in the silent stretch is
    // treated alike in all three filters and doesn't slow the run.
    juce::ScopedNoDenormals noDenormals;

    StateVariableFilter fast;
    fast.prepare (c.sampleRate);
    fast.setType (c.type);

    juce::dsp::StateVariableTPTFilter<float> framework;
    framework.prepare ({ c.sampleRate, 512, 2 });
    framework.setType (c.frameworkType);
    juce::dsp::StateVariableTPTFilter<double> exact;
    exact.prepare ({ c.sampleRate, 512, 2 });
    exact.setType (c.frameworkType);

    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    juce::Random random (42);
    const auto total = (int) c.sampleRate; // a second, with the cut-off moved half-way
    OracleDistance distance;
    for (int i = 0; i < total; ++i)
    {
        // The cut-off changes without a reset, so the second half starts from state built up under
        // the first cut-off. At 48000 Hz the settings are made at samples 0 and 24000 and nowhere
        // else.
        if (i == 0 || i == total / 2)
        {
            const auto cutoff = i == 0 ? c.firstCutoff : c.secondCutoff;
            fast.setCutoffFrequency (cutoff);
            fast.setResonance (c.resonance);
            framework.setCutoffFrequency (cutoff);
            framework.setResonance (c.resonance);
            exact.setCutoffFrequency ((double) cutoff);
            exact.setResonance ((double) c.resonance);
        }

        // Noise, a full-scale impulse and a silent stretch where the state decays towards denormals.
        const auto silent = i > total / 4 && i < total / 2;
        // Both bounds of the silence are exclusive: at 44100 Hz it covers samples 11026 to 22049,
        // ending just where the cut-off moves at 22050. The retuned filter therefore starts from
        // decayed state.
        for (int ch = 0; ch < 2; ++ch)
        {
            // Impulses fall on samples 7, 4007, 8007 and so on, except in the silence, which is
            // tested first. Noise lies between -0.5 and 0.5, and it is drawn anew for each
            // channel.
            const auto x = silent ? 0.0f : (i % 4000 == 7 ? 1.0f : random.nextFloat() - 0.5f);
            // The second channel is inverted and at half level as well as having its own noise, so
            // state shared between channels or swapped by mistake would show in the distance.
            const auto input = ch == 0 ? x : -0.5f * x;
            distance.add (fast.processSample (ch, input), framework.processSample (ch, input),
                          exact.processSample (ch, (double) input));
        }
    }
    EXPECT_TRUE (meetsOracleStandard (distance));

    // After a reset the filter starts from silence, whatever it held before.
    fast.reset();
    // Reset clears the framework filter's state but keeps its cut-off, so both filters answer the
    // next sample with the second cut-off's coefficients. That one sample is compared directly, in
    // float, on channel 0.
    framework.reset();
    EXPECT_FLOAT_EQ (fast.processSample (0, 0.25f), framework.processSample (0, 0.25f));
}

using SvfType = StateVariableFilter::Type;
using FrameworkSvfType = juce::dsp::StateVariableTPTFilterType;

// The cut-offs stay below half the sample rate, as the framework filter requires: 15680 Hz against
// 16000 Hz at the 32000 Hz rate is the closest. The resonance isn't part of the name, so two cases
// that differ only there would clash, and GoogleTest wants unique names.
INSTANTIATE_TEST_SUITE_P (
    Responses, StateVariableFilterOracle,
    ::testing::Values (FilterCase { SvfType::highpass, FrameworkSvfType::highpass, 44100.0, 20.0f, 1000.0f, 0.707f },
                       FilterCase { SvfType::lowpass, FrameworkSvfType::lowpass, 48000.0, 20000.0f, 1000.0f, 0.707f },
                       FilterCase { SvfType::lowpass, FrameworkSvfType::lowpass, 32000.0, 15680.0f, 3000.0f, 0.707f },
                       FilterCase { SvfType::bandpass, FrameworkSvfType::bandpass, 96000.0, 440.0f, 9000.0f, 3.0f }),
    [] (const ::testing::TestParamInfo<FilterCase>& filter) { return filterCaseName (filter.param); });

// Stereo and mono use, reading before writing as the tape delay does, writing first, and whole
// chunks read and written ahead where the delay reaches past them, with the delay jumping between
// whole, fractional, sub-sample, zero and largest values, over several trips round the buffer.
TEST (LinearDelayLineOracle, MeetsTheOracleStandard)
{
    constexpr int maximumDelay = 300;
    // Eight delays over 40 rounds give each one five turns. Neighbours differ widely, as from
    // 0.999 to 37.5, so each round also tests a jump made while the line is full of earlier
    // samples.
    const float delays[] { 1.0f, 0.0f, 0.25f, 0.999f, 37.5f, 299.75f, 300.0f, 123.456f };

    // chunked applies only in rounds whose delay is long enough; the other rounds fall back to
    // single frames and then follow readFirst. The chunked uses set readFirst as well, because a
    // chunk is also read before it is written.
    struct Use
    {
        int numChannels;
        bool readFirst, chunked;
    };

    for (const auto use : { Use { 2, true, false }, Use { 2, false, false }, Use { 1, true, false },
                            Use { 1, false, false }, Use { 2, true, true }, Use { 1, true, true } })
    {
        // A new set of lines for each use, so the channel count is fixed before any audio and
        // nothing carries over from the use before.
        LinearDelayLine fast;
        fast.setMaximumDelayInSamples (maximumDelay);
        fast.prepare (use.numChannels);

        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> framework;
        framework.setMaximumDelayInSamples (maximumDelay);
        framework.prepare ({ 48000.0, 512, (juce::uint32) use.numChannels });
        juce::dsp::DelayLine<double, juce::dsp::DelayLineInterpolationTypes::Linear> exact;
        exact.setMaximumDelayInSamples (maximumDelay);
        exact.prepare ({ 48000.0, 512, (juce::uint32) use.numChannels });
        EXPECT_EQ (fast.getMaximumDelayInSamples(), framework.getMaximumDelayInSamples());

        // The framework lines read and written in turn, beside one output of ours.
        OracleDistance distance;
        // Each pop moves the framework's read position for that channel and each push its write
        // position. Every channel therefore needs exactly one pop and one push a frame to stay in
        // step with our line, which moves only when advance is called.
        const auto readFrameworks = [&] (int ch, float ours)
        { distance.add (ours, framework.popSample (ch), exact.popSample (ch)); };
        const auto writeFrameworks = [&] (int ch, float x)
        {
            framework.pushSample (ch, x);
            exact.pushSample (ch, (double) x);
        };

        // Seeded inside the loop over the uses, so each use starts the same random sequence.
        juce::Random random (7);
        for (int round = 0; round < 40; ++round)
        {
            // The round number wraps round the table: round 12 takes entry 4, which is 37.5.
            const auto delay = delays[round % (int) std::size (delays)];
            fast.setDelay (delay);
            framework.setDelay (delay);
            exact.setDelay ((double) delay);
            EXPECT_EQ (fast.getDelay(), framework.getDelay()) << delay;

            constexpr int chunk = 29;
            // A chunk read ahead may only reach samples written before it. With a whole delay of
            // 29, the last frame of the chunk, 28, reads back to frame -1, just before the chunk;
            // a whole delay of 28 would need frame 0, which isn't written yet. Here 37.5 and the
            // longer delays qualify, and 1.0 and shorter don't.
            if (use.chunked && fast.getWholeDelay() >= chunk)
            {
                // Only whole chunks are run, so the count is rounded up: starts at 0, 29, 58 and
                // 87 make 116 frames, not 97.
                for (int done = 0; done < 97; done += chunk)
                {
                    float inputs[2][chunk], outputs[2][chunk];
                    for (int ch = 0; ch < use.numChannels; ++ch)
                    {
                        // The read has to come before writeAhead for the same channel, as the
                        // frame-by-frame replay below also pops before it pushes.
                        fast.readAhead (ch, outputs[ch], chunk);
                        for (int i = 0; i < chunk; ++i)
                            inputs[ch][i] = random.nextFloat() - 0.5f;
                        fast.writeAhead (ch, inputs[ch], chunk);
                    }
                    // Once for both channels, after all of them are read and written: the position
                    // is shared, so moving it inside the channel loop would shift the second
                    // channel by a chunk.
                    fast.advance (chunk);

                    // The framework lines replay the chunk one frame at a time from the saved
                    // inputs, in the order pop then push. They thus give what our block calls
                    // should have given, without having block calls themselves.
                    for (int i = 0; i < chunk; ++i)
                        for (int ch = 0; ch < use.numChannels; ++ch)
                        {
                            readFrameworks (ch, outputs[ch][i]);
                            writeFrameworks (ch, inputs[ch][i]);
                        }
                }
                continue;
            }

            for (int i = 0; i < 97; ++i)
            {
                // Both values are drawn even in mono, so channel 0 gets the same noise in the mono
                // and stereo uses that run frame by frame.
                float inputs[2];
                for (auto& x : inputs)
                    x = random.nextFloat() - 0.5f;

                // Only one of the two reading loops runs, depending on readFirst. The order
                // matters most at a delay of 0: writing first returns the sample just written,
                // while reading first finds what the slot held before it.
                for (int ch = 0; ch < use.numChannels && use.readFirst; ++ch)
                    readFrameworks (ch, fast.read (ch));
                for (int ch = 0; ch < use.numChannels; ++ch)
                {
                    fast.write (ch, inputs[ch]);
                    writeFrameworks (ch, inputs[ch]);
                }
                for (int ch = 0; ch < use.numChannels && !use.readFirst; ++ch)
                    readFrameworks (ch, fast.read (ch));
                // Ends the frame for all channels; the framework lines have already moved on in
                // their own pop and push.
                fast.advance();
            }
        }
        EXPECT_TRUE (meetsOracleStandard (distance))
            << use.numChannels << " channels, read first " << use.readFirst << ", chunked " << use.chunked;
    }
}

// Out-of-range delays are limited as the framework's line limits them; reset empties the line.
TEST (LinearDelayLineOracle, LimitsTheDelayAndResetsToSilence)
{
    LinearDelayLine line;
    line.setMaximumDelayInSamples (300);
    line.prepare (2);
    line.setDelay (512.0f);
    EXPECT_EQ (line.getDelay(), 300.0f);
    line.setDelay (-3.0f);
    EXPECT_EQ (line.getDelay(), 0.0f);

    // Ten ones fill the line beyond the 2.5 samples read back, so the two samples being
    // interpolated are both 1 and the result is exactly 1. Only channel 1 is written, which also
    // shows that it is addressed and cleared by itself.
    line.setDelay (2.5f);
    for (int i = 0; i < 10; ++i)
    {
        line.write (1, 1.0f);
        line.advance();
    }
    EXPECT_EQ (line.read (1), 1.0f);
    line.reset();
    EXPECT_EQ (line.read (1), 0.0f);
}
} // namespace

//==============================================================================
// The chain's stages, each against its literal form (LiteralStages.h) and the exact one, in
// chunks as the processor calls them: up to a chunk of frames while the ramps move, whole blocks
// while they hold, over renders whose ramps move and rest in turn.
namespace
{
// stereo picks the channel count and wide the instruction set the stages may use. Each stage test
// runs for all four combinations.
struct StageCase
{
    bool stereo, wide;
};

std::string nameOf (const ::testing::TestParamInfo<StageCase>& info)
{
    return std::string (info.param.stereo ? "Stereo" : "Mono") + (info.param.wide ? "Avx2" : "Baseline");
}

// At this rate the render lasts two seconds and splits into 16 segments of 125 ms. stageMaxBlock
// must be at least the longest length in inChunks, since the per-frame buffers of the literal
// forms are sized by it.
constexpr double stageRate = 48000.0;
constexpr int stageFrames = 96000;
constexpr int stageMaxBlock = 512;
constexpr int segmentFrames = 6000; // the ramps move in even segments and rest in odd ones

// Noise in bursts, with silences, an impulse and a loud stretch, different in each channel.
std::vector<float> burstNoise (int seed, float level)
{
    juce::Random random (seed);
    std::vector<float> x ((size_t) stageFrames);
    for (int i = 0; i < stageFrames; ++i)
    {
        // The pattern repeats every 28000 frames: two stretches at the plain level, one three
        // times as loud from 14000, and silence from 21000 to 27999. With a level of 0.8 the noise
        // peaks near 0.4, and near 1.2 in the loud stretch.
        const auto phase = (i / 7000) % 4;
        const auto gain = phase == 3 ? 0.0f : (phase == 2 ? 3.0f : 1.0f);
        // The impulses at 11, 19011, 38011, 57011 and 76011 all miss the silent stretches, so a
        // silence really is 7000 frames of zeros. They take the plain level, whatever the gain is
        // there.
        x[(size_t) i] = i % 19000 == 11 ? level : gain * level * (random.nextFloat() - 0.5f);
    }
    return x;
}

// A ramped value a frame: it moves in a straight line to the next target over each even
// segment and rests there over the odd one.
std::vector<float> rampOf (std::initializer_list<float> targets)
{
    std::vector<float> v ((size_t) stageFrames);
    const std::vector<float> t (targets);
    for (int i = 0; i < stageFrames; ++i)
    {
        const auto segment = i / segmentFrames;
        // Segment pair n goes from target n to target n + 1, and the list wraps. With { 0, 0.85,
        // 0.3, 1 }, frame 3000 is half-way at 0.425, frames 6000 to 11999 rest at 0.85, and
        // segment 14 moves from 1 back to 0.
        const auto from = t[(size_t) (segment / 2) % t.size()], to = t[(size_t) (segment / 2 + 1) % t.size()];
        // The share stops at 5999/6000 in a moving segment and becomes 1 at the first resting
        // frame. Each resting frame repeats the same sum, so the value is constant to the last bit
        // there.
        const auto share = segment % 2 == 0 ? (float) (i % segmentFrames) / (float) segmentFrames : 1.0f;
        v[(size_t) i] = from + share * (to - from);
    }
    return v;
}

// Has to agree with rampOf about which segments rest: fill takes a single value for a whole
// resting chunk and would miss a move inside it.
bool resting (int frame)
{
    return (frame / segmentFrames) % 2 == 1;
}

// Calls chunk (start, length, resting) over the render in the processor's chunk lengths.
template <typename Chunk>
void inChunks (Chunk&& chunk)
{
    // Lengths while moving must not exceed ChainRamps::maxFrames, since fill supplies one value a
    // frame for no more than that. The resting lengths may be longer, because one value then
    // serves the whole block.
    constexpr int movingLengths[] { 64, 17, 1, 40, 64, 5 };
    constexpr int restingLengths[] { 256, 64, 100, 7, 512 };
    for (int start = 0, k = 0; start < stageFrames; ++k)
    {
        const auto rest = resting (start);
        // Both tables share the running chunk count k, so the pairing of lengths with positions
        // varies from segment to segment. The divisors 6 and 5 are the table sizes and have to
        // change with them.
        const auto wanted = rest ? restingLengths[k % 5] : movingLengths[k % 6];
        // Chunks are cut at segment ends, so none mixes moving and resting frames and one flag
        // describes it. In the first segment the chunk at 5985 is cut from 17 to 15 frames; the
        // next starts at 6000 and, with k at 188, is 7 frames long.
        const auto segmentEnd = (start / segmentFrames + 1) * segmentFrames;
        const auto length = std::min ({ wanted, segmentEnd - start, stageFrames - start });
        chunk (start, length, rest);
        start += length;
    }
}

// A ramp's values for frames start .. start + length into the record, as the processor fills them.
void fill (RampValues& values, const std::vector<float>& ramp, int start, int length, bool rest)
{
    // Every slot is filled whatever the length. While resting they all take the value at start;
    // while moving, slots beyond the chunk repeat its last value, so a chunk of 5 has frame start
    // + 4 from slot 4 on, and nothing is read past the end of the ramp.
    values.holding = rest;
    for (int j = 0; j < ChainRamps::maxFrames; ++j)
        values.at[j] = ramp[(size_t) (rest ? start : start + std::min (j, length - 1))];
}

// The three renders of one signal: by the engine's stage, its literal form and the exact form.
struct Triple
{
    // Kept apart, so no form reads another's output and each one feeds only on its own earlier
    // results.
    std::vector<float> fast[2], literal[2];
    std::vector<double> exact[2];

    // Without arguments all three renders are silence, which serves for outputs and for signals a
    // stage doesn't use.
    explicit Triple (const std::vector<float>& left = std::vector<float> ((size_t) stageFrames),
                     const std::vector<float>& right = std::vector<float> ((size_t) stageFrames))
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto& x = c == 0 ? left : right;
            // All three start from the same float samples. Widening them to double is exact, so
            // any later difference comes from the processing and not from the input.
            fast[c] = literal[c] = x;
            exact[c].assign (x.begin(), x.end());
        }
    }

    // Frame `start` of each channel, as the stages take them (channel 0 twice in mono).
    float* const* fastAt (int start, bool stereo) { return at (fast, start, stereo, fastPointers); }
    // The pointer array belongs to the Triple and is overwritten by the next call of the same
    // accessor. Within one call of a stage, the same Triple may appear twice only with the same
    // start.
    float* const* literalAt (int start, bool stereo) { return at (literal, start, stereo, literalPointers); }
    double* const* exactAt (int start, bool stereo) { return at (exact, start, stereo, exactPointers); }

    // In mono the stages are handed channel 0 twice, so channel 1 still holds its initial samples
    // and is left out.
    void addTo (OracleDistance& distance, bool stereo) const
    {
        for (int c = 0; c < (stereo ? 2 : 1); ++c)
            distance.addAll (fast[c].data(), literal[c].data(), exact[c].data(), stageFrames);
    }

private:
    // Takes the arrays by reference to keep their size of two, and offsets each channel by start.
    // No bounds are checked: start plus the chunk length has to stay within stageFrames, which
    // inChunks sees to.
    template <typename T>
    static T* const* at (std::vector<T> (&channels)[2], int start, bool stereo, T* (&pointers)[2])
    {
        pointers[0] = channels[0].data() + start;
        pointers[1] = channels[stereo ? 1 : 0].data() + start;
        return pointers;
    }

    float* fastPointers[2] {};
    float* literalPointers[2] {};
    double* exactPointers[2] {};
};

// The signals record for one chunk, from the Triples' fast renders.
ChainSignals signalsAt (Triple& io, Triple& wet, Triple& driven, Triple& delay, Triple& send, int start, int length,
                        bool stereo)
{
    // The record holds pointers into the Triples and copies no audio, so the Triples have to
    // outlive its use. In mono both entries of each signal point at channel 0.
    ChainSignals s {};
    s.numChannels = stereo ? 2 : 1;
    s.numFrames = length;
    for (int c = 0; c < 2; ++c)
    {
        // fastAt is called again for each channel and one pointer is copied out at once, so
        // passing the same Triple for several signals, as the tests do with unused, is fine.
        s.io[c] = io.fastAt (start, stereo)[c];
        s.wet[c] = wet.fastAt (start, stereo)[c];
        s.driven[c] = driven.fastAt (start, stereo)[c];
        s.delay[c] = delay.fastAt (start, stereo)[c];
        s.send[c] = send.fastAt (start, stereo)[c];
    }
    return s;
}

template <typename T>
std::vector<T> copyOf (const std::vector<float>& x)
{
    return std::vector<T> (x.begin(), x.end());
}

// Shared by the stage tests: it switches the instruction set and gives the channel count.
class StageOracle : public ::testing::TestWithParam<StageCase>
{
protected:
    // SetUp runs before the test body, so the setting is in place before a stage is constructed or
    // prepared.
    void SetUp() override { SimdTargets::setWideInstructionsEnabled (GetParam().wide); }
    // The setting outlives the test, so it goes back to true here; otherwise a baseline case would
    // decide what later tests run with.
    void TearDown() override { SimdTargets::setWideInstructionsEnabled (true); }

    bool stereo() const { return GetParam().stereo; }
    int channels() const { return stereo() ? 2 : 1; }
};
} // namespace

TEST_P (StageOracle, InputAndLowCutMeetsTheOracleStandard)
{
    juce::ScopedNoDenormals noDenormals;
    InputStage fast;
    fast.prepare (stageRate);
    juce::dsp::StateVariableTPTFilter<float> literal;
    juce::dsp::StateVariableTPTFilter<double> exact;
    literal.prepare ({ stageRate, (juce::uint32) stageMaxBlock, 2 });
    literal.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    exact.prepare ({ stageRate, (juce::uint32) stageMaxBlock, 2 });
    exact.setType (juce::dsp::StateVariableTPTFilterType::highpass);

    // The stage reads io and writes wet, and only wet is judged. The ramps are passed as
    // constructed because this test fills none.
    Triple io (burstNoise (1, 0.8f), burstNoise (2, 0.6f)), wet, unused;
    ChainRamps ramps;
    inChunks (
        [&] (int start, int length, bool)
        {
            // The cut-off moves between blocks, as the processor retunes it.
            const auto cutoff = start < stageFrames / 2 ? 110.0f : 1000.0f;
            // Set for every chunk but changed only once, at frame 48000. That is the end of a
            // segment, so a chunk always starts there and all three filters retune at the same
            // frame.
            fast.setLowCut (cutoff);
            literal.setCutoffFrequency (cutoff);
            // Our stage is given only the cut-off, so the resonance has to be set here on the
            // framework filters.
            literal.setResonance (0.707f);
            exact.setCutoffFrequency ((double) cutoff);
            exact.setResonance (0.707);
            fast.process (signalsAt (io, wet, unused, unused, unused, start, length, stereo()), ramps);
            LiteralStages::inputAndLowCut<float> (io.literalAt (start, stereo()), wet.literalAt (start, stereo()),
                                                  channels(), length, literal);
            LiteralStages::inputAndLowCut<double> (io.exactAt (start, stereo()), wet.exactAt (start, stereo()),
                                                   channels(), length, exact);
        });
    OracleDistance distance;
    wet.addTo (distance, stereo());
    EXPECT_TRUE (meetsOracleStandard (distance));
}

TEST_P (StageOracle, DriveMeetsTheOracleStandard)
{
    juce::ScopedNoDenormals noDenormals;
    DriveStage fast;
    fast.prepare (stageRate, stageMaxBlock);
    LiteralStages::Drive<float> literal;
    literal.prepare (stageRate, stageMaxBlock);
    LiteralStages::Drive<double> exact;
    exact.prepare (stageRate, stageMaxBlock);

    const auto drive = rampOf ({ 0.0f, 0.85f, 0.3f, 1.0f });
    Triple wet (burstNoise (3, 0.9f), burstNoise (4, 0.5f)), driven, unused;
    ChainRamps ramps;
    inChunks (
        [&] (int start, int length, bool rest)
        {
            fill (ramps.drive, drive, start, length, rest);
            // The literal forms take one drive value a chunk, the first, rather than one a frame.
            // A moving drive therefore climbs in steps: the second chunk starts at frame 64 and
            // uses 64 / 6000 of 0.85, about 0.009, for all its frames.
            const auto d = ramps.drive.at[0];
            fast.process (signalsAt (unused, wet, driven, unused, unused, start, length, stereo()), ramps);
            literal.process (wet.literalAt (start, stereo()), driven.literalAt (start, stereo()), channels(), length,
                             d);
            exact.process (wet.exactAt (start, stereo()), driven.exactAt (start, stereo()), channels(), length,
                           (double) d);
        });
    OracleDistance distance;
    driven.addTo (distance, stereo());
    EXPECT_TRUE (meetsOracleStandard (distance));
}

TEST_P (StageOracle, TapeDelayMeetsTheOracleStandard)
{
    juce::ScopedNoDenormals noDenormals;
    TapeDelayStage fast;
    fast.prepare (stageRate);
    LiteralStages::TapeDelay<float> literal;
    LiteralStages::TapeDelay<double> exact;
    literal.prepare (stageRate, stageMaxBlock);
    exact.prepare (stageRate, stageMaxBlock);

    // Times in samples: whole, fractional, shorter than a chunk and long.
    const auto time = rampOf ({ 2400.0f, 24000.5f, 37.25f, 9000.0f });
    // The lists differ in length, so they wrap at different points and the values meet in changing
    // combinations over the render.
    const auto mix = rampOf ({ 0.55f, 1.0f, 0.2f });
    const auto feedback = rampOf ({ 0.78f, 0.3f, 0.9f, 0.0f });
    const auto pingPong = rampOf ({ 1.0f, 0.0f, 0.0f, 1.0f });
    // Wow and flutter at rest at zero, moving, and at rest at depth.
    const auto wow = rampOf ({ 0.0f, 1.0f, 0.4f, 1.0f, 0.0f });
    // Together with wow this leaves both at zero from frame 42000 to 59999, through resting and
    // moving segments alike, so the delay is also compared without modulation after it has been
    // modulated.
    const auto flutter = rampOf ({ 0.0f, 0.0f, 1.0f, 0.7f });

    Triple driven (burstNoise (5, 0.7f), burstNoise (6, 0.4f)), delay, unused;
    std::vector<LiteralStages::TapeDelay<float>::Frame> literalFrames ((size_t) stageMaxBlock);
    std::vector<LiteralStages::TapeDelay<double>::Frame> exactFrames ((size_t) stageMaxBlock);
    ChainRamps ramps;
    // The longest count seen at the end of any chunk, checked after the render.
    std::int64_t longestQuiet = 0;
    inChunks (
        [&] (int start, int length, bool rest)
        {
            const auto crossFeed = start < stageFrames / 2 ? 0.6f : 0.0f;
            // Cross-feed is not a ramp: it is set per chunk and drops from 0.6 to 0 half-way, and
            // the literal forms are given the same value as an argument.
            fast.setCrossFeed (crossFeed);
            fill (ramps.delayTime, time, start, length, rest);
            fill (ramps.delayMix, mix, start, length, rest);
            fill (ramps.feedback, feedback, start, length, rest);
            fill (ramps.pingPong, pingPong, start, length, rest);
            fill (ramps.wow, wow, start, length, rest);
            fill (ramps.flutter, flutter, start, length, rest);
            // All ramps share the same segments, so they rest together and this flag agrees with
            // the holding flag of each ramp filled above.
            ramps.held = rest;
            fast.process (signalsAt (unused, unused, driven, delay, unused, start, length, stereo()), ramps);
            longestQuiet = std::max (longestQuiet, fast.framesSinceLoudWrite());

            for (int j = 0; j < length; ++j)
            {
                const auto k = (size_t) (start + j);
                // Filled by position, so the order has to follow Frame's members. The literal
                // forms read their own value for each frame straight from the ramps, and so don't
                // depend on how fill packs them.
                literalFrames[(size_t) j] = { mix[k], feedback[k], pingPong[k], time[k], wow[k], flutter[k] };
                exactFrames[(size_t) j] = { mix[k], feedback[k], pingPong[k], time[k], wow[k], flutter[k] };
            }
            literal.process (driven.literalAt (start, stereo()), delay.literalAt (start, stereo()), channels(), length,
                             literalFrames.data(), crossFeed);
            exact.process (driven.exactAt (start, stereo()), delay.exactAt (start, stereo()), channels(), length,
                           exactFrames.data(), (double) crossFeed);
        });

    OracleDistance distance;
    delay.addTo (distance, stereo());
    EXPECT_TRUE (meetsOracleStandard (distance));
    // The input falls silent for 7000 frames at a time; the repeats keep the line loud after it.
    EXPECT_GT (longestQuiet, 0);
    // Silence in the input alone would let the count run up towards 7000, so staying below it
    // shows that the repeats written back count as loud too. The check above it shows that the
    // count does move.
    EXPECT_LT (longestQuiet, 7000);
}

// Freeze moving on, holding and moving off again, over feedback, ping-pong and times that move
// as well: the input's fade, the feedback's way to the hold and back, and the hold's own gain.
TEST_P (StageOracle, FrozenTapeDelayMeetsTheOracleStandard)
{
    juce::ScopedNoDenormals noDenormals;
    TapeDelayStage fast;
    fast.prepare (stageRate);
    fast.setCrossFeed (0.6f);
    LiteralStages::TapeDelay<float> literal;
    LiteralStages::TapeDelay<double> exact;
    literal.prepare (stageRate, stageMaxBlock);
    exact.prepare (stageRate, stageMaxBlock);

    const auto time = rampOf ({ 2400.0f, 2400.0f, 3000.5f, 900.25f });
    const auto mix = rampOf ({ 0.8f, 1.0f });
    const auto feedback = rampOf ({ 0.3f, 0.9f, 0.0f });
    const auto pingPong = rampOf ({ 0.0f, 0.0f, 1.0f });
    // Fully frozen from frame 6000 to 35999, moving off until 42000, open until 60000, then frozen
    // again to the end. Segments where freeze moves from 1 to 1 still run in short moving chunks,
    // so the hold is tested while the other ramps move.
    const auto freeze = rampOf ({ 0.0f, 1.0f, 1.0f, 1.0f, 0.0f });

    Triple driven (burstNoise (25, 0.7f), burstNoise (26, 0.4f)), delay, unused;
    std::vector<LiteralStages::TapeDelay<float>::Frame> literalFrames ((size_t) stageMaxBlock);
    std::vector<LiteralStages::TapeDelay<double>::Frame> exactFrames ((size_t) stageMaxBlock);
    ChainRamps ramps;
    // Wow and flutter stay at zero for the whole render, so they are filled once here and not in
    // each chunk. With rest set, only the value at frame 0 is read.
    fill (ramps.wow, std::vector<float> ((size_t) stageFrames), 0, 1, true);
    fill (ramps.flutter, std::vector<float> ((size_t) stageFrames), 0, 1, true);
    inChunks (
        [&] (int start, int length, bool rest)
        {
            fill (ramps.delayTime, time, start, length, rest);
            fill (ramps.delayMix, mix, start, length, rest);
            fill (ramps.feedback, feedback, start, length, rest);
            fill (ramps.pingPong, pingPong, start, length, rest);
            fill (ramps.freeze, freeze, start, length, rest);
            ramps.held = rest;
            for (int j = 0; j < length; ++j)
            {
                const auto k = (size_t) (start + j);
                // The two zeros are wow and flutter, and freeze comes last; the delay test without
                // freeze leaves that last member out.
                literalFrames[(size_t) j] = { mix[k], feedback[k], pingPong[k], time[k], 0.0f, 0.0f, freeze[k] };
                exactFrames[(size_t) j] = { mix[k], feedback[k], pingPong[k], time[k], 0.0, 0.0, freeze[k] };
            }
            literal.process (driven.literalAt (start, stereo()), delay.literalAt (start, stereo()), channels(), length,
                             literalFrames.data(), 0.6f);
            exact.process (driven.exactAt (start, stereo()), delay.exactAt (start, stereo()), channels(), length,
                           exactFrames.data(), 0.6);
            fast.process (signalsAt (unused, unused, driven, delay, unused, start, length, stereo()), ramps);
        });

    OracleDistance distance;
    delay.addTo (distance, stereo());
    EXPECT_TRUE (meetsOracleStandard (distance));
}

// The reverb through the same freeze, its send noise that keeps coming while it is frozen.
TEST_P (StageOracle, FrozenReverbMeetsTheOracleStandard)
{
    juce::ScopedNoDenormals noDenormals;
    ReverbStage fast;
    fast.prepare (stageRate);
    fast.setSizeAndDamping (0.7f, 0.4f);
    LiteralStages::Reverb<float> literal;
    LiteralStages::Reverb<double> exact;
    literal.prepare (stageRate);
    exact.prepare (stageRate);
    literal.setSizeAndDamping (0.7f, 0.4f);
    exact.setSizeAndDamping (0.7f, 0.4f);

    const auto freeze = rampOf ({ 0.0f, 1.0f, 1.0f, 1.0f, 0.0f });
    // kept is copied from wet before any chunk runs, so it still holds the send after the stage
    // has written its result into wet.
    Triple wet (burstNoise (27, 0.5f), burstNoise (28, 0.3f)), kept (wet), unused;
    std::vector<float> literalFreeze ((size_t) stageMaxBlock);
    std::vector<double> exactFreeze ((size_t) stageMaxBlock);
    ChainRamps ramps;
    inChunks (
        [&] (int start, int length, bool rest)
        {
            fill (ramps.freeze, freeze, start, length, rest);
            ramps.held = rest;
            // The inner assignment stores the value as a double and the outer one narrows it back;
            // as it began as a float, nothing is lost.
            for (int j = 0; j < length; ++j)
                literalFreeze[(size_t) j] = exactFreeze[(size_t) j] = freeze[(size_t) (start + j)];
            fast.process (signalsAt (unused, wet, unused, unused, kept, start, length, stereo()), ramps);
            literal.process (wet.literalAt (start, stereo()), kept.literalAt (start, stereo()), channels(), length,
                             literalFreeze.data());
            exact.process (wet.exactAt (start, stereo()), kept.exactAt (start, stereo()), channels(), length,
                           exactFreeze.data());
        });

    OracleDistance distance;
    wet.addTo (distance, stereo());
    EXPECT_TRUE (meetsOracleStandard (distance));
}

TEST_P (StageOracle, SendMeetsTheOracleStandard)
{
    juce::ScopedNoDenormals noDenormals;
    SendStage fast;
    fast.prepare (stageRate);
    LiteralStages::Send<float> literal;
    LiteralStages::Send<double> exact;
    literal.prepare (stageRate, stageMaxBlock);
    exact.prepare (stageRate, stageMaxBlock);

    // Pre-delays in samples, through the cross-fade below one sample.
    auto preDelay = rampOf ({ 0.0f, 4560.0f, 0.6f, 0.0f, 2400.25f });
    // The move from the rest at 0 up to 2400.25 in 25 ms, as fast as the processor's ramp: its
    // reads reach back past the move's start, into what went into the line while at rest.
    constexpr int restAtZeroEnds = 6 * segmentFrames, quickMove = 1200;
    // Overwrites the whole of segment 6. The delay grows by about two samples a frame, so the read
    // point runs backwards: 600 frames in, the delay is 1200.125 and reads just before frame
    // 36000. From frame 37200 it stands at 2400.25 while the chunks still count as moving, and the
    // rest that follows has the same value, so there is no jump.
    for (int i = 0; i < segmentFrames; ++i)
        preDelay[(size_t) (restAtZeroEnds + i)] = 2400.25f * std::min (1.0f, (float) i / (float) quickMove);
    const auto serialSend = rampOf ({ 1.0f, 0.0f, 1.0f });

    // driven and delay are the inputs; wet and kept start silent and are both written by the
    // stage.
    Triple driven (burstNoise (15, 0.7f), burstNoise (16, 0.4f)), delay (burstNoise (17, 0.3f), burstNoise (18, 0.5f)),
        wet, kept, unused;
    std::vector<float> literalSends ((size_t) stageMaxBlock), literalPre ((size_t) stageMaxBlock);
    std::vector<double> exactSends ((size_t) stageMaxBlock), exactPre ((size_t) stageMaxBlock);
    ChainRamps ramps;
    inChunks (
        [&] (int start, int length, bool rest)
        {
            fill (ramps.preDelay, preDelay, start, length, rest);
            fill (ramps.serialSend, serialSend, start, length, rest);
            ramps.held = rest;
            fast.process (signalsAt (unused, wet, driven, delay, kept, start, length, stereo()), ramps);

            for (int j = 0; j < length; ++j)
            {
                const auto k = (size_t) (start + j);
                literalSends[(size_t) j] = serialSend[k];
                exactSends[(size_t) j] = serialSend[k];
                literalPre[(size_t) j] = preDelay[k];
                exactPre[(size_t) j] = preDelay[k];
            }
            // The send values and pre-delays are handed over frame by frame, in the same order for
            // both forms: send first, then pre-delay.
            literal.process (driven.literalAt (start, stereo()), delay.literalAt (start, stereo()),
                             wet.literalAt (start, stereo()), kept.literalAt (start, stereo()), channels(), length,
                             literalSends.data(), literalPre.data());
            exact.process (driven.exactAt (start, stereo()), delay.exactAt (start, stereo()),
                           wet.exactAt (start, stereo()), kept.exactAt (start, stereo()), channels(), length,
                           exactSends.data(), exactPre.data());
        });

    OracleDistance distance;
    wet.addTo (distance, stereo());
    EXPECT_TRUE (meetsOracleStandard (distance));
    // Exact equality, without tolerance, over all the frames of channel 0.
    EXPECT_EQ (wet.fast[0], kept.fast[0]) << "the send is kept as it went out";
}

TEST_P (StageOracle, WetBusAndOutputMeetTheOracleStandard)
{
    juce::ScopedNoDenormals noDenormals;
    WetBusAndOutput fast;
    fast.prepare (stageRate);
    LiteralStages::WetBus<float> literalBus;
    LiteralStages::WetBus<double> exactBus;
    LiteralStages::Output<float> literalOut;
    LiteralStages::Output<double> exactOut;
    literalBus.prepare (stageRate, stageMaxBlock);
    exactBus.prepare (stageRate, stageMaxBlock);
    literalOut.prepare (stageRate);
    exactOut.prepare (stageRate);

    const auto returns = rampOf ({ 1.0f, 0.75f });
    const auto widths = rampOf ({ 1.0f, 0.0f, 0.4f });
    const auto wets = rampOf ({ 0.72f, 1.0f, 0.0f, 0.3f });
    const auto drys = rampOf ({ 1.0f, 0.0f, 1.0f });

    // The dry input's loud stretches set the ducking off; it reaches the clip there as well.
    Triple io (burstNoise (7, 0.5f), burstNoise (8, 0.45f)), reverb (burstNoise (9, 0.6f), burstNoise (10, 0.5f)),
        send (burstNoise (11, 0.2f), burstNoise (12, 0.3f)), delay (burstNoise (13, 0.3f), burstNoise (14, 0.2f)),
        unused;
    // Four per-frame lists, in the order return, width, wet, dry. The table of ramps in the loop
    // below has to keep that order, since the process calls pick them by index.
    std::vector<float> literalValues[4];
    std::vector<double> exactValues[4];
    for (int v = 0; v < 4; ++v)
    {
        literalValues[v].resize ((size_t) stageMaxBlock);
        exactValues[v].resize ((size_t) stageMaxBlock);
    }
    ChainRamps ramps;
    double largestReductionGap = 0.0;
    // Starts at zero and only goes down, as a reduction is counted negative.
    float deepestReduction = 0.0f;
    inChunks (
        [&] (int start, int length, bool rest)
        {
            const auto firstHalf = start < stageFrames / 2;
            const auto highCut = firstHalf ? 8800.0f : 2000.0f;
            const auto ducking = firstHalf ? 0.35f : 1.0f;
            fast.setHighCut (highCut);
            fast.setDucking (ducking);
            // The literal bus exposes its filter, which is set directly; our stage takes the
            // cut-off alone, so the resonance is given only here.
            literalBus.highCut.setCutoffFrequency (highCut);
            literalBus.highCut.setResonance (0.707f);
            exactBus.highCut.setCutoffFrequency ((double) highCut);
            exactBus.highCut.setResonance (0.707);
            fill (ramps.delayReturn, returns, start, length, rest);
            fill (ramps.width, widths, start, length, rest);
            fill (ramps.wet, wets, start, length, rest);
            fill (ramps.dryGain, drys, start, length, rest);
            ramps.held = rest;
            fast.process (signalsAt (io, reverb, unused, delay, send, start, length, stereo()), ramps);
            // Read once after each chunk, so that it can be compared with the exact form's value
            // for that same chunk.
            const auto reduction = fast.takeDeepestReduction();

            for (int j = 0; j < length; ++j)
            {
                const auto k = (size_t) (start + j);
                const std::vector<float>* ramp[] { &returns, &widths, &wets, &drys };
                for (int v = 0; v < 4; ++v)
                {
                    literalValues[v][(size_t) j] = (*ramp[v])[k];
                    exactValues[v][(size_t) j] = (*ramp[v])[k];
                }
            }
            // The reverb render is both input and output, so after this call it holds the finished
            // wet bus. The bus has to run before the output stage, which mixes that result into
            // io.
            literalBus.process (reverb.literalAt (start, stereo()), send.literalAt (start, stereo()),
                                delay.literalAt (start, stereo()), reverb.literalAt (start, stereo()), channels(),
                                length, literalValues[0].data(), literalValues[1].data());
            exactBus.process (reverb.exactAt (start, stereo()), send.exactAt (start, stereo()),
                              delay.exactAt (start, stereo()), reverb.exactAt (start, stereo()), channels(), length,
                              exactValues[0].data(), exactValues[1].data());
            literalOut.process (io.literalAt (start, stereo()), reverb.literalAt (start, stereo()), channels(), length,
                                literalValues[2].data(), literalValues[3].data(), ducking);
            exactOut.process (io.exactAt (start, stereo()), reverb.exactAt (start, stereo()), channels(), length,
                              exactValues[2].data(), exactValues[3].data(), (double) ducking);
            // Keeps the worst gap of any chunk, so a single late or wrong report fails the test
            // even if the rest agree.
            largestReductionGap = std::max (largestReductionGap, std::abs ((double) reduction - exactOut.reduction));
            deepestReduction = std::min (deepestReduction, reduction);
        });

    OracleDistance distance;
    // Only io is judged. It contains the wet bus wherever the wet gain is above zero, so an error
    // in the bus shows here too.
    io.addTo (distance, stereo());
    EXPECT_TRUE (meetsOracleStandard (distance));
    EXPECT_LT (deepestReduction, -6.0f) << "the loud stretches duck the wet bus";
    EXPECT_LT (largestReductionGap, 1.0e-3) << "the reported reduction follows the exact one";
}

// Each stage test runs four times, with names ending in StereoAvx2, MonoAvx2, StereoBaseline and
// MonoBaseline.
INSTANTIATE_TEST_SUITE_P (Kernels, StageOracle,
                          ::testing::Values (StageCase { true, true }, StageCase { false, true },
                                             StageCase { true, false }, StageCase { false, false }),
                          nameOf);
