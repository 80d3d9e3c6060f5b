// Model pairs: which pair runs, and the twelve-block fade around a swap.
#include "ProcessorFixture.h"

namespace
{
class ModelSwitchTest : public ProcessorFixture
{
protected:
    // Index of a model in processor->models by pointer subtraction; the pointer must point into
    // that array.
    int pairOf (const LstmModel* left) const
    {
        const auto index = (int) (left - processor->models.data());
        return index;
    }

    int currentPair() const
    {
        const auto left = pairOf (processor->currentModelLeft);
        // Right models sit twelve slots after their left ones; a mismatch is reported, but the
        // left index is still returned.
        EXPECT_EQ (pairOf (processor->currentModelRight), left + 12);
        return left;
    }

    // Gains the switch step applies to a block of ones, first and last sample.
    std::pair<float, float> switchGains (int blockSize)
    {
        // With a buffer of ones, each output sample equals the gain the switch step applied to it.
        juce::AudioBuffer<float> ones (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, blockSize);
        // Each call counts as one block of the switch cycle, as the expected tables below step
        // once per call.
        TessovarTestProbe::switchStep (*processor, ones);
        EXPECT_EQ (ones.getSample (0, blockSize - 1), ones.getSample (1, blockSize - 1));
        return { ones.getSample (0, 0), ones.getSample (0, blockSize - 1) };
    }
};

TEST_F (ModelSwitchTest, PairChosenAtPrepareAndAtTheOverDriveCheck)
{
    // Pair k at a table rate is 2k with overdrive on and 2k+1 with it off, e.g. 48000 Hz on gives
    // 2 and toggling gives 3.
    const struct { double rate; bool overDrive; int atPrepare; int afterChange; } cases[] = {
        { 44100.0, true, 0, 1 },  { 44100.0, false, 1, 0 },
        { 48000.0, true, 2, 3 },  { 48000.0, false, 3, 2 },
        { 88200.0, true, 4, 5 },  { 96000.0, false, 7, 6 },
        { 192000.0, true, 8, 9 }, { 192000.0, false, 9, 8 },
        // Rates outside the table: 192000 Hz pair at prepare, 96000 Hz pair at the check.
        { 32000.0, true, 8, 7 },  { 32000.0, false, 9, 6 },
        { 44100.5, true, 8, 7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, overdrive " << c.overDrive);
        make();
        set ("overDriveButton", c.overDrive ? 1.0f : 0.0f);
        prepare (c.rate, 64);
        EXPECT_EQ (currentPair(), c.atPrepare);
        // prepare starts a three-block fade-in rather than a full cycle.
        EXPECT_EQ (processor->switchCountdown, 3);

        runSilence (12, 64); // the construction cycle
        set ("overDriveButton", c.overDrive ? 0.0f : 1.0f);
        runSilence (12, 64);
        // Twelve blocks after the toggle, the other pair runs and the cycle has ended.
        EXPECT_EQ (currentPair(), c.afterChange);
        EXPECT_EQ (processor->switchCountdown, 0);
    }
}

TEST_F (ModelSwitchTest, FirstBlocksRunTheWholeCycleAndSwapInBlockFive)
{
    auto& p = make();
    prepare (48000.0, 100);

    // Twelve blocks of 100 samples: four ramping down, four muted, four ramping up; the first
    // block's gain moves from 1 toward 0.75, so its last sample is 1 - 0.25·99/100 = 0.7525, and
    // the ninth ends at 0.25·99/100 = 0.2475.
    const std::pair<float, float> expected[] = {
        { 1.0f, 0.7525f }, { 0.75f, 0.5025f }, { 0.5f, 0.2525f }, { 0.25f, 0.0025f },
        { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f },
        { 0.0f, 0.2475f }, { 0.25f, 0.4975f }, { 0.5f, 0.7475f }, { 0.75f, 0.9975f },
        { 1.0f, 1.0f }, { 1.0f, 1.0f },
    };

    // The first block reads the initial overdrive state as a change.
    p.switchCountdown = 3;
    // Together with countdown 3 this mimics the state prepare leaves, so the first block starts a
    // full cycle.
    p.modelReselectPending = true;
    for (size_t block = 0; block < std::size (expected); ++block)
    {
        if (block == 0)
        {
            runSilence (1, 1); // a one-sample block at countdown 12 ...
            EXPECT_EQ (p.switchCountdown, 11);
            p.switchCountdown = 12; // ... then the table again from the start
            continue;
        }
        SCOPED_TRACE (testing::Message() << "block " << block);
        if (block == 4)
        {
            // The pending pair is set just before the fourth, last fading-out block; the swap
            // waits for the fifth, the first muted one.
            p.pendingModelLeft = &p.models[3];
            p.pendingModelRight = &p.models[15];
        }
        const auto [first, last] = switchGains (100);
        // The last-sample check is looser because the ramp accumulates rounding over 100 steps.
        EXPECT_NEAR (first, expected[block - 1].first, 1e-6f);
        EXPECT_NEAR (last, expected[block - 1].second, 1e-5f);
        if (block < 5)
            EXPECT_EQ (currentPair(), 2);
        else
            EXPECT_EQ (currentPair(), 3) << "swapped at countdown 8";
    }
}

TEST_F (ModelSwitchTest, OneSampleBlockAtTwelveIsMultipliedByExactlyOne)
{
    auto& p = make();
    prepare (48000.0, 64);
    // At countdown 12 the first sample's gain is exactly 1, so a one-sample block passes
    // bit-for-bit unchanged.
    p.switchCountdown = 12;
    juce::AudioBuffer<float> one (2, 1);
    one.setSample (0, 0, 0.123f);
    one.setSample (1, 0, -0.5f);
    TessovarTestProbe::switchStep (p, one);
    EXPECT_EQ (one.getSample (0, 0), 0.123f);
    EXPECT_EQ (one.getSample (1, 0), -0.5f);
}

TEST_F (ModelSwitchTest, TurningOverDriveOffSwapsToPairThreeInBlockFive)
{
    auto& p = make();
    prepare (48000.0, 64);
    // Thirteen silent blocks bring the countdown to 0 before the change.
    runSilence (13, 64);
    ASSERT_EQ (p.switchCountdown, 0);

    set ("overDriveButton", 0.0f);
    runSilence (1, 64);
    // One block after the toggle, the countdown has gone from 12 to 11 and pair 3 is chosen but
    // not yet running.
    EXPECT_EQ (p.switchCountdown, 11);
    EXPECT_EQ (pairOf (p.pendingModelLeft), 3);
    runSilence (3, 64);
    EXPECT_EQ (currentPair(), 2) << "blocks 1 to 4 still run pair 2";
    runSilence (1, 64);
    EXPECT_EQ (currentPair(), 3) << "block 5 swaps";
}

TEST_F (ModelSwitchTest, ChangeWithinACycleRestartsItAndEndsOnTheNewestPair)
{
    auto& p = make();
    prepare (48000.0, 64);
    runSilence (13, 64);

    set ("overDriveButton", 0.0f);
    runSilence (6, 64); // into the muted blocks, pair 3 already swapped in
    EXPECT_EQ (currentPair(), 3);
    // A toggle during the muted blocks restarts the cycle at 12, and the pair chosen last is the
    // one left running.
    set ("overDriveButton", 1.0f);
    runSilence (1, 64);
    EXPECT_EQ (p.switchCountdown, 11) << "restarted at 12";
    runSilence (11, 64);
    EXPECT_EQ (p.switchCountdown, 0);
    EXPECT_EQ (currentPair(), 2);
}

TEST_F (ModelSwitchTest, LaterPrepareFadesInOverThreeBlocks)
{
    auto& p = make();
    set ("overDriveButton", 0.0f);
    prepare (48000.0, 64);
    runSilence (13, 64);

    // A second prepare picks pair 1 at once and fades in from 0.25; with 80 samples the first
    // block ends at 0.25 + 0.25·79/80 = 0.496875.
    prepare (44100.0, 80);
    EXPECT_EQ (currentPair(), 1);
    const std::pair<float, float> expected[] = { { 0.25f, 0.496875f }, { 0.5f, 0.746875f }, { 0.75f, 0.996875f } };
    for (const auto& e : expected)
    {
        const auto [first, last] = switchGains (80);
        EXPECT_NEAR (first, e.first, 1e-6f);
        EXPECT_NEAR (last, e.second, 1e-5f);
    }
    EXPECT_EQ (p.switchCountdown, 0);
}

TEST_F (ModelSwitchTest, MutedBlocksStillCarryTheDrySignal)
{
    auto& p = make();
    // During muted blocks the output is expected to be 0.6 times the input, so only the dry path
    // is heard.
    set ("drymixKnob", 40.0f);
    set ("hpKnob", 3000.0f); // a fast high-pass, so the processed tail dies within a few samples
    prepare (48000.0, 256);
    runSilence (200, 256); // settle the ramps
    set ("overDriveButton", 0.0f);
    const auto signal = [] (int ch, int i) { return sine (200.0 + 50.0 * ch, 48000.0, i, 0.5f); };
    run (4, 256, signal);
    // Four blocks after the toggle the fade-out is done and the muted blocks begin.
    ASSERT_EQ (p.switchCountdown, 8);
    // The sample index is offset by 4·256 so the sine continues without a phase jump.
    const auto muted = run (4, 256, [&] (int ch, int i) { return signal (ch, i + 4 * 256); });
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 32; i < muted.getNumSamples(); ++i)
            ASSERT_NEAR (muted.getSample (ch, i), 0.6f * signal (ch, i + 4 * 256), 1e-4f) << i;
}
} // namespace
