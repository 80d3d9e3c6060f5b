#include "LstmModel.h"

#include "LstmKernels.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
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

//==============================================================================
// The fast reader
//
// Every instance of the plug-in, and every host scan, loads ten model texts
// of about 85 KB when it is constructed. Building the JSON library's document
// of their 6,900 numbers is most of that cost, so loadJson first tries this
// single-pass reader of the shape our training script writes. It fills a
// scratch copy of the weights and stores it only when the whole text has been
// read; on anything unusual (escapes or non-ASCII in strings, duplicate keys,
// booleans or nulls in the arrays, an input_size other than the integer 1, 2
// or 3, arrays of another shape, deep nesting, numbers the JSON library would
// convert differently or refuse) it gives up, and the full parser reads the
// text as before, with all its errors and conversions.

namespace
{
std::atomic<std::uint64_t> fastReadCount { 0 };

// The arrays of one network as a model text lists them.
struct TextWeights
{
    int inputSize = 0;
    int inputColumns = 0; // row length of rec.weight_ih_l0
    float weightIh[lanes][3];
    float weightHh[lanes][units];
    float biasIh[lanes];
    float biasHh[lanes];
    float denseWeights[units];
    float denseBias;
};

class FastModelTextReader
{
public:
    FastModelTextReader (const char* text, std::size_t length) : p (text), end (text + length) {}

    // True if the text was read completely and w holds all of it.
    bool read (TextWeights& w)
    {
        bool haveModelData = false, haveStateDict = false;
        const bool ok = readObject ([&] (std::string_view key)
                                    {
                                        if (key == "model_data")
                                            return firstTime (haveModelData) && readModelData (w);
                                        if (key == "state_dict")
                                            return firstTime (haveStateDict) && readStateDict (w);
                                        return skipValue (1);
                                    });
        skipSpace();
        return ok && p == end && haveModelData && haveStateDict && w.inputColumns == w.inputSize;
    }

private:
    static constexpr int maxDepth = 32;
    const char* p;
    const char* const end;

    // A key seen twice is left to the full parser.
    static bool firstTime (bool& seen)
    {
        const bool first = ! seen;
        seen = true;
        return first;
    }

    static bool isDigit (char c) { return c >= '0' && c <= '9'; }

    void skipSpace()
    {
        while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }

    bool next (char c)
    {
        skipSpace();
        if (p == end || *p != c)
            return false;
        ++p;
        return true;
    }

    bool skipDigits()
    {
        const char* start = p;
        while (p != end && isDigit (*p))
            ++p;
        return p != start;
    }

    // Calls element (index) for each element; returns the number of
    // elements, or -1 if the array or an element could not be read.
    template <typename Element>
    int readArray (Element&& element)
    {
        if (! next ('['))
            return -1;
        if (next (']'))
            return 0;
        for (int count = 1; count < INT_MAX; ++count)
        {
            if (! element (count - 1))
                return -1;
            if (next (']'))
                return count;
            if (! next (','))
                return -1;
        }
        return -1;
    }

    template <typename Member>
    bool readObject (Member&& member)
    {
        if (! next ('{'))
            return false;
        if (next ('}'))
            return true;
        for (;;)
        {
            std::string_view key;
            if (! readString (key) || ! next (':') || ! member (key))
                return false;
            if (next ('}'))
                return true;
            if (! next (','))
                return false;
        }
    }

    // Printable ASCII only, no escapes.
    bool readString (std::string_view& s)
    {
        if (! next ('"'))
            return false;
        const char* start = p;
        for (; p != end && *p != '"'; ++p)
        {
            const auto c = static_cast<unsigned char> (*p);
            if (c < 0x20 || c >= 0x80 || c == '\\')
                return false;
        }
        if (p == end)
            return false;
        s = std::string_view (start, static_cast<std::size_t> (p - start));
        ++p;
        return true;
    }

    // A JSON number, converted as the JSON library converts it to float:
    // integers through a 64-bit integer (so "-0" is +0), all others through
    // a correctly rounded double. Long integers, numbers out of double range
    // and values that overflow float are left to the full parser.
    bool readNumber (float& value)
    {
        skipSpace();
        const char* start = p;
        if (p != end && *p == '-')
            ++p;
        const char* digits = p;
        if (p == end || ! isDigit (*p))
            return false;
        if (*p == '0')
            ++p;
        else
            skipDigits();
        const auto integerDigits = p - digits;

        bool isInteger = true;
        if (p != end && *p == '.')
        {
            isInteger = false;
            ++p;
            if (! skipDigits())
                return false;
        }
        if (p != end && (*p == 'e' || *p == 'E'))
        {
            isInteger = false;
            ++p;
            if (p != end && (*p == '+' || *p == '-'))
                ++p;
            if (! skipDigits())
                return false;
        }

        if (isInteger)
        {
            if (integerDigits > 15)
                return false;
            std::int64_t i = 0;
            std::from_chars (start, p, i);
            value = static_cast<float> (i);
            return true;
        }

        double d = 0.0;
        const auto result = std::from_chars (start, p, d);
        if (result.ec != std::errc() || result.ptr != p)
            return false;
        value = static_cast<float> (d);
        return std::isfinite (value);
    }

