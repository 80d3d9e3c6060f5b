#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Rotary sliders drawn as one frame of a pre-rendered filmstrip: a vertical
// strip of equal frames, frame 0 at the top. Each class loads its own strip
// (through juce::ImageCache, so reopening the editor decodes nothing) and
// differs from the others only in its frame count, the rule that picks the
// frame from the slider's value, and whether the frame is drawn at its own
// size or stretched to the slider.
//
// The frame follows the value's linear place in the slider's range,
// p = (value - minimum) / (maximum - minimum), rounded up, so the first frame
// shows only at the very minimum. A range of zero width shows frame 0.
// A strip that failed to decode (null image) draws nothing.

// Drive knob: 120 frames, index = ceil (p^0.3 x 119) in single precision (the
// strip is laid out along the knob's skewed travel), drawn at its own size
// with its top-left corner at the slider rectangle's.
class CustomLookAndFeel2A : public juce::LookAndFeel_V4
{
public:
    CustomLookAndFeel2A();
    ~CustomLookAndFeel2A() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::Image filmStrip;
};

// Distrukt fader: 120 frames, index = ceil (p x 119), drawn at its own size.
class CustomLookAndFeel2B : public juce::LookAndFeel_V4
{
public:
    CustomLookAndFeel2B();
    ~CustomLookAndFeel2B() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::Image filmStrip;
};

// Ring of the trim and mix knobs: 130 frames. i = ceil (p x 128); below the
// centre (i < 65) the frame is 64 - i, lighting the arc toward the minimum end,
// from there on it is i, lighting it toward the maximum end. Frames 0 and 65
// are both the unlit centre. The frame is stretched over the whole slider.
class CustomLookAndFeel2D : public juce::LookAndFeel_V4
{
public:
    CustomLookAndFeel2D();
    ~CustomLookAndFeel2D() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::Image filmStrip;
};

// Low-pass knob: drawn as CustomLookAndFeel2B, from its own strip.
class CustomLookAndFeel2F : public juce::LookAndFeel_V4
{
public:
    CustomLookAndFeel2F();
    ~CustomLookAndFeel2F() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::Image filmStrip;
};

// High-pass knob: drawn as CustomLookAndFeel2B, from its own strip.
class CustomLookAndFeel2G : public juce::LookAndFeel_V4
{
public:
    CustomLookAndFeel2G();
    ~CustomLookAndFeel2G() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::Image filmStrip;
};
