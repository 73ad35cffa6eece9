#pragma once

// The drive stage's filters and curve, written once over xsimd batches and built for each
// instruction set in SimdTargets: included by DriveOversampler.cpp for the baseline and by
// DriveOversamplerAvx2.cpp for AVX2 with FMA, each defining VOZIZ_SIMD_TARGET as it needs before
// any include. Nothing of the framework is included here, so that no framework code is built for
// the wider set.
// Literal form: tests/reference/FrameworkDriveStage.h.

#include "engine/DriveOversampler.h"
#include "engine/FastMath.h"
#include "engine/SimdTargets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

// Each expression keeps the operations of the statement it reproduces in juce_Oversampling.cpp,
// juce_DelayLine.h or DcBlocker; with FMA each a·b + c rounds once.
namespace
{
// Eight lanes: 0-3 the up-sampler's {left direct, right direct, left delayed, right delayed}, 4-7
// the down-sampler's in the same layout. One register where the instruction set has eight-lane
// vectors, two of four elsewhere; the operations below are the only ones the filters need.
template <class A, class MulAdd>
struct TwoHalves
{
    using Half = xsimd::batch<float, A>;
    static_assert (Half::size == 4, "four lanes a half");
    Half up, down;

    static TwoHalves broadcast (float x) noexcept { return { Half (x), Half (x) }; }
    static TwoHalves load (const float* from) noexcept
    {
        return { Half::load_unaligned (from), Half::load_unaligned (from + 4) };
    }
    void store (float* to) const noexcept
    {
        up.store_unaligned (to);
        down.store_unaligned (to + 4);
    }
    friend TwoHalves operator+ (TwoHalves a, TwoHalves b) noexcept { return { a.up + b.up, a.down + b.down }; }
    friend TwoHalves operator- (TwoHalves a, TwoHalves b) noexcept { return { a.up - b.up, a.down - b.down }; }
    friend TwoHalves operator* (TwoHalves a, TwoHalves b) noexcept { return { a.up * b.up, a.down * b.down }; }
    static TwoHalves mulAdd (TwoHalves a, TwoHalves b, TwoHalves c) noexcept
    {
        return { MulAdd::mulAdd (a.up, b.up, c.up), MulAdd::mulAdd (a.down, b.down, c.down) };
    }
    static TwoHalves negMulAdd (TwoHalves a, TwoHalves b, TwoHalves c) noexcept
    {
        return { MulAdd::negMulAdd (a.up, b.up, c.up), MulAdd::negMulAdd (a.down, b.down, c.down) };
    }
    // Both channels in alternate lanes.
    static TwoHalves channels (float left, float right) noexcept
    {
        const auto pair = FastMath::interleaveLow (Half (left), Half (right));
        return { pair, pair };
    }
    // f over the up half alone, the down half of `a` passed on (the up-sampler's third section).
    template <typename Function>
    static TwoHalves onUpHalf (TwoHalves a, TwoHalves alpha, TwoHalves& state, Function f) noexcept
    {
        return { f (a.up, alpha.up, state.up), a.down };
    }
    // The up half of a with the down half of b.
    static TwoHalves upOf (TwoHalves a, TwoHalves b) noexcept { return { a.up, b.down }; }
    // The up half, with the down half read from the four values at `from`.
    TwoHalves withDownFrom (const float* from) const noexcept { return { up, Half::load_unaligned (from) }; }
    // Lanes 0 and 1 of a (the up-sampler's direct path), the rest of b.
    static TwoHalves directUpOf (TwoHalves a, TwoHalves b) noexcept
    {
        return { FastMath::lowHalves (a.up, FastMath::highHalves (b.up, b.up)), b.down };
    }
    // Each half's lanes 2 and 3 (its delayed path) into lanes 0 and 1.
    TwoHalves delayedToDirect() const noexcept
    {
        return { FastMath::highHalves (up, up), FastMath::highHalves (down, down) };
    }
    // The up halves of two frames side by side, for the curve.
    static TwoHalves upHalves (TwoHalves first, TwoHalves second) noexcept { return { first.up, second.up }; }
    template <typename Function>
    TwoHalves map (Function f) const noexcept
    {
        return { f (up), f (down) };
    }
    // Lanes 4 and 5, the down-sampler's left and right output, to frame i of the outputs.
    void storeOutput (float* left, float* right, int i) const noexcept
    {
        alignas (16) float lanes[4];
        down.store_aligned (lanes);
        left[i] = lanes[0];
        right[i] = lanes[1];
    }
};

#if XSIMD_WITH_FMA3_AVX2
struct OneRegister
{
    using Wide = xsimd::batch<float, xsimd::avx2>;
    using Ints = xsimd::batch<std::int32_t, xsimd::avx2>;
    using Doubles = xsimd::batch<double, xsimd::avx2>;
    using DoubleIndices = xsimd::batch<std::uint64_t, xsimd::avx2>;
    Wide v;

