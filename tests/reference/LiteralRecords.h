#pragma once

#include <cmath>

// The small filter records in any sample type: float gives the engine's arithmetic, double the
// same equations in double precision.
template <typename T>
struct LiteralOnePole
{
    T a = 1, b = 0, z = 0;

    // c = exp(-2π·min(fc, 0.49·fs)/fs); a = 1 - c, b = c. In float every step rounds to float.
    void setCutoff (T cutoffHz, double sampleRate) noexcept
    {
        const auto fs = (T) (sampleRate > 1.0 ? sampleRate : 44100.0);
        const auto c = std::exp ((T) -2 * (T) 3.14159265358979323846L * std::fmin (cutoffHz, (T) 0.49L * fs) / fs);
        a = (T) 1 - c;
        b = c;
    }

    T process (T x) noexcept
    {
        const auto y = a * x + b * z;
        z = y;
        return y;
    }
};

template <typename T>
struct LiteralDcBlocker
{
    T r = (T) 0.999L, x1 = 0, y1 = 0;

    T process (T x) noexcept
    {
        const auto y = x - x1 + r * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};
