#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Zeroes a delay line's ring (one or two channel buffers of the same length) a piece at a time
// after a reset too large to clear within one audio block, while the line may already run again.
//
// Slots are named by their age at the first step the line runs after the reset (its wake): age a
// is the slot a read a steps back reaches then, 1 .. size, where size is the slot that step
// overwrites. w steps after the wake, the slots of ages 1 .. size - w have not been written since
// the reset, and a read k steps back reaches age k - w (for k > w; 0 reaches age size - w, the slot
// about to be written). Those must hold zeros. One span of ages is kept zeroed: before each run of
// steps prepareSteps widens it over what their reads reach, and clearSome widens it a piece at a
// time down to age 1 and up to the newest unwritten slot. Before the wake clearSome zeroes the ring
// from its first slot up, and the wake chooses where the line's position starts, so that what its
// first reads reach lies in what is already zeroed: a wake never has to finish the clear.
class RingClear
{
public:
    // The slots a channel, and which way ages run in the ring: +1 where age a is the position
    // plus a (LinearDelayLine), -1 where it is the position less a (the reverb's lines).
    void setRing (int slots, int ageDirection) noexcept
    {
        size = std::max (0, slots);
        direction = ageDirection < 0 ? -1 : 1;
        pending = awake = false;
    }

    // Every slot is old again; the line's position must be where prepareSteps will put it.
    void start() noexcept
    {
        pending = size > 0;
        awake = false;
        zeroedFromStart = 0;
    }

    // As start, for a line whose position must stay as it is (where its arithmetic depends on
    // it): the ages are counted from `position` now, and the clear spreads from age `focus`, the
    // farthest its first reads will reach, down first.
    void startAround (int focus, int position) noexcept
    {
        start();
        origin = size > 0 ? wrapped (position) : 0;
        stepsSinceWake = 0;
        low = high = std::clamp (focus, 1, std::max (1, size));
        awake = pending;
    }

    bool isPending() const noexcept { return pending; }
    // Samples zeroed in all, for telling how much any one call took.
    std::uint64_t getSamplesZeroed() const noexcept { return samplesZeroed; }

    // Zeroes up to `budget` more samples over the `count` channels (whole slots, at least one);
    // true once nothing old is left. clearSome (0) only tells.
    bool clearSome (std::vector<float>* channels, int count, std::size_t budget) noexcept
    {
        if (!pending || budget == 0)
            return !pending;
        auto slots =
            (int) std::min ((std::size_t) size, std::max ((std::size_t) 1, budget / (std::size_t) std::max (1, count)));
        if (!awake)
        {
            const auto length = std::min (slots, size - zeroedFromStart);
            zeroSlots (channels, count, zeroedFromStart, length);
            zeroedFromStart += length;
            pending = zeroedFromStart < size;
            return !pending;
        }
        keepToUnwritten();
        // Down first: the reads move that way, one age a step.
        const auto down = std::min (slots, low - 1);
        zeroAges (channels, count, low - down, low);
        low -= down;
        slots -= down;
        const auto up = std::max (0, std::min (slots, unwrittenTop() + 1 - high));
        zeroAges (channels, count, high, high + up);
        high += up;
        return !updatePending();
    }

    void finish (std::vector<float>* channels, int count) noexcept
    {
        if (!pending)
            return;
        if (!awake)
        {
            zeroSlots (channels, count, zeroedFromStart, size - zeroedFromStart);
        }
        else
        {
            keepToUnwritten();
            zeroAges (channels, count, 1, low);
            zeroAges (channels, count, std::max (high, low), unwrittenTop() + 1);
        }
        pending = false;
    }

