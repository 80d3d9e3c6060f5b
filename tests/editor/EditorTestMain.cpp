// Entry point of the editor tests: JUCE's GUI machinery without a display,
// and a scratch folder for the window's settings file, so no test ever reads
// or writes the real one.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <unistd.h>

#include "EditorTestSupport.h"
#include "gui/EditorSettings.h"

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
    const juce::ScopedJuceInitialiser_GUI juce;

    editorTestScratchFolder().deleteRecursively();
    EditorSettings::setFolderOverride (editorTestSettingsFolder());

    const auto result = RUN_ALL_TESTS();

    editorTestScratchFolder().deleteRecursively();
    return result;
}
