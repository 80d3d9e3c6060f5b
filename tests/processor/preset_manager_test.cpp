// The preset manager: the preset folder, the "Default" preset and saving.
#include "preset_test_support.h"

#include "presets/PresetFiles.h"
#include "presets/StateBlockCheck.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using ManagerTest = PresetFixture;

// Starting with no preset folder, make() must create it and write Default.rcp holding one state
// block with the preset name "Default", the mark clear and every parameter at its default.
TEST_F (ManagerTest, FirstStartCreatesTheFolderAndWritesTheDefaultPreset)
{
    ASSERT_FALSE (folder().exists());
    make();

    EXPECT_TRUE (folder().isDirectory());
    bool exactlyOne = false;
    // treeIn sets exactlyOne only when the file parses as a tree and no bytes are left after it,
    // so trailing data or a second block fails the check.
    const auto tree = treeIn (folder().getChildFile ("Default.rcp"), &exactlyOne);
    ASSERT_TRUE (tree.isValid());
    EXPECT_TRUE (exactlyOne);
    EXPECT_EQ (tree.getType().toString(), "VK7R");
    EXPECT_EQ (tree.getProperty (StateProperties::currentSelectedPreset).toString(), "Default");
    EXPECT_FALSE ((bool) tree.getProperty (StateProperties::presetHasBeenModified));

    // The count of nine is fixed here while the loop looks children up by id, so a missing or
    // extra child fails one check or the other.
    ASSERT_EQ (tree.getNumChildren(), 9);
    for (const auto* id : ParameterIds::all)
    {
        const auto child = tree.getChildWithProperty ("id", id);
        ASSERT_TRUE (child.hasProperty ("value")) << id;
        const auto* parameter = processor->apvts->getParameter (id);
        // getDefaultValue is normalised to 0..1, so it is converted to the parameter's real range
        // before it is compared with the stored value; 1e-4 allows for float rounding.
        EXPECT_NEAR ((float) child.getProperty ("value"), parameter->convertFrom0to1 (parameter->getDefaultValue()), 1e-4f) << id;
    }

    EXPECT_EQ (currentName(), "Default");
    EXPECT_FALSE (modified());
    // The first count skips hidden files and the second does not, so a hidden temporary file left
    // beside the preset shows only in the second.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles) , 1);
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary file left";
}

// An existing Default.rcp, here a copy of a fixture whose name says it holds another type, must
// keep its bytes and its modification time, and its contents must not reach the processor.
TEST_F (ManagerTest, ExistingDefaultPresetIsNeitherReadNorRewritten)
{
    ASSERT_TRUE (folder().createDirectory());
    const auto defaultPreset = folder().getChildFile ("Default.rcp");
    ASSERT_TRUE (defaultPreset.replaceWithData (bytesOf (fixture ("other_type.rcp")).getData(),
                                                bytesOf (fixture ("other_type.rcp")).getSize()));
    const auto before = bytesOf (defaultPreset);
    // A fixed past time: a rewrite, even with the same bytes, would move the time forward and fail
    // the check after make().
    const auto time = juce::Time (2001, 1, 1, 0, 0);
    ASSERT_TRUE (defaultPreset.setLastModificationTime (time));

    make();
    EXPECT_EQ (bytesOf (defaultPreset), before);
    EXPECT_EQ (defaultPreset.getLastModificationTime(), time);
    EXPECT_EQ (raw ("hpKnob"), 20.0f) << "the file was not loaded";
    // The state keeps the type "VK7R" although the file at the Default path holds a different one.
    EXPECT_EQ (state().getType().toString(), "VK7R");
    EXPECT_EQ (currentName(), "Default");
    EXPECT_FALSE (modified());
}

// A directory at Default.rcp's path is neither removed nor replaced, and nothing is written beside
// it: the folder still holds one entry.
TEST_F (ManagerTest, FolderNamedLikeTheDefaultPresetIsLeftAlone)
{
    const auto inTheWay = folder().getChildFile ("Default.rcp");
    ASSERT_TRUE (inTheWay.getChildFile ("inside.txt").create());

    make();
    EXPECT_TRUE (inTheWay.isDirectory());
    EXPECT_TRUE (inTheWay.getChildFile ("inside.txt").existsAsFile());
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (currentName(), "Default");
}

