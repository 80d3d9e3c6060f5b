#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// A folder of this test run's own, removed when the run ends.
juce::File editorTestScratchFolder();

// Where the editor keeps its settings file during the tests.
juce::File editorTestSettingsFolder();

// The in-process tests draw headless. A test that needs real windows (a
// pop-up list is a window of its own) runs again in a child process that
// starts a private X server before the framework connects to one:
//
//     if (! hasOwnDisplay())
//     {
//         EXPECT_TRUE (currentTestPassesOnItsOwnDisplay());
//         return;
//     }
//
// True in such a child process.
bool hasOwnDisplay();

// Runs the current test in a child process with a display of its own; fails
// with the child's output when the test failed there or did not run.
::testing::AssertionResult currentTestPassesOnItsOwnDisplay();
