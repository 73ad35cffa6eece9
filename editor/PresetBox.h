#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The preset selector: a combo box that asks for its items afresh each time its menu opens (so
// files added to the preset folder meanwhile appear), and asks a few times a second whether the
// name it shows is still right (an edit adds the edited mark, an undo takes it away).
class PresetBox : public juce::ComboBox, private juce::Timer
{
public:
    static constexpr int pollMillis = 100;

    PresetBox();
    ~PresetBox() override;

    std::function<void()> onMenuOpening;
    std::function<void()> onPoll;

    void showPopup() override;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBox)
};
