#pragma once

#include "ProcessorPresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The preset bar's combo box. Lists the preset folder's files (sub-folders
// as sub-menus), loads the chosen one into the processor, shows the current
// preset name with a "*" when the state was changed since it was loaded or
// saved, and keeps that mark up to date by listening to the state tree.
class PresetBox : public juce::ComboBox,
                  public juce::ValueTree::Listener
{
public:
    explicit PresetBox (ProcessorPresetManager& manager);
    ~PresetBox() override;

    // Rebuilds the list and shows the current name (and "*" when modified).
    // Unmodified, the item selected is the file the current preset came from
    // (ProcessorPresetManager::fileOfCurrentPreset), or none when that file
    // is not listed. When that file is not known, the one listed file of the
    // current name is selected; with several, none is: the box does not
    // guess which of them the state came from.
    void refresh();

    // Rebuilds the list and selects the item that lists file (the one just
    // saved), not the first item that merely carries the same name. When no
    // item lists it (it lies outside the preset folder) or the state is
    // modified, nothing is selected and the box shows the current name.
    void refreshSelecting (const juce::File& file);

    // How many listed files carry name (file name without extension).
    int numberOfItemsNamed (const juce::String& name) const;

    // Fills menu from folder: its sub-folders as sub-menus, in listing order,
    // then its preset files sorted by full path without regard to case. Each
    // real folder is listed once, however many links lead to it.
    void populate (juce::PopupMenu& menu, juce::File folder);

    // One refresh lists at most this many presets and walks at most this many
    // sub-folders, and stops walking there: more than a menu can usefully
    // show, and a bound on the time a refresh takes.
    static constexpr int maxListed = 2000;

    // Binds the two Values to the parameter tree's current state.
    void bindStateValues();

    // The load path behind the box's selection: reads file (refusing what is
    // not a regular file of a sane size), hands its bytes to the processor
    // (ProcessorPresetManager::loadPresetFile), then rebinds the Values.
    // False when nothing was read.
    bool loadPresetFile (const juce::File& file);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    ProcessorPresetManager* manager;
    bool isLoadingPreset = false;
    int nextItemId = 1;
    juce::File presetDirectory;
    juce::String extension;
    juce::Value presetModifiedValue, currentPresetNameValue;

private:
    void loadSelectedPreset();
    struct Walk;
    void populateFrom (juce::PopupMenu& menu, const juce::File& folder, Walk& walk);
    void relist (const juce::String& text);
    int indexOfFile (const juce::File& file) const;
    int indexOfCurrentPreset (const juce::String& name) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBox)
};
