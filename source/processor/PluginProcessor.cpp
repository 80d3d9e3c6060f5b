#include "PluginProcessor.h"

#include "FirstOrderCoefficients.h"
#include "ModelTexts.h"
#include "Parameters.h"
#include "gui/PluginEditor.h"
#include "presets/StateBlockCheck.h"

#include <cmath>

namespace
{
// Base make-up levels in dB: the inverse of each model family's gain.
constexpr float baseMakeupOverDriveOn = -0.72629797f;
constexpr float baseMakeupOverDriveOff = -0.80148602f;

constexpr double trimRampSeconds = 0.5;
constexpr double makeupRampSeconds = 1.0;

constexpr float stereoQuantiserStep = 1.0f / 16777216.0f; // 2^-24
constexpr float monoQuantiserStep = 1.0f / 4096.0f;       // 2^-12

constexpr float levelReleaseSeconds = 0.1f;

bool isOn (float rawValue) { return rawValue != 0.0f; }

void setFirstOrder (juce::dsp::IIR::Coefficients<float>& target, const std::array<float, 4>& raw)
{
    // Assigning an array of four rewrites the existing storage: no allocation.
    target = raw;
}

// The pair a rate selects: exact matches of the table, else the given fall-back.
int pairForRate (double rate, bool overDriveOn, int fallbackPair)
{
    int pair = fallbackPair;
    if (rate == 44100.0)       pair = 0;
    else if (rate == 48000.0)  pair = 2;
    else if (rate == 88200.0)  pair = 4;
    else if (rate == 96000.0)  pair = 6;
    else if (rate == 192000.0) pair = 8;
    return overDriveOn ? pair : pair + 1;
}
} // namespace

//==============================================================================
TessovarAudioProcessor::TessovarAudioProcessor()
    : TessovarAudioProcessor (PresetFolderLocations::forCurrentUser())
{
}

TessovarAudioProcessor::TessovarAudioProcessor (const PresetFolderLocations& folderLocations)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      folders (folderLocations)
{
    // Filters start as first-order sections for 44100 Hz; prepareToPlay
    // replaces the values before any audio.
    highPassCoefficients = new FilterCoefficients (FirstOrderCoefficients::highPass (44100.0, 20.0f));
    lowPassCoefficients = new FilterCoefficients (FirstOrderCoefficients::lowPass (44100.0, 15000.0f));
    highPassLeft.coefficients = highPassRight.coefficients = highPassCoefficients;
    lowPassLeft.coefficients = lowPassRight.coefficients = lowPassCoefficients;
    highPassLeft.reset(); highPassRight.reset(); lowPassLeft.reset(); lowPassRight.reset();

    // The DC blocker's shared coefficients stay all zero until prepared.
    *dcBlocker.state = std::array<float, 6> { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };

    loadModelPairs();

    apvts = std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, stateType, createParameterLayout());

    parameters.drive = apvts->getRawParameterValue (ParameterIds::driveKnob);
    parameters.divuravi = apvts->getRawParameterValue (ParameterIds::divuraviSlider);
    parameters.inputTrim = apvts->getRawParameterValue (ParameterIds::intrimKnob);
    parameters.outputTrim = apvts->getRawParameterValue (ParameterIds::outtrimKnob);
    parameters.dryMix = apvts->getRawParameterValue (ParameterIds::drymixKnob);
    parameters.lowPass = apvts->getRawParameterValue (ParameterIds::lpKnob);
    parameters.highPass = apvts->getRawParameterValue (ParameterIds::hpKnob);
    parameters.overDrive = apvts->getRawParameterValue (ParameterIds::overDriveButton);
    parameters.autoGain = apvts->getRawParameterValue (ParameterIds::AGButton);

    migratePresetFolder (folders);

    // Last: the preset manager gives the state its two preset properties and
    // writes the "Default" preset when its file is missing.
    presetManager = std::make_unique<ProcessorPresetManager> (
        *this, *apvts, folders.presetFolder(),
        [this] (const void* data, size_t numBytes) { return readStateBlock (data, numBytes).isValid(); });
}

TessovarAudioProcessor::~TessovarAudioProcessor() = default;

