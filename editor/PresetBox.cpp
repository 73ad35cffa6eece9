/*
 * Runs one optional callback just before the menu opens and another on a repeating timer, skipped
 * while the menu is open.
 */
#include "editor/PresetBox.h"

PresetBox::PresetBox()
{
    startTimer (pollMillis);
}

PresetBox::~PresetBox()
{
    stopTimer();
}

void PresetBox::showPopup()
{
    if (onMenuOpening != nullptr)
        onMenuOpening();
    juce::ComboBox::showPopup();
}

void PresetBox::timerCallback()
{
    if (onPoll != nullptr && !isPopupActive())
        onPoll();
}
