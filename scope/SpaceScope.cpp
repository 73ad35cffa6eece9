#include "scope/SpaceScope.h"

#include "scope/SmoothCurve.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/TextStyles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Leaves room for the level labels, which occupy x 3 to 25 in paintOverlay.
constexpr float plotLeft = 32.0f;
constexpr float plotTop = 4.0f;
constexpr float minimumHz = 20.0f;
constexpr float maximumHz = 20000.0f;
constexpr float nodeReach = 18.0f;
constexpr float nodeInset = 6.0f;
// Equals plotLeft + nodeInset, so a node at 20 Hz keeps the same distance from the left edge as
// one at 20 kHz from the right.
constexpr float nodeMinimumX = 38.0f;
// The level labels and responseY's 72 and 84 are written for this floor as plain numbers, so a
// change here must be carried over to them.
constexpr float spectrumFloorDb = -72.0f;

// Fading a stalled feed halves its history per tick; after this many halvings it is silence.
constexpr float stallFade = 0.5f;
// Twenty halvings scale a sample by about 0.000001, or -120 dB, far below the spectrum's floor, so
// the final jump to exact zero cannot be seen.
constexpr int fadeStepsToSilence = 20;

// Horizontal position of a frequency on the 20 Hz .. 20 kHz logarithmic axis, 0..1.
float axisPosition (float hz) noexcept
{
    // The range spans three decades, hence the 1000. For 1000 Hz this is ln 50 / ln 1000, about
    // 0.57. Raising hz to 20 first keeps the logarithm defined for zero and negative input.
    const auto t = std::log (std::max (hz, minimumHz) / minimumHz) / std::log (1000.0f);
    return juce::jlimit (0.0f, 1.0f, t);
}

float displayPointHz (int point) noexcept
{
    // The inverse of axisPosition over evenly spaced points: point 0 gives 20 Hz and the last
    // point 20 kHz, with equal frequency ratios between neighbours.
    return minimumHz * std::pow (1000.0f, (float) point / (float) (SpaceScope::numDisplayPoints - 1));
}

// The mouse plot is 6 pixels wider than the drawn one: both keep these numbers.
float mousePlotWidth (int componentWidth) noexcept
{
    // A component 400 wide gives 392, then 364. Clamping after both subtractions keeps a tiny
    // component at zero instead of a negative width.
    return (float) std::max (std::max (componentWidth - 8, 0) - 28, 0);
}

float drawnPlotWidth (int componentWidth) noexcept
{
    // For a component 400 wide the drawn plot is 358 wide and ends at x = 390, while the mouse
    // plot ends at 396.
    return std::max (mousePlotWidth (componentWidth) - 6.0f, 0.0f);
}

float plotHeight (int componentHeight) noexcept
{
    // The 11 pixels taken off hold the row of frequency labels: at height 200 the plot ends at y =
    // 185 and the labels fill 186 to 196.
    return (float) std::max (std::max (componentHeight - 8, 0) - 11, 0);
}

