// Save, Delete, Previous and Next of the preset bar, clicked on a real preset
// folder (with a sub-folder) in the test's scratch space.
#include <gtest/gtest.h>

#include "EditorFixture.h"

namespace
{
class PresetButtons : public EditorFixture
{
protected:
    // Writes a preset whose drive is driveValue; the state then carries its name.
    void writePreset (const juce::String& relativePath, float driveValue)
    {
        setDrive (driveValue);
        const auto file = presetFolder().getChildFile (relativePath);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        processor->presetManager->savePreset (nullptr, file.getFullPathName());
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    }

    // Sub/S1 (drive 3), A (1.5), B (2) and the Default written at construction:
    // items S1, A, B, Default, with B current.
    void writeFourPresets()
    {
        writePreset ("Sub/S1.rcp", 3.0f);
        writePreset ("A.rcp", 1.5f);
        writePreset ("B.rcp", 2.0f);
        ASSERT_TRUE (presetFolder().getChildFile ("Default.rcp").existsAsFile());
    }

    void setDrive (float value)
    {
        auto* parameter = processor->apvts->getParameter ("driveKnob");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float drive() const { return processor->apvts->getRawParameterValue ("driveKnob")->load(); }

    void setModified (bool modified)
    {
        processor->apvts->state.setProperty ("Preset_Has_Been_Modified", modified, nullptr);
    }

    juce::String stateName() const { return processor->apvts->state["Current_Selected_Preset"].toString(); }

    // A click on a preset button, and whatever the box does after it.
    void press (VazezAdovoduSimpleButton& button)
    {
        click (button, { 20, 20 });
        pumpMessages (30);
    }

    // A file chooser during whose modal loop the host closes the window and,
    // with deletePlugin, then deletes the plug-in (and this chooser with it);
    // the user's answer is answer.
    std::function<juce::File (const juce::File&)> chooserThatClosesTheWindow (const juce::File& answer, bool deletePlugin)
    {
        return [this, answer, deletePlugin] (const juce::File&)
        {
            // Copied out first: deleting the plug-in deletes this function.
            auto* const fixture = this;
            const auto file = answer;
            const auto alsoThePlugin = deletePlugin;

            fixture->closeEditor();
            if (alsoThePlugin)
                fixture->processor.reset();
            return file;
        };
    }

    int presetFileCount() const
    {
        return presetFolder().getNumberOfChildFiles (juce::File::findFiles, "*.rcp")
             + presetFolder().getChildFile ("Sub").getNumberOfChildFiles (juce::File::findFiles, "*.rcp");
    }
};

TEST_F (PresetButtons, NextAndPreviousStepThroughEveryPresetAndWrapAround)
{
    writeFourPresets();
    auto& e = openEditor();
    auto& box = e.presetBox;

    ASSERT_EQ (box.getNumItems(), 4);
    EXPECT_EQ (box.getSelectedItemIndex(), 2);
    EXPECT_EQ (box.getText(), "B");
    pumpMessages (30);
    EXPECT_FLOAT_EQ (drive(), 2.0f); // opening loads nothing

    const struct { VazezAdovoduSimpleButton* button; int index; const char* text; float drive; } steps[] = {
        { &e.nextPresetButton, 3, "Default", 1.0f },
        { &e.nextPresetButton, 0, "S1", 3.0f },         // last to first, into the sub-folder
        { &e.previousPresetButton, 3, "Default", 1.0f }, // first to last
        { &e.previousPresetButton, 2, "B", 2.0f },
        { &e.previousPresetButton, 1, "A", 1.5f },
        { &e.nextPresetButton, 2, "B", 2.0f },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << step.button->getName() << " to " << step.text);
        press (*step.button);
        EXPECT_EQ (box.getSelectedItemIndex(), step.index);
        EXPECT_EQ (box.getText(), step.text);
        EXPECT_FLOAT_EQ (drive(), step.drive);
        EXPECT_EQ (stateName(), step.text);
    }
}

TEST_F (PresetButtons, WithTheModifiedMarkNothingIsSelected)
{
    writeFourPresets();
    setModified (true);
    setDrive (0.5f);

    auto& e = openEditor();
    auto& box = e.presetBox;
    EXPECT_EQ (box.getText(), "B*");
    EXPECT_EQ (box.getSelectedItemIndex(), -1);

    // Delete has nothing to delete.
    press (e.deleteButton);
    EXPECT_EQ (presetFileCount(), 4);
    EXPECT_EQ (stateName(), "B");
    EXPECT_FLOAT_EQ (drive(), 0.5f);

    // Next goes to the first preset...
    press (e.nextPresetButton);
    EXPECT_EQ (box.getSelectedItemIndex(), 0);
    EXPECT_FLOAT_EQ (drive(), 3.0f);

    // ... and Previous to the last.
    setModified (true);
    box.refresh();
    pumpMessages (30);
    EXPECT_EQ (box.getText(), "S1*");
    press (e.previousPresetButton);
    EXPECT_EQ (box.getSelectedItemIndex(), 3);
    EXPECT_EQ (box.getText(), "Default");
    EXPECT_FLOAT_EQ (drive(), 1.0f);
}

TEST_F (PresetButtons, WithOnePresetSelectedStepsChangeNothing)
{
    auto& e = openEditor();
    auto& box = e.presetBox;
    ASSERT_EQ (box.getNumItems(), 1);
    EXPECT_EQ (box.getText(), "Default");

    setDrive (3.0f);
    pumpMessages (150);

    for (auto* button : { &e.nextPresetButton, &e.previousPresetButton })
    {
        press (*button);
        EXPECT_EQ (box.getSelectedItemIndex(), 0);
        EXPECT_FLOAT_EQ (drive(), 3.0f) << "nothing is loaded again";
    }
}

TEST_F (PresetButtons, AnEmptyBoxSelectsNothing)
{
    ASSERT_TRUE (presetFolder().getChildFile ("Default.rcp").deleteFile());
    auto& e = openEditor();
    auto& box = e.presetBox;
    ASSERT_EQ (box.getNumItems(), 0);
    EXPECT_EQ (box.getText(), "Default"); // the name, matching no item

    setDrive (2.5f);
    for (auto* button : { &e.nextPresetButton, &e.previousPresetButton, &e.deleteButton, &e.nextPresetButton })
    {
        press (*button);
        EXPECT_EQ (box.getSelectedItemIndex(), -1);
        EXPECT_EQ (box.getText(), "") << button->getName();
        EXPECT_FLOAT_EQ (drive(), 2.5f);
    }
    EXPECT_EQ (box.getTextWhenNothingSelected(), "No Preset Selected");
}

TEST_F (PresetButtons, DeleteInASubFolderKeepsTheSoundAndTheFolder)
{
    writeFourPresets();
    auto& e = openEditor();
    auto& box = e.presetBox;

    box.setSelectedItemIndex (0, juce::sendNotificationSync); // S1, loaded
    ASSERT_FLOAT_EQ (drive(), 3.0f);
    setDrive (2.5f);
    pumpMessages (150);

    press (e.deleteButton);
    EXPECT_FALSE (presetFolder().getChildFile ("Sub/S1.rcp").exists());
    EXPECT_TRUE (presetFolder().getChildFile ("Sub").isDirectory());
    EXPECT_EQ (presetFileCount(), 3);

    EXPECT_EQ (stateName(), "");
    EXPECT_FALSE ((bool) processor->apvts->state["Preset_Has_Been_Modified"]);
    EXPECT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getSelectedItemIndex(), -1);
    EXPECT_EQ (box.getText(), "");
    EXPECT_FLOAT_EQ (drive(), 2.5f) << "no parameter changes and nothing else is loaded";

