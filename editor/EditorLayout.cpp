/*
 * Turns a window size into the rectangles that the editor places its children in and paints into.
 * computeEditorLayout() works by cutting: a removeFrom call returns a strip and shrinks the
 * rectangle it came from, so the order of the calls sets the positions, and cuts whose result is
 * dropped are gaps. The header and the scope row come off the top and the master panel off the
 * bottom, then three panels share what is left. knobColumn() and filterKnobHalf() divide a panel's
 * knob area further. Numbers in the comments below are for a window of 880 by 580.
 */
#include "editor/EditorLayout.h"

EditorLayout computeEditorLayout (int width, int height) noexcept
{
    EditorLayout l;
    auto area = juce::Rectangle<int> (0, 0, width, height).reduced (16);

    l.header = area.removeFromTop (52);
    l.headerRule = area.removeFromTop (2);

    {
        auto h = l.header;
        l.brandArea = h.removeFromLeft (180).reduced (0, 6);
        l.badgeArea = h.removeFromRight (136).reduced (0, 12);
        l.versionBadgeBounds = l.badgeArea.expanded (2, 4);
        h.removeFromRight (96); // spacer between the preset bar and the version box

        const auto barWidth = juce::jmin (380, h.getWidth());
        // Centres the bar between the brand and the spacer: 436 px remain there, so a 380 px bar
        // starts 28 px in, at x = 224.
        auto bar = juce::Rectangle<int> (h.getX() + (h.getWidth() - barWidth) / 2, l.header.getY() + 11, barWidth,
                                         juce::jmax (0, l.header.getHeight() - 22));
        l.prevButton = bar.removeFromLeft (22);
        bar.removeFromLeft (5);
        auto group = bar.removeFromRight (110);
        bar.removeFromRight (5);
        l.nextButton = bar.removeFromRight (22);
        bar.removeFromRight (5);
        l.presetSelector = bar;
        l.saveButton = group.removeFromLeft (52);
        group.removeFromLeft (6);
        l.loadButton = group.removeFromLeft (52);

        // What is left before the version box holds the compare and undo buttons.
        const auto extraX = l.loadButton.getRight() + 5;
        // The buttons and gaps below need 18+2+18+4+28+6+18+2+18 = 114 px, exactly what lies
        // between x = 609 and 723. Widening one of them squeezes the redo button, which is cut
        // last.
        auto extra = juce::Rectangle<int> (extraX, l.loadButton.getY(), juce::jmax (0, l.badgeArea.getX() - 5 - extraX),
                                           l.loadButton.getHeight());
        l.slotAButton = extra.removeFromLeft (18);
        extra.removeFromLeft (2);
        l.slotBButton = extra.removeFromLeft (18);
        extra.removeFromLeft (4);
        l.copySlotButton = extra.removeFromLeft (28);
        extra.removeFromLeft (6);
        l.undoButton = extra.removeFromLeft (18);
        extra.removeFromLeft (2);
        l.redoButton = extra.removeFromLeft (18);
    }

    area.removeFromTop (10);
    {
        auto row = area.removeFromTop (162);
        l.sidePanel = row.removeFromRight (192);
        row.removeFromRight (10);
        l.scopeArea = row;

        // The 24 px gaps hold the captions that the editor's paint() places with its own copy of
        // these steps; change both together.
        auto s = l.sidePanel.reduced (12, 10);
        s.removeFromTop (14);
        l.routingToggleBounds = s.removeFromTop (28);
        s.removeFromTop (24);
        l.stereoToggleBounds = s.removeFromTop (28);
        s.removeFromTop (24);
        l.duckingMeterBounds = s.removeFromTop (14);
    }

    area.removeFromTop (10);
    // Taken before the panels are cut, so that they get the height that remains, 232 px.
    l.masterPanel = area.removeFromBottom (70);
    {
        const auto& m = l.masterPanel;
        l.masterCaption = { m.getX() + 12, m.getY() + 4, 96, 10 };

        auto meters = m.reduced (18, 10);
        l.inputMeterBounds = meters.removeFromLeft (175);
        l.outputMeterBounds = meters.removeFromRight (175);

        const auto k = m.reduced (12, 6);
        // The shift of 48 px left of centre makes room for the two pills: MIX spans 322 to 462 and
        // the pills end at 660, short of the OUT meter at 671.
        l.mixKnobBounds = { k.getX() + (k.getWidth() - 140) / 2 - 48, k.getY(), 140,
                            juce::jmax (0, m.getHeight() - 12) };
        l.killDryBounds = { l.mixKnobBounds.getX() + 154, m.getY() + m.getHeight() / 2 - 13, 86, 26 };
        l.bypassBounds = l.killDryBounds.withX (l.killDryBounds.getRight() + 12);
    }

    area.removeFromBottom (10);
    l.filterPanel = area.removeFromLeft (128);
    area.removeFromLeft (10);
    l.delayPanel = area.removeFromLeft (400);
    area.removeFromLeft (10);
    l.reverbPanel = area;

    l.filterKnobArea = l.filterPanel.reduced (8, 6).withTrimmedTop (24);
    l.delayKnobArea = l.delayPanel.reduced (8).withTrimmedTop (24);
    l.reverbKnobArea = l.reverbPanel.reduced (8).withTrimmedTop (24);

    {
        // The strip between the delay panel's caption and its knobs' captions: the delay time's
        // controls in its left half, the tape's wavering in its right half.
        auto strip = l.delayKnobArea.withTrimmedTop (4).withHeight (22);
        // The right part is what the left half leaves, so an odd width loses no pixel. Both halves
        // are 192 px and fully used: 92+8+92 and 12+86+8+86.
        auto right = strip.removeFromRight (strip.getWidth() - l.delayKnobArea.getWidth() / 2);
        l.delayModeBounds = strip.removeFromLeft (92);
        strip.removeFromLeft (8);
        l.delayFeelBounds = strip.removeFromLeft (92);
        right.removeFromLeft (12);
        l.wowBounds = right.removeFromLeft (86);
        right.removeFromLeft (8);
        l.flutterBounds = right.removeFromLeft (86);

        const auto time = knobColumn (l.delayKnobArea, 5, 1);
        l.syncedTimeBounds = { time.getX(), time.getBottom() - 36, time.getWidth(), 14 };

        // The gap between the IN meter and the MIX knob.
        const auto top = l.killDryBounds.getY() + 3, rowHeight = l.killDryBounds.getHeight() - 6;
        // The field and TAP run from x = 219 to 321, one pixel before MIX at 322.
        l.tempoFieldBounds = { l.inputMeterBounds.getRight() + 10, top, 58, rowHeight };
        l.tapButtonBounds = { l.tempoFieldBounds.getRight() + 6, top, 38, rowHeight };
    }
    {
        // The same strip in the reverb panel, from its left.
        auto strip = l.reverbKnobArea.withTrimmedTop (4).withHeight (22);
        l.freezeBounds = strip.removeFromLeft (76);
        strip.removeFromLeft (8);
        l.clearBounds = strip.removeFromLeft (76);
    }
    return l;
}

juce::Rectangle<int> knobColumn (juce::Rectangle<int> area, int count, int index) noexcept
{
    // Integer division: 384 px in five columns gives 76 each, and the last takes 384 - 4 * 76 =
    // 80.
    const auto columnWidth = area.getWidth() / count;
    for (int i = 0; i < index; ++i)
        area.removeFromLeft (columnWidth);
    return index == count - 1 ? area : area.removeFromLeft (columnWidth);
}

juce::Rectangle<int> filterKnobHalf (juce::Rectangle<int> area, int index) noexcept
{
    // removeFromTop() leaves the rest in area, so an odd height gives its extra pixel to the
    // bottom half.
    const auto top = area.removeFromTop (area.getHeight() / 2);
    return index == 0 ? top : area;
}
