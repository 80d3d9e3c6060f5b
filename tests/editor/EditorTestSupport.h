#pragma once

#include <juce_core/juce_core.h>

// A folder of this test run's own, removed when the run ends.
juce::File editorTestScratchFolder();

// Where the editor keeps its settings file during the tests.
juce::File editorTestSettingsFolder();
