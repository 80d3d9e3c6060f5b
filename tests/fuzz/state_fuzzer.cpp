// libFuzzer target for the two ways outside bytes reach the processor's
// state: a host's state block (setStateInformation) and a preset file loaded
// through the preset box. Every input runs both from the same starting state.
// A block is either ignored, leaving the state exactly as it was, or read as
// a tree; either way every parameter keeps a finite value inside its range,
// and the state can be saved and restored again. Anything else, or any
// sanitizer report, is a crash.

#include "presets/PresetBox.h"
#include "presets/StateBlockCheck.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
struct Harness
{
    Harness()
    {
        scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("vk7r-state-fuzz", "", false);
        scratch.createDirectory();
        processor = std::make_unique<TessovarAudioProcessor> (
            PresetFolderLocations { scratch.getChildFile ("appdata"), scratch.getChildFile ("documents") });
        box = std::make_unique<PresetBox> (*processor->presetManager);
        presetFile = scratch.getChildFile ("input.rcp");

        // A starting state away from the defaults, so that a replaced state shows.
        processor->apvts->getParameter (ParameterIds::hpKnob)->setValueNotifyingHost (0.5f);
        processor->apvts->state.setProperty (StateProperties::currentSelectedPreset, "Start", nullptr);
        processor->getStateInformation (start);
    }

    ~Harness()
    {
        box.reset();
        processor.reset();
        scratch.deleteRecursively();
    }

    void restart()
    {
        processor->setStateInformation (start.getData(), (int) start.getSize());
        if (processor->apvts->state.getProperty (StateProperties::currentSelectedPreset) != juce::var ("Start"))
            fail ("the starting state did not restore");
    }

    void checkParameters()
    {
        for (const auto* id : ParameterIds::all)
        {
            const auto value = processor->apvts->getRawParameterValue (id)->load();
            const auto range = processor->apvts->getParameterRange (id);
            if (! std::isfinite (value) || value < range.start || value > range.end)
                fail (id);
        }
    }

    void checkOutcome (const uint8_t* data, size_t size, const juce::String& before)
    {
        const bool readable = StateBlockCheck::isSafeToRead (data, size)
                              && juce::ValueTree::readFromData (data, size).isValid();
        if (! readable && processor->apvts->state.toXmlString() != before)
            fail ("an ignored block changed the state");
        checkParameters();

        // What was taken in can be given out and taken in again.
        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        if (! StateBlockCheck::isSafeToRead (saved.getData(), saved.getSize())
            || ! juce::ValueTree::readFromData (saved.getData(), saved.getSize()).isValid())
            fail ("the state written is not a readable block");
        processor->setStateInformation (saved.getData(), (int) saved.getSize());
        checkParameters();
    }

    [[noreturn]] static void fail (const char* what)
    {
        std::fprintf (stderr, "state fuzzer: %s\n", what);
        std::abort();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File scratch, presetFile;
    std::unique_ptr<TessovarAudioProcessor> processor;
    std::unique_ptr<PresetBox> box;
    juce::MemoryBlock start;
};

Harness* harness = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = new Harness();
    std::atexit ([] { delete harness; harness = nullptr; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) ProcessorPresetManager::maxPresetFileSize)
        return 0;

    auto& h = *harness;

    // As a host's state block.
    h.restart();
    auto before = h.processor->apvts->state.toXmlString();
    h.processor->setStateInformation (data, (int) size);
    h.checkOutcome (data, size, before);

    // As a preset file chosen in the box (an empty file is a file too).
    h.restart();
    before = h.processor->apvts->state.toXmlString();
    if (! h.presetFile.replaceWithData (data, size) && size > 0)
        Harness::fail ("cannot write the scratch preset");
    if (size == 0 && ! h.presetFile.create())
        Harness::fail ("cannot write the scratch preset");
    if (! h.box->loadPresetFile (h.presetFile))
        Harness::fail ("a regular file within the size limit was not read");
    h.checkOutcome (data, size, before);

    return 0;
}
