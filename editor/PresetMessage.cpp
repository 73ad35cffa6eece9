/*
 * Shows a text for a limited time: show() sets text, tooltip, visibility and timer together, and
 * the timer ends the notice by calling show() with nothing.
 */
#include "editor/PresetMessage.h"

#include "ui/CustomLookAndFeel.h"
#include "ui/TextStyles.h"

PresetMessage::PresetMessage()
{
    setVisible (false);
}

PresetMessage::~PresetMessage()
{
    stopTimer();
}

void PresetMessage::show (const juce::String& newText, const juce::String& detail)
{
    text = newText;
    setTooltip (detail);
    setVisible (text.isNotEmpty());
    repaint();
    // Starting a running timer begins its count again, so a second notice gets its full 8 seconds.
    if (text.isNotEmpty())
        startTimer (shownMillis);
    else
        stopTimer();
}

void PresetMessage::timerCallback()
{
    // The empty text takes the stopTimer() branch, so the timer fires once per notice.
    show ({}, {});
}

void PresetMessage::paintNoticeFrame (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    g.setColour (Palette::deepFill);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (Palette::accentWarm);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);
}

void PresetMessage::paint (juce::Graphics& g)
{
    // It lies over the version box while shown, so it covers it.
    paintNoticeFrame (g, getLocalBounds().toFloat());
    g.setFont (TextStyles::presetNotice.font());
    g.drawFittedText (text, getLocalBounds().reduced (8, 0), juce::Justification::centredLeft, 2, 0.8f);
}