    bool skipLiteral (std::string_view word)
    {
        if (static_cast<std::size_t> (end - p) < word.size() || std::string_view (p, word.size()) != word)
            return false;
        p += word.size();
        return true;
    }

    bool skipValue (int depth)
    {
        skipSpace();
        if (p == end || depth > maxDepth)
            return false;

        switch (*p)
        {
            case '{': return readObject ([&] (std::string_view) { return skipValue (depth + 1); });
            case '[': return readArray ([&] (int) { return skipValue (depth + 1); }) >= 0;
            case '"': { std::string_view s; return readString (s); }
            case 't': return skipLiteral ("true");
            case 'f': return skipLiteral ("false");
            case 'n': return skipLiteral ("null");
            default: { float unused; return readNumber (unused); }
        }
    }

    bool readModelData (TextWeights& w)
    {
        bool haveInputSize = false;
        return readObject ([&] (std::string_view key)
                           {
                               if (key != "input_size")
                                   return skipValue (2);

                               // Exactly "1", "2" or "3".
                               skipSpace();
                               const char* start = p;
                               float unused;
                               if (! firstTime (haveInputSize) || ! readNumber (unused) || p != start + 1 || *start < '1' || *start > '3')
                                   return false;
                               w.inputSize = *start - '0';
                               return true;
                           })
            && haveInputSize;
    }

    bool readNumbers (float* out, int count)
    {
        return readArray ([&] (int i) { return i < count && readNumber (out[i]); }) == count;
    }

    bool readStateDict (TextWeights& w)
    {
        bool seen[6] {};
        float unused;

        const bool ok = readObject ([&] (std::string_view key)
        {
            if (key == "rec.weight_ih_l0")
                return firstTime (seen[0]) && readArray ([&] (int row)
                {
                    // 160 rows, all as long as the first, of 1 to 3 numbers.
                    const int n = row < lanes ? readArray ([&] (int j) { return j < 3 && readNumber (w.weightIh[row][j]); }) : -1;
                    if (row == 0)
                        w.inputColumns = n;
                    return n >= 1 && n == w.inputColumns;
                }) == lanes;

            if (key == "rec.weight_hh_l0")
                return firstTime (seen[1]) && readArray ([&] (int row) { return row < lanes && readNumbers (w.weightHh[row], units); }) == lanes;

            if (key == "rec.bias_ih_l0")
                return firstTime (seen[2]) && readNumbers (w.biasIh, lanes);

            if (key == "rec.bias_hh_l0")
                return firstTime (seen[3]) && readNumbers (w.biasHh, lanes);

            if (key == "lin.weight")
                return firstTime (seen[4]) && readArray ([&] (int row)
                {
                    // The first 40 numbers of the first row are used; any
                    // further rows must still be rows of numbers.
                    const int n = readArray ([&] (int k) { return readNumber (row == 0 && k < units ? w.denseWeights[k] : unused); });
                    return n >= (row == 0 ? units : 0);
                }) >= 1;

            if (key == "lin.bias")
                return firstTime (seen[5]) && readArray ([&] (int i) { return readNumber (i == 0 ? w.denseBias : unused); }) >= 1;

            return skipValue (2);
        });

        return ok && std::all_of (std::begin (seen), std::end (seen), [] (bool b) { return b; });
    }
};

template <int N>
void storeNetwork (LstmNetwork<N>& net, const TextWeights& w)
{
    for (int lane = 0; lane < lanes; ++lane)
    {
        for (int j = 0; j < N; ++j)
            net.inputKernel[j][lane] = w.weightIh[lane][j];
        for (int l = 0; l < units; ++l)
            net.recurrentKernel[l][lane] = w.weightHh[lane][l];
        net.bias[lane] = w.biasIh[lane] + w.biasHh[lane];
    }
    std::copy (std::begin (w.denseWeights), std::end (w.denseWeights), net.denseWeights);
    net.denseBias = w.denseBias;
}
} // namespace

void LstmModel::loadJson (const char* text, std::size_t length)
{
    if (length > 0)
    {
        const auto w = std::make_unique<TextWeights>(); // 29 KB: not on the caller's stack

        if (FastModelTextReader (text, length).read (*w))
        {
            inputSize = w->inputSize;
            switch (inputSize)
            {
                case 1: storeNetwork (plainNetwork, *w); break;
                case 2: storeNetwork (conditionedNetwork, *w); break;
                default: storeNetwork (threeInputNetwork, *w); break;
            }
            fastReadCount.fetch_add (1, std::memory_order_relaxed);
            return;
        }
    }

    loadJsonWithFullParser (text, length);
}

std::uint64_t LstmModel::getFastReadCount() noexcept
{
    return fastReadCount.load (std::memory_order_relaxed);
}

void LstmModel::loadJsonWithFullParser (const char* text, std::size_t length)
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
