#include "scope/SpaceScope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float plotLeft = 32.0f;
constexpr float plotTop = 4.0f;
constexpr float minimumHz = 20.0f;
constexpr float maximumHz = 20000.0f;
constexpr float nodeReach = 18.0f;
constexpr float nodeInset = 6.0f;
constexpr float nodeMinimumX = 38.0f;
constexpr float spectrumFloorDb = -72.0f;

// Fading a stalled feed halves its history per tick; after this many halvings it is silence.
constexpr float stallFade = 0.5f;
constexpr int fadeStepsToSilence = 20;

// Horizontal position of a frequency on the 20 Hz .. 20 kHz logarithmic axis, 0..1.
float axisPosition (float hz) noexcept
{
    const auto t = std::log (std::max (hz, minimumHz) / minimumHz) / std::log (1000.0f);
    return juce::jlimit (0.0f, 1.0f, t);
}

float displayPointHz (int point) noexcept
{
    return minimumHz * std::pow (1000.0f, (float) point / (float) (SpaceScope::numDisplayPoints - 1));
}

// The mouse plot is 6 pixels wider than the drawn one: both keep these numbers.
float mousePlotWidth (int componentWidth) noexcept
{
    return (float) std::max (std::max (componentWidth - 8, 0) - 28, 0);
}

[[maybe_unused]] float drawnPlotWidth (int componentWidth) noexcept
{
    return std::max (mousePlotWidth (componentWidth) - 6.0f, 0.0f);
}

float plotHeight (int componentHeight) noexcept
{
    return (float) std::max (std::max (componentHeight - 8, 0) - 11, 0);
}

float readParameter (const std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}
} // namespace

SpaceScope::SpaceScope (QuorvaneSpaceAudioProcessor& owner) : processor (owner)
{
    auto& apvts = processor.apvts;
    lowCutValue = apvts.getRawParameterValue ("lowcut");
    highCutValue = apvts.getRawParameterValue ("highcut");
    lowCutParameter = apvts.getParameter ("lowcut");
    highCutParameter = apvts.getParameter ("highcut");

    for (int i = 0; i < numDisplayPoints; ++i)
        binRanges[(size_t) i] = binRangeOf (i, (float) scopeSampleRate);

    setOpaque (false);
    setInterceptsMouseClicks (true, false);
    startTimer (tickIntervalMs);
}

SpaceScope::~SpaceScope()
{
    stopTimer();
    // A window closed mid-drag must not leave the host inside a gesture.
    endDragGesture();
}

SpaceScope::BinRange SpaceScope::binRangeOf (int displayPoint, float sampleRate) noexcept
{
    constexpr int lastBin = fftSize / 2 - 1;
    const auto fLo = displayPointHz (displayPoint);
    const auto fHi = displayPointHz (std::min (displayPoint + 1, numDisplayPoints - 1));

    auto low = (int) (fLo * (float) fftSize / sampleRate);
    low = std::min (std::max (low, 1), lastBin);
    const auto high = juce::jlimit (low, lastBin, (int) (fHi * (float) fftSize / sampleRate));
    return { low, high };
}

void SpaceScope::setSampleRate (double newRate)
{
    // A rate the bins cannot be placed with (not yet known, or nonsense) keeps the last one.
    if (!std::isfinite (newRate) || newRate < 1000.0 || newRate > 1.0e6 || newRate == scopeSampleRate)
        return;

    scopeSampleRate = newRate;
    for (int i = 0; i < numDisplayPoints; ++i)
        binRanges[(size_t) i] = binRangeOf (i, (float) newRate);

    // Samples taken at the old rate would be shown at the wrong frequencies.
    inputHistory.fill (0.0f);
    outputHistory.fill (0.0f);
}

void SpaceScope::takeSamples (ScopeFifo& feed, History& history, FeedState& state)
{
    const auto n = feed.read (fifoReadBuffer.data(), fftSize);

    if (n > 0)
    {
        state = {};
        if (n < fftSize)
            std::memmove (history.data(), history.data() + n, sizeof (float) * (size_t) (fftSize - n));

        // A non-finite input sample would blank the whole spectrum; it counts as silence here.
        auto* destination = history.data() + (fftSize - n);
        for (int i = 0; i < n; ++i)
            destination[i] = std::isfinite (fifoReadBuffer[(size_t) i]) ? fifoReadBuffer[(size_t) i] : 0.0f;
        return;
    }

    // A host that stops calling the processor leaves the feed empty: after a grace period
    // (longer than the gap between two large host blocks) the picture fades to silence.
    if (state.ticksWithoutSamples < stallTicks)
    {
        ++state.ticksWithoutSamples;
        return;
    }

    if (state.fadeSteps < fadeStepsToSilence)
    {
        ++state.fadeSteps;
        for (auto& sample : history)
            sample *= stallFade;
    }
    else if (state.fadeSteps == fadeStepsToSilence)
    {
        ++state.fadeSteps;
        history.fill (0.0f);
    }
}

