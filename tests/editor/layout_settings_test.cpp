// The window's size arithmetic, the design canvas and where the size is kept.
#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "EditorTestSupport.h"
#include "gui/EditorLayout.h"
#include "gui/EditorSettings.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
TEST (EditorSize, StoredRatiosGiveTheseSizes)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    const struct { const char* what; double ratio; int width, height; } cases[] = {
        { "default", 0.55, 549, 466 },
        { "full size", 1.0, 999, 848 },
        { "549 stored in single precision", (double) (549.0f / 999.0f), 549, 466 },
        { "smallest width stored", (double) (249.0f / 999.0f), 249, 212 },
        { "not a number", nan, 549, 466 },
        { "infinite", inf, 549, 466 },
        { "minus infinite", -inf, 549, 466 },
        { "too large", 5.0, 999, 848 },
        { "just above 1", 1.0000001, 999, 848 },
        { "zero", 0.0, 249, 212 },
        { "negative", -0.3, 249, 212 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto size = EditorLayout::sizeForRatio (c.ratio);
        EXPECT_EQ (size.x, c.width);
        EXPECT_EQ (size.y, c.height);
    }
}

// Truncating 999 x ratio would reopen many windows one unit narrower than
// they were left (549 / 999 in single precision times 999 is 548.99997).
TEST (EditorSize, EveryWidthReopensAtTheSameWidthAndKeepsTheAspectRatio)
{
    for (int width = EditorLayout::minimumWidth; width <= EditorLayout::designWidth; ++width)
    {
        const auto stored = (double) EditorLayout::scaleForWidth (width);
        const auto size = EditorLayout::sizeForRatio (stored);
        ASSERT_EQ (size.x, width);
        ASSERT_GE (size.y, EditorLayout::minimumHeight);
        ASSERT_LE (size.y, EditorLayout::designHeight);
        ASSERT_NEAR (size.y, width * 848.0 / 999.0, 1.0) << width;
    }
}

TEST (EditorSize, SanitisedRatioStaysInRange)
{
    EXPECT_EQ (EditorLayout::sanitiseSizeRatio (std::nan ("")), 0.55);
    EXPECT_EQ (EditorLayout::sanitiseSizeRatio (0.7), 0.7);
    EXPECT_EQ (EditorLayout::sanitiseSizeRatio (2.0), 1.0);
    EXPECT_EQ (EditorLayout::sanitiseSizeRatio (0.1), 249.0 / 999.0);
    EXPECT_EQ (EditorLayout::scaleForWidth (999), 1.0f);
    EXPECT_EQ (EditorLayout::scaleForWidth (549), 549.0f / 999.0f);
}

TEST (EditorSize, OnlyWidthsTheWindowCanTakeAreWithinTheLimits)
{
    for (const int width : { 249, 250, 549, 998, 999 })
        EXPECT_TRUE (EditorLayout::isWidthWithinLimits (width)) << width;
    for (const int width : { -1, 0, 1, 248, 1000, 100000 })
        EXPECT_FALSE (EditorLayout::isWidthWithinLimits (width)) << width;
}

using EditorHostSizes = EditorFixture;

// A host may set the view to any size, bypassing the window's limits: the
// layout then takes the scale of the nearest limit, the one the background
// picture is nearest to (at width 0 every child's transform would be
// singular; just outside the limits the previous scale would leave the
// controls off the stretched picture), and the size does not become the one
// the next window opens at.
TEST_F (EditorHostSizes, ASizeOutsideTheLimitsClampsTheLayoutAndLeavesTheStoredSize)
{
    const struct { int width, height; float scale; } sizes[] = {
        { 0, 0, 249.0f / 999.0f }, { 1, 1, 249.0f / 999.0f }, { 0, 466, 249.0f / 999.0f },
        { 248, 211, 249.0f / 999.0f }, { 1000, 849, 1.0f }, { 100000, 84885, 1.0f },
    };

    for (const auto& size : sizes)
    {
        SCOPED_TRACE (testing::Message() << size.width << " x " << size.height);
        {
            auto& e = openEditor();
            e.setSize (700, 594); // the last real size

            e.setSize (size.width, size.height);
            ASSERT_EQ (e.getWidth(), size.width);
            for (auto* child : designChildren (e))
                EXPECT_EQ (child->getTransform(), juce::AffineTransform::scale (size.scale))
                    << child->getName() << " is scaled by " << child->getTransform().mat00 << " x " << child->getTransform().mat11
                    << ", not " << size.scale;
            closeEditor();
        }
        EXPECT_EQ (storedRatio(), (double) EditorLayout::scaleForWidth (700));

        auto& e = openEditor();
        EXPECT_EQ (e.getWidth(), 700);
        EXPECT_EQ (e.getHeight(), 594);
        closeEditor();
    }
}

