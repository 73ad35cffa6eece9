#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A short notice in the header, such as a preset file that could not be saved or loaded: two
// small lines in the warm accent, the full explanation as its tooltip. Hidden while empty, and
// again a while after it was shown.
class PresetMessage : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    static constexpr int shownMillis = 8000;

    PresetMessage();
    ~PresetMessage() override;

    // `text` may hold a line break; an empty text hides the notice.
    void show (const juce::String& text, const juce::String& detail);
    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;

    // The notice's opaque frame in the warm accent, shared with the window's other questions.
    static void paintNoticeFrame (juce::Graphics& g, juce::Rectangle<float> bounds);

private:
    void timerCallback() override;

    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetMessage)
};
