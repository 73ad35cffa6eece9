/*
 * Checks the caption knob, the compact knob and the look and feel that draws them, partly by
 * asking components for bounds, texts and slider settings and partly by probing painted pixels.
 * The drawing tests derive from the slider's side where the arcs, dot, face and glows must fall,
 * paint the component once over a plain ground and compare the colours at those points.
 * Translucent layers are expected as blends over whatever lies beneath them. Tests that count
 * gestures add a local recorder to the processor and remove it again before it goes out of scope.
 */
#include "HostListeners.h"
#include "KnobGeometry.h"
#include "MouseEvents.h"
#include "PixelCanvas.h"
#include "engine/PluginProcessor.h"
#include "ui/CompactKnob.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/KnobWithCaption.h"

#include <cmath>

namespace
{
// Serves both as the backdrop of the canvases and as the expected colour where the knob must draw
// nothing, so the two cannot drift apart.
const auto ground = Design::windowBackground;

// Gtest builds a new fixture for each test, so a parameter changed in one test is back at its
// default in the next. Knobs are locals of the test bodies and are therefore gone before the
// processor and the look and feel.
struct ProcessorFixture : ::testing::Test
{
    // Uses the notifying setter so that attached controls follow the change. A listening recorder
    // counts it as well, so clear the counts afterwards.
    void setParameter (const char* id, float plainValue)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    float plainValue (const char* id)
    {
        auto* parameter = processor.apvts.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    QuorvaneSpaceAudioProcessor processor;
    QuorvaneLookAndFeel lookAndFeel;
};

using KnobLayout = ProcessorFixture;

TEST_F (KnobLayout, WorkedExamplesAndSmallComponents)
{
    struct Case
    {
        bool horizontal;
        int knobSize, width, height;
        juce::Rectangle<int> knob, caption;
    };
    // The first case adds up as 54 for the knob, a gap of 8 and 36 for the caption, 98 in all;
    // centred in 220 this starts at 61 and puts the caption at 61 + 54 + 8 = 123. In the second,
    // 14 for the caption, a gap of 4 and 72 for the knob make 90, centred in 110 from y = 10, with
    // the knob at 28.
    const Case cases[] = {
        { true, 54, 220, 54, { 61, 0, 54, 54 }, { 123, 18, 36, 18 } },
        { false, 72, 90, 110, { 9, 28, 72, 72 }, { 9, 10, 72, 14 } },
        // With knob size 0 the vertical knob is never below 36 pixels, and overflows.
        { false, 0, 30, 30, { -3, 6, 36, 36 }, { 0, 0, 30, 14 } },
        { false, 0, 100, 140, { 0, 29, 100, 100 }, { 0, 11, 100, 14 } },
        // A horizontal knob narrower than its caption room.
        { true, 0, 40, 30, { 0, 0, 30, 30 }, { 38, 6, 2, 18 } },
    };

    for (const auto& c : cases)
    {
        KnobWithCaption knob (processor, "wet", "MIX");
        // The size is set first, so whatever the two setters below change shows up only if they
        // lay the knob out again.
        knob.setSize (c.width, c.height);
        knob.setHorizontalLayout (c.horizontal);
        knob.setKnobSize (c.knobSize);
        EXPECT_EQ (knob.getSlider().getBounds(), c.knob) << c.width << "x" << c.height;
        EXPECT_EQ (knob.getCaptionLabel().getBounds(), c.caption) << c.width << "x" << c.height;
        EXPECT_EQ (knob.getCaptionLabel().getJustificationType(),
                   c.horizontal ? juce::Justification::centredLeft : juce::Justification::centred);
    }

    KnobWithCaption empty (processor, "wet", "MIX");
    // Arbitrary bounds as a marker: if they survive the resize, the layout was skipped. One zero
    // side is enough, as the height is 50.
    empty.getSlider().setBounds (1, 2, 3, 4);
    empty.setSize (0, 50);
    EXPECT_EQ (empty.getSlider().getBounds(), juce::Rectangle<int> (1, 2, 3, 4)) << "a zero size lays out nothing";
}

TEST_F (ProcessorFixture, ConstructionSetsUpTheSliderAndCaption)
{
    for (const char* id : { "highcut", "wet", "preDelay" })
    {
        KnobWithCaption knob (processor, id, "CAP");
        auto* parameter = processor.apvts.getParameter (id);
        const auto& slider = knob.getSlider();

        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << id;
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox) << id;
        EXPECT_TRUE (slider.isTextBoxEditable()) << id;
        EXPECT_EQ (slider.getTextBoxWidth(), 0) << id;
        EXPECT_EQ (slider.getTextBoxHeight(), 0) << id;
        const auto rotary = slider.getRotaryParameters();
        EXPECT_FLOAT_EQ (rotary.startAngleRadians, 1.25f * pi) << id;
        EXPECT_FLOAT_EQ (rotary.endAngleRadians, 2.75f * pi) << id;
        EXPECT_TRUE (rotary.stopAtEnd) << id;

        // The framework's defaults for everything else.
        EXPECT_EQ (slider.getMouseDragSensitivity(), 250) << id;
        EXPECT_FALSE (slider.getVelocityBasedMode()) << id;
        EXPECT_TRUE (slider.isScrollWheelEnabled()) << id;

        // Reset to the default in plain units; the range is the parameter's.
        EXPECT_TRUE (slider.isDoubleClickReturnEnabled()) << id;
        // The parameter keeps its default normalised to 0 to 1 while the slider works in plain
        // units, hence the conversion before comparing.
        EXPECT_DOUBLE_EQ (slider.getDoubleClickReturnValue(),
                          (double) parameter->convertFrom0to1 (parameter->getDefaultValue()))
            << id;
        EXPECT_DOUBLE_EQ (slider.getMinimum(), (double) parameter->getNormalisableRange().start) << id;
        EXPECT_DOUBLE_EQ (slider.getMaximum(), (double) parameter->getNormalisableRange().end) << id;

        auto& caption = knob.getCaptionLabel();
        EXPECT_EQ (caption.getText(), "CAP");
        EXPECT_TRUE (caption.isVisible());
        EXPECT_EQ (caption.getParentComponent(), &knob);
        EXPECT_EQ (caption.findColour (juce::Label::textColourId).getARGB(), 0xff98a1aeu);
        // Both start as true so that the checks below fail if the call leaves them unset.
        bool clicks = true, childClicks = true;
        caption.getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks);
        EXPECT_FALSE (childClicks);
    }
}

