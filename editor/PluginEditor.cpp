/*
 * Builds the plug-in window and connects its widgets to the processor's parameters and preset
 * session. Knobs, toggles and pills work on parameters, while the preset bar, the A/B slots and
 * undo act on the session and then call showSound(), which copies the session's state back into
 * the header. Geometry comes from computeEditorLayout() for both resized() and paint(). The window
 * keeps its 880 by 580 design, and scaling by the host or the zoom menu goes through applyScale()
 * as a transform. Asynchronous callbacks hold the window through a SafePointer, since it may be
 * closed before they run.
 */
#include "editor/PluginEditor.h"

#include "resources/BuildInfo.h"
#include "state/FactoryPresets.h"
#include "state/PresetFiles.h"
#include "state/UserPresets.h"
#include "ui/TextStyles.h"

namespace
{
// Colours of the window's own painting that no widget shares.
constexpr juce::uint32 topGlowStart = 0xff0c1016;
constexpr juce::uint32 headerFill = 0xff0b0f15;
constexpr juce::uint32 brandBrackets = 0xff5b6b82;
constexpr juce::uint32 versionBoxFill = 0xff0e1218;
constexpr juce::uint32 sideCaptionText = 0xff919ba9;

// The size the layout is designed for. Scaling is applied on top of it as a transform, so the
// layout's pixel sums hold at any zoom.
constexpr int windowWidth = 880, windowHeight = 580;
// How far the MASTER caption's box reaches past its layout box on either side, still in its panel.
constexpr int masterCaptionGrowth = 8;

// What a host's frame may scale the window to, however odd the frame it gives.
constexpr float smallestHostScale = 0.25f, largestHostScale = 8.0f;
// How long after the window is shown its host's frame is looked at.
constexpr int frameSettleMs = 400;

// Takes the alpha as a byte, so that a literal such as 0x1a is not ambiguous between Colour's byte
// and float overloads. 0x1a is 26 of 255, about 10 %.
juce::Colour withAlpha (juce::Colour colour, juce::uint8 alpha)
{
    return colour.withAlpha (alpha);
}

// Places everything by offsets from the area's left edge: the wave starts at 13 px, the word at
// 32, the tag at 118 and the closing bracket at 152. The mark therefore needs 162 px of the 180 px
// brand area. Text boxes are rounded to whole pixels horizontally.
void drawBrandMark (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto x = (float) area.getX(), y = (float) area.getY(), h = (float) area.getHeight();
    const auto cy = (float) (area.getY() + area.getHeight() / 2);
    const auto x0 = x + 13.0f;
    const auto textBox = [] (float left, float top, float width, float height)
    { return juce::Rectangle<float> (std::round (left), top, width, height); };

    g.setColour (juce::Colour (brandBrackets));
    g.setFont (TextStyles::brandBracket.font());
    g.drawText ("[", textBox (x + 2.0f, y, 10.0f, h), juce::Justification::centredLeft, true);

    juce::Path wave;
    // Two S-curves, 8 px and then 6 px wide, that both end on the centre line, the second one
    // flatter.
    wave.startNewSubPath (x0, cy);
    wave.cubicTo (x0 + 3.0f, cy - 6.0f, x0 + 5.0f, cy + 6.0f, x0 + 8.0f, cy);
    wave.cubicTo (x0 + 10.0f, cy - 4.0f, x0 + 11.0f, cy + 4.0f, x0 + 14.0f, cy);
    g.setColour (Palette::accent);
    g.strokePath (wave, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (Palette::textPrimary);
    g.setFont (TextStyles::brandWord.font());
    g.drawText ("QUORVANE //", textBox (x0 + 19.0f, y, 92.0f, h), juce::Justification::centredLeft, true);

    const juce::Rectangle<float> tag (x0 + 19.0f + 86.0f, cy - 8.5f, 30.0f, 17.0f);
    g.setColour (withAlpha (Palette::accent, 0x1a));
    g.fillRoundedRectangle (tag, 4.0f);
    g.setColour (withAlpha (Palette::accent, 0x8c));
    g.drawRoundedRectangle (tag, 4.0f, 1.0f);
    g.setColour (Palette::accent);
    g.setFont (TextStyles::brandTag.font());
    g.drawText ("VUR", tag.withPosition (std::round (tag.getX()), std::round (tag.getY())),
                juce::Justification::centred, true);

    g.setColour (juce::Colour (brandBrackets));
    g.setFont (TextStyles::brandBracket.font());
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

    // Starts 21 px in, past the dot that ends at 11 px, and stops 9 px before the right edge. Name
    // and version share this box, aligned to opposite sides.
    const juce::Rectangle<int> text (area.getX() + 21, area.getY(), juce::jmax (0, area.getWidth() - 30),
                                     area.getHeight());
    g.setColour (withAlpha (Palette::textPrimary, 0xe6));
    g.setFont (TextStyles::productName.font());
    g.drawFittedText ("SPACE", text, juce::Justification::centredLeft, 1, 0.0f);
    g.setColour (withAlpha (Palette::accent, 0xe6));
    g.setFont (TextStyles::productVersion.font());
    g.drawFittedText ("v" + juce::String (BuildInfo::productVersion()), text, juce::Justification::centredRight, 1,
                      0.0f);
}

// How long CLEAR stays on at least: two of the host's largest blocks, and never under 50 ms.
int clearHoldMs (const juce::AudioProcessor& processor)
{
    // A rate of 0, before the host has prepared the processor, falls back to the 50 ms floor. At
    // 48 kHz a 512-sample block lasts 10.7 ms, so the floor wins; a 4096-sample block lasts 85.3
    // ms and gives 171 ms.
    const auto rate = processor.getSampleRate();
    const auto blockMs = rate > 0.0 ? 1000.0 * processor.getBlockSize() / rate : 0.0;
    return juce::jmax (50, (int) std::ceil (2.0 * blockMs));
}

juce::Rectangle<int> panelCaptionArea (juce::Rectangle<int> panel)
{
    // Ends 24 px below the panel's top, above the knob areas, which start 30 or 32 px down.
    return { panel.getX() + 12, panel.getY() + 8, juce::jmax (0, panel.getWidth() - 24), 16 };
}
} // namespace

// Creates and attaches all controls first and sets the size afterwards, because setSize() leads to
// resized(), which uses the knobs without null checks. Component ids must be in place before
// applyControlHelp(), and the scale comes last, once the design size is set.
QuorvaneSpaceAudioProcessorEditor::QuorvaneSpaceAudioProcessorEditor (QuorvaneSpaceAudioProcessor& p) :
    juce::AudioProcessorEditor (p), processorRef (p), programWatcher (p, [this] (const juce::String&) { showSound(); }),
    designSize (windowWidth, windowHeight)
{
    setLookAndFeel (&editorLookAndFeel);
    setOpaque (true);

    addAndMakeVisible (presetBox);
    presetBox.setJustificationType (juce::Justification::centredLeft);
    refreshPresetList();
    presetBox.onChange = [this]
    {
        // Ids 1 to getNumPrograms() are the factory presets, one above their program index. Ids
        // from firstUserItemId on are positions in userPresets. Any other id, such as 0 for no
        // selection, loads nothing.
        const auto id = presetBox.getSelectedId();
        const auto user = id - PresetSelector::firstUserItemId;
        if (id >= 1 && id <= processorRef.getNumPrograms())
            selectProgram (processorRef, id - 1);
        else if (juce::isPositiveAndBelow (user, userPresets.size()))
            loadUserPreset (userPresets[user]);
        // Also after a failed load, so that the box goes back to naming the sound that is really
        // loaded.
        showSound();
    };
    // Reads the folder again before the menu shows, so that its item ids match the positions in
    // userPresets.
    presetBox.onMenuOpening = [this] { refreshPresetList(); };
    presetBox.onPoll = [this] { showSound(); };

    for (auto* button : { &prevPresetButton, &nextPresetButton, &savePresetButton, &loadPresetButton })
        addAndMakeVisible (*button);
    prevPresetButton.onClick = [this] { stepPreset (-1); };
    nextPresetButton.onClick = [this] { stepPreset (1); };
    savePresetButton.onClick = [this] { savePreset(); };
    loadPresetButton.onClick = [this] { loadPreset(); };

    auto& session = processorRef.getPresetSession();
    for (auto* button : { &slotAButton, &slotBButton, &copySlotButton })
        addAndMakeVisible (*button);
    // The lit state shows which slot the session has active and is set in showSound(); a click
    // must not flip it by itself.
    for (auto* slot : { &slotAButton, &slotBButton })
        slot->setClickingTogglesState (false);
    slotAButton.onClick = [this, &session]
    {
        // switchSlot() goes to the other slot, so pressing the slot that is already active must
        // not call it.
        if (session.getActiveSlot() != 0)
            session.switchSlot();
        showSound();
    };
    slotBButton.onClick = [this, &session]
    {
        if (session.getActiveSlot() != 1)
            session.switchSlot();
        showSound();
    };
    copySlotButton.onClick = [this, &session]
    {
        session.copyToOtherSlot();
        showSound();
    };
    for (auto* button : { &undoButton, &redoButton })
        addAndMakeVisible (*button);
    undoButton.onClick = [this, &session]
    {
        session.undo();
        showSound();
    };
    redoButton.onClick = [this, &session]
    {
        session.redo();
        showSound();
    };
    setWantsKeyboardFocus (true);
    // Undo and redo keys come through this listener, apart from keyPressed(), which turns away
    // keys with the command modifier. The destructor removes it again.
    addKeyListener (&historyKeys);

    makeKnob (mixKnob, "wet", "MIX");
    makeKnob (driveKnob, "drive", "DRIVE");
    makeKnob (widthKnob, "width", "WIDTH");
    // Starts on the synced note; updateTimeKnob() below replaces this knob if the mode is "Free".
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
    wowKnob = std::make_unique<CompactKnob> (processorRef.apvts, "wow", "WOW");
    flutterKnob = std::make_unique<CompactKnob> (processorRef.apvts, "flutter", "FLUTTER");
    for (auto* knob : { wowKnob.get(), flutterKnob.get() })
        addAndMakeVisible (*knob);

    routingToggle.setAccentColours (Palette::accent, Palette::accent);
    makeToggle (routingToggle, routingAttachment, "routing");
    stereoModeToggle.setAccentColours (Palette::accent, Palette::accentWarm);
    makeToggle (stereoModeToggle, pingPongAttachment, "pingPong");

    killDryPill.setAccentColour (Palette::accentWarm);
    addAndMakeVisible (killDryPill);
    bypassPill.setAccentColour (Palette::accentWarm);
    addAndMakeVisible (bypassPill);
    addAndMakeVisible (versionBadge);
    if (auto* parameter = processorRef.apvts.getParameter ("killDry"))
        killDryAttachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, killDryPill, nullptr);
    if (auto* parameter = processorRef.apvts.getParameter ("bypass"))
        bypassAttachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, bypassPill, nullptr);

    addAndMakeVisible (freezePill);
    if (auto* parameter = processorRef.apvts.getParameter ("freeze"))
        freezeAttachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, freezePill, nullptr);
    clearPill.setAccentColour (Palette::accentWarm);
    addAndMakeVisible (clearPill);
    if (auto* parameter = processorRef.apvts.getParameter ("clear"))
    {
        // A plain ParameterAttachment rather than a button one, because the pill is held and not
        // toggled. This side only mirrors the parameter, and without a notification, so showing a
        // value does not write it back.
        clearAttachment = std::make_unique<juce::ParameterAttachment> (
            *parameter, [this] (float value) { clearPill.setToggleState (value > 0.5f, juce::dontSendNotification); },
            nullptr);
        clearAttachment->sendInitialUpdate();
    }
    clearPill.onHoldChange = [this] (bool held)
    {
        // The engine looks at "clear" once a block: a click shorter than a block would be lost.
        if (held)
            clearPill.setMinimumHold (clearHoldMs (processorRef));
        // Press and release are two complete gestures, so host automation gets both the 1 and the
        // 0.
        if (clearAttachment != nullptr)
            clearAttachment->setValueAsCompleteGesture (held ? 1.0f : 0.0f);
    };

    addAndMakeVisible (scope);
    // The scope draws the window's background into its own corners, so its repaints stop at it.
    scope.setBackdrop (
        [this] (juce::Graphics& g)
        {
            // paint() works in the editor's coordinates. With the scope at (16, 80), moving the
            // origin by (-16, -80) lines the background up with what lies around the scope.
            g.addTransform (juce::AffineTransform::translation ((float) -scope.getX(), (float) -scope.getY()));
            paint (g);
        });

    inputMeter.setMirrored (false);
    outputMeter.setMirrored (true);
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);
    addAndMakeVisible (duckingMeter);

    delayTimeControls.addTo (*this);
    delayTimeControls.onTimeSettingChange = [this] { updateTimeKnob(); };
    // The controls sent their initial updates while they were being constructed, before the
    // callback above existed, so a "Free" mode or a feel mark has to be picked up here.
    updateTimeKnob();

    // Added hidden and after the other children, so that they lie in front of the badge and the
    // preset bar they cover.
    addChildComponent (presetMessage);
    addChildComponent (replacePrompt);

    // Named by their members, so hosts' accessibility tools and the tests can find them.
    const std::pair<juce::Component*, const char*> names[] = {
        { &tooltipWindow, "tooltipWindow" },
        { &presetBox, "presetBox" },
        { &prevPresetButton, "prevPresetButton" },
        { &nextPresetButton, "nextPresetButton" },
        { &savePresetButton, "savePresetButton" },
        { &loadPresetButton, "loadPresetButton" },
        { &slotAButton, "slotAButton" },
        { &slotBButton, "slotBButton" },
        { &copySlotButton, "copySlotButton" },
        { &undoButton, "undoButton" },
        { &redoButton, "redoButton" },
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
        { wowKnob.get(), "wowKnob" },
        { flutterKnob.get(), "flutterKnob" },
        { &routingToggle, "routingToggle" },
        { &stereoModeToggle, "stereoModeToggle" },
        { &killDryPill, "killDryPill" },
        { &bypassPill, "bypassPill" },
        { &freezePill, "freezePill" },
        { &clearPill, "clearPill" },
        { &versionBadge, "versionBadge" },
        { &scope, "scope" },
        { &inputMeter, "inputMeter" },
        { &outputMeter, "outputMeter" },
        { &duckingMeter, "duckingMeter" },
        { &presetMessage, "presetMessage" },
        { &delayTimeControls.modeToggle, "delayModeToggle" },
        { &delayTimeControls.feelBox, "delayFeelBox" },
        { &delayTimeControls.syncedTime, "syncedTimeReadout" },
        { &delayTimeControls.tempoField, "tempoField" },
        { &delayTimeControls.tapButton, "tapButton" },
        { &replacePrompt, "replacePrompt" },
    };
    // The ids are also the keys by which applyControlHelp() finds the controls, so it has to run
    // after this loop.
    for (const auto& [component, name] : names)
        component->setComponentID (name);
    applyControlHelp();

    setSize (windowWidth, windowHeight);

    // The window keeps its design at every size: one the host imposes becomes a scale.
    designSize.onImposedScale = [this] (float ratio)
    {
        // The ratio is relative to the present size, so it multiplies the scale: 1.5 with a ratio
        // of 2 gives 3, while 6 with the same ratio is held at 8.
        hostScale = juce::jlimit (smallestHostScale, largestHostScale, hostScale * ratio);
        applyScale();
    };
    setConstrainer (&designSize);
    // Made before applyScale() below, which updates it; in a host it stays null.
    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        windowSizeHold = std::make_unique<WindowSizeHold> (*this);
    userZoom = WindowZoom::load (WindowZoom::settingsFile());
    applyScale();
}

