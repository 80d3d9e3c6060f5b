// The preset box: listing, loading, the modified mark, and hostile preset
// files and state blocks.
#include "preset_test_support.h"

#include "presets/StateBlockCheck.h"
#include "StateBlockBuilder.h"

#include <filesystem>
#include <set>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A real state with names added: at each name limit, and one over (a byte,
// or a name).
struct NameLimitCase
{
    const char* what;
    StateBlockBuilder::Bytes atLimit, overLimit;
};

std::vector<NameLimitCase> nameLimitCases()
{
    using namespace StateBlockBuilder;
    using namespace StateBlockCheck;
    const std::vector<const char*> ids { std::begin (ParameterIds::all), std::end (ParameterIds::all) };
    const auto oneName = [&] (int length, bool asType) { return realStateWithNames (ids, 1, length, length, 0, asType); };
    // Names of maxNameLength bytes (the last shorter, and so a name of its
    // own) in as many groups as it takes to hold them with the distinct
    // names the limit leaves beside the real state's six and "GROUP".
    const auto allNames = [&] (int extra)
    {
        const auto ownNames = maxDistinctNames - 8;
        for (int groups = 1;; ++groups)
        {
            const auto bytes = maxNameBytes - realStateNameBytes ((int) ids.size(), groups) + extra;
            if ((bytes + maxNameLength - 1) / maxNameLength <= groups * ownNames)
                return realStateWithNames (ids, groups, bytes, maxNameLength, 0, false, ownNames);
        }
    };
    // Four groups of distinct names of 8 bytes, beside the seven the real
    // state has (its type, the two preset properties, "PARAM", "id", "value"
    // and "GROUP").
    const auto distinctNames = [&] (int extra) { return realStateWithNames (ids, 4, (maxDistinctNames - 7 + extra) * 8, 8, 0, false); };
    return {
        { "length of a property name", oneName (maxNameLength, false), oneName (maxNameLength + 1, false) },
        { "length of a tree type", oneName (maxNameLength, true), oneName (maxNameLength + 1, true) },
        { "bytes of all names", allNames (0), allNames (1) },
        { "distinct names", distinctNames (0), distinctNames (1) },
    };
}

class BoxTest : public PresetFixture
{
protected:
    void write (const juce::String& relativePath, const juce::MemoryBlock& bytes = juce::MemoryBlock ("x", 1))
    {
        const auto file = folder().getChildFile (relativePath);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    juce::MemoryBlock stateBlock()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    static juce::StringArray itemTexts (PresetBox& box)
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i));
        return texts;
    }

    static void select (PresetBox& box, const juce::String& text)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
                return box.setSelectedItemIndex (i, juce::sendNotificationSync);
        FAIL() << "no item " << text;
    }

    // The two ways outside bytes reach the state: a host's block, or a preset
    // file read through the box. Each hostile-block test runs both.
    static constexpr bool throughHostThenBox[] = { false, true };

    struct Restore
    {
        juce::String stateBefore; // as XML
        bool readByBox = false;
    };

    // Moves the state away from anything a fixture holds, then hands over
    // file (whose bytes are bytes) through the host or through the box.
    Restore restoreFromStartingState (PresetBox& box, const juce::File& file, const void* bytes, size_t size, bool throughBox)
    {
        set ("hpKnob", 900.0f);
        state().setProperty (StateProperties::currentSelectedPreset, "Before", nullptr);
        Restore result { state().toXmlString() };

        if (throughBox)
            result.readByBox = box.loadPresetFile (file);
        else
            processor->setStateInformation (bytes, (int) size);
        return result;
    }
};