float readParameter (const std::atomic<float>* value, float fallback) noexcept
{
    // Relaxed order is enough because a single float is read and no other data depends on when it
    // was written.
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

// Level of a second-order Butterworth magnitude in dB, floored with the spectrum's floor.
float magnitudeDb (float magnitude) noexcept
{
    // The test for zero comes first because log10 (0) is minus infinity. A magnitude of 0.1 gives
    // -20 dB.
    return magnitude > 0.0f ? std::max (20.0f * std::log10 (magnitude), spectrumFloorDb) : spectrumFloorDb;
}

// The combined low-cut and high-cut response at f, on the curve's scale of -72 .. +12 dB.
float responseY (float hz, float lowF, float highF, float ph) noexcept
{
    // Works on squared frequency ratios: the root is that of 1 + q * q, so at hz equal to highF, q
    // is 1 and the low-pass is 1 / sqrt (2), about -3 dB. Both lowF and highF must be above zero;
    // the callers raise them to at least 1 Hz.
    const auto q = (hz / highF) * (hz / highF);
    const auto lowPass = 1.0f / std::max (std::sqrt ((1.0f - q) * (1.0f - q) + 2.0f * q), 0.000001f);
    const auto r = (hz / lowF) * (hz / lowF);
    const auto highPass = r / std::max (std::sqrt ((1.0f - r) * (1.0f - r) + 2.0f * r), 0.000001f);
    const auto db = magnitudeDb (lowPass) + magnitudeDb (highPass);
    // Both filters flat give 0 dB, which lands at 72 / 84 of the height, one seventh below the
    // top. Two floored filters sum to -144 dB, which the clamp holds at the plot's bottom. The
    // level labels belong to the spectra's 72 dB scale, not to this one.
    return plotTop + ph * (1.0f - juce::jlimit (0.0f, 1.0f, (db + 72.0f) / 84.0f));
}

// Where the response curve's 0 dB lies: one seventh of the plot below its top.
float responseZeroY (float ph) noexcept
{
    return plotTop + ph * (1.0f - 72.0f / 84.0f);
}

constexpr float zeroTickLength = 6.0f;
// How far the frequency labels keep from the scope's right edge.
constexpr int labelEdgeClearance = 4;

// Grid and label rows: the spectrum levels -12, -24, -48 and -60 dB, in sixths of the plot.
constexpr int levelSteps[] = { 1, 2, 4, 5 };

// The response curve is sampled every pixel and drawn once per cut-off pair into a layer.
juce::PathStrokeType curveStroke (float thickness)
{
    // Rounded joints matter here because the response is a polyline of about one point per pixel,
    // and mitred corners would show where it bends sharply.
    return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// Both images must have the same size and pixel format, since only the source's dimensions are
// consulted. drawPlot creates the background and the frame together for that reason.
void copyPixels (const juce::Image& from, juce::Image& to)
{
    const juce::Image::BitmapData source (from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData destination (to, juce::Image::BitmapData::writeOnly);
    // Copied row by row without the padding at the end of a line, as the two images may have
    // different line strides.
    const auto rowBytes = (size_t) (source.width * source.pixelStride);
    for (int y = 0; y < source.height; ++y)
        std::memcpy (destination.getLinePointer (y), source.getLinePointer (y), rowBytes);
}
} // namespace

SpaceScope::SpaceScope (QuorvaneSpaceAudioProcessor& owner) : processor (owner)
{
    auto& apvts = processor.apvts;
    // The raw pointers serve the frequent reads of the current value in Hz, while the parameter
    // objects below are needed for gestures and for notifying the host.
    lowCutValue = apvts.getRawParameterValue ("lowcut");
    highCutValue = apvts.getRawParameterValue ("highcut");
    lowCutParameter = apvts.getParameter ("lowcut");
    highCutParameter = apvts.getParameter ("highcut");

    // The table has to be filled here: setSampleRate returns early when the processor's rate
    // equals the initial scopeSampleRate, and would then never build it. It must also be ready
    // before the timer starts.
    for (int i = 0; i < numDisplayPoints; ++i)
        binRanges[(size_t) i] = binRangeOf (i, (float) scopeSampleRate);

    // The rounded corners leave parts of the rectangle uncovered, so whatever lies behind the
    // component has to be painted first.
    setOpaque (false);
    startTimer (tickIntervalMs);
}

SpaceScope::~SpaceScope()
{
    // No tick may run while the members it reads are being destroyed.
    stopTimer();
    // A window closed mid-drag must not leave the host inside a gesture.
    endDragGesture();
}

void SpaceScope::setBackdrop (std::function<void (juce::Graphics&)> painter)
{
    backdrop = std::move (painter);
    setOpaque (backdrop != nullptr);
    backgroundKey = {};
    repaint();
}

juce::String SpaceScope::cutOffLabel (float hz)
{
    // The unit is chosen before rounding, so 999.6 Hz reads "1000 Hz" and 1000 Hz reads "1.0 kHz".
    if (hz < 1000.0f)
        return juce::String (juce::roundToInt (hz)) + " Hz";
    // Below 10 kHz one decimal; from there the shortest form, so 15360 Hz reads 15.36 kHz.
    return juce::String (hz / 1000.0f, hz < 10000.0f ? 1 : 0) + " kHz";
}

// Gives the transform bins a display point covers, from its own frequency to the next point's,
// both ends included. The result satisfies 1 <= low <= high <= lastBin at any rate setSampleRate
// accepts, so updateSpectrum can index without checks.
SpaceScope::BinRange SpaceScope::binRangeOf (int displayPoint, float sampleRate) noexcept
{
    constexpr int lastBin = fftSize / 2 - 1;
    const auto fLo = displayPointHz (displayPoint);
    // The last point has no successor and uses its own frequency twice, which yields a single bin.
    const auto fHi = displayPointHz (std::min (displayPoint + 1, numDisplayPoints - 1));

    // With 2048 samples at 48 kHz a bin is about 23.4 Hz wide, so 20 Hz falls at 0.85, is cut to 0
    // and then raised to 1. Bin 0 holds the constant offset and is left out. At low frequencies
    // several neighbouring points share one bin.
    auto low = (int) (fLo * (float) fftSize / sampleRate);
    low = std::min (std::max (low, 1), lastBin);
    const auto high = juce::jlimit (low, lastBin, (int) (fHi * (float) fftSize / sampleRate));
    return { low, high };
}

void SpaceScope::setSampleRate (double newRate)
{
    // Any real rate places the bins (they clamp to 1 .. 1023). One the bins cannot be computed
    // from (not a number, zero or below, or so small that the bin numbers leave the int range)
    // keeps the last one.
    if (!std::isfinite (newRate) || newRate < 1.0 || newRate == scopeSampleRate)
        return;

    // Set before the table is rebuilt so that the next tick at this rate returns at the check
    // above and keeps the histories.
    scopeSampleRate = newRate;
    for (int i = 0; i < numDisplayPoints; ++i)
        binRanges[(size_t) i] = binRangeOf (i, (float) newRate);

    // Samples taken at the old rate would be shown at the wrong frequencies.
    inputHistory.fill (0.0f);
    // The spectra and peak holds are left alone: the next updateSpectrum brings the spectra to
    // zero, and the peaks fall at their usual pace.
    outputHistory.fill (0.0f);
}

// Slides the newest samples into the end of a history of fftSize samples, oldest first.
// fifoReadBuffer is shared by both feeds, which works because its content is used up before the
// call returns.
void SpaceScope::takeSamples (ScopeFifo& feed, History& history, FeedState& state)
{
    // At most one history's worth is asked for per tick; anything beyond that is left for later
    // ticks.
    const auto n = feed.read (fifoReadBuffer.data(), fftSize);

    if (n > 0)
    {
        // Fresh samples cancel a stall at whatever stage it had reached. With 500 new samples the
        // history drops its oldest 500 and moves the rest to the front; the regions overlap, hence
        // memmove. A full read replaces everything and needs no move.
        state = {};
        if (n < fftSize)
            std::memmove (history.data(), history.data() + n, sizeof (float) * (size_t) (fftSize - n));

        // A non-finite input sample would blank the whole spectrum; it counts as silence here.
        auto* destination = history.data() + (fftSize - n);
        // The check sits here because a single NaN in the history would spread to all bins of the
        // transform, and would stay there until it had been pushed out.
        for (int i = 0; i < n; ++i)
            destination[i] = std::isfinite (fifoReadBuffer[(size_t) i]) ? fifoReadBuffer[(size_t) i] : 0.0f;
        return;
    }

    // A host that stops calling the processor leaves the feed empty: after a grace period
    // (longer than the gap between two large host blocks) the picture fades to silence.
    if (state.ticksWithoutSamples < stallTicks)
    {
        // The counter stops at stallTicks, so a long stall cannot overflow it.
        ++state.ticksWithoutSamples;
        return;
    }

    if (state.fadeSteps < fadeStepsToSilence)
    {
        // Halving the samples lowers the spectrum by about 6 dB per tick, which reads as a smooth
        // fall.
        ++state.fadeSteps;
        for (auto& sample : history)
            sample *= stallFade;
    }
    else if (state.fadeSteps == fadeStepsToSilence)
    {
        // Moving one past fadeStepsToSilence makes the clearing happen once per stall. The exact
        // zeros it writes are what lets updateSpectrum skip the transform.
        ++state.fadeSteps;
        history.fill (0.0f);
    }
}

void SpaceScope::timerCallback()
{
    // The rate comes first because a change clears the histories; taking samples before it would
    // throw the new ones away.
    setSampleRate (processor.currentSampleRate.load (std::memory_order_relaxed));

    takeSamples (processor.inputScopeFifo, inputHistory, inputFeedState);
    takeSamples (processor.outputScopeFifo, outputHistory, outputFeedState);

    // Reset before both updates, since updateSpectrum and the peak fall below only ever raise this
    // flag.
    pictureChanged = false;
    updateSpectrum (inputHistory, inputSpectrum);
    updateSpectrum (outputHistory, outputSpectrum);

    // A peak jumps up to a louder value at once and otherwise shrinks by a constant factor per
    // tick. Snapping to zero below peakHoldFloor ends the decay; without it the flag would keep
    // being raised and the display repainted long after silence.
    const auto fall = [this] (float& peak, float value)
    {
        const auto decayed = peak * peakHoldFall;
        const auto next = std::max (decayed < peakHoldFloor ? 0.0f : decayed, value);
        pictureChanged = pictureChanged || next != peak;
        peak = next;
    };
    for (size_t i = 0; i < (size_t) numDisplayPoints; ++i)
    {
        fall (inputPeakHold[i], inputSpectrum[i]);
        fall (outputPeakHold[i], outputSpectrum[i]);
    }

    const auto largest = [] (const Spectrum& spectrum)
    { return juce::jlimit (0.0f, 1.0f, *std::max_element (spectrum.begin(), spectrum.end())); };
    // The meters show the loudest point of the current spectrum, not a level measured from the
    // waveform.
    inputMeterLevel = largest (inputSpectrum);
    outputMeterLevel = largest (outputSpectrum);

    // Host automation moves the nodes too. A picture that would come out the same (silence, an
    // idle processor) is not drawn again.
    const auto lowHz = lowCutHz(), highHz = highCutHz();
    // Compares with the cut-offs last painted, not with those of the last tick, so a change
    // already shown by a paint of other origin causes no second repaint.
    repaintedOnLastTick = pictureChanged || lowHz != paintedLowHz || highHz != paintedHighHz;
    if (repaintedOnLastTick)
    {
        paintedLowHz = lowHz;
        paintedHighHz = highHz;
        repaint();
    }
}

// Converts a history into levels of 0..1, where 0 is -72 dB or below and 1 is 0 dB or above. It
// raises pictureChanged when a level differs from the one already in out, so timerCallback must
// clear the flag beforehand.
void SpaceScope::updateSpectrum (History& history, Spectrum& out)
{
    // Silence transforms to silence; a silent track or an idle processor needs no transform.
    if (std::all_of (history.begin(), history.end(), [] (float sample) { return sample == 0.0f; }))
    {
        for (auto& v : out)
        {
            pictureChanged = pictureChanged || v != 0.0f;
            v = 0.0f;
        }
        return;
    }

    // The window and the transform work in place, so they get a copy; the history must stay
    // unwindowed for the next tick. JUCE needs fftData to hold twice fftSize floats for this
    // transform.
    std::copy (history.begin(), history.end(), fftData.begin());
    window.multiplyWithWindowingTable (fftData.data(), (size_t) fftSize);
    // Only bins below Nyquist are read, so the mirrored half is not worked out.
    fft.performFrequencyOnlyForwardTransform (fftData.data(), true);

    constexpr float halfSize = (float) (fftSize / 2);
    for (int i = 0; i < numDisplayPoints; ++i)
    {
        // The loudest bin stands for the point, not the average, so a narrow tone stays visible at
        // high frequencies where one point spans many bins.
        const auto range = binRanges[(size_t) i];
        float m = 0.0f;
        for (int k = range.low; k <= range.high; ++k)
            m = std::max (m, fftData[(size_t) k]);

        // A full-scale sine centred on a bin sums to half the transform length before the window's
        // effect, so this division brings the magnitude to a scale where 1 is 0 dB.
        const auto a = m / halfSize;
        float v = 0.0f;
        if (a > 0.0f)
        {
            const auto db = std::max (20.0f * std::log10 (a), spectrumFloorDb);
            // With the floor at -72 dB, a level of -36 dB becomes 36 / 72 = 0.5.
            v = (db - spectrumFloorDb) / -spectrumFloorDb;
        }
        v = juce::jlimit (0.0f, 1.0f, v);
        pictureChanged = pictureChanged || out[(size_t) i] != v;
        out[(size_t) i] = v;
    }
}

float SpaceScope::lowCutHz() const noexcept
{
    // Without a parameter the cut-off rests at the lower end of the axis, as highCutHz rests at
    // the upper one.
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
    // With a mouse plot 364 wide, 20 Hz moves from x = 32 to 38 and 20 kHz from 396 to 390. The
    // lower limit is applied last and so wins in a very narrow plot.
    return std::max (std::min (x, plotLeft + width - nodeInset), nodeMinimumX);
}

// Only the horizontal distance counts, so a node can be taken at any height, along its whole guide
// line. The nearer node wins, and a tie goes to the low cut.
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

// Null for noNode is what the mouse handlers rely on: they call this with whatever node is current
// and do nothing on null.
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
    // Clearing dragNode makes a second call harmless, so a press, a release and the destructor can
    // all call this without tracking whether a gesture is open.
    if (auto* parameter = parameterOf (dragNode))
        parameter->endChangeGesture();
    dragNode = noNode;
}

void SpaceScope::mouseMove (const juce::MouseEvent& e)
{
    const auto n = hitTestFilterNode (e.position);
    // Moves within the same state cost nothing; a change of hover makes drawPlot rebuild its
    // overlay layer, so it must not be triggered by every move.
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
    // A press away from both nodes takes the low cut in the left half of the plot and the high cut
    // in the right half. For a mouse plot 364 wide the halves meet at x = 214.
    if (dragNode == noNode && x >= plotLeft && y >= plotTop && x < plotLeft + mw &&
        y < plotTop + plotHeight (getHeight()))
        dragNode = x < plotLeft + mw / 2.0f ? lowCutNode : highCutNode;

    if (auto* parameter = parameterOf (dragNode))
        parameter->beginChangeGesture();

    // Applies the position at once, so the cut-off jumps to the pointer on the press itself. The
    // gesture has to be open by then, because the drag notifies the host.
    mouseDrag (e);
}

void SpaceScope::mouseDrag (const juce::MouseEvent& e)
{
    auto* parameter = parameterOf (dragNode);
    const auto mw = mouseWidth();
    // Covers a drag that began outside the plot, and keeps the division below away from a zero
    // width.
    if (parameter == nullptr || mw <= 1.0f)
        return;

    // The inverse of axisPosition: the middle of the plot, u = 0.5, gives 20 * sqrt (1000), about
    // 632 Hz. Positions beyond the edges are held at 20 Hz and 20 kHz. The other cut-off is not
    // consulted, so the nodes may cross.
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

    // The reset has a gesture of its own, so the host sees it as one complete edit.
    // getDefaultValue is already normalised to 0..1 and needs no conversion.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->getDefaultValue());
    parameter->endChangeGesture();
    repaint();
}

// Paints what lies below the spectra: body, grid and pass band. drawPlot caches the result under
// the component's size, the scale and both cut-offs, so anything else that is made to influence it
// must join BackgroundKey.
void SpaceScope::paintBackground (juce::Graphics& g, float lowHz, float highHz) const
{
    const auto W = getWidth(), H = getHeight();
    const auto width = (float) W, height = (float) H;
    g.setColour (Palette::wellFill);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 6.0f);
    g.setGradientFill ({ Palette::scopeFillTop, 0.0f, 0.0f, Palette::scopeFillBottom, 0.0f, height, false });
    g.fillRoundedRectangle (1.0f, 1.0f, std::max (width - 2.0f, 0.0f), std::max (height - 2.0f, 0.0f), 5.4f);

    const auto white = [] (int alpha) { return Palette::white.withAlpha ((juce::uint8) alpha); };
    g.setColour (white (0x0b));
    if (W - 6 > 6)
        g.drawHorizontalLine (1, 6.0f, width - 6.0f);

    const auto pw = drawnPlotWidth (W), ph = plotHeight (H);
    // The same limits as showsCurves in drawPlot; the two must agree, or a grid would appear
    // without curves or the reverse.
    if (pw < 40.0f || ph < 20.0f)
        return;

    const auto right = plotLeft + pw, bottom = plotTop + ph;
    const auto xOf = [pw] (float hz) { return plotLeft + pw * axisPosition (hz); };

    g.setColour (white (0x12));
    for (const auto hz : { 100.0f, 1000.0f, 10000.0f })
        g.drawVerticalLine (juce::roundToInt (xOf (hz)), plotTop, bottom);
    g.setColour (white (0x07));
    for (const auto hz : { 30.0f, 60.0f, 120.0f, 240.0f, 480.0f, 960.0f, 1920.0f, 3840.0f, 7680.0f, 15360.0f })
        g.drawVerticalLine (juce::roundToInt (xOf (hz)), plotTop, bottom);

    g.setColour (white (0x0b));
    for (const auto k : levelSteps)
        g.drawHorizontalLine (juce::roundToInt (plotTop + ph * (float) k / 6.0f), plotLeft, right);

    // The pass band is a faint wash of the accent; under the spectra instead of over them it
    // looks the same (over the output's accent strokes and area exactly so).
    const auto xLow = xOf (lowHz), xHigh = xOf (highHz);
    // Crossed or nearly equal cut-offs leave no band, and nothing is drawn.
    if (xHigh > xLow + 1.0f)
    {
        g.setGradientFill ({ Palette::accent.withAlpha ((juce::uint8) 0x0e), xLow, plotTop,
                             Palette::accent.withAlpha ((juce::uint8) 0x05), xHigh, plotTop, false });
        g.fillRect (juce::Rectangle<float> { xLow, plotTop, xHigh - xLow, ph });
    }
}

