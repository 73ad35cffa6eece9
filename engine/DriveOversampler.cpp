#include "engine/DriveOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Every expression below keeps the operations and their order of the statement it reproduces in
// juce_Oversampling.cpp or juce_DelayLine.h, so each lane rounds as the framework's code does.
namespace
{
using Floats = FastMath::Float4;
using FastMath::load;
using FastMath::store;

// Through the filters the lanes hold {left direct, right direct, left delayed, right delayed}; once the
// down filter's two paths are summed, lanes 0 and 1 hold the left and right output.
struct LaneCoefficients
{
    Floats upA, upB, upC, downA, downB;
    float thiranAlpha;
};

// Copied into locals around each loop, so they stay in registers.
struct UpState
{
    Floats a, b, c;
};

struct DownState
{
    Floats a, b, delay, thiranLast, thiranOut;
};

//==============================================================================
forcedinline Floats allpass (Floats input, Floats alpha, Floats& state) noexcept
{
    auto output = alpha * input + state;
    state = input - alpha * output;
    return output;
}

// A block runs in chunks: one loop down-samples a chunk while up-sampling the next, then the curve runs
// over that next chunk in a loop of its own. In a single chain per frame the long tanh would sit between
// the filters and fill the out-of-order window with one frame; in its own loop the tanh of several
// vectors overlap. Each sample still meets the JUCE path's operations in the same order.
constexpr int chunkFrames = 64;

// Oversampled values between the passes: per frame, the filter lanes as they are in stereo, or
// {direct, delayed} in mono, so one vector of the curve holds two mono frames.
struct Chunk
{
    alignas (16) float values[chunkFrames * 4];
};

template <bool stereo>
forcedinline void upsampleFrame (const float* left, const float* right, int i, const LaneCoefficients& c, UpState& s,
                                 Chunk& chunk) noexcept
{
    const auto x = left[i];
    const auto y = stereo ? right[i] : 0.0f;
    auto up = allpass (Floats { x, y, x, y }, c.upA, s.a);
    up = allpass (up, c.upB, s.b);
    // The delayed path has one section fewer: its lanes keep the second section's output.
    up = FastMath::lowHalves (allpass (up, c.upC, s.c), FastMath::highHalves (up, up));

    if constexpr (stereo)
    {
        store (chunk.values + 4 * i, up);
    }
    else
    {
        chunk.values[2 * i] = FastMath::lane (up, 0);
        chunk.values[2 * i + 1] = FastMath::lane (up, 2);
    }
}

template <bool stereo, bool compensatesFraction>
forcedinline void downsampleFrame (float* left, float* right, int i, const LaneCoefficients& c, DownState& s,
                                   const Chunk& chunk) noexcept
{
    Floats shaped;
    if constexpr (stereo)
    {
        shaped = load (chunk.values + 4 * i);
    }
    else
    {
        shaped = Floats { chunk.values[2 * i], 0.0f, chunk.values[2 * i + 1], 0.0f };
    }

    auto down = allpass (shaped, c.downA, s.a);
    down = allpass (down, c.downB, s.b);
    auto output = (s.delay + down) * 0.5f;
    s.delay = FastMath::highHalves (down, down);

    if constexpr (compensatesFraction)
    {
        // The delay is under one sample after JUCE's Thiran adjustment, so the line reads the
        // newest input and the one before it.
        const auto delayed = s.thiranLast + c.thiranAlpha * (output - s.thiranOut);
        s.thiranOut = delayed;
        s.thiranLast = output;
        output = delayed;
    }

    alignas (16) float lanes[4];
    output.store_aligned (lanes);
    left[i] = lanes[0];
    if constexpr (stereo)
        right[i] = lanes[1];
}

template <bool stereo>
void applyCurve (Chunk& chunk, int numFrames, const DriveCurve& curve) noexcept
{
    auto numValues = (stereo ? 4 : 2) * numFrames;
    // An odd mono chunk leaves half a vector: zeros there keep the curve on defined values.
    for (; numValues % 4 != 0; ++numValues)
        chunk.values[numValues] = 0.0f;

    const auto m = curve.m, k = curve.k, b = curve.b, t = curve.t;

    for (int i = 0; i < numValues; i += 4)
    {
        const auto x = load (chunk.values + i);
        store (chunk.values + i, m * (FastMath::tanh (k * x + b) - t));
    }
}

template <bool stereo>
void upsampleChunk (const float* left, const float* right, int numFrames, const LaneCoefficients& c, UpState& up,
                    Chunk& chunk, const DriveCurve& curve) noexcept
{
    auto s = up;
    for (int i = 0; i < numFrames; ++i)
        upsampleFrame<stereo> (left, right, i, c, s, chunk);
    up = s;
    applyCurve<stereo> (chunk, numFrames, curve);
}

// Down-samples one chunk while up-sampling the next (at most as long), so the two passes' recurrences
// run side by side.
template <bool stereo, bool compensatesFraction>
void downAndUpsample (float* left, float* right, int numFrames, const Chunk& shaped, float* nextLeft, float* nextRight,
                      int nextFrames, Chunk& next, const LaneCoefficients& c, UpState& up, DownState& down) noexcept
{
    auto u = up;
    auto d = down;
    int i = 0;
    for (; i < nextFrames; ++i)
    {
        downsampleFrame<stereo, compensatesFraction> (left, right, i, c, d, shaped);
        upsampleFrame<stereo> (nextLeft, nextRight, i, c, u, next);
    }
    for (; i < numFrames; ++i)
        downsampleFrame<stereo, compensatesFraction> (left, right, i, c, d, shaped);
    up = u;
    down = d;
}

template <bool stereo, bool compensatesFraction>
void processBlock (float* left, float* right, int numSamples, const LaneCoefficients& c, const DriveCurve& curve,
                   UpState& up, DownState& down) noexcept
{
    if (numSamples <= 0)
        return;

    Chunk chunks[2];
    const auto channelAt = [right] (float* channel, int offset) { return stereo ? channel + offset : right; };

    auto start = 0;
    auto numFrames = std::min (chunkFrames, numSamples);
    upsampleChunk<stereo> (left, right, numFrames, c, up, chunks[0], curve);

    for (int current = 0;; current ^= 1)
    {
        const auto nextStart = start + numFrames;
        const auto nextFrames = std::min (chunkFrames, numSamples - nextStart);
        auto& next = chunks[current ^ 1];

        // Only the last chunk is shorter, so the next one never outlasts this one; after the last
        // there is nothing more to up-sample.
        downAndUpsample<stereo, compensatesFraction> (left + start, channelAt (right, start), numFrames,
                                                      chunks[current], left + nextStart, channelAt (right, nextStart),
                                                      nextFrames, next, c, up, down);
        if (nextFrames == 0)
            break;

        applyCurve<stereo> (next, nextFrames, curve);

        start = nextStart;
        numFrames = nextFrames;
    }
}

//==============================================================================
using Design = juce::dsp::FilterDesign<float>;
using Structure = Design::IIRPolyphaseAllpassStructure;

void multiplyPath (const juce::ReferenceCountedArray<Design::IIRCoefficients>& path,
                   juce::dsp::Polynomial<float>& numerator, juce::dsp::Polynomial<float>& denominator)
{
    using Poly = juce::dsp::Polynomial<float>;
    constexpr auto one = 1.0f;

    for (auto* section : path)
    {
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

    auto numeratorf1 = numerator1.getProductWith (denominator2);
    auto numeratorf2 = numerator2.getProductWith (denominator1);
    auto numerator = numeratorf1.getSumWith (numeratorf2);
    auto denominator = denominator1.getProductWith (denominator2);

    juce::dsp::IIR::Coefficients<float> coeffs;
    coeffs.coefficients.clear();
    auto inversion = one / denominator[0];

    for (int i = 0; i <= numerator.getOrder(); ++i)
        coeffs.coefficients.add (numerator[i] * inversion);

    for (int i = 1; i <= denominator.getOrder(); ++i)
        coeffs.coefficients.add (denominator[i] * inversion);

    return coeffs;
}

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
    auto structureDown = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (0.15f * 0.5f, -60.0f + 8.0f * 0.0f);
    copySections (structureUp, upCoefficients);
    copySections (structureDown, downCoefficients);

    auto stageLatency = latencyOf (structureUp);
    stageLatency += latencyOf (structureDown);

    // Oversampling::getUncompensatedLatency and updateDelayLine.
    auto uncompensated = 0.0f;
    uncompensated += stageLatency / 2.0f;

    auto fractionalDelay = 1.0f - (uncompensated - std::floor (uncompensated));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;

    // DelayLine<float, Thiran> { 8 }: setDelay, then updateInternalVariables.
    const auto delay = juce::jlimit (0.0f, 8.0f, fractionalDelay);
    auto delayInt = static_cast<int> (std::floor (delay));
    auto delayFrac = delay - (float) delayInt;
    if (delayFrac < 0.618f && delayInt >= 1)
    {
        delayFrac++;
        delayInt--;
    }
    thiranAlpha = (1 - delayFrac) / (1 + delayFrac);

    compensatesFraction = fractionalDelay > 0.0f;
    jassert (!compensatesFraction || (delayInt == 0 && delayFrac != 0.0f));

    latency = uncompensated + fractionalDelay;
}

void DriveOversampler::prepare (int)
{
    reset();
}

void DriveOversampler::reset() noexcept
{
    for (auto& channel : state)
        channel = ChannelState {};
}

void DriveOversampler::process (float* const* channels, int numChannels, int numSamples,
                                const DriveCurve& curve) noexcept
{
    jassert (numChannels >= 1 && numChannels <= maxChannels);
    if (numChannels < 1)
        return;

    const auto stereo = numChannels > 1;
    const ChannelState silent {};
    auto& l = state[0];
    const auto& r = stereo ? state[1] : silent;
    const auto* u = upCoefficients;
    const auto* d = downCoefficients;

    const LaneCoefficients coefficients { Floats { u[0], u[0], u[3], u[3] }, Floats { u[1], u[1], u[4], u[4] },
                                          Floats { u[2], u[2], 0.0f, 0.0f }, Floats { d[0], d[0], d[2], d[2] },
                                          Floats { d[1], d[1], d[3], d[3] }, thiranAlpha };

    UpState up { Floats { l.up[0], r.up[0], l.up[3], r.up[3] }, Floats { l.up[1], r.up[1], l.up[4], r.up[4] },
                 Floats { l.up[2], r.up[2], 0.0f, 0.0f } };
    DownState down { Floats { l.down[0], r.down[0], l.down[2], r.down[2] },
                     Floats { l.down[1], r.down[1], l.down[3], r.down[3] },
                     Floats { l.downDelay, r.downDelay, 0.0f, 0.0f }, Floats { l.thiranLast, r.thiranLast, 0.0f, 0.0f },
                     Floats { l.thiranOut, r.thiranOut, 0.0f, 0.0f } };

    auto* left = channels[0];
    auto* right = stereo ? channels[1] : nullptr;

    if (stereo)
    {
        if (compensatesFraction)
            processBlock<true, true> (left, right, numSamples, coefficients, curve, up, down);
        else
            processBlock<true, false> (left, right, numSamples, coefficients, curve, up, down);
    }
    else
    {
        if (compensatesFraction)
            processBlock<false, true> (left, right, numSamples, coefficients, curve, up, down);
        else
            processBlock<false, false> (left, right, numSamples, coefficients, curve, up, down);
    }

    for (int c = 0; c < (stereo ? 2 : 1); ++c)
    {
        auto& channel = state[c];
        channel.up[0] = FastMath::lane (up.a, c);
        channel.up[1] = FastMath::lane (up.b, c);
        channel.up[2] = FastMath::lane (up.c, c);
        channel.up[3] = FastMath::lane (up.a, c + 2);
        channel.up[4] = FastMath::lane (up.b, c + 2);
        channel.down[0] = FastMath::lane (down.a, c);
        channel.down[1] = FastMath::lane (down.b, c);
        channel.down[2] = FastMath::lane (down.a, c + 2);
        channel.down[3] = FastMath::lane (down.b, c + 2);
        channel.downDelay = FastMath::lane (down.delay, c);
        channel.thiranLast = FastMath::lane (down.thiranLast, c);
        channel.thiranOut = FastMath::lane (down.thiranOut, c);

        // Oversampling2TimesPolyphaseIIR snaps its filter states after each up and down call (JUCE makes
        // this a no-op off Intel). It snaps channel 1 after mono blocks too, but that state was already
        // snapped when it last changed, so leaving it alone gives the same values.
        for (auto& v : channel.up)
            juce::dsp::util::snapToZero (v);
        for (auto& v : channel.down)
            juce::dsp::util::snapToZero (v);
    }
}
