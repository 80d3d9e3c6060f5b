#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What VK7R tells an AAX host when the host scans the plug-in: the effect, its
// names and category, and one component description for every pair of main
// input and output stem formats the processor accepts.
//
// The registration is kept as plain data with no SDK types, so it builds and
// is tested on every platform. Where the AAX deliverable is built, each field
// maps one for one onto a registration call of the host's interface.
namespace AaxRegistration
{
//==============================================================================
// Stem formats, in the order a scan walks them. The codes are ours: the
// position in this list in the upper 16 bits and the channel count in the
// lower 16 bits (mono 0x00000001, stereo 0x00010002, ...).
enum class StemFormat : std::int32_t
{
    mono           = 0x00000001,
    stereo         = 0x00010002,
    lcr            = 0x00020003,
    lcrs           = 0x00030004,
    quad           = 0x00040004,
    surround50     = 0x00050005,
    surround51     = 0x00060006,
    surround60     = 0x00070006,
    surround61     = 0x00080007,
    surround70Sdds = 0x00090007,
    surround71Sdds = 0x000A0008,
    surround70Dts  = 0x000B0007,
    surround71Dts  = 0x000C0008,
    surround702    = 0x000D0009,
    surround712    = 0x000E000A,
    ambisonics1    = 0x000F0004,
    ambisonics2    = 0x00100009,
    ambisonics3    = 0x00110010,
};

struct StemFormatInfo
{
    StemFormat format;
    const char* name;
    juce::AudioChannelSet channels;
};

// All stem formats, in scan order, each with the channel set it stands for.
const std::vector<StemFormatInfo>& stemFormats();

constexpr std::int32_t codeOf (StemFormat f) { return static_cast<std::int32_t> (f); }
constexpr int channelCountOf (StemFormat f) { return codeOf (f) & 0xffff; }
constexpr int positionOf (StemFormat f) { return codeOf (f) >> 16; }

//==============================================================================
// Component properties the registration sets, by the host's numeric ids.
namespace PropertyId
{
inline constexpr std::uint32_t manufacturerId = 11;
inline constexpr std::uint32_t productId = 12;
inline constexpr std::uint32_t nativePluginId = 13;
inline constexpr std::uint32_t audioSuitePluginId = 14;
inline constexpr std::uint32_t inputStemFormat = 51;
inline constexpr std::uint32_t outputStemFormat = 52;
inline constexpr std::uint32_t canBypass = 60;
inline constexpr std::uint32_t usesHostGenericGui = 151;
inline constexpr std::uint32_t multiMonoSupport = 304;
// Set to 1 on every component; the value is passed through as it is.
inline constexpr std::uint32_t constraint309 = 309;
} // namespace PropertyId

using PropertyList = std::vector<std::pair<std::uint32_t, std::int32_t>>;

struct ComponentDescription
{
    StemFormat input = StemFormat::stereo;
    StemFormat output = StemFormat::stereo;

    // In the order they are added.
    PropertyList properties;

    // What a component may carry besides its audio in and out.
    int numMidiNodes = 0;
    int numMeters = 0;
    bool hasSideChainInput = false;
    int numAuxOutputStems = 0;

    std::optional<std::int32_t> property (std::uint32_t id) const;
};

struct EffectDescription
{
    // Collection level, registered after the processor is gone.
    std::string identifier;
    std::string manufacturer;
    std::vector<std::string> packageNames;
    std::uint32_t packageVersion = 0;

    // Effect level.
    std::vector<std::string> names;
    std::uint32_t category = 0;
    std::string pageTableFile; // empty: none

    // The processor declares no bypass parameter of its own, so the AAX side
    // supplies the host's master bypass control under these names.
    std::string masterBypassName;
    std::string masterBypassIdentifier;
    bool masterBypassIsOwnParameter = false;

    std::vector<ComponentDescription> components;
};

//==============================================================================
using ProcessorFactory = std::function<std::unique_ptr<juce::AudioProcessor>()>;

// Describes the effect with one processor made by createPluginFilter(), as a
// host scan does.
EffectDescription describeEffect();

// The same with the processor made by the given factory (tests use a
// processor whose preset folders are scratch folders). The factory is called
// once and the processor is deleted before the function returns.
EffectDescription describeEffect (const ProcessorFactory& makeProcessor);

// The four-letter plug-in id: 'j', 'c' (native) or 'y' (AudioSuite), then a
// letter each for the main input and output layouts, as the processor gives it.
std::int32_t pluginIdFor (const juce::AudioProcessor& processor, StemFormat input, StemFormat output, bool audioSuite);
} // namespace AaxRegistration
