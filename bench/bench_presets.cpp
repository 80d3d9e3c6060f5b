// Preset work on the message thread: listing a large preset folder, loading
// one preset, saving one, and restoring a host's state block (the state
// check and the restore) for a real block, for the costliest block the check
// accepts (with text of one- to four-byte characters, once, and forty
// distinct ones in a row), for blocks with overlong names that it refuses,
// and among 256 instances that each hold a costliest block.
#include <benchmark/benchmark.h>

#include "presets/PresetBox.h"
#include "presets/StateBlockCheck.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetFolders.h"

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

// The costliest block the check accepts. Its text is of three-byte
// characters, which cost the reader (and the check) most per byte.
StateBlockBuilder::Bytes largestAcceptedBlock (std::uint64_t firstName, const char* textUnit = "\xe2\x82\xac")
{
    using namespace StateBlockCheck;
    return StateBlockBuilder::largestAccepted ({ maxNodes, maxPropertiesPerTree, maxBlockSize, maxNameLength, maxNameBytes, maxDistinctNames },
                                               parameterIds, firstName, textUnit);
}

// The costliest block with its text made of characters of 1 to 4 bytes.
void BM_RestoreLargestAcceptedBlockByCharacterWidth (benchmark::State& state)
{
    const char* units[] = { "r", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e" };
    const auto block = largestAcceptedBlock (0, units[state.range (0) - 1]);
    restoreEachIteration (state, block.data(), block.size());
}
BENCHMARK (BM_RestoreLargestAcceptedBlockByCharacterWidth)->DenseRange (1, 4)->Unit (benchmark::kMicrosecond);

// The same block every time: its names are in the framework's name pool
// from the first restore on.
void BM_RestoreLargestAcceptedBlock (benchmark::State& state)
{
    const auto block = largestAcceptedBlock (0);
    restoreEachIteration (state, block.data(), block.size());
}
BENCHMARK (BM_RestoreLargestAcceptedBlock)->Unit (benchmark::kMicrosecond);

// Forty such blocks in a row, each with names of its own (as a host going
// through forty projects or presets with names no other has would bring):
// every restore adds its names to the pool and leaves those of the one
// before unused. "slowest" is the longest single restore, in ms.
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

// Many instances in one process share the framework's name pool, and each
// added or dropped name moves the pool's entries after it: a restore costs
// about (the names it adds or drops) x (the names all instances hold).
// 256 instances each hold a costliest block of names of their own.
struct ManyInstances
{
    static constexpr int count = 256;

    ManyInstances()
    {
        auto& b = bench();
        const PresetFolderLocations folders { b.scratch.getChildFile ("appdata"), b.scratch.getChildFile ("documents") };
        for (int i = 0; i < count; ++i)
        {
            instances.push_back (std::make_unique<TessovarAudioProcessor> (folders));
            if (i == 0)
                instances.back()->getStateInformation (realBlock);
            restoreWorstBlock (*instances.back());
        }
    }

    void restoreWorstBlock (TessovarAudioProcessor& processor)
    {
        const auto block = largestAcceptedBlock (nextName);
        nextName += StateBlockCheck::maxNodes;
        processor.setStateInformation (block.data(), (int) block.size());
    }

    // Every other instance goes, with the names that only it held.
    void removeHalf()
    {
        for (size_t i = 0; i < instances.size(); ++i)
            instances.erase (instances.begin() + (std::ptrdiff_t) i);
    }

    static inline std::uint64_t nextName = std::uint64_t { 1 } << 40;
    std::vector<std::unique_ptr<TessovarAudioProcessor>> instances;
    juce::MemoryBlock realBlock; // a new instance's state
};

double millisecondsToRestore (TessovarAudioProcessor& processor, const void* data, size_t size)
{
    const auto start = std::chrono::steady_clock::now();
    processor.setStateInformation (data, (int) size);
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// Forty restores, each of a costliest block with names of its own into the
// next of the 256 instances. "slowest" in ms.
void BM_RestoreWorstBlocksAmong256InstancesHoldingWorstBlocks (benchmark::State& state)
{
    ManyInstances many;
    size_t next = 0;
    double slowest = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto block = largestAcceptedBlock (ManyInstances::nextName);
        ManyInstances::nextName += StateBlockCheck::maxNodes;
        state.ResumeTiming();
        slowest = std::max (slowest, millisecondsToRestore (*many.instances[next++ % many.instances.size()], block.data(), block.size()));
    }
    state.counters["slowest"] = slowest;
}
BENCHMARK (BM_RestoreWorstBlocksAmong256InstancesHoldingWorstBlocks)->Iterations (40)->Unit (benchmark::kMicrosecond);

// The first restore after half of the 256 instances were removed lets the
// pool drop all the names that only those held: of a real block, or of a
// costliest one. Each iteration sets the 256 instances up anew (untimed).
void restoreAfterHalfAreRemoved (benchmark::State& state, bool worstBlock)
{
    double slowest = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto many = std::make_unique<ManyInstances>();
        many->removeHalf();
        const auto& real = many->realBlock;
        const auto worst = largestAcceptedBlock (ManyInstances::nextName);
        ManyInstances::nextName += StateBlockCheck::maxNodes;
        state.ResumeTiming();
        const auto ms = worstBlock ? millisecondsToRestore (*many->instances.front(), worst.data(), worst.size())
                                   : millisecondsToRestore (*many->instances.front(), real.getData(), real.getSize());
        slowest = std::max (slowest, ms);
        state.PauseTiming();
        many.reset();
        state.ResumeTiming();
    }
    state.counters["slowest"] = slowest;
}

void BM_RestoreRealBlockAfterHalfOf256InstancesAreRemoved (benchmark::State& state) { restoreAfterHalfAreRemoved (state, false); }
BENCHMARK (BM_RestoreRealBlockAfterHalfOf256InstancesAreRemoved)->Iterations (3)->Unit (benchmark::kMicrosecond);

void BM_RestoreWorstBlockAfterHalfOf256InstancesAreRemoved (benchmark::State& state) { restoreAfterHalfAreRemoved (state, true); }
BENCHMARK (BM_RestoreWorstBlockAfterHalfOf256InstancesAreRemoved)->Iterations (3)->Unit (benchmark::kMicrosecond);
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
