#pragma once

#include "ProcessorFixture.h"

#include "presets/PresetBox.h"
#include "presets/ProcessorPresetManager.h"

// A processor in scratch folders, with helpers to read preset files and to
// answer the two file choosers.
class PresetFixture : public ProcessorFixture
{
protected:
    juce::File folder() const { return locations.presetFolder(); }
    ProcessorPresetManager& manager() { return *processor->presetManager; }
    juce::ValueTree& state() { return processor->apvts->state; }

    juce::String currentName() { return state().getProperty (StateProperties::currentSelectedPreset).toString(); }
    bool modified() { return (bool) state().getProperty (StateProperties::presetHasBeenModified); }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // The tree a file holds; exactlyOne tells whether it used every byte.
    static juce::ValueTree treeIn (const juce::File& file, bool* exactlyOne = nullptr)
    {
        const auto bytes = bytesOf (file);
        juce::MemoryInputStream stream (bytes, false);
        auto tree = juce::ValueTree::readFromStream (stream);
        if (exactlyOne != nullptr)
            *exactlyOne = tree.isValid() && stream.isExhausted();
        return tree;
    }

    static void pumpMessages (int milliseconds = 250)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Makes the save chooser answer with chosen, remembering what it offered.
    void answerSave (const juce::File& chosen)
    {
        manager().chooseFileToSave = [this, chosen] (const juce::File& initial)
        {
            offered = initial;
            ++chooserCalls;
            return chosen;
        };
    }

    void answerOpen (const juce::File& chosen)
    {
        manager().chooseFileToOpen = [this, chosen] (const juce::File& initial)
        {
            offered = initial;
            ++chooserCalls;
            return chosen;
        };
    }

    // Every parameter holds a finite value inside its range.
    void expectSaneParameters()
    {
        for (const auto* id : ParameterIds::all)
        {
            const auto value = raw (id);
            const auto range = processor->apvts->getParameterRange (id);
            EXPECT_TRUE (std::isfinite (value)) << id;
            EXPECT_GE (value, range.start) << id;
            EXPECT_LE (value, range.end) << id;
        }
    }

    static juce::File fixture (const juce::String& name)
    {
        return juce::File (VK7R_SOURCE_DIR).getChildFile ("tests/fixtures/presets").getChildFile (name);
    }

    juce::File offered;
    int chooserCalls = 0;
};
