#include "HostFixture.h"
#include "ReferenceCases.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

using namespace VozizHost;

namespace
{
// A square wave broken by bursts of the hostile value.
float hostile (float value, int channel, int index)
{
    const auto square = ((index / 50) % 2 == 0 ? 1.0f : -1.0f) * (channel == 1 ? -1.0f : 1.0f);
    return (index / 300) % 2 == 1 ? value : square;
}

// Every parameter but the bypass, which would leave the chain out.
void setEvery (Format format, juce::AudioPluginInstance& plugin, float hostedValue)
{
    for (int i = 0; i < numPluginParameters; ++i)
        if (juce::String (VozizReference::ranges[(size_t) i].id) != "bypass")
            parameterAt (format, plugin, i)->setValueNotifyingHost (hostedValue);
}

void fill (juce::AudioBuffer<float>& buffer, float value, int offset = 0)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, hostile (value, ch, offset + i));
}

class HostileHost : public HostFormatTest
{
};
} // namespace

TEST_P (HostileHost, HostileSignalsAtParameterExtremes)
{
    const float signals[] = { std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1.0e-40f,
                              1.0f,
                              -1.0f };
    for (const auto extreme : { 0.0f, 1.0f })
    {
        setEvery (GetParam(), *plugin, extreme);
        plugin->prepareToPlay (48000.0, 512);
        for (const auto value : signals)
        {
            SCOPED_TRACE ("parameters at " + std::to_string (extreme) + ", bursts of " + std::to_string (value));
            juce::AudioBuffer<float> audio (2, 24000);
            fill (audio, value);
            processInBlocks (*plugin, audio, 512);
            EXPECT_TRUE (finiteAndBounded (audio));
        }
        plugin->releaseResources();
    }
}

TEST_P (HostileHost, SampleRatesFrom8To384Kilohertz)
{
    for (const auto rate : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        auto atRate = load (GetParam(), rate, 1024);
        ASSERT_NE (atRate, nullptr);
        setEvery (GetParam(), *atRate, 1.0f);
        atRate->prepareToPlay (rate, 1024);
        juce::AudioBuffer<float> audio (2, (int) (rate * 0.25));
        fill (audio, 1.0f);
        processInBlocks (*atRate, audio, 1024);
        EXPECT_TRUE (finiteAndBounded (audio));
        atRate->releaseResources();
    }
}

// Prepares with new rates and sizes (and, where the format allows, layouts), then blocks of
// nothing and of the announced size. Longer blocks than announced are tried on the processor
// only: both formats forbid them (VST3's maxSamplesPerBlock, LV2's bufsz:boundedBlockLength), and
// JUCE's VST3 wrapper corrupts the heap when a host sends one.
TEST_P (HostileHost, ReprepareAndEmptyBlocks)
{
    const double rates[] = { 44100.0, 96000.0, 8000.0, 48000.0 };
    const int sizes[] = { 64, 1, 4096, 333 };
    setEvery (GetParam(), *plugin, 1.0f);
    for (int round = 0; round < 8; ++round)
    {
        const auto numChannels = GetParam() == Format::vst3 && round % 2 == 1 ? 1 : 2;
        SCOPED_TRACE ("round " + std::to_string (round));
        plugin->releaseResources();
        ASSERT_TRUE (setChannels (*plugin, numChannels));
        const auto announced = sizes[round % 4];
        plugin->prepareToPlay (rates[round % 4], announced);

        juce::MidiBuffer midi;
        for (const auto length : { announced, 0, announced / 2, announced })
        {
            juce::AudioBuffer<float> block (numChannels, length);
            fill (block, 1.0f, round * 100);
            plugin->processBlock (block, midi);
            EXPECT_TRUE (finiteAndBounded (block)) << "block of " << length;
        }
    }
    plugin->releaseResources();
}

// Every parameter through values no well-behaved host sends, while audio runs: the output stays
// sound throughout, and once a legal value returns the sound is back within a ramp time.
TEST_P (HostileHost, NonFiniteAndOutOfRangeParameterValues)
{
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), -1.0f, 2.0f };
    constexpr int blockSize = 512;
    plugin->prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    // Runs a sine through the plug-in; the output's RMS over the last `measured` blocks.
    const auto run = [&] (int numBlocks, int measured)
    {
        double sum = 0.0;
        for (int b = 0; b < numBlocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i, ++position)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, i, 0.25f * std::sin (0.0577f * (float) position));
            plugin->processBlock (block, midi);
            EXPECT_TRUE (finiteAndBounded (block));
            if (b >= numBlocks - measured)
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        sum += juce::square ((double) block.getSample (ch, i));
        }
        return std::sqrt (sum / (2.0 * measured * blockSize));
    };

    const auto baseline = run (20, 4);
    ASSERT_GT (baseline, 0.05);
    // The longest ramp is 40 ms: four blocks cover it, the next four are measured.
    for (int index = 0; index < numPluginParameters; ++index)
        for (const auto value : values)
        {
            auto* parameter = parameterAt (GetParam(), *plugin, index);
            ASSERT_NE (parameter, nullptr);
            SCOPED_TRACE (parameter->getName (64) + " at " + juce::String (value));
            parameter->setValueNotifyingHost (value);
            run (6, 0);
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
            const auto after = run (8, 4);
            EXPECT_GT (after, 0.5 * baseline);
            EXPECT_LT (after, 2.0 * baseline);
        }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostileHost, ::testing::Values (Format::vst3, Format::lv2), formatTestName);

