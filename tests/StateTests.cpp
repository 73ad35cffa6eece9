// The state format, the factory presets as programs, and user preset files.
#include "StateDocuments.h"
#include "TestUtilities.h"

#include "state/FactoryPresets.h"
#include "state/PresetFiles.h"
#include "state/StateFormat.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using VozizTest::blobFromText;
using VozizTest::plainValue;
using VozizTest::setParameter;
using VozizTest::stateText;

// Every parameter's ID, in host index order.
const auto parameterIds = []
{
    // The table is a compile-time constant, as its size() serves as an array length. Position i
    // here is the table's row i, so `parameterIds[index]` turns an index reported by the host
    // callback back into an ID for the failure messages.
    std::array<const char*, VozizParameters::table.size()> ids {};
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = VozizParameters::table[i].id;
    return ids;
}();

// Converts the normalised default (0 to 1) back to plain units, so that it can be compared
// directly with plainValue. The ID has to name an existing parameter, because the pointer is used
// without a check.
float defaultOf (QuorvaneSpaceAudioProcessor& processor, const juce::String& id)
{
    auto* parameter = processor.apvts.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

// Everything a restore could change: each parameter's normalised value, the program name and
// the live tree.
struct Snapshot
{
    // In the processor's own parameter order, which makes two snapshots comparable position by
    // position.
    std::vector<float> values;
    juce::String programName;
    // Kept as XML text, so an added child, a stray property or another order of children counts as
    // a change even when each parameter still has its value.
    juce::String tree;

    bool operator== (const Snapshot& other) const
    {
        // The comparison is exact, with no tolerance: a refused restore must not move a value even
        // by a rounding step. A NaN among the values would make a snapshot unequal to itself, so
        // it shows up as a change too.
        return values == other.values && programName == other.programName && tree == other.tree;
    }
};

Snapshot snapshotOf (QuorvaneSpaceAudioProcessor& processor)
{
    Snapshot s;
    for (auto* parameter : processor.getParameters())
        s.values.push_back (parameter->getValue());
    s.programName = processor.currentProgramName;
    // copyState writes pending parameter values into the tree before copying it, so the text
    // reflects the values as they are now and not those of the last timer update.
    s.tree = processor.apvts.copyState().toXmlString();
    return s;
}

// A processor away from every default, with a name that is not a preset's.
void moveAwayFromDefaults (QuorvaneSpaceAudioProcessor& processor)
{
    // The program comes first because it overwrites what follows: it sets "wet" to 0.68, switches
    // "killDry" off and replaces the name. Done in another order, the edits below would be lost.
    processor.setCurrentProgram (5);
    setParameter (processor, "killDry", 1.0f);
    setParameter (processor, "wet", 0.123f);
    // Tests of documents without a programName look for exactly this text afterwards, as the sign
    // that the old name was kept.
    processor.currentProgramName = "Before";
}

// Goes in through the call a host makes, so the header, the length and the text are all checked on
// the way, not just the parsed tree.
void restore (QuorvaneSpaceAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

// Takes the state out through the host's call; with restore it forms the round trip that most
// state tests use.
juce::MemoryBlock saved (QuorvaneSpaceAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// Counts the notifications for each parameter index. An index that was never reported has no
// entry, so `calls.size()` is the number of different parameters sent, while the value of an entry
// tells how often that one was sent.
class ChangeCounter : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++calls[index]; }
    // The base class demands this override. Changes that concern no single parameter, such as a
    // new program, are left out of the count.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::map<int, int> calls;
};

// A unique folder under /tmp, removed with everything in it.
class TemporaryFolder
{
public:
    // The random suffix keeps parallel runs apart, and getNonexistentChildFile picks another name
    // if the folder exists already. The path is fixed here for the object's life, so the
    // destructor deletes just what was made here.
    TemporaryFolder() :
        folder (juce::File ("/tmp").getNonexistentChildFile (
            "voziz-state-tests-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()), {}, false))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder()
    {
        // Some tests take write permission away from a subfolder. Entries can only be deleted from
        // a folder that is writable, so the permissions are restored from the top down before the
        // recursive delete; otherwise locked folders would stay behind in /tmp.
        chmod (folder.getFullPathName().toRawUTF8(), 0755);
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findDirectories))
            chmod (entry.getFile().getFullPathName().toRawUTF8(), 0755);
        folder.deleteRecursively();
    }

    // Only builds the path. Nothing is created, so a test can also ask for a file that must not
    // exist.
    juce::File get (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File folder;
};

bool runningAsRoot()
{
    // The effective user counts for file permissions. Root may write into a folder of mode 0555,
    // so tests that rely on such a folder have to take another way when this is true.
    return geteuid() == 0;
}

//==============================================================================
// The host blob.

TEST (StateFormat, BlobIsTheSingleLineTreeBehindTheVC2Header)
{
    // Reads the blob byte by byte instead of through the framework's reader, so that a change of
    // the layout fails here even if writer and reader were changed together.
    QuorvaneSpaceAudioProcessor processor;
    processor.currentProgramName = "Dub Techno";
    const auto blob = saved (processor);

    // Nine bytes are the frame alone: four of magic, four of length and the terminating zero. The
    // check is fatal because the accesses below would otherwise reach outside a shorter block.
    ASSERT_GT (blob.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (blob.getData());
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // The length counts the text only, neither the header nor the terminating zero: a text of 100
    // bytes gives a block of 109 bytes and a length field of 100.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) blob.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    EXPECT_EQ (xml->getStringAttribute ("programName"), "Dub Techno");
    // One PARAM per parameter, then the session's child (the sound's name and the A/B slots).
    const auto numParameters = (int) parameterIds.size();
    // Fatal, since the loop below fetches children by index and uses the pointers unchecked. The
    // session's child has to come last, or it would take the place of a PARAM in that loop.
    ASSERT_EQ (xml->getNumChildElements(), numParameters + 1);
    EXPECT_EQ (xml->getChildElement (numParameters)->getTagName(), "COMPARESLOTS");
    for (int i = 0; i < numParameters; ++i)
    {
        const auto* child = xml->getChildElement (i);
        EXPECT_EQ (child->getTagName(), "PARAM");
        // Exactly two attributes, in a fixed order: this pins the written text itself, not only
        // its meaning.
        ASSERT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
    }

    // Saving leaves the live tree without "programName".
    EXPECT_FALSE (processor.apvts.state.hasProperty ("programName"));
}

TEST (StateFormat, RoundTripReproducesEveryParameterAndTheProgramName)
{
    // Every value differs from the parameter's default, so a parameter that was not restored
    // cannot pass by chance. "delayFeedback" sits at the top of its range, where a rounding error
    // would meet the clamp.
    const std::map<juce::String, float> values {
        { "wet", 0.811f },         { "drive", 0.27f },   { "width", 0.333f },  { "delaySync", 7.0f },
        { "delayFeedback", 0.9f }, { "delayMix", 0.6f }, { "lowcut", 432.1f }, { "highcut", 2345.0f },
        { "size", 0.05f },         { "damp", 0.999f },   { "routing", 1.0f },  { "pingPong", 1.0f },
        { "preDelay", 12.3f },     { "ducking", 0.77f }, { "killDry", 1.0f },
    };

    QuorvaneSpaceAudioProcessor source;
    for (const auto& [id, value] : values)
        setParameter (source, id, value);
    source.currentProgramName = "My Own Name";

    // A fresh processor, so whatever it holds afterwards came through the blob.
    QuorvaneSpaceAudioProcessor target;
    restore (target, saved (source));

    EXPECT_EQ (target.currentProgramName, "My Own Name");
    for (const auto& [id, value] : values)
    {
        // The two processors must agree exactly, as nothing may be lost between saving and
        // restoring. Only the comparison with the literal below has a tolerance, for the rounding
        // when the value is first set.
        EXPECT_EQ (plainValue (target, id), plainValue (source, id)) << id;
        EXPECT_NEAR (plainValue (target, id), value, 1.0e-3f) << id;
    }

    // The restored state saves to the same blob.
    EXPECT_EQ (saved (target), saved (source));
}

TEST (StateFormat, RestoringTheCurrentStateNotifiesTheHostOfNothing)
{
    QuorvaneSpaceAudioProcessor processor;
    // Values away from the defaults, so that a restore which first resets and then sets would show
    // up as notifications.
    processor.setCurrentProgram (6);
    const auto blob = saved (processor);

    // Attached only after the program change, whose own notifications would otherwise be counted.
    ChangeCounter counter;
    processor.addListener (&counter);
    restore (processor, blob);
    // The counter is declared after the processor and so destroyed before it. It has to be
    // unregistered first, or the processor would be left with a dangling listener.
    processor.removeListener (&counter);
    EXPECT_TRUE (counter.calls.empty());
}

// One way to spoil a state. `make` receives a valid blob and either damages a copy of it or
// ignores it and builds its own, and `what` names the case in a failure message.
struct MalformedBlob
{
    const char* what;
    std::function<juce::MemoryBlock (const juce::MemoryBlock& good)> make;
};

// Takes the block by value, so the caller's blob stays intact. The block needs at least the 8
// header bytes, as bytes 4 to 7 are overwritten unchecked.
juce::MemoryBlock withLength (juce::MemoryBlock blob, juce::uint32 length)
{
    auto* bytes = static_cast<juce::uint8*> (blob.getData());
    // Writes the lowest byte first whatever the machine's byte order: 0x80000000 becomes 00 00 00
    // 80, which a reader using a signed int sees as negative.
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (juce::uint8) (length >> (8 * i));
    return blob;
}

// Opening and closing tags balance, so the document is well formed at any depth: nested (2) holds
// <a><a></a></a>. At a depth of 100000 it has 200002 '<' characters, far above the 512 that the
// limits test below allows.
juce::String nested (int depth)
{
    return "<PARAMS programName=\"Deep\">" + juce::String::repeatedString ("<a>", depth) +
           juce::String::repeatedString ("</a>", depth) + "</PARAMS>";
}

TEST (StateFormat, MalformedBlobsChangeNothing)
{
    // A valid state with other values and another name, to be sure the failures are refusals.
    QuorvaneSpaceAudioProcessor other;
    // Program 7 and the edited "lowcut" differ from what moveAwayFromDefaults sets. If a damaged
    // blob were applied even in part, the snapshot would therefore change.
    other.setCurrentProgram (7);
    setParameter (other, "lowcut", 777.0f);
    const auto good = saved (other);

    // Cuts the frame off: 8 header bytes in front and the zero behind, hence the 9. The cases can
    // then edit the text and have blobFromText write a matching length, so that only the edit can
    // be the ground for refusal.
    const auto goodText = [] (const juce::MemoryBlock& blob)
    { return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9); };

    // The cases go from the frame (size, magic, length) over the XML syntax and root name to the
    // encoding. Each must be refused as a whole: a restore that applies the readable part and then
    // gives up fails here.
    const std::vector<MalformedBlob> cases {
        { "empty block", [] (auto&) { return juce::MemoryBlock(); } },
        { "exactly 8 bytes", [] (auto& g) { return juce::MemoryBlock (g.getData(), 8); } },
        { "4 bytes", [] (auto& g) { return juce::MemoryBlock (g.getData(), 4); } },
        { "wrong magic",
          [] (auto& g)
          {
              // A copy, because the same good blob is handed to every later case.
              auto b = g;
              static_cast<char*> (b.getData())[3] = '?';
              return b;
          } },
        { "magic in the wrong byte order",
          [] (auto& g)
          {
              auto b = g;
              auto* c = static_cast<char*> (b.getData());
              // Together the two swaps reverse the four characters, turning "VC2!" into "!2CV",
              // which is how the magic looks when written in the other byte order.
              std::swap (c[0], c[3]);
              std::swap (c[1], c[2]);
              return b;
          } },
        { "zero length", [] (auto& g) { return withLength (g, 0); } },
        { "negative length", [] (auto& g) { return withLength (g, 0x80000000u); } },
        { "length -1", [] (auto& g) { return withLength (g, 0xffffffffu); } },
        { "text cut short, length larger than the block",
          [] (auto& g) { return juce::MemoryBlock (g.getData(), g.getSize() / 2); } },
        { "length shorter than the text", [] (auto& g) { return withLength (g, (juce::uint32) g.getSize() / 2); } },
        { "not XML", [] (auto&) { return blobFromText ("programName=Dub Techno wet=0.9"); } },
        { "unclosed root",
          [=] (auto& g) { return blobFromText (goodText (g).upToLastOccurrenceOf ("</", false, false)); } },
        { "another root", [=] (auto& g) { return blobFromText (goodText (g).replace ("PARAMS", "PARAMETERS")); } },
        { "another root, empty", [] (auto&) { return blobFromText ("<STATE programName=\"Dub Techno\"/>"); } },
        { "root with a namespace prefix",
          [=] (auto& g) { return blobFromText (goodText (g).replace ("PARAMS", "x:PARAMS")); } },
        { "DOCTYPE with entities",
          [] (auto&) { return blobFromText ("<!DOCTYPE PARAMS [<!ENTITY a \"x\">]><PARAMS programName=\"&a;\"/>"); } },
        { "self-referring entity", [] (auto&)
          { return blobFromText ("<!DOCTYPE PARAMS [<!ENTITY a \"&a;\">]><PARAMS programName=\"&a;\"/>"); } },
        { "truncated hex reference", [] (auto&) { return blobFromText ("<PARAMS programName=\"x\">&#x"); } },
        { "element smuggled in a reference", [] (auto&)
          { return blobFromText ("<PARAMS programName=\"x\">&<PARAM id=\"wet\" value=\"1\"/>;</PARAMS>"); } },
        { "bare ampersand", [] (auto&) { return blobFromText ("<PARAMS programName=\"R&D\"/>"); } },
        { "nesting 100000 deep", [] (auto&) { return blobFromText (nested (100000)); } },
        { "processing instruction followed by text",
          [] (auto&) { return blobFromText ("<PARAMS programName=\"x\"><?pi?>text</PARAMS>"); } },
        { "repeated attribute",
          [] (auto&) {
              // XML forbids an attribute to appear twice in one element. Neither 0.5 nor 0.7 may
              // win; the document is refused.
              return blobFromText (
                  "<PARAMS programName=\"x\"><PARAM id=\"wet\" value=\"0.5\" value=\"0.7\"/></PARAMS>");
          } },
        { "UTF-8 sequence cut by the end of the block",
          [=] (auto& g)
          {
              auto b = juce::MemoryBlock (g.getData(), g.getSize() - 1); // no terminating zero
              // With the terminating zero gone, the last byte is the final one of the text. 0xe2
              // announces a sequence of three bytes, so a reader that trusts it would step two
              // bytes past the end of the block.
              static_cast<juce::uint8*> (b.getData())[b.getSize() - 1] = 0xe2;
              return b;
          } },
        { "UTF-8 sequence cut inside the text",
          [=] (auto& g) {
              return blobFromText (goodText (g).replace ("Infinite Drift", "Infinite") +
                                   juce::String::fromUTF8 ("\xc3", 1));
          } },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case, so that one wrongly accepted blob does not make the cases
        // after it fail as well.
        QuorvaneSpaceAudioProcessor processor;
        moveAwayFromDefaults (processor);
        const auto before = snapshotOf (processor);
        restore (processor, c.make (good));
        EXPECT_TRUE (snapshotOf (processor) == before) << c.what;
    }

    // A null pointer, and a negative size.
    QuorvaneSpaceAudioProcessor processor;
    moveAwayFromDefaults (processor);
    const auto before = snapshotOf (processor);
    // Each call spoils one argument only: here a missing pointer with a plausible size, then good
    // data with a negative size.
    processor.setStateInformation (nullptr, 100);
    processor.setStateInformation (good.getData(), -5);
    EXPECT_TRUE (snapshotOf (processor) == before);
}

// A document cut anywhere before the end of its root's end tag is refused, wherever it is cut:
// as a host's state and as a preset file. Returns the cut lengths that changed something.
std::vector<int> cutsThatChangedSomething (const juce::String& complete, bool asFile)
{
    TemporaryFolder temp;
    const auto file = temp.get ("cut.xml");
    std::vector<int> accepted;
    // Held by pointer so that it can be replaced. The same processor serves for many cuts, which
    // works because a refused cut leaves it exactly as it was.
    auto processor = std::make_unique<QuorvaneSpaceAudioProcessor>();
    moveAwayFromDefaults (*processor);
    const auto before = snapshotOf (*processor);
    // A line break may follow the root's end tag in a preset file. A cut inside that trailing
    // space would still leave a complete document, so the cuts stop before the last character of
    // the tag.
    const auto end = complete.trimEnd().length();
    // Starts at 0, the empty text, and never reaches `end`, as the complete document would rightly
    // be accepted.
    for (int cut = 0; cut < end; ++cut)
    {
        const auto text = complete.substring (0, cut);
        if (asFile)
        {
            // EXPECT and not ASSERT, since a fatal check can only be used in a function that
            // returns void. The arguments ask for UTF-8 without a byte-order mark and with line
            // endings as they are, so the file holds just the cut text.
            EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr));
            // The return value is not looked at here; what counts is whether the processor
            // changed, by the same test as for the blob.
            PresetFiles::readPresetFile (*processor, file);
        }
        else
        {
            restore (*processor, blobFromText (text));
        }
        if (!(snapshotOf (*processor) == before))
        {
            accepted.push_back (cut);
            // The accepted cut has altered the processor, so a new one is brought to the same
            // starting point. `before` stays valid for it because moveAwayFromDefaults gives the
            // same snapshot each time.
            processor = std::make_unique<QuorvaneSpaceAudioProcessor>();
            moveAwayFromDefaults (*processor);
        }
    }
    return accepted;
}