TEST_F (BoxTest, ListsSubFoldersFirstThenFilesInCaseInsensitiveOrder)
{
    make();
    for (const auto* name : { "b.rcp", "A.rcp", "Warm.rcp", "Warm Tape.rcp", "upper.RCP", "notes.txt",
                              "Sub/x.rcp", "Sub/Deeper/z.rcp", "Empty.d/readme.txt" })
        write (name);

    PresetBox box (manager());

    // Sub-folders' presets come first (depth first), then this folder's.
    const auto texts = itemTexts (box);
    ASSERT_EQ (texts.size(), 8) << texts.joinIntoString ("|");
    EXPECT_EQ (texts.joinIntoString ("|"), "z|x|A|b|Default|upper|Warm Tape|Warm");

    ASSERT_EQ (manager().presetPaths.size(), texts.size());
    for (int i = 0; i < texts.size(); ++i)
    {
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (juce::File (manager().presetPaths[i]).getFileNameWithoutExtension(), texts[i]);
    }

    // The root menu: two sub-menus (the empty one has nothing to choose), then the files.
    juce::StringArray subMenus;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            subMenus.add (item.text);
            if (item.text == "Empty")
                EXPECT_EQ (item.subMenu->getNumItems(), 0);
        }
    }
    subMenus.sort (false);
    EXPECT_EQ (subMenus.joinIntoString ("|"), "Empty|Sub");
}

// Links that reach one folder by many paths: 16 folders outside the preset
// folder, each holding one preset and two links to the next (the last one a
// link back to the first), reached through one link from the preset folder.
// Listed once per path, that is 2^16 entries for the last folder alone.
TEST_F (BoxTest, EachRealFolderIsListedOnceHoweverManyLinksLeadToIt)
{
    make();
    const auto chain = scratch.getChildFile ("chain");
    constexpr int depth = 16;
    for (int i = 0; i < depth; ++i)
    {
        const auto level = chain.getChildFile ("L" + juce::String (i));
        ASSERT_TRUE (level.getChildFile ("p" + juce::String (i) + ".rcp").create());
    }
    for (int i = 0; i < depth; ++i)
    {
        const auto level = chain.getChildFile ("L" + juce::String (i));
        const auto next = chain.getChildFile ("L" + juce::String (i + 1 < depth ? i + 1 : 0));
        ASSERT_TRUE (next.createSymbolicLink (level.getChildFile ("a"), false));
        ASSERT_TRUE (next.createSymbolicLink (level.getChildFile ("b"), false));
    }
    ASSERT_TRUE (chain.getChildFile ("L0").createSymbolicLink (folder().getChildFile ("Chain"), false));

    PresetBox box (manager());

    const auto& paths = manager().presetPaths;
    ASSERT_EQ (box.getNumItems(), depth + 1) << "each of the 16 once, and Default";
    ASSERT_EQ (paths.size(), depth + 1);
    std::set<std::string> realFiles;
    for (const auto& path : paths)
        realFiles.insert (std::filesystem::canonical (path.toStdString()).string());
    EXPECT_EQ ((int) realFiles.size(), depth + 1) << "every preset once";
}

// However full the folder, the list stops at what a menu can show: too many
// presets, or too many sub-folders.
TEST_F (BoxTest, ListStopsAtTheCap)
{
    constexpr int cap = PresetBox::maxListed;
    static_assert (cap >= 1000, "the 1,000-preset benchmark's list must fit");
    make();

    const auto many = folder().getChildFile ("Many");
    ASSERT_TRUE (many.createDirectory());
    for (int i = 0; i < cap + 5; ++i)
        ASSERT_TRUE (many.getChildFile ("p" + juce::String (i).paddedLeft ('0', 5) + ".rcp").create());

    PresetBox box (manager());
    EXPECT_EQ (box.getNumItems(), cap);
    ASSERT_EQ (manager().presetPaths.size(), cap);
    EXPECT_EQ (box.getItemText (0), "p00000");
    EXPECT_EQ (box.getItemText (cap - 1), "p" + juce::String (cap - 1).paddedLeft ('0', 5)) << "the first ones in order";

    ASSERT_TRUE (many.deleteRecursively());
    for (int i = 0; i < cap + 5; ++i)
        ASSERT_TRUE (folder().getChildFile ("d" + juce::String (i)).createDirectory());
    box.refresh();

    int subMenus = 0;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
        subMenus += it.getItem().subMenu != nullptr ? 1 : 0;
    EXPECT_EQ (subMenus, cap);
    EXPECT_LE (box.getNumItems(), 1);
}

TEST_F (BoxTest, EmptyFolderGivesNoItems)
{
    make();
    folder().getChildFile ("Default.rcp").deleteFile();
    PresetBox box (manager());
    EXPECT_EQ (box.getNumItems(), 0);
    EXPECT_TRUE (manager().presetPaths.isEmpty());
    EXPECT_EQ (box.getTextWhenNoChoicesAvailable(), "No Presets In Directory");
    EXPECT_EQ (box.getTextWhenNothingSelected(), "No Preset Selected");
}

