// Presets and state through the built VST3 bundle, as a host sees them.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <memory>

namespace
{
class PresetHostTest : public ::testing::Test
{
protected:
    // Each test gets an empty home of its own; the plug-in finds its preset
    // folder under it.
    void SetUp() override
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vk7r-host-home", "", false);
        ASSERT_TRUE (home.createDirectory());
        if (const char* old = std::getenv ("HOME"))
            oldHome = old;
        if (const char* old = std::getenv ("XDG_CONFIG_HOME"))
            oldConfigHome = old;
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    void TearDown() override
    {
        setenv ("HOME", oldHome.toRawUTF8(), 1);
        if (oldConfigHome.isNotEmpty())
            setenv ("XDG_CONFIG_HOME", oldConfigHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    static std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, juce::File (VK7R_VST3_BUNDLE).getFullPathName());
        if (found.isEmpty())
            return {};
        juce::String error;
        return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    }

    juce::File home;
    juce::String oldHome, oldConfigHome;
};

TEST_F (PresetHostTest, NewInstanceInAnEmptyHomeWritesADefaultPresetThatRestores)
{
    const auto preset = home.getChildFile (".config/Kelvrando/Presets/VK7R/Default.rcp");
    ASSERT_FALSE (preset.exists());

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (preset.existsAsFile());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (preset.loadFileAsData (bytes));
    const auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    EXPECT_EQ (tree.getProperty ("Current_Selected_Preset").toString(), "Default");
    EXPECT_EQ (tree.getNumChildren(), 9);

    auto& parameters = plugin->getParameters();
    std::vector<float> defaults;
    for (auto* p : parameters)
        defaults.push_back (p->getValue());
    for (int i : { 0, 2, 5, 7 })
        parameters[i]->setValueNotifyingHost (0.3f);

    // The changes reach the plug-in with the next block.
    plugin->setRateAndBufferSizeDetails (48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    ASSERT_NEAR (parameters[0]->getValue(), 0.3f, 1e-6f);

    // The host's state wraps the plug-in's block: put the preset's bytes in
    // its place, as restoring a project that holds the preset would.
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (xml, nullptr);
    auto* component = xml->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    component->deleteAllTextElements();
    component->addTextElement (bytes.toBase64Encoding());
    juce::MemoryBlock withPreset;
    juce::AudioProcessor::copyXmlToBinary (*xml, withPreset);

    plugin->setStateInformation (withPreset.getData(), (int) withPreset.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_NEAR (parameters[(int) i]->getValue(), defaults[i], 1e-6f) << parameters[(int) i]->getName (64);
}

// A host that saves right after a change, before the plug-in's own timer ran.
TEST_F (PresetHostTest, StateTakenRightAfterAChangeHoldsIt)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    auto& parameters = plugin->getParameters();
    parameters[0]->setValueNotifyingHost (0.8f);  // Drive
    parameters[5]->setValueNotifyingHost (0.25f); // Low Pass
    parameters[7]->setValueNotifyingHost (0.0f);  // OverDrive off
    const auto drive = parameters[0]->getValue();
    const auto lowPass = parameters[5]->getValue();

    plugin->setRateAndBufferSizeDetails (48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
        plugin->processBlock (buffer, midi);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    auto other = load();
    ASSERT_NE (other, nullptr);
    other->setStateInformation (saved.getData(), (int) saved.getSize());
    const auto& restored = other->getParameters();
    EXPECT_NEAR (restored[0]->getValue(), drive, 1e-4f);
    EXPECT_NEAR (restored[5]->getValue(), lowPass, 1e-4f);
    EXPECT_EQ (restored[7]->getValue(), 0.0f);
}
} // namespace