// Takes the host's scale factor. A value that is not finite, zero or negative is ignored and the
// last scale stays. The factor is kept apart from the user's zoom, so either can change without
// losing the other.
void QuorvaneSpaceAudioProcessorEditor::setScaleFactor (float newScale)
{
    if (!std::isfinite (newScale) || newScale <= 0.0f)
        return;
    hostScale = newScale;
    applyScale();
}

void QuorvaneSpaceAudioProcessorEditor::applyScale()
{
    // The base class's version has to be named: the override would store the total as the host's
    // share and call applyScale() again without end.
    juce::AudioProcessorEditor::setScaleFactor (getTotalScale());
    holdStandaloneWindowSize();
}

void QuorvaneSpaceAudioProcessorEditor::holdStandaloneWindowSize()
{
    // Only the application's own window is ours to limit; a host's frame is the host's.
    if (windowSizeHold != nullptr)
        windowSizeHold->update();
}

// Runs whenever the editor or one of its parents is added or removed, which is why frameChecked is
// needed to start the LV2 check once. Without a peer there is no native window to measure yet, so
// the check waits for a later call.
void QuorvaneSpaceAudioProcessorEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();
    holdStandaloneWindowSize();

    // An LV2 host sizes its frame once the window is shown; look at it a moment later, once.
    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_LV2 && !frameChecked && getPeer() != nullptr)
    {
        frameChecked = true;
        // The editor may be deleted within the 400 ms, in which case the SafePointer is null and
        // nothing happens.
        juce::Timer::callAfterDelay (frameSettleMs,
                                     [safe = juce::Component::SafePointer (this)]
                                     {
                                         if (safe != nullptr)
                                             safe->fillEmbeddingFrame();
                                     });
    }
}

