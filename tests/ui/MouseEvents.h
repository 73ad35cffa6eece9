#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A mouse event from the main mouse source at `position` in `target`'s coordinates, as if it had
// just happened there, for calling a component's mouse handlers directly.
inline juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> position,
                                      juce::ModifierKeys modifiers = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, position, now, clicks, false);
}
