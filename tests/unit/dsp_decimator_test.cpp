#include "Decimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// Feeds the ramp first, first + 1, ... and returns what comes out. The ramp
// makes every output point back at the input sample it was taken from.
std::vector<float> runRamp (Decimator& decimator, int count, int first = 0)
{
    std::vector<float> out;
    out.reserve (static_cast<size_t> (count));

    for (int i = 0; i < count; ++i)
        out.push_back (decimator.processSample (static_cast<float> (first + i)));

    return out;
}

Decimator preparedAt2kHz()
{
    Decimator decimator;
    decimator.prepare (48000.0);
    decimator.setTargetRate (2000.0);
    return decimator;
}

constexpr int cycleLength = 48001; // (int) 48000 + 1
} // namespace

TEST (DecimatorTest, BypassedWhileTargetRateEqualsSampleRate)
{
    Decimator decimator;
    decimator.prepare (48000.0);
    decimator.setTargetRate (2000.0);
    runRamp (decimator, 30); // in the middle of holding sample 24

    decimator.prepare (2000.0);

    const auto counter = decimator.counter;
    const auto lastPosition = decimator.lastPosition;
    const auto heldSample = decimator.heldSample;

    for (const auto x : { 0.75f, -1.0f, 0.0f, 1.0e-30f, 3.0f })
        EXPECT_EQ (decimator.processSample (x), x);

    EXPECT_TRUE (std::isnan (decimator.processSample (std::numeric_limits<float>::quiet_NaN())));

    EXPECT_EQ (decimator.counter, counter);
    EXPECT_EQ (decimator.lastPosition, lastPosition);
    EXPECT_EQ (decimator.heldSample, heldSample);

    // A freshly built decimator is bypassed as well.
    Decimator fresh;
    for (const auto x : { 0.5f, -0.25f })
        EXPECT_EQ (fresh.processSample (x), x);
    EXPECT_EQ (fresh.counter, 0u);
}

TEST (DecimatorTest, HoldsAt2kHzFrom48kHz)
{
    auto decimator = preparedAt2kHz();
    const auto out = runRamp (decimator, 60);

    for (int i = 0; i < 24; ++i)
        EXPECT_EQ (out[i], static_cast<float> (i)) << "sample " << i;

    for (int i = 24; i < 48; ++i)
        EXPECT_EQ (out[i], 24.0f) << "sample " << i;

    EXPECT_EQ (out[48], 48.0f);
    EXPECT_EQ (out[49], 48.0f);
}

TEST (DecimatorTest, HoldPeriodsOverAWholeCycle)
{
    auto decimator = preparedAt2kHz();
    const auto out = runRamp (decimator, cycleLength);

    // Every output is an input that has already arrived.
    for (int i = 0; i < cycleLength; ++i)
        ASSERT_LE (out[i], static_cast<float> (i));

    // Start of each held stretch, after the position-0 samples at the start.
    std::vector<int> starts;
    for (int i = 24; i < cycleLength; ++i)
        if (out[i] == static_cast<float> (i))
            starts.push_back (i);

    // One stretch per hold-clock position 1..2000; the last one is the final
    // sample of the cycle, where the position reaches 2000.
    ASSERT_EQ (starts.size(), 2000u);
    EXPECT_EQ (starts.front(), 24);
    EXPECT_EQ (starts.back(), cycleLength - 1);

    int seen[3] = {};
    for (size_t k = 0; k + 2 < starts.size(); ++k)
    {
        const auto period = starts[k + 1] - starts[k];
        ASSERT_GE (period, 23) << "stretch " << k;
        ASSERT_LE (period, 25) << "stretch " << k;
        ++seen[period - 23];
    }

    for (const auto count : seen)
        EXPECT_GT (count, 0);

    // Where some stretches start. The elapsed time is rounded to single
    // precision, which moves a start one sample either side of the exact
    // figure (position 5 would start at 120 and position 17 at 409).
    struct Start
    {
        int position;
        int sample;
    };

    const Start known[] = {
        { 1, 24 }, { 2, 48 }, { 5, 121 }, { 17, 408 }, { 25, 600 },
        { 34, 816 }, { 1000, 24000 }, { 1999, 47977 }, { 2000, 48000 },
    };

    for (const auto& k : known)
        EXPECT_EQ (starts[static_cast<size_t> (k.position - 1)], k.sample) << "position " << k.position;
}

