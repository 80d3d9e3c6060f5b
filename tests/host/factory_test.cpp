// The built VST3 bundle seen the way a VST3 host sees it: the shared library is
// opened with dlopen, entered through ModuleEntry and asked for its factory,
// then the classes are created and examined through the plain VST3
// interfaces. No JUCE here: only the VST3 SDK's interface headers, so nothing
// of JUCE's own hosting sits between these checks and the plug-in.
//
// The interface ids (IComponent::iid and friends) are defined once in this
// binary by JUCE's VST3 hosting code, which compiles the SDK's id tables.
#include <gtest/gtest.h>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "pluginterfaces/vst/vsttypes.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

using namespace Steinberg;

namespace
{
//==============================================================================
// What the factory must announce.
constexpr const char* vendorName = "Kelvrando";
constexpr const char* webAddress = "https://kelvrando.example";
constexpr const char* pluginName = "VK7R";
constexpr const char* subCategories = "Fx|Distortion";
constexpr const char* versionText = "1.1.0";

struct ExpectedClass
{
    const char* role;
    std::array<uint32, 4> words;
    const char* hexText;
    const char* registryText;
    const char* category;
};

const ExpectedClass expectedClasses[] = {
    { "processor component",
      { 0xABCDEF01, 0x9182FAEB, 0x4D616E75, 0x5A513357 },
      "ABCDEF019182FAEB4D616E755A513357",
      "{ABCDEF01-9182-FAEB-4D61-6E755A513357}",
      "Audio Module Class" },
    { "edit controller",
      { 0xABCDEF01, 0x1234ABCD, 0x4D616E75, 0x5A513357 },
      "ABCDEF011234ABCD4D616E755A513357",
      "{ABCDEF01-1234-ABCD-4D61-6E755A513357}",
      "Component Controller Class" },
};

// The wrapper's private interface, through which its controller reaches the
// processor object living in the component.
constexpr std::array<uint32, 4> privateProcessorInterface { 0x0101ABAB, 0xABCDEF01, 0x4D616E75, 0x5A513357 };

constexpr Vst::ParamID bypassParamId = 0x62797073; // 'byps'
constexpr int32 numProcessorParameters = 9;

//==============================================================================
// The 16 bytes of an id built from four words by the SDK's own macro. On
// Linux the SDK stores each word most significant byte first, in order (the
// Windows form is COM-compatible: the first word and the two halves of the
// second are stored least significant byte first).
struct Tuid
{
    TUID bytes;
};

Tuid tuidFromWords (const std::array<uint32, 4>& w)
{
    Tuid t {};
    const TUID built = INLINE_UID (w[0], w[1], w[2], w[3]);
    std::memcpy (t.bytes, built, sizeof (TUID));
    return t;
}

std::string hexText (const TUID id)
{
    std::string text;
    char digits[3];
    for (int i = 0; i < 16; ++i)
    {
        std::snprintf (digits, sizeof (digits), "%02X", (unsigned) (unsigned char) id[i]);
        text += digits;
    }
    return text;
}

// The same bytes in registry form: 8-4-4-4-12 digits.
std::string registryText (const TUID id)
{
    const auto hex = hexText (id);
    return "{" + hex.substr (0, 8) + "-" + hex.substr (8, 4) + "-" + hex.substr (12, 4) + "-"
           + hex.substr (16, 4) + "-" + hex.substr (20, 12) + "}";
}

std::u16string wide (const char* ascii)
{
    std::u16string text;
    while (*ascii != 0)
        text += static_cast<char16_t> (*ascii++);
    return text;
}

std::u16string text16 (const char16* s) { return std::u16string (reinterpret_cast<const char16_t*> (s)); }

//==============================================================================
// Owns one reference to a VST3 interface.
template <typename Interface>
class Ref
{
public:
    Ref() = default;
    explicit Ref (Interface* p) : object (p) {}
    Ref (Ref&& other) noexcept : object (std::exchange (other.object, nullptr)) {}
    Ref& operator= (Ref&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            object = std::exchange (other.object, nullptr);
        }
        return *this;
    }
    ~Ref() { reset(); }