// Scales the editor to the frame its host has put around it and returns whether it did. It gives
// up if the sizes cannot be read, if the window's own size is not positive, if the frame has
// another shape or if it fits already.
bool QuorvaneSpaceAudioProcessorEditor::fillEmbeddingFrame()
{
    auto* holder = getTopLevelComponent();
    const auto sizes = embeddedWindowSizes (*holder);
    if (!sizes || sizes->own.x <= 0 || sizes->own.y <= 0)
        return false;

    // For a window of 880 by 580, a frame of 1760 by 1160 gives 2 both ways and is accepted. A
    // frame of 1760 by 1200 gives 2 and 2.07; the difference of 0.07 exceeds 2 % of the ratio,
    // 0.04, so it is left alone. A ratio within 1 % of 1 counts as fitting.
    const auto ratio = (float) sizes->frame.x / (float) sizes->own.x;
    const auto ratioY = (float) sizes->frame.y / (float) sizes->own.y;
    if (std::abs (ratio - ratioY) > 0.02f * ratio || std::abs (ratio - 1.0f) < 0.01f)
        return false;

    hostScale = juce::jlimit (smallestHostScale, largestHostScale, hostScale * ratio);
    applyScale();
    // If the editor sits in another top-level component, the transform does not resize that one,
    // so it is enlarged by the same ratio. The ratio used here is the unlimited one, which follows
    // the frame.
    if (holder != this)
        holder->setSize (juce::roundToInt ((float) holder->getWidth() * ratio),
                         juce::roundToInt ((float) holder->getHeight() * ratio));
    return true;
}

