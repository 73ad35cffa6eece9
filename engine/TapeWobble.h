#pragma once

#include <cstdint>

// The tape's wow and flutter: how far each frame's read strays from the delay time, in samples.
// Each is a fixed mix of two slow sines at unrelated rates (so the wander never quite repeats),
// taken at knots every knotSpacing frames of a frame count that starts at prepare, and joined by
// straight lines between them. Nothing else goes in: the same frames give the same reads in every
// host, run and block split. In ping-pong the right channel runs a fixed pingPongLead ahead.
// Literal form: tests/reference/LiteralStages.h, LiteralStages::Wobble.
class TapeWobble
{
public:
    static constexpr int knotSpacing = 32;
    static constexpr double pingPongLead = 0.005; // seconds

    // How far the read strays at full depth, as a share of the delay time and at most in seconds.
    static constexpr float wowShare = 0.005f, flutterShare = 0.002f;
    static constexpr double wowLimit = 0.003, flutterLimit = 0.00025;

    // The two sines of each: rate in Hz, weight and starting phase in cycles.
    struct Sine
    {
        double rate, weight, phase;
    };
    static constexpr Sine wowSines[2] { { 0.55, 0.7, 0.137 }, { 1.21, 0.3, 0.612 } };
    static constexpr Sine flutterSines[2] { { 7.3, 0.7, 0.291 }, { 10.9, 0.3, 0.845 } };

    // Starts the frame count over.
    void prepare (double sampleRate) noexcept;

    // The next `count` frames' offsets (count <= 64; left and right, which may be the same array
    // in mono), from each frame's wow and flutter depth (0 .. 1), delay time in samples and
    // ping-pong share; then moves on by `count` frames.
    void offsets (const float* wow, const float* flutter, const float* time, const float* pingPong, bool stereo,
                  float* left, float* right, int count) noexcept;
    // Moves on without reading, so that later frames keep their place in the count.
    void skip (int count) noexcept { frame += count; }

    std::int64_t getFrame() const noexcept { return frame; }

private:
    struct Knot
    {
        std::int64_t index = -1;
        bool withLead = false; // the right channel's values worked out too
        float wow = 0.0f, flutter = 0.0f, leadWow = 0.0f, leadFlutter = 0.0f;
    };
    Knot knotAt (std::int64_t index, bool withLead) const noexcept;

    double rate = 44100.0;
    std::int64_t frame = 0;
    Knot before, after; // around the next frame
};
