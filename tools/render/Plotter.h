#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

// What the plot needs of one signal, gathered block by block as a render streams past: a
// min/max envelope at a resolution that coarsens as the signal grows, and the running sums of
// its average spectrum. Its size does not depend on the signal's length.
class PlotSignal
{
public:
    explicit PlotSignal (int fftOrder = 12);

    void add (const juce::AudioBuffer<float>& block, int frames);
    juce::int64 getLength() const { return length; }

    // Smallest and largest sample (over all channels, and 0) in [start, end), to the envelope's
    // resolution.
    juce::Range<float> getRange (juce::int64 start, juce::int64 end) const;

    // Average magnitude spectrum of the channels' mean, in dBFS for a full-scale sine, bin by bin
    // from 0 Hz to Nyquist. The average runs over `span` samples (silence past the end), so that
    // spectra of signals of different lengths compare.
    std::vector<float> getSpectrumDb (juce::int64 span) const;

private:
    void addFrame (juce::int64 start, std::vector<float>& frame, std::vector<double>& sums) const;
    void pushBin (float low, float high);

    // Envelope: bins of binWidth samples, pairs merged whenever the table fills.
    static constexpr size_t maxBins = 8192;
    std::vector<juce::Range<float>> bins;
    juce::int64 binWidth = 1, inCurrent = 0;
    float currentLow = 0.0f, currentHigh = 0.0f;

    // Spectrum: the last fftSize samples of the mean, and the sums of the frames done so far.
    int order, fftSize, hop;
    std::vector<float> history;
    std::vector<double> sums;
    mutable std::vector<float> frame;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::unique_ptr<juce::dsp::WindowingFunction<float>> window;
    juce::int64 length = 0, nextFrameStart = 0;
    int framesDone = 0;
};

// Draws input and output waveforms over time and their average magnitude spectra (log
// frequency, dB) into one image. Needs no display.
juce::Image drawRenderPlot (const PlotSignal& input, const PlotSignal& output, double sampleRate,
                            const juce::String& title);

// The average spectrum of a whole buffer, as PlotSignal gives it.
std::vector<float> averageSpectrumDb (const juce::AudioBuffer<float>& samples, int fftOrder, int span);
