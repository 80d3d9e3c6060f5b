// The preset manager: the preset folder, the "Default" preset and saving.
#include "preset_test_support.h"

#include <csignal>
#include <filesystem>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
using ManagerTest = PresetFixture;

TEST_F (ManagerTest, FirstStartCreatesTheFolderAndWritesTheDefaultPreset)
{
    ASSERT_FALSE (folder().exists());
    make();

    EXPECT_TRUE (folder().isDirectory());
    bool exactlyOne = false;
    const auto tree = treeIn (folder().getChildFile ("Default.rcp"), &exactlyOne);
    ASSERT_TRUE (tree.isValid());
    EXPECT_TRUE (exactlyOne);
    EXPECT_EQ (tree.getType().toString(), "VK7R");
    EXPECT_EQ (tree.getProperty (StateProperties::currentSelectedPreset).toString(), "Default");
    EXPECT_FALSE ((bool) tree.getProperty (StateProperties::presetHasBeenModified));

    ASSERT_EQ (tree.getNumChildren(), 9);
    for (const auto* id : ParameterIds::all)
    {
        const auto child = tree.getChildWithProperty ("id", id);
        ASSERT_TRUE (child.hasProperty ("value")) << id;
        const auto* parameter = processor->apvts->getParameter (id);
        EXPECT_NEAR ((float) child.getProperty ("value"), parameter->convertFrom0to1 (parameter->getDefaultValue()), 1e-4f) << id;
    }

    EXPECT_EQ (currentName(), "Default");
    EXPECT_FALSE (modified());
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles) , 1);
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary file left";
}

TEST_F (ManagerTest, ExistingDefaultPresetIsNeitherReadNorRewritten)
{
    ASSERT_TRUE (folder().createDirectory());
    const auto defaultPreset = folder().getChildFile ("Default.rcp");
    ASSERT_TRUE (defaultPreset.replaceWithData (bytesOf (fixture ("other_type.rcp")).getData(),
                                                bytesOf (fixture ("other_type.rcp")).getSize()));
    const auto before = bytesOf (defaultPreset);
    const auto time = juce::Time (2001, 1, 1, 0, 0);
    ASSERT_TRUE (defaultPreset.setLastModificationTime (time));

    make();
    EXPECT_EQ (bytesOf (defaultPreset), before);
    EXPECT_EQ (defaultPreset.getLastModificationTime(), time);
    EXPECT_EQ (raw ("hpKnob"), 20.0f) << "the file was not loaded";
    EXPECT_EQ (state().getType().toString(), "VK7R");
    EXPECT_EQ (currentName(), "Default");
    EXPECT_FALSE (modified());
}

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
    const struct { std::vector<const char*> present; const char* offered; } cases[] = {
        { {}, "New Preset.rcp" },
        { { "New Preset.rcp" }, "New Preset(2).rcp" },
        { { "New Preset.rcp", "New Preset(2).rcp" }, "New Preset(3).rcp" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offered);
        make();
        folder().deleteRecursively();
        folder().createDirectory();
        for (const auto* name : c.present)
            ASSERT_TRUE (folder().getChildFile (name).create());

        answerSave ({});
        manager().savePreset (nullptr, {});
        EXPECT_EQ (offered, folder().getChildFile (c.offered));
    }
}

TEST_F (ManagerTest, PresetIsNamedAfterTheChosenFile)
{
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
    const auto before = folder().findChildFiles (juce::File::findFilesAndDirectories, true);

    answerSave ({});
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
    state().writeToStream (old);
    state().writeToStream (old);
    old.writeRepeatedByte (0x55, 4096);
    ASSERT_TRUE (target.replaceWithData (old.getData(), old.getDataSize()));

    set ("driveKnob", 3.0f);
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
        FullDisk()
        {
            oldHandler = std::signal (SIGXFSZ, SIG_IGN);
            rlimit small {};
            ok = getrlimit (RLIMIT_FSIZE, &oldLimit) == 0;
            small = oldLimit;
            small.rlim_cur = 8;
            ok = ok && setrlimit (RLIMIT_FSIZE, &small) == 0;
        }
        ~FullDisk()
        {
            setrlimit (RLIMIT_FSIZE, &oldLimit);
            std::signal (SIGXFSZ, oldHandler);
        }
        rlimit oldLimit {};
        void (*oldHandler) (int) = nullptr;
        bool ok = false;
    };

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
        auto target = folder().getChildFile ("Keep.rcp");
        if (what == "folder at the path")
            ASSERT_TRUE (target.createDirectory());
        if (what == "folder missing")
            target = scratch.getChildFile ("missing/Lost.rcp");
        if (what == "name of 256 bytes")
            target = folder().getChildFile (juce::String::repeatedString ("n", 252) + ".rcp");
        if (c.oldContents != nullptr)
            ASSERT_TRUE (target.replaceWithText (c.oldContents));
        const auto bytesBefore = bytesOf (target);

        const auto filesBefore = folder().findChildFiles (juce::File::findFilesAndDirectories, true);
        set ("driveKnob", 3.0f);
        state().setProperty (StateProperties::currentSelectedPreset, "Mine", nullptr);
        state().setProperty (StateProperties::presetHasBeenModified, true, nullptr);

        ProcessorPresetManager::SaveResult result;
        {
            std::optional<FullDisk> full;
            if (c.fullDisk)
            {
                full.emplace();
                ASSERT_TRUE (full->ok);
            }
            result = manager().savePreset (nullptr, target.getFullPathName());
        }

        EXPECT_EQ (result.outcome, Outcome::failed);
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

        target.deleteRecursively();
    }
}

