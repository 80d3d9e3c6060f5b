// Time per sample of LstmModel::process on each code path the CPU offers:
// the plain (1-input) network with random weights of a trained model's size,
// stepped over a sine-plus-noise signal in blocks of 512 as the plug-in does.
//
// Also the time to load one shipped model text, with loadJson (its fast
// reader) and with the full JSON parser, side by side.

#include "LstmModel.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <random>
#include <string>
#include <vector>

namespace
{
std::string randomModelText (int numInputs, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
    auto row = [&] (int n)
    {
        std::vector<float> v ((std::size_t) n);
        for (auto& x : v)
            x = dist (rng);
        return v;
    };
    // Each call draws count × n further values from the shared rng.
    auto rows = [&] (int count, int n)
    {
        std::vector<std::vector<float>> m;
        for (int r = 0; r < count; ++r)
            m.push_back (row (n));
        return m;
    };

    nlohmann::json doc;
    doc["model_data"] = { { "input_size", numInputs }, { "hidden_size", 40 } };
    doc["state_dict"] = { { "rec.weight_ih_l0", rows (160, numInputs) },
                          { "rec.weight_hh_l0", rows (160, 40) },
                          { "rec.bias_ih_l0", row (160) },
                          { "rec.bias_hh_l0", row (160) },
                          { "lin.weight", rows (1, 40) },
                          { "lin.bias", row (1) } };
    return doc.dump();
}

// The path is chosen through a static call before any model is built, so it is not a setting of
// one model. avx2 is registered on every machine and is reported as skipped where the CPU lacks
// it.
void processOnPath (benchmark::State& state, LstmPath path)
{
    if (! LstmModel::setActivePath (path))
    {
        state.SkipWithError ("this CPU cannot run the path");
        return;
    }

    constexpr int blockSize = 512;
    auto model = std::make_unique<LstmModel>();
    const std::string text = randomModelText (1, 42);
    model->loadJson (text.data(), text.size());
    // Reset once, before timing: the state then carries over from block to block, as in a
    // continuous stream.
    model->reset();

    // The same 512 samples are processed on every iteration: a sine with a period of about 126
    // samples (2π/0.05) plus a small step pattern from i % 7 (0 to 0.06).
    std::vector<float> input (blockSize), output (blockSize);
    for (int i = 0; i < blockSize; ++i)
        input[(std::size_t) i] = 0.5f * std::sin (0.05f * (float) i) + 0.01f * (float) (i % 7);

    for (auto _ : state)
    {
        model->process (input.data(), output.data(), blockSize);
        benchmark::DoNotOptimize (output.data());
        // Together with DoNotOptimize this keeps the writes of process() from being dropped as
        // unused.
        benchmark::ClobberMemory();
    }

    // For example, 2,000 iterations give 1,024,000 samples. The inverted rate turns samples per
    // second into seconds per sample.
    const auto samples = static_cast<double> (state.iterations()) * blockSize;
    state.SetItemsProcessed (static_cast<int64_t> (samples));
    // Seconds per sample, shown with an SI prefix (e.g. 190n = 190 ns).
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK_CAPTURE (processOnPath, scalar, LstmPath::scalar);
BENCHMARK_CAPTURE (processOnPath, sse2, LstmPath::sse2);
BENCHMARK_CAPTURE (processOnPath, avx2, LstmPath::avx2);

//==============================================================================
namespace
{
// The path is found from this source file's location at build time: two folders up, then
// resources/models. If the file cannot be opened, no characters are copied and the result is
// empty, which loadModelText reports as skipped.
std::string shippedModelText()
{
    const auto path = std::filesystem::path (__FILE__).parent_path().parent_path() / "resources" / "models" / "model_48000_on.json";
    std::ifstream in (path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void loadModelText (benchmark::State& state, bool fullParser)
{
    // Read once and shared by both captures.
    static const std::string text = shippedModelText();
    if (text.empty())
    {
        state.SkipWithError ("resources/models/model_48000_on.json not found");
        return;
    }

    auto model = std::make_unique<LstmModel>();
    // Counts are compared after the loop: for the loadJson case, every iteration must have taken
    // the fast reader, or the time would belong to another reader.
    const auto fastReadsBefore = LstmModel::getFastReadCount();

    for (auto _ : state)
    {
        if (fullParser)
            model->loadJsonWithFullParser (text.data(), text.size());
        else
            model->loadJson (text.data(), text.size());
        benchmark::DoNotOptimize (model.get());
        benchmark::ClobberMemory();
    }

    if (! fullParser && LstmModel::getFastReadCount() - fastReadsBefore != state.iterations())
        state.SkipWithError ("the text did not take the fast path");

    // Bytes per iteration are the whole text, so the report gives reading throughput.
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations() * text.size()));
}
} // namespace

BENCHMARK_CAPTURE (loadModelText, loadJson, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (loadModelText, fullParser, true)->Unit (benchmark::kMicrosecond);
