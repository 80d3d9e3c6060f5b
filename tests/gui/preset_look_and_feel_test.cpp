// The preset bar's style: its colours, the black menu, separators, and where
// an item's tick, icon, text and sub-menu chevron go.

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "gui/styles/PresetLookAndFeel.h"

#include <memory>

namespace
{
    constexpr juce::uint32 lightGrey = 0xffd3d3d3;

    // Columns of an item image (drawn over opaque black) that hold any pixel
    // of the given kind.
    template <typename Pred>
    std::vector<int> columnsWith (const juce::Image& image, juce::Rectangle<int> area, Pred pred)
    {
        std::vector<int> columns;

        for (int x = area.getX(); x < area.getRight(); ++x)
            for (int y = area.getY(); y < area.getBottom(); ++y)
                if (pred (image.getPixelAt (x, y)))
                {
                    columns.push_back (x);
                    break;
                }

        return columns;
    }

    bool lit (juce::Colour c)        { return c.getBrightness() > 0.15f; }
    bool greyish (juce::Colour c)    { return lit (c) && std::abs (c.getRed() - c.getGreen()) < 8; }

    class PresetLookAndFeelTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()    { style = std::make_unique<PresetLookAndFeel>(); }
        static void TearDownTestSuite() { style.reset(); }

        struct Item
        {
            bool separator = false, active = true, highlighted = false, ticked = false, subMenu = false;
            juce::String text = "HHHH", shortcut;
            const juce::Drawable* icon = nullptr;
            const juce::Colour* colour = nullptr;
        };

        // One item drawn at `area` in an opaque black image.
        static juce::Image drawItem (const Item& item, juce::Rectangle<int> area, int imageW, int imageH)
        {
            juce::Image image (juce::Image::ARGB, imageW, imageH, true);
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            style->drawPopupMenuItem (g, area, item.separator, item.active, item.highlighted, item.ticked,
                                      item.subMenu, item.text, item.shortcut, item.icon, item.colour);
            return image;
        }

        static inline std::unique_ptr<PresetLookAndFeel> style;
    };
}

TEST_F (PresetLookAndFeelTest, ColourTable)
{
    struct Case { int id; juce::uint32 argb; };
    for (auto c : { Case { juce::ComboBox::outlineColourId, 0x00000000 },
                    Case { juce::ComboBox::backgroundColourId, 0x00000000 },
                    Case { juce::PopupMenu::backgroundColourId, 0xffffffff },
                    // read while drawing, left at the dark scheme's values
                    Case { juce::PopupMenu::textColourId, 0xffffffff },
                    Case { juce::PopupMenu::highlightedBackgroundColourId, 0xff181f22 },
                    Case { juce::PopupMenu::highlightedTextColourId, 0xffffffff } })
    {
        SCOPED_TRACE (juce::String::toHexString (c.id));
        EXPECT_EQ (style->findColour (c.id).getARGB(), c.argb);
    }

    EXPECT_EQ (style->cornerSize, 0.0f);
}

// Black, although the colour table says white.
TEST_F (PresetLookAndFeelTest, MenuBackgroundIsBlack)
{
    juce::Image image (juce::Image::ARGB, 120, 60, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::red);
        style->drawPopupMenuBackground (g, 120, 60);
    }

    // Black everywhere; the fill's outer edge may keep a trace of what lay below.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            const bool edge = x == 0 || y == 0 || x == 119 || y == 59;
            ASSERT_EQ (p.getAlpha(), 255);
            ASSERT_LE (p.getRed(), edge ? 4 : 0) << x << ", " << y;
            ASSERT_EQ (p.getGreen() + p.getBlue(), 0) << x << ", " << y;
        }
}

// The separator is a one-pixel line 5 px in from either side, roundToInt
// (h / 2 - 0.5) below the item's top (ties to even), in the text colour at
// alpha 26.
TEST_F (PresetLookAndFeelTest, SeparatorLinePlace)
{
    struct Case { int height; int row; };
    for (auto c : { Case { 10, 4 }, Case { 11, 5 }, Case { 12, 6 } })
    {
        SCOPED_TRACE ("height " + juce::String (c.height));
        const int top = 3;
        Item item;
        item.separator = true;
        const auto image = drawItem (item, { 0, top, 100, c.height }, 100, top + c.height + 3);

        const int lineY = top + c.row;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const auto columns = columnsWith (image, { 0, y, 100, 1 }, lit);
            const auto any = columnsWith (image, { 0, y, 100, 1 },
                                          [] (juce::Colour p) { return p.getARGB() != 0xff000000; });
            if (y == lineY)
            {
                ASSERT_FALSE (any.empty());
                EXPECT_GE (any.front(), 5);
                EXPECT_LE (any.back(), 94);
                // white at 26 / 255 over black
                EXPECT_NEAR (image.getPixelAt (50, y).getRed(), 26, 1);
                EXPECT_TRUE (columns.empty());
            }
            else
            {
                EXPECT_TRUE (any.empty()) << "row " << y;
            }
        }
    }

    Item zeroHigh;
    zeroHigh.separator = true;
    const auto image = drawItem (zeroHigh, { 0, 5, 100, 0 }, 100, 10);
    EXPECT_TRUE (columnsWith (image, image.getBounds(), [] (juce::Colour p) { return p.getARGB() != 0xff000000; }).empty());
}

