// The meter and the two image buttons, drawn from colour-coded fixture strips.

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "gui/widgets/FilmStripComponent.h"
#include "gui/widgets/Retrotogglebutton.h"
#include "gui/widgets/VazezAdovoduSimpleButton.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace
{
    struct MeterCase
    {
        const char* what;
        float level;
        int frame;
    };

    void PrintTo (const MeterCase& c, std::ostream* os) { *os << c.what; }

    class MeterFrameTest : public ::testing::TestWithParam<MeterCase> {};

    // The buttons' mouse handlers are public through juce::Component.
    juce::Component& asComponent (juce::Component& c) { return c; }

    // A mouse event on the main mouse source at a point of the component.
    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, p, now, 1, false);
    }
}

// 38 frames; the level picks floor (level x 38), held within 0..37, and a
// level that is not a number shows the empty bar.
TEST_P (MeterFrameTest, LevelPicksFrame)
{
    const auto& c = GetParam();
    std::atomic<float> level { c.level };
    FilmStripComponent meter (&level);
    meter.setImage (guitest::makeCodedStrip (16, 4, 38));
    meter.setBounds (0, 0, 40, 10);

    const auto image = guitest::snapshot (meter);
    EXPECT_EQ (guitest::framesOver (image, image.getBounds(), 1), (std::vector<int> (5, c.frame)));
}

INSTANTIATE_TEST_SUITE_P (Levels, MeterFrameTest, ::testing::Values (
    MeterCase { "zero", 0.0f, 0 },
    MeterCase { "negative", -0.25f, 0 },
    MeterCase { "minus infinity", -std::numeric_limits<float>::infinity(), 0 },
    MeterCase { "half", 0.5f, 19 },
    MeterCase { "0.97", 0.97f, 36 },
    MeterCase { "full scale", 1.0f, 37 },
    MeterCase { "twice full scale", 2.0f, 37 },
    MeterCase { "beyond int range", 1.0e30f, 37 },
    MeterCase { "infinity", std::numeric_limits<float>::infinity(), 37 },
    MeterCase { "not a number", std::numeric_limits<float>::quiet_NaN(), 0 }));

// The meter reads its level at every paint, not once.
TEST (FilmStripComponentTest, FollowsLevelBetweenPaints)
{
    std::atomic<float> level { 0.0f };
    FilmStripComponent meter (&level);
    meter.setImage (guitest::makeCodedStrip (16, 4, 38));
    meter.setBounds (0, 0, 16, 4);

    EXPECT_EQ (guitest::frameAt (guitest::snapshot (meter), 8, 2), 0);
    level.store (0.5f);
    EXPECT_EQ (guitest::frameAt (guitest::snapshot (meter), 8, 2), 19);
}

// Frame height is the strip's height / 38, whole rows; with the editor's
// 128 x 1102 strip frame 37 is rows 1073 to 1101. Rows past 38 whole frames
// (here 20 magenta ones, 1122 / 38 still 29) are never shown.
TEST (FilmStripComponentTest, FrameRowsFromWholeFrameHeight)
{
    std::atomic<float> level { 1.0f };
    FilmStripComponent meter (&level);
    meter.setImage (guitest::makeCodedStrip (128, 29, 38, 20));
    meter.setBounds (0, 0, 128, 29);

    const auto image = guitest::snapshot (meter);
    for (int y = 0; y < 29; ++y)
        ASSERT_EQ (guitest::frameAt (image, 64, y), 37) << "row " << y;
}

// Without setImage the meter draws nothing and does not poll; setImage shares
// the strip and starts the 33 ms refresh.
TEST (FilmStripComponentTest, TimerAndImageLifecycle)
{
    std::atomic<float> level { 0.5f };
    FilmStripComponent meter (&level);
    meter.setBounds (0, 0, 20, 20);

    EXPECT_FALSE (meter.isTimerRunning());
    EXPECT_TRUE (guitest::untouched (guitest::snapshot (meter), { 0, 0, 20, 20 }));

    auto strip = guitest::makeCodedStrip (4, 2, 38);
    const int referencesBefore = strip.getReferenceCount();
    meter.setImage (strip);

    EXPECT_TRUE (meter.isTimerRunning());
    EXPECT_EQ (meter.getTimerInterval(), 33);
    EXPECT_EQ (strip.getReferenceCount(), referencesBefore + 1);
}