// Random automation of every parameter for a long stretch of audio (VOZIZ_SOAK_SECONDS, 20 by default).
TEST (HostileSoak, RandomAutomationThroughTheVst3)
{
    auto plugin = load (Format::vst3, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    const auto requested = juce::SystemStats::getEnvironmentVariable ("VOZIZ_SOAK_SECONDS", "20").getDoubleValue();
    const auto seconds = requested > 0.0 ? requested : 20.0;
    plugin->prepareToPlay (48000.0, 512);

    juce::Random r (4242);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    const auto numBlocks = (juce::int64) (seconds * 48000.0 / 512.0);
    juce::int64 position = 0;
    for (juce::int64 b = 0; b < numBlocks; ++b)
    {
        if (b % 8 == 0)
        {
            auto* parameter = parameterAt (Format::vst3, *plugin, r.nextInt (numPluginParameters));
            parameter->setValueNotifyingHost (r.nextFloat());
        }
        // Music-like input with stretches of silence, so that idle and wake-up are crossed too.
        const auto silent = (b / 400) % 5 == 4;
        for (int i = 0; i < 512; ++i, ++position)
        {
            const auto x =
                silent ? 0.0f
                       : 0.6f * std::sin (0.01f * (float) (position % 100000)) + 0.3f * (2.0f * r.nextFloat() - 1.0f);
            block.setSample (0, i, x);
            block.setSample (1, i, -x);
        }
        plugin->processBlock (block, midi);
        ASSERT_TRUE (finiteAndBounded (block)) << "block " << b;
    }
    plugin->releaseResources();
}

// State restores, program changes and parameter moves from the message thread while the audio
// thread processes without pause: the last restore wins and the output stays sound.
TEST (HostileConcurrency, RestoreProgramsAndParametersWhileProcessing)
{
    auto plugin = load (Format::vst3, 48000.0, 256);
    auto source = load (Format::vst3, 48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (source, nullptr);

    juce::Random r (99);
    setRandomLegal (Format::vst3, *source, r);
    juce::MemoryBlock target, other;
    source->getStateInformation (target);
    setRandomLegal (Format::vst3, *source, r);
    source->getStateInformation (other);

    // What the target state gives when restored in peace.
    auto calm = load (Format::vst3, 48000.0, 256);
    ASSERT_NE (calm, nullptr);
    calm->setStateInformation (target.getData(), (int) target.getSize());
    std::array<float, numPluginParameters> expected {};
    for (int i = 0; i < numPluginParameters; ++i)
        expected[(size_t) i] = calm->getParameters()[i]->getValue();

    plugin->prepareToPlay (48000.0, 256);
    std::atomic<bool> done { false };
    std::atomic<int> bad { 0 };
    std::atomic<juce::int64> blocks { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;
            juce::Random noise (1);
            while (!done.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        block.setSample (ch, i, 0.8f * (2.0f * noise.nextFloat() - 1.0f));
                plugin->processBlock (block, midi);
                if (!finiteAndBounded (block))
                    ++bad;
                ++blocks;
            }
        });

    // At least three seconds and at least a hundred blocks of overlap, however slow the machine
    // (sanitizer builds on a loaded machine manage fewer blocks in the time).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (3);
    for (int round = 0; std::chrono::steady_clock::now() < until || blocks.load() < 100; ++round)
    {
        if (round % 3 == 0)
            setRandomLegal (Format::vst3, *plugin, r);
        else if (round % 3 == 1)
            plugin->setCurrentProgram (r.nextInt (juce::jmax (1, plugin->getNumPrograms())));
        else
            plugin->setStateInformation (other.getData(), (int) other.getSize());
    }
    // The host queues parameter changes for the next blocks: let the last ones arrive first, or
    // they would land after the restore.
    const auto beforeRestore = blocks.load();
    while (blocks.load() < beforeRestore + 4)
        std::this_thread::yield();

    plugin->setStateInformation (target.getData(), (int) target.getSize());
    const auto atRestore = blocks.load();
    while (blocks.load() < atRestore + 4)
        std::this_thread::yield();
    done = true;
    audio.join();

    EXPECT_EQ (bad.load(), 0);
    for (int i = 0; i < numPluginParameters; ++i)
        EXPECT_NEAR (plugin->getParameters()[i]->getValue(), expected[(size_t) i], 1.0e-4f)
            << plugin->getParameters()[i]->getName (64);
    plugin->releaseResources();
}

namespace
{
struct ProgramChangeCounter : juce::AudioProcessorListener
{
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++count;
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    std::atomic<int> count { 0 };
};
} // namespace

// A host is not told of the program changes it made itself (a restore, a program change): told,
// a JUCE-based host queues a restart that may run after it has closed the instance. Closing at
// once after such changes, many times over, leaves nothing pending (sanitizer builds catch a late
// restart); the instances left open a little longer show that none is queued at all.
TEST (HostileClose, RestoreOrProgramChangeThenCloseAtOnce)
{
    juce::MemoryBlock state;
    {
        auto source = load (Format::vst3);
        ASSERT_NE (source, nullptr);
        juce::Random r (21);
        setRandomLegal (Format::vst3, *source, r);
        source->setCurrentProgram (3);
        source->getStateInformation (state);
    }
    for (int round = 0; round < 24; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto plugin = load (Format::vst3);
        ASSERT_NE (plugin, nullptr);
        ProgramChangeCounter counter;
        plugin->addListener (&counter);
        if (round % 3 != 1)
            plugin->setStateInformation (state.getData(), (int) state.getSize());
        if (round % 3 != 0)
            plugin->setCurrentProgram (round % plugin->getNumPrograms());
        // The format's own restart inside the call is synchronous; only one queued after it matters.
        counter.count = 0;
        if (round % 4 == 3)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
            EXPECT_EQ (counter.count.load(), 0);
        }
        plugin->removeListener (&counter);
        plugin.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}
