// The plug-in's window as a host shows it: the built VST3 bundle's editor
// opened in a real top-level window on a private Xvfb display, sized by the
// host, closed and opened again, also while audio runs on another thread; and
// its VST3 view forced to sizes it never asked for, with the window's pixels
// read back from the screen.
//
// CTest runs these in a process of their own (vk7r_host_editor_tests): once
// a plug-in window has been embedded through JUCE's hosting, a later host
// that enters and leaves the module by hand (the factory tests) leaves the
// plug-in unable to create another instance in that process.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "XvfbDisplay.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace
{
XvfbDisplay* xvfb = nullptr;
bool displayReady = false;

juce::File settingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("vk7r-host-settings-" + juce::String ((int) getpid()));
}

// Starts the display before the first window, so every window and every
// plug-in loaded from then on uses it, and points the plug-in's settings file
// into a scratch folder. The server outlives the tests: JUCE (the host's copy
// and the plug-in's) closes its X connections only when the process shuts
// down, and the server dies with the process.
void startDisplayOnce()
{
    if (xvfb != nullptr)
        return;

    setenv ("VK7R_SETTINGS_FOLDER", settingsFolder().getFullPathName().toRawUTF8(), 1);
    xvfb = new XvfbDisplay();
    displayReady = xvfb->start();
    if (displayReady)
        XvfbDisplay::installLenientErrorHandler();
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Runs every message queued so far: a marker posted now runs after them.
void drainMessages()
{
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    for (int i = 0; i < 500 && ! *done; ++i)
        pump (10);
}

class EditorWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { startDisplayOnce(); }
    static void TearDownTestSuite() { settingsFolder().deleteRecursively(); }

    void SetUp() override
    {
        ASSERT_TRUE (displayReady) << xvfb->error();
        settingsFolder().deleteRecursively();
        loadPlugin();
    }

    void loadPlugin()
    {
        const juce::File bundle (VK7R_VST3_BUNDLE);
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        ASSERT_EQ (found.size(), 1);

        juce::String error;
        plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    void TearDown() override
    {
        close();
        plugin.reset();
        pump (50);
        XvfbDisplay::installLenientErrorHandler();
    }

    // Opens the plug-in's editor in a top-level window, as a host does.
    void open()
    {
        ASSERT_EQ (editor, nullptr);
        ASSERT_TRUE (plugin->hasEditor());
        editor.reset (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        window = std::make_unique<juce::DocumentWindow> ("VK7R", juce::Colours::black, 0, true);
        window->setContentNonOwned (editor.get(), true);
        window->setVisible (true);
        pump (200);
        XvfbDisplay::installLenientErrorHandler();
    }

    // JUCE's hosting side answers some X events of the embedded plug-in
    // window with an asynchronous callback on its embedding component, which
    // must still exist when that runs: let pending events settle first.
    void close()
    {
        if (window != nullptr)
        {
            pump (100);
            window->setVisible (false);
            pump (100);
            drainMessages();
        }
        window.reset();
        editor.reset();
        pump (50);
    }

    juce::Point<int> editorSize() const { return { editor->getWidth(), editor->getHeight() }; }

    // Asks for a size the way a host's window frame does.
    juce::Point<int> hostResize (int width, int height)
    {
        editor->setSize (width, height);
        pump (100);
        return editorSize();
    }

    juce::File settingsFile() const { return settingsFolder().getChildFile ("VK7R.settings"); }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};

::testing::AssertionResult keepsAspectRatio (juce::Point<int> size)
{
    if (std::abs (size.x * 848.0 / 999.0 - size.y) <= 1.0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << size.x << " x " << size.y << " is not 999:848";
}

TEST_F (EditorWindow, OpensAtTheDefaultSizeAndTheHostResizesItWithinItsLimits)
{
    open();
    EXPECT_EQ (editorSize(), juce::Point<int> (549, 466));
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getContentComponent(), editor.get());

    EXPECT_EQ (hostResize (999, 848), juce::Point<int> (999, 848));

    // Requests beyond the limits, or off the aspect ratio, come back inside.
    const struct { int width, height; } requests[] = { { 2000, 1700 }, { 5000, 300 }, { 100, 80 }, { 20, 2000 }, { 700, 700 }, { 400, 340 } };
    for (const auto& r : requests)
    {
        SCOPED_TRACE (testing::Message() << "asked for " << r.width << " x " << r.height);
        const auto size = hostResize (r.width, r.height);
        EXPECT_GE (size.x, 249);
        EXPECT_LE (size.x, 999);
        EXPECT_GE (size.y, 212);
        EXPECT_LE (size.y, 848);
        EXPECT_TRUE (keepsAspectRatio (size));
    }

    EXPECT_EQ (hostResize (2000, 1700), juce::Point<int> (999, 848));

    // The smallest size a host gets: at 999:848 the height of 212 needs a
    // width of 249.75, so the width is 250 (a width of 249 would need a
    // height of 211).
    for (const auto& r : { juce::Point<int> (100, 80), juce::Point<int> (249, 212), juce::Point<int> (0, 0) })
        EXPECT_EQ (hostResize (r.x, r.y), juce::Point<int> (250, 212)) << "asked for " << r.toString();
    close();
}

TEST_F (EditorWindow, ReopensAtTheSizeItWasLeftAt)
{
    open();
    EXPECT_EQ (editorSize(), juce::Point<int> (549, 466));
    EXPECT_EQ (hostResize (999, 848), juce::Point<int> (999, 848));
    close();

    // Closing writes the ratio into the settings file at once.
    ASSERT_TRUE (settingsFile().existsAsFile());
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("sizeRatio"));

    open();
    EXPECT_EQ (editorSize(), juce::Point<int> (999, 848));
    const auto left = hostResize (800, 679);
    EXPECT_TRUE (keepsAspectRatio (left));
    close();

    open();
    EXPECT_EQ (editorSize(), left);
    close();

    // Another instance of the plug-in shares the setting.
    auto first = std::move (plugin);
    loadPlugin();
    open();
    EXPECT_EQ (editorSize(), left);
    close();
    first.reset();
}

//==============================================================================
// The plug-in's editor view as a host that sizes plug-in windows itself holds
// it: a controller of the plug-in's own factory, connected to the loaded
// instance's component, creates the view; it is attached to a bare window of
// this process, and onSize is called with any size, without asking
// checkSizeConstraint first. The frame gives the plug-in the host's run loop,
// as every Linux host does, so its window events and repaints run while the
// test pumps messages.
class ForcedSizeView : private Steinberg::IPlugFrame,
                       private Steinberg::Linux::IRunLoop
{
public:
    explicit ForcedSizeView (juce::AudioPluginInstance& plugin)
    {
        using namespace Steinberg;

        struct ComponentOf : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { found = client.getIComponentPtr(); }
            Vst::IComponent* found = nullptr;
        } visitor;
        plugin.getExtensions (visitor);
        component = visitor.found;
        if (component == nullptr)
            { failure = "the instance gives no component"; return; }

        // The module is loaded already; this takes one more reference to it.
        const auto libraryPath = juce::File (VK7R_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/VK7R.so");
        library = dlopen (libraryPath.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
        auto getFactory = library != nullptr ? reinterpret_cast<GetFactoryProc> (dlsym (library, "GetPluginFactory")) : nullptr;
        if (getFactory == nullptr || (factory = getFactory()) == nullptr)
            { failure = "no factory in the loaded module"; return; }

        TUID controllerId {};
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &controller) != kResultOk
            || controller == nullptr || controller->initialize (nullptr) != kResultOk)
            { failure = "no edit controller"; return; }

        if (component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint) != kResultOk
            || controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint) != kResultOk
            || controllerPoint->connect (componentPoint) != kResultOk)
            { failure = "the controller does not connect to the component"; return; }
        connected = true;

        view = controller->createView (Vst::ViewType::kEditor);
        if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
            { failure = "no X11 editor view"; return; }

        window.setOpaque (true);
        window.setBounds (0, 0, 549, 466);
        window.addToDesktop (0);
        window.setVisible (true);
        pump (100);
        XvfbDisplay::installLenientErrorHandler();

        view->setFrame (this);
        if (view->attached (window.getWindowHandle(), kPlatformTypeX11EmbedWindowID) != kResultOk)
            { failure = "the view does not attach"; return; }
        attached = true;
        pump (300);
        XvfbDisplay::installLenientErrorHandler();
    }

    ~ForcedSizeView()
    {
        if (view != nullptr)
        {
            if (attached)
                view->removed();
            view->setFrame (nullptr);
            view->release();
        }
        pump (100);
        if (connected)
            controllerPoint->disconnect (componentPoint);
        if (controllerPoint != nullptr)
            controllerPoint->release();
        if (componentPoint != nullptr)
            componentPoint->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (factory != nullptr)
            factory->release();
        if (library != nullptr)
            dlclose (library);

        for (const auto& entry : handlersOfDescriptor)
            juce::LinuxEventLoop::unregisterFdCallback (entry.first);
        timers.clear();
        window.removeFromDesktop();
    }

    const juce::String& error() const { return failure; }

    // Sets the window and then the view to this size, as such a host does,
    // and waits until the window shows what the plug-in drew at that size.
    std::vector<std::uint32_t> forceSize (int width, int height)
    {
        window.setSize (width, height);
        Steinberg::ViewRect rect (0, 0, width, height);
        if (view->onSize (&rect) != Steinberg::kResultTrue)
            return {};

        std::vector<std::uint32_t> shown;
        for (int tries = 0; tries < 20; ++tries)
        {
            pump (100);
            auto now = XvfbDisplay::screenPixels ((unsigned long) (juce::pointer_sized_int) window.getWindowHandle(), width, height);
            if (! now.empty() && now == shown)
                break;
            shown = std::move (now);
        }
        return shown;
    }