TEST (StateFormat, EveryCutPointChangesNothing)
{
    QuorvaneSpaceAudioProcessor other;
    other.setCurrentProgram (7);
    setParameter (other, "lowcut", 777.0f);
    const auto blob = saved (other);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    // The helper's notion of the end rests on this: the root's end tag must be the last thing in
    // the text. Otherwise cuts behind the tag would be reported as wrongly accepted.
    ASSERT_TRUE (text.endsWith ("</PARAMS>"));
    EXPECT_EQ (cutsThatChangedSomething (text, false), std::vector<int>());

    TemporaryFolder temp;
    const auto file = temp.get ("good.xml");
    // The same state again as a file, which is laid out over several lines and so has other cut
    // points than the single-line blob.
    ASSERT_TRUE (PresetFiles::writePresetFile (other, file));
    EXPECT_EQ (cutsThatChangedSomething (file.loadFileAsString(), true), std::vector<int>());
}

TEST (StateFormat, LengthLargerThanACompleteBlockReadsOnlyTheBlock)
{
    QuorvaneSpaceAudioProcessor source;
    source.setCurrentProgram (3);
    // The length claims 1073741824 bytes while the block holds a complete document. Unlike the
    // blob cut in half in the malformed cases, nothing is missing from the text, so the state is
    // accepted from the bytes that are there.
    const auto blob = withLength (saved (source), 1u << 30);

    QuorvaneSpaceAudioProcessor target;
    restore (target, blob);
    EXPECT_EQ (target.currentProgramName, "Dub Techno");
    // The "wet" value of program 3, which is not the default of 0.3.
    EXPECT_FLOAT_EQ (plainValue (target, "wet"), 0.48f);
}

