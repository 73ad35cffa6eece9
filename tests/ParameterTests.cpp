/*
 * Checks the parameters from three sides: what a host or user sees, what typed text turns into,
 * and what the engine reads. The display and typing tests move between plain values, the
 * normalised 0 to 1 scale and text through the framework's own conversions, so range, skew,
 * rounding and clamping are tested together. The delay time and sanitising tests call plain
 * functions without a processor, and the last two render audio after hostile values or a hostile
 * sample rate. Each test builds what it needs, so no state passes between them and their order is
 * free.
 */
#include "TestUtilities.h"

namespace
{
// One expected row of the default listing. It holds no index, because its place in the array is
// the index it is compared with.
struct DefaultText
{
    const char* id;
    const char* name;
    const char* text;
};

// Compares by position, so a parameter that is inserted, removed or moved fails here even if its
// own name and default are right. A new parameter needs its row at the same index.
TEST (Parameters, FreshInstanceShowsTheTableDefaultsInIndexOrder)
{
    QuorvaneSpaceAudioProcessor processor;
    const DefaultText expected[] = {
        { "wet", "Mix", "30 %" },
        { "drive", "Drive", "0 %" },
        { "width", "Width", "100 %" },
        { "delaySync", "Time", "1/4" },
        { "delayFeedback", "Feedback", "0 %" },
        { "delayMix", "D-Mix", "0 %" },
        { "lowcut", "Low Cut", "20 Hz" },
        { "highcut", "High Cut", "20.0 kHz" },
        { "size", "Room Size", "50 %" },
        { "damp", "Damping", "50 %" },
        { "routing", "Routing", "Serial" },
        { "pingPong", "Ping-Pong", "Off" },
        { "preDelay", "Pre-Delay", "0 ms" },
        { "ducking", "Ducking", "0 %" },
        { "killDry", "Kill Dry", "Off" },
        { "delayTimeMode", "Time Mode", "Sync" },
        { "delayMs", "Delay Time", "375 ms" },
        { "delayFeel", "Feel", "Straight" },
        { "wow", "Wow", "0 %" },
        { "flutter", "Flutter", "0 %" },
        { "clear", "Clear", "Off" },
        { "bypass", "Bypass", "Off" },
        { "freeze", "Freeze", "Off" },
    };

    const auto& parameters = processor.getParameters();
    // Must stop the test on a mismatch, since the loop below uses the processor's count to index
    // the expected array.
    ASSERT_EQ (parameters.size(), (int) std::size (expected));
    for (int i = 0; i < parameters.size(); ++i)
    {
        // The processor hands out base class pointers, which carry no parameter ID; the cast
        // reaches the type that has one.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), expected[i].id);
        EXPECT_EQ (parameter->getName (64), expected[i].name);
        EXPECT_EQ (parameter->getCurrentValueAsText(), expected[i].text) << expected[i].id;
        EXPECT_EQ (parameter->getVersionHint(), 1);
    }
    // Compares pointers: the bypass offered to the host has to be the very parameter in the tree,
    // or the two could hold different values.
    EXPECT_EQ (processor.getBypassParameter(), processor.apvts.getParameter ("bypass"));
}
} // namespace

namespace
{
// Looks a parameter up by ID for the tests below. The processor owns the result, so the reference
// must not outlive it.
juce::RangedAudioParameter& parameter (QuorvaneSpaceAudioProcessor& processor, const char* id)
{
    auto* found = processor.apvts.getParameter (id);
    EXPECT_NE (found, nullptr) << id;
    return *found;
}

// A plain value and the text it must show. A value outside the range is allowed and expects the
// text of the nearest end.
struct TextCase
{
    const char* id;
    float plainValue;
    const char* text;
};

TEST (Parameters, ValueToTextFollowsEachUnitsRules)
{
    QuorvaneSpaceAudioProcessor processor;
    const TextCase cases[] = {
        { "wet", 0.3f, "30 %" },
        { "wet", 0.0f, "0 %" },
        { "delayFeedback", 0.9f, "90 %" },
        { "delayFeedback", 5.0f, "90 %" },
        { "drive", 0.125f, "12 %" },
        { "drive", 0.135f, "14 %" },
        { "lowcut", 20.0f, "20 Hz" },
        { "lowcut", 999.9f, "1000 Hz" },
        { "lowcut", 264.6f, "265 Hz" },
        { "highcut", 1000.0f, "1.0 kHz" },
        { "highcut", 12500.0f, "12.5 kHz" },
        { "highcut", 20000.0f, "20.0 kHz" },
        { "preDelay", 0.0f, "0 ms" },
        { "preDelay", 150.0f, "150 ms" },
        { "preDelay", 12.34f, "12.3 ms" },
        { "preDelay", 12.97f, "13 ms" },
        { "delaySync", 0.0f, "1/64" },
        { "delaySync", 8.0f, "4 Bars" },
        { "routing", 1.0f, "Parallel" },
        { "delayMs", 375.0f, "375 ms" },
        { "delayMs", 1.0f, "1 ms" },
        { "delayMs", 999.9f, "999.9 ms" },
        { "delayMs", 999.96f, "1.00 s" },
        { "delayMs", 1250.0f, "1.25 s" },
        { "delayMs", 4000.0f, "4.00 s" },
        { "delayTimeMode", 1.0f, "Free" },
        { "delayFeel", 1.0f, "Dotted" },
        { "delayFeel", 2.0f, "Triplet" },
    };

    for (const auto& c : cases)
    {
        // Text is made from the normalised value, and converting to it clamps first: a feedback of
        // 5.0 becomes the maximum of 0.9 and reads 90 %.
        auto& p = parameter (processor, c.id);
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.plainValue), 64), c.text) << c.id << " " << c.plainValue;
    }
}

