#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>

// Level meter drawn from a 38-frame strip (frame 0 at the top for a level of
// 0, frame 37 for full scale), stretched to the component. It polls its level
// every 33 ms once it has an image; the level is written by the audio thread
// and read here with one relaxed load per paint. A level below 0, or one that
// is not a number, shows frame 0.
class FilmStripComponent : public juce::Component,
                           public juce::Timer
{
public:
    // The level must outlive the component.
    explicit FilmStripComponent (const std::atomic<float>* levelSource);
    ~FilmStripComponent() override;

    // Shares the image (no pixel copy), takes it as a 38-frame strip and starts
    // the 33 ms refresh.
    void setImage (juce::Image image);

    void paint (juce::Graphics& g) override;

    static constexpr int refreshIntervalMs = 33;

    void timerCallback() override;

private:
    const std::atomic<float>* levelSource;
    juce::Image filmStrip;
    std::uint64_t numFrames = 0;
    float opacity = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmStripComponent)
};
