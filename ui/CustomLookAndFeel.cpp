/*
 * Paints buttons, combo boxes, labels, knobs, captions and panels in one palette, and builds the
 * fonts their text uses. The constructor fills the colour table; JUCE then calls the overridden
 * methods as it paints or lays out each component. Colours read through findColour() can be
 * changed on a single component, while those taken straight from Palette cannot. The three font
 * functions each renew the pinned default typeface before they build a font, so that text is
 * measured and drawn with the same face.
 */
#include "ui/CustomLookAndFeel.h"

#include "ui/JuceCompat.h"
#include "ui/TextStyles.h"

#include <cmath>
#include <limits>

namespace
{
// What a text button keeps clear of its rounded border on the two sides together.
constexpr float buttonTextInset = 6.0f;

// Outlines are 1 pixel wide and sit on pixel centres: the bounds shrunk by half a pixel.
juce::Rectangle<float> frameOf (int width, int height)
{
    // An 80 by 24 component gives 79 by 23 from (0.5, 0.5), so a 1 px stroke fills whole pixels
    // and ends exactly at the bounds. On whole coordinates it would smear over two pixels, half of
    // them clipped.
    return { 0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1) };
}

juce::Rectangle<float> shrunk (juce::Rectangle<float> r, float amount)
{
    // Sizes stop at zero, so a shape smaller than the trim becomes empty instead of getting a
    // negative width.
    return { r.getX() + amount, r.getY() + amount, juce::jmax (0.0f, r.getWidth() - 2.0f * amount),
             juce::jmax (0.0f, r.getHeight() - 2.0f * amount) };
}

juce::Colour withScaledAlpha (juce::Colour c, float factor)
{
    // Scales the alpha the colour already has: 255 at 0.5 gives 127.5, rounded to 128. The cap
    // keeps a factor above 1 from wrapping round in the 8-bit cast.
    return c.withAlpha ((juce::uint8) juce::jmin (255, (int) std::lround (c.getAlpha() * factor)));
}

juce::Colour withAlphaByte (juce::Colour c, int alpha)
{
    // Replaces the alpha outright, whatever transparency the colour had: 0x33 is 20 percent, 0xbf
    // about 75.
    return c.withAlpha ((juce::uint8) alpha);
}

int roundHalfEven (float v)
{
    // Under the default rounding mode ties go to the even number: 2.5 gives 2 and 3.5 gives 4.
    return (int) std::nearbyint (v);
}

// A range that runs from -x to +x, within the framework's tolerance for approximate equality.
bool isSymmetricAboutZero (double minimum, double maximum)
{
    // Opposite infinities would add up to NaN below, so they are compared directly: minus to plus
    // infinity counts as symmetric, and a NaN at either end does not.
    if (!std::isfinite (minimum) || !std::isfinite (maximum))
        return minimum == -maximum;

    const auto difference = std::abs (minimum + maximum);
    // -12 to 12 sums to 0 and passes; -60 to 0 leaves 60 and fails. The first test serves ranges
    // so close to zero that the relative tolerance shrinks to nothing.
    return difference <= std::numeric_limits<double>::min() ||
           difference <= std::numeric_limits<double>::epsilon() * juce::jmax (std::abs (minimum), std::abs (maximum));
}

// On Linux the framework picks its default sans-serif face from whatever is installed, taking
// several other families before DejaVu Sans; pin it so text measures the same on every machine.
// The monospaced default already prefers DejaVu Sans Mono.
// The pin lives in the desktop's default look-and-feel, which is replaced when a host unloads
// every instance (the framework shuts its desktop down) or someone installs another default,
// so it is renewed whenever the default is not the one pinned last.
void pinDefaultTypefaces()
{
#if JUCE_LINUX || JUCE_BSD
    static const juce::String sans ("DejaVu Sans");
    // The installed fonts are listed on the first call only, so a face added later goes unnoticed
    // while the program runs.
    static const bool installed = juce::Font::findAllTypefaceNames().contains (sans);
    // The weak reference turns null when its look-and-feel is deleted, so a new default at the
    // same address is not mistaken for the pinned one, as it could be with a raw pointer.
    static juce::WeakReference<juce::LookAndFeel> pinnedOn;

    auto& current = juce::LookAndFeel::getDefaultLookAndFeel();
    if (!installed || pinnedOn.get() == &current)
        return;

    current.setDefaultSansSerifTypefaceName (sans);
    pinnedOn = &current;
#endif
}

