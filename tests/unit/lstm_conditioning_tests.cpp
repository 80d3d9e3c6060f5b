// The control-value ramp of processConditioned, and which state reset() clears.

#include "lstm_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace lstm_test;

namespace
{
// Outputs of the reference fed the given control value at each sample.
std::vector<double> referenceRun (ReferenceLstm& reference, const std::vector<float>& x, const std::vector<double>& control)
{
    // Each output is the reference's step on (sample, control value) plus the sample itself. The
    // reference's state advances with every step, so a second run on the same object continues
    // where the first stopped.
    std::vector<double> y;
    for (std::size_t i = 0; i < x.size(); ++i)
        y.push_back (reference.step ({ (double) x[i], control[i] }) + x[i]);
    return y;
}

// Taken over the length of a, so b must be at least as long.
double maxDifference (const std::vector<float>& a, const std::vector<double>& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, std::fabs (a[i] - b[i]));
    return worst;
}

// Each test starts from a fresh model loaded with the same two-input weights, so its first block
// ramps from 0.
class LstmConditioningTest : public ::testing::Test
{
protected:
    void SetUp() override { load (*model, weights.toText()); }

    // One block through the model; returns its output.
    std::vector<float> block (const std::vector<float>& x, float conditioning)
    {
        // Model state carries over between calls, so consecutive blocks continue one signal.
        std::vector<float> y (x.size());
        model->processConditioned (x.data(), conditioning, y.data(), (int) x.size());
        return y;
    }

    TorchWeights weights = TorchWeights::random (2, 21);
    std::unique_ptr<LstmModel> model = std::make_unique<LstmModel>();
};
} // namespace

TEST_F (LstmConditioningTest, ControlRampsFromThePreviousBlockValue)
{
    struct Block
    {
        float conditioning;
        // Control value the reference sees at each sample: an even walk from the previous block's
        // value to this one, reaching it on the last sample. For example, 1.0 to 2.0 over four
        // samples gives 1.25, 1.5, 1.75, 2.0.
        std::vector<double> perSample;
    };
    // A fresh model starts from 0; an unchanged value holds; 3 samples step by
    // thirds; a single sample jumps straight to the value.
    const Block blocks[] = {
        { 1.0f, { 0.25, 0.5, 0.75, 1.0 } },
        { 1.0f, { 1.0, 1.0, 1.0, 1.0 } },
        { 2.0f, { 1.25, 1.5, 1.75, 2.0 } },
        { -1.0f, { 1.0, 0.0, -1.0 } },
        { 0.5f, { 0.5 } },
    };

    // One reference runs through all the blocks alongside the model, carrying its state from block
    // to block.
    ReferenceLstm reference (weights);
    std::uint64_t seed = 30;
    for (const auto& b : blocks)
    {
        SCOPED_TRACE (b.conditioning);
        // Copied before the block so it starts from the same state; it is used only for the
        // contrast check below.
        ReferenceLstm holding = reference; // same state, fed the block's value throughout
        const auto x = testSignal ((int) b.perSample.size(), 0.5, seed++);
        const auto y = block (x, b.conditioning);
        EXPECT_LT (maxDifference (y, referenceRun (reference, x, b.perSample)), 1e-4);
        // The stored inputs end on the last sample and exactly the block's value, which is where
        // the next ramp starts.
        EXPECT_EQ (model->getConditionedInputs()[0], x.back());
        EXPECT_EQ (model->getConditionedInputs()[1], b.conditioning);
        EXPECT_EQ (model->getPreviousConditioning(), b.conditioning);

        // The weights do make the ramp visible: holding the value is far off.
        if (b.perSample.front() != (double) b.conditioning)
        {
            // Checked for the first, third and fourth blocks, whose ramps start away from the
            // target. A reference held at the target from the first sample must miss by more than
            // ten times the tolerance above.
            EXPECT_GT (maxDifference (y, referenceRun (holding, x, std::vector<double> (x.size(), b.conditioning))), 1e-3);
        }
    }
}

TEST_F (LstmConditioningTest, EmptyBlockOnlyRemembersTheValue)
{
    // Null buffers and a count of zero process nothing, yet the value is still stored.
    model->processConditioned (nullptr, 0.7f, nullptr, 0);
    EXPECT_EQ (model->getPreviousConditioning(), 0.7f);

    // No ramp from 0 afterwards: 0.7 from the first sample on.
    ReferenceLstm reference (weights);
    const auto x = testSignal (64, 0.5, 40);
    EXPECT_LT (maxDifference (block (x, 0.7f), referenceRun (reference, x, std::vector<double> (x.size(), 0.7))), 1e-4);
}