TEST (Parameters, SkewsPlaceTheMidpointWhereTheRangeSays)
{
    QuorvaneSpaceAudioProcessor processor;
    // Half travel gives a quarter of the span for both filters: 20 + 980 / 4 = 265 Hz, and 1000 +
    // 19000 / 4 = 5750 Hz.
    EXPECT_NEAR (parameter (processor, "lowcut").convertFrom0to1 (0.5f), 265.0f, 0.1f);
    EXPECT_NEAR (parameter (processor, "highcut").convertFrom0to1 (0.5f), 5750.0f, 1.0f);
    // An exponent of 1 / 0.6 puts the middle at about 0.315 of the range, near 47.2 ms.
    EXPECT_NEAR (parameter (processor, "preDelay").convertFrom0to1 (0.5f), 150.0f * std::pow (0.5f, 1.0f / 0.6f), 0.1f);

    // The delay time's travel is logarithmic: the middle is the geometric mean of 1 ms and 4 s,
    // and 10 ms .. 1 s take more than half of it.
    auto& delayMs = parameter (processor, "delayMs");
    EXPECT_NEAR (delayMs.convertFrom0to1 (0.5f), std::sqrt (4000.0f), 0.1f);
    // On a logarithmic scale this stretch is ln 100 / ln 4000, about 0.555 of the travel, so the
    // bound is close and a small change of the range can break it.
    EXPECT_GT (delayMs.convertTo0to1 (1000.0f) - delayMs.convertTo0to1 (10.0f), 0.55f);
    EXPECT_FLOAT_EQ (delayMs.convertFrom0to1 (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (delayMs.convertFrom0to1 (1.0f), 4000.0f);
}

// Text as a user types it and the plain value it must end at, after clamping to the parameter's
// range.
struct ParseCase
{
    const char* id;
    const char* typed;
    float expectedPlain;
};

// A number without a unit counts in the parameter's base unit: 30 is 30 %, and 200 for the high
// cut is 200 Hz, which clamps up to 1000. Read as kHz it would have landed at the upper end
// instead.
TEST (Parameters, TypedTextIsReadInTheUnitsItIsShownIn)
{
    QuorvaneSpaceAudioProcessor processor;
    const ParseCase cases[] = {
        { "wet", "30", 0.3f },
        { "wet", "30 %", 0.3f },
        { "wet", "30%", 0.3f },
        { "wet", "250", 1.0f },
        { "wet", "-5", 0.0f },
        { "delayFeedback", "95 %", 0.9f },
        { "lowcut", "250", 250.0f },
        { "lowcut", "250 Hz", 250.0f },
        { "highcut", "1.5 kHz", 1500.0f },
        { "highcut", "1.5k", 1500.0f },
        { "highcut", "12.5kHz", 12500.0f },
        { "lowcut", "5 kHz", 1000.0f },
        { "highcut", "200", 1000.0f },
        { "preDelay", "12.3", 12.3f },
        { "preDelay", "12.3 ms", 12.3f },
        { "preDelay", "900 ms", 150.0f },
        { "preDelay", "1.5 s", 150.0f },
        { "delayMs", "250", 250.0f },
        { "delayMs", "375 ms", 375.0f },
        { "delayMs", "1.5 s", 1500.0f },
        { "delayMs", "1.5s", 1500.0f },
        { "delayMs", "9 s", 4000.0f },
        { "delayMs", "0", 1.0f },
        // Numbers no reader may trip over: long exponents, and "nan", which reads as 0.
        { "wet", "0.e9200000166893005", 0.0f },
        { "wet", "1e9200000166893005 %", 1.0f },
        { "preDelay", "-1e9200000166893005", 0.0f },
        { "highcut", "1e-9200000166893005 kHz", 1000.0f },
        { "wet", "nan", 0.0f },
        { "preDelay", "inf ms", 150.0f },
    };

    for (const auto& c : cases)
    {
        auto& p = parameter (processor, c.id);
        const auto plain = p.convertFrom0to1 (p.getValueForText (c.typed));
        // The tolerance is 0.001 up to a value of 1 and one part in a thousand above it, so 12500
        // Hz may be off by 12.5. The trip through the normalised float cannot return large values
        // exactly.
        EXPECT_NEAR (plain, c.expectedPlain, 1.0e-3f * juce::jmax (1.0f, c.expectedPlain))
            << c.id << " '" << c.typed << "'";
    }
}

// Compares texts, not values, because showing a value rounds it: 12.97 ms shows as 13 ms, is read
// as 13.0 and must show as 13 ms again. Otherwise, confirming a text field untouched could alter
// what it shows.
TEST (Parameters, EveryFloatTextReadsBackToTheSameText)
{
    QuorvaneSpaceAudioProcessor processor;
    for (auto* base : processor.getParameters())
    {
        if (dynamic_cast<juce::AudioParameterFloat*> (base) == nullptr)
            continue;
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (base);

        for (int step = 0; step <= 200; ++step)
        {
            // Going to plain and back first gives a value the parameter can really hold, since the
            // conversion snaps to legal values. The 201 steps include both ends.
            const auto normalised = p->convertTo0to1 (p->convertFrom0to1 ((float) step / 200.0f));
            const auto text = p->getText (normalised, 64);
            const auto reread = p->getText (p->getValueForText (text), 64);
            EXPECT_EQ (reread, text) << p->getParameterID() << " at " << normalised;
        }
    }
}

// One delay setting with a tempo and the length it must give, before any limit set by the tape's
// capacity.
struct DelayTimeCase
{
    VozizParameters::DelayTimeSetting setting; // mode, sync, feel, ms
    double bpm;
    double expectedSeconds;
};

// With sync, the length is the note's beats times 60 / BPM, times 1.5 for dotted or 2/3 for
// triplet. Choice 99 clamps to 8, four bars or 16 beats, which last 8 s at 120 BPM and 5.33 s as a
// triplet. In free mode only the milliseconds count.
TEST (Parameters, DelayTimeFollowsModeNoteFeelAndTempoAndIsClampedToTheTape)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    const DelayTimeCase cases[] = {
        { { 0, 4, 0, 375 }, 120.0, 0.5 },          // 1/4 at 120 BPM
        { { 0, 4, 1, 375 }, 120.0, 0.75 },         // dotted
        { { 0, 4, 2, 375 }, 120.0, 1.0 / 3.0 },    // triplet
        { { 0, 0, 0, 375 }, 120.0, 0.03125 },      // 1/64
        { { 0, 4.4f, 0.4f, 375 }, 120.0, 0.5 },    // rounded choices
        { { 0, 99, 9, 375 }, 120.0, 8.0 * 2 / 3 }, // clamped choices: 4 bars, triplet
        { { 1, 4, 1, 333 }, 120.0, 0.333 },        // free: neither note nor feel
        { { 1, 4, 0, 333 }, 60.0, 0.333 },         // free: nor tempo
        { { 1, 0, 0, 9000 }, 120.0, 4.0 },         // free, clamped to its range
        { { 1, 0, 0, nan }, 120.0, 0.375 },        // free, NaN: the default
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (VozizParameters::delayTimeInSeconds (c.setting, c.bpm), c.expectedSeconds)
            << c.setting.mode << " " << c.setting.sync << " " << c.setting.feel << " " << c.setting.milliseconds;

    using VozizParameters::delayTimeInSamples;
    // 20 s at 44.1 kHz is 882000 samples, so the longest delay allowed below is 881998.
    const auto capacity = (int) std::ceil (20.0 * 44100.0);
    const VozizParameters::DelayTimeSetting quarter { 0, 4, 0, 375 };
    EXPECT_FLOAT_EQ (delayTimeInSamples (quarter, 120.0, 44100.0, capacity), 22050.0f);
    EXPECT_FLOAT_EQ (delayTimeInSamples ({ 0, 0, 0, 375 }, 120.0, 48000.0, (int) std::ceil (20.0 * 48000.0)), 1500.0f);
    // A dotted four bars at 20 BPM (36 s) and four bars at 20 BPM stop at the tape's end.
    EXPECT_FLOAT_EQ (delayTimeInSamples ({ 0, 8, 1, 375 }, 20.0, 44100.0, capacity), (float) (capacity - 2));
    EXPECT_FLOAT_EQ (delayTimeInSamples ({ 0, 8, 0, 375 }, 20.0, 44100.0, capacity), (float) (capacity - 2));
    // Choice -3 clamps to 1/64, which at this tempo lasts about 0.17 samples; the result is raised
    // to the minimum of one sample.
    EXPECT_FLOAT_EQ (delayTimeInSamples ({ 0, -3, 0, 375 }, 1.0e6, 44100.0, capacity), 1.0f);
    EXPECT_FLOAT_EQ (delayTimeInSamples ({ 1, 0, 0, 333 }, 120.0, 48000.0, capacity), 15984.0f);
}

// Whatever float a host or a file leaves in a parameter's atomic, the engine reads it finite and in range.
TEST (Parameters, EngineReadsEveryRawValueFiniteAndInRange)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < VozizParameters::count; ++i)
    {
        const auto index = (VozizParameters::Index) i;
        const auto& row = VozizParameters::table[(size_t) i];
        SCOPED_TRACE (row.id);
        const auto middle = 0.5f * (row.minimum + row.maximum);
        // NaN has no nearest end, so it falls back to the default, while infinities and values too
        // large or small go to the end they passed. The middle must come back exactly as it went
        // in.
        const std::pair<float, float> cases[] = { { std::numeric_limits<float>::quiet_NaN(), row.defaultValue },
                                                  { inf, row.maximum },
                                                  { -inf, row.minimum },
                                                  { row.maximum + 1.0e6f, row.maximum },
                                                  { row.minimum - 1.0e6f, row.minimum },
                                                  { middle, middle } };
        for (const auto& [raw, expected] : cases)
            EXPECT_EQ (VozizParameters::sanitised (index, raw), expected) << "raw " << raw;

        // Reading through the wrapper must apply the same rule as the direct call, using the row
        // that belongs to the index.
        std::atomic<float> atomic { std::numeric_limits<float>::quiet_NaN() };
        EXPECT_EQ (VozizParameters::EngineValue (atomic, index).load(), row.defaultValue);
    }
}