TEST (DesignCanvas, RectanglesLieOnTheCanvasAndOverlapWhereTheyShould)
{
    const juce::Rectangle<int> canvas (0, 0, 999, 848);
    for (const auto& r : EditorLayout::designRectangles)
        EXPECT_TRUE (canvas.contains (r.bounds())) << r.child;

    auto find = [] (juce::StringRef name)
    {
        for (const auto& r : EditorLayout::designRectangles)
            if (name == juce::StringRef (r.child))
                return r.bounds();
        ADD_FAILURE() << "no rectangle for " << juce::String (name).toStdString();
        return juce::Rectangle<int>();
    };

    EXPECT_EQ (find ("saveButton").getIntersection (find ("deleteButton")).getWidth(), 4);
    EXPECT_EQ (find ("previousPresetButton").getIntersection (find ("nextPresetButton")).getWidth(), 12);
    EXPECT_EQ (find ("meterLeft").getIntersection (find ("meterRight")).getHeight(), 12);

    // No other pair overlaps.
    int overlapping = 0;
    const auto& all = EditorLayout::designRectangles;
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j)
            if (all[i].bounds().intersects (all[j].bounds()))
                ++overlapping;
    EXPECT_EQ (overlapping, 3);
}

class SettingsLocation : public ::testing::Test
{
protected:
    void TearDown() override
    {
        EditorSettings::setFolderOverride (editorTestSettingsFolder());
        unsetenv ("VK7R_SETTINGS_FOLDER");
    }
};

TEST_F (SettingsLocation, DefaultsAreTheProductsSharedFile)
{
    EditorSettings::setFolderOverride ({});
    unsetenv ("VK7R_SETTINGS_FOLDER");
    const auto options = EditorSettings::storageOptions();
    EXPECT_EQ (options.applicationName, "VK7R");
    EXPECT_EQ (options.filenameSuffix, "settings");
    EXPECT_EQ (options.folderName, "");
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_TRUE (options.commonToAllUsers);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.doNotSave);
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.processLock, nullptr);
    EXPECT_EQ (options.getDefaultFile().getFileName(), "VK7R.settings");
}

TEST_F (SettingsLocation, AnOverrideHoldsBothTheSharedAndTheUsersFile)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vk7r-settings-override");
    EditorSettings::setFolderOverride (folder);

    auto options = EditorSettings::storageOptions();
    EXPECT_EQ (options.getDefaultFile(), folder.getChildFile ("VK7R.settings"));
    options.commonToAllUsers = false;
    EXPECT_EQ (options.getDefaultFile(), folder.getChildFile ("VK7R.settings"));

    // The environment names a folder for processes that cannot call in.
    EditorSettings::setFolderOverride ({});
    const auto fromEnvironment = folder.getChildFile ("env");
    setenv ("VK7R_SETTINGS_FOLDER", fromEnvironment.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (EditorSettings::storageOptions().getDefaultFile(), fromEnvironment.getChildFile ("VK7R.settings"));

    // A relative path there is ignored rather than resolved against some
    // working folder.
    setenv ("VK7R_SETTINGS_FOLDER", "relative/folder", 1);
    EXPECT_EQ (EditorSettings::storageOptions().folderName, "");
}
} // namespace
