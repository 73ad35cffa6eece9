#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What a host hears from a processor's parameters, for tests of controls that write them.

// Counts of value changes and gesture begins and ends, over all parameters.
struct HostRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }

    void clear() { changes = begins = ends = 0; }
    // Exactly one gesture with at least one value in it.
    bool oneGesture() const { return begins == 1 && ends == 1 && changes >= 1; }
    bool nothing() const { return begins == 0 && ends == 0 && changes == 0; }

    int changes = 0, begins = 0, ends = 0;
};

// The events in order, "set", "begin" or "end" with the parameter's ID; safe to fill from any thread.
struct HostLog : juce::AudioProcessorListener
{
    explicit HostLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { add ("set", index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ("begin", index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ("end", index); }

    juce::StringArray take()
    {
        const juce::ScopedLock l (lock);
        auto taken = events;
        events.clear();
        return taken;
    }

    // The events of one complete gesture on `id`.
    static juce::StringArray gesture (const juce::String& id) { return { "begin " + id, "set " + id, "end " + id }; }

private:
    void add (const char* what, int index)
    {
        auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]);
        const juce::ScopedLock l (lock);
        events.add (juce::String (what) + " " + (parameter != nullptr ? parameter->paramID : juce::String (index)));
    }

    juce::AudioProcessor& processor;
    juce::CriticalSection lock;
    juce::StringArray events;
};