void SpaceScope::paintResponse (juce::Graphics& g, float lowHz, float highHz) const
{
    const auto pw = drawnPlotWidth (getWidth()), ph = plotHeight (getHeight());
    const auto lowF = std::max (lowHz, 1.0f), highF = std::max (highHz, 1.0f);
    const auto rounded = juce::roundToInt (pw);
    const auto n = rounded >= 3 ? rounded : 2;
    juce::Path response;
    for (int j = 0; j <= n; ++j)
    {
        const auto fraction = (float) j / (float) n;
        const auto hz = minimumHz * std::pow (1000.0f, fraction);
        const juce::Point<float> point { plotLeft + pw * fraction, responseY (hz, lowF, highF, ph) };
        if (j == 0)
            response.startNewSubPath (point);
        else
            response.lineTo (point);
    }
    g.setColour (Palette::responseCurve.withAlpha ((juce::uint8) 0x1f));
    g.strokePath (response, curveStroke (3.4f));
    g.setColour (Palette::responseCurve.withAlpha ((juce::uint8) 0x9e));
    g.strokePath (response, curveStroke (1.4f));

    // The curve's own 0 dB at the right edge, so that its level is not read off the spectrum's
    // scale on the left.
    const auto right = plotLeft + pw;
    const auto zeroY = juce::roundToInt (responseZeroY (ph));
    g.setColour (Palette::responseCurve.withAlpha ((juce::uint8) 0xd9));
    g.drawHorizontalLine (zeroY, right - zeroTickLength, right);
    g.setFont (TextStyles::curveZero.font());
    g.drawFittedText ("0", { juce::roundToInt (right) + 1, zeroY - 5, 9, 11 }, juce::Justification::centredLeft, 1);
}

