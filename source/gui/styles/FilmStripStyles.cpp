/*
 * Draws five rotary slider styles from filmstrip images. Each constructor loads its strip once,
 * and each drawRotarySlider turns the slider's current value into a frame index, then copies that
 * frame to the screen. The index helpers share proportionOf and fall back to frame 0 when it gives
 * no place. The four 120-frame styles draw their frame unscaled at the slider's corner, while the
 * ring style stretches its frame over the whole slider.
 */
#include "FilmStripStyles.h"

#include "VK7RGuiData.h"

#include <cmath>

namespace
{
    // Frame count of every strip drawn through drawFrameAtOwnSize; the frame height there is the
    // strip height divided by it.
    constexpr int linearFrames = 120;
    // Frame count of the ring strip only, used by CustomLookAndFeel2D.
    constexpr int ringFrames = 130;

    // The slider value's linear place in its range, or nothing for a range of
    // zero width (the place is undefined there; no division happens) and for a
    // value that is not a number, which no frame index can come from.
    bool proportionOf (const juce::Slider& slider, double& p)
    {
        const double value = slider.getValue();
        const double lo = slider.getMinimum();
        const double hi = slider.getMaximum();

        if (hi - lo == 0.0)
            return false;

        p = (value - lo) / (hi - lo);
        // A NaN or infinite place, from a non-finite value or bound, is refused here, so the
        // callers never cast it to int.
        return std::isfinite (p);
    }

    int skewedFrame (const juce::Slider& slider)
    {
        double p = 0.0;

        if (! proportionOf (slider, p))
            return 0;

        // The skew spends many frames on the low end: p = 0.01 gives 0.01^0.3 ≈ 0.251, so frame
        // 30, and p = 0.5 gives about 0.812 x 119 ≈ 96.7, so frame 97.
        return (int) std::ceil (std::pow ((float) p, 0.3f) * 119.0f);
    }

    int linearFrame (const juce::Slider& slider)
    {
        double p = 0.0;

        if (! proportionOf (slider, p))
            return 0;

        // p = 0.5 gives 59.5, rounded up to frame 60; p = 1 gives frame 119, the last.
        return (int) std::ceil (p * 119.0);
    }

    int ringFrame (const juce::Slider& slider)
    {
        double p = 0.0;

        if (! proportionOf (slider, p))
            return 0;

        const int i = (int) std::ceil (p * 128.0);
        // p = 0 gives i = 0 and frame 64, p = 0.5 gives i = 64 and frame 0, p = 0.75 gives i = 96
        // and frame 96, and p = 1 gives frame 128.
        return i < 65 ? 64 - i : i;
    }

    // The frame at its own pixel size, top-left corner at (x, y). Source
    // rectangles outside the strip are clipped away by the renderer.
    void drawFrameAtOwnSize (juce::Graphics& g, const juce::Image& strip, int frame, int x, int y)
    {
        const int frameHeight = strip.getHeight() / linearFrames;
        g.drawImage (strip, x, y, strip.getWidth(), frameHeight,
                     0, frame * frameHeight, strip.getWidth(), frameHeight, false);
    }

    juce::Image loadStrip (const char* data, int size)
    {
        // A decode failure yields a null image, which each drawRotarySlider checks before drawing
        // anything.
        return juce::ImageCache::getFromMemory (data, size);
    }
}

//==============================================================================
CustomLookAndFeel2A::CustomLookAndFeel2A()
{
    filmStrip = loadStrip (VK7RGuiData::BigKnob_334x405_png, VK7RGuiData::BigKnob_334x405_pngSize);
}

CustomLookAndFeel2A::~CustomLookAndFeel2A() = default;

void CustomLookAndFeel2A::drawRotarySlider (juce::Graphics& g, int x, int y, int, int, float, float, float,
                                            juce::Slider& slider)
{
    if (filmStrip.isNull())
        return;

    drawFrameAtOwnSize (g, filmStrip, skewedFrame (slider), x, y);
}

//==============================================================================
CustomLookAndFeel2B::CustomLookAndFeel2B()
{
    filmStrip = loadStrip (VK7RGuiData::Fader_359x616_png, VK7RGuiData::Fader_359x616_pngSize);
}

CustomLookAndFeel2B::~CustomLookAndFeel2B() = default;

void CustomLookAndFeel2B::drawRotarySlider (juce::Graphics& g, int x, int y, int, int, float, float, float,
                                            juce::Slider& slider)
{
    if (filmStrip.isNull())
        return;

    drawFrameAtOwnSize (g, filmStrip, linearFrame (slider), x, y);
}

//==============================================================================
CustomLookAndFeel2D::CustomLookAndFeel2D()
{
    filmStrip = loadStrip (VK7RGuiData::Ring_64x64_png, VK7RGuiData::Ring_64x64_pngSize);
}

CustomLookAndFeel2D::~CustomLookAndFeel2D() = default;

void CustomLookAndFeel2D::drawRotarySlider (juce::Graphics& g, int, int, int width, int height, float, float, float,
                                            juce::Slider& slider)
{
    if (filmStrip.isNull())
        return;

    const int index = ringFrame (slider);
    const int stripHeight = filmStrip.getHeight();
    const int frameHeight = stripHeight / ringFrames;

    // The source row is index times stripHeight over 130 in one integer division, not index times
    // frameHeight, so a strip height that is no multiple of 130 does not drift later frames
    // further off.
    g.drawImage (filmStrip, 0, 0, width, height,
                 0, (index * stripHeight) / ringFrames, filmStrip.getWidth(), frameHeight, false);
}

//==============================================================================
CustomLookAndFeel2F::CustomLookAndFeel2F()
{
    filmStrip = loadStrip (VK7RGuiData::smallkb2_104x124_png, VK7RGuiData::smallkb2_104x124_pngSize);
}

CustomLookAndFeel2F::~CustomLookAndFeel2F() = default;

void CustomLookAndFeel2F::drawRotarySlider (juce::Graphics& g, int x, int y, int, int, float, float, float,
                                            juce::Slider& slider)
{
    if (filmStrip.isNull())
        return;

    drawFrameAtOwnSize (g, filmStrip, linearFrame (slider), x, y);
}

//==============================================================================
CustomLookAndFeel2G::CustomLookAndFeel2G()
{
    filmStrip = loadStrip (VK7RGuiData::smallkb1_112x128_png, VK7RGuiData::smallkb1_112x128_pngSize);
}

CustomLookAndFeel2G::~CustomLookAndFeel2G() = default;

void CustomLookAndFeel2G::drawRotarySlider (juce::Graphics& g, int x, int y, int, int, float, float, float,
                                            juce::Slider& slider)
{
    if (filmStrip.isNull())
        return;

    drawFrameAtOwnSize (g, filmStrip, linearFrame (slider), x, y);
}
