// LstmModel against a double-precision LSTM on every code path.

#include "lstm_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <cmath>
#include <memory>

using namespace lstm_test;

namespace
{
// Tolerance on the output of a step against the exact-activation reference.
// Each activation is off by at most 1.4e-5 (tanh; sigmoid 7e-6). Those errors
// enter c and h every step and are carried on by the forget gate and the
// recurrent weights, so they settle near the single-step error rather than
// growing; the dense layer then sums 40 of them with weights of up to 0.3.
// With weights in +-0.3 the largest deviation measured over these signals is
// 8e-6 at normal levels and 1.1e-5 at +-4. 1e-4 leaves room for another CPU's
// rsqrt estimate while any wrong weight, gate or ordering shows up at 1e-2 and
// beyond.
constexpr double tolerance = 1e-4;

struct Level
{
    const char* name;
    double peak;
};

class LstmPathTest : public ::testing::TestWithParam<LstmPath>
{
protected:
    ScopedPath scopedPath { GetParam() };
};

// Largest |model - reference| over the signal, processed in uneven blocks so
// that state carried across calls is covered too.
double plainDeviation (const TorchWeights& weights, const std::vector<float>& x)
{
    auto model = std::make_unique<LstmModel>();
    load (*model, weights.toText());
    ReferenceLstm reference (weights);

    std::vector<float> y (x.size());
    for (std::size_t start = 0, block = 1; start < x.size(); start += block, block = block * 3 % 509 + 1)
        model->process (x.data() + start, y.data() + start, (int) std::min (block, x.size() - start));

    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double expected = reference.step ({ (double) x[i] }) + (double) x[i];
        worst = std::max (worst, std::fabs ((double) y[i] - expected));
        if (! std::isfinite (y[i]))
            return INFINITY;
    }
    return worst;
}
} // namespace

TEST_P (LstmPathTest, PlainNetworkFollowsTheReference)
{
    for (const Level level : { Level { "normal", 0.5 }, Level { "loud", 4.0 } })
    {
        for (std::uint64_t seed : { 1u, 2u, 3u })
        {
            const auto weights = TorchWeights::random (1, seed);
            const double deviation = plainDeviation (weights, testSignal (4000, level.peak, seed + 10));
            EXPECT_LT (deviation, tolerance) << level.name << " seed " << seed;
        }
    }
}

TEST_P (LstmPathTest, HiddenOutputsAtOrNearZero)
{
    // Units whose output is exactly 0 (no cell input, so c stays 0) or nearly
    // so (output gate shut), among ordinary ones: the vector paths must not
    // treat a zero h[l] any differently from the equations.
    auto weights = TorchWeights::random (1, 4);
    for (int k = 0; k < units; k += 3)
        weights.biasIh[(std::size_t) (3 * units + k)] = -80.0f;
    for (int k = 1; k < units; k += 3)
    {
        const auto row = (std::size_t) (2 * units + k);
        weights.weightIh[row].assign (1, 0.0f);
        weights.weightHh[row].assign (units, 0.0f);
        weights.biasIh[row] = weights.biasHh[row] = 0.0f;
    }

    EXPECT_LT (plainDeviation (weights, testSignal (3000, 2.0, 5)), tolerance);
}

TEST_P (LstmPathTest, ConditionedNetworkFollowsTheReference)
{
    const auto weights = TorchWeights::random (2, 7);
    auto model = std::make_unique<LstmModel>();
    load (*model, weights.toText());
    ReferenceLstm reference (weights);

    const auto x = testSignal (4096, 0.7, 8);
    std::vector<float> y (x.size());
    const int block = 128;
    double previous = 0.0, worst = 0.0;

    for (int b = 0; b * block < (int) x.size(); ++b)
    {
        // Holds for a few blocks, then jumps: both the ramp and the steady case.
        const float conditioning = (b / 3) % 2 == 0 ? 0.2f * (float) (b / 3) : -0.5f;
        model->processConditioned (x.data() + b * block, conditioning, y.data() + b * block, block);

        for (int i = 0; i < block; ++i)
        {
            const double v = conditioning == (float) previous ? conditioning
                                                               : previous + (i + 1) * ((conditioning - previous) / block);
            const double in = x[(std::size_t) (b * block + i)];
            worst = std::max (worst, std::fabs (y[(std::size_t) (b * block + i)] - (reference.step ({ in, v }) + in)));
        }
        previous = conditioning;
    }
    EXPECT_LT (worst, tolerance);
}

TEST_P (LstmPathTest, ZeroWeightsPassTheSignalExactly)
{
    // All gates at 0.5 and the dense layer at zero: the skip connection alone.
    auto model = std::make_unique<LstmModel>();
    load (*model, TorchWeights::zero (1).toText());
    const auto x = testSignal (300, 3.0, 4);
    std::vector<float> y (x.size());
    model->process (x.data(), y.data(), (int) x.size());
    EXPECT_EQ (y, x);

    // The constructor's all-zero networks behave the same, conditioned too.
    auto fresh = std::make_unique<LstmModel>();
    fresh->processConditioned (x.data(), 0.3f, y.data(), (int) x.size());
    EXPECT_EQ (y, x);
}

