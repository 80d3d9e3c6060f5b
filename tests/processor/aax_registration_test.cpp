// The AAX registration data: what a host scan is told about VK7R.
#include "ProcessorFixture.h"

#include "processor/AaxRegistration.h"

#include <map>
#include <set>

namespace
{
using namespace AaxRegistration;
using Properties = std::map<std::uint32_t, std::int32_t>;

// Every property with its value; a component carries exactly these.
Properties propertiesFor (std::int32_t stem, std::int32_t nativeId, std::int32_t audioSuiteId)
{
    // Returned as a key-to-value map, so a comparison against it ignores the order in which a
    // component lists its properties. Any extra, missing or changed key fails the match.
    return {
        { 11, 0x4D616E75 },  // manufacturer id 'Manu'
        { 12, 0x5A513357 },  // product id 'ZQ3W'
        { 60, 1 },           // can bypass
        { 51, stem },        // input stem format
        { 52, stem },        // output stem format
        { 151, 0 },          // uses the host's generic GUI: no
        { 13, nativeId },    // native plug-in id
        { 14, audioSuiteId },// AudioSuite plug-in id
        { 304, 1 },          // multi-mono support
        { 309, 1 },
    };
}

// Turns a component's property list into a key-to-value map. The map constructor keeps only the
// first entry for a repeated key, so a map smaller than the list shows a duplicate that the map
// comparison alone would hide.
Properties asMap (const PropertyList& list)
{
    Properties map (list.begin(), list.end());
    EXPECT_EQ (map.size(), list.size()) << "a property was added twice";
    return map;
}

// The processor with scratch folders; counts its constructions and deletions.
struct CountingProcessor : public TessovarAudioProcessor
{
    // Holds a reference to the fixture's deletion counter, so that counter must outlive every
    // instance. The destructor bumps it, which lets the tests see when describeEffect has let go
    // of the processor it asked for.
    CountingProcessor (const PresetFolderLocations& l, int& deletions)
        : TessovarAudioProcessor (l), deleted (deletions) {}
    ~CountingProcessor() override { ++deleted; }
    int& deleted;
};

// describe() hands describeEffect a factory that counts each processor it makes. Each TEST_F
// builds a fresh fixture, so both counters start at zero in every test.
class AaxRegistrationTest : public ProcessorFixture
{
protected:
    EffectDescription describe()
    {
        return describeEffect ([this]() -> std::unique_ptr<juce::AudioProcessor>
        {
            ++created;
            // Fails if any processor is made after one has been deleted. The factory may be called
            // several times, but only while none of its processors has yet been destroyed.
            EXPECT_EQ (deleted, 0) << "a processor was deleted before the next was made";
            return std::make_unique<CountingProcessor> (locations, deleted);
        });
    }

