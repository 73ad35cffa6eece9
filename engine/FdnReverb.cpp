#include "engine/FdnReverb.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Every product and sum must round on its own, as in the scalar form: no fused multiply-adds.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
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
constexpr float twoPi = 6.283185307179586f;
constexpr float invSqrt8 = 0.35355338f;
constexpr float tapGain = 0.45f * invSqrt8;
// Frames whose read positions are worked out ahead of the signal loop.
constexpr int chunkLength = 32;

int bufferLengthFor (double rate, float seconds)
{
    const auto n = (int) std::ceil (rate * (double) seconds);
    return n < 5 ? 8 : n + 4;
}

// The modulation phase of each line, 45 degrees apart.
constexpr float lfoPhaseOffsets[EightChannelFDNReverb::numLines] {
    0.0f * (twoPi / 8.0f), 1.0f * (twoPi / 8.0f), 2.0f * (twoPi / 8.0f), 3.0f * (twoPi / 8.0f),
    4.0f * (twoPi / 8.0f), 5.0f * (twoPi / 8.0f), 6.0f * (twoPi / 8.0f), 7.0f * (twoPi / 8.0f),
};
} // namespace

void EightChannelFDNReverb::prepare (double rate)
{
    sampleRate = rate > 8000.0 ? rate : 44100.0;

    for (int i = 0; i < numLines; ++i)
    {
        lineSize[i] = bufferLengthFor (sampleRate, longestLineSeconds[i]);
        lines[i].assign ((size_t) lineSize[i], 0.0f);
        writePos[i] = 0;
        // Read distances in samples of another rate mean nothing here: the next tuning sets them.
        currentDelay[i] = 0.0f;
    }

    for (int k = 0; k < numDiffusers; ++k)
    {
        diffuserSize[k] = bufferLengthFor (sampleRate, diffuserSeconds[k]);
        diffusers[k].assign ((size_t) diffuserSize[k], 0.0f);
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

        dampFilters[i].a = 1.0f - m;
        dampFilters[i].b = m;
        lowFilters[i].a = 1.0f - o;
        lowFilters[i].b = o;
    }
}

