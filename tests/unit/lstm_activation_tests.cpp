// The fast sigmoid and tanh, in all three widths.

#include "LstmModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Curve = std::vector<float> (*) (const std::vector<float>&);

template <float (*F) (float)>
std::vector<float> scalarCurve (const std::vector<float>& x)
{
    std::vector<float> y;
    for (float v : x)
        y.push_back (F (v));
    return y;
}

template <__m128 (*F) (__m128)>
std::vector<float> sseCurve (const std::vector<float>& x)
{
    std::vector<float> y (x.size() + 4);
    for (std::size_t i = 0; i < x.size(); i += 4)
    {
        float in[4] = {};
        for (std::size_t j = 0; j < 4 && i + j < x.size(); ++j)
            in[j] = x[i + j];
        _mm_storeu_ps (y.data() + i, F (_mm_loadu_ps (in)));
    }
    y.resize (x.size());
    return y;
}

template <bool Sigmoid>
VK7R_TARGET_AVX2 std::vector<float> avxCurve (const std::vector<float>& x)
{
    std::vector<float> y (x.size() + 8);
    for (std::size_t i = 0; i < x.size(); i += 8)
    {
        float in[8] = {};
        for (std::size_t j = 0; j < 8 && i + j < x.size(); ++j)
            in[j] = x[i + j];
        const __m256 v = _mm256_loadu_ps (in);
        _mm256_storeu_ps (y.data() + i, Sigmoid ? approxSigmoid (v) : approxTanh (v));
    }
    y.resize (x.size());
    return y;
}

struct Version
{
    const char* name;
    Curve sigmoid;
    Curve tanh;
    bool needsAvx2;
};

const Version versions[] = {
    { "scalar", scalarCurve<approxSigmoid>, scalarCurve<approxTanh>, false },
    { "sse2", sseCurve<approxSigmoid>, sseCurve<approxTanh>, false },
    { "avx2", avxCurve<true>, avxCurve<false>, true },
};

class LstmActivationTest : public ::testing::TestWithParam<Version>
{
protected:
    void SetUp() override
    {
        if (GetParam().needsAvx2 && ! LstmModel::isPathSupported (LstmPath::avx2))
            GTEST_SKIP() << "no AVX2/FMA on this CPU";
    }
};

std::vector<float> sweep (float from, float to, float step)
{
    std::vector<float> x;
    for (float v = from; v <= to; v += step)
        x.push_back (v);
    return x;
}
} // namespace

TEST_P (LstmActivationTest, KnownValues)
{
    // 0 is exact whatever the rsqrt estimate; elsewhere one Newton step leaves
    // a relative error of about 1e-7 on any x86 CPU.
    const std::vector<float> x = { 0.0f, 1.0f, -1.0f, 0.0f, 1.0f };
    const auto s = GetParam().sigmoid (x);
    const auto t = GetParam().tanh (x);

    EXPECT_EQ (s[0], 0.5f);
    EXPECT_EQ (t[0], 0.0f);
    EXPECT_NEAR (s[1], 0.7310628f, 3e-7f);
    EXPECT_NEAR (t[1], 0.7615925f, 3e-7f);
    EXPECT_NEAR (s[2], 1.0f - 0.7310628f, 3e-7f);
    EXPECT_NEAR (t[2], -0.7615925f, 3e-7f);
    // Every lane computes the same curve.
    EXPECT_EQ (s[3], s[0]);
    EXPECT_EQ (s[4], s[1]);
}

TEST_P (LstmActivationTest, SymmetricAboutTheOrigin)
{
    const auto x = sweep (0.0f, 12.0f, 0.0137f);
    std::vector<float> minusX;
    for (float v : x)
        minusX.push_back (-v);

    const auto t = GetParam().tanh (x), tMinus = GetParam().tanh (minusX);
    const auto s = GetParam().sigmoid (x), sMinus = GetParam().sigmoid (minusX);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_EQ (tMinus[i], -t[i]) << "x = " << x[i];
        ASSERT_NEAR (s[i] + sMinus[i], 1.0f, 1.2e-7f) << "x = " << x[i];
    }
}

TEST_P (LstmActivationTest, CloseToTheExactFunctions)
{
    // Catches a wrong coefficient or a missing Newton step: the worst errors
    // of the curves are 7e-6 (sigmoid) and 1.4e-5 (tanh), and they saturate
    // cleanly to 0/1 and -1/1 far out.
    const auto x = sweep (-30.0f, 30.0f, 0.0031f);
    const auto s = GetParam().sigmoid (x);
    const auto t = GetParam().tanh (x);
    double worstSigmoid = 0.0, worstTanh = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        worstSigmoid = std::max (worstSigmoid, std::fabs (s[i] - 1.0 / (1.0 + std::exp (-(double) x[i]))));
        worstTanh = std::max (worstTanh, std::fabs (t[i] - std::tanh ((double) x[i])));
    }
    EXPECT_LT (worstSigmoid, 1e-5);
    EXPECT_LT (worstTanh, 2e-5);
}

TEST_P (LstmActivationTest, MatchesTheScalarVersion)
{
    // Same operations in the same order; the FMA version rounds fewer
    // intermediate results, which moves outputs by up to a few units in the
    // last place.
    const auto x = sweep (-9.0f, 9.0f, 0.0071f);
    const auto s = GetParam().sigmoid (x), sRef = versions[0].sigmoid (x);
    const auto t = GetParam().tanh (x), tRef = versions[0].tanh (x);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_NEAR (s[i], sRef[i], 4e-7f) << "x = " << x[i];
        ASSERT_NEAR (t[i], tRef[i], 4e-7f) << "x = " << x[i];
    }
}

INSTANTIATE_TEST_SUITE_P (Versions, LstmActivationTest, ::testing::ValuesIn (versions),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
