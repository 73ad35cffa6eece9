#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// The preset folder lies in the documents folder under HOME: a home folder of the test's own keeps
// the real one out of reach, and HOME is put back however the test ends.
class TemporaryHome
{
public:
    TemporaryHome() : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
    {
        if (folder.getFile().createDirectory().wasOk())
            active = setenv ("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1) == 0;
    }

    ~TemporaryHome()
    {
        if (active)
            setenv ("HOME", previous.toRawUTF8(), 1);
        folder.getFile().deleteRecursively();
    }

    bool isActive() const { return active; }

private:
    juce::TemporaryFile folder;
    const juce::String previous;
    bool active = false;
};
