#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A small undo or redo button: a curved arrow turning left (undo) or right (redo) in the button
// frame of the look-and-feel; dimmed while disabled.
class HistoryButton : public juce::Button
{
public:
    enum class Direction
    {
        undo,
        redo
    };

    explicit HistoryButton (Direction direction);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    // The arrow for a button of the given size, in its local coordinates.
    static juce::Path arrowPath (juce::Rectangle<float> bounds, Direction direction);

private:
    const Direction direction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryButton)
};