TEST_F (ManagerTest, SaveChooserOffersTheFirstFreeNewPresetName)
{
    // Each case lists the files already in the folder and the name the chooser must offer: the
    // plain name when it is free, otherwise the first numbered name from (2) up.
    const struct { std::vector<const char*> present; const char* offered; } cases[] = {
        { {}, "New Preset.rcp" },
        { { "New Preset.rcp" }, "New Preset(2).rcp" },
        { { "New Preset.rcp", "New Preset(2).rcp" }, "New Preset(3).rcp" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offered);
        // A fresh processor for each case; the folder is then emptied and refilled, so the
        // Default.rcp that make() writes is not among the present files.
        make();
        folder().deleteRecursively();
        folder().createDirectory();
        for (const auto* name : c.present)
            ASSERT_TRUE (folder().getChildFile (name).create());

        // An empty answer cancels the save; only the initial file the chooser was offered is
        // checked.
        answerSave ({});
        manager().savePreset (nullptr, {});
        EXPECT_EQ (offered, folder().getChildFile (c.offered));
    }
}

TEST_F (ManagerTest, PresetIsNamedAfterTheChosenFile)
{
    // The preset name is the file name without its last extension: "Two.Dots.rcp" gives
    // "Two.Dots", a name with no dot stays whole, and a file outside the preset folder is named
    // the same way.
    const struct { const char* relativePath; const char* name; } cases[] = {
        { "appdata/Kelvrando/Presets/VK7R/Warm Tape.rcp", "Warm Tape" },
        { "appdata/Kelvrando/Presets/VK7R/Two.Dots.rcp", "Two.Dots" },
        { "appdata/Kelvrando/Presets/VK7R/NoDot", "NoDot" },
        { "elsewhere/Outside.rcp", "Outside" },
    };

    make();
    scratch.getChildFile ("elsewhere").createDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.relativePath);
        const auto target = scratch.getChildFile (c.relativePath);
        // The mark is set before each save, so the checks after it show that the save cleared it
        // in the state and in the file.
        state().setProperty (StateProperties::presetHasBeenModified, true, nullptr);
        answerSave (target);
        manager().savePreset (nullptr, {});

        EXPECT_EQ (currentName(), c.name);
        EXPECT_FALSE (modified());
        const auto tree = treeIn (target);
        EXPECT_EQ (tree.getProperty (StateProperties::currentSelectedPreset).toString(), c.name);
        EXPECT_FALSE ((bool) tree.getProperty (StateProperties::presetHasBeenModified));
    }
}

TEST_F (ManagerTest, CancelledSaveChangesNothing)
{
    make();
    state().setProperty (StateProperties::currentSelectedPreset, "Mine", nullptr);
    state().setProperty (StateProperties::presetHasBeenModified, true, nullptr);
    // A recursive listing taken before the save lets the comparison after it catch any file,
    // temporary or not, that the cancelled save left.
    const auto before = folder().findChildFiles (juce::File::findFilesAndDirectories, true);

    answerSave ({});
    // An empty path sends the save to the chooser, and its empty answer must end in the cancelled
    // outcome after exactly one chooser call.
    EXPECT_EQ (manager().savePreset (nullptr, {}).outcome, ProcessorPresetManager::SaveResult::Outcome::cancelled);
    EXPECT_EQ (chooserCalls, 1);
    EXPECT_EQ (currentName(), "Mine");
    EXPECT_TRUE (modified());
    EXPECT_EQ (folder().findChildFiles (juce::File::findFilesAndDirectories, true), before);
}

TEST_F (ManagerTest, OverwriteLeavesExactlyOneBlock)
{
    make();
    const auto target = folder().getChildFile ("Crunch.rcp");
    // An older, longer file: two blocks and trailing bytes.
    juce::MemoryOutputStream old;
    // Two whole blocks followed by 4096 filler bytes: a save that wrote over the file without
    // shortening it would leave the second block or the filler after the new one, and exactlyOne
    // would be false.
    state().writeToStream (old);
    state().writeToStream (old);
    old.writeRepeatedByte (0x55, 4096);
    ASSERT_TRUE (target.replaceWithData (old.getData(), old.getDataSize()));

    set ("driveKnob", 3.0f);
    // A non-empty path skips the chooser; the name saved in the file comes from the file name,
    // "Crunch".
    manager().savePreset (nullptr, target.getFullPathName());

    bool exactlyOne = false;
    const auto tree = treeIn (target, &exactlyOne);
    EXPECT_TRUE (exactlyOne);
    EXPECT_NEAR ((float) tree.getChildWithProperty ("id", "driveKnob").getProperty ("value"), 3.0f, 1e-4f);
    EXPECT_EQ (tree.getProperty (StateProperties::currentSelectedPreset).toString(), "Crunch");
}

