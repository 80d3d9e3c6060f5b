// The editor in-process and headless: its controls and what they are bound
// to, the layout on the design canvas at several window sizes, the size it
// remembers, what takes a click where children overlap, and what it paints.
#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "gui/EditorLayout.h"
#include "gui/EditorSettings.h"
#include "gui/EditorImages.h"

#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

namespace
{
using EditorControls = EditorFixture;
using EditorLayoutTest = EditorFixture;
using EditorSizeSetting = EditorFixture;
using EditorPainting = EditorFixture;

TEST_F (EditorControls, CreateEditorGivesTheImageEditorWithItsControlsInOrder)
{
    auto& e = openEditor();

    EXPECT_EQ (&e.getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());

    // Children in the order they were added, a later one above an earlier
    // one, and the corner resizer on top of them all.
    std::vector<juce::Component*> expected {
        e.driveKnob.get(), e.divuraviSlider.get(), e.intrimKnob.get(), e.outtrimKnob.get(), e.drymixKnob.get(),
        e.lpKnob.get(), e.hpKnob.get(), &e.presetBox, &e.saveButton, &e.deleteButton, &e.previousPresetButton,
        &e.nextPresetButton, &e.meterLeft, &e.meterRight, &e.overDriveToggle, &e.autoGainToggle, &e.versionLabel,
    };
    std::vector<juce::Component*> children;
    juce::Component* resizer = nullptr;
    for (auto* child : e.getChildren())
    {
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            resizer = child;
        else
            children.push_back (child);
    }
    EXPECT_EQ (children, expected);
    ASSERT_NE (resizer, nullptr);
    EXPECT_EQ (e.getChildren().getLast(), resizer);
    EXPECT_TRUE (resizer->isAlwaysOnTop());

    for (auto* child : children)
    {
        EXPECT_TRUE (child->isVisible()) << child->getName();
        EXPECT_TRUE (child->isEnabled()) << child->getName();
    }

    EXPECT_EQ (e.versionLabel.getText(), "Version 1.05");
    EXPECT_EQ (e.versionLabel.getName(), "");
    EXPECT_EQ (e.saveButton.getName(), "Save Button");
    EXPECT_EQ (e.deleteButton.getName(), "Delete Button");
    EXPECT_EQ (e.previousPresetButton.getName(), "Previous Preset Button");
    EXPECT_EQ (e.nextPresetButton.getName(), "Next Preset Button");
    EXPECT_EQ (e.overDriveToggle.getName(), "overDriveButton");
    EXPECT_EQ (e.autoGainToggle.getName(), "AGButton");
    EXPECT_EQ (e.presetBox.getName(), "");
    EXPECT_EQ (&e.presetBox.getLookAndFeel(), &e.presetBarStyle);
    EXPECT_EQ (e.presetBox.manager, processor->presetManager.get());

    for (auto* button : { &e.saveButton, &e.deleteButton, &e.previousPresetButton, &e.nextPresetButton })
    {
        EXPECT_EQ (button->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor)) << button->getName();
        EXPECT_EQ (button->buttonImage.getWidth(), 60) << button->getName();
        EXPECT_EQ (button->buttonImage.getHeight(), 120) << button->getName();
        EXPECT_TRUE (button->onClick != nullptr);
    }
    EXPECT_EQ (e.overDriveToggle.buttonImage.getBounds(), juce::Rectangle<int> (0, 0, 182, 332));
    EXPECT_EQ (e.autoGainToggle.buttonImage.getBounds(), juce::Rectangle<int> (0, 0, 91, 332));
    EXPECT_EQ (e.backgroundImage.getBounds(), juce::Rectangle<int> (0, 0, 999, 848));

    // One decoded strip per style, shared with the image cache.
    EXPECT_EQ (e.driveKnobStyle.filmStrip.getBounds(), juce::Rectangle<int> (0, 0, 334, 48600));
    EXPECT_EQ (e.faderStyle.filmStrip.getBounds(), juce::Rectangle<int> (0, 0, 359, 73920));
    EXPECT_EQ (e.ringKnobStyle.filmStrip.getBounds(), juce::Rectangle<int> (0, 0, 64, 8320));
    EXPECT_EQ (e.lowPassKnobStyle.filmStrip.getBounds(), juce::Rectangle<int> (0, 0, 104, 14880));
    EXPECT_EQ (e.highPassKnobStyle.filmStrip.getBounds(), juce::Rectangle<int> (0, 0, 112, 15360));
}

