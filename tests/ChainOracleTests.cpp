// The processor's fused passes against the whole chain written out sample by sample: the literal
// single-precision form and the same equations in double precision.
#include "ChainOracle.h"
#include "engine/SimdTargets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

namespace
{
using namespace VozizTest;

struct PresetCase
{
    int program; // a factory preset, or -1 for the heaviest setting
    double sampleRate;
    bool baselineKernels = false; // the kernels of machines without AVX2, on any machine
};

std::string nameOf (const ::testing::TestParamInfo<PresetCase>& info)
{
    const auto& c = info.param;
    const auto setting = c.program < 0 ? std::string ("Heaviest") : "Program" + std::to_string (c.program);
    return setting + "At" + std::to_string ((int) c.sampleRate) + (c.baselineKernels ? "BaselineKernels" : "");
}

void PrintTo (const PresetCase& c, std::ostream* os)
{
    *os << (c.program < 0 ? std::string ("heaviest") : "program " + std::to_string (c.program)) << " at "
        << c.sampleRate << " Hz" << (c.baselineKernels ? " with the baseline kernels" : "");
}

class ChainOracleLongRender : public ::testing::TestWithParam<PresetCase>
{
};

// Every factory preset and the heaviest setting, with the next preset taking over half-way so
// every ramp, the reverb's glide and the filters' retuning run while audio plays.
TEST_P (ChainOracleLongRender, MeetsTheOracleStandard)
{
    const auto c = GetParam();
    SimdTargets::setWideInstructionsEnabled (!c.baselineKernels);
    auto processor = makeProcessor (2, c.sampleRate, chainBlockLimit);
    if (c.program < 0)
        applySettings (*processor, heaviestSetting());
    else
        processor->setCurrentProgram (c.program);
    processor->prepareToPlay (c.sampleRate, chainBlockLimit);

    const auto total = (int) (oracleRenderSeconds * c.sampleRate);
    const auto next = (c.program + 1) % processor->getNumPrograms();
    const auto renders = renderChain (*processor, chainTestSignal (c.sampleRate, total), c.sampleRate,
                                      [&] (QuorvaneSpaceAudioProcessor& p, int start)
                                      {
                                          if (start >= total / 2 && p.getCurrentProgram() != next)
                                              p.setCurrentProgram (next);
                                      });

    SimdTargets::setWideInstructionsEnabled (true);

    const auto distance = distanceOf (renders);
    EXPECT_TRUE (meetsOracleStandard (distance));
    std::printf ("[ chain    ] %s: %s\n", nameOf ({ c, 0 }).c_str(), distance.describe().c_str());
}

std::vector<PresetCase> allPresetCases()
{
    std::vector<PresetCase> cases;
    for (const auto rate : { 44100.0, 96000.0 })
    {
        for (int program = 0; program < 8; ++program)
            cases.push_back ({ program, rate });
        cases.push_back ({ -1, rate });
        cases.push_back ({ -1, rate, true });
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Presets, ChainOracleLongRender, ::testing::ValuesIn (allPresetCases()), nameOf);

// The standard itself, on a sine with made-up errors: the literal form off by a constant relative
// error, the fast form by more or less than the bounds allow.
TEST (OracleStandard, RejectsWhatIsTooFarFromEitherOracleAndSilence)
{
    struct Case
    {
        const char* name;
        double literalError, fastError; // relative to the exact sample
        bool meets;
    };
    const Case cases[] {
        { "the literal form itself", 1.0e-6, 1.0e-6, true },
        { "as far as the literal form, the other way", 1.0e-6, -1.0e-6, true },
        { "more than twice the literal distance", 1.0e-7, 3.0e-7, false },
        { "within twice, but -100 dB from the literal form", 1.0e-5, -0.5e-5, false },
        { "just inside both", 1.0e-5, 0.5e-5, true },
    };
    for (const auto& c : cases)
    {
        OracleDistance distance;
        for (int i = 0; i < 1000; ++i)
        {
            const auto exact = std::sin (0.01 * i);
            distance.add (exact * (1.0 + c.fastError), exact * (1.0 + c.literalError), exact);
        }
        EXPECT_EQ ((bool) meetsOracleStandard (distance), c.meets) << c.name << ": " << distance.describe();
    }

    OracleDistance silence;
    silence.add (0.0, 0.0, 0.0);
    EXPECT_FALSE (meetsOracleStandard (silence));
}
} // namespace