// The same values written straight into the atomics, past the framework, while audio runs.
TEST (Parameters, RawNonFiniteValuesLeaveTheSoundIntact)
{
    using namespace VozizTest;
    // One processor serves all five raw values, so a NaN caught in a filter or feedback path would
    // persist and fail the checks that follow.
    auto processor = makeProcessor (2, 48000.0, 256);
    const auto input = sine (440.0, 48000.0, 0.25f);
    const auto before = render (*processor, 2, 9600, 256, input);
    for (const auto raw : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1.0e9f, -1.0e9f })
    {
        SCOPED_TRACE (raw);
        for (const auto& row : VozizParameters::table)
            processor->apvts.getRawParameterValue (row.id)->store (raw);
        const auto hostile = render (*processor, 2, 4800, 256, input);
        // Looks at every sample, as a single non-finite one is enough to fail, and the assertion
        // ends the test at the first instead of reporting thousands.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < hostile.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (hostile.getSample (ch, i)) && std::abs (hostile.getSample (ch, i)) < 4.0f)
                    << "sample " << i << " of channel " << ch << " is " << hostile.getSample (ch, i);
        // Puts the defaults back so that the level can be compared with the first render, and so
        // that each round starts from the same settings.
        for (const auto& row : VozizParameters::table)
            processor->apvts.getRawParameterValue (row.id)->store (row.defaultValue);
        // Sound is back once the longest ramp (40 ms) has run.
        const auto after = render (*processor, 2, 4800, 256, input);
        // Skips 1920 samples, the 40 ms at 48 kHz, and measures the remaining 2880 against the
        // second half of the first render.
        EXPECT_GT (rms (after, 0, 1920, 2880), 0.5 * rms (before, 0, 4800, 4800));
    }
}

// A host that announces a non-finite sample rate gets the fallback rate, not a tape of no size.
TEST (Parameters, NonFiniteSampleRateFallsBack)
{
    using namespace VozizTest;
    auto processor = makeProcessor (2, std::numeric_limits<double>::infinity(), 256, { { "delayMix", 1.0f } });
    const auto output = render (*processor, 2, 4096, 256, sine (440.0, 44100.0, 0.25f));
    // Measures the second half only, leaving out the start of the render. A NaN level fails as
    // well as silence, because NaN compares greater than nothing.
    EXPECT_GT (rms (output, 0, 2048, 2048), 0.01);
}
} // namespace
