#pragma once

#include "FdStreams.h"

#include <memory>
#include <string>

// Where one output of a run goes. A regular file (or a new name) is written to a hidden
// temporary file beside it and moved over it by commit(), keeping an existing file's mode and
// owner; a symbolic link is followed and its target replaced. A device, a pipe or standard
// output ("-") is written into directly and never replaced. A folder is refused.
class OutputTarget
{
public:
    enum class Kind
    {
        replacedFile,
        stream // device, FIFO, socket or standard output
    };

    // Checks `argument` without creating anything: the kind of target and, for a new file, that
    // its folder exists. Empty when it cannot be written, with the reason in `error`.
    struct Plan
    {
        Kind kind = Kind::replacedFile;
        juce::String finalPath; // after following links; "-" for standard output
        bool exists = false;
    };
    // `what` names the output in messages ("plot ", "preset file "), before its path.
    static std::optional<Plan> plan (const juce::String& argument, juce::String& error, const juce::String& what = {});

    // Opens the target for writing (creates the temporary file); null with `error` set on failure.
    static std::unique_ptr<OutputTarget> open (const juce::String& argument, juce::String& error,
                                               const juce::String& what = {});

    ~OutputTarget();

    Kind getKind() const { return kind; }
    // The name to show in messages: the path as given, or "standard output".
    juce::String describe() const;
    FdOutputStream& getStream() { return *stream; }
    bool isSeekable() const { return stream->isSeekable(); }

    // Completes the output: for a replaced file, moves the temporary file into place. False with
    // the reason in `error` on failure, when nothing was replaced.
    bool commit (juce::String& error);

private:
    OutputTarget() = default;

    Kind kind = Kind::replacedFile;
    juce::String argument, what, finalPath;
    int folder = -1; // the final file's folder, open while the temporary file is in it
    std::string finalName, temporaryName;
    std::unique_ptr<FdOutputStream> stream;
    int cleanupSlot = -1;
    bool committed = false;
    bool keepOwner = false;
    unsigned int mode = 0;
    unsigned int owner = 0, group = 0;
};

// True when the two names lead to the same existing file (through links, "..", hard links) or
// to the same place for names that do not exist yet; "-" is the file standard output is open on.
bool namesSameFile (const juce::String& a, const juce::String& b);

// True when `path` names a character device, a FIFO or a socket: a stream written in place.
bool isStreamTarget (const juce::String& path);
