/*
 * Runs a feedback reverb one frame at a time: the mean of both inputs is smeared by all-passes and
 * written into recirculating delay lines, whose modulated reads are both tapped for the output and
 * fed back through gains, the matrix, filters and a tanh. prepare must come first, since it sizes
 * the buffers that setSizeAndDamping clamps its delays against. Until setSizeAndDamping has run
 * the line gains are zero and nothing recirculates. lastFrameEnergies reads back what
 * processStereo has just written, and holdLines alters the gains it uses from the next frame on.
 */
#pragma once

// The reverb exactly as first written, with the library sin and tanh, in any sample type:
// LiteralFdnReverb (float) is the literal single-precision form of the vectorised
// EightChannelFDNReverb, ExactFdnReverb (double) the same equations in double precision.

#include "LiteralRecords.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Eight modulated delay lines mixed by a Hadamard matrix, fed through four series all-passes.
// processStereo adds the reverb's wet signal to the samples it is given.
template <typename T>
class BasicLiteralFdnReverb
{
public:
    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;

    void prepare (double rate);
    void setSizeAndDamping (float size, float damp);
    void reset();
    void processStereo (T* left, T* right, int numSamples) noexcept;

    bool isPrepared() const noexcept { return prepared; }
    int getLineSize (int line) const noexcept { return lineSize[line]; }
    int getDiffuserSize (int diffuser) const noexcept { return diffuserSize[diffuser]; }
    T getTargetDelay (int line) const noexcept { return targetDelay[line]; }
    T getCurrentDelay (int line) const noexcept { return currentDelay[line]; }
    T getLineGain (int line) const noexcept { return lineGain[line]; }

    // Freeze's hold: every line's gain `share` of the way from its decay's gain to `gain`.
    void holdLines (T share, T gain) noexcept
    {
        heldShare = share;
        heldGain = gain;
    }
    // The last frame's energy written into the lines, and leaving them where each read passed by
    // (the line's glide distance, in whole samples).
    void lastFrameEnergies (T& written, T& leaving) const noexcept
    {
        written = leaving = 0;
        for (int j = 0; j < numLines; ++j)
        {
            const auto size = lineSize[j];
            // writePos has already moved on, so the last written cell is one behind it; at
            // writePos 0 in a 2571-cell line that is cell 2570.
            auto slot = writePos[j] - 1;
            slot = slot < 0 ? slot + size : slot;
            // Uses the glide delay without the LFO's offset. One wrap is enough because the delay
            // stays below the line's length.
            auto passed = slot - (int) currentDelay[j];
            passed = passed < 0 ? passed + size : passed;
            written += lines[j][(size_t) slot] * lines[j][(size_t) slot];
            leaving += lines[j][(size_t) passed] * lines[j][(size_t) passed];
        }
    }

private:
    bool prepared = false;
    double sampleRate = 48000.0;

    std::vector<T> lines[numLines];
    int lineSize[numLines] {};
    // The next cell to write, which until then holds the line's oldest sample.
    int writePos[numLines] {};
    T currentDelay[numLines] {};
    T targetDelay[numLines] {};
    T lineGain[numLines] {};
    T heldShare = 0, heldGain = 1;
    T delaySmoothing = (T) 0.002L;
    LiteralOnePole<T> dampFilters[numLines];
    LiteralOnePole<T> lowFilters[numLines];

    std::vector<T> diffusers[numDiffusers];
    int diffuserSize[numDiffusers] {};
    int diffuserPos[numDiffusers] {};
    T diffusion = (T) 0.58L;

    T lfoPhase = 0;
    T lfoIncrement = 0;
    T modDepth = 24;
};

using LiteralFdnReverb = BasicLiteralFdnReverb<float>;
using ExactFdnReverb = BasicLiteralFdnReverb<double>;