// Text starts 40 px in (60 with an icon: 40 + 20) and ends 20 px before the
// right edge; a sub-menu's chevron strip takes the right edge and the 20 px
// lie left of it.
TEST_F (PresetLookAndFeelTest, TextInsets)
{
    juce::DrawableRectangle icon;
    icon.setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 16.0f, 16.0f)));
    icon.setFill (juce::Colours::red);

    const int w = 260, h = 24;
    const int ascent = (int) style->getPopupMenuFont().getAscent();
    juce::ComboBox box;
    const auto font = style->getComboBoxFont (box);

    // Text a little wider than its room: drawn squeezed to fit, it ends at
    // the room's right edge.
    const auto squeezedToFit = [&] (int room)
    {
        juce::String text ("H");
        while (font.getStringWidthFloat (text) < 1.15f * (float) room)
            text << "H";
        return text;
    };

    struct Case { const char* what; bool ticked; bool withIcon; bool subMenu; int textLeft; int textRightLimit; };
    for (auto c : { Case { "plain", false, false, false, 40, w - 20 },
                    Case { "ticked", true, false, false, 40, w - 20 },
                    Case { "icon", false, true, false, 60, w - 20 },
                    Case { "ticked with icon", true, true, false, 60, w - 20 },
                    Case { "sub-menu", false, false, true, 40, w - 20 - ascent } })
    {
        SCOPED_TRACE (c.what);
        Item item;
        item.ticked = c.ticked;
        item.subMenu = c.subMenu;
        item.icon = c.withIcon ? &icon : nullptr;

        {
            // Short text: where it starts.
            const auto image = drawItem (item, { 0, 0, w, h }, w, h);
            const auto greyColumns = columnsWith (image, { 0, 0, w, h }, greyish);
            const auto redColumns = columnsWith (image, { 0, 0, w, h },
                                                 [] (juce::Colour p) { return p.getRed() > 60 && p.getGreen() < 30; });

            const auto firstText = std::find_if (greyColumns.begin(), greyColumns.end(),
                                                 [&] (int x) { return x >= 40; });
            ASSERT_NE (firstText, greyColumns.end());
            EXPECT_GE (*firstText, c.textLeft);
            EXPECT_LE (*firstText, c.textLeft + 3);

            const bool greyInColumn = ! greyColumns.empty() && greyColumns.front() < 40;
            EXPECT_EQ (greyInColumn, c.ticked && ! c.withIcon) << "a tick only without icon";
            EXPECT_EQ (! redColumns.empty(), c.withIcon);
            if (c.withIcon)
            {
                EXPECT_LT (redColumns.back(), 40);
                // the icon at opacity 0.55 over black
                EXPECT_NEAR (image.getPixelAt (20, h / 2).getRed(), 140, 2);
            }
            for (int x : greyColumns)
                if (x >= 40 && x < c.textLeft)
                    ADD_FAILURE() << "text or tick in column " << x;
        }
        {
            // Where text ends.
            item.text = squeezedToFit (c.textRightLimit - c.textLeft);
            const auto image = drawItem (item, { 0, 0, w, h }, w, h);
            const auto textColumns = columnsWith (image, { c.textLeft, 0, c.textRightLimit - c.textLeft, h }, greyish);
            ASSERT_FALSE (textColumns.empty());
            EXPECT_LT (textColumns.back(), c.textRightLimit);
            EXPECT_GE (textColumns.back(), c.textRightLimit - 6);

            const auto rightOfText = columnsWith (image, { c.textRightLimit, 0, w - c.textRightLimit, h }, lit);
            if (c.subMenu)
            {
                // The chevron, k = 0.35 ascent wide, from the left edge of the
                // strip at the item's right edge; the 20 px lie left of it.
                const int strip = w - ascent;
                ASSERT_FALSE (rightOfText.empty());
                EXPECT_GE (rightOfText.front(), strip - 1);
                EXPECT_LE (rightOfText.back(), strip + (int) std::ceil (0.35f * (float) ascent) + 1);
            }
            else
            {
                EXPECT_TRUE (rightOfText.empty());
            }
        }
    }
}

