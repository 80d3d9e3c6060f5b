// The nine parameters and the host state block.
#include "ProcessorFixture.h"

#include "presets/StateBlockCheck.h"
#include "StateBlockBuilder.h"

#include <limits>
#include <malloc.h>
#include <vector>

namespace
{
struct FloatParameterCase
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
    const char* defaultText;
};

const FloatParameterCase floatParameters[] = {
    { "driveKnob", "Drive", 0.1f, 4.0f, 0.0001f, 0.3f, 1.0f, "1.0000" },
    { "divuraviSlider", "divuravi", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "0.00" },
    { "intrimKnob", "Input Adj", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "0.0" },
    { "outtrimKnob", "Output Adj", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "0.0" },
    { "drymixKnob", "Dry Mix", 0.0f, 100.0f, 0.001f, 1.0f, 100.0f, "100.000" },
    { "lpKnob", "Low Pass", 100.0f, 20000.0f, 0.1f, 1.0f, 20000.0f, "20000.0" },
    { "hpKnob", "High Pass", 20.0f, 3000.0f, 0.1f, 1.0f, 20.0f, "20.0" },
};

class ParametersTest : public ProcessorFixture {};

TEST_F (ParametersTest, LayoutOrderNamesRangesDefaultsAndTexts)
{
    auto& p = make();
    const auto& list = p.getParameters();
    ASSERT_EQ (list.size(), 9);

    for (size_t i = 0; i < std::size (floatParameters); ++i)
    {
        const auto& c = floatParameters[i];
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (list[(int) i]);
        ASSERT_NE (parameter, nullptr) << c.id;
        EXPECT_EQ (parameter->paramID, c.id);
        EXPECT_EQ (parameter->getName (100), c.name);
        EXPECT_EQ (parameter->getLabel(), c.id) << "the unit text is the identifier";
        EXPECT_EQ (parameter->getVersionHint(), 0);
        EXPECT_EQ (parameter->range.start, c.start) << c.id;
        EXPECT_EQ (parameter->range.end, c.end) << c.id;
        EXPECT_EQ (parameter->range.interval, c.interval) << c.id;
        EXPECT_EQ (parameter->range.skew, c.skew) << c.id;
        EXPECT_FALSE (parameter->range.symmetricSkew);
        EXPECT_EQ (parameter->get(), c.defaultValue) << c.id;
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (parameter->getCurrentValueAsText(), c.defaultText) << c.id;
    }

    const struct { const char* id; const char* name; bool defaultValue; } bools[] = {
        { "overDriveButton", "OverDrive", true },
        { "AGButton", "AutoGain", false },
    };
    for (size_t i = 0; i < std::size (bools); ++i)
    {
        auto* parameter = dynamic_cast<juce::AudioParameterBool*> (list[7 + (int) i]);
        ASSERT_NE (parameter, nullptr) << bools[i].id;
        EXPECT_EQ (parameter->paramID, bools[i].id);
        EXPECT_EQ (parameter->getName (100), bools[i].name);
        EXPECT_EQ (parameter->getLabel(), bools[i].id);
        EXPECT_EQ (parameter->get(), bools[i].defaultValue);
    }
}

TEST_F (ParametersTest, StateTreeHasOneChildPerParameter)
{
    auto& p = make();
    EXPECT_EQ (p.apvts->state.getNumChildren(), 9);
    for (const auto* id : ParameterIds::all)
    {
        const auto child = p.apvts->state.getChildWithProperty ("id", id);
        ASSERT_TRUE (child.isValid()) << id;
        EXPECT_EQ (child.getType().toString(), "PARAM");
        // Whatever the framework has copied so far is the default value.
        if (child.hasProperty ("value"))
            EXPECT_NEAR ((float) child.getProperty ("value"), p.apvts->getParameterRange (id).convertFrom0to1 (p.apvts->getParameter (id)->getDefaultValue()), 1e-4f) << id;
    }
}

class StateTest : public ProcessorFixture
{
protected:
    // Lets the parameter tree's timer copy changed values into the state.
    static void pumpMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (250); }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }
};

