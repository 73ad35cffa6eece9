/*
 * Collects waveform and spectrum data while audio streams past, then draws both for an input and
 * an output in one image. PlotSignal::add() keeps lowest and highest values in a bounded table of
 * bins and sums the magnitudes of overlapping FFT frames, so the audio itself need not be stored.
 * drawRenderPlot() reads both signals over the longer one's length, which gives them one time axis
 * and averages over the same stretch. The helpers above it map values to pixels and hold
 * out-of-range ones at the panel's edge.
 */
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
constexpr float minDb = -100.0f, maxDb = 0.0f;
constexpr float minHz = 20.0f, maxHz = 20000.0f;

float frequencyToX (float hz, juce::Rectangle<float> area)
{
    // Equal ratios take equal widths: from 20 to 20000 Hz is three decades, so 200 Hz lies a third
    // of the way across.
    const auto t = juce::jlimit (0.0f, 1.0f, std::log (hz / minHz) / std::log (maxHz / minHz));
    return area.getX() + t * area.getWidth();
}

float xToFrequency (float x, juce::Rectangle<float> area)
{
    // The inverse of frequencyToX(), without its limits.
    return minHz * std::pow (maxHz / minHz, (x - area.getX()) / area.getWidth());
}

float dbToY (float db, juce::Rectangle<float> area)
{
    // The larger value comes first because y grows downwards: 0 dB is at the top, -50 halfway and
    // -100 at the bottom.
    return juce::jmap (juce::jlimit (minDb, maxDb, db), maxDb, minDb, area.getY(), area.getBottom());
}

juce::String niceSeconds (double seconds)
{
    return seconds == std::floor (seconds) ? juce::String ((int) seconds) : juce::String (seconds, 1);
}

