// Entry point of the editor tests: JUCE's GUI machinery without a display,
// and a scratch folder for the window's settings file, so no test ever reads
// or writes the real one.
//
// Built with JUCE_LOG_ASSERTIONS (the Debug build of scripts/run-tests.sh),
// every JUCE assertion goes through the logger below and fails the test that
// set it off: among them the one for a look-and-feel destroyed while a
// component still uses it.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "EditorTestSupport.h"
#include "gui/EditorSettings.h"

#include <atomic>
#include <iostream>
#include <unistd.h>

namespace
{
std::atomic<int> assertionsOutsideTests { 0 };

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

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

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
