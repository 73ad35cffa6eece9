#pragma once

#include <cmath>

// One-pole low-pass: y = a·x + b·z, then z = y.
struct OnePole
{
    float a = 1.0f, b = 0.0f, z = 0.0f;

    // c = exp(-2π·min(fc, 0.49·fs)/fs) in single precision; a = 1 - c, b = c.
    void setCutoff (float cutoffHz, double sampleRate) noexcept
    {
        const auto fs = (float) (sampleRate > 1.0 ? sampleRate : 44100.0);
        const auto c = std::exp (-2.0f * 3.14159265358979f * std::fmin (cutoffHz, 0.49f * fs) / fs);
        a = 1.0f - c;
        b = c;
    }

    float process (float x) noexcept
    {
        const auto y = a * x + b * z;
        z = y;
        return y;
    }
};

// First-order DC blocker: y = x - x1 + r·y1.
struct DcBlocker
{
    float r = 0.999f, x1 = 0.0f, y1 = 0.0f;

    float process (float x) noexcept
    {
        const auto y = x - x1 + r * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};
