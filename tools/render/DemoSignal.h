#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A short stereo test phrase at 120 BPM: kick-like thumps, noise clicks, panned plucks and a sine
// burst, then half a second of silence so the effect's repeats stand out. Always the same.
juce::AudioBuffer<float> generateDemoSignal (double sampleRate, double seconds = 4.0);
