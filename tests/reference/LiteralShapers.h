#pragma once

#include <cmath>

// The drive and tape shapers in their original form with the library tanh: oracles for the fast ones.
namespace LiteralShapers
{
inline float drive (float x, float drive)
{
    const auto k = 1.0f + 2.5f * drive;
    const auto b = 0.18f * drive;
    const auto m = 1.0f / (1.0f + 0.65f * drive);
    return m * (std::tanh (k * x + b) - std::tanh (b));
}

inline float tapeSaturation (float x)
{
    return 0.87f * std::tanh (1.15f * x);
}
} // namespace LiteralShapers