    void reset()
    {
        if (object != nullptr)
            object->release();
        object = nullptr;
    }

    Interface* get() const { return object; }
    Interface* operator->() const { return object; }
    Interface& operator*() const { return *object; }
    explicit operator bool() const { return object != nullptr; }

    // For queryInterface/createInstance out-parameters.
    void** put()
    {
        reset();
        return reinterpret_cast<void**> (&object);
    }

private:
    Interface* object = nullptr;
};

template <typename Interface, typename From>
Ref<Interface> query (From* from)
{
    Ref<Interface> result;
    if (from == nullptr || from->queryInterface (Interface::iid, result.put()) != kResultOk)
        result.reset();
    return result;
}

//==============================================================================
// The smallest host context: a name and nothing else. Component and
// controller are connected directly, so no message objects are needed.
class TestHost : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const auto text = wide ("vk7r factory test");
        std::memset (name, 0, sizeof (Vst::String128));
        std::memcpy (name, text.data(), text.size() * sizeof (char16_t));
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid))
        {
            addRef();
            *obj = static_cast<Vst::IHostApplication*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    // Lives on the stack of each test, longer than anything that holds it.
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }

    uint32 references = 1;
};

//==============================================================================
using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();

std::string bundleLibraryPath()
{
    return std::string (VK7R_VST3_BUNDLE) + "/Contents/x86_64-linux/VK7R.so";
}

// The module is opened once for the suite; every test then enters it, takes
// the factory and leaves it again, as a host does for each scan or load.
class FactoryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        library = dlopen (bundleLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    }

    static void TearDownTestSuite()
    {
        // The library stays mapped: JUCE's hosting tests may hold it as well,
        // and unloading a module with live static objects proves nothing here.
        library = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE (library, nullptr) << bundleLibraryPath() << ": " << dlerror();

        moduleEntry = reinterpret_cast<ModuleEntryFunction> (dlsym (library, "ModuleEntry"));
        moduleExit = reinterpret_cast<ModuleExitFunction> (dlsym (library, "ModuleExit"));
        getFactory = reinterpret_cast<GetFactoryProc> (dlsym (library, "GetPluginFactory"));
        ASSERT_NE (moduleEntry, nullptr);
        ASSERT_NE (moduleExit, nullptr);
        ASSERT_NE (getFactory, nullptr);

        ASSERT_TRUE (moduleEntry (library));
        entered = true;

        factory = Ref<IPluginFactory> (getFactory());
        ASSERT_TRUE (factory);
    }

    void TearDown() override
    {
        factory.reset();
        if (entered)
            EXPECT_TRUE (moduleExit());
    }

    // Creates, initialises and connects a component and its controller.
    struct Instance
    {
        Ref<Vst::IComponent> component;
        Ref<Vst::IEditController> controller;
        Ref<Vst::IConnectionPoint> componentPoint, controllerPoint;

        ~Instance()
        {
            if (componentPoint && controllerPoint)
            {
                componentPoint->disconnect (controllerPoint.get());
                controllerPoint->disconnect (componentPoint.get());
            }
            componentPoint.reset();
            controllerPoint.reset();

            if (controller)
                controller->terminate();
            if (component)
                component->terminate();
            controller.reset();
            component.reset();
        }
    };

    void makeInstance (Instance& instance)
    {
        const auto componentId = tuidFromWords (expectedClasses[0].words);
        const auto controllerId = tuidFromWords (expectedClasses[1].words);

        ASSERT_EQ (factory->createInstance (componentId.bytes, Vst::IComponent::iid, instance.component.put()), kResultOk);
        ASSERT_TRUE (instance.component);
        ASSERT_EQ (instance.component->initialize (&host), kResultOk);

        // The component names its controller class.
        TUID named {};
        ASSERT_EQ (instance.component->getControllerClassId (named), kResultOk);
        EXPECT_EQ (hexText (named), expectedClasses[1].hexText);

        ASSERT_EQ (factory->createInstance (controllerId.bytes, Vst::IEditController::iid, instance.controller.put()), kResultOk);
        ASSERT_TRUE (instance.controller);
        ASSERT_EQ (instance.controller->initialize (&host), kResultOk);

        instance.componentPoint = query<Vst::IConnectionPoint> (instance.component.get());
        instance.controllerPoint = query<Vst::IConnectionPoint> (instance.controller.get());
        ASSERT_TRUE (instance.componentPoint);
        ASSERT_TRUE (instance.controllerPoint);
        ASSERT_EQ (instance.componentPoint->connect (instance.controllerPoint.get()), kResultOk);
        ASSERT_EQ (instance.controllerPoint->connect (instance.componentPoint.get()), kResultOk);
    }

    static inline void* library = nullptr;

    ModuleEntryFunction moduleEntry = nullptr;
    ModuleExitFunction moduleExit = nullptr;
    GetFactoryProc getFactory = nullptr;
    bool entered = false;
    Ref<IPluginFactory> factory;
    TestHost host;
};

