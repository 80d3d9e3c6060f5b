#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// A private X server for tests that open real windows: Xvfb picks a free
// display number itself (-displayfd), so parallel runs never share one, and
// it dies with the test process. Its display becomes DISPLAY for this process
// (and so for every plug-in it loads), and X errors are reported, not fatal.
class XvfbDisplay
{
public:
    XvfbDisplay() = default;
    ~XvfbDisplay() { stop(); }

    // Starts the server and waits until it accepts clients. False (with the
    // reason in error()) when Xvfb is missing or does not come up.
    bool start();
    void stop();

    const std::string& display() const { return displayName; }
    const std::string& error() const { return failure; }

    // Installs an X error handler that counts errors and carries on. JUCE's
    // own handler belongs to whichever copy of JUCE installed it last (the
    // host's or a plug-in's); a plug-in's copy can be unloaded while its
    // handler is still installed.
    static void installLenientErrorHandler();
    static int errorCount();

    // What a window shows on the screen now, with every window inside it:
    // width x height pixels as 0xRRGGBB, row by row, read back from the root
    // window through a connection of this process's own (after the server
    // has handled everything sent to it so far). Empty when the window is not
    // on the display or not entirely on the screen.
    static std::vector<std::uint32_t> screenPixels (unsigned long window, int width, int height);

private:
    pid_t serverPid = -1;
    std::string displayName, failure;
};
