// LstmModel::loadJson: what it reads from a model text, and how it refuses
// a bad one.

#include "lstm_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>

using namespace lstm_test;

namespace
{
// Tags which of the three library exception classes a bad text must raise; expectLoadError
// compares the tag with the class that was actually caught.
enum class Error
{
    parse,
    type,
    range
};

// Runs the load and checks the exception's type and id.
void expectLoadError (LstmModel& model, const std::string& text, Error expected, int id)
{
    // If load returns, the case fails without aborting the test. An exception of any other class,
    // such as json::other_error, is not caught here and fails the whole test.
    try
    {
        load (model, text);
        ADD_FAILURE() << "no exception";
    }
    catch (const json::parse_error& e)
    {
        EXPECT_EQ (expected, Error::parse) << e.what();
        // The numeric id separates errors of the same class, for example 401 from 403 within
        // out_of_range. So each case pins down exactly which check refused the text.
        EXPECT_EQ (e.id, id) << e.what();
    }
    catch (const json::type_error& e)
    {
        EXPECT_EQ (expected, Error::type) << e.what();
        EXPECT_EQ (e.id, id) << e.what();
    }
    catch (const json::out_of_range& e)
    {
        EXPECT_EQ (expected, Error::range) << e.what();
        EXPECT_EQ (e.id, id) << e.what();
    }
}

using Edit = std::function<void (json&)>;

// The pointer literal and the value are captured by copy, so the edit can run later. Indexing with
// a JSON pointer replaces an existing element. That is how a single matrix entry such as "/3/7"
// gets the wrong type.
Edit set (const char* pointer, json value)
{
    return [=] (json& doc) { doc[json::json_pointer (pointer)] = value; };
}

Edit erase (const char* object, const char* key)
{
    // Removes one member from the object at the pointer, leaving the rest of the document valid.
    return [=] (json& doc) { doc[json::json_pointer (object)].erase (key); };
}

// Changes only the number of rows. Added rows are copies of row 0, so each row keeps the right
// length and type. The array must hold at least one row, because a[0] is read first.
Edit resizeRows (const char* pointer, std::size_t rows)
{
    return [=] (json& doc)
    {
        auto& a = doc[json::json_pointer (pointer)];
        // Copied before any trimming, so shrinking to 0 rows would still work.
        const json row = a[0];
        while (a.size() > rows)
            a.erase (a.size() - 1);
        while (a.size() < rows)
            a.push_back (row);
    };
}

Edit resizeRow (const char* pointer, std::size_t row, std::size_t length)
{
    return [=] (json& doc)
    {
        // Pads with 0.25 or trims from the end. Only the chosen row gets the wrong length.
        auto& a = doc[json::json_pointer (pointer)][row];
        while (a.size() > length)
            a.erase (a.size() - 1);
        while (a.size() < length)
            a.push_back (0.25);
    };
}

// The state h and c is copied into an all-zero network before the comparison. As a result, only
// the weights, biases and dense layer are tested for all-zero bytes, and a network that has run
// keeps its state out of the result.
template <int N>
bool weightsAreZero (const LstmNetwork<N>& net)
{
    LstmNetwork<N> zero {};
    std::memcpy (zero.h, net.h, sizeof (net.h));
    std::memcpy (zero.c, net.c, sizeof (net.c));
    return std::memcmp (&zero, &net, sizeof (net)) == 0;
}

template <int N>
void expectWeightsMatch (const LstmNetwork<N>& net, const TorchWeights& w)
{
    // The network stores kernels transposed against the torch layout: inputKernel[j][lane] holds
    // weightIh[lane][j]. Its single bias is the sum of the two torch biases. An ASSERT stops only
    // this helper at the first mismatch.
    for (int lane = 0; lane < lanes; ++lane)
    {
        for (int j = 0; j < N; ++j)
            ASSERT_EQ (net.inputKernel[j][lane], w.weightIh[(std::size_t) lane][(std::size_t) j]) << lane << " " << j;
        for (int l = 0; l < units; ++l)
            ASSERT_EQ (net.recurrentKernel[l][lane], w.weightHh[(std::size_t) lane][(std::size_t) l]) << lane << " " << l;
        ASSERT_EQ (net.bias[lane], w.biasIh[(std::size_t) lane] + w.biasHh[(std::size_t) lane]) << lane;
    }
    // Only row 0 of lin.weight and element 0 of lin.bias belong to the network.
    for (int k = 0; k < units; ++k)
        ASSERT_EQ (net.denseWeights[k], w.linWeight[0][(std::size_t) k]);
    ASSERT_EQ (net.denseBias, w.linBias[0]);
}
} // namespace

