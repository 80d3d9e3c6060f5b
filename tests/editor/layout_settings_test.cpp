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
// layout then takes the scale of the nearest limit (at width 0 every child's
// transform would be singular), and the size does not become the one the
// next window opens at.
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

// The one scale of the picture and the children: at a size the window can
// take, the width's (even where the rounded height gives a hair less); at a
// size a host forces, the largest that fits both ways, held to the limits.
TEST (EditorSize, EverySizeHasOneScaleThatFitsTheWindow)
{
    const struct { const char* what; int width, height; double scale; bool windowCanTake; } cases[] = {
        { "default (466 / 848 < 549 / 999)", 549, 466, 549.0 / 999.0, true },
        { "height rounded up by the VST3 size check", 549, 467, 549.0 / 999.0, true },
        { "height rounded down", 400, 339, 400.0 / 999.0, true },
        { "smallest", 250, 212, 250.0 / 999.0, true },
        { "full", 999, 848, 1.0, true },
        { "a unit short of the proportions", 549, 465, 465.0 / 848.0, false },
        { "wide and tall beyond the limits", 1400, 1188, 1.0, false },
        { "tall", 600, 1100, 600.0 / 999.0, false },
        { "wide", 2000, 300, 300.0 / 848.0, false },
        { "wide within the width limits", 700, 300, 300.0 / 848.0, false },
        { "below the smallest", 100, 80, 249.0 / 999.0, false },
        { "in proportion above the limits", 1998, 1696, 1.0, false },
        { "in proportion below the limits", 124, 105, 249.0 / 999.0, false },
        { "empty", 0, 0, 249.0 / 999.0, false },
        { "no height", 700, 0, 249.0 / 999.0, false },
        { "negative", -5, -5, 249.0 / 999.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.what << ": " << c.width << " x " << c.height);
        EXPECT_FLOAT_EQ (EditorLayout::scaleForSize (c.width, c.height), (float) c.scale);
        EXPECT_EQ (EditorLayout::isSizeTheWindowCanTake (c.width, c.height), c.windowCanTake);
        if (c.windowCanTake) // exactly what the window has always drawn at
            EXPECT_EQ (EditorLayout::scaleForSize (c.width, c.height), EditorLayout::scaleForWidth (c.width));
    }

    // Every width within the limits keeps its scale with the height rounded
    // any way (the window's constrainer, the VST3 size check, a host).
    for (int width = EditorLayout::minimumWidth; width <= EditorLayout::designWidth; ++width)
    {
        const auto exact = width * 848.0 / 999.0;
        for (const auto height : { std::lround (exact), (long) std::floor (exact), (long) std::ceil (exact) })
            ASSERT_EQ (EditorLayout::scaleForSize (width, (int) height), EditorLayout::scaleForWidth (width)) << width << " x " << height;
    }
}

