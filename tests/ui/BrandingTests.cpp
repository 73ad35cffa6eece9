/*
 * Compares the artwork compiled into the program with its source files, then parses and draws it,
 * and checks what the version badge tells the pointer. One table of resource names and file names
 * drives both the byte comparison and the SVG test, so the bytes proven equal to the files are the
 * ones that get parsed. Names that should not be found have a test of their own, because the data
 * lookup and the file-name lookup answer a hash collision differently. The tests share constant
 * data alone and need no order among themselves.
 */
#include "PixelCanvas.h"
#include "QuorvaneBranding.h"
#include "resources/BuildInfo.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/VersionBadgeTooltip.h"

#include <cstring>
#include <regex>

namespace
{
struct Resource
{
    const char* name;
    const char* file;
};
// The order counts: entry i is compared with entry i of the embedded list, so new artwork goes at
// the same position in both. A name containing "mono" also selects the single-colour expectations
// further down.
const Resource resources[] = { { "quorvanewordmark_svg", "quorvane-wordmark.svg" },
                               { "quorvanewordmarkmono_svg", "quorvane-wordmark-mono.svg" },
                               { "quorvanelogo_svg", "quorvane-logo.svg" } };

// A file that cannot be read leaves the block empty instead of failing here; the caller's check
// for a size above zero reports it.
juce::MemoryBlock sourceFile (const char* name)
{
    juce::MemoryBlock block;
    juce::File (VOZIZ_RESOURCES_DIR).getChildFile (name).loadFileAsData (block);
    return block;
}

TEST (Branding, TableHoldsTheSourceFilesInOrderWithATrailingZero)
{
    // Fatal on purpose: the loop indexes the embedded lists up to 2, and a shorter list would be
    // read past its end.
    ASSERT_EQ (QuorvaneBranding::namedResourceListSize, 3);
    for (int i = 0; i < 3; ++i)
    {
        const auto& r = resources[i];
        EXPECT_STREQ (QuorvaneBranding::namedResourceList[i], r.name);
        EXPECT_STREQ (QuorvaneBranding::originalFilenames[i], r.file);
        EXPECT_STREQ (QuorvaneBranding::getNamedResourceOriginalFilename (r.name), r.file);

        // Starting at -1 exposes a lookup that never writes the size: cast to size_t it becomes a
        // huge number that matches no file.
        int size = -1;
        const char* data = QuorvaneBranding::getNamedResource (r.name, size);
        ASSERT_NE (data, nullptr) << r.name;
        const auto source = sourceFile (r.file);
        ASSERT_GT (source.getSize(), 0u) << r.file;
        EXPECT_EQ ((size_t) size, source.getSize()) << r.name;
        EXPECT_EQ (std::memcmp (data, source.getData(), source.getSize()), 0) << r.name;
        // The terminator lies one past the counted bytes, so it is not part of size. The strlen
        // check then also proves that no zero byte occurs earlier in the data.
        EXPECT_EQ (data[size], '\0') << r.name;
        EXPECT_EQ (std::strlen (data), (size_t) size) << "readable as a C string";
    }

    int wordmarkSize = 0, logoSize = 0;
    const char* wordmark = QuorvaneBranding::getNamedResource ("quorvanewordmark_svg", wordmarkSize);
    const char* logo = QuorvaneBranding::getNamedResource ("quorvanelogo_svg", logoSize);
    // Equal sizes come first so that the comparison below reads within both blocks.
    ASSERT_EQ (wordmarkSize, logoSize);
    EXPECT_EQ (std::memcmp (wordmark, logo, (size_t) logoSize), 0) << "the logo is the colour wordmark";
}

TEST (Branding, LookupsOfUnknownNames)
{
    struct Case
    {
        const char* name;
        bool found;
    };
    // Lookup is by the name's hash alone: "...svg" and "...swH" hash alike (31 * 'v' + 'g' = 31 * 'w' + 'H').
    const Case cases[] = { { nullptr, false },
                           { "", false },
                           { "QUORVANELOGO_SVG", false },
                           { "quorvanelogo", false },
                           { "quorvane-logo.svg", false },
                           { "quorvanelogo_swH", true } };
    // The colliding endings both add up to 3761: 31 * 118 + 103 for "vg" and 31 * 119 + 72 for
    // "wH". The characters before them are the same, so the whole hashes agree.
    for (const auto& c : cases)
    {
        // A value no lookup would give, so the zero expected for unknown names must have been
        // written by the call.
        int size = 12345;
        const char* data = QuorvaneBranding::getNamedResource (c.name, size);
        EXPECT_EQ (data != nullptr, c.found) << (c.name ? c.name : "null");
        if (!c.found)
        {
            EXPECT_EQ (size, 0) << (c.name ? c.name : "null");
        }
    }

    EXPECT_EQ (QuorvaneBranding::getNamedResourceOriginalFilename ("QUORVANELOGO_SVG"), nullptr);
    EXPECT_EQ (QuorvaneBranding::getNamedResourceOriginalFilename ("Quorvanelogo_svg"), nullptr);
    EXPECT_EQ (QuorvaneBranding::getNamedResourceOriginalFilename ("quorvanelogo_swH"), nullptr)
        << "the file-name lookup compares the name itself";
    EXPECT_EQ (QuorvaneBranding::getNamedResourceOriginalFilename (""), nullptr);
}

TEST (Branding, ArtworkDocumentsKeepTheirFrameAndColours)
{
    for (const auto& r : resources)
    {
        int size = 0;
        // The text is read up to its zero byte, not by size, which relies on the terminator
        // checked in the first test.
        const juce::String text (juce::CharPointer_UTF8 (QuorvaneBranding::getNamedResource (r.name, size)));
        const auto svg = juce::XmlDocument::parse (text);
        ASSERT_NE (svg, nullptr) << r.file;
        EXPECT_TRUE (svg->hasTagName ("svg"));
        EXPECT_EQ (svg->getStringAttribute ("width"), "282");
        EXPECT_EQ (svg->getStringAttribute ("height"), "44");
        EXPECT_EQ (svg->getStringAttribute ("viewBox"), "0 0 282 44");
        EXPECT_EQ (svg->getStringAttribute ("fill"), "none");

        const bool mono = juce::String (r.name).contains ("mono");
        auto* title = svg->getChildByName ("title");
        ASSERT_NE (title, nullptr);
        EXPECT_TRUE (title->getAllSubText().contains ("Quorvane Vur"));
        // Title and description are joined and lowercased, so "Mono" in either one counts; a
        // missing description adds an empty string.
        const auto notes =
            (title->getAllSubText() +
             (svg->getChildByName ("desc") != nullptr ? svg->getChildByName ("desc")->getAllSubText() : juce::String()))
                .toLowerCase();
        EXPECT_EQ (notes.contains ("mono"), mono) << r.file;

        int rects = 0, paths = 0;
        juce::StringArray colours;
        // The iterator visits direct children only: shapes nested in a group would be missing from
        // the counts. Colours are uppercased so that two spellings of one hex value are listed
        // once.
        for (auto* e : svg->getChildIterator())
        {
            rects += e->hasTagName ("rect") ? 1 : 0;
            paths += e->hasTagName ("path") ? 1 : 0;
            for (const auto* attribute : { "stroke", "fill" })
                if (e->hasAttribute (attribute))
                    colours.addIfNotAlreadyThere (e->getStringAttribute (attribute).toUpperCase());
        }
        EXPECT_EQ (rects, 1) << r.file;
        EXPECT_EQ (paths, 6) << r.file;
        // Sorting makes the comparison independent of the order in which the shapes appear in the
        // document.
        colours.sort (false);
        EXPECT_EQ (colours, mono ? juce::StringArray ("#E9EEF7") : juce::StringArray ("#00FF41", "#FFFFFF")) << r.file;
        EXPECT_EQ (svg->getChildByName ("rect")->hasAttribute ("rx"), true) << "a rounded rectangle";

        // The framework can draw it.
        auto drawable = juce::Drawable::createFromSVG (*svg);
        ASSERT_NE (drawable, nullptr);
        PixelCanvas canvas (282, 44, 2.0f, Design::windowBackground);
        canvas.paint (
            [&] (juce::Graphics& g) {
                drawable->drawWithin (g, { 0.0f, 0.0f, 282.0f, 44.0f }, juce::RectanglePlacement::centred, 1.0f);
            });
        // Parsing can succeed and still draw nothing, so the canvas must have changed.
        EXPECT_FALSE (canvas.untouched());
        saveToGallery (canvas.image, juce::String (r.file).upToFirstOccurrenceOf (".", false, false) + "@2x");
    }
}

TEST (VersionBadge, TooltipNamesProductVersionAndBuild)
{
    // The literal has to be raised together with the product version; the next check ties the
    // plug-in's own version string to it.
    EXPECT_STREQ (BuildInfo::productVersion(), "2.4.0");
    EXPECT_STREQ (BuildInfo::productVersion(), JucePlugin_VersionString) << "the plug-in formats report the same";
    // The whole string must match: "3fa92c1-dirty" passes, while six hex digits or "unknown-dirty"
    // do not.
    EXPECT_TRUE (std::regex_match (BuildInfo::buildId(), std::regex ("[0-9a-f]{7,40}(-dirty)?|unknown")))
        << BuildInfo::buildId();

    VersionBadgeTooltip badge;
    const auto expected = juce::String ("Quorvane Voziz v2.4.0 (") + BuildInfo::buildId() + ")";
    EXPECT_EQ (badge.getTooltip(), expected);
    bool clicks = false, childClicks = false;
    badge.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_TRUE (clicks) << "the badge is what the pointer finds";

    // What a tooltip window finds under the pointer over the box.
    juce::Component box;
    box.setSize (140, 36);
    // A plain component starts invisible, and the search for a component at a point finds nothing
    // inside an invisible parent.
    box.setVisible (true);
    box.addAndMakeVisible (badge);
    badge.setBounds (box.getLocalBounds());
    // The centre of the 140 x 36 box. If the badge let the pointer through, the box itself would
    // be found, and the cast would give null because it is no tooltip client.
    auto* hovered = dynamic_cast<juce::TooltipClient*> (box.getComponentAt (70, 18));
    ASSERT_NE (hovered, nullptr);
    EXPECT_EQ (hovered->getTooltip(), expected);

    PixelCanvas canvas (140, 36, 1.0f, Design::windowBackground);
    canvas.paint (badge);
    EXPECT_TRUE (canvas.untouched()) << "the badge paints nothing";
}
} // namespace
