/*
 * Gives each editor test a fresh processor whose preset folders lie under a scratch folder named
 * after that test, and opens and closes its editor the way a host does. TearDown closes the
 * editor, lets queued messages run and only then frees the processor, so the editor always goes
 * first. Mouse helpers call a component's handlers directly with built events.
 */
#pragma once

#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "gui/EditorSettings.h"
#include "gui/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <cstdlib>
#include <memory>
#include <vector>

// A processor whose preset folder lies in this test's own scratch folder,
// and its editor, opened and closed as a host does.
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name make the folder unique to each test; deleting first clears whatever
        // an earlier run of the same test left there.
        root = editorTestScratchFolder().getChildFile (juce::String (info->test_suite_name()) + "." + info->name());
        root.deleteRecursively();
        ASSERT_TRUE (root.createDirectory());
        // All tests share one settings folder, so it is wiped so that each test starts with no
        // stored size.
        editorTestSettingsFolder().deleteRecursively();
        makeProcessor();
    }

    // A processor (a new plug-in instance) on this test's folders.
    void makeProcessor()
    {
        processor = std::make_unique<TessovarAudioProcessor> (
            PresetFolderLocations { root.getChildFile ("appdata"), root.getChildFile ("documents") });
        // An ASSERT here returns only from this helper, so SetUp carries on after a failure.
        ASSERT_NE (processor->presetManager, nullptr);
    }

    void TearDown() override
    {
        closeEditor();
        // Dispatches messages still queued from the editor's life before the processor is
        // destroyed.
        pumpMessages (5);
        processor.reset();
    }

    TessovarAudioProcessorEditor& openEditor()
    {
        closeEditor();
        auto* created = processor->createEditorIfNeeded();
        // The fixture owns what createEditorIfNeeded returns, which is why closeEditor must tell
        // the processor before deleting it.
        editor.reset (dynamic_cast<TessovarAudioProcessorEditor*> (created));
        if (editor == nullptr)
        {
            ADD_FAILURE() << "createEditor did not give the image editor";
            // A fatal ASSERT cannot return from a function giving a reference, and returning would
            // dereference null.
            std::abort();
        }
        editor->setVisible (true); // as the plug-in wrapper shows it
        return *editor;
    }

    void closeEditor()
    {
        if (editor != nullptr)
        {
            // The processor forgets its active editor first, so the next openEditor gets a new
            // one.
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    juce::File presetFolder() const { return processor->presetManager->presetDirectory; }

    static void pumpMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    static juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                                        int clicks = 1, bool dragged = false)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &target, &target, now, target.getLocalBounds().getCentre().toFloat(), now, clicks, dragged);
    }

    // A left click at a point of the component, down and up.
    static void click (juce::Component& target, juce::Point<int> point)
    {
        target.mouseDown (mouseEvent (target, point.toFloat(), juce::ModifierKeys::leftButtonModifier));
        target.mouseUp (mouseEvent (target, point.toFloat(), {}));
    }

    // The children in the order of the design table.
    static std::vector<juce::Component*> designChildren (TessovarAudioProcessorEditor& e)
    {
        return { e.driveKnob.get(), e.divuraviSlider.get(), e.intrimKnob.get(), e.outtrimKnob.get(), e.drymixKnob.get(),
                 e.lpKnob.get(), e.hpKnob.get(), &e.overDriveToggle, &e.autoGainToggle, &e.presetBox,
                 &e.saveButton, &e.deleteButton, &e.previousPresetButton, &e.nextPresetButton,
                 &e.meterLeft, &e.meterRight, &e.versionLabel };
    }

    // The ratio as the settings file holds it now (-1 when absent).
    static double storedRatio()
    {
        // A new PropertiesFile reads the file from disk, so this shows only what has been saved.
        juce::PropertiesFile file (EditorSettings::storageOptions());
        return file.getDoubleValue (EditorSettings::sizeRatioKey, -1.0);
    }

    static void writeStoredRatio (const juce::String& text)
    {
        juce::PropertiesFile file (EditorSettings::storageOptions());
        file.setValue (EditorSettings::sizeRatioKey, text);
        ASSERT_TRUE (file.saveIfNeeded());
    }

    juce::File root;
    std::unique_ptr<TessovarAudioProcessor> processor;
    std::unique_ptr<TessovarAudioProcessorEditor> editor;
};