TEST_F (ProcessorFixture, ReadoutTextsTrimTheHertzDecimals)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    const Case cases[] = { { "highcut", 20000.0f, "20 kHz" },
                           { "highcut", 12500.0f, "12.5 kHz" },
                           { "highcut", 1000.0f, "1 kHz" },
                           { "lowcut", 120.0f, "120 Hz" },
                           { "wet", 0.3f, "30 %" } };
    for (const auto& c : cases)
    {
        KnobWithCaption knob (processor, c.id, "X");
        // The highcut at 20000 and the mix at 0.3 are at their defaults, so those cases check the
        // text made at construction; the highcut at 12500 and 1000 check that a change rewrites
        // it.
        setParameter (c.id, c.value);
        EXPECT_EQ (knob.getSlider().getProperties()["valueText"].toString(), juce::String (c.text)) << c.id;
    }

    // Trailing zeros after a decimal point go, and the point with them if nothing is left behind
    // it, but only in texts with Hz: 100.00 Hz becomes 100 Hz while a bare 1.0 stays. The zero of
    // 250 is no decimal and is kept. A missing space before the unit is put in.
    const std::pair<const char*, const char*> texts[] = {
        { "20.0 kHz", "20 kHz" },
        { "100.00 Hz", "100 Hz" },
        { "0.5Hz", "0.5 Hz" },
        { "250 Hz", "250 Hz" },
        { "1.0", "1.0" },
        { "Hz 1.50", "Hz 1.5" },
        { "", "" },
    };
    for (const auto& [in, out] : texts)
        EXPECT_EQ (KnobWithCaption::trimReadout (in), juce::String (out)) << in;
}

