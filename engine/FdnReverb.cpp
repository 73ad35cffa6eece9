#include "engine/FdnReverbKernel.h"

#include "engine/SimdTargets.h"

#if VOZIZ_WITH_AVX2_TARGET
// Built in FdnReverbAvx2.cpp with the wider instruction set: never here.
extern template void EightChannelFDNReverb::processStereoWith<SimdTargets::Avx2Fma> (float*, float*, int) noexcept;
#endif

namespace
{
constexpr float fdnBaseMillis[EightChannelFDNReverb::numLines] {
    29.7f, 37.3f, 41.1f, 47.9f, 53.3f, 59.9f, 67.1f, 73.7f
};
// The base times at the largest size scale (1.8), in seconds.
constexpr float longestLineSeconds[EightChannelFDNReverb::numLines] { 0.05346f, 0.06714f, 0.07398f, 0.08622f,
                                                                      0.09594f, 0.10782f, 0.12078f, 0.13266f };
constexpr float diffuserSeconds[EightChannelFDNReverb::numDiffusers] { 0.0043f, 0.0029f, 0.0061f, 0.0037f };

constexpr double piDouble = 3.141592653589793;

// Rounds up and adds four spare samples, the same four that setSizeAndDamping keeps free when it
// caps a delay. At 44100 Hz the first line needs 2357.6 samples, so it gets 2358 + 4 = 2362.
int bufferLengthFor (double rate, float seconds)
{
    const auto n = (int) std::ceil (rate * (double) seconds);
    return n < 5 ? 8 : n + 4;
}
} // namespace

void EightChannelFDNReverb::prepare (double rate)
{
    sampleRate = rate > 8000.0 ? rate : 44100.0;

    for (int i = 0; i < numLines; ++i)
    {
        lineSize[i] = bufferLengthFor (sampleRate, longestLineSeconds[i]);
        lines[i].assign ((size_t) lineSize[i], 0.0f);
        lineStart[i] = lines[i].data();
        writePos[i] = 0;
        // Read distances in samples of another rate mean nothing here: the next tuning sets them.
        currentDelay[i] = 0.0f;
    }

    for (int i = 0; i < numLines; ++i)
        clearing[i].setRing (lineSize[i], -1);
    clearingLines = false;

    shortestLine = (float) (chunkFrames + 2);
    for (int i = 0; i < numLines; ++i)
        shortestLine = std::min (shortestLine, (float) (lineSize[i] - 4));

    for (int k = 0; k < numDiffusers; ++k)
    {
        diffuserSize[k] = bufferLengthFor (sampleRate, diffuserSeconds[k]);
        diffusers[k].assign ((size_t) diffuserSize[k], 0.0f);
        diffuserStart[k] = diffusers[k].data();
        diffuserPos[k] = 0;
    }

    lfoIncrement = (float) (2.0 * piDouble * 0.7 / sampleRate);
    modDepth = (float) (0.00035 * sampleRate);
    delaySmoothing = (float) (1.0 - std::exp (-1.0 / (0.025 * sampleRate)));
    prepared = true;
}

void EightChannelFDNReverb::setSizeAndDamping (float size, float damp)
{
    const auto h = std::clamp (size, 0.0f, 1.0f);
    const auto fc = damp < 0.0f ? 11000.0f : 11000.0f - 9400.0f * std::min (damp, 1.0f);

    const auto fs = sampleRate > 1.0 ? sampleRate : 44100.0;
    const auto nyquist = 0.49 * fs;
    const auto f = fc < 10.0f ? 10.0 : std::min ((double) fc, nyquist);
    const auto m = (float) std::exp (-2.0 * piDouble * f / fs);
    const auto o = (float) std::exp (-2.0 * piDouble * std::min (160.0, nyquist) / fs);

    const auto rt60 = std::max (0.55 + 8.45 * (double) h * (double) h, 0.05);
    const auto scale = 0.42 + 1.38 * (double) h;

    for (int i = 0; i < numLines; ++i)
    {
        auto len = (double) fdnBaseMillis[i] * 0.001 * scale * sampleRate;
        len = len < 4.0 ? 4.0 : std::min (len, (double) lineSize[i] - 4.0);

        targetDelay[i] = (float) len;
        if (currentDelay[i] <= 0.0f)
            currentDelay[i] = (float) len;

        lineGain[i] = (float) std::min (0.985, std::pow (10.0, -3.0 * len / (rt60 * sampleRate)));
    }
    dampA = 1.0f - m;
    dampB = m;
    lowA = 1.0f - o;
    lowB = o;
    scaleLineGains();
}

