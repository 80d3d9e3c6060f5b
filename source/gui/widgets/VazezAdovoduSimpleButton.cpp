/*
 * Copies the top half of the image while the button is up and the bottom half while it is held
 * down, into the button's upper half only.
 */
#include "VazezAdovoduSimpleButton.h"

VazezAdovoduSimpleButton::VazezAdovoduSimpleButton (const juce::String& name)
    : juce::Button (name)
{
}

VazezAdovoduSimpleButton::~VazezAdovoduSimpleButton() = default;

void VazezAdovoduSimpleButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    if (buttonImage.isNull())
        return;

    const int half = buttonImage.getHeight() / 2;
    const int sourceY = shouldDrawButtonAsDown ? half : 0;

    g.drawImage (buttonImage, 0, 0, getWidth(), getHeight() / 2,
                 0, sourceY, buttonImage.getWidth(), half, false);
}