TEST_F (ProcessorFixture, DoubleClickAndAltClickResetThroughOneHostGesture)
{
    HostRecorder host;
    processor.addListener (&host);

    struct Case
    {
        const char* id;
        float away, defaultValue;
        bool altClick;
    };
    const Case cases[] = { { "highcut", 4000.0f, 20000.0f, false },
                           { "wet", 0.8f, 0.3f, true },
                           { "preDelay", 90.0f, 0.0f, false } };

    for (const auto& c : cases)
    {
        KnobWithCaption knob (processor, c.id, "X");
        knob.setBounds (0, 0, 90, 110);
        setParameter (c.id, c.away);
        // Moving the parameter away from its default notified the host too, so the counts start
        // again here and hold the reset alone.
        host.changes = host.begins = host.ends = 0;

        juce::Component& slider = knob.getSlider();
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        if (c.altClick)
        {
            const auto alt =
                juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
            // Press and release together must make one gesture: a second one from an ordinary drag
            // around the reset would show in the counts.
            slider.mouseDown (mouseEventAt (slider, centre, alt, 1));
            slider.mouseUp (mouseEventAt (slider, centre, juce::ModifierKeys::altModifier, 1));
        }
        else
        {
            // Sent on its own with no press before it, so the gesture that is counted comes from
            // the reset itself.
            slider.mouseDoubleClick (mouseEventAt (slider, centre, juce::ModifierKeys::leftButtonModifier, 2));
        }

        EXPECT_NEAR (plainValue (c.id), c.defaultValue, 1.0e-3f) << c.id;
        EXPECT_EQ (host.begins, 1) << c.id;
        EXPECT_EQ (host.ends, 1) << c.id;
        EXPECT_GE (host.changes, 1) << c.id;
    }

    // The processor outlives this local recorder, so it must not keep a pointer to it.
    processor.removeListener (&host);
}

