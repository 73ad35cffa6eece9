/*
 * Checks QuorvaneLookAndFeel against literal design values, both by asking it for colours, fonts
 * and bounds and by calling its drawing methods directly. Painting tests draw onto a PixelCanvas
 * cleared to `ground`, probe it in logical coordinates and compare the pixels with Design colours.
 * Where layers overlap, the expected colour is built with nested composite() calls in painting
 * order, the lowest layer innermost. Expected coverage can depend on the canvas scale, since an
 * edge that splits a pixel at 1x may fill a whole one at 2x. Each test makes its own
 * look-and-feel, and those that attach it to a component detach it at the end.
 */
#include "PixelCanvas.h"
#include "ui/CustomLookAndFeel.h"

namespace
{
// Opaque, as composite() requires of its lower colour: it always returns alpha 255.
const auto ground = Design::windowBackground;

TEST (LookAndFeel, ColourIdsCarryThePalette)
{
    struct Case
    {
        int id;
        juce::uint32 argb;
    };
    // The comparison is exact and includes alpha, so the translucent entries fix their strength
    // too: 0x33 is 51/255, or 20 %, and 0x4c is 76/255, about 30 %.
    const Case cases[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff090b0f },
        { juce::Label::textColourId, 0xffe8eef7 },
        { juce::Slider::rotarySliderFillColourId, 0xff00d2ff },
        { juce::Slider::rotarySliderOutlineColourId, 0xff161c25 },
        { juce::Slider::textBoxTextColourId, 0xff00d2ff },
        { juce::Slider::textBoxBackgroundColourId, 0xff05070a },
        { juce::Slider::textBoxOutlineColourId, 0xff1e2530 },
        { juce::Slider::textBoxHighlightColourId, 0x4c00d2ff },
        { juce::ComboBox::backgroundColourId, 0xff05070a },
        { juce::ComboBox::textColourId, 0xffe8eef7 },
        { juce::ComboBox::outlineColourId, 0xff1e2530 },
        { juce::ComboBox::arrowColourId, 0xff00d2ff },
        { juce::PopupMenu::backgroundColourId, 0xff10141c },
        { juce::PopupMenu::textColourId, 0xffe8eef7 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x3300d2ff },
        { juce::PopupMenu::highlightedTextColourId, 0xffffffff },
        { juce::TextButton::buttonColourId, 0xff10141c },
        { juce::TextButton::buttonOnColourId, 0x4700d2ff },
        { juce::TextButton::textColourOffId, 0xffe8eef7 },
        { juce::TextButton::textColourOnId, 0xffffffff },
        { juce::TextEditor::backgroundColourId, 0xff05070a },
        { juce::TextEditor::textColourId, 0xffffffff },
        { juce::TextEditor::highlightColourId, 0x4c00d2ff },
        { juce::TextEditor::outlineColourId, 0xff1e2530 },
        { juce::TextEditor::focusedOutlineColourId, 0xff00d2ff },
    };

    QuorvaneLookAndFeel lf;
    for (const auto& c : cases)
        EXPECT_EQ (lf.findColour (c.id).getARGB(), c.argb) << "colour id 0x" << juce::String::toHexString (c.id);
}