private:
    // IPlugFrame: the plug-in asks for its own size (when attached).
    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* resized, Steinberg::ViewRect* newSize) override
    {
        if (resized == nullptr || newSize == nullptr)
            return Steinberg::kInvalidArgument;
        window.setSize (newSize->getWidth(), newSize->getHeight());
        return resized->onSize (newSize);
    }

    // IRunLoop: the plug-in's descriptors and timers join this process's loop.
    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor descriptor) override
    {
        if (handler == nullptr)
            return Steinberg::kInvalidArgument;

        auto& handlers = handlersOfDescriptor[descriptor];
        if (handlers.empty())
            juce::LinuxEventLoop::registerFdCallback (descriptor, [this] (int ready)
            {
                const auto current = handlersOfDescriptor[ready];
                for (auto* h : current)
                    h->onFDIsSet (ready);
            });
        handlers.push_back (handler);
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override
    {
        for (auto entry = handlersOfDescriptor.begin(); entry != handlersOfDescriptor.end();)
        {
            auto& handlers = entry->second;
            handlers.erase (std::remove (handlers.begin(), handlers.end(), handler), handlers.end());
            if (handlers.empty())
            {
                juce::LinuxEventLoop::unregisterFdCallback (entry->first);
                entry = handlersOfDescriptor.erase (entry);
            }
            else
            {
                ++entry;
            }
        }
        return Steinberg::kResultTrue;
    }

    struct TimerCaller : juce::Timer
    {
        TimerCaller (Steinberg::Linux::ITimerHandler* h, int milliseconds) : handler (h) { startTimer (milliseconds); }
        ~TimerCaller() override { stopTimer(); }
        void timerCallback() override { handler->onTimer(); }
        Steinberg::Linux::ITimerHandler* handler;
    };

    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                 Steinberg::Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr || milliseconds == 0)
            return Steinberg::kInvalidArgument;
        timers.emplace_back (handler, (int) milliseconds);
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override
    {
        timers.remove_if ([handler] (const TimerCaller& t) { return t.handler == handler; });
        return Steinberg::kResultTrue;
    }

    // Lives on the test's stack, longer than the view that holds it.
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *object = static_cast<IPlugFrame*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
            *object = static_cast<Linux::IRunLoop*> (this);
        else
        {
            *object = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1000; }
    Steinberg::uint32 PLUGIN_API release() override { return 1000; }

    juce::String failure;
    juce::Component window;
    Steinberg::Vst::IComponent* component = nullptr; // the instance's own
    void* library = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    Steinberg::IPlugView* view = nullptr;
    bool connected = false, attached = false;
    std::map<int, std::vector<Steinberg::Linux::IEventHandler*>> handlersOfDescriptor;
    std::list<TimerCaller> timers;
};

