/*
 * Builds the settings file's storage options: fixed name, suffix, shared-by-all-users flag and XML
 * format. The folder comes from a static override set by setFolderOverride, else from an absolute
 * path in VK7R_SETTINGS_FOLDER, else is left empty for the framework to choose.
 */
#include "EditorSettings.h"

namespace EditorSettings
{
namespace
{
juce::File& folderOverride()
{
    static juce::File folder;
    return folder;
}
} // namespace

void setFolderOverride (const juce::File& folder)
{
    folderOverride() = folder;
}

juce::PropertiesFile::Options storageOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "VK7R";
    options.filenameSuffix = "settings";
    options.folderName = {};
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = true;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;

    auto folder = folderOverride();
    if (folder == juce::File())
    {
        const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("VK7R_SETTINGS_FOLDER", {});
        // A relative or empty value is ignored, so the framework's default folder stays.
        if (juce::File::isAbsolutePath (fromEnvironment))
            folder = juce::File (fromEnvironment);
    }

    // An absolute folder name stands for itself, for the all-users file and
    // the user's own alike.
    if (folder != juce::File())
        options.folderName = folder.getFullPathName();

    return options;
}
} // namespace EditorSettings