TEST_F (EditorControls, SlidersCarryTheirNamesStylesAndParameters)
{
    auto& e = openEditor();

    const struct
    {
        juce::Slider* slider;
        const char* id;
        juce::LookAndFeel* style;
        const char* suffix;
        double minimum, maximum, defaultValue;
    } sliders[] = {
        { e.driveKnob.get(), "driveKnob", &e.driveKnobStyle, "", 0.1, 4.0, 1.0 },
        { e.divuraviSlider.get(), "divuraviSlider", &e.faderStyle, "", 0.0, 1.0, 0.0 },
        { e.intrimKnob.get(), "intrimKnob", &e.ringKnobStyle, " dB", -12.0, 12.0, 0.0 },
        { e.outtrimKnob.get(), "outtrimKnob", &e.ringKnobStyle, " dB", -12.0, 12.0, 0.0 },
        { e.drymixKnob.get(), "drymixKnob", &e.ringKnobStyle, " %", 0.0, 100.0, 100.0 },
        { e.lpKnob.get(), "lpKnob", &e.lowPassKnobStyle, "", 100.0, 20000.0, 20000.0 },
        { e.hpKnob.get(), "hpKnob", &e.highPassKnobStyle, "", 20.0, 3000.0, 20.0 },
    };

    for (const auto& s : sliders)
    {
        SCOPED_TRACE (s.id);
        ASSERT_NE (s.slider, nullptr);
        auto* parameter = processor->apvts->getParameter (s.id);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (s.slider->getName(), s.id);
        EXPECT_EQ (&s.slider->getLookAndFeel(), s.style);
        EXPECT_EQ (s.slider->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (s.slider->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (s.slider->getTextValueSuffix(), s.suffix);
        EXPECT_NEAR (s.slider->getMinimum(), s.minimum, 1e-6);
        EXPECT_NEAR (s.slider->getMaximum(), s.maximum, 1e-6);
        EXPECT_TRUE (s.slider->isDoubleClickReturnEnabled());
        EXPECT_NEAR (s.slider->getDoubleClickReturnValue(), s.defaultValue, 1e-6);
        EXPECT_NEAR (s.slider->getValue(), s.defaultValue, 1e-6);

        // Slider to parameter...
        const auto target = s.minimum + 0.25 * (s.maximum - s.minimum);
        s.slider->setValue (target, juce::sendNotificationSync);
        EXPECT_NEAR (processor->apvts->getRawParameterValue (s.id)->load(), s.slider->getValue(), 1e-3 * (s.maximum - s.minimum));

        // ... and a double-click takes it back to the default.
        s.slider->mouseDoubleClick (mouseEvent (*s.slider, s.slider->getLocalBounds().getCentre().toFloat(), {}, 2));
        EXPECT_NEAR (s.slider->getValue(), s.defaultValue, 1e-6);
        EXPECT_NEAR (processor->apvts->getRawParameterValue (s.id)->load(), s.defaultValue, 1e-4 * (s.maximum - s.minimum));

        // Parameter (the host automating it) to slider.
        parameter->setValueNotifyingHost (0.75f);
        pumpMessages (20);
        EXPECT_NEAR (s.slider->getValue(), parameter->convertFrom0to1 (0.75f), 1e-3 * (s.maximum - s.minimum));

        // An Alt-click also takes it back.
        s.slider->mouseDown (mouseEvent (*s.slider, s.slider->getLocalBounds().getCentre().toFloat(), juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier));
        s.slider->mouseUp (mouseEvent (*s.slider, s.slider->getLocalBounds().getCentre().toFloat(), juce::ModifierKeys::altModifier));
        EXPECT_NEAR (s.slider->getValue(), s.defaultValue, 1e-6);
    }
}

TEST_F (EditorControls, TrimAndMixKnobsShowTheirValueWhileDraggedAndNoOtherDoes)
{
    auto& e = openEditor();

    const struct { juce::Slider* slider; bool bubble; const char* text; } cases[] = {
        { e.intrimKnob.get(), true, " dB" },
        { e.outtrimKnob.get(), true, " dB" },
        { e.drymixKnob.get(), true, " %" },
        { e.driveKnob.get(), false, "" },
        { e.divuraviSlider.get(), false, "" },
        { e.lpKnob.get(), false, "" },
        { e.hpKnob.get(), false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slider->getName());
        const auto centre = c.slider->getLocalBounds().getCentre().toFloat();
        c.slider->setValue (0.5 * (c.slider->getMinimum() + c.slider->getMaximum()));

        // Hovering shows nothing.
        c.slider->mouseEnter (mouseEvent (*c.slider, centre, {}));
        c.slider->mouseMove (mouseEvent (*c.slider, centre, {}));
        EXPECT_EQ (c.slider->getCurrentPopupDisplay(), nullptr);

        const auto before = c.slider->getValue();
        c.slider->mouseDown (mouseEvent (*c.slider, centre, juce::ModifierKeys::leftButtonModifier));
        c.slider->mouseDrag (mouseEvent (*c.slider, centre.translated (0.0f, -20.0f), juce::ModifierKeys::leftButtonModifier, 1, true));
        auto* bubble = c.slider->getCurrentPopupDisplay();
        EXPECT_EQ (bubble != nullptr, c.bubble);
        if (bubble != nullptr)
            EXPECT_EQ (bubble->getParentComponent(), &e);
        EXPECT_NE (c.slider->getValue(), before);
        EXPECT_TRUE (c.slider->getTextFromValue (c.slider->getValue()).endsWith (c.text));
        c.slider->mouseUp (mouseEvent (*c.slider, centre.translated (0.0f, -20.0f), {}));
        c.slider->mouseExit (mouseEvent (*c.slider, centre, {}));
    }
}

// The framework puts the bubble beside its slider wherever there is most
// room, without regard to the window's edges; the trims and the mix sit in the
// top left corner, so at the smallest sizes the bubble would stick out.
TEST_F (EditorControls, TheValueBubbleStaysInsideTheWindowAtEverySize)
{
    auto& e = openEditor();

    for (const int width : { 249, 300, 549, 999 })
    {
        e.setSize (width, EditorLayout::sizeForRatio (width / 999.0).y);

        for (auto* knob : { e.intrimKnob.get(), e.outtrimKnob.get(), e.drymixKnob.get() })
        {
            // Ends of the range and the middle give the widest and the
            // narrowest texts.
            for (const double value : { knob->getMinimum(), knob->getMaximum(), 0.5 * (knob->getMinimum() + knob->getMaximum()) })
            {
                SCOPED_TRACE (testing::Message() << knob->getName() << " at " << value << ", width " << width);
                knob->setValue (value, juce::sendNotificationSync);
                const auto centre = knob->getLocalBounds().getCentre().toFloat();
                knob->mouseDown (mouseEvent (*knob, centre, juce::ModifierKeys::leftButtonModifier));
                knob->mouseDrag (mouseEvent (*knob, centre.translated (0.0f, -1.0f), juce::ModifierKeys::leftButtonModifier, 1, true));

                auto* bubble = knob->getCurrentPopupDisplay();
                ASSERT_NE (bubble, nullptr);
                EXPECT_TRUE (e.getLocalBounds().contains (bubble->getBoundsInParent()))
                    << bubble->getBoundsInParent().toString() << " in " << e.getLocalBounds().toString();
                EXPECT_FALSE (bubble->getBounds().isEmpty());

                knob->mouseUp (mouseEvent (*knob, centre.translated (0.0f, -1.0f), {}));
            }
        }
    }
}

TEST_F (EditorControls, SwitchesShowTheirParametersAndClicksFlipThem)
{
    // Both switches are turned on before their attachments exist; the
    // attachments then show the parameters: overdrive on, auto gain off.
    {
        auto& e = openEditor();
        EXPECT_TRUE (e.overDriveToggle.getToggleState());
        EXPECT_FALSE (e.autoGainToggle.getToggleState());
        EXPECT_EQ (processor->apvts->getRawParameterValue ("overDriveButton")->load(), 1.0f);
        EXPECT_EQ (processor->apvts->getRawParameterValue ("AGButton")->load(), 0.0f);

        for (auto* toggle : { &e.overDriveToggle, &e.autoGainToggle })
        {
            const auto id = toggle->getName();
            const auto before = processor->apvts->getRawParameterValue (id)->load();
            click (*toggle, toggle->getLocalBounds().getCentre());
            EXPECT_EQ (processor->apvts->getRawParameterValue (id)->load(), 1.0f - before) << id;
            EXPECT_EQ (toggle->getToggleState(), before < 0.5f) << id;
        }
        closeEditor();
    }

    // A new window shows what the parameters hold now.
    auto& e = openEditor();
    EXPECT_FALSE (e.overDriveToggle.getToggleState());
    EXPECT_TRUE (e.autoGainToggle.getToggleState());
}

TEST_F (EditorControls, MetersFollowTheProcessorsLevels)
{
    auto& e = openEditor();
    e.setSize (999, 848);

    auto meterPixels = [&e] (juce::Component& meter)
    {
        const auto snapshot = e.createComponentSnapshot (meter.getBoundsInParent(), true, 1.0f);
        juce::int64 sum = 0;
        for (int y = 0; y < snapshot.getHeight(); ++y)
            for (int x = 0; x < snapshot.getWidth(); ++x)
            {
                const auto p = snapshot.getPixelAt (x, y);
                sum += p.getRed() + p.getGreen() + p.getBlue();
            }
        return sum;
    };

    processor->meterLevelLeft = 0.0f;
    processor->meterLevelRight = 0.0f;
    const auto quietLeft = meterPixels (e.meterLeft);
    const auto quietRight = meterPixels (e.meterRight);

    processor->meterLevelLeft = 0.9f;
    EXPECT_NE (meterPixels (e.meterLeft), quietLeft);
    processor->meterLevelRight = 0.9f;
    EXPECT_NE (meterPixels (e.meterRight), quietRight);
    EXPECT_TRUE (e.meterLeft.isTimerRunning());
    EXPECT_TRUE (e.meterRight.isTimerRunning());
}

//==============================================================================
TEST_F (EditorLayoutTest, ChildrenKeepTheirDesignRectanglesAndScaleWithTheWidth)
{
    auto& e = openEditor();

    for (const int width : { 549, 249, 400, 777, 998, 999 })
    {
        SCOPED_TRACE (width);
        const auto height = (int) std::lround (width * 848.0 / 999.0);
        e.setSize (width, height);
        const auto scale = (float) width / 999.0f;

        const auto& children = designChildren (e);
        for (size_t i = 0; i < children.size(); ++i)
        {
            const auto& design = EditorLayout::designRectangles[i];
            SCOPED_TRACE (design.child);
            auto* child = children[i];
            EXPECT_EQ (child->getBounds(), design.bounds());
            EXPECT_EQ (child->getTransform(), juce::AffineTransform::scale (scale));

            // On screen the child covers its rectangle times the scale.
            const auto onScreen = child->getBoundsInParent().toFloat();
            const auto expected = design.bounds().toFloat() * scale;
            // (the smallest whole-pixel rectangle around it)
            EXPECT_NEAR (onScreen.getX(), expected.getX(), 1.0f);
            EXPECT_NEAR (onScreen.getY(), expected.getY(), 1.0f);
            EXPECT_NEAR (onScreen.getRight(), expected.getRight(), 1.0f);
            EXPECT_NEAR (onScreen.getBottom(), expected.getBottom(), 1.0f);
        }
    }
}

TEST_F (EditorLayoutTest, WhereRectanglesOverlapTheLaterChildTakesTheClick)
{
    auto& e = openEditor();

    // Design points inside (and just beside) the three shared strips.
    const struct { const char* where; juce::Point<float> point; juce::Component* owner; int smallestWidth; } cases[] = {
        { "previous/next strip", { 607.0f, 50.0f }, &e.nextPresetButton, 249 },
        { "previous only", { 585.0f, 50.0f }, &e.previousPresetButton, 249 },
        { "next only", { 630.0f, 50.0f }, &e.nextPresetButton, 249 },
        { "save/delete strip", { 698.0f, 50.0f }, &e.deleteButton, 549 },
        { "save only", { 670.0f, 50.0f }, &e.saveButton, 249 },
        { "delete only", { 725.0f, 50.0f }, &e.deleteButton, 249 },
        { "meter strip", { 800.0f, 54.0f }, &e.meterRight, 249 },
        { "left meter only", { 800.0f, 40.0f }, &e.meterLeft, 249 },
        { "right meter only", { 800.0f, 70.0f }, &e.meterRight, 249 },
        { "lower half of a preset button", { 620.0f, 110.0f }, &e.nextPresetButton, 249 },
        { "background", { 450.0f, 800.0f }, &e, 249 },
    };

    for (const int width : { 249, 549, 999 })
    {
        e.setSize (width, (int) std::lround (width * 848.0 / 999.0));
        const auto scale = (float) width / 999.0f;

        for (const auto& c : cases)
        {
            if (width < c.smallestWidth)
                continue;
            SCOPED_TRACE (testing::Message() << c.where << " at width " << width);
            const auto point = (c.point * scale).roundToInt();
            auto* hit = e.getComponentAt (point);
            EXPECT_TRUE (hit == c.owner || c.owner->isParentOf (hit)) << (hit != nullptr ? hit->getName() : juce::String ("nothing"));
        }

        // The corner resizer sits above everything in the bottom right corner.
        EXPECT_NE (dynamic_cast<juce::ResizableCornerComponent*> (e.getComponentAt (juce::Point<int> (width - 3, e.getHeight() - 3))), nullptr);
    }
}

TEST_F (EditorLayoutTest, SizeLimitsAndAspectRatioHoldForTheUserAndTheHost)
{
    auto& e = openEditor();
    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 249);
    EXPECT_EQ (constrainer->getMinimumHeight(), 212);
    EXPECT_EQ (constrainer->getMaximumWidth(), 999);
    EXPECT_EQ (constrainer->getMaximumHeight(), 848);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 999.0 / 848.0);
    EXPECT_TRUE (e.isResizable());

    // What a drag of the corner or a host's request comes to.
    const struct { int width, height; } requests[] = { { 2000, 2000 }, { 10, 10 }, { 700, 300 }, { 300, 700 }, { 999, 848 }, { 640, 480 } };
    for (const auto& r : requests)
    {
        SCOPED_TRACE (testing::Message() << r.width << " x " << r.height);
        e.setBoundsConstrained ({ 0, 0, r.width, r.height });
        EXPECT_GE (e.getWidth(), 249);
        EXPECT_LE (e.getWidth(), 999);
        EXPECT_GE (e.getHeight(), 212);
        EXPECT_LE (e.getHeight(), 848);
        EXPECT_NEAR (e.getWidth() * 848.0 / 999.0, e.getHeight(), 1.0);
    }
}

