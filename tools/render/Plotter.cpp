#include "Plotter.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
namespace Colours
{
const juce::Colour background { 0xFF0E1116 };
const juce::Colour panel { 0xFF151A21 };
const juce::Colour grid { 0xFF262D37 };
const juce::Colour text { 0xFFB8C2CF };
const juce::Colour dimText { 0xFF6E7886 };
const juce::Colour input { 0xFF7087A3 };
const juce::Colour output { 0xFF38E0C0 };
} // namespace Colours

constexpr int imageWidth = 1200, imageHeight = 820;
constexpr int fftOrder = 12;
constexpr float minDb = -100.0f, maxDb = 0.0f;
constexpr float minHz = 20.0f, maxHz = 20000.0f;

float frequencyToX (float hz, juce::Rectangle<float> area)
{
    const auto t = juce::jlimit (0.0f, 1.0f, std::log (hz / minHz) / std::log (maxHz / minHz));
    return area.getX() + t * area.getWidth();
}

float xToFrequency (float x, juce::Rectangle<float> area)
{
    return minHz * std::pow (maxHz / minHz, (x - area.getX()) / area.getWidth());
}

float dbToY (float db, juce::Rectangle<float> area)
{
    return juce::jmap (juce::jlimit (minDb, maxDb, db), maxDb, minDb, area.getY(), area.getBottom());
}

juce::String niceSeconds (double seconds)
{
    return seconds == std::floor (seconds) ? juce::String ((int) seconds) : juce::String (seconds, 1);
}

double timeTickStep (double totalSeconds)
{
    for (auto step : { 0.1, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0 })
        if (totalSeconds / step <= 12.0)
            return step;
    return 120.0;
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& yLabel, const juce::String& xLabel)
{
    g.setColour (Colours::panel);
    g.fillRect (area);
    g.setColour (Colours::grid);
    g.drawRect (area.expanded (0.5f), 1.0f);

    g.setColour (Colours::text);
    g.setFont (14.0f);
    g.drawText (xLabel, area.withY (area.getBottom() + 22.0f).withHeight (18.0f), juce::Justification::centred);

    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (
        juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, area.getX() - 52.0f, area.getCentreY()));
    g.drawText (
        yLabel,
        juce::Rectangle<float> (area.getHeight(), 18.0f).withCentre ({ area.getX() - 52.0f, area.getCentreY() }),
        juce::Justification::centred);
}

void drawTick (juce::Graphics& g, juce::Rectangle<float> area, bool vertical, float position, const juce::String& label)
{
    g.setColour (Colours::grid);
    if (vertical)
        g.drawVerticalLine ((int) position, area.getY(), area.getBottom());
    else
        g.drawHorizontalLine ((int) position, area.getX(), area.getRight());

    g.setColour (Colours::dimText);
    g.setFont (12.0f);
    if (vertical)
        g.drawText (label, juce::Rectangle<float> (60.0f, 16.0f).withCentre ({ position, area.getBottom() + 11.0f }),
                    juce::Justification::centred);
    else
        g.drawText (label, juce::Rectangle<float> (area.getX() - 44.0f, position - 8.0f, 38.0f, 16.0f),
                    juce::Justification::centredRight);
}

// Peak envelope per pixel column: the smallest and largest sample over all channels.
void drawWaveform (juce::Graphics& g, juce::Rectangle<float> area, const juce::AudioBuffer<float>& samples,
                   int totalSamples, juce::Colour colour, float fillAlpha)
{
    if (samples.getNumSamples() == 0 || totalSamples == 0)
        return;

    const auto columns = (int) area.getWidth();
    const auto samplesPerColumn = (double) totalSamples / columns;
    juce::Path envelope;
    std::vector<juce::Point<float>> lower;

    for (int x = 0; x < columns; ++x)
    {
        const auto start = (int) (x * samplesPerColumn);
        const auto end =
            juce::jmin (samples.getNumSamples(), juce::jmax (start + 1, (int) ((x + 1) * samplesPerColumn)));
        if (start >= end)
            break;

        float low = 0.0f, high = 0.0f;
        for (int ch = 0; ch < samples.getNumChannels(); ++ch)
        {
            const auto range =
                juce::FloatVectorOperations::findMinAndMax (samples.getReadPointer (ch, start), end - start);
            low = juce::jmin (low, range.getStart());
            high = juce::jmax (high, range.getEnd());
        }

        const auto px = area.getX() + (float) x + 0.5f;
        const auto toY = [&] (float v)
        { return juce::jmap (juce::jlimit (-1.0f, 1.0f, v), 1.0f, -1.0f, area.getY(), area.getBottom()); };
        if (x == 0)
            envelope.startNewSubPath (px, toY (high));
        else
            envelope.lineTo (px, toY (high));
        lower.push_back ({ px, toY (low) });
    }

    for (auto it = lower.rbegin(); it != lower.rend(); ++it)
        envelope.lineTo (*it);
    envelope.closeSubPath();

    g.setColour (colour.withAlpha (fillAlpha));
    g.fillPath (envelope);
    g.setColour (colour);
    g.strokePath (envelope, juce::PathStrokeType (1.0f));
}