TEST (LookAndFeel, DefaultFacesResolveToTheInstalledFamilies)
{
#if JUCE_LINUX
    // getTypefacePtr() gives the face that was really found, so these checks need the DejaVu fonts
    // on the machine. Elsewhere only the request held by the Font is tested, further down.
    EXPECT_EQ (makeFont (12.0f, 0.0f).getTypefacePtr()->getName(), "DejaVu Sans");
    EXPECT_EQ (makeFont (12.0f, 0.0f, juce::Font::bold).getTypefacePtr()->getStyle(), "Bold");
    EXPECT_EQ (monoFont (12.0f, 0.0f).getTypefacePtr()->getName(), "DejaVu Sans Mono");
    EXPECT_EQ (monoFont (12.0f, 0.0f).getTypefacePtr()->getStyle(), "Book");
    EXPECT_EQ (condensedFont (12.0f, 0.0f).getTypefacePtr()->getName(), "DejaVu Sans");
    // The condensed face shares its family name with the plain one, so only the style tells the
    // two apart.
    EXPECT_EQ (condensedFont (12.0f, 0.0f).getTypefacePtr()->getStyle(), "Condensed");
    EXPECT_EQ (condensedFont (12.0f, 0.0f, juce::Font::bold).getTypefacePtr()->getStyle(), "Condensed Bold");
#endif
    const auto font = monoFont (11.0f, 0.02f);
    EXPECT_FLOAT_EQ (font.getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.02f);
    // This is JUCE's placeholder name for the default monospaced font, not the name of the face it
    // resolves to, so it holds on every platform.
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
}

