#pragma once

// The reverb exactly as first written, with the library sin and tanh: the oracle for the
// vectorised EightChannelFDNReverb.

#include "engine/DspRecords.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Eight modulated delay lines mixed by a Hadamard matrix, fed through four series all-passes.
// processStereo adds the reverb's wet signal to the samples it is given.
class LiteralFdnReverb
{
public:
    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;

    void prepare (double rate);
    void setSizeAndDamping (float size, float damp);
    void reset();
    void processStereo (float* left, float* right, int numSamples) noexcept;

    bool isPrepared() const noexcept { return prepared; }
    int getLineSize (int line) const noexcept { return lineSize[line]; }
    int getDiffuserSize (int diffuser) const noexcept { return diffuserSize[diffuser]; }
    float getTargetDelay (int line) const noexcept { return targetDelay[line]; }
    float getCurrentDelay (int line) const noexcept { return currentDelay[line]; }
    float getLineGain (int line) const noexcept { return lineGain[line]; }

private:
    bool prepared = false;
    double sampleRate = 48000.0;

    std::vector<float> lines[numLines];
    int lineSize[numLines] {};
    int writePos[numLines] {};
    float currentDelay[numLines] {};
    float targetDelay[numLines] {};
    float lineGain[numLines] {};
    float delaySmoothing = 0.002f;
    OnePole dampFilters[numLines];
    OnePole lowFilters[numLines];

    std::vector<float> diffusers[numDiffusers];
    int diffuserSize[numDiffusers] {};
    int diffuserPos[numDiffusers] {};
    float diffusion = 0.58f;

    float lfoPhase = 0.0f;
    float lfoIncrement = 0.0f;
    float modDepth = 24.0f;
};

namespace LiteralFdnDetail
{
constexpr float fdnBaseMillis[LiteralFdnReverb::numLines] { 29.7f, 37.3f, 41.1f, 47.9f, 53.3f, 59.9f, 67.1f, 73.7f };
// The base times at the largest size scale (1.8), in seconds.
constexpr float longestLineSeconds[LiteralFdnReverb::numLines] { 0.05346f, 0.06714f, 0.07398f, 0.08622f,
                                                                 0.09594f, 0.10782f, 0.12078f, 0.13266f };
constexpr float diffuserSeconds[LiteralFdnReverb::numDiffusers] { 0.0043f, 0.0029f, 0.0061f, 0.0037f };

constexpr double piDouble = 3.141592653589793;
constexpr float twoPi = 6.283185307179586f;
constexpr float invSqrt8 = 0.35355338f;
constexpr float tapGain = 0.45f * invSqrt8;

inline int bufferLengthFor (double rate, float seconds)
{
    const auto n = (int) std::ceil (rate * (double) seconds);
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
} // namespace LiteralFdnDetail

inline void LiteralFdnReverb::prepare (double rate)
{
    sampleRate = rate > 8000.0 ? rate : 44100.0;

    for (int i = 0; i < numLines; ++i)
    {
        lineSize[i] = LiteralFdnDetail::bufferLengthFor (sampleRate, LiteralFdnDetail::longestLineSeconds[i]);
        lines[i].assign ((size_t) lineSize[i], 0.0f);
        writePos[i] = 0;
    }

    for (int k = 0; k < numDiffusers; ++k)
    {
        diffuserSize[k] = LiteralFdnDetail::bufferLengthFor (sampleRate, LiteralFdnDetail::diffuserSeconds[k]);
        diffusers[k].assign ((size_t) diffuserSize[k], 0.0f);
        diffuserPos[k] = 0;
    }

    lfoIncrement = (float) (2.0 * LiteralFdnDetail::piDouble * 0.7 / sampleRate);
    modDepth = (float) (0.00035 * sampleRate);
    delaySmoothing = (float) (1.0 - std::exp (-1.0 / (0.025 * sampleRate)));
    prepared = true;
}

inline void LiteralFdnReverb::setSizeAndDamping (float size, float damp)
{
    const auto h = std::clamp (size, 0.0f, 1.0f);
    const auto fc = damp < 0.0f ? 11000.0f : 11000.0f - 9400.0f * std::min (damp, 1.0f);

    const auto fs = sampleRate > 1.0 ? sampleRate : 44100.0;
    const auto nyquist = 0.49 * fs;
    const auto f = fc < 10.0f ? 10.0 : std::min ((double) fc, nyquist);
    const auto m = (float) std::exp (-2.0 * LiteralFdnDetail::piDouble * f / fs);
    const auto o = (float) std::exp (-2.0 * LiteralFdnDetail::piDouble * std::min (160.0, nyquist) / fs);

    const auto rt60 = std::max (0.55 + 8.45 * (double) h * (double) h, 0.05);
    const auto scale = 0.42 + 1.38 * (double) h;

    for (int i = 0; i < numLines; ++i)
    {
        auto len = (double) LiteralFdnDetail::fdnBaseMillis[i] * 0.001 * scale * sampleRate;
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

inline void LiteralFdnReverb::reset()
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

inline void LiteralFdnReverb::processStereo (float* left, float* right, int numSamples) noexcept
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
            const auto v = buffer[(size_t) pos];
            const auto y = v - diffusion * x;
            buffer[(size_t) pos] = x + diffusion * y;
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
                auto d =
                    currentDelay[j] + std::sin ((float) j * (LiteralFdnDetail::twoPi / 8.0f) + lfoPhase) * modDepth;
                d = std::clamp (d, 4.0f, (float) (size - 4));
                auto r = (float) writePos[j] - d;
                while (r < 0.0f)
                    r += (float) size;

                auto i = (int) r;
                const auto frac = r - (float) i;
                // The one change from the original: r can round up to the line length when it
                // wrapped from just below zero, and the original then read one past the end.
                if (i >= size)
                    i -= size;
                const auto* line = lines[j].data();
                const auto a = line[i];
                const auto b = line[i + 1 < size ? i + 1 : 0];
                out[j] = a + frac * (b - a);
            }

            mixed[j] = lineGain[j] * out[j];
        }

        LiteralFdnDetail::hadamard8 (mixed);

        const auto input = x * LiteralFdnDetail::invSqrt8;
        for (int k = 0; k < numLines; ++k)
        {
            const auto zd = dampFilters[k].process (mixed[k] * LiteralFdnDetail::invSqrt8);
            const auto zl = lowFilters[k].process (zd);
            const auto w = 1.111111f * std::tanh (0.9f * (zd - 0.28f * zl)) + ((k & 1) == 0 ? input : -input);
            lines[k][(size_t) writePos[k]] = w;
            if (++writePos[k] >= lineSize[k])
                writePos[k] = 0;
        }

        left[s] =
            inL + LiteralFdnDetail::tapGain * (out[0] - out[1] + out[2] - out[3] + out[4] - out[5] + out[6] - out[7]);
        right[s] =
            inR + LiteralFdnDetail::tapGain * (out[0] + out[1] - out[2] - out[3] + out[4] + out[5] - out[6] - out[7]);

        lfoPhase += lfoIncrement;
        if (lfoPhase > LiteralFdnDetail::twoPi)
            lfoPhase -= LiteralFdnDetail::twoPi;
    }
}
