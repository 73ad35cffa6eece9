/*
 * Holds one question and one pending action, which ask() sets and both buttons clear through
 * cancel(). The component's visibility doubles as the "asking" state.
 */
#include "editor/ReplacePrompt.h"

#include "editor/PresetMessage.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/TextStyles.h"

namespace
{
constexpr int buttonWidth = 64, gap = 6;
} // namespace

ReplacePrompt::ReplacePrompt()
{
    setVisible (false);
    addAndMakeVisible (replaceButton);
    addAndMakeVisible (cancelButton);
    replaceButton.setComponentID ("replaceButton");
    cancelButton.setComponentID ("cancelButton");
    replaceButton.onClick = [this]
    {
        // Taken out first because cancel() empties `pending`. The action runs last, with the
        // prompt already reset, so a new ask() made from inside it is not wiped.
        auto action = std::move (pending);
        cancel();
        if (action != nullptr)
            action();
    };
    cancelButton.onClick = [this] { cancel(); };
}

void ReplacePrompt::ask (const juce::String& newQuestion, std::function<void()> onReplace)
{
    question = newQuestion;
    pending = std::move (onReplace);
    setVisible (true);
    toFront (false);
    repaint();
}

void ReplacePrompt::cancel()
{
    pending = nullptr;
    question.clear();
    setVisible (false);
}

void ReplacePrompt::resized()
{
    auto area = getLocalBounds();
    cancelButton.setBounds (area.removeFromRight (buttonWidth));
    area.removeFromRight (gap);
    replaceButton.setBounds (area.removeFromRight (buttonWidth));
}

void ReplacePrompt::paint (juce::Graphics& g)
{
    PresetMessage::paintNoticeFrame (g, getLocalBounds().toFloat());
    g.setColour (Palette::accentWarm);
    g.setFont (TextStyles::replaceQuestion.font());
    // The right trim matches resized(): two buttons and a gap take 2 * 64 + 6 = 134 pixels, and
    // the 10 pixel inset keeps the text clear of them.
    g.drawFittedText (question, getLocalBounds().reduced (10, 0).withTrimmedRight (2 * buttonWidth + gap),
                      juce::Justification::centredLeft, 1, 0.8f);
}
