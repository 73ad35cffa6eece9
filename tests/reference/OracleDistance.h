#pragma once

// How close a fast form is to its oracles over a render. The exact reference is the double
// precision evaluation of the same equations; the literal single-precision form's own distance
// from it is what rounding in float costs anyway. A fast form is exact enough when it is at most
// twice as far from the exact reference as the literal form is, and its difference from the
// literal form stays below -100 dB relative to the signal.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#ifndef VOZIZ_ORACLE_RENDER_SECONDS
#define VOZIZ_ORACLE_RENDER_SECONDS 20
#endif

// The length of the long oracle renders. Sanitizer builds, many times slower, shorten them (see
// tests/CMakeLists.txt): the paths run the same, the long-run figures come from the plain build.
constexpr double oracleRenderSeconds = VOZIZ_ORACLE_RENDER_SECONDS;

class OracleDistance
{
public:
    void add (double fast, double literal, double exact) noexcept
    {
        fastToExact += square (fast - exact);
        literalToExact += square (literal - exact);
        fastToLiteral += square (fast - literal);
        signal += square (exact);
        ++count;
    }

    template <typename Fast, typename Literal, typename Exact>
    void addAll (const Fast* fast, const Literal* literal, const Exact* exact, int length) noexcept
    {
        for (int i = 0; i < length; ++i)
            add ((double) fast[i], (double) literal[i], (double) exact[i]);
    }

    // Root-mean-square levels over everything added so far.
    double fastToExactRms() const noexcept { return rms (fastToExact); }
    double literalToExactRms() const noexcept { return rms (literalToExact); }
    double fastToLiteralRms() const noexcept { return rms (fastToLiteral); }
    double signalRms() const noexcept { return rms (signal); }

    // The same, in dB relative to the signal.
    double fastToExactDb() const noexcept { return relativeDb (fastToExact); }
    double literalToExactDb() const noexcept { return relativeDb (literalToExact); }
    double fastToLiteralDb() const noexcept { return relativeDb (fastToLiteral); }

    long long samples() const noexcept { return count; }

    std::string describe() const
    {
        std::ostringstream text;
        text << "fast to exact " << fastToExactDb() << " dB, literal to exact " << literalToExactDb()
             << " dB, fast to literal " << fastToLiteralDb() << " dB (signal rms " << signalRms() << ", " << count
             << " samples)";
        return text.str();
    }

private:
    static double square (double x) noexcept { return x * x; }
    double rms (double sum) const noexcept { return count > 0 ? std::sqrt (sum / (double) count) : 0.0; }
    double relativeDb (double sum) const noexcept
    {
        return sum > 0.0 ? 10.0 * std::log10 (sum / signal) : -std::numeric_limits<double>::infinity();
    }

    double fastToExact = 0.0, literalToExact = 0.0, fastToLiteral = 0.0, signal = 0.0;
    long long count = 0;
};

// The standard every fast form is held to; a silent render proves nothing and fails.
inline ::testing::AssertionResult meetsOracleStandard (const OracleDistance& distance)
{
    constexpr double literalShare = 1.0e-5; // -100 dB
    if (!(distance.signalRms() > 0.0))
        return ::testing::AssertionFailure() << "the exact render is silent: " << distance.describe();
    if (!(distance.fastToExactRms() <= 2.0 * distance.literalToExactRms()))
        return ::testing::AssertionFailure()
               << "further from the exact render than twice the literal form's distance: " << distance.describe();
    if (!(distance.fastToLiteralRms() <= literalShare * distance.signalRms()))
        return ::testing::AssertionFailure() << "more than -100 dB from the literal form: " << distance.describe();
    return ::testing::AssertionSuccess() << distance.describe();
}
