#pragma once

#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

struct AudioFileData
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

// Reads a mono or stereo WAV, AIFF or FLAC file; on failure returns false with a one-line reason.
bool readAudioFile (const juce::File& file, AudioFileData& data, juce::String& error);

// Writes `samples` to `destination` in the format OUTPUT's extension names (`target`: .aif/.aiff,
// .flac, otherwise WAV).
bool writeAudioFile (const juce::File& destination, const juce::File& target, const juce::AudioBuffer<float>& samples,
                     double sampleRate, std::optional<RenderOptions::Bits> bits, juce::String& error);

// A file that is written beside its target and replaces it only on commit(); dropped
// uncommitted, it leaves nothing behind and the target untouched.
class PendingFile
{
public:
    explicit PendingFile (const juce::File& target);

    const juce::File& getTarget() const { return target; }
    const juce::File& getFile() const { return temporary->getFile(); }
    bool commit();

private:
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temporary;
};

// True when both names lead to the same file, through links, "..", or hard links.
bool isSameFile (const juce::File& a, const juce::File& b);