TEST_F (BoxTest, RefreshShowsTheNameAndTheMark)
{
    const struct { const char* name; bool modified; const char* text; bool selected; } cases[] = {
        { "Default", false, "Default", true },
        { "Default", true, "Default*", false },
        { "Nowhere", false, "Nowhere", false },
        { "Nowhere", true, "*", false },
    };

    make();
    PresetBox box (manager());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + (c.modified ? " modified" : ""));
        state().setProperty (StateProperties::currentSelectedPreset, c.name, nullptr);
        state().setProperty (StateProperties::presetHasBeenModified, c.modified, nullptr);
        box.refresh();
        EXPECT_EQ (box.getText(), c.text);
        EXPECT_EQ (box.getSelectedItemIndex() != -1, c.selected);
    }
}

// "Same" at the top and in "Sub", the top one just saved. What comes in
// afterwards decides which file a new box selects: a load or a save of the
// other namesake selects that one, a restored state (whatever thread it runs
// on) leaves the file unknown and so selects neither, and what the processor
// refuses changes nothing.
TEST_F (BoxTest, TheBoxSelectsTheFileTheStateCameFromUntilAnotherStateComesIn)
{
    make();
    const auto top = folder().getChildFile ("Same.rcp");
    const auto sub = folder().getChildFile ("Sub/Same.rcp");
    const auto gone = folder().getChildFile ("Gone.rcp");
    const auto junk = fixture ("random.rcp"); // read, then refused
    ASSERT_TRUE (sub.getParentDirectory().createDirectory());
    set ("driveKnob", 3.0f);
    ASSERT_EQ (manager().savePreset (nullptr, sub.getFullPathName()).outcome, ProcessorPresetManager::SaveResult::Outcome::saved);

    const auto hostBlockNamingSame = [this]
    {
        auto block = stateBlock();
        processor->setStateInformation (block.getData(), (int) block.getSize());
    };

    const struct { const char* what; std::function<void()> happen; juce::File selected; } cases[] = {
        { "nothing", [] {}, top },
        { "a refused host block (over the size cap)", [this]
          {
              juce::MemoryBlock tooLarge (StateBlockCheck::maxBlockSize + 1, true);
              processor->setStateInformation (tooLarge.getData(), (int) tooLarge.getSize());
          }, top },
        { "a refused preset file loaded", [this, &junk] { EXPECT_TRUE (manager().loadPresetFile (junk)); }, top },
        { "a host block naming Same", hostBlockNamingSame, {} },
        { "the same block restored on another thread", [&] { std::thread (hostBlockNamingSame).join(); }, {} },
        { "the other namesake loaded through a box", [this, &sub] { PresetBox (manager()).loadPresetFile (sub); }, sub },
        { "the other namesake saved", [this, &sub] { manager().savePreset (nullptr, sub.getFullPathName()); }, sub },
        { "the other namesake chosen for a missing preset while its box closed", [this, &sub, &gone]
          {
              auto box = std::make_unique<PresetBox> (manager());
              ASSERT_TRUE (gone.deleteFile());
              manager().chooseFileToOpen = [&box, sub] (const juce::File&) { box.reset(); return sub; };
              select (*box, "Gone");
              EXPECT_EQ (box, nullptr);
          }, sub },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (gone.replaceWithText ("listed, then removed"));
        ASSERT_EQ (manager().savePreset (nullptr, top.getFullPathName()).outcome, ProcessorPresetManager::SaveResult::Outcome::saved);

        c.happen();
        pumpMessages (50);
        ASSERT_EQ (currentName(), "Same");
        ASSERT_FALSE (modified());

        PresetBox box (manager());
        EXPECT_EQ (box.getText(), "Same");
        EXPECT_EQ (box.getSelectedItemIndex(), c.selected == juce::File() ? -1 : manager().presetPaths.indexOf (c.selected.getFullPathName()));
        EXPECT_EQ (manager().fileOfCurrentPreset(), c.selected);
        EXPECT_EQ (box.numberOfItemsNamed ("Same"), 2);
    }
}

