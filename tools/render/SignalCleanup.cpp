#include "SignalCleanup.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace
{
// Batches render on every core, each input with a temporary file or two.
constexpr int maxPaths = 256;
constexpr int handledSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGPIPE };

// Written only with the handled signals blocked and the lock held, read only by the handler.
std::mutex tableLock;
char paths[maxPaths][PATH_MAX];
volatile sig_atomic_t inUse[maxPaths];

void removeAndReraise (int signalNumber)
{
    for (int i = 0; i < maxPaths; ++i)
        if (inUse[i] != 0)
            ::unlink (paths[i]);

    // SA_RESETHAND restored the default action and SA_NODEFER left the signal unblocked.
    ::raise (signalNumber);
}

// Blocks the handled signals for its lifetime, so the table never changes under the handler.
class SignalsBlocked
{
public:
    SignalsBlocked()
    {
        sigset_t set;
        sigemptyset (&set);
        for (auto signalNumber : handledSignals)
            sigaddset (&set, signalNumber);
        sigprocmask (SIG_BLOCK, &set, &previous);
    }

    ~SignalsBlocked() { sigprocmask (SIG_SETMASK, &previous, nullptr); }

private:
    sigset_t previous;
};
} // namespace

namespace SignalCleanup
{
void install()
{
    struct sigaction action;
    std::memset (&action, 0, sizeof (action));
    action.sa_handler = removeAndReraise;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset (&action.sa_mask);
    for (auto signalNumber : handledSignals)
    {
        // A signal the caller chose to ignore (nohup, a shell's background job) stays ignored.
        struct sigaction current;
        if (sigaction (signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        sigaction (signalNumber, &action, nullptr);
    }
}

int remember (const char* path)
{
    if (std::strlen (path) >= PATH_MAX)
        return -1;
    SignalsBlocked blocked;
    const std::lock_guard<std::mutex> lock (tableLock);
    for (int i = 0; i < maxPaths; ++i)
    {
        if (inUse[i] == 0)
        {
            std::strcpy (paths[i], path);
            inUse[i] = 1;
            return i;
        }
    }
    return -1;
}

void forget (int slot)
{
    if (slot < 0 || slot >= maxPaths)
        return;
    SignalsBlocked blocked;
    const std::lock_guard<std::mutex> lock (tableLock);
    inUse[slot] = 0;
}
} // namespace SignalCleanup