// Applies a zoom chosen by the user and stores it for later windows. A value that is not one of
// the steps is ignored, and the step's own value is stored rather than the argument.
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
    // Ends at the design size again, so the layout is unchanged after the extra pixel.
    setSize (windowWidth, windowHeight);
}

void QuorvaneSpaceAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    // Reached by clicks on the background, since clicks on the controls go to those first.
    if (e.mods.isPopupMenu())
        showZoomMenu();
}

void QuorvaneSpaceAudioProcessorEditor::showZoomMenu()
{
    auto menu = WindowZoom::makeMenu (userZoom);
    menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (this).withMousePosition(),
                        [safe = juce::Component::SafePointer (this)] (int chosen)
                        {
                            // Menu ids are the step index plus one, and 0 means the menu was
                            // dismissed.
                            if (safe != nullptr && chosen >= 1 && chosen <= (int) WindowZoom::steps.size())
                                safe->setZoom (WindowZoom::steps[(size_t) chosen - 1]);
                        });
}

QuorvaneSpaceAudioProcessorEditor::~QuorvaneSpaceAudioProcessorEditor()
{
    // A CLEAR held as the window goes is let go, so "clear" is not left on.
    clearPill.releaseNow();
    // editorLookAndFeel is a member and goes with this object, so the component must stop pointing
    // to it first.
    setLookAndFeel (nullptr);
    removeKeyListener (&historyKeys);
}

