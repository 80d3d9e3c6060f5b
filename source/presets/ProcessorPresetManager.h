#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "presets/StateBlockCheck.h"

#include <atomic>
#include <cstdint>
#include <functional>

// The processor's preset companion: the preset folder, the file extension,
// the two preset properties of the state tree and the list of preset files
// that the preset box fills. It writes preset files; a preset file holds
// exactly one host state block.
//
// The processor makes it as the last step of its constructor, which creates
// the preset folder when it is missing and writes the "Default" preset when
// its file is missing.
class ProcessorPresetManager
{
public:
    // Says whether the processor would take a block in (a host block or a
    // preset file) exactly as its setStateInformation would.
    using BlockCheck = std::function<bool (const void* data, size_t numBytes)>;

    // acceptsBlock: the processor's own check of a block; a save writes only
    // blocks it accepts. Without one, the state check's limits.
    ProcessorPresetManager (juce::AudioProcessor& processor,
                            juce::AudioProcessorValueTreeState& apvts,
                            const juce::File& presetDirectory,
                            BlockCheck acceptsBlock = StateBlockCheck::isSafeToRead);
    ~ProcessorPresetManager();

    struct SaveResult
    {
        enum class Outcome { saved, cancelled, failed };
        Outcome outcome = Outcome::cancelled;
        juce::File file; // the file written, or the one that could not be; none when cancelled
    };

    // Writes the processor's current state to path. An empty path asks for a
    // file first (chooseFileToSave); a cancelled choice changes nothing. The
    // preset takes the file's name; listenerToExclude is not told of the two
    // property changes. The block is checked as a load would check it, and
    // replaces the target in one step (PresetFiles::replaceWith), so other
    // instances saving or reading the same preset at the same time see one
    // whole state. A save that fails (nothing can be written there, the disk
    // is full, the name is too long, the block would be refused when loaded)
    // changes nothing: the preset name, the modified mark and any old file
    // stay as they were, and no listener is told anything. A missing preset
    // folder is created again first. The file saved becomes the current
    // preset's file (fileOfCurrentPreset).
    SaveResult savePreset (juce::ValueTree::Listener* listenerToExclude, juce::String path);

    // Reads a preset file and hands its bytes to the processor. When the
    // processor took it in, the file becomes the current preset's file. False
    // when nothing was read. Message thread.
    bool loadPresetFile (const juce::File& file);

    // The file the current state came from: the preset file this instance
    // last loaded or saved, as long as no other state has been restored since
    // and the state still carries that file's name. None when that is not
    // known (a host restored a state, or the preset was deleted or renamed).
    // Message thread.
    juce::File fileOfCurrentPreset() const;

    // The processor calls both around every restore that it accepts (a host's
    // block or a preset file), on whatever thread the restore runs. Real-time
    // safe: they only count.
    void stateRestoreBegins() noexcept { ++restoreCount; }
    void stateRestoreEnds() noexcept { ++restoreCount; }

    // Tells the user that saving to file failed (showMessage). Only the
    // user's own Save calls it: the "Default" preset written at construction,
    // which may happen while a host scans, never shows anything.
    void reportSaveFailure (const juce::File& file) const;

    // The first half of a save with no path: asks chooseFileToSave for the
    // file, offering "New Preset" in the preset folder (numbered when that is
    // taken) and making the folder again first if it was removed. None when
    // cancelled. The chooser may run a modal loop in which the window, or the
    // whole plug-in with this manager, goes away: a caller that holds either
    // checks it still exists before going on (the manager is weakly
    // referenceable), and this function touches nothing once the chooser has
    // returned.
    juce::File chooseNewPresetFile();

    // Reads a preset file into block. Refuses anything that is not a regular
    // file or is larger than maxPresetFileSize (PresetFiles::readRegularFile).
    static bool readPresetFile (const juce::File& file, juce::MemoryBlock& block);

    // A preset file is a state block: the same cap as for a host's block.
    static constexpr juce::int64 maxPresetFileSize = (juce::int64) StateBlockCheck::maxBlockSize;

    juce::AudioProcessor& processor;
    juce::AudioProcessorValueTreeState& apvts;
    const juce::Identifier presetModifiedProperty { "Preset_Has_Been_Modified" };
    const juce::Identifier currentPresetProperty { "Current_Selected_Preset" };
    // Full paths of the listed preset files, in the preset box's item order
    // (entry i is the item with id i + 1). Filled by the box's refresh.
    juce::StringArray presetPaths;
    juce::File presetDirectory;
    const juce::String extension { ".rcp" };
    const BlockCheck acceptsBlock;

    // The two file choosers. By default the framework's native modal dialogs;
    // tests put their own answer here. An empty juce::File means cancelled.
    std::function<juce::File (const juce::File& initial)> chooseFileToSave;
    std::function<juce::File (const juce::File& initial)> chooseFileToOpen;

    // Shows a short message (a failed save, a Delete that cannot tell which
    // preset to remove). By default the framework's asynchronous, non-modal
    // alert window; tests put their own here.
    std::function<void (const juce::String& title, const juce::String& message)> showMessage;

private:
    void makeRemovedFolderAgain();
    void rememberFileOfCurrentPreset (const juce::File& file, std::uint32_t restoreCountThen);

    // Goes up by one as a restore begins and again as it ends: odd while one
    // runs. A state that a restore brings in is never seen with the count
    // that was read before it.
    std::atomic<std::uint32_t> restoreCount { 0 };
    // Message thread only: the file last loaded or saved, and the count at
    // the time. It names the current preset while the count is unchanged.
    juce::File currentPresetFile;
    std::uint32_t currentPresetFileRestoreCount = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProcessorPresetManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorPresetManager)
};