// Renders the window at sizes a host forces and at sizes the window takes,
// and checks where the picture lands: the children at one scale with it, the
// rest of the window one colour, that of the panel's edge.
TEST_F (EditorHostSizes, AForcedSizeShowsThePictureAndEveryChildAtOneScale)
{
    const struct { int width, height; double scale; bool stored; } sizes[] = {
        { 1400, 1188, 1.0, false },
        { 999, 1100, 1.0, false },
        { 1300, 848, 1.0, false },
        { 600, 1100, 600.0 / 999.0, false },
        { 700, 300, 300.0 / 848.0, false },
        { 2000, 300, 300.0 / 848.0, false },
        { 100, 80, 249.0 / 999.0, false },
        { 1998, 1696, 1.0, false },
        { 124, 105, 249.0 / 999.0, false },
        { 0, 0, 249.0 / 999.0, false },
        { 549, 466, 549.0 / 999.0, true },
        { 549, 467, 549.0 / 999.0, true },
        { 400, 339, 400.0 / 999.0, true },
        { 250, 212, 250.0 / 999.0, true },
    };

    // Points of the canvas where no child lies, on both sides of edges of the
    // panel's printing (the top band, the fader and filter sections): a
    // picture at another scale than the children, or stretched, shows the
    // wrong side somewhere.
    const juce::Point<int> probes[] = {
        { 960, 112 }, { 960, 136 }, { 386, 600 }, { 398, 600 }, { 690, 340 }, { 690, 362 },
        { 698, 150 }, { 712, 150 }, { 200, 828 }, { 200, 846 }, { 994, 60 },
    };

    constexpr int corner = 18; // the corner resizer, drawn above everything

    juce::Image full; // the window at 999 x 848
    juce::Colour edge;
    const juce::Point<int> lastRealSize (800, 679);

    for (const auto& size : sizes)
    {
        SCOPED_TRACE (testing::Message() << size.width << " x " << size.height);
        {
            auto& e = openEditor();
            const auto background = e.backgroundImage;
            if (! full.isValid())
            {
                e.setSize (999, 848);
                full = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
            }
            e.setSize (lastRealSize.x, lastRealSize.y);
            e.setSize (size.width, size.height);
            ASSERT_EQ (e.getWidth(), size.width);
            ASSERT_EQ (e.getHeight(), size.height);

            const auto scale = (float) size.scale;
            const auto& children = designChildren (e);
            for (size_t i = 0; i < children.size(); ++i)
            {
                const auto transform = children[i]->getTransform();
                EXPECT_EQ (children[i]->getBounds(), EditorLayout::designRectangles[i].bounds()) << children[i]->getName();
                EXPECT_FLOAT_EQ (transform.mat00, scale) << children[i]->getName();
                EXPECT_EQ (transform, juce::AffineTransform::scale (transform.mat00)) << children[i]->getName();
            }

            if (size.width > 0 && size.height > 0)
            {
                const auto snapshot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
                ASSERT_EQ (snapshot.getWidth(), size.width);

                for (const auto design : probes)
                {
                    const auto p = (design.toFloat() * scale).toInt();
                    if (! snapshot.getBounds().contains (p))
                        continue;
                    const auto want = background.getPixelAt (design.x, design.y);
                    EXPECT_NEAR (snapshot.getPixelAt (p.x, p.y).getBrightness(), want.getBrightness(), 0.25f)
                        << "design point " << design.toString() << " at " << p.toString();
                }

                // Beside and below the picture: one colour, everywhere.
                const auto pictureRight = (int) std::ceil (999.0 * scale);
                const auto pictureBottom = (int) std::ceil (848.0 * scale);
                int outside = 0, off = 0;
                for (int y = 0; y < size.height; ++y)
                {
                    for (int x = y < pictureBottom ? pictureRight : 0; x < size.width; ++x)
                    {
                        if (x >= size.width - corner && y >= size.height - corner)
                            continue;
                        const auto got = snapshot.getPixelAt (x, y);
                        if (! edge.isOpaque())
                            edge = got;
                        ++outside;
                        off += got != edge ? 1 : 0;
                    }
                }
                EXPECT_EQ (off, 0) << "of " << outside << " pixels beside the picture";

                // At full scale the picture is the 999 x 848 window's, pixel for pixel.
                if (size.scale >= 1.0)
                {
                    int differing = 0;
                    for (int y = 0; y < 848; ++y)
                        for (int x = 0; x < 999; ++x)
                            if ((x < 999 - corner || y < 848 - corner) && (x < size.width - corner || y < size.height - corner))
                                differing += snapshot.getPixelAt (x, y) != full.getPixelAt (x, y) ? 1 : 0;
                    EXPECT_EQ (differing, 0);
                }
            }
            closeEditor();
        }

        // Only a size the window can take is the one the next window opens at.
        const auto stored = size.stored ? EditorLayout::scaleForWidth (size.width) : EditorLayout::scaleForWidth (lastRealSize.x);
        EXPECT_DOUBLE_EQ (storedRatio(), (double) stored);
        auto& e = openEditor();
        EXPECT_EQ (juce::Point<int> (e.getWidth(), e.getHeight()), EditorLayout::sizeForRatio (stored));
        closeEditor();
    }

    // The colour beside the picture is the panel's along its right and
    // bottom edges, within a few steps.
    ASSERT_TRUE (edge.isOpaque());
    const auto background = openEditor().backgroundImage;
    for (const auto design : { juce::Point<int> (998, 600), juce::Point<int> (500, 847), juce::Point<int> (998, 300) })
    {
        const auto panel = background.getPixelAt (design.x, design.y);
        EXPECT_NEAR (edge.getRed(), panel.getRed(), 6) << design.toString();
        EXPECT_NEAR (edge.getGreen(), panel.getGreen(), 6) << design.toString();
        EXPECT_NEAR (edge.getBlue(), panel.getBlue(), 6) << design.toString();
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
