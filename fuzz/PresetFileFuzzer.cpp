// libFuzzer target: the user preset file reader (PresetFiles::readPresetFile).
#include "FuzzSupport.h"
#include "state/PresetFiles.h"

#include <cstddef>
#include <cstdint>

// Puts the input in a temporary file, loads that into a new processor and aborts if a refused load
// altered its state; accepted or refused, the shared checks follow.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto processor = VozizFuzz::freshProcessor();
    auto& p = *processor;

    static const juce::TemporaryFile file (".xml");
    {
        // The inner scope destroys the stream, flushing its buffer, before the file is read.
        juce::FileOutputStream out (file.getFile());
        // The file is reused between inputs, so without truncation a shorter input would keep an
        // earlier one's tail.
        if (!out.openedOk() || !out.setPosition (0) || out.truncate().failed())
            VozizFuzz::fail ("cannot write", file.getFile().getFullPathName());
        out.write (data, size);
    }

    const auto before = p.apvts.copyState().toXmlString();
    const auto loaded = PresetFiles::readPresetFile (p, file.getFile());
    if (!loaded && (p.apvts.copyState().toXmlString() != before || p.currentProgramName != "Default"))
        VozizFuzz::fail ("a refused file changed the state", {});

    VozizFuzz::checkAfterRestore (p, data, size);
    return 0;
}
