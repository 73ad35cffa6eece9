#include "engine/FdnReverb.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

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

// One butterfly stage of the Walsh-Hadamard transform: pairs `span` apart.
template <int span>
inline void butterfly (float* v) noexcept
{
    float sum[8], difference[8];
    for (int i = 0; i < 8; ++i)
    {
        const auto isLow = (i & span) == 0;
        const auto p = v[isLow ? i : i - span];
        const auto q = v[isLow ? i + span : i];
        sum[i] = p + q;
        difference[i] = p - q;
    }
    for (int i = 0; i < 8; ++i)
        v[i] = (i & span) == 0 ? sum[i] : difference[i];
}

// In-place 8-point Walsh-Hadamard transform in natural (Sylvester) order, as three stages.
inline void hadamard8 (float* v) noexcept
{
    butterfly<1> (v);
    butterfly<2> (v);
    butterfly<4> (v);
}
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

    // The lines' state lives in lane arrays for the call, so the per-line work vectorises.
    float* line[numLines];
    int size[numLines], pos[numLines];
    float delay[numLines], target[numLines], gain[numLines], maxDelay[numLines], sizeAsFloat[numLines];
    float dampA[numLines], dampB[numLines], dampZ[numLines], lowA[numLines], lowB[numLines], lowZ[numLines];
    bool anyTooShort = false;

    for (int j = 0; j < numLines; ++j)
    {
        line[j] = lines[j].data();
        size[j] = lineSize[j];
        pos[j] = writePos[j];
        delay[j] = currentDelay[j];
        target[j] = targetDelay[j];
        gain[j] = lineGain[j];
        maxDelay[j] = (float) (size[j] - 4);
        sizeAsFloat[j] = (float) size[j];
        dampA[j] = dampFilters[j].a;
        dampB[j] = dampFilters[j].b;
        dampZ[j] = dampFilters[j].z;
        lowA[j] = lowFilters[j].a;
        lowB[j] = lowFilters[j].b;
        lowZ[j] = lowFilters[j].z;
        anyTooShort = anyTooShort || size[j] < 9;
    }

    const auto smoothing = delaySmoothing;
    const auto depth = modDepth;
    const auto g = diffusion;

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkLength)
    {
        const auto chunkSize = std::min (chunkLength, numSamples - chunkStart);

        // The read positions do not depend on the signal: work them out for the chunk first,
        // which keeps the library sine calls out of the signal loop.
        float readPoint[chunkLength][numLines];
        for (int s = 0; s < chunkSize; ++s)
        {
            float phase[numLines], modulation[numLines];
            for (int j = 0; j < numLines; ++j)
            {
                delay[j] += (target[j] - delay[j]) * smoothing;
                phase[j] = lfoPhaseOffsets[j] + lfoPhase;
            }

            // Kept as the library sine: a last-bit difference here moves a read position by one
            // float step, which shows as a difference far above the rounding of the rest.
            for (int j = 0; j < numLines; ++j)
                modulation[j] = std::sin (phase[j]);

            for (int j = 0; j < numLines; ++j)
            {
                auto d = delay[j] + modulation[j] * depth;
                d = d < 4.0f ? 4.0f : (maxDelay[j] < d ? maxDelay[j] : d);
                const auto writeIndex = pos[j] + s < size[j] ? pos[j] + s : pos[j] + s - size[j];
                const auto r = (float) writeIndex - d;
                readPoint[s][j] = r < 0.0f ? r + sizeAsFloat[j] : r;
            }

            lfoPhase += lfoIncrement;
            if (lfoPhase > twoPi)
                lfoPhase -= twoPi;
        }

        for (int s = 0; s < chunkSize; ++s)
        {
            const auto inL = left[chunkStart + s];
            const auto inR = right[chunkStart + s];
            auto x = 0.5f * (inL + inR);

            for (int k = 0; k < numDiffusers; ++k)
            {
                if (diffuserSize[k] <= 0)
                    continue;

                auto* buffer = diffusers[k].data();
                auto& p = diffuserPos[k];
                const auto v = buffer[p];
                const auto y = v - g * x;
                buffer[p] = x + g * y;
                if (++p >= diffuserSize[k])
                    p = 0;
                x = y;
            }

            float out[numLines], mixed[numLines];
            for (int j = 0; j < numLines; ++j)
            {
                const auto r = readPoint[s][j];
                auto i = (int) r;
                const auto frac = r - (float) i;
                // r rounds up to the line length itself when it wrapped from just below zero.
                if (i >= size[j])
                    i -= size[j];
                const auto lower = line[j][i];
                const auto upper = line[j][i + 1 < size[j] ? i + 1 : 0];
                out[j] = lower + frac * (upper - lower);
            }

            if (anyTooShort)
                for (int j = 0; j < numLines; ++j)
                    if (size[j] < 9)
                        out[j] = 0.0f;

            for (int j = 0; j < numLines; ++j)
                mixed[j] = gain[j] * out[j];

            hadamard8 (mixed);

            const auto input = x * invSqrt8;
            float written[numLines];
            for (int k = 0; k < numLines; ++k)
            {
                const auto zd = dampA[k] * (mixed[k] * invSqrt8) + dampB[k] * dampZ[k];
                dampZ[k] = zd;
                const auto zl = lowA[k] * zd + lowB[k] * lowZ[k];
                lowZ[k] = zl;
                written[k] = 1.111111f * FastMath::tanh (0.9f * (zd - 0.28f * zl)) + ((k & 1) == 0 ? input : -input);
            }

            for (int k = 0; k < numLines; ++k)
            {
                line[k][pos[k]] = written[k];
                if (++pos[k] >= size[k])
                    pos[k] = 0;
            }

            left[chunkStart + s] =
                inL + tapGain * (out[0] - out[1] + out[2] - out[3] + out[4] - out[5] + out[6] - out[7]);
            right[chunkStart + s] =
                inR + tapGain * (out[0] + out[1] - out[2] - out[3] + out[4] + out[5] - out[6] - out[7]);
        }
    }

    for (int j = 0; j < numLines; ++j)
    {
        writePos[j] = pos[j];
        currentDelay[j] = delay[j];
        dampFilters[j].z = dampZ[j];
        lowFilters[j].z = lowZ[j];
    }
}