TEST_F (ProcessorFixture, UnknownParameterLeavesTheSliderUnbound)
{
    // Taken before the knob exists, so the last check also covers its construction.
    const auto before = processor.getParameters()[0]->getValue();
    KnobWithCaption knob (processor, "noSuchParameter", "X");
    EXPECT_EQ (knob.getParameter(), nullptr);
    EXPECT_FALSE (knob.getSlider().getProperties().contains ("valueText"));
    // 0 to 10 is the range a slider has by default, which shows that no parameter's range was
    // applied.
    EXPECT_DOUBLE_EQ (knob.getSlider().getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (knob.getSlider().getMaximum(), 10.0);
    EXPECT_FALSE (knob.getSlider().isDoubleClickReturnEnabled()) << "no default to return to";

    // 7 lies within the default range, so the slider really moves, and still no parameter may
    // follow it.
    knob.getSlider().setValue (7.0);
    EXPECT_FALSE (knob.getSlider().getProperties().contains ("valueText"));
    for (auto* parameter : processor.getParameters())
        EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (20);
    EXPECT_EQ (processor.getParameters()[0]->getValue(), before);
}

TEST_F (ProcessorFixture, FactoryReplacesTheKnobInItsSlot)
{
    juce::Component parent;
    std::unique_ptr<KnobWithCaption> slot;
    auto& first = KnobWithCaption::create (slot, parent, processor, "drive", "DRIVE");
    EXPECT_EQ (&first, slot.get());
    EXPECT_EQ (parent.getNumChildComponents(), 1);

    // The slot owns the knob and the parent only shows it. `first` must not be used after this
    // call; a child count still at one shows that the earlier knob has left the parent.
    KnobWithCaption::create (slot, parent, processor, "damp", "DAMP");
    ASSERT_EQ (parent.getNumChildComponents(), 1);
    EXPECT_EQ (parent.getChildComponent (0), slot.get());
    EXPECT_TRUE (slot->isVisible());
    EXPECT_EQ (slot->getParameter(), processor.apvts.getParameter ("damp"));
    EXPECT_EQ (slot->getCaptionLabel().getText(), "DAMP");
}

// Paints a knob component at a scale and keeps the slider's offset for probing.
struct PaintedKnob
{
    // Paints once, here, so the value, bounds and look and feel must be set beforehand; later
    // changes to the component do not reach the canvas. The offset moves the geometry, which
    // assumes a slider at the origin, to the slider's place: (9, 28) for a 72 px knob in a 90 x
    // 110 component.
    PaintedKnob (juce::Component& component, juce::Slider& slider, float scale) :
        canvas (component.getWidth(), component.getHeight(), scale, ground),
        offset (slider.getBoundsInParent().getPosition().toFloat()), geometry ((float) slider.getWidth())
    {
        // The position is an offset on the canvas only for a direct child. When the slider is
        // itself the painted component it starts at the canvas origin.
        if (slider.getParentComponent() != &component)
            offset = {};
        canvas.paint (component);
    }

    // The angle runs clockwise from the top and the radius from the knob's centre, both in
    // unscaled pixels, so the same probe serves each scale.
    juce::Colour at (float angle, float radius) const
    {
        const auto p = geometry.at (angle, radius) + offset;
        return canvas.at (p.x, p.y);
    }

    // For points given in the slider's own coordinates, such as those on the face.
    juce::Colour atPoint (juce::Point<float> p) const { return canvas.at (p.x + offset.x, p.y + offset.y); }

    PixelCanvas canvas;
    juce::Point<float> offset;
    KnobGeometry geometry;
};

// Both ends of a value arc from `ref` to `v`, probed along the arc radius a few pixels from each:
// at the reference angle the value stroke's round cap (t / 2) and then its glow's (1.15 t) give
// way to `beyondRef` (the track, or nothing before the start angle); at the value angle the arc
// reaches the pointer dot's glow (1.9 dot radii) and only the track lies past it.
void expectValueArcEnds (const PaintedKnob& painted, float ref, float v, juce::Colour beyondRef, const char* what)
{
    const auto& k = painted.geometry;
    // Makes positive distances point from the reference into the arc whichever side the value lies
    // on, so one table of probes serves both directions.
    const float towardsValue = v > ref ? 1.0f : -1.0f;
    // Turns a distance along the arc into an angle: pixels divided by the radius are radians.
    const auto along = [&] (float angle, float pixels) { return angle + towardsValue * pixels / k.arcRadius; };
    const auto glow = Design::accent.withAlpha ((juce::uint8) 0x2e);
    // For a 72 px knob t is 4, as 0.115 x 35 = 4.025 meets its upper limit. Behind the reference
    // the stroke's cap then ends at 2 px and the glow's at 4.6, and the probes sit at 3.2 and 6.1.
    // The factor 1.368 is 1.9 dot radii of 0.72 t each, about 5.5 px, and the extra 1.5 px keeps
    // clear of the soft edge.
    const struct
    {
        float angle;
        juce::Colour expected;
        const char* where;
    } probes[] = {
        { along (ref, 0.5f), Design::accent, "just after the reference" },
        { along (ref, -0.5f), Design::accent, "in the cap before the reference" },
        { along (ref, -0.55f * k.t - 1.0f), composite (beyondRef, glow), "past the cap, in the glow's" },
        { along (ref, -1.15f * k.t - 1.5f), beyondRef, "past both caps" },
        { along (v, -1.368f * k.t - 1.5f), Design::accent, "just before the dot at the value" },
        { along (v, 1.368f * k.t + 1.5f), Design::knobTrack, "just past the dot at the value" },
    };
    for (const auto& p : probes)
        EXPECT_TRUE (colourNear (painted.at (p.angle, k.arcRadius), p.expected))
            << what << ", " << p.where << ", scale " << painted.canvas.scale;
}

TEST_F (ProcessorFixture, KnobFaceArcsAndPointerSitWhereTheGeometryPutsThem)
{
    for (float scale : { 1.0f, 2.0f })
    {
        KnobWithCaption knob (processor, "wet", "MIX");
        knob.setLookAndFeel (&lookAndFeel);
        knob.setBounds (0, 0, 90, 110);
        knob.setKnobSize (72);
        setParameter ("wet", 0.3f);

        PaintedKnob painted (knob, knob.getSlider(), scale);
        const auto& k = painted.geometry;
        // 0.3 of the 1.5 pi sweep after the start at 1.25 pi gives 1.7 pi, to the left of the top
        // at 2 pi.
        const float v = startAngle + 0.3f * (endAngle - startAngle);
        // Midway between the value stroke's edge (t / 2) and the glow's (2.3 t / 2).
        const float glowRadius = k.arcRadius + 0.825f * k.t;
        const auto glow = composite (ground, Design::accent.withAlpha ((juce::uint8) 0x2e));

        // Value arc from the start angle to v: the opaque accent on the arc, its glow just outside.
        const float inside = 0.5f * (startAngle + v);
        // The middle of the arc, at 1.475 pi, is far from the round caps and the dot's glow at its
        // ends.
        EXPECT_TRUE (colourNear (painted.at (inside, k.arcRadius), Design::accent)) << scale;
        EXPECT_TRUE (colourNear (painted.at (inside, glowRadius), glow)) << scale;

        // Past the value only the track, with nothing outside it.
        const float beyond = 0.5f * (v + endAngle);
        EXPECT_TRUE (colourNear (painted.at (beyond, k.arcRadius), Design::knobTrack)) << scale;
        EXPECT_TRUE (colourNear (painted.at (beyond, glowRadius), ground)) << scale;

        // Pointer dot core at angle v on the arc radius.
        EXPECT_TRUE (colourNear (painted.at (v, k.arcRadius), Design::knobDot)) << scale;
        expectValueArcEnds (painted, startAngle, v, ground, "one-sided range");

        // Face gradient, below the value text.
        const float faceY = k.cy + 0.6f * k.bodyRadius;
        // The gradient spans the face from its top edge to its bottom edge, so this point lies 0.8
        // of the way down. Half a device pixel is added because a pixel takes the colour at its
        // centre: 0.5 at scale 1 and 0.25 at scale 2.
        const auto face = lerpColour (Design::knobFaceTop, Design::deepFill,
                                      (faceY + 0.5f / scale - (k.cy - k.bodyRadius)) / (2.0f * k.bodyRadius));
        EXPECT_TRUE (colourNear (painted.atPoint ({ k.cx + 0.25f, faceY }), face)) << scale;

        // These probes need the finer pixels: one sits 0.75 px inside the edge of the face, the
        // other 3.3 px from the dot's centre, only 0.42 px past its core of 2.88.
        if (scale == 2.0f)
        {
            // Rim ring not hovered, and the dot glow just outside the core, over the value arc glow's cap.
            EXPECT_TRUE (colourNear (painted.at (pi, k.bodyRadius - 0.75f), Design::knobRim));
            // At 3.3 px the probe is past the value stroke's edge at 2 px but still within its
            // glow, which ends at 4.6, so the dot's glow blends over that glow and not over the
            // bare ground.
            const auto dotGlow = composite (glow, Design::accent.withAlpha ((juce::uint8) 0x59));
            EXPECT_TRUE (colourNear (painted.at (v, k.arcRadius + 3.3f), dotGlow));
            saveToGallery (painted.canvas.image, "knob-mix@2x");
        }

        // The value text is drawn in textPrimary inside the body.
        int brightest = 0;
        // Looks for the greenest pixel in half-pixel steps over the middle 12 px of the face,
        // staying 3 px off its left and right edges to miss the rim.
        for (float y = k.cy - 6.0f; y < k.cy + 6.0f; y += 0.5f)
            for (float x = k.cx - k.bodyRadius + 3.0f; x < k.cx + k.bodyRadius - 3.0f; x += 0.5f)
                brightest = std::max (brightest, (int) painted.atPoint ({ x, y }).getGreen());
        // Thin antialiased strokes may not reach the full text colour, least of all at scale 1, so
        // the lower bound is looser there. The upper bound shows that nothing brighter than the
        // text is drawn.
        EXPECT_GT (brightest, scale == 1.0f ? 0xb0 : 0xd8) << scale;
        EXPECT_LE (brightest, Design::textPrimary.getGreen()) << scale;

        knob.setLookAndFeel (nullptr);
    }
}

TEST (KnobDrawing, ReferencePointTinyKnobsAndDisabledColours)
{
    QuorvaneLookAndFeel lookAndFeel;
    // A bare slider with the knob's angles and no parameter behind it, so a range such as -1 to 1
    // can be drawn as well. It refers to the look and feel above, which must outlive it.
    auto makeSlider = [&] (double minimum, double maximum, double value, int side)
    {
        auto slider =
            std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider->setLookAndFeel (&lookAndFeel);
        slider->setRotaryParameters (startAngle, endAngle, true);
        slider->setRange (minimum, maximum);
        slider->setValue (value, juce::dontSendNotification);
        slider->setSize (side, side);
        return slider;
    };
    const KnobGeometry k (72.0f);
    const auto glow = composite (ground, Design::accent.withAlpha ((juce::uint8) 0x2e));
    const float glowRadius = k.arcRadius + 0.825f * k.t;
    // Both lie 0.2 pi from the top. The values -0.5 and 0.5 put the dot at 1.625 pi and 2.375 pi,
    // so each probe falls between the top and the dot on its side.
    const float leftOfTop = 1.8f * pi, rightOfTop = 2.2f * pi;

    for (float scale : { 1.0f, 2.0f })
    {
        // A symmetric range grows its arc from the top centre, towards the value's side.
        for (double value : { -0.5, 0.5 })
        {
            auto slider = makeSlider (-1.0, 1.0, value, 72);
            PaintedKnob painted (*slider, *slider, scale);
            const float lit = value < 0 ? leftOfTop : rightOfTop, dark = value < 0 ? rightOfTop : leftOfTop;
            EXPECT_TRUE (colourNear (painted.at (lit, k.arcRadius), Design::accent)) << value;
            EXPECT_TRUE (colourNear (painted.at (dark, k.arcRadius), Design::knobTrack)) << value;
            EXPECT_TRUE (colourNear (painted.at (dark, glowRadius), ground)) << value;
            // The reference is now the top, so the track goes on behind it, unlike at the start
            // angle, where the bare ground follows.
            expectValueArcEnds (painted, 2.0f * pi, startAngle + (float) (value + 1.0) / 2.0f * (endAngle - startAngle),
                                Design::knobTrack, "symmetric range");
            slider->setLookAndFeel (nullptr);
        }

        // At the minimum of a one-sided range: no value arc, the dot at the start angle.
        {
            auto slider = makeSlider (0.0, 1.0, 0.0, 72);
            PaintedKnob painted (*slider, *slider, scale);
            EXPECT_TRUE (colourNear (painted.at (1.6f * pi, k.arcRadius), Design::knobTrack));
            EXPECT_TRUE (colourNear (painted.at (1.6f * pi, glowRadius), ground));
            EXPECT_TRUE (colourNear (painted.at (startAngle, k.arcRadius), Design::knobDot));
            slider->setLookAndFeel (nullptr);
        }

        // Disabled: the value stroke at 0.28 of the accent's alpha over fixed-alpha glows, muted text.
        {
            auto slider = makeSlider (0.0, 1.0, 0.5, 72);
            // There is no knob component here to fill the property, so the test supplies the
            // readout itself.
            slider->getProperties().set ("valueText", "50 %");
            slider->setEnabled (false);
            PaintedKnob painted (*slider, *slider, scale);
            // 0.28 of the full alpha of 255 is 71.4, cut to 71.
            const auto dimmed = Design::accent.withAlpha ((juce::uint8) 71);
            const float inside = 1.5f * pi;
            // From the bottom up: the track, the glow, then the dimmed stroke. An enabled stroke
            // is opaque and hides the two below it; this one lets them through.
            EXPECT_TRUE (colourNear (
                painted.at (inside, k.arcRadius),
                composite (composite (Design::knobTrack, Design::accent.withAlpha ((juce::uint8) 0x2e)), dimmed)));
            EXPECT_TRUE (colourNear (painted.at (inside, glowRadius), glow));
            int brightest = 0;
            for (float y = k.cy - 6.0f; y < k.cy + 6.0f; y += 0.5f)
                for (float x = k.cx - 15.0f; x < k.cx + 15.0f; x += 0.5f)
                    brightest = std::max (brightest, (int) painted.atPoint ({ x, y }).getGreen());
            // The window around the muted green tells the disabled text from the primary text
            // colour, with room below for antialiasing.
            EXPECT_GT (brightest, Design::textMuted.getGreen() - 40);
            EXPECT_LE (brightest, Design::textMuted.getGreen() + 2);
            slider->setLookAndFeel (nullptr);
        }
    }

    // Below 5 x 5 nothing is drawn; a body radius under 14 shows no text.
    {
        auto slider = makeSlider (0.0, 1.0, 0.5, 4);
        // Only the width is under the limit; the height of 40 shows that one short side is enough
        // to stop the drawing.
        slider->setSize (4, 40);
        PixelCanvas canvas (4, 40, 1.0f, ground);
        canvas.paint (*slider);
        EXPECT_TRUE (canvas.untouched());
        slider->setLookAndFeel (nullptr);
    }
    {
        auto slider = makeSlider (0.0, 1.0, 0.0, 30);
        slider->getProperties().set ("valueText", "888");
        // With side 30 the outer radius is 14, so the knob is not yet compact: t is raised to 2.6,
        // the arc lies at 8.86, and the face, which would be 6.52, is held at 8. That is still
        // below the 14 that text needs.
        const KnobGeometry small (30.0f);
        ASSERT_LT (small.bodyRadius, 14.0f);
        PaintedKnob painted (*slider, *slider, 2.0f);
        int brightest = 0;
        for (float y = small.cy - 4.0f; y < small.cy + 4.0f; y += 0.5f)
            for (float x = small.cx - 4.0f; x < small.cx + 4.0f; x += 0.5f)
                brightest = std::max (brightest, (int) painted.atPoint ({ x, y }).getGreen());
        // Only the dark face may show here. The value is at the minimum, so the dot stays on the
        // arc, outside the 4 px probed around the centre.
        EXPECT_LT (brightest, 0x30);
        slider->setLookAndFeel (nullptr);
    }
}
} // namespace