// Draws both spectra and their peak holds straight into the frame's pixels. Layout values are in
// component units and are multiplied by scale on the way into the rasters, which work in image
// pixels. The caller must have checked that the plot has width, since an empty curve cannot be
// sampled.
void SpaceScope::drawSpectra (juce::Image::BitmapData& frame, float scale, float pw, float ph)
{
    const juce::Rectangle<float> plot { plotLeft, plotTop, pw, ph };
    const auto sample = [&] (CurveRaster& raster, const Spectrum& values)
    {
        // The curve may be local because setCurveSampled calls the sampler before it returns and
        // keeps only the heights. set reads SmoothCurve::numPoints values from the pointer, so a
        // spectrum must hold at least that many.
        SmoothCurve curve;
        curve.set (values.data(), plot);
        raster.setCurveSampled (plotLeft * scale, (plotLeft + pw) * scale,
                                [&curve, scale] (float firstX, float step, float* out, int count)
                                { curve.sampleScaled (firstX, step, scale, out, count); });
    };
    sample (outputRaster, outputSpectrum);
    sample (outputPeakRaster, outputPeakHold);
    sample (inputRaster, inputSpectrum);
    sample (inputPeakRaster, inputPeakHold);

    const juce::Image::BitmapData filled (areaImage, juce::Image::BitmapData::readOnly);
    // The area goes down first so that the strokes lie over it. areaImage already holds the
    // gradient over the background, so covered pixels are simply taken from it and no gradient is
    // evaluated per frame.
    outputRaster.fillBelow (frame, (plotTop + ph) * scale, filled);

    // The strokes of one colour go down in one pass: the input and its peak hold, then the
    // output's wide glow, its line and its peak hold.
    const auto alpha = [] (int byte) { return (float) byte / 255.0f; };
    // Byte alphas become fractions: 0x66 is 102 / 255 = 0.4. Thicknesses grow with the scale, so
    // lines keep their apparent width on dense displays. One call takes at most
    // CurveStrokes::maxLayers strokes.
    strokes.draw (frame, Palette::meterIn,
                  { { inputRaster, 1.4f * scale, alpha (0x66) }, { inputPeakRaster, 1.0f * scale, alpha (0x33) } });
    strokes.draw (frame, Palette::accent,
                  { { outputRaster, 5.0f * scale, alpha (0x2e) },
                    { outputRaster, 1.7f * scale, 1.0f },
                    { outputPeakRaster, 1.0f * scale, alpha (0x57) } });
}