// Handles command-Z and command-shift-Z and returns true to consume them. Other keys return false
// and travel on.
bool QuorvaneSpaceAudioProcessorEditor::handleHistoryKey (const juce::KeyPress& key)
{
    const auto command = juce::ModifierKeys::commandModifier;
    auto& session = processorRef.getPresetSession();
    // KeyPress compares the modifiers too, so the same key with shift does not match here and
    // reaches the redo test. A text character of 0 matches any character.
    if (key == juce::KeyPress ('z', command, 0))
        session.undo();
    else if (key == juce::KeyPress ('z', command | juce::ModifierKeys::shiftModifier, 0))
        session.redo();
    else
        return false;
    showSound();
    return true;
}

// Gives the controls their titles, tooltips and Tab order from controlHelpTable. It can be run
// again at any time, and updateTimeKnob() does so after replacing the TIME knob, because a new
// component has none of these.
void QuorvaneSpaceAudioProcessorEditor::applyControlHelp()
{
    // Tab walks the window alone, in the table's reading order. Keys the controls leave reach the
    // editor, which takes focus itself when the background is clicked.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (true);
    // The preset bar's buttons and selector take focus from Tab only, so a click leaves no ring.
    for (juce::Component* c :
         { (juce::Component*) &presetBox, (juce::Component*) &prevPresetButton, (juce::Component*) &nextPresetButton,
           (juce::Component*) &savePresetButton, (juce::Component*) &loadPresetButton })
        c->setMouseClickGrabsKeyboardFocus (false);

    // Counted up before use, so the first control gets 1; JUCE reads 0 as having no explicit
    // order. Rows without a component do not use up a number.
    int order = 0;
    for (const auto& row : controlHelpTable)
    {
        // Looks at direct children only. The delay time controls are found because addTo() puts
        // them straight into the editor.
        auto* component = findChildWithID (row.componentID);
        if (component == nullptr)
            continue;
        component->setExplicitFocusOrder (++order);
        // A captioned knob takes its help through setHelp(), so the general settings below are
        // skipped for it.
        if (auto* knob = dynamic_cast<KnobWithCaption*> (component))
        {
            knob->setHelp (row.title, row.tooltip);
            continue;
        }
        component->setTitle (row.title);
        component->setDescription (row.tooltip);
        if (auto* tooltipClient = dynamic_cast<juce::SettableTooltipClient*> (component))
            tooltipClient->setTooltip (row.tooltip);
    }
}

bool QuorvaneSpaceAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Shortcuts with command or alt are left for the host; undo and redo have been offered to
    // historyKeys separately.
    if (key.getModifiers().isCommandDown() || key.getModifiers().isAltDown())
        return false;

    // With the window itself focused (its background was clicked), Tab enters the controls: the
    // framework's own Tab handling only moves between the window and its siblings in the host.
    if (key.isKeyCode (juce::KeyPress::tabKey) && hasKeyboardFocus (false))
    {
        // The traverser lists the controls in the focus order set in applyControlHelp(). Tab goes
        // to the first and shift-Tab to the last.
        const auto controls = createKeyboardFocusTraverser()->getAllComponents (this);
        if (controls.empty())
            return false;
        (key.getModifiers().isShiftDown() ? controls.back() : controls.front())->grabKeyboardFocus();
        return true;
    }
    for (const auto step : { -1, 1 })
    {
        const auto bracket = step < 0 ? '[' : ']';
        // Compares the typed character as well as the key code, so a layout on which the bracket
        // is not a key of its own can still match.
        if (key.getTextCharacter() == bracket || key.isKeyCode (bracket))
        {
            stepPreset (step);
            return true;
        }
    }
    return false;
}

// Creates a knob on the given parameter and shows it. If the pointer already holds one, the
// assignment destroys it, and a JUCE component leaves its parent when it is destroyed. The new
// knob has no bounds, size or id yet.
void QuorvaneSpaceAudioProcessorEditor::makeKnob (std::unique_ptr<KnobWithCaption>& knob,
                                                  const juce::String& parameterID, const juce::String& caption)
{
    knob = std::make_unique<KnobWithCaption> (processorRef, parameterID, caption);
    addAndMakeVisible (*knob);
}