TEST (StateFormat, AnInvalidTreeChangesNothing)
{
    // ValueTree::fromXml builds a tree from any parsed element, so the "tree that cannot be
    // built" reaches restoreStateTree only from a caller that skipped the check.
    QuorvaneSpaceAudioProcessor processor;
    moveAwayFromDefaults (processor);
    const auto before = snapshotOf (processor);
    // A default-constructed tree is invalid. It must be turned away before the name or a single
    // parameter is touched.
    processor.restoreStateTree (juce::ValueTree());
    EXPECT_TRUE (snapshotOf (processor) == before);
}

TEST (StateFormat, RootDifferingOnlyInLetterCaseIsAccepted)
{
    for (const char* root : { "params", "Params", "pArAmS" })
    {
        QuorvaneSpaceAudioProcessor processor;
        // Both values differ from the defaults (0.3 and 0), so the checks below fail if the root
        // was accepted but its children were not read.
        restore (processor, blobFromText (stateText (root, "Dub Techno", { { "wet", "0.9" }, { "routing", "1" } })));
        EXPECT_EQ (processor.currentProgramName, "Dub Techno") << root;
        EXPECT_FLOAT_EQ (plainValue (processor, "wet"), 0.9f) << root;
        EXPECT_FLOAT_EQ (plainValue (processor, "routing"), 1.0f) << root;

        // The restored tree saves and restores again.
        QuorvaneSpaceAudioProcessor again;
        // Goes through the blob once more, so that the unusual root name cannot lead to a saved
        // state which is then refused.
        restore (again, saved (processor));
        EXPECT_FLOAT_EQ (plainValue (again, "wet"), 0.9f) << root;
    }
}

TEST (StateFormat, MissingProgramNameKeepsTheCurrentName)
{
    QuorvaneSpaceAudioProcessor processor;
    // Set directly, without choosing a program, so the text can only survive if the restore leaves
    // the name alone.
    processor.currentProgramName = "Kept";
    restore (processor, blobFromText (stateText ("PARAMS", "-", { { "wet", "0.7" } })));
    EXPECT_EQ (processor.currentProgramName, "Kept");
    EXPECT_FLOAT_EQ (plainValue (processor, "wet"), 0.7f);
}

TEST (StateFormat, MissingChildrenAndMissingValuesRestoreDefaults)
{
    QuorvaneSpaceAudioProcessor processor;
    moveAwayFromDefaults (processor); // Massive Voziz: Parallel, ping-pong on, 45 ms, ducking 0.2; kill dry on
    // Moves "size" off its default of 0.5, so that falling back to the default can be told from
    // keeping the old value.
    setParameter (processor, "size", 0.1f);

    // No child for the last five; "size" without "value"; "drive" set.
    restore (processor,
             blobFromText (stateText ("PARAMS", "Partial", { { "wet", "0.4" }, { "drive", "0.6" }, { "size", "-" } })));

    EXPECT_EQ (processor.currentProgramName, "Partial");
    EXPECT_FLOAT_EQ (plainValue (processor, "wet"), 0.4f);
    EXPECT_FLOAT_EQ (plainValue (processor, "drive"), 0.6f);
    // Covers both ways to be without a value: no child at all, and a child such as "size" that
    // lacks the attribute. In either case the old value must not survive; "killDry", for example,
    // goes from 1 back to 0.
    for (const char* id : { "width", "delaySync", "delayFeedback", "delayMix", "lowcut", "highcut", "size", "damp",
                            "routing", "pingPong", "preDelay", "ducking", "killDry" })
        EXPECT_FLOAT_EQ (plainValue (processor, id), defaultOf (processor, id)) << id;

    // The framework added the missing children to the live tree.
    EXPECT_EQ (processor.apvts.state.getNumChildren(), (int) parameterIds.size());
}

TEST (StateFormat, DuplicateIdsTheFirstCounts)
{
    QuorvaneSpaceAudioProcessor processor;
    // Three outcomes stay apart this way: 0.9 would mean the old value was kept, 0.1 that the
    // second child counted, and 0.5 is the default that the first child without a value calls for.
    setParameter (processor, "damp", 0.9f);
    restore (processor, blobFromText (stateText ("PARAMS", "Dup",
                                                 { { "wet", "0.2" },
                                                   { "lowcut", "300" },
                                                   { "wet", "0.8" },
                                                   { "lowcut", "-" },
                                                   { "damp", "-" },
                                                   { "damp", "0.1" } })));
    EXPECT_FLOAT_EQ (plainValue (processor, "wet"), 0.2f);
    EXPECT_FLOAT_EQ (plainValue (processor, "lowcut"), 300.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "damp"), 0.5f) << "the first has no value: the default";

    // The later duplicates are dropped, so an edit made after the restore is saved where
    // the next restore reads it.
    EXPECT_EQ (processor.apvts.state.getNumChildren(), (int) parameterIds.size());
    // If a second "wet" child were still in the tree, this edit could end up in one child while
    // the next restore reads the other.
    setParameter (processor, "wet", 0.7f);
    QuorvaneSpaceAudioProcessor again;
    restore (again, saved (processor));
    EXPECT_FLOAT_EQ (plainValue (again, "wet"), 0.7f);
    EXPECT_FLOAT_EQ (plainValue (again, "lowcut"), 300.0f);
}

TEST (StateFormat, DifferencesOfAtMost1e4AreNotSentAgain)
{
    // replaceState (the framework) sends a parameter to the host whenever the stored plain value
    // differs from the current one. The second pass then finds at most a difference of 1e-4 and must not
    // send it again: one call per changed parameter, none for an unchanged one. Near the top of
    // its skewed range one hertz of "highcut" is about 2.6e-5 normalised.
    struct Case
    {
        const char* stored;
        int expectedCalls;
        float expectedValue;
    };
    // "20000" is the default, so nothing is sent. "19999.7" ends on 20000 and "1e6" is clamped to
    // it, yet both cost one call, because the stored number differs from the current one when the
    // framework compares them. The values close to 20000 sit where a step of one hertz is smallest
    // in normalised terms.
    const Case cases[] = {
        { "20000", 0, 20000.0f },   { "19999", 1, 19999.0f }, { "19997", 1, 19997.0f }, { "19995", 1, 19995.0f },
        { "19999.7", 1, 20000.0f }, { "5000", 1, 5000.0f },   { "1e6", 1, 20000.0f },
    };

    for (const auto& c : cases)
    {
        QuorvaneSpaceAudioProcessor processor;
        ChangeCounter counter;
        processor.addListener (&counter);
        restore (processor, blobFromText (stateText ("PARAMS", "-", { { "highcut", c.stored } })));
        processor.removeListener (&counter);

        // Has to come before the next check: reading `calls[...]` for an index without an entry
        // adds one, which would turn an empty map into one of size 1 in the "20000" case.
        EXPECT_EQ (counter.calls.size(), (size_t) c.expectedCalls) << "no other parameter is sent";
        EXPECT_EQ (counter.calls[VozizParameters::highcut], c.expectedCalls) << c.stored;
        EXPECT_FLOAT_EQ (plainValue (processor, "highcut"), c.expectedValue) << c.stored;
    }

    // A whole state in which every parameter differs: each is sent exactly once.
    QuorvaneSpaceAudioProcessor source;
    // The edits below move what the preset leaves at its default: "width" is 1 in program 7,
    // "killDry" is 0 and "delayMs" is 375. Without them those parameters would not be sent and the
    // count at the end would fall short.
    source.setCurrentProgram (7);
    setParameter (source, "killDry", 1.0f);
    // Replaces the preset's 8800 by a value one hertz from the default, where a too coarse
    // comparison would miss the difference.
    setParameter (source, "highcut", 19999.0f);
    setParameter (source, "width", 0.5f);
    setParameter (source, "delayTimeMode", 1.0f);
    setParameter (source, "delayMs", 250.0f);
    setParameter (source, "delayFeel", 2.0f);
    for (const auto* id : { "wow", "flutter", "clear", "bypass", "freeze" })
        setParameter (source, id, 1.0f);
    QuorvaneSpaceAudioProcessor target;
    ChangeCounter counter;
    target.addListener (&counter);
    restore (target, saved (source));
    target.removeListener (&counter);
    // The map's size shows that every parameter was sent at least once, and the loop after it that
    // none was sent twice.
    EXPECT_EQ (counter.calls.size(), parameterIds.size());
    for (const auto& [index, calls] : counter.calls)
        EXPECT_EQ (calls, 1) << parameterIds[index];
}

