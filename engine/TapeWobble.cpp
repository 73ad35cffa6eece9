/*
 * Turns a running frame count into read offsets for the tape. The sines are evaluated only at
 * knots 32 frames apart, and offsets draws straight lines between the two knots around the current
 * frame, scaling them by each frame's depth and delay time. Those two knots and the frame count
 * carry over between calls, so a block may end anywhere between knots.
 */
#include "engine/TapeWobble.h"

#include <algorithm>
#include <cmath>

namespace
{
float sinesAt (const TapeWobble::Sine (&sines)[2], double seconds) noexcept
{
    constexpr auto twoPi = 6.283185307179586;
    auto sum = 0.0;
    for (const auto& s : sines)
    {
        const auto cycles = s.rate * seconds + s.phase;
        // Dropping the whole cycles keeps the sine's argument within one turn, however long the
        // count has run. The weights of each pair add up to 1, so the sum stays within -1 .. 1.
        sum += s.weight * std::sin (twoPi * (cycles - std::floor (cycles)));
    }
    return (float) sum;
}
} // namespace

void TapeWobble::prepare (double sampleRate) noexcept
{
    // Zero, negative and NaN rates all fail the test and become 44100, so knotAt has a usable
    // divisor.
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    frame = 0;
    // Default knots have index -1, which no frame from 0 on matches. Knots kept from another rate
    // would stand for other times.
    before = after = {};
}

TapeWobble::Knot TapeWobble::knotAt (std::int64_t index, bool withLead) const noexcept
{
    // Worked out from the index instead of summed up, so no rounding builds up: at 48000 Hz knot 3
    // is frame 96, or 2 ms.
    const auto seconds = (double) (index * knotSpacing) / rate;
    Knot knot { index, withLead, sinesAt (wowSines, seconds), sinesAt (flutterSines, seconds) };
    if (withLead)
    {
        knot.leadWow = sinesAt (wowSines, seconds + pingPongLead);
        knot.leadFlutter = sinesAt (flutterSines, seconds + pingPongLead);
    }
    return knot;
}

void TapeWobble::offsets (const float* wow, const float* flutter, const float* time, const float* pingPong, bool stereo,
                          float* left, float* right, int count) noexcept
{
    // In samples: 144 and 12 at 48000 Hz.
    const auto wowCap = (float) (wowLimit * rate), flutterCap = (float) (flutterLimit * rate);
    const auto withLead = stereo && std::any_of (pingPong, pingPong + count, [] (float pp) { return pp != 0.0f; });
    // A run of frames between the same two knots at a time.
    for (int j = 0; j < count;)
    {
        const auto index = frame / knotSpacing;
        const auto reusable = [index, withLead] (const Knot& k)
        { return k.index == index && (k.withLead || !withLead); };
        if (!reusable (before))
        {
            before = reusable (after) ? after : knotAt (index, withLead);
            after = knotAt (index + 1, withLead);
        }
        // Frame 70 lies in the stretch from knot 2, 6 frames in, so at most 26 frames are left
        // before the next knot.
        const auto first = (int) (frame - index * knotSpacing);
        const auto run = std::min (count - j, knotSpacing - first);
        const auto wowStep = after.wow - before.wow, flutterStep = after.flutter - before.flutter;
        const auto leadWowStep = after.leadWow - before.leadWow;
        const auto leadFlutterStep = after.leadFlutter - before.leadFlutter;
        for (int k = 0; k < run; ++k, ++j)
        {
            const auto x = (float) (first + k) * (1.0f / (float) knotSpacing);
            // At 48000 Hz, a delay of 9600 samples and a depth of 0.5 give 0.5 * 48 = 24 samples.
            // The cap takes over above 28800 samples.
            const auto wowSpan = wow[j] * std::min (wowShare * time[j], wowCap);
            const auto flutterSpan = flutter[j] * std::min (flutterShare * time[j], flutterCap);
            const auto offset = wowSpan * (before.wow + x * wowStep) + flutterSpan * (before.flutter + x * flutterStep);
            left[j] = offset;
            if (stereo)
            {
                const auto pp = pingPong[j];
                // Without any ping-pong in the call the lead values may not have been worked out,
                // so they must not be read here.
                if (pp == 0.0f)
                {
                    right[j] = offset;
                }
                else
                {
                    const auto lead = wowSpan * (before.leadWow + x * leadWowStep) +
                                      flutterSpan * (before.leadFlutter + x * leadFlutterStep);
                    right[j] = (1.0f - pp) * offset + pp * lead;
                }
            }
        }
        frame += run;
    }
}