// Links a two-way switch to a parameter, with the right side standing for 1 and the left for 0.
// Both callbacks capture their arguments by reference, so toggle and attachment must be members
// that live as long as the editor, never locals.
void QuorvaneSpaceAudioProcessorEditor::makeToggle (SegmentedToggle& toggle,
                                                    std::unique_ptr<juce::ParameterAttachment>& attachment,
                                                    const juce::String& parameterID)
{
    addAndMakeVisible (toggle);
    if (auto* parameter = processorRef.apvts.getParameter (parameterID))
    {
        attachment = std::make_unique<juce::ParameterAttachment> (
            *parameter, [&toggle] (float value) { toggle.setRightSelected (value > 0.5f); }, nullptr);
        // Shows the parameter's present value now; otherwise the switch would wait for the first
        // change.
        attachment->sendInitialUpdate();
    }
    // One complete gesture per change, so hosts in touch or latch mode record the switch.
    toggle.onChange = [&attachment] (bool right)
    {
        if (attachment != nullptr)
            attachment->setValueAsCompleteGesture (right ? 1.0f : 0.0f);
    };
}

// Keeps the TIME knob on the parameter that the mode uses. The knob is rebuilt only when that
// parameter differs from its own; if just the feel has changed, only the mark after the readout is
// renewed.
void QuorvaneSpaceAudioProcessorEditor::updateTimeKnob()
{
    const juce::String id = delayTimeControls.isFree() ? "delayMs" : "delaySync";
    if (timeKnob == nullptr || timeKnob->getParameter() == nullptr || timeKnob->getParameter()->getParameterID() != id)
    {
        makeKnob (timeKnob, id, "TIME");
        // The new knob lacks what the constructor and resized() gave the old one. The size of 72
        // and column 1 of 5 must stay the same as there, and the id must be set before
        // applyControlHelp() looks for it.
        timeKnob->setKnobSize (72);
        timeKnob->setComponentID ("timeKnob");
        timeKnob->setBounds (knobColumn (computeLayout().delayKnobArea, 5, 1));
        // The strip's controls stay in front of the knob whose column they cross.
        delayTimeControls.bringToFront();
        applyControlHelp();
    }
    timeKnob->setReadoutMark (delayTimeControls.feelMark());
}

EditorLayout QuorvaneSpaceAudioProcessorEditor::computeLayout() const
{
    return computeEditorLayout (getWidth(), getHeight());
}

// Moves the children to the layout's rectangles. It needs all knobs to exist, so the constructor
// makes them before it calls setSize().
void QuorvaneSpaceAudioProcessorEditor::resized()
{
    const auto l = computeLayout();

    presetBox.setBounds (l.presetSelector);
    prevPresetButton.setBounds (l.prevButton);
    nextPresetButton.setBounds (l.nextButton);
    savePresetButton.setBounds (l.saveButton);
    loadPresetButton.setBounds (l.loadButton);
    slotAButton.setBounds (l.slotAButton);
    slotBButton.setBounds (l.slotBButton);
    copySlotButton.setBounds (l.copySlotButton);
    undoButton.setBounds (l.undoButton);
    redoButton.setBounds (l.redoButton);

    versionBadge.setBounds (l.versionBadgeBounds);
    scope.setBounds (l.scopeArea);
    routingToggle.setBounds (l.routingToggleBounds);
    stereoModeToggle.setBounds (l.stereoToggleBounds);
    duckingMeter.setBounds (l.duckingMeterBounds);

    lowCutKnob->setBounds (filterKnobHalf (l.filterKnobArea, 0));
    highCutKnob->setBounds (filterKnobHalf (l.filterKnobArea, 1));

    int column = 0;
    // The order in the list is the order on screen. TIME must stay second, as updateTimeKnob() and
    // the layout of the synced readout both place it in column 1.
    for (auto* knob : { driveKnob.get(), timeKnob.get(), feedbackKnob.get(), widthKnob.get(), delayMixKnob.get() })
        knob->setBounds (knobColumn (l.delayKnobArea, 5, column++));
    column = 0;
    for (auto* knob : { preDelayKnob.get(), sizeKnob.get(), dampKnob.get(), duckKnob.get() })
        knob->setBounds (knobColumn (l.reverbKnobArea, 4, column++));

    mixKnob->setBounds (l.mixKnobBounds);
    wowKnob->setBounds (l.wowBounds);
    flutterKnob->setBounds (l.flutterBounds);
    killDryPill.setBounds (l.killDryBounds);
    bypassPill.setBounds (l.bypassBounds);
    freezePill.setBounds (l.freezeBounds);
    clearPill.setBounds (l.clearBounds);
    delayTimeControls.setBounds (l);
    inputMeter.setBounds (l.inputMeterBounds);
    outputMeter.setBounds (l.outputMeterBounds);

    presetMessage.setBounds (l.badgeArea);
    // Spans the bar from the previous-preset arrow to the redo button, so the question lies over
    // all the buttons between them.
    replacePrompt.setBounds (l.prevButton.getUnion (l.redoButton));
}

