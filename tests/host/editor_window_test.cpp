// The plug-in's window as a host shows it: the built VST3 bundle's editor
// opened in a real top-level window on a private Xvfb display, sized by the
// host, closed and opened again, also while audio runs on another thread.
//
// CTest runs these in a process of their own (vk7r_host_editor_tests): once
// a plug-in window has been embedded through JUCE's hosting, a later host
// that enters and leaves the module by hand (the factory tests) leaves the
// plug-in unable to create another instance in that process.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "XvfbDisplay.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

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