TEST_F (EditorLayoutTest, DraggingTheCornerStaysInsideTheLimits)
{
    auto& e = openEditor();
    juce::ResizableCornerComponent* corner = nullptr;
    for (auto* child : e.getChildren())
        if (auto* c = dynamic_cast<juce::ResizableCornerComponent*> (child))
            corner = c;
    ASSERT_NE (corner, nullptr);
    EXPECT_EQ (corner->getBounds(), juce::Rectangle<int> (549 - 18, 466 - 18, 18, 18));

    const juce::Point<float> drags[] = { { 2000.0f, 2000.0f }, { -2000.0f, -2000.0f }, { 150.0f, 0.0f }, { 0.0f, -100.0f }, { 37.0f, 11.0f } };
    for (const auto drag : drags)
    {
        SCOPED_TRACE (drag.toString());
        const auto start = corner->getLocalBounds().getCentre().toFloat();
        juce::Component& handle = *corner; // its mouse callbacks are protected
        handle.mouseDown (mouseEvent (handle, start, juce::ModifierKeys::leftButtonModifier));
        handle.mouseDrag (mouseEvent (handle, start + drag, juce::ModifierKeys::leftButtonModifier, 1, true));
        handle.mouseUp (mouseEvent (handle, start + drag, {}));

        EXPECT_GE (e.getWidth(), 249);
        EXPECT_LE (e.getWidth(), 999);
        EXPECT_GE (e.getHeight(), 212);
        EXPECT_LE (e.getHeight(), 848);
        EXPECT_NEAR (e.getWidth() * 848.0 / 999.0, e.getHeight(), 1.0);
        EXPECT_EQ (corner->getBounds(), juce::Rectangle<int> (e.getWidth() - 18, e.getHeight() - 18, 18, 18));
        EXPECT_EQ (e.driveKnob->getTransform(), juce::AffineTransform::scale ((float) e.getWidth() / 999.0f));

        if (drag.x > 1000.0f)
            EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 999, 848));
        if (drag.x < -1000.0f) // at 999:848 a height of 212 takes a width of 250
            EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 250, 212));
    }
}

