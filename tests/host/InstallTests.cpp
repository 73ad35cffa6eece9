// The LV2 bundle's version as LV2 hosts read it (through lilv, which JUCE's LV2 hosting bundles),
// and what `cmake --install` puts where: the bundles where hosts look for them, the programs in
// bin, the per-user form, and the installed LV2 found and run by its URI. The Debian package the
// same install rules make: its fields and files, lintian's verdict, an install and removal in a
// scratch root, and the LV2 found and run from there.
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
// The revision is two steps from the plug-in: doapRelease leads to a release node, and
// doapRevision is read from that node. The minor and micro numbers hang directly on the plug-in.
constexpr const char* doapRelease = "http://usefulinc.com/ns/doap#release";
constexpr const char* doapRevision = "http://usefulinc.com/ns/doap#revision";
constexpr const char* lv2MinorVersion = "http://lv2plug.in/ns/lv2core#minorVersion";
constexpr const char* lv2MicroVersion = "http://lv2plug.in/ns/lv2core#microVersion";

// The defaults mean "not stated". A version part made of digits is never -1, so a missing number
// fails the comparison in expectProjectVersion instead of passing by accident.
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
    // Declared before the nodes, so it is destroyed after them: lilv nodes belong to their world
    // and must be freed while it still exists.
    const std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world (lilv_world_new(), lilv_world_free);
    // Takes ownership of nodes that lilv hands to the caller. Pointers left unwrapped below, such
    // as the plug-in, its URI and its bundle URI, are borrowed from the world and must not be
    // freed.
    const auto node = [&] (LilvNode* n)
    { return std::unique_ptr<LilvNode, decltype (&lilv_node_free)> (n, lilv_node_free); };

    const auto path = node (lilv_new_string (world.get(), lv2Path.toRawUTF8()));
    // Must come before lilv_world_load_all, which searches the path set at that moment. Otherwise
    // the machine's own LV2 folders would be searched and another copy could be described.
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
            // The bundle URI ends in a slash. Going through juce::File drops it, so the tests can
            // compare this string with another File's full path.
            result.bundle = juce::File (juce::String::fromUTF8 (file)).getFullPathName();
            lilv_free (file);
        }

    // Null when no address is stated, which leaves authorEmail empty, as expectProjectVersion
    // requires.
    if (const auto email = node (lilv_plugin_get_author_email (plugin)); email != nullptr)
        result.authorEmail = juce::String::fromUTF8 (lilv_node_as_string (email.get()));

    // Gives the object of the first statement with this subject and predicate, or null if there is
    // none. The caller owns the result.
    const auto valueOf = [&] (const LilvNode* subject, const char* predicate)
    {
        const auto p = node (lilv_new_uri (world.get(), predicate));
        return node (lilv_world_get (world.get(), subject, p.get(), nullptr));
    };
    const auto* subject = lilv_plugin_get_uri (plugin);
    // Loading the world reads the bundles' manifests. This call also reads the data files the
    // manifest refers to for the plug-in, so that statements kept there are found by the lookups
    // below.
    lilv_world_load_resource (world.get(), subject);
    if (const auto minor = valueOf (subject, lv2MinorVersion); minor != nullptr && lilv_node_is_int (minor.get()))
        result.minorVersion = lilv_node_as_int (minor.get());
    if (const auto micro = valueOf (subject, lv2MicroVersion); micro != nullptr && lilv_node_is_int (micro.get()))
        result.microVersion = lilv_node_as_int (micro.get());
    // The release node is itself the subject of the second lookup, so it has to stay alive through
    // the inner if.
    if (const auto release = valueOf (subject, doapRelease); release != nullptr)
        if (const auto revision = valueOf (release.get(), doapRevision); revision != nullptr)
            result.revision = juce::String::fromUTF8 (lilv_node_as_string (revision.get()));
    return result;
}

// With a version of 1.4.2, the minor number must be 4, the micro number 2 and the revision the
// whole text "1.4.2"; the major number is checked through the revision alone. A failed ASSERT here
// leaves this helper, not the test that called it.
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
    // Also runs when a failed ASSERT returns early from a test.
    ~TemporaryFolder() { folder.deleteRecursively(); }
    const juce::File folder;
};

// Runs `cmake --install` on this build with the given extra arguments; returns its output on
// failure, an empty string on success.
juce::String install (const juce::StringArray& extra)
{
    // Arguments are passed as a list, so a path with spaces stays one argument.
    juce::StringArray command { VOZIZ_CMAKE_COMMAND, "--install", VOZIZ_BUILD_FOLDER };
    command.addArray (extra);
    juce::ChildProcess process;
    if (!process.start (command))
        return "cannot start " + command.joinIntoString (" ");
    // Reading comes before waiting: a child whose output nobody reads can block on a full pipe and
    // never finish.
    const auto output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish (120000) || process.getExitCode() != 0)
        return command.joinIntoString (" ") + " failed:\n" + output;
    return {};
}