TEST (StateFormat, ValuesOutsideTheRangeClamp)
{
    struct Case
    {
        const char* id;
        const char* stored;
        float expected;
    };
    // Both ends are tried for "lowcut" (20 to 1000), "highcut" (1000 to 20000), "delaySync" (0 to
    // 8) and "preDelay" (0 to 150). A stored 50 for "highcut" becomes 1000, the nearest end, and
    // not the default of 20000; "delayFeedback" ends at 0.9 and not at 1.
    const Case cases[] = {
        { "lowcut", "5000", 1000.0f },   { "lowcut", "1", 20.0f },      { "highcut", "50", 1000.0f },
        { "highcut", "1e30", 20000.0f }, { "wet", "-3", 0.0f },         { "delayFeedback", "1", 0.9f },
        { "delaySync", "99", 8.0f },     { "delaySync", "-2", 0.0f },   { "routing", "7", 1.0f },
        { "preDelay", "1000", 150.0f },  { "preDelay", "-1e30", 0.0f }, { "pingPong", "2", 1.0f },
    };

    for (const auto& c : cases)
    {
        QuorvaneSpaceAudioProcessor processor;
        // "size" rides along with 0.25, away from its default of 0.5, to show that a value out of
        // range does not get the whole document refused.
        restore (processor, blobFromText (stateText ("PARAMS", "Clamp", { { c.id, c.stored }, { "size", "0.25" } })));
        EXPECT_FLOAT_EQ (plainValue (processor, c.id), c.expected) << c.id << " = " << c.stored;
        EXPECT_FLOAT_EQ (plainValue (processor, "size"), 0.25f) << "the rest is still applied";
    }
}

TEST (StateFormat, NonFiniteValuesRestoreDefaults)
{
    // "1e39" is a finite double but exceeds the largest float, about 3.4e38, and "-1e400" exceeds
    // even a double. Both count as non-finite, whereas the 1e30 of the clamping test still fits a
    // float and goes to the end of the range.
    for (const char* stored : { "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e39", "-1e400" })
    {
        for (const char* id : parameterIds)
        {
            QuorvaneSpaceAudioProcessor processor;
            moveAwayFromDefaults (processor);
            // The companion must not be the parameter under test: its child would then be a
            // duplicate, and the one that comes first would count.
            const juce::String companion = juce::String (id) == "size" ? "damp" : "size";
            restore (processor, blobFromText (stateText ("PARAMS", "NaN", { { id, stored }, { companion, "0.25" } })));

            // The name is taken over, which proves that the document was accepted and only the one
            // value replaced.
            EXPECT_EQ (processor.currentProgramName, "NaN");
            // All parameters are looked at, not just the damaged one. Those without a child go to
            // their defaults as well, so a NaN that spread to a neighbour would be noticed.
            for (const char* other : parameterIds)
            {
                const auto value = plainValue (processor, other);
                ASSERT_TRUE (std::isfinite (value)) << id << " = " << stored;
                if (companion == other)
                    EXPECT_FLOAT_EQ (value, 0.25f);
                else
                    EXPECT_FLOAT_EQ (value, defaultOf (processor, other))
                        << other << " after " << id << " = " << stored;
            }
        }
    }
}

// Whatever was restored before, every save (host state and preset file) holds one "PARAM" with
// "id" and "value" per parameter, each value the parameter's own.
TEST (StateFormat, EverySaveWritesEveryParameterWithItsValue)
{
    // Each document leaves some parameter without a proper PARAM child or value. In the last one
    // "drive" is found by its id although the element is called PARAX, so the save has to provide
    // a real PARAM for it.
    const std::pair<const char*, juce::String> restored[] = {
        { "a partial document", stateText ("PARAMS", "Partial", { { "drive", "0.6" } }) },
        { "a NaN value", stateText ("PARAMS", "NaN", { { "wet", "nan" }, { "drive", "0.6" } }) },
        { "a child without a value", stateText ("PARAMS", "Bare", { { "size", "-" }, { "drive", "0.6" } }) },
        { "a parameter's child under another name",
          "<PARAMS programName=\"Odd\"><PARAX id=\"drive\" value=\"0.6\"/><PARAM id=\"wet\" value=\"0.5\"/></PARAMS>" },
    };
    // Returns nothing, so fatal checks may be used inside; they leave the lambda only, not the
    // test. The pointer is borrowed from a temporary that lives until the call is over.
    const auto checkSaved =
        [] (QuorvaneSpaceAudioProcessor& processor, const juce::XmlElement* xml, const juce::String& what)
    {
        ASSERT_NE (xml, nullptr) << what;
        for (const char* id : parameterIds)
        {
            // Counts all the matches instead of taking the first, so a duplicated child fails just
            // as a missing one does.
            int found = 0;
            for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            {
                if (child->getStringAttribute ("id") != id)
                    continue;
                ++found;
                ASSERT_TRUE (child->hasAttribute ("value")) << what << ": " << id;
                // Compared with the live parameter and not with the document, since for NaN or
                // missing values the two differ by design.
                EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), plainValue (processor, id))
                    << what << ": " << id;
            }
            EXPECT_EQ (found, 1) << what << ": " << id;
        }
    };

    TemporaryFolder folder;
    for (const auto& [what, text] : restored)
        for (const bool fromFile : { false, true })
        {
            // A new processor for each document and route, so nothing is carried over from the
            // round before.
            QuorvaneSpaceAudioProcessor processor;
            const auto description = juce::String (what) + (fromFile ? " in a preset file" : " in a host state");
            if (fromFile)
            {
                const auto file = folder.get ("restored.xml");
                ASSERT_TRUE (file.replaceWithText (text));
                ASSERT_TRUE (PresetFiles::readPresetFile (processor, file)) << description;
            }
            else
            {
                restore (processor, blobFromText (text));
            }
            // Makes sure the document was really applied. Otherwise the save below would only
            // describe an untouched processor.
            ASSERT_FLOAT_EQ (plainValue (processor, "drive"), 0.6f) << description;

            const auto blob = saved (processor);
            checkSaved (processor, juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()).get(),
                        description + ", saved as host state");
            const auto file = folder.get ("saved.xml");
            ASSERT_TRUE (PresetFiles::writePresetFile (processor, file));
            checkSaved (processor, juce::parseXML (file).get(), description + ", saved as a preset file");
        }
}

// Stored numbers read as JUCE reads them, for every text: an exponent with many digits included.
TEST (StateFormat, StoredNumbersReadAlikeForEveryText)
{
    const auto zeros = juce::String::repeatedString ("0", 400);
    // NaN serves as a mark in the table: no stored text can yield it as a final value, so it
    // cannot be mistaken for an expected number.
    const auto missing = std::numeric_limits<float>::quiet_NaN(); // the parameter keeps its default
    // The zeros and the exponent cancel out: 400 zeros after the point followed by 5e400 is 0.5,
    // and 1 with 400 zeros and e-400 is 1. A reader that overflows or drops digits before it
    // applies the exponent gets these wrong. Text that does not start with a number reads as 0,
    // which differs from the default of 0.3.
    const std::pair<juce::String, float> cases[] = {
        { "0.e9200000166893005", 0.0f },
        { "1e-9200000166893005", 0.0f },
        { "-0.5e-99999999999999999999999", 0.0f },
        { "1e9200000166893005", missing },
        { "-7.5E+9200000166893005", missing },
        { "0." + zeros + "5e400", 0.5f },
        { "1" + zeros + "e-400", 1.0f },
        { "0.25e-0000000000000000000000000000000000000001", 0.025f },
        { " \t0.5", 0.5f },
        { "+0.75", 0.75f },
        { "0.5 and more", 0.5f },
        { "+-0.5", 0.0f },
        { "abc", 0.0f },
        { "", 0.0f },
    };

    for (const auto& [stored, expected] : cases)
    {
        QuorvaneSpaceAudioProcessor processor;
        restore (processor, blobFromText (stateText ("PARAMS", "Numbers", { { "wet", stored }, { "size", "0.25" } })));
        // Resolves the mark: an exponent that is too large makes the value infinite, and then the
        // default applies.
        const auto wanted = std::isnan (expected) ? defaultOf (processor, "wet") : expected;
        EXPECT_FLOAT_EQ (plainValue (processor, "wet"), wanted) << "\"" << stored << "\"";
        EXPECT_FLOAT_EQ (plainValue (processor, "size"), 0.25f) << "\"" << stored << "\"";
    }
}

