// The Debug build relies on JUCE's own assertions to catch a look-and-feel
// that dies before a component using it; make sure such an assertion really
// fails a test here.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#if JUCE_DEBUG && JUCE_LOG_ASSERTIONS
TEST (JuceAssertions, AStyleDestroyedBeforeItsUserFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE (
        {
            juce::Slider slider;
            auto style = std::make_unique<juce::LookAndFeel_V4>();
            slider.setLookAndFeel (style.get());
            style.reset();
        },
        "JUCE Assertion failure");
}
#endif
