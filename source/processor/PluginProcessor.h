#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

#include "Decimator.h"
#include "LevelFollower.h"
#include "LstmModel.h"
#include "PresetFolders.h"
#include "presets/ProcessorPresetManager.h"

// The plug-in instance: buses, the nine parameters and their state, the ten
// model pairs and the per-block signal chain.
class TessovarAudioProcessor : public juce::AudioProcessor,
                               public juce::ValueTree::Listener
{
public:
    TessovarAudioProcessor();
    // Same as the default constructor, with the preset folders' roots given
    // (tests use this to stay out of the real home folder).
    explicit TessovarAudioProcessor (const PresetFolderLocations& folderLocations);
    ~TessovarAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The tree that a host block or a preset file restores, or an invalid
    // tree when the block is refused and the state would stay as it is.
    juce::ValueTree readStateBlock (const void* data, size_t numBytes) const;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static constexpr int numModelSlots = 24;
    static constexpr int numModelPairs = 10;

private:
    friend struct TessovarTestProbe;

    using Filter = juce::dsp::IIR::Filter<float>;
    using FilterCoefficients = juce::dsp::IIR::Coefficients<float>;

    void loadModelPairs();
    bool savesAsReadableBlock (const juce::ValueTree& restoredTree) const;
    void choosePairForPrepare (double sampleRate);
    void checkOverDrive (bool overDriveOn);
    void runModelStep (juce::AudioBuffer<float>& buffer, float drive);
    void runSwitchStep (juce::AudioBuffer<float>& buffer);
    void runDivuraviStage (juce::AudioBuffer<float>& buffer);
    void runMetering (const juce::AudioBuffer<float>& buffer);

public:
    Filter highPassLeft, highPassRight, lowPassLeft, lowPassRight;

    std::array<LstmModel, numModelSlots> models;
    bool conditionedModel = false;
    int switchCountdown = 0;
    bool modelsReady = false;

    std::atomic<float> meterLevelLeft { 0.0f };
    std::atomic<float> meterLevelRight { 0.0f };

    std::unique_ptr<juce::AudioProcessorValueTreeState> apvts;
    // Made last by the constructor; released before the parameter tree.
    std::unique_ptr<ProcessorPresetManager> presetManager;

    std::unique_ptr<LevelFollower> levelFollowerLeft, levelFollowerRight;

    LstmModel* currentModelLeft = nullptr;
    LstmModel* currentModelRight = nullptr;
    LstmModel* pendingModelLeft = nullptr;
    LstmModel* pendingModelRight = nullptr;

    juce::dsp::ProcessorDuplicator<Filter, FilterCoefficients> dcBlocker;

    float minimumRate = 2000.0f;
    Decimator decimatorLeft, decimatorRight;

    float preparedSampleRate = 44100.0f;

    juce::dsp::Gain<float> driveGain, inputTrimGain, outputTrimGain, dryGain, wetGain, autoGainMakeup;

    bool modelReselectPending = true;
    bool lastOverDriveState = false;
    bool isPrepared = false;

    juce::AudioBuffer<float> dryBuffer;

private:
    // Raw parameter values, looked up once so that blocks need no string lookup.
    struct ParameterHandles
    {
        std::atomic<float>* drive = nullptr;
        std::atomic<float>* divuravi = nullptr;
        std::atomic<float>* inputTrim = nullptr;
        std::atomic<float>* outputTrim = nullptr;
        std::atomic<float>* dryMix = nullptr;
        std::atomic<float>* lowPass = nullptr;
        std::atomic<float>* highPass = nullptr;
        std::atomic<float>* overDrive = nullptr;
        std::atomic<float>* autoGain = nullptr;
    } parameters;

    // The coefficient objects the first-order filters share (left and right
    // always carry the same values); blocks rewrite them in place.
    FilterCoefficients::Ptr highPassCoefficients, lowPassCoefficients;

    PresetFolderLocations folders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessovarAudioProcessor)
};
