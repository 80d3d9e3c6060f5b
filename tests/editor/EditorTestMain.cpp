// Entry point of the editor tests: JUCE's GUI machinery without a display,
// and a scratch folder for the window's settings file, so no test ever reads
// or writes the real one.
//
// A test that needs real windows runs again in a child process of its own,
// which starts a private Xvfb display before anything else.
//
// Built with JUCE_LOG_ASSERTIONS (the Debug build of scripts/run-tests.sh),
// every JUCE assertion goes through the logger below and fails the test that
// set it off: among them the one for a look-and-feel destroyed while a
// component still uses it.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "EditorTestSupport.h"
#include "XvfbDisplay.h"
#include "gui/EditorSettings.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace
{
std::atomic<int> assertionsOutsideTests { 0 };

// Set in the environment of a child run that starts its own display.
constexpr const char* ownDisplayVariable = "VK7R_EDITOR_TEST_OWN_DISPLAY";

class AssertionsFailTests : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::cerr << message << std::endl;
        if (! message.startsWith ("JUCE Assertion failure"))
            return;

        if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
            ADD_FAILURE() << message;
        else
            ++assertionsOutsideTests;
    }
};
} // namespace

juce::File editorTestScratchFolder()
{
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("vk7r-editor-tests-" + juce::String ((int) getpid()));
    return folder;
}

juce::File editorTestSettingsFolder()
{
    return editorTestScratchFolder().getChildFile ("settings");
}

bool hasOwnDisplay()
{
    return std::getenv (ownDisplayVariable) != nullptr;
}

::testing::AssertionResult currentTestPassesOnItsOwnDisplay()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto name = juce::String (info->test_suite_name()) + "." + info->name();

    juce::ChildProcess child;
    setenv (ownDisplayVariable, "1", 1);
    const auto started = child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                          "--gtest_filter=" + name },
                                      juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    unsetenv (ownDisplayVariable);
    if (! started)
        return ::testing::AssertionFailure() << "could not start the child process";

    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    const auto exitCode = child.getExitCode();

    if (exitCode == 0 && output.contains ("[  PASSED  ] 1 test."))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << name << " on its own display exited with " << (int) exitCode << ":\n" << output;
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Left running until the process ends: the framework keeps its
    // connection to the server open until then (the server dies with it).
    // Held by a static pointer, so the leak checker sees it is still reachable.
    if (hasOwnDisplay())
    {
        static auto* display = new XvfbDisplay();
        if (! display->start())
        {
            std::cerr << "No display of its own: " << display->error() << std::endl;
            return 1;
        }
        // Outside a stand-alone application the framework installs no X error
        // handler of its own, and Xlib's default one ends the process.
        XvfbDisplay::installLenientErrorHandler();
    }

    AssertionsFailTests logger;
    juce::Logger::setCurrentLogger (&logger);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;

        editorTestScratchFolder().deleteRecursively();
        EditorSettings::setFolderOverride (editorTestSettingsFolder());

        result = RUN_ALL_TESTS();

        editorTestScratchFolder().deleteRecursively();
    }

    juce::Logger::setCurrentLogger (nullptr);

    if (assertionsOutsideTests > 0)
    {
        std::cerr << assertionsOutsideTests << " JUCE assertion(s) outside the tests" << std::endl;
        return 1;
    }
    return result;
}
