// Presets and state through the built VST3 bundle, as a host sees them.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "StateBlockBuilder.h"

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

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

    // The host's state of plugin with its component block replaced by bytes,
    // as a project file holding those bytes would restore it.
    static juce::MemoryBlock hostStateWith (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& bytes)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
            return {};
        auto* component = xml->getChildByName ("IComponent");
        component->deleteAllTextElements();
        component->addTextElement (bytes.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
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
// Address space this process has mapped, in bytes.
size_t mappedBytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmSize:", 0) == 0)
            return (size_t) std::stoull (line.substr (7)) * 1024;
    return 0;
}

// A host with 512 MB of address space to spare restores projects whose
// plug-in block is 1 MB or 16 MB of nested trees, each claiming as many
// children as bytes remain. It must go on running with the plug-in's state
// as it was. Runs in a child process of its own, which exits 0 only then.
TEST_F (PresetHostTest, BlocksClaimingFarBeyondTheirSizeLeaveAHostWithLittleMemoryRunning)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto restoreWithLittleAddressSpace = [this]
    {
        auto plugin = load();
        if (plugin == nullptr)
            std::_Exit (3);
        plugin->getParameters()[0]->setValueNotifyingHost (0.8f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        juce::MemoryBlock before;
        plugin->getStateInformation (before);

        std::vector<juce::MemoryBlock> projects;
        for (const size_t size : { (size_t) 1000000, (size_t) 16 << 20 })
        {
            const auto bytes = StateBlockBuilder::nestedChildClaims (64, size);
            projects.push_back (hostStateWith (*plugin, juce::MemoryBlock (bytes.data(), bytes.size())));
            if (projects.back().isEmpty())
                std::_Exit (4);
        }

        rlimit limit {};
        getrlimit (RLIMIT_AS, &limit);
        limit.rlim_cur = mappedBytes() + ((rlim_t) 512 << 20);
        if (setrlimit (RLIMIT_AS, &limit) != 0)
            std::_Exit (5);

        for (const auto& project : projects)
            plugin->setStateInformation (project.getData(), (int) project.getSize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        juce::MemoryBlock after;
        plugin->getStateInformation (after);
        std::_Exit (after == before ? 0 : 2);
    };
    EXPECT_EXIT (restoreWithLittleAddressSpace(), ::testing::ExitedWithCode (0), "");
}
} // namespace
