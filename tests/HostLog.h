/*
 * Listens to a processor for as long as the log lives and turns its callbacks into lines such as
 * "begin wet", kept in order of arrival until take() collects them.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What the host hears from the processor: gestures and parameter changes, by parameter ID.
struct HostLog : juce::AudioProcessorListener
{
    explicit HostLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { add ("set", index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ("begin", index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ("end", index); }

    // Copies and empties under one lock, so an event from another thread can't slip in between and
    // be lost; the next call returns only what came since.
    juce::StringArray take()
    {
        const juce::ScopedLock l (lock);
        auto taken = events;
        events.clear();
        return taken;
    }

private:
    void add (const char* what, int index)
    {
        // A parameter without an ID is logged by its index, as in "set 3".
        auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]);
        const juce::ScopedLock l (lock);
        events.add (juce::String (what) + " " + (parameter != nullptr ? parameter->paramID : juce::String (index)));
    }

    // Must outlive the log, whose destructor still calls it.
    juce::AudioProcessor& processor;
    juce::CriticalSection lock;
    juce::StringArray events;
};