void EightChannelFDNReverb::reset()
{
    for (int i = 0; i < numLines; ++i)
    {
        std::fill (lines[i].begin(), lines[i].end(), 0.0f);
        writePos[i] = 0;
        dampFilters[i].z = 0.0f;
        lowFilters[i].z = 0.0f;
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

    using FastMath::broadcast;
    using FastMath::Float4;
    using FastMath::Int4;
    using FastMath::select;

    // Lines 0-3 and 4-7 as two vectors; the state stays in them for the whole call.
    float* line[numLines];
    Float4 delay[2], target[2], gain[2], maxDelay[2], sizeAsFloat[2];
    Float4 dampA[2], dampB[2], dampZ[2], lowA[2], lowB[2], lowZ[2];
    Int4 size[2], pos[2], tooShort[2];

    for (int h = 0; h < 2; ++h)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto j = 4 * h + lane;
            line[j] = lines[j].data();
            size[h][lane] = lineSize[j];
            pos[h][lane] = writePos[j];
            delay[h][lane] = currentDelay[j];
            target[h][lane] = targetDelay[j];
            gain[h][lane] = lineGain[j];
            dampA[h][lane] = dampFilters[j].a;
            dampB[h][lane] = dampFilters[j].b;
            dampZ[h][lane] = dampFilters[j].z;
            lowA[h][lane] = lowFilters[j].a;
            lowB[h][lane] = lowFilters[j].b;
            lowZ[h][lane] = lowFilters[j].z;
        }

        maxDelay[h] = __builtin_convertvector(size[h] - 4, Float4);
        sizeAsFloat[h] = __builtin_convertvector(size[h], Float4);
        tooShort[h] = size[h] < 9;
    }

    const auto smoothing = delaySmoothing;
    const auto depth = modDepth;
    const auto g = diffusion;
    const auto four = broadcast (4.0f);
    const auto zero = broadcast (0.0f);
    const auto signFlip = Int4 { 0, (std::int32_t) 0x80000000u, 0, (std::int32_t) 0x80000000u };
    const auto phaseOffsetsLow =
        Float4 { lfoPhaseOffsets[0], lfoPhaseOffsets[1], lfoPhaseOffsets[2], lfoPhaseOffsets[3] };
    const auto phaseOffsetsHigh =
        Float4 { lfoPhaseOffsets[4], lfoPhaseOffsets[5], lfoPhaseOffsets[6], lfoPhaseOffsets[7] };

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkLength)
    {
        const auto chunkSize = std::min (chunkLength, numSamples - chunkStart);

        // Nothing before the signal loop depends on the lines, so the sines, read positions and
        // diffused input of the whole chunk are worked out first, each in a loop of its own.
        alignas (16) float phase[chunkLength * numLines];
        alignas (16) float modulation[chunkLength * numLines];
        for (int s = 0; s < chunkSize; ++s)
        {
            const auto now = broadcast (lfoPhase);
            const Float4 low = phaseOffsetsLow + now, high = phaseOffsetsHigh + now;
            std::memcpy (phase + numLines * s, &low, sizeof (Float4));
            std::memcpy (phase + numLines * s + 4, &high, sizeof (Float4));

            lfoPhase += lfoIncrement;
            if (lfoPhase > twoPi)
                lfoPhase -= twoPi;
        }

        // Kept as the library sine: a last-bit difference here moves a read position by one
        // float step, which shows as a difference far above the rounding of the rest.
        for (int n = 0; n < chunkSize * numLines; ++n)
            modulation[n] = std::sin (phase[n]);

        alignas (16) std::int32_t lowerIndex[chunkLength][numLines], upperIndex[chunkLength][numLines];
        alignas (16) std::int32_t writeIndex[chunkLength][numLines];
        alignas (16) float fraction[chunkLength][numLines];
        for (int s = 0; s < chunkSize; ++s)
        {
            for (int h = 0; h < 2; ++h)
            {
                delay[h] += (target[h] - delay[h]) * smoothing;

                Float4 m;
                std::memcpy (&m, modulation + numLines * s + 4 * h, sizeof (m));
                auto d = delay[h] + m * depth;
                d = select (d < four, four, select (maxDelay[h] < d, maxDelay[h], d));

                const auto unwrapped = pos[h] + s;
                const auto w = select (unwrapped < size[h], unwrapped, unwrapped - size[h]);
                const auto r = __builtin_convertvector(w, Float4) - d;
                const auto wrapped = select (r < zero, r + sizeAsFloat[h], r);

                auto i = __builtin_convertvector(wrapped, Int4);
                const auto frac = wrapped - __builtin_convertvector(i, Float4);
                // r rounds up to the line length itself when it wrapped from just below zero.
                i = select (i >= size[h], i - size[h], i);
                const auto next = i + 1;

                const auto upper = select (next < size[h], next, Int4 {});
                std::memcpy (lowerIndex[s] + 4 * h, &i, sizeof (i));
                std::memcpy (upperIndex[s] + 4 * h, &upper, sizeof (upper));
                std::memcpy (writeIndex[s] + 4 * h, &w, sizeof (w));
                std::memcpy (fraction[s] + 4 * h, &frac, sizeof (frac));
            }
        }

        float inL[chunkLength], inR[chunkLength], x[chunkLength];
        for (int s = 0; s < chunkSize; ++s)
        {
            inL[s] = left[chunkStart + s];
            inR[s] = right[chunkStart + s];
            x[s] = 0.5f * (inL[s] + inR[s]);
        }

        for (int k = 0; k < numDiffusers; ++k)
        {
            if (diffuserSize[k] <= 0)
                continue;

            // Each frame reads and rewrites only its own slot, so a stretch without a wrap is
            // one lane-wise pass.
            auto* buffer = diffusers[k].data();
            auto p = diffuserPos[k];
            for (int s = 0; s < chunkSize;)
            {
                const auto stretch = std::min (chunkSize - s, diffuserSize[k] - p);
                auto* slot = buffer + p;
                auto* value = x + s;
                for (int n = 0; n < stretch; ++n)
                {
                    const auto y = slot[n] - g * value[n];
                    slot[n] = value[n] + g * y;
                    value[n] = y;
                }
                s += stretch;
                p += stretch;
                if (p >= diffuserSize[k])
                    p = 0;
            }
            diffuserPos[k] = p;
        }

        alignas (16) float out[chunkLength][numLines];
        for (int s = 0; s < chunkSize; ++s)
        {
            Float4 frac[2], tap[2];
            std::memcpy (frac, fraction[s], sizeof (frac));
            for (int h = 0; h < 2; ++h)
            {
                const auto* lo = lowerIndex[s] + 4 * h;
                const auto* hi = upperIndex[s] + 4 * h;
                const auto* base = line + 4 * h;
                const Float4 lower { base[0][lo[0]], base[1][lo[1]], base[2][lo[2]], base[3][lo[3]] };
                const Float4 upper { base[0][hi[0]], base[1][hi[1]], base[2][hi[2]], base[3][hi[3]] };
                tap[h] = (Float4) ((Int4) (lower + frac[h] * (upper - lower)) & ~tooShort[h]);
            }
            std::memcpy (out[s], tap, sizeof (tap));

            // The Hadamard butterflies: a - b is a + (-b) exactly, so each in-vector stage is one
            // add of two shuffles with alternate lanes negated.
            Float4 mixed[2];
            for (int h = 0; h < 2; ++h)
            {
                auto v = gain[h] * tap[h];
                v = __builtin_shufflevector (v, v, 0, 0, 2, 2) +
                    (Float4) ((Int4) __builtin_shufflevector (v, v, 1, 1, 3, 3) ^ signFlip);
                v = __builtin_shufflevector (v, v, 0, 1, 0, 1) +
                    (Float4) ((Int4) __builtin_shufflevector (v, v, 2, 3, 2, 3) ^
                              __builtin_shufflevector (signFlip, signFlip, 0, 0, 1, 1));
                mixed[h] = v;
            }
            const Float4 sum = mixed[0] + mixed[1], difference = mixed[0] - mixed[1];
            mixed[0] = sum;
            mixed[1] = difference;

            const auto input = (Int4) broadcast (x[s] * invSqrt8);
            const auto signedInput = (Float4) (input ^ signFlip);
            Float4 written[2];
            for (int h = 0; h < 2; ++h)
            {
                const auto zd = dampA[h] * (mixed[h] * invSqrt8) + dampB[h] * dampZ[h];
                dampZ[h] = zd;
                const auto zl = lowA[h] * zd + lowB[h] * lowZ[h];
                lowZ[h] = zl;
                written[h] = 1.111111f * FastMath::tanh (0.9f * (zd - 0.28f * zl)) + signedInput;
            }

            const auto* at = writeIndex[s];
            for (int h = 0; h < 2; ++h)
                for (int lane = 0; lane < 4; ++lane)
                    line[4 * h + lane][at[4 * h + lane]] = written[h][lane];
        }

        for (int s = 0; s < chunkSize; ++s)
        {
            const auto* o = out[s];
            left[chunkStart + s] = inL[s] + tapGain * (o[0] - o[1] + o[2] - o[3] + o[4] - o[5] + o[6] - o[7]);
            right[chunkStart + s] = inR[s] + tapGain * (o[0] + o[1] - o[2] - o[3] + o[4] + o[5] - o[6] - o[7]);
        }

        for (int h = 0; h < 2; ++h)
        {
            pos[h] += chunkSize;
            pos[h] = select (pos[h] >= size[h], pos[h] - size[h], pos[h]);
        }
    }

    for (int h = 0; h < 2; ++h)
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto j = 4 * h + lane;
            writePos[j] = pos[h][lane];
            currentDelay[j] = delay[h][lane];
            dampFilters[j].z = dampZ[h][lane];
            lowFilters[j].z = lowZ[h][lane];
        }
}
