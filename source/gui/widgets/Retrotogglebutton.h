#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// On/off switch drawn from a two-frame image (on above, off below), stretched
// to the button. A click flips the state as any toggle button's does; the
// picture follows the state alone, not hover or press.
class Retrotogglebutton : public juce::ToggleButton
{
public:
    explicit Retrotogglebutton (const juce::String& name);
    ~Retrotogglebutton() override;

    juce::Image buttonImage;

protected:
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Retrotogglebutton)
};
