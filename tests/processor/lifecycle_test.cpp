// The processor object: fixed answers, bus rule and the preset-folder migration.
#include "ProcessorFixture.h"

namespace
{
using Set = juce::AudioChannelSet;

// One bus-layout row: a label streamed into the failure message, the single main input and output
// set, and the answer checkBusesLayoutSupported must give.
struct LayoutCase
{
    const char* name;
    Set input, output;
    bool accepted;
};

// Adds nothing to ProcessorFixture; every test builds its processor through make(), which returns
// it by reference.
class LifecycleTest : public ProcessorFixture {};

TEST_F (LifecycleTest, FixedAnswers)
{
    auto& p = make();
    EXPECT_EQ (p.getName(), "VK7R");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Out-of-range indexes (-1, 1, 7) are probed as well as 0, so getProgramName must not index
    // anything by program number.
    for (int index : { -1, 0, 1, 7 })
        EXPECT_TRUE (p.getProgramName (index).isEmpty());
    EXPECT_EQ (p.getBypassParameter(), nullptr);

    // ASSERT rather than EXPECT, so getBus(…, 0) below is never dereferenced on a missing bus.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);

    // The factory's result is owned by the unique_ptr and is only checked for its dynamic type.
    std::unique_ptr<juce::AudioProcessor> fromFactory (createPluginFilter());
    EXPECT_NE (dynamic_cast<TessovarAudioProcessor*> (fromFactory.get()), nullptr);
}

TEST_F (LifecycleTest, BusRule)
{
    // Only a matching mono or stereo pair is accepted; a mismatch, a disabled side, or a wider set
    // such as 5.1 or three-channel LCR is refused even when input equals output.
    const LayoutCase cases[] = {
        { "stereo to stereo", Set::stereo(), Set::stereo(), true },
        { "mono to mono", Set::mono(), Set::mono(), true },
        { "mono to stereo", Set::mono(), Set::stereo(), false },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "disabled input, stereo output", Set::disabled(), Set::stereo(), false },
        { "stereo input, no output", Set::stereo(), Set::disabled(), false },
        { "disabled both", Set::disabled(), Set::disabled(), false },
        { "5.1 to 5.1", Set::create5point1(), Set::create5point1(), false },
        { "LCR to LCR", Set::createLCR(), Set::createLCR(), false },
    };

    auto& p = make();
    for (const auto& c : cases)
    {
        // Each row becomes a layout with exactly one input and one output bus.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }

    // A layout with no buses at all must be refused too, not read past its empty arrays.
    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE (p.checkBusesLayoutSupported (noBuses));
}

TEST_F (LifecycleTest, PresetFolderIsCopiedFromDocumentsOnce)
{
    // Files at three depths make the test fail unless the copy recurses into subfolders.
    const auto oldFolder = locations.oldPresetFolder();
    ASSERT_TRUE (oldFolder.getChildFile ("Sub/Deeper").createDirectory());
    ASSERT_TRUE (oldFolder.getChildFile ("Warm.rcp").replaceWithText ("warm"));
    ASSERT_TRUE (oldFolder.getChildFile ("Sub/Bright.rcp").replaceWithText ("bright"));
    ASSERT_TRUE (oldFolder.getChildFile ("Sub/Deeper/Dark.rcp").replaceWithText ("dark"));

    // Construction alone runs the migration, with no prepare or process call.
    make();
    const auto newFolder = locations.presetFolder();
    // The new folder is a fixed relative path under applicationDataRoot.
    EXPECT_EQ (newFolder, locations.applicationDataRoot.getChildFile ("Kelvrando/Presets/VK7R"));
    EXPECT_EQ (newFolder.getChildFile ("Warm.rcp").loadFileAsString(), "warm");
    EXPECT_EQ (newFolder.getChildFile ("Sub/Bright.rcp").loadFileAsString(), "bright");
    EXPECT_EQ (newFolder.getChildFile ("Sub/Deeper/Dark.rcp").loadFileAsString(), "dark");
    EXPECT_TRUE (oldFolder.getChildFile ("Warm.rcp").existsAsFile()) << "the old folder stays";

    // Later constructions find the new folder and copy nothing.
    ASSERT_TRUE (oldFolder.getChildFile ("Later.rcp").replaceWithText ("later"));
    // Removing a copied file and adding a new old one lets the second construction show the copy
    // is skipped once the new folder exists: Later.rcp does not appear and Warm.rcp is not
    // restored.
    ASSERT_TRUE (newFolder.getChildFile ("Warm.rcp").deleteFile());
    make();
    EXPECT_FALSE (newFolder.getChildFile ("Later.rcp").exists());
    EXPECT_FALSE (newFolder.getChildFile ("Warm.rcp").exists());
}

TEST_F (LifecycleTest, NoOldFolderMeansNoCopy)
{
    // Without an old folder, construction must not create it, or its documents parent, as a side
    // effect.
    make();
    EXPECT_FALSE (locations.oldPresetFolder().exists());
    EXPECT_FALSE (locations.documentsRoot.exists()) << "nothing is created under documents";
}

TEST_F (LifecycleTest, StateStartsWithTheDefaultPresetProperties)
{
    auto& p = make();
    // The tree type is "VK7R" and the preset property starts at "Default".
    EXPECT_EQ (p.apvts->state.getType().toString(), "VK7R");
    EXPECT_EQ (p.apvts->state.getProperty (StateProperties::currentSelectedPreset).toString(), "Default");
    // hasProperty is checked first because a missing property reads as a void var that would also
    // cast to false.
    EXPECT_TRUE (p.apvts->state.hasProperty (StateProperties::presetHasBeenModified));
    EXPECT_FALSE ((bool) p.apvts->state.getProperty (StateProperties::presetHasBeenModified));
}
} // namespace