// Forced sizes whose scale is 1 show the full-size window's pixels in the
// top left corner; at every forced size the rest of the window is one light
// colour and the panel's printing lies where the children's scale puts it.
TEST_F (EditorWindow, AHostThatForcesTheViewsSizeGetsEverythingAtOneScale)
{
    std::vector<std::uint32_t> full;
    {
        ForcedSizeView view (*plugin);
        ASSERT_TRUE (view.error().isEmpty()) << view.error();

        full = view.forceSize (999, 848);
        ASSERT_EQ (full.size(), 999u * 848u);

        constexpr int corner = 18; // the corner resizer, drawn above everything
        auto brightness = [] (std::uint32_t p) { return juce::Colour ((juce::uint32) (0xff000000 | p)).getBrightness(); };

        // The screen is 1280 x 1024: every size fits on it.
        const struct { int width, height; double scale; } sizes[] = {
            { 1200, 1000, 1.0 }, { 999, 1000, 1.0 }, { 1200, 848, 1.0 },
            { 600, 1000, 600.0 / 999.0 }, { 1200, 300, 300.0 / 848.0 }, { 100, 80, 249.0 / 999.0 },
        };

        // Points of the canvas on either side of edges of the printing (the
        // top band, the fader and filter sections), dark or light.
        const struct { juce::Point<int> design; bool dark; } probes[] = {
            { { 960, 112 }, true }, { { 960, 136 }, false }, { { 386, 600 }, true }, { { 398, 600 }, false },
            { { 690, 340 }, true }, { { 690, 362 }, false }, { { 698, 150 }, true }, { { 712, 150 }, false },
            { { 200, 828 }, true }, { { 200, 846 }, false }, { { 994, 60 }, true },
        };

        std::uint32_t edge = 0xffffffff;
        for (const auto& size : sizes)
        {
            SCOPED_TRACE (testing::Message() << "forced to " << size.width << " x " << size.height);
            const auto shown = view.forceSize (size.width, size.height);
            ASSERT_EQ (shown.size(), (size_t) (size.width * size.height));
            auto at = [&] (int x, int y) { return shown[(size_t) (y * size.width + x)]; };

            for (const auto& probe : probes)
            {
                const auto p = (probe.design.toFloat() * (float) size.scale).toInt();
                if (p.x < size.width && p.y < size.height)
                {
                    EXPECT_EQ (brightness (at (p.x, p.y)) < 0.4f, probe.dark) << "design point " << probe.design.toString();
                }
            }

            const auto pictureRight = (int) std::ceil (999.0 * size.scale);
            const auto pictureBottom = (int) std::ceil (848.0 * size.scale);
            int off = 0;
            for (int y = 0; y < size.height; ++y)
            {
                for (int x = y < pictureBottom ? pictureRight : 0; x < size.width; ++x)
                {
                    if (x >= size.width - corner && y >= size.height - corner)
                        continue;
                    if (edge == 0xffffffff)
                        edge = at (x, y);
                    off += at (x, y) != edge ? 1 : 0;
                }
            }
            EXPECT_EQ (off, 0) << "pixels beside the picture differ from the edge colour";

            if (size.scale >= 1.0)
            {
                int differing = 0;
                for (int y = 0; y < 848; ++y)
                    for (int x = 0; x < 999; ++x)
                        if ((x < 999 - corner || y < 848 - corner) && (x < size.width - corner || y < size.height - corner))
                            differing += at (x, y) != full[(size_t) (y * 999 + x)] ? 1 : 0;
                EXPECT_EQ (differing, 0) << "pixels of the picture differ from the full-size window's";
            }
        }
        EXPECT_GT (brightness (edge), 0.6f);
    }

    // The forced sizes are not stored: the next window opens at the last
    // size the window could take.
    pump (100);
    open();
    EXPECT_EQ (editorSize(), juce::Point<int> (999, 848));
    close();
}

TEST_F (EditorWindow, OpensAndClosesWhileAudioIsProcessed)
{
    constexpr int blockSize = 256;
    plugin->setRateAndBufferSizeDetails (48000.0, blockSize);
    plugin->prepareToPlay (48000.0, blockSize);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);
        while (running)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
            plugin->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        allFinite = false;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    // Each window opens at the size the one before was left at.
    auto left = juce::Point<int> (549, 466);
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        open();
        const auto opened = editorSize();
        EXPECT_EQ (opened, left);
        pump (150); // meters repaint from the audio thread's levels meanwhile
        left = hostResize (round % 2 == 0 ? 999 : 400, round % 2 == 0 ? 848 : 340);
        EXPECT_NE (left, opened); // so that the next round tells the two apart
        close();
    }

    running = false;
    audio.join();
    plugin->releaseResources();

    EXPECT_GT (blocks.load(), 20);
    EXPECT_TRUE (allFinite.load());
}
} // namespace
