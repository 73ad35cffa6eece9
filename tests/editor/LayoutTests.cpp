#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

namespace
{
using Rect = juce::Rectangle<int>;

// Rectangles are compared as text so that a failed expectation prints readable numbers, such as
// "16 16 848 52" for x, y, width and height.
std::string show (Rect r)
{
    return r.toString().toStdString();
}

// The window's rectangles at its fixed size, as the window's design gives them.
TEST (EditorLayout, EveryRectangleAtTheWindowSize)
{
    const auto l = computeEditorLayout (880, 580);
    const struct
    {
        const char* name;
        Rect actual, expected;
    } cases[] = {
        { "header", l.header, { 16, 16, 848, 52 } },
        { "headerRule", l.headerRule, { 16, 68, 848, 2 } },
        { "brandArea", l.brandArea, { 16, 22, 180, 40 } },
        { "badgeArea", l.badgeArea, { 728, 28, 136, 28 } },
        { "presetSelector", l.presetSelector, { 251, 27, 211, 30 } },
        { "prevButton", l.prevButton, { 224, 27, 22, 30 } },
        { "nextButton", l.nextButton, { 467, 27, 22, 30 } },
        { "saveButton", l.saveButton, { 494, 27, 52, 30 } },
        { "loadButton", l.loadButton, { 552, 27, 52, 30 } },
        // After LOAD, 5 px on, as high as the bar: A 18, gap 2, B 18, gap 4, A>B 28, gap 6, undo 18,
        // gap 2, redo 18, which ends 5 px before the version box.
        { "slotAButton", l.slotAButton, { 609, 27, 18, 30 } },
        { "slotBButton", l.slotBButton, { 629, 27, 18, 30 } },
        { "copySlotButton", l.copySlotButton, { 651, 27, 28, 30 } },
        { "undoButton", l.undoButton, { 685, 27, 18, 30 } },
        { "redoButton", l.redoButton, { 705, 27, 18, 30 } },
        { "versionBadgeBounds", l.versionBadgeBounds, { 726, 24, 140, 36 } },
        { "scopeArea", l.scopeArea, { 16, 80, 646, 162 } },
        { "sidePanel", l.sidePanel, { 672, 80, 192, 162 } },
        { "routingToggleBounds", l.routingToggleBounds, { 684, 104, 168, 28 } },
        { "stereoToggleBounds", l.stereoToggleBounds, { 684, 156, 168, 28 } },
        { "duckingMeterBounds", l.duckingMeterBounds, { 684, 208, 168, 14 } },
        { "delayPanel", l.delayPanel, { 154, 252, 400, 232 } },
        { "reverbPanel", l.reverbPanel, { 564, 252, 300, 232 } },
        { "filterPanel", l.filterPanel, { 16, 252, 128, 232 } },
        { "delayKnobArea", l.delayKnobArea, { 162, 284, 384, 192 } },
        { "reverbKnobArea", l.reverbKnobArea, { 572, 284, 284, 192 } },
        { "filterKnobArea", l.filterKnobArea, { 24, 282, 112, 196 } },
        { "masterPanel", l.masterPanel, { 16, 494, 848, 70 } },
        { "mixKnobBounds", l.mixKnobBounds, { 322, 500, 140, 58 } },
        { "masterCaption", l.masterCaption, { 28, 498, 96, 10 } },
        { "inputMeterBounds", l.inputMeterBounds, { 34, 504, 175, 50 } },
        { "outputMeterBounds", l.outputMeterBounds, { 671, 504, 175, 50 } },
        { "killDryBounds", l.killDryBounds, { 476, 516, 86, 26 } },
        { "bypassBounds", l.bypassBounds, { 574, 516, 86, 26 } },
        // The delay-time controls, in space no other control uses: the strip's left half above the
        // delay knobs' captions, under the TIME dial, and between the IN meter and MIX.
        { "delayModeBounds", l.delayModeBounds, { 162, 288, 92, 22 } },
        { "delayFeelBounds", l.delayFeelBounds, { 262, 288, 92, 22 } },
        // WOW and FLUTTER in the strip's right half (354 .. 546): 12 px in, 86 px each, 8 apart.
        { "wowBounds", l.wowBounds, { 366, 288, 86, 22 } },
        { "flutterBounds", l.flutterBounds, { 460, 288, 86, 22 } },
        { "syncedTimeBounds", l.syncedTimeBounds, { 238, 440, 76, 14 } },
        { "tempoFieldBounds", l.tempoFieldBounds, { 219, 519, 58, 20 } },
        { "tapButtonBounds", l.tapButtonBounds, { 283, 519, 38, 20 } },
        // FREEZE and CLEAR: the same 22 px strip in the reverb panel, 76 px each from its left, 8 apart.
        { "freezeBounds", l.freezeBounds, { 572, 288, 76, 22 } },
        { "clearBounds", l.clearBounds, { 656, 288, 76, 22 } },
        // The knob columns and halves the children are given.
        { "lowCut", filterKnobHalf (l.filterKnobArea, 0), { 24, 282, 112, 98 } },
        { "highCut", filterKnobHalf (l.filterKnobArea, 1), { 24, 380, 112, 98 } },
        { "drive", knobColumn (l.delayKnobArea, 5, 0), { 162, 284, 76, 192 } },
        { "time", knobColumn (l.delayKnobArea, 5, 1), { 238, 284, 76, 192 } },
        { "feedback", knobColumn (l.delayKnobArea, 5, 2), { 314, 284, 76, 192 } },
        { "width", knobColumn (l.delayKnobArea, 5, 3), { 390, 284, 76, 192 } },
        { "delayMix", knobColumn (l.delayKnobArea, 5, 4), { 466, 284, 80, 192 } },
        { "preDelay", knobColumn (l.reverbKnobArea, 4, 0), { 572, 284, 71, 192 } },
        { "size", knobColumn (l.reverbKnobArea, 4, 1), { 643, 284, 71, 192 } },
        { "damp", knobColumn (l.reverbKnobArea, 4, 2), { 714, 284, 71, 192 } },
        { "duck", knobColumn (l.reverbKnobArea, 4, 3), { 785, 284, 71, 192 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (show (c.actual), show (c.expected)) << c.name;

    // The preset bar sits centred between the brand area and the spacer before the version box.
    EXPECT_EQ (l.prevButton.getX() - l.brandArea.getRight(), 28);
    EXPECT_EQ ((l.badgeArea.getX() - 96) - l.loadButton.getRight(), 28);
    EXPECT_EQ (l.badgeArea.getX() - l.redoButton.getRight(), 5);
}

// In a window far too small every cut takes what is left: nothing has a negative size, nothing
// leaves the window, and the pieces cut last are empty.
TEST (EditorLayout, TooSmallWindowsGiveEmptyPiecesNotNegativeOnes)
{
    for (const auto size : { Rect (0, 0, 0, 0), Rect (0, 0, 40, 30), Rect (0, 0, 200, 120), Rect (0, 0, 880, 90) })
    {
        const auto l = computeEditorLayout (size.getWidth(), size.getHeight());
        for (const auto& r :
             { l.header,        l.headerRule,          l.brandArea,          l.badgeArea,          l.presetSelector,
               l.prevButton,    l.nextButton,          l.saveButton,         l.loadButton,         l.scopeArea,
               l.sidePanel,     l.routingToggleBounds, l.stereoToggleBounds, l.duckingMeterBounds, l.delayPanel,
               l.reverbPanel,   l.filterPanel,         l.delayKnobArea,      l.reverbKnobArea,     l.filterKnobArea,
               l.masterPanel,   l.mixKnobBounds,       l.inputMeterBounds,   l.outputMeterBounds,  l.slotAButton,
               l.slotBButton,   l.copySlotButton,      l.undoButton,         l.redoButton,         l.wowBounds,
               l.flutterBounds, l.freezeBounds,        l.clearBounds })
        {
            EXPECT_GE (r.getWidth(), 0) << show (size) << " " << show (r);
            EXPECT_GE (r.getHeight(), 0) << show (size) << " " << show (r);
        }
        // With no more than the margins, the header, its rule and the gap, the rows get nothing.
        if (size.getHeight() <= 32 + 52 + 2 + 10)
        {
            EXPECT_TRUE (l.scopeArea.isEmpty()) << show (size);
            EXPECT_TRUE (l.delayPanel.isEmpty()) << show (size);
            EXPECT_TRUE (l.masterPanel.isEmpty()) << show (size);
        }
    }
    // 880 x 90: the header is whole, the rows get nothing.
    const auto l = computeEditorLayout (880, 90);
    EXPECT_EQ (show (l.header), show ({ 16, 16, 848, 52 }));
    EXPECT_EQ (l.scopeArea.getHeight(), 0);
}

// Columns and halves always fill their area exactly, whatever its size.
TEST (EditorLayout, KnobColumnsAndHalvesAddUpToTheirArea)
{
    // Covers no width, fewer pixels than columns, and widths on both sides of an even split. For
    // five columns 385 divides exactly, while 384 leaves 4 over, which the last column takes in
    // the table above (76 four times, then 80).
    for (const int width : { 0, 1, 4, 5, 7, 383, 384, 385, 999 })
        for (const int count : { 4, 5 })
        {
            const Rect area (10, 20, width, 50);
            // x is where the next column has to start, beginning at the area's left edge.
            int total = 0, x = area.getX();
            for (int i = 0; i < count; ++i)
            {
                const auto column = knobColumn (area, count, i);
                EXPECT_EQ (column.getX(), x) << width << "/" << count << " column " << i;
                EXPECT_EQ (column.getY(), 20);
                EXPECT_EQ (column.getHeight(), 50);
                total += column.getWidth();
                // Chaining each start to the previous right edge catches gaps and overlaps.
                // Together with the total below, it also proves that the last column ends at the
                // area's right edge.
                x = column.getRight();
            }
            EXPECT_EQ (total, width) << width << "/" << count;
        }
    // Odd heights matter here: the halves of 195 can't be equal, yet they must still add up to 195
    // with no lost pixel.
    for (const int height : { 0, 1, 195, 196, 197 })
    {
        const Rect area (0, 5, 30, height);
        EXPECT_EQ (filterKnobHalf (area, 0).getHeight() + filterKnobHalf (area, 1).getHeight(), height);
        EXPECT_EQ (filterKnobHalf (area, 1).getY(), filterKnobHalf (area, 0).getBottom());
    }
}
} // namespace
