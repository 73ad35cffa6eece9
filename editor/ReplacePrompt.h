#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Asks inside the window, over the preset bar, whether a file may be replaced: a question and
// "REPLACE" / "CANCEL". No modal loop: the answer arrives through the callback given to ask().
class ReplacePrompt : public juce::Component
{
public:
    ReplacePrompt();

    // Shows the question; `onReplace` runs only if "REPLACE" is clicked. Asking again replaces
    // an unanswered question.
    void ask (const juce::String& question, std::function<void()> onReplace);
    void cancel();
    bool isAsking() const noexcept { return isVisible(); }
    const juce::String& getQuestion() const noexcept { return question; }

    juce::Button& getReplaceButton() noexcept { return replaceButton; }
    juce::Button& getCancelButton() noexcept { return cancelButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::String question;
    std::function<void()> pending;
    juce::TextButton replaceButton { "REPLACE" };
    juce::TextButton cancelButton { "CANCEL" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReplacePrompt)
};
