#pragma once

#include <cstdint>

// Counts heap and lock calls made by the calling thread while it is armed. The counting versions of
// the allocation and locking functions live in RealtimeGuard.cpp and replace the global ones in this
// test program only.
namespace RealtimeGuard
{
struct Counts
{
    std::int64_t allocations = 0;
    std::int64_t deallocations = 0;
    std::int64_t locks = 0;
};

void arm() noexcept;
Counts disarm() noexcept;

// False where a sanitizer runtime owns pthread_mutex_lock and friends: replacing them there would
// blind the sanitizer, so lock calls are not counted in such builds.
bool countsLocks() noexcept;

// Arms the calling thread for its lifetime and adds what it saw to `total`.
class ScopedArm
{
public:
    explicit ScopedArm (Counts& total) noexcept : counts (total) { arm(); }
    ~ScopedArm()
    {
        const auto seen = disarm();
        counts.allocations += seen.allocations;
        counts.deallocations += seen.deallocations;
        counts.locks += seen.locks;
    }

    ScopedArm (const ScopedArm&) = delete;
    ScopedArm& operator= (const ScopedArm&) = delete;

private:
    Counts& counts;
};
} // namespace RealtimeGuard