//==============================================================================
TEST_F (FactoryTest, ExportsTheLinuxEntryPoints)
{
    // Entering twice and leaving once keeps the module usable; both calls succeed.
    EXPECT_TRUE (moduleEntry (library));
    EXPECT_TRUE (moduleExit());

    // A second factory request hands out the same factory object.
    Ref<IPluginFactory> again (getFactory());
    EXPECT_EQ (again.get(), factory.get());
}

TEST_F (FactoryTest, FactoryInfo)
{
    PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, vendorName);
    EXPECT_STREQ (info.url, webAddress);
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);

    // Newer factory revisions are offered too.
    EXPECT_TRUE (query<IPluginFactory2> (factory.get()));
    auto factory3 = query<IPluginFactory3> (factory.get());
    ASSERT_TRUE (factory3);
    EXPECT_EQ (factory3->setHostContext (&host), kResultOk);

    EXPECT_EQ (factory->countClasses(), 2);
    PClassInfo beyond;
    EXPECT_NE (factory->getClassInfo (2, &beyond), kResultOk);
}

TEST_F (FactoryTest, ClassIdsAreTheFourWordForm)
{
    // On Linux the words appear most significant byte first, in order; the
    // hex text of the raw bytes is therefore the words written one after another.
    const auto id = tuidFromWords ({ 0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10 });
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ ((int) (unsigned char) id.bytes[i], i + 1);

    for (const auto& expected : expectedClasses)
    {
        SCOPED_TRACE (expected.role);
        const auto built = tuidFromWords (expected.words);
        EXPECT_EQ (hexText (built.bytes), expected.hexText);
        EXPECT_EQ (registryText (built.bytes), expected.registryText);
    }
}

TEST_F (FactoryTest, EveryClassDescriptionInAllThreeForms)
{
    auto factory2 = query<IPluginFactory2> (factory.get());
    auto factory3 = query<IPluginFactory3> (factory.get());
    ASSERT_TRUE (factory2);
    ASSERT_TRUE (factory3);

    for (int32 index = 0; index < 2; ++index)
    {
        const auto& expected = expectedClasses[index];
        SCOPED_TRACE (expected.role);

        PClassInfo info;
        ASSERT_EQ (factory->getClassInfo (index, &info), kResultOk);
        EXPECT_EQ (hexText (info.cid), expected.hexText);
        EXPECT_EQ (registryText (info.cid), expected.registryText);
        EXPECT_TRUE (FUnknownPrivate::iidEqual (info.cid, tuidFromWords (expected.words).bytes));
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (info.category, expected.category);
        EXPECT_STREQ (info.name, pluginName);

        PClassInfo2 info2;
        ASSERT_EQ (factory2->getClassInfo2 (index, &info2), kResultOk);
        EXPECT_EQ (hexText (info2.cid), expected.hexText);
        EXPECT_EQ (info2.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (info2.category, expected.category);
        EXPECT_STREQ (info2.name, pluginName);
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.subCategories, subCategories);
        EXPECT_STREQ (info2.vendor, vendorName);
        EXPECT_STREQ (info2.version, versionText);
        // The SDK the wrapper was built with: the same bundled headers as these.
        EXPECT_STREQ (info2.sdkVersion, kVstVersionString);
        EXPECT_EQ (std::string (info2.sdkVersion).rfind ("VST 3.", 0), 0u) << info2.sdkVersion;

        PClassInfoW infoW;
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &infoW), kResultOk);
        EXPECT_EQ (hexText (infoW.cid), expected.hexText);
        EXPECT_EQ (infoW.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (infoW.category, expected.category);
        EXPECT_EQ (text16 (infoW.name), wide (pluginName));
        EXPECT_EQ (infoW.classFlags, 0u);
        EXPECT_STREQ (infoW.subCategories, subCategories);
        EXPECT_EQ (text16 (infoW.vendor), wide (vendorName));
        EXPECT_EQ (text16 (infoW.version), wide (versionText));
        EXPECT_EQ (text16 (infoW.sdkVersion), wide (kVstVersionString));
    }
}