//==============================================================================
void TessovarAudioProcessor::loadModelPairs()
{
    const auto texts = embeddedModelTexts();

    for (int pair = 0; pair < numModelPairs; ++pair)
    {
        const auto& text = texts[(size_t) pair];

        // Both models of a pair come from the same text: parse it once and
        // give the right model the left one's weights (both are fresh, so
        // their states and conditioning are equal too).
        models[(size_t) pair].loadJson (text.data(), text.size());
        models[(size_t) pair + 12] = models[(size_t) pair];
    }
}

//==============================================================================
const juce::String TessovarAudioProcessor::getName() const { return "VK7R"; }

double TessovarAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TessovarAudioProcessor::acceptsMidi() const { return false; }
bool TessovarAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* TessovarAudioProcessor::createEditor()
{
    return new TessovarAudioProcessorEditor (*this);
}

bool TessovarAudioProcessor::hasEditor() const { return true; }

// Under VST3 the single unnamed program is announced as no program list: this
// framework version's VST3 wrapper lists one for any count above zero, and a
// listed program without a name is rejected by VST3 validators.
int TessovarAudioProcessor::getNumPrograms() { return wrapperType == wrapperType_VST3 ? 0 : 1; }
int TessovarAudioProcessor::getCurrentProgram() { return 0; }
void TessovarAudioProcessor::setCurrentProgram (int) {}
const juce::String TessovarAudioProcessor::getProgramName (int) { return {}; }
void TessovarAudioProcessor::changeProgramName (int, const juce::String&) {}

bool TessovarAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return input == output;
}

//==============================================================================
void TessovarAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState first copies every parameter value that the parameter tree's
    // timer has not copied yet, under the tree's lock, so the block always
    // holds the values of this moment.
    juce::MemoryOutputStream stream (destData, false);
    apvts->copyState().writeToStream (stream);
}

void TessovarAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A negative size is no block; a null pointer with a size is refused by
    // the check like any other block that is not a tree.
    if (sizeInBytes < 0)
        return;

    // Goes last, after the tree read here or the state it replaces.
    const StateBlockCheck::ReleaseUnusedNames releaseUnusedNames;
    const auto tree = readStateBlock (data, (size_t) sizeInBytes);
    if (! tree.isValid())
        return;

    // replaceState holds the parameter tree's lock while it swaps the tree.
    // The preset manager counts the restore, so that it knows the state no
    // longer comes from the preset file it last loaded or saved.
    presetManager->stateRestoreBegins();
    apvts->replaceState (tree);
    presetManager->stateRestoreEnds();
}

juce::ValueTree TessovarAudioProcessor::readStateBlock (const void* data, size_t numBytes) const
{
    // Blocks over StateBlockCheck::maxBlockSize, beyond its limits, or whose
    // counts would make the reader allocate or loop far beyond their size are
    // ignored like any other block that is not a tree: the state stays.
    if (! StateBlockCheck::isSafeToRead (data, numBytes))
        return {};

    auto tree = juce::ValueTree::readFromData (data, numBytes);
    if (! tree.isValid())
        return {};

    StateBlockCheck::removeNonFiniteValues (tree, "value");
    if (! savesAsReadableBlock (tree))
        return {};

    return tree;
}

// Once restored, the state gains what the block lacks: the parameter tree
// gives every parameter the last child of the root carrying its id (or a new
// one) and writes its value there, the preset box sets the modified mark, and
// Delete sets the preset name (empty). A save sets a longer name, and checks
// the block it is about to write itself.
// A block within the state check's limits, but so close to them that these
// push it over, would save as a block that the check refuses, so it is
// refused now: whatever the processor takes in, it can give out and take in
// again.
bool TessovarAudioProcessor::savesAsReadableBlock (const juce::ValueTree& tree) const
{
    auto completed = tree.createCopy();
    for (const auto* id : ParameterIds::all)
    {
        juce::ValueTree child;
        for (const auto& candidate : completed)
            if (candidate.getProperty ("id").toString() == id)
                child = candidate;

        if (! child.isValid())
        {
            child = juce::ValueTree ("PARAM", { { "id", id } });
            completed.appendChild (child, nullptr);
        }
        child.setProperty ("value", (double) apvts->getParameterRange (id).start, nullptr);
    }
    if (! completed.hasProperty (StateProperties::presetHasBeenModified))
        completed.setProperty (StateProperties::presetHasBeenModified, true, nullptr);
    if (! completed.hasProperty (StateProperties::currentSelectedPreset))
        completed.setProperty (StateProperties::currentSelectedPreset, juce::String(), nullptr);

    juce::MemoryOutputStream written;
    StateBlockCheck::writeTree (completed, written);
    return StateBlockCheck::staysWithinLimits (written.getData(), written.getDataSize());
}