TEST (DecimatorTest, CycleLastsSampleRatePlusOneSamples)
{
    auto decimator = preparedAt2kHz();
    const auto first = runRamp (decimator, cycleLength);
    const auto second = runRamp (decimator, cycleLength, cycleLength);

    // The second cycle repeats the first: its first samples pass unchanged
    // and every hold starts at the same offset.
    for (int i = 0; i < cycleLength; ++i)
        ASSERT_EQ (second[i] - static_cast<float> (cycleLength), first[i]) << "offset " << i;

    EXPECT_EQ (decimator.counter, 0u);
    EXPECT_EQ (decimator.lastPosition, 0u);
}

TEST (DecimatorTest, NewTargetRateRestartsTheCycle)
{
    struct Case
    {
        double newRate;
        bool restarts;
    };

    const Case cases[] = {
        { 3000.0, true },
        { 2000.5, true },
        { 2000.0, false },
        { std::numeric_limits<double>::quiet_NaN(), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.newRate);

        auto decimator = preparedAt2kHz();
        runRamp (decimator, 30, 100); // holding 124

        decimator.setTargetRate (c.newRate);

        if (c.restarts)
        {
            EXPECT_EQ (decimator.counter, 0u);
            EXPECT_EQ (decimator.lastPosition, 0u);
            EXPECT_EQ (decimator.heldSample, 0.0f);

            // Position 0 again: the next samples go straight through.
            const auto out = runRamp (decimator, 10, 500);
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ (out[i], static_cast<float> (500 + i));
        }
        else
        {
            EXPECT_EQ (decimator.counter, 30u);
            EXPECT_EQ (decimator.processSample (500.0f), 124.0f);
        }
    }
}

TEST (DecimatorTest, NaNTargetRateResetsEveryTime)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    auto decimator = preparedAt2kHz();

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        runRamp (decimator, 30, 7);

        decimator.setTargetRate (nan);

        EXPECT_TRUE (std::isnan (decimator.targetRate));
        EXPECT_EQ (decimator.counter, 0u);
        EXPECT_EQ (decimator.lastPosition, 0u);
        EXPECT_EQ (decimator.heldSample, 0.0f);
    }

    // A NaN hold clock never leaves position 0, so nothing is ever held back.
    const auto out = runRamp (decimator, 100, 3);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (out[i], static_cast<float> (3 + i));
}

TEST (DecimatorTest, PrepareKeepsTheCycleAndTheHeldSample)
{
    auto decimator = preparedAt2kHz();
    runRamp (decimator, 30); // holding 24, counter 30

    decimator.prepare (96000.0);

    EXPECT_EQ (decimator.sampleRate, 96000.0);
    EXPECT_EQ (decimator.targetRate, 2000.0);
    EXPECT_EQ (decimator.counter, 30u);
    EXPECT_EQ (decimator.lastPosition, 1u);
    EXPECT_EQ (decimator.heldSample, 24.0f);

    // Re-preparing at the same rate changes nothing about what comes out.
    auto reference = preparedAt2kHz();
    auto reprepared = preparedAt2kHz();
    runRamp (reference, 30);
    runRamp (reprepared, 30);
    reprepared.prepare (48000.0);

    EXPECT_EQ (runRamp (reprepared, 200, 30), runRamp (reference, 200, 30));
}