TEST_F (FactoryTest, ComponentBusesAndLayouts)
{
    Instance instance;
    ASSERT_NO_FATAL_FAILURE (makeInstance (instance));
    auto& component = *instance.component;

    EXPECT_EQ (component.getBusCount (Vst::kAudio, Vst::kInput), 1);
    EXPECT_EQ (component.getBusCount (Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ (component.getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (component.getBusCount (Vst::kEvent, Vst::kOutput), 0);

    struct BusCase { Vst::BusDirection direction; const char* name; };
    for (const auto& bus : { BusCase { Vst::kInput, "Input" }, BusCase { Vst::kOutput, "Output" } })
    {
        SCOPED_TRACE (bus.name);
        Vst::BusInfo info {};
        ASSERT_EQ (component.getBusInfo (Vst::kAudio, bus.direction, 0, info), kResultOk);
        EXPECT_EQ (info.channelCount, 2);
        EXPECT_EQ (text16 (info.name), wide (bus.name));
        EXPECT_EQ (info.busType, Vst::kMain);
        EXPECT_NE (info.flags & Vst::BusInfo::kDefaultActive, 0u);
    }

    // The bus rule as a host meets it: like-for-like mono or stereo only.
    auto processor = query<Vst::IAudioProcessor> (instance.component.get());
    ASSERT_TRUE (processor);

    struct LayoutCase { const char* name; Vst::SpeakerArrangement in, out; bool accepted; };
    const LayoutCase layouts[] = {
        { "mono to mono", Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono, true },
        { "mono to stereo", Vst::SpeakerArr::kMono, Vst::SpeakerArr::kStereo, false },
        { "stereo to mono", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono, false },
        { "5.1 to 5.1", Vst::SpeakerArr::k51, Vst::SpeakerArr::k51, false },
        { "stereo to stereo", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, true },
    };

    for (const auto& c : layouts)
    {
        SCOPED_TRACE (c.name);
        auto in = c.in, out = c.out;
        const auto result = processor->setBusArrangements (&in, 1, &out, 1);
        EXPECT_EQ (result == kResultTrue, c.accepted) << "result " << result;

        if (c.accepted)
        {
            Vst::SpeakerArrangement now = 0;
            ASSERT_EQ (processor->getBusArrangement (Vst::kInput, 0, now), kResultOk);
            EXPECT_EQ (now, c.in);
            ASSERT_EQ (processor->getBusArrangement (Vst::kOutput, 0, now), kResultOk);
            EXPECT_EQ (now, c.out);
        }
    }
}

TEST_F (FactoryTest, ControllerParametersEndWithTheWrappersBypass)
{
    Instance instance;
    ASSERT_NO_FATAL_FAILURE (makeInstance (instance));
    auto& controller = *instance.controller;

    ASSERT_EQ (controller.getParameterCount(), numProcessorParameters + 1);

    for (int32 index = 0; index < controller.getParameterCount(); ++index)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller.getParameterInfo (index, info), kResultOk);
        SCOPED_TRACE (index);

        // No program-change parameter anywhere, under the wrapper's program id ('prst') or another.
        EXPECT_EQ (info.flags & Vst::ParameterInfo::kIsProgramChange, 0);
        EXPECT_NE (info.id, 0x70727374u);

        const bool isLast = index == numProcessorParameters;
        EXPECT_EQ ((info.flags & Vst::ParameterInfo::kIsBypass) != 0, isLast);
        EXPECT_EQ (info.id == bypassParamId, isLast);

        if (isLast)
        {
            EXPECT_EQ (text16 (info.title), wide ("Bypass"));
            // The short title is the name cut to eight characters.
            EXPECT_EQ (text16 (info.shortTitle), wide ("Bypass"));
            EXPECT_EQ (info.stepCount, 1);
            EXPECT_EQ (info.defaultNormalizedValue, 0.0);
            EXPECT_EQ (info.unitId, Vst::kRootUnitId);
            EXPECT_NE (info.flags & Vst::ParameterInfo::kCanAutomate, 0);
        }
    }
}

TEST_F (FactoryTest, NoProgramList)
{
    Instance instance;
    ASSERT_NO_FATAL_FAILURE (makeInstance (instance));

    // Both the controller and the component answer for units and programs.
    auto fromController = query<Vst::IUnitInfo> (instance.controller.get());
    auto fromComponent = query<Vst::IUnitInfo> (instance.component.get());

    for (auto* units : { fromController.get(), fromComponent.get() })
    {
        ASSERT_NE (units, nullptr);
        EXPECT_EQ (units->getProgramListCount(), 0);
        EXPECT_EQ (units->getUnitCount(), 1);

        Vst::UnitInfo root {};
        ASSERT_EQ (units->getUnitInfo (0, root), kResultTrue);
        EXPECT_EQ (root.id, Vst::kRootUnitId);
        EXPECT_EQ (root.parentUnitId, Vst::kNoParentUnitId);
        EXPECT_EQ (root.programListId, Vst::kNoProgramListId);
    }

    // Nor is there an eleventh parameter to change programs with. (Indices
    // past the end are not asked for: the SDK's parameter container throws.)
    EXPECT_EQ (instance.controller->getParameterCount(), numProcessorParameters + 1);
}

TEST_F (FactoryTest, ControllerReachesTheProcessorThroughThePrivateInterface)
{
    Instance instance;
    ASSERT_NO_FATAL_FAILURE (makeInstance (instance));

    const auto privateId = tuidFromWords (privateProcessorInterface);
    EXPECT_EQ (hexText (privateId.bytes), "0101ABABABCDEF014D616E755A513357");

    void* fromComponent = nullptr;
    ASSERT_EQ (instance.component->queryInterface (privateId.bytes, &fromComponent), kResultOk);
    ASSERT_NE (fromComponent, nullptr);

    void* fromController = nullptr;
    ASSERT_EQ (instance.controller->queryInterface (privateId.bytes, &fromController), kResultOk);
    EXPECT_EQ (fromController, fromComponent);

    static_cast<FUnknown*> (fromComponent)->release();
    if (fromController != nullptr)
        static_cast<FUnknown*> (fromController)->release();

    // An id that differs in one word is not answered.
    auto otherId = tuidFromWords ({ 0x0101ABAB, 0xABCDEF01, 0x4D616E75, 0x5A513358 });
    void* nothing = nullptr;
    EXPECT_NE (instance.component->queryInterface (otherId.bytes, &nothing), kResultOk);
    EXPECT_EQ (nothing, nullptr);
}

TEST_F (FactoryTest, ControllerOffersAnEditorView)
{
    Instance instance;
    ASSERT_NO_FATAL_FAILURE (makeInstance (instance));

    Ref<IPlugView> view (instance.controller->createView (Vst::ViewType::kEditor));
    ASSERT_TRUE (view);
    EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);

    // Only the editor view exists.
    Ref<IPlugView> other (instance.controller->createView ("no such view"));
    EXPECT_FALSE (other);
}
} // namespace
