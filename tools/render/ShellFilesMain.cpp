// Writes voziz-render's manual page and bash completion: voziz-render-shell-files PAGE COMPLETION
#include "Listings.h"
#include "ShellFiles.h"

#include "engine/Parameters.h"
#include "resources/BuildInfo.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    // Wrong usage exits with 2, a failed write with 1.
    if (argc != 3)
    {
        std::cerr << "usage: voziz-render-shell-files PAGE COMPLETION" << std::endl;
        return 2;
    }
    // Declared before the processor so that JUCE is initialised first and shut down last, as
    // locals are destroyed in reverse order.
    juce::ScopedJuceInitialiser_GUI juce;
    QuorvaneSpaceAudioProcessor processor;
    const auto presets = presetNames (processor);
    juce::StringArray parameterIds;
    for (const auto& definition : VozizParameters::table)
        parameterIds.add (definition.id);

    const juce::File page (juce::String::fromUTF8 (argv[1])), completion (juce::String::fromUTF8 (argv[2]));
    // The completion is not attempted once the page has failed, so the message names both paths.
    // Line endings are fixed to "\n", which roff and bash expect.
    if (!page.replaceWithText (renderManualPage (BuildInfo::productVersion(), presets), false, false, "\n") ||
        !completion.replaceWithText (renderBashCompletion (presets, parameterIds), false, false, "\n"))
    {
        std::cerr << "voziz-render-shell-files: cannot write " << page.getFullPathName() << " or "
                  << completion.getFullPathName() << std::endl;
        return 1;
    }
    return 0;
}