    // The sub-folder stays listed, as an empty sub-menu.
    auto* root = box.getRootMenu();
    juce::PopupMenu::MenuItemIterator items (*root);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Sub");
    ASSERT_NE (items.getItem().subMenu, nullptr);
    EXPECT_EQ (items.getItem().subMenu->getNumItems(), 0);
    EXPECT_EQ (juce::StringArray (processor->presetManager->presetPaths).size(), 3);
}

TEST_F (PresetButtons, DeletingTheLastPresetLeavesAnEmptyBox)
{
    auto& e = openEditor();
    auto& box = e.presetBox;
    ASSERT_EQ (box.getSelectedItemIndex(), 0);

    press (e.deleteButton);
    EXPECT_EQ (box.getNumItems(), 0);
    EXPECT_EQ (presetFileCount(), 0);
    EXPECT_EQ (box.getText(), "");

    // A second Delete finds nothing selected.
    press (e.deleteButton);
    EXPECT_EQ (box.getNumItems(), 0);
}

TEST_F (PresetButtons, SaveWithTheChooserCancelledWritesNothing)
{
    writeFourPresets();
    auto& e = openEditor();
    auto& box = e.presetBox;

    juce::File offered;
    int asked = 0;
    processor->presetManager->chooseFileToSave = [&] (const juce::File& initial)
    {
        ++asked;
        offered = initial;
        return juce::File();
    };

    setDrive (0.7f); // a change the refresh's reload of B then takes back
    press (e.saveButton);

    EXPECT_EQ (asked, 1);
    EXPECT_EQ (offered, presetFolder().getChildFile ("New Preset.rcp"));
    EXPECT_EQ (presetFileCount(), 4);
    EXPECT_FALSE (presetFolder().getChildFile ("New Preset.rcp").exists());
    EXPECT_EQ (stateName(), "B");
    EXPECT_EQ (box.getNumItems(), 4);
    EXPECT_EQ (box.getText(), "B");
    EXPECT_FLOAT_EQ (drive(), 2.0f);
}

