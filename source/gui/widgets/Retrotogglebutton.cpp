/*
 * Shows the image's top half while the toggle is on and its bottom half while it is off, scaled
 * over the whole button.
 */
#include "Retrotogglebutton.h"

Retrotogglebutton::Retrotogglebutton (const juce::String& name)
    : juce::ToggleButton (name)
{
}

Retrotogglebutton::~Retrotogglebutton() = default;

void Retrotogglebutton::paintButton (juce::Graphics& g, bool, bool)
{
    if (buttonImage.isNull())
        return;

    const int half = buttonImage.getHeight() / 2;
    const int sourceY = getToggleState() ? 0 : half;

    g.drawImage (buttonImage, 0, 0, getWidth(), getHeight(),
                 0, sourceY, buttonImage.getWidth(), half, false);
}
