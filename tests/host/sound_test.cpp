// What a listener checks first: through the built plug-in a quiet tone keeps
// its level and its phase, whether the mix is fully processed or half dry.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace
{
struct ToneResult
{
    double gainDb, phaseDegrees;
};

// Runs a 1 kHz sine at -40 dBFS through a freshly loaded instance for two
// seconds, then measures gain and phase against the input over 0.2 s.
ToneResult measureTone (float dryMix, double rate)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (VK7R_VST3_BUNDLE).getFullPathName());
    if (found.isEmpty())
        return { NAN, NAN };
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], rate, 512, error);
    if (plugin == nullptr)
        return { NAN, NAN };

    auto* mix = plugin->getParameters()[4];
    mix->setValueNotifyingHost (dryMix / 100.0f);
    plugin->setRateAndBufferSizeDetails (rate, 512);
    plugin->prepareToPlay (rate, 512);

    constexpr double amplitude = 0.01;
    const auto total = (int) (2.2 * rate), measureFrom = (int) (2.0 * rate);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double inPhase = 0.0, quadrature = 0.0;
    for (int start = 0; start < total; start += 512)
    {
        const auto n = std::min (512, total - start);
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, (float) (amplitude * std::sin (2.0 * M_PI * 1000.0 * (start + i) / rate)));
        plugin->processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
        {
            if (start + i < measureFrom)
                continue;
            const auto phase = 2.0 * M_PI * 1000.0 * (start + i) / rate;
            inPhase += buffer.getSample (0, i) * std::sin (phase);
            quadrature += buffer.getSample (0, i) * std::cos (phase);
        }
    }
    plugin->releaseResources();

    const auto count = (double) (total - measureFrom);
    const auto measured = 2.0 * std::hypot (inPhase, quadrature) / count;
    return { 20.0 * std::log10 (measured / amplitude), std::atan2 (quadrature, inPhase) * 180.0 / M_PI };
}

TEST (SoundTest, QuietToneKeepsItsLevelAndPhase)
{
    const struct { float dryMix; double rate; } cases[] = {
        { 100.0f, 48000.0 }, { 50.0f, 48000.0 }, { 100.0f, 44100.0 }, { 50.0f, 96000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "dry mix " << c.dryMix << ", " << c.rate << " Hz");
        const auto result = measureTone (c.dryMix, c.rate);
        EXPECT_NEAR (result.gainDb, 0.0, 0.2);
        EXPECT_NEAR (result.phaseDegrees, 0.0, 10.0) << "in phase with the input";
    }
}
} // namespace