//==============================================================================
void TessovarAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto numChannels = getTotalNumOutputChannels();

    // 1. DC blocker: second-order Butterworth high-pass at 20 Hz.
    {
        const auto w = std::tan (juce::MathConstants<float>::pi * 20.0f / static_cast<float> (sampleRate));
        const auto root2 = juce::MathConstants<float>::sqrt2;
        const auto c = 1.0f / (1.0f + root2 * w + w * w);
        *dcBlocker.state = std::array<float, 6> { c, -2.0f * c, c,
                                                  1.0f, 2.0f * c * (w * w - 1.0f), c * (1.0f - root2 * w + w * w) };
    }

    // 2. Decimators and the prepared rate.
    decimatorLeft.prepare (sampleRate);
    decimatorRight.prepare (sampleRate);

    // 3.
    dcBlocker.prepare ({ sampleRate, (juce::uint32) juce::jmax (1, samplesPerBlock), (juce::uint32) numChannels });

    // 4. Model pair for this rate.
    choosePairForPrepare (sampleRate);

    // 5.
    highPassLeft.reset(); highPassRight.reset(); lowPassLeft.reset(); lowPassRight.reset();

    // 6. Level followers: made once, re-tuned by every later prepare.
    if (levelFollowerLeft == nullptr)
    {
        levelFollowerLeft = std::make_unique<LevelFollower> (levelReleaseSeconds);
        levelFollowerRight = std::make_unique<LevelFollower> (levelReleaseSeconds);
    }
    levelFollowerLeft->prepare ((float) sampleRate);
    levelFollowerRight->prepare ((float) sampleRate);

    // 7. Gains and their ramps; the wet gain is never prepared.
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (1, samplesPerBlock), (juce::uint32) numChannels };
    for (auto* gain : { &inputTrimGain, &driveGain, &outputTrimGain, &dryGain })
    {
        gain->prepare (spec);
        gain->setRampDurationSeconds (trimRampSeconds);
    }
    autoGainMakeup.prepare (spec);
    autoGainMakeup.setRampDurationSeconds (makeupRampSeconds);

    // 8.
    setFirstOrder (*highPassCoefficients, FirstOrderCoefficients::highPass (sampleRate, 20.0f));
    setFirstOrder (*lowPassCoefficients, FirstOrderCoefficients::lowPass (sampleRate, 20000.0f));

    // 9.
    dryBuffer.setSize (numChannels, samplesPerBlock, false, false, false);

    // 10. The blocks after a prepare fade the processed signal in.
    switchCountdown = 3;

    isPrepared = true;
}

void TessovarAudioProcessor::releaseResources()
{
    isPrepared = false;
}

