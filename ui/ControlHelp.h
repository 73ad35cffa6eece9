/*
 * Keeps the names and descriptions as a constant table of string literals, and gives display
 * classes a tooltip they would otherwise lack. The table is inline constexpr, so many source files
 * can include it and still share one copy, with no start-up code to run. WithTooltip derives from
 * both the display and SettableTooltipClient, because JUCE's tooltip window asks the component
 * under the mouse whether it is a TooltipClient. The inherited constructors let the wrapper be
 * built with the display's own arguments, so it can stand in wherever the plain display was
 * created.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// What each control and display of the window is called and does, for its tooltip and for
// screen readers: one row per component, keyed by the component ID the editor gives it.
struct ControlHelp
{
    // Each ID occurs once in the table; a second row with the same ID would leave two texts for
    // one component. The three pointers refer to string literals, which live as long as the
    // program, so a row can be copied freely. The array's size is written out by hand: a 40th row
    // does not compile until the 39 is raised, while deleting a row without lowering it leaves a
    // last entry of three null pointers. Keep the texts plain ASCII, which is what a juce::String
    // built from a const char* expects.
    const char* componentID;
    // The spoken name.
    const char* title;
    // One line on what it does: the tooltip, and the accessible description.
    const char* tooltip;
};

// In the window's reading order: header, side panel, filter, delay, reverb, master, displays.
inline constexpr std::array<ControlHelp, 39> controlHelpTable { {
    { "presetBox", "Preset", "PRESET: pick one of the factory presets" },
    { "prevPresetButton", "Previous preset", "<: the previous factory preset (key [)" },
    { "nextPresetButton", "Next preset", ">: the next factory preset (key ])" },
    { "savePresetButton", "Save preset", "SAVE: write every setting to a preset file" },
    { "loadPresetButton", "Load preset", "LOAD: read every setting from a preset file" },
    { "slotAButton", "Compare slot A", "A: the settings kept in slot A, to compare with B" },
    { "slotBButton", "Compare slot B", "B: the settings kept in slot B, to compare with A" },
    { "copySlotButton", "Copy slot", "A>B: copy the settings in use into the other slot" },
    { "undoButton", "Undo", "UNDO: take back the last change (Ctrl+Z)" },
    { "redoButton", "Redo", "REDO: make the change taken back again (Ctrl+Shift+Z)" },
    { "routingToggle", "Routing", "ROUTING: SERIAL sends the repeats into the reverb, PARALLEL keeps them beside it" },
    { "stereoModeToggle", "Stereo mode", "STEREO MODE: DUAL repeats on each side, PING-PONG bounces them across" },
    { "lowCutKnob", "Low cut", "LO-CUT: removes the wet signal's lows below this frequency" },
    { "highCutKnob", "High cut", "HI-CUT: removes the wet signal's highs above this frequency" },
    { "delayModeToggle", "Delay time mode", "SYNC | FREE: the delay in notes of the tempo, or in milliseconds" },
    { "delayFeelBox", "Note feel", "FEEL: a synced note straight, dotted (1.5 times) or triplet (2/3)" },
    { "wowKnob", "Wow", "WOW: a slow waver of the tape's speed, as on a worn transport" },
    { "flutterKnob", "Flutter", "FLUTTER: a fast, fine shiver of the tape's speed" },
    { "driveKnob", "Drive", "DRIVE: how hard the wet signal saturates before the tape" },
    { "timeKnob", "Delay time", "TIME: length of each repeat, a note of the tempo in SYNC, milliseconds in FREE" },
    { "feedbackKnob", "Feedback", "F-BACK: how much of each repeat returns into the tape" },
    { "widthKnob", "Width", "WIDTH: stereo width of the wet signal above 120 Hz" },
    { "delayMixKnob", "Delay mix", "D-MIX: level of the tape's repeats in the wet signal" },
    { "freezePill", "Freeze", "FREEZE: holds the repeats and the reverb as they are, and lets no new input in" },
    { "clearPill", "Clear", "CLEAR: empties the repeats and the reverb at once, while the dry plays on" },
    { "preDelayKnob", "Pre-delay", "PRE-DLY: gap before the reverb starts" },
    { "sizeKnob", "Room size", "SIZE: size of the room, and so how long the reverb rings" },
    { "dampKnob", "Damping", "DAMP: how fast the reverb's highs die away" },
    { "duckKnob", "Ducking", "DUCK: how far the dry input pushes the wet signal down" },
    { "tempoField", "Tempo", "BPM: the tempo the synced delay follows while the host gives none; type it" },
    { "tapButton", "Tap tempo", "TAP: the tempo of your last four taps" },
    { "mixKnob", "Mix", "MIX: wet level added to the full dry signal" },
    { "killDryPill", "Kill dry", "KILL DRY: mutes the dry signal, for use on a send" },
    { "bypassPill", "Bypass",
      "BYPASS: the dry input alone, after a 20 ms fade; the echoes and the reverb are emptied" },
    { "inputMeter", "Input level", "IN: level of the input" },
    { "outputMeter", "Output level", "OUT: level of the output" },
    { "duckingMeter", "Ducking reduction", "DUCKING GR: how far the ducking pulls the wet signal down now" },
    { "syncedTimeReadout", "Synced time", "The synced note's length at the tempo, in milliseconds" },
    { "scope", "Spectrum", "SCOPE: spectra of input and output; drag the nodes to set the cuts" },
} };

// A display widget that also shows a tooltip.
template <typename Display>
struct WithTooltip : Display, juce::SettableTooltipClient
{
    using Display::Display;
};