void SpaceScope::timerCallback()
{
    setSampleRate (processor.currentSampleRate.load (std::memory_order_relaxed));

    takeSamples (processor.inputScopeFifo, inputHistory, inputFeedState);
    takeSamples (processor.outputScopeFifo, outputHistory, outputFeedState);

    updateSpectrum (inputHistory, inputSpectrum);
    updateSpectrum (outputHistory, outputSpectrum);

    for (int i = 0; i < numDisplayPoints; ++i)
    {
        const auto index = (size_t) i;
        inputPeakHold[index] = std::max (inputPeakHold[index] * peakHoldFall, inputSpectrum[index]);
        outputPeakHold[index] = std::max (outputPeakHold[index] * peakHoldFall, outputSpectrum[index]);
    }

    const auto largest = [] (const Spectrum& spectrum)
    { return juce::jlimit (0.0f, 1.0f, *std::max_element (spectrum.begin(), spectrum.end())); };
    inputMeterLevel = largest (inputSpectrum);
    outputMeterLevel = largest (outputSpectrum);

    repaint();
}

void SpaceScope::updateSpectrum (History& history, Spectrum& out)
{
    std::copy (history.begin(), history.end(), fftData.begin());
    window.multiplyWithWindowingTable (fftData.data(), (size_t) fftSize);
    // Only bins below Nyquist are read, so the mirrored half is not worked out.
    fft.performFrequencyOnlyForwardTransform (fftData.data(), true);

    constexpr float halfSize = (float) (fftSize / 2);
    for (int i = 0; i < numDisplayPoints; ++i)
    {
        const auto range = binRanges[(size_t) i];
        float m = 0.0f;
        for (int k = range.low; k <= range.high; ++k)
            m = std::max (m, fftData[(size_t) k]);

        const auto a = m / halfSize;
        float v = 0.0f;
        if (a > 0.0f)
        {
            const auto db = std::max (20.0f * std::log10 (a), spectrumFloorDb);
            v = (db - spectrumFloorDb) / -spectrumFloorDb;
        }
        out[(size_t) i] = juce::jlimit (0.0f, 1.0f, v);
    }
}

float SpaceScope::lowCutHz() const noexcept
{
    return readParameter (lowCutValue, minimumHz);
}

float SpaceScope::highCutHz() const noexcept
{
    return readParameter (highCutValue, maximumHz);
}

float SpaceScope::mouseWidth() const noexcept
{
    return mousePlotWidth (getWidth());
}

float SpaceScope::nodePosition (float hz, float width) const noexcept
{
    const auto x = plotLeft + width * axisPosition (hz);
    return std::max (std::min (x, plotLeft + width - nodeInset), nodeMinimumX);
}

int SpaceScope::hitTestFilterNode (juce::Point<float> p) const
{
    const auto mw = mouseWidth();
    if (mw < 40.0f)
        return noNode;

    const auto dLow = std::abs (p.x - nodePosition (lowCutHz(), mw));
    const auto dHigh = std::abs (p.x - nodePosition (highCutHz(), mw));

    if (dLow <= dHigh && dLow <= nodeReach)
        return lowCutNode;
    if (dHigh <= nodeReach)
        return highCutNode;
    return noNode;
}

juce::RangedAudioParameter* SpaceScope::parameterOf (int node) const noexcept
{
    if (node == lowCutNode)
        return lowCutParameter;
    if (node == highCutNode)
        return highCutParameter;
    return nullptr;
}

void SpaceScope::endDragGesture()
{
    if (auto* parameter = parameterOf (dragNode))
        parameter->endChangeGesture();
    dragNode = noNode;
}

void SpaceScope::mouseMove (const juce::MouseEvent& e)
{
    const auto n = hitTestFilterNode (e.position);
    if (n == hoverNode)
        return;

    hoverNode = n;
    setMouseCursor (n != noNode ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void SpaceScope::mouseDown (const juce::MouseEvent& e)
{
    // A second press before the first release (another button or finger) closes the open
    // gesture first, so begin and end calls always pair up.
    endDragGesture();

    dragNode = hitTestFilterNode (e.position);

    const auto mw = mouseWidth();
    const auto x = e.position.x, y = e.position.y;
    if (dragNode == noNode && x >= plotLeft && y >= plotTop && x < plotLeft + mw &&
        y < plotTop + plotHeight (getHeight()))
        dragNode = x < plotLeft + mw / 2.0f ? lowCutNode : highCutNode;

    if (auto* parameter = parameterOf (dragNode))
        parameter->beginChangeGesture();

    mouseDrag (e);
}

void SpaceScope::mouseDrag (const juce::MouseEvent& e)
{
    auto* parameter = parameterOf (dragNode);
    const auto mw = mouseWidth();
    if (parameter == nullptr || mw <= 1.0f)
        return;

    const auto u = (e.position.x - plotLeft) / mw;
    const auto hz = u < 0.0f ? minimumHz : minimumHz * std::pow (1000.0f, std::min (u, 1.0f));
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (hz));
    repaint();
}

void SpaceScope::mouseUp (const juce::MouseEvent&)
{
    endDragGesture();
    repaint();
}

void SpaceScope::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* parameter = parameterOf (hitTestFilterNode (e.position));
    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->getDefaultValue());
    parameter->endChangeGesture();
    repaint();
}

void SpaceScope::paint (juce::Graphics&)
{
    // Drawn in a following step, once the palette is in place.
}
