/*
 * Builds the plain-data AAX registration from a live processor. describeEffect makes one
 * processor, reads its names and bypass parameter and counts its meter parameters. It then tries
 * every stem format as main input against every stem format as main output. Each pair the
 * processor's bus check accepts becomes a ComponentDescription, whose property list holds the
 * project constants and the two plug-in ids for that pair. The constants come from JucePlugin_
 * macros, so they are fixed at build time and the same for every component, and the processor is
 * destroyed before the collection-level fields are filled in.
 */
#include "AaxRegistration.h"

#include <algorithm>

namespace AaxRegistration
{
namespace
{
// Project settings, as the plug-in targets define them.
constexpr const char* effectIdentifier = JUCE_STRINGIFY (JucePlugin_AAXIdentifier);

constexpr const char* manufacturerName = JucePlugin_Manufacturer;
constexpr const char* pluginName = JucePlugin_Name;
constexpr const char* pluginDescription = JucePlugin_Desc;
constexpr std::uint32_t versionCode = JucePlugin_VersionCode;
constexpr std::uint32_t effectCategory = JucePlugin_AAXCategory;
constexpr std::int32_t manufacturerCode = JucePlugin_AAXManufacturerCode;
constexpr std::int32_t productCode = JucePlugin_AAXProductId;
// A non-zero macro means the feature is turned off, so these flags are true when bypass or
// multi-mono must not be offered.
constexpr bool bypassDisabled = JucePlugin_AAXDisableBypass != 0;
constexpr bool multiMonoDisabled = JucePlugin_AAXDisableMultiMono != 0;
// A MIDI effect counts as taking MIDI in even when JucePlugin_WantsMidiInput is 0, and a synth or
// MIDI effect counts as producing MIDI out.
constexpr bool wantsMidiInput = JucePlugin_WantsMidiInput != 0 || JucePlugin_IsMidiEffect != 0;
constexpr bool producesMidiOutput = JucePlugin_ProducesMidiOutput != 0 || JucePlugin_IsSynth != 0 || JucePlugin_IsMidiEffect != 0;

// Used only when the processor has no bypass parameter; the identifier below is used in both
// cases.
constexpr const char* defaultMasterBypassName = "Master Bypass";
constexpr const char* defaultMasterBypassIdentifier = "MasterBypassID";

bool isMeter (const juce::AudioProcessorParameter& parameter)
{
    // Meter categories share the upper half 0x0002.
    return (((unsigned int) parameter.getCategory() & 0xffff0000u) >> 16) == 2;
}

int countMeters (juce::AudioProcessor& processor)
{
    const auto& parameters = processor.getParameters();
    // Null entries in the parameter list are skipped rather than dereferenced.
    return (int) std::count_if (parameters.begin(), parameters.end(),
                                [] (const auto* p) { return p != nullptr && isMeter (*p); });
}

// The processor's full layout with the given main buses, or nothing if it
// refuses that pair.
std::optional<juce::AudioProcessor::BusesLayout> layoutFor (const juce::AudioProcessor& processor,
                                                            const juce::AudioChannelSet& input,
                                                            const juce::AudioChannelSet& output)
{
    // With no main bus on either side there is nothing to replace, so no pair can be offered.
    if (processor.getBusCount (true) < 1 || processor.getBusCount (false) < 1)
        return std::nullopt;

    // Starting from the current layout keeps every non-main bus (side-chain, aux outputs) as it is
    // now, so only the main pair is varied.
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = input;
    layout.outputBuses.getReference (0) = output;

    if (! processor.checkBusesLayoutSupported (layout))
        return std::nullopt;

    return layout;
}

ComponentDescription describeComponent (const juce::AudioProcessor& processor,
                                        const juce::AudioProcessor::BusesLayout& layout,
                                        StemFormat input, StemFormat output, int numMeters)
{
    ComponentDescription c;
    c.input = input;
    c.output = output;

    // One node per MIDI direction: 0, 1 or 2, e.g. a MIDI effect counts both and gets 2.
    c.numMidiNodes = (wantsMidiInput ? 1 : 0) + (producesMidiOutput ? 1 : 0);
    c.numMeters = numMeters;

    // Properties are appended, so their order is the order of the calls below and property()
    // returns the first entry with an id.
    auto add = [&c] (std::uint32_t id, std::int32_t value) { c.properties.emplace_back (id, value); };

    add (PropertyId::manufacturerId, manufacturerCode);
    add (PropertyId::productId, productCode);
    add (PropertyId::canBypass, bypassDisabled ? 0 : 1);
    add (PropertyId::inputStemFormat, codeOf (input));
    add (PropertyId::outputStemFormat, codeOf (output));
    add (PropertyId::usesHostGenericGui, 0);
    // Each pair carries two ids from the processor, one for native and one for AudioSuite,
    // differing only in the audioSuite flag.
    add (PropertyId::nativePluginId, pluginIdFor (processor, input, output, false));
    add (PropertyId::audioSuitePluginId, pluginIdFor (processor, input, output, true));
    add (PropertyId::multiMonoSupport, multiMonoDisabled ? 0 : 1);
    add (PropertyId::constraint309, 1);

    // A mono second input is the side-chain.
    c.hasSideChainInput = layout.inputBuses.size() > 1 && layout.getChannelSet (true, 1) == juce::AudioChannelSet::mono();

    // Enabled output buses after the main one become auxiliary output stems.
    for (int bus = 1; bus < juce::jmin (16, layout.outputBuses.size()); ++bus)
    {
        // Counting stops at the first disabled bus, so an enabled bus after a disabled one is not
        // counted; e.g. outputs stereo, stereo, disabled, stereo give 1 aux stem. Bus indices stop
        // below 16, so at most 15 are counted.
        if (layout.getChannelSet (false, bus).isDisabled())
            break;
        ++c.numAuxOutputStems;
    }

    return c;
}

juce::AudioChannelSet channelsOf (StemFormat f)
{
    for (const auto& info : stemFormats())
        if (info.format == f)
            return info.channels;

    // A format missing from stemFormats() yields an empty channel set in release builds.
    jassertfalse;
    return {};
}
} // namespace

//==============================================================================
const std::vector<StemFormatInfo>& stemFormats()
{
    using Set = juce::AudioChannelSet;
    // Built once on first call and shared afterwards; with 18 formats a scan tries 18 × 18 = 324
    // input/output pairs.
    static const std::vector<StemFormatInfo> formats {
        { StemFormat::mono,           "mono",            Set::mono() },
        { StemFormat::stereo,         "stereo",          Set::stereo() },
        { StemFormat::lcr,            "LCR",             Set::createLCR() },
        { StemFormat::lcrs,           "LCRS",            Set::createLCRS() },
        { StemFormat::quad,           "quad",            Set::quadraphonic() },
        { StemFormat::surround50,     "5.0",             Set::create5point0() },
        { StemFormat::surround51,     "5.1",             Set::create5point1() },
        { StemFormat::surround60,     "6.0",             Set::create6point0() },
        { StemFormat::surround61,     "6.1",             Set::create6point1() },
        { StemFormat::surround70Sdds, "7.0 SDDS",        Set::create7point0SDDS() },
        { StemFormat::surround71Sdds, "7.1 SDDS",        Set::create7point1SDDS() },
        { StemFormat::surround70Dts,  "7.0 DTS",         Set::create7point0() },
        { StemFormat::surround71Dts,  "7.1 DTS",         Set::create7point1() },
        { StemFormat::surround702,    "7.0.2",           Set::create7point0point2() },
        { StemFormat::surround712,    "7.1.2",           Set::create7point1point2() },
        { StemFormat::ambisonics1,    "ambisonics 1st",  Set::ambisonic (1) },
        { StemFormat::ambisonics2,    "ambisonics 2nd",  Set::ambisonic (2) },
        { StemFormat::ambisonics3,    "ambisonics 3rd",  Set::ambisonic (3) },
    };
    return formats;
}

std::optional<std::int32_t> ComponentDescription::property (std::uint32_t id) const
{
    // Linear search; with a duplicate id the earliest value wins, and an absent id gives nullopt.
    for (const auto& [key, value] : properties)
        if (key == id)
            return value;
    return std::nullopt;
}

std::int32_t pluginIdFor (const juce::AudioProcessor& processor, StemFormat input, StemFormat output, bool audioSuite)
{
    return processor.getAAXPluginIDForMainBusConfig (channelsOf (input), channelsOf (output), audioSuite);
}

//==============================================================================
EffectDescription describeEffect()
{
    // The factory takes ownership of the raw pointer createPluginFilter returns.
    return describeEffect ([] { return std::unique_ptr<juce::AudioProcessor> (createPluginFilter()); });
}

EffectDescription describeEffect (const ProcessorFactory& makeProcessor)
{
    // Fields not set below keep their defaults, which is all that comes back if the factory gives
    // no processor.
    EffectDescription effect;

    {
        // One processor, fully constructed, for the whole description.
        auto processor = makeProcessor();
        jassert (processor != nullptr);
        // Without assertions a null processor returns the default description: no names and no
        // components.
        if (processor == nullptr)
            return effect;

        auto names = processor->getAlternateDisplayNames();
        names.insert (0, pluginName);
        // The project name is put first and case-sensitive duplicates are dropped keeping the
        // first copy, so it stays first even if the processor also lists it.
        names.removeDuplicates (false);
        for (const auto& name : names)
            effect.names.push_back (name.toStdString());

        effect.category = effectCategory;

       #ifdef JucePlugin_AAXPageTableFile
        effect.pageTableFile = JucePlugin_AAXPageTableFile;
       #endif

        if (auto* bypass = processor->getBypassParameter())
        {
            // The processor's own bypass name, cut to at most 1024 characters.
            effect.masterBypassName = bypass->getName (1024).toStdString();
            effect.masterBypassIsOwnParameter = true;
        }
        else
        {
            effect.masterBypassName = defaultMasterBypassName;
        }
        effect.masterBypassIdentifier = defaultMasterBypassIdentifier;

        // Counted once, so every component reports the same meter count.
        const auto numMeters = countMeters (*processor);

        // Input is the outer loop, so components come grouped by input format, each group in
        // output order.
        for (const auto& in : stemFormats())
        {
            for (const auto& out : stemFormats())
            {
                if (const auto layout = layoutFor (*processor, in.channels, out.channels))
                    effect.components.push_back (describeComponent (*processor, *layout, in.format, out.format, numMeters));
            }
        }

        // A plug-in without a single supported pair cannot be registered.
        jassert (! effect.components.empty());
    }

    // These need no processor and are set after the block above has destroyed it.
    effect.identifier = effectIdentifier;
    effect.manufacturer = manufacturerName;
    effect.packageNames = { pluginDescription, pluginName };
    effect.packageVersion = versionCode;

    return effect;
}
} // namespace AaxRegistration
