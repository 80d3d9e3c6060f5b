// The pictures and typeface embedded in the plug-in: every image decodes at
// its size, its frames are all different pictures, the background is opaque,
// and the embedded bytes are the files in resources/.

#include <gtest/gtest.h>

#include "VK7RGuiData.h"
#include "gui/styles/FilmStripStyles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

namespace
{
    // One row of the table: the file's name under resources/images, its embedded bytes and byte
    // count, and the decoded width, total height and number of frames stacked top to bottom.
    struct ShippedImage
    {
        const char* file;
        const char* data;
        int size;
        int width, height, frames;
    };

    // Lets the test runner show a failing case by its file name instead of a raw byte dump.
    void PrintTo (const ShippedImage& i, std::ostream* os) { *os << i.file; }

    // Each height is frame height times frames, so every frame is a whole number of rows; for
    // example, the meter's 1102 rows over 38 frames give 29 rows a frame, and the ring's 8320 over
    // 130 give 64.
    std::vector<ShippedImage> shippedImages()
    {
        using namespace VK7RGuiData;
        return {
            { "Background_999x848.png", Background_999x848_png, Background_999x848_pngSize, 999, 848, 1 },
            { "BigKnob_334x405.png", BigKnob_334x405_png, BigKnob_334x405_pngSize, 334, 48600, 120 },
            { "Fader_359x616.png", Fader_359x616_png, Fader_359x616_pngSize, 359, 73920, 120 },
            { "Ring_64x64.png", Ring_64x64_png, Ring_64x64_pngSize, 64, 8320, 130 },
            { "smallkb2_104x124.png", smallkb2_104x124_png, smallkb2_104x124_pngSize, 104, 14880, 120 },
            { "smallkb1_112x128.png", smallkb1_112x128_png, smallkb1_112x128_pngSize, 112, 15360, 120 },
            { "Save_60x60.png", Save_60x60_png, Save_60x60_pngSize, 60, 120, 2 },
            { "Delete_60x60.png", Delete_60x60_png, Delete_60x60_pngSize, 60, 120, 2 },
            { "LeftPreset_60x60.png", LeftPreset_60x60_png, LeftPreset_60x60_pngSize, 60, 120, 2 },
            { "RightPreset_60x60.png", RightPreset_60x60_png, RightPreset_60x60_pngSize, 60, 120, 2 },
            { "drive_switch_182x166.png", drive_switch_182x166_png, drive_switch_182x166_pngSize, 182, 332, 2 },
            { "AG_Button.png", AG_Button_png, AG_Button_pngSize, 91, 332, 2 },
            { "LevelMeter_128x29.png", LevelMeter_128x29_png, LevelMeter_128x29_pngSize, 128, 1102, 38 },
        };
    }

    juce::File resourceFile (const char* folder, const char* name)
    {
        // Built from the VK7R_SOURCE_DIR macro, so the check reads the files in the source tree,
        // wherever the test binary runs.
        return juce::File (VK7R_SOURCE_DIR).getChildFile ("resources").getChildFile (folder).getChildFile (name);
    }

    // A hash of one frame's pixels, as 32-bit ARGB values.
    juce::int64 frameHash (const juce::Image& image, int top, int height)
    {
        // Covers rows top to top + height - 1 across the full width, so only that frame's pixels
        // are read.
        const juce::Image::BitmapData pixels (image, 0, top, image.getWidth(), height);
        // FNV-1a style constants, mixing one whole 32-bit ARGB value per step rather than one
        // byte; frames with equal hashes are taken to be the same picture.
        std::uint64_t hash = 1469598103934665603ull;

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                hash = (hash ^ pixels.getPixelColour (x, y).getARGB()) * 1099511628211ull;

        // Returned as a signed value to serve as the map key below.
        return (juce::int64) hash;
    }

    class ShippedImageTest : public ::testing::TestWithParam<ShippedImage> {};
}

TEST_P (ShippedImageTest, DecodesAtTableSizeWithDistinctFrames)
{
    const auto& s = GetParam();
    // A null pointer means the resource was not embedded at all; the byte checks below would then
    // read through it.
    ASSERT_NE (s.data, nullptr);

    // The embedded bytes are the file's, so the build picked up the current art.
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (resourceFile ("images", s.file).loadFileAsData (onDisk));
    // Sizes must match before the memcmp, so it never reads past the end of either buffer.
    ASSERT_EQ ((size_t) s.size, onDisk.getSize());
    EXPECT_EQ (std::memcmp (s.data, onDisk.getData(), onDisk.getSize()), 0);

    const auto image = juce::ImageFileFormat::loadFrom (s.data, (size_t) s.size);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), s.width);
    EXPECT_EQ (image.getHeight(), s.height);
    // Without an even split, integer division would give a short frame height and leave the bottom
    // rows unchecked.
    ASSERT_EQ (s.height % s.frames, 0);

    const int frameHeight = s.height / s.frames;
    // Maps each hash to the first frame that produced it; emplace keeps the existing entry on a
    // repeat, so it->second names the earlier frame.
    std::map<juce::int64, int> seen;

    for (int k = 0; k < s.frames; ++k)
    {
        const auto hash = frameHash (image, k * frameHeight, frameHeight);
        const auto [it, isNew] = seen.emplace (hash, k);

        // The ring's frames 0 and 65 are both the unlit centre.
        const bool ringCentre = s.frames == 130 && it->second == 0 && k == 65;
        // The exemption applies only to a 130-frame image and only to frame 65 repeating frame 0;
        // any other repeat is a failure.
        if (! isNew && ! ringCentre)
            ADD_FAILURE() << "frame " << k << " repeats frame " << it->second;
    }
}

