// The five filmstrip styles: which frame a value picks, where the frame lands
// (own size or stretched), and what happens without a strip. The strips here
// are colour-coded fixtures, not the shipped pictures.

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "gui/styles/FilmStripStyles.h"

#include <memory>

namespace
{
    enum class Style { A, B, D, F, G };

    const char* nameOf (Style s)
    {
        switch (s)
        {
            case Style::A: return "2A";
            case Style::B: return "2B";
            case Style::D: return "2D";
            case Style::F: return "2F";
            case Style::G: return "2G";
        }
        return "?";
    }

    // One object of each style, built once: their constructors decode the
    // shipped strips, which the tests then swap for fixtures.
    struct Styles
    {
        CustomLookAndFeel2A a;
        CustomLookAndFeel2B b;
        CustomLookAndFeel2D d;
        CustomLookAndFeel2F f;
        CustomLookAndFeel2G g;

        juce::LookAndFeel_V4& get (Style s)
        {
            switch (s)
            {
                case Style::A: return a;
                case Style::B: return b;
                case Style::D: return d;
                case Style::F: return f;
                case Style::G: return g;
            }
            return a;
        }

        juce::Image& strip (Style s)
        {
            switch (s)
            {
                case Style::A: return a.filmStrip;
                case Style::B: return b.filmStrip;
                case Style::D: return d.filmStrip;
                case Style::F: return f.filmStrip;
                case Style::G: return g.filmStrip;
            }
            return a.filmStrip;
        }
    };

    // Small coded strips: 120 frames of 12 x 10, 130 frames of 8 x 8.
    constexpr int linearW = 12, linearH = 10, ringSide = 8;

    juce::Image codedStripFor (Style s)
    {
        return s == Style::D ? guitest::makeCodedStrip (ringSide, ringSide, 130)
                             : guitest::makeCodedStrip (linearW, linearH, 120);
    }

    class FilmStripStyleTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()    { styles = std::make_unique<Styles>(); }
        static void TearDownTestSuite() { styles.reset(); }

        // A rotary slider as the editor makes them: no text box, so the style
        // gets the slider's whole bounds.
        static std::unique_ptr<juce::Slider> makeSlider (Style s, double lo, double hi, double value,
                                                         int width, int height, double skew = 1.0)
        {
            auto slider = std::make_unique<juce::Slider> (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
            slider->setRange (lo, hi);
            slider->setSkewFactor (skew);
            slider->setValue (value, juce::dontSendNotification);
            slider->setLookAndFeel (&styles->get (s));
            slider->setBounds (0, 0, width, height);
            return slider;
        }

        static inline std::unique_ptr<Styles> styles;
    };

    struct FrameCase
    {
        Style style;
        double lo, hi, skew, value;
        int frame;
    };

    void PrintTo (const FrameCase& c, std::ostream* os)
    {
        *os << nameOf (c.style) << " range " << c.lo << ".." << c.hi << " at " << c.value << " -> frame " << c.frame;
    }

    class FrameChoiceTest : public FilmStripStyleTest, public ::testing::WithParamInterface<FrameCase> {};
}

TEST_P (FrameChoiceTest, ValuePicksFrame)
{
    const auto& c = GetParam();
    styles->strip (c.style) = codedStripFor (c.style);

    const int w = c.style == Style::D ? 55 : linearW;
    const int h = c.style == Style::D ? 55 : linearH;
    auto slider = makeSlider (c.style, c.lo, c.hi, c.value, w, h, c.skew);
    ASSERT_EQ (slider->getValue(), c.value);

    const auto image = guitest::snapshot (*slider);
    EXPECT_EQ (guitest::frameAt (image, w / 2, h / 2), c.frame);

    slider->setLookAndFeel (nullptr);
}

