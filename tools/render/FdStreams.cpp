/*
 * Wraps POSIX descriptors as JUCE streams, buffering output and reading input directly. The output
 * side keeps a logical position that includes bytes still in its buffer, and its first error
 * sticks, so later writes are refused. The input side loops until a request is filled or the data
 * ends, and moves forward by reading and discarding.
 */
#include "FdStreams.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

juce::String systemError (int errorNumber)
{
    return juce::String::fromUTF8 (std::strerror (errorNumber));
}

FdOutputStream::FdOutputStream (int descriptor, bool ownsDescriptor) : fd (descriptor), owned (ownsDescriptor)
{
    // Asking for the current offset fails on a pipe, which marks it as not seekable; a file
    // already partly written starts from its real offset.
    const auto start = ::lseek (fd, 0, SEEK_CUR);
    seekable = start >= 0;
    position = seekable ? (juce::int64) start : 0;
}

FdOutputStream::~FdOutputStream()
{
    close();
}

bool FdOutputStream::write (const void* data, size_t numBytes)
{
    if (error.isNotEmpty() || fd < 0)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    // With 65530 bytes waiting, a write of 10 would pass 65536, so the old bytes go out first and
    // the 10 start an empty buffer. This also keeps the order right for large blocks, which bypass
    // the buffer below.
    if (buffered + numBytes > bufferSize && !writeBuffered())
        return false;
    position += (juce::int64) numBytes;
    if (numBytes >= bufferSize)
        return writeToDescriptor (bytes, numBytes);
    if (buffer == nullptr)
        buffer.malloc (bufferSize);
    std::memcpy (buffer + buffered, bytes, numBytes);
    buffered += numBytes;
    return true;
}

bool FdOutputStream::writeBuffered()
{
    const auto pending = buffered;
    buffered = 0;
    return pending == 0 || writeToDescriptor (buffer, pending);
}

bool FdOutputStream::writeToDescriptor (const char* bytes, size_t numBytes)
{
    if (error.isNotEmpty() || fd < 0)
        return false;
    // The system may accept only part of the data, so the rest is offered again; an interrupted
    // call is simply repeated.
    while (numBytes > 0)
    {
        const auto written = ::write (fd, bytes, numBytes);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            error = systemError (errno);
            return false;
        }
        bytes += written;
        numBytes -= (size_t) written;
    }
    return true;
}

bool FdOutputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition == position)
        return true;
    // Waiting bytes belong at the old offset and must be written before the descriptor moves.
    if (!seekable || !writeBuffered() || ::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
        return false;
    position = newPosition;
    return true;
}

bool FdOutputStream::close()
{
    writeBuffered();
    // A borrowed descriptor is only forgotten, not closed. Setting it to -1 also makes a second
    // call, such as the destructor's, harmless.
    if (fd < 0 || !owned)
    {
        fd = -1;
        return error.isEmpty();
    }
    const auto result = ::close (fd);
    fd = -1;
    if (result != 0 && error.isEmpty() && errno != EINTR)
        error = systemError (errno);
    return error.isEmpty();
}

FdInputStream::FdInputStream (int descriptor, bool ownsDescriptor) : fd (descriptor), owned (ownsDescriptor)
{
    struct stat info;
    const auto start = ::lseek (fd, 0, SEEK_CUR);
    // Measured from the starting offset, so a file of 1000 bytes handed over at 200 reports 800.
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && start >= 0)
        totalLength = (juce::int64) info.st_size - (juce::int64) start;
}

FdInputStream::~FdInputStream()
{
    if (owned && fd >= 0)
        ::close (fd);
}

int FdInputStream::read (void* destination, int maxBytes)
{
    auto* bytes = static_cast<char*> (destination);
    int total = 0;
    // A pipe can return less than asked before its end, so only zero or an error ends the stream.
    while (total < maxBytes && !exhausted)
    {
        const auto got = ::read (fd, bytes + total, (size_t) (maxBytes - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = systemError (errno);
        if (got <= 0)
        {
            exhausted = true;
            break;
        }
        total += (int) got;
    }
    position += total;
    return total;
}

bool FdInputStream::setPosition (juce::int64 newPosition)
{
    char scratch[8192];
    // Skipping 20000 bytes takes reads of 8192, 8192 and 3616. A target behind the position skips
    // the loop and returns false.
    while (position < newPosition)
        if (read (scratch, (int) juce::jmin ((juce::int64) sizeof (scratch), newPosition - position)) <= 0)
            return false;
    return position == newPosition;
}