namespace
{
TEST (KnobDrawing, ValueTextFromThePropertyElseTheSlidersOwnText)
{
    QuorvaneLookAndFeel lookAndFeel;
    const KnobGeometry k (72.0f);
    struct Case
    {
        const char* what;
        bool setProperty;
        const char* property;
        bool inked;
    };
    const Case cases[] = { { "no property: the slider's own text", false, "", true },
                           { "an empty property: no text", true, "", false },
                           { "the property's text", true, "42", true } };
    for (const auto& c : cases)
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setRotaryParameters (startAngle, endAngle, true);
        slider.setRange (0.0, 10.0, 1.0);
        slider.setValue (7.0, juce::dontSendNotification);
        slider.setSize (72, 72);
        if (c.setProperty)
            slider.getProperties().set ("valueText", c.property);

        PixelCanvas canvas (72, 72, 2.0f, ground);
        canvas.paint (slider);
        int brightest = 0;
        for (float y = k.cy - 6.0f; y < k.cy + 6.0f; y += 0.5f)
            for (float x = k.cx - 15.0f; x < k.cx + 15.0f; x += 0.5f)
                brightest = std::max (brightest, (int) canvas.at (x, y).getGreen());
        // The brightness tells that some text was drawn, not which. The probed area reaches about
        // 16 px from the centre and the arc lies at 27.9, so neither the arc nor the dot can be
        // mistaken for text.
        EXPECT_EQ (brightest > 0xc0, c.inked) << c.what << ": " << brightest;
        slider.setLookAndFeel (nullptr);
    }
}
} // namespace

