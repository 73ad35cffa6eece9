#pragma once

#include "engine/PluginProcessor.h"
#include "scope/CurveRaster.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <limits>

// The live spectrum of the processor's input and output feeds, with the low-cut and high-cut
// filters drawn as a response curve whose two nodes the user can drag.
class SpaceScope : public juce::Component, public juce::Timer
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numDisplayPoints = 256;
    static constexpr int tickIntervalMs = 33;
    static constexpr float peakHoldFall = 0.97f;

    using History = std::array<float, fftSize>;
    using Spectrum = std::array<float, numDisplayPoints>;

    // Filter node codes of hitTestFilterNode, the hover state and the drag state.
    enum Node
    {
        noNode = 0,
        lowCutNode = 1,
        highCutNode = 2
    };

    explicit SpaceScope (QuorvaneSpaceAudioProcessor&);
    ~SpaceScope() override;

    // One analysis step: drains the feeds, renews both spectra, peak holds and meter levels.
    void timerCallback() override;

    // Display values 0..1 of one history at the current scope sample rate.
    void updateSpectrum (History& history, Spectrum& out);

    // Which node lies within reach of p horizontally, in the mouse's geometry.
    int hitTestFilterNode (juce::Point<float> p) const;

    void paint (juce::Graphics&) override;

    // What lies under the scope in its parent, painted in the scope's coordinates. With one the
    // scope is opaque: its rounded corners carry what is under them, so a repaint of the scope
    // never repaints its parent. Without one the corners are left transparent.
    void setBackdrop (std::function<void (juce::Graphics&)> painter);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    // The largest display value of each spectrum, 0..1: its loudest bin (the level meters measure
    // the samples themselves).
    float getInputMeterLevel() const noexcept { return inputMeterLevel; }
    float getOutputMeterLevel() const noexcept { return outputMeterLevel; }

    const Spectrum& getInputSpectrum() const noexcept { return inputSpectrum; }
    const Spectrum& getOutputSpectrum() const noexcept { return outputSpectrum; }
    const Spectrum& getInputPeakHold() const noexcept { return inputPeakHold; }
    const Spectrum& getOutputPeakHold() const noexcept { return outputPeakHold; }
    const History& getInputHistory() const noexcept { return inputHistory; }
    const History& getOutputHistory() const noexcept { return outputHistory; }
    double getScopeSampleRate() const noexcept { return scopeSampleRate; }
    int getDragNode() const noexcept { return dragNode; }
    // Whether the last tick found anything to show that the picture does not show yet.
    bool lastTickRepainted() const noexcept { return repaintedOnLastTick; }
    int getHoverNode() const noexcept { return hoverNode; }

    // A cut-off as the readout writes it: "632 Hz", "4.2 kHz", "15.36 kHz", "20 kHz".
    static juce::String cutOffLabel (float hz);

    // The inclusive FFT bin range that display point i reads at a sample rate.
    struct BinRange
    {
        int low, high;
    };
    static BinRange binRangeOf (int displayPoint, float sampleRate) noexcept;

    // Ticks without new samples after which a feed's picture starts to fade (about half a second).
    static constexpr int stallTicks = 15;
    // A falling peak hold below this (a hundredth of a pixel at any plot height) counts as 0.
    static constexpr float peakHoldFloor = 1.0e-4f;

private:
    struct FeedState
    {
        int ticksWithoutSamples = 0;
        int fadeSteps = 0;
    };

    void setSampleRate (double newRate);
    void takeSamples (ScopeFifo& feed, History& history, FeedState& state);
    juce::RangedAudioParameter* parameterOf (int node) const noexcept;
    float lowCutHz() const noexcept;
    float highCutHz() const noexcept;
    float mouseWidth() const noexcept;
    float nodePosition (float hz, float width) const noexcept;
    void endDragGesture();
    void paintBackground (juce::Graphics&, float lowHz, float highHz) const;
    void paintResponse (juce::Graphics&, float lowHz, float highHz) const;
    void drawSpectra (juce::Image::BitmapData& frame, float scale, float pw, float ph);
    void drawPlot (juce::Graphics&, float lowHz, float highHz);
    void paintBorder (juce::Graphics&) const;
    std::array<juce::Point<int>, 4> cornerOrigins() const noexcept;
    void paintOverlay (juce::Graphics&, float lowHz, float highHz);

    QuorvaneSpaceAudioProcessor& processor;
    double scopeSampleRate = 48000.0;
    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true };
    std::array<float, 2 * fftSize> fftData {};
    std::array<float, fftSize> fifoReadBuffer {};
    History inputHistory {};
    History outputHistory {};
    Spectrum inputSpectrum {};
    Spectrum outputSpectrum {};
    Spectrum inputPeakHold {};
    Spectrum outputPeakHold {};
    float inputMeterLevel = 0.0f;
    float outputMeterLevel = 0.0f;
    int dragNode = noNode;
    int hoverNode = noNode;

    std::array<BinRange, numDisplayPoints> binRanges {};
    FeedState inputFeedState, outputFeedState;

    std::atomic<float>* lowCutValue = nullptr;
    std::atomic<float>* highCutValue = nullptr;
    juce::RangedAudioParameter* lowCutParameter = nullptr;
    juce::RangedAudioParameter* highCutParameter = nullptr;

    bool pictureChanged = false, repaintedOnLastTick = false;
    float paintedLowHz = std::numeric_limits<float>::quiet_NaN();
    float paintedHighHz = std::numeric_limits<float>::quiet_NaN();

    // The body, grid, pass band and response curve change only with the size, the scale and the cut-offs.
    struct BackgroundKey
    {
        int width = 0, height = 0;
        float scale = 0.0f, lowHz = 0.0f, highHz = 0.0f;
        bool operator== (const BackgroundKey& o) const noexcept
        {
            return width == o.width && height == o.height && scale == o.scale && lowHz == o.lowHz && highHz == o.highHz;
        }
    };
    BackgroundKey backgroundKey;
    juce::Image backgroundImage, responseLayer;
    // The layer over the spectra also holds the nodes and the texts, so it follows the hovered
    // and dragged nodes too.
    int layerHoverNode = noNode, layerDragNode = noNode;
    bool layerValid = false;
    // The runs of columns, row by row, where the response layer has pixels.
    struct LayerRun
    {
        int y = 0, left = 0, right = 0;
    };
    std::vector<LayerRun> layerRuns;

    // Every paint copies the background into the frame, draws the spectra into it and shows it
    // with one image draw: no stroke outlines or edge tables for the moving curves.
    juce::Image frameImage, areaImage;
    // The four rounded corners, square and in device pixels: the body clipped by its outline,
    // and the same with the layer and the border laid over it.
    int cornerSize = 0;
    std::array<juce::Image, 4> cornerBases, cornerImages, cornerBackdrops;
    std::function<void (juce::Graphics&)> backdrop;
    CurveRaster outputRaster, outputPeakRaster, inputRaster, inputPeakRaster;
    CurveStrokes strokes;

    // Reused by every paint, so drawing does not rebuild their storage.
    juce::Path guidePath, dashPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpaceScope)
};