// A restore that runs on another thread while the message thread loads or
// saves a preset may bring in its own state at any moment: a file loaded or
// saved meanwhile is not taken as the current preset's, neither while that
// restore runs nor after it.
TEST_F (BoxTest, APresetLoadedOrSavedWhileARestoreRunsIsNotTakenAsTheCurrentOnes)
{
    make();
    const auto top = folder().getChildFile ("Same.rcp");
    const auto sub = folder().getChildFile ("Sub/Same.rcp");
    ASSERT_TRUE (sub.getParentDirectory().createDirectory());
    ASSERT_EQ (manager().savePreset (nullptr, top.getFullPathName()).outcome, ProcessorPresetManager::SaveResult::Outcome::saved);

    const struct { const char* what; std::function<void()> happen; } cases[] = {
        { "saved", [this, &sub] { manager().savePreset (nullptr, sub.getFullPathName()); } },
        { "loaded", [this, &sub] { EXPECT_TRUE (PresetBox (manager()).loadPresetFile (sub)); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (manager().savePreset (nullptr, sub.getFullPathName()).outcome, ProcessorPresetManager::SaveResult::Outcome::saved);
        {
            PresetBox box (manager());
            ASSERT_EQ (box.getSelectedItemIndex(), manager().presetPaths.indexOf (sub.getFullPathName()));
            ASSERT_NE (box.getSelectedItemIndex(), -1);
        }

        manager().stateRestoreBegins();
        c.happen();
        ASSERT_EQ (currentName(), "Same");
        EXPECT_EQ (PresetBox (manager()).getSelectedItemIndex(), -1) << "while the restore runs";
        manager().stateRestoreEnds();
        EXPECT_EQ (PresetBox (manager()).getSelectedItemIndex(), -1) << "after it";
        EXPECT_EQ (manager().fileOfCurrentPreset(), juce::File());
    }
}

TEST_F (BoxTest, ParameterChangeMarksTheStateModified)
{
    make();
    PresetBox box (manager());
    pumpMessages();
    ASSERT_FALSE (modified());

    state().setProperty (StateProperties::currentSelectedPreset, "Renamed", nullptr);
    EXPECT_FALSE (modified()) << "the preset properties themselves do not mark";

    set ("hpKnob", 400.0f);
    pumpMessages();
    EXPECT_TRUE (modified());
    EXPECT_TRUE ((bool) box.presetModifiedValue.getValue());
}

TEST_F (BoxTest, LoadingAPresetDoesNotMarkItAndOldFilesWithoutValuesStillLoad)
{
    make();
    set ("driveKnob", 2.5f);
    set ("lpKnob", 5000.0f);
    manager().savePreset (nullptr, folder().getChildFile ("Crunch.rcp").getFullPathName());
    set ("driveKnob", 1.0f);
    set ("lpKnob", 20000.0f);
    state().setProperty (StateProperties::currentSelectedPreset, "Default", nullptr);
    pumpMessages();

    PresetBox box (manager());
    select (box, "Crunch");
    EXPECT_NEAR (raw ("driveKnob"), 2.5f, 1e-4f);
    EXPECT_EQ (raw ("lpKnob"), 5000.0f);
    EXPECT_EQ (currentName(), "Crunch");
    EXPECT_EQ (box.currentPresetNameValue.toString(), "Crunch");
    pumpMessages();
    EXPECT_FALSE (modified()) << "a preset that carries its values loads unmodified";

    // A file from before values were saved: loading it resets the parameters,
    // whose values reach the state only after the load.
    juce::ValueTree old ("VK7R");
    old.setProperty (StateProperties::currentSelectedPreset, "Old", nullptr);
    old.setProperty (StateProperties::presetHasBeenModified, false, nullptr);
    for (const auto* id : ParameterIds::all)
        old.appendChild (juce::ValueTree ("PARAM", { { "id", id } }), nullptr);
    juce::MemoryOutputStream bytes;
    old.writeToStream (bytes);
    write ("Old.rcp", bytes.getMemoryBlock());
    box.refresh();
    pumpMessages();
    select (box, "Old");
    EXPECT_EQ (raw ("driveKnob"), 1.0f);
    EXPECT_EQ (raw ("lpKnob"), 20000.0f);
    EXPECT_EQ (currentName(), "Old");
}

TEST_F (BoxTest, FileDeletedAfterTheRefreshAsksForAFile)
{
    make();
    set ("hpKnob", 700.0f);
    manager().savePreset (nullptr, folder().getChildFile ("Gone.rcp").getFullPathName());
    manager().savePreset (nullptr, scratch.getChildFile ("Elsewhere.rcp").getFullPathName());
    set ("hpKnob", 20.0f);
    PresetBox box (manager());
    pumpMessages();
    ASSERT_TRUE (folder().getChildFile ("Gone.rcp").deleteFile());

    answerOpen ({});
    select (box, "Gone");
    EXPECT_EQ (chooserCalls, 1);
    EXPECT_EQ (offered, folder());
    EXPECT_EQ (raw ("hpKnob"), 20.0f) << "cancelled: nothing loaded";

    box.setSelectedId (0, juce::dontSendNotification);
    answerOpen (scratch.getChildFile ("Elsewhere.rcp"));
    select (box, "Gone");
    EXPECT_EQ (raw ("hpKnob"), 700.0f);
    EXPECT_EQ (currentName(), "Elsewhere");
}

TEST_F (BoxTest, ValuesFollowTheStateAHostRestores)
{
    make();
    state().setProperty (StateProperties::currentSelectedPreset, "Restored", nullptr);
    state().setProperty (StateProperties::presetHasBeenModified, true, nullptr);
    const auto block = stateBlock();
    state().setProperty (StateProperties::currentSelectedPreset, "Default", nullptr);
    state().setProperty (StateProperties::presetHasBeenModified, false, nullptr);

    PresetBox box (manager());
    processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (box.currentPresetNameValue.toString(), "Restored");
    EXPECT_TRUE ((bool) box.presetModifiedValue.getValue());

    // What the Delete button does goes to the live state.
    box.presetModifiedValue = false;
    box.currentPresetNameValue = "";
    EXPECT_EQ (currentName(), "");
    EXPECT_FALSE (modified());
    box.refresh();
    EXPECT_EQ (box.getText(), "");
}

// Preset files and host blocks from outside: each is either ignored (nothing
// changes) or read as a tree, and no parameter ever leaves its range.
TEST_F (BoxTest, HostileBlocksThroughTheHostAndTheBox)
{
    const struct { const char* file; bool accepted; } cases[] = {
        { "empty.rcp", false },
        { "no_type.rcp", false },
        { "random.rcp", false },
        { "truncated.rcp", true },
        { "other_type.rcp", true },
        { "nan_value.rcp", true },
        { "huge_child_count.rcp", false },
        { "huge_property_count.rcp", false },
        { "huge_binary.rcp", false },
        { "huge_array.rcp", false },
        { "negated_int_min.rcp", false },
        { "invalid_utf8_names.rcp", false },
    };

    make();
    PresetBox box (manager());
    for (const auto& c : cases)
    {
        const auto file = fixture (c.file);
        ASSERT_TRUE (file.existsAsFile()) << c.file;
        const auto bytes = bytesOf (file);

        for (const bool throughBox : throughHostThenBox)
        {
            SCOPED_TRACE (juce::String (c.file) + (throughBox ? " (box)" : " (host)"));
            const auto restore = restoreFromStartingState (box, file, bytes.getData(), bytes.getSize(), throughBox);
            if (throughBox)
                EXPECT_TRUE (restore.readByBox);

            if (c.accepted)
                EXPECT_NE (raw ("hpKnob"), 900.0f);
            else
                EXPECT_EQ (state().toXmlString(), restore.stateBefore);
            expectSaneParameters();

            // Whatever was taken in saves as a block that reads back.
            const auto saved = stateBlock();
            EXPECT_TRUE (StateBlockCheck::isSafeToRead (saved.getData(), saved.getSize()));
        }
    }

    // The non-finite values fall back to the defaults.
    box.loadPresetFile (fixture ("nan_value.rcp"));
    EXPECT_EQ (raw ("driveKnob"), 1.0f);
    EXPECT_EQ (raw ("lpKnob"), 20000.0f);
    EXPECT_EQ (raw ("hpKnob"), 300.0f);
}

TEST_F (BoxTest, DeepNestingIsRefused)
{
    juce::MemoryOutputStream nested;
    constexpr int levels = 200000;
    for (int i = 0; i < levels; ++i)
    {
        nested.writeString ("T");
        nested.writeCompressedInt (0);
        nested.writeCompressedInt (1);
    }
    nested.writeString ("T");
    nested.writeCompressedInt (0);
    nested.writeCompressedInt (0);
    EXPECT_FALSE (StateBlockCheck::isSafeToRead (nested.getData(), nested.getDataSize()));

    make();
    const auto before = state().toXmlString();
    processor->setStateInformation (nested.getData(), (int) nested.getDataSize());
    EXPECT_EQ (state().toXmlString(), before);

    // Within the limit, the same shape is read.
    juce::MemoryOutputStream shallow;
    for (int i = 0; i < StateBlockCheck::maxDepth; ++i)
    {
        shallow.writeString ("T");
        shallow.writeCompressedInt (0);
        shallow.writeCompressedInt (1);
    }
    shallow.writeString ("T");
    shallow.writeCompressedInt (0);
    shallow.writeCompressedInt (0);
    EXPECT_TRUE (StateBlockCheck::isSafeToRead (shallow.getData(), shallow.getDataSize()));
}

// Blocks in which every count is within the bytes left at its own point, but
// whose counts together make the reader reserve, make or loop over far more
// than the block holds: each is ignored, through the host and the box.
TEST_F (BoxTest, BlocksWhoseCountsTogetherFarExceedTheirSizeAreIgnored)
{
    using namespace StateBlockBuilder;
    const struct { const char* what; Bytes bytes; } cases[] = {
        { "64 nested trees each claiming the rest, 1 MB", nestedChildClaims (64, 1000000) },
        { "60 nested arrays each claiming the rest, 1 MB", nestedArrayClaims (60, 1000000) },
        { "200,000 distinct property names in the root", manyProperties (200000) },
        { "64 nested trees each claiming the rest, 16 MB", nestedChildClaims (64, 16 << 20) },
    };

    make();
    PresetBox box (manager());
    const auto file = scratch.getChildFile ("Hostile.rcp");
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size())) << c.what;
        for (const bool throughBox : throughHostThenBox)
        {
            SCOPED_TRACE (juce::String (c.what) + (throughBox ? " (box)" : " (host)"));
            const auto restore = restoreFromStartingState (box, file, c.bytes.data(), c.bytes.size(), throughBox);
            EXPECT_EQ (state().toXmlString(), restore.stateBefore);
            EXPECT_EQ (raw ("hpKnob"), 900.0f);
        }
    }
}