namespace
{
// The compact knob: a rotary as high as its strip on the left, 5 px on its caption over its value.
TEST_F (ProcessorFixture, CompactKnobPutsItsCaptionAndValueBesideTheRotary)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> knob, caption, value;
    };
    // In the first case the texts start at 22 + 5 = 27 and share the remaining 86 - 27 = 59 px of
    // width, each with half the height of 22. In the last, the rotary is centred at (22 - 10) / 2
    // = 6, and the texts are held at the right edge of 10 instead of starting beyond it at 15.
    const Case cases[] = {
        { 86, 22, { 0, 0, 22, 22 }, { 27, 0, 59, 11 }, { 27, 11, 59, 11 } },
        { 60, 30, { 0, 0, 30, 30 }, { 35, 0, 25, 15 }, { 35, 15, 25, 15 } },
        // Narrower than high: the rotary takes the width, and the texts nothing.
        { 10, 22, { 0, 6, 10, 10 }, { 10, 0, 0, 11 }, { 10, 11, 0, 11 } },
    };
    for (const auto& c : cases)
    {
        CompactKnob knob (processor.apvts, "wow", "WOW");
        knob.setSize (c.width, c.height);
        EXPECT_EQ (knob.getSlider().getBounds(), c.knob) << c.width << "x" << c.height;
        EXPECT_EQ (knob.getCaptionLabel().getBounds(), c.caption) << c.width << "x" << c.height;
        EXPECT_EQ (knob.getValueLabel().getBounds(), c.value) << c.width << "x" << c.height;
    }

    // The value beside it follows the parameter, in the parameter's text.
    CompactKnob knob (processor.apvts, "flutter", "FLUTTER");
    EXPECT_EQ (knob.getValueLabel().getText(), "0 %");
    // Changed after the knob was built, so the label must follow the parameter and not just read
    // it once.
    setParameter ("flutter", 0.35f);
    EXPECT_EQ (knob.getValueLabel().getText(), "35 %");
    EXPECT_EQ (knob.getCaptionLabel().getText(), "FLUTTER");
    EXPECT_FALSE (knob.getValueLabel().isAccessible()) << "the slider speaks the value";
}