TEST (LstmLoader, RefusesBadTextsWithTheDocumentedError)
{
    struct Case
    {
        const char* name;
        std::string text;
        Error error;
        int id;
    };
    // Builds a loadable text from seeded random weights for the given input count, then applies
    // exactly one edit. Each case therefore differs from a good model in a single place.
    auto edited = [] (int inputs, const Edit& edit)
    {
        json doc = TorchWeights::random (inputs, 80).toJson();
        edit (doc);
        return doc.dump();
    };
    // Most cases use the one-input layout.
    auto plain = [&] (const Edit& edit) { return edited (1, edit); };

    // Grouped by the stage that refuses the text. The length cases treat 160 rows of 40
    // (weight_hh), 160 numbers (biases) and one row of 40 (lin.weight) as correct. Anything
    // shorter or longer must raise 401 rather than be read.
    const Case cases[] = {
        // Not one JSON document
        { "empty text", "", Error::parse, 101 },
        { "text after the value", plain ([] (json&) {}) + " {}", Error::parse, 101 },
        { "comment", "// model\n" + plain ([] (json&) {}), Error::parse, 101 },
        { "truncated", plain ([] (json&) {}).substr (0, 500), Error::parse, 101 },
        // Where "input_size" should be
        { "root is an array", "[1, 2]", Error::parse, 109 },
        { "model_data is an array", R"({"model_data": [1]})", Error::parse, 109 },
        { "root is a number", "42", Error::range, 404 },
        { "root is null", "null", Error::range, 404 },
        { "model_data is a string", R"({"model_data": "x"})", Error::range, 404 },
        { "model_data is a bool", R"({"model_data": true})", Error::range, 404 },
        { "model_data missing", R"({"state_dict": {}})", Error::range, 403 },
        { "input_size missing", R"({"model_data": {"hidden_size": 40}})", Error::range, 403 },
        { "input_size a string", R"({"model_data": {"input_size": "1"}})", Error::type, 302 },
        { "input_size null", R"({"model_data": {"input_size": null}})", Error::type, 302 },
        { "input_size an array", R"({"model_data": {"input_size": [1]}})", Error::type, 302 },
        // The state dict
        { "state_dict missing", R"({"model_data": {"input_size": 1}})", Error::range, 403 },
        { "state_dict an array", R"({"model_data": {"input_size": 1}, "state_dict": []})", Error::type, 304 },
        { "state_dict a number", R"({"model_data": {"input_size": 2}, "state_dict": 3})", Error::type, 304 },
        { "weight_ih missing", plain (erase ("/state_dict", "rec.weight_ih_l0")), Error::range, 403 },
        { "weight_hh missing", plain (erase ("/state_dict", "rec.weight_hh_l0")), Error::range, 403 },
        { "bias_ih missing", plain (erase ("/state_dict", "rec.bias_ih_l0")), Error::range, 403 },
        { "bias_hh missing", plain (erase ("/state_dict", "rec.bias_hh_l0")), Error::range, 403 },
        { "lin.weight missing", plain (erase ("/state_dict", "lin.weight")), Error::range, 403 },
        { "lin.bias missing", plain (erase ("/state_dict", "lin.bias")), Error::range, 403 },
        // Wrong types and nesting
        { "weight_ih a string", plain (set ("/state_dict/rec.weight_ih_l0", "w")), Error::type, 302 },
        { "weight_hh flat", plain (set ("/state_dict/rec.weight_hh_l0", json::array ({ 0.1, 0.2 }))), Error::type, 302 },
        { "weight_hh element a string", plain (set ("/state_dict/rec.weight_hh_l0/3/7", "0.5")), Error::type, 302 },
        { "weight_ih element null", plain (set ("/state_dict/rec.weight_ih_l0/0/0", nullptr)), Error::type, 302 },
        { "bias nested", plain (set ("/state_dict/rec.bias_ih_l0/5", json::array ({ 0.1 }))), Error::type, 302 },
        { "lin.bias an object", plain (set ("/state_dict/lin.bias", json::object())), Error::type, 302 },
        // Wrong lengths: never read or written past the network's storage
        { "weight_ih 159 rows", plain (resizeRows ("/state_dict/rec.weight_ih_l0", 159)), Error::range, 401 },
        { "weight_ih 161 rows", plain (resizeRows ("/state_dict/rec.weight_ih_l0", 161)), Error::range, 401 },
        { "weight_ih row of 2 for 1 input", plain (resizeRow ("/state_dict/rec.weight_ih_l0", 159, 2)), Error::range, 401 },
        { "weight_ih empty row", plain (resizeRow ("/state_dict/rec.weight_ih_l0", 0, 0)), Error::range, 401 },
        { "weight_ih row of 1 for 2 inputs", edited (2, resizeRow ("/state_dict/rec.weight_ih_l0", 7, 1)), Error::range, 401 },
        { "weight_ih row of 4 for 3 inputs", edited (3, resizeRow ("/state_dict/rec.weight_ih_l0", 7, 4)), Error::range, 401 },
        { "weight_hh 0 rows", plain (set ("/state_dict/rec.weight_hh_l0", json::array())), Error::range, 401 },
        { "weight_hh 320 rows", plain (resizeRows ("/state_dict/rec.weight_hh_l0", 320)), Error::range, 401 },
        { "weight_hh row of 39", plain (resizeRow ("/state_dict/rec.weight_hh_l0", 100, 39)), Error::range, 401 },
        { "weight_hh row of 41", plain (resizeRow ("/state_dict/rec.weight_hh_l0", 159, 41)), Error::range, 401 },
        { "bias_ih 159 long", plain (resizeRows ("/state_dict/rec.bias_ih_l0", 159)), Error::range, 401 },
        { "bias_hh 161 long", plain (resizeRows ("/state_dict/rec.bias_hh_l0", 161)), Error::range, 401 },
        { "lin.weight row of 39", plain (resizeRow ("/state_dict/lin.weight", 0, 39)), Error::range, 401 },
        { "lin.weight no rows", plain (set ("/state_dict/lin.weight", json::array())), Error::range, 401 },
        { "lin.bias empty", plain (set ("/state_dict/lin.bias", json::array())), Error::range, 401 },
        { "20-unit arrays", edited (1, [] (json& doc)
                                    {
                                        // hidden_size is not read, so a 20-unit text is still
                                        // checked against 160 rows. Its 80 rows fail with 401.
                                        doc["model_data"]["hidden_size"] = 20;
                                        resizeRows ("/state_dict/rec.weight_hh_l0", 80) (doc);
                                    }),
          Error::range, 401 },
    };

    // A fresh model per case, so a partial load from one case cannot affect the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto model = std::make_unique<LstmModel>();
        expectLoadError (*model, c.text, c.error, c.id);
    }
}

