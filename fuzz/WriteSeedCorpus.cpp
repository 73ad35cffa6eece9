// Writes the fuzzers' seed corpus: the eight factory presets as host state blobs and preset
// files, and hand-made documents with the cases the restore has to handle (a lower-case root,
// missing children and values, duplicate ids, values out of range or not finite, extras, and
// numbers that once broke the reader). From the repository root, after a build:
//   build/fuzz/voziz_fuzz_seeds fuzz/corpus
// It replaces files of the same names; regression inputs added by hand from the fuzzers' finds
// are left alone.
#include "engine/PluginProcessor.h"
#include "state/PresetFiles.h"
#include "tests/StateDocuments.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace
{
using VozizTest::blobFromText;
using VozizTest::stateText;

bool write (const juce::File& file, const juce::MemoryBlock& data)
{
    if (file.replaceWithData (data.getData(), data.getSize()))
        return true;
    std::fprintf (stderr, "voziz_fuzz_seeds: cannot write %s\n", file.getFullPathName().toRawUTF8());
    return false;
}

bool writeText (const juce::File& file, const juce::String& text)
{
    if (file.replaceWithText (text, false, false, "\r\n"))
        return true;
    std::fprintf (stderr, "voziz_fuzz_seeds: cannot write %s\n", file.getFullPathName().toRawUTF8());
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: voziz_fuzz_seeds <fuzz/corpus folder>\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto corpus = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto stateDir = corpus.getChildFile ("state");
    const auto presetDir = corpus.getChildFile ("preset");
    if (!stateDir.createDirectory().wasOk() || !presetDir.createDirectory().wasOk())
    {
        std::fprintf (stderr, "voziz_fuzz_seeds: cannot create %s\n", corpus.getFullPathName().toRawUTF8());
        return 1;
    }

    bool ok = true;
    for (int i = 0; i < 8; ++i)
    {
        QuorvaneSpaceAudioProcessor processor;
        processor.setCurrentProgram (i);
        const auto name =
            juce::String (i) + "-" + processor.getProgramName (i).replaceCharacter (' ', '-').toLowerCase();
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        ok = write (stateDir.getChildFile (name + ".bin"), blob) && ok;
        if (!PresetFiles::writePresetFile (processor, presetDir.getChildFile (name + ".xml")))
        {
            std::fprintf (stderr, "voziz_fuzz_seeds: cannot write the preset file %s\n", name.toRawUTF8());
            ok = false;
        }
    }

    const std::pair<const char*, juce::String> documents[] = {
        { "lowercase-root", stateText ("params", "Dub Techno", { { "wet", "0.9" }, { "routing", "1" } }) },
        { "partial", stateText ("PARAMS", "-", { { "wet", "0.4" }, { "size", "-" } }) },
        { "duplicates", stateText ("PARAMS", "Dup", { { "wet", "0.2" }, { "wet", "0.8" } }) },
        { "out-of-range",
          stateText ("PARAMS", "Clamp", { { "lowcut", "5000" }, { "delaySync", "99" }, { "preDelay", "-1" } }) },
        { "non-finite", stateText ("PARAMS", "NaN", { { "wet", "nan" }, { "highcut", "inf" }, { "damp", "1e39" } }) },
        { "extras", "<PARAMS programName=\"R&amp;D &#x41;&#66;\" colour=\"green\"><PARAM id=\"unknown\" value=\"42\"/>"
                    "<!-- comment --><![CDATA[text]]><PARAM id=\"wet\" value=\"0.6\"/></PARAMS>" },
        // A parameter's child under another element name was saved under that name again.
        { "regression-misnamed-child",
          "<PARAMS programName=\"Odd\"><PAR7M id=\"wet\" value=\"0.2\"/><PARAM id=\"drive\"><PARAM/></PARAM>"
          "<PAZAM id=\"drive\" value=\"0.2\"/></PARAMS>" },
        // JUCE's own number reader overflowed a signed int on exponents of many digits.
        { "regression-long-exponent",
          stateText ("PARAMS", "Exponents",
                     { { "wet", "0.e9200000166893005" },
                       { "drive", "1e-9200000166893005" },
                       { "size", "-7.5E+9200000166893005" },
                       { "damp", "0." + juce::String::repeatedString ("0", 400) + "5e400" } }) },
    };
    for (const auto& [name, text] : documents)
    {
        ok = write (stateDir.getChildFile (juce::String (name) + ".bin"), blobFromText (text)) && ok;
        ok = writeText (presetDir.getChildFile (juce::String (name) + ".xml"), text) && ok;
    }
    return ok ? 0 : 1;
}