void SpaceScope::paintBorder (juce::Graphics& g) const
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    g.setColour (Palette::outline.withAlpha ((juce::uint8) 0xf2));
    // Inset by half the line width, so that the one-pixel line falls inside the component and on
    // whole pixels at scale 1.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f), 8.0f, 1.0f);
}

// Top left, top right, bottom left, bottom right: cornerBases and cornerImages use the same
// indices. The result depends on frameImage and cornerSize, so both must be set for the current
// size before it is called.
std::array<juce::Point<int>, 4> SpaceScope::cornerOrigins() const noexcept
{
    const auto width = frameImage.getWidth(), height = frameImage.getHeight(), size = cornerSize;
    return { { { 0, 0 }, { width - size, 0 }, { 0, height - size }, { width - size, height - size } } };
}

void SpaceScope::drawPlot (juce::Graphics& g, float lowHz, float highHz)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto pw = drawnPlotWidth (getWidth()), ph = plotHeight (getHeight());
    const auto showsCurves = pw >= 40.0f && ph >= 20.0f;
    // The body's rounded outline, the clip of the corners; only built when they are.
    const auto outlineOfBody = [this]
    {
        juce::Path outline;
        outline.addRoundedRectangle (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 6.0f);
        return outline;
    };

    // The rounded corners hold nothing but the body, its border and the overlay's edges: they
    // are laid from small images of their own, so that the frame is a plain copy clipped by
    // rectangles and the border is drawn once into the background.
    const auto offsetOf = [this] (int corner)
    {
        const auto origin = cornerOrigins()[(size_t) corner];
        return juce::AffineTransform::translation ((float) -origin.x, (float) -origin.y);
    };

    const BackgroundKey key { getWidth(), getHeight(), scale, lowHz, highHz };
    if (!(key == backgroundKey) || !backgroundImage.isValid())
    {
        const auto width = std::max (1, juce::roundToInt ((float) getWidth() * scale));
        const auto height = std::max (1, juce::roundToInt ((float) getHeight() * scale));
        // Opaque, so that drawing it is a plain copy; the corners come from their own images.
        backgroundImage = juce::Image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
        backgroundImage.clear (backgroundImage.getBounds(), Palette::wellFill);
        {
            juce::Graphics cacheContext (backgroundImage);
            cacheContext.addTransform (juce::AffineTransform::scale (scale));
            paintBackground (cacheContext, lowHz, highHz);
        }
        frameImage = juce::Image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());

        cornerSize = std::min ((int) std::ceil (6.0f * scale), std::min (width, height) / 2);
        const auto outline = outlineOfBody();
        for (int corner = 0; corner < 4; ++corner)
        {
            auto& base = cornerBases[(size_t) corner];
            base = juce::Image (juce::Image::ARGB, cornerSize, cornerSize, true, juce::SoftwareImageType());
            juce::Graphics cornerGraphics (base);
            const auto offset = offsetOf (corner);
            cornerGraphics.reduceClipRegion (outline, juce::AffineTransform::scale (scale).followedBy (offset));
            cornerGraphics.drawImageTransformed (backgroundImage, offset);
        }

        // What the parent shows under each corner, in the same device pixels.
        for (int corner = 0; corner < 4; ++corner)
        {
            auto& under = cornerBackdrops[(size_t) corner];
            under = {};
            if (backdrop == nullptr)
                continue;
            under = juce::Image (juce::Image::RGB, cornerSize, cornerSize, true, juce::SoftwareImageType());
            juce::Graphics underGraphics (under);
            underGraphics.addTransform (juce::AffineTransform::scale (scale).followedBy (offsetOf (corner)));
            backdrop (underGraphics);
        }

        // Nothing else reaches the border's straight parts, so it can lie in the background.
        if (showsCurves)
        {
            juce::Graphics cacheContext (backgroundImage);
            cacheContext.addTransform (juce::AffineTransform::scale (scale));
            paintBorder (cacheContext);
        }

        // The background with the output area's gradient over the whole plot, from which the
        // area under the output curve is taken.
        areaImage = backgroundImage.createCopy();
        if (showsCurves)
        {
            juce::Graphics areaContext (areaImage);
            areaContext.addTransform (juce::AffineTransform::scale (scale));
            areaContext.setGradientFill ({ Palette::accent.withAlpha ((juce::uint8) 0x42), plotLeft, plotTop,
                                           Palette::accent.withAlpha ((juce::uint8) 0), plotLeft, plotTop + ph,
                                           false });
            areaContext.fillRect (juce::Rectangle<float> { plotLeft, plotTop, pw, ph });
        }

        responseLayer = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        layerValid = false;
        backgroundKey = key;
    }

    // The response curve, the nodes and the texts lie over the spectra, so they are kept apart
    // and laid over them per frame, only where the layer has pixels.
    if (!layerValid || layerHoverNode != hoverNode || layerDragNode != dragNode)
    {
        responseLayer.clear (responseLayer.getBounds());
        layerRuns.clear();
        if (showsCurves)
        {
            {
                juce::Graphics layerContext (responseLayer);
                layerContext.addTransform (juce::AffineTransform::scale (scale));
                paintResponse (layerContext, lowHz, highHz);
                paintOverlay (layerContext, lowHz, highHz);
            }
            const juce::Image::BitmapData layer (responseLayer, juce::Image::BitmapData::readOnly);
            for (int y = 0; y < layer.height; ++y)
                for (int x = 0; x < layer.width; ++x)
                    if (layer.getPixelColour (x, y).getAlpha() != 0)
                    {
                        if (!layerRuns.empty() && layerRuns.back().y == y && layerRuns.back().right == x - 1)
                            layerRuns.back().right = x;
                        else
                            layerRuns.push_back ({ y, x, x });
                    }
        }

        const auto outline = outlineOfBody();
        for (int corner = 0; corner < 4; ++corner)
        {
            auto& image = cornerImages[(size_t) corner];
            image = cornerBases[(size_t) corner].createCopy();
            juce::Graphics cornerGraphics (image);
            const auto offset = offsetOf (corner);
            {
                juce::Graphics::ScopedSaveState saved (cornerGraphics);
                cornerGraphics.reduceClipRegion (outline, juce::AffineTransform::scale (scale).followedBy (offset));
                cornerGraphics.drawImageTransformed (responseLayer, offset);
            }
            if (showsCurves)
            {
                cornerGraphics.addTransform (juce::AffineTransform::scale (scale).followedBy (offset));
                paintBorder (cornerGraphics);
            }
        }
        // Laid over the backdrop as they would be over the parent's own painting.
        for (int corner = 0; corner < 4; ++corner)
        {
            const auto& under = cornerBackdrops[(size_t) corner];
            if (!under.isValid())
                continue;
            auto opaque = under.createCopy();
            juce::Graphics (opaque).drawImageAt (cornerImages[(size_t) corner], 0, 0);
            cornerImages[(size_t) corner] = opaque;
        }
        layerHoverNode = hoverNode;
        layerDragNode = dragNode;
        layerValid = true;
    }

    copyPixels (backgroundImage, frameImage);
    if (showsCurves)
    {
        juce::Image::BitmapData frame (frameImage, juce::Image::BitmapData::readWrite);
        drawSpectra (frame, scale, pw, ph);

        const juce::Image::BitmapData layer (responseLayer, juce::Image::BitmapData::readOnly);
        for (const auto& run : layerRuns)
        {
            auto* to = reinterpret_cast<juce::PixelRGB*> (frame.getPixelPointer (run.left, run.y));
            const auto* from = reinterpret_cast<const juce::PixelARGB*> (layer.getPixelPointer (run.left, run.y));
            for (auto x = run.left; x <= run.right; ++x)
                (to++)->blend (*from++);
        }
    }

    // In device pixels: the frame without the corners, then the corners.
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / scale));
    const auto width = frameImage.getWidth(), height = frameImage.getHeight(), size = cornerSize;
    juce::RectangleList<int> band ({ size, 0, width - 2 * size, height });
    band.addWithoutMerging ({ 0, size, size, height - 2 * size });
    band.addWithoutMerging ({ width - size, size, size, height - 2 * size });
    {
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (band);
        g.drawImageAt (frameImage, 0, 0);
    }
    const auto origins = cornerOrigins();
    for (int corner = 0; corner < 4; ++corner)
        g.drawImageAt (cornerImages[(size_t) corner], origins[(size_t) corner].x, origins[(size_t) corner].y);
}

