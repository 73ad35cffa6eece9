/*
 * Turns an output argument into a stream to write, and puts a finished file in place only when the
 * caller commits it. Planning resolves links and checks the path; opening repeats that plan, then
 * either opens the existing device or pipe or creates a temporary file in the final folder.
 * Committing sets owner and mode, syncs, closes and renames, in that order. A target destroyed
 * without a commit removes its temporary file. The folder descriptor, temporary name and cleanup
 * slot tie these steps together and must live until the destructor.
 */
#include "OutputTarget.h"
#include "NameText.h"

#include "SignalCleanup.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String quoted (const juce::String& name)
{
    return NameText::quoted (name);
}

// An absolute path comes back as it is; a relative one is resolved against the current folder.
juce::String absolute (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName();
}

// Follows symbolic links at the end of `path`, also to a target that does not exist yet.
std::optional<juce::String> followLinks (juce::String path, juce::String& error)
{
    // The bound ends a cycle such as a -> b -> a, which would otherwise never return.
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat info;
        // A failed lstat also ends the walk without an error: the path may be a new file, and
        // plan() decides what a missing name means.
        if (::lstat (path.toRawUTF8(), &info) != 0 || !S_ISLNK (info.st_mode))
            return path;

        char target[PATH_MAX];
        // readlink adds no terminating zero, so one byte of the buffer is kept back for the zero
        // written below.
        const auto length = ::readlink (path.toRawUTF8(), target, sizeof (target) - 1);
        if (length < 0)
        {
            error = "cannot follow the link " + quoted (path) + ": " + systemError (errno);
            return {};
        }
        target[length] = 0;
        const auto next = juce::String::fromUTF8 (target);
        // A relative target counts from the link's own folder, not the current one: /data/out.wav
        // -> ../b.wav leads to /b.wav.
        path = juce::File::isAbsolutePath (next)
                   ? next
                   : juce::File (path).getParentDirectory().getChildFile (next).getFullPathName();
    }
    error = "cannot follow the link " + quoted (path) + ": too many levels of links";
    return {};
}

// A hidden name beside `finalName` for its temporary file, within the longest name a folder
// takes for any name that is itself legal.
std::string temporaryNameFor (const std::string& finalName)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix = ".voziz-";
    for (int i = 0; i < 6; ++i)
        suffix += letters[juce::Random::getSystemRandom().nextInt ((int) sizeof (letters) - 1)];
    // The suffix has 13 characters, so with a NAME_MAX of 255 up to 241 bytes of the name fit: 1 +
    // 241 + 13 = 255.
    const auto room = (size_t) NAME_MAX - 1 - suffix.size();
    return "." + finalName.substr (0, room) + suffix;
}

// The mode new files get: what the umask allows of rw-rw-rw-.
mode_t newFileMode()
{
    static const mode_t mode = []
    {
        // The umask can only be read by setting it, so it is put straight back. The static
        // initialiser does this once per process, however many threads ask. A umask of 022 gives
        // 0644.
        const auto mask = ::umask (0);
        ::umask (mask);
        return (mode_t) (0666 & ~mask);
    }();
    return mode;
}
} // namespace