// Knobs with a smaller outer radius are drawn in their compact form.
constexpr float compactKnobRadius = 12.0f;

juce::PathStrokeType roundStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}
} // namespace

juce::Font makeFont (float height, float kerning, int styleFlags)
{
    pinDefaultTypefaces();
    return JuceCompat::fontOfHeight (height, styleFlags).withExtraKerningFactor (kerning);
}

juce::Font monoFont (float height, float kerning)
{
    pinDefaultTypefaces();
    return JuceCompat::fontOfTypeface (juce::Font::getDefaultMonospacedFontName(), "Regular", height)
        .withExtraKerningFactor (kerning);
}

juce::Font condensedFont (float height, float kerning, int styleFlags)
{
    pinDefaultTypefaces();
    // Only the bold bit is used; italic or underline flags have no effect in either branch below.
    const auto bold = (styleFlags & juce::Font::bold) != 0;
#if JUCE_LINUX || JUCE_BSD
    static const juce::String family ("DejaVu Sans");
    static const auto styles = juce::Font::findAllTypefaceStyles (family);
    const juce::String style (bold ? "Condensed Bold" : "Condensed");
    if (styles.contains (style))
        return JuceCompat::fontOfTypeface (family, style, height).withExtraKerningFactor (kerning);
#endif
    // Where the condensed cut is not installed, the regular face narrowed as that cut is.
    return makeFont (height, kerning, bold ? juce::Font::bold : juce::Font::plain).withHorizontalScale (0.9f);
}

// The colours replace those the base constructor set. They are defaults: a colour set on a
// component itself still wins in findColour().
QuorvaneLookAndFeel::QuorvaneLookAndFeel()
{
    pinDefaultTypefaces();

    setColour (juce::ResizableWindow::backgroundColourId, Palette::windowBackground);
    setColour (juce::Label::textColourId, Palette::textPrimary);
    setColour (juce::Slider::rotarySliderFillColourId, Palette::accent);
    setColour (juce::Slider::rotarySliderOutlineColourId, Palette::sliderOutline);
    setColour (juce::Slider::textBoxTextColourId, Palette::accent);
    setColour (juce::Slider::textBoxBackgroundColourId, Palette::wellFill);
    setColour (juce::Slider::textBoxOutlineColourId, Palette::outline);
    setColour (juce::Slider::textBoxHighlightColourId, withAlphaByte (Palette::accent, 0x4c));
    setColour (juce::ComboBox::backgroundColourId, Palette::wellFill);
    setColour (juce::ComboBox::textColourId, Palette::textPrimary);
    setColour (juce::ComboBox::outlineColourId, Palette::outline);
    setColour (juce::ComboBox::arrowColourId, Palette::accent);
    setColour (juce::PopupMenu::backgroundColourId, Palette::panelFill);
    setColour (juce::PopupMenu::textColourId, Palette::textPrimary);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, withAlphaByte (Palette::accent, 0x33));
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::white);
    setColour (juce::TextButton::buttonColourId, Palette::panelFill);
    setColour (juce::TextButton::buttonOnColourId, withAlphaByte (Palette::accent, 0x47));
    setColour (juce::TextButton::textColourOffId, Palette::textPrimary);
    setColour (juce::TextButton::textColourOnId, Palette::white);
    setColour (juce::TextEditor::backgroundColourId, Palette::wellFill);
    setColour (juce::TextEditor::textColourId, Palette::white);
    setColour (juce::TextEditor::highlightColourId, withAlphaByte (Palette::accent, 0x4c));
    setColour (juce::TextEditor::outlineColourId, Palette::outline);
    setColour (juce::TextEditor::focusedOutlineColourId, Palette::accent);
}

QuorvaneLookAndFeel::~QuorvaneLookAndFeel() = default;

void QuorvaneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    const auto frame = frameOf (button.getWidth(), button.getHeight());
    // A pressed button is usually highlighted as well, so down is tested first. For a text button
    // JUCE has already chosen backgroundColour by the toggle state, and the brightening works on
    // top of that.
    const auto fill = down          ? backgroundColour.brighter (0.2f)
                      : highlighted ? backgroundColour.brighter (0.09f)
                                    : backgroundColour;

    g.setColour (fill);
    g.fillRoundedRectangle (frame, 6.0f);

    g.setColour (highlighted ? withAlphaByte (Palette::accent, 0xbf) : Palette::outline);
    g.drawRoundedRectangle (frame, 6.0f, 1.0f);

    // The line is inset by the 6 px corner radius, so it stays on the straight part of the top
    // edge.
    g.setColour (withAlphaByte (Palette::sheen, highlighted ? 0xbf : 0x73));
    g.drawLine (frame.getX() + 6.0f, frame.getY() + 1.0f, frame.getRight() - 6.0f, frame.getY() + 1.0f, 1.0f);

    if (button.hasKeyboardFocus (false))
        drawFocusRing (g, button.getLocalBounds().toFloat(), 6.0f);
}

void QuorvaneLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    g.setFont (TextStyles::textButton.fontToFit (button.getButtonText(), (float) button.getWidth() - buttonTextInset));

    // The "on" text colour marks hover here, not the toggle state, which shows through the
    // background alone.
    auto colour =
        button.findColour (highlighted ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    if (!button.isEnabled())
        colour = withScaledAlpha (colour, 0.5f);

    g.setColour (colour);
    // The font was fitted to the same width: a 60 px button leaves 54 px for its text in both
    // places. The halving is in whole pixels, so an odd buttonTextInset would make the two widths
    // differ.
    const auto inset = (int) buttonTextInset / 2;
    g.drawFittedText (button.getButtonText(), inset, 0, juce::jmax (0, button.getWidth() - 2 * inset),
                      button.getHeight(), juce::Justification::centred, 1);
}

void QuorvaneLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (Palette::panelFill);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (frameOf (width, height), 4.0f, 1.0f);
}

juce::Font QuorvaneLookAndFeel::getPopupMenuFont()
{
    return TextStyles::popupMenu.font();
}

void QuorvaneLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX,
                                        int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    // Children count too, since the box's own label lies over most of it and would otherwise end
    // the hover.
    const bool hover = box.isMouseOver (true);

    g.setColour (Palette::wellFill);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);

    // A faint white film, strongest at the top and gone at the bottom, kept 1 px inside the edge
    // so the outline stays clear.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x09ffffffu), 0.0f, 0.0f, Palette::transparentBlack, 0.0f,
                                             (float) height, false));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (0, width - 2), (float) juce::jmax (0, height - 2), 3.4f);

    g.setColour (isButtonDown || hover ? withAlphaByte (Palette::accent, 0x99) : Palette::outline);
    g.drawRoundedRectangle (frameOf (width, height), 4.0f, 1.0f);

    if (isButtonDown)
    {
        g.setColour (withAlphaByte (Palette::accent, 0x1f));
        g.fillRoundedRectangle ((float) (buttonX + 2), (float) (buttonY + 2), (float) juce::jmax (0, buttonW - 4),
                                (float) juce::jmax (0, buttonH - 4), 3.0f);
    }

    // While the text is being edited the focus sits in a child, so children are included.
    if (box.hasKeyboardFocus (true))
        drawFocusRing (g, box.getLocalBounds().toFloat(), 4.0f);

    const auto cx = (float) buttonX + (float) buttonW * 0.5f;
    const auto cy = (float) buttonY + (float) buttonH * 0.5f;
    juce::Path arrow;
    // An open chevron 8.8 px wide and 4.8 px high, centred in the button area whatever that area's
    // size.
    arrow.startNewSubPath (cx - 4.4f, cy - 2.4f);
    arrow.lineTo (cx, cy + 2.4f);
    arrow.lineTo (cx + 4.4f, cy - 2.4f);

    if (!box.isEnabled())
        g.setColour (withAlphaByte (Palette::textMuted, 0x80));
    else
        g.setColour (isButtonDown ? Palette::accent : withAlphaByte (Palette::accent, 0xcc));
    g.strokePath (arrow, roundStroke (1.5f));
}

juce::Font QuorvaneLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return TextStyles::comboBox.font ((float) box.getHeight());
}

void QuorvaneLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // This also sets the arrow's place, as JUCE passes drawComboBox() the area right of the label
    // as its button. In a 120 px box the label spans 10 to 98, which leaves 22 px for the arrow.
    label.setBounds (10, 0, box.getWidth() - 32, box.getHeight());
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centredLeft);
}

void QuorvaneLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The pill look goes to labels being edited and to those carrying a "pill" property. Only the
    // property's presence is tested, so a stored false selects it too.
    if (!label.isBeingEdited() && !label.getProperties().contains ("pill"))
    {
        juce::LookAndFeel_V2::drawLabel (g, label);
        return;
    }

    const int w = label.getWidth();
    const int h = label.getHeight();
    const auto textColour = label.findColour (juce::Label::textColourId);

    g.setColour (Palette::wellFill);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 3.0f);

    // Black that fades out by mid-height makes the well look sunken.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x8c000000u), 0.0f, 0.5f, Palette::transparentBlack, 0.0f,
                                             (float) h * 0.5f, false));
    g.fillRoundedRectangle (1.0f, 0.5f, (float) juce::jmax (0, w - 2), (float) juce::jmax (0, h - 1), 2.6f);

    g.setColour (Palette::outline);
    g.drawRoundedRectangle (frameOf (w, h), 3.0f, 1.0f);

    g.setColour (textColour);
    g.setFont (TextStyles::pillLabel.font());
    g.drawFittedText (label.getText(), 2, 0, juce::jmax (0, w - 4), juce::jmax (0, h), juce::Justification::centred, 1,
                      0.88f);
}

juce::Font QuorvaneLookAndFeel::getLabelFont (juce::Label& label)
{
    return TextStyles::plainLabel.font ((float) label.getHeight());
}

// Paints from back to front: shadow, face, rim, track, value arc, dot, then the value text. Each
// layer partly covers the one before, so the order matters. The sizes follow from the shorter
// side, and the knob is centred along the longer one.
void QuorvaneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    if (width < 5 || height < 5)
        return;

    const auto outerRadius = ((float) juce::jmin (width, height) - 2.0f) * 0.5f;
    const auto cx = (float) x + (float) width * 0.5f;
    const auto cy = (float) y + (float) height * 0.5f;
    // A compact knob (under 26 px) thins its strokes and lets its face shrink, so the face still
    // sits inside the arc.
    const bool compact = outerRadius < compactKnobRadius;
    const auto t = compact ? clampSize (0.18f * outerRadius, 1.4f, 2.6f) : clampSize (0.115f * outerRadius, 2.6f, 4.0f);
    // Leaves room for what is drawn around the arc: the dot's glow reaches 1.9 * 0.72 t, about
    // 1.37 t, beyond it, and the arc's wide halo 1.15 t. The last 1.5 px are a margin.
    const auto arcRadius = outerRadius - 1.4f * t - 1.5f;
    // For a 48 px knob the outer radius is 23, t about 2.6, the arc radius about 17.8 and the face
    // radius about 15.4, enough for the value text below.
    const auto bodyRadius = juce::jmax (arcRadius - 0.9f * t, compact ? 1.0f : 8.0f);
    const auto diameter = 2.0f * bodyRadius;
    const juce::Rectangle<float> body (cx - bodyRadius, cy - bodyRadius, diameter, diameter);
    const auto dotRadius = 0.72f * t;

    const bool enabled = slider.isEnabled();
    auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    if (!enabled)
        fill = withScaledAlpha (fill, 0.28f);
    // Dragging counts as hover, so the highlight stays when the pointer leaves the knob during a
    // drag.
    const bool hover = enabled && slider.isMouseOverOrDragging (false);

    g.setColour (Palette::knobShadow);
    g.fillEllipse (body);

    g.setGradientFill (juce::ColourGradient (Palette::knobFaceTop, cx, cy - bodyRadius, Palette::deepFill, cx,
                                             cy + bodyRadius, false));
    g.fillEllipse (shrunk (body, 1.0f));

    g.setColour (hover ? withAlphaByte (fill, 0x59) : Palette::knobRim);
    g.drawEllipse (shrunk (body, 0.5f), 1.0f);

    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (Palette::knobTrack);
    g.strokePath (track, roundStroke (t));

    const auto v = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    // A range symmetric about zero fills from the middle of the track, others from its start. On a
    // linear -12 to 12 knob, 6 has position 0.75 and lights the track from its middle to three
    // quarters.
    const auto ref = isSymmetricAboutZero (slider.getMinimum(), slider.getMaximum())
                         ? (rotaryStartAngle + rotaryEndAngle) * 0.5f
                         : rotaryStartAngle;

    // Round caps would turn an arc of almost no length into a blob, so none is drawn at the
    // reference point itself.
    if (std::abs (v - ref) > 0.01f)
    {
        juce::Path valueArc;
        // The smaller angle goes first, so values below the reference draw the same way as those
        // above it.
        valueArc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, juce::jmin (v, ref), juce::jmax (v, ref), true);
        g.setColour (withAlphaByte (fill, hover ? 0x47 : 0x2e));
        g.strokePath (valueArc, roundStroke (2.3f * t));
        g.setColour (fill);
        g.strokePath (valueArc, roundStroke (t));
    }

    // Angles run clockwise from twelve o'clock, hence sine for x and minus cosine for y: 0 is the
    // top, and a quarter turn the right.
    const juce::Point<float> dot (cx + arcRadius * std::sin (v), cy - arcRadius * std::cos (v));
    const auto glowDiameter = 3.8f * dotRadius;
    g.setColour (withAlphaByte (fill, 0x59));
    g.fillEllipse (dot.x - glowDiameter * 0.5f, dot.y - glowDiameter * 0.5f, glowDiameter, glowDiameter);
    g.setColour (Palette::knobDot);
    g.fillEllipse (dot.x - dotRadius, dot.y - dotRadius, 2.0f * dotRadius, 2.0f * dotRadius);

    // A "valueText" property takes precedence over the slider's own formatting, and an empty one
    // leaves the face blank.
    const auto* stored = slider.getProperties().getVarPointer ("valueText");
    const auto text = stored != nullptr ? stored->toString() : slider.getTextFromValue (slider.getValue());

    // Smaller faces have no room for readable text and show none.
    if (bodyRadius >= 14.0f && text.isNotEmpty())
    {
        g.setFont (TextStyles::knobValue.font (bodyRadius));
        g.setColour (enabled ? Palette::textPrimary : Palette::textMuted);
        const juce::Rectangle<int> area (roundHalfEven (cx - bodyRadius + 3.0f), roundHalfEven (cy - bodyRadius),
                                         roundHalfEven (juce::jmax (0.0f, diameter - 6.0f)), roundHalfEven (diameter));
        g.drawFittedText (text, area, juce::Justification::centred, 1, 0.82f);
    }
}

