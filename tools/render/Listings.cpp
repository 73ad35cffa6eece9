/*
 * Produces the plain-text listings of parameters and presets. Parameter rows are gathered first
 * and laid out afterwards, since the column widths depend on the longest cell. Ranges and defaults
 * are given as plain values, with the displayed text added where it helps. Presets list the
 * processor's programs first, then those found in the user's folder.
 */
#include "Listings.h"

#include "RenderOptions.h"

#include "state/UserPresets.h"

namespace
{
juce::String describeRange (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // Choices and switches are tested before the general case because they have a numeric range
    // too, which would hide what each value means. A choice of A and B reads "0=A 1=B".
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        juce::StringArray labels;
        for (int i = 0; i < choice->choices.size(); ++i)
            labels.add (juce::String (i) + "=" + choice->choices[i]);
        return labels.joinIntoString (" ");
    }
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return "0=" + parameter.getText (0.0f, 0) + " 1=" + parameter.getText (1.0f, 0);

    // --set takes the plain value; where the display differs from it (0 .. 1 shown as a
    // percentage) the displayed ends follow in brackets.
    auto text = plainNumber (range.start) + " .. " + plainNumber (range.end);
    if (parameter.getLabel() == "%")
        text << " (" << parameter.getText (0.0f, 64) << " .. " << parameter.getText (1.0f, 64) << ")";
    else if (parameter.getLabel().isNotEmpty())
        text << " " << parameter.getLabel();
    return text;
}

} // namespace

juce::String listParameters (QuorvaneSpaceAudioProcessor& processor)
{
    std::vector<juce::StringArray> rows { { "ID", "Name", "Range", "Default" } };
    for (auto* base : processor.getParameters())
    {
        // Parameters without a range can't be described here and are left out of the table.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);
        if (parameter == nullptr)
            continue;

        // The default is held on the 0 to 1 scale; it is converted for the plain number, while
        // getText takes it as it is.
        const auto normalisedDefault = parameter->getDefaultValue();
        rows.push_back ({ parameter->getParameterID(), parameter->getName (64), describeRange (*parameter),
                          plainNumber (parameter->convertFrom0to1 (normalisedDefault)) + " (" +
                              parameter->getText (normalisedDefault, 64) + ")" });
    }

    // The heading row counts towards the widths as well. The last column needs none, as nothing
    // follows it.
    int widths[3] = {};
    for (const auto& row : rows)
        for (int i = 0; i < 3; ++i)
            widths[i] = juce::jmax (widths[i], row[i].length());

    juce::String text;
    // Two spaces part the columns: if the longest ID has 9 characters, each name starts after 11.
    for (const auto& row : rows)
        text << row[0].paddedRight (' ', widths[0] + 2) << row[1].paddedRight (' ', widths[1] + 2)
             << row[2].paddedRight (' ', widths[2] + 2) << row[3] << "\n";
    return text;
}

juce::StringArray presetNames (QuorvaneSpaceAudioProcessor& processor)
{
    juce::StringArray names;
    // Names keep the program order, so an entry's index in the list is its program number.
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        names.add (processor.getProgramName (i));
    return names;
}

juce::String listPresets (QuorvaneSpaceAudioProcessor& processor, const juce::File& userFolder)
{
    auto text = presetNames (processor).joinIntoString ("\n") + "\n";
    // The marker after the path name tells these apart from the processor's own programs.
    for (const auto& preset : UserPresets::inMenuOrder (UserPresets::scan (userFolder)))
        text << UserPresets::pathName (preset, userFolder) << "  (user preset)\n";
    return text;
}
