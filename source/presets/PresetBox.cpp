#include "PresetBox.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace
{
std::filesystem::path toPath (const juce::String& path)
{
    return std::filesystem::u8path (path.toStdString());
}
} // namespace

// What one refresh has walked so far.
struct PresetBox::Walk
{
    std::set<std::string> listedFolders; // real (canonical) paths
    int subFolders = 0;
};

PresetBox::PresetBox (ProcessorPresetManager& managerToUse)
    : juce::ComboBox (juce::String()),
      manager (&managerToUse),
      presetDirectory (managerToUse.presetDirectory),
      extension (managerToUse.extension)
{
    setTextWhenNothingSelected ("No Preset Selected");
    setTextWhenNoChoicesAvailable ("No Presets In Directory");

    onChange = [this] { loadSelectedPreset(); };

    bindStateValues();
    manager->apvts.state.addListener (this);
    refresh();
}

PresetBox::~PresetBox()
{
    manager->apvts.state.removeListener (this);
}

void PresetBox::bindStateValues()
{
    auto& state = manager->apvts.state;
    currentPresetNameValue.referTo (state.getPropertyAsValue (manager->currentPresetProperty, nullptr, true));
    presetModifiedValue.referTo (state.getPropertyAsValue (manager->presetModifiedProperty, nullptr, true));
}

void PresetBox::relist (const juce::String& text)
{
    manager->presetPaths.clear();
    clear();

    // The text goes in while the box has no items, so that it selects none
    // (setText would select the first item of that text).
    setText (text, juce::dontSendNotification);
    populate (*getRootMenu(), presetDirectory);
    nextItemId = 1;
}

void PresetBox::refresh()
{
    const auto name = currentPresetNameValue.toString();

    if ((bool) presetModifiedValue.getValue())
    {
        relist ({});
        setText (name, juce::dontSendNotification);
        setText (getItemText (getSelectedItemIndex()) + "*", juce::dontSendNotification);
        return;
    }

    relist (name);
    if (const auto index = indexOfCurrentPreset (name); index >= 0)
        setSelectedItemIndex (index, juce::dontSendNotification);
}

void PresetBox::refreshSelecting (const juce::File& file)
{
    const auto modified = (bool) presetModifiedValue.getValue();
    relist (currentPresetNameValue.toString() + (modified ? "*" : ""));

    if (! modified)
        if (const auto index = indexOfFile (file); index >= 0)
            setSelectedItemIndex (index, juce::dontSendNotification);
}

int PresetBox::indexOfCurrentPreset (const juce::String& name) const
{
    if (const auto file = manager->fileOfCurrentPreset(); file != juce::File())
        return indexOfFile (file);

    // The one listed file of the name; of several, none.
    int found = -1;
    const auto& paths = manager->presetPaths;
    for (int i = 0; i < paths.size(); ++i)
        if (juce::File (paths[i]).getFileNameWithoutExtension() == name)
        {
            if (found >= 0)
                return -1;
            found = i;
        }

    return found;
}

int PresetBox::numberOfItemsNamed (const juce::String& name) const
{
    int count = 0;
    for (const auto& path : manager->presetPaths)
        if (juce::File (path).getFileNameWithoutExtension() == name)
            ++count;

    return count;
}

int PresetBox::indexOfFile (const juce::File& file) const
{
    const auto& paths = manager->presetPaths;
    if (const auto index = paths.indexOf (file.getFullPathName()); index >= 0)
        return index;

    // The file may be listed under another path to its folder (a link).
    std::error_code error;
    for (int i = 0; i < paths.size(); ++i)
        if (std::filesystem::equivalent (toPath (paths[i]), toPath (file.getFullPathName()), error))
            return i;

    return -1;
}

void PresetBox::populate (juce::PopupMenu& menu, juce::File folder)
{
    Walk walk;
    populateFrom (menu, folder, walk);
}

void PresetBox::populateFrom (juce::PopupMenu& menu, const juce::File& folder, Walk& walk)
{
    // Each real folder is listed once per refresh. A link back to a folder
    // being listed would make the menu endless, and several links to one
    // folder would multiply it; such a link stays an empty sub-menu.
    std::error_code error;
    const auto canonical = std::filesystem::canonical (toPath (folder.getFullPathName()), error);
    const auto realFolder = error ? folder.getFullPathName().toStdString() : canonical.string();
    if (! walk.listedFolders.insert (realFolder).second)
        return;

    auto& paths = manager->presetPaths;
    std::vector<juce::File> files;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        if (paths.size() >= maxListed)
            break;

        const auto file = entry.getFile();

        if (file.hasFileExtension (extension))
        {
            files.push_back (file);
        }
        else if (entry.isDirectory())
        {
            if (walk.subFolders >= maxListed)
                break;
            ++walk.subFolders;

            juce::PopupMenu subMenu;
            populateFrom (subMenu, file, walk);
            menu.addSubMenu (file.getFileNameWithoutExtension(), subMenu, true);
        }
    }

    // Upper-case comparison of full paths: the order the preset files had
    // where the presets were first made, the same on every system. Equal
    // entries keep their listing order.
    std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });

    for (const auto& file : files)
    {
        if (paths.size() >= maxListed)
            break;

        menu.addItem (nextItemId++, file.getFileNameWithoutExtension(), true, false);
        paths.add (file.getFullPathName());
    }
}

void PresetBox::loadSelectedPreset()
{
    const auto index = getSelectedItemIndex();
    if (index == -1)
        return;

    const auto path = manager->presetPaths[index];
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

    if (file != juce::File() && file.exists())
    {
        loadPresetFile (file);
        return;
    }

    // The file has gone since the list was made: ask for another. The chooser
    // runs a modal loop, and in it the host may close the window (deleting
    // this box) or even delete the plug-in (and the manager with it); after
    // it returns, only what still exists is touched. While it is open, state
    // changes do not mark the preset modified (a load is under way).
    const juce::Component::SafePointer<PresetBox> box (this);
    const juce::WeakReference<ProcessorPresetManager> owner (manager);
    const auto wasLoading = std::exchange (isLoadingPreset, true);

    const auto chosen = manager->chooseFileToOpen != nullptr ? manager->chooseFileToOpen (manager->presetDirectory)
                                                             : juce::File();
    if (owner == nullptr)
        return;

    if (box == nullptr)
    {
        // The user chose a preset and the processor still runs: load it.
        owner->loadPresetFile (chosen);
        return;
    }

    isLoadingPreset = wasLoading;
    loadPresetFile (chosen);
}

bool PresetBox::loadPresetFile (const juce::File& file)
{
    const juce::ScopedValueSetter<bool> loading (isLoadingPreset, true);
    if (! manager->loadPresetFile (file))
        return false;

    bindStateValues();
    return true;
}

void PresetBox::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (isLoadingPreset)
        return;

    if (property == manager->currentPresetProperty || property == manager->presetModifiedProperty)
        return;

    auto& state = manager->apvts.state;
    if (! (bool) state.getProperty (manager->presetModifiedProperty))
        state.setProperty (manager->presetModifiedProperty, true, nullptr);
}

void PresetBox::valueTreeRedirected (juce::ValueTree&)
{
    // The state was replaced (a load, or a restore by the host): the Values
    // follow it, so that refresh and the Delete button work on the live state.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        bindStateValues();
        return;
    }

    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<PresetBox> (this)]
    {
        if (safeThis != nullptr)
            safeThis->bindStateValues();
    });
}
