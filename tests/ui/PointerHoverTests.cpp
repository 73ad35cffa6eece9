/*
 * Puts real widgets in a desktop window, sends pointer events through its peer and checks how the
 * widgets react. Stage holds the window and moves the pointer. A test moves the pointer first,
 * asserts that the framework sees the hover or press it relies on, then paints the widget into a
 * PixelCanvas and compares chosen pixels with colours composited by hand. The order matters, since
 * an image shows the state at the moment of painting. The last test reads no pixels and counts the
 * window's own paints instead.
 */
#include "KnobGeometry.h"
#include "PixelCanvas.h"
#include "engine/PluginProcessor.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/JuceCompat.h"
#include "ui/KnobWithCaption.h"
#include "ui/ToggleWidgets.h"

// Hover as the platform reports it: a real top-level window on the (virtual) display, and pointer
// events delivered through its peer, so the framework's mouse source knows what lies under the
// pointer. Widgets are then painted into images and probed.
namespace
{
// Both the stage and the canvases are filled with this, so a half-covered edge pixel blends with a
// known colour.
const auto ground = Design::windowBackground;

// A window around one widget, which it does not own. The tests declare the widget before the
// stage, so the stage is destroyed first.
struct Stage : juce::Component
{
    explicit Stage (juce::Component& widget, juce::Rectangle<int> widgetBounds)
    {
        setLookAndFeel (&lookAndFeel);
        // The margin is added at the right and bottom too: a widget at 12, 12 of 90 x 110 gives a
        // window of 114 x 134.
        setBounds (40, 40, widgetBounds.getRight() + margin, widgetBounds.getBottom() + margin);
        addAndMakeVisible (widget);
        widget.setBounds (widgetBounds);
        // This creates the peer that pointerTo sends its events through.
        addToDesktop (0);
        setVisible (true);
    }

