#pragma once

#include <juce_core/juce_core.h>

// Where presets live: "Kelvrando/Presets/VK7R" under the user's
// application-data folder, with an older copy possibly under the documents
// folder. The two roots are injectable so tests never touch a real home.
struct PresetFolderLocations
{
    juce::File applicationDataRoot;
    juce::File documentsRoot;

    static PresetFolderLocations forCurrentUser();

    juce::File presetFolder() const;
    juce::File oldPresetFolder() const;
};

// Copies the old preset folder to the new place once: only when the old one
// is a directory and the new one is not. Results are ignored; the old folder
// stays where it is.
void migratePresetFolder (const PresetFolderLocations& locations);
