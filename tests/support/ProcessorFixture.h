/*
 * Builds a TessovarAudioProcessor whose preset folders sit in a scratch directory made for each
 * test, plus a probe that reaches the processor's filter coefficients and switch step. SetUp makes
 * the folder; a test then calls make, optionally prepare, and set, run or runSilence. Each of
 * these uses the processor make created. run sends blocks through processBlock and gathers the
 * output; TearDown destroys the processor before deleting the folder.
 */
#pragma once

#include <gtest/gtest.h>

#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

// Access to the processor's internals for tests.
struct TessovarTestProbe
{
    // Each accessor dereferences the processor's pointer, so a test reads or changes the same
    // coefficients the processor uses.
    static juce::dsp::IIR::Coefficients<float>& highPassCoefficients (TessovarAudioProcessor& p) { return *p.highPassCoefficients; }
    static juce::dsp::IIR::Coefficients<float>& lowPassCoefficients (TessovarAudioProcessor& p) { return *p.lowPassCoefficients; }
    static void switchStep (TessovarAudioProcessor& p, juce::AudioBuffer<float>& buffer) { p.runSwitchStep (buffer); }
};

// A processor whose preset folders live in a scratch directory.
class ProcessorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp makes the folder and claims its name in one step: test
        // processes that CTest runs side by side never share a scratch folder
        // (and one's clean-up never removes another's presets).
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("vk7r-test-XXXXXX").getFullPathName().toStdString();
        // mkdtemp replaces the trailing XXXXXX in pattern's own buffer, so pattern names the new
        // folder afterwards; on failure the assertion ends SetUp.
        ASSERT_NE (mkdtemp (pattern.data()), nullptr) << "cannot make a scratch folder";
        scratch = juce::File (pattern);
        locations = { scratch.getChildFile ("appdata"), scratch.getChildFile ("documents") };
    }

    void TearDown() override
    {
        // The processor is destroyed first, so nothing built on locations is left while its
        // folders are deleted.
        processor.reset();
        scratch.deleteRecursively();
    }

    TessovarAudioProcessor& make (int numChannels = 2)
    {
        processor = std::make_unique<TessovarAudioProcessor> (locations);
        // Any count other than 1 keeps the default layout; 1 sets input and output bus 0 both to
        // mono.
        if (numChannels == 1)
        {
            auto layout = processor->getBusesLayout();
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
            EXPECT_TRUE (processor->setBusesLayout (layout));
        }
        return *processor;
    }

    // Sets a parameter by its plain value, as a host would.
    void set (const char* id, float plainValue)
    {
        auto* parameter = processor->apvts->getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        // convertTo0to1 maps the plain value into the normalised 0 to 1 range that
        // setValueNotifyingHost takes.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    float raw (const char* id) const { return processor->apvts->getRawParameterValue (id)->load(); }

    void prepare (double sampleRate, int blockSize)
    {
        // The rate and size are recorded on the processor as well as passed to prepareToPlay.
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    // Runs blocks of the given size, each filled by signal(channel, absoluteIndex).
    template <typename Signal>
    juce::AudioBuffer<float> run (int numBlocks, int blockSize, Signal&& signal)
    {
        const auto channels = processor->getTotalNumOutputChannels();
        // Block b lands at sample b * blockSize, so block 2 of 64-sample blocks starts at 128;
        // signal gets that absolute index, so a waveform runs on unbroken across blocks.
        juce::AudioBuffer<float> all (channels, numBlocks * blockSize);
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < numBlocks; ++b)
        {
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, signal (ch, b * blockSize + i));
            processor->processBlock (block, midi);
            for (int ch = 0; ch < channels; ++ch)
                all.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
        }
        return all;
    }

    juce::AudioBuffer<float> runSilence (int numBlocks, int blockSize)
    {
        return run (numBlocks, blockSize, [] (int, int) { return 0.0f; });
    }

    juce::File scratch;
    PresetFolderLocations locations;
    std::unique_ptr<TessovarAudioProcessor> processor;
};

inline float sine (double frequency, double sampleRate, int index, float amplitude)
{
    // At 12000 Hz and 48000 Hz, index 1 gives amplitude * sin(pi / 2), which is the full
    // amplitude.
    return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * index / sampleRate);
}
