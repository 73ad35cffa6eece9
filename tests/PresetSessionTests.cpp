// The preset session of one instance: the sound it names (with the edited mark), the A/B slots,
// and how both travel in the host state, also to and from a build that knows nothing of them.

#include "StateDocuments.h"
#include "TestUtilities.h"
#include "tests/ui/HostListeners.h"

#include "state/PresetFiles.h"
#include "state/PresetSession.h"
#include "state/StateFormat.h"

#include <gtest/gtest.h>

namespace
{
using VozizTest::plainValue;
using VozizTest::setParameter;

juce::MemoryBlock saved (QuorvaneSpaceAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

void restore (QuorvaneSpaceAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& blob)
{
    return juce::parseXML (
        juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9));
}

juce::String valuesText (QuorvaneSpaceAudioProcessor& p)
{
    juce::String text;
    for (auto* parameter : p.getParameters())
        text << juce::String (parameter->getValue(), 5) << " ";
    return text;
}

// A state as the build before the A/B slots wrote it: "Voziz Echo" with the high cut at 5 kHz
// and the delay at 1/4 (the preset has 9 kHz and 1/2).
const char* const editedEchoFromAnOlderBuild =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> "
    "<PARAMS programName=\"Voziz Echo\"><PARAM id=\"damp\" value=\"0.3500000238418579\"/>"
    "<PARAM id=\"delayFeedback\" value=\"0.4800000190734863\"/><PARAM id=\"delayMix\" value=\"0.3500000238418579\"/>"
    "<PARAM id=\"delaySync\" value=\"4.0\"/><PARAM id=\"drive\" value=\"0.1500000059604645\"/>"
    "<PARAM id=\"ducking\" value=\"0.1500000059604645\"/><PARAM id=\"highcut\" value=\"5000.0\"/>"
    "<PARAM id=\"killDry\" value=\"0.0\"/><PARAM id=\"lowcut\" value=\"120.0\"/><PARAM id=\"pingPong\" value=\"1.0\"/>"
    "<PARAM id=\"preDelay\" value=\"18.0\"/><PARAM id=\"routing\" value=\"0.0\"/>"
    "<PARAM id=\"size\" value=\"0.550000011920929\"/><PARAM id=\"wet\" value=\"0.4200000166893005\"/>"
    "<PARAM id=\"width\" value=\"0.9000000357627869\"/></PARAMS>";

// The name follows the sound last applied and carries the mark exactly while a value differs.
TEST (PresetSession, NamesTheSoundAndMarksItWhileEdited)
{
    QuorvaneSpaceAudioProcessor processor;
    auto& session = processor.getPresetSession();
    EXPECT_EQ (session.getDisplayName(), "Default");

    processor.setCurrentProgram (1);
    EXPECT_EQ (session.getDisplayName(), "Voziz Echo");
    setParameter (processor, "delaySync", 4.0f);
    EXPECT_EQ (session.getDisplayName(), "Voziz Echo *");
    EXPECT_EQ (processor.currentProgramName, "Voziz Echo"); // the host's name is untouched
    setParameter (processor, "delaySync", 5.0f);
    EXPECT_EQ (session.getDisplayName(), "Voziz Echo");

    // A user preset is named by its file; the edit is measured from the file's values.
    const juce::File file ("/nowhere/Tape Wash.xml");
    setParameter (processor, "wet", 0.9f);
    session.noteUserPreset (file);
    EXPECT_EQ (session.getDisplayName(), "Tape Wash");
    EXPECT_EQ (session.getSoundFile(), file);
    setParameter (processor, "wet", 0.42f);
    EXPECT_EQ (session.getDisplayName(), "Tape Wash *");
}

// A state from an older build that names a factory preset but holds other values shows as
// edited: the selector never names a sound that is not the one playing. Both slots start empty.
TEST (PresetSession, AStateFromAnOlderBuildRestoresWithTheEditedMark)
{
    QuorvaneSpaceAudioProcessor processor;
    processor.getPresetSession().switchSlot(); // a slot in use before the restore
    restore (processor, VozizTest::blobFromText (editedEchoFromAnOlderBuild));

    auto& session = processor.getPresetSession();
    EXPECT_EQ (processor.currentProgramName, "Voziz Echo");
    EXPECT_FLOAT_EQ (plainValue (processor, "highcut"), 5000.0f);
    EXPECT_EQ (session.getDisplayName(), "Voziz Echo *");
    EXPECT_EQ (session.getActiveSlot(), 0);

    // Its parameter tree saves as it did, plus the parameters it did not know at their defaults
    // and the session's child.
    auto xml = xmlOf (saved (processor));
    ASSERT_NE (xml, nullptr);
    auto* child = xml->getChildByName (PresetSession::slotsType);
    ASSERT_NE (child, nullptr);
    xml->removeChildElement (child, true);
    const auto laterDefaults =
        juce::String ("<PARAM id=\"bypass\" value=\"0.0\"/><PARAM id=\"clear\" value=\"0.0\"/>") +
        "<PARAM id=\"delayFeel\" value=\"0.0\"/><PARAM id=\"delayMs\" value=\"375.0\"/>" +
        "<PARAM id=\"delayTimeMode\" value=\"0.0\"/><PARAM id=\"flutter\" value=\"0.0\"/>" +
        "<PARAM id=\"freeze\" value=\"0.0\"/><PARAM id=\"wow\" value=\"0.0\"/></PARAMS>";
    EXPECT_EQ (xml->toString (juce::XmlElement::TextFormat().singleLine()),
               juce::String (editedEchoFromAnOlderBuild).replace ("</PARAMS>", laterDefaults));

    // A state that names no factory preset takes its own values as the sound's.
    restore (processor, VozizTest::blobFromText (VozizTest::stateText ("PARAMS", "Tape Wash", { { "wet", "0.9" } })));
    EXPECT_EQ (session.getDisplayName(), "Tape Wash");
}

// Switching A/B swaps parameters, program name and sound, each changed parameter as one host
// gesture; unchanged ones are not touched. A slot never filled starts as a copy.
TEST (PresetSession, SwitchingSwapsTheWholeSettingsAsHostGestures)
{
    QuorvaneSpaceAudioProcessor processor;
    auto& session = processor.getPresetSession();
    processor.setCurrentProgram (3); // A: Dub Techno
    const auto a = valuesText (processor);

    HostLog host (processor);
    session.switchSlot(); // B starts as a copy of A: nothing changes
    EXPECT_EQ (session.getActiveSlot(), 1);
    EXPECT_EQ (host.take(), juce::StringArray());
    EXPECT_EQ (valuesText (processor), a);

    processor.setCurrentProgram (4); // B: Dirty Room, drive edited
    setParameter (processor, "drive", 0.5f);
    const auto b = valuesText (processor);
    host.take();

    session.switchSlot(); // back to A
    EXPECT_EQ (session.getActiveSlot(), 0);
    EXPECT_EQ (valuesText (processor), a);
    EXPECT_EQ (processor.currentProgramName, "Dub Techno");
    EXPECT_EQ (session.getDisplayName(), "Dub Techno");
    const auto events = host.take();
    // Dub Techno and Dirty Room share "killDry" off and "routing" Serial: 13 gestures.
    ASSERT_EQ (events.size(), 13 * 3);
    for (int i = 0; i < events.size(); i += 3)
    {
        const auto id = events[i].fromFirstOccurrenceOf (" ", false, false);
        EXPECT_EQ (events[i], "begin " + id);
        EXPECT_EQ (events[i + 1], "set " + id);
        EXPECT_EQ (events[i + 2], "end " + id);
        EXPECT_NE (id, "killDry");
        EXPECT_NE (id, "routing");
    }

    session.switchSlot(); // and to B again, with its edit and mark
    EXPECT_EQ (valuesText (processor), b);
    EXPECT_EQ (session.getDisplayName(), "Dirty Room *");

    // Copying puts B into A: switching then changes nothing.
    session.copyToOtherSlot();
    host.take();
    session.switchSlot();
    EXPECT_EQ (session.getActiveSlot(), 0);
    EXPECT_EQ (valuesText (processor), b);
    EXPECT_EQ (host.take(), juce::StringArray());
}

// The slots and the sound survive a host state round trip into a new instance.
TEST (PresetSession, SlotsSurviveAStateRoundTrip)
{
    QuorvaneSpaceAudioProcessor source;
    source.setCurrentProgram (5);
    source.getPresetSession().switchSlot();
    source.setCurrentProgram (2);
    setParameter (source, "wet", 0.1f);
    const auto b = valuesText (source);
    source.getPresetSession().switchSlot();
    source.getPresetSession().noteUserPreset (juce::File ("/presets/Big Room.xml"));
    setParameter (source, "size", 0.3f);
    const auto a = valuesText (source);

    QuorvaneSpaceAudioProcessor target;
    restore (target, saved (source));
    auto& session = target.getPresetSession();
    EXPECT_EQ (valuesText (target), a);
    EXPECT_EQ (session.getActiveSlot(), 0);
    EXPECT_EQ (session.getDisplayName(), "Big Room *");
    EXPECT_EQ (session.getSoundFile(), juce::File ("/presets/Big Room.xml"));
    EXPECT_EQ (saved (target), saved (source));

    session.switchSlot();
    EXPECT_EQ (valuesText (target), b);
    EXPECT_EQ (target.currentProgramName, "Deep Analog");
    EXPECT_EQ (session.getDisplayName(), "Deep Analog *");
}

// A build without the slots restores a state that has them through the same rules as any other:
// the parameters and the program name as without the child, which it keeps in its tree and
// writes back unchanged. (restoreStateTree and createStateTree are that build's restore and save.)
TEST (PresetSession, AnOlderBuildRestoresAStateWithSlotsUnchanged)
{
    QuorvaneSpaceAudioProcessor source;
    source.setCurrentProgram (6);
    source.getPresetSession().switchSlot();
    source.setCurrentProgram (7);
    const auto xml = xmlOf (saved (source));
    ASSERT_NE (xml, nullptr);
    const auto* slots = xml->getChildByName (PresetSession::slotsType);
    ASSERT_NE (slots, nullptr);

    QuorvaneSpaceAudioProcessor older;
    ASSERT_TRUE (VozizState::applyStateXml (older, *xml));
    EXPECT_EQ (valuesText (older), valuesText (source));
    EXPECT_EQ (older.currentProgramName, "Infinite Drift");

    const auto resaved = VozizState::createStateTree (older);
    const auto kept = resaved.getChildWithName (PresetSession::slotsType);
    ASSERT_TRUE (kept.isValid());
    EXPECT_TRUE (kept.isEquivalentTo (juce::ValueTree::fromXml (*slots)));
    EXPECT_EQ (resaved.getNumChildren(), VozizParameters::count + 1);

    // And that state, saved again by the older build, still brings the slots to this one.
    QuorvaneSpaceAudioProcessor back;
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*resaved.createXml(), blob);
    restore (back, blob);
    EXPECT_EQ (back.getPresetSession().getActiveSlot(), 1);
    back.getPresetSession().switchSlot();
    EXPECT_EQ (back.currentProgramName, "Submerged Pad");
}
} // namespace