// Paints the background, panels and captions that lie behind the children. The scope's backdrop
// calls it too, with a moved origin, so it must draw from the editor's own coordinates alone.
void QuorvaneSpaceAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // The editor is declared opaque, so this fill has to cover every pixel before anything else is
    // drawn.
    g.fillAll (Palette::windowBackground);
    // The gradient ends in the background colour at 180 px, the height of the strip it fills, so
    // no edge shows below it.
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
    // A faint band, 0x38 or 56 of 255 in alpha, that starts 3 px above the rule and overlaps its
    // first pixel, as a glow.
    g.fillRect (juce::Rectangle<float> (rule.getX(), rule.getY() - 3.0f, rule.getWidth(), 4.0f));

    // The mark has fixed offsets and cannot shrink, so it is left out of a very small area.
    if (l.brandArea.getWidth() >= 80 && l.brandArea.getHeight() >= 16)
        drawBrandMark (g, l.brandArea);
    drawVersionBox (g, l.badgeArea);

    for (const auto& panel : { l.sidePanel, l.filterPanel, l.delayPanel, l.reverbPanel, l.masterPanel })
        QuorvaneLookAndFeel::drawElevatedPanel (g, panel.toFloat());

    g.setFont (TextStyles::sideCaption.font());
    g.setColour (juce::Colour (sideCaptionText));
    // Repeats the cuts of computeEditorLayout() for the side panel. A skip of 38 is the 28 px
    // toggle plus the first 10 px of the 24 px gap, which leaves 14 px for the caption above the
    // next control.
    auto s = l.sidePanel.reduced (12, 10);
    g.drawFittedText ("ROUTING", s.removeFromTop (14), juce::Justification::centredLeft, 1, 0.0f);
    s.removeFromTop (38);
    g.drawFittedText ("STEREO MODE", s.removeFromTop (14), juce::Justification::centredLeft, 1, 0.0f);
    s.removeFromTop (38);
    g.drawFittedText ("DUCKING GR", s.removeFromTop (14), juce::Justification::centredLeft, 1, 0.0f);

    QuorvaneLookAndFeel::drawCaption (g, panelCaptionArea (l.filterPanel), "FILTER");
    QuorvaneLookAndFeel::drawCaption (g, panelCaptionArea (l.delayPanel), "TAPE DELAY & DRIVE");
    QuorvaneLookAndFeel::drawCaption (g, panelCaptionArea (l.reverbPanel), "8-CH FDN REVERB");
    // Its box widened about its centre, so the caption keeps its rules at the text's size.
    QuorvaneLookAndFeel::drawCaption (g, l.masterCaption.expanded (masterCaptionGrowth, 0), "MASTER");
}

// Scans the user folder and rebuilds the menu. userPresets and the menu must come from the same
// scan, because an item's id is its position in that array plus firstUserItemId.
void QuorvaneSpaceAudioProcessorEditor::refreshPresetList()
{
    const auto tree = UserPresets::scan (processorRef.getUserPresetFolder());
    userPresets = UserPresets::inMenuOrder (tree);
    PresetSelector::fill (presetBox, processorRef, tree);
    showSound();
}

// Gives the menu id of the loaded sound, or 0 if no item stands for it: the sound has been edited,
// or its file is not among the scanned presets. A factory preset's id is its index plus one.
int QuorvaneSpaceAudioProcessorEditor::soundItemId() const
{
    const auto& session = processorRef.getPresetSession();
    if (session.isEdited())
        return 0;
    const auto file = session.getSoundFile();
    if (file != juce::File())
    {
        const auto index = userPresets.indexOf (file);
        return index >= 0 ? PresetSelector::firstUserItemId + index : 0;
    }
    return FactoryPresets::indexOf (session.getSoundName()) + 1;
}

// Brings the header in line with the session: the preset's name, undo and redo, the lit slot and
// the copy direction. It runs after each action here and also from the box's poll and the program
// watcher, so changes made elsewhere show up too.
void QuorvaneSpaceAudioProcessorEditor::showSound()
{
    auto& session = processorRef.getPresetSession();
    const auto text = session.getDisplayName();
    // Touches the box only if its text or selection differs, since this is called repeatedly by
    // the poll.
    if (presetBox.getText() != text || presetBox.getSelectedId() != soundItemId())
        PresetSelector::show (presetBox, text, soundItemId());

    undoButton.setEnabled (session.canUndo());
    redoButton.setEnabled (session.canRedo());
    const auto active = session.getActiveSlot();
    slotAButton.setToggleState (active == 0, juce::dontSendNotification);
    slotBButton.setToggleState (active == 1, juce::dontSendNotification);
    // The label gives the direction of the copy, from the active slot to the other one.
    copySlotButton.setButtonText (active == 0 ? "A>B" : "B>A");
}

