/*
 * Draws a curved arrow inside the look-and-feel's button frame. The constructor fixes the
 * direction, and each paint rebuilds the arrow from the current bounds, so no path is kept between
 * paints.
 */
#include "ui/HistoryButton.h"

#include "ui/CustomLookAndFeel.h"

HistoryButton::HistoryButton (Direction d) : juce::Button (d == Direction::undo ? "undo" : "redo"), direction (d) {}

juce::Path HistoryButton::arrowPath (juce::Rectangle<float> bounds, Direction d)
{
    // An arc over the top from right to left, with its head at the left end (undo); mirrored for redo.
    const auto c = bounds.getCentre();
    // All arrow parts scale with r, so a 24 by 24 button gets a radius of 6.72. The centre sits
    // 0.35 r low because the arc covers just the upper half.
    const auto r = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.28f;
    juce::Path arrow;
    arrow.addCentredArc (c.x, c.y + r * 0.35f, r, r, 0.0f, juce::MathConstants<float>::halfPi * 1.1f,
                         -juce::MathConstants<float>::halfPi * 0.9f, true);
    // Read before the head starts its own sub-path, since that moves the current position.
    const auto tip = arrow.getCurrentPosition();
    arrow.startNewSubPath (tip.translated (-r * 0.1f, -r * 0.55f));
    arrow.lineTo (tip);
    arrow.lineTo (tip.translated (r * 0.6f, -r * 0.1f));
    if (d == Direction::redo)
        arrow.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f, c.x, c.y));
    return arrow;
}

void HistoryButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId),
                                           highlighted && isEnabled(), down);
    g.setColour (Palette::textPrimary.withAlpha (isEnabled() ? 1.0f : 0.3f));
    g.strokePath (arrowPath (getLocalBounds().toFloat(), direction),
                  juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
