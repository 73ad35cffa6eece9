#pragma once

#include <cmath>

// Second-order topology-preserving state-variable filter for up to two channels, with exactly the
// arithmetic of juce::dsp::StateVariableTPTFilter<float>, but inline: the framework's processSample
// is an out-of-line call per sample, which kept the whole recursion out of registers.
class StateVariableFilter
{
public:
    enum class Type
    {
        lowpass,
        bandpass,
        highpass
    };

    StateVariableFilter() noexcept { update(); }

    // Clears the state; the coefficients follow the new rate.
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        reset();
        update();
    }

    void reset() noexcept { state = {}; }

    void setType (Type newType) noexcept { type = newType; }

    // In Hz, below half the sample rate.
    void setCutoffFrequency (float hz) noexcept
    {
        cutoffFrequency = hz;
        update();
    }

    // Greater than 0; 1/√2 is the Butterworth response.
    void setResonance (float newResonance) noexcept
    {
        resonance = newResonance;
        update();
    }

    float getCutoffFrequency() const noexcept { return cutoffFrequency; }
    float getResonance() const noexcept { return resonance; }
    Type getType() const noexcept { return type; }

    // channel is 0 or 1.
    float processSample (int channel, float input) noexcept
    {
        auto& ls1 = state.s1[channel];
        auto& ls2 = state.s2[channel];

        const auto yHP = h * (input - ls1 * (g + R2) - ls2);

        const auto yBP = yHP * g + ls1;
        ls1 = yHP * g + yBP;

        const auto yLP = yBP * g + ls2;
        ls2 = yBP * g + yLP;

        switch (type)
        {
            case Type::bandpass:
                return yBP;
            case Type::highpass:
                return yHP;
            case Type::lowpass:
            default:
                return yLP;
        }
    }

    static constexpr int maxChannels = 2;

    // The recursion's coefficients and per-channel state, for passes that run both channels in
    // the lanes of one vector with the same arithmetic.
    struct Coefficients
    {
        float g, h, R2;
    };

    struct State
    {
        float s1[maxChannels] {}, s2[maxChannels] {};
    };

    Coefficients getCoefficients() const noexcept { return { g, h, R2 }; }
    State& getState() noexcept { return state; }

private:
    void update() noexcept
    {
        // The same mixture of double and single precision as the framework's filter.
        g = static_cast<float> (std::tan (3.141592653589793 * cutoffFrequency / sampleRate));
        R2 = static_cast<float> (1.0 / resonance);
        h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
    }

    float g = 0.0f, h = 0.0f, R2 = 0.0f;
    State state;
    double sampleRate = 44100.0;
    float cutoffFrequency = 1000.0f;
    float resonance = static_cast<float> (1.0 / std::sqrt (2.0));
    Type type = Type::lowpass;
};