TEST (DecimatorTest, UnpreparedUsesTheSinglePrecisionReciprocal)
{
    // Before prepare() the period is the float quotient 1/48000, a little
    // short of the true one, so sample 24 is still at position 0 and the
    // first hold starts one sample later than after prepare (48000).
    Decimator decimator;
    decimator.setTargetRate (2000.0);
    const auto out = runRamp (decimator, 50);

    for (int i = 0; i <= 24; ++i)
        EXPECT_EQ (out[i], static_cast<float> (i)) << "sample " << i;

    for (int i = 25; i < 49; ++i)
        EXPECT_EQ (out[i], 25.0f) << "sample " << i;

    EXPECT_EQ (out[49], 49.0f);
}

TEST (HoldRateTest, FollowsTheSlider)
{
    struct Case
    {
        float slider;
        double hostRate;
        double expected;
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();

    const Case cases[] = {
        { 0.0f, 48000.0, 48000.0 }, // equals the host rate: bypass
        { 1.0f, 48000.0, 2000.0 },
        { 0.5f, 48000.0, 25000.0 },
        { 0.5f, 44100.0, 23050.0 },
        { 1.0f, 44100.0, 2000.0 },
        { 0.0f, 96000.0, 96000.0 },
        { 0.0f, 44100.5, 44100.0 }, // halves go to the even neighbour...
        { 0.0f, 44101.5, 44102.0 },
        { 0.0f, 44100.4, 44100.0 },
        { 0.0f, 44100.6, 44101.0 },
        { 2.0f, 48000.0, 1.0 }, // ...and nothing goes below 1 Hz
        { nan, 48000.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        const auto rate = holdRateFor (c.slider, c.hostRate, 2000.0f);
        EXPECT_EQ (rate, c.expected) << "slider " << c.slider << " at " << c.hostRate;
    }
}

TEST (HoldRateTest, FractionalHostRateIsNotBypassed)
{
    const auto hostRate = 44100.5;
    const auto rate = holdRateFor (0.0f, hostRate, 2000.0f);

    EXPECT_NE (rate, hostRate);
    EXPECT_EQ (rate, std::floor (rate));

    Decimator decimator;
    decimator.prepare (hostRate);
    decimator.setTargetRate (rate);

    // Not bypassed: the cycle counter runs.
    decimator.processSample (0.5f);
    EXPECT_EQ (decimator.counter, 1u);
}

TEST (QuantiseTest, MonoStepTruncatesTowardZero)
{
    struct Case
    {
        float in;
        float expected;
    };

    const Case cases[] = {
        { 0.0003f, 0.000244140625f },
        { -0.0003f, -0.000244140625f },
        { 0.3f, 0.2998046875f },
        { -0.3f, -0.2998046875f },
        { 0.000244f, 0.0f }, // just under one step
        { -0.000244f, 0.0f },
        { 0.000244140625f, 0.000244140625f }, // on the grid already
        { 0.5f, 0.5f },
        { -1.0f, -1.0f },
        { 0.0f, 0.0f },
    };

    const auto step = std::ldexp (1.0f, -12);

    for (const auto& c : cases)
        EXPECT_EQ (quantise (c.in, step), c.expected) << c.in;
}

TEST (QuantiseTest, StereoStepOnlyTouchesValuesBelowOneHalf)
{
    const auto step = std::ldexp (1.0f, -24);

    // Every float of magnitude 0.5 or more is a multiple of 2^-24.
    for (const auto start : { 0.5f, 0.7f, 0.999999f, 1.0f, 1.5f, 4.0f, 1000.25f })
    {
        auto x = start;
        for (int i = 0; i < 1000; ++i)
        {
            ASSERT_EQ (quantise (x, step), x) << x;
            ASSERT_EQ (quantise (-x, step), -x) << -x;
            x = std::nextafter (x, 2.0f * start);
        }
    }

    // Below 0.5 the grid is coarser than the floats.
    const auto quarter = 0.25f;
    const auto offGrid = quarter + std::ldexp (1.0f, -25);
    EXPECT_EQ (quantise (offGrid, step), quarter);
    EXPECT_EQ (quantise (-offGrid, step), -quarter);
    EXPECT_EQ (quantise (std::ldexp (1.0f, -25), step), 0.0f);
}
