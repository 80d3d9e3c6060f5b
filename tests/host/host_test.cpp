// Loads the built VK7R.vst3 bundle through JUCE's VST3 hosting, as a DAW
// would, and drives it: parameters, preparing, processing and state.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

namespace
{
// Scans the bundle once per suite and keeps one shared PluginDescription, from which each test
// loads a fresh instance through JUCE's VST3 hosting. The tests cover what the scan reports, the
// parameter list a host shows, processing a sine at two sample rates in mono and stereo, and a
// saved state restored into a second instance. Every test depends on SetUpTestSuite having found
// exactly one plug-in type; load() returns null on failure and callers assert on that themselves.
class HostTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const juce::File bundle (VK7R_VST3_BUNDLE);
        // VK7R_VST3_BUNDLE is the bundle directory itself, not the shared library inside it.
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        ASSERT_EQ (found.size(), 1);
        // The description is copied out because the OwnedArray deletes its elements when it goes
        // out of scope.
        description = std::make_unique<juce::PluginDescription> (*found[0]);
    }

    static void TearDownTestSuite() { description.reset(); }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void. The 48 kHz rate and 512-sample block are initial values; tests that process
    // audio set their own.
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*description, 48000.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static std::unique_ptr<juce::PluginDescription> description;
};

std::unique_ptr<juce::PluginDescription> HostTest::description;

TEST_F (HostTest, ScanDescribesAnEffect)
{
    EXPECT_EQ (description->name, "VK7R");
    EXPECT_EQ (description->manufacturerName, "Kelvrando");
    EXPECT_EQ (description->version, "1.1.0");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_TRUE (description->category.contains ("Fx"));
    EXPECT_TRUE (description->category.contains ("Distortion"));
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);
}

TEST_F (HostTest, ParametersAsAHostListsThem)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    // A null text means the displayed value is not compared, as with the three switches. Bypass
    // comes last with an empty label, and index order here must match the plug-in's parameter
    // order.
    const struct { const char* name; const char* label; const char* text; } expected[] = {
        { "Drive", "driveKnob", "1.0000" },
        { "divuravi", "divuraviSlider", "0.00" },
        { "Input Adj", "intrimKnob", "0.0" },
        { "Output Adj", "outtrimKnob", "0.0" },
        { "Dry Mix", "drymixKnob", "100.000" },
        { "Low Pass", "lpKnob", "20000.0" },
        { "High Pass", "hpKnob", "20.0" },
        { "OverDrive", "overDriveButton", nullptr },
        { "AutoGain", "AGButton", nullptr },
        { "Bypass", "", nullptr },
    };

    const auto& parameters = plugin->getParameters();
    // Ten entries: nine plug-in parameters plus the bypass parameter the wrapper appends.
    ASSERT_EQ (parameters.size(), (int) std::size (expected));
    for (int i = 0; i < parameters.size(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (parameters[i]->getName (64), expected[i].name);
        EXPECT_EQ (parameters[i]->getLabel(), expected[i].label);
        if (expected[i].text != nullptr)
            EXPECT_EQ (parameters[i]->getCurrentValueAsText(), expected[i].text);
    }

    // Switches show the framework's on/off texts; the defaults are on and off.
    EXPECT_EQ (parameters[7]->getValue(), 1.0f);
    EXPECT_EQ (parameters[8]->getValue(), 0.0f);
    // The defaults differ (OverDrive on, AutoGain off), so their on/off texts must differ as well.
    EXPECT_NE (parameters[7]->getCurrentValueAsText(), parameters[8]->getCurrentValueAsText());
    EXPECT_TRUE (parameters[9]->isAutomatable());
}

float rms (const juce::AudioBuffer<float>& buffer, int channel, int start, int count)
{
    return buffer.getRMSLevel (channel, start, count);
}

TEST_F (HostTest, ProcessesStereoAndMonoAtBothRates)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const int channels : { 2, 1 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << channels << " channel(s)");
            auto plugin = load();
            ASSERT_NE (plugin, nullptr);

            const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            ASSERT_TRUE (plugin->setBusesLayout (layout));

            // 441 samples is 10 ms at 44.1 kHz and deliberately differs from the 512 given at load
            // time.
            constexpr int blockSize = 441;
            plugin->setRateAndBufferSizeDetails (rate, blockSize);
            plugin->prepareToPlay (rate, blockSize);

            juce::AudioBuffer<float> buffer (channels, blockSize);
            juce::MidiBuffer midi;
            // Covers about 1.5 seconds: 66150 / 441 = 150 blocks at 44.1 kHz, and 72000 / 441 =
            // 163 blocks at 48 kHz (truncated from 163.26).
            const int numBlocks = (int) (1.5 * rate) / blockSize;
            juce::AudioBuffer<float> last (channels, blockSize);
            for (int b = 0; b < numBlocks; ++b)
            {
                // The phase is indexed from the start of the run, so the 1 kHz sine continues
                // across block boundaries without a step.
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (b * blockSize + i) / rate));
                plugin->processBlock (buffer, midi);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
                // processBlock works in place, so this keeps the output of the final block for the
                // level check.
                last.makeCopyOf (buffer);
            }

            // Once the ramps have settled the signal comes through at about its level.
            for (int ch = 0; ch < channels; ++ch)
            {
                // A sine of amplitude 0.1 has an RMS of 0.1 / sqrt(2), about 0.0707, so 0 dB here
                // means unity gain and the check allows ±1 dB.
                const auto level = juce::Decibels::gainToDecibels (rms (last, ch, 0, blockSize) / (0.1f / std::sqrt (2.0f)));
                EXPECT_NEAR (level, 0.0f, 1.0f) << "channel " << ch;
            }
            plugin->releaseResources();
        }
    }
}

TEST_F (HostTest, StateRoundTripsThroughTheHost)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    auto& parameters = plugin->getParameters();

    parameters[0]->setValueNotifyingHost (0.8f);  // Drive
    parameters[5]->setValueNotifyingHost (0.25f); // Low Pass
    parameters[7]->setValueNotifyingHost (0.0f);  // OverDrive off
    // Values are read back after setting, so the comparison uses whatever the parameter actually
    // stored.
    const auto drive = parameters[0]->getValue();
    const auto lowPass = parameters[5]->getValue();

    // Let the plug-in's parameter tree copy the values into its state.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);

    // A separate instance, so the restored values can only come from the saved block.
    auto other = load();
    ASSERT_NE (other, nullptr);
    other->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    const auto& restored = other->getParameters();
    EXPECT_NEAR (restored[0]->getValue(), drive, 1e-4f);
    EXPECT_NEAR (restored[5]->getValue(), lowPass, 1e-4f);
    EXPECT_EQ (restored[7]->getValue(), 0.0f);
    // AutoGain was never touched, so it must restore to its default of off.
    EXPECT_EQ (restored[8]->getValue(), 0.0f);
}
} // namespace