//==============================================================================
TEST_F (EditorSizeSetting, FirstOpenIsTheDefaultSizeAndTheWidthIsRemembered)
{
    {
        auto& e = openEditor();
        EXPECT_EQ (e.getWidth(), 549);
        EXPECT_EQ (e.getHeight(), 466);
        closeEditor();
        EXPECT_EQ (storedRatio(), (double) (549.0f / 999.0f));
    }

    // Every width a user can leave the window at comes back unchanged (at
    // 999:848 the smallest is 250, for the height of 212).
    for (const int width : { 999, 250, 251, 548, 777 })
    {
        SCOPED_TRACE (width);
        juce::Point<int> left;
        {
            auto& e = openEditor();
            e.setBoundsConstrained ({ 0, 0, width, (int) std::lround (width * 848.0 / 999.0) });
            left = { e.getWidth(), e.getHeight() };
            EXPECT_NEAR (left.x, width, 1);
            closeEditor();
        }
        EXPECT_EQ (storedRatio(), (double) ((float) left.x / 999.0f));

        auto& e = openEditor();
        EXPECT_EQ (e.getWidth(), left.x);
        EXPECT_NEAR (e.getHeight(), left.y, 1);
        closeEditor();
    }
}

TEST_F (EditorSizeSetting, AnEditedRatioIsHeldInRange)
{
    const struct { const char* stored; int width, height; } cases[] = {
        { "nan", 549, 466 }, { "inf", 549, 466 }, { "7.5", 999, 848 }, { "-1", 249, 212 },
        { "0.1", 249, 212 }, { "banana", 249, 212 }, { "0.8", 799, 678 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        writeStoredRatio (c.stored);
        auto& e = openEditor();
        EXPECT_EQ (e.getWidth(), c.width);
        EXPECT_EQ (e.getHeight(), c.height);
        closeEditor();
    }
}

TEST_F (EditorSizeSetting, ResizingOnlyMarksTheFileAndClosingWritesIt)
{
    openEditor();
    closeEditor();

    auto& e = openEditor();
    e.setBoundsConstrained ({ 0, 0, 700, 594 });
    const auto widthAfterResize = e.getWidth();

    // Another settings object on the same file still sees the first size: the
    // write waits 3 s after the last change...
    EXPECT_EQ (storedRatio(), (double) (549.0f / 999.0f));

    // ... or until the window closes.
    closeEditor();
    EXPECT_EQ (storedRatio(), (double) ((float) widthAfterResize / 999.0f));
}

//==============================================================================
// The cache lets go of pictures nobody holds a few seconds apart, so a window
// can open with any number of them still cached.
TEST_F (EditorPainting, OpensWithAnyShareOfThePicturesStillCached)
{
    const auto pictures = EditorImages::all();
    const int numPictures = (int) pictures.size();

    for (const int missing : { numPictures, 1, 2, numPictures - 1, 0 })
    {
        SCOPED_TRACE (testing::Message() << missing << " pictures not cached");
        closeEditor();

        // Hold all but the last `missing` pictures, and let the cache drop the rest.
        std::vector<juce::Image> held;
        for (int i = 0; i < numPictures - missing; ++i)
            held.push_back (juce::ImageCache::getFromMemory (pictures[i].data, pictures[i].size));
        juce::ImageCache::releaseUnusedImages();

        auto& e = openEditor();
        EXPECT_EQ (e.backgroundImage.getWidth(), 999);
        EXPECT_EQ (e.driveKnobStyle.filmStrip.getHeight(), 48600);
        EXPECT_EQ (e.faderStyle.filmStrip.getHeight(), 73920);
        EXPECT_EQ (e.nextPresetButton.buttonImage.getHeight(), 120);
        EXPECT_EQ (e.autoGainToggle.buttonImage.getWidth(), 91);

        // Each picture is decoded once: the window holds what the cache holds.
        EXPECT_EQ (e.backgroundImage, juce::ImageCache::getFromMemory (pictures[0].data, pictures[0].size));
        EXPECT_EQ (e.driveKnobStyle.filmStrip, juce::ImageCache::getFromMemory (pictures[1].data, pictures[1].size));
        EXPECT_EQ (e.faderStyle.filmStrip, juce::ImageCache::getFromMemory (pictures[2].data, pictures[2].size));
        EXPECT_EQ (e.nextPresetButton.buttonImage, juce::ImageCache::getFromMemory (pictures[9].data, pictures[9].size));
        EXPECT_EQ (e.autoGainToggle.buttonImage, juce::ImageCache::getFromMemory (pictures[11].data, pictures[11].size));
    }
}

// A process may be at its limit of threads (a host full of plug-ins, a tight
// per-user limit): the pictures are decoded all the same, by the threads that
// did start and the calling thread, and every thread started is joined.
TEST_F (EditorPainting, PicturesAreDecodedWhenNoFurtherThreadCanStart)
{
    const auto pictures = EditorImages::all();
    auto isCached = [] (const EditorImages::Embedded& p)
    {
        return juce::ImageCache::getFromHashCode ((juce::int64) (juce::pointer_sized_int) p.data).isValid();
    };

    for (const int allowed : { 0, 1, 3 })
    {
        SCOPED_TRACE (testing::Message() << allowed << " threads can start");
        closeEditor();
        juce::ImageCache::releaseUnusedImages();
        for (const auto& p : pictures)
            ASSERT_FALSE (isCached (p));

        int started = 0, refused = 0;
        std::atomic<int> finished { 0 };
        EditorImages::decodeUncached ([&] (std::function<void()> work)
        {
            if (started == allowed)
            {
                ++refused;
                throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again),
                                         "cannot start a thread");
            }
            ++started;
            return std::thread ([work = std::move (work), &finished] { work(); ++finished; });
        });

        EXPECT_LE (refused, 1); // the first refusal ends the attempts
        EXPECT_EQ (finished.load(), started);
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_TRUE (isCached (pictures[i])) << i;

        // The window then finds every picture decoded.
        auto& e = openEditor();
        EXPECT_EQ (e.backgroundImage, juce::ImageCache::getFromMemory (pictures[0].data, pictures[0].size));
        EXPECT_EQ (e.driveKnobStyle.filmStrip.getHeight(), 48600);
    }
}

