/*
 * Connects the delay's time widgets to the processor's parameters and keeps their readouts
 * current. Attachments carry mode and feel between widgets and parameters; the callbacks here call
 * refresh() and then onTimeSettingChange, so an owner hears of a change after the readouts have
 * followed it. Typed and tapped tempos go to the processor's manual tempo instead. A 5 Hz timer
 * also runs refresh(), which picks up tempo changes that no parameter announces. The owner
 * constructs the object, calls addTo() and then places the widgets with setBounds().
 */
#include "editor/DelayTimeControls.h"

#include "engine/NumberText.h"
#include "engine/PluginProcessor.h"
#include "ui/CustomLookAndFeel.h"

namespace
{
// "120 BPM", "93.5 BPM".
juce::String tempoText (double bpm)
{
    // Rounds to a tenth before testing for a whole number: 93.46 becomes 93.5 and keeps its
    // decimal, while 119.97 becomes 120 and shows as "120 BPM".
    const auto tenths = std::round (bpm * 10.0) / 10.0;
    return (tenths == std::round (tenths) ? juce::String ((int) tenths) : juce::String (tenths, 1)) + " BPM";
}
} // namespace

DelayTimeControls::DelayTimeControls (QuorvaneSpaceAudioProcessor& p) :
    clock ([] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }), processor (p),
    taps (QuorvaneSpaceAudioProcessor::tempoRange)
{
    const auto labels = VozizParameters::choiceLabels (VozizParameters::table[VozizParameters::Index::delayFeel]);
    // Item ids start at 1 because a ComboBox keeps 0 for no selection.
    for (size_t i = 0; i < labels.size; ++i)
        feelBox.addItem (juce::String (labels.names[i]).toUpperCase(), (int) i + 1);
    feelBox.setJustificationType (juce::Justification::centred);

    if (auto* mode = processor.apvts.getParameter ("delayTimeMode"))
    {
        modeAttachment = std::make_unique<juce::ParameterAttachment> (
            *mode,
            [this] (float value)
            {
                modeToggle.setRightSelected (value > 0.5f);
                // The feel applies to a synced note only.
                feelBox.setEnabled (value <= 0.5f);
                refresh();
                if (onTimeSettingChange)
                    onTimeSettingChange();
            },
            nullptr);
        // Runs the callback above at once, so the switch, the feel box and the readouts start from
        // the parameter's value. onTimeSettingChange is still empty here, so an owner must read
        // the state itself after construction.
        modeAttachment->sendInitialUpdate();
        modeToggle.onChange = [this] (bool free) { modeAttachment->setValueAsCompleteGesture (free ? 1.0f : 0.0f); };
    }
    if (auto* feel = processor.apvts.getParameter ("delayFeel"))
        feelAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (*feel, feelBox, nullptr);
    // Listeners beside the controls' own, for the readouts that show the note and its feel.
    for (auto* id : { "delaySync", "delayFeel" })
        if (auto* parameter = processor.apvts.getParameter (id))
            readoutWatches.push_back (std::make_unique<juce::ParameterAttachment> (
                *parameter,
                [this] (float)
                {
                    refresh();
                    if (onTimeSettingChange)
                        onTimeSettingChange();
                },
                nullptr));

    syncedTime.setJustificationType (juce::Justification::centred);
    syncedTime.setInterceptsMouseClicks (false, false);
    syncedTime.setColour (juce::Label::textColourId, Palette::textMuted);

    tempoField.setJustificationType (juce::Justification::centred);
    // A single or double click opens the field, and losing focus keeps the typed text rather than
    // discarding it.
    tempoField.setEditable (true, true, false);
    tempoField.setColour (juce::Label::textColourId, Palette::textPrimary);
    tempoField.setColour (juce::Label::backgroundColourId, Palette::deepFill);
    tempoField.setColour (juce::Label::outlineColourId, Palette::outline);
    tempoField.onTextChange = [this] { takeTypedTempo(); };
    tapButton.onClick = [this]
    {
        if (const auto bpm = taps.tap (clock()))
        {
            processor.setManualTempo (*bpm);
            refresh();
        }
    };

    refresh();
    startTimerHz (5);
}

DelayTimeControls::~DelayTimeControls() = default;

void DelayTimeControls::addTo (juce::Component& parent)
{
    for (auto* c : std::initializer_list<juce::Component*> { &modeToggle, &feelBox, &syncedTime, &tapButton })
        parent.addAndMakeVisible (c);
    parent.addChildComponent (tempoField);
    refresh();
}

void DelayTimeControls::bringToFront()
{
    for (auto* c :
         std::initializer_list<juce::Component*> { &modeToggle, &feelBox, &syncedTime, &tempoField, &tapButton })
        c->toFront (false);
}

void DelayTimeControls::setBounds (const EditorLayout& l)
{
    modeToggle.setBounds (l.delayModeBounds);
    feelBox.setBounds (l.delayFeelBounds);
    syncedTime.setBounds (l.syncedTimeBounds);
    tempoField.setBounds (l.tempoFieldBounds);
    tapButton.setBounds (l.tapButtonBounds);
}

float DelayTimeControls::plainValue (const char* id) const
{
    // From the parameter itself: the tree's raw value may be updated after the attachments hear
    // of a change.
    auto* parameter = processor.apvts.getParameter (id);
    // id must name an existing parameter, since the result is used at once. The normalised 0 to 1
    // value is converted to the parameter's own range.
    return parameter->convertFrom0to1 (parameter->getValue());
}

bool DelayTimeControls::isFree() const
{
    return plainValue ("delayTimeMode") > 0.5f;
}

juce::String DelayTimeControls::feelMark() const
{
    if (isFree())
        return {};
    // Rounded and limited to 0..2 so that the value can index the marks.
    const auto feel = juce::jlimit (0, 2, (int) std::lround (plainValue ("delayFeel")));
    return VozizParameters::delayFeelMarks[(size_t) feel];
}

void DelayTimeControls::refresh()
{
    // The synced note at the tempo the delay follows, whichever mode is on.
    const VozizParameters::DelayTimeSetting synced { 0.0f, plainValue ("delaySync"), plainValue ("delayFeel"), 0.0f };
    const auto seconds = VozizParameters::delayTimeInSeconds (synced, processor.getCurrentTempo());
    syncedTime.setText (VozizParameters::formatMilliseconds ((float) (1000.0 * seconds)), juce::dontSendNotification);

    const auto offerTempo = !processor.hostReportsTempo();
    // Both controls need a parent as well, so the refresh() in the constructor leaves them hidden
    // until addTo().
    tempoField.setVisible (offerTempo && tempoField.getParentComponent() != nullptr);
    tapButton.setVisible (offerTempo && tapButton.getParentComponent() != nullptr);
    // The timer comes by five times a second; without this test it would overwrite a tempo being
    // typed.
    if (!tempoField.isBeingEdited())
        tempoField.setText (tempoText (processor.getManualTempo()), juce::dontSendNotification);
}

void DelayTimeControls::takeTypedTempo()
{
    // Text that is not a tempo (nothing above 1 BPM) leaves it as it was.
    const auto bpm = VozizNumberText::readLeadingNumber (tempoField.getText());
    if (bpm > 1.0)
        processor.setManualTempo (bpm);
    // Rewrites the field from the stored tempo, so rejected text gives way to the old value and
    // accepted text takes the usual form.
    tempoField.setText (tempoText (processor.getManualTempo()), juce::dontSendNotification);
}
