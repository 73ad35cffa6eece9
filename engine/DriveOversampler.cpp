/*
 * Sets up the drive stage at twice the rate and picks the vector code that runs it. Construction
 * designs the up and down half-band filters with JUCE, works out their joint latency, and spreads
 * the section coefficients and the latency line's alpha over the eight lanes the kernel expects.
 * Processing calls then go through one dispatcher to the AVX2 or the baseline kernel, which work
 * on the same member state. That state carries over from block to block until a reset.
 */
#include "engine/DriveOversamplerKernel.h"

#include "engine/SimdTargets.h"

#if VOZIZ_WITH_AVX2_TARGET
// Built in DriveOversamplerAvx2.cpp with the wider instruction set: never here.
extern template void DriveOversampler::processWith<SimdTargets::Avx2Fma> (const float* const*, float* const*, int, int,
                                                                          const DriveCurve&, DcBlocker*) noexcept;
#endif

#include <juce_dsp/juce_dsp.h>

namespace
{
using Design = juce::dsp::FilterDesign<float>;
using Structure = Design::IIRPolyphaseAllpassStructure;

// Multiplies each section's transfer function into the running polynomials, so both must be 1 on
// entry for the result to be this path alone.
void multiplyPath (const juce::ReferenceCountedArray<Design::IIRCoefficients>& path,
                   juce::dsp::Polynomial<float>& numerator, juce::dsp::Polynomial<float>& denominator)
{
    using Poly = juce::dsp::Polynomial<float>;
    constexpr auto one = 1.0f;

    for (auto* section : path)
    {
        auto coeffs = section->getRawCoefficients();

        // Raw coefficients leave out the leading denominator term, which is 1: a first-order
        // section holds three values, a second-order one five with its denominator from index 3.
        if (section->getFilterOrder() == 1)
        {
            numerator = numerator.getProductWith (Poly ({ coeffs[0], coeffs[1] }));
            denominator = denominator.getProductWith (Poly ({ one, coeffs[2] }));
        }
        else
        {
            numerator = numerator.getProductWith (Poly ({ coeffs[0], coeffs[1], coeffs[2] }));
            denominator = denominator.getProductWith (Poly ({ one, coeffs[3], coeffs[4] }));
        }
    }
}

// The single high-order filter equal to the two allpass paths, built as Oversampling2TimesPolyphaseIIR
// builds it to measure its latency.
juce::dsp::IIR::Coefficients<float> equivalentFilter (const Structure& structure)
{
    using Poly = juce::dsp::Polynomial<float>;
    constexpr auto one = 1.0f;

    Poly numerator1 ({ one }), denominator1 ({ one }), numerator2 ({ one }), denominator2 ({ one });
    multiplyPath (structure.directPath, numerator1, denominator1);
    multiplyPath (structure.delayedPath, numerator2, denominator2);

    // The paths add as fractions: n1/d1 + n2/d2 = (n1·d2 + n2·d1) / (d1·d2). The sum is not
    // halved, which leaves its phase, all that latencyOf reads, unchanged.
    auto numeratorf1 = numerator1.getProductWith (denominator2);
    auto numeratorf2 = numerator2.getProductWith (denominator1);
    auto numerator = numeratorf1.getSumWith (numeratorf2);
    auto denominator = denominator1.getProductWith (denominator2);

    juce::dsp::IIR::Coefficients<float> coeffs;
    coeffs.coefficients.clear();
    auto inversion = one / denominator[0];

    for (int i = 0; i <= numerator.getOrder(); ++i)
        coeffs.coefficients.add (numerator[i] * inversion);

    // Starts at 1 because the division has made the leading denominator term 1, which the
    // coefficient layout leaves implicit.
    for (int i = 1; i <= denominator.getOrder(); ++i)
        coeffs.coefficients.add (denominator[i] * inversion);

    return coeffs;
}

float latencyOf (const Structure& structure)
{
    const auto coeffs = equivalentFilter (structure);
    // Phase delay in samples close to DC: minus the phase over the angular frequency. A phase of
    // -0.00188 rad over 0.000628 rad per sample gives about 3 samples.
    return static_cast<float> (-(coeffs.getPhaseForFrequency (0.0001, 1.0)) /
                               (0.0001 * juce::MathConstants<double>::twoPi));
}

// The direct path's sections, then the delayed path's after its leading unit delay, as
// Oversampling2TimesPolyphaseIIR lists them.
template <int numStages>
void copySections (const Structure& structure, float (&coefficients)[numStages])
{
    juce::Array<float> sections;
    for (int i = 0; i < structure.directPath.size(); ++i)
        sections.add (structure.directPath.getObjectPointer (i)->coefficients[0]);
    // Index 0 is the unit delay, which has no coefficient to copy; the kernel makes that delay by
    // holding the delayed path for the next output.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        sections.add (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    // The lane layout depends on these counts (and on the direct path being the longer one).
    jassert (sections.size() == numStages && structure.directPath.size() == numStages - numStages / 2);
    for (int i = 0; i < numStages; ++i)
        coefficients[i] = sections[i];
}
} // namespace