void EightChannelFDNReverb::holdLines (float share, float gain) noexcept
{
    heldShare = share;
    heldGain = gain;
    scaleLineGains();
}

void EightChannelFDNReverb::scaleLineGains() noexcept
{
    for (int i = 0; i < numLines; ++i)
    {
        const auto gain = heldShare == 0.0f ? lineGain[i] : lineGain[i] * (1.0f - heldShare) + heldGain * heldShare;
        scaledLineGain[i] = gain * (dampA * invSqrt8);
    }
}

void EightChannelFDNReverb::reset()
{
    startReset();
    finishClearing();
}

void EightChannelFDNReverb::startReset() noexcept
{
    clearingLines = true;
    preparedSteps = 0;
    for (int i = 0; i < numLines; ++i)
    {
        // The read positions' rounding depends on the write position: it starts at 0, as from
        // prepare, and the clear around where the reads will be.
        writePos[i] = 0;
        clearing[i].startAround ((int) std::max (0.0f, currentDelay[i] + modDepth) + 4, writePos[i]);
        dampZ[i] = 0.0f;
        lowZ[i] = 0.0f;
    }

    for (int k = 0; k < numDiffusers; ++k)
    {
        std::fill (diffusers[k].begin(), diffusers[k].end(), 0.0f);
        diffuserPos[k] = 0;
    }

    lfoPhase = 0.0f;
}

void EightChannelFDNReverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || !prepared)
        return;

    // Normally done by the caller, in pieces over blocks, each block's reads prepared first.
    if (clearingLines)
    {
        if (numSamples > preparedSteps)
            finishClearingOutOfLine();
        else
            preparedSteps -= numSamples;
    }

#if VOZIZ_WITH_AVX2_TARGET
    if (SimdTargets::wideInstructionsActive())
    {
        processStereoWith<SimdTargets::Avx2Fma> (left, right, numSamples);
        return;
    }
#endif
    processStereoWith<SimdTargets::Baseline> (left, right, numSamples);
}

void EightChannelFDNReverb::finishClearingOutOfLine() noexcept
{
    finishClearing();
}

bool EightChannelFDNReverb::clearSome (std::size_t budget) noexcept
{
    for (int i = 0; i < numLines; ++i)
        if (!clearing[i].clearSome (&lines[i], 1, 0))
        {
            clearing[i].clearSome (&lines[i], 1, budget);
            return false;
        }
    clearingLines = false;
    return true;
}

void EightChannelFDNReverb::finishClearing() noexcept
{
    for (int i = 0; i < numLines; ++i)
        clearing[i].finish (&lines[i], 1);
    clearingLines = false;
}

std::size_t EightChannelFDNReverb::prepareSteps (int steps) noexcept
{
    if (!clearingLines)
        return 0;
    preparedSteps += steps;
    // Over the steps a distance glides at most this share of the way to its target (1 - (1 - s)^n
    // is at most n·s), the modulation moves it at most its depth either way, and the kernel
    // limits it to the line. A read's lower tap is the distance rounded up steps back, its upper
    // one less: with two more either way for the rounding.
    const auto glide = std::min (1.0f, (float) steps * delaySmoothing);
    std::size_t zeroed = 0;
    auto pending = false;
    for (int i = 0; i < numLines; ++i)
    {
        const auto now = currentDelay[i], later = now + (targetDelay[i] - now) * glide;
        const auto limited = [this, i] (float d) { return std::clamp (d, 4.0f, (float) (lineSize[i] - 4)); };
        const auto shortest = limited (std::min (now, later) - modDepth),
                   longest = limited (std::max (now, later) + modDepth);
        zeroed += clearing[i].prepareSteps (&lines[i], 1, steps, (int) shortest - 3, (int) longest + 3, writePos[i]);
        pending = pending || clearing[i].isPending();
    }
    clearingLines = pending;
    return zeroed;
}

std::uint64_t EightChannelFDNReverb::getSamplesCleared() const noexcept
{
    std::uint64_t zeroed = 0;
    for (const auto& line : clearing)
        zeroed += line.getSamplesZeroed();
    return zeroed;
}

template void EightChannelFDNReverb::processStereoWith<SimdTargets::Baseline> (float*, float*, int) noexcept;