namespace
{
// A knob turned by the user: one gesture around several values.
void turn (QuorvaneSpaceAudioProcessor& processor, const juce::String& id, std::initializer_list<float> plainValues)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->beginChangeGesture();
    for (const auto value : plainValues)
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
}

// Host automation as the plug-in wrappers deliver it: a value, with no gesture.
void automate (QuorvaneSpaceAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    const auto normalised = parameter->convertTo0to1 (plainValue);
    parameter->setValue (normalised);
    parameter->sendValueChangedMessageToListeners (normalised);
}

// Gestures, a preset, a loaded file and an A/B switch are one step each; undo walks back through
// them (values, program name, sound and slot), redo forward again, and a new step drops the redo.
TEST (PresetSessionUndo, StepsAcrossGesturesPresetsLoadsAndSlots)
{
    juce::TemporaryFile preset (".xml");
    {
        QuorvaneSpaceAudioProcessor source;
        source.setCurrentProgram (6);
        ASSERT_TRUE (PresetFiles::writePresetFile (source, preset.getFile()));
    }

    QuorvaneSpaceAudioProcessor processor;
    auto& session = processor.getPresetSession();
    EXPECT_FALSE (session.canUndo());

    juce::StringArray names;
    std::vector<juce::String> values;
    const auto mark = [&]
    {
        names.add (session.getDisplayName() + "|" + processor.currentProgramName + "|" +
                   juce::String (session.getActiveSlot()));
        values.push_back (valuesText (processor));
    };
    mark();
    turn (processor, "drive", { 0.2f, 0.4f, 0.6f });
    mark();
    processor.setCurrentProgram (1);
    mark();
    automate (processor, "wet", 0.9f); // no step
    ASSERT_TRUE (session.loadUserPreset (preset.getFile()));
    mark();
    session.switchSlot();
    mark();
    turn (processor, "size", { 0.1f });
    mark();

    HostLog host (processor);
    for (int i = (int) values.size() - 2; i >= 0; --i)
    {
        ASSERT_TRUE (session.canUndo()) << i;
        session.undo();
        const auto now = session.getDisplayName() + "|" + processor.currentProgramName + "|" +
                         juce::String (session.getActiveSlot());
        // Before the load the host had automated "wet": undoing the load brings that value back,
        // which differs from Voziz Echo's.
        if (i == 2)
        {
            EXPECT_EQ (now, "Voziz Echo *|Voziz Echo|0");
            EXPECT_NEAR (plainValue (processor, "wet"), 0.9f, 1.0e-6f);
            continue;
        }
        EXPECT_EQ (valuesText (processor), values[(size_t) i]) << i;
        EXPECT_EQ (names[i], now) << i;
    }
    EXPECT_FALSE (session.canUndo());
    EXPECT_EQ (names[0], "Default|Default|0");
    // The undo of the first turn was one gesture on "drive".
    const auto events = host.take();
    ASSERT_GE (events.size(), 3);
    EXPECT_EQ (events[events.size() - 3], "begin drive");
    EXPECT_EQ (events[events.size() - 2], "set drive");
    EXPECT_EQ (events[events.size() - 1], "end drive");

    for (size_t i = 1; i < values.size(); ++i)
    {
        ASSERT_TRUE (session.canRedo()) << i;
        session.redo();
        EXPECT_EQ (valuesText (processor), values[i]) << i;
    }
    EXPECT_FALSE (session.canRedo());

    session.undo();
    turn (processor, "damp", { 0.9f });
    EXPECT_FALSE (session.canRedo());
}