    int created = 0, deleted = 0;
};

//==============================================================================
TEST_F (AaxRegistrationTest, OneProcessorMadeAndDeleted)
{
    // Together with the two counts below, this shows that describeEffect made exactly one
    // processor and destroyed it before returning.
    const auto effect = describe();
    EXPECT_EQ (created, 1);
    EXPECT_EQ (deleted, 1);
    EXPECT_FALSE (effect.components.empty());
}

TEST_F (AaxRegistrationTest, MonoThenStereoComponents)
{
    struct Expected
    {
        const char* name;
        StemFormat stem;
        std::int32_t code, nativeId, audioSuiteId;
    };

    // Mono comes before stereo. The stem code here is also the value that propertiesFor puts under
    // keys 51 and 52.
    const Expected expected[] = {
        { "mono",   StemFormat::mono,   0x00000001, 0x6A636262 /* jcbb */, 0x6A796262 /* jybb */ },
        { "stereo", StemFormat::stereo, 0x00010002, 0x6A636363 /* jccc */, 0x6A796363 /* jycc */ },
    };

    const auto effect = describe();
    // ASSERT rather than EXPECT, because the loop below indexes components by the expected table
    // and would read past the end of a shorter list.
    ASSERT_EQ (effect.components.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& e = expected[i];
        const auto& c = effect.components[i];
        SCOPED_TRACE (e.name);

        EXPECT_EQ (c.input, e.stem);
        EXPECT_EQ (c.output, e.stem);
        EXPECT_EQ (asMap (c.properties), propertiesFor (e.code, e.nativeId, e.audioSuiteId));
        // property() looks a key up and returns an optional: key 13 is present, while 999 is in no
        // list and comes back empty.
        EXPECT_EQ (c.property (13), e.nativeId);
        EXPECT_FALSE (c.property (999).has_value());

        // This processor reports no MIDI nodes, meters, side chain or aux outputs. The stub test
        // further down shows that these fields follow the processor rather than being fixed at
        // zero.
        EXPECT_EQ (c.numMidiNodes, 0);
        EXPECT_EQ (c.numMeters, 0);
        EXPECT_FALSE (c.hasSideChainInput);
        EXPECT_EQ (c.numAuxOutputStems, 0);
    }
}

TEST_F (AaxRegistrationTest, EffectAndCollectionValues)
{
    const auto effect = describe();

    EXPECT_EQ (effect.names, std::vector<std::string> { "VK7R" });
    EXPECT_EQ (effect.category, 64u);
    EXPECT_TRUE (effect.pageTableFile.empty());

    EXPECT_EQ (effect.masterBypassName, "Master Bypass");
    EXPECT_EQ (effect.masterBypassIdentifier, "MasterBypassID");
    EXPECT_FALSE (effect.masterBypassIsOwnParameter);

    EXPECT_EQ (effect.identifier, "com.Kelvrando.VK7R");
    EXPECT_EQ (effect.manufacturer, "Kelvrando");
    EXPECT_EQ (effect.packageNames, (std::vector<std::string> { "VK7R", "VK7R" }));
    EXPECT_EQ (effect.packageVersion, 0x00010100u);
}

TEST_F (AaxRegistrationTest, FactoryHookGivesTheSameDescription)
{
    // createPluginFilter() itself, with the whole constructor.
    const auto fromHook = describeEffect();
    // fromHook goes through createPluginFilter with the full constructor, while fromFixture uses
    // the scratch-folder processor. Both must agree on names, identifier, bypass name and every
    // component's properties.
    const auto fromFixture = describe();

    EXPECT_EQ (fromHook.names, fromFixture.names);
    EXPECT_EQ (fromHook.identifier, fromFixture.identifier);
    EXPECT_EQ (fromHook.masterBypassName, fromFixture.masterBypassName);
    ASSERT_EQ (fromHook.components.size(), fromFixture.components.size());
    for (size_t i = 0; i < fromHook.components.size(); ++i)
        EXPECT_EQ (fromHook.components[i].properties, fromFixture.components[i].properties) << i;
}

//==============================================================================
TEST (AaxStemFormats, CodesAndChannelSets)
{
    const auto& formats = stemFormats();
    // The table holds exactly 18 formats. Index 17 below is its last entry.
    ASSERT_EQ (formats.size(), 18u);

    EXPECT_EQ (codeOf (StemFormat::mono), 0x00000001);
    EXPECT_EQ (codeOf (StemFormat::stereo), 0x00010002);

    std::set<juce::String> layouts;
    for (size_t i = 0; i < formats.size(); ++i)
    {
        const auto& f = formats[i];
        SCOPED_TRACE (f.name);
        // Walked in code order, every code saying its own channel count.
        EXPECT_EQ (positionOf (f.format), (int) i);
        EXPECT_EQ (channelCountOf (f.format), f.channels.size());
        EXPECT_FALSE (f.channels.isDisabled());
        // The key joins the speaker arrangement and the description, so sets that differ in either
        // count as distinct. The size check after the loop then catches two formats sharing one
        // layout.
        layouts.insert (f.channels.getSpeakerArrangementAsString() + "/" + f.channels.getDescription());
    }
    EXPECT_EQ (layouts.size(), formats.size()) << "two formats share a channel set";

    EXPECT_EQ (formats[0].channels, juce::AudioChannelSet::mono());
    EXPECT_EQ (formats[1].channels, juce::AudioChannelSet::stereo());
    EXPECT_EQ (formats[11].channels, juce::AudioChannelSet::create7point0());
    EXPECT_EQ (formats[17].channels, juce::AudioChannelSet::ambisonic (3));
}

//==============================================================================
// A processor with other buses and a meter: the registration asks the
// processor rather than assuming VK7R's answers.
class SurroundStub : public juce::AudioProcessor
{
public:
    // Two input and two output buses. Only the main pair takes part in layout support, while the
    // extra side input and aux output are what the registration should report as a side chain and
    // an aux stem.
    SurroundStub()
        : AudioProcessor (BusesProperties()
                              .withInput ("Main", juce::AudioChannelSet::stereo())
                              .withInput ("Side", juce::AudioChannelSet::mono())
                              .withOutput ("Main", juce::AudioChannelSet::stereo())
                              .withOutput ("Aux", juce::AudioChannelSet::stereo()))
    {
        // A parameter in the inputMeter category is what makes numMeters equal 1 below. The plain
        // gain parameter added after it is not counted.
        addParameter (new juce::AudioParameterFloat (juce::ParameterID { "level", 1 }, "Level",
                                                     juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f,
                                                     juce::AudioParameterFloatAttributes().withCategory (
                                                         juce::AudioProcessorParameter::inputMeter)));
        addParameter (new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 1.0f, 0.5f));
    }

    // Only stereo to stereo and 5.1 to 5.1 main layouts are accepted. This yields exactly two
    // components, and no mono one.
    bool isBusesLayoutSupported (const BusesLayout& l) const override
    {
        const auto in = l.getMainInputChannelSet(), out = l.getMainOutputChannelSet();
        return in == out && (in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::create5point1());
    }

    const juce::String getName() const override { return "Stub"; }
    juce::StringArray getAlternateDisplayNames() const override { return { "VK7R", "Stb" }; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

TEST (AaxRegistrationStub, FollowsTheProcessorsLayoutsBusesAndMeters)
{
    const auto effect = describeEffect ([] { return std::make_unique<SurroundStub>(); });

    // Duplicates of the product name are dropped; other names follow it.
    EXPECT_EQ (effect.names, (std::vector<std::string> { "VK7R", "Stb" }));

    // Components come in format-table order: stereo before 5.1.
    ASSERT_EQ (effect.components.size(), 2u);
    EXPECT_EQ (effect.components[0].input, StemFormat::stereo);
    EXPECT_EQ (effect.components[1].input, StemFormat::surround51);
    EXPECT_EQ (effect.components[1].output, StemFormat::surround51);
    EXPECT_EQ (effect.components[1].property (13), 0x6A636868); // jchh
    EXPECT_EQ (effect.components[1].property (14), 0x6A796868); // jyhh
    EXPECT_EQ (effect.components[1].property (51), 0x00060006);

    // Meters, side chain and aux stems come out the same on each component, since they depend on
    // the processor's parameters and buses, not on the main layout.
    for (const auto& c : effect.components)
    {
        EXPECT_EQ (c.numMeters, 1);
        EXPECT_TRUE (c.hasSideChainInput);
        EXPECT_EQ (c.numAuxOutputStems, 1);
    }
}
} // namespace
