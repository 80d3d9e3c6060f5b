#include "LstmModel.h"

#include "LstmKernels.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using json = nlohmann::json;

//==============================================================================
// Code path selection

namespace
{
bool cpuHasAvx2AndFma() noexcept
{
    __builtin_cpu_init(); // may run before the library's own constructors
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}

LstmPath bestPathOnThisCpu() noexcept
{
    return cpuHasAvx2AndFma() ? LstmPath::avx2 : LstmPath::sse2;
}

LstmPath initialPath() noexcept
{
    LstmPath path = bestPathOnThisCpu();

    if (const char* requested = std::getenv ("VK7R_LSTM_PATH"))
    {
        for (LstmPath candidate : { LstmPath::scalar, LstmPath::sse2, LstmPath::avx2 })
            if (std::strcmp (requested, LstmModel::getPathName (candidate)) == 0 && LstmModel::isPathSupported (candidate))
                path = candidate;
    }

    return path;
}

// Zero (scalar) until start-up has run, which is a safe path on every CPU.
std::atomic<int> activePathIndex { static_cast<int> (initialPath()) };

const LstmKernels& activeKernels() noexcept
{
    switch (static_cast<LstmPath> (activePathIndex.load (std::memory_order_relaxed)))
    {
        case LstmPath::avx2: return lstmAvx2Kernels;
        case LstmPath::sse2: return lstmSse2Kernels;
        case LstmPath::scalar: break;
    }
    return lstmScalarKernels;
}
} // namespace

LstmPath LstmModel::getActivePath() noexcept
{
    return static_cast<LstmPath> (activePathIndex.load (std::memory_order_relaxed));
}

bool LstmModel::setActivePath (LstmPath path) noexcept
{
    if (! isPathSupported (path))
        return false;

    activePathIndex.store (static_cast<int> (path), std::memory_order_relaxed);
    return true;
}

bool LstmModel::isPathSupported (LstmPath path) noexcept
{
    switch (path)
    {
        case LstmPath::scalar:
        case LstmPath::sse2: return true;
        case LstmPath::avx2: return cpuHasAvx2AndFma();
    }
    return false;
}

const char* LstmModel::getPathName (LstmPath path) noexcept
{
    switch (path)
    {
        case LstmPath::scalar: return "scalar";
        case LstmPath::sse2: return "sse2";
        case LstmPath::avx2: return "avx2";
    }
    return "unknown";
}

//==============================================================================
// Processing

void LstmModel::process (const float* input, float* output, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    activeKernels().processPlain (plainNetwork, input, output, numSamples);
}

void LstmModel::processConditioned (const float* input, float conditioning, float* output, int numSamples) noexcept
{
    if (numSamples <= 0)
    {
        previousConditioning = conditioning;
        return;
    }

    // A NaN on either side counts as a change, so it reaches every sample.
    if (conditioning != previousConditioning || std::isnan (conditioning) || std::isnan (previousConditioning))
    {
        conditioningStep = (conditioning - previousConditioning) / static_cast<float> (numSamples);
        conditioningRampActive = true;
    }
    else
    {
        conditioningRampActive = false;
    }

    const LstmConditioningRamp ramp { previousConditioning, conditioningStep, conditioning, conditioningRampActive };
    activeKernels().processConditioned (conditionedNetwork, input, output, numSamples, ramp, conditionedInputs);

    previousConditioning = conditioning;
}

void LstmModel::reset() noexcept
{
    auto clearState = [] (auto& network)
    {
        std::fill (std::begin (network.h), std::end (network.h), 0.0f);
        std::fill (std::begin (network.c), std::end (network.c), 0.0f);
    };

    if (inputSize == 1)
        clearState (plainNetwork);
    else
        clearState (conditionedNetwork);
}

//==============================================================================
// Loading