// Item colours: light grey unless highlighted and enabled; an item's own
// colour is ignored; the highlight fills the whole item area.
TEST_F (PresetLookAndFeelTest, ItemColours)
{
    const int w = 200, h = 24;
    const juce::Colour red (juce::Colours::red);

    struct Case { const char* what; bool active; bool highlighted; const juce::Colour* own; juce::uint32 text; juce::uint32 fill; };
    for (auto c : { Case { "plain", true, false, nullptr, lightGrey, 0xff000000 },
                    Case { "own colour", true, false, &red, lightGrey, 0xff000000 },
                    Case { "disabled", false, false, nullptr, lightGrey, 0xff000000 },
                    Case { "highlighted, disabled", false, true, nullptr, lightGrey, 0xff000000 },
                    Case { "highlighted", true, true, &red, 0xffffffff, 0xff181f22 } })
    {
        SCOPED_TRACE (c.what);
        Item item;
        item.active = c.active;
        item.highlighted = c.highlighted;
        item.colour = c.own;
        item.text = "HHHHHHHH";
        const auto image = drawItem (item, { 0, 0, w, h }, w, h);

        // the whole area, not inset (its outermost pixels are partly covered)
        EXPECT_EQ (image.getPixelAt (1, 1).getARGB(), c.fill);
        EXPECT_EQ (image.getPixelAt (w - 2, h - 2).getARGB(), c.fill);

        // The brightest text pixel (a fully covered part of a stem) is the
        // text colour itself.
        juce::uint32 brightest = 0;
        float best = -1.0f;
        for (int y = 0; y < h; ++y)
            for (int x = 40; x < w - 20; ++x)
                if (auto p = image.getPixelAt (x, y); p.getPerceivedBrightness() > best)
                {
                    best = p.getPerceivedBrightness();
                    brightest = p.getARGB();
                }
        EXPECT_EQ (brightest, c.text);
    }
}

// Shortcut text: right-aligned in the text's rectangle, at three quarters of
// the height.
TEST_F (PresetLookAndFeelTest, ShortcutRightAligned)
{
    const int w = 260, h = 24;
    Item item;
    item.text = "H";
    item.shortcut = "Ctrl+S";
    const auto image = drawItem (item, { 0, 0, w, h }, w, h);
    const auto columns = columnsWith (image, { 0, 0, w, h }, greyish);
    ASSERT_FALSE (columns.empty());
    EXPECT_LT (columns.back(), w - 20);
    EXPECT_GE (columns.back(), w - 20 - 4);
}

// The box's font: the embedded typeface, made once, at height 20.
TEST_F (PresetLookAndFeelTest, ComboBoxFont)
{
    juce::ComboBox box;
    const auto font = style->getComboBoxFont (box);
    EXPECT_FLOAT_EQ (font.getHeight(), 20.0f);
    ASSERT_NE (font.getTypefacePtr(), nullptr);
    EXPECT_EQ (font.getTypefacePtr()->getName(), "B612");
    EXPECT_EQ (font.getTypefacePtr(), style->getComboBoxFont (box).getTypefacePtr());
}

// The box itself: no body and no outline, only its text (in the embedded
// typeface at height 20) and the arrow.
TEST_F (PresetLookAndFeelTest, ComboBoxDrawsOnlyTextAndArrow)
{
    juce::ComboBox box;
    box.setLookAndFeel (style.get());
    box.addItem ("Default", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setBounds (0, 0, 300, 40);

    const auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
    ASSERT_NE (label, nullptr);
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 20.0f);
    ASSERT_NE (label->getFont().getTypefacePtr(), nullptr);
    EXPECT_EQ (label->getFont().getTypefacePtr()->getName(), "B612");

    const auto image = guitest::snapshot (box);
    // corners and the band between text and arrow stay clear
    EXPECT_TRUE (guitest::untouched (image, { 0, 0, 300, 3 }));
    EXPECT_TRUE (guitest::untouched (image, { 0, 37, 300, 3 }));
    EXPECT_TRUE (guitest::untouched (image, { 0, 0, 2, 40 }));
    EXPECT_TRUE (guitest::untouched (image, { 150, 0, 100, 40 }));
    // ... while the text and the arrow are there
    EXPECT_FALSE (guitest::untouched (image, { 0, 0, 150, 40 }));
    EXPECT_FALSE (guitest::untouched (image, { 250, 0, 50, 40 }));

    box.setLookAndFeel (nullptr);
}
