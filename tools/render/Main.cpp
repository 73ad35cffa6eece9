#include "RenderCommand.h"
#include "SignalCleanup.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    // Fonts and images for the plot need JUCE's GUI side set up, though nothing is shown.
    juce::ScopedJuceInitialiser_GUI juce;
    SignalCleanup::install();

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseRenderArguments (arguments);
    if (parsed.error.isNotEmpty())
    {
        std::cerr << "voziz-render: error: " << parsed.error << std::endl;
        return ExitStatus::usage;
    }
    return runRenderCommand (parsed.options);
}
