#include "FilmStripComponent.h"

#include <algorithm>
#include <cmath>

FilmStripComponent::FilmStripComponent (const std::atomic<float>* source)
    : levelSource (source)
{
}

FilmStripComponent::~FilmStripComponent() = default;

void FilmStripComponent::setImage (juce::Image image)
{
    filmStrip = std::move (image);
    numFrames = 38;
    startTimer (refreshIntervalMs);
}

void FilmStripComponent::paint (juce::Graphics& g)
{
    if (filmStrip.isNull() || numFrames == 0)
        return;

    const float level = levelSource->load (std::memory_order_relaxed);
    const int lastFrame = (int) numFrames - 1;

    // A level that is not a number shows the empty bar.
    int frame = 0;

    if (! std::isnan (level))
    {
        const float product = std::max (0.0f, level) * (float) numFrames;
        // Checked in floating point: the product of a huge or infinite level
        // does not fit in an int.
        frame = product >= (float) lastFrame ? lastFrame : (int) product;
    }

    const int frameHeight = filmStrip.getHeight() / (int) numFrames;

    g.setOpacity (opacity);
    g.drawImage (filmStrip, 0, 0, getWidth(), getHeight(),
                 0, frame * frameHeight, filmStrip.getWidth(), frameHeight, false);
}

void FilmStripComponent::timerCallback()
{
    repaint();
}