// Parameter names may hold only letters, digits and underscores, so "Ring_64x64.png" becomes
// "Ring_64x64_png".
INSTANTIATE_TEST_SUITE_P (Resources, ShippedImageTest, ::testing::ValuesIn (shippedImages()),
                          [] (const auto& info)
                          {
                              return juce::File::createLegalFileName (info.param.file)
                                         .replaceCharacters (".-", "__").toStdString();
                          });

// The background is opaque RGB: nothing of the host's window shows through.
TEST (ShippedImagesTest, BackgroundIsOpaque)
{
    const auto image = juce::ImageFileFormat::loadFrom (VK7RGuiData::Background_999x848_png,
                                                        (size_t) VK7RGuiData::Background_999x848_pngSize);
    ASSERT_TRUE (image.isValid());
    // The decoded image has no alpha channel at all; the loop below also confirms that every pixel
    // reads back with alpha 255.
    EXPECT_FALSE (image.hasAlphaChannel());

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (pixels.getPixelColour (x, y).getAlpha(), 255) << x << ", " << y;
}

// Each style's constructor loads its own strip.
TEST (ShippedImagesTest, StylesLoadTheirStrips)
{
    // Each strip is copied out of a temporary style object that is destroyed at once; since
    // juce::Image is reference-counted, the copy keeps the pixels alive.
    struct Case { const char* style; juce::Image strip; int width, height; };
    const Case cases[] = {
        { "2A", CustomLookAndFeel2A().filmStrip, 334, 48600 },
        { "2B", CustomLookAndFeel2B().filmStrip, 359, 73920 },
        { "2D", CustomLookAndFeel2D().filmStrip, 64, 8320 },
        { "2F", CustomLookAndFeel2F().filmStrip, 104, 14880 },
        { "2G", CustomLookAndFeel2G().filmStrip, 112, 15360 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.style);
        EXPECT_EQ (c.strip.getWidth(), c.width);
        EXPECT_EQ (c.strip.getHeight(), c.height);
    }
}

// Lookup by name, BinaryData-style, and the typeface's bytes.
TEST (ShippedImagesTest, NamedResourcesAndTypeface)
{
    // A fixed count, so adding or removing an embedded resource fails here until the number is
    // updated.
    EXPECT_EQ (VK7RGuiData::namedResourceListSize, 14);

    for (int i = 0; i < VK7RGuiData::namedResourceListSize; ++i)
    {
        // Starting at -1 shows that the lookup really writes the size.
        int size = -1;
        const char* name = VK7RGuiData::namedResourceList[i];
        EXPECT_NE (VK7RGuiData::getNamedResource (name, size), nullptr) << name;
        EXPECT_GT (size, 0) << name;
    }

    int size = -1;
    // An unknown name gives a null pointer and sets the size to 0.
    EXPECT_EQ (VK7RGuiData::getNamedResource ("NoSuchResource_png", size), nullptr);
    EXPECT_EQ (size, 0);
    // Maps the identifier-style resource name back to the file name on disk.
    EXPECT_STREQ (VK7RGuiData::getNamedResourceOriginalFilename ("B612Regular_otf"), "B612-Regular.otf");

    juce::MemoryBlock onDisk;
    ASSERT_TRUE (resourceFile ("fonts", "B612-Regular.otf").loadFileAsData (onDisk));
    ASSERT_EQ ((size_t) VK7RGuiData::B612Regular_otfSize, onDisk.getSize());
    EXPECT_EQ (std::memcmp (VK7RGuiData::B612Regular_otf, onDisk.getData(), onDisk.getSize()), 0);

    // Builds the typeface straight from the embedded bytes; its reported name is what the preset
    // bar's font lookup relies on.
    const auto typeface = juce::Typeface::createSystemTypefaceFor (VK7RGuiData::B612Regular_otf,
                                                                   (size_t) VK7RGuiData::B612Regular_otfSize);
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "B612");
}
