#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

namespace
{
// The window painted into an image of magenta (a colour it never uses), clipped to `area` when
// one is given, as the host's window repaints a child's area.
juce::Image paintWindow (juce::Component& editor, float scale, juce::Rectangle<int> area = {})
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (880 * scale), juce::roundToInt (580 * scale), false);
    image.clear (image.getBounds(), juce::Colours::magenta);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    if (!area.isEmpty())
        g.reduceClipRegion (area);
    editor.paintEntireComponent (g, false);
    return image;
}
} // namespace

// The scope is opaque and carries the window's background in its rounded corners: repainting
// its area alone gives every pixel the whole window's painting gives there, at 1x and 2x.
TEST (EditorRepaint, TheScopesAreaAloneMatchesTheWholeWindowThere)
{
    QuorvaneSpaceAudioProcessor processor;
    QuorvaneSpaceAudioProcessorEditor editor (processor);
    auto* scope = editor.findChildWithID ("scope");
    ASSERT_NE (scope, nullptr);
    EXPECT_TRUE (scope->isOpaque());

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto whole = paintWindow (editor, scale);
        const auto alone = paintWindow (editor, scale, scope->getBounds());
        const auto area = (scope->getBounds().toFloat() * scale).getSmallestIntegerContainer();
        int differing = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (whole.getPixelAt (x, y) != alone.getPixelAt (x, y))
                    ++differing;
        EXPECT_EQ (differing, 0) << scale;
        // The outermost pixel of each corner lies outside the scope's rounded body and border: it
        // shows the window's own background there, not the magenta under it.
        juce::Image background (juce::Image::ARGB, whole.getWidth(), whole.getHeight(), true);
        {
            juce::Graphics g (background);
            g.addTransform (juce::AffineTransform::scale (scale));
            editor.paint (g);
        }
        for (const auto& corner :
             { area.getTopLeft(), area.getTopRight() - juce::Point<int> (1, 0),
               area.getBottomLeft() - juce::Point<int> (0, 1), area.getBottomRight() - juce::Point<int> (1, 1) })
            EXPECT_EQ (alone.getPixelAt (corner.x, corner.y), background.getPixelAt (corner.x, corner.y))
                << scale << " at " << corner.toString();
    }
}