void drawSpectrum (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<float>& spectrumDb,
                   double sampleRate, juce::Colour colour)
{
    if (spectrumDb.size() < 2)
        return;

    const auto binHz = (float) (sampleRate / (2.0 * (double) (spectrumDb.size() - 1)));
    const auto valueAt = [&] (float hz)
    {
        const auto bin = juce::jlimit (0.0f, (float) spectrumDb.size() - 1.001f, hz / binHz);
        const auto index = (size_t) bin;
        const auto fraction = bin - (float) index;
        return spectrumDb[index] + fraction * (spectrumDb[index + 1] - spectrumDb[index]);
    };

    juce::Path curve;
    for (int x = 0; x < (int) area.getWidth(); ++x)
    {
        const auto px = area.getX() + (float) x;
        const auto low = xToFrequency (px, area), high = xToFrequency (px + 1.0f, area);
        if (low > (float) sampleRate * 0.5f)
            break;

        // Where a column covers several bins, show the loudest of them rather than a random one.
        auto db = valueAt (low);
        for (auto bin = (size_t) std::ceil (low / binHz); bin < spectrumDb.size() && (float) bin * binHz < high; ++bin)
            db = juce::jmax (db, spectrumDb[bin]);

        const auto point = juce::Point<float> (px, dbToY (db, area));
        if (x == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }

    g.setColour (colour);
    g.strokePath (curve, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved));
}

void drawLegend (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setFont (14.0f);
    auto entry = [&] (juce::Colour colour, const juce::String& name, float right)
    {
        g.setColour (colour);
        g.fillRoundedRectangle (right - 90.0f, area.getY() + 5.0f, 14.0f, 10.0f, 2.0f);
        g.setColour (Colours::text);
        g.drawText (name, juce::Rectangle<float> (right - 70.0f, area.getY(), 70.0f, 20.0f),
                    juce::Justification::centredLeft);
    };
    entry (Colours::input, "Input", area.getRight() - 100.0f);
    entry (Colours::output, "Output", area.getRight());
}
} // namespace

std::vector<float> averageSpectrumDb (const juce::AudioBuffer<float>& samples, int order, int span)
{
    const auto size = 1 << order;
    const auto hop = size / 2;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);

    std::vector<float> frame ((size_t) size * 2);
    std::vector<double> sum ((size_t) hop + 1, 0.0);
    const auto length = samples.getNumSamples();
    span = juce::jmax (span, length);
    const auto channels = samples.getNumChannels();
    int frames = 0;

    for (int start = 0; start == 0 || start + size <= span; start += hop)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < size && start + i < length; ++i)
                frame[(size_t) i] += samples.getSample (ch, start + i) / (float) channels;

        window.multiplyWithWindowingTable (frame.data(), (size_t) size);
        fft.performFrequencyOnlyForwardTransform (frame.data(), true);
        for (size_t bin = 0; bin < sum.size(); ++bin)
            sum[bin] += frame[bin];
        ++frames;
    }

    // A Hann window sums to size / 2; a full-scale sine then reads 0 dB.
    const auto scale = 2.0 / (size * 0.5) / juce::jmax (1, frames);
    std::vector<float> result (sum.size());
    for (size_t bin = 0; bin < sum.size(); ++bin)
        result[bin] = (float) juce::Decibels::gainToDecibels (sum[bin] * scale, -200.0);
    return result;
}

juce::Image drawRenderPlot (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                            double sampleRate, const juce::String& title)
{
    juce::Image image (juce::Image::ARGB, imageWidth, imageHeight, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (Colours::background);

    const juce::Rectangle<float> waveArea (80.0f, 60.0f, (float) imageWidth - 110.0f, 300.0f);
    const juce::Rectangle<float> spectrumArea (80.0f, 450.0f, waveArea.getWidth(), 300.0f);

    g.setColour (Colours::text);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<float> (waveArea.getX(), 16.0f, waveArea.getWidth() - 220.0f, 26.0f),
                juce::Justification::centredLeft);
    drawLegend (g, juce::Rectangle<float> (waveArea.getX(), 20.0f, waveArea.getWidth(), 20.0f));

    // Waveforms share one time axis, as long as the longer of the two.
    const auto totalSamples = juce::jmax (input.getNumSamples(), output.getNumSamples());
    const auto totalSeconds = totalSamples / sampleRate;
    drawPanel (g, waveArea, "Amplitude", "Time (s)");
    const auto step = timeTickStep (totalSeconds);
    for (double t = 0.0; t <= totalSeconds + 1e-9 && totalSeconds > 0.0; t += step)
        drawTick (g, waveArea, true, waveArea.getX() + (float) (t / totalSeconds) * waveArea.getWidth(),
                  niceSeconds (t));
    for (auto level : { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f })
        drawTick (g, waveArea, false, juce::jmap (level, 1.0f, -1.0f, waveArea.getY(), waveArea.getBottom()),
                  juce::String (level, level == std::floor (level) ? 0 : 1));
    // The output goes underneath: where the effect adds level or a tail, it shows around the input.
    drawWaveform (g, waveArea, output, totalSamples, Colours::output, 0.45f);
    drawWaveform (g, waveArea, input, totalSamples, Colours::input, 0.8f);

    drawPanel (g, spectrumArea, "Level (dB)", "Frequency (Hz)");
    for (auto hz : { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 })
        drawTick (g, spectrumArea, true, frequencyToX ((float) hz, spectrumArea),
                  hz >= 1000 ? juce::String (hz / 1000) + "k" : juce::String (hz));
    for (auto db = maxDb; db >= minDb; db -= 20.0f)
        drawTick (g, spectrumArea, false, dbToY (db, spectrumArea), juce::String ((int) db));
    drawSpectrum (g, spectrumArea, averageSpectrumDb (input, fftOrder, totalSamples), sampleRate, Colours::input);
    drawSpectrum (g, spectrumArea, averageSpectrumDb (output, fftOrder, totalSamples), sampleRate, Colours::output);

    g.setColour (Colours::dimText);
    g.setFont (12.0f);
    g.drawText ("average magnitude spectrum over the whole output length, channels mixed",
                spectrumArea.withHeight (20.0f).translated (0.0f, -24.0f), juce::Justification::centredRight);
    return image;
}