void SpaceScope::paintOverlay (juce::Graphics& g, float lowHz, float highHz)
{
    const auto pw = drawnPlotWidth (getWidth()), ph = plotHeight (getHeight());
    const auto right = plotLeft + pw, bottom = plotTop + ph;
    const auto xOf = [pw] (float hz) { return plotLeft + pw * axisPosition (hz); };

    const auto xLow = xOf (lowHz), xHigh = xOf (highHz);
    const auto lowF = std::max (lowHz, 1.0f), highF = std::max (highHz, 1.0f);

    const auto drawNode = [&] (float x, float hz, int node)
    {
        const auto cy = responseY (hz, lowF, highF, ph);
        if (x > plotLeft + 1.0f && x < right - 1.0f)
        {
            guidePath.clear();
            guidePath.startNewSubPath (x, plotTop);
            guidePath.lineTo (x, bottom);
            const float dashes[] = { 2.0f, 3.0f };
            juce::PathStrokeType (1.0f).createDashedStroke (dashPath, guidePath, dashes, 2);
            g.setColour (Palette::nodeGuide);
            g.strokePath (dashPath, juce::PathStrokeType (1.0f));
        }

        const auto cx = std::max (std::min (x, right - nodeInset), nodeMinimumX);
        const auto active = dragNode == node || hoverNode == node;
        const auto haloRadius = active ? 9.0f : 6.5f;
        const juce::Rectangle<float> halo { cx - haloRadius, cy - haloRadius, 2.0f * haloRadius, 2.0f * haloRadius };
        g.setColour (Palette::accent.withAlpha ((juce::uint8) (active ? 0x57 : 0x33)));
        g.fillEllipse (halo);
        g.setColour (Palette::accent);
        g.drawEllipse (halo, 1.3f);

        const auto coreRadius = active ? 3.2f : 2.5f;
        g.setColour (Palette::knobDot);
        g.fillEllipse (cx - coreRadius, cy - coreRadius, 2.0f * coreRadius, 2.0f * coreRadius);
    };
    drawNode (xLow, lowHz, lowCutNode);
    drawNode (xHigh, highHz, highCutNode);

    const auto rightEdge = juce::roundToInt (right);
    g.setFont (TextStyles::scopeReadout.font());
    g.setColour (Palette::accent.withAlpha ((juce::uint8) 0xe6));
    g.drawFittedText ("HP " + cutOffLabel (lowHz) + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  LP ")) +
                          cutOffLabel (highHz),
                      { rightEdge - 252, 6, 180, 12 }, juce::Justification::centredRight, 1);

    // The axis labels in full textMuted: 5.5:1 on the body.
    const auto labelTop = juce::roundToInt (bottom) + 1;
    g.setFont (TextStyles::scopeScale.font());
    g.setColour (Palette::textMuted);
    const std::pair<const char*, int> frequencyLabels[] = { { "20", 32 },
                                                            { "100", juce::roundToInt (xOf (100.0f)) },
                                                            { "1k", juce::roundToInt (xOf (1000.0f)) },
                                                            { "10k", juce::roundToInt (xOf (10000.0f)) },
                                                            { "20k", rightEdge } };
    // Centred under its line, except where that would run into the border: then it ends there.
    const auto lastLabelRight = getWidth() - labelEdgeClearance;
    for (const auto& [text, x] : frequencyLabels)
    {
        const juce::Rectangle<int> box { x - 15, labelTop, 30, 10 };
        if (box.getRight() <= lastLabelRight)
            g.drawFittedText (text, box, juce::Justification::centred, 1);
        else
            g.drawFittedText (text, box.withRightX (lastLabelRight), juce::Justification::centredRight, 1);
    }

    const char* levelTexts[] = { "-12", "-24", "-48", "-60" };
    for (size_t i = 0; i < 4; ++i)
    {
        const auto y = juce::roundToInt (plotTop + ph * (float) levelSteps[i] / 6.0f);
        g.drawFittedText (levelTexts[i], { 3, y - 5, 22, 10 }, juce::Justification::centredRight, 1);
    }

    g.setFont (TextStyles::scopeLegend.font());
    g.setColour (Palette::accent);
    g.drawFittedText ("OUT", { rightEdge - 58, 7, 32, 10 }, juce::Justification::centredRight, 1);
    g.setColour (Palette::meterIn.withAlpha ((juce::uint8) 0xd9));
    g.drawFittedText ("IN", { rightEdge - 24, 7, 24, 10 }, juce::Justification::centredRight, 1);

    g.setFont (TextStyles::scopeTitle.font());
    g.setColour (Palette::textMuted);
    g.drawFittedText ("SPECTRUM & TONE", { 36, 7, 156, 10 }, juce::Justification::centredLeft, 1);
}

void SpaceScope::paint (juce::Graphics& g)
{
    const auto W = getWidth(), H = getHeight();
    if (W < 40 || H < 30)
    {
        if (backdrop != nullptr)
            backdrop (g);
        return;
    }

    const auto lowHz = lowCutHz(), highHz = highCutHz();
    drawPlot (g, lowHz, highHz);
    paintedLowHz = lowHz;
    paintedHighHz = highHz;
}
