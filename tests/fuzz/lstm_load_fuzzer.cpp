// libFuzzer target for LstmModel::loadJson. A model text may be anything a
// user drops into the preset folder, so loading must either succeed or throw
// one of the JSON library's exceptions, with no out-of-bounds access and no
// undefined behaviour; a loaded model must then run cleanly. Anything else,
// or any sanitizer report, is a crash.
//
// loadJson first tries its fast reader, which must give exactly what the full
// parser gives or leave the text to it. So every input is also loaded with
// loadJsonWithFullParser, and any difference in the outcome (the exception's
// type, id and message, or any byte of the model) aborts. Short inputs are
// also put into a small model text as a weight, and as input_size or as a
// value the reader skips (by their length); and a number spelled from their
// bytes goes in as a weight. This tries the reader's number and value
// handling far more often than mutating whole texts would.

#include "LstmModel.h"
#include "../unit/lstm_model_compare.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

namespace
{
using lstm_compare::sameModel;

// "loaded", or the exception's type, id and message.
std::string loadOutcome (LstmModel& model, const char* text, std::size_t length, bool fullParser)
{
    try
    {
        if (fullParser)
            model.loadJsonWithFullParser (text, length);
        else
            model.loadJson (text, length);
        return "loaded";
    }
    catch (const nlohmann::json::exception& e)
    {
        return std::string (typeid (e).name()) + " " + std::to_string (e.id) + " " + e.what();
    }
}

// A model text with 0.25 for every weight (the fast reader takes it), split
// around the places an input is put.
struct SmallText
{
    std::string beforeSkipped, beforeInputSize, beforeWeight, end;

    SmallText()
    {
        auto numbers = [] (int n)
        {
            std::string s = "[0.25";
            for (int i = 1; i < n; ++i)
                s += ",0.25";
            return s + "]";
        };
        auto rows = [&] (int count, int n)
        {
            std::string s = "[" + numbers (n);
            for (int i = 1; i < count; ++i)
                s += "," + numbers (n);
            return s + "]";
        };

        beforeSkipped = "{\"model_data\":{\"x\":";
        beforeInputSize = ",\"input_size\":";
        beforeWeight = "},\"state_dict\":{\"rec.weight_ih_l0\":" + rows (160, 1) + ",\"rec.weight_hh_l0\":" + rows (160, 40)
                       + ",\"rec.bias_ih_l0\":" + numbers (160) + ",\"rec.bias_hh_l0\":" + numbers (160)
                       + ",\"lin.weight\":" + rows (1, 40) + ",\"lin.bias\":[";
        end = "]}}";
    }

    std::string with (const std::string& skipped, const std::string& inputSize, const std::string& weight) const
    {
        return beforeSkipped + skipped + beforeInputSize + inputSize + beforeWeight + weight + end;
    }
};

// A JSON number spelled from the bytes (sign, up to 31 integer digits,
// fraction, exponent up to 399), so that every input gives a valid number and
// the odd shapes (-0, 16 digits, under- and overflow, long fractions) are all
// a few bytes away.
std::string numberFrom (const std::uint8_t* data, std::size_t size)
{
    std::size_t next = 0;
    auto byte = [&] { return next < size ? static_cast<unsigned> (data[next++]) : 0u; };
    auto digit = [&] { return static_cast<char> ('0' + byte() % 10); };

    const unsigned shape = byte();
    std::string s = shape & 1 ? "-" : "";
    const unsigned integerDigits = (shape >> 1) & 31;
    if (integerDigits == 0)
        s += '0';
    for (unsigned k = 0; k < integerDigits; ++k)
    {
        const char d = digit();
        s += k == 0 && d == '0' ? '1' : d;
    }
    if (shape & 64)
    {
        s += '.';
        for (unsigned k = 1 + byte() % 40; k > 0; --k)
            s += digit();
    }
    if (shape & 128)
    {
        const unsigned e = byte() | (byte() << 8);
        static const char* const marks[] = { "e", "E+", "e-" };
        s += marks[e % 3] + std::to_string ((e / 3) % 400);
    }
    return s;
}

// Loads the text both ways into fresh models; aborts on any difference.
// Returns the model loadJson made.
std::unique_ptr<LstmModel> loadBothWays (const char* text, std::size_t length)
{
    auto fast = std::make_unique<LstmModel>();
    auto full = std::make_unique<LstmModel>();
    const std::string fastOutcome = loadOutcome (*fast, text, length, false);
    const std::string fullOutcome = loadOutcome (*full, text, length, true);

    if (fastOutcome != fullOutcome || ! sameModel (*fast, *full))
    {
        std::fprintf (stderr, "loadJson and the full parser differ\n  loadJson:    %s\n  full parser: %s\n  models %s\n",
                      fastOutcome.c_str(), fullOutcome.c_str(), sameModel (*fast, *full) ? "same" : "differ");
        std::abort();
    }

    return fast;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The input as it is, unterminated, so reading past its end shows.
    auto model = loadBothWays (reinterpret_cast<const char*> (data), size);

    if (size <= 64)
    {
        static const SmallText small;
        const std::string input (reinterpret_cast<const char*> (data), size);
        for (const std::string& text : { small.with ("0", "1", input),
                                         small.with ("0", "1", numberFrom (data, size)),
                                         size % 2 == 0 ? small.with (input, "1", "0.5") : small.with ("0", input, "0.5") })
            loadBothWays (text.data(), text.size());
    }

    float block[32];
    for (int i = 0; i < 32; ++i)
        block[i] = 0.1f * (float) (i % 9) - 0.4f;

    model->reset();
    model->process (block, block, 32);
    model->processConditioned (block, 0.5f, block, 32);
    model->reset();
    return 0;
}