// The window's own tempo (for hosts without one) belongs to the instance: it goes with the host
// state, only once moved from its default, and never into a preset file.
TEST (StateFormat, TheWindowsTempoTravelsWithTheHostStateOnly)
{
    // Takes off the 8 header bytes but leaves the terminating zero in the count; the text is only
    // searched here, never parsed.
    const auto textOf = [] (const juce::MemoryBlock& blob)
    { return juce::String::fromUTF8 ((const char*) blob.getData() + 8, (int) blob.getSize() - 8); };
    QuorvaneSpaceAudioProcessor source;
    // At the default tempo the attribute is not written at all.
    EXPECT_FALSE (textOf (saved (source)).contains ("manualTempo"));
    // Exactly representable in binary, so the comparison after the round trip can be exact.
    source.setManualTempo (93.5);
    const auto blob = saved (source);

    QuorvaneSpaceAudioProcessor target;
    restore (target, blob);
    EXPECT_EQ (target.getManualTempo(), 93.5);
    // A state without it (any older one) is at the default tempo again.
    QuorvaneSpaceAudioProcessor fresh;
    // The target still has 93.5 from the restore before. A state without the attribute must reset
    // it and not leave it, unlike a missing programName, which keeps the old name.
    restore (target, saved (fresh));
    EXPECT_EQ (target.getManualTempo(), QuorvaneSpaceAudioProcessor::defaultTempo);

    // Numbers beyond the ends are clamped to 20 and 999. "0" is below 20 too, yet gives 120 and
    // not 20: like "nan" and "x" it counts as no tempo.
    const struct
    {
        const char* stored;
        double expected;
    } cases[] = {
        { "5", 20.0 }, { "5000", 999.0 }, { "nan", 120.0 }, { "x", 120.0 }, { "0", 120.0 }, { "140", 140.0 }
    };
    for (const auto& c : cases)
    {
        // Starts from a complete, valid state of the source and replaces the one attribute, so
        // nothing else can affect the outcome.
        auto xml = VozizState::createStateTree (source).createXml();
        xml->setAttribute ("manualTempo", c.stored);
        juce::MemoryBlock text;
        juce::AudioProcessor::copyXmlToBinary (*xml, text);
        // The target is reused on purpose of the order in the table: "nan" follows 999, so keeping
        // the old tempo would not give the expected 120.
        restore (target, text);
        EXPECT_EQ (target.getManualTempo(), c.expected) << c.stored;
    }

    TemporaryFolder folder;
    const auto file = folder.get ("tempo.xml");
    // The source still has its tempo of 93.5, so the attribute is absent because of the file
    // format and not because there was nothing to write.
    ASSERT_TRUE (PresetFiles::writePresetFile (source, file));
    EXPECT_FALSE (file.loadFileAsString().contains ("manualTempo"));
}

TEST (StateFormat, ExtrasInTheTreeAreKeptAndSavedAgain)
{
    // Two kinds of extras: an attribute on the root and a PARAM whose id belongs to no parameter.
    // Neither may be dropped or get the document refused.
    const juce::String text = "<PARAMS programName=\"Extra\" colour=\"green\"><PARAM id=\"wet\" value=\"0.6\"/>"
                              "<PARAM id=\"unknown\" value=\"42\"/></PARAMS>";
    QuorvaneSpaceAudioProcessor processor;
    restore (processor, blobFromText (text));
    EXPECT_FLOAT_EQ (plainValue (processor, "wet"), 0.6f);

    const auto blob = saved (processor);
    const auto xml = juce::parseXML (
        juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("colour"), "green");
    EXPECT_NE (xml->getChildByAttribute ("id", "unknown"), nullptr);
}

//==============================================================================
// Factory presets and programs.

struct ExpectedPreset
{
    const char* name;
    // The rows of the table below fill these members by position. A member moved or inserted here
    // shifts every column after it without a compiler error, as nearly all of them are floats.
    float wet, drive, width, delayFeedback, delayMix, lowcut, highcut, size, damp;
    // "delaySync" is the index of a choice and not a time: 6 is shown as "1 Bar". "preDelay" is in
    // milliseconds, and "pingPong" and "routing" are switches stored as 0 or 1.
    float delaySync, preDelay, ducking, pingPong, routing;
};

// The Part's table, by column.
const ExpectedPreset expectedPresets[] = {
    { "Default", 0.3f, 0.0f, 1.0f, 0.0f, 0.0f, 20.0f, 20000.0f, 0.5f, 0.5f, 4, 0, 0.0f, 0, 0 },
    { "Voziz Echo", 0.42f, 0.15f, 0.9f, 0.48f, 0.35f, 120.0f, 9000.0f, 0.55f, 0.35f, 5, 18, 0.15f, 1, 0 },
    { "Deep Analog", 0.55f, 0.6f, 1.0f, 0.22f, 0.2f, 35.0f, 7500.0f, 0.62f, 0.45f, 3, 12, 0.1f, 0, 0 },
    { "Dub Techno", 0.48f, 0.35f, 0.75f, 0.72f, 0.45f, 90.0f, 6000.0f, 0.78f, 0.6f, 4, 24, 0.3f, 1, 0 },
    { "Dirty Room", 0.38f, 0.85f, 0.65f, 0.15f, 0.25f, 200.0f, 5200.0f, 0.25f, 0.8f, 2, 8, 0.05f, 0, 0 },
    { "Massive Voziz", 0.68f, 0.2f, 1.0f, 0.65f, 0.5f, 60.0f, 12000.0f, 0.92f, 0.25f, 6, 45, 0.2f, 1, 1 },
    { "Submerged Pad", 0.62f, 0.28f, 1.0f, 0.68f, 0.42f, 85.0f, 4200.0f, 0.94f, 0.62f, 6, 65, 0.25f, 1, 0 },
    { "Infinite Drift", 0.72f, 0.12f, 1.0f, 0.78f, 0.55f, 110.0f, 8800.0f, 0.98f, 0.22f, 7, 95, 0.35f, 1, 1 },
};

TEST (Program, CallsReportTheEightPresets)
{
    QuorvaneSpaceAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 8);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (processor.getProgramName (i), expectedPresets[i].name);
        EXPECT_EQ (FactoryPresets::indexOf (expectedPresets[i].name), i);
    }
    // One past the end and one before the start, the two nearest wrong indices, give an empty
    // name.
    EXPECT_EQ (processor.getProgramName (8), "");
    EXPECT_EQ (processor.getProgramName (-1), "");
    EXPECT_EQ (FactoryPresets::indexOf ("Nope"), -1);

    // The presets are fixed, so the call has no effect and the old name is still reported.
    processor.changeProgramName (2, "Renamed");
    EXPECT_EQ (processor.getProgramName (2), "Deep Analog");
}

TEST (Program, EveryPresetSetsEveryParameterAndSwitchesKillDryOff)
{
    for (int i = 0; i < 8; ++i)
    {
        const auto& e = expectedPresets[i];
        QuorvaneSpaceAudioProcessor processor;
        // Start from the opposite corner of every range.
        for (const char* id : parameterIds)
            setParameter (processor, id, juce::String (id) == "lowcut" ? 1000.0f : 1.0e6f);
        setParameter (processor, "killDry", 1.0f);

        // Attached after the starting values are set, so only what the program itself sends is
        // counted.
        ChangeCounter counter;
        processor.addListener (&counter);
        processor.setCurrentProgram (i);
        processor.removeListener (&counter);

        EXPECT_EQ (processor.currentProgramName, e.name);
        EXPECT_EQ (processor.getCurrentProgram(), i);

        // The last four entries are the same for every preset and therefore no columns of the
        // table: "killDry" and the two delay modes at 0, and "delayMs" at 375.
        const std::pair<const char*, float> values[] = {
            { "wet", e.wet },           { "drive", e.drive },
            { "width", e.width },       { "delayFeedback", e.delayFeedback },
            { "delayMix", e.delayMix }, { "lowcut", e.lowcut },
            { "highcut", e.highcut },   { "size", e.size },
            { "damp", e.damp },         { "delaySync", e.delaySync },
            { "preDelay", e.preDelay }, { "ducking", e.ducking },
            { "pingPong", e.pingPong }, { "routing", e.routing },
            { "killDry", 0.0f },        { "delayTimeMode", 0.0f },
            { "delayMs", 375.0f },      { "delayFeel", 0.0f },
        };
        for (const auto& [id, value] : values)
            EXPECT_FLOAT_EQ (plainValue (processor, id), value) << e.name << ": " << id;

        // This also covers parameters without an entry in `values`, such as "wow" and "freeze": a
        // preset that skips one of them leaves the count too small.
        EXPECT_EQ (counter.calls.size(), parameterIds.size())
            << e.name << ": every parameter goes through setValueNotifyingHost";
    }
}

TEST (Program, DefaultPresetEqualsTheParameterDefaults)
{
    QuorvaneSpaceAudioProcessor fresh, applied;
    // Goes through another program first, so preset 0 has to bring the values back itself and
    // cannot pass just because they were never moved.
    applied.setCurrentProgram (4);
    applied.setCurrentProgram (0);
    for (const char* id : parameterIds)
        EXPECT_FLOAT_EQ (plainValue (applied, id), plainValue (fresh, id)) << id;
}

