// The host tests must judge the bundles just built, whatever else is installed on the machine.
#include "HostFixture.h"

#include <cstdlib>

using namespace VozizHost;

namespace
{
TEST_P (HostFormatTest, RunsTheBinaryJustBuilt)
{
    EXPECT_EQ (whyNotTheBuiltBinary (GetParam()), "");
}

// Copies of both bundles installed where a user's own plug-ins go (the README's install step puts
// the LV2 one there): this program, started with that home, must still load the built binaries.
TEST (HostIsolation, CopiesInstalledInTheHomeFolderAreNotLoaded)
{
    struct Folder
    {
        ~Folder() { file.deleteRecursively(); }
        const juce::File file;
    } const scratch { juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("voziz-installed-home", {}, false) };
    const auto& home = scratch.file;
    const auto lv2Bundle = juce::File (VOZIZ_LV2_BUNDLE);
    const auto vst3Bundle = juce::File (VOZIZ_VST3_BINARY_FOLDER).getParentDirectory().getParentDirectory();
    ASSERT_TRUE (lv2Bundle.copyDirectoryTo (home.getChildFile (".lv2").getChildFile (lv2Bundle.getFileName())));
    ASSERT_TRUE (vst3Bundle.copyDirectoryTo (home.getChildFile (".vst3").getChildFile (vst3Bundle.getFileName())));

    const juce::String ownHome (std::getenv ("HOME"));
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess child;
    const auto started = child.start (
        juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                            "--gtest_filter=*RunsTheBinaryJustBuilt*" });
    setenv ("HOME", ownHome.toRawUTF8(), 1);
    ASSERT_TRUE (started);

    const auto output = child.readAllProcessOutput();
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 2 tests")) << output;
}
} // namespace