namespace
{
constexpr int units = LstmNetwork<1>::numUnits;
constexpr int lanes = LstmNetwork<1>::numLanes;

// Wrong-length arrays are refused before anything is copied, with the id the
// JSON library uses for an array index out of range.
[[noreturn]] void throwWrongShape (const char* key, const std::string& expected)
{
    throw json::out_of_range::create (401, std::string (key) + " must be " + expected, nullptr);
}

// "/model_data/input_size" as an int, the way get<int>() converts: integers
// keep their low 32 bits, booleans are 0 or 1, floating values are truncated
// toward zero (out-of-range ones give INT_MIN, as the x86 conversion does).
int readInputSize (const json& root)
{
    // The pointer lookup below does no key checks on objects: make sure the
    // keys are there, as a missing one would otherwise be read past the end.
    const json* node = &root;
    for (const char* key : { "model_data", "input_size" })
    {
        if (! node->is_object())
            break;

        const auto it = node->find (key);
        if (it == node->end())
            throw json::out_of_range::create (403, std::string ("key '") + key + "' not found", nullptr);

        node = &*it;
    }

    const json& value = root[json::json_pointer ("/model_data/input_size")];

    switch (value.type())
    {
        case json::value_t::number_integer:
            return static_cast<int> (static_cast<std::uint32_t> (value.get<json::number_integer_t>()));
        case json::value_t::number_unsigned:
            return static_cast<int> (static_cast<std::uint32_t> (value.get<json::number_unsigned_t>()));
        case json::value_t::number_float:
        {
            const double d = value.get<double>();
            if (d > -2147483649.0 && d < 2147483648.0)
                return static_cast<int> (d);
            return INT_MIN;
        }
        default:
            return value.get<int>(); // booleans; type_error 302 for everything else
    }
}

using Rows = std::vector<std::vector<float>>;

Rows readRows (const json& state, const char* key, std::size_t numRows, std::size_t rowLength)
{
    Rows rows = state.at (key).get<Rows>();

    bool ok = rows.size() == numRows;
    for (std::size_t r = 0; ok && r < rows.size(); ++r)
        ok = rows[r].size() == rowLength;

    if (! ok)
        throwWrongShape (key, std::to_string (numRows) + " rows of " + std::to_string (rowLength) + " numbers");

    return rows;
}

std::vector<float> readVector (const json& state, const char* key, std::size_t length)
{
    auto values = state.at (key).get<std::vector<float>>();

    if (values.size() != length)
        throwWrongShape (key, std::to_string (length) + " numbers");

    return values;
}

template <int N>
void loadNetwork (LstmNetwork<N>& net, const json& root)
{
    const json& state = root.at ("state_dict");

    // PyTorch keeps the gates stacked as rows 40q+k, which is our lane order.
    const Rows inputWeights = readRows (state, "rec.weight_ih_l0", lanes, N);
    for (int lane = 0; lane < lanes; ++lane)
        for (int j = 0; j < N; ++j)
            net.inputKernel[j][lane] = inputWeights[(std::size_t) lane][(std::size_t) j];

    const Rows recurrentWeights = readRows (state, "rec.weight_hh_l0", lanes, units);
    for (int lane = 0; lane < lanes; ++lane)
        for (int l = 0; l < units; ++l)
            net.recurrentKernel[l][lane] = recurrentWeights[(std::size_t) lane][(std::size_t) l];

    const auto inputBias = readVector (state, "rec.bias_ih_l0", lanes);
    const auto recurrentBias = readVector (state, "rec.bias_hh_l0", lanes);
    for (int lane = 0; lane < lanes; ++lane)
        net.bias[lane] = inputBias[(std::size_t) lane] + recurrentBias[(std::size_t) lane];

    // Only the first output of the dense layer is used.
    const Rows denseWeights = state.at ("lin.weight").get<Rows>();
    if (denseWeights.empty() || denseWeights.front().size() < (std::size_t) units)
        throwWrongShape ("lin.weight", "at least one row of " + std::to_string (units) + " numbers");
    for (int k = 0; k < units; ++k)
        net.denseWeights[k] = denseWeights.front()[(std::size_t) k];

    const auto denseBias = state.at ("lin.bias").get<std::vector<float>>();
    if (denseBias.empty())
        throwWrongShape ("lin.bias", "at least one number");
    net.denseBias = denseBias.front();
}
} // namespace

void LstmModel::loadJson (const char* text, std::size_t length)
{
    const std::string document = length > 0 ? std::string (text, length) : std::string();
    const json root = json::parse (document);

    inputSize = readInputSize (root);

    switch (inputSize)
    {
        case 1: loadNetwork (plainNetwork, root); break;
        case 2: loadNetwork (conditionedNetwork, root); break;
        case 3: loadNetwork (threeInputNetwork, root); break;
        default: break;
    }
}