std::optional<OutputTarget::Plan> OutputTarget::plan (const juce::String& argument, juce::String& error,
                                                      const juce::String& what)
{
    Plan result;
    if (argument == "-")
    {
        result.kind = Kind::stream;
        result.finalPath = "-";
        result.exists = true;
        return result;
    }

    const auto resolved = followLinks (absolute (argument), error);
    if (!resolved)
        return {};
    result.finalPath = *resolved;

    struct stat info;
    if (::stat (resolved->toRawUTF8(), &info) == 0)
    {
        result.exists = true;
        if (S_ISDIR (info.st_mode))
        {
            error = "cannot write " + what + quoted (argument) + ": it is a folder";
            return {};
        }
        // An existing path that is neither a folder nor a regular file, such as /dev/null, is
        // written in place.
        result.kind = S_ISREG (info.st_mode) ? Kind::replacedFile : Kind::stream;
        return result;
    }
    // Only ENOENT can mean a new file. Other errors, such as a folder that may not be searched,
    // are reported as they are.
    if (errno != ENOENT)
    {
        error = "cannot write " + what + quoted (argument) + ": " + systemError (errno);
        return {};
    }

    const auto folder = NameText::folderOf (*resolved);
    if (::stat (folder.toRawUTF8(), &info) != 0)
    {
        error = "cannot write " + what + quoted (argument) + ": its folder " + quoted (folder) + " does not exist";
        return {};
    }
    if (!S_ISDIR (info.st_mode))
    {
        error = "cannot write " + what + quoted (argument) + ": " + quoted (folder) + " is not a folder";
        return {};
    }
    return result;
}