TEST_F (LstmConditioningTest, NaNReachesTwoBlocksThenClears)
{
    const auto x = testSignal (8, 0.5, 50);
    auto allNaN = [] (const std::vector<float>& y)
    { return std::all_of (y.begin(), y.end(), [] (float v) { return std::isnan (v); }); };

    // reset() between blocks keeps the NaN state from hiding what the control
    // value does: a NaN output means a NaN control value at that sample.
    EXPECT_TRUE (allNaN (block (x, NAN)));
    EXPECT_TRUE (std::isnan (model->getPreviousConditioning()));

    // reset() clears the network state but keeps the previous conditioning, so this block still
    // ramps from NaN.
    model->reset();
    // All eight outputs are NaN, the last one included, so even the last control value is worked
    // out from the NaN start.
    EXPECT_TRUE (allNaN (block (x, 0.5f))); // ramps from NaN
    EXPECT_EQ (model->getPreviousConditioning(), 0.5f);

    // With the NaN gone from both the state and the start value, a ramp from 0.5 to 0.5 is flat
    // and matches a fresh reference.
    model->reset();
    ReferenceLstm reference (weights);
    EXPECT_LT (maxDifference (block (x, 0.5f), referenceRun (reference, x, std::vector<double> (x.size(), 0.5))), 1e-4);
}

TEST (LstmModelNetworks, ProcessAlwaysRunsThePlainNetwork)
{
    // inputSize picks the network to load and to reset, never the one to run.
    const auto plain = TorchWeights::random (1, 60);
    // The two-input text is loaded last, so the input size is 2 while the one-input weights stay
    // loaded.
    auto model = std::make_unique<LstmModel>();
    load (*model, plain.toText());
    load (*model, TorchWeights::random (2, 61).toText());
    ASSERT_EQ (model->getInputSize(), 2);

    ReferenceLstm reference (plain);
    const auto x = testSignal (256, 0.5, 62);
    std::vector<float> y (x.size());
    // process() takes no control value and must match the one-input reference at every sample.
    model->process (x.data(), y.data(), (int) x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (y[i], reference.step ({ (double) x[i] }) + x[i], 1e-4);
}

namespace
{
template <int N>
bool stateIsZero (const LstmNetwork<N>& net)
{
    return std::all_of (std::begin (net.h), std::end (net.h), [] (float v) { return v == 0.0f; })
        && std::all_of (std::begin (net.c), std::end (net.c), [] (float v) { return v == 0.0f; });
}

template <int N>
bool sameBytes (const LstmNetwork<N>& a, const LstmNetwork<N>& b)
{
    // Compares the whole object, weights and state together, so any write reset() makes to it
    // shows.
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}
} // namespace

TEST (LstmModelReset, ClearsTheNetworkOfTheLoadedInputSize)
{
    // clearsPlain says whether reset() should zero the one-input network rather than the two-input
    // one.
    struct Case
    {
        const char* name;
        json lastText;
        bool clearsPlain;
    };
    auto noWeights = [] (json inputSize) { return json { { "model_data", { { "input_size", inputSize } } } }; };
    const Case cases[] = {
        { "plain", TorchWeights::random (1, 70).toJson(), true },
        { "conditioned", TorchWeights::random (2, 71).toJson(), false },
        { "three inputs", TorchWeights::random (3, 72).toJson(), false },
        { "zero", noWeights (0), false },
        { "seven", noWeights (7), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto model = std::make_unique<LstmModel>();
        load (*model, TorchWeights::random (1, 73).toText());
        load (*model, TorchWeights::random (2, 74).toText());
        load (*model, c.lastText);

        const auto x = testSignal (100, 0.5, 75);
        std::vector<float> y (x.size());
        // Both networks get non-zero state first, checked just below, so a zero after reset()
        // means something.
        model->process (x.data(), y.data(), (int) x.size());
        model->processConditioned (x.data(), 0.3f, y.data(), (int) x.size());
        ASSERT_FALSE (stateIsZero (model->getPlainNetwork()));
        ASSERT_FALSE (stateIsZero (model->getConditionedNetwork()));

        auto before = std::make_unique<LstmModel>();
        std::memcpy (static_cast<void*> (before.get()), model.get(), sizeof (LstmModel));
        model->reset();

        // Exactly one network is cleared: the one-input one after a one-input text, otherwise the
        // two-input one, including for sizes 3, 0 and 7.
        EXPECT_EQ (stateIsZero (model->getPlainNetwork()), c.clearsPlain);
        EXPECT_EQ (stateIsZero (model->getConditionedNetwork()), ! c.clearsPlain);
        // Everything else is left alone.
        if (c.clearsPlain)
            EXPECT_TRUE (sameBytes (model->getConditionedNetwork(), before->getConditionedNetwork()));
        else
            EXPECT_TRUE (sameBytes (model->getPlainNetwork(), before->getPlainNetwork()));
        EXPECT_TRUE (sameBytes (model->getThreeInputNetwork(), before->getThreeInputNetwork()));
        EXPECT_EQ (model->getPreviousConditioning(), 0.3f);
        // Even the plain network's recurrent weights survive in every case; only state is cleared.
        EXPECT_EQ (std::memcmp (model->getPlainNetwork().recurrentKernel, before->getPlainNetwork().recurrentKernel,
                                sizeof (before->getPlainNetwork().recurrentKernel)),
                   0);
    }
}
