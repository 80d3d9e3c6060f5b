// The built plug-in carries its ten model texts: every pair holds trained
// weights, both channels of a pair hold the same ones, and no two pairs share
// a text.
#include "ProcessorFixture.h"

#include <cstring>
#include <set>
#include <string>

namespace
{
// True only if each of the four arrays holds a non-zero value, so an all-zero, untrained array
// fails; denseBias is not checked.
template <typename Network>
bool hasNonZeroWeights (const Network& n)
{
    const auto anyNonZero = [] (const float* values, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            if (values[i] != 0.0f)
                return true;
        return false;
    };
    // sizeof over sizeof(float) counts every element of the two-dimensional kernels, so these must
    // be fixed-size array members.
    return anyNonZero (&n.inputKernel[0][0], sizeof (n.inputKernel) / sizeof (float))
        && anyNonZero (&n.recurrentKernel[0][0], sizeof (n.recurrentKernel) / sizeof (float))
        && anyNonZero (n.bias, std::size (n.bias))
        && anyNonZero (n.denseWeights, std::size (n.denseWeights));
}

// The weights of the network a model runs, as bytes (state excluded).
template <typename Network>
std::string weightBytes (const Network& n)
{
    // Comparing these strings compares weights bit for bit: 0.0 and -0.0 differ, and identical NaN
    // bit patterns match.
    std::string bytes;
    const auto add = [&bytes] (const void* data, size_t size) { bytes.append (static_cast<const char*> (data), size); };
    add (n.inputKernel, sizeof (n.inputKernel));
    add (n.recurrentKernel, sizeof (n.recurrentKernel));
    add (n.bias, sizeof (n.bias));
    add (n.denseWeights, sizeof (n.denseWeights));
    add (&n.denseBias, sizeof (n.denseBias));
    return bytes;
}

std::string activeWeights (const LstmModel& m)
{
    // Picks the network the model actually runs: the conditioned one for two inputs, the plain one
    // otherwise.
    return m.getInputSize() == 2 ? weightBytes (m.getConditionedNetwork()) : weightBytes (m.getPlainNetwork());
}

class ModelTextsTest : public ProcessorFixture {};

TEST_F (ModelTextsTest, EveryPairHoldsItsOwnTrainedText)
{
    auto& p = make();
    std::set<std::string> distinct;

    for (int pair = 0; pair < TessovarAudioProcessor::numModelPairs; ++pair)
    {
        SCOPED_TRACE (testing::Message() << "pair " << pair);
        const auto& left = p.models[(size_t) pair];
        // The right channel's model sits twelve slots after the left one's.
        const auto& right = p.models[(size_t) pair + 12];

        ASSERT_TRUE (left.getInputSize() == 1 || left.getInputSize() == 2) << left.getInputSize();
        EXPECT_EQ (right.getInputSize(), left.getInputSize());
        EXPECT_TRUE (left.getInputSize() == 2 ? hasNonZeroWeights (left.getConditionedNetwork())
                                              : hasNonZeroWeights (left.getPlainNetwork()));
        EXPECT_EQ (activeWeights (left), activeWeights (right)) << "both channels run the same text";
        // The set keeps one copy per distinct byte string, so a size equal to numModelPairs means
        // no two pairs share weights.
        distinct.insert (activeWeights (left));
    }

    EXPECT_EQ (distinct.size(), (size_t) TessovarAudioProcessor::numModelPairs) << "each pair has its own text";

    // The four slots outside the pairs stay empty.
    const LstmModel empty;
    for (const size_t unused : { 10u, 11u, 22u, 23u })
    {
        EXPECT_EQ (p.models[unused].getInputSize(), 1) << unused;
        EXPECT_EQ (activeWeights (p.models[unused]), activeWeights (empty)) << unused;
    }
}
} // namespace