// A save that cannot be completed reports the failure, and leaves what was
// there exactly as it was: the old file byte for byte, the preset name and the
// mark, and no temporary file.
TEST_F (ManagerTest, FailedSaveChangesNothingAndReportsTheFailure)
{
    using Outcome = ProcessorPresetManager::SaveResult::Outcome;

    // Writes beyond 8 bytes fail, as on a full disk.
    struct FullDisk
    {
        // Lowers the soft file-size limit to 8 bytes so that writes beyond it fail. SIGXFSZ is
        // ignored first, because exceeding RLIMIT_FSIZE raises that signal, whose default action
        // ends the process; with it ignored, the write returns an error instead.
        FullDisk()
        {
            oldHandler = std::signal (SIGXFSZ, SIG_IGN);
            rlimit small {};
            ok = getrlimit (RLIMIT_FSIZE, &oldLimit) == 0;
            // Copying oldLimit keeps the hard limit, so only the soft limit changes and the
            // destructor can restore it.
            small = oldLimit;
            small.rlim_cur = 8;
            ok = ok && setrlimit (RLIMIT_FSIZE, &small) == 0;
        }
        // The limit is restored before the handler, so the signal stays ignored for as long as the
        // small limit is in force.
        ~FullDisk()
        {
            setrlimit (RLIMIT_FSIZE, &oldLimit);
            std::signal (SIGXFSZ, oldHandler);
        }
        rlimit oldLimit {};
        void (*oldHandler) (int) = nullptr;
        bool ok = false;
    };

    // Each case makes the save fail in its own way: the size limit with and without an old file, a
    // directory at the path, a missing parent folder, and a file name of 256 bytes, one more than
    // LongestNamesSave shows saving.
    const struct { const char* what; const char* oldContents; bool fullDisk; } cases[] = {
        { "full disk over an old preset", "the old preset, byte for byte", true },
        { "full disk, new file", nullptr, true },
        { "folder at the path", nullptr, false },
        { "folder missing", nullptr, false },
        { "name of 256 bytes", nullptr, false },
    };

    make();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String what (c.what);
        // Keep.rcp is the default target; the branches below either replace it or put a directory
        // at its path.
        auto target = folder().getChildFile ("Keep.rcp");
        if (what == "folder at the path")
            ASSERT_TRUE (target.createDirectory());
        if (what == "folder missing")
            target = scratch.getChildFile ("missing/Lost.rcp");
        if (what == "name of 256 bytes")
            target = folder().getChildFile (juce::String::repeatedString ("n", 252) + ".rcp");
        if (c.oldContents != nullptr)
            ASSERT_TRUE (target.replaceWithText (c.oldContents));
        // Taken before the save and compared only when old contents were written; for an absent
        // file it is empty.
        const auto bytesBefore = bytesOf (target);

        const auto filesBefore = folder().findChildFiles (juce::File::findFilesAndDirectories, true);
        // The state is given a new drive value, a name and the mark, so the checks after the save
        // show whether the failed save renamed it, cleared the mark or wrote it anywhere.
        set ("driveKnob", 3.0f);
        state().setProperty (StateProperties::currentSelectedPreset, "Mine", nullptr);
        state().setProperty (StateProperties::presetHasBeenModified, true, nullptr);

        ProcessorPresetManager::SaveResult result;
        {
            // The lowered limit lives in a scope that ends right after the save, so the checks and
            // the cleanup below can write files normally again.
            std::optional<FullDisk> full;
            if (c.fullDisk)
            {
                full.emplace();
                // Without the lowered limit this case would not test a full disk, so the test
                // stops.
                ASSERT_TRUE (full->ok);
            }
            result = manager().savePreset (nullptr, target.getFullPathName());
        }

        EXPECT_EQ (result.outcome, Outcome::failed);
        // The result names the target even when the path is a directory or its parent is missing.
        EXPECT_EQ (result.file, target);
        EXPECT_EQ (currentName(), "Mine");
        EXPECT_TRUE (modified());
        EXPECT_EQ (folder().findChildFiles (juce::File::findFilesAndDirectories, true), filesBefore)
            << "nothing written, no temporary file left";
        if (c.oldContents != nullptr)
            EXPECT_EQ (bytesOf (target), bytesBefore);
        if (what == "folder at the path")
            EXPECT_TRUE (target.isDirectory());
        if (what == "folder missing")
            EXPECT_FALSE (target.getParentDirectory().exists());

        // Removes whatever is at the target, directory or file, so the next case starts with
        // Keep.rcp absent.
        target.deleteRecursively();
    }
}