//==============================================================================
DriveOversampler::DriveOversampler()
{
    // The first stage's settings in Oversampling's constructor, with maximum quality off.
    auto structureUp = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (0.12f * 0.5f, -70.0f + 8.0f * 0.0f);
    auto structureDown = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (0.15f * 0.5f, -60.0f + 8.0f * 0.0f);
    float upCoefficients[numUpStages], downCoefficients[numDownStages];
    copySections (structureUp, upCoefficients);
    copySections (structureDown, downCoefficients);

    auto stageLatency = latencyOf (structureUp);
    stageLatency += latencyOf (structureDown);

    // Oversampling::getUncompensatedLatency and updateDelayLine.
    auto uncompensated = 0.0f;
    // Both latencies are counted in samples at the doubled rate, two to each output sample.
    uncompensated += stageLatency / 2.0f;

    // The extra delay that rounds the latency up to a whole sample: 1.3 needs 0.7. A need below
    // 0.618 gets one sample more, so 1.6 needs 0.4, takes 1.4 and ends at 3.
    auto fractionalDelay = 1.0f - (uncompensated - std::floor (uncompensated));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;

    // DelayLine<float, Thiran> { 8 }: setDelay, then updateInternalVariables.
    const auto delay = juce::jlimit (0.0f, 8.0f, fractionalDelay);
    auto delayInt = static_cast<int> (std::floor (delay));
    auto delayFrac = delay - (float) delayInt;
    // Moves the whole sample into the fraction: 1.4 splits into 1 and 0.4, then becomes 0 and 1.4,
    // giving an alpha of -0.4 / 2.4, about -0.167. The kernel relies on the integer part being 0,
    // as it keeps just one previous input.
    if (delayFrac < 0.618f && delayInt >= 1)
    {
        delayFrac++;
        delayInt--;
    }
    const auto thiranAlpha = (1 - delayFrac) / (1 + delayFrac);

    compensatesFraction = fractionalDelay > 0.0f;
    jassert (!compensatesFraction || (delayInt == 0 && delayFrac != 0.0f));

    latency = uncompensated + fractionalDelay;

    const auto* u = upCoefficients;
    const auto* d = downCoefficients;
    // Each coefficient appears twice, for left and right. In the up half u[0] to u[2] are the
    // direct path and u[3], u[4] the delayed one; in the down half d[0], d[1] are direct and d[2],
    // d[3] delayed.
    const float sectionsA[] { u[0], u[0], u[3], u[3], d[0], d[0], d[2], d[2] };
    const float sectionsB[] { u[1], u[1], u[4], u[4], d[1], d[1], d[3], d[3] };
    for (int i = 0; i < 8; ++i)
    {
        coefficients[0][i] = sectionsA[i];
        coefficients[1][i] = sectionsB[i];
        // Only the up-sampler's direct path has a third section; the kernel drops this section's
        // result in the other lanes.
        coefficients[2][i] = u[2];
        coefficients[3][i] = thiranAlpha;
    }
    FastMath::TanhTable::fill (tanhRows[0], 8);
}

void DriveOversampler::prepare (int)
{
    reset();
}

// The ring needs no clearing, since each block writes a frame's slot before using it, and the
// cached bias tanh depends on the curve alone. DC blocker states belong to the caller and are not
// touched.
void DriveOversampler::reset() noexcept
{
    for (auto& row : wideState)
        std::fill (std::begin (row), std::end (row), 0.0f);
}

void DriveOversampler::process (float* const* channels, int numChannels, int numSamples,
                                const DriveCurve& curve) noexcept
{
    // Working in place holds because the kernel writes an output frame only after reading the
    // input at that index.
    dispatch (channels, channels, numChannels, numSamples, curve, nullptr);
}

void DriveOversampler::processAndBlockDc (const float* const* in, float* const* out, int numChannels, int numSamples,
                                          const DriveCurve& curve, DcBlocker* blockers) noexcept
{
    dispatch (in, out, numChannels, numSamples, curve, blockers);
}

void DriveOversampler::dispatch (const float* const* in, float* const* out, int numChannels, int numSamples,
                                 const DriveCurve& curve, DcBlocker* blockers) noexcept
{
    jassert (numChannels >= 1 && numChannels <= maxChannels);
    // Leaves before the kernel's mono path, which takes any count below two, can read channel 0.
    if (numChannels < 1)
        return;

#if VOZIZ_WITH_AVX2_TARGET
    // Checked at run time because the AVX2 build's instructions would fault on a processor without
    // them.
    if (SimdTargets::wideInstructionsActive())
    {
        processWith<SimdTargets::Avx2Fma> (in, out, numChannels, numSamples, curve, blockers);
        return;
    }
#endif
    processWith<SimdTargets::Baseline> (in, out, numChannels, numSamples, curve, blockers);
}

// Emits the baseline kernel here, while the AVX2 one is only declared extern above and must be
// linked in from its own file.
template void DriveOversampler::processWith<SimdTargets::Baseline> (const float* const*, float* const*, int, int,
                                                                    const DriveCurve&, DcBlocker*) noexcept;
