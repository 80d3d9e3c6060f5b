// The fast reader inside LstmModel::loadJson against the full JSON parser
// (loadJsonWithFullParser): the texts we ship and texts written in many
// spellings must take the fast path and give the same bytes; texts it is not
// sure about must go to the full parser, with the same result or exception.

#include "lstm_model_compare.h"
#include "lstm_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <typeinfo>

using namespace lstm_test;

namespace
{
using lstm_compare::sameModel;

// A model with weights in all three networks and some state, so that a write
// to the wrong place, or one that should not have happened, shows.
std::unique_ptr<LstmModel> usedModel()
{
    // Built once. Loading three-, one- and then two-input texts fills all three networks and
    // leaves input size 2, and one conditioned block, processed in place, gives the two-input
    // network non-zero state.
    static const auto prototype = []
    {
        auto m = std::make_unique<LstmModel>();
        for (int n : { 3, 1, 2 })
            load (*m, TorchWeights::random (n, 500 + (std::uint64_t) n).toText());
        auto x = testSignal (64, 0.5, 501);
        m->processConditioned (x.data(), 0.3f, x.data(), (int) x.size());
        return m;
    }();
    auto m = std::make_unique<LstmModel>();
    // Every call returns a fresh byte copy of the prototype, so both sides of a comparison start
    // from identical bytes.
    std::memcpy (static_cast<void*> (m.get()), prototype.get(), sizeof (LstmModel));
    return m;
}

// "loaded", or the exception's type, id and message.
std::string loadOutcome (LstmModel& model, const std::string& text, bool fullParser)
{
    // Only json exceptions are caught and turned into text. Dynamic type name, id and message must
    // all match between the loaders, so failing alike means failing with the same error.
    try
    {
        if (fullParser)
            model.loadJsonWithFullParser (text.data(), text.size());
        else
            model.loadJson (text.data(), text.size());
        return "loaded";
    }
    catch (const json::exception& e)
    {
        return std::string (typeid (e).name()) + " " + std::to_string (e.id) + " " + e.what();
    }
}

// Loads the text both ways into the same used model, expects the same
// outcome and bytes, and returns whether loadJson took the fast path.
bool loadBothWays (const std::string& text)
{
    auto fast = usedModel();
    auto full = usedModel();
    // The fast-read count is read before and after, so the fast path counts as taken only if this
    // one load raised it by exactly one.
    const auto before = LstmModel::getFastReadCount();
    const auto fastOutcome = loadOutcome (*fast, text, false);
    const bool tookFastPath = LstmModel::getFastReadCount() == before + 1;
    // Whether the load succeeded or threw, the two outcomes must agree and the models must then
    // compare equal, so a partial write before a throw would show.
    EXPECT_EQ (fastOutcome, loadOutcome (*full, text, true));
    EXPECT_TRUE (sameModel (*fast, *full));
    // Callers expect true or false depending on whether the text should take the fast path.
    return tookFastPath;
}

//==============================================================================
// Writes a model text by hand, spelling numbers and spacing every way JSON
// allows that the fast reader takes, with extra members and shuffled keys.
class VariedTextWriter
{
public:
    // The seed fixes the text, so a failing seed can be rerun.
    explicit VariedTextWriter (std::uint64_t seed) : rng (seed) {}

    std::string write (int numInputs)
    {
        // Half the texts give lin.weight three rows of units + 3, 0 and 7 numbers and lin.bias
        // three values. The fast reader must still accept them and agree with the full parser.
        const bool extraDenseRows = pick (2) == 0;
        // Besides input_size, these are members the reader has to skip over, nested values
        // included.
        std::vector<std::string> modelData = { member ("input_size", std::to_string (numInputs)),
                                               member ("hidden_size", "40"),
                                               member ("name", "\"VK7R  model / 48k\""),
                                               member ("bias_fl", "true"),
                                               member ("history", "[1, -2.5e3, {\"a\": null, \"b\": [false, \"x\"]}, [], {}]") };
        // rec.weight_ih_l1 and epoch are extra members alongside the arrays the model loads.
        std::vector<std::string> stateDict = { member ("rec.weight_ih_l0", rows (lanes, numInputs)),
                                               member ("rec.weight_hh_l0", rows (lanes, units)),
                                               member ("rec.bias_ih_l0", numbers (lanes)),
                                               member ("rec.bias_hh_l0", numbers (lanes)),
                                               member ("lin.weight", extraDenseRows ? "[" + numbers (units + 3) + "," + numbers (0) + "," + numbers (7) + "]" : rows (1, units)),
                                               member ("lin.bias", numbers (extraDenseRows ? 3 : 1)),
                                               member ("rec.weight_ih_l1", rows (2, 2)),
                                               member ("epoch", "17") };
        std::vector<std::string> root = { member ("model_data", object (modelData)),
                                          member ("state_dict", object (stateDict)),
                                          member ("comment", "\"trained 2026\"") };
        // Whitespace may surround the whole document too.
        return space() + object (root) + space();
    }

private:
    Random rng;
    // Runs across the whole text, so the spellings cycle through every number written.
    int nextSpelling = 0;