// A 22 px compact knob from the design's numbers: outer radius 10, strokes 0.18 of it (1.8 px),
// the arc 1.4 strokes and 1.5 px in (5.98), the face 0.9 strokes inside the arc (4.36). At 50 %
// the value runs from the start angle to the top.
TEST_F (ProcessorFixture, CompactKnobDrawsItsArcDotAndFaceInsideTwentyTwoPixels)
{
    CompactKnob knob (processor.apvts, "wow", "WOW");
    knob.setLookAndFeel (&lookAndFeel);
    knob.setSize (86, 22);
    setParameter ("wow", 0.5f);

    // Comes after the value and size are set, since this line does the painting.
    PaintedKnob painted (knob, knob.getSlider(), 2.0f);
    const auto& k = painted.geometry;
    // Asserted, not just expected, because the probes below take their positions from these
    // numbers and would mean nothing without them.
    ASSERT_FLOAT_EQ (k.t, 1.8f);
    ASSERT_NEAR (k.arcRadius, 5.98f, 1.0e-4f);
    ASSERT_NEAR (k.bodyRadius, 4.36f, 1.0e-4f);

    // Half of the sweep puts the dot at 1.25 pi + 0.75 pi = 2 pi, the top; the two probes lie
    // halfway to either end, at 1.625 pi and 2.375 pi.
    const float v = 2.0f * pi, inside = 0.5f * (startAngle + v), beyond = 0.5f * (v + endAngle);
    EXPECT_TRUE (colourNear (painted.at (inside, k.arcRadius), Design::accent)) << "the value arc";
    EXPECT_TRUE (colourNear (painted.at (beyond, k.arcRadius), Design::knobTrack)) << "the track past it";
    // 9 px is still inside the outer radius of 10 but about 3 px outside the arc's centre line.
    EXPECT_TRUE (colourNear (painted.at (beyond, 9.0f), ground)) << "nothing outside the track";
    EXPECT_TRUE (colourNear (painted.at (v, k.arcRadius), Design::knobDot)) << "the pointer";
    // The centre is halfway down the gradient, and the 0.25 is half a device pixel at scale 2.
    const auto face =
        lerpColour (Design::knobFaceTop, Design::deepFill, (k.bodyRadius + 0.25f) / (2.0f * k.bodyRadius));
    EXPECT_TRUE (colourNear (painted.atPoint ({ k.cx, k.cy }), face)) << "the face, with no text on it";

    // The caption in the knobs' caption colour, the value in the readout's.
    const auto brightestGreen = [&] (juce::Rectangle<int> area)
    {
        int brightest = 0;
        for (float y = (float) area.getY(); y < (float) area.getBottom(); y += 0.5f)
            for (float x = (float) area.getX(); x < (float) area.getRight(); x += 0.5f)
                brightest = std::max (brightest, (int) painted.canvas.at (x, y).getGreen());
        return brightest;
    };
    EXPECT_NEAR (brightestGreen (knob.getCaptionLabel().getBounds()), Design::knobCaptionText.getGreen(), 4);
    EXPECT_NEAR (brightestGreen (knob.getValueLabel().getBounds()), Design::textPrimary.getGreen(), 12);
    saveToGallery (painted.canvas.image, "knob-compact@2x");
    knob.setLookAndFeel (nullptr);
}

