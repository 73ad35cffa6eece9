#pragma once

#include "ui/CustomLookAndFeel.h"

#include <algorithm>
#include <cmath>

constexpr float pi = juce::MathConstants<float>::pi;
constexpr float startAngle = 1.25f * pi, endAngle = 2.75f * pi;

// The knob geometry for a square slider of side `side` at the origin.
struct KnobGeometry
{
    explicit KnobGeometry (float side)
    {
        const float outer = (side - 2.0f) / 2.0f;
        cx = cy = side / 2.0f;
        // Under 26 px the knob is compact: thinner strokes, and a face that may shrink below 8.
        const bool compact = outer < 12.0f;
        t = compact ? clampSize (0.18f * outer, 1.4f, 2.6f) : clampSize (0.115f * outer, 2.6f, 4.0f);
        arcRadius = outer - 1.4f * t - 1.5f;
        bodyRadius = std::max (arcRadius - 0.9f * t, compact ? 1.0f : 8.0f);
        dotRadius = 0.72f * t;
    }

    juce::Point<float> at (float angle, float radius) const
    {
        // Angle 0 points up and angles grow clockwise, because y runs downwards.
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }

    float cx, cy, t, arcRadius, bodyRadius, dotRadius;
};