double timeTickStep (double totalSeconds)
{
    // Picks the smallest step that leaves at most 12 intervals. For 7 seconds, 0.5 would give 14,
    // so the step is 1. Beyond 720 seconds it is 120.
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

    // Undoes the rotation on return; anything drawn after this in the function would be turned as
    // well.
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (
        juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, area.getX() - 52.0f, area.getCentreY()));
    // The rectangle is as wide as the panel is high because it is laid out before the quarter turn
    // about its centre, which makes the text read upwards.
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
void drawWaveform (juce::Graphics& g, juce::Rectangle<float> area, const PlotSignal& samples, juce::int64 totalSamples,
                   juce::Colour colour, float fillAlpha)
{
    if (samples.getLength() == 0 || totalSamples == 0)
        return;

    const auto columns = (int) area.getWidth();
    // Scaled by the shared length, not the signal's own, so that the shorter signal ends part of
    // the way across.
    const auto samplesPerColumn = (double) totalSamples / columns;
    juce::Path envelope;
    std::vector<juce::Point<float>> lower;

    for (int x = 0; x < columns; ++x)
    {
        const auto start = (juce::int64) (x * samplesPerColumn);
        // Takes at least one sample per column, so a short signal has no gaps: 545 samples over
        // 1090 columns give half a sample each, and columns 0 and 1 both show sample 0.
        const auto end =
            juce::jmin (samples.getLength(), juce::jmax (start + 1, (juce::int64) ((x + 1) * samplesPerColumn)));
        if (start >= end)
            break;

        const auto range = samples.getRange (start, end);
        const auto px = area.getX() + (float) x + 0.5f;
        const auto toY = [&] (float v)
        { return juce::jmap (juce::jlimit (-1.0f, 1.0f, v), 1.0f, -1.0f, area.getY(), area.getBottom()); };
        if (x == 0)
            envelope.startNewSubPath (px, toY (range.getEnd()));
        else
            envelope.lineTo (px, toY (range.getEnd()));
        lower.push_back ({ px, toY (range.getStart()) });
    }

    // Goes back along the lowest values from right to left, so that closing the path encloses the
    // band between both edges.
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

    // The spectrum holds half the FFT size plus one values, from 0 Hz to half the sample rate.
    // With 2049 values at 48 kHz a bin is 48000 / 4096, about 11.7 Hz.
    const auto binHz = (float) (sampleRate / (2.0 * (double) (spectrumDb.size() - 1)));
    const auto valueAt = [&] (float hz)
    {
        // Kept just below the last index, so that index + 1 still exists for the interpolation.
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
        // Nothing exists above half the sample rate, so at 32 kHz the curve stops at 16 kHz.
        if (low > (float) sampleRate * 0.5f)
            break;

        // Where a column covers several bins, show the loudest of them rather than a random one.
        auto db = valueAt (low);
        // At low frequencies a column is often narrower than a bin; the loop may then find none,
        // and the interpolated value stands.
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
    // Each entry is placed by its right edge, with the swatch 90 pixels and the name 70 pixels to
    // the left of it.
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

// Frames overlap by half, and the sums cover the bins from 0 Hz to half the sample rate, which is
// hop + 1. The frame buffer has twice the FFT size because JUCE's transform uses the second half
// as working space. Members are initialised in the order they are declared, so fftSize and hop
// must be declared before what is sized from them.
PlotSignal::PlotSignal (int fftOrder) :
    order (fftOrder), fftSize (1 << fftOrder), hop (fftSize / 2), history ((size_t) fftSize, 0.0f),
    sums ((size_t) hop + 1, 0.0), frame ((size_t) fftSize * 2, 0.0f), fft (std::make_unique<juce::dsp::FFT> (fftOrder)),
    window (std::make_unique<juce::dsp::WindowingFunction<float>> ((size_t) fftSize,
                                                                   juce::dsp::WindowingFunction<float>::hann, false))
{
    bins.reserve (maxBins);
}

void PlotSignal::pushBin (float low, float high)
{
    // A full table merges its bins in pairs, which frees half of it and doubles the samples per
    // bin. Time detail is halved but no peak is lost, and memory stays bounded for audio of
    // unknown length.
    if (bins.size() == maxBins)
    {
        for (size_t i = 0; i < maxBins / 2; ++i)
            bins[i] = bins[2 * i].getUnionWith (bins[2 * i + 1]);
        bins.resize (maxBins / 2);
        binWidth *= 2;
    }
    bins.push_back ({ low, high });
}

void PlotSignal::add (const juce::AudioBuffer<float>& block, int frames)
{
    const auto channels = block.getNumChannels();
    for (int i = 0; i < frames; ++i)
    {
        // The spectrum is taken from the mean of the channels, whereas the waveform keeps the
        // extremes over them all. A peak in one channel therefore shows at full height.
        float mean = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto sample = block.getSample (ch, i);
            mean += sample / (float) channels;
            currentLow = juce::jmin (currentLow, sample);
            currentHigh = juce::jmax (currentHigh, sample);
        }

        // A bin that grew to the new width while the table was merged is closed as well.
        if (++inCurrent >= binWidth)
        {
            pushBin (currentLow, currentHigh);
            // Starting again from zero keeps the centre line inside the next bin's range, as
            // getRange() also does.
            currentLow = currentHigh = 0.0f;
            inCurrent = 0;
        }

        // A ring that holds exactly one frame, indexed by the absolute sample number.
        history[(size_t) (length % fftSize)] = mean;
        ++length;
        // The frame has to be used as soon as its last sample arrives, because the next sample
        // overwrites its first. With a size of 4096, frames start at 0, 2048, 4096 and are
        // complete at lengths 4096, 6144, 8192.
        if (length == nextFrameStart + fftSize)
        {
            addFrame (nextFrameStart, frame, sums);
            ++framesDone;
            nextFrameStart += hop;
        }
    }
}

juce::Range<float> PlotSignal::getRange (juce::int64 start, juce::int64 end) const
{
    // Covers `start` up to but not including `end`, which must be larger. Whole bins are joined,
    // so the result can include samples just outside: with 4 samples per bin, asking for 5 to 7
    // returns the range of 4 to 7.
    juce::Range<float> range (0.0f, 0.0f);
    const auto closed = (juce::int64) bins.size();
    for (auto bin = start / binWidth; bin <= (end - 1) / binWidth && bin < closed; ++bin)
        range = range.getUnionWith (bins[(size_t) bin]);
    // The newest samples are not in the table yet; they sit in the bin that is still filling.
    if ((end - 1) / binWidth >= closed && inCurrent > 0)
        range = range.getUnionWith ({ currentLow, currentHigh });
    return range;
}

// Adds the frame that starts at sample `start` (still in the history); samples not received
// yet are silence.
void PlotSignal::addFrame (juce::int64 start, std::vector<float>& buffer, std::vector<double>& total) const
{
    // Cleared in full because the last transform left its results here, and because samples
    // missing at the end must read as silence.
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    // `start` must lie before the signal's end, or this would be negative; both callers see to
    // that.
    const auto available = (int) juce::jmin ((juce::int64) fftSize, length - start);
    for (int i = 0; i < available; ++i)
        buffer[(size_t) i] = history[(size_t) ((start + i) % fftSize)];

    window->multiplyWithWindowingTable (buffer.data(), (size_t) fftSize);
    // Replaces the samples with magnitudes. Only the first half and the bin at half the sample
    // rate are needed, as the rest mirrors them for real input.
    fft->performFrequencyOnlyForwardTransform (buffer.data(), true);
    for (size_t bin = 0; bin < total.size(); ++bin)
        total[bin] += buffer[bin];
}

std::vector<float> PlotSignal::getSpectrumDb (juce::int64 span) const
{
    // A span shorter than the signal is raised to its length, so audio already received is not
    // left out.
    span = juce::jmax (span, length);
    // Works on a copy, so more audio can be added afterwards. `frame` is scratch space shared with
    // add(), so although this method is const, it must not run at the same time as another use of
    // the same object.
    auto total = sums;
    auto frames = framesDone;

    // Frames from nextFrameStart on are not complete: the one or two that still hold samples
    // are added with silence after them; those past the end add nothing but still count.
    for (auto start = nextFrameStart; start == 0 || start + fftSize <= span; start += hop)
    {
        if (start < length)
            addFrame (start, frame, total);
        ++frames;
    }

    // A Hann window sums to size / 2; a full-scale sine then reads 0 dB.
    const auto scale = 2.0 / (fftSize * 0.5) / juce::jmax (1, frames);
    std::vector<float> result (total.size());
    // Silent bins become -200 dB instead of minus infinity, and dbToY() then draws them at the
    // bottom of the panel.
    for (size_t bin = 0; bin < total.size(); ++bin)
        result[bin] = (float) juce::Decibels::gainToDecibels (total[bin] * scale, -200.0);
    return result;
}

std::vector<float> averageSpectrumDb (const juce::AudioBuffer<float>& samples, int fftOrder, int span)
{
    PlotSignal signal (fftOrder);
    // Takes the same path as streamed audio, so the same samples give the same spectrum either
    // way.
    signal.add (samples, samples.getNumSamples());
    return signal.getSpectrumDb (span);
}

juce::Image drawRenderPlot (const PlotSignal& input, const PlotSignal& output, double sampleRate,
                            const juce::String& title)
{
    // A software image is drawn in memory, without the platform's own graphics.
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
    const auto totalSamples = juce::jmax (input.getLength(), output.getLength());
    const auto totalSeconds = (double) totalSamples / sampleRate;
    drawPanel (g, waveArea, "Amplitude", "Time (s)");
    const auto step = timeTickStep (totalSeconds);
    // The small allowance keeps the last tick when repeated adding of the step has drifted
    // slightly past the end. Empty audio gets no time ticks, which also avoids dividing by zero.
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
    // Both are averaged over the common length, so a short input counts the silence after it just
    // as the longer output counts its tail, and the levels can be compared.
    drawSpectrum (g, spectrumArea, input.getSpectrumDb (totalSamples), sampleRate, Colours::input);
    drawSpectrum (g, spectrumArea, output.getSpectrumDb (totalSamples), sampleRate, Colours::output);

    g.setColour (Colours::dimText);
    g.setFont (12.0f);
    g.drawText ("average magnitude spectrum over the whole output length, channels mixed",
                spectrumArea.withHeight (20.0f).translated (0.0f, -24.0f), juce::Justification::centredRight);
    return image;
}