juce::Label* QuorvaneLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The slider takes ownership of the returned label. The styling comes after the base call
    // because that sets colours of its own.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (TextStyles::valueField.font());
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, Palette::accent);
    label->setColour (juce::Label::backgroundColourId, Palette::wellFill);
    label->setColour (juce::Label::outlineColourId, Palette::outline);
    label->setSize (56, 18);
    return label;
}

void QuorvaneLookAndFeel::drawCaption (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text)
{
    const auto font = TextStyles::panelCaption.font();

    juce::GlyphArrangement line;
    line.addLineOfText (font, text, 0.0f, 0.0f);
    // The -1 takes in every glyph and true counts spaces; the added 8 px leave 4 on each side of
    // the text.
    const int tw = (int) std::ceil (line.getBoundingBox (0, -1, true).getWidth()) + 8;

    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const int textX = x + (w - tw) / 2;

    g.setColour (Palette::captionText);
    g.setFont (font);
    g.drawFittedText (text, textX, y, tw, h, juce::Justification::centred, 1);

    const auto ry = (float) (y + h / 2) + 0.57f;
    g.setColour (Palette::captionRule);
    // Each rule is drawn only if it has some length. In an area 200 px wide from x = 0, a text
    // cell of 60 starts at 70, so the rules run from 4 to 60 and from 140 to 196. A caption too
    // wide for them simply loses both.
    if (textX - 10 > x + 4)
        g.drawLine ((float) (x + 4), ry, (float) (textX - 10), ry, 1.0f);
    if (x + w - 4 > textX + tw + 10)
        g.drawLine ((float) (textX + tw + 10), ry, (float) (x + w - 4), ry, 1.0f);
}

void QuorvaneLookAndFeel::drawElevatedPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    // The gradient ends 26 px down whatever the panel's height, and the plain fill colour
    // continues from there, so tall and short panels share the same top edge.
    g.setGradientFill (juce::ColourGradient (Palette::panelFillTop, x, y, Palette::panelFill, x, y + 26.0f, false));
    g.fillRoundedRectangle (area, 10.0f);

    g.setColour (Palette::outline);
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 10.0f, 1.0f);

    g.setColour (withAlphaByte (Palette::sheen, 0xd9));
    g.drawLine (x + 10.0f, y + 1.0f, x + w - 10.0f, y + 1.0f, 1.0f);
}

void QuorvaneLookAndFeel::drawFocusRing (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    if (area.getWidth() < 4.0f || area.getHeight() < 4.0f)
        return;
    g.setColour (withAlphaByte (Palette::accent, 0xe6));
    // Shrinking by half the 1.5 px stroke keeps the whole ring inside the area, where the
    // component's clipping cannot cut it.
    g.drawRoundedRectangle (area.reduced (0.75f), cornerRadius, 1.5f);
}