// A host finds the plug-in as `identifier` (a VST3 bundle, or the LV2 URI once the format has
// searched its folder), loads it and runs it.
void expectRuns (juce::AudioPluginFormat& format, const juce::String& identifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, identifier);
    ASSERT_EQ (found.size(), 1) << identifier;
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
}

// The LV2 found by its URI in `lv2Folder` alone.
void expectLv2RunsByUri (const juce::File& lv2Folder)
{
    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (juce::FileSearchPath (lv2Folder.getFullPathName()), false, false);
    expectRuns (format, VOZIZ_LV2_URI);
}

struct CommandResult
{
    int exitCode = -1;
    juce::String output; // standard output and error together
};

CommandResult runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start (command))
        return { -1, "cannot start " + command.joinIntoString (" ") };
    CommandResult result;
    result.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (120000))
        result.exitCode = (int) process.getExitCode();
    return result;
}

TEST (Lv2Version, TheBuiltBundleCarriesTheProjectVersion)
{
    const juce::File bundle (VOZIZ_LV2_BUNDLE);
    // lilv searches the folders inside each path entry, so it is given the bundle's parent rather
    // than the bundle.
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
    for (const char* program : { "bin/quorvane-voziz", "bin/voziz-render" })
    {
        const auto file = prefix.getChildFile (program);
        EXPECT_TRUE (file.existsAsFile() && access (file.getFullPathName().toRawUTF8(), X_OK) == 0) << program;
    }

    // The installed LV2 is the one found, with its version.
    const auto installed = describeLv2 (prefix.getChildFile ("lib/lv2").getFullPathName());
    expectProjectVersion (installed, lv2Bundle.getFullPathName());
    EXPECT_EQ (installed.bundle, lv2Bundle.getFullPathName());

    expectLv2RunsByUri (prefix.getChildFile ("lib/lv2"));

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

    const auto ardour = runCommand ({
        "env",
        "HOME=" + temporary.folder.getChildFile ("home").getFullPathName(),
        "LV2_PATH=" + juce::File (VOZIZ_LV2_BUNDLE).getParentDirectory().getFullPathName(),
        VOZIZ_ARDOUR_LUA,
        juce::File (VOZIZ_ARDOUR_SCRIPTS).getChildFile ("reopen-session.lua").getFullPathName(),
        session.getFullPathName(),
    });
    const auto& output = ardour.output;
    ASSERT_EQ (ardour.exitCode, 0) << output;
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

// The package as a user gets it: made by CPack from this build, checked as Debian checks packages,
// installed into and removed from an empty root, and the LV2 found there by its URI and run.
TEST (Package, InstallsIntoAScratchRootWhereHostsFindTheLv2AndRemovesCleanly)
{
    TemporaryFolder temporary;
    const auto out = temporary.folder.getChildFile ("out");
    const auto made = runCommand ({ VOZIZ_CPACK_COMMAND, "--config", VOZIZ_CPACK_CONFIG, "-B", out.getFullPathName() });
    ASSERT_EQ (made.exitCode, 0) << made.output;

    const auto architecture = runCommand ({ "dpkg", "--print-architecture" }).output.trim();
    const auto deb = out.getChildFile (juce::String ("quorvane-voziz_") + VOZIZ_VERSION + "_" + architecture + ".deb");
    ASSERT_TRUE (deb.existsAsFile()) << made.output;
    const auto debPath = deb.getFullPathName();

    // Control fields, the dependencies computed from the binaries and the window's fonts.
    const auto fields = runCommand (
        { "dpkg-deb", "--field", debPath, "Package", "Version", "Architecture", "Section", "Depends", "Recommends" });
    ASSERT_EQ (fields.exitCode, 0) << fields.output;
    for (const auto& expected : { "Package: quorvane-voziz", "Version: " VOZIZ_VERSION, "Section: sound", "Depends: " })
        EXPECT_TRUE (fields.output.contains (expected)) << expected << "\n" << fields.output;
    EXPECT_TRUE (fields.output.contains ("Architecture: " + architecture)) << fields.output;
    for (const auto& library :
         { "libasound2 (>= ", "libc6 (>= ", "libstdc++6 (>= ", "libfreetype6 (>= ", "libflac12 (>= ",
           "libvorbisfile3 (>= ", "libmpg123-0 (>= ", "fonts-dejavu-core", "Recommends: fonts-dejavu-extra" })
        EXPECT_TRUE (fields.output.contains (library)) << library << "\n" << fields.output;

    // lintian finds nothing above its informational level (the binaries' hardening flags).
    const auto lintian = runCommand ({ "lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", debPath });
    EXPECT_EQ (lintian.exitCode, 0) << lintian.output;

    // apt would install it here with the dependencies this machine has.
    const auto apt = runCommand ({ "apt-get", "install", "--simulate", "-o", "Debug::NoLocking=1", debPath });
    EXPECT_EQ (apt.exitCode, 0) << apt.output;
    EXPECT_TRUE (apt.output.contains ("Inst quorvane-voziz")) << apt.output;

    // An empty root with a dpkg database of its own; the dependencies live outside it.
    const auto root = temporary.folder.getChildFile ("root");
    const auto admin = root.getChildFile ("var/lib/dpkg");
    for (const char* folder : { "info", "updates", "triggers" })
        ASSERT_TRUE (admin.getChildFile (folder).createDirectory());
    ASSERT_TRUE (admin.getChildFile ("status").create());
    const juce::StringArray dpkg { "dpkg", "--root=" + root.getFullPathName(), "--log=/dev/null", "--force-depends" };

    auto installCommand = dpkg;
    installCommand.addArray ({ "--install", debPath });
    const auto installed = runCommand (installCommand);
    ASSERT_EQ (installed.exitCode, 0) << installed.output;

    const auto architectureFolder = juce::File (VOZIZ_VST3_BINARY_FOLDER).getFileName();
    for (const auto& file :
         { juce::String ("usr/lib/vst3/Quorvane Voziz.vst3/Contents/") + architectureFolder + "/Quorvane Voziz.so",
           juce::String ("usr/lib/lv2/Quorvane Voziz.lv2/manifest.ttl"),
           juce::String ("usr/lib/lv2/Quorvane Voziz.lv2/libQuorvane Voziz.so"),
           juce::String ("usr/bin/quorvane-voziz"), juce::String ("usr/bin/voziz-render"),
           juce::String ("usr/share/applications/quorvane-voziz.desktop"),
           juce::String ("usr/share/icons/hicolor/scalable/apps/quorvane-voziz.svg"),
           juce::String ("usr/share/man/man1/voziz-render.1.gz"),
           juce::String ("usr/share/man/man1/quorvane-voziz.1.gz"),
           juce::String ("usr/share/bash-completion/completions/voziz-render"),
           juce::String ("usr/share/doc/quorvane-voziz/copyright"),
           juce::String ("usr/share/doc/quorvane-voziz/changelog.gz") })
        EXPECT_TRUE (root.getChildFile (file).existsAsFile()) << file;
    const auto listed =
        runCommand ({ "dpkg-query", "--admindir=" + admin.getFullPathName(), "--listfiles", "quorvane-voziz" });
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    for (const auto& line : juce::StringArray::fromLines (listed.output.trim()))
        EXPECT_TRUE (line == "/." || line == "/usr" || line.startsWith ("/usr/")) << "outside /usr: " << line;

    // The installed programs run from the scratch root, and the plug-ins there are the ones hosts find.
    const auto version = runCommand ({ root.getChildFile ("usr/bin/voziz-render").getFullPathName(), "--version" });
    EXPECT_EQ (version.exitCode, 0) << version.output;
    EXPECT_TRUE (version.output.contains (VOZIZ_VERSION)) << version.output;
    const auto lv2Folder = root.getChildFile ("usr/lib/lv2");
    const auto description = describeLv2 (lv2Folder.getFullPathName());
    expectProjectVersion (description, lv2Folder.getFullPathName());
    EXPECT_EQ (description.bundle, lv2Folder.getChildFile ("Quorvane Voziz.lv2").getFullPathName());
    expectLv2RunsByUri (lv2Folder);
    juce::VST3PluginFormat vst3;
    expectRuns (vst3, root.getChildFile ("usr/lib/vst3/Quorvane Voziz.vst3").getFullPathName());

    auto removeCommand = dpkg;
    removeCommand.addArray ({ "--purge", "quorvane-voziz" });
    const auto removed = runCommand (removeCommand);
    ASSERT_EQ (removed.exitCode, 0) << removed.output;
    const auto status = runCommand ({ "dpkg-query", "--admindir=" + admin.getFullPathName(), "--show",
                                      "--showformat=${db:Status-Abbrev}", "quorvane-voziz" });
    EXPECT_FALSE (status.output.startsWith ("ii")) << status.output;
    EXPECT_TRUE (root.getChildFile ("usr").findChildFiles (juce::File::findFiles, true).isEmpty())
        << "files left after removal";
}
} // namespace
