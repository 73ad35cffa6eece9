#pragma once

#include "OutputTarget.h"
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Sample rates the processor is made for; files outside are refused before anything is sized.
inline constexpr double minSampleRate = 8000.0, maxSampleRate = 768000.0;

// An audio input read block by block: a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file (the format told
// by its content, not its name), or WAV from a pipe, a device or standard input ("-").
class AudioInput
{
public:
    virtual ~AudioInput() = default;

    int getNumChannels() const { return channels; }
    double getSampleRate() const { return sampleRate; }
    // Frames the input holds, when known before reading (not for a stream of unknown length).
    std::optional<juce::int64> getLength() const { return length; }
    // True when that length is certain: the data was measured against the file's size, so a
    // header written before rendering can state it.
    bool isLengthCertain() const { return certain; }

    // Reads up to `frames` frames into `destination` from sample 0; returns the frames read,
    // fewer than asked only at the end.
    virtual int read (juce::AudioBuffer<float>& destination, int frames) = 0;

    // After the last read: a warning when the data ended before its header said, or else empty.
    virtual juce::String getWarning() const { return {}; }

protected:
    int channels = 0;
    double sampleRate = 0.0;
    std::optional<juce::int64> length;
    bool certain = false;
};

// Opens `argument` (a path or "-"); null with a one-line reason in `error`.
std::unique_ptr<AudioInput> openAudioInput (const juce::String& argument, juce::String& error);

// An input that reads from a buffer (for tests and generated audio).
class BufferInput : public AudioInput
{
public:
    BufferInput (const juce::AudioBuffer<float>& samples, double rate);
    int read (juce::AudioBuffer<float>& destination, int frames) override;

private:
    const juce::AudioBuffer<float>& samples;
    int position = 0;
};

// The formats the tool writes.
enum class OutputFormat
{
    wav,
    aiff,
    flac
};

// The format for an output name: streams (devices, pipes, "-") take WAV; files need one of the
// extensions .wav, .aif, .aiff or .flac. Empty, with the reason in `error`, otherwise.
std::optional<OutputFormat> outputFormatFor (const juce::String& argument, juce::String& error);
// The format a file name's extension (lower case, without the dot) names, if the tool writes it.
std::optional<OutputFormat> outputFormatOfExtension (const juce::String& extension);

// Writes audio block by block into an OutputTarget.
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;
    virtual bool write (const juce::AudioBuffer<float>& block, int frames) = 0;
    // Completes the file's header; false on failure.
    virtual bool finish() = 0;
};

// A writer for `target` in `format`; `expectedFrames` is the exact length when it is known
// before rendering, `maxFrames` the most it can be. Null with the reason in `error`.
std::unique_ptr<AudioOutput> createAudioOutput (OutputTarget& target, OutputFormat format, int channels,
                                                double sampleRate, std::optional<RenderOptions::Bits> bits,
                                                std::optional<juce::int64> expectedFrames,
                                                std::optional<juce::int64> maxFrames, juce::String& error);