// Keys, the exact-value field and the help are the big knob's, the field over the texts.
TEST_F (ProcessorFixture, CompactKnobTakesKeysAndExactValuesAsOneGestureEach)
{
    CompactKnob knob (processor.apvts, "wow", "WOW");
    knob.setSize (86, 22);
    HostRecorder host;
    processor.addListener (&host);

    // A page step is a tenth of the range, so the value goes from 0 to 0.1, which the field shows
    // further down as 10 %.
    EXPECT_TRUE (knob.getSlider().keyPressed (juce::KeyPress (juce::KeyPress::pageUpKey)));
    EXPECT_NEAR (plainValue ("wow"), 0.1f, 1.0e-4f);
    EXPECT_TRUE (host.oneGesture());

    // Cleared before the field opens, so the single gesture counted below also proves that opening
    // it made none.
    host.clear();
    knob.showValueEditor();
    ASSERT_TRUE (knob.isValueEditorOpen());
    // The field covers both texts: it starts at their left edge, 27, with their width of 59, and
    // its 18 px of height are centred in 22, which leaves 2 above.
    EXPECT_EQ (knob.getValueEditor().getBounds(), juce::Rectangle<int> (27, 2, 59, 18));
    EXPECT_EQ (knob.getValueEditor().getText(), "10 %");
    // Goes straight to the conversion while the field is still open, so typing and Return play no
    // part here. As with the big knob, 42 is read as a percentage.
    EXPECT_TRUE (knob.setValueFromText ("42"));
    EXPECT_NEAR (plainValue ("wow"), 0.42f, 1.0e-4f);
    EXPECT_TRUE (host.oneGesture());

    knob.setHelp ("Wow", "WOW: a slow waver");
    EXPECT_EQ (knob.getSlider().getTitle(), "Wow");
    EXPECT_EQ (knob.getSlider().getTooltip(), "WOW: a slow waver");
    // The recorder was declared after the knob and so is destroyed before it; it has to leave the
    // processor first.
    processor.removeListener (&host);
}
} // namespace