// The editor's ranges: drive 0.1..4 (skew 0.3, which the frame rule ignores),
// divuravi 0..1, low-pass 100..20000 Hz, high-pass 20..3000 Hz, trims
// -12..12 dB, mix 0..100 %.
INSTANTIATE_TEST_SUITE_P (Editor, FrameChoiceTest, ::testing::Values (
    FrameCase { Style::A, 0.1, 4.0, 0.3, 0.1, 0 },
    FrameCase { Style::A, 0.1, 4.0, 0.3, 0.5, 61 },
    FrameCase { Style::A, 0.1, 4.0, 0.3, 1.0, 77 },
    FrameCase { Style::A, 0.1, 4.0, 0.3, 2.0, 96 },
    FrameCase { Style::A, 0.1, 4.0, 0.3, 4.0, 119 },
    FrameCase { Style::B, 0.0, 1.0, 1.0, 0.0, 0 },
    FrameCase { Style::B, 0.0, 1.0, 1.0, 0.01, 2 },
    FrameCase { Style::B, 0.0, 1.0, 1.0, 1.0, 119 },
    FrameCase { Style::F, 100.0, 20000.0, 1.0, 100.0, 0 },
    FrameCase { Style::F, 100.0, 20000.0, 1.0, 1000.0, 6 },
    FrameCase { Style::F, 100.0, 20000.0, 1.0, 10050.0, 60 },
    FrameCase { Style::F, 100.0, 20000.0, 1.0, 20000.0, 119 },
    FrameCase { Style::G, 20.0, 3000.0, 1.0, 20.0, 0 },
    FrameCase { Style::G, 20.0, 3000.0, 1.0, 20.1, 1 },
    FrameCase { Style::G, 20.0, 3000.0, 1.0, 3000.0, 119 },
    FrameCase { Style::D, -12.0, 12.0, 1.0, 0.0, 0 },
    FrameCase { Style::D, -12.0, 12.0, 1.0, -0.1, 0 },
    FrameCase { Style::D, -12.0, 12.0, 1.0, 0.1, 65 },
    FrameCase { Style::D, -12.0, 12.0, 1.0, -0.2, 1 },
    FrameCase { Style::D, -12.0, 12.0, 1.0, 0.2, 66 },
    FrameCase { Style::D, -12.0, 12.0, 1.0, -6.0, 32 },
    FrameCase { Style::D, -12.0, 12.0, 1.0, 6.0, 96 },
    FrameCase { Style::D, -12.0, 12.0, 1.0, -12.0, 64 },
    FrameCase { Style::D, -12.0, 12.0, 1.0, 12.0, 128 },
    FrameCase { Style::D, 0.0, 100.0, 1.0, 0.0, 64 },
    FrameCase { Style::D, 0.0, 100.0, 1.0, 50.0, 0 },
    FrameCase { Style::D, 0.0, 100.0, 1.0, 100.0, 128 }));

// A range of zero width has no proportion: every style shows frame 0.
INSTANTIATE_TEST_SUITE_P (ZeroWidthRange, FrameChoiceTest, ::testing::Values (
    FrameCase { Style::A, 2.0, 2.0, 1.0, 2.0, 0 },
    FrameCase { Style::B, 2.0, 2.0, 1.0, 2.0, 0 },
    FrameCase { Style::D, 2.0, 2.0, 1.0, 2.0, 0 },
    FrameCase { Style::F, 2.0, 2.0, 1.0, 2.0, 0 },
    FrameCase { Style::G, 2.0, 2.0, 1.0, 2.0, 0 }));

namespace
{
    class LinearStyleTest : public FilmStripStyleTest, public ::testing::WithParamInterface<Style> {};
}

// The 120-frame styles draw the frame at its own pixel size from the slider
// rectangle's top-left corner, whatever the slider's size.
TEST_P (LinearStyleTest, FrameAtOwnSize)
{
    const Style s = GetParam();
    styles->strip (s) = codedStripFor (s);
    const juce::Rectangle<int> frameArea (0, 0, linearW, linearH);
    const int mid = s == Style::A ? 97 : 60; // the frame for 0.5 of the range

    {
        SCOPED_TRACE ("slider of the frame's size: the frame fills it");
        auto slider = makeSlider (s, 0.0, 1.0, 0.5, linearW, linearH);
        const auto image = guitest::snapshot (*slider);
        EXPECT_EQ (guitest::framesOver (image, frameArea), (std::vector<int> (5, mid)));
        slider->setLookAndFeel (nullptr);
    }
    {
        SCOPED_TRACE ("larger slider: right of and below the frame stays empty");
        auto slider = makeSlider (s, 0.0, 1.0, 0.5, linearW + 9, linearH + 7);
        const auto image = guitest::snapshot (*slider);
        EXPECT_EQ (guitest::framesOver (image, frameArea), (std::vector<int> (5, mid)));
        EXPECT_TRUE (guitest::untouched (image, { linearW, 0, 9, linearH + 7 }));
        EXPECT_TRUE (guitest::untouched (image, { 0, linearH, linearW + 9, 7 }));
        slider->setLookAndFeel (nullptr);
    }
    {
        SCOPED_TRACE ("smaller slider: the frame's top-left part, cut at the edges");
        auto slider = makeSlider (s, 0.0, 1.0, 1.0, linearW - 5, linearH - 4);
        const auto image = guitest::snapshot (*slider);
        EXPECT_EQ (guitest::framesOver (image, image.getBounds()), (std::vector<int> (5, 119)));
        slider->setLookAndFeel (nullptr);
    }
    {
        SCOPED_TRACE ("called with the rectangle at (5, 7): the frame lands there, width and height unused");
        juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
        slider.setRange (0.0, 1.0);
        slider.setValue (0.5, juce::dontSendNotification);

        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        styles->get (s).drawRotarySlider (g, 5, 7, 3, 2, 0.0f, 0.0f, 1.0f, slider);

        const juce::Rectangle<int> placed (5, 7, linearW, linearH);
        EXPECT_EQ (guitest::framesOver (image, placed), (std::vector<int> (5, mid)));
        auto outside = juce::RectangleList<int> (image.getBounds());
        outside.subtract (placed);
        for (const auto& r : outside)
            EXPECT_TRUE (guitest::untouched (image, r));
    }
}

