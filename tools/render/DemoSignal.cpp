/*
 * Adds percussive, plucked and sine sounds into one cleared stereo buffer, then scales the result
 * to a fixed peak. Each helper adds to what is already there, so sounds may overlap, and cuts its
 * length at the buffer's end. Clicks and plucks draw from one generator with a fixed seed, so
 * changing the order or length of those calls changes the noise in the later sounds.
 */
#include "DemoSignal.h"

#include <cmath>

namespace
{
constexpr double beatSeconds = 0.5; // 120 BPM
constexpr double twoPi = juce::MathConstants<double>::twoPi;

void addThump (juce::AudioBuffer<float>& out, double sampleRate, double at)
{
    // A start at or past the buffer's end makes the length zero or negative, and the loop then
    // adds nothing.
    const auto start = (int) (at * sampleRate);
    const auto length = juce::jmin ((int) (0.3 * sampleRate), out.getNumSamples() - start);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        // The pitch falls from 45 + 95 = 140 Hz towards 45 Hz. Summing small phase steps keeps the
        // wave continuous while the frequency changes.
        phase += twoPi * (45.0 + 95.0 * std::exp (-t * 30.0)) / sampleRate;
        const auto sample = (float) (0.9 * std::sin (phase) * std::exp (-t * 14.0));
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.addSample (ch, start + i, sample);
    }
}

void addClick (juce::AudioBuffer<float>& out, juce::Random& random, double sampleRate, double at)
{
    const auto start = (int) (at * sampleRate);
    const auto length = juce::jmin ((int) (0.08 * sampleRate), out.getNumSamples() - start);
    float previous = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        const auto noise = random.nextFloat() * 2.0f - 1.0f;
        const auto bright = noise - previous; // a first difference tilts the noise towards the top
        previous = noise;
        const auto sample = 0.35f * bright * (float) std::exp (-(i / sampleRate) * 60.0);
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.addSample (ch, start + i, sample);
    }
}

// Karplus-Strong string: a noise-filled period that is averaged on every pass.
void addPluck (juce::AudioBuffer<float>& out, juce::Random& random, double sampleRate, double at, double hz, float pan)
{
    const auto start = (int) (at * sampleRate);
    const auto length = juce::jmin ((int) (0.45 * sampleRate), out.getNumSamples() - start);
    // The period sets the pitch: 44100 / 220 gives 200 samples. At least two are needed so that a
    // sample's neighbour is not itself.
    std::vector<float> period ((size_t) juce::jmax (2, (int) std::lround (sampleRate / hz)));
    for (auto& s : period)
        s = random.nextFloat() * 2.0f - 1.0f;

    // Equal-power panning, the squares of the gains adding up to 1: a pan of -0.7 gives about 0.92
    // left and 0.39 right. Two gains allow at most two channels.
    const float gains[2] = { std::sqrt (0.5f * (1.0f - pan)), std::sqrt (0.5f * (1.0f + pan)) };
    for (int i = 0; i < length; ++i)
    {
        const auto index = (size_t) i % period.size();
        const auto next = (index + 1) % period.size();
        const auto sample = period[index];
        // Twice 0.497 is 0.994, so even a steady value fades a little on each pass, while the
        // averaging takes the high partials away faster.
        period[index] = 0.497f * (period[index] + period[next]);
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.addSample (ch, start + i, 0.5f * sample * gains[out.getNumChannels() == 1 ? 0 : ch]);
    }
}

void addSineBurst (juce::AudioBuffer<float>& out, double sampleRate, double at, double seconds, double hz)
{
    const auto start = (int) (at * sampleRate);
    const auto length = juce::jmin ((int) (seconds * sampleRate), out.getNumSamples() - start);
    const auto fade = (int) (0.01 * sampleRate);
    for (int i = 0; i < length; ++i)
    {
        // Ramps over 10 ms at both ends, 480 samples at 48 kHz, so the sine starts and stops
        // without a click.
        const auto envelope = juce::jmin (1.0, juce::jmin (i, length - 1 - i) / (double) fade);
        const auto sample = (float) (0.4 * envelope * std::sin (twoPi * hz * i / sampleRate));
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.addSample (ch, start + i, sample);
    }
}
} // namespace

juce::AudioBuffer<float> generateDemoSignal (double sampleRate, double seconds)
{
    juce::AudioBuffer<float> out (2, (int) std::lround (seconds * sampleRate));
    out.clear();
    juce::Random random (20240611);

    const auto phraseEnd = seconds - 0.5;
    // With 4 seconds phraseEnd is 3.5, so beats 0 to 4 start at 0.0 to 2.0 s and the sine burst
    // runs from 2.5 to 3.0 s. At least 1.5 seconds are needed, or the burst would start before
    // sample 0.
    for (int beat = 0; beat * beatSeconds < phraseEnd - 1.0; ++beat)
    {
        const auto at = beat * beatSeconds;
        if (beat % 2 == 0)
            addThump (out, sampleRate, at);
        else
            addClick (out, random, sampleRate, at);
        if (beat < 4)
            addPluck (out, random, sampleRate, at + beatSeconds * 0.5, beat % 2 == 0 ? 220.0 : 329.63,
                      beat % 2 == 0 ? -0.7f : 0.7f);
    }
    addSineBurst (out, sampleRate, phraseEnd - 1.0, 0.5, 660.0);

    // Leave headroom for the wet signal on top.
    const auto peak =
        juce::jmax (out.getMagnitude (0, 0, out.getNumSamples()), out.getMagnitude (1, 0, out.getNumSamples()));
    if (peak > 0.0f)
        out.applyGain (0.5f / peak);
    return out;
}
