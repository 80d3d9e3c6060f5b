#pragma once

#include <juce_graphics/juce_graphics.h>

#include "VK7RGuiData.h"

#include <array>
#include <functional>
#include <thread>

// The window's thirteen embedded pictures, in the order of the editor's image
// table: background, the five strips, the four preset buttons, the two
// switches and the level meter.
namespace EditorImages
{
struct Embedded
{
    const char* data;
    int size;

    // Through the image cache, which decodes each picture once.
    juce::Image get() const { return juce::ImageCache::getFromMemory (data, size); }
};

inline std::array<Embedded, 13> all()
{
    using namespace VK7RGuiData;
    return { { { Background_999x848_png, Background_999x848_pngSize },
               { BigKnob_334x405_png, BigKnob_334x405_pngSize },
               { Fader_359x616_png, Fader_359x616_pngSize },
               { Ring_64x64_png, Ring_64x64_pngSize },
               { smallkb2_104x124_png, smallkb2_104x124_pngSize },
               { smallkb1_112x128_png, smallkb1_112x128_pngSize },
               { Save_60x60_png, Save_60x60_pngSize },
               { Delete_60x60_png, Delete_60x60_pngSize },
               { LeftPreset_60x60_png, LeftPreset_60x60_pngSize },
               { RightPreset_60x60_png, RightPreset_60x60_pngSize },
               { drive_switch_182x166_png, drive_switch_182x166_pngSize },
               { AG_Button_png, AG_Button_pngSize },
               { LevelMeter_128x29_png, LevelMeter_128x29_pngSize } } };
}

// The colour a window shows beside the background where a host made it wider
// or taller than the picture: the panel's own colour along its right and
// bottom edges, which the rest of the window adjoins. Each channel is the
// median over the last column and the last row, so neither the screws nor
// the dark top band at the right end move it. Transparent black for an
// empty image.
juce::Colour edgeColour (const juce::Image& background);

// Starts a thread that runs the work it is given, or throws
// std::system_error when the process may not start another one.
using ThreadStarter = std::function<std::thread (std::function<void()>)>;

// Decodes every picture the cache does not hold yet, several at a time (at
// most one thread per core, the calling thread among them), so that the
// styles and widgets built next find them all in the cache. The calling thread
// decodes whatever is left when no further thread can be started.
void decodeUncached();

// As above, with threads from startThread instead of std::thread.
void decodeUncached (const ThreadStarter& startThread);
} // namespace EditorImages
