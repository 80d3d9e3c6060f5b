#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>

// The editor's fixed design canvas (the background image's pixels), the place
// of every child on it, and the arithmetic of the window size.
namespace EditorLayout
{
constexpr int designWidth = 999;
constexpr int designHeight = 848;
constexpr int minimumWidth = 249;
constexpr int minimumHeight = 212;
constexpr double aspectRatio = 999.0 / 848.0;
constexpr double defaultSizeRatio = 0.55;
constexpr double minimumSizeRatio = (double) minimumWidth / (double) designWidth;
constexpr double maximumSizeRatio = 1.0;

struct DesignRectangle
{
    const char* child; // the editor member (sliders: their parameter id)
    int x, y, width, height;

    juce::Rectangle<int> bounds() const noexcept { return { x, y, width, height }; }
};

// In the order in which the editor lays its children out.
inline constexpr std::array<DesignRectangle, 17> designRectangles { {
    { "driveKnob",              494, 356, 334, 405 },
    { "divuraviSlider",          22, 196, 359, 616 },
    { "intrimKnob",              33,  22,  55,  55 },
    { "outtrimKnob",            101,  22,  55,  55 },
    { "drymixKnob",             170,  22,  55,  55 },
    { "lpKnob",                 554, 216, 104, 124 },
    { "hpKnob",                 424, 208, 112, 128 },
    { "overDriveToggle",        712, 174, 182, 166 },
    { "autoGainToggle",         850, 603,  45,  83 },
    { "presetBox",              319,  35, 230,  55 },
    { "saveButton",             655,  31,  45,  90 },
    { "deleteButton",           696,  31,  45,  90 },
    { "previousPresetButton",   568,  32,  45,  90 },
    { "nextPresetButton",       601,  32,  45,  90 },
    { "meterLeft",              756,  31, 128,  29 },
    { "meterRight",             756,  48, 128,  29 },
    { "versionLabel",           894,   5, 100,  30 },
} };

// A stored size ratio comes from a file anyone can edit: anything that is
// not a finite number falls back to the default, the rest is held to the
// range the window can be resized to.
inline double sanitiseSizeRatio (double stored) noexcept
{
    if (! std::isfinite (stored))
        return defaultSizeRatio;

    return juce::jlimit (minimumSizeRatio, maximumSizeRatio, stored);
}

// The window size for a stored ratio, to the nearest unit, so that a window
// reopens at the width it was left at (the ratio is stored in single
// precision), and never below the smallest size a user can drag it to.
inline juce::Point<int> sizeForRatio (double storedRatio) noexcept
{
    const auto ratio = sanitiseSizeRatio (storedRatio);
    const auto width = (int) std::lround ((double) designWidth * ratio);
    const auto height = (int) std::lround ((double) designHeight * ratio);
    return { juce::jlimit (minimumWidth, designWidth, width),
             juce::jlimit (minimumHeight, designHeight, height) };
}

// Whether the window can take this width: a host may ask for any size.
constexpr bool isWidthWithinLimits (int width) noexcept
{
    return width >= minimumWidth && width <= designWidth;
}

// The factor every child is scaled by in a window the user sized: the width,
// held to the limits, over the design width, in single precision (the value
// stored as the size ratio).
inline float scaleForWidth (int width) noexcept
{
    return (float) juce::jlimit (minimumWidth, designWidth, width) / (float) designWidth;
}

// Whether a height goes with a width in the canvas' proportions, as closely
// as whole units allow: the window's own constrainer rounds the height to the
// nearest unit, the VST3 wrapper's size check rounds it up, and a host may
// round it down.
inline bool isInProportion (int width, int height) noexcept
{
    return std::abs ((double) height - (double) width * designHeight / designWidth) < 1.0;
}

// Whether the window can take this size itself (by its corner, or by a host
// that asked the plug-in first): a width within the limits and the height
// that goes with it. Only such a size is stored for the next window.
inline bool isSizeTheWindowCanTake (int width, int height) noexcept
{
    return isWidthWithinLimits (width) && isInProportion (width, height);
}

// The one scale of the background and of every child at a window size. At a
// size the window can take it is the width's scale, and the background is
// stretched over the whole window (by less than a unit on the height). A host
// may force any other size: then the scale is the largest at which the whole
// canvas fits both the width and the height, held to the limits, the canvas
// sits in the top left corner and the rest of the window shows the panel's
// edge colour (below the smallest size the window shows the top left part of
// the smallest picture).
inline float scaleForSize (int width, int height) noexcept
{
    if (isSizeTheWindowCanTake (width, height))
        return scaleForWidth (width);

    const auto fit = juce::jmin ((double) width / designWidth, (double) height / designHeight);

    if (! (fit > minimumSizeRatio)) // also a width or height of 0 or below
        return scaleForWidth (minimumWidth);
    if (fit >= maximumSizeRatio)
        return scaleForWidth (designWidth);
    return (float) fit;
}
} // namespace EditorLayout
