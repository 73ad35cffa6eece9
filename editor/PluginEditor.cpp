#include "editor/PluginEditor.h"

#include "resources/BuildInfo.h"
#include "state/PresetFiles.h"

namespace
{
// Colours of the window's own painting that no widget shares.
constexpr juce::uint32 topGlowStart = 0xff0c1016;
constexpr juce::uint32 headerFill = 0xff0b0f15;
constexpr juce::uint32 brandBrackets = 0xff5b6b82;
constexpr juce::uint32 versionBoxFill = 0xff0e1218;
constexpr juce::uint32 sideCaptionText = 0xff919ba9;

constexpr int windowWidth = 880, windowHeight = 580;

// What a host's frame may scale the window to, however odd the frame it gives.
constexpr float smallestHostScale = 0.25f, largestHostScale = 8.0f;
// How long after the window is shown its host's frame is looked at.
constexpr int frameSettleMs = 400;

juce::Colour withAlpha (juce::Colour colour, juce::uint8 alpha)
{
    return colour.withAlpha (alpha);
}

juce::Font plainFont (float height, float kerning = 0.0f)
{
    return makeFont (height, kerning, juce::Font::plain);
}

juce::Font boldFont (float height, float kerning = 0.0f)
{
    return makeFont (height, kerning, juce::Font::bold);
}

void drawBrandMark (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto x = (float) area.getX(), y = (float) area.getY(), h = (float) area.getHeight();
    const auto cy = (float) (area.getY() + area.getHeight() / 2);
    const auto x0 = x + 13.0f;
    const auto textBox = [] (float left, float top, float width, float height)
    { return juce::Rectangle<float> (std::round (left), top, width, height); };

    g.setColour (juce::Colour (brandBrackets));
    g.setFont (plainFont (12.0f));
    g.drawText ("[", textBox (x + 2.0f, y, 10.0f, h), juce::Justification::centredLeft, true);

    juce::Path wave;
    wave.startNewSubPath (x0, cy);
    wave.cubicTo (x0 + 3.0f, cy - 6.0f, x0 + 5.0f, cy + 6.0f, x0 + 8.0f, cy);
    wave.cubicTo (x0 + 10.0f, cy - 4.0f, x0 + 11.0f, cy + 4.0f, x0 + 14.0f, cy);
    g.setColour (Palette::accent);
    g.strokePath (wave, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (Palette::textPrimary);
    g.setFont (boldFont (11.0f, 0.16f));
    g.drawText ("QUORVANE //", textBox (x0 + 19.0f, y, 92.0f, h), juce::Justification::centredLeft, true);

    const juce::Rectangle<float> tag (x0 + 19.0f + 86.0f, cy - 8.5f, 30.0f, 17.0f);
    g.setColour (withAlpha (Palette::accent, 0x1a));
    g.fillRoundedRectangle (tag, 4.0f);
    g.setColour (withAlpha (Palette::accent, 0x8c));
    g.drawRoundedRectangle (tag, 4.0f, 1.0f);
    g.setColour (Palette::accent);
    g.setFont (boldFont (9.0f, 0.14f));
    g.drawText ("VUR", tag.withPosition (std::round (tag.getX()), std::round (tag.getY())),
                juce::Justification::centred, true);

    g.setColour (juce::Colour (brandBrackets));
    g.setFont (plainFont (12.0f));
    g.drawText ("]", textBox (tag.getX() + 34.0f, y, 10.0f, h), juce::Justification::centredLeft, true);
}

void drawVersionBox (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto b = area.toFloat();
    g.setColour (juce::Colour (versionBoxFill));
    g.fillRoundedRectangle (b, 4.0f);
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (b.reduced (0.5f), 4.0f, 1.0f);
    g.setColour (Palette::accent);
    g.fillEllipse (b.getX() + 7.0f, b.getY() + b.getHeight() * 0.5f - 2.0f, 4.0f, 4.0f);

    const juce::Rectangle<int> text (area.getX() + 21, area.getY(), juce::jmax (0, area.getWidth() - 30),
                                     area.getHeight());
    g.setColour (withAlpha (Palette::textPrimary, 0xe6));
    g.setFont (boldFont (9.5f, 0.16f));
    g.drawFittedText ("SPACE", text, juce::Justification::centredLeft, 1, 0.0f);
    g.setColour (withAlpha (Palette::accent, 0xe6));
    g.setFont (plainFont (9.5f, 0.04f));
    g.drawFittedText ("v" + juce::String (BuildInfo::productVersion()), text, juce::Justification::centredRight, 1,
                      0.0f);
}

juce::Rectangle<int> panelCaptionArea (juce::Rectangle<int> panel)
{
    return { panel.getX() + 12, panel.getY() + 8, juce::jmax (0, panel.getWidth() - 24), 16 };
}
} // namespace

QuorvaneSpaceAudioProcessorEditor::QuorvaneSpaceAudioProcessorEditor (QuorvaneSpaceAudioProcessor& p) :
    juce::AudioProcessorEditor (p), processorRef (p),
    programWatcher (p, [this] (const juce::String& name) { PresetSelector::show (presetBox, name); }),
    designSize (windowWidth, windowHeight)
{
    setLookAndFeel (&editorLookAndFeel);
    setOpaque (true);

    addAndMakeVisible (presetBox);
    presetBox.setJustificationType (juce::Justification::centredLeft);
    refreshPresetList();
    presetBox.onChange = [this]
    {
        const auto id = presetBox.getSelectedId();
        if (id >= 1 && id <= processorRef.getNumPrograms())
            processorRef.setCurrentProgram (id - 1);
    };

    for (auto* button : { &prevPresetButton, &nextPresetButton, &savePresetButton, &loadPresetButton })
        addAndMakeVisible (*button);
    prevPresetButton.onClick = [this] { stepPreset (-1); };
    nextPresetButton.onClick = [this] { stepPreset (1); };
    savePresetButton.onClick = [this] { savePreset(); };
    loadPresetButton.onClick = [this] { loadPreset(); };

    makeKnob (mixKnob, "wet", "MIX");
    makeKnob (driveKnob, "drive", "DRIVE");
    makeKnob (widthKnob, "width", "WIDTH");
    makeKnob (timeKnob, "delaySync", "TIME");
    makeKnob (feedbackKnob, "delayFeedback", "F-BACK");
    makeKnob (delayMixKnob, "delayMix", "D-MIX");
    makeKnob (lowCutKnob, "lowcut", "LO-CUT");
    makeKnob (highCutKnob, "highcut", "HI-CUT");
    makeKnob (sizeKnob, "size", "SIZE");
    makeKnob (dampKnob, "damp", "DAMP");
    makeKnob (preDelayKnob, "preDelay", "PRE-DLY");
    makeKnob (duckKnob, "ducking", "DUCK");

    driveKnob->setAccentColour (Palette::accentWarm);
    feedbackKnob->setAccentColour (Palette::accentWarm);
    duckKnob->setAccentColour (Palette::accentViolet);

    for (auto* knob : { lowCutKnob.get(), highCutKnob.get() })
        knob->setKnobSize (68);
    for (auto* knob : { driveKnob.get(), timeKnob.get(), feedbackKnob.get(), widthKnob.get(), delayMixKnob.get() })
        knob->setKnobSize (72);
    for (auto* knob : { preDelayKnob.get(), sizeKnob.get(), dampKnob.get(), duckKnob.get() })
        knob->setKnobSize (70);
    mixKnob->setHorizontalLayout (true);
    mixKnob->setKnobSize (54);

    routingToggle.setAccentColours (Palette::accent, Palette::accent);
    makeToggle (routingToggle, routingAttachment, "routing");
    stereoModeToggle.setAccentColours (Palette::accent, Palette::accentWarm);
    makeToggle (stereoModeToggle, pingPongAttachment, "pingPong");

    killDryPill.setAccentColour (Palette::accentWarm);
    addAndMakeVisible (killDryPill);
    addAndMakeVisible (versionBadge);
    if (auto* parameter = processorRef.apvts.getParameter ("killDry"))
        killDryAttachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, killDryPill, nullptr);