// Host automation is never a step, and undoing a step leaves what the host automated since.
TEST (PresetSessionUndo, HostAutomationIsNeitherRecordedNorUndone)
{
    QuorvaneSpaceAudioProcessor processor;
    auto& session = processor.getPresetSession();
    automate (processor, "wet", 0.8f);
    EXPECT_FALSE (session.canUndo());

    turn (processor, "drive", { 0.7f });
    automate (processor, "wet", 0.1f);
    session.undo();
    EXPECT_NEAR (plainValue (processor, "drive"), 0.0f, 1.0e-6f);
    EXPECT_NEAR (plainValue (processor, "wet"), 0.1f, 1.0e-6f);
    EXPECT_FALSE (session.canUndo());

    // A gesture that ends where it began, and a switch clicked onto its own value, make no step.
    turn (processor, "size", { 0.9f, 0.5f });
    session.recordEdit (processor.apvts.getParameter ("pingPong")->getParameterIndex(), 0.0f);
    EXPECT_FALSE (session.canUndo());
}

// At most 100 steps are kept: the oldest go first. A host restoring a state forgets them all.
TEST (PresetSessionUndo, KeepsAtMostAHundredStepsAndARestoreClearsThem)
{
    QuorvaneSpaceAudioProcessor processor;
    auto& session = processor.getPresetSession();
    for (int i = 1; i <= 120; ++i)
        turn (processor, "lowcut", { 20.0f + (float) i });

    int undone = 0;
    while (session.canUndo())
    {
        session.undo();
        ++undone;
    }
    EXPECT_EQ (undone, PresetSession::maxUndoSteps);
    EXPECT_NEAR (plainValue (processor, "lowcut"), 40.0f, 1.0e-3f); // back to the 20th step

    session.redo();
    const auto blob = saved (processor);
    restore (processor, blob);
    EXPECT_FALSE (session.canUndo());
    EXPECT_FALSE (session.canRedo());
}
} // namespace

namespace
{
// A preset file that holds a whole host state, slots and all: loading it takes its parameters
// only, and the next host state carries one session child, the session's own.
TEST (PresetSession, SlotsInsideAPresetFileAreNotSavedAgain)
{
    QuorvaneSpaceAudioProcessor source;
    source.setCurrentProgram (4);
    source.getPresetSession().switchSlot();
    const auto state = xmlOf (saved (source));
    ASSERT_NE (state, nullptr);
    juce::TemporaryFile file (".xml");
    ASSERT_TRUE (state->writeTo (file.getFile()));

    QuorvaneSpaceAudioProcessor processor;
    ASSERT_TRUE (processor.getPresetSession().loadUserPreset (file.getFile()));
    EXPECT_EQ (processor.getPresetSession().getActiveSlot(), 0);
    const auto xml = xmlOf (saved (processor));
    ASSERT_NE (xml, nullptr);
    int children = 0;
    for (auto* child : xml->getChildWithTagNameIterator (PresetSession::slotsType.toString()))
    {
        ++children;
        EXPECT_EQ (child->getIntAttribute ("active"), 0);
    }
    EXPECT_EQ (children, 1);
}
} // namespace
