// processBlock at 48000 Hz, stereo, 512-sample blocks. Besides the time per
// block it reports the real-time factor: seconds of audio per second of CPU.
#include <benchmark/benchmark.h>

#include "processor/ModelTexts.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <random>

namespace
{
// The real-time factor below is derived from these two constants.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Each channel gets a sine shifted by one radian per channel, plus uniform noise of ±0.05, so the
// peaks stay within ±0.35. The fixed seed gives the same signal on every run.
void fillTestSignal (juce::AudioBuffer<float>& buffer, std::uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.3f * std::sin (0.05f * (float) i + (float) ch) + noise (rng));
}

void processBlockStereo (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    // createTempFile only yields an unused name, which is turned into a folder and used for both
    // preset locations.
    const auto scratch = juce::File::createTempFile ("vk7r-bench");
    scratch.createDirectory();

    {
        // The inner scope destroys the processor before its folder is deleted.
        auto processor = std::make_unique<TessovarAudioProcessor> (PresetFolderLocations { scratch, scratch });
        processor->prepareToPlay (sampleRate, blockSize);

        // The parameter at index 1 is set to 0.5 only in the run whose argument is nonzero. The
        // null check also covers an index past the end, where juce::Array's operator[] yields a
        // default value.
        if (auto* divuravi = processor->getParameters()[1]; divuravi != nullptr && state.range (0) != 0)
            divuravi->setValueNotifyingHost (0.5f);

        juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
        fillTestSignal (input, 1);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            // The input is restored before every block, so the processor never works on its own
            // output. The copy is part of the timed work.
            buffer.makeCopyOf (input, true);
            processor->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        // Seconds of audio: iterations × 512 / 48000, so 9,375 iterations make 100 s. kIsRate
        // divides this by the measured time, and a value of 100 means a hundred times faster than
        // real time.
        const auto seconds = (double) state.iterations() * blockSize / sampleRate;
        state.counters["realtime_factor"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    scratch.deleteRecursively();
}
} // namespace

// Construction, which every host instantiation and scan pays, next to the
// twenty full parses that loading each of the ten texts into both models of
// its pair with the general JSON parser would cost.
void twentyFullModelParses (benchmark::State& state)
{
    const auto texts = embeddedModelTexts();
    if (texts[0].empty())
    {
        state.SkipWithError ("no embedded model texts");
        return;
    }
    auto models = std::make_unique<std::array<LstmModel, 24>>();
    for (auto _ : state)
    {
        // Each text is parsed twice, into slot pair and slot pair + 12, the two models of its
        // pair.
        for (size_t pair = 0; pair < texts.size(); ++pair)
        {
            (*models)[pair].loadJsonWithFullParser (texts[pair].data(), texts[pair].size());
            (*models)[pair + 12].loadJsonWithFullParser (texts[pair].data(), texts[pair].size());
        }
        benchmark::DoNotOptimize (models->data());
    }
}

void processorConstruction (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto scratch = juce::File::createTempFile ("vk7r-bench");
    scratch.createDirectory();
    // Both construction and destruction of each processor fall inside the timing.
    for (auto _ : state)
    {
        auto processor = std::make_unique<TessovarAudioProcessor> (PresetFolderLocations { scratch, scratch });
        benchmark::DoNotOptimize (processor.get());
    }
    scratch.deleteRecursively();
}

BENCHMARK (twentyFullModelParses)->Unit (benchmark::kMillisecond);
BENCHMARK (processorConstruction)->Unit (benchmark::kMillisecond);

// Two runs, labelled divuravi=0 and divuravi=1.
BENCHMARK (processBlockStereo)->Arg (0)->ArgName ("divuravi")->Arg (1)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
