#include "LevelFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float chainTime = 0.1f;

LevelFollower preparedFollower (float sampleRate, float timeSeconds = chainTime)
{
    LevelFollower follower (timeSeconds);
    follower.prepare (sampleRate);
    return follower;
}

// The release runs in single precision: the coefficient itself is only good
// to half an ulp of 1 - c, so the relative error of the level grows by a few
// parts in 10^8 with every step.
void expectReleasedTo (double actual, double steps, double expected)
{
    const auto relativeTolerance = 1.0e-6 + 6.0e-8 * steps;
    EXPECT_NEAR (actual, expected, expected * relativeTolerance) << "after " << steps << " steps";
}
} // namespace

TEST (LevelFollowerTest, JumpsUpAndReleasesExponentially)
{
    struct Case
    {
        float sampleRate;
        float timeSeconds;
    };

    const Case cases[] = {
        { 48000.0f, chainTime },
        { 44100.0f, chainTime },
        { 96000.0f, chainTime },
        { 48000.0f, 0.01f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.timeSeconds << " s");

        auto follower = preparedFollower (c.sampleRate, c.timeSeconds);
        EXPECT_EQ (follower.processSample (0.0f), 0.0f);
        EXPECT_EQ (follower.processSample (0.5f), 1.0f); // doubled, and no attack time

        const auto timeInSamples = static_cast<double> (c.timeSeconds) * c.sampleRate;
        const auto total = static_cast<int> (std::lround (2.0 * timeInSamples));

        for (int n = 1; n <= total; ++n)
        {
            const auto level = follower.processSample (0.0f);
            if (n == 1 || n == total / 4 || n == total / 2 || n == total)
                expectReleasedTo (level, n, std::exp (-n / timeInSamples));
        }
    }

    // The figure the chain works to: down to 1/e after 0.1 s at 48 kHz.
    auto follower = preparedFollower (48000.0f);
    follower.processSample (0.5f);
    float level = 0.0f;
    for (int n = 0; n < 4800; ++n)
        level = follower.processSample (0.0f);
    EXPECT_NEAR (level, 0.3679, 1.0e-4);
}

TEST (LevelFollowerTest, SineHoldsNearTwiceItsPeak)
{
    const auto pi = 3.14159265358979323846;

    for (const auto frequency : { 440.0, 1000.0, 3000.0 })
    {
        SCOPED_TRACE (frequency);
        auto follower = preparedFollower (48000.0f);

        for (int n = 0; n < 48000; ++n)
        {
            const auto s = static_cast<float> (0.25 * std::sin (2.0 * pi * frequency * n / 48000.0));
            const auto level = follower.processSample (s);

            if (n >= 1000)
            {
                ASSERT_LE (level, 0.5f) << "sample " << n;
                ASSERT_GE (level, 0.49f) << "sample " << n;
            }
        }
    }
}

TEST (LevelFollowerTest, IgnoresTheSign)
{
    const std::vector<float> input { -0.4f, 0.0f, 0.0f, 0.1f, -0.3f, 0.0f, -0.45f, 0.2f };

    auto negative = preparedFollower (48000.0f);
    auto positive = preparedFollower (48000.0f);

    EXPECT_EQ (negative.processSample (-0.4f), 0.8f);
    EXPECT_EQ (positive.processSample (0.4f), 0.8f);

    for (const auto s : input)
        ASSERT_EQ (negative.processSample (s), positive.processSample (-s)) << s;
}

TEST (LevelFollowerTest, SteppedThreeTimesPerSample)
{
    // In mono the chain steps the follower three times per sample with the
    // same input, so it releases three times as fast.
    auto follower = preparedFollower (48000.0f);

    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (follower.processSample (0.5f), 1.0f);

    for (int n = 1; n <= 1600; ++n)
    {
        float steps[3];
        for (auto& step : steps)
            step = follower.processSample (0.0f);

        if (n == 1 || n == 800 || n == 1600)
        {
            SCOPED_TRACE (n);
            for (int k = 0; k < 3; ++k)
            {
                const auto releaseSteps = 3.0 * n - 2 + k;
                expectReleasedTo (steps[k], releaseSteps, std::exp (-releaseSteps / 4800.0));
            }

            EXPECT_GT (steps[1], steps[2]);
        }

        if (n == 1600)
        {
            // One release step apart, 0.36796 against 0.36788.
            EXPECT_NEAR (steps[1], 0.3680, 1.0e-4);
            EXPECT_NEAR (steps[2], 0.3679, 1.0e-4);
            EXPECT_NEAR (steps[1], std::exp (-4799.0 / 4800.0), 3.0e-5);
            EXPECT_NEAR (steps[2], std::exp (-1.0), 3.0e-5);
        }
    }
}

TEST (LevelFollowerTest, PrepareStartsFromSilence)
{
    auto follower = preparedFollower (48000.0f);
    follower.processSample (0.8f);
    ASSERT_EQ (follower.level, 1.6f);

    follower.prepare (48000.0f);
    EXPECT_EQ (follower.level, 0.0f);

    // Taken as a rise from 0, not as a release from 1.6.
    EXPECT_EQ (follower.processSample (0.1f), 0.2f);

    // A new rate brings its own release.
    follower.prepare (96000.0f);
    follower.processSample (0.5f);
    float level = 0.0f;
    for (int n = 0; n < 9600; ++n)
        level = follower.processSample (0.0f);
    expectReleasedTo (level, 9600, std::exp (-1.0));
}

TEST (LevelFollowerTest, NaNStaysUntilPrepare)
{
    // A NaN takes the release path and poisons the level; nothing but
    // prepare() brings it back.
    auto follower = preparedFollower (48000.0f);
    follower.processSample (0.5f);

    EXPECT_TRUE (std::isnan (follower.processSample (std::numeric_limits<float>::quiet_NaN())));

    for (const auto s : { 0.0f, 0.9f, -0.9f, 0.0f })
        EXPECT_TRUE (std::isnan (follower.processSample (s))) << s;

    follower.prepare (48000.0f);
    EXPECT_EQ (follower.processSample (0.25f), 0.5f);
}