    // Index in 0..n-1: the uniform draw is truncated, and clamped in case it comes out as n
    // itself; pick (8) chooses one of the eight spaces.
    int pick (int n) { return std::min (n - 1, (int) rng.uniform (0.0, n)); }

    std::string space()
    {
        // Every entry is JSON whitespace. The empty string is listed twice, so no space is the
        // likeliest choice, 2 in 8.
        static const char* const spaces[] = { "", "", "", " ", "\n", "\t", "\r\n", "  \n\t " };
        return spaces[pick (8)];
    }

    std::string member (const char* key, const std::string& value)
    {
        // Whitespace may appear in each of four places.
        return space() + "\"" + key + "\"" + space() + ":" + space() + value + space();
    }

    std::string object (std::vector<std::string> members)
    {
        // Fisher-Yates shuffle: position i - 1 swaps with a random position below i, so key order
        // varies and the reader cannot rely on it.
        for (std::size_t i = members.size(); i > 1; --i)
            std::swap (members[i - 1], members[(std::size_t) pick ((int) i)]);
        std::string s = "{";
        for (std::size_t i = 0; i < members.size(); ++i)
            s += (i > 0 ? "," : "") + members[i];
        return s + "}";
    }

    std::string numbers (int count)
    {
        // A count of 0 gives an empty array, possibly with whitespace inside.
        std::string s = "[" + space();
        for (int i = 0; i < count; ++i)
            s += (i > 0 ? "," + space() : "") + number() + space();
        return s + "]";
    }

    std::string rows (int count, int length)
    {
        // An array of count arrays of length numbers each.
        std::string s = "[";
        for (int r = 0; r < count; ++r)
            s += (r > 0 ? "," + space() : "") + numbers (length);
        return s + "]";
    }