    addAndMakeVisible (scope);
    // The scope draws the window's background into its own corners, so its repaints stop at it.
    scope.setBackdrop (
        [this] (juce::Graphics& g)
        {
            g.addTransform (juce::AffineTransform::translation ((float) -scope.getX(), (float) -scope.getY()));
            paint (g);
        });

    inputMeter.setMirrored (false);
    outputMeter.setMirrored (true);
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);
    addAndMakeVisible (duckingMeter);

    addChildComponent (presetMessage);

    // Named by their members, so hosts' accessibility tools and the tests can find them.
    const std::pair<juce::Component*, const char*> names[] = {
        { &tooltipWindow, "tooltipWindow" },
        { &presetBox, "presetBox" },
        { &prevPresetButton, "prevPresetButton" },
        { &nextPresetButton, "nextPresetButton" },
        { &savePresetButton, "savePresetButton" },
        { &loadPresetButton, "loadPresetButton" },
        { mixKnob.get(), "mixKnob" },
        { driveKnob.get(), "driveKnob" },
        { widthKnob.get(), "widthKnob" },
        { timeKnob.get(), "timeKnob" },
        { feedbackKnob.get(), "feedbackKnob" },
        { delayMixKnob.get(), "delayMixKnob" },
        { lowCutKnob.get(), "lowCutKnob" },
        { highCutKnob.get(), "highCutKnob" },
        { sizeKnob.get(), "sizeKnob" },
        { dampKnob.get(), "dampKnob" },
        { preDelayKnob.get(), "preDelayKnob" },
        { duckKnob.get(), "duckKnob" },
        { &routingToggle, "routingToggle" },
        { &stereoModeToggle, "stereoModeToggle" },
        { &killDryPill, "killDryPill" },
        { &versionBadge, "versionBadge" },
        { &scope, "scope" },
        { &inputMeter, "inputMeter" },
        { &outputMeter, "outputMeter" },
        { &duckingMeter, "duckingMeter" },
        { &presetMessage, "presetMessage" },
    };
    for (const auto& [component, name] : names)
        component->setComponentID (name);

    setSize (windowWidth, windowHeight);

    // The window keeps its design at every size: one the host imposes becomes a scale.
    designSize.onImposedScale = [this] (float ratio)
    {
        hostScale = juce::jlimit (smallestHostScale, largestHostScale, hostScale * ratio);
        applyScale();
    };
    setConstrainer (&designSize);
    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        windowSizeHold = std::make_unique<WindowSizeHold> (*this);
    userZoom = WindowZoom::load (WindowZoom::settingsFile());
    applyScale();
}

