#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Push button drawn from a two-frame image (at rest above, held down below)
// into the upper half of its bounds. The lower half shows nothing but still
// belongs to the button: a click there presses it too.
class VazezAdovoduSimpleButton : public juce::Button
{
public:
    explicit VazezAdovoduSimpleButton (const juce::String& name);
    ~VazezAdovoduSimpleButton() override;

    juce::Image buttonImage;

protected:
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VazezAdovoduSimpleButton)
};