TEST (LookAndFeel, FontSizesFollowTheComponentAndClamp)
{
    QuorvaneLookAndFeel lf;
    struct Case
    {
        int height;
        float comboFont, labelFont;
    };
    // Neither is ever below 13 px, whose capitals stand 8 px tall.
    const Case cases[] = { { 20, 13.0f, 13.2f }, { 30, 13.0f, 19.8f }, { 40, 14.0f, 20.0f }, { 10, 13.0f, 13.0f } };
    for (const auto& c : cases)
    {
        juce::ComboBox box;
        box.setSize (120, c.height);
        juce::Label label;
        label.setSize (80, c.height);
        EXPECT_NEAR (lf.getComboBoxFont (box).getHeight(), c.comboFont, 1.0e-4f) << c.height;
        EXPECT_NEAR (lf.getLabelFont (label).getHeight(), c.labelFont, 1.0e-4f) << c.height;
        EXPECT_EQ (lf.getLabelFont (label).getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    }

    juce::ComboBox box;
    box.setSize (200, 28);
    juce::Label text;
    lf.positionComboBoxText (box, text);
    // The text starts 10 px in and ends at 10 + 168 = 178, which leaves the last 22 px of the 200
    // for the arrow button.
    EXPECT_EQ (text.getBounds(), juce::Rectangle<int> (10, 0, 168, 28));
    EXPECT_EQ (text.getJustificationType(), juce::Justification::centredLeft);
}

// Measures every glyph (-1 means to the end), white space included. The size and kerning must stay
// equal to those drawCaption uses, or the room thresholds tested below shift.
float captionTextWidth (const juce::String& text)
{
    juce::GlyphArrangement line;
    line.addLineOfText (makeFont (13.0f, 0.22f), text, 0.0f, 0.0f);
    return line.getBoundingBox (0, -1, true).getWidth();
}

TEST (LookAndFeel, CaptionRulesNeedRoomBesideTheMeasuredText)
{
    const juce::String text ("FILTER");
    // Rounded up to whole pixels, plus 8 px of padding in total. The case table counts its spare
    // pixels from this width.
    const int tw = (int) std::ceil (captionTextWidth (text)) + 8;
    // Text that measured nothing would leave just the padding, and the cases below would then
    // prove nothing.
    ASSERT_GT (tw, 8);

    struct Case
    {
        int spare;
        bool left, right;
    };
    // A side gets its rule once 15 px are free there. The left gap is spare / 2 in whole pixels:
    // 28 gives 14 and 14, so no rule; 29 gives 14 on the left and 15 on the right, so only the
    // right one; 30 gives 15 on both.
    const Case cases[] = { { 28, false, false }, { 29, false, true }, { 30, true, true }, { 60, true, true } };

    for (float scale : { 1.0f, 2.0f })
        for (const auto& c : cases)
        {
            const juce::Rectangle<int> area (6, 3, tw + c.spare, 14);
            PixelCanvas canvas (area.getRight() + 6, 20, scale, ground);
            canvas.paint ([&] (juce::Graphics& g) { QuorvaneLookAndFeel::drawCaption (g, area, text); });

            // The rule is 1 pixel thick around y + h/2 + 0.57; the row y + h/2 is 93 % covered.
            const float row = (float) (area.getY() + area.getHeight() / 2) + 0.5f;
            // With h = 14 the rule covers y + 7.07 to y + 8.07. At 1x the probed pixel spans y + 7
            // to y + 8, hence 93 %; at 2x it spans y + 7.5 to y + 8 and lies wholly inside.
            const auto rule = composite (ground, Design::captionRule, scale == 1.0f ? 0.93f : 1.0f);
            // Half a pixel past the rule's outer end, so the probe hits the centre of its first
            // pixel at 1x.
            const float leftX = (float) area.getX() + 4.5f, rightX = (float) area.getRight() - 4.5f;

            EXPECT_EQ (colourNear (canvas.at (leftX, row), rule), c.left) << c.spare << " at " << scale << "x";
            EXPECT_EQ (colourNear (canvas.at (rightX, row), rule), c.right) << c.spare << " at " << scale << "x";
            EXPECT_TRUE (colourNear (canvas.at (leftX - 2.0f, row), ground)) << "the rule starts 4 px in";

            // Text in captionText sits in the middle of the box.
            const int textX = area.getX() + (area.getWidth() - tw) / 2;
            // The search keeps to the text box because captionRule also differs from the ground by
            // more than 40 (its blue by 67) and would count as ink.
            bool inked = false;
            for (int x = textX; x < textX + tw; ++x)
                for (int y = area.getY(); y < area.getBottom(); ++y)
                    inked = inked || channelDistance (canvas.at ((float) x + 0.5f, (float) y + 0.5f), ground) > 40;
            EXPECT_TRUE (inked);
            if (c.spare == 60 && scale == 2.0f)
                saveToGallery (canvas.image, "caption@2x");
        }
}

TEST (LookAndFeel, ElevatedPanelGradientBorderAndSheen)
{
    for (float scale : { 1.0f, 2.0f })
    {
        const juce::Rectangle<float> area (10.0f, 8.0f, 200.0f, 90.0f);
        PixelCanvas canvas (220, 110, scale, ground);
        canvas.paint ([&] (juce::Graphics& g) { QuorvaneLookAndFeel::drawElevatedPanel (g, area); });
        // The quarter pixel keeps the probe off a pixel boundary at both scales.
        const float cx = area.getCentreX() + 0.25f;

        // The body runs from panelFillTop at the top edge to panelFill 26 px down, then stays.
        const float y12 = area.getY() + 12.0f + 0.5f / scale;
        // The gradient is compared at the centre of the probed pixel: 12.5 px down at 1x, a
        // proportion of 0.48, and 12.25 px down at 2x, 0.47.
        EXPECT_TRUE (colourNear (canvas.at (cx, y12),
                                 lerpColour (Design::panelFillTop, Design::panelFill, (y12 - area.getY()) / 26.0f)));
        EXPECT_TRUE (colourNear (canvas.at (cx, area.getY() + 40.0f), Design::panelFill));
        EXPECT_TRUE (colourNear (canvas.at (cx, area.getBottom() - 5.0f), Design::panelFill));

        // Border on the outermost pixel row and column; corners stay clear outside the radius.
        EXPECT_TRUE (colourNear (canvas.at (cx, area.getBottom() - 0.25f), Design::outline));
        // A quarter pixel in falls in the outermost device pixel at 1x and at 2x alike.
        EXPECT_TRUE (colourNear (canvas.at (area.getX() + 0.25f, area.getCentreY()), Design::outline));
        EXPECT_TRUE (colourNear (canvas.at (area.getX() + 0.5f, area.getY() + 0.5f), ground));

        // The sheen spans y + 0.5 .. y + 1.5: half of row y + 1 at 1x, all of its upper half-row at 2x.
        const float sheenY = area.getY() + 1.0f + 0.25f / scale;
        const auto bodyThere = lerpColour (Design::panelFillTop, Design::panelFill, (sheenY - area.getY()) / 26.0f);
        // 0xd9 is 217/255, so the sheen is 85 % opaque at the middle of the panel, before coverage
        // is applied.
        const auto sheen = Design::sheen.withAlpha ((juce::uint8) 0xd9);
        EXPECT_TRUE (colourNear (canvas.at (cx, sheenY), composite (bodyThere, sheen, scale == 1.0f ? 0.5f : 1.0f)))
            << scale << "x";
        EXPECT_FALSE (colourNear (canvas.at (area.getX() + 5.0f, sheenY), composite (bodyThere, sheen, 0.5f), 1))
            << "the sheen stops 10 px from each side";
        if (scale == 2.0f)
            saveToGallery (canvas.image, "panel@2x");
    }
}

TEST (LookAndFeel, EmptyPanelOrCaptionAreaLeavesTheCanvasAlone)
{
    for (const auto area :
         { juce::Rectangle<float> (5.0f, 5.0f, 0.0f, 30.0f), juce::Rectangle<float> (5.0f, 5.0f, 30.0f, 0.0f),
           juce::Rectangle<float> (5.0f, 5.0f, -4.0f, 30.0f) })
    {
        PixelCanvas canvas (50, 50, 1.0f, ground);
        canvas.paint ([&] (juce::Graphics& g) { QuorvaneLookAndFeel::drawElevatedPanel (g, area); });
        // untouched() compares every pixel exactly, without the tolerance of colourNear, so even a
        // faint stray edge fails. The areas have no width, no height and a negative width.
        EXPECT_TRUE (canvas.untouched()) << area.toString();
    }
}

TEST (LookAndFeel, ToggledOnButtonHoveredIsBrightenedAndDisabledTextIsHalved)
{
    QuorvaneLookAndFeel lf;
    juce::TextButton button ("");
    // The component does not own the look-and-feel, so `lf` is declared first to outlive it, and
    // the reference is cleared at the end of the test.
    button.setLookAndFeel (&lf);
    button.setSize (80, 26);

    const auto onColour = lf.findColour (juce::TextButton::buttonOnColourId);
    PixelCanvas canvas (80, 26, 1.0f, ground);
    canvas.paint ([&] (juce::Graphics& g) { lf.drawButtonBackground (g, button, onColour, true, false); });
    const auto fill = onColour.brighter (0.09f);
    // brighter() moves the colour channels towards white, here red from 0 to about 21, and must
    // leave the alpha as it was; otherwise the composite below would expect the wrong strength.
    EXPECT_EQ (fill.getAlpha(), 0x47);
    EXPECT_TRUE (colourNear (canvas.at (40.0f, 18.0f), composite (ground, fill)));
    // The bottom row is half body (the frame ends at 25.5) under the hovered border.
    EXPECT_TRUE (colourNear (canvas.at (40.0f, 25.5f), composite (composite (ground, fill, 0.5f),
                                                                  Design::accent.withAlpha ((juce::uint8) 0xbf))));

    // Text: white when hovered, textPrimary otherwise; half the alpha when disabled.
    juce::TextButton text ("W");
    text.setLookAndFeel (&lf);
    text.setSize (80, 26);
    // Returns the pixel with the highest alpha. On a transparent image a fully covered glyph pixel
    // keeps the text's own colour and alpha, with no background mixed in; drawing at 2x makes the
    // strokes wide enough to hold one.
    auto brightestText = [&] (bool highlighted)
    {
        juce::Image img (juce::Image::ARGB, 160, 52, true);
        {
            // The context ends with this block, so drawing is finished before the pixels are read.
            juce::Graphics g (img);
            g.addTransform (juce::AffineTransform::scale (2.0f));
            lf.drawButtonText (g, text, highlighted, false);
        }
        juce::Colour brightest (0u);
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                if (img.getPixelAt (x, y).getAlpha() > brightest.getAlpha())
                    brightest = img.getPixelAt (x, y);
        return brightest;
    };
    EXPECT_EQ (brightestText (true).getARGB(), 0xffffffffu);
    EXPECT_EQ (brightestText (false).getARGB(), Design::textPrimary.getARGB());
    text.setEnabled (false);
    // Half of 255 is 127.5, so either rounding is accepted.
    EXPECT_NEAR (brightestText (true).getAlpha(), 128, 1);
    // The alpha is forced to 255 so that only the hue is compared; a disabled button that is
    // hovered still takes the white text.
    EXPECT_TRUE (colourNear (brightestText (true).withAlpha ((juce::uint8) 255), Design::white));
    text.setLookAndFeel (nullptr);
    button.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, PillLabelsByPropertyPresenceOrEditing)
{
    QuorvaneLookAndFeel lf;
    juce::Label label ("l", "");
    label.setSize (60, 20);
    label.setLookAndFeel (&lf);

    // Paints on a fresh canvas at each call, so nothing from an earlier state remains. The label
    // has no text yet, so the probe sees the body alone.
    auto interior = [&]
    {
        PixelCanvas canvas (60, 20, 1.0f, ground);
        canvas.paint ([&] (juce::Graphics& g) { lf.drawLabel (g, label); });
        return canvas.at (30.0f, 15.0f);
    };

    EXPECT_TRUE (colourNear (interior(), ground)) << "a plain label with no background draws nothing";
    label.getProperties().set ("pill", false);
    EXPECT_TRUE (colourNear (interior(), Design::wellFill)) << "the property's value does not matter";
    label.getProperties().remove ("pill");
    EXPECT_TRUE (colourNear (interior(), ground));

    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());
    // Only drawLabel is called and the editor child is not painted, so this fill comes from the
    // label's editing state.
    EXPECT_TRUE (colourNear (interior(), Design::wellFill));
    // True discards the editor's contents.
    label.hideEditor (true);

    // A pill's text takes the label's own text colour.
    label.getProperties().set ("pill", true);
    label.setText ("1/4", juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, Design::accentWarm);
    PixelCanvas canvas (60, 20, 2.0f, ground);
    canvas.paint ([&] (juce::Graphics& g) { lf.drawLabel (g, label); });
    // Red separates the text from the well: 0xff in accentWarm against 0x05 in wellFill. The
    // reddest pixel is therefore the one the glyphs cover most, and the half-pixel steps visit
    // each device pixel of the region at 2x.
    juce::Colour brightest = Design::wellFill;
    for (float y = 2.0f; y < 18.0f; y += 0.5f)
        for (float x = 4.0f; x < 56.0f; x += 0.5f)
            if (canvas.at (x, y).getRed() > brightest.getRed())
                brightest = canvas.at (x, y);
    // The wider tolerance allows for thin glyph strokes that cover no pixel completely.
    EXPECT_TRUE (colourNear (brightest, Design::accentWarm, 12));
    label.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, PopupMenuCardAndFont)
{
    QuorvaneLookAndFeel lf;
    PixelCanvas canvas (120, 80, 1.0f, ground);
    // The menu size equals the canvas size, so its frame falls on the outermost pixels, columns 0
    // and 119.
    canvas.paint ([&] (juce::Graphics& g) { lf.drawPopupMenuBackground (g, 120, 80); });
    EXPECT_TRUE (colourNear (canvas.at (60.0f, 40.0f), Design::panelFill));
    EXPECT_TRUE (colourNear (canvas.at (0.5f, 40.0f), Design::outline)) << "the outline on the frame";
    EXPECT_TRUE (colourNear (canvas.at (119.5f, 40.0f), Design::outline));
    EXPECT_TRUE (colourNear (canvas.at (0.5f, 0.5f), ground)) << "a corner radius of 4 leaves the corner pixel";
    EXPECT_FALSE (colourNear (canvas.at (1.5f, 1.5f), ground)) << "but not the one inside it";

    const auto font = lf.getPopupMenuFont();
    EXPECT_FLOAT_EQ (font.getHeight(), 13.5f);
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.06f);
    EXPECT_FALSE (font.isBold());
}