TEST_F (StateTest, RoundTripRestoresAllNineValuesAndBothProperties)
{
    make();
    const std::pair<const char*, float> changed[] = {
        { "driveKnob", 2.5f }, { "divuraviSlider", 0.37f }, { "intrimKnob", -3.4f },
        { "outtrimKnob", 7.2f }, { "drymixKnob", 42.5f }, { "lpKnob", 8000.0f },
        { "hpKnob", 350.0f }, { "overDriveButton", 0.0f }, { "AGButton", 1.0f },
    };
    for (const auto& [id, value] : changed)
        set (id, value);
    processor->apvts->state.setProperty (StateProperties::currentSelectedPreset, "Crunch", nullptr);
    processor->apvts->state.setProperty (StateProperties::presetHasBeenModified, true, nullptr);
    pumpMessages();
    const auto block = save();

    make();
    processor->setStateInformation (block.getData(), (int) block.getSize());
    for (const auto& [id, value] : changed)
        EXPECT_NEAR (raw (id), value, 1e-3f) << id;
    EXPECT_EQ (processor->apvts->state.getProperty (StateProperties::currentSelectedPreset).toString(), "Crunch");
    EXPECT_TRUE ((bool) processor->apvts->state.getProperty (StateProperties::presetHasBeenModified));
}

// A host that saves right after an automation move, before the parameter
// tree's timer has run, must get the move back.
TEST_F (StateTest, SaveBeforeTheTimerTickHoldsTheNewValues)
{
    make();
    pumpMessages();
    set ("driveKnob", 2.5f);
    set ("lpKnob", 5000.0f);
    set ("overDriveButton", 0.0f);
    const auto block = save();

    make();
    set ("driveKnob", 0.5f);
    processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_NEAR (raw ("driveKnob"), 2.5f, 1e-4f);
    EXPECT_EQ (raw ("lpKnob"), 5000.0f);
    EXPECT_EQ (raw ("overDriveButton"), 0.0f);
}

TEST_F (StateTest, BlockKeepsTheStreamFormatAndCarriesEveryValue)
{
    make();
    const auto block = save();
    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), "VK7R");

    juce::MemoryOutputStream rewritten;
    tree.writeToStream (rewritten);
    EXPECT_EQ (juce::MemoryBlock (rewritten.getData(), rewritten.getDataSize()), block);

    EXPECT_EQ (tree.getNumChildren(), 9);
    for (const auto& child : tree)
        EXPECT_TRUE (child.hasProperty ("value")) << child.getProperty ("id").toString();
}

TEST_F (StateTest, BlocksThatAreNotATreeChangeNothing)
{
    make();
    set ("lpKnob", 5000.0f);
    processor->apvts->state.setProperty (StateProperties::currentSelectedPreset, "Mine", nullptr);
    const auto before = processor->apvts->state.toXmlString();

    const char garbageWithEmptyType[] = { 0, 1, 2, 3 };
    const auto real = StateBlockBuilder::realStateWithNames ({ "lpKnob" }, 0, 0, 1, 0, false);
    const struct { const char* what; const void* data; int size; } cases[] = {
        { "nothing", nullptr, 0 },
        { "an empty type", garbageWithEmptyType, (int) sizeof (garbageWithEmptyType) },
        { "a negative size", garbageWithEmptyType, -5 },
        { "a real block with a negative size", real.data(), -(int) real.size() },
        { "a real block with the smallest size", real.data(), std::numeric_limits<int>::min() },
        { "a null pointer with a size", nullptr, 100 },
        { "a null pointer with the largest size", nullptr, std::numeric_limits<int>::max() },
        { "a null pointer with a negative size", nullptr, -1 },
    };
    for (const auto& c : cases)
    {
        processor->setStateInformation (c.data, c.size);
        EXPECT_EQ (raw ("lpKnob"), 5000.0f) << c.what;
        EXPECT_EQ (processor->apvts->state.toXmlString(), before) << c.what;
    }

    // The same block with its real size is taken in.
    processor->setStateInformation (real.data(), (int) real.size());
    EXPECT_EQ (processor->apvts->state.getProperty (StateProperties::currentSelectedPreset).toString(), "Crunch");
}

TEST_F (StateTest, TreeOfAnotherTypeIsAcceptedWithMissingParametersAtDefaults)
{
    make();
    set ("driveKnob", 3.0f);
    set ("hpKnob", 900.0f);

    juce::ValueTree foreign ("SomethingElse");
    foreign.appendChild (juce::ValueTree ("PARAM", { { "id", "hpKnob" }, { "value", 250.0 } }), nullptr);
    foreign.appendChild (juce::ValueTree ("PARAM", { { "id", "lpKnob" } }), nullptr);
    juce::MemoryOutputStream stream;
    foreign.writeToStream (stream);

    processor->setStateInformation (stream.getData(), (int) stream.getDataSize());
    EXPECT_EQ (raw ("hpKnob"), 250.0f);
    EXPECT_EQ (raw ("driveKnob"), 1.0f) << "missing child: default";
    EXPECT_EQ (raw ("lpKnob"), 20000.0f) << "child without value: default";
    EXPECT_EQ (processor->apvts->state.getNumChildren(), 9) << "children added for the missing ones";

    const auto block = save();
    const auto reread = juce::ValueTree::readFromData (block.getData(), block.getSize());
    EXPECT_EQ (reread.getType().toString(), "SomethingElse");
}

