// The LV2 bundle's version as LV2 hosts read it (through lilv, which JUCE's LV2 hosting bundles),
// and what `cmake --install` puts where: the bundles where hosts look for them, the programs in
// bin, the per-user form, and the installed LV2 found and run by its URI.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

extern "C"
{
#include <lilv/lilv.h>
}

#include <memory>

#include <unistd.h>

namespace
{
constexpr const char* doapRelease = "http://usefulinc.com/ns/doap#release";
constexpr const char* doapRevision = "http://usefulinc.com/ns/doap#revision";
constexpr const char* lv2MinorVersion = "http://lv2plug.in/ns/lv2core#minorVersion";
constexpr const char* lv2MicroVersion = "http://lv2plug.in/ns/lv2core#microVersion";

struct Lv2Description
{
    bool found = false;
    juce::String bundle; // the folder lilv found the plug-in in
    int minorVersion = -1, microVersion = -1;
    juce::String revision;
    juce::String authorEmail;
};

// The plug-in as lilv describes it, from a world that knows only the folders of `lv2Path`.
Lv2Description describeLv2 (const juce::String& lv2Path)
{
    const std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world (lilv_world_new(), lilv_world_free);
    const auto node = [&] (LilvNode* n)
    { return std::unique_ptr<LilvNode, decltype (&lilv_node_free)> (n, lilv_node_free); };

    const auto path = node (lilv_new_string (world.get(), lv2Path.toRawUTF8()));
    lilv_world_set_option (world.get(), LILV_OPTION_LV2_PATH, path.get());
    lilv_world_load_all (world.get());

    Lv2Description result;
    const auto uri = node (lilv_new_uri (world.get(), VOZIZ_LV2_URI));
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri.get());
    if (plugin == nullptr)
        return result;

    result.found = true;
    if (const auto* bundle = lilv_plugin_get_bundle_uri (plugin))
        if (auto* file = lilv_file_uri_parse (lilv_node_as_uri (bundle), nullptr))
        {
            result.bundle = juce::File (juce::String::fromUTF8 (file)).getFullPathName();
            lilv_free (file);
        }

    if (const auto email = node (lilv_plugin_get_author_email (plugin)); email != nullptr)
        result.authorEmail = juce::String::fromUTF8 (lilv_node_as_string (email.get()));

    const auto valueOf = [&] (const LilvNode* subject, const char* predicate)
    {
        const auto p = node (lilv_new_uri (world.get(), predicate));
        return node (lilv_world_get (world.get(), subject, p.get(), nullptr));
    };
    const auto* subject = lilv_plugin_get_uri (plugin);
    lilv_world_load_resource (world.get(), subject);
    if (const auto minor = valueOf (subject, lv2MinorVersion); minor != nullptr && lilv_node_is_int (minor.get()))
        result.minorVersion = lilv_node_as_int (minor.get());
    if (const auto micro = valueOf (subject, lv2MicroVersion); micro != nullptr && lilv_node_is_int (micro.get()))
        result.microVersion = lilv_node_as_int (micro.get());
    if (const auto release = valueOf (subject, doapRelease); release != nullptr)
        if (const auto revision = valueOf (release.get(), doapRevision); revision != nullptr)
            result.revision = juce::String::fromUTF8 (lilv_node_as_string (revision.get()));
    return result;
}

void expectProjectVersion (const Lv2Description& description, const juce::String& where)
{
    ASSERT_TRUE (description.found) << where;
    const auto parts = juce::StringArray::fromTokens (VOZIZ_VERSION, ".", "");
    ASSERT_EQ (parts.size(), 3) << VOZIZ_VERSION;
    EXPECT_EQ (description.minorVersion, parts[1].getIntValue()) << where;
    EXPECT_EQ (description.microVersion, parts[2].getIntValue()) << where;
    EXPECT_EQ (description.revision, juce::String (VOZIZ_VERSION)) << where;
    // The maker has no e-mail address: none is shown, rather than the Turtle file's own address.
    EXPECT_EQ (description.authorEmail, juce::String()) << where;
}