// lin.bias is emptied, so the load fails at the last array. The recurrent kernel, bias and dense
// weights are already written by then and stay written; denseBias keeps the constructor's 0. For
// example, net.recurrentKernel[39][159] equals w.weightHh[159][39], the last entry of the last
// row.
TEST (LstmLoader, WeightsReadBeforeAFailureStay)
{
    const auto w = TorchWeights::random (1, 81);
    json doc = w.toJson();
    doc["state_dict"]["lin.bias"] = json::array();

    auto model = std::make_unique<LstmModel>();
    expectLoadError (*model, doc.dump(), Error::range, 401);

    EXPECT_EQ (model->getInputSize(), 1);
    const auto& net = model->getPlainNetwork();
    EXPECT_EQ (net.recurrentKernel[39][159], w.weightHh[159][39]);
    EXPECT_EQ (net.bias[0], w.biasIh[0] + w.biasHh[0]);
    EXPECT_EQ (net.denseWeights[39], w.linWeight[0][39]);
    EXPECT_EQ (net.denseBias, 0.0f);
}

// Expects the conversion of a C++ int. 1.9 gives 1, -0.5 gives 0, true gives 1, and 2^32 + 3 =
// 4294967299 keeps its low 32 bits, 3. The huge float is expected as INT_MIN.
TEST (LstmLoader, InputSizeIsConvertedLikeAnInt)
{
    struct Case
    {
        const char* name;
        json inputSize;
        int expected;
    };
    const Case cases[] = {
        { "1.9 truncates", 1.9, 1 },
        { "2.99 truncates", 2.99, 2 },
        { "-0.5 truncates toward zero", -0.5, 0 },
        { "true", true, 1 },
        { "false", false, 0 },
        { "low 32 bits of 2^32 + 3", 4294967299ll, 3 },
        { "-1", -1, -1 },
        { "0", 0, 0 },
        { "4", 4, 4 },
        { "huge float", 1e300, INT_MIN },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The arrays of a network of the resulting size, if there is one.
        const int inputs = c.expected >= 1 && c.expected <= 3 ? c.expected : 1;
        json doc = TorchWeights::random (inputs, 82).toJson();
        doc["model_data"]["input_size"] = c.inputSize;

        auto model = std::make_unique<LstmModel>();
        load (*model, doc);
        EXPECT_EQ (model->getInputSize(), c.expected);
        // Only the network whose input count equals the converted size may receive weights.
        EXPECT_EQ (weightsAreZero (model->getPlainNetwork()), c.expected != 1);
        EXPECT_EQ (weightsAreZero (model->getConditionedNetwork()), c.expected != 2);
        EXPECT_EQ (weightsAreZero (model->getThreeInputNetwork()), c.expected != 3);
    }
}

