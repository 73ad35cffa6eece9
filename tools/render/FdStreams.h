#pragma once

#include <juce_core/juce_core.h>

// JUCE streams over a POSIX file descriptor, for what juce::File cannot open as a stream:
// standard input and output, pipes and devices. Errors keep the system's reason.
class FdOutputStream : public juce::OutputStream
{
public:
    // Takes ownership of `fd` (closed by close() or the destructor) unless `owned` is false.
    FdOutputStream (int fd, bool owned);
    ~FdOutputStream() override;

    // Small writes (an XML writer's, character by character) are gathered into a buffer and
    // reach the descriptor in large ones; a failure shows in getError() once they do.
    bool write (const void* data, size_t numBytes) override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    void flush() override { writeBuffered(); }

    bool isSeekable() const { return seekable; }
    int getDescriptor() const { return fd; }
    // The first failure's reason (strerror), empty while all went well.
    const juce::String& getError() const { return error; }
    // Closes the descriptor; false, with the reason in getError(), when closing reports a failure.
    bool close();

private:
    bool writeToDescriptor (const char* bytes, size_t numBytes);
    bool writeBuffered();

    int fd;
    bool owned, seekable;
    juce::int64 position = 0;
    juce::String error;
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;
    static constexpr size_t bufferSize = 1 << 16;
};

class FdInputStream : public juce::InputStream
{
public:
    FdInputStream (int fd, bool owned);
    ~FdInputStream() override;

    // Known when the descriptor is a regular file (standard input redirected from one).
    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return exhausted; }
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return position; }
    // Forward only: skips by reading.
    bool setPosition (juce::int64 newPosition) override;

    const juce::String& getError() const { return error; }

private:
    int fd;
    bool owned, exhausted = false;
    juce::int64 position = 0, totalLength = -1;
    juce::String error;
};

// The system's text for `errorNumber`, e.g. "No such file or directory".
juce::String systemError (int errorNumber);