TEST_P (LstmPathTest, InPlaceMatchesOutOfPlace)
{
    const auto weights = TorchWeights::random (1, 5);
    auto a = std::make_unique<LstmModel>();
    auto b = std::make_unique<LstmModel>();
    load (*a, weights.toText());
    load (*b, weights.toText());

    const auto x = testSignal (1000, 1.0, 6);
    std::vector<float> outOfPlace (x.size()), inPlace = x;
    a->process (x.data(), outOfPlace.data(), (int) x.size());
    b->process (inPlace.data(), inPlace.data(), (int) inPlace.size());
    EXPECT_EQ (inPlace, outOfPlace);
}

TEST_P (LstmPathTest, EmptyBlocksTouchNothing)
{
    const auto weights = TorchWeights::random (1, 9);
    auto model = std::make_unique<LstmModel>();
    auto untouched = std::make_unique<LstmModel>();
    load (*model, weights.toText());
    load (*untouched, weights.toText());

    const float in[1] = { 0.5f };
    float out[1] = { 123.0f };
    for (int n : { 0, -1 })
    {
        model->process (in, out, n);
        model->processConditioned (in, 0.0f, out, n);
    }
    EXPECT_EQ (out[0], 123.0f);

    // The state did not move: the next sample is that of an untouched model.
    float a = 0, b = 0;
    model->process (in, &a, 1);
    untouched->process (in, &b, 1);
    EXPECT_EQ (a, b);
}

INSTANTIATE_TEST_SUITE_P (Paths, LstmPathTest, ::testing::ValuesIn (supportedPaths()),
                          [] (const auto& testInfo) { return pathTestName (testInfo.param); });

TEST (LstmPaths, VectorPathsAgreeWithTheScalarPath)
{
    // Much tighter than against the reference: the paths share the
    // approximations and differ only in how the sums are rounded (FMA, the
    // SSE2 path's Horner form); measured up to 5e-7, a few rounding steps of
    // outputs near 4.
    const auto weights = TorchWeights::random (1, 11);
    const auto x = testSignal (4000, 2.0, 12);

    auto run = [&] (LstmPath path)
    {
        ScopedPath scoped (path);
        auto model = std::make_unique<LstmModel>();
        load (*model, weights.toText());
        std::vector<float> y (x.size());
        model->process (x.data(), y.data(), (int) x.size());
        return y;
    };

    const auto scalar = run (LstmPath::scalar);
    for (LstmPath path : supportedPaths())
    {
        const auto y = run (path);
        double worst = 0.0;
        for (std::size_t i = 0; i < y.size(); ++i)
            worst = std::max (worst, (double) std::fabs (y[i] - scalar[i]));
        EXPECT_LT (worst, 4e-6) << LstmModel::getPathName (path);
    }
}

TEST (LstmPaths, SelectionFollowsTheCpuAndTheEnvironment)
{
    // At start-up: the path VK7R_LSTM_PATH names if the CPU can run it,
    // otherwise the best the CPU has.
    const LstmPath best = LstmModel::isPathSupported (LstmPath::avx2) ? LstmPath::avx2 : LstmPath::sse2;
    LstmPath expected = best;
    if (const char* requested = std::getenv ("VK7R_LSTM_PATH"))
        for (LstmPath p : supportedPaths())
            if (std::string (requested) == LstmModel::getPathName (p))
                expected = p;

    EXPECT_EQ (LstmModel::getActivePath(), expected);
    EXPECT_STREQ (LstmModel::getActivePathName(), LstmModel::getPathName (expected));
}

TEST (LstmPaths, EnvironmentVariableIsHonoured)
{
    if (std::getenv ("VK7R_LSTM_PATH") != nullptr)
        GTEST_SKIP() << "running as the child of this test";

    // Start this test binary again with the variable set and let the test
    // above check the choice; an unknown name falls back to the best path.
    char self[4096] = {};
    ASSERT_GT (readlink ("/proc/self/exe", self, sizeof (self) - 1), 0);
    std::vector<std::string> names = { "scalar", "sse2", "nonsense" };
    if (LstmModel::isPathSupported (LstmPath::avx2))
        names.push_back ("avx2");

    for (const auto& name : names)
    {
        const std::string command = "VK7R_LSTM_PATH=" + name + " '" + self
                                  + "' --gtest_filter=LstmPaths.SelectionFollowsTheCpuAndTheEnvironment > /dev/null 2>&1";
        EXPECT_EQ (std::system (command.c_str()), 0) << name;
    }
}