// Names: a real state with names at the limits is taken in, one byte or one
// name over is ignored, through the host and the box. So are a real state
// plus 4,050 property names of 244 bytes that differ only at their ends, in
// 16 children (under 1 MB and within every other limit), the same with 4,058
// such child types, and real states with 1,024 or 64 distinct names.
TEST_F (BoxTest, NamesWithinTheLimitsAreTakenInAndLongerOnesIgnored)
{
    using namespace StateBlockBuilder;
    const std::vector<const char*> ids { std::begin (ParameterIds::all), std::end (ParameterIds::all) };
    struct Case
    {
        std::string what;
        Bytes bytes;
        bool accepted;
    };
    std::vector<Case> cases {
        { "4,050 property names of 244 bytes", realStateWithNames (ids, 16, 4050 * 244, 244, 0, false), false },
        { "4,058 tree types of 244 bytes", realStateWithNames (ids, 8, 4058 * 244, 244, 0, true), false },
        // Many instances each holding such a block made every restore slow.
        { "1,024 distinct names", realStateWithNames (ids, 4, (1024 - 7) * 8, 8, 0, false), false },
        { "64 distinct names", realStateWithNames (ids, 4, (64 - 7) * 8, 8, 0, false), false },
    };
    for (auto& c : nameLimitCases())
    {
        cases.push_back ({ std::string (c.what) + " at the limit", std::move (c.atLimit), true });
        cases.push_back ({ std::string (c.what) + " one over", std::move (c.overLimit), false });
    }

    make();
    PresetBox box (manager());
    const auto file = scratch.getChildFile ("Names.rcp");
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size())) << c.what;
        for (const bool throughBox : throughHostThenBox)
        {
            SCOPED_TRACE (c.what + (throughBox ? " (box)" : " (host)"));
            const auto restore = restoreFromStartingState (box, file, c.bytes.data(), c.bytes.size(), throughBox);
            if (c.accepted)
            {
                EXPECT_EQ (currentName(), "Crunch");
                EXPECT_GT (state().getNumChildren(), (int) ids.size()) << "the groups of names came along";
                const auto saved = stateBlock();
                EXPECT_TRUE (StateBlockCheck::isSafeToRead (saved.getData(), saved.getSize())) << "saves as a block taken in again";
            }
            else
            {
                // Not EXPECT_EQ: a state that took in such a block is megabytes of text.
                EXPECT_TRUE (state().toXmlString() == restore.stateBefore)
                    << "taken in: " << state().getNumChildren() << " children, preset " << currentName();
            }
            expectSaneParameters();
        }
    }
}