    // Lane i from a where lanes[i], else from b, by an immediate blend.
    template <bool... lanes>
    static OneRegister blend (OneRegister a, OneRegister b) noexcept
    {
        return { xsimd::bitwise_cast<Wide> (xsimd::select (xsimd::batch_bool_constant<Ints, lanes...> {},
                                                           xsimd::bitwise_cast<Ints> (a.v),
                                                           xsimd::bitwise_cast<Ints> (b.v))) };
    }

    static OneRegister broadcast (float x) noexcept { return { Wide (x) }; }
    static OneRegister load (const float* from) noexcept { return { Wide::load_unaligned (from) }; }
    void store (float* to) const noexcept { v.store_unaligned (to); }
    friend OneRegister operator+ (OneRegister a, OneRegister b) noexcept { return { a.v + b.v }; }
    friend OneRegister operator- (OneRegister a, OneRegister b) noexcept { return { a.v - b.v }; }
    friend OneRegister operator* (OneRegister a, OneRegister b) noexcept { return { a.v * b.v }; }
    static OneRegister mulAdd (OneRegister a, OneRegister b, OneRegister c) noexcept
    {
        return { FastMath::Fused::mulAdd (a.v, b.v, c.v) };
    }
    static OneRegister negMulAdd (OneRegister a, OneRegister b, OneRegister c) noexcept
    {
        return { FastMath::Fused::negMulAdd (a.v, b.v, c.v) };
    }
    static OneRegister channels (float left, float right) noexcept
    {
        return blend<true, false, true, false, true, false, true, false> ({ Wide (left) }, { Wide (right) });
    }
    template <typename Function>
    static OneRegister onUpHalf (OneRegister a, OneRegister alpha, OneRegister& state, Function f) noexcept
    {
        return { f (a.v, alpha.v, state.v) };
    }
    static OneRegister upOf (OneRegister a, OneRegister b) noexcept
    {
        return blend<true, true, true, true, false, false, false, false> (a, b);
    }
    // The row before `from` is read too: the caller's memory holds one there.
    OneRegister withDownFrom (const float* from) const noexcept
    {
        return upOf (*this, { Wide::load_unaligned (from - 4) });
    }
    static OneRegister directUpOf (OneRegister a, OneRegister b) noexcept
    {
        return blend<true, true, false, false, false, false, false, false> (a, b);
    }
    // xsimd's AVX zip_hi of doubles works within each 128-bit half.
    OneRegister delayedToDirect() const noexcept
    {
        const auto pairs = xsimd::bitwise_cast<Doubles> (v);
        return { xsimd::bitwise_cast<Wide> (xsimd::zip_hi (pairs, pairs)) };
    }
    static OneRegister upHalves (OneRegister first, OneRegister second) noexcept
    {
        // As pairs of lanes, by an immediate permute.
        const auto secondLow = xsimd::bitwise_cast<Wide> (xsimd::swizzle (
            xsimd::bitwise_cast<Doubles> (second.v), xsimd::batch_constant<DoubleIndices, 0, 1, 0, 1> {}));
        return upOf (first, { secondLow });
    }
    template <typename Function>
    OneRegister map (Function f) const noexcept
    {
        return { f (v) };
    }
    // Straight from the high half: through memory, each frame paid a whole store and two reloads.
    void storeOutput (float* left, float* right, int i) const noexcept
    {
        const auto high = _mm256_extractf128_ps (v, 1);
        _mm_store_ss (left + i, high);
        const auto rightBits = _mm_extract_ps (high, 1);
        std::memcpy (right + i, &rightBits, sizeof (float));
    }
};
#endif

// Each instruction set's lanes and rounding.
template <typename Target>
struct DriveArch
{
    using Arch = FastMath::Arch;
    using MulAdd = FastMath::Unfused;
    using Lanes = TwoHalves<Arch, MulAdd>;
};

#if XSIMD_WITH_FMA3_AVX2
template <>
struct DriveArch<SimdTargets::Avx2Fma>
{
    using Arch = xsimd::avx2;
    using MulAdd = FastMath::Fused;
    using Lanes = OneRegister;
};
#endif

template <typename Target>
struct DriveLoop
{
    using Lanes = typename DriveArch<Target>::Lanes;
    using Arch = typename DriveArch<Target>::Arch;
    using MulAdd = typename DriveArch<Target>::MulAdd;
    using Rows = float (*)[8];