TEST (Program, MassiveVozizExample)
{
    QuorvaneSpaceAudioProcessor processor;
    setParameter (processor, "killDry", 1.0f);
    processor.setCurrentProgram (5);
    // Checks the text a user sees, which ties the table's bare indices to their meaning: routing 1
    // is "Parallel" and delaySync 6 is "1 Bar".
    EXPECT_EQ (processor.apvts.getParameter ("routing")->getCurrentValueAsText(), "Parallel");
    EXPECT_EQ (processor.apvts.getParameter ("delaySync")->getCurrentValueAsText(), "1 Bar");
    EXPECT_EQ (processor.apvts.getParameter ("preDelay")->getCurrentValueAsText(), "45 ms");
    EXPECT_FLOAT_EQ (plainValue (processor, "pingPong"), 1.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "killDry"), 0.0f);
}

TEST (Program, IndicesOutsideTheTableChangeNothing)
{
    // 8 is the first index behind the table, and the smallest int would expose arithmetic on the
    // index before it is checked.
    for (int index : { 8, -1, 9, 1000, std::numeric_limits<int>::min() })
    {
        QuorvaneSpaceAudioProcessor processor;
        moveAwayFromDefaults (processor);
        const auto before = snapshotOf (processor);
        processor.setCurrentProgram (index);
        EXPECT_TRUE (snapshotOf (processor) == before) << index;
    }
}

TEST (Program, MatchingIsCaseSensitiveAndAnUnknownNameIsProgramZero)
{
    struct Case
    {
        const char* name;
        int expected;
    };
    // A zero is ambiguous: it stands for the preset "Default" as well as for any name that matches
    // none. The trailing space in "Voziz Echo " shows that names are not trimmed before the
    // comparison.
    const Case cases[] = { { "Voziz Echo", 1 },
                           { "voziz echo", 0 },
                           { "VOZIZ ECHO", 0 },
                           { "Voziz Echo ", 0 },
                           { "Infinite Drift", 7 },
                           { "Somebody's Preset", 0 },
                           { "", 0 } };
    QuorvaneSpaceAudioProcessor processor;
    for (const auto& c : cases)
    {
        // Only the name is set. The program number is worked out from it when asked for, so there
        // is no second state that could disagree with it.
        processor.currentProgramName = c.name;
        EXPECT_EQ (processor.getCurrentProgram(), c.expected) << c.name;
    }
}

TEST (Program, EditsKeepTheProgramName)
{
    QuorvaneSpaceAudioProcessor processor;
    processor.setCurrentProgram (3);
    // 0.9 instead of the preset's 0.48: the name tells where the sound started, not that it still
    // equals the preset.
    setParameter (processor, "wet", 0.9f);
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_EQ (processor.currentProgramName, "Dub Techno");
}

//==============================================================================
// User preset files.

TEST (PresetFile, DefaultExtension)
{
    struct Case
    {
        const char* chosen;
        const char* expected;
    };
    // Only a name without any extension gets ".xml". In "My.Preset" the part after the dot already
    // counts as one, while the dot in the folder "a.b" does not.
    const Case cases[] = {
        { "/tmp/a/My Preset", "/tmp/a/My Preset.xml" },     { "/tmp/a/My Preset.xml", "/tmp/a/My Preset.xml" },
        { "/tmp/a/My Preset.txt", "/tmp/a/My Preset.txt" }, { "/tmp/a/My.Preset", "/tmp/a/My.Preset" },
        { "/tmp/a.b/Preset", "/tmp/a.b/Preset.xml" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PresetFiles::withDefaultExtension (juce::File (c.chosen)).getFullPathName(), c.expected) << c.chosen;
}

TEST (PresetFile, SavedFileIsMultiLineXmlOfTheStateTree)
{
    TemporaryFolder temp;
    QuorvaneSpaceAudioProcessor processor;
    processor.setCurrentProgram (1);
    const auto file = temp.get ("Quorvane Voziz Preset.xml");
    ASSERT_TRUE (PresetFiles::writePresetFile (processor, file));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    // The value is matched only by its beginning, as a float of 0.42 may be written with more
    // digits after these two. The leading line break and the two spaces pin the layout.
    EXPECT_TRUE (text.contains ("\r\n  <PARAM id=\"wet\" value=\"0.42"));
    // No zero in the text means that neither the blob's header nor its terminator got into the
    // file.
    EXPECT_FALSE (text.containsChar (0));

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    EXPECT_EQ (xml->getStringAttribute ("programName"), "Voziz Echo");
    // Exactly one child per parameter: the session's COMPARESLOTS child, which the host state has
    // as an extra one, stays out of preset files.
    EXPECT_EQ (xml->getNumChildElements(), (int) parameterIds.size());

    // Nothing but the file is left in the folder, and saving changed no name.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (processor.currentProgramName, "Voziz Echo");
}

TEST (PresetFile, DubTechnoSavedEditedAndLoadedAgain)
{
    TemporaryFolder temp;
    const auto file = temp.get ("dub.xml");
    {
        QuorvaneSpaceAudioProcessor processor;
        processor.setCurrentProgram (3);
        setParameter (processor, "wet", 0.91f);
        setParameter (processor, "routing", 1.0f);
        ASSERT_TRUE (PresetFiles::writePresetFile (processor, file));
    }

    QuorvaneSpaceAudioProcessor processor;
    // Another program with another name and other values, so that each check below can only be met
    // by the file.
    processor.setCurrentProgram (7);
    ASSERT_TRUE (PresetFiles::readPresetFile (processor, file));
    EXPECT_EQ (processor.currentProgramName, "Dub Techno");
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_FLOAT_EQ (plainValue (processor, "wet"), 0.91f); // the file's value, not the factory 0.48
    EXPECT_FLOAT_EQ (plainValue (processor, "routing"), 1.0f);
    // Not edited before saving, so this is the preset's own value; program 7 would have 8800 here.
    EXPECT_FLOAT_EQ (plainValue (processor, "highcut"), 6000.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "preDelay"), 24.0f);
}

