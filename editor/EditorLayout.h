#pragma once

#include <juce_graphics/juce_graphics.h>

// Every rectangle of the plug-in window. resized() places the children in them and paint()
// draws the header, panels and captions into the same ones, so the two always agree.
struct EditorLayout
{
    juce::Rectangle<int> header;
    juce::Rectangle<int> headerRule;
    juce::Rectangle<int> brandArea;
    juce::Rectangle<int> badgeArea;
    juce::Rectangle<int> presetSelector;
    juce::Rectangle<int> prevButton;
    juce::Rectangle<int> nextButton;
    juce::Rectangle<int> saveButton;
    juce::Rectangle<int> loadButton;
    // Right of LOAD, as high as the bar: the A/B compare and undo/redo buttons.
    juce::Rectangle<int> slotAButton;
    juce::Rectangle<int> slotBButton;
    juce::Rectangle<int> copySlotButton;
    juce::Rectangle<int> undoButton;
    juce::Rectangle<int> redoButton;
    juce::Rectangle<int> versionBadgeBounds;
    juce::Rectangle<int> scopeArea;
    juce::Rectangle<int> sidePanel;
    juce::Rectangle<int> routingToggleBounds;
    juce::Rectangle<int> stereoToggleBounds;
    juce::Rectangle<int> duckingMeterBounds;
    juce::Rectangle<int> delayPanel;
    juce::Rectangle<int> reverbPanel;
    juce::Rectangle<int> filterPanel;
    juce::Rectangle<int> delayKnobArea;
    juce::Rectangle<int> reverbKnobArea;
    juce::Rectangle<int> filterKnobArea;
    juce::Rectangle<int> masterPanel;
    juce::Rectangle<int> mixKnobBounds;
    juce::Rectangle<int> masterCaption;
    juce::Rectangle<int> inputMeterBounds;
    juce::Rectangle<int> outputMeterBounds;
    juce::Rectangle<int> killDryBounds;
    juce::Rectangle<int> bypassBounds;    // beside it, before the OUT meter
    juce::Rectangle<int> delayModeBounds; // SYNC | FREE, in the strip above the delay knobs
    juce::Rectangle<int> delayFeelBounds; // the synced note's feel, beside it
    juce::Rectangle<int> wowBounds;       // WOW and FLUTTER, in the strip's right half
    juce::Rectangle<int> flutterBounds;
    juce::Rectangle<int> syncedTimeBounds; // the synced time in ms, under the TIME dial
    juce::Rectangle<int> tempoFieldBounds; // the window's tempo, between the IN meter and MIX
    juce::Rectangle<int> tapButtonBounds;
    juce::Rectangle<int> freezeBounds; // FREEZE and CLEAR, in the strip above the reverb knobs
    juce::Rectangle<int> clearBounds;
};

// The layout of a window of the given size. Pure integer arithmetic: no allocation, no state.
EditorLayout computeEditorLayout (int width, int height) noexcept;

// The knob row's columns: `count` columns of width w / count from the left, the last one taking
// what remains, so they always add up to the area's width.
juce::Rectangle<int> knobColumn (juce::Rectangle<int> area, int count, int index) noexcept;

// The two halves of the filter knob area, top (index 0) and bottom; they add up to its height.
juce::Rectangle<int> filterKnobHalf (juce::Rectangle<int> area, int index) noexcept;