void QuorvaneSpaceAudioProcessorEditor::setScaleFactor (float newScale)
{
    if (!std::isfinite (newScale) || newScale <= 0.0f)
        return;
    hostScale = newScale;
    applyScale();
}

void QuorvaneSpaceAudioProcessorEditor::applyScale()
{
    juce::AudioProcessorEditor::setScaleFactor (getTotalScale());
    holdStandaloneWindowSize();
}

void QuorvaneSpaceAudioProcessorEditor::holdStandaloneWindowSize()
{
    // Only the application's own window is ours to limit; a host's frame is the host's.
    if (windowSizeHold != nullptr)
        windowSizeHold->update();
}

void QuorvaneSpaceAudioProcessorEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();
    holdStandaloneWindowSize();

    // An LV2 host sizes its frame once the window is shown; look at it a moment later, once.
    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_LV2 && !frameChecked && getPeer() != nullptr)
    {
        frameChecked = true;
        juce::Timer::callAfterDelay (frameSettleMs,
                                     [safe = juce::Component::SafePointer (this)]
                                     {
                                         if (safe != nullptr)
                                             safe->fillEmbeddingFrame();
                                     });
    }
}

bool QuorvaneSpaceAudioProcessorEditor::fillEmbeddingFrame()
{
    auto* holder = getTopLevelComponent();
    const auto sizes = embeddedWindowSizes (*holder);
    if (!sizes || sizes->own.x <= 0 || sizes->own.y <= 0)
        return false;

    const auto ratio = (float) sizes->frame.x / (float) sizes->own.x;
    const auto ratioY = (float) sizes->frame.y / (float) sizes->own.y;
    if (std::abs (ratio - ratioY) > 0.02f * ratio || std::abs (ratio - 1.0f) < 0.01f)
        return false;

    hostScale = juce::jlimit (smallestHostScale, largestHostScale, hostScale * ratio);
    applyScale();
    if (holder != this)
        holder->setSize (juce::roundToInt ((float) holder->getWidth() * ratio),
                         juce::roundToInt ((float) holder->getHeight() * ratio));
    return true;
}

void QuorvaneSpaceAudioProcessorEditor::setZoom (float zoom)
{
    const auto index = WindowZoom::stepIndexOf (zoom);
    if (index < 0)
        return;

    userZoom = WindowZoom::steps[(size_t) index];
    // A folder that cannot be written keeps the zoom for this window only.
    WindowZoom::save (WindowZoom::settingsFile(), userZoom);
    applyScale();

    // Some hosts' wrappers follow a change of the window's size but not of its transform: a
    // pixel's step there and back makes them all take the new outer size.
    setSize (windowWidth, windowHeight + 1);
    setSize (windowWidth, windowHeight);
}

void QuorvaneSpaceAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showZoomMenu();
}