    ~Stage() override
    {
        // The look-and-feel is a member, so it dies before the Component base does. It has to be
        // detached here, while it still exists.
        removeFromDesktop();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override { g.fillAll (ground); }

    // Moves the pointer to a point of this window, with the given buttons held.
    void pointerTo (juce::Point<float> position, juce::ModifierKeys buttons = {})
    {
        auto* peer = getPeer();
        ASSERT_NE (peer, nullptr) << "no display to put a window on";
        // The desktop position and the event must name the same spot, as the framework uses both.
        // The first is in whole screen pixels, the second in this window's own coordinates with
        // its fraction kept.
        juce::Desktop::setMousePosition (localPointToGlobal (position).roundToInt());
        // The framework works out presses and releases by comparing buttons with the previous
        // event: a call with the left button after one without it is a press, and the next call
        // without it is the release.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }

    void pointerTo (juce::Component& widget, juce::Point<float> inWidget, juce::ModifierKeys buttons = {})
    {
        pointerTo (getLocalPoint (&widget, inWidget), buttons);
    }

    // Off every widget, onto the window's margin.
    void pointerAway() { pointerTo ({ 2.0f, 2.0f }); }

    // Widgets are placed this far from the window's corner, which leaves the point 2, 2 used by
    // pointerAway free of them.
    static constexpr int margin = 12;
    QuorvaneLookAndFeel lookAndFeel;
};

TEST (PointerHover, KnobRimAndValueGlowLightUnderThePointerOnlyWhenEnabled)
{
    QuorvaneSpaceAudioProcessor processor;
    auto* wet = processor.apvts.getParameter ("wet");
    // The parameter takes 0 to 1 here, so 0.3 in its own units is converted first. The angle v
    // below relies on the knob standing at 0.3 of its sweep.
    wet->setValueNotifyingHost (wet->convertTo0to1 (0.3f));

    KnobWithCaption knob (processor, "wet", "MIX");
    Stage stage (knob, { Stage::margin, Stage::margin, 90, 110 });
    knob.setKnobSize (72);
    auto& slider = knob.getSlider();
    const KnobGeometry k ((float) slider.getWidth());
    const float v = startAngle + 0.3f * (endAngle - startAngle);
    // Halfway along the value stroke, at 0.15 of the sweep, well away from both of its ends.
    const float inside = 0.5f * (startAngle + v);
    const float glowRadius = k.arcRadius + 0.825f * k.t; // outside the value stroke, inside its glow

    struct Probe
    {
        juce::Colour rim, glow;
    };
    // Paints the slider afresh on every call, so the colours belong to the pointer and enabled
    // state of that moment. A name also saves the image to the gallery.
    auto probe = [&] (const char* galleryName = nullptr)
    {
        // At 2x a pixel is half a unit wide, so the 1-unit rim ring can be sampled without its
        // neighbours mixed in.
        PixelCanvas canvas (slider.getWidth(), slider.getHeight(), 2.0f, ground);
        canvas.paint (slider);
        if (galleryName != nullptr)
            saveToGallery (canvas.image, galleryName);
        // The rim ring spans radii body - 1 .. body over the base disc; the face starts inside it.
        const auto rimPoint = k.at (pi, k.bodyRadius - 0.75f);
        const auto glowPoint = k.at (inside, glowRadius);
        return Probe { canvas.at (rimPoint.x, rimPoint.y), canvas.at (glowPoint.x, glowPoint.y) };
    };
    // The rim blends over the knob's base disc, the glow over the window ground. Alpha 0x59 is 89
    // of 255, about 0.35; the glow goes from 0x2e, about 0.18, to 0x47, about 0.28.
    const auto litRim = composite (Design::knobShadow, Design::accent.withAlpha ((juce::uint8) 0x59));
    const auto quietGlow = composite (ground, Design::accent.withAlpha ((juce::uint8) 0x2e));
    const auto strongGlow = composite (ground, Design::accent.withAlpha ((juce::uint8) 0x47));

    stage.pointerAway();
    // Without this the dark rim below could pass for the wrong reason, or fail because of a
    // pointer left over the knob.
    ASSERT_FALSE (slider.isMouseOverOrDragging());
    auto p = probe();
    EXPECT_TRUE (colourNear (p.rim, Design::knobRim));
    EXPECT_TRUE (colourNear (p.glow, quietGlow));

    stage.pointerTo (slider, slider.getLocalBounds().getCentre().toFloat());
    stage.pointerTo (slider, slider.getLocalBounds().getCentre().toFloat() + juce::Point<float> (3.0f, 1.0f));
    ASSERT_TRUE (slider.isMouseOverOrDragging());
    p = probe ("knob-hovered@2x");
    EXPECT_TRUE (colourNear (p.rim, litRim)) << "hovered rim";
    EXPECT_TRUE (colourNear (p.glow, strongGlow)) << "hovered value glow";

    // Disabled under the pointer: the rim stays dark and the glow keeps its resting alpha.
    knob.setEnabled (false);
    // A disabled slider still counts as hovered, so the dark rim must come from the enabled state
    // and not from a lost hover.
    ASSERT_TRUE (slider.isMouseOverOrDragging());
    p = probe();
    EXPECT_TRUE (colourNear (p.rim, Design::knobRim)) << "disabled rim";
    EXPECT_TRUE (colourNear (p.glow, quietGlow)) << "disabled glow";
    knob.setEnabled (true);

    // Over the caption, which lets the pointer through to the knob component, not the slider.
    stage.pointerTo (knob.getCaptionLabel(), knob.getCaptionLabel().getLocalBounds().getCentre().toFloat());
    EXPECT_FALSE (slider.isMouseOverOrDragging());
    p = probe();
    EXPECT_TRUE (colourNear (p.rim, Design::knobRim));
    EXPECT_TRUE (colourNear (p.glow, quietGlow));

    // A drag that leaves the knob keeps it lit until the button is released.
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    const auto held = juce::ModifierKeys::leftButtonModifier;
    // Hover, press, drag up by 10, then out to the margin with the button still held. The press
    // has to land on the slider for the drag to belong to it. From here just the rim is compared,
    // since a drag can move the value and the glow's arc with it.
    stage.pointerTo (slider, centre);
    stage.pointerTo (slider, centre, held);
    stage.pointerTo (slider, centre + juce::Point<float> (0.0f, -10.0f), held);
    stage.pointerTo ({ 2.0f, 2.0f }, held);
    // Proves that the pointer really is outside, so the lit rim can come from the drag alone.
    ASSERT_FALSE (slider.getScreenBounds().contains (juce::Desktop::getMousePosition()));
    EXPECT_TRUE (colourNear (probe().rim, litRim)) << "dragged off the knob";
    // The same point without the button: this is the release.
    stage.pointerTo ({ 2.0f, 2.0f });
    EXPECT_TRUE (colourNear (probe().rim, Design::knobRim)) << "released off the knob";
}

TEST (PointerHover, ComboBoxBorderLightsOverItsTextAndItsArrow)
{
    juce::ComboBox box;
    // Item ids start at 1, because ComboBox keeps 0 for no selection.
    box.addItemList ({ "Dub Techno", "Small Room" }, 1);
    box.setSelectedId (1, juce::dontSendNotification);
    Stage stage (box, { Stage::margin, Stage::margin, 180, 28 });

    // The left border column: the body covers half of it, the 1-pixel outline all of it.
    auto border = [&]
    {
        PixelCanvas canvas (180, 28, 1.0f, ground);
        canvas.paint (box);
        return canvas.at (0.5f, 14.0f);
    };
    // Built in painting order: half a pixel of body over the ground, then the outline over that
    // mix. The lit outline is the accent at 0x99, which is 0.6.
    const auto edge = composite (ground, Design::wellFill, 0.5f);
    const auto lit = composite (edge, Design::accent.withAlpha ((juce::uint8) 0x99));
    const auto quiet = composite (edge, Design::outline);

    stage.pointerAway();
    EXPECT_TRUE (colourNear (border(), quiet));

    struct Case
    {
        const char* where;
        juce::Point<float> point;
    };
    // The text is a child component of the box and the arrow is not, so the two points reach the
    // box by different routes.
    const Case cases[] = { { "over the text label", { 40.0f, 14.0f } }, { "over the arrow", { 169.0f, 14.0f } } };
    for (const auto& c : cases)
    {
        stage.pointerTo (box, c.point);
        // The argument true counts child components as well; over the text the pointer is on the
        // label, not on the box itself.
        ASSERT_TRUE (box.isMouseOver (true)) << c.where;
        EXPECT_TRUE (colourNear (border(), lit)) << c.where;
        // Leaving between the cases makes the second one start from a quiet border, so a light
        // left on by the first would show.
        stage.pointerAway();
        EXPECT_TRUE (colourNear (border(), quiet)) << "after leaving " << c.where;
    }
}

TEST (PointerHover, TextButtonBrightensAndWhitensUnderThePointer)
{
    juce::TextButton button ("SAVE");
    Stage stage (button, { Stage::margin, Stage::margin, 80, 26 });

    struct Look
    {
        juce::Colour body, sheen, border;
        int textRed;
    };
    auto look = [&]
    {
        PixelCanvas canvas (80, 26, 2.0f, ground);
        canvas.paint (button);
        int red = 0;
        // Steps of 0.5 visit every pixel of the 2x image in this area. The strongest red found is
        // that of a pixel the glyphs cover most, which stands for the text colour.
        for (float y = 6.0f; y < 20.0f; y += 0.5f)
            for (float x = 20.0f; x < 60.0f; x += 0.5f)
                red = std::max (red, (int) canvas.at (x, y).getRed());
        // Body left of the text; the sheen runs along y = 1.5 from x = 6.5; the border on the frame.
        return Look { canvas.at (9.0f, 13.0f), canvas.at (40.0f, 1.25f), canvas.at (0.75f, 13.0f), red };
    };
    auto sheenOver = [] (juce::Colour body, int alpha)
    { return composite (body, Design::sheen.withAlpha ((juce::uint8) alpha)); };

    stage.pointerAway();
    auto l = look();
    EXPECT_TRUE (colourNear (l.body, Design::panelFill));
    EXPECT_TRUE (colourNear (l.sheen, sheenOver (Design::panelFill, 0x73)));
    EXPECT_TRUE (colourNear (l.border, Design::outline));
    EXPECT_LE (l.textRed, Design::textPrimary.getRed() + 1) << "resting text is textPrimary";

    stage.pointerTo (button, { 40.0f, 13.0f });
    ASSERT_TRUE (button.isOver());
    // The sheen and the hovered border are blended over the body, so their expected colours must
    // start from this brighter body and not from panelFill.
    const auto hoverBody = Design::panelFill.brighter (0.09f);
    l = look();
    EXPECT_TRUE (colourNear (l.body, hoverBody));
    EXPECT_TRUE (colourNear (l.sheen, sheenOver (hoverBody, 0xbf)));
    EXPECT_TRUE (colourNear (l.border, composite (hoverBody, Design::accent.withAlpha ((juce::uint8) 0xbf))));
    // White is 0xff; the three steps of slack allow for glyph pixels that are not quite fully
    // covered.
    EXPECT_GE (l.textRed, 0xfc) << "hovered text is white";

    stage.pointerTo (button, { 40.0f, 13.0f }, juce::ModifierKeys::leftButtonModifier);
    ASSERT_TRUE (button.isDown());
    EXPECT_TRUE (colourNear (look().body, Design::panelFill.brighter (0.2f))) << "pressed";
    // Let go over the button before leaving, or the move to the margin would be a drag with the
    // button still down.
    stage.pointerTo (button, { 40.0f, 13.0f });
    stage.pointerAway();
    EXPECT_TRUE (colourNear (look().body, Design::panelFill));
}

TEST (PointerHover, PillBorderBrightensOnlyWhenOnAndItsFillDeepensWhenPressed)
{
    const auto warm = Design::accentWarm;
    TogglePill pill ("KILL DRY");
    pill.setAccentColour (warm);
    Stage stage (pill, { Stage::margin, Stage::margin, 86, 26 });

    auto look = [&]
    {
        PixelCanvas canvas (86, 26, 2.0f, ground);
        canvas.paint (pill);
        // First the border, in the outermost pixel column at mid-height, then the fill at a point
        // below the caption.
        return std::make_pair (canvas.at (0.25f, 13.0f), canvas.at (43.0f, 21.5f));
    };
    const auto edge = composite (ground, Design::wellFill, 0.5f);
    // The lit fill is the accent over wellFill: 0x4c is about 0.3, and 0x5c, when pressed, about
    // 0.36.
    auto lit = [&] (int alpha) { return composite (Design::wellFill, warm.withAlpha ((juce::uint8) alpha)); };
    auto rim = [&] (juce::Colour c) { return composite (edge, c); };

    // Off: the same outline whether the pointer rests on it or not.
    stage.pointerTo (pill, { 43.0f, 13.0f });
    ASSERT_TRUE (pill.isOver());
    EXPECT_TRUE (colourNear (look().first, rim (Design::outline)));
    EXPECT_TRUE (colourNear (look().second, Design::wellFill));

    // The pointer has not moved since the check above, so the pill is now both on and hovered.
    pill.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (colourNear (look().first, rim (warm.withAlpha ((juce::uint8) 0xf2)))) << "on, hovered";
    EXPECT_TRUE (colourNear (look().second, lit (0x4c)));

    stage.pointerTo (pill, { 43.0f, 13.0f }, juce::ModifierKeys::leftButtonModifier);
    ASSERT_TRUE (pill.isDown());
    EXPECT_TRUE (colourNear (look().second, lit (0x5c))) << "on, pressed";

    // Released over it: the click turns it off, and the hovered border is the outline again.
    stage.pointerTo (pill, { 43.0f, 13.0f });
    ASSERT_FALSE (pill.getToggleState());
    EXPECT_TRUE (colourNear (look().first, rim (Design::outline)));

    // The click turned the pill off, so it is switched on again to see its resting border: 0xcc,
    // or 0.8, against 0xf2, about 0.95, under the pointer.
    pill.setToggleState (true, juce::dontSendNotification);
    stage.pointerAway();
    EXPECT_TRUE (colourNear (look().first, rim (warm.withAlpha ((juce::uint8) 0xcc)))) << "on, resting";
    EXPECT_TRUE (colourNear (look().second, lit (0x4c)));
}
} // namespace

namespace
{
// Counts the paints the window makes of it.
struct CountingToggle : SegmentedToggle
{
    using SegmentedToggle::SegmentedToggle;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        SegmentedToggle::paint (g);
    }
    int paints = 0;
};

TEST (PointerHover, SegmentedToggleRepaintsOnlyWhenTheSelectionChanges)
{
    CountingToggle toggle ("SERIAL", "PARALLEL");
    Stage stage (toggle, { Stage::margin, Stage::margin, 100, 24 });
    std::vector<bool> calls;
    toggle.onChange = [&] (bool right) { calls.push_back (right); };

    // The paints the window makes after an action, once its message loop has run a while.
    auto settle = [&]
    {
        // Messages and repaints take turns, because a message handled in one round may ask for a
        // paint that the next one has to make.
        for (int i = 0; i < 10; ++i)
        {
            JuceCompat::dispatchMessagesFor (10);
            stage.getPeer()->performAnyPendingRepaintsNow();
        }
    };
    auto paintsAfter = [&] (const std::function<void()>& action)
    {
        // Paints still due from earlier steps are made before the count is cleared, so that they
        // are not put down to this action.
        settle();
        toggle.paints = 0;
        action();
        settle();
        return toggle.paints;
    };
    auto clickAt = [&] (float x)
    {
        stage.pointerTo (toggle, { x, 12.0f });
        stage.pointerTo (toggle, { x, 12.0f }, juce::ModifierKeys::leftButtonModifier);
        stage.pointerTo (toggle, { x, 12.0f });
    };

    // A check of the counter itself: the zeros expected below would mean nothing if paints never
    // reached it.
    ASSERT_GT (paintsAfter ([&] { toggle.repaint(); }), 0) << "the window paints what is asked";
    EXPECT_EQ (paintsAfter ([&] { clickAt (20.0f); }), 0) << "a click on the lit half";
    EXPECT_EQ (paintsAfter ([&] { toggle.setRightSelected (false); }), 0) << "the current selection again";
    EXPECT_TRUE (calls.empty());

    EXPECT_GT (paintsAfter ([&] { toggle.setRightSelected (true); }), 0);
    EXPECT_TRUE (calls.empty()) << "setRightSelected never calls onChange";

    // The right half is lit by now, so 49.75 of 100 changes to the left and reports false, and
    // 50.0 changes back and reports true. The quarter pixel survives in the event, though the
    // desktop position is rounded.
    EXPECT_GT (paintsAfter ([&] { clickAt (49.75f); }), 0);
    EXPECT_EQ (calls, std::vector<bool> { false });
    EXPECT_GT (paintsAfter ([&] { clickAt (50.0f); }), 0) << "exactly half the width is the right half";
    EXPECT_EQ (calls, (std::vector<bool> { false, true }));
}
} // namespace
