/*
 * Puts counting versions in place of the C allocator, the pthread and semaphore lock calls and the
 * C++ operators new and delete, each of which notes the call and then forwards it to the real
 * implementation. A call counts only while the calling thread's own `armed` flag is set, so arm(),
 * the code under test and disarm() have to run on one thread. Sanitizer builds leave out the C
 * allocator and lock replacements, and only the C++ operators count there. Both builds supply
 * rawAllocate, rawAllocateAligned and rawFree, which bypass the counting C functions so that one
 * `new` is not counted twice.
 */
#include "RealtimeGuard.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VOZIZ_SANITIZER_RUNTIME 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers with these macros. Defining the name twice with the same value is
// allowed, so both checks may match.
#define VOZIZ_SANITIZER_RUNTIME 1
#endif
#ifndef VOZIZ_SANITIZER_RUNTIME
// Defined as 0 rather than left undefined, because countsLocks() uses the name in an ordinary
// expression.
#define VOZIZ_SANITIZER_RUNTIME 0
#endif

namespace
{
// Plain thread-locals of the executable live in the static TLS block: touching them never allocates.
thread_local bool armed = false;
// Each thread has its own totals, so plain increments are enough and no atomics are needed.
thread_local RealtimeGuard::Counts counts;

// Runs inside malloc itself, so it must neither allocate nor lock: either would re-enter the
// replacements.
inline void noteAllocation() noexcept
{
    if (armed)
        ++counts.allocations;
}

inline void noteDeallocation() noexcept
{
    if (armed)
        ++counts.deallocations;
}
} // namespace

namespace RealtimeGuard
{
// Every armed stretch starts from zero. Arming does not nest: a second arm() on the same thread
// discards what was counted so far, and the first disarm() ends the counting.
void arm() noexcept
{
    counts = {};
    armed = true;
}

// The totals stay readable after the flag is cleared, until the next arm() on this thread resets
// them.
Counts disarm() noexcept
{
    armed = false;
    return counts;
}

bool countsLocks() noexcept
{
    return !VOZIZ_SANITIZER_RUNTIME;
}
} // namespace RealtimeGuard

#if !VOZIZ_SANITIZER_RUNTIME
// The C allocator, so that allocations behind plain malloc (C libraries, strdup, ...) count too.
// A sanitizer runtime intercepts these itself, so they are only replaced in normal builds.
extern "C"
{
    // glibc's own entry points. Forwarding to them needs no dlsym lookup, which might allocate and
    // come back into the replacement malloc.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    // Counts as one allocation whatever the arguments, even if the block is resized in place; the
    // release of an old block is not counted separately.
    void* realloc (void* p, size_t size)
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        // Freeing null does nothing, so it is not counted as a release.
        if (p != nullptr)
            noteDeallocation();
        __libc_free (p);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        // The second test accepts powers of two only: 24 & 23 is 16, so 24 is refused, while 32 &
        // 31 is 0. A refused call has already been counted and leaves *result untouched.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }
}

namespace
{
void* rawAllocate (std::size_t size) noexcept
{
    return __libc_malloc (size);
}

void* rawAllocateAligned (std::size_t size, std::size_t alignment) noexcept
{
    return __libc_memalign (alignment, size);
}

void rawFree (void* p) noexcept
{
    __libc_free (p);
}
} // namespace

// Lock entry points, resolved to the next definition (glibc's) on first use. dlsym takes only the
// loader's internal lock, never one of these, so resolving cannot recurse.
namespace
{
// Two threads may both find the slot empty and both look the name up. They store the same address,
// so it does not matter which store comes last.
template <typename Function>
Function resolveNext (std::atomic<Function>& slot, const char* name) noexcept
{
    auto function = slot.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        slot.store (function, std::memory_order_release);
    }
    return function;
}

inline void noteLock() noexcept
{
    if (armed)
        ++counts.locks;
}
} // namespace

