#include "AudioFiles.h"

#include <filesystem>

namespace
{
enum class FileKind
{
    wav,
    aiff,
    flac
};

FileKind kindOf (const juce::File& file)
{
    if (file.hasFileExtension ("aif;aiff"))
        return FileKind::aiff;
    if (file.hasFileExtension ("flac"))
        return FileKind::flac;
    return FileKind::wav;
}

std::unique_ptr<juce::AudioFormat> makeFormat (FileKind kind)
{
    switch (kind)
    {
        case FileKind::aiff:
            return std::make_unique<juce::AiffAudioFormat>();
        case FileKind::flac:
            return std::make_unique<juce::FlacAudioFormat>();
        case FileKind::wav:
            break;
    }
    return std::make_unique<juce::WavAudioFormat>();
}

int bitDepthFor (FileKind kind, std::optional<RenderOptions::Bits> bits)
{
    if (!bits.has_value())
        return kind == FileKind::wav ? 32 : 24;
    switch (*bits)
    {
        case RenderOptions::Bits::int16:
            return 16;
        case RenderOptions::Bits::int24:
            return 24;
        case RenderOptions::Bits::float32:
            break;
    }
    return 32;
}
} // namespace

bool readAudioFile (const juce::File& file, AudioFileData& data, juce::String& error)
{
    if (!file.existsAsFile())
    {
        error = "cannot open \"" + file.getFullPathName() + "\": no such file";
        return false;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        error = "cannot read \"" + file.getFullPathName() + "\": not a readable WAV, AIFF or FLAC file";
        return false;
    }
    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = "\"" + file.getFullPathName() + "\" has " + juce::String (reader->numChannels) +
                " channels; only mono and stereo files can be rendered";
        return false;
    }
    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2 || reader->sampleRate <= 0.0)
    {
        error = "cannot read \"" + file.getFullPathName() + "\": unsupported length or sample rate";
        return false;
    }

    const auto length = (int) reader->lengthInSamples;
    data.sampleRate = reader->sampleRate;
    data.samples.setSize ((int) reader->numChannels, length);
    if (!reader->read (&data.samples, 0, length, 0, true, true))
    {
        error = "cannot read \"" + file.getFullPathName() + "\": the audio data is damaged";
        return false;
    }
    return true;
}

bool writeAudioFile (const juce::File& destination, const juce::File& target, const juce::AudioBuffer<float>& samples,
                     double sampleRate, std::optional<RenderOptions::Bits> bits, juce::String& error)
{
    const auto kind = kindOf (target);
    const auto format = makeFormat (kind);
    const auto depth = bitDepthFor (kind, bits);
    if (!format->getPossibleBitDepths().contains (depth))
    {
        error = format->getFormatName() + " cannot hold " +
                (depth == 32 ? "32-bit float" : juce::String (depth) + "-bit") + " samples; choose another --bits";
        return false;
    }

    destination.deleteFile();
    auto stream = destination.createOutputStream();
    if (stream == nullptr || stream->failedToOpen())
    {
        error = "cannot write \"" + target.getFullPathName() +
                "\": " + (stream ? stream->getStatus().getErrorMessage() : "");
        return false;
    }

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), depth, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write \"" + target.getFullPathName() + "\": " + format->getFormatName() + " does not support " +
                juce::String (sampleRate) + " Hz with " + juce::String (samples.getNumChannels()) + " channels";
        return false;
    }
    stream.release(); // the writer owns it now

    const auto written = writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    writer.reset(); // finishes the header
    if (!written)
    {
        error = "cannot write \"" + target.getFullPathName() + "\": writing failed (disk full?)";
        return false;
    }
    return true;
}

PendingFile::PendingFile (const juce::File& targetFile) :
    target (targetFile),
    temporary (std::make_unique<juce::TemporaryFile> (targetFile, juce::TemporaryFile::useHiddenFile))
{
}

bool PendingFile::commit()
{
    return temporary->overwriteTargetFileWithTemporary();
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path pathA (a.getFullPathName().toStdString()), pathB (b.getFullPathName().toStdString());
    if (fs::exists (pathA, error) && fs::exists (pathB, error) && fs::equivalent (pathA, pathB, error))
        return true;
    std::error_code errorA, errorB;
    const auto canonicalA = fs::weakly_canonical (pathA, errorA);
    const auto canonicalB = fs::weakly_canonical (pathB, errorB);
    return !errorA && !errorB && canonicalA == canonicalB;
}