TEST (PresetFile, SaveOverwritesAnExistingFile)
{
    TemporaryFolder temp;
    const auto file = temp.get ("p.xml");
    ASSERT_TRUE (file.replaceWithText ("old"));
    QuorvaneSpaceAudioProcessor processor;
    ASSERT_TRUE (PresetFiles::writePresetFile (processor, file));
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml"));
    // Still a single entry, so the old file was replaced and no temporary one is left beside it.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (PresetFile, SaveCreatesAMissingFolder)
{
    TemporaryFolder temp;
    // Two levels are missing, so creating just the direct parent would not be enough.
    const auto file = temp.get ("a").getChildFile ("b").getChildFile ("p.xml");
    QuorvaneSpaceAudioProcessor processor;
    ASSERT_TRUE (PresetFiles::writePresetFile (processor, file));
    EXPECT_TRUE (file.existsAsFile());
}

TEST (PresetFile, FailedSaveLeavesAnExistingFileUntouched)
{
    TemporaryFolder temp;
    QuorvaneSpaceAudioProcessor processor;

    // The temporary file's name (the target's plus "_temp" and eight digits) is too long for
    // the file system: writing fails even for root.
    const auto longName = temp.get (juce::String::repeatedString ("n", 246) + ".xml");
    // The target's name has 250 characters and fits the usual limit of 255. The temporary name
    // adds 13 (five for "_temp" and eight digits) and reaches 263, which does not.
    ASSERT_TRUE (longName.appendText ("keep me")); // (replaceWithText needs a temporary file too)
    EXPECT_FALSE (PresetFiles::writePresetFile (processor, longName));
    EXPECT_EQ (longName.loadFileAsString(), "keep me");

    // A target that is a folder is not replaced.
    const auto folderTarget = temp.get ("folder.xml");
    ASSERT_TRUE (folderTarget.createDirectory().wasOk());
    EXPECT_FALSE (PresetFiles::writePresetFile (processor, folderTarget));
    EXPECT_TRUE (folderTarget.isDirectory());

    // The two are the long file and the folder. This has to be checked before "locked" is created,
    // which would be a third entry.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "no temporary file left";

    // A read-only folder (not for root, who may write anyway).
    if (!runningAsRoot())
    {
        const auto locked = temp.get ("locked");
        ASSERT_TRUE (locked.createDirectory().wasOk());
        const auto file = locked.getChildFile ("p.xml");
        ASSERT_TRUE (file.replaceWithText ("keep me too"));
        // Done only after the file has its content. The file itself stays writable and only the
        // folder refuses new entries, so a save that wrote in place would overwrite it and be
        // caught below.
        ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
        EXPECT_FALSE (PresetFiles::writePresetFile (processor, file));
        EXPECT_EQ (file.loadFileAsString(), "keep me too");
    }
}

TEST (PresetFile, SaveIntoAFolderThatCannotBeCreatedOrWrittenReturnsFalse)
{
    TemporaryFolder temp;
    QuorvaneSpaceAudioProcessor processor;

    // A regular file stands where the path needs a folder, which stops root as well. It is tried
    // as the direct parent and one level further up.
    const auto plainFile = temp.get ("not a folder");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    EXPECT_FALSE (PresetFiles::writePresetFile (processor, plainFile.getChildFile ("p.xml")));
    EXPECT_FALSE (PresetFiles::writePresetFile (processor, plainFile.getChildFile ("sub").getChildFile ("p.xml")));
    EXPECT_FALSE (PresetFiles::writePresetFile (processor, juce::File()));

    if (runningAsRoot())
    {
        // Root ignores permission bits, so this uses the kernel's own file system, where even root
        // cannot create a folder.
        EXPECT_FALSE (PresetFiles::writePresetFile (processor, juce::File ("/proc/voziz/p.xml")));
    }
    else
    {
        const auto locked = temp.get ("locked");
        ASSERT_TRUE (locked.createDirectory().wasOk());
        ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
        EXPECT_FALSE (PresetFiles::writePresetFile (processor, locked.getChildFile ("p.xml")));
        EXPECT_FALSE (PresetFiles::writePresetFile (processor, locked.getChildFile ("sub").getChildFile ("p.xml")));
        // Neither the target, a subfolder nor a temporary file may have been left behind by the
        // failed saves.
        EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST (PresetFile, FailedLoadsChangeNothing)
{
    TemporaryFolder temp;
    QuorvaneSpaceAudioProcessor other;
    other.setCurrentProgram (2);
    const auto goodFile = temp.get ("good.xml");
    ASSERT_TRUE (PresetFiles::writePresetFile (other, goodFile));
    const auto good = goodFile.loadFileAsString();

    struct Case
    {
        const char* what;
        juce::String content; // written to the file unless the case is about the file itself
    };
    // Most of these are refused for their syntax. With PARAMS replaced in both tags the text is
    // still well-formed XML, and only the root's name is wrong.
    const Case cases[] = {
        { "empty file", "" },
        { "not XML", "programName = Deep Analog" },
        { "another root", good.replace ("PARAMS", "PRESET") },
        { "unclosed root", good.upToLastOccurrenceOf ("</", false, false) },
        { "DOCTYPE with an external file", "<!DOCTYPE PARAMS SYSTEM \"good.xml\"><PARAMS programName=\"&x;\"/>" },
        { "binary junk", juce::String::fromUTF8 ("\x01\x02\xff\xfe<\x80", 6) },
    };

    for (const auto& c : cases)
    {
        const auto file = temp.get ("case.xml");
        // Written without a byte-order mark or converted line endings, so the file holds the
        // case's own text.
        ASSERT_TRUE (file.replaceWithText (c.content, false, false, nullptr));
        QuorvaneSpaceAudioProcessor processor;
        moveAwayFromDefaults (processor);
        const auto before = snapshotOf (processor);
        EXPECT_FALSE (PresetFiles::readPresetFile (processor, file)) << c.what;
        EXPECT_TRUE (snapshotOf (processor) == before) << c.what;
    }

    // Files that are not there, or not regular files.
    const juce::File notFiles[] = { juce::File(), temp.get ("missing.xml"), temp.folder, juce::File ("/dev/zero"),
                                    juce::File ("/dev/null") };
    // The device files exist but are not regular files. /dev/zero never ends, so a loader that
    // opened it before checking would not come back, and a folder cannot be read as text at all.
    for (const auto& file : notFiles)
    {
        QuorvaneSpaceAudioProcessor processor;
        moveAwayFromDefaults (processor);
        const auto before = snapshotOf (processor);
        EXPECT_FALSE (PresetFiles::readPresetFile (processor, file)) << file.getFullPathName();
        EXPECT_TRUE (snapshotOf (processor) == before) << file.getFullPathName();
    }
}

TEST (PresetFile, LoadRules)
{
    TemporaryFolder temp;
    // The extension is not ".xml", so every accepted case also shows that loading goes by the
    // content and not by the file's name.
    const auto file = temp.get ("any name.preset");

    struct Case
    {
        const char* what;
        juce::String content;
        const char* expectedName;
        // Only the parameters that matter to the case; the others are not checked.
        std::map<juce::String, float> expected;
    };
    // The starting point has "wet" at 0.123 and "killDry" on, so a result of 0.3 or 0 means the
    // default was restored and not that the old value was kept. The name "Before" in the second
    // case comes from there as well.
    const Case cases[] = {
        { "root in lower case",
          stateText ("params", "Deep Analog", { { "wet", "0.66" } }),
          "Deep Analog",
          { { "wet", 0.66f } } },
        { "no programName", stateText ("PARAMS", "-", { { "wet", "0.66" } }), "Before", { { "wet", 0.66f } } },
        { "name of no preset", stateText ("PARAMS", "Mine", {}), "Mine", { { "wet", 0.3f } } },
        { "missing PARAM elements",
          stateText ("PARAMS", "Few", { { "drive", "0.5" } }),
          "Few",
          { { "drive", 0.5f }, { "killDry", 0.0f }, { "routing", 0.0f }, { "lowcut", 20.0f } } },
        { "duplicates",
          stateText ("PARAMS", "Dup", { { "damp", "0.1" }, { "damp", "0.9" } }),
          "Dup",
          { { "damp", 0.1f } } },
        { "NaN", stateText ("PARAMS", "NaN", { { "highcut", "nan" } }), "NaN", { { "highcut", 20000.0f } } },
        { "byte-order mark",
          juce::String::fromUTF8 ("\xef\xbb\xbf") + stateText ("PARAMS", "BOM", { { "size", "0.2" } }),
          "BOM",
          { { "size", 0.2f } } },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithText (c.content, false, false, nullptr));
        QuorvaneSpaceAudioProcessor processor;
        moveAwayFromDefaults (processor);
        EXPECT_TRUE (PresetFiles::readPresetFile (processor, file)) << c.what;
        EXPECT_EQ (processor.currentProgramName, c.expectedName) << c.what;
        for (const auto& [id, value] : c.expected)
            EXPECT_FLOAT_EQ (plainValue (processor, id), value) << c.what << ": " << id;
    }
}

// Numeric references up to the longest JUCE's parser reads (8 hex, 12 decimal digits) still load,
// in either letter case of the "x"; one digit more is refused.
TEST (StateFormat, CharacterReferencesAtTheirFullLengthAreAccepted)
{
    struct Case
    {
        const char* reference;
        juce::juce_wchar expected; // 0: refused
    };
    // "&#x00000041;" has eight hex digits and is read as 'A', while nine digits are refused
    // although the value is the same: the number of digits decides, not the size of the number.
    // 128512 is 0x1f600 in decimal.
    const Case cases[] = {
        { "&#x00000041;", 'A' },    { "&#X0001F600;", 0x1f600 },    { "&#x7e;", '~' },
        { "&#000000000066;", 'B' }, { "&#000000128512;", 0x1f600 }, { "&#67;", 'C' },
        { "&AMP;", '&' },           { "&#x000000041;", 0 },         { "&#0000000000066;", 0 },
    };

    for (const auto& c : cases)
    {
        // The brackets enclose the reference, so a character too many or too few taken from either
        // side shows in the name.
        const auto text =
            juce::String ("<PARAMS programName=\"[") + c.reference + "]\"><PARAM id=\"wet\" value=\"0.25\"/></PARAMS>";
        QuorvaneSpaceAudioProcessor processor;
        moveAwayFromDefaults (processor);
        const auto before = snapshotOf (processor);
        restore (processor, blobFromText (text));

        if (c.expected == 0)
        {
            // A reference that is refused takes the whole document with it, "wet" included.
            EXPECT_TRUE (snapshotOf (processor) == before) << c.reference;
            continue;
        }
        EXPECT_EQ (processor.currentProgramName, "[" + juce::String::charToString (c.expected) + "]") << c.reference;
        EXPECT_FLOAT_EQ (plainValue (processor, "wet"), 0.25f) << c.reference;
    }
}

// A preset file saved by an editor as UTF-16 (with its byte-order mark), in either byte order,
// loads as its UTF-8 form does, characters outside the basic plane included.
TEST (PresetFile, Utf16InEitherByteOrderLoads)
{
    TemporaryFolder temp;
    // Holds characters of two, three and four bytes in UTF-8; the last one lies beyond U+FFFF.
    const auto name = juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80");
    const auto text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n") +
                      stateText ("PARAMS", name, { { "wet", "0.25" }, { "delaySync", "6" }, { "lowcut", "333" } });

    for (const bool bigEndian : { false, true })
    {
        juce::MemoryOutputStream bytes;
        // Writes one 16-bit unit in the byte order under test: 0xfeff becomes FE FF in big-endian
        // and FF FE in little-endian order.
        const auto writeUnit = [&] (juce::uint16 unit)
        {
            bytes.writeByte ((char) (bigEndian ? unit >> 8 : unit & 0xff));
            bytes.writeByte ((char) (bigEndian ? unit & 0xff : unit >> 8));
        };
        // The byte-order mark must be the first unit, as it tells the two byte orders apart.
        writeUnit (0xfeff);
        // Steps through whole characters and not through units, so that the branch below can split
        // those that need two.
        for (auto p = text.toUTF32(); !p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (c >= 0x10000)
            {
                // A character beyond U+FFFF becomes a surrogate pair. For U+1F600 the rest after
                // subtracting 0x10000 is 0xf600: its upper bits give 0xd800 + 0x3d = 0xd83d and
                // its lower ten bits 0xdc00 + 0x200 = 0xde00.
                writeUnit ((juce::uint16) (0xd800 + ((c - 0x10000) >> 10)));
                writeUnit ((juce::uint16) (0xdc00 + ((c - 0x10000) & 0x3ff)));
            }
            else
            {
                writeUnit ((juce::uint16) c);
            }
        }

        const auto file = temp.get (bigEndian ? "be.xml" : "le.xml");
        // Written as raw bytes, since a text function would encode the content again.
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getDataSize()));
        QuorvaneSpaceAudioProcessor processor;
        moveAwayFromDefaults (processor);
        EXPECT_TRUE (PresetFiles::readPresetFile (processor, file)) << bigEndian;
        EXPECT_EQ (processor.currentProgramName, name) << bigEndian;
        EXPECT_FLOAT_EQ (plainValue (processor, "wet"), 0.25f) << bigEndian;
        EXPECT_FLOAT_EQ (plainValue (processor, "delaySync"), 6.0f) << bigEndian;
        EXPECT_FLOAT_EQ (plainValue (processor, "lowcut"), 333.0f) << bigEndian;
    }
}