// Any name the file system takes saves, however long: the temporary file's
// name fits wherever the preset's does.
TEST_F (ManagerTest, LongestNamesSave)
{
    using Outcome = ProcessorPresetManager::SaveResult::Outcome;
    const juce::String twoBytes (juce::CharPointer_UTF8 ("\xc3\xa9")); // one character, two bytes

    // The lengths lie around and at the 255-byte limit; the last name reaches it with two-byte
    // characters, so its character count is well below its byte count.
    const juce::String names[] = {
        juce::String::repeatedString ("a", 245),       // 249 bytes with ".rcp"
        juce::String::repeatedString ("b", 246),       // 250
        juce::String::repeatedString ("c", 251),       // 255, the most a name may have
        juce::String::repeatedString (twoBytes, 125) + "d", // 255 bytes in 126 characters
    };

    make();
    for (const auto& name : names)
    {
        // The trace shows the file name's length in UTF-8 bytes, the unit in which the limit is
        // counted.
        SCOPED_TRACE (juce::String (name.getNumBytesAsUTF8() + 4) + " bytes");
        const auto target = folder().getChildFile (name + ".rcp");
        // Confirms the file name really has the intended byte count before the save result is
        // trusted.
        ASSERT_EQ (target.getFileName().getNumBytesAsUTF8(), (size_t) name.getNumBytesAsUTF8() + 4);
        state().setProperty (StateProperties::presetHasBeenModified, true, nullptr);

        const auto result = manager().savePreset (nullptr, target.getFullPathName());

        EXPECT_EQ (result.outcome, Outcome::saved);
        EXPECT_EQ (currentName(), name);
        EXPECT_FALSE (modified());
        bool exactlyOne = false;
        EXPECT_EQ (treeIn (target, &exactlyOne).getProperty (StateProperties::currentSelectedPreset).toString(), name);
        EXPECT_TRUE (exactlyOne);
        // Two entries, Default.rcp and this preset; a temporary file left behind, hidden or not,
        // would make three.
        EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "no temporary file left";
        // Deleted so that each case starts from Default.rcp alone.
        target.deleteFile();
    }
}

// The preset folder removed while the plug-in runs: a save into it, through
// the chooser too, makes it again.
TEST_F (ManagerTest, SaveIntoARemovedPresetFolderMakesItAgain)
{
    using Outcome = ProcessorPresetManager::SaveResult::Outcome;
    make();

    // One round saves to an explicit path, the other sends an empty path to the chooser; the
    // folder is removed before each round.
    for (const bool throughChooser : { false, true })
    {
        SCOPED_TRACE (throughChooser ? "chooser" : "path");
        ASSERT_TRUE (folder().deleteRecursively());
        const auto target = folder().getChildFile ("Back.rcp");
        set ("driveKnob", 2.0f);

        // The chooser's answer is set in both rounds but is used only when the path is empty.
        answerSave (target);
        const auto result = manager().savePreset (nullptr, throughChooser ? juce::String() : target.getFullPathName());

        EXPECT_EQ (result.outcome, Outcome::saved);
        EXPECT_TRUE (folder().isDirectory());
        EXPECT_NEAR ((float) treeIn (target).getChildWithProperty ("id", "driveKnob").getProperty ("value"), 2.0f, 1e-4f);
        EXPECT_EQ (currentName(), "Back");
        // Only the chooser round sets offered, so only that round checks where the chooser was
        // pointed.
        if (throughChooser)
            EXPECT_TRUE (offered.getParentDirectory().isDirectory()) << "the chooser opens in the folder";
    }
}

