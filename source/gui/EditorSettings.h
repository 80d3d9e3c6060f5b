#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Where the editor keeps its window size: a properties file named after the
// product, shared by every editor instance and both plug-in formats.
namespace EditorSettings
{
// The storage options of the settings file. By default the framework derives
// the folder from the product name (for all users when that can be written,
// else the user's own); a folder given by setFolderOverride, or else by the
// environment variable VK7R_SETTINGS_FOLDER, replaces both, so tests and
// tools never touch the real file.
juce::PropertiesFile::Options storageOptions();

// An empty file restores the default location.
void setFolderOverride (const juce::File& folder);

// The name of the one value in the file: the editor's width over 999.
inline const juce::Identifier sizeRatioKey { "sizeRatio" };
} // namespace EditorSettings
