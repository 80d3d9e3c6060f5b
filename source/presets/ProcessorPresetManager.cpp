#include "ProcessorPresetManager.h"

#include <filesystem>
#include <system_error>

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

std::filesystem::path toPath (const juce::File& file)
{
    return std::filesystem::u8path (file.getFullPathName().toStdString());
}
} // namespace

ProcessorPresetManager::ProcessorPresetManager (juce::AudioProcessor& processorToUse,
                                                juce::AudioProcessorValueTreeState& apvtsToUse,
                                                const juce::File& presetDirectoryToUse)
    : processor (processorToUse),
      apvts (apvtsToUse),
      presetDirectory (presetDirectoryToUse)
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

    showSaveFailure = [] (const juce::String& title, const juce::String& message)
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

juce::File ProcessorPresetManager::chooseNewPresetFile()
{
    if (presetDirectory.getFullPathName().isNotEmpty() && ! presetDirectory.isDirectory())
        presetDirectory.createDirectory();

    if (chooseFileToSave == nullptr)
        return {};

    // Nothing of this object is used after the call: it may be gone by then.
    return chooseFileToSave (presetDirectory.getNonexistentChildFile ("New Preset", extension, true));
}

ProcessorPresetManager::SaveResult ProcessorPresetManager::savePreset (juce::ValueTree::Listener* listenerToExclude,
                                                                       juce::String path)
{
    using Outcome = SaveResult::Outcome;

    // A preset folder removed while the plug-in ran is made again, as on the
    // first start, so that a save into it (and the chooser) finds it.
    if (presetDirectory.getFullPathName().isNotEmpty() && ! presetDirectory.isDirectory())
        presetDirectory.createDirectory();

    if (path.isEmpty())
    {
        const auto chosen = chooseNewPresetFile();
        if (chosen == juce::File())
            return { Outcome::cancelled, {} };
        path = chosen.getFullPathName();
    }

    // Only full paths name a file; anything else is a path nothing can be written to.
    if (! juce::File::isAbsolutePath (path))
        return { Outcome::failed, {} };

    const juce::File target (path);

    // Parameter moves that the parameter tree has not copied into its state
    // yet are copied now, before the mark is cleared: copying them tells the
    // tree's listeners (the preset box marks the preset modified), and the
    // saved preset is not modified.
    apvts.copyState();

    // The block written carries the new name and no mark; when nothing is
    // written, the state goes back to naming what it named before.
    auto& state = apvts.state;
    const bool hadName = state.hasProperty (currentPresetProperty);
    const bool hadMark = state.hasProperty (presetModifiedProperty);
    const auto nameBefore = state.getProperty (currentPresetProperty);
    const auto markBefore = state.getProperty (presetModifiedProperty);

    state.setPropertyExcludingListener (listenerToExclude, currentPresetProperty,
                                        target.getFileNameWithoutExtension(), nullptr);
    state.setPropertyExcludingListener (listenerToExclude, presetModifiedProperty, false, nullptr);

    juce::MemoryBlock block;
    processor.getStateInformation (block);

    if (block.getSize() > 0 && ! target.isDirectory() && writeWholeFile (target, block))
        return { Outcome::saved, target };

    const auto restore = [&] (const juce::Identifier& property, bool had, const juce::var& before)
    {
        if (had)
            state.setPropertyExcludingListener (listenerToExclude, property, before, nullptr);
        else
            state.removeProperty (property, nullptr);
    };
    restore (currentPresetProperty, hadName, nameBefore);
    restore (presetModifiedProperty, hadMark, markBefore);

    return { Outcome::failed, target };
}

void ProcessorPresetManager::reportSaveFailure (const juce::File& file) const
{
    if (showSaveFailure != nullptr)
    {
        const auto what = file == juce::File() ? juce::String ("the preset file") : file.getFullPathName();
        showSaveFailure ("Preset not saved", "Could not write " + what + "; any preset already there is unchanged.");
    }
}

bool ProcessorPresetManager::writeWholeFile (const juce::File& target, const juce::MemoryBlock& block)
{
    // Written beside the target (same file system, so the final rename cannot
    // turn into a copy), under a short hidden name that fits wherever the
    // target's name fits and that the preset box does not list. The temporary
    // file is removed on every way out.
    const auto partFile = target.getParentDirectory().getNonexistentChildFile (".vk7r-save", ".part", false);
    const juce::TemporaryFile temporary (target, partFile);

    {
        juce::FileOutputStream stream (partFile, 16384);
        if (! stream.openedOk())
            return false;

        if (! stream.write (block.getData(), block.getSize()))
            return false;

        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }

    if (partFile.getSize() != (juce::int64) block.getSize())
        return false;

    // A plain rename replaces the old file in one step; there is no moment
    // at which neither the old nor the new preset exists.
    std::error_code error;
    std::filesystem::rename (toPath (partFile), toPath (target), error);
    return ! error;
}

bool ProcessorPresetManager::readPresetFile (const juce::File& file, juce::MemoryBlock& block)
{
    if (! juce::File::isAbsolutePath (file.getFullPathName()))
        return false;

    const auto path = toPath (file);
    std::error_code error;
    if (! std::filesystem::is_regular_file (path, error) || error)
        return false;

    const auto size = std::filesystem::file_size (path, error);
    if (error || size > (std::uintmax_t) maxPresetFileSize)
        return false;

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return false;

    // The file may have grown since it was looked at: read one byte past the
    // cap at most, and refuse it if that byte arrives.
    juce::MemoryBlock contents;
    stream.readIntoMemoryBlock (contents, (ssize_t) maxPresetFileSize + 1);
    if ((juce::int64) contents.getSize() > maxPresetFileSize)
        return false;

    block = std::move (contents);
    return true;
}
