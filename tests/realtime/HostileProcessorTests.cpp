#include "TestUtilities.h"

#include <cmath>
#include <limits>

namespace
{
enum class Signal
{
    nan,
    positiveInfinity,
    negativeInfinity,
    denormal,
    square,
    positiveDc,
    negativeDc
};

// Becomes the first part of a test name, where GoogleTest allows only letters, digits and
// underscores, hence words in place of signs.
const char* signalName (Signal s)
{
    switch (s)
    {
        case Signal::nan:
            return "NaN";
        case Signal::positiveInfinity:
            return "PlusInf";
        case Signal::negativeInfinity:
            return "MinusInf";
        case Signal::denormal:
            return "Denormal";
        case Signal::square:
            return "Square";
        case Signal::positiveDc:
            return "PlusDc";
        case Signal::negativeDc:
            return "MinusDc";
    }
    return "";
}

// Test listings show the signal by name, not as bytes.
void PrintTo (Signal s, std::ostream* stream)
{
    *stream << signalName (s);
}

// Hostile samples arrive in bursts between ordinary full-scale audio, as a glitching host sends them.
float hostileSample (Signal s, int channel, int index)
{
    // 50 samples up and 50 down, with channel 1 inverted so that the two channels sum to zero.
    const auto square = ((index / 50) % 2 == 0 ? 1.0f : -1.0f) * (channel == 1 ? -1.0f : 1.0f);
    // Samples 0 to 299 are the square wave, 300 to 599 the hostile value, and so on.
    const auto burst = (index / 300) % 2 == 1;
    switch (s)
    {
        case Signal::nan:
            return burst ? std::numeric_limits<float>::quiet_NaN() : square;
        case Signal::positiveInfinity:
            return burst ? std::numeric_limits<float>::infinity() : square;
        case Signal::negativeInfinity:
            return burst ? -std::numeric_limits<float>::infinity() : square;
        case Signal::denormal:
            // Below the smallest normal float, about 1.18e-38, so it is held as a denormal.
            return (index % 2 == 0 ? 1.0f : -1.0f) * 1.0e-40f;
        case Signal::square:
            return square;
        case Signal::positiveDc:
            return 1.0f;
        case Signal::negativeDc:
            return -1.0f;
    }
    return 0.0f;
}

// Normalised values: every parameter at its bottom, at its top, or one at an end and the rest default.
struct Extreme
{
    juce::String name;
    std::vector<std::pair<int, float>> values;
};

// For n parameters this gives 2n + 2 entries: a minimum and a maximum for each, then everything
// low and everything high.
std::vector<Extreme> parameterExtremes()
{
    std::vector<Extreme> extremes;
    Extreme allLow { "AllMin", {} }, allHigh { "AllMax", {} };
    for (int i = 0; i < (int) VozizParameters::count; ++i)
    {
        allLow.values.push_back ({ i, 0.0f });
        allHigh.values.push_back ({ i, 1.0f });
        const juce::String id (VozizParameters::table[(size_t) i].id);
        extremes.push_back ({ id + "Min", { { i, 0.0f } } });
        extremes.push_back ({ id + "Max", { { i, 1.0f } } });
    }
    extremes.push_back (allLow);
    extremes.push_back (allHigh);
    return extremes;
}

// Touches only the listed parameters, so the others are at their defaults only on a newly made
// processor.
void apply (QuorvaneSpaceAudioProcessor& processor, const Extreme& extreme)
{
    for (const auto& [index, value] : extreme.values)
        processor.getParameters()[index]->setValueNotifyingHost (value);
}

// Every output sample finite and inside the soft clip; bypassed, the dry input itself, which the
// hostile signals keep within full scale where it is finite.
::testing::AssertionResult allBounded (const juce::AudioBuffer<float>& buffer, int numSamples, bool bypassed = false)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto y = buffer.getSample (ch, i);
            if (!std::isfinite (y) || (bypassed ? std::abs (y) > 1.0f : std::abs (y) >= 1.0f))
                return ::testing::AssertionFailure() << "sample " << i << " of channel " << ch << " is " << y;
        }
    return ::testing::AssertionSuccess();
}

float rmsOf (const juce::AudioBuffer<float>& buffer)
{
    double sum = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);
    // The divisor is at least 1, so an empty buffer gives 0 rather than a division by zero.
    return (float) std::sqrt (sum / juce::jmax (1, buffer.getNumChannels() * buffer.getNumSamples()));
}

using HostileCase = std::tuple<Signal, int>;

class HostileProcessorInput : public ::testing::TestWithParam<HostileCase>
{
};
} // namespace