    struct Coefficients
    {
        Lanes a, b, c, thiranAlpha, dcR;
    };

    // The sections' states; the rest belong to the down half only (lanes 4 and 5 kept).
    struct State
    {
        Lanes a, b, c, delay, thiranLast, thiranOut, dcX1, dcY1;
    };

    // The curve, m·(tanh (k·x + b) - tanh (b)), at half scale (see DriveOversampler::wideState),
    // each number in a row of eight: read where it is used, as an operand, since the loop has no
    // register to spare for it, rather than broadcast again for every pair of frames.
    struct Curve
    {
        alignas (32) float k[8], b[8], halfM[8], biasTanh[8];

        Curve (float kIn, float bIn, float halfMIn, float biasTanhIn) noexcept
        {
            std::fill (std::begin (k), std::end (k), kIn);
            std::fill (std::begin (b), std::end (b), bIn);
            std::fill (std::begin (halfM), std::end (halfM), halfMIn);
            std::fill (std::begin (biasTanh), std::end (biasTanh), biasTanhIn);
        }
    };

    // The block's channels, read once: the vector stores may alias anything, so pointers read
    // through `in` and `out` would be read again at every frame.
    struct Channels
    {
        const float* inLeft;
        const float* inRight;
        float* outLeft;
        float* outRight;
    };

    static Lanes channels (float left, float right) noexcept { return Lanes::channels (left, right); }

    // y = alpha·x + s, then s = x - alpha·y, with the a·b + c of Ops: over all the lanes (Ops =
    // Lanes) or over one vector of them (Ops = MulAdd).
    template <typename Ops, typename Vector>
    static Vector allpass (Vector input, Vector alpha, Vector& state) noexcept
    {
        const auto output = Ops::mulAdd (alpha, input, state);
        state = Ops::negMulAdd (alpha, output, input);
        return output;
    }

    // Both halves' all-pass sections; the up-sampler's direct path has a third, worked out on the
    // up half alone where that is a vector of its own.
    template <bool doesUp>
    static Lanes sections (Lanes input, const Coefficients& c, State& s) noexcept
    {
        auto v = allpass<Lanes> (input, c.a, s.a);
        v = allpass<Lanes> (v, c.b, s.b);
        if constexpr (doesUp)
        {
            const auto third = [] (auto x, auto alpha, auto& state) { return allpass<MulAdd> (x, alpha, state); };
            v = Lanes::directUpOf (Lanes::onUpHalf (v, c.c, s.c, third), v);
        }
        return v;
    }