void QuorvaneSpaceAudioProcessorEditor::showZoomMenu()
{
    auto menu = WindowZoom::makeMenu (userZoom);
    menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (this).withMousePosition(),
                        [safe = juce::Component::SafePointer (this)] (int chosen)
                        {
                            if (safe != nullptr && chosen >= 1 && chosen <= (int) WindowZoom::steps.size())
                                safe->setZoom (WindowZoom::steps[(size_t) chosen - 1]);
                        });
}

QuorvaneSpaceAudioProcessorEditor::~QuorvaneSpaceAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

void QuorvaneSpaceAudioProcessorEditor::makeKnob (std::unique_ptr<KnobWithCaption>& knob,
                                                  const juce::String& parameterID, const juce::String& caption)
{
    knob = std::make_unique<KnobWithCaption> (processorRef, parameterID, caption);
    addAndMakeVisible (*knob);
}

void QuorvaneSpaceAudioProcessorEditor::makeToggle (SegmentedToggle& toggle,
                                                    std::unique_ptr<juce::ParameterAttachment>& attachment,
                                                    const juce::String& parameterID)
{
    addAndMakeVisible (toggle);
    if (auto* parameter = processorRef.apvts.getParameter (parameterID))
    {
        attachment = std::make_unique<juce::ParameterAttachment> (
            *parameter, [&toggle] (float value) { toggle.setRightSelected (value > 0.5f); }, nullptr);
        attachment->sendInitialUpdate();
    }
    toggle.onChange = [this, parameterID] (bool right) { setSwitchParameter (parameterID, right); };
}

void QuorvaneSpaceAudioProcessorEditor::setSwitchParameter (const juce::String& parameterID, bool on)
{
    if (auto* parameter = processorRef.apvts.getParameter (parameterID))
        parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

EditorLayout QuorvaneSpaceAudioProcessorEditor::computeLayout() const
{
    return computeEditorLayout (getWidth(), getHeight());
}

void QuorvaneSpaceAudioProcessorEditor::resized()
{
    const auto l = computeLayout();

    presetBox.setBounds (l.presetSelector);
    prevPresetButton.setBounds (l.prevButton);
    nextPresetButton.setBounds (l.nextButton);
    savePresetButton.setBounds (l.saveButton);
    loadPresetButton.setBounds (l.loadButton);

    versionBadge.setBounds (l.versionBadgeBounds);
    scope.setBounds (l.scopeArea);
    routingToggle.setBounds (l.routingToggleBounds);
    stereoModeToggle.setBounds (l.stereoToggleBounds);
    duckingMeter.setBounds (l.duckingMeterBounds);

    lowCutKnob->setBounds (filterKnobHalf (l.filterKnobArea, 0));
    highCutKnob->setBounds (filterKnobHalf (l.filterKnobArea, 1));

    int column = 0;
    for (auto* knob : { driveKnob.get(), timeKnob.get(), feedbackKnob.get(), widthKnob.get(), delayMixKnob.get() })
        knob->setBounds (knobColumn (l.delayKnobArea, 5, column++));
    column = 0;
    for (auto* knob : { preDelayKnob.get(), sizeKnob.get(), dampKnob.get(), duckKnob.get() })
        knob->setBounds (knobColumn (l.reverbKnobArea, 4, column++));

    mixKnob->setBounds (l.mixKnobBounds);
    killDryPill.setBounds (l.killDryBounds);
    inputMeter.setBounds (l.inputMeterBounds);
    outputMeter.setBounds (l.outputMeterBounds);

    // Between the preset bar and the version box, clear of both.
    presetMessage.setBounds (l.loadButton.getRight() + 6, l.header.getY() + 4,
                             juce::jmax (0, l.versionBadgeBounds.getX() - l.loadButton.getRight() - 10),
                             juce::jmax (0, l.header.getHeight() - 8));
}

void QuorvaneSpaceAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.fillAll (Palette::windowBackground);
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (topGlowStart), 0.0f, 0.0f, Palette::windowBackground, 0.0f, 180.0f, false));
    g.fillRect (0.0f, 0.0f, w, 180.0f);
    g.setColour (withAlpha (Palette::outline, 0xf2));
    g.drawRect (juce::Rectangle<float> (0.5f, 0.5f, w - 1.0f, h - 1.0f), 1.0f);

    const auto l = computeLayout();

    g.setColour (juce::Colour (headerFill));
    g.fillRect (l.header);

    const auto rule = l.headerRule.toFloat();
    g.setGradientFill (juce::ColourGradient (Palette::accentViolet, rule.getX(), rule.getY(), Palette::accent,
                                             rule.getRight(), rule.getY(), false));
    g.fillRect (rule);
    g.setGradientFill (juce::ColourGradient (withAlpha (Palette::accentViolet, 0x38), rule.getX(), rule.getY(),
                                             withAlpha (Palette::accent, 0x38), rule.getRight(), rule.getY(), false));
    g.fillRect (juce::Rectangle<float> (rule.getX(), rule.getY() - 3.0f, rule.getWidth(), 4.0f));

    if (l.brandArea.getWidth() >= 80 && l.brandArea.getHeight() >= 16)
        drawBrandMark (g, l.brandArea);
    drawVersionBox (g, l.badgeArea);

    for (const auto& panel : { l.sidePanel, l.filterPanel, l.delayPanel, l.reverbPanel, l.masterPanel })
        QuorvaneLookAndFeel::drawElevatedPanel (g, panel.toFloat());

    g.setFont (makeFont (9.0f, 0.22f, juce::Font::plain));
    g.setColour (juce::Colour (sideCaptionText));
    auto s = l.sidePanel.reduced (12, 10);
    g.drawFittedText ("ROUTING", s.removeFromTop (14), juce::Justification::centredLeft, 1, 0.0f);
    s.removeFromTop (38);
    g.drawFittedText ("STEREO MODE", s.removeFromTop (14), juce::Justification::centredLeft, 1, 0.0f);
    s.removeFromTop (38);
    g.drawFittedText ("DUCKING GR", s.removeFromTop (14), juce::Justification::centredLeft, 1, 0.0f);

    QuorvaneLookAndFeel::drawCaption (g, panelCaptionArea (l.filterPanel), "FILTER");
    QuorvaneLookAndFeel::drawCaption (g, panelCaptionArea (l.delayPanel), "TAPE DELAY & DRIVE");
    QuorvaneLookAndFeel::drawCaption (g, panelCaptionArea (l.reverbPanel), "8-CH FDN REVERB");
    QuorvaneLookAndFeel::drawCaption (g, l.masterCaption, "MASTER");
}

