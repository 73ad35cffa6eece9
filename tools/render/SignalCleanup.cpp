#include "SignalCleanup.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace
{
// Batches render on every core, each input with a temporary file or two.
constexpr int maxPaths = 256;

// Every signal whose default action ends the process. The faults a crash raises are handled
// only while nothing else (a sanitizer's runtime) has claimed them.
constexpr int signalsFromOutside[] = { SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,  SIGUSR2,
                                       SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT };
constexpr int faultSignals[] = { SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP };

std::vector<int> handledSignals()
{
    std::vector<int> all (std::begin (signalsFromOutside), std::end (signalsFromOutside));
    all.insert (all.end(), std::begin (faultSignals), std::end (faultSignals));
    for (int n = SIGRTMIN; n <= SIGRTMAX; ++n)
        all.push_back (n);
    return all;
}

// Written only with the handled signals blocked and the lock held, read only by the handler.
std::mutex tableLock;
int folders[maxPaths];
char names[maxPaths][NAME_MAX + 1];
volatile sig_atomic_t inUse[maxPaths];
sigset_t handledSet;

void removeAndReraise (int signalNumber)
{
    for (int i = 0; i < maxPaths; ++i)
        if (inUse[i] != 0)
            ::unlinkat (folders[i], names[i], 0);

    // SA_RESETHAND restored the default action and SA_NODEFER left the signal unblocked.
    ::raise (signalNumber);
}

// Blocks the handled signals for its lifetime, so the table never changes under the handler.
class SignalsBlocked
{
public:
    SignalsBlocked() { sigprocmask (SIG_BLOCK, &handledSet, &previous); }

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
    sigemptyset (&handledSet);
    for (auto signalNumber : handledSignals())
    {
        // A signal the caller chose to ignore (nohup, a shell's background job) stays ignored.
        struct sigaction current;
        if (sigaction (signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        const auto isFault =
            std::find (std::begin (faultSignals), std::end (faultSignals), signalNumber) != std::end (faultSignals);
        if (isFault && ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL))
            continue;
        if (sigaction (signalNumber, &action, nullptr) == 0)
            sigaddset (&handledSet, signalNumber);
    }
}

int remember (int folder, const char* name)
{
    if (std::strlen (name) > NAME_MAX)
        return -1;
    SignalsBlocked blocked;
    const std::lock_guard<std::mutex> lock (tableLock);
    for (int i = 0; i < maxPaths; ++i)
    {
        if (inUse[i] == 0)
        {
            folders[i] = folder;
            std::strcpy (names[i], name);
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