TEST_F (StateTest, DamagedTailWithANamedRootIsAccepted)
{
    make();
    set ("driveKnob", 3.0f);
    juce::MemoryOutputStream stream;
    juce::ValueTree ("VK7R").writeToStream (stream);
    auto bytes = juce::MemoryBlock (stream.getData(), stream.getDataSize());
    bytes.setSize (5, false); // the type name and nothing after it
    processor->setStateInformation (bytes.getData(), (int) bytes.getSize());
    EXPECT_EQ (raw ("driveKnob"), 1.0f);
}
// The block this processor writes, and blocks an older or newer version
// with more parameters, more root properties or a grouping level would
// write, pass the state check and restore.
TEST_F (StateTest, BlocksOfThisAndNeighbouringVersionsPassTheCheck)
{
    make();
    set ("driveKnob", 2.5f);
    pumpMessages();
    const auto block = save();
    EXPECT_TRUE (StateBlockCheck::isSafeToRead (block.getData(), block.getSize()));

    // Within the distinct-name limit: four new root properties and a grouping
    // level with two more names beside this version's six.
    auto newer = juce::ValueTree::readFromData (block.getData(), block.getSize());
    for (int i = 0; i < 4; ++i)
        newer.setProperty ("Later_Property_" + juce::String (i), "some text " + juce::String (i), nullptr);
    for (int i = 0; i < 60; ++i)
        newer.appendChild (juce::ValueTree ("PARAM", { { "id", "laterKnob" + juce::String (i) }, { "value", 0.25 * i } }), nullptr);
    juce::ValueTree group ("GROUP", { { "name", "Filters" } });
    auto inner = group;
    for (int level = 0; level < 4; ++level)
    {
        juce::ValueTree child ("GROUP", { { "name", "Level " + juce::String (level) }, { "list", juce::Array<juce::var> { 1, 2.5, "three" } } });
        inner.appendChild (child, nullptr);
        inner = child;
    }
    inner.appendChild (juce::ValueTree ("PARAM", { { "id", "nestedKnob" }, { "value", 1.0 } }), nullptr);
    newer.appendChild (group, nullptr);
    juce::MemoryOutputStream stream;
    newer.writeToStream (stream);
    EXPECT_TRUE (StateBlockCheck::isSafeToRead (stream.getData(), stream.getDataSize()));

    make();
    processor->setStateInformation (stream.getData(), (int) stream.getDataSize());
    EXPECT_NEAR (raw ("driveKnob"), 2.5f, 1e-4f);
    EXPECT_EQ (processor->apvts->state.getNumChildren(), 9 + 60 + 1);

    // Every limit reached at once is still taken in, and saves as a block
    // that is taken in again.
    using namespace StateBlockCheck;
    const auto largest = StateBlockBuilder::largestAccepted ({ maxNodes, maxPropertiesPerTree, maxBlockSize, maxNameLength, maxNameBytes, maxDistinctNames },
                                                             { std::begin (ParameterIds::all), std::end (ParameterIds::all) });
    processor->setStateInformation (largest.data(), (int) largest.size());
    EXPECT_EQ (processor->apvts->state.getNumChildren(), 15);
    EXPECT_NEAR (raw ("driveKnob"), 0.5f, 1e-4f);
    const auto saved = save();
    EXPECT_TRUE (isSafeToRead (saved.getData(), saved.getSize()));
}