// Each hostile signal against every parameter extreme; afterwards the chain must still work.
TEST_P (HostileProcessorInput, BoundedAtEveryParameterExtremeAndRecovers)
{
    const auto [signal, numChannels] = GetParam();
    for (const auto& extreme : parameterExtremes())
    {
        SCOPED_TRACE (extreme.name.toStdString());
        QuorvaneSpaceAudioProcessor processor;
        VozizTest::setLayout (processor, numChannels);
        apply (processor, extreme);
        processor.prepareToPlay (48000.0, 512);

        const auto out = VozizTest::render (processor, numChannels, 24000, 512,
                                            [s = signal] (int ch, int i) { return hostileSample (s, ch, i); });
        const auto bypassed =
            std::any_of (extreme.values.begin(), extreme.values.end(),
                         [] (const auto& v) { return v.first == VozizParameters::bypass && v.second > 0.5f; });
        ASSERT_TRUE (allBounded (out, out.getNumSamples(), bypassed));

        // Wet only: a chain poisoned by what came before would now be silent.
        VozizTest::setParameter (processor, "killDry", 1.0f);
        VozizTest::setParameter (processor, "wet", 1.0f);
        const auto after = VozizTest::render (processor, numChannels, 24000, 512,
                                              [] (int, int i) { return 0.5f * std::sin (0.3f * (float) i); });
        ASSERT_TRUE (allBounded (after, after.getNumSamples()));
        EXPECT_GT (rmsOf (after), 1.0e-3f);
    }
}

// Seven signals times two channel counts make 14 tests, with names such as NaNMono and
// SquareStereo.
INSTANTIATE_TEST_SUITE_P (
    Signals, HostileProcessorInput,
    ::testing::Combine (::testing::Values (Signal::nan, Signal::positiveInfinity, Signal::negativeInfinity,
                                           Signal::denormal, Signal::square, Signal::positiveDc, Signal::negativeDc),
                        ::testing::Values (1, 2)),
    [] (const auto& testInfo)
    {
        return std::string (signalName (std::get<0> (testInfo.param))) +
               (std::get<1> (testInfo.param) == 1 ? "Mono" : "Stereo");
    });

TEST (HostileProcessor, SampleRatesFrom8To384Kilohertz)
{
    for (const auto rate :
         { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        for (const auto& extreme : { Extreme { "AllMax", {} }, Extreme { "AllMin", {} } })
        {
            QuorvaneSpaceAudioProcessor processor;
            // Every parameter but the bypass, which would leave the chain out, and the freeze,
            // which from the start would let nothing into it.
            for (int i = 0; i < (int) VozizParameters::count; ++i)
                processor.getParameters()[i]->setValueNotifyingHost (
                    extreme.name == "AllMax" && i != VozizParameters::bypass && i != VozizParameters::freeze ? 1.0f
                                                                                                             : 0.0f);
            processor.prepareToPlay (rate, 1024);
            const auto out = VozizTest::render (processor, 2, (int) (rate * 1.0), 1024,
                                                [] (int ch, int i) { return hostileSample (Signal::square, ch, i); });
            EXPECT_TRUE (allBounded (out, out.getNumSamples())) << extreme.name;
            // All at the top leaves only the wet chain (dry killed, 1 kHz low cut, full ducking,
            // 150 ms pre-delay): quiet, but never silent.
            EXPECT_GT (rmsOf (out), 1.0e-5f) << extreme.name;
        }
    }
}

// What an unruly host does between and inside prepares: new rates and sizes, a switched layout,
// empty blocks, blocks without channels and blocks larger than announced.
TEST (HostileProcessor, RepreparedWithChangingRatesSizesAndLayouts)
{
    // One instance lives through all 18 rounds, so whatever a round leaves behind meets the next
    // prepare.
    QuorvaneSpaceAudioProcessor processor;
    VozizTest::setParameter (processor, "delayMix", 1.0f);
    VozizTest::setParameter (processor, "delayFeedback", 0.9f);
    VozizTest::setParameter (processor, "drive", 1.0f);
    VozizTest::setParameter (processor, "wet", 1.0f);

    juce::Random r (77);
    juce::MidiBuffer midi;
    const double rates[] = { 8000.0, 44100.0, 384000.0, 48000.0, 96000.0, 22050.0 };
    const int sizes[] = { 1, 17, 4096, 64, 512, 33 };
    for (int round = 0; round < 18; ++round)
    {
        // Six is even, so a rate keeps its channel count on each of the three passes through the
        // tables: 8 kHz is stereo, 44.1 kHz mono.
        const auto numChannels = round % 2 == 0 ? 2 : 1;
        VozizTest::setLayout (processor, numChannels);
        const auto announced = sizes[round % 6];
        processor.prepareToPlay (rates[round % 6], announced);
        SCOPED_TRACE ("round " + std::to_string (round));

        // For 17 announced samples the lengths are 17, 0, 52, 8 and 17; for 1 they are 1, 0, 4, 0
        // and 1.
        for (const auto length : { announced, 0, announced * 3 + 1, announced / 2, announced })
        {
            juce::AudioBuffer<float> block (numChannels, length);
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < length; ++i)
                    block.setSample (ch, i, hostileSample (Signal::square, ch, i + round));
            processor.processBlock (block, midi);
            ASSERT_TRUE (allBounded (block, length)) << "block of " << length;
        }

        juce::AudioBuffer<float> noChannels (0, announced);
        processor.processBlock (noChannels, midi);

        // Skips the release in some rounds, so prepareToPlay also follows directly on processing.
        // The fixed seed repeats the same choices on each run.
        if (r.nextBool())
            processor.releaseResources();
    }
}
