#pragma once

// Fixture strips whose frames are coded by colour, so a test can read back
// which frame a widget or style drew, and where.

#include <juce_gui_basics/juce_gui_basics.h>

namespace guitest
{
    // Frame k is a solid colour that names k: red = 40 + k, green = 255 - k,
    // blue = 90. Nothing else in these tests draws such a colour.
    inline juce::Colour frameColour (int k)
    {
        return juce::Colour ((juce::uint8) (40 + k), (juce::uint8) (255 - k), (juce::uint8) 90);
    }

    // The frame a pixel shows, or -1 if it is no frame colour.
    inline int frameOf (juce::Colour c)
    {
        const int k = c.getRed() - 40;

        if (c.getAlpha() != 255 || k < 0 || k > 215 || c.getGreen() != 255 - k || c.getBlue() != 90)
            return -1;

        return k;
    }

    inline int frameAt (const juce::Image& image, int x, int y)
    {
        return frameOf (image.getPixelAt (x, y));
    }

    // `frames` frames of frameWidth x frameHeight stacked top to bottom, then
    // `extraRows` rows in a colour that is no frame's.
    inline juce::Image makeCodedStrip (int frameWidth, int frameHeight, int frames, int extraRows = 0,
                                       juce::Image::PixelFormat format = juce::Image::ARGB)
    {
        juce::Image strip (format, frameWidth, frameHeight * frames + extraRows, true);
        juce::Graphics g (strip);

        for (int k = 0; k < frames; ++k)
        {
            g.setColour (frameColour (k));
            g.fillRect (0, k * frameHeight, frameWidth, frameHeight);
        }

        if (extraRows > 0)
        {
            g.setColour (juce::Colours::magenta);
            g.fillRect (0, frameHeight * frames, frameWidth, extraRows);
        }

        return strip;
    }

    // Paints a component and its children into a transparent image of its size.
    inline juce::Image snapshot (juce::Component& component)
    {
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g (image);
        component.paintEntireComponent (g, false);
        return image;
    }

    // True when no pixel of the rectangle has been drawn on (alpha still 0).
    inline bool untouched (const juce::Image& image, juce::Rectangle<int> area)
    {
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;

        return true;
    }

    // The frames found at the rectangle's four corners (inset by `inset`) and
    // its centre; all equal when one frame covers the rectangle.
    inline std::vector<int> framesOver (const juce::Image& image, juce::Rectangle<int> area, int inset = 0)
    {
        const auto r = area.reduced (inset);
        return { frameAt (image, r.getX(), r.getY()),
                 frameAt (image, r.getRight() - 1, r.getY()),
                 frameAt (image, r.getX(), r.getBottom() - 1),
                 frameAt (image, r.getRight() - 1, r.getBottom() - 1),
                 frameAt (image, r.getCentreX(), r.getCentreY()) };
    }
}