    // Each spelling in turn, so every text has all of them.
    std::string number()
    {
        // x is a random double from -1 to 1 and f is its float rounding; the spellings below print
        // one or the other.
        const double x = rng.uniform (-1.0, 1.0);
        const float f = (float) x;
        char buffer[80];
        // 80 bytes hold the longest output, the 30-decimal fixed form of a value below 1 in size.
        auto print = [&] (const char* format, auto value)
        {
            std::snprintf (buffer, sizeof (buffer), format, value);
            return std::string (buffer);
        };

        // Sixteen spellings in a fixed cycle; the default arm is the sixteenth, plain -1 or 1E0.
        switch (nextSpelling++ % 16)
        {
            case 0: return print ("%.9g", f);                               // shortest round trip
            case 1: return print ("%.17g", x);                              // a double's digits
            case 2: return print ("%.30f", x);                              // more digits than a double holds
            case 3: return print ("%.8e", x * 1e-20);                       // exponent
            case 4: return print ("%.6E", x * 1e25);                        // capital E, plus sign
            // The fixed-point digits are followed by a literal e+007, which scales the 1e-7 factor
            // back out.
            case 5: return print ("%.7fe+007", x * 1e-7);                   // exponent with leading zeros
            case 6: return print ("%.3e", x * 1e-40);                       // subnormal in float
            case 7: return print ("%.3e", x * 1e-47);                       // below float, above double
            case 8: return print ("%lld", (long long) std::lround (x * 40000.0)); // integer
            case 9: return print ("%lld", (long long) std::llround (x * 9.99999999999999e14)); // 15-digit integer
            case 10: return x < 0 ? "-0" : "0";                             // -0 is an integer, so +0
            case 11: return x < 0 ? "-0.0" : "0.0";                         // -0.0 is a float, so -0
            case 12: return x < 0 ? "-3.4028234e38" : "3.40282356e38";      // FLT_MAX, and just below the rounding edge
            case 13: return print ("%.17g", ((double) f + (double) std::nextafter (f, 1.0f)) / 2); // halfway: ties to even
            case 14: return print ("%.17g", std::nextafter (((double) f + (double) std::nextafter (f, 1.0f)) / 2, 2.0)); // just above halfway
            default: return x < 0 ? "-1" : "1E0";
        }
    }
};

std::string readFile (const std::filesystem::path& path)
{
    // Binary mode keeps the bytes exactly as stored, line endings included, for both loaders to
    // read.
    std::ifstream in (path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST (LstmFastReader, ShippedTextsTakeTheFastPathWithTheSameResult)
{
    const std::filesystem::path folder = std::filesystem::path (VK7R_SOURCE_DIR) / "resources" / "models";
    int found = 0;
    // Up to ten texts, five rates by two modes; a missing one is skipped rather than failed.
    for (const char* rate : { "44100", "48000", "88200", "96000", "192000" })
    {
        for (const char* mode : { "on", "off" })
        {
            const auto path = folder / (std::string ("model_") + rate + "_" + mode + ".json");
            if (! std::filesystem::exists (path))
                continue;

            SCOPED_TRACE (path.string());
            ++found;
            EXPECT_TRUE (loadBothWays (readFile (path)));
        }
    }

    // With none found the test is skipped, not passed with nothing checked.
    if (found == 0)
        GTEST_SKIP() << "no model texts in " << folder;
}

TEST (LstmFastReader, VariedSpellingsTakeTheFastPathWithTheSameResult)
{
    for (int seed = 1; seed <= 12; ++seed)
    {
        // Input sizes cycle 2, 3, 1 as the seed goes 1, 2, 3, so each size is written four times.
        const int numInputs = 1 + seed % 3;
        SCOPED_TRACE (seed);
        const std::string text = VariedTextWriter ((std::uint64_t) seed).write (numInputs);
        EXPECT_TRUE (loadBothWays (text));

        // And the arrays really went to the network of that size.
        auto model = usedModel();
        // The used model was left at input size 2, so sizes 1 and 3 must move it.
        load (*model, text);
        EXPECT_EQ (model->getInputSize(), numInputs);
    }
}

TEST (LstmFastReader, LeavesUnusualTextsToTheFullParser)
{
    // One-input weights dumped without whitespace, so the text is compact and the placeholder
    // below occurs once.
    const json base = TorchWeights::random (1, 510).toJson();
    const std::string baseText = base.dump();

    // The base text with the value at pointer spelled as the given JSON text.
    auto with = [&] (const char* pointer, const std::string& token)
    {
        // Sets the value at pointer to a placeholder string, dumps, then swaps the four characters
        // of the quoted placeholder for the raw token, so malformed JSON can be spliced in. A
        // pointer index one past an array's end appends an element, which is how the 161-long
        // cases arise.
        json doc = base;
        doc[json::json_pointer (pointer)] = "@@";
        std::string text = doc.dump();
        text.replace (text.find ("\"@@\""), 4, token);
        return text;
    };
    auto row = [] (int n)
    {
        // n copies of 0.5; n is at least 1 here.
        std::string s = "[0.5";
        for (int i = 1; i < n; ++i)
            s += ",0.5";
        return s + "]";
    };
    // One weight of rec.weight_hh_l0: row 3, column 4.
    const char* const element = "/state_dict/rec.weight_hh_l0/3/4";
    // Forty nested empty arrays, placed where the reader would skip them.
    const std::string deep = std::string (40, '[') + std::string (40, ']');

    // Each text must miss the fast path yet load or throw exactly as the full parser does. Spliced
    // cases replace a known length: 16 characters of the key, 11 of "lin.bias": and 13 of
    // "state_dict":, putting an escaped underscore or an earlier copy of the member there;
    // model_data twice drops the base text's first brace. The shape cases break one size at a
    // time, such as weight_hh rows of 39 or 41 where the base has 40.
    const std::pair<const char*, std::string> cases[] = {
        // The document
        { "empty", "" },
        { "byte order mark", "\xEF\xBB\xBF" + baseText },
        { "comment", "/* model */" + baseText },
        { "text after the document", baseText + " x" },
        { "two documents", baseText + baseText },
        { "NUL after the document", baseText + std::string (1, '\0') },
        { "truncated", baseText.substr (0, baseText.size() - 1) },
        { "form feed as space", with ("/state_dict/lin.bias", "[\f0.5]") },
        { "root an array", "[" + baseText + "]" },
        // Strings and keys
        { "escape in a key", [&] { std::string t = baseText; t.replace (t.find ("rec.weight_ih_l0"), 16, "rec.weight\\u005fih_l0"); return t; }() },
        { "escape in a skipped string", with ("/model_data/name", "\"a\\\"b\"") },
        { "non-ASCII in a string", with ("/model_data/name", "\"J\xC3\xBCrgen\"") },
        { "invalid UTF-8", with ("/model_data/name", "\"\xFF\"") },
        { "tab inside a string", with ("/model_data/name", "\"a\tb\"") },
        { "deep nesting", with ("/model_data/layers", deep) },
        { "trailing comma in an object", with ("/model_data", "{\"input_size\":1,}") },
        { "trailing comma in an array", with ("/state_dict/lin.bias", "[0.5,]") },
        // Keys twice: the full parser keeps the last
        { "input_size twice", with ("/model_data", "{\"input_size\":3,\"input_size\":1}") },
        { "lin.bias twice", [&] { std::string t = baseText; t.replace (t.find ("\"lin.bias\":"), 11, "\"lin.bias\":[0.5],\"lin.bias\":"); return t; }() },
        { "state_dict twice", [&] { std::string t = baseText; t.replace (t.find ("\"state_dict\":"), 13, "\"state_dict\":{},\"state_dict\":"); return t; }() },
        { "model_data twice", "{\"model_data\":{\"input_size\":2}," + baseText.substr (1) },
        // input_size
        { "input_size 1.0", with ("/model_data/input_size", "1.0") },
        { "input_size 1e0", with ("/model_data/input_size", "1e0") },
        { "input_size true", with ("/model_data/input_size", "true") },
        { "input_size 0", with ("/model_data/input_size", "0") },
        { "input_size 4", with ("/model_data/input_size", "4") },
        { "input_size -1", with ("/model_data/input_size", "-1") },
        { "input_size 01", with ("/model_data/input_size", "01") },
        { "input_size a string", with ("/model_data/input_size", "\"1\"") },
        { "input_size 2 with rows of 1", with ("/model_data/input_size", "2") },
        { "input_size missing", with ("/model_data", "{\"hidden_size\":40}") },
        // Numbers
        { "16-digit integer", with (element, "1234567890123456") },
        { "20-digit integer", with (element, "-12345678901234567890") },
        { "float overflow", with (element, "1e39") },
        { "double overflow", with (element, "1e400") },
        { "double underflow", with (element, "1e-400") },
        { "leading zero", with (element, "01") },
        { "point without digits", with (element, "1.") },
        { "no integer part", with (element, ".5") },
        { "plus sign", with (element, "+1") },
        { "exponent without digits", with (element, "1e+") },
        { "NaN", with (element, "NaN") },
        { "Infinity", with (element, "-Infinity") },
        { "hexadecimal", with (element, "0x10") },
        { "true as a weight", with (element, "true") },
        { "null as a weight", with (element, "null") },
        { "string as a weight", with (element, "\"0.5\"") },
        { "nested weight", with (element, "[0.5]") },
        // Shapes
        { "state_dict an array", with ("/state_dict", "[]") },
        { "state_dict empty", with ("/state_dict", "{}") },
        { "model_data an array", with ("/model_data", "[1]") },
        { "weight_ih row of 2 for 1 input", with ("/state_dict/rec.weight_ih_l0/7", row (2)) },
        { "weight_ih 161 rows", with ("/state_dict/rec.weight_ih_l0/160", row (1)) },
        { "weight_hh row of 39", with ("/state_dict/rec.weight_hh_l0/100", row (39)) },
        { "weight_hh row of 41", with ("/state_dict/rec.weight_hh_l0/159", row (41)) },
        { "weight_hh 161 rows", with ("/state_dict/rec.weight_hh_l0/160", row (40)) },
        { "bias_ih 161 long", with ("/state_dict/rec.bias_ih_l0/160", "0.5") },
        { "bias_hh 159 long", with ("/state_dict/rec.bias_hh_l0", row (159)) },
        { "lin.weight first row of 39", with ("/state_dict/lin.weight/0", row (39)) },
        { "lin.weight second row with a string", with ("/state_dict/lin.weight/1", "[0.5,\"x\"]") },
        { "lin.weight no rows", with ("/state_dict/lin.weight", "[]") },
        { "lin.weight flat", with ("/state_dict/lin.weight", row (40)) },
        { "lin.bias empty", with ("/state_dict/lin.bias", "[]") },
        { "lin.bias nested", with ("/state_dict/lin.bias", "[[0.5]]") },
    };

    // Every case is expected to go to the full parser, with the same outcome and model bytes on
    // both sides.
    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (loadBothWays (text));
    }

    // The table is not vacuous: the unedited text does take the fast path.
    EXPECT_TRUE (loadBothWays (baseText));
}