TEST_F (EditorPainting, TheBackgroundFillsTheWindowAtEverySize)
{
    auto& e = openEditor();
    const auto background = e.backgroundImage;

    for (const int width : { 999, 549, 249 })
    {
        SCOPED_TRACE (width);
        e.setSize (width, EditorLayout::sizeForRatio (width / 999.0).y);
        const auto snapshot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        ASSERT_EQ (snapshot.getWidth(), width);

        // Where no child lies, the window shows the background image.
        for (const auto design : { juce::Point<int> (450, 800), juce::Point<int> (950, 450), juce::Point<int> (250, 120), juce::Point<int> (10, 830) })
        {
            const auto p = (design.toFloat() * ((float) width / 999.0f)).toInt();
            const auto want = background.getPixelAt (design.x, design.y);
            const auto got = snapshot.getPixelAt (p.x, p.y);
            if (width == 999)
                EXPECT_EQ (got.getARGB(), want.getARGB()) << design.toString();
            else
                EXPECT_NEAR (got.getBrightness(), want.getBrightness(), 0.25f) << design.toString();
            EXPECT_EQ (got.getAlpha(), 255);
        }
    }
}

TEST_F (EditorPainting, EachKnobShowsTheFrameOfItsValue)
{
    auto& e = openEditor();
    e.setSize (999, 848);
    const auto snapshot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);

    // The knobs and the fader draw their frames at one strip pixel per
    // design unit; at full size a snapshot pixel is the frame's pixel.
    const struct { juce::Slider* slider; const juce::Image* strip; int frames, frame; } cases[] = {
        { e.driveKnob.get(), &e.driveKnobStyle.filmStrip, 120, 77 },  // 1.0
        { e.divuraviSlider.get(), &e.faderStyle.filmStrip, 120, 0 },  // 0
        { e.lpKnob.get(), &e.lowPassKnobStyle.filmStrip, 120, 119 },  // 20000 Hz
        { e.hpKnob.get(), &e.highPassKnobStyle.filmStrip, 120, 0 },   // 20 Hz
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slider->getName());
        const auto frameHeight = c.strip->getHeight() / c.frames;
        int compared = 0;
        for (int y = 4; y < frameHeight; y += 23)
        {
            for (int x = 4; x < c.strip->getWidth(); x += 19)
            {
                const auto want = c.strip->getPixelAt (x, c.frame * frameHeight + y);
                if (want.getAlpha() != 255)
                    continue;
                const auto got = snapshot.getPixelAt (c.slider->getX() + x, c.slider->getY() + y);
                EXPECT_EQ (got.getARGB(), want.getARGB()) << x << ", " << y;
                ++compared;
            }
        }
        EXPECT_GT (compared, 10);
    }
}
} // namespace