// The toggle stretches its top frame (on) or bottom frame (off) over the
// whole button; hover and press change nothing, only a completed click does.
TEST (RetrotogglebuttonTest, StateChoosesFrameStretched)
{
    Retrotogglebutton toggle ("overDriveButton");
    EXPECT_EQ (toggle.getName(), "overDriveButton");
    toggle.buttonImage = guitest::makeCodedStrip (18, 16, 2);
    toggle.setBounds (0, 0, 45, 83); // stretched unevenly from 18 x 16

    struct Case { bool on; juce::Button::ButtonState state; int frame; };
    for (auto c : { Case { true, juce::Button::buttonNormal, 0 },
                    Case { true, juce::Button::buttonOver, 0 },
                    Case { true, juce::Button::buttonDown, 0 },
                    Case { false, juce::Button::buttonNormal, 1 },
                    Case { false, juce::Button::buttonOver, 1 },
                    Case { false, juce::Button::buttonDown, 1 } })
    {
        SCOPED_TRACE (juce::String (c.on ? "on" : "off") + ", state " + juce::String ((int) c.state));
        toggle.setToggleState (c.on, juce::dontSendNotification);
        toggle.setState (c.state);
        const auto image = guitest::snapshot (toggle);
        EXPECT_EQ (guitest::framesOver (image, image.getBounds(), 1), (std::vector<int> (5, c.frame)));
    }
}

TEST (RetrotogglebuttonTest, ClickFlipsStateAndPictureFollowsOnRelease)
{
    Retrotogglebutton toggle ("AGButton");
    toggle.buttonImage = guitest::makeCodedStrip (10, 10, 2);
    toggle.setBounds (0, 0, 20, 20);
    toggle.setVisible (true);
    toggle.setToggleState (false, juce::dontSendNotification);

    const auto e = mouseAt (toggle, { 10.0f, 10.0f });
    asComponent (toggle).mouseDown (e);
    EXPECT_EQ (guitest::frameAt (guitest::snapshot (toggle), 10, 10), 1) << "held down: still off";
    asComponent (toggle).mouseUp (e);
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_EQ (guitest::frameAt (guitest::snapshot (toggle), 10, 10), 0);
}

// The push button draws into the upper half only: at the editor's 45 x 90 a
// 60 x 60 frame shrinks to 45 x 45 at the top, and the lower half stays
// empty. Held down, the bottom frame shows.
TEST (VazezAdovoduSimpleButtonTest, UpperHalfRestAndHeldFrames)
{
    VazezAdovoduSimpleButton button ("Save Button");
    EXPECT_EQ (button.getName(), "Save Button");
    button.buttonImage = guitest::makeCodedStrip (60, 60, 2);
    button.setBounds (0, 0, 45, 90);

    struct Case { juce::Button::ButtonState state; int frame; };
    for (auto c : { Case { juce::Button::buttonNormal, 0 }, Case { juce::Button::buttonOver, 0 },
                    Case { juce::Button::buttonDown, 1 } })
    {
        SCOPED_TRACE ("state " + juce::String ((int) c.state));
        button.setState (c.state);
        const auto image = guitest::snapshot (button);
        EXPECT_EQ (guitest::framesOver (image, { 0, 0, 45, 45 }, 1), (std::vector<int> (5, c.frame)));
        EXPECT_TRUE (guitest::untouched (image, { 0, 46, 45, 44 }));
    }

    // Odd heights: half is rounded down, so the last row of the image and of
    // the button are never used.
    button.buttonImage = guitest::makeCodedStrip (10, 7, 2, 1); // 15 rows: frames of 7, one spare row
    button.setBounds (0, 0, 10, 15);
    button.setState (juce::Button::buttonDown);
    const auto image = guitest::snapshot (button);
    EXPECT_EQ (guitest::framesOver (image, { 0, 0, 10, 7 }), (std::vector<int> (5, 1)));
    EXPECT_TRUE (guitest::untouched (image, { 0, 7, 10, 8 }));
}

// The lower half is part of the button: a click at (20, 70) of a 45 x 90
// button reaches it and presses it.
TEST (VazezAdovoduSimpleButtonTest, ClickInLowerHalfPresses)
{
    juce::Component parent;
    parent.setBounds (0, 0, 100, 100);
    parent.setVisible (true);
    VazezAdovoduSimpleButton button ("Delete Button");
    button.buttonImage = guitest::makeCodedStrip (60, 60, 2);
    parent.addAndMakeVisible (button);
    button.setBounds (0, 0, 45, 90);

    EXPECT_EQ (parent.getComponentAt (20, 70), &button);

    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    const auto e = mouseAt (button, { 20.0f, 70.0f });
    asComponent (button).mouseDown (e);
    EXPECT_TRUE (button.isDown());
    EXPECT_EQ (guitest::frameAt (guitest::snapshot (button), 22, 22), 1) << "the picture shows it held";
    asComponent (button).mouseUp (e);
    EXPECT_EQ (clicks, 1);
    EXPECT_FALSE (button.getToggleState()) << "a push button does not toggle";
}

// With no image neither button draws anything.
TEST (ImageButtonsTest, EmptyImageDrawsNothing)
{
    Retrotogglebutton toggle ("t");
    VazezAdovoduSimpleButton push ("p");
    toggle.setBounds (0, 0, 30, 30);
    push.setBounds (0, 0, 30, 30);
    toggle.setToggleState (true, juce::dontSendNotification);

    EXPECT_TRUE (guitest::untouched (guitest::snapshot (toggle), { 0, 0, 30, 30 }));
    EXPECT_TRUE (guitest::untouched (guitest::snapshot (push), { 0, 0, 30, 30 }));
}
