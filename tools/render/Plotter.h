#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

// Draws input and output waveforms over time and their average magnitude spectra (log
// frequency, dB) into one image. Needs no display.
juce::Image drawRenderPlot (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                            double sampleRate, const juce::String& title);

// Average magnitude spectrum of the channels' mean, in dBFS for a full-scale sine, bin by bin
// from 0 Hz to Nyquist (2^fftOrder / 2 + 1 values). The average runs over `span` samples
// (silence past the end), so that spectra of files of different lengths compare.
std::vector<float> averageSpectrumDb (const juce::AudioBuffer<float>& samples, int fftOrder, int span);
