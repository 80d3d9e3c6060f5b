// Preset work on the message thread: listing a large preset folder, loading
// one preset, saving one, and restoring a host's state block (the state
// check and the restore) for a real block, for the costliest block the check
// accepts (once, and forty distinct ones in a row), and for blocks with
// overlong names that it refuses.
#include <benchmark/benchmark.h>

#include "presets/PresetBox.h"
#include "presets/StateBlockCheck.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include "../tests/support/StateBlockBuilder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
// A processor whose preset folder holds 1,000 presets in 20 sub-folders.
struct PresetBench
{
    PresetBench()
    {
        scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("vk7r-bench-presets", "", false);
        scratch.createDirectory();
        processor = std::make_unique<TessovarAudioProcessor> (
            PresetFolderLocations { scratch.getChildFile ("appdata"), scratch.getChildFile ("documents") });

        juce::MemoryBlock block;
        processor->getStateInformation (block);
        const auto folder = processor->presetManager->presetDirectory;
        for (int sub = 0; sub < 20; ++sub)
            folder.getChildFile ("Bank " + juce::String (sub + 1)).createDirectory();
        int written = 1; // "Default"
        for (int sub = 0; sub < 20; ++sub)
            for (int i = 0; i < 50 && written < 1000; ++i, ++written)
                folder.getChildFile ("Bank " + juce::String (sub + 1))
                      .getChildFile ("Preset " + juce::String (i + 1) + ".rcp")
                      .replaceWithData (block.getData(), block.getSize());

        box = std::make_unique<PresetBox> (*processor->presetManager);
    }

    ~PresetBench()
    {
        box.reset();
        processor.reset();
        scratch.deleteRecursively();
    }

    juce::File scratch;
    std::unique_ptr<TessovarAudioProcessor> processor;
    std::unique_ptr<PresetBox> box;
};

PresetBench& bench()
{
    static PresetBench instance;
    return instance;
}

void BM_RefreshThousandPresetsInTwentyFolders (benchmark::State& state)
{
    auto& b = bench();
    for (auto _ : state)
        b.box->refresh();
    state.counters["items"] = b.box->getNumItems();
}
BENCHMARK (BM_RefreshThousandPresetsInTwentyFolders)->Unit (benchmark::kMillisecond);

void BM_LoadOnePreset (benchmark::State& state)
{
    auto& b = bench();
    const juce::File file (b.processor->presetManager->presetPaths[500]);
    for (auto _ : state)
        benchmark::DoNotOptimize (b.box->loadPresetFile (file));
}
BENCHMARK (BM_LoadOnePreset)->Unit (benchmark::kMicrosecond);

void BM_SaveOnePreset (benchmark::State& state)
{
    auto& b = bench();
    const auto path = b.scratch.getChildFile ("Saved.rcp").getFullPathName();
    for (auto _ : state)
        b.processor->presetManager->savePreset (b.box.get(), path);
}
BENCHMARK (BM_SaveOnePreset)->Unit (benchmark::kMicrosecond);

void restoreEachIteration (benchmark::State& state, const void* data, size_t size)
{
    auto& b = bench();
    for (auto _ : state)
        b.processor->setStateInformation (data, (int) size);
    state.counters["bytes"] = (double) size;
    state.counters["accepted"] = StateBlockCheck::isSafeToRead (data, size) ? 1 : 0;
}

void BM_RestoreRealBlock (benchmark::State& state)
{
    juce::MemoryBlock block;
    bench().processor->getStateInformation (block);
    restoreEachIteration (state, block.getData(), block.getSize());
}
BENCHMARK (BM_RestoreRealBlock)->Unit (benchmark::kMicrosecond);

const std::vector<const char*> parameterIds { std::begin (ParameterIds::all), std::end (ParameterIds::all) };

StateBlockBuilder::Bytes largestAcceptedBlock (std::uint64_t firstName)
{
    using namespace StateBlockCheck;
    return StateBlockBuilder::largestAccepted ({ maxNodes, maxPropertiesPerTree, maxBlockSize, maxNameLength, maxNameBytes, maxDistinctNames },
                                               parameterIds, firstName);
}

// The same block every time: its names are in the framework's name pool
// from the first restore on.
void BM_RestoreLargestAcceptedBlock (benchmark::State& state)
{
    const auto block = largestAcceptedBlock (0);
    restoreEachIteration (state, block.data(), block.size());
}
BENCHMARK (BM_RestoreLargestAcceptedBlock)->Unit (benchmark::kMicrosecond);

// Forty such blocks in a row, each with names of its own (as a host going
// through forty projects or presets with a thousand distinct names each would
// bring): every restore adds its names to the pool and leaves those of the
// one before unused. "slowest" is the longest single restore, in ms.
void BM_RestoreFortyDistinctLargestAcceptedBlocksInARow (benchmark::State& state)
{
    auto& b = bench();
    static std::uint64_t firstName = 1u << 20; // names no other case uses
    StateBlockBuilder::Bytes block;
    double slowest = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        block = largestAcceptedBlock (firstName);
        firstName += StateBlockCheck::maxNodes;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        b.processor->setStateInformation (block.data(), (int) block.size());
        slowest = std::max (slowest, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    state.counters["slowest"] = slowest;
    state.counters["bytes"] = (double) block.size();
    state.counters["accepted"] = StateBlockCheck::isSafeToRead (block.data(), block.size()) ? 1 : 0;
}
BENCHMARK (BM_RestoreFortyDistinctLargestAcceptedBlocksInARow)->Iterations (40)->Unit (benchmark::kMicrosecond);

// Blocks with names far longer than any this processor writes: a real state
// plus 16 children holding 4,050 property names of 244 bytes that differ
// only in their last four, or plus 8 children holding 4,058 children with
// such types. Refused by the check.
void BM_RestoreLongPropertyNames (benchmark::State& state)
{
    const auto block = StateBlockBuilder::realStateWithNames (parameterIds, 16, 4050 * 244, 244, 0, false);
    restoreEachIteration (state, block.data(), block.size());
}
BENCHMARK (BM_RestoreLongPropertyNames)->Unit (benchmark::kMicrosecond);

void BM_RestoreLongTypeNames (benchmark::State& state)
{
    const auto block = StateBlockBuilder::realStateWithNames (parameterIds, 8, 4058 * 244, 244, 0, true);
    restoreEachIteration (state, block.data(), block.size());
}
BENCHMARK (BM_RestoreLongTypeNames)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