// Each expansion has its own static slot, holding the address of one real function. The count is
// taken before the call, so try and timed variants count even when they fail to get the lock.
// `params` and `args` are whole parenthesised lists, pasted after the function name and after the
// resolved pointer.
#define VOZIZ_COUNTED_LOCK(name, Signature, params, args)                                                              \
    extern "C" int name params                                                                                         \
    {                                                                                                                  \
        static std::atomic<Signature> next { nullptr };                                                                \
        noteLock();                                                                                                    \
        return resolveNext (next, #name) args;                                                                         \
    }

using MutexCall = int (*) (pthread_mutex_t*);
using MutexTimedCall = int (*) (pthread_mutex_t*, const struct timespec*);
using RwLockCall = int (*) (pthread_rwlock_t*);
using SemCall = int (*) (sem_t*);
using SemTimedCall = int (*) (sem_t*, const struct timespec*);
using CondWaitCall = int (*) (pthread_cond_t*, pthread_mutex_t*);
using CondTimedWaitCall = int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
using SpinCall = int (*) (pthread_spinlock_t*);

VOZIZ_COUNTED_LOCK (pthread_mutex_lock, MutexCall, (pthread_mutex_t * m), (m))
VOZIZ_COUNTED_LOCK (pthread_mutex_trylock, MutexCall, (pthread_mutex_t * m), (m))
VOZIZ_COUNTED_LOCK (pthread_mutex_timedlock, MutexTimedCall, (pthread_mutex_t * m, const struct timespec* t), (m, t))
VOZIZ_COUNTED_LOCK (pthread_rwlock_rdlock, RwLockCall, (pthread_rwlock_t * l), (l))
VOZIZ_COUNTED_LOCK (pthread_rwlock_wrlock, RwLockCall, (pthread_rwlock_t * l), (l))
VOZIZ_COUNTED_LOCK (pthread_rwlock_tryrdlock, RwLockCall, (pthread_rwlock_t * l), (l))
VOZIZ_COUNTED_LOCK (pthread_rwlock_trywrlock, RwLockCall, (pthread_rwlock_t * l), (l))
VOZIZ_COUNTED_LOCK (pthread_spin_lock, SpinCall, (pthread_spinlock_t * l), (l))
VOZIZ_COUNTED_LOCK (sem_wait, SemCall, (sem_t * s), (s))
VOZIZ_COUNTED_LOCK (sem_timedwait, SemTimedCall, (sem_t * s, const struct timespec* t), (s, t))
VOZIZ_COUNTED_LOCK (pthread_cond_wait, CondWaitCall, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
VOZIZ_COUNTED_LOCK (pthread_cond_timedwait, CondTimedWaitCall,
                    (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))

#undef VOZIZ_COUNTED_LOCK

#else
namespace
{
// Goes through the ordinary malloc so that the sanitizer still sees and checks the block.
void* rawAllocate (std::size_t size) noexcept
{
    return std::malloc (size);
}

void* rawAllocateAligned (std::size_t size, std::size_t alignment) noexcept
{
    void* p = nullptr;
    // posix_memalign refuses alignments below the size of a pointer; allocate() raises smaller
    // ones before calling here.
    return posix_memalign (&p, alignment, size) == 0 ? p : nullptr;
}

void rawFree (void* p) noexcept
{
    std::free (p);
}
} // namespace
#endif

// The C++ allocation functions, every form.
namespace
{
// Shared by every operator new. A size of 0 becomes 1 byte, because malloc(0) may return null and
// that would look like a failure. Alignments up to that of max_align_t take the plain path, larger
// ones such as 64 the aligned path.
void* allocate (std::size_t size, std::size_t alignment, bool throwing)
{
    noteAllocation();
    const auto bytes = size == 0 ? 1 : size;
    auto* p = alignment <= alignof (std::max_align_t)
                  ? rawAllocate (bytes)
                  : rawAllocateAligned (bytes, std::max (alignment, sizeof (void*)));
    if (p == nullptr && throwing)
        throw std::bad_alloc();
    return p;
}

// Shared by every operator delete. Plain and aligned blocks both come from the C allocator and are
// released by the same free, so the size and alignment given to the operators can be ignored.
void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    noteDeallocation();
    rawFree (p);
}

constexpr auto plain = alignof (std::max_align_t);
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size, plain, true);
}
void* operator new[] (std::size_t size)
{
    return allocate (size, plain, true);
}
// The nothrow forms pass false and so return null on failure; an exception leaving a noexcept
// function would end the program.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size, plain, false);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size, plain, false);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocate (size, static_cast<std::size_t> (a), true);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocate (size, static_cast<std::size_t> (a), true);
}
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate (size, static_cast<std::size_t> (a), false);
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate (size, static_cast<std::size_t> (a), false);
}

void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release (p);
}