//==============================================================================
void TessovarAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (! isPrepared)
        return;

    const juce::ScopedNoDenormals noDenormals;

    const auto numInputChannels = getTotalNumInputChannels();
    const auto numOutputChannels = getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    for (auto ch = numInputChannels; ch < numOutputChannels; ++ch)
        buffer.clear (ch, 0, numSamples);

    const bool overDriveOn = isOn (parameters.overDrive->load());
    const bool autoGainOn = isOn (parameters.autoGain->load());
    const float outputTrimDb = parameters.outputTrim->load();
    const float inputTrimDb = parameters.inputTrim->load();
    const float mix = parameters.dryMix->load() / 100.0f;
    const float drive = parameters.drive->load();
    const float lowPassCutoff = parameters.lowPass->load();
    const float highPassCutoff = parameters.highPass->load() - 10.0f;
    const float divuravi = parameters.divuravi->load();

    // Hold rate of this block.
    const auto holdRate = holdRateFor (divuravi, getSampleRate(), minimumRate);
    decimatorLeft.setTargetRate (holdRate);
    decimatorRight.setTargetRate (holdRate);

    dryBuffer.makeCopyOf (buffer, true);

    driveGain.setGainLinear (overDriveOn ? drive : 0.5f * drive);
    inputTrimGain.setGainDecibels (inputTrimDb);

    setFirstOrder (*highPassCoefficients, FirstOrderCoefficients::highPass (getSampleRate(), highPassCutoff));
    setFirstOrder (*lowPassCoefficients, FirstOrderCoefficients::lowPass (getSampleRate(), lowPassCutoff));

    checkOverDrive (overDriveOn);

    dryGain.setGainLinear (1.0f - mix);
    wetGain.setGainLinear (mix);
    outputTrimGain.setGainDecibels (outputTrimDb);
    const float baseMakeup = overDriveOn ? baseMakeupOverDriveOn : baseMakeupOverDriveOff;

    juce::dsp::AudioBlock<float> block (buffer);
    juce::dsp::ProcessContextReplacing<float> context (block);

    inputTrimGain.process (context);
    driveGain.process (context);

    runDivuraviStage (buffer);
    runModelStep (buffer, drive);

    dcBlocker.process (context);

    runSwitchStep (buffer);

    const float makeupDb = autoGainOn ? baseMakeup
                                      : baseMakeup - juce::Decibels::gainToDecibels (drive);
    autoGainMakeup.setGainDecibels (makeupDb);
    autoGainMakeup.process (context);
    wetGain.process (context);

    if (numOutputChannels >= 2)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = lowPassLeft.processSample (left[i]);
            right[i] = lowPassRight.processSample (right[i]);
            left[i] = highPassLeft.processSample (left[i]);
            right[i] = highPassRight.processSample (right[i]);
        }
    }
    else
    {
        auto* mono = buffer.getWritePointer (0);
        for (int i = 0; i < numSamples; ++i)
            mono[i] = highPassLeft.processSample (lowPassLeft.processSample (mono[i]));
    }

    {
        juce::dsp::AudioBlock<float> dryBlock (dryBuffer);
        juce::dsp::ProcessContextReplacing<float> dryContext (dryBlock);
        dryGain.process (dryContext);

        const auto n = juce::jmin (numSamples, dryBuffer.getNumSamples());
        const auto channels = juce::jmin (buffer.getNumChannels(), dryBuffer.getNumChannels());
        for (int ch = 0; ch < channels; ++ch)
            buffer.addFrom (ch, 0, dryBuffer, ch, 0, n);
    }

    outputTrimGain.process (context);

    runMetering (buffer);
}

//==============================================================================
// Model pairs and the switch fade.

void TessovarAudioProcessor::choosePairForPrepare (double sampleRate)
{
    preparedSampleRate = static_cast<float> (sampleRate);

    const auto pair = pairForRate (sampleRate, isOn (parameters.overDrive->load()), 8);
    currentModelLeft = pendingModelLeft = &models[(size_t) pair];
    currentModelRight = pendingModelRight = &models[(size_t) pair + 12];

    conditionedModel = currentModelLeft->getInputSize() >= 2;
    switchCountdown = 0;
    modelsReady = true;

    currentModelLeft->reset();
    currentModelRight->reset();
}

void TessovarAudioProcessor::checkOverDrive (bool overDriveOn)
{
    if (overDriveOn != lastOverDriveState)
    {
        modelReselectPending = true;
        lastOverDriveState = overDriveOn;
    }

    if (modelReselectPending)
    {
        // Rates outside the table fall back to the 96000 Hz pair here.
        const auto pair = pairForRate (static_cast<double> (preparedSampleRate), overDriveOn, 6);
        pendingModelLeft = &models[(size_t) pair];
        pendingModelRight = &models[(size_t) pair + 12];
        switchCountdown = 12;
        modelsReady = true;
        modelReselectPending = false;
    }
}