// Any name the file system takes saves, however long: the temporary file's
// name fits wherever the preset's does.
TEST_F (ManagerTest, LongestNamesSave)
{
    using Outcome = ProcessorPresetManager::SaveResult::Outcome;
    const juce::String twoBytes (juce::CharPointer_UTF8 ("\xc3\xa9")); // one character, two bytes

    const juce::String names[] = {
        juce::String::repeatedString ("a", 245),       // 249 bytes with ".rcp"
        juce::String::repeatedString ("b", 246),       // 250
        juce::String::repeatedString ("c", 251),       // 255, the most a name may have
        juce::String::repeatedString (twoBytes, 125) + "d", // 255 bytes in 126 characters
    };

    make();
    for (const auto& name : names)
    {
        SCOPED_TRACE (juce::String (name.getNumBytesAsUTF8() + 4) + " bytes");
        const auto target = folder().getChildFile (name + ".rcp");
        ASSERT_EQ (target.getFileName().getNumBytesAsUTF8(), (size_t) name.getNumBytesAsUTF8() + 4);
        state().setProperty (StateProperties::presetHasBeenModified, true, nullptr);

        const auto result = manager().savePreset (nullptr, target.getFullPathName());

        EXPECT_EQ (result.outcome, Outcome::saved);
        EXPECT_EQ (currentName(), name);
        EXPECT_FALSE (modified());
        bool exactlyOne = false;
        EXPECT_EQ (treeIn (target, &exactlyOne).getProperty (StateProperties::currentSelectedPreset).toString(), name);
        EXPECT_TRUE (exactlyOne);
        EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "no temporary file left";
        target.deleteFile();
    }
}

// The preset folder removed while the plug-in runs: a save into it, through
// the chooser too, makes it again.
TEST_F (ManagerTest, SaveIntoARemovedPresetFolderMakesItAgain)
{
    using Outcome = ProcessorPresetManager::SaveResult::Outcome;
    make();

    for (const bool throughChooser : { false, true })
    {
        SCOPED_TRACE (throughChooser ? "chooser" : "path");
        ASSERT_TRUE (folder().deleteRecursively());
        const auto target = folder().getChildFile ("Back.rcp");
        set ("driveKnob", 2.0f);

        answerSave (target);
        const auto result = manager().savePreset (nullptr, throughChooser ? juce::String() : target.getFullPathName());

        EXPECT_EQ (result.outcome, Outcome::saved);
        EXPECT_TRUE (folder().isDirectory());
        EXPECT_NEAR ((float) treeIn (target).getChildWithProperty ("id", "driveKnob").getProperty ("value"), 2.0f, 1e-4f);
        EXPECT_EQ (currentName(), "Back");
        if (throughChooser)
            EXPECT_TRUE (offered.getParentDirectory().isDirectory()) << "the chooser opens in the folder";
    }
}

TEST_F (ManagerTest, ExcludedListenerIsNotToldOfTheSave)
{
    struct Counter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { changed.add (id.toString()); }
        juce::StringArray changed;
    } excluded, other;

    make();
    pumpMessages();
    state().addListener (&excluded);
    state().addListener (&other);
    manager().savePreset (&excluded, folder().getChildFile ("Quiet.rcp").getFullPathName());
    state().removeListener (&excluded);
    state().removeListener (&other);

    EXPECT_TRUE (excluded.changed.isEmpty()) << excluded.changed.joinIntoString (", ");
    EXPECT_TRUE (other.changed.contains ("Current_Selected_Preset"));
}

TEST_F (ManagerTest, PresetSavedRightAfterAKnobMoveHoldsItAndIsNotModified)
{
    make();
    PresetBox box (manager());
    pumpMessages();
    set ("lpKnob", 5000.0f);

    const auto target = folder().getChildFile ("Quick.rcp");
    manager().savePreset (&box, target.getFullPathName());

    const auto tree = treeIn (target);
    EXPECT_EQ ((float) tree.getChildWithProperty ("id", "lpKnob").getProperty ("value"), 5000.0f);
    EXPECT_FALSE ((bool) tree.getProperty (StateProperties::presetHasBeenModified));
    EXPECT_FALSE (modified());
}

TEST_F (ManagerTest, ReadingRefusesWhatIsNotASmallRegularFile)
{
    make();
    const auto atCap = scratch.getChildFile ("atCap.rcp");
    const auto overCap = scratch.getChildFile ("overCap.rcp");
    const auto pipe = scratch.getChildFile ("pipe.rcp");
    ASSERT_TRUE (atCap.create());
    ASSERT_TRUE (overCap.create());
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
        juce::MemoryBlock block ("untouched", 9);
        EXPECT_EQ (ProcessorPresetManager::readPresetFile (c.file, block), c.read);
        if (c.read)
            EXPECT_EQ ((juce::int64) block.getSize(), c.file.getSize());
        else
            EXPECT_EQ (block, juce::MemoryBlock ("untouched", 9));
    }
}
} // namespace