void QuorvaneSpaceAudioProcessorEditor::refreshPresetList()
{
    PresetSelector::fill (presetBox, processorRef, processorRef.currentProgramName);
}

void QuorvaneSpaceAudioProcessorEditor::stepPreset (int step)
{
    const auto n = PresetSelector::stepped (processorRef.getCurrentProgram(), step, processorRef.getNumPrograms());
    processorRef.setCurrentProgram (n);
    presetBox.setSelectedId (n + 1, juce::dontSendNotification);
    repaint();
}

void QuorvaneSpaceAudioProcessorEditor::savePreset()
{
    const auto folder = processorRef.getUserPresetFolder();
    fileChooser = std::make_unique<juce::FileChooser> ("Save preset", folder.getChildFile ("Quorvane Voziz Preset.xml"),
                                                       "*.xml", true);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::Component::SafePointer (this)] (const juce::FileChooser& chooser)
                              {
                                  if (safe != nullptr)
                                      safe->saveToChosenFile (chooser.getResult());
                              });
}

void QuorvaneSpaceAudioProcessorEditor::loadPreset()
{
    fileChooser =
        std::make_unique<juce::FileChooser> ("Load preset", processorRef.getUserPresetFolder(), "*.xml", true);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::Component::SafePointer (this)] (const juce::FileChooser& chooser)
                              {
                                  if (safe != nullptr)
                                      safe->loadFromChosenFile (chooser.getResult());
                              });
}

void QuorvaneSpaceAudioProcessorEditor::saveToChosenFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    const auto target = PresetFiles::withDefaultExtension (chosen);
    if (PresetFiles::writePresetFile (processorRef, target))
        showPresetMessage ({}, {});
    else
        showPresetMessage ("SAVE FAILED\nfile not written",
                           "Could not write " + target.getFullPathName() + "; any file already there is unchanged.");
}

void QuorvaneSpaceAudioProcessorEditor::loadFromChosenFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    if (!PresetFiles::readPresetFile (processorRef, chosen))
    {
        showPresetMessage ("LOAD FAILED\nnot a preset file",
                           chosen.getFullPathName() + " is not a readable preset file; nothing was changed.");
        return;
    }
    showPresetMessage ({}, {});
    refreshPresetList();
    repaint();
}

void QuorvaneSpaceAudioProcessorEditor::showPresetMessage (const juce::String& text, const juce::String& detail)
{
    presetMessage.show (text, detail);
}
