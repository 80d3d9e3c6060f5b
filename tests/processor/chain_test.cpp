// The block processing chain: gains, ramps, filters, make-up and dry mix.
#include "ProcessorFixture.h"

#include "FirstOrderCoefficients.h"

namespace
{
// Each test builds its own processor through the fixture's make(), then drives it with set,
// prepare, run and runSilence.
class ChainTest : public ProcessorFixture {};

// Converts decibels to linear gain, so expected targets can be written in dB.
float dB (float decibels) { return juce::Decibels::decibelsToGain (decibels); }

TEST_F (ChainTest, UnpreparedBlocksPassUntouched)
{
    auto& p = make();
    juce::AudioBuffer<float> buffer (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (ch, i, 0.01f * (float) (i + ch) - 0.3f);
    // The copy is taken before processing so the output can be compared sample by sample for exact
    // equality.
    const juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;

    p.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));

    // Prepare, process, then release: after releaseResources the processor must again leave blocks
    // bit-identical, as it did before the first prepare.
    prepare (48000.0, 64);
    p.processBlock (buffer, midi);
    p.releaseResources();
    buffer.makeCopyOf (original);
    p.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i)) << "after releaseResources";
}

TEST_F (ChainTest, DefaultTargets)
{
    auto& p = make();
    prepare (48000.0, 256);
    // One block is enough here because juce::dsp::Gain::getGainLinear returns the target gain, not
    // the value part-way along the ramp.
    runSilence (1, 256);

    EXPECT_EQ (p.dryGain.getGainLinear(), 0.0f);
    EXPECT_EQ (p.wetGain.getGainLinear(), 1.0f);
    EXPECT_FLOAT_EQ (p.autoGainMakeup.getGainLinear(), 0.9197824f);
    EXPECT_EQ (p.driveGain.getGainLinear(), 1.0f);
    EXPECT_EQ (p.inputTrimGain.getGainLinear(), 1.0f);
    EXPECT_EQ (p.outputTrimGain.getGainLinear(), 1.0f);

    // The high-pass defaults to 10 Hz. Its three stored coefficients must match bit for bit a
    // first-order design at 48 kHz and 10 Hz, normalised by the same Coefficients constructor.
    juce::dsp::IIR::Coefficients<float> tenHertz (FirstOrderCoefficients::highPass (48000.0, 10.0f));
    const auto& highPass = TessovarTestProbe::highPassCoefficients (p);
    ASSERT_EQ (highPass.coefficients.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (highPass.coefficients[i], tenHertz.coefficients[i]);
}

TEST_F (ChainTest, GainTargetsFollowTheSwitchesAndKnobs)
{
    const struct
    {
        bool overDrive, autoGain;
        float drive, inTrimDb, outTrimDb;
        // With overdrive on, the drive target follows the knob. With it off, drive stays 1 unless
        // auto gain is on, where a knob of 3 gives 1.5. With auto gain off, make-up is divided by
        // the knob: drive 4 gives 0.9197824 / 4 = 0.2299456. The trims convert dB to gain: +12 dB
        // gives 3.981 and -12 dB gives 0.2512.
        float driveTarget, makeupTarget, inTrimTarget, outTrimTarget;
    } cases[] = {
        { true, false, 1.0f, 0, 0, 1.0f, 0.9197824f, 1.0f, 1.0f },
        { true, false, 4.0f, 0, 0, 4.0f, 0.2299456f, 1.0f, 1.0f },
        { false, false, 2.0f, 0, 0, 1.0f, dB (-0.80148602f) / 2.0f, 1.0f, 1.0f },
        { false, true, 3.0f, 0, 0, 1.5f, 0.9118548f, 1.0f, 1.0f },
        { true, true, 0.1f, 0, 0, 0.1f, 0.9197824f, 1.0f, 1.0f },
        { true, false, 1.0f, 12.0f, -12.0f, 1.0f, 0.9197824f, 3.9810717f, 0.2511886f },
    };

    for (const auto& c : cases)
    {
        // make() replaces the processor, so each case starts from defaults, and processor then
        // refers to the new instance.
        make();
        set ("overDriveButton", c.overDrive ? 1.0f : 0.0f);
        set ("AGButton", c.autoGain ? 1.0f : 0.0f);
        set ("driveKnob", c.drive);
        set ("intrimKnob", c.inTrimDb);
        set ("outtrimKnob", c.outTrimDb);
        prepare (48000.0, 128);
        runSilence (1, 128);

        SCOPED_TRACE (testing::Message() << "od " << c.overDrive << " ag " << c.autoGain << " drive " << c.drive);
        EXPECT_FLOAT_EQ (processor->driveGain.getGainLinear(), c.driveTarget);
        EXPECT_NEAR (processor->autoGainMakeup.getGainLinear(), c.makeupTarget, 2e-7f);
        EXPECT_NEAR (processor->inputTrimGain.getGainLinear(), c.inTrimTarget, 1e-6f);
        EXPECT_NEAR (processor->outputTrimGain.getGainLinear(), c.outTrimTarget, 1e-7f);
    }
}

TEST_F (ChainTest, FirstPrepareRampsFromZeroOverExactlyTheRampLength)
{
    auto& p = make();
    prepare (48000.0, 480);
    // Blocks of 480, then 479, then 1 land exactly on samples 23999 and 24000. This pins the drive
    // ramp to 24000 samples (0.5 s at 48 kHz), independent of block size.
    runSilence (49, 480); // 23520 samples
    runSilence (1, 479);  // 23999
    EXPECT_TRUE (p.driveGain.isSmoothing());
    runSilence (1, 1);    // 24000
    EXPECT_FALSE (p.driveGain.isSmoothing());
    EXPECT_TRUE (p.autoGainMakeup.isSmoothing());
    // The make-up ramp is twice as long: it is still smoothing at 47999 samples and stops at the
    // 48000th.
    runSilence (1, 23999);
    EXPECT_TRUE (p.autoGainMakeup.isSmoothing());
    runSilence (1, 1);    // 48000
    EXPECT_FALSE (p.autoGainMakeup.isSmoothing());
}

TEST_F (ChainTest, DriveChangeRampsDriveAndMakeup)
{
    auto& p = make();
    prepare (48000.0, 480);
    runSilence (100, 480); // settle
    ASSERT_FALSE (p.autoGainMakeup.isSmoothing());

    set ("driveKnob", 4.0f);
    runSilence (1, 480);
    EXPECT_FLOAT_EQ (p.driveGain.getGainLinear(), 4.0f);
    // Drive going from 1 to 4 lowers the make-up target by 20·log10(4) ≈ 12.041 dB.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (p.autoGainMakeup.getGainLinear()) - juce::Decibels::gainToDecibels (0.9197824f),
                 -12.0412f, 1e-3f);
    // Both ramps restart at the change: 24000 samples for drive and 48000 for make-up, counted
    // from the first block processed after set.
    runSilence (48, 480);    // 23520 samples since the change
    EXPECT_TRUE (p.driveGain.isSmoothing());
    runSilence (1, 480);     // 24000
    EXPECT_FALSE (p.driveGain.isSmoothing());
    runSilence (49, 480);    // 47520
    EXPECT_TRUE (p.autoGainMakeup.isSmoothing());
    runSilence (1, 480);     // 48000
    EXPECT_FALSE (p.autoGainMakeup.isSmoothing());
}