// Each name a restore reads goes into the framework's shared name pool.
// Blocks each with as many new names of the longest length as the limits
// allow, restored one after another, leave nothing of those names behind
// once the state no longer holds them: the memory in use after two thousand
// such restores and a real block is what it was after one. (Kept in the
// pool, their names take about 2 MB.)
TEST_F (StateTest, NamesOfEarlierRestoresDoNotPileUp)
{
    using namespace StateBlockCheck;
    make();
    const auto real = save();
    const std::vector<const char*> ids { std::begin (ParameterIds::all), std::end (ParameterIds::all) };
    // Beside the real state's six names and "GROUP".
    const auto newNames = maxDistinctNames - 7;
    const auto restoreRealAfterDistinctNames = [&] (int blocks, std::uint64_t firstName)
    {
        for (int i = 0; i < blocks; ++i, firstName += (std::uint64_t) newNames)
        {
            const auto block = StateBlockBuilder::realStateWithNames (ids, 1, newNames * maxNameLength, maxNameLength, firstName, false);
            processor->setStateInformation (block.data(), (int) block.size());
            ASSERT_EQ (processor->apvts->state.getNumChildren(), 9 + 1) << "taken in";
            ASSERT_EQ (processor->apvts->state.getChild (9).getNumProperties(), newNames);
        }
        processor->setStateInformation (real.getData(), (int) real.getSize());
        ASSERT_EQ (processor->apvts->state.getNumChildren(), 9);
    };

    restoreRealAfterDistinctNames (1, 0);
    const auto before = mallinfo2().uordblks;
    restoreRealAfterDistinctNames (2000, 1u << 20);
    const auto after = mallinfo2().uordblks;
    EXPECT_LT ((double) after - (double) before, 256 * 1024) << "bytes in use before: " << before << ", after: " << after;
}

// A block within the limits but so close to them that what a restore adds
// (a child for each missing parameter, values, the modified mark, the preset
// name) would push the saved state over is refused, so every state taken in
// saves as a block that is taken in again.
TEST_F (StateTest, BlocksThatWouldSaveOverTheLimitsAreRefused)
{
    using namespace StateBlockBuilder;
    using namespace StateBlockCheck;

    // A real state without the modified mark, whose root has extra distinct
    // names: the restore adds the mark, one more name.
    const auto withoutTheMark = [] (int extraNames)
    {
        Bytes out;
        text (out, "VK7R");
        count (out, (std::uint32_t) (1 + extraNames));
        text (out, "Current_Selected_Preset");
        stringValue (out, 4, 'x');
        for (int i = 0; i < extraNames; ++i)
        {
            name (out, (std::uint64_t) i, 3);
            emptyValue (out);
        }
        count (out, (std::uint32_t) std::size (ParameterIds::all));
        parameterChildren (out, { std::begin (ParameterIds::all), std::end (ParameterIds::all) });
        return out;
    };
    // The real state has five names without the mark.
    const auto extraAtTheLimit = maxDistinctNames - 5;
    // The restore adds nine children of three nodes and two properties.
    const auto nodesAdded = 9 * 3 + 2;

    const struct { const char* what; Bytes bytes; } cases[] = {
        { "distinct names at the limit without the modified mark", withoutTheMark (extraAtTheLimit) },
        { "root at the child limit without the parameters", wideTree (maxChildrenPerTree, 0, 0) },
        { "nodes at the limit without the parameters", nodesInAnArray (maxNodes) },
        { "nodes a node over what the parameters leave", nodesInAnArray (maxNodes - nodesAdded + 1) },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (isSafeToRead (c.bytes.data(), c.bytes.size())) << c.what;
        make();
        set ("hpKnob", 900.0f);
        const auto before = processor->apvts->state.toXmlString();
        processor->setStateInformation (c.bytes.data(), (int) c.bytes.size());
        EXPECT_EQ (processor->apvts->state.toXmlString(), before) << c.what;
    }

    // With room for what a restore adds, the same shapes are taken in.
    for (const auto& bytes : { withoutTheMark (extraAtTheLimit - 1), wideTree (maxChildrenPerTree - 9, 0, 0),
                               nodesInAnArray (maxNodes - nodesAdded) })
    {
        make();
        set ("hpKnob", 900.0f);
        processor->setStateInformation (bytes.data(), (int) bytes.size());
        EXPECT_NE (raw ("hpKnob"), 900.0f);
        const auto saved = save();
        EXPECT_TRUE (isSafeToRead (saved.getData(), saved.getSize()));
    }
}

// Host blocks have the same cap as preset files; a real block padded past it
// is ignored, padded up to it is read.
TEST_F (StateTest, HostBlocksOverTheCapAreIgnored)
{
    make();
    set ("driveKnob", 2.5f);
    auto block = save();

    make();
    set ("driveKnob", 3.0f);
    const auto drive = raw ("driveKnob");
    const auto before = processor->apvts->state.toXmlString();
    block.setSize (StateBlockCheck::maxBlockSize + 1, true);
    processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (raw ("driveKnob"), drive);
    EXPECT_EQ (processor->apvts->state.toXmlString(), before);

    block.setSize (StateBlockCheck::maxBlockSize, true);
    processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_NEAR (raw ("driveKnob"), 2.5f, 1e-4f);
}
} // namespace
