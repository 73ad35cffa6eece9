#include "engine/FdnReverb.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float fdnBaseMillis[EightChannelFDNReverb::numLines]{
    29.7f, 37.3f, 41.1f, 47.9f, 53.3f, 59.9f, 67.1f, 73.7f
};
// The base times at the largest size scale (1.8), in seconds.
constexpr float longestLineSeconds[EightChannelFDNReverb::numLines]{ 0.05346f, 0.06714f, 0.07398f, 0.08622f,
                                                                     0.09594f, 0.10782f, 0.12078f, 0.13266f };
constexpr float diffuserSeconds[EightChannelFDNReverb::numDiffusers]{ 0.0043f, 0.0029f, 0.0061f, 0.0037f };

constexpr double piDouble = 3.141592653589793;
constexpr float twoPi = 6.283185307179586f;
constexpr float invSqrt8 = 0.35355338f;
constexpr float tapGain = 0.45f * invSqrt8;

int bufferLengthFor (double rate, float seconds)
{
    const auto n = (int)std::ceil (rate * (double)seconds);
    return n < 5 ? 8 : n + 4;
}

// In-place 8-point Walsh-Hadamard transform in natural (Sylvester) order.
inline void hadamard8 (float* v) noexcept
{
    for (int span = 1; span < 8; span <<= 1)
        for (int start = 0; start < 8; start += span << 1)
            for (int i = start; i < start + span; ++i)
            {
                const auto p = v[i];
                const auto q = v[i + span];
                v[i] = p + q;
                v[i + span] = p - q;
            }
}
} // namespace

void EightChannelFDNReverb::prepare (double rate)
{
    sampleRate = rate > 8000.0 ? rate : 44100.0;

    for (int i = 0; i < numLines; ++i)
    {
        lineSize[i] = bufferLengthFor (sampleRate, longestLineSeconds[i]);
        lines[i].assign ((size_t)lineSize[i], 0.0f);
        writePos[i] = 0;
        // Read distances in samples of another rate mean nothing here: the next tuning sets them.
        currentDelay[i] = 0.0f;
    }

    for (int k = 0; k < numDiffusers; ++k)
    {
        diffuserSize[k] = bufferLengthFor (sampleRate, diffuserSeconds[k]);
        diffusers[k].assign ((size_t)diffuserSize[k], 0.0f);
        diffuserPos[k] = 0;
    }

    lfoIncrement = (float)(2.0 * piDouble * 0.7 / sampleRate);
    modDepth = (float)(0.00035 * sampleRate);
    delaySmoothing = (float)(1.0 - std::exp (-1.0 / (0.025 * sampleRate)));
    prepared = true;
}

void EightChannelFDNReverb::setSizeAndDamping (float size, float damp)
{
    const auto h = std::clamp (size, 0.0f, 1.0f);
    const auto fc = damp < 0.0f ? 11000.0f : 11000.0f - 9400.0f * std::min (damp, 1.0f);

    const auto fs = sampleRate > 1.0 ? sampleRate : 44100.0;
    const auto nyquist = 0.49 * fs;
    const auto f = fc < 10.0f ? 10.0 : std::min ((double)fc, nyquist);
    const auto m = (float)std::exp (-2.0 * piDouble * f / fs);
    const auto o = (float)std::exp (-2.0 * piDouble * std::min (160.0, nyquist) / fs);

    const auto rt60 = std::max (0.55 + 8.45 * (double)h * (double)h, 0.05);
    const auto scale = 0.42 + 1.38 * (double)h;

    for (int i = 0; i < numLines; ++i)
    {
        auto len = (double)fdnBaseMillis[i] * 0.001 * scale * sampleRate;
        len = len < 4.0 ? 4.0 : std::min (len, (double)lineSize[i] - 4.0);

        targetDelay[i] = (float)len;
        if (currentDelay[i] <= 0.0f)
            currentDelay[i] = (float)len;

        lineGain[i] = (float)std::min (0.985, std::pow (10.0, -3.0 * len / (rt60 * sampleRate)));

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

    for (int s = 0; s < numSamples; ++s)
    {
        const auto inL = left[s];
        const auto inR = right[s];
        auto x = 0.5f * (inL + inR);

        for (int k = 0; k < numDiffusers; ++k)
        {
            if (diffuserSize[k] <= 0)
                continue;

            auto& buffer = diffusers[k];
            auto& pos = diffuserPos[k];
            const auto v = buffer[(size_t)pos];
            const auto y = v - diffusion * x;
            buffer[(size_t)pos] = x + diffusion * y;
            if (++pos >= diffuserSize[k])
                pos = 0;
            x = y;
        }

        float out[numLines];
        float mixed[numLines];

        for (int j = 0; j < numLines; ++j)
        {
            currentDelay[j] += (targetDelay[j] - currentDelay[j]) * delaySmoothing;

            const auto size = lineSize[j];
            if (size < 9)
            {
                out[j] = 0.0f;
            }
            else
            {
                auto d = currentDelay[j] + std::sin ((float)j * (twoPi / 8.0f) + lfoPhase) * modDepth;
                d = std::clamp (d, 4.0f, (float)(size - 4));
                auto r = (float)writePos[j] - d;
                while (r < 0.0f)
                    r += (float)size;

                const auto i = (int)r;
                const auto frac = r - (float)i;
                const auto* line = lines[j].data();
                const auto a = line[i];
                const auto b = line[i + 1 < size ? i + 1 : 0];
                out[j] = a + frac * (b - a);
            }

            mixed[j] = lineGain[j] * out[j];
        }

        hadamard8 (mixed);

        const auto input = x * invSqrt8;
        for (int k = 0; k < numLines; ++k)
        {
            const auto zd = dampFilters[k].process (mixed[k] * invSqrt8);
            const auto zl = lowFilters[k].process (zd);
            const auto w = 1.111111f * std::tanh (0.9f * (zd - 0.28f * zl)) + ((k & 1) == 0 ? input : -input);
            lines[k][(size_t)writePos[k]] = w;
            if (++writePos[k] >= lineSize[k])
                writePos[k] = 0;
        }

        left[s] = inL + tapGain * (out[0] - out[1] + out[2] - out[3] + out[4] - out[5] + out[6] - out[7]);
        right[s] = inR + tapGain * (out[0] + out[1] - out[2] - out[3] + out[4] + out[5] - out[6] - out[7]);

        lfoPhase += lfoIncrement;
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;
    }
}