TEST (LookAndFeel, SliderTextBoxIsAMonospacedAccentWell)
{
    QuorvaneLookAndFeel lf;
    juce::LookAndFeel_V4 base;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    slider.setSize (200, 24);

    // createSliderTextBox hands its label to the caller, so both are held in owning pointers. The
    // stock one serves as the reference for the position.
    std::unique_ptr<juce::Label> plain (base.createSliderTextBox (slider));
    std::unique_ptr<juce::Label> box (lf.createSliderTextBox (slider));
    ASSERT_NE (box, nullptr);
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (box->getFont().getExtraKerningFactor(), 0.02f);
    EXPECT_EQ (box->getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_EQ (box->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (box->findColour (juce::Label::textColourId).getARGB(), Design::accent.getARGB());
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId).getARGB(), Design::wellFill.getARGB());
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId).getARGB(), Design::outline.getARGB());
    EXPECT_EQ (box->getBounds(), plain->getBounds().withSize (56, 18)) << "resized where the framework put it";
}

TEST (LookAndFeel, DisabledComboBoxArrowIsMutedWhateverTheButtonDoes)
{
    QuorvaneLookAndFeel lf;
    juce::Component parent;
    juce::ComboBox box;
    parent.addAndMakeVisible (box);
    parent.setSize (200, 40);
    box.setBounds (0, 0, 200, 40);

    // The chevron's left arm runs from (cx - 4.4, cy - 2.4) to (cx, cy + 2.4); probe its middle at 2x.
    const int bx = 178, bw = 22;
    // With cx = 189 the arm runs from (184.6, 17.6) to (189, 22.4), and its middle is (186.8, 20),
    // which armMiddle probes.
    const float cx = (float) bx + bw * 0.5f, cy = 20.0f;
    auto armMiddle = [&] (bool down)
    {
        PixelCanvas canvas (200, 40, 2.0f, ground);
        canvas.paint ([&] (juce::Graphics& g) { lf.drawComboBox (g, 200, 40, down, bx, 0, bw, 40, box); });
        return canvas.at (cx - 2.2f, cy);
    };

    // The well at mid-height carries a white wash at half of its 0x09 alpha, about 1.8 %, which
    // lifts red from 5 to 9.
    const auto well = composite (Design::wellFill, juce::Colour (0x09ffffffu), 0.5f);
    EXPECT_TRUE (colourNear (armMiddle (false), composite (well, Design::accent.withAlpha ((juce::uint8) 0xcc)), 6));
    // Pressed, the button area first gets an accent wash of 0x1f, about 12 %, and the chevron goes
    // from 80 % (0xcc) to full accent on top.
    EXPECT_TRUE (
        colourNear (armMiddle (true),
                    composite (composite (well, Design::accent.withAlpha ((juce::uint8) 0x1f)), Design::accent), 6));

    // Disabling the parent is enough: a component counts as enabled only if its ancestors are too,
    // so the box is drawn disabled though its own flag is unchanged.
    parent.setEnabled (false);
    // This is textMuted at half alpha.
    const auto muted = juce::Colour (0x807c8798u);
    EXPECT_TRUE (colourNear (armMiddle (false), composite (well, muted), 6));
    // The pressed wash is still drawn when disabled; only the chevron's colour ignores the button
    // state.
    EXPECT_TRUE (colourNear (armMiddle (true),
                             composite (composite (well, Design::accent.withAlpha ((juce::uint8) 0x1f)), muted), 6));
}
} // namespace