void QuorvaneSpaceAudioProcessorEditor::stepPreset (int step)
{
    // Factory presets, then user presets, in menu order; the folder is read again first.
    refreshPresetList();
    // Positions run through both lists: with 10 factory presets, 0 to 9 are programs and
    // userPresets[2] is position 12.
    const auto factoryCount = processorRef.getNumPrograms();
    // The starting point if neither test below applies, for instance for an edited factory sound,
    // whose item id is 0.
    auto current = processorRef.getCurrentProgram();
    const auto id = soundItemId();
    const auto file = processorRef.getPresetSession().getSoundFile();
    // The file is tested before the id, because an edited user preset has id 0 but can still step
    // from its file's place in the list.
    if (file != juce::File() && userPresets.contains (file))
        current = factoryCount + userPresets.indexOf (file);
    else if (id >= 1 && id <= factoryCount)
        current = id - 1;

    // A user preset that fails to load is passed over (the failure is shown), so a broken file
    // never stops the arrows; the factory presets always load.
    const auto count = factoryCount + userPresets.size();
    // Bounded by the number of presets, so the search ends even if no load succeeds.
    for (int tries = 0; tries < count; ++tries)
    {
        current = PresetSelector::stepped (current, step, count);
        if (current < factoryCount)
        {
            selectProgram (processorRef, current);
            break;
        }
        // A failed load leaves current on the broken file, so the next turn steps on from there in
        // the same direction.
        if (loadUserPreset (userPresets[current - factoryCount]))
            break;
    }
    showSound();
    repaint();
}

// Loads a preset file through the session and returns whether it worked. A failure puts up a
// message and a success replaces any earlier one with empty text. Callers refresh the header
// themselves.
bool QuorvaneSpaceAudioProcessorEditor::loadUserPreset (const juce::File& file)
{
    if (!processorRef.getPresetSession().loadUserPreset (file))
    {
        showPresetMessage ("LOAD FAILED\nnot a preset file",
                           file.getFullPathName() + " is not a readable preset file; nothing was changed.");
        return false;
    }
    showPresetMessage ({}, {});
    return true;
}

juce::File QuorvaneSpaceAudioProcessorEditor::proposedSaveFile() const
{
    const auto current = processorRef.getPresetSession().getSoundFile();
    // Offers the file the sound came from, so saving an edited user preset proposes the same file.
    // A sound without a file gets a default name in the user folder.
    if (current != juce::File())
        return current;
    return processorRef.getUserPresetFolder().getChildFile ("Quorvane Voziz Preset.xml");
}

void QuorvaneSpaceAudioProcessorEditor::savePreset()
{
    // Held in a member because launchAsync() returns at once and the chooser has to live until the
    // dialog closes. Overwriting is not left to the dialog: saveToChosenFile() asks about it.
    fileChooser = std::make_unique<juce::FileChooser> ("Save preset", proposedSaveFile(), "*.xml", true);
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
                                  // A cancelled dialog gives an empty File, which
                                  // loadFromChosenFile() ignores.
                                  if (safe != nullptr)
                                      safe->loadFromChosenFile (chooser.getResult());
                              });
}

// Saves at once if the file is new, and otherwise asks first and saves from the prompt's callback.
// An empty File means the dialog was cancelled.
void QuorvaneSpaceAudioProcessorEditor::saveToChosenFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    // The extension is settled before the test for an existing file, so the question concerns the
    // very file that would be written.
    const auto target = PresetFiles::withDefaultExtension (chosen);
    if (!target.existsAsFile())
    {
        writeSave (target);
        return;
    }
    // target is captured by value, because the answer comes after this function and its arguments
    // are gone.
    replacePrompt.ask ("Replace \"" + target.getFileName() + "\"?",
                       [safe = juce::Component::SafePointer (this), target]
                       {
                           if (safe != nullptr)
                               safe->writeSave (target);
                       });
}

// Writes the preset and, only if that worked, tells the session that the sound now belongs to this
// file. A failed write keeps the session's old name and file.
void QuorvaneSpaceAudioProcessorEditor::writeSave (const juce::File& target)
{
    if (!PresetFiles::writePresetFile (processorRef, target))
    {
        showPresetMessage ("SAVE FAILED\nfile not written",
                           "Could not write " + target.getFullPathName() + "; any file already there is unchanged.");
        return;
    }
    showPresetMessage ({}, {});
    // Noted before the list is refreshed: the refresh scans the new file in and then calls
    // showSound(), which can select it by the session's file.
    processorRef.getPresetSession().noteUserPreset (target);
    refreshPresetList();
}

void QuorvaneSpaceAudioProcessorEditor::loadFromChosenFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    // The result is not needed, as a failure has shown its own message. The list is refreshed
    // either way; a file from outside the user folder shows by name without a selected item.
    loadUserPreset (chosen);
    refreshPresetList();
    repaint();
}

void QuorvaneSpaceAudioProcessorEditor::showPresetMessage (const juce::String& text, const juce::String& detail)
{
    presetMessage.show (text, detail);
}
