// Renders a fixed signal through the baseline vector kernels that need nothing of the framework
// (the input stage's limit and low cut, the reverb) and writes the raw output to a file; with
// --compare, checks two such files against each other. The same source built for x86-64 (SSE2)
// and for arm64 (NEON) must give the same samples, but for rare last-place differences that the
// reverb's feedback carries on: see
// scripts/checks/16-arm64-kernels.sh.
#include "engine/FdnReverb.h"
#include "engine/InputStage.h"
#include "engine/SimdTargets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace
{
// A deterministic, roughly white signal with bursts and silences, the same on every platform.
struct TestSignal
{
    std::uint32_t seed = 12345u;
    long long frame = 0;

    float next() noexcept
    {
        seed = seed * 1664525u + 1013904223u;
        const auto white = (float) (seed >> 8) / 8388608.0f - 1.0f;
        const auto burst = (frame++ / 9000) % 3;
        return burst == 2 ? 0.0f : (burst == 0 ? 0.6f : 2.5f) * white;
    }
};

constexpr int framesPerSetting = 48000;
constexpr int numSettings = 4;
// Each setting writes the input stage's and the reverb's output, both channels.
constexpr std::size_t samplesPerSetting = 4 * (std::size_t) framesPerSetting;

// The platforms may differ in the last place of a few samples, never by more than this much
// below the setting's RMS level.
constexpr double allowedDifferenceDb = -120.0;

std::vector<float> readAll (const char* path)
{
    std::vector<float> samples;
    if (auto* file = std::fopen (path, "rb"))
    {
        float buffer[4096];
        for (std::size_t n; (n = std::fread (buffer, sizeof (float), std::size (buffer), file)) > 0;)
            samples.insert (samples.end(), buffer, buffer + n);
        std::fclose (file);
    }
    return samples;
}

int compare (const char* pathA, const char* pathB)
{
    const auto a = readAll (pathA), b = readAll (pathB);
    if (a.size() != numSettings * samplesPerSetting || b.size() != a.size())
    {
        std::fprintf (stderr, "expected %zu samples in each file, got %zu and %zu\n", numSettings * samplesPerSetting,
                      a.size(), b.size());
        return 1;
    }
    bool ok = true;
    for (int s = 0; s < numSettings; ++s)
    {
        double sumOfSquares = 0.0, largest = 0.0;
        std::size_t differing = 0;
        for (auto i = (std::size_t) s * samplesPerSetting; i < (std::size_t) (s + 1) * samplesPerSetting; ++i)
        {
            const auto difference = std::abs ((double) a[i] - (double) b[i]);
            // NaN never compares, so it fails the bound below.
            if (!(difference == 0.0))
                ++differing;
            largest = difference > largest || std::isnan (difference) ? difference : largest;
            sumOfSquares += (double) a[i] * (double) a[i];
        }
        const auto rms = std::sqrt (sumOfSquares / (double) samplesPerSetting);
        const auto bound = rms * std::pow (10.0, allowedDifferenceDb / 20.0);
        const auto within = rms > 0.0 && largest <= bound;
        std::printf ("setting %d: %zu of %zu samples differ, largest difference %.3g (%.1f dB below RMS %.3g)%s\n", s,
                     differing, samplesPerSetting, largest, largest > 0.0 ? 20.0 * std::log10 (rms / largest) : 0.0,
                     rms, within ? "" : ": TOO LARGE");
        ok = ok && within;
    }
    return ok ? 0 : 1;
}

bool writeAll (std::FILE* file, const std::vector<float>& samples)
{
    return std::fwrite (samples.data(), sizeof (float), samples.size(), file) == samples.size();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 4 && std::strcmp (argv[1], "--compare") == 0)
        return compare (argv[2], argv[3]);
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT | --compare A B\n", argv[0]);
        return 2;
    }
    auto* file = std::fopen (argv[1], "wb");
    if (file == nullptr)
    {
        std::perror (argv[1]);
        return 1;
    }
    SimdTargets::setWideInstructionsEnabled (false);

    // Block lengths that cross the kernels' chunk edges in every way, short and long.
    const int blockLengths[] { 1, 7, 32, 64, 65, 200, 512, 1024 };
    constexpr double rates[] { 44100.0, 96000.0 };
    constexpr float sizes[][2] { { 0.98f, 0.22f }, { 0.35f, 0.8f } };
    static_assert (std::size (rates) * std::size (sizes) == numSettings);

    bool ok = true;
    for (const auto rate : rates)
    {
        for (const auto& size : sizes)
        {
            EightChannelFDNReverb reverb;
            reverb.prepare (rate);
            reverb.setSizeAndDamping (size[0], size[1]);
            StateVariableFilter lowCut;
            lowCut.prepare (rate);
            lowCut.setType (StateVariableFilter::Type::highpass);
            lowCut.setCutoffFrequency (110.0f);
            lowCut.setResonance (0.707f);

            TestSignal signal;
            std::vector<float> in[2], out[2];
            for (int done = 0, b = 0; done < framesPerSetting; ++b)
            {
                const auto n = std::min (blockLengths[b % (int) std::size (blockLengths)], framesPerSetting - done);
                for (int c = 0; c < 2; ++c)
                {
                    in[c].resize ((size_t) n);
                    out[c].resize ((size_t) n);
                }
                for (int i = 0; i < n; ++i)
                    for (int c = 0; c < 2; ++c)
                        in[c][(size_t) i] = signal.next();

                const float* inputs[] { in[0].data(), in[1].data() };
                float* outputs[] { out[0].data(), out[1].data() };
                InputStage::limitAndCut (inputs, outputs, 2, n, 2.0f, lowCut);
                ok = ok && writeAll (file, out[0]) && writeAll (file, out[1]);

                reverb.processStereo (out[0].data(), out[1].data(), n);
                ok = ok && writeAll (file, out[0]) && writeAll (file, out[1]);
                done += n;
            }
        }
    }
    ok = std::fclose (file) == 0 && ok;
    if (!ok)
        std::fprintf (stderr, "could not write %s\n", argv[1]);
    return ok ? 0 : 1;
}