    // The down-sampler's output side, from the sections' output v: the paths' mean (the down half
    // runs at half scale, so a sum), the framework's latency line (the delay is under one sample
    // after its Thiran adjustment, so the line reads the newest input and the one before it),
    // then the DC blockers, y = x - x1 + r·y1.
    template <bool compensatesFraction, bool blocksDc>
    static void downOutput (Lanes v, const Coefficients& c, State& s, float* outLeft, float* outRight, int i) noexcept
    {
        auto output = s.delay + v;
        s.delay = v.delayedToDirect();
        if constexpr (compensatesFraction)
        {
            const auto delayed = Lanes::mulAdd (c.thiranAlpha, output - s.thiranOut, s.thiranLast);
            s.thiranOut = delayed;
            s.thiranLast = output;
            output = delayed;
        }
        if constexpr (blocksDc)
        {
            const auto blocked = Lanes::mulAdd (c.dcR, s.dcY1, output - s.dcX1);
            s.dcX1 = output;
            s.dcY1 = blocked;
            output = blocked;
        }
        output.storeOutput (outLeft, outRight, i);
    }

    // One frame of either half or both: the up half takes input frame upFrame, the down half the
    // shaped values of its frame, downFrame. Returns the up half's values for the curve.
    template <bool compensatesFraction, bool blocksDc, bool doesUp, bool doesDown>
    static Lanes step (const Channels& io, int upFrame, int downFrame, const float* shaped, const Coefficients& c,
                       State& s) noexcept
    {
        auto input = doesUp ? channels (io.inLeft[upFrame], io.inRight[upFrame]) : Lanes::broadcast (0.0f);
        if constexpr (doesDown)
            input = input.withDownFrom (shaped);

        const auto v = sections<doesUp> (input, c, s);
        if constexpr (doesDown)
            downOutput<compensatesFraction, blocksDc> (v, c, s, io.outLeft, io.outRight, downFrame);
        return v;
    }

    // The curve over the up half's values of two frames, into the ring. With eight-lane vectors
    // tanh's constants come from `tanhRows` (see FastMath::tanhFromTable), read where they are
    // used, instead of the first pairs loading and spilling them all.
    static void shapePair (Lanes first, Lanes second, const Curve& curve, const float* tanhRows, float* slot) noexcept
    {
        const auto x = Lanes::upHalves (first, second);
        const auto shaped = x.map (
            [&] (auto value)
            {
                using Vector = decltype (value);
                const auto row = [] (const float* numbers) { return Vector::load_aligned (numbers); };
                const auto argument = MulAdd::mulAdd (row (curve.k), value, row (curve.b));
                Vector t;
                if constexpr (Vector::size == 8)
                    t = FastMath::tanhFromTable<Arch, MulAdd> (argument, tanhRows);
                else
                    t = FastMath::tanh<Arch, MulAdd> (argument);
                return row (curve.halfM) * (t - row (curve.biasTanh));
            });
        shaped.store (slot);
    }

    // The up half works `lag` frames ahead of the down half, each pair of up-sampled frames goes
    // through the curve as it comes out, and a ring of a few frames holds the shaped values until
    // the down half reaches them: a block pays only `lag` frames of each half alone. Enough frames
    // for the curve's latency to stay off the filters' path.
    static constexpr int lag = 8;         // even, so that the curve's pairs start on even frames
    static constexpr int ringFrames = 16; // a power of two, more than lag + 2