TEST_F (ChainTest, DryMixZeroGivesTheUntrimmedInputTimesTheOutputTrim)
{
    make();
    set ("drymixKnob", 0.0f);
    set ("intrimKnob", 9.0f);
    set ("outtrimKnob", -12.0f);
    prepare (48000.0, 512);
    const auto signal = [] (int ch, int i) { return sine (440.0 + 110.0 * ch, 48000.0, i, 0.5f); };
    // 60 blocks of 512 make 30720 samples, which is past the 24000-sample dry ramp, so from here
    // on the comparison can be exact.
    run (60, 512, signal); // past the 0.5 s ramps

    // The input continues the same sines from sample 30720, so their phase carries on. ASSERT_EQ
    // requires the dry path to be a single multiply by the output trim, with the input trim not
    // applied.
    const auto out = run (4, 512, [&] (int ch, int i) { return signal (ch, i + 60 * 512); });
    const auto trim = processor->outputTrimGain.getGainLinear();
    EXPECT_NEAR (trim, 0.2511886f, 1e-7f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), signal (ch, i + 60 * 512) * trim) << ch << ":" << i;
}

TEST_F (ChainTest, MixChangeDropsWetAtOnceAndRampsDry)
{
    auto& p = make();
    prepare (48000.0, 480);
    runSilence (120, 480);

    set ("drymixKnob", 0.0f);
    // The wet target drops to 0 at once, while dry ramps over 24000 samples. Sample i carries (i +
    // 1) / 24000 of the input, because the smoother steps before its first output.
    const auto out = run (60, 480, [] (int, int) { return 0.25f; });
    EXPECT_EQ (p.wetGain.getGainLinear(), 0.0f);

    // The dry part rises linearly from 0 to 1 over 24000 samples, sample by
    // sample, with nothing of the processed path left.
    for (int i : { 0, 1, 100, 12000, 23998 })
        EXPECT_NEAR (out.getSample (0, i), 0.25f * (float) (i + 1) / 24000.0f, 5e-5f) << i; // float ramp accumulation
    // By sample 24000 the ramp has ended and the value is exact. Channel 1 agrees later on.
    EXPECT_EQ (out.getSample (0, 24000), 0.25f);
    EXPECT_EQ (out.getSample (1, 28000), 0.25f);
}