namespace
{
using EditorTeardown = EditorFixture;

// Counts the change gestures a host sees begin and end on one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }

    juce::AudioProcessorParameter& parameter;
    int begun = 0, ended = 0;
};

// Closing the window in the middle of a drag, of every slider: the host's
// change gesture of that parameter ends with the window (the framework's
// slider attachment leaves it open), and the value bubble of the knobs that
// show one, drawn with the ring knobs' style, goes with its slider before that
// style does (the Debug build's assertions check every style against its
// users; they also check that no parameter is destroyed inside a gesture).
TEST_F (EditorTeardown, ClosingMidDragEndsTheChangeGestureAndIsClean)
{
    const struct { const char* id; bool bubble; } cases[] = {
        { "driveKnob", false }, { "divuraviSlider", false }, { "intrimKnob", true }, { "outtrimKnob", true },
        { "drymixKnob", true }, { "lpKnob", false }, { "hpKnob", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* parameter = processor->apvts->getParameter (c.id);
        ASSERT_NE (parameter, nullptr);
        GestureCounter gestures (*parameter);

        auto& e = openEditor();
        juce::Slider* slider = nullptr;
        for (auto* s : { e.driveKnob.get(), e.divuraviSlider.get(), e.intrimKnob.get(), e.outtrimKnob.get(),
                         e.drymixKnob.get(), e.lpKnob.get(), e.hpKnob.get() })
            if (s->getName() == c.id)
                slider = s;
        ASSERT_NE (slider, nullptr);

        const auto centre = slider->getLocalBounds().getCentre().toFloat();
        slider->mouseDown (mouseEvent (*slider, centre, juce::ModifierKeys::leftButtonModifier));
        slider->mouseDrag (mouseEvent (*slider, centre.translated (0.0f, -10.0f), juce::ModifierKeys::leftButtonModifier, 1, true));
        EXPECT_EQ (slider->getCurrentPopupDisplay() != nullptr, c.bubble);
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 0);

        closeEditor();
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 1);

        // The processor carries on, and the next window opens normally
        // without touching the parameter.
        EXPECT_EQ (processor->getActiveEditor(), nullptr);
        auto& again = openEditor();
        for (auto* s : { again.intrimKnob.get(), again.outtrimKnob.get(), again.drymixKnob.get() })
            EXPECT_EQ (s->getCurrentPopupDisplay(), nullptr);
        closeEditor();
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 1);
    }
}