// A unique folder under /tmp, removed with everything in it.
struct TemporaryFolder
{
    TemporaryFolder() :
        folder (juce::File ("/tmp").getNonexistentChildFile (
            "voziz-install-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()), {}, false))
    {
        folder.createDirectory();
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    const juce::File folder;
};

// Runs `cmake --install` on this build with the given extra arguments; returns its output on
// failure, an empty string on success.
juce::String install (const juce::StringArray& extra)
{
    juce::StringArray command { VOZIZ_CMAKE_COMMAND, "--install", VOZIZ_BUILD_FOLDER };
    command.addArray (extra);
    juce::ChildProcess process;
    if (!process.start (command))
        return "cannot start " + command.joinIntoString (" ");
    const auto output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish (120000) || process.getExitCode() != 0)
        return command.joinIntoString (" ") + " failed:\n" + output;
    return {};
}

TEST (Lv2Version, TheBuiltBundleCarriesTheProjectVersion)
{
    const juce::File bundle (VOZIZ_LV2_BUNDLE);
    const auto description = describeLv2 (bundle.getParentDirectory().getFullPathName());
    expectProjectVersion (description, bundle.getFullPathName());
    EXPECT_EQ (description.bundle, bundle.getFullPathName());
}

TEST (Install, BundlesAndProgramsGoWhereHostsLookAndTheInstalledLv2RunsByUri)
{
    TemporaryFolder temporary;
    const auto prefix = temporary.folder.getChildFile ("usr");
    ASSERT_EQ (install ({ "--prefix", prefix.getFullPathName() }), juce::String());

    // <name>.vst3/Contents/<architecture>/<name>.so, as built.
    const auto architecture = juce::File (VOZIZ_VST3_BINARY_FOLDER).getFileName();
    const auto vst3Binary = juce::String ("Quorvane Voziz.vst3/Contents/") + architecture + "/Quorvane Voziz.so";
    const auto lv2Bundle = prefix.getChildFile ("lib/lv2/Quorvane Voziz.lv2");
    EXPECT_TRUE (prefix.getChildFile ("lib/vst3").getChildFile (vst3Binary).existsAsFile());
    for (const char* file : { "manifest.ttl", "dsp.ttl", "ui.ttl", "libQuorvane Voziz.so" })
        EXPECT_TRUE (lv2Bundle.getChildFile (file).existsAsFile()) << file;
    for (const char* program : { "bin/Quorvane Voziz", "bin/voziz-render" })
    {
        const auto file = prefix.getChildFile (program);
        EXPECT_TRUE (file.existsAsFile() && access (file.getFullPathName().toRawUTF8(), X_OK) == 0) << program;
    }

    // The installed LV2 is the one found, with its version.
    const auto installed = describeLv2 (prefix.getChildFile ("lib/lv2").getFullPathName());
    expectProjectVersion (installed, lv2Bundle.getFullPathName());
    EXPECT_EQ (installed.bundle, lv2Bundle.getFullPathName());

    // A host loads it by its URI and runs it.
    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (juce::FileSearchPath (prefix.getChildFile ("lib/lv2").getFullPathName()), false,
                                  false);
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, VOZIZ_LV2_URI);
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Quorvane Voziz");
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (juce::jmax (2, plugin->getTotalNumOutputChannels()), 256);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (block * 256 + i)));
        plugin->processBlock (buffer, midi);
        peak = juce::jmax (peak, buffer.getMagnitude (0, 0, buffer.getNumSamples()));
    }
    plugin->releaseResources();
    EXPECT_GT (peak, 0.1f) << "the installed plug-in processes audio";

    // The per-user form: each bundle alone, straight into the folder a host searches in $HOME.
    const auto home = temporary.folder.getChildFile ("home");
    ASSERT_EQ (install ({ "--component", "vst3-bundle", "--prefix", home.getChildFile (".vst3").getFullPathName() }),
               juce::String());
    ASSERT_EQ (install ({ "--component", "lv2-bundle", "--prefix", home.getChildFile (".lv2").getFullPathName() }),
               juce::String());
    EXPECT_TRUE (home.getChildFile (".vst3").getChildFile (vst3Binary).existsAsFile());
    EXPECT_TRUE (home.getChildFile (".lv2/Quorvane Voziz.lv2/manifest.ttl").existsAsFile());
    EXPECT_EQ (home.getChildFile (".vst3").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "the bundle alone";
    EXPECT_EQ (home.getChildFile (".lv2").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "the bundle alone";
}
// A session that Ardour 7 saved with the 2.3.0 LV2 (one track, the plug-in on "Dub Techno"; written
// by tests/host/ardour/write-session.lua) opened by Ardour's own session code with this build and
// saved again. JUCE's LV2 keeps its parameters as the plug-in's state, so Ardour recalls them by
// asking the plug-in for its state: that must hold the preset's values, and every parameter 2.3.0
// did not have at its default.
#ifdef VOZIZ_ARDOUR_LUA
TEST (ArdourSession, ASessionSavedWithVersion230RecallsItsSettings)
{
    TemporaryFolder temporary;
    const auto session = temporary.folder.getChildFile ("session");
    ASSERT_TRUE (juce::File (VOZIZ_TEST_FIXTURES).getChildFile ("ardour-session-2.3.0").copyDirectoryTo (session));

    juce::ChildProcess ardour;
    const juce::StringArray command {
        "env",
        "HOME=" + temporary.folder.getChildFile ("home").getFullPathName(),
        "LV2_PATH=" + juce::File (VOZIZ_LV2_BUNDLE).getParentDirectory().getFullPathName(),
        VOZIZ_ARDOUR_LUA,
        juce::File (VOZIZ_ARDOUR_SCRIPTS).getChildFile ("reopen-session.lua").getFullPathName(),
        session.getFullPathName(),
    };
    ASSERT_TRUE (ardour.start (command));
    const auto output = ardour.readAllProcessOutput();
    ASSERT_TRUE (ardour.waitForProcessToFinish (60000));
    ASSERT_EQ (ardour.getExitCode(), 0u) << output;
    ASSERT_TRUE (output.contains ("saved")) << output;

    // Ardour writes each new plug-in state beside the ones before it: state1 came with the session.
    const auto saved = session.getChildFile ("plugins/195/state2/state.ttl");
    ASSERT_TRUE (saved.existsAsFile()) << output;
    const auto turtle = saved.loadFileAsString();
    const auto marker = juce::String (VOZIZ_LV2_URI) + ":StateString> \"";
    ASSERT_TRUE (turtle.contains (marker)) << turtle;
    const auto encoded = turtle.fromFirstOccurrenceOf (marker, false, false).upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock blob;
    ASSERT_TRUE (blob.fromBase64Encoding (encoded));
    ASSERT_GT (blob.getSize(), 8u);
    const auto xml =
        juce::parseXML (juce::String::fromUTF8 ((const char*) blob.getData() + 8, (int) blob.getSize() - 8));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("programName"), "Dub Techno");

    const std::pair<const char*, double> expected[] = {
        { "wet", 0.48 },           { "drive", 0.35 },    { "width", 0.75 },  { "delaySync", 4.0 },
        { "delayFeedback", 0.72 }, { "delayMix", 0.45 }, { "lowcut", 90.0 }, { "highcut", 6000.0 },
        { "size", 0.78 },          { "damp", 0.6 },      { "routing", 0.0 }, { "pingPong", 1.0 },
        { "preDelay", 24.0 },      { "ducking", 0.3 },   { "killDry", 0.0 }, { "delayTimeMode", 0.0 },
        { "delayMs", 375.0 },      { "delayFeel", 0.0 },
    };
    for (const auto& [id, value] : expected)
    {
        const auto* param = xml->getChildByAttribute ("id", id);
        ASSERT_NE (param, nullptr) << id;
        EXPECT_NEAR (param->getDoubleAttribute ("value"), value, 1.0e-6) << id;
    }
}
#endif
} // namespace