namespace LiteralFdnDetail
{
constexpr int numLines = 8;
constexpr int numDiffusers = 4;
constexpr float fdnBaseMillis[numLines] { 29.7f, 37.3f, 41.1f, 47.9f, 53.3f, 59.9f, 67.1f, 73.7f };
// The base times at the largest size scale (1.8), in seconds.
constexpr float longestLineSeconds[numLines] { 0.05346f, 0.06714f, 0.07398f, 0.08622f,
                                               0.09594f, 0.10782f, 0.12078f, 0.13266f };
constexpr float diffuserSeconds[numDiffusers] { 0.0043f, 0.0029f, 0.0061f, 0.0037f };

constexpr double piDouble = 3.141592653589793;
template <typename T>
constexpr T twoPi = (T) 6.283185307179586476925L;
template <typename T>
constexpr T invSqrt8 = (T) 0.353553390593273762200L;
template <typename T>
constexpr T tapGain = (T) 0.45L * invSqrt8<T>;

// The four spare cells match the four that the longest delay must keep clear of the end. At 48000
// Hz, 0.05346 s is 2566.08 samples, so 2567 + 4 = 2571 cells.
inline int bufferLengthFor (double rate, float seconds)
{
    const auto n = (int) std::ceil (rate * (double) seconds);
    return n < 5 ? 8 : n + 4;
}

// In-place 8-point Walsh-Hadamard transform in natural (Sylvester) order.
template <typename T>
inline void hadamard8 (T* v) noexcept
{
    // Spans 1, 2 and 4 each replace pairs by their sum and difference. Nothing is normalised, so
    // energy grows eightfold: a lone 1 becomes eight ones, and the caller's invSqrt8 brings the
    // energy back to 1.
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

// Allocates for the largest size, so later size changes only move the read points. Delays, gains
// and filter states are left as they were; reset clears the filter states.
template <typename T>
inline void BasicLiteralFdnReverb<T>::prepare (double rate)
{
    // A rate of 8000 or less, or NaN, falls back to 44100, so the divisions below have a usable
    // rate.
    sampleRate = rate > 8000.0 ? rate : 44100.0;

    for (int i = 0; i < numLines; ++i)
    {
        lineSize[i] = LiteralFdnDetail::bufferLengthFor (sampleRate, LiteralFdnDetail::longestLineSeconds[i]);
        lines[i].assign ((size_t) lineSize[i], (T) 0);
        writePos[i] = 0;
    }

    for (int k = 0; k < numDiffusers; ++k)
    {
        diffuserSize[k] = LiteralFdnDetail::bufferLengthFor (sampleRate, LiteralFdnDetail::diffuserSeconds[k]);
        diffusers[k].assign ((size_t) diffuserSize[k], (T) 0);
        diffuserPos[k] = 0;
    }

    lfoIncrement = (T) (2.0 * LiteralFdnDetail::piDouble * 0.7 / sampleRate);
    modDepth = (T) (0.00035 * sampleRate);
    // The delay glide has a 25 ms time constant: at 48000 Hz each frame covers about 1/1200 of the
    // remaining distance.
    delaySmoothing = (T) (1.0 - std::exp (-1.0 / (0.025 * sampleRate)));
    prepared = true;
}

// Turns the two controls into delays, gains and filter coefficients. Filter states are untouched
// and the delays glide to their targets, so it can be called between blocks while the tail sounds.
template <typename T>
inline void BasicLiteralFdnReverb<T>::setSizeAndDamping (float size, float damp)
{
    const auto h = std::clamp (size, 0.0f, 1.0f);
    // Damping lowers the cutoff linearly from 11000 Hz to 1600 Hz; 0.5 gives 6300 Hz.
    const auto fc = damp < 0.0f ? 11000.0f : 11000.0f - 9400.0f * std::min (damp, 1.0f);

    const auto fs = sampleRate > 1.0 ? sampleRate : 44100.0;
    const auto nyquist = 0.49 * fs;
    const auto f = fc < 10.0f ? 10.0 : std::min ((double) fc, nyquist);
    const auto m = (T) std::exp (-2.0 * LiteralFdnDetail::piDouble * f / fs);
    const auto o = (T) std::exp (-2.0 * LiteralFdnDetail::piDouble * std::min (160.0, nyquist) / fs);

    const auto rt60 = std::max (0.55 + 8.45 * (double) h * (double) h, 0.05);
    const auto scale = 0.42 + 1.38 * (double) h;

    for (int i = 0; i < numLines; ++i)
    {
        auto len = (double) LiteralFdnDetail::fdnBaseMillis[i] * 0.001 * scale * sampleRate;
        len = len < 4.0 ? 4.0 : std::min (len, (double) lineSize[i] - 4.0);

        targetDelay[i] = (T) len;
        // The first call jumps straight to the target, as there is no earlier delay to glide from.
        if (currentDelay[i] <= (T) 0)
            currentDelay[i] = (T) len;

        // Each pass loses its share of a 60 dB fall over rt60, so long and short lines decay
        // together. At size 1 and 48000 Hz, 2566.08 samples and 9 s give 10^-0.0178, about 0.96.
        lineGain[i] = (T) std::min (0.985, std::pow (10.0, -3.0 * len / (rt60 * sampleRate)));

        dampFilters[i].a = (T) 1 - m;
        dampFilters[i].b = m;
        lowFilters[i].a = (T) 1 - o;
        lowFilters[i].b = o;
    }
}

// Silences the tail but keeps the current delays, the gains and the hold, so playing resumes with
// the same settings.
template <typename T>
inline void BasicLiteralFdnReverb<T>::reset()
{
    for (int i = 0; i < numLines; ++i)
    {
        std::fill (lines[i].begin(), lines[i].end(), (T) 0);
        writePos[i] = 0;
        dampFilters[i].z = 0;
        lowFilters[i].z = 0;
    }

    for (int k = 0; k < numDiffusers; ++k)
    {
        std::fill (diffusers[k].begin(), diffusers[k].end(), (T) 0);
        diffuserPos[k] = 0;
    }

    lfoPhase = 0;
}

template <typename T>
inline void BasicLiteralFdnReverb<T>::processStereo (T* left, T* right, int numSamples) noexcept
{
    using namespace LiteralFdnDetail;
    if (left == nullptr || right == nullptr || !prepared)
        return;

    for (int s = 0; s < numSamples; ++s)
    {
        const auto inL = left[s];
        const auto inR = right[s];
        auto x = (T) 0.5L * (inL + inR);

        for (int k = 0; k < numDiffusers; ++k)
        {
            if (diffuserSize[k] <= 0)
                continue;

            auto& buffer = diffusers[k];
            auto& pos = diffuserPos[k];
            const auto v = buffer[(size_t) pos];
            // The cell is read before it is overwritten, so the delay is the whole buffer. An
            // impulse of 1 leaves at once as -0.58 and stores 1 - 0.58 * 0.58 = 0.6636, which
            // emerges one buffer length later.
            const auto y = v - diffusion * x;
            buffer[(size_t) pos] = x + diffusion * y;
            if (++pos >= diffuserSize[k])
                pos = 0;
            x = y;
        }

        T out[numLines];
        T mixed[numLines];

        for (int j = 0; j < numLines; ++j)
        {
            currentDelay[j] += (targetDelay[j] - currentDelay[j]) * delaySmoothing;

            const auto size = lineSize[j];
            // Shorter lines would leave the clamp below little or no range between 4 and size - 4.
            if (size < 9)
            {
                out[j] = 0;
            }
            else
            {
                // Each line's LFO runs an eighth of a turn ahead of the previous one's, so their
                // delays don't all swing together.
                auto d = currentDelay[j] + std::sin ((T) j * (twoPi<T> / (T) 8) + lfoPhase) * modDepth;
                d = std::clamp (d, (T) 4, (T) (size - 4));
                auto r = (T) writePos[j] - d;
                while (r < (T) 0)
                    r += (T) size;

                auto i = (int) r;
                // Taken before i is wrapped; afterwards r - i would be a whole line length instead
                // of a fraction.
                const auto frac = r - (T) i;
                // The one change from the original: r can round up to the line length when it
                // wrapped from just below zero, and the original then read one past the end.
                if (i >= size)
                    i -= size;
                const auto* line = lines[j].data();
                const auto a = line[i];
                const auto b = line[i + 1 < size ? i + 1 : 0];
                out[j] = a + frac * (b - a);
            }

            // With no share held, the decay gain is used untouched, without rounding from the
            // blend. A gain of 0.96 held halfway towards 1 gives 0.98.
            const auto gain =
                heldShare == (T) 0 ? lineGain[j] : lineGain[j] * ((T) 1 - heldShare) + heldGain * heldShare;
            mixed[j] = gain * out[j];
        }

        // All lines have been read by now, so every write below depends on the same frame's reads.
        hadamard8 (mixed);

        const auto input = x * invSqrt8<T>;
        for (int k = 0; k < numLines; ++k)
        {
            // Damping comes first, then 28 % of the lows are taken out. The tanh's slope is about
            // 1 for small signals and its output stays within about 1.11; the input joins after
            // it, unsaturated, with alternating sign.
            const auto zd = dampFilters[k].process (mixed[k] * invSqrt8<T>);
            const auto zl = lowFilters[k].process (zd);
            const auto w =
                (T) 1.111111L * std::tanh ((T) 0.9L * (zd - (T) 0.28L * zl)) + ((k & 1) == 0 ? input : -input);
            lines[k][(size_t) writePos[k]] = w;
            if (++writePos[k] >= lineSize[k])
                writePos[k] = 0;
        }

        // The taps come before gain and filtering, and the two sign patterns are orthogonal, which
        // sets the channels apart. Both inputs were read earlier, so if left and right are the
        // same buffer, the right sum is what remains.
        left[s] = inL + tapGain<T> * (out[0] - out[1] + out[2] - out[3] + out[4] - out[5] + out[6] - out[7]);
        right[s] = inR + tapGain<T> * (out[0] + out[1] - out[2] - out[3] + out[4] + out[5] - out[6] - out[7]);

        lfoPhase += lfoIncrement;
        // One subtraction suffices because the step is far below a turn; a small phase also keeps
        // the tiny step from being lost to rounding in float.
        if (lfoPhase > twoPi<T>)
            lfoPhase -= twoPi<T>;
    }
}