// Each limit is the last count accepted; refused blocks that stay within
// every limit claim more in all than they have bytes.
TEST (StateBlockLimits, EachLimitIsTheLastCountAcceptedAndClaimsAreBoundedByTheBlock)
{
    using namespace StateBlockBuilder;
    using namespace StateBlockCheck;
    const auto padded = [] (size_t size)
    {
        auto bytes = chain (2);
        padTo (bytes, size);
        return bytes;
    };

    const struct { const char* what; Bytes atLimit, overLimit; } limits[] = {
        { "properties of one tree", manyProperties (maxPropertiesPerTree, 3, maxDistinctNames - 1),
                                    manyProperties (maxPropertiesPerTree + 1, 3, maxDistinctNames - 1) },
        { "children of one tree", wideTree (maxChildrenPerTree, 0, 0), wideTree (maxChildrenPerTree + 1, 0, 0) },
        { "nodes in all", nodesInAnArray (maxNodes), nodesInAnArray (maxNodes + 1) },
        { "depth", chain (maxDepth), chain (maxDepth + 1) },
        { "bytes", padded (maxBlockSize), padded (maxBlockSize + 1) },
    };
    for (const auto& c : limits)
    {
        EXPECT_TRUE (isSafeToRead (c.atLimit.data(), c.atLimit.size())) << c.what;
        EXPECT_FALSE (isSafeToRead (c.overLimit.data(), c.overLimit.size())) << c.what;
    }
    for (const auto& c : nameLimitCases())
    {
        EXPECT_TRUE (isSafeToRead (c.atLimit.data(), c.atLimit.size())) << c.what;
        EXPECT_FALSE (isSafeToRead (c.overLimit.data(), c.overLimit.size())) << c.what;
    }

    // A null pointer is no block, whatever size comes with it.
    EXPECT_FALSE (isSafeToRead (nullptr, 100));
    EXPECT_FALSE (isSafeToRead (nullptr, maxBlockSize));

    // Every limit reached at once, in a block of nearly the full size.
    const auto largest = largestAccepted ({ maxNodes, maxPropertiesPerTree, maxBlockSize, maxNameLength, maxNameBytes, maxDistinctNames }, { "driveKnob", "lpKnob" });
    EXPECT_GT (largest.size(), maxBlockSize - 8192);
    EXPECT_TRUE (isSafeToRead (largest.data(), largest.size()));

    // Within every limit, but each level claims the rest of a small block.
    for (const auto& bytes : { nestedChildClaims (3, 200), nestedArrayClaims (3, 200) })
        EXPECT_FALSE (isSafeToRead (bytes.data(), bytes.size()));
    // The same shapes claiming only what is there are read.
    for (const auto& bytes : { nestedChildClaims (1, 200), nestedArrayClaims (1, 200) })
        EXPECT_TRUE (isSafeToRead (bytes.data(), bytes.size()));
}

TEST_F (BoxTest, ADeviceChosenAsAPresetIsNotRead)
{
    make();
    PresetBox box (manager());
    set ("hpKnob", 900.0f);
    const auto before = state().toXmlString();
    EXPECT_FALSE (box.loadPresetFile (juce::File ("/dev/zero")));
    EXPECT_FALSE (box.loadPresetFile (folder()));
    EXPECT_EQ (state().toXmlString(), before);
    EXPECT_EQ (raw ("hpKnob"), 900.0f);
}
} // namespace