//==============================================================================
// The reader's limits, each just under, at and just over: a limit moved by one, or by a few
// percent, shows here. The numbers are the documented ones, written out rather than taken from
// the reader, so that a changed constant fails too.

// A state document that sets "wet" to 0.25 and reaches `count` of the limited quantity: text bytes,
// '<' characters or '=' characters. Each filler adds only to its own quantity.
juce::String documentAtLimit (const juce::String& quantity, int count)
{
    // Together they hold three '<' and three '=', the constants subtracted below. Changing this
    // text means changing those numbers too.
    const juce::String head ("<PARAMS programName=\"Limit\"><PARAM id=\"wet\" value=\"0.25\"/>"), tail ("</PARAMS>");
    // Spaces between the elements fill up to the wanted size. The text is pure ASCII, so its
    // length in characters equals its length in bytes; `count` must be at least that of head and
    // tail.
    if (quantity == "bytes")
        return head + juce::String::repeatedString (" ", count - head.length() - tail.length()) + tail;

    // For a count of 512 this adds 509 elements without attributes, which leaves the number of '='
    // at three.
    if (quantity == "markup") // three '<' in head and tail, one per empty filler element
        return head + juce::String::repeatedString ("<e/>", count - 3) + tail;

    // Three '=' in head; the rest as distinct attributes of one filler element.
    juce::String filler ("<e");
    // The names a0, a1 and so on must differ, because a repeated attribute is refused on its own
    // account. For 4096 there are 4093 of them on a single element, so the number of '<' only
    // grows to four.
    for (int i = 0; i < count - 3; ++i)
        filler << " a" << i << "=\"\"";
    return head + filler + "/>" + tail;
}

TEST (StateFormat, EveryLimitHoldsJustUnderAtAndOverThroughBlobAndPresetFile)
{
    struct Limit
    {
        const char* quantity;
        int documented;
    };
    // The byte limit is 4194304 and concerns the text alone: the blob built from a text of just
    // that size is 9 bytes larger and must still be accepted.
    const Limit limits[] = { { "bytes", 4 * 1024 * 1024 }, { "markup", 512 }, { "attributes", 4096 } };

    TemporaryFolder temp;
    const auto file = temp.get ("limit.xml");
    for (const auto& limit : limits)
    {
        for (const int offset : { -1, 0, 1 })
        {
            const auto count = limit.documented + offset;
            const auto text = documentAtLimit (limit.quantity, count);
            // Checks the generator first. If it missed its count by one, the results below would
            // say nothing about the limit.
            if (juce::String (limit.quantity) == "bytes")
                ASSERT_EQ ((int) text.getNumBytesAsUTF8(), count);
            else
                ASSERT_EQ (text.retainCharacters (juce::String (limit.quantity) == "markup" ? "<" : "=").length(),
                           count);
            // The limit itself is still allowed; only one more is refused.
            const bool accepted = offset <= 0;
            const auto what = juce::String (limit.quantity) + " " + juce::String (count);

            QuorvaneSpaceAudioProcessor viaBlob;
            moveAwayFromDefaults (viaBlob);
            const auto before = snapshotOf (viaBlob);
            restore (viaBlob, blobFromText (text));
            if (accepted)
            {
                EXPECT_EQ (viaBlob.currentProgramName, "Limit") << what;
                EXPECT_FLOAT_EQ (plainValue (viaBlob, "wet"), 0.25f) << what;
            }
            else
            {
                EXPECT_TRUE (snapshotOf (viaBlob) == before) << what;
            }

            ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
            // A processor of its own, so the file cannot profit from what the blob has already
            // set.
            QuorvaneSpaceAudioProcessor viaFile;
            moveAwayFromDefaults (viaFile);
            // The loader's answer has to agree with what happened to the state, so both the return
            // value and the name are checked.
            EXPECT_EQ (PresetFiles::readPresetFile (viaFile, file), accepted) << what;
            EXPECT_EQ (viaFile.currentProgramName, accepted ? "Limit" : "Before") << what;
        }
    }
}

// The completeness check steps over a character as JUCE's parser does, by its lead byte alone: one
// byte below 0xc0, two from 0xc0, three from 0xe0, four from 0xf0 (0xf8..0xff included). Every class
// of lead byte, whole, then cut at each position, by the end of the text and by a plain character.
TEST (StateFormat, Utf8CompletenessForEveryClassOfLeadByte)
{
    struct Sequence
    {
        const char* what;
        std::vector<juce::uint8> bytes; // one whole character as the parser steps over it
    };
    // The table goes by lead byte and includes overlong forms, surrogates and values beyond
    // U+10FFFF. Those are not valid UTF-8 but do count as complete here, because only the number
    // of bytes is judged: 0xff with three bytes after it is whole.
    const Sequence sequences[] = {
        { "ASCII", { 0x41 } },
        { "stray continuation bytes", { 0x80 } },
        { "last continuation byte", { 0xbf } },
        { "2-byte, lowest lead", { 0xc2, 0xa9 } },
        { "2-byte, highest lead", { 0xdf, 0xbf } },
        { "2-byte overlong lead C0", { 0xc0, 0x80 } },
        { "2-byte overlong lead C1", { 0xc1, 0xbf } },
        { "3-byte E0, second byte from A0", { 0xe0, 0xa0, 0x80 } },
        { "3-byte E0 overlong", { 0xe0, 0x80, 0x80 } },
        { "3-byte E1..EC", { 0xe1, 0x80, 0x80 } },
        { "3-byte ED, second byte to 9F", { 0xed, 0x9f, 0xbf } },
        { "3-byte ED surrogate", { 0xed, 0xa0, 0x80 } },
        { "3-byte EE..EF", { 0xef, 0xbf, 0xbf } },
        { "4-byte F0, second byte from 90", { 0xf0, 0x9f, 0x98, 0x80 } },
        { "4-byte F0 overlong", { 0xf0, 0x80, 0x80, 0x80 } },
        { "4-byte F1..F3", { 0xf3, 0xbf, 0xbf, 0xbf } },
        { "4-byte F4, second byte to 8F", { 0xf4, 0x8f, 0xbf, 0xbf } },
        { "4-byte F4 beyond U+10FFFF", { 0xf4, 0x90, 0x80, 0x80 } },
        { "never valid F5..F7", { 0xf7, 0x80, 0x80, 0x80 } },
        { "never valid F8..FB", { 0xf8, 0x80, 0x80, 0x80 } },
        { "never valid FC..FD", { 0xfd, 0x80, 0x80, 0x80 } },
        { "never valid FE", { 0xfe, 0x80, 0x80, 0x80 } },
        { "never valid FF", { 0xff, 0x80, 0x80, 0x80 } },
    };

    // An empty string is the sign that the bytes were refused. This is why each text below starts
    // with 'x': a complete one can then never come out empty.
    const auto complete = [] (const std::vector<juce::uint8>& bytes)
    { return VozizState::stringFromUtf8 (bytes.data(), bytes.size()).isNotEmpty(); };

    for (const auto& s : sequences)
    {
        std::vector<juce::uint8> whole { 'x' };
        whole.insert (whole.end(), s.bytes.begin(), s.bytes.end());
        EXPECT_TRUE (complete (whole)) << s.what;
        // The added character must not be taken for a part of the sequence when that is already
        // whole.
        whole.push_back ('y');
        EXPECT_TRUE (complete (whole)) << s.what << ", followed by a character";

        // Runs through each shorter length: for F0 9F 98 80 these are F0, then F0 9F, then F0 9F
        // 98. Sequences of a single byte cannot be cut and skip the loop.
        for (size_t cut = 1; cut < s.bytes.size(); ++cut)
        {
            std::vector<juce::uint8> atEnd { 'x' };
            atEnd.insert (atEnd.end(), s.bytes.begin(), s.bytes.begin() + (std::ptrdiff_t) cut);
            EXPECT_FALSE (complete (atEnd)) << s.what << ", cut after " << cut << " by the end";

            auto beforeCharacter = atEnd;
            // 'y' is 0x79 and no continuation byte. A reader that counts only the bytes left would
            // take it as the missing one and call the text complete.
            beforeCharacter.push_back ('y');
            EXPECT_FALSE (complete (beforeCharacter)) << s.what << ", cut after " << cut << " by a character";
        }
    }
}
} // namespace
