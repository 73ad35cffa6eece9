#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Zeroes a set of buffers a piece at a time, for resets too large to do within one audio block.
// The buffers are taken in order; `zeroed` counts the samples already cleared across all of them.
class PiecewiseClear
{
public:
    void start() noexcept
    {
        zeroed = 0;
        pending = true;
    }

    bool isPending() const noexcept { return pending; }

    // Zeroes up to `budget` more samples; true once every buffer is clear.
    template <std::size_t count>
    bool clearSome (std::vector<float> (&buffers)[count], std::size_t budget) noexcept
    {
        if (!pending)
            return true;

        std::size_t before = 0; // samples in the buffers ahead of this one
        for (auto& buffer : buffers)
        {
            const auto size = buffer.size();
            if (zeroed < before + size)
            {
                if (budget == 0)
                    return false;
                const auto from = zeroed - before;
                const auto length = std::min (size - from, budget);
                std::fill_n (buffer.data() + from, length, 0.0f);
                zeroed += length;
                budget -= length;
                if (from + length < size)
                    return false;
            }
            before += size;
        }
        pending = false;
        return true;
    }

    template <std::size_t count>
    void finish (std::vector<float> (&buffers)[count]) noexcept
    {
        clearSome (buffers, (std::size_t) -1);
    }

private:
    std::size_t zeroed = 0;
    bool pending = false;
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