// Closing the window while the preset list and one of its sub-menus are open:
// both draw with the preset bar's style and close before that style goes (in
// the Debug build the framework asserts when a style dies while anything uses
// it). The lists are windows of their own, so this runs with a display.
TEST_F (EditorTeardown, ClosingWithThePresetListOpenIsClean)
{
    if (! hasOwnDisplay())
    {
        EXPECT_TRUE (currentTestPassesOnItsOwnDisplay());
        return;
    }

    for (const auto* path : { "Sub/S1.rcp", "A.rcp" })
    {
        const auto file = presetFolder().getChildFile (path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        processor->presetManager->savePreset (nullptr, file.getFullPathName());
        ASSERT_TRUE (file.existsAsFile());
    }

    auto& modal = *juce::ModalComponentManager::getInstance();

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        auto& e = openEditor();
        e.addToDesktop (0);
        ASSERT_EQ (e.presetBox.getNumItems(), 3); // S1 (in Sub), A, Default

        // A click opens the list a moment later, with the current preset
        // highlighted; the item above it is the sub-folder, and the right
        // arrow key opens that.
        ASSERT_EQ (e.presetBox.getText(), "A");
        click (e.presetBox, e.presetBox.getLocalBounds().getCentre());
        for (int i = 0; i < 100 && modal.getNumModalComponents() == 0; ++i)
            pumpMessages (10);
        ASSERT_TRUE (e.presetBox.isPopupActive());
        ASSERT_EQ (modal.getNumModalComponents(), 1);
        auto* list = modal.getModalComponent (0);
        list->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
        list->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
        pumpMessages (20);
        ASSERT_EQ (modal.getNumModalComponents(), 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ (&modal.getModalComponent (i)->getLookAndFeel(), &e.presetBarStyle) << i;

        closeEditor();
        pumpMessages (50);
        EXPECT_EQ (modal.getNumModalComponents(), 0);
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()); // no list left open
        EXPECT_EQ (processor->getActiveEditor(), nullptr);
    }
}

// A window closed with no drag under way ends no gesture (a host would see
// an end without a beginning), nor does one closed after a finished drag.
TEST_F (EditorTeardown, ClosingEndsNoGestureThatIsNotOpen)
{
    auto* parameter = processor->apvts->getParameter ("outtrimKnob");
    ASSERT_NE (parameter, nullptr);
    GestureCounter gestures (*parameter);

    openEditor();
    closeEditor();
    EXPECT_EQ (gestures.ended, 0);

    auto& e = openEditor();
    const auto centre = e.outtrimKnob->getLocalBounds().getCentre().toFloat();
    e.outtrimKnob->mouseDown (mouseEvent (*e.outtrimKnob, centre, juce::ModifierKeys::leftButtonModifier));
    e.outtrimKnob->mouseDrag (mouseEvent (*e.outtrimKnob, centre.translated (0.0f, -10.0f), juce::ModifierKeys::leftButtonModifier, 1, true));
    e.outtrimKnob->mouseUp (mouseEvent (*e.outtrimKnob, centre.translated (0.0f, -10.0f), {}));
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    closeEditor();
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
}
} // namespace