// Sizes other than 1 to 3 load from a text with no state_dict at all. They set the input size and
// leave the previously loaded plain network byte-for-byte as it was.
TEST (LstmLoader, OtherInputSizesNeedNoWeightsAndChangeNone)
{
    for (int inputSize : { 0, 4, -1 })
    {
        SCOPED_TRACE (inputSize);
        auto model = std::make_unique<LstmModel>();
        load (*model, TorchWeights::random (1, 83).toText());
        auto before = std::make_unique<LstmModel>();
        // A byte copy of the whole model, taken before the second load, to compare against
        // afterwards.
        std::memcpy (static_cast<void*> (before.get()), model.get(), sizeof (LstmModel));

        const std::string text = json { { "model_data", { { "input_size", inputSize } } } }.dump();
        EXPECT_NO_THROW (load (*model, text));
        EXPECT_EQ (model->getInputSize(), inputSize);
        EXPECT_EQ (std::memcmp (&model->getPlainNetwork(), &before->getPlainNetwork(), sizeof (LstmModel::PlainNetwork)), 0);
    }
}

TEST (LstmLoader, FillsTheNetworkOfEachInputSize)
{
    // Rows of n numbers go to the n-input network; nothing else changes.
    for (int n : { 1, 2, 3 })
    {
        SCOPED_TRACE (n);
        // A different seed for each size, so the weights differ between the three networks.
        const auto w = TorchWeights::random (n, 84 + (std::uint64_t) n);
        auto model = std::make_unique<LstmModel>();
        load (*model, w.toText());
        EXPECT_EQ (model->getInputSize(), n);

        if (n == 1)
            expectWeightsMatch (model->getPlainNetwork(), w);
        if (n == 2)
            expectWeightsMatch (model->getConditionedNetwork(), w);
        if (n == 3)
            expectWeightsMatch (model->getThreeInputNetwork(), w);
        // Loading n inputs must leave the other two networks at their all-zero weights.
        EXPECT_EQ (weightsAreZero (model->getPlainNetwork()), n != 1);
        EXPECT_EQ (weightsAreZero (model->getConditionedNetwork()), n != 2);
        EXPECT_EQ (weightsAreZero (model->getThreeInputNetwork()), n != 3);
    }
}