    // The framework snaps its sections' states after each up and down call. The down half holds
    // half the values, so its threshold is half as well (halving is exact).
    static void storeSnapped (const State& s, Rows rows) noexcept
    {
        constexpr auto limit = 1.0e-8f;
        alignas (32) const float limits[8] { limit,        limit,        limit,        limit,
                                             0.5f * limit, 0.5f * limit, 0.5f * limit, 0.5f * limit };
        const auto snap = [] (Lanes v, Lanes threshold)
        {
            alignas (32) float values[8], thresholds[8];
            v.store (values);
            threshold.store (thresholds);
            for (int i = 0; i < 8; ++i)
                values[i] = std::abs (values[i]) > thresholds[i] ? values[i] : 0.0f;
            return Lanes::load (values);
        };
        snap (s.a, Lanes::load (limits)).store (rows[0]);
        snap (s.b, Lanes::load (limits)).store (rows[1]);
        snap (s.c, Lanes::broadcast (limit)).store (rows[2]);
        s.delay.store (rows[3]);
        s.thiranLast.store (rows[4]);
        s.thiranOut.store (rows[5]);
    }

    // A stereo block from and back to the states in `stateRows` (see DriveOversampler::wideState)
    // and the two DC blockers (when blocksDc).
    template <bool compensatesFraction, bool blocksDc>
    static void run (const float* const* in, float* const* out, int numSamples, const float (*coefficientRows)[8],
                     Rows stateRows, float* ring, const float* tanhRows, DcBlocker* blockers,
                     const Curve& curve) noexcept
    {
        const auto slot = [ring] (int frame) { return ring + 4 * (frame & (ringFrames - 1)); };
        const Channels io { in[0], in[1], out[0], out[1] };
        Coefficients c;
        c.a = Lanes::load (coefficientRows[0]);
        c.b = Lanes::load (coefficientRows[1]);
        c.c = Lanes::load (coefficientRows[2]);
        c.thiranAlpha = Lanes::load (coefficientRows[3]);
        const DcBlocker unused {};
        const auto& dcLeft = blocksDc ? blockers[0] : unused;
        const auto& dcRight = blocksDc ? blockers[1] : unused;
        c.dcR = channels (dcLeft.r, dcRight.r);

        State s;
        s.a = Lanes::load (stateRows[0]);
        s.b = Lanes::load (stateRows[1]);
        s.c = Lanes::load (stateRows[2]);
        s.delay = Lanes::load (stateRows[3]);
        s.thiranLast = Lanes::load (stateRows[4]);
        s.thiranOut = Lanes::load (stateRows[5]);
        s.dcX1 = channels (dcLeft.x1, dcRight.x1);
        s.dcY1 = channels (dcLeft.y1, dcRight.y1);
        const auto downA = s.a, downB = s.b;

        // The first `lag` frames up-sample alone; the down half's lanes are put back after.
        const auto end = std::min (lag, numSamples);
        int t = 0;
        for (; t < end; t += 2)
        {
            const auto first = step<compensatesFraction, blocksDc, true, false> (io, t, 0, nullptr, c, s);
            const auto second =
                t + 1 < end ? step<compensatesFraction, blocksDc, true, false> (io, t + 1, 0, nullptr, c, s) : first;
            shapePair (first, second, curve, tanhRows, slot (t));
        }
        s.a = Lanes::upOf (s.a, downA);
        s.b = Lanes::upOf (s.b, downB);

        // Both halves: frame t up, frame t - lag down, two frames an iteration (each section's
        // output and new state trade registers from one frame to the next, so a pair of frames
        // needs no copies to put them back).
        for (t = lag; t + 1 < numSamples; t += 2)
        {
            // The pair's shaped values lie side by side: t - lag is even, so the ring does not
            // wrap between them.
            const auto* shaped = slot (t - lag);
            const auto first = step<compensatesFraction, blocksDc, true, true> (io, t, t - lag, shaped, c, s);
            const auto second =
                step<compensatesFraction, blocksDc, true, true> (io, t + 1, t + 1 - lag, shaped + 4, c, s);
            shapePair (first, second, curve, tanhRows, slot (t));
        }
        if (t < numSamples)
        {
            const auto last = step<compensatesFraction, blocksDc, true, true> (io, t, t - lag, slot (t - lag), c, s);
            shapePair (last, last, curve, tanhRows, slot (t));
        }

        // The last `lag` frames down-sample alone; the up half's lanes are put back after.
        const auto upA = s.a, upB = s.b;
        for (int k = std::max (0, numSamples - lag); k < numSamples; ++k)
            step<compensatesFraction, blocksDc, false, true> (io, 0, k, slot (k), c, s);
        s.a = Lanes::upOf (upA, s.a);
        s.b = Lanes::upOf (upB, s.b);

        storeSnapped (s, stateRows);
        if constexpr (blocksDc)
        {
            alignas (32) float x1[8], y1[8];
            s.dcX1.store (x1);
            s.dcY1.store (y1);
            for (int ch = 0; ch < 2; ++ch)
            {
                blockers[ch].x1 = x1[ch + 4];
                blockers[ch].y1 = y1[ch + 4];
            }
        }
    }
};
} // namespace

