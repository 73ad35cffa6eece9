/*
 * Draws a set of the plugin's widgets on one parent component and checks sampled pixels of the
 * result. The sheet installs its look-and-feel on itself, so the children pick it up through their
 * parent, while accents are set on individual widgets. The test sets the parameters first, then
 * builds the sheet, paints it at two scales, compares points on three knob arcs and two background
 * spots, and saves an image of each pass.
 */
#include "KnobGeometry.h"
#include "PixelCanvas.h"
#include "engine/PluginProcessor.h"
#include "ui/KnobWithCaption.h"
#include "ui/ToggleWidgets.h"

namespace
{
// The widgets together under one look-and-feel installed on their parent, the way the editor holds them.
struct WidgetSheet : juce::Component
{
    explicit WidgetSheet (QuorvaneSpaceAudioProcessor& processor) :
        drive (processor, "drive", "DRIVE"), width (processor, "width", "WIDTH"), duck (processor, "ducking", "DUCK"),
        mix (processor, "wet", "MIX"), routing ("SERIAL", "PARALLEL"), stereo ("DUAL", "PING-PONG"),
        killDry ("KILL DRY"), save ("SAVE")
    {
        setLookAndFeel (&lookAndFeel);
        for (auto* c : std::initializer_list<juce::Component*> { &drive, &width, &duck, &mix, &routing, &stereo,
                                                                 &killDry, &save, &presets, &pill })
            addAndMakeVisible (c);

        drive.setAccentColour (Design::accentWarm);
        duck.setAccentColour (Design::accentViolet);
        for (auto* knob : { &drive, &width, &duck })
            knob->setKnobSize (72);
        mix.setHorizontalLayout (true);
        // Matches the 54-high bounds given to this knob below.
        mix.setKnobSize (54);
        stereo.setAccentColours (Design::accent, Design::accentWarm);
        stereo.setRightSelected (true);
        killDry.setAccentColour (Design::accentWarm);
        killDry.setToggleState (true, juce::dontSendNotification);
        presets.addItemList ({ "Dub Techno", "Small Room" }, 1);
        // Item ids start at 1 because JUCE keeps 0 for no selection, so id 1 picks "Dub Techno".
        presets.setSelectedId (1, juce::dontSendNotification);
        pill.getProperties().set ("pill", true);
        pill.setText ("1/4", juce::dontSendNotification);

        setSize (560, 230);
        drive.setBounds (20, 44, 90, 110);
        width.setBounds (115, 44, 90, 110);
        duck.setBounds (210, 44, 90, 110);
        mix.setBounds (300, 72, 100, 54);
        routing.setBounds (420, 30, 130, 28);
        stereo.setBounds (420, 70, 130, 28);
        killDry.setBounds (420, 112, 86, 26);
        save.setBounds (20, 184, 64, 26);
        presets.setBounds (100, 183, 180, 28);
        pill.setBounds (300, 186, 80, 22);
    }

    // The Component base outlives the members, so it must drop its reference before lookAndFeel is
    // destroyed.
    ~WidgetSheet() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
        QuorvaneLookAndFeel::drawElevatedPanel (g, panel);
        QuorvaneLookAndFeel::drawCaption (g, { 10, 14, 395, 14 }, "TAPE DELAY & DRIVE");
        QuorvaneLookAndFeel::drawElevatedPanel (g, { 410.0f, 10.0f, 145.0f, 150.0f });
        QuorvaneLookAndFeel::drawCaption (g, { 410, 14, 145, 14 }, "ROUTING");
    }

    const juce::Rectangle<float> panel { 10.0f, 10.0f, 395.0f, 150.0f };
    // Declared ahead of the widgets so that it is destroyed after them.
    QuorvaneLookAndFeel lookAndFeel;
    KnobWithCaption drive, width, duck, mix;
    SegmentedToggle routing, stereo;
    TogglePill killDry;
    juce::TextButton save;
    juce::ComboBox presets;
    juce::Label pill;
};

TEST (WidgetSheet, ChildrenInheritTheLookAndKeepTheirOwnAccents)
{
    QuorvaneSpaceAudioProcessor processor;
    const std::pair<const char*, float> values[] = { { "drive", 0.6f }, { "ducking", 0.4f }, { "width", 1.0f } };
    // Takes normalised values from 0 to 1, so the same numbers serve as arc proportions below.
    for (const auto& [id, value] : values)
        processor.apvts.getParameter (id)->setValueNotifyingHost (value);

    WidgetSheet sheet (processor);
    for (float scale : { 1.0f, 2.0f })
    {
        PixelCanvas canvas (sheet.getWidth(), sheet.getHeight(), scale, Design::windowBackground);
        canvas.paint (sheet);

        struct Arc
        {
            KnobWithCaption& knob;
            float proportion;
            juce::Colour accent;
        };
        // The sheet sets no accent on width, so this entry expects the knob's default colour.
        const Arc arcs[] = { { sheet.drive, 0.6f, Design::accentWarm },
                             { sheet.duck, 0.4f, Design::accentViolet },
                             { sheet.width, 1.0f, Design::accent } };
        for (const auto& a : arcs)
        {
            auto& slider = a.knob.getSlider();
            const KnobGeometry k ((float) slider.getWidth());
            // The slider's position is relative to its knob and the knob's to the sheet, so their
            // sum is in sheet coordinates.
            const auto origin = (a.knob.getPosition() + slider.getPosition()).toFloat();
            // Samples halfway along the filled part, clear of both ends: drive at 0.6 is probed at
            // 0.3 of the sweep, width at 1.0 in the middle.
            const auto p = k.at (startAngle + 0.5f * a.proportion * (endAngle - startAngle), k.arcRadius) + origin;
            EXPECT_TRUE (colourNear (canvas.at (p.x, p.y), a.accent)) << a.knob.getCaptionLabel().getText();
        }

        // This point also lies in the bottom right corner of width's bounds (x 115 to 205, y 44 to
        // 154), so the knob must leave that corner unpainted.
        EXPECT_TRUE (colourNear (canvas.at (200.0f, 150.0f), Design::panelFill)) << "the panel body";
        // Below both panels, which end at y 160, and right of the pill, which ends at x 380.
        EXPECT_TRUE (colourNear (canvas.at (480.0f, 220.0f), Design::windowBackground)) << "the window around it";
        // Separate names keep the second pass from replacing the first image.
        if (scale == 2.0f)
            saveToGallery (canvas.image, "widgets@2x");
        else
            saveToGallery (canvas.image, "widgets");
    }
}
} // namespace