INSTANTIATE_TEST_SUITE_P (Styles, LinearStyleTest, ::testing::Values (Style::A, Style::B, Style::F, Style::G),
                          [] (const auto& info) { return std::string ("Style") + nameOf (info.param); });

// The ring stretches its 64 x 64 frame over the whole slider (55 x 55 in the
// editor), from the component's origin; x and y play no part.
TEST_F (FilmStripStyleTest, RingStretchesFrameOverSlider)
{
    styles->d.filmStrip = guitest::makeCodedStrip (64, 64, 130);

    {
        auto slider = makeSlider (Style::D, -12.0, 12.0, 6.0, 55, 55);
        const auto image = guitest::snapshot (*slider);
        EXPECT_EQ (guitest::framesOver (image, image.getBounds(), 1), (std::vector<int> (5, 96)));
        slider->setLookAndFeel (nullptr);
    }
    {
        juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
        slider.setRange (-12.0, 12.0);
        slider.setValue (-6.0, juce::dontSendNotification);

        juce::Image image (juce::Image::ARGB, 90, 60, true);
        juce::Graphics g (image);
        styles->d.drawRotarySlider (g, 30, 20, 80, 40, 0.0f, 0.0f, 1.0f, slider);

        const juce::Rectangle<int> stretched (0, 0, 80, 40);
        EXPECT_EQ (guitest::framesOver (image, stretched, 1), (std::vector<int> (5, 32)));
        EXPECT_TRUE (guitest::untouched (image, { 81, 0, 9, 60 }));
        EXPECT_TRUE (guitest::untouched (image, { 0, 41, 90, 19 }));
    }
}

// The ring's source row is (index x strip height) / 130: on a strip whose
// height is not a whole multiple of 130 frames still start where that says.
TEST_F (FilmStripStyleTest, RingSourceRowFromWholeStripHeight)
{
    // 130 coded frames of 8 rows, then 65 magenta rows: 1105 rows in all, so
    // the ring's frame height is 8 but frame k starts at row 8.5 k.
    styles->d.filmStrip = guitest::makeCodedStrip (8, 8, 130, 65);

    auto top = makeSlider (Style::D, 0.0, 1.0, 1.0, 8, 8); // frame 128: row 1088, in the magenta rows
    EXPECT_EQ (guitest::frameAt (guitest::snapshot (*top), 4, 4), -1);
    top->setLookAndFeel (nullptr);

    auto middle = makeSlider (Style::D, 0.0, 1.0, 0.75, 8, 8); // frame 96: row 816, coded frame 102
    EXPECT_EQ (guitest::frameAt (guitest::snapshot (*middle), 4, 4), 102);
    middle->setLookAndFeel (nullptr);
}

// A strip that failed to decode is null: nothing is drawn, painting goes on.
TEST_F (FilmStripStyleTest, NullStripDrawsNothing)
{
    for (auto s : { Style::A, Style::B, Style::D, Style::F, Style::G })
    {
        SCOPED_TRACE (nameOf (s));
        styles->strip (s) = juce::Image();
        auto slider = makeSlider (s, 0.0, 1.0, 0.5, 30, 30);
        const auto image = guitest::snapshot (*slider);
        EXPECT_TRUE (guitest::untouched (image, image.getBounds()));
        slider->setLookAndFeel (nullptr);
    }
}