template <typename Target>
void DriveOversampler::processWith (const float* const* in, float* const* out, int numChannels, int numSamples,
                                    const DriveCurve& curve, DcBlocker* blockers) noexcept
{
    using Loop = DriveLoop<Target>;
    using Arch = typename DriveArch<Target>::Arch;
    using MulAdd = typename DriveArch<Target>::MulAdd;

    // The curve's tanh of its bias, by the same vector code as the curve: it moves only with the drive.
    std::uint32_t biasBits;
    std::memcpy (&biasBits, &curve.b, sizeof (biasBits));
    if (!biasKnown || biasBits != knownBiasBits)
    {
        biasTanh = FastMath::tanh<Arch, MulAdd> (xsimd::batch<float, Arch> (curve.b)).get (0);
        knownBiasBits = biasBits;
        biasKnown = true;
    }
    // The down half runs at half scale (see wideState), so the curve's scale is halved.
    const typename Loop::Curve halfCurve { curve.k, curve.b, 0.5f * curve.m, biasTanh };

    static_assert (std::extent_v<decltype (ringMemory)> == 8 + 4 * Loop::ringFrames);
    auto* ring = ringMemory + 8;
    const auto run = [&] (const float* const* from, float* const* to, int frames, DcBlocker* dc)
    {
        if (compensatesFraction)
            dc != nullptr ? Loop::template run<true, true> (from, to, frames, coefficients, wideState, ring,
                                                            tanhRows[0], dc, halfCurve)
                          : Loop::template run<true, false> (from, to, frames, coefficients, wideState, ring,
                                                             tanhRows[0], dc, halfCurve);
        else
            dc != nullptr ? Loop::template run<false, true> (from, to, frames, coefficients, wideState, ring,
                                                             tanhRows[0], dc, halfCurve)
                          : Loop::template run<false, false> (from, to, frames, coefficients, wideState, ring,
                                                              tanhRows[0], dc, halfCurve);
    };

    if (numChannels > 1)
    {
        run (in, out, numSamples, blockers);
        return;
    }

    // Mono blocks run as stereo ones whose right channel is silent, in pieces, with the right
    // channel's lanes put back after: its state holds through them.
    alignas (32) float rightLanes[numWideStates][8];
    std::memcpy (rightLanes, wideState, sizeof (rightLanes));
    DcBlocker monoBlockers[2];
    if (blockers != nullptr)
        monoBlockers[0] = blockers[0];
    constexpr int pieceFrames = 256;
    alignas (32) float silence[pieceFrames] {};
    alignas (32) float discarded[pieceFrames];
    for (int start = 0; start < numSamples; start += pieceFrames)
    {
        const auto frames = std::min (pieceFrames, numSamples - start);
        const float* from[] { in[0] + start, silence };
        float* to[] { out[0] + start, discarded };
        run (from, to, frames, blockers != nullptr ? monoBlockers : nullptr);
    }
    if (blockers != nullptr)
        blockers[0] = monoBlockers[0];
    for (int row = 0; row < numWideStates; ++row)
        for (int lane = 1; lane < 8; lane += 2)
            wideState[row][lane] = rightLanes[row][lane];
}
