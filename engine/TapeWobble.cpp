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
        sum += s.weight * std::sin (twoPi * (cycles - std::floor (cycles)));
    }
    return (float) sum;
}
} // namespace

void TapeWobble::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    frame = 0;
    before = after = {};
}

TapeWobble::Knot TapeWobble::knotAt (std::int64_t index) const noexcept
{
    const auto seconds = (double) (index * knotSpacing) / rate;
    return { index, sinesAt (wowSines, seconds), sinesAt (flutterSines, seconds),
             sinesAt (wowSines, seconds + pingPongLead), sinesAt (flutterSines, seconds + pingPongLead) };
}

void TapeWobble::offsets (const float* wow, const float* flutter, const float* time, const float* pingPong, bool stereo,
                          float* left, float* right, int count) noexcept
{
    const auto wowCap = (float) (wowLimit * rate), flutterCap = (float) (flutterLimit * rate);
    for (int j = 0; j < count; ++j, ++frame)
    {
        const auto index = frame / knotSpacing;
        if (before.index != index)
        {
            before = after.index == index ? after : knotAt (index);
            after = knotAt (index + 1);
        }
        const auto x = (float) (frame - index * knotSpacing) * (1.0f / (float) knotSpacing);
        const auto wowSpan = wow[j] * std::min (wowShare * time[j], wowCap);
        const auto flutterSpan = flutter[j] * std::min (flutterShare * time[j], flutterCap);
        const auto at = [x] (float a, float b) noexcept { return a + x * (b - a); };
        const auto offset = wowSpan * at (before.wow, after.wow) + flutterSpan * at (before.flutter, after.flutter);
        left[j] = offset;
        if (stereo)
        {
            const auto pp = pingPong[j];
            const auto lead =
                wowSpan * at (before.leadWow, after.leadWow) + flutterSpan * at (before.leadFlutter, after.leadFlutter);
            right[j] = pp == 0.0f ? offset : (1.0f - pp) * offset + pp * lead;
        }
    }
}
