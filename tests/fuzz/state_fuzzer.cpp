// libFuzzer target for the two ways outside bytes reach the processor's
// state: a host's state block (setStateInformation) and a preset file loaded
// through the preset box. Every input runs both from the same starting state.
// A block is either ignored, leaving the state exactly as it was, or read as
// a tree; either way every parameter keeps a finite value inside its range,
// and the state can be saved and restored again. Anything else, or any
// sanitizer report, is a crash; so is an input that runs past the timeout or
// makes a single allocation past the malloc limit (see run_state_fuzz.sh).
//
// An input whose first byte is recipeMarker is not a block but a recipe that
// expands into one of up to 16 MB: nested trees or arrays with large claimed
// counts, a root with many distinct property names (short, or long ones that
// share all but their last letters, up to the name length limit, just over
// it or far over it), padding, and the rest of the input as a tail. That way
// a few bytes reach the shapes whose cost lies in counts rather than in
// bytes. Any other input is the block itself. The custom mutator below sets
// single recipe fields to random values half the time, so that counts, sizes
// and claim modes move in large steps, and now and then turns a block into
// the tail of a random recipe.

#include "presets/PresetBox.h"
#include "presets/StateBlockCheck.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include "../support/StateBlockBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

namespace
{
// No block starts with it: a type name that is not valid UTF-8 is refused.
constexpr uint8_t recipeMarker = 0xff;
constexpr size_t maxExpandedSize = (size_t) 16 << 20;
// Bytes of a recipe that are fields (the rest is the tail).
constexpr size_t recipeFields = 8;

// Expands a recipe (the bytes after the marker; missing ones read as zero)
// into out, which keeps its capacity from one input to the next.
void expandRecipe (const uint8_t* recipe, size_t size, StateBlockBuilder::Bytes& out)
{
    using namespace StateBlockBuilder;
    size_t next = 0;
    const auto byte = [&] { return next < size ? recipe[next++] : (uint8_t) 0; };

    // Nesting; claim mode (low bits: the actual count, the rest of the
    // block, or the fixed count; bit 2: arrays instead of trees); the fixed
    // count; the number of names in the root; name letters, value kind and
    // name prefix; the block's size, 256 bytes to 16 MB.
    const int levels = byte() % 80;
    const int claimMode = byte();
    const uint32_t fixedClaim = (uint32_t) byte() << (byte() % 24);
    const uint32_t numProperties = (uint32_t) byte() << (byte() % 16);
    const int namesAndValues = byte();
    const int letters = 1 + (namesAndValues & 7) % 6;
    const int valueKind = ((namesAndValues >> 3) & 7) % 3;
    // A run of 'n's before every property name and nested tree type: none;
    // names of up to maxNameLength bytes; names that pass it from four
    // letters on; 240 bytes.
    const int prefixes[] = { 0, StateBlockCheck::maxNameLength - 6, StateBlockCheck::maxNameLength - 3, 240 };
    const auto prefix = (size_t) prefixes[namesAndValues >> 6];
    const size_t totalSize = (size_t) 1 << (8 + byte() % 17);
    const bool arrays = (claimMode & 4) != 0;

    const auto claimAt = [&] (uint32_t actual) -> uint32_t
    {
        switch ((claimMode & 3) % 3)
        {
            case 0:  return actual;
            case 1:  return restAfterCount (out, totalSize);
            default: return fixedClaim;
        }
    };

    out.clear();
    text (out, "VK7R");
    count (out, numProperties + (arrays && levels > 0 ? 1u : 0u));
    for (uint32_t i = 0; i < numProperties && out.size() + prefix + 32 < maxExpandedSize; ++i)
    {
        out.insert (out.end(), prefix, (uint8_t) 'n');
        name (out, i, letters);
        if (valueKind == 0)      emptyValue (out);
        else if (valueKind == 1) boolValue (out);
        else                     doubleValue (out, 0.5);
    }

    if (arrays && levels > 0)
    {
        text (out, "a");
        for (int i = 0; i < levels; ++i)
        {
            valueHead (out, 1, 7);
            count (out, claimAt (1));
        }
    }
    else
    {
        count (out, levels > 0 ? claimAt (1) : 0u);
        for (int i = 1; i < levels; ++i)
        {
            out.insert (out.end(), prefix, (uint8_t) 'n');
            text (out, "T");
            count (out, 0);
            count (out, claimAt (1));
        }
    }

    const auto tail = juce::jmin (size - next, maxExpandedSize - juce::jmin (maxExpandedSize, out.size()));
    out.insert (out.end(), recipe + next, recipe + next + tail);
    padTo (out, totalSize);
}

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

        // Made once: a 16 MB allocation per input would trip the malloc
        // limit. The nested trees may pass maxExpandedSize by up to 79 long
        // types.
        expanded.reserve (maxExpandedSize + 32768);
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
    StateBlockBuilder::Bytes expanded;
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
    auto& h = *harness;

    if (size > 0 && data[0] == recipeMarker)
    {
        expandRecipe (data + 1, size - 1, h.expanded);
        data = h.expanded.data();
        size = h.expanded.size();
    }

    // As a host's state block.
    h.restart();
    auto before = h.processor->apvts->state.toXmlString();
    h.processor->setStateInformation (data, (int) size);
    h.checkOutcome (data, size, before);

    // As a preset file chosen in the box (an empty file is a file too). Files
    // over the cap are refused unread; the preset tests cover that.
    if (size > (size_t) ProcessorPresetManager::maxPresetFileSize)
        return 0;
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

extern "C" size_t LLVMFuzzerMutate (uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random (seed);
    const bool isRecipe = size > recipeFields && data[0] == recipeMarker;
    if (isRecipe && random() % 2 == 0)
    {
        data[1 + random() % recipeFields] = (uint8_t) random();
        return size;
    }
    if (! isRecipe && random() % 8 == 0 && maxSize > recipeFields + 1)
    {
        const auto tail = std::min (size, maxSize - recipeFields - 1);
        std::memmove (data + recipeFields + 1, data, tail);
        data[0] = recipeMarker;
        for (size_t i = 1; i <= recipeFields; ++i)
            data[i] = (uint8_t) random();
        return recipeFields + 1 + tail;
    }
    return LLVMFuzzerMutate (data, size, maxSize);
}