// The listener to exclude hears nothing of a save, whether it succeeds or
// fails, and whether or not the state had a name and a mark before.
TEST_F (ManagerTest, ExcludedListenerIsNotToldOfTheSave)
{
    using Outcome = ProcessorPresetManager::SaveResult::Outcome;
    // Records the id of every property changed on a tree it listens to; other kinds of change are
    // not counted.
    struct Counter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { changed.add (id.toString()); }
        juce::StringArray changed;
    };

    const struct { const char* what; bool withNameAndMark; bool fails; } cases[] = {
        { "saved", true, false },
        { "saved, no name or mark before", false, false },
        { "failed", true, true },
        { "failed, no name or mark before", false, true },
    };

    make();
    // Messages already queued after make() are handled before any listener is added, so they are
    // not counted against the save.
    pumpMessages();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // With both properties removed, the save adds them instead of changing them, and the
        // excluded listener must still hear nothing.
        if (! c.withNameAndMark)
        {
            state().removeProperty (StateProperties::currentSelectedPreset, nullptr);
            state().removeProperty (StateProperties::presetHasBeenModified, nullptr);
        }
        // The whole tree as XML, so a failed save is shown to change nothing at all, not only the
        // two properties.
        const auto before = state().toXmlString();
        // A parent folder that does not exist makes the save fail.
        const auto target = c.fails ? scratch.getChildFile ("missing/Quiet.rcp") : folder().getChildFile ("Quiet.rcp");

        Counter excluded, other;
        // Both listeners are on the same tree, but only excluded is passed to the save, so other
        // shows what a listener that is not excluded hears.
        state().addListener (&excluded);
        state().addListener (&other);
        const auto result = manager().savePreset (&excluded, target.getFullPathName());
        state().removeListener (&excluded);
        state().removeListener (&other);

        EXPECT_EQ (result.outcome, c.fails ? Outcome::failed : Outcome::saved);
        EXPECT_TRUE (excluded.changed.isEmpty()) << excluded.changed.joinIntoString (", ");
        if (c.fails)
        {
            EXPECT_EQ (state().toXmlString(), before);
            EXPECT_TRUE (other.changed.isEmpty()) << "a failed save changes nothing: " << other.changed.joinIntoString (", ");
        }
        else
        {
            // The name is checked by its string, as the listener records it; a successful save
            // must reach listeners that are not excluded.
            EXPECT_TRUE (other.changed.contains ("Current_Selected_Preset"));
        }
    }
}

// Two instances saving the same preset name again and again while a third
// party reads it: every read sees exactly one whole state that one of them
// wrote, every save succeeds, and no temporary file is left behind.
TEST_F (ManagerTest, ConcurrentSavesOfOneNameEachLeaveOneWholeState)
{
    using Outcome = ProcessorPresetManager::SaveResult::Outcome;
    constexpr int rounds = 300;

    make();
    auto& first = *processor;
    // A second processor built from the same locations, so both save into the same preset folder.
    TessovarAudioProcessor second (locations);
    // The two processors hold different drive values, 2 and 3, so every read can be matched to one
    // of the two writers.
    set ("driveKnob", 2.0f);
    auto* secondDrive = second.apvts->getParameter ("driveKnob");
    secondDrive->setValueNotifyingHost (secondDrive->convertTo0to1 (3.0f));

    const auto target = folder().getChildFile ("Race.rcp");
    std::atomic<int> failedSaves { 0 }, reads { 0 }, badReads { 0 };
    // The reader loops while this count is above zero; each saver lowers it once after its last
    // round.
    std::atomic<int> saversLeft { 2 };

    auto saveRounds = [&] (TessovarAudioProcessor& p)
    {
        for (int i = 0; i < rounds; ++i)
            if (p.presetManager->savePreset (nullptr, target.getFullPathName()).outcome != Outcome::saved)
                ++failedSaves;
        --saversLeft;
    };

    auto readUntilDone = [&]
    {
        while (saversLeft > 0)
        {
            juce::MemoryBlock block;
            // A failed read is skipped without being counted, since the file does not exist until
            // the first save finishes.
            if (! ProcessorPresetManager::readPresetFile (target, block))
                continue; // not written yet
            ++reads;
            juce::MemoryInputStream stream (block, false);
            const auto tree = juce::ValueTree::readFromStream (stream);
            const auto drive = (double) tree.getChildWithProperty ("id", "driveKnob").getProperty ("value");
            // A read is whole only when it parses, uses every byte and carries the name; a torn or
            // mixed file fails one of these tests.
            const auto whole = tree.isValid() && stream.isExhausted()
                               && tree.getProperty (StateProperties::currentSelectedPreset).toString() == "Race";
            // A whole tree whose drive is neither 2 nor 3 also counts as a bad read.
            if (! whole || (std::abs (drive - 2.0) > 1e-4 && std::abs (drive - 3.0) > 1e-4))
                ++badReads;
        }
    };

    // Both savers start before the reader, and the reader stops only after both have finished.
    std::thread savers[] = { std::thread (saveRounds, std::ref (first)), std::thread (saveRounds, std::ref (second)) };
    std::thread reader (readUntilDone);
    for (auto& t : savers)
        t.join();
    reader.join();

    EXPECT_EQ (failedSaves.load(), 0);
    // At least one read must have succeeded, or the race was never observed.
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (badReads.load(), 0) << "of " << reads.load() << " reads";
    bool exactlyOne = false;
    treeIn (target, &exactlyOne);
    EXPECT_TRUE (exactlyOne);
    // A non-recursive search for any file whose name begins with the temporary prefix.
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false, juce::String (PresetFiles::temporaryPrefix) + "*").size(), 0)
        << "temporary files left";
}

