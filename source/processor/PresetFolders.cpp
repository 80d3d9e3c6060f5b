/*
 * Builds both preset-folder paths by joining one relative path to each root, and copies the old
 * folder into the new one when only the old exists.
 */
#include "PresetFolders.h"

namespace
{
// Shared by both folders, so the new and old locations differ only in their root.
constexpr const char* presetRelativePath = "Kelvrando/Presets/VK7R";
}

PresetFolderLocations PresetFolderLocations::forCurrentUser()
{
    return { juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory),
             juce::File::getSpecialLocation (juce::File::userDocumentsDirectory) };
}

juce::File PresetFolderLocations::presetFolder() const
{
    return applicationDataRoot.getChildFile (presetRelativePath);
}

juce::File PresetFolderLocations::oldPresetFolder() const
{
    return documentsRoot.getChildFile (presetRelativePath);
}

void migratePresetFolder (const PresetFolderLocations& locations)
{
    const auto oldFolder = locations.oldPresetFolder();
    const auto newFolder = locations.presetFolder();

    if (oldFolder.isDirectory() && ! newFolder.isDirectory())
    {
        newFolder.createDirectory();
        oldFolder.copyDirectoryTo (newFolder);
    }
}