TEST_F (PresetButtons, SaveToTheChosenFileListsAndSelectsIt)
{
    writeFourPresets();
    auto& e = openEditor();
    auto& box = e.presetBox;

    const auto chosen = presetFolder().getChildFile ("Sub/Mine.rcp");
    processor->presetManager->chooseFileToSave = [&] (const juce::File&) { return chosen; };

    setDrive (0.7f);
    pumpMessages (150);
    press (e.saveButton);

    EXPECT_TRUE (chosen.existsAsFile());
    EXPECT_EQ (stateName(), "Mine");
    EXPECT_EQ (box.getNumItems(), 5);
    EXPECT_EQ (box.getText(), "Mine");
    EXPECT_EQ (box.getSelectedItemIndex(), 0); // Sub/Mine comes before Sub/S1
    EXPECT_NEAR (drive(), 0.7f, 1e-4f);

    // The file holds that sound: step away and back.
    press (e.nextPresetButton);
    EXPECT_FLOAT_EQ (drive(), 3.0f);
    press (e.previousPresetButton);
    EXPECT_NEAR (drive(), 0.7f, 1e-4f);
}

// "Lead" in the preset folder and "Bank/Lead", another sound, in a sub-folder:
// saving "Lead" selects and reloads the file written, not the first item of
// that name; a file saved outside the folder selects nothing.
TEST_F (PresetButtons, SaveSelectsTheFileItWroteNotAnotherOfTheSameName)
{
    const struct { const char* where; bool listed; } cases[] = {
        { "root Lead", true },
        { "Lead outside the preset folder", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        writePreset ("Bank/Lead.rcp", 3.0f);
        writePreset ("Lead.rcp", 1.5f);
        auto& e = openEditor();
        auto& box = e.presetBox;

        const auto target = c.listed ? presetFolder().getChildFile ("Lead.rcp") : root.getChildFile ("elsewhere/Lead.rcp");
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        processor->presetManager->chooseFileToSave = [target] (const juce::File&) { return target; };

        setDrive (0.5f);
        pumpMessages (150);
        press (e.saveButton);
        pumpMessages (150);

        EXPECT_NEAR (drive(), 0.5f, 1e-4f) << "the live sound is the one saved";
        EXPECT_EQ (stateName(), "Lead");
        EXPECT_FALSE ((bool) processor->apvts->state["Preset_Has_Been_Modified"]);
        EXPECT_EQ (box.getText(), "Lead");
        const auto& paths = processor->presetManager->presetPaths;
        EXPECT_EQ (box.getSelectedItemIndex(), c.listed ? paths.indexOf (target.getFullPathName()) : -1);
        EXPECT_EQ (box.getNumItems(), 3);
    }
}

// "Same" at the top of the preset folder and "Sub/Same" (items: Sub/Same, A,
// Default, Same): one of them made current by loading it through the box or
// by saving it, and the window opened again. The box selects the file the
// preset came from, not the first item of that name, so Delete removes that
// file and Next and Previous step from it. A host restore in between leaves
// that file unknown: of two namesakes none is selected, Delete removes
// nothing and says why, while a single file of the name ("Other" in place of
// the namesake) is selected as before.
TEST_F (PresetButtons, TheFileTheCurrentPresetCameFromIsSelectedNotANamesake)
{
    enum class Made { loaded, saved };
    const struct
    {
        const char* current; // the file made current
        Made made;
        bool hostRestore;
        bool namesake;     // the other file is "Same" too, else "Other"
        const char* selected; // after reopening; nullptr: none
        const char* afterNext;
        const char* afterPrevious;
    } cases[] = {
        { "Same.rcp", Made::loaded, false, true, "Same.rcp", "Sub/Same.rcp", "Default.rcp" },
        { "Sub/Same.rcp", Made::loaded, false, true, "Sub/Same.rcp", "A.rcp", "Same.rcp" },
        { "Same.rcp", Made::saved, false, true, "Same.rcp", "Sub/Same.rcp", "Default.rcp" },
        { "Sub/Same.rcp", Made::saved, false, true, "Sub/Same.rcp", "A.rcp", "Same.rcp" },
        { "Same.rcp", Made::loaded, true, true, nullptr, "Sub/Same.rcp", "Same.rcp" },
        { "Sub/Same.rcp", Made::loaded, true, true, nullptr, "Sub/Same.rcp", "Same.rcp" },
        { "Same.rcp", Made::saved, true, true, nullptr, "Sub/Same.rcp", "Same.rcp" },
        { "Sub/Same.rcp", Made::saved, true, true, nullptr, "Sub/Same.rcp", "Same.rcp" },
        { "Same.rcp", Made::saved, true, false, "Same.rcp", "Sub/Other.rcp", "Default.rcp" },
        { "Sub/Same.rcp", Made::loaded, true, false, "Sub/Same.rcp", "A.rcp", "Other.rcp" },
    };

    // The drive each preset was written with.
    const auto driveOf = [] (const juce::String& relative)
    {
        return relative.startsWith ("Sub/") ? 3.0f : relative == "A.rcp" ? 1.5f : relative == "Default.rcp" ? 1.0f : 2.0f;
    };

    enum class Button { remove, next, previous };
    using Case = std::remove_reference_t<decltype (cases[0])>;
    juce::StringArray messages;

    // One case, one button; an ASSERT ends only this run.
    const auto run = [&] (Button clicked, Case& c)
    {
        const juce::String current (c.current);
        const auto currentIsTop = ! current.startsWith ("Sub/");
        const juce::String other = juce::String (currentIsTop ? "Sub/" : "") + (c.namesake ? "Same.rcp" : "Other.rcp");
        SCOPED_TRACE (testing::Message() << (clicked == Button::remove ? "Delete" : clicked == Button::next ? "Next" : "Previous")
                                         << ", " << c.current << (c.made == Made::loaded ? " loaded" : " saved")
                                         << (c.hostRestore ? ", host restore" : "") << ", other " << other);

        // A new instance on an empty preset folder.
        closeEditor();
        processor.reset();
        ASSERT_TRUE (root.deleteRecursively());
        ASSERT_TRUE (root.createDirectory());
        makeProcessor();
        messages.clear();
        processor->presetManager->showMessage = [&messages] (const juce::String& title, const juce::String& message)
        {
            messages.add (title + ": " + message);
        };

        writePreset ("A.rcp", driveOf ("A.rcp"));
        if (c.made == Made::saved)
        {
            writePreset (other, driveOf (other));
            writePreset (current, driveOf (current));
        }
        else
        {
            writePreset (current, driveOf (current));
            writePreset (other, driveOf (other));
            auto& e = openEditor();
            const auto index = processor->presetManager->presetPaths.indexOf (presetFolder().getChildFile (current).getFullPathName());
            ASSERT_GE (index, 0);
            e.presetBox.setSelectedId (0, juce::dontSendNotification); // so that choosing it loads it
            e.presetBox.setSelectedItemIndex (index, juce::sendNotificationSync);
            pumpMessages (30);
        }
        ASSERT_EQ (stateName(), "Same");
        ASSERT_FLOAT_EQ (drive(), driveOf (current));

        if (c.hostRestore)
        {
            juce::MemoryBlock block;
            processor->getStateInformation (block);
            processor->setStateInformation (block.getData(), (int) block.getSize());
        }

        auto& e = openEditor();
        auto& box = e.presetBox;
        const auto& paths = processor->presetManager->presetPaths;
        const auto pathOf = [this] (const char* relative) { return presetFolder().getChildFile (relative).getFullPathName(); };
        ASSERT_EQ (box.getNumItems(), 4);
        EXPECT_EQ (box.getText(), "Same");
        EXPECT_EQ (box.getSelectedItemIndex(), c.selected != nullptr ? paths.indexOf (pathOf (c.selected)) : -1);

        if (clicked == Button::remove)
        {
            press (e.deleteButton);
            EXPECT_EQ (presetFolder().getChildFile (current).existsAsFile(), c.selected == nullptr);
            EXPECT_TRUE (presetFolder().getChildFile (other).existsAsFile());
            EXPECT_TRUE (presetFolder().getChildFile ("A.rcp").existsAsFile());
            EXPECT_EQ (presetFileCount(), c.selected != nullptr ? 3 : 4);
            EXPECT_EQ (stateName(), c.selected != nullptr ? "" : "Same");
            EXPECT_FLOAT_EQ (drive(), driveOf (current)) << "Delete loads nothing";
            if (c.selected != nullptr)
            {
                EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
            }
            else
            {
                ASSERT_EQ (messages.size(), 1);
                EXPECT_TRUE (messages[0].startsWith ("Preset not deleted: ")) << messages[0];
                EXPECT_TRUE (messages[0].contains ("\"Same\"")) << messages[0];
                EXPECT_EQ (box.getText(), "Same");
            }
            return;
        }

        const auto* expected = clicked == Button::next ? c.afterNext : c.afterPrevious;
        press (clicked == Button::next ? e.nextPresetButton : e.previousPresetButton);
        EXPECT_EQ (paths[box.getSelectedItemIndex()], pathOf (expected));
        EXPECT_EQ (stateName(), juce::File (pathOf (expected)).getFileNameWithoutExtension());
        EXPECT_FLOAT_EQ (drive(), driveOf (expected));
        EXPECT_EQ (presetFileCount(), 4);
        EXPECT_TRUE (messages.isEmpty());
    };

    for (const auto clicked : { Button::remove, Button::next, Button::previous })
        for (const auto& c : cases)
            run (clicked, c);
}

// With the modified mark nothing is selected: Delete removes nothing, and
// says why where several listed files carry the name (the user could not
// tell which one would go), and nothing where only one does.
TEST_F (PresetButtons, WithTheMarkDeleteRemovesNothingAndNamesakesAreExplained)
{
    for (const bool namesakes : { true, false })
    {
        SCOPED_TRACE (namesakes ? "Same and Sub/Same" : "Same and Sub/Other");
        closeEditor();
        processor.reset();
        ASSERT_TRUE (root.deleteRecursively());
        ASSERT_TRUE (root.createDirectory());
        makeProcessor();
        juce::StringArray messages;
        processor->presetManager->showMessage = [&messages] (const juce::String& title, const juce::String& message)
        {
            messages.add (title + ": " + message);
        };

        writePreset (namesakes ? "Sub/Same.rcp" : "Sub/Other.rcp", 3.0f);
        writePreset ("Same.rcp", 2.0f);
        setModified (true);

        auto& e = openEditor();
        EXPECT_EQ (e.presetBox.getText(), "Same*");
        EXPECT_EQ (e.presetBox.getSelectedItemIndex(), -1);

        press (e.deleteButton);
        EXPECT_EQ (presetFileCount(), 3);
        EXPECT_EQ (stateName(), "Same");
        EXPECT_EQ (e.presetBox.getText(), "Same*");
        if (namesakes)
        {
            ASSERT_EQ (messages.size(), 1);
            EXPECT_TRUE (messages[0].startsWith ("Preset not deleted: ")) << messages[0];
        }
        else
        {
            EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
        }
    }
}

// Cancel and success say nothing; a failed save says so once, naming the
// file, and the box goes on showing the unsaved state.
TEST_F (PresetButtons, OnlyAFailedSaveIsReportedAndTheUnsavedStateStays)
{
    writeFourPresets();
    auto& e = openEditor();
    auto& box = e.presetBox;

    juce::StringArray titles, messages;
    processor->presetManager->showMessage = [&] (const juce::String& title, const juce::String& message)
    {
        titles.add (title);
        messages.add (message);
    };

    const struct { const char* what; juce::File chosen; bool saved; int reports; } cases[] = {
        { "folder gone", root.getChildFile ("gone/Mine.rcp"), false, 1 },
        { "cancelled", {}, false, 0 },
        { "folder in the way", presetFolder().getChildFile ("Sub"), false, 1 },
        { "saved", presetFolder().getChildFile ("Mine.rcp"), true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        titles.clear();
        messages.clear();
        processor->presetManager->chooseFileToSave = [&c] (const juce::File&) { return c.chosen; };
        const auto nameBefore = stateName();
        const auto filesBefore = presetFileCount();

        setDrive (0.6f + 0.1f * (float) (&c - cases));
        const auto driveBefore = drive();
        pumpMessages (150);
        ASSERT_TRUE ((bool) processor->apvts->state["Preset_Has_Been_Modified"]);
        press (e.saveButton);
        pumpMessages (100);

        EXPECT_EQ (messages.size(), c.reports);
        EXPECT_EQ (titles.size(), c.reports);
        if (c.reports > 0)
        {
            EXPECT_EQ (titles[0], "Preset not saved");
            EXPECT_TRUE (messages[0].contains (c.chosen.getFullPathName())) << messages[0];
        }

        EXPECT_FLOAT_EQ (drive(), driveBefore) << "nothing else is loaded";
        if (c.saved)
        {
            EXPECT_EQ (stateName(), "Mine");
            EXPECT_EQ (box.getText(), "Mine");
            EXPECT_EQ (presetFileCount(), filesBefore + 1);
        }
        else
        {
            EXPECT_EQ (stateName(), nameBefore);
            EXPECT_TRUE ((bool) processor->apvts->state["Preset_Has_Been_Modified"]) << "the mark stays";
            EXPECT_EQ (box.getText(), nameBefore + "*");
            EXPECT_EQ (box.getSelectedItemIndex(), -1);
            EXPECT_EQ (presetFileCount(), filesBefore);
        }
    }
    EXPECT_FALSE (root.getChildFile ("gone").exists());
    EXPECT_TRUE (presetFolder().getChildFile ("Sub").isDirectory());
}

// The save chooser runs a modal loop, and in it the host may close the window
// or delete the whole plug-in. A file the user confirmed is still saved while
// the processor lives, a failure is still reported (through the processor's
// preset manager alone), and neither the window nor its preset box is touched
// once gone: the Debug editor build runs under AddressSanitizer, which fails
// on any such use.
TEST_F (PresetButtons, SaveCarriesOnSafelyWhenTheWindowClosesDuringTheChooser)
{
    writeFourPresets();

    const struct { const char* what; const char* chosen; bool deletePlugin; bool written; int reports; } cases[] = {
        { "saved", "Mine.rcp", false, true, 0 },
        { "cancelled", nullptr, false, false, 0 },
        { "failed", "gone/Mine.rcp", false, false, 1 },
        { "plug-in deleted too", "Mine.rcp", true, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (processor == nullptr)
            makeProcessor();
        const auto target = c.chosen != nullptr ? presetFolder().getChildFile (c.chosen) : juce::File();
        target.deleteFile();
        const auto filesBefore = presetFileCount();

        auto& e = openEditor();
        auto& manager = *processor->presetManager;
        int reports = 0;
        manager.showMessage = [&reports, target] (const juce::String&, const juce::String& message)
        {
            ++reports;
            EXPECT_TRUE (message.contains (target.getFullPathName())) << message;
        };
        manager.chooseFileToSave = chooserThatClosesTheWindow (target, c.deletePlugin);
        const auto driveValue = 0.6f + 0.1f * (float) (&c - cases); // a change, so the preset is modified
        setDrive (driveValue);
        pumpMessages (150);
        const auto nameBefore = stateName();
        ASSERT_TRUE ((bool) processor->apvts->state["Preset_Has_Been_Modified"]);

        press (e.saveButton); // e is gone from here on

        EXPECT_EQ (reports, c.reports);
        EXPECT_EQ (target.existsAsFile(), c.written);
        if (c.deletePlugin)
        {
            EXPECT_EQ (processor, nullptr);
            continue;
        }
        EXPECT_EQ (presetFileCount(), filesBefore + (c.written ? 1 : 0));

        EXPECT_EQ (processor->getActiveEditor(), nullptr);
        EXPECT_EQ (stateName(), c.written ? "Mine" : nameBefore);
        EXPECT_EQ ((bool) processor->apvts->state["Preset_Has_Been_Modified"], ! c.written);
        EXPECT_NEAR (drive(), driveValue, 1e-4f);

        // The next window shows what was saved.
        auto& again = openEditor();
        EXPECT_EQ (again.presetBox.getText(), c.written ? juce::String ("Mine") : nameBefore + "*");
        closeEditor();
    }
}

// The same for the chooser the preset box opens for an item whose file has
// gone: the preset the user then chose is loaded into the processor.
TEST_F (PresetButtons, LoadingAMissingPresetCarriesOnSafelyWhenTheWindowClosesDuringTheChooser)
{
    const struct { const char* what; const char* chosen; bool deletePlugin; float drive; } cases[] = {
        { "another preset chosen", "Sub/S1.rcp", false, 3.0f },
        { "cancelled", nullptr, false, 0.7f },
        { "plug-in deleted too", "Sub/S1.rcp", true, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (processor == nullptr)
            makeProcessor();
        writeFourPresets();

        auto& e = openEditor();
        ASSERT_EQ (e.presetBox.getItemText (1), "A");
        ASSERT_TRUE (presetFolder().getChildFile ("A.rcp").deleteFile());
        const auto chosen = c.chosen != nullptr ? presetFolder().getChildFile (c.chosen) : juce::File();
        processor->presetManager->chooseFileToOpen = chooserThatClosesTheWindow (chosen, c.deletePlugin);
        setDrive (0.7f);
        pumpMessages (150);

        e.presetBox.setSelectedItemIndex (1, juce::sendNotificationAsync); // A, as a click in the list does
        pumpMessages (50); // e is gone from here on

        if (c.deletePlugin)
        {
            EXPECT_EQ (processor, nullptr);
            continue;
        }

        EXPECT_EQ (processor->getActiveEditor(), nullptr);
        EXPECT_FLOAT_EQ (drive(), c.drive);
        EXPECT_EQ (stateName(), c.chosen != nullptr ? "S1" : "B");
        EXPECT_EQ ((bool) processor->apvts->state["Preset_Has_Been_Modified"], c.chosen == nullptr);
    }
}
} // namespace
