// The divuravi stage and the meter followers inside the chain.
#include "ProcessorFixture.h"

#include <nlohmann/json.hpp>

namespace
{
// A model text whose weights are all zero: such a model passes its input exactly.
std::string zeroModelText()
{
    using nlohmann::json;
    json rows = json::array();
    for (int i = 0; i < 160; ++i)
        rows.push_back (json::array ({ 0.0 }));
    json recurrent = json::array();
    for (int i = 0; i < 160; ++i)
        recurrent.push_back (json (std::vector<double> (40, 0.0)));
    json text;
    text["model_data"] = { { "input_size", 1 } };
    text["state_dict"] = { { "rec.weight_ih_l0", rows },
                           { "rec.weight_hh_l0", recurrent },
                           { "rec.bias_ih_l0", std::vector<double> (160, 0.0) },
                           { "rec.bias_hh_l0", std::vector<double> (160, 0.0) },
                           { "lin.weight", json::array ({ std::vector<double> (40, 0.0) }) },
                           { "lin.bias", json::array ({ 0.0 }) } };
    return text.dump();
}

class DivuraviChainTest : public ProcessorFixture
{
protected:
    TessovarAudioProcessor& makeWithTransparentModels (int channels = 2)
    {
        auto& p = make (channels);
        const auto text = zeroModelText();
        for (auto& model : p.models)
            model.loadJson (text.data(), text.size());
        return p;
    }

    // Least-squares gain of the output against the input over a stretch.
    static double gainAgainst (const juce::AudioBuffer<float>& out, int channel, const std::function<float (int)>& input, int start, int count)
    {
        double xy = 0.0, xx = 0.0;
        for (int i = start; i < start + count; ++i)
        {
            xy += (double) out.getSample (channel, i) * input (i);
            xx += (double) input (i) * input (i);
        }
        return xy / xx;
    }
};

TEST_F (DivuraviChainTest, ProcessedPathIsInvertedAndTheDryPathIsNot)
{
    const struct { float dryMix; double expectedGain; } cases[] = {
        { 100.0f, -0.9197824 }, // negated, times the make-up gain
        { 0.0f, 1.0 },          // the dry copy keeps its polarity
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "dry mix " << c.dryMix);
        makeWithTransparentModels();
        set ("drymixKnob", c.dryMix);
        prepare (48000.0, 480);
        const auto input = [] (int i) { return sine (1000.0, 48000.0, i, 0.01f); };
        const auto out = run (220, 480, [&] (int, int i) { return input (i); });

        const auto start = 200 * 480;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (gainAgainst (out, ch, input, start, 9600), c.expectedGain, 0.002);
    }
}

TEST_F (DivuraviChainTest, MonoQuantisesOntoTheTwelveBitGrid)
{
    makeWithTransparentModels (1);
    set ("hpKnob", 20.0f);
    prepare (48000.0, 480);
    // A slow ramp below one 12-bit step comes out as silence from the
    // processed path: it truncates to zero.
    const auto out = run (220, 480, [] (int, int i) { return 0.0002f * (float) std::sin (0.001 * i); });
    EXPECT_LT (out.getMagnitude (0, 200 * 480, 9600), 1e-6f);
}

TEST_F (DivuraviChainTest, HoldRateFollowsTheSliderEveryBlock)
{
    auto& p = make();
    set ("divuraviSlider", 1.0f);
    prepare (48000.0, 64);
    runSilence (1, 64);
    EXPECT_EQ (p.decimatorLeft.targetRate, 2000.0);
    EXPECT_EQ (p.decimatorRight.targetRate, 2000.0);

    set ("divuraviSlider", 0.5f);
    runSilence (1, 64);
    EXPECT_EQ (p.decimatorLeft.targetRate, 25000.0);
    EXPECT_EQ (p.decimatorLeft.counter, 64u) << "the cycle restarted at the block boundary";
}

TEST_F (DivuraviChainTest, MetersFollowTheOutput)
{
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels == 2 ? "stereo" : "mono");
        auto& p = make (channels);
        set ("drymixKnob", 0.0f); // output = input once the dry ramp has settled
        prepare (48000.0, 480);
        runSilence (60, 480);

        const auto out = run (1, 4800, [] (int ch, int i) { return (i == 0 && ch == 0) ? 0.5f : 0.0f; });
        ASSERT_EQ (out.getSample (0, 0), 0.5f);

        const auto n = 1600; // samples after the impulse
        run (1, n, [] (int, int) { return 0.0f; });
        // The levels now stand 4799 + 1600 samples after the impulse.
        const auto steps = 4799 + n;
        if (channels == 2)
        {
            EXPECT_NEAR (p.meterLevelLeft.load(), std::exp (-steps / 4800.0), 2e-3);
            EXPECT_EQ (p.meterLevelRight.load(), 0.0f);
        }
        else
        {
            EXPECT_NEAR (p.meterLevelRight.load(), std::exp (-3.0 * steps / 4800.0), 1e-4);
            EXPECT_NEAR (p.meterLevelLeft.load(), std::exp (-(3.0 * steps - 1) / 4800.0), 1e-4);
        }

        // A second prepare starts the followers from zero.
        prepare (48000.0, 480);
        run (1, 1, [] (int, int) { return 0.1f; });
        EXPECT_NEAR (p.meterLevelLeft.load(), 0.2f, 1e-6f);
    }
}
} // namespace