TEST_F (ChainTest, EmptyBlockChangesNothing)
{
    auto& p = make();
    prepare (48000.0, 256);
    runSilence (3, 256);
    // An empty block still moves switchCountdown down by one, while the meters and smoothers stay
    // as they were.
    const auto countdown = p.switchCountdown;
    const auto meter = p.meterLevelLeft.load();
    const auto drive = p.driveGain.isSmoothing();
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p.processBlock (empty, midi);
    EXPECT_EQ (p.switchCountdown, countdown - 1) << "an empty block is still a block of the fade";
    EXPECT_EQ (p.meterLevelLeft.load(), meter);
    EXPECT_EQ (p.driveGain.isSmoothing(), drive);
}

TEST_F (ChainTest, MonoRunsOnlyTheLeftFilters)
{
    auto& p = make (1);
    prepare (48000.0, 256);
    // Twenty blocks of a 1 kHz sine leave state only in filters that actually ran. Each
    // processSample probe below also advances the filter it probes.
    run (20, 256, [] (int, int i) { return sine (1000.0, 48000.0, i, 0.3f); });

    // A filter with zero state answers 0 to 0; one that carries state does not.
    EXPECT_NE (p.lowPassLeft.processSample (0.0f), 0.0f);
    EXPECT_NE (p.highPassLeft.processSample (0.0f), 0.0f);
    EXPECT_EQ (p.lowPassRight.processSample (0.0f), 0.0f);
    EXPECT_EQ (p.highPassRight.processSample (0.0f), 0.0f);
}

TEST_F (ChainTest, LowPassIsHeldBelowNyquistOnlyWhereItMustBe)
{
    // held means the cut-off was moved below Nyquist before the design. At 32 kHz, 16 kHz is
    // Nyquist and 20 kHz lies beyond it, so both are held. 11025 Hz at 22050 Hz is Nyquist too. 15
    // kHz at 32 kHz, and 20 kHz at 44.1 or 48 kHz, stay as given.
    const struct { double rate; float cutoff; bool held; } cases[] = {
        { 32000.0, 20000.0f, true },
        { 32000.0, 16000.0f, true },
        { 32000.0, 15000.0f, false },
        { 44100.0, 20000.0f, false },
        { 48000.0, 20000.0f, false },
        { 22050.0, 11025.0f, true },
    };

    for (const auto& c : cases)
    {
        const auto raw = FirstOrderCoefficients::lowPass (c.rate, c.cutoff);
        const juce::dsp::IIR::Coefficients<float> normalised (raw);
        const auto a1 = normalised.coefficients[2];
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, cut-off " << c.cutoff);
        EXPECT_TRUE (std::isfinite (a1));
        EXPECT_LT (std::abs (a1), 1.0f) << "pole inside the unit circle";
        // An unheld design puts tan(pi·fc/fs) in raw[0], so any other value there means the
        // cut-off was changed. At fs = 2·fc that tangent is unbounded, which is why those cases
        // must be held.
        const auto n = std::tan (juce::MathConstants<float>::pi * c.cutoff / (float) c.rate);
        EXPECT_EQ (raw[0] != n, c.held);
    }

    // Through the chain at 32000 Hz with the default 20000 Hz: output stays bounded.
    make();
    prepare (32000.0, 256);
    // An alternating ±0.5 input puts all of its energy at Nyquist, the frequency the held low-pass
    // has to cope with.
    const auto out = run (100, 256, [] (int, int i) { return (i % 2 == 0 ? 0.5f : -0.5f); });
    EXPECT_LT (out.getMagnitude (0, out.getNumSamples()), 4.0f);
    EXPECT_FALSE (std::isnan (out.getSample (0, out.getNumSamples() - 1)));
}

TEST_F (ChainTest, NonFiniteInputPoisonsOnlyItsOwnBlock)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto& p = make();
        // Each bad value gets a fresh processor, with the divuravi slider raised. A single NaN or
        // infinity at sample 17 of one block must not linger into the 20 blocks after it.
        set ("divuraviSlider", 0.7f);
        prepare (48000.0, 256);
        run (200, 256, [] (int ch, int i) { return sine (300.0 + ch, 48000.0, i, 0.4f); }); // past the ramps
        run (1, 256, [&] (int, int i) { return i == 17 ? bad : 0.1f; });
        const auto after = run (20, 256, [] (int ch, int i) { return sine (300.0 + ch, 48000.0, i, 0.4f); });

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < after.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (after.getSample (ch, i))) << bad << " ch " << ch << " at " << i;
        EXPECT_TRUE (std::isfinite (p.meterLevelLeft.load()));
        // Looks at samples 4096 to 5119 of the later run, well clear of the poisoned block, and
        // needs real signal there.
        EXPECT_GT (after.getMagnitude (0, 4096, 1024), 0.05f) << "the processed path is running again";
    }
}
} // namespace