    // Before `steps` steps whose reads reach `nearest` to `farthest` steps back (0 .. size, as
    // the line's reads take them): zeroes what of that is still old, then counts the steps as
    // run. The first call after start sets `position`, the line's own, to where the wake puts it.
    // Returns the samples zeroed.
    std::size_t prepareSteps (std::vector<float>* channels, int count, int steps, int nearest, int farthest,
                              int& position) noexcept
    {
        if (!pending || steps <= 0)
            return 0;
        const auto before = samplesZeroed;
        nearest = std::clamp (nearest, 0, size);
        farthest = std::clamp (farthest, nearest, size);
        if (!awake)
            wake (std::max (1, nearest - steps + 1), position);
        keepToUnwritten();

        const auto top = unwrittenTop();
        if (farthest > stepsSinceWake)
        {
            const auto from = std::max (1, nearest - stepsSinceWake - steps + 1);
            const auto to = std::min (top, farthest - stepsSinceWake) + 1;
            if (from < low)
            {
                zeroAges (channels, count, from, low);
                low = from;
            }
            if (to > high)
            {
                zeroAges (channels, count, high, to);
                high = to;
            }
        }
        // Reads of the slot each step is about to write: the newest unwritten ones.
        if (nearest == 0)
        {
            const auto from = std::max (1, top - steps + 1);
            zeroAges (channels, count, from, std::min (low, top + 1));
            zeroAges (channels, count, std::max (from, high), top + 1);
        }
        stepsSinceWake = std::min (size, stepsSinceWake + steps);
        updatePending();
        return (std::size_t) (samplesZeroed - before);
    }

private:
    int unwrittenTop() const noexcept { return size - stepsSinceWake; }

    // Ages above the newest unwritten one have been written since: they count as in the span,
    // and nothing below the span's foot may be zeroed once the writes have reached it.
    void keepToUnwritten() noexcept
    {
        low = std::min (low, unwrittenTop() + 1);
        high = std::max (high, low);
    }

    bool updatePending() noexcept
    {
        keepToUnwritten();
        pending = !(low <= 1 && high > unwrittenTop());
        return pending;
    }

    void wake (int lowest, int& position) noexcept
    {
        // The slots zeroed so far, 0 .. zeroedFromStart, become ages low .. high.
        low = std::min (lowest, size - zeroedFromStart + 1);
        high = low + zeroedFromStart;
        origin = wrapped (direction > 0 ? -low : high - 1);
        position = origin;
        stepsSinceWake = 0;
        awake = true;
    }

    int wrapped (long long slot) const noexcept { return (int) (((slot % size) + size) % size); }

    // Ages from .. to (exclusive) of the ring as the wake placed it.
    void zeroAges (std::vector<float>* channels, int count, int from, int to) noexcept
    {
        if (to <= from)
            return;
        const auto first = direction > 0 ? (long long) origin + from : (long long) origin - (to - 1);
        zeroSlots (channels, count, wrapped (first), to - from);
    }

    // `length` slots from `first` on, round the ring's end.
    void zeroSlots (std::vector<float>* channels, int count, int first, int length) noexcept
    {
        for (int done = 0; done < length;)
        {
            const auto slot = (first + done) % size;
            const auto run = std::min (length - done, size - slot);
            for (int c = 0; c < count; ++c)
                std::fill_n (channels[c].data() + slot, run, 0.0f);
            done += run;
        }
        samplesZeroed += (std::uint64_t) length * (std::uint64_t) count;
    }

    int size = 0, direction = 1;
    bool pending = false, awake = false;
    int zeroedFromStart = 0; // before the wake: slots 0 .. this are zeros
    int origin = 0;          // after it: the line's position at the wake
    int stepsSinceWake = 0;  // up to size
    int low = 1, high = 1;   // ages low .. high (exclusive) are zeros or written since
    std::uint64_t samplesZeroed = 0;
};

// Gives the whole budget to the first of the parts (anything with clearSome) that is still
// clearing, so that one call never zeroes more than the budget, however many parts finish within
// it: the last piece of one part and the first of the next fall in different calls. True once
// every part is clear.
template <typename... Parts>
bool clearFirstPending (std::size_t budget, Parts&... parts) noexcept
{
    // clearSome (0) zeroes nothing and tells whether the part is already clear.
    const auto clearedNow = [budget] (auto& part) { return part.clearSome (0) || (part.clearSome (budget), false); };
    return (clearedNow (parts) && ...);
}