void TessovarAudioProcessor::runModelStep (juce::AudioBuffer<float>& buffer, float drive)
{
    if (! modelsReady)
        return;

    const auto numSamples = buffer.getNumSamples();
    LstmModel* const channelModels[] = { currentModelLeft, currentModelRight };

    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        auto* model = channelModels[ch];
        auto* samples = buffer.getWritePointer (ch);

        if (conditionedModel)
            model->processConditioned (samples, drive, samples, numSamples);
        else
            model->process (samples, samples, numSamples);

        // A non-finite sample would leave the model's state NaN for good:
        // silence what came out non-finite and start the model afresh, so a
        // bad sample never reaches past the block that carried it.
        bool sawNonFinite = false;
        for (int i = 0; i < numSamples; ++i)
        {
            if (! std::isfinite (samples[i]))
            {
                samples[i] = 0.0f;
                sawNonFinite = true;
            }
        }

        if (sawNonFinite)
            model->reset();
    }
}

void TessovarAudioProcessor::runSwitchStep (juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = buffer.getNumSamples();
    const auto countdown = switchCountdown;

    if (countdown >= 9 && countdown <= 12)
    {
        const auto from = (float) (countdown - 8) * 0.25f;
        buffer.applyGainRamp (0, numSamples, from, from - 0.25f);
    }
    else if (countdown >= 5 && countdown <= 8)
    {
        if (countdown == 8)
        {
            currentModelLeft = pendingModelLeft;
            currentModelRight = pendingModelRight;
            dcBlocker.reset();
            conditionedModel = currentModelLeft->getInputSize() >= 2;
        }

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), 0.0f, numSamples);
    }
    else if (countdown >= 1 && countdown <= 4)
    {
        const auto from = (float) (4 - countdown) * 0.25f;
        buffer.applyGainRamp (0, numSamples, from, from + 0.25f);
    }

    if (switchCountdown > 0)
        --switchCountdown;
}

//==============================================================================
// Divuravi stage: amplitude quantiser, sample-and-hold, polarity inversion.

void TessovarAudioProcessor::runDivuraviStage (juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = buffer.getNumSamples();

    if (getTotalNumOutputChannels() >= 2 && buffer.getNumChannels() >= 2)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto a = decimatorLeft.processSample (quantise (left[i], stereoQuantiserStep));
            const auto b = decimatorRight.processSample (quantise (right[i], stereoQuantiserStep));
            left[i] = -a;
            right[i] = -b;
        }
    }
    else
    {
        auto* mono = buffer.getWritePointer (0);
        for (int i = 0; i < numSamples; ++i)
            mono[i] = -decimatorLeft.processSample (quantise (mono[i], monoQuantiserStep));
    }

    // A held non-finite sample would carry into the next block.
    for (auto* decimator : { &decimatorLeft, &decimatorRight })
        if (! std::isfinite (decimator->heldSample))
            decimator->heldSample = 0.0f;
}

//==============================================================================
// Output level followers for the meters.

void TessovarAudioProcessor::runMetering (const juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = buffer.getNumSamples();

    // A follower that takes in a NaN keeps it for good; a non-finite output
    // sample counts as silence for the meters.
    const auto meterInput = [] (float s) { return std::isfinite (s) ? s : 0.0f; };

    if (getTotalNumOutputChannels() >= 2 && buffer.getNumChannels() >= 2)
    {
        const auto* left = buffer.getReadPointer (0);
        const auto* right = buffer.getReadPointer (1);
        for (int i = 0; i < numSamples; ++i)
        {
            meterLevelLeft.store (levelFollowerLeft->processSample (meterInput (left[i])));
            meterLevelRight.store (levelFollowerRight->processSample (meterInput (right[i])));
        }
    }
    else
    {
        const auto* mono = buffer.getReadPointer (0);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto s = meterInput (mono[i]);
            levelFollowerLeft->processSample (s);
            meterLevelLeft.store (levelFollowerLeft->processSample (s));
            meterLevelRight.store (levelFollowerLeft->processSample (s));
        }
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TessovarAudioProcessor();
}
