/*
 * Designs the drive stage's two half-band filters once, in the constructor, and then routes audio
 * blocks to the kernel that suits the processor. The constructor flattens JUCE's filter sections
 * into coefficient arrays, measures their delay and tops it up to a whole number of samples. Both
 * public process calls meet in dispatch. Filter history lives either in state or, between
 * eight-lane stereo blocks, in wideState; wideStateCurrent says which one holds the truth, and the
 * pack and unpack methods convert between them.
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

// Multiplies the transfer functions of a path's sections into the running numerator and
// denominator, which the caller starts at 1.
void multiplyPath (const juce::ReferenceCountedArray<Design::IIRCoefficients>& path,
                   juce::dsp::Polynomial<float>& numerator, juce::dsp::Polynomial<float>& denominator)
{
    using Poly = juce::dsp::Polynomial<float>;
    constexpr auto one = 1.0f;

    for (auto* section : path)
    {
        // JUCE stores sections normalised with a0 left out: {b0, b1, a1} for first order and {b0,
        // b1, b2, a1, a2} for second. The denominators therefore put the leading 1 back.
        auto coeffs = section->getRawCoefficients();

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

    // The paths run in parallel, so their fractions add: N1/D1 + N2/D2 = (N1·D2 + N2·D1) /
    // (D1·D2). The sum is not halved, which leaves the phase, the one thing read from it,
    // unchanged.
    auto numeratorf1 = numerator1.getProductWith (denominator2);
    auto numeratorf2 = numerator2.getProductWith (denominator1);
    auto numerator = numeratorf1.getSumWith (numeratorf2);
    auto denominator = denominator1.getProductWith (denominator2);

    juce::dsp::IIR::Coefficients<float> coeffs;
    coeffs.coefficients.clear();
    // Scaling so that a0 is 1 lets the list omit it, which is why the denominator loop starts at
    // 1.
    auto inversion = one / denominator[0];

    for (int i = 0; i <= numerator.getOrder(); ++i)
        coeffs.coefficients.add (numerator[i] * inversion);

    for (int i = 1; i <= denominator.getOrder(); ++i)
        coeffs.coefficients.add (denominator[i] * inversion);

    return coeffs;
}

// Phase delay close to DC, in samples at the filter's own doubled rate: -phase / (2π·f). A phase
// of -0.001885 at f = 0.0001 gives 3 samples. So low a frequency also keeps the phase from
// wrapping.
float latencyOf (const Structure& structure)
{
    const auto coeffs = equivalentFilter (structure);
    return static_cast<float> (-(coeffs.getPhaseForFrequency (0.0001, 1.0)) /
                               (0.0001 * juce::MathConstants<double>::twoPi));
}

// The direct path's sections, then the delayed path's after its leading unit delay, as
// Oversampling2TimesPolyphaseIIR lists them.
template <int numStages>
void copySections (const Structure& structure, float (&coefficients)[numStages])
{
    // The first coefficient of an all-pass section (alpha + z^-2) / (1 + alpha·z^-2) is its alpha,
    // all the kernels need. For the up filter, entries 0 to 2 become the direct path and 3 and 4
    // the delayed one.
    juce::Array<float> sections;
    for (int i = 0; i < structure.directPath.size(); ++i)
        sections.add (structure.directPath.getObjectPointer (i)->coefficients[0]);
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
    // A wider transition and 60 dB instead of 70 dB of attenuation let the down filter manage with
    // four sections against five.
    auto structureDown = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (0.15f * 0.5f, -60.0f + 8.0f * 0.0f);
    copySections (structureUp, upCoefficients);
    copySections (structureDown, downCoefficients);

    auto stageLatency = latencyOf (structureUp);
    stageLatency += latencyOf (structureDown);

    // Oversampling::getUncompensatedLatency and updateDelayLine.
    auto uncompensated = 0.0f;
    // The filters' delay was counted at twice the rate, so half of it is the delay in output
    // samples.
    uncompensated += stageLatency / 2.0f;

    auto fractionalDelay = 1.0f - (uncompensated - std::floor (uncompensated));
    // Tops the latency up to a whole number while keeping the delay at zero or from 0.618 up: 3.3
    // gets 0.7 and becomes 4, 3.6 gets 0.4 raised to 1.4 and becomes 5, and exactly 3 gets
    // nothing.
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;

    // DelayLine<float, Thiran> { 8 }: setDelay, then updateInternalVariables.
    const auto delay = juce::jlimit (0.0f, 8.0f, fractionalDelay);
    auto delayInt = static_cast<int> (std::floor (delay));
    auto delayFrac = delay - (float) delayInt;
    // Moves a whole sample into the fraction, so 1.4 becomes 0 + 1.4 and the kernel needs just one
    // past input.
    if (delayFrac < 0.618f && delayInt >= 1)
    {
        delayFrac++;
        delayInt--;
    }
    // A delay of 0.7 gives alpha 0.176 and 1.4 gives -0.167. A zero delay gives 1, which the
    // kernels never apply because compensatesFraction is then false.
    thiranAlpha = (1 - delayFrac) / (1 + delayFrac);

    compensatesFraction = fractionalDelay > 0.0f;
    jassert (!compensatesFraction || (delayInt == 0 && delayFrac != 0.0f));

    latency = uncompensated + fractionalDelay;

    const auto* u = upCoefficients;
    const auto* d = downCoefficients;
    // Each path's first section goes in A and its second in B, in the lane order packWideState
    // uses; u[3] and d[2] begin the delayed paths.
    const float sectionsA[] { u[0], u[0], u[3], u[3], d[0], d[0], d[2], d[2] };
    const float sectionsB[] { u[1], u[1], u[4], u[4], d[1], d[1], d[3], d[3] };
    for (int i = 0; i < 8; ++i)
    {
        wideCoefficients[0][i] = sectionsA[i];
        wideCoefficients[1][i] = sectionsB[i];
        // The direct path's third up section. Its output is kept in lanes 0 and 1 alone, so the
        // value in the other lanes has no effect.
        wideCoefficients[2][i] = u[2];
        wideCoefficients[3][i] = thiranAlpha;
    }
    FastMath::TanhTable::fill (wideCoefficients[4], 8);
}

void DriveOversampler::prepare (int)
{
    reset();
}

void DriveOversampler::reset() noexcept
{
    for (auto& channel : state)
        channel = ChannelState {};
    // Makes the next eight-lane block pack the cleared channel states instead of continuing from
    // old rows. The cached bias tanh may stay, as it depends on the curve and not on the signal.
    wideStateCurrent = false;
}

// Lanes 0-3 as the up filter's {left direct, right direct, left delayed, right delayed}, 4-7 as the
// down filter's at half scale (halving is exact); the rest keep the channels in alternate lanes.
void DriveOversampler::packWideState (bool stereo) noexcept
{
    const ChannelState silent {};
    const auto& l = state[0];
    const auto& r = stereo ? state[1] : silent;
    const float a[] { l.up[0],          r.up[0],          l.up[3],          r.up[3],
                      0.5f * l.down[0], 0.5f * r.down[0], 0.5f * l.down[2], 0.5f * r.down[2] };
    const float b[] { l.up[1],          r.up[1],          l.up[4],          r.up[4],
                      0.5f * l.down[1], 0.5f * r.down[1], 0.5f * l.down[3], 0.5f * r.down[3] };
    for (int i = 0; i < 8; ++i)
    {
        // Alternating lanes put left and right in both 0 and 1, where the third up section reads,
        // and 4 and 5, where the output side reads.
        const auto& channel = (i & 1) == 0 ? l : r;
        wideState[0][i] = a[i];
        wideState[1][i] = b[i];
        wideState[2][i] = channel.up[2];
        wideState[3][i] = 0.5f * channel.downDelay;
        // Full scale again: the kernel's sum of the two half-scale paths is already their mean,
        // and the latency line comes after it.
        wideState[4][i] = channel.thiranLast;
        wideState[5][i] = channel.thiranOut;
    }
}

void DriveOversampler::unpackWideState (int numChannels) noexcept
{
    const auto& a = wideState[0];
    const auto& b = wideState[1];
    const auto& c = wideState[2];
    const auto& delay = wideState[3];
    const auto& thiranLast = wideState[4];
    const auto& thiranOut = wideState[5];
    // A mono block unpacks one channel, so its silent right lanes do not overwrite state[1].
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& channel = state[ch];
        channel.up[0] = a[ch];
        channel.up[1] = b[ch];
        channel.up[2] = c[ch];
        // For channel 1 the delayed up sections come from lane 3 and the delayed down sections
        // from lane 7, the latter doubled back to full scale.
        channel.up[3] = a[ch + 2];
        channel.up[4] = b[ch + 2];
        channel.down[0] = 2.0f * a[ch + 4];
        channel.down[1] = 2.0f * b[ch + 4];
        channel.down[2] = 2.0f * a[ch + 6];
        channel.down[3] = 2.0f * b[ch + 6];
        channel.downDelay = 2.0f * delay[ch + 4];
        channel.thiranLast = thiranLast[ch + 4];
        channel.thiranOut = thiranOut[ch + 4];
    }
}

// In-place use works because the kernels read a frame's input before writing that frame's output.
// The null blockers select the loops without DC blocking.
void DriveOversampler::process (float* const* channels, int numChannels, int numSamples,
                                const DriveCurve& curve) noexcept
{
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
    if (numChannels < 1)
        return;

#if VOZIZ_WITH_AVX2_TARGET
    // The eight-lane form keeps its states in its own layout and snaps them itself.
    if (SimdTargets::wideInstructionsActive())
    {
        processWith<SimdTargets::Avx2Fma> (in, out, numChannels, numSamples, curve, blockers);
        return;
    }
#endif
    // Reached with the flag set if wideInstructionsActive() stops returning true after a stereo
    // block. Both channels are unpacked even for a mono block, since clearing the flag abandons
    // the right channel's history in wideState.
    if (wideStateCurrent)
    {
        unpackWideState (maxChannels);
        wideStateCurrent = false;
    }
    processWith<SimdTargets::Baseline> (in, out, numChannels, numSamples, curve, blockers);

    for (int c = 0; c < (numChannels > 1 ? 2 : 1); ++c)
    {
        auto& channel = state[c];
        // Oversampling2TimesPolyphaseIIR snaps its filter states after each up and down call (JUCE makes
        // this a no-op off Intel). It snaps channel 1 after mono blocks too, but that state was already
        // snapped when it last changed, so leaving it alone gives the same values.
        for (auto& v : channel.up)
            juce::dsp::util::snapToZero (v);
        for (auto& v : channel.down)
            juce::dsp::util::snapToZero (v);
    }
}

// For this target processWith compiles down to processNarrow; the eight-lane branch is discarded
// by its if constexpr.
template void DriveOversampler::processWith<SimdTargets::Baseline> (const float* const*, float* const*, int, int,
                                                                    const DriveCurve&, DcBlocker*) noexcept;