TEST (LstmLoader, UsesTheFirstDenseOutputOnly)
{
    auto w = TorchWeights::random (1, 90);
    json doc = w.toJson();
    // A second dense row of 9s, a 41st entry of 7 in row 0 and a second bias of 9: none may reach
    // the network. That leaves it equal to w.
    doc["state_dict"]["lin.weight"].push_back (std::vector<float> (units, 9.0f));
    doc["state_dict"]["lin.weight"][0].push_back (7.0f); // a 41st number is never read
    doc["state_dict"]["lin.bias"].push_back (9.0f);
    doc["model_data"]["hidden_size"] = 20; // other members are not looked at

    auto model = std::make_unique<LstmModel>();
    load (*model, doc);
    expectWeightsMatch (model->getPlainNetwork(), w);
}

TEST (LstmLoader, KeepsStateConditioningAndOtherNetworks)
{
    auto model = std::make_unique<LstmModel>();
    load (*model, TorchWeights::random (2, 91).toText());
    const auto x = testSignal (64, 0.5, 92);
    std::vector<float> y (x.size());
    // Runs with conditioning 0.8 so that h, c and the conditioning fields hold non-initial values
    // before the reload.
    model->processConditioned (x.data(), 0.8f, y.data(), (int) x.size());

    auto before = std::make_unique<LstmModel>();
    std::memcpy (static_cast<void*> (before.get()), model.get(), sizeof (LstmModel));
    const auto w = TorchWeights::random (2, 93);
    // A reload replaces the weights only. The recurrent state, the previous conditioning and the
    // two conditioned inputs must survive it.
    load (*model, w.toText());

    const auto& net = model->getConditionedNetwork();
    const auto& old = before->getConditionedNetwork();
    EXPECT_EQ (std::memcmp (net.h, old.h, sizeof (net.h)), 0);
    EXPECT_EQ (std::memcmp (net.c, old.c, sizeof (net.c)), 0);
    expectWeightsMatch (net, w);
    EXPECT_EQ (model->getPreviousConditioning(), 0.8f);
    EXPECT_EQ (std::memcmp (model->getConditionedInputs(), before->getConditionedInputs(), 2 * sizeof (float)), 0);
}

TEST (LstmLoader, SameTextSameModel)
{
    const std::string text = TorchWeights::random (1, 94).toText();
    auto a = std::make_unique<LstmModel>();
    auto b = std::make_unique<LstmModel>();
    load (*a, text);
    load (*b, text);
    // Two loads of one text must give identical bytes and, below, identical output over 500
    // samples.
    EXPECT_EQ (std::memcmp (a.get(), b.get(), sizeof (LstmModel)), 0);

    const auto x = testSignal (500, 1.0, 95);
    std::vector<float> ya (x.size()), yb (x.size());
    a->process (x.data(), ya.data(), (int) x.size());
    b->process (x.data(), yb.data(), (int) x.size());
    EXPECT_EQ (ya, yb);
}

TEST (LstmLoader, ReadsOnlyTheGivenLength)
{
    // The text need not be terminated; bytes past 'length' are not part of it.
    const std::string text = TorchWeights::random (1, 96).toText();
    // If the loader read past the given length, the appended "garbage" would make the text
    // invalid.
    const std::string withTrailer = text + "garbage";
    auto model = std::make_unique<LstmModel>();
    EXPECT_NO_THROW (model->loadJson (withTrailer.data(), text.size()));
    EXPECT_EQ (model->getInputSize(), 1);

    // Exactly text.size() bytes with no terminator, so reading one byte too many would leave the
    // buffer.
    auto heapText = std::make_unique<char[]> (text.size());
    std::memcpy (heapText.get(), text.data(), text.size());
    EXPECT_NO_THROW (model->loadJson (heapText.get(), text.size()));
}
