#include "ProcessorPresetManager.h"

#include "PresetFiles.h"

namespace
{
juce::File showChooser (const juce::String& title, const juce::File& initial, const juce::String& pattern, int flags)
{
   #if JUCE_MODAL_LOOPS_PERMITTED
    juce::FileChooser chooser (title, initial, pattern, true);
    if (chooser.showDialog (flags, nullptr))
        return chooser.getResult();
   #else
    juce::ignoreUnused (title, initial, pattern, flags);
   #endif
    return {};
}
} // namespace

ProcessorPresetManager::ProcessorPresetManager (juce::AudioProcessor& processorToUse,
                                                juce::AudioProcessorValueTreeState& apvtsToUse,
                                                const juce::File& presetDirectoryToUse,
                                                BlockCheck acceptsBlockToUse)
    : processor (processorToUse),
      apvts (apvtsToUse),
      presetDirectory (presetDirectoryToUse),
      acceptsBlock (acceptsBlockToUse != nullptr ? std::move (acceptsBlockToUse) : StateBlockCheck::isSafeToRead)
{
    chooseFileToSave = [this] (const juce::File& initial)
    {
        using Flags = juce::FileBrowserComponent::FileChooserFlags;
        return showChooser ("Choose output file location...", initial, "*" + extension,
                            Flags::saveMode | Flags::canSelectFiles | Flags::warnAboutOverwriting);
    };

    chooseFileToOpen = [this] (const juce::File& initial)
    {
        using Flags = juce::FileBrowserComponent::FileChooserFlags;
        return showChooser ("Choose preset...", initial, "*" + extension,
                            Flags::openMode | Flags::canSelectFiles);
    };

    showMessage = [] (const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle (title)
                                          .withMessage (message)
                                          .withButton ("OK"),
                                      nullptr);
    };

    if (presetDirectory.getFullPathName().isEmpty() || ! presetDirectory.exists())
        presetDirectory.createDirectory();

    apvts.state.setProperty (currentPresetProperty, "Default", nullptr);
    apvts.state.setProperty (presetModifiedProperty, false, nullptr);

    const auto defaultPreset = presetDirectory.getChildFile ("Default" + extension);
    if (! defaultPreset.existsAsFile())
        savePreset (nullptr, defaultPreset.getFullPathName());
}

ProcessorPresetManager::~ProcessorPresetManager() = default;

void ProcessorPresetManager::makeRemovedFolderAgain()
{
    // A preset folder removed while the plug-in ran is made again, as on the
    // first start, so that a save into it (and the chooser) finds it.
    if (presetDirectory.getFullPathName().isNotEmpty() && ! presetDirectory.isDirectory())
        presetDirectory.createDirectory();
}

juce::File ProcessorPresetManager::chooseNewPresetFile()
{
    makeRemovedFolderAgain();

    if (chooseFileToSave == nullptr)
        return {};

    // Nothing of this object is used after the call: it may be gone by then.
    return chooseFileToSave (presetDirectory.getNonexistentChildFile ("New Preset", extension, true));
}

ProcessorPresetManager::SaveResult ProcessorPresetManager::savePreset (juce::ValueTree::Listener* listenerToExclude,
                                                                       juce::String path)
{
    using Outcome = SaveResult::Outcome;

    // Read first: a restore from here on means the file saved may no longer
    // be what the state came from.
    const auto restoreCountBefore = restoreCount.load();

    if (path.isEmpty())
    {
        const auto chosen = chooseNewPresetFile();
        if (chosen == juce::File())
            return { Outcome::cancelled, {} };
        path = chosen.getFullPathName();
    }
    else
    {
        makeRemovedFolderAgain();
    }

    // Only full paths name a file; anything else is a path nothing can be written to.
    if (! juce::File::isAbsolutePath (path))
        return { Outcome::failed, {} };

    const juce::File target (path);

    // Parameter moves that the parameter tree has not copied into its state
    // yet are copied now, before the mark is cleared: copying them tells the
    // tree's listeners (the preset box marks the preset modified), and the
    // saved preset is not modified.
    auto saved = apvts.copyState();

    // The block is the processor's state block (the copy of the parameter
    // tree's state that getStateInformation writes) as it will be once saved:
    // with the new name and no mark. It is made from the copy, and the live
    // state takes the name and the mark only once the file is written, so a
    // save that fails changes nothing and tells no listener anything.
    const auto name = target.getFileNameWithoutExtension();
    saved.setProperty (currentPresetProperty, name, nullptr);
    saved.setProperty (presetModifiedProperty, false, nullptr);

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream stream (block, false);
        saved.writeToStream (stream);
    }

    // A preset that this plug-in would refuse to load is not written: it would
    // look saved and be lost, and the state it names could not be restored.
    const auto written = block.getSize() > 0
                         && acceptsBlock (block.getData(), block.getSize())
                         && ! target.isDirectory()
                         && PresetFiles::replaceWith (target, block.getData(), block.getSize());
    if (! written)
        return { Outcome::failed, target };

    auto& state = apvts.state;
    state.setPropertyExcludingListener (listenerToExclude, currentPresetProperty, name, nullptr);
    state.setPropertyExcludingListener (listenerToExclude, presetModifiedProperty, false, nullptr);
    rememberFileOfCurrentPreset (target, restoreCountBefore);
    return { Outcome::saved, target };
}

bool ProcessorPresetManager::loadPresetFile (const juce::File& file)
{
    juce::MemoryBlock block;
    if (! readPresetFile (file, block))
        return false;

    const auto restoreCountBefore = restoreCount.load();
    processor.setStateInformation (block.getData(), (int) block.getSize());

    // The file is the current preset's only when this restore, and no other,
    // ran. A refused file changes nothing, not even which file that is.
    // Beside another restore the state may be that one's: then no file is
    // known, as the count no longer matches the one remembered earlier.
    if (const auto restoreCountAfter = restoreCount.load(); restoreCountAfter == restoreCountBefore + 2)
        rememberFileOfCurrentPreset (file, restoreCountAfter);

    return true;
}

void ProcessorPresetManager::rememberFileOfCurrentPreset (const juce::File& file, std::uint32_t restoreCountThen)
{
    // An odd count: a restore was under way, whose state may be the one seen.
    const auto known = (restoreCountThen & 1) == 0;
    currentPresetFile = known ? file : juce::File();
    currentPresetFileRestoreCount = restoreCountThen;
}

juce::File ProcessorPresetManager::fileOfCurrentPreset() const
{
    if (currentPresetFile == juce::File() || restoreCount.load() != currentPresetFileRestoreCount)
        return {};

    if (apvts.state.getProperty (currentPresetProperty).toString() != currentPresetFile.getFileNameWithoutExtension())
        return {};

    return currentPresetFile;
}

void ProcessorPresetManager::reportSaveFailure (const juce::File& file) const
{
    if (showMessage != nullptr)
    {
        const auto what = file == juce::File() ? juce::String ("the preset file") : file.getFullPathName();
        showMessage ("Preset not saved", "Could not write " + what + "; any preset already there is unchanged.");
    }
}

bool ProcessorPresetManager::readPresetFile (const juce::File& file, juce::MemoryBlock& block)
{
    return PresetFiles::readRegularFile (file, (size_t) maxPresetFileSize, block);
}
