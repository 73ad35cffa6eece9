#pragma once

#include "engine/FastMath.h"

#include <cmath>

// The drive stage's biased tanh: m·(tanh(k·x + b) − tanh(b)), so zero stays zero.
struct DriveCurve
{
    float k = 1.0f, b = 0.0f, m = 1.0f, t = 0.0f;

    static DriveCurve forDrive (float drive) noexcept
    {
        DriveCurve curve;
        curve.k = 1.0f + 2.5f * drive;
        curve.b = 0.18f * drive;
        curve.m = 1.0f / (1.0f + 0.65f * drive);
        curve.t = FastMath::tanh (curve.b); // the same tanh as the curve, so zero stays exactly zero
        return curve;
    }

    float operator() (float x) const noexcept { return m * (FastMath::tanh (k * x + b) - t); }
};

// Saturation of every tape repeat.
inline float tapeSaturation (float x) noexcept
{
    return 0.87f * FastMath::tanhScalar (1.15f * x);
}

// The same saturation over an array, in place, as a loop the compiler vectorises: the two tanh
// forms give the same bits.
inline void tapeSaturation (float* values, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        values[i] = 0.87f * FastMath::tanh (1.15f * values[i]);
}