std::unique_ptr<OutputTarget> OutputTarget::open (const juce::String& argument, juce::String& error,
                                                  const juce::String& what)
{
    const auto planned = plan (argument, error, what);
    if (!planned)
        return nullptr;

    // Owned from here on, so each early return below runs the destructor on whatever has been set
    // up so far.
    std::unique_ptr<OutputTarget> target (new OutputTarget());
    target->argument = argument;
    target->what = what;
    target->kind = planned->kind;
    target->finalPath = planned->finalPath;

    if (planned->finalPath == "-")
    {
        if (::isatty (STDOUT_FILENO) != 0)
        {
            error = "standard output is a terminal; redirect it to a file or a pipe";
            return nullptr;
        }
        target->stream = std::make_unique<FdOutputStream> (STDOUT_FILENO, false);
        return target;
    }

    if (planned->kind == Kind::stream)
    {
        // Without O_CREAT a device that vanished since the plan is an error, not a new regular
        // file. Opening a FIFO waits here until a reader opens it. O_NOCTTY keeps a terminal
        // device from becoming the controlling terminal.
        const auto fd = ::open (planned->finalPath.toRawUTF8(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
        {
            error = "cannot write " + what + quoted (argument) + ": " + systemError (errno);
            return nullptr;
        }
        target->stream = std::make_unique<FdOutputStream> (fd, true);
        return target;
    }

    target->mode = newFileMode();
    struct stat info;
    if (planned->exists && ::stat (planned->finalPath.toRawUTF8(), &info) == 0)
    {
        // The permission bits include setuid, setgid and sticky; commit() applies them to the
        // temporary file.
        target->mode = info.st_mode & 07777;
        target->owner = info.st_uid;
        target->group = info.st_gid;
        target->keepOwner = true;
    }

    // The temporary file is made in the folder open as a descriptor and named within it, so a
    // rename of the folder meanwhile cannot strand it: the output lands in the folder it began in.
    target->folder = ::open (NameText::folderOf (planned->finalPath).toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (target->folder < 0)
    {
        error = "cannot write " + what + quoted (argument) + ": " + systemError (errno);
        return nullptr;
    }
    const auto finalName = NameText::lastComponent (planned->finalPath);
    target->finalName = std::string (finalName.toRawUTF8(), finalName.getNumBytesAsUTF8());
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        const auto name = temporaryNameFor (target->finalName);
        // Registered before a signal can arrive between creating the file and remembering it.
        sigset_t all, previous;
        sigfillset (&all);
        sigprocmask (SIG_BLOCK, &all, &previous);
        // O_EXCL makes a name already in use fail with EEXIST, and the loop draws another. Mode
        // 0600 keeps the unfinished file private until commit() gives it its final mode.
        fd = ::openat (target->folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // The calls below may change errno, which both the retry test and the error message still
        // need.
        const auto savedErrno = errno;
        if (fd >= 0)
        {
            target->temporaryName = name;
            target->cleanupSlot = SignalCleanup::remember (target->folder, name.c_str());
        }
        sigprocmask (SIG_SETMASK, &previous, nullptr);
        errno = savedErrno;
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        error = "cannot write " + what + quoted (argument) + ": " + systemError (errno);
        return nullptr;
    }
    target->stream = std::make_unique<FdOutputStream> (fd, true);
    return target;
}

OutputTarget::~OutputTarget()
{
    // The order matters: the stream goes before its file is unlinked, the cleanup slot stays until
    // the unlink is done, and the folder descriptor that both rely on is closed last.
    stream.reset();
    if (kind == Kind::replacedFile && !committed && !temporaryName.empty())
        ::unlinkat (folder, temporaryName.c_str(), 0);
    SignalCleanup::forget (cleanupSlot);
    if (folder >= 0)
        ::close (folder);
}

juce::String OutputTarget::describe() const
{
    return argument == "-" ? juce::String ("standard output") : argument;
}

bool OutputTarget::commit (juce::String& error)
{
    const auto failed = [&] (const juce::String& reason)
    {
        error = "cannot write " + what + quoted (describe()) + ": " + reason;
        return false;
    };
    // Flushing first brings out a late write error, such as a full disk, while the old file is
    // still in place.
    stream->flush();
    if (stream->getError().isNotEmpty())
        return failed (stream->getError());

    if (kind == Kind::stream)
    {
        if (!stream->close())
            return failed (stream->getError());
        committed = true;
        return true;
    }

    const auto fd = stream->getDescriptor();
    if (keepOwner)
        (void) ::fchown (fd, owner, group); // only root may give a file away; others keep their own
    // The mode is set after the owner because changing the owner can clear the setuid and setgid
    // bits.
    if (::fchmod (fd, (mode_t) mode) != 0)
        return failed (systemError (errno));
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete file.
    if (::fsync (fd) != 0)
        return failed (systemError (errno));
    if (!stream->close())
        return failed (stream->getError());
    // The rename swaps the name in one step, so another program opening it finds either the old
    // file or the complete new one.
    if (::renameat (folder, temporaryName.c_str(), folder, finalName.c_str()) != 0)
        return failed (systemError (errno));
    committed = true;
    return true;
}

bool namesSameFile (const juce::String& a, const juce::String& b)
{
    // "-" is standard output: redirected into a file (">>", "1<>") it is that file.
    if (a == "-" || b == "-")
    {
        if (a == b)
            return true;
        struct stat out, other;
        // Device and inode together identify a file. A pipe or terminal on standard output matches
        // no path, as only a regular file counts.
        return ::fstat (STDOUT_FILENO, &out) == 0 && S_ISREG (out.st_mode) &&
               ::stat (absolute (a == "-" ? b : a).toRawUTF8(), &other) == 0 && out.st_dev == other.st_dev &&
               out.st_ino == other.st_ino;
    }

    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path pathA (absolute (a).toStdString()), pathB (absolute (b).toStdString());
    // This finds hard links and links that lead to one file. It needs both files to exist, hence
    // the two tests before it.
    if (fs::exists (pathA, error) && fs::exists (pathB, error) && fs::equivalent (pathA, pathB, error))
        return true;
    // For names not there yet, the existing part of the path is resolved and the rest is tidied as
    // text, so "new/../a.wav" equals "a.wav". If either path cannot be resolved, they count as
    // different.
    std::error_code errorA, errorB;
    const auto canonicalA = fs::weakly_canonical (pathA, errorA);
    const auto canonicalB = fs::weakly_canonical (pathB, errorB);
    return !errorA && !errorB && canonicalA == canonicalB;
}

bool isStreamTarget (const juce::String& path)
{
    if (path == "-")
        return true;
    struct stat info;
    // A name that does not exist gives false, as it would become a regular file.
    return ::stat (absolute (path).toRawUTF8(), &info) == 0 && !S_ISREG (info.st_mode) && !S_ISDIR (info.st_mode);
}