// A link planted where a temporary file might go is never followed, and
// another writer's temporary file is never touched.
TEST_F (ManagerTest, SaveNeitherFollowsNorRemovesWhatOthersLeftInTheFolder)
{
    using Outcome = ProcessorPresetManager::SaveResult::Outcome;
    make();
    const auto outside = scratch.getChildFile ("outside.rcp");
    // A file named like another writer's temporary file, whose text must be unchanged after the
    // save.
    const auto othersPart = folder().getChildFile (".vk7r-save(2).part");
    ASSERT_TRUE (othersPart.replaceWithText ("another writer's block, half written"));

    // Links named as the temporary file was and might be, pointing outside.
    juce::StringArray planted;
    for (const auto* name : { ".vk7r-save.part", ".vk7r-save(3).part" })
    {
        const auto link = folder().getChildFile (name);
        // symlink accepts a target that does not exist yet, so writing through either link would
        // create outside.rcp, which the check below looks for.
        ASSERT_EQ (symlink (outside.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        planted.add (link.getFullPathName());
    }

    const auto target = folder().getChildFile ("Linked.rcp");
    EXPECT_EQ (manager().savePreset (nullptr, target.getFullPathName()).outcome, Outcome::saved);

    EXPECT_FALSE (outside.exists()) << "a block was written through a link, outside the folder";
    EXPECT_EQ (othersPart.loadFileAsString(), "another writer's block, half written");
    // Each planted link must still be a link: neither removed nor replaced by a file.
    for (const auto& path : planted)
        EXPECT_TRUE (juce::File (path).isSymbolicLink()) << path;
    bool exactlyOne = false;
    EXPECT_EQ (treeIn (target, &exactlyOne).getProperty (StateProperties::currentSelectedPreset).toString(), "Linked");
    EXPECT_TRUE (exactlyOne);
}

// A state that a restore takes in is saved only as a preset that a restore
// takes in again. A state that a save would push over the state limits (here
// by the preset name it adds) is not saved: the save fails as any other, and
// the state and the host's next block stay as they were.
TEST_F (ManagerTest, SavesWriteOnlyPresetsThatLoad)
{
    using Outcome = ProcessorPresetManager::SaveResult::Outcome;
    using namespace StateBlockCheck;

    // Returns the bytes a tree writes, which is the form of a state block; used to build the cases
    // and to measure their sizes.
    const auto writeTree = [] (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream stream;
        tree.writeToStream (stream);
        return stream.getMemoryBlock();
    };
    // The root and every property, child and value in it, as the check counts them.
    const std::function<int (const juce::ValueTree&)> nodesIn = [&] (const juce::ValueTree& tree)
    {
        // One for the tree itself, plus one for each property, plus each child's own count,
        // reached recursively.
        auto nodes = 1 + tree.getNumProperties();
        for (const auto& child : tree)
            nodes += nodesIn (child);
        return nodes;
    };

    make();
    const auto real = state().createCopy();

    // Without the preset name, the real state has five distinct names (its
    // type, the mark, "PARAM", "id" and "value").
    auto allNames = real.createCopy();
    // The name is removed so that the save, which adds it back, is what pushes the count over the
    // limit.
    allNames.removeProperty (StateProperties::currentSelectedPreset, nullptr);
    // Adds names until, together with the five already present, the tree holds exactly
    // maxDistinctNames.
    for (int i = 0; i < maxDistinctNames - 5; ++i)
        allNames.setProperty ("p" + juce::String (i), 1, nullptr);

    auto allNodes = real.createCopy();
    allNodes.removeProperty (StateProperties::currentSelectedPreset, nullptr);
    // Appends children named "X" and fills each with properties until the node count reaches
    // maxNodes. The names q0 and up are shared by every child, so the distinct names are the five,
    // "X" and these: one fewer than the limit.
    for (int i = 0; nodesIn (allNodes) < maxNodes; ++i)
    {
        juce::ValueTree extra ("X");
        allNodes.appendChild (extra, nullptr);
        for (int k = 0; k < maxDistinctNames - 6 && nodesIn (allNodes) < maxNodes; ++k)
            extra.setProperty ("q" + juce::String (k), 1, nullptr);
    }

    // A real state padded to exactly the largest block.
    auto padded = real.createCopy();
    // Grows the pad string by the bytes still missing until the written tree is exactly
    // maxBlockSize; for example, a tree that writes 40 bytes short gets 40 more x's on the next
    // round. A step can miss when the string's length field grows, so the loop measures again.
    for (size_t padding = 0;;)
    {
        padded.setProperty ("pad", juce::String::repeatedString ("x", (int) padding), nullptr);
        const auto size = writeTree (padded).getSize();
        if (size == maxBlockSize)
            break;
        padding += maxBlockSize - size;
    }

    const struct { const char* what; juce::MemoryBlock block; } cases[] = {
        { "no name, distinct names at the limit", writeTree (allNames) },
        { "no name, nodes at the limit", writeTree (allNodes) },
        { "a real state padded to the largest block", writeTree (padded) },
    };

    const auto longName = juce::String::repeatedString ("n", 200);
    // A 200-character name, so that the name the save adds is large enough to push each state over
    // its limit.
    const auto target = folder().getChildFile (longName + ".rcp");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case must itself be within the limits and pass the block check, so any failure
        // comes from what the save adds.
        ASSERT_EQ (nodesIn (juce::ValueTree::readFromData (c.block.getData(), c.block.getSize())) <= maxNodes, true);
        ASSERT_TRUE (isSafeToRead (c.block.getData(), c.block.getSize()));
        ASSERT_TRUE (target.replaceWithText ("the old preset"));

        // A fresh processor for each case, with hpKnob set to 900 so that a different value after
        // the restore shows the block was taken in.
        make();
        set ("hpKnob", 900.0f);
        processor->setStateInformation (c.block.getData(), (int) c.block.getSize());
        pumpMessages();
        const auto taken = raw ("hpKnob") != 900.0f;
        const auto stateBefore = state().toXmlString();

        const auto result = manager().savePreset (nullptr, target.getFullPathName());

        juce::MemoryBlock hostBlock;
        // The block the host would receive next must still be accepted, whether or not the save
        // succeeded.
        processor->getStateInformation (hostBlock);
        EXPECT_TRUE (processor->readStateBlock (hostBlock.getData(), hostBlock.getSize()).isValid())
            << "the host's next block is refused: a reopened project would lose the sound";

        if (result.outcome == Outcome::saved)
        {
            const auto written = bytesOf (target);
            EXPECT_TRUE (processor->readStateBlock (written.getData(), written.getSize()).isValid())
                << "reported saved, but the preset (" << written.getSize() << " bytes) is refused on load";
            // A saved preset holds the same bytes as the host's block.
            EXPECT_EQ (written, hostBlock);
        }
        else
        {
            // A save may fail only for a block the restore actually took in.
            EXPECT_TRUE (taken) << "only a state near the limits fails to save";
            EXPECT_EQ (result.outcome, Outcome::failed);
            EXPECT_EQ (state().toXmlString(), stateBefore);
            EXPECT_EQ (target.loadFileAsString(), "the old preset");
        }
    }
}

// A save right after a knob move must store the new value and leave the mark clear, with a
// PresetBox built on the manager passed as the listener to exclude.
TEST_F (ManagerTest, PresetSavedRightAfterAKnobMoveHoldsItAndIsNotModified)
{
    make();
    PresetBox box (manager());
    // Messages queued while the box was built are handled before the move; the save then follows
    // the move without any messages being run.
    pumpMessages();
    set ("lpKnob", 5000.0f);

    const auto target = folder().getChildFile ("Quick.rcp");
    manager().savePreset (&box, target.getFullPathName());

    const auto tree = treeIn (target);
    EXPECT_EQ ((float) tree.getChildWithProperty ("id", "lpKnob").getProperty ("value"), 5000.0f);
    EXPECT_FALSE ((bool) tree.getProperty (StateProperties::presetHasBeenModified));
    EXPECT_FALSE (modified());
}

// A file swapped for a pipe between the look at its path and the read: the
// read never waits for a writer that does not come.
TEST_F (ManagerTest, ReadingNeverBlocksOnAPipeSwappedInAtThePath)
{
    constexpr int swaps = 3000;
    make();
    const auto path = scratch.getChildFile ("swapped.rcp");
    const auto regular = bytesOf (folder().getChildFile ("Default.rcp"));
    ASSERT_TRUE (path.replaceWithData (regular.getData(), regular.getSize()));

    // Every pipe keeps a name of its own, so that a reader stuck on one can be
    // set free at the end.
    juce::StringArray pipes;
    std::atomic<bool> swapping { true };
    std::atomic<int> reads { 0 };
    std::atomic<bool> readerDone { false };

    // Reads in a loop until the swapping ends; a read that blocks on a pipe keeps readerDone
    // false.
    std::thread reader ([&]
    {
        while (swapping)
        {
            juce::MemoryBlock block;
            ProcessorPresetManager::readPresetFile (path, block);
            ++reads;
        }
        readerDone = true;
    });

    // Each replacement is built under swapIn and renamed over path, so path switches at once
    // between a pipe and a regular file.
    const auto swapIn = scratch.getChildFile ("next");
    for (int i = 0; i < swaps; ++i)
    {
        const auto pipe = scratch.getChildFile ("pipe" + juce::String (i));
        ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
        pipes.add (pipe.getFullPathName());
        // A hard link gives the pipe a second name, so the pipe keeps its own name when that
        // second name is renamed over path.
        ASSERT_EQ (link (pipe.getFullPathName().toRawUTF8(), swapIn.getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (rename (swapIn.getFullPathName().toRawUTF8(), path.getFullPathName().toRawUTF8()), 0);
        // A regular file is renamed back over path right away, so a reader meets the pipe only in
        // a short window.
        ASSERT_TRUE (swapIn.replaceWithData (regular.getData(), regular.getSize()));
        ASSERT_EQ (rename (swapIn.getFullPathName().toRawUTF8(), path.getFullPathName().toRawUTF8()), 0);
    }
    swapping = false;

    // A reader that is still waiting after ten seconds is stuck in a pipe:
    // open every pipe for writing (which frees it), then fail.
    for (int i = 0; i < 1000 && ! readerDone; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    // stuck is decided after waiting up to 1000 × 10 ms; the loop that follows only frees the
    // reader.
    const auto stuck = ! readerDone;
    while (! readerDone)
    {
        // Opening a FIFO with O_WRONLY | O_NONBLOCK succeeds only while it has a reader, and lets
        // that reader's blocked open return; the descriptor is closed at once.
        for (const auto& pipe : pipes)
            if (const auto fd = ::open (pipe.toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close (fd);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    reader.join();

    EXPECT_FALSE (stuck) << "a read waited on a pipe swapped in at the path";
    EXPECT_GT (reads.load(), 0);
}

TEST_F (ManagerTest, ReadingRefusesWhatIsNotASmallRegularFile)
{
    make();
    const auto atCap = scratch.getChildFile ("atCap.rcp");
    const auto overCap = scratch.getChildFile ("overCap.rcp");
    const auto pipe = scratch.getChildFile ("pipe.rcp");
    ASSERT_TRUE (atCap.create());
    ASSERT_TRUE (overCap.create());
    // Sparse files of exactly maxPresetFileSize and of one byte more test the bound from both
    // sides.
    std::filesystem::resize_file (atCap.getFullPathName().toStdString(), (std::uintmax_t) ProcessorPresetManager::maxPresetFileSize);
    std::filesystem::resize_file (overCap.getFullPathName().toStdString(), (std::uintmax_t) ProcessorPresetManager::maxPresetFileSize + 1);
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    const struct { juce::File file; bool read; } cases[] = {
        { folder().getChildFile ("Default.rcp"), true },
        { atCap, true },
        { overCap, false },
        { juce::File ("/dev/zero"), false },
        { pipe, false },
        { folder(), false },
        { scratch.getChildFile ("missing.rcp"), false },
        { juce::File(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        // Sentinel contents show whether a refused read left the block untouched.
        juce::MemoryBlock block ("untouched", 9);
        EXPECT_EQ (ProcessorPresetManager::readPresetFile (c.file, block), c.read);
        if (c.read)
            EXPECT_EQ ((juce::int64) block.getSize(), c.file.getSize());
        else
            EXPECT_EQ (block, juce::MemoryBlock ("untouched", 9));
    }
}
} // namespace
