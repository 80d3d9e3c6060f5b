/*
 * Starts a private Xvfb server as a child process, reads the display number it writes to a pipe
 * passed through -displayfd, and exports it as DISPLAY. stop terminates and reaps that child. A
 * process-wide X error handler counts errors in an atomic counter instead of aborting.
 * screenPixels uses that count to reject a failed read-back, copying a window's on-screen area
 * from the root window through its own connection.
 */
#include "XvfbDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Shared by every Xlib connection in the process, because XSetErrorHandler replaces one
// process-wide handler.
std::atomic<int> xErrors { 0 };

int countAndIgnore (Display*, XErrorEvent*)
{
    ++xErrors;
    // Returning instead of exiting is what keeps X errors non-fatal; Xlib ignores the returned
    // value.
    return 0;
}
} // namespace

void XvfbDisplay::installLenientErrorHandler()
{
    XSetErrorHandler (countAndIgnore);
}

int XvfbDisplay::errorCount()
{
    return xErrors.load();
}

std::vector<std::uint32_t> XvfbDisplay::screenPixels (unsigned long window, int width, int height)
{
    // Opened once, on the first call, to whatever DISPLAY is by then, normally the one start
    // exported; the code never closes it.
    static Display* const connection = XOpenDisplay (nullptr);
    if (connection == nullptr || width <= 0 || height <= 0)
        return {};

    // The sync makes the server handle every request sent so far before the window's position is
    // looked up.
    XSync (connection, False);
    const auto root = DefaultRootWindow (connection);
    int x = 0, y = 0;
    ::Window child = 0;
    if (! XTranslateCoordinates (connection, (::Window) window, root, 0, 0, &x, &y, &child))
        return {};

    // A region that is not entirely on the screen makes XGetImage raise an X error, which only
    // shows up here as a change in the count.
    const auto errorsBefore = errorCount();
    XImage* image = XGetImage (connection, root, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    // This sync lets any error from XGetImage reach the handler before the counts are compared.
    XSync (connection, False);
    if (image == nullptr || errorCount() != errorsBefore)
    {
        if (image != nullptr)
            XDestroyImage (image);
        return {};
    }

    // Each channel from its mask, to eight bits.
    auto channel = [] (unsigned long pixel, unsigned long mask) -> std::uint32_t
    {
        if (mask == 0)
            return 0;
        // Shift finds the mask's lowest set bit. For mask 0x1f, shift is 0 and maximum is 31, so
        // channel value 31 becomes 31*255/31 = 255. For mask 0xff00, shift is 8, and 0x80 stays
        // 0x80.
        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        const auto maximum = mask >> shift;
        return (std::uint32_t) (((pixel & mask) >> shift) * 255 / maximum);
    };

    std::vector<std::uint32_t> pixels;
    pixels.reserve ((size_t) width * (size_t) height);
    for (int row = 0; row < height; ++row)
    {
        for (int column = 0; column < width; ++column)
        {
            const auto pixel = XGetPixel (image, column, row);
            pixels.push_back (channel (pixel, image->red_mask) << 16 | channel (pixel, image->green_mask) << 8
                              | channel (pixel, image->blue_mask));
        }
    }
    XDestroyImage (image);
    return pixels;
}

bool XvfbDisplay::start()
{
    int ready[2];
    if (pipe2 (ready, O_CLOEXEC) != 0)
    {
        failure = std::string ("pipe: ") + std::strerror (errno);
        return false;
    }

    // Looked up before forking: the child only calls what is safe there.
    std::string server;
    // PATH entries are tried in order and the first executable Xvfb wins. Empty entries, where end
    // equals start, are skipped. The loop bound start <= size also visits a trailing empty entry.
    if (const char* path = std::getenv ("PATH"))
    {
        std::string dirs (path);
        for (size_t start = 0; start <= dirs.size();)
        {
            auto end = dirs.find (':', start);
            if (end == std::string::npos)
                end = dirs.size();
            const auto candidate = dirs.substr (start, end - start) + "/Xvfb";
            if (end > start && access (candidate.c_str(), X_OK) == 0)
            {
                server = candidate;
                break;
            }
            start = end + 1;
        }
    }
    if (server.empty())
    {
        close (ready[0]);
        close (ready[1]);
        failure = "Xvfb not found on PATH (Debian package xvfb)";
        return false;
    }

    const auto fdText = std::to_string (ready[1]);
    const auto parent = getpid();

    serverPid = fork();
    if (serverPid < 0)
    {
        failure = std::string ("fork: ") + std::strerror (errno);
        close (ready[0]);
        close (ready[1]);
        return false;
    }

    if (serverPid == 0)
    {
        // The child: keep only the write end (without close-on-exec), die
        // with the test, stay quiet, become Xvfb.
        prctl (PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever arrive, so the
        // child gives up here.
        if (getppid() != parent)
            _exit (127);

        close (ready[0]);
        // Clearing close-on-exec on the write end is what lets it survive execl for Xvfb to write
        // into.
        fcntl (ready[1], F_SETFD, 0);

        const int devNull = open ("/dev/null", O_RDWR);
        if (devNull >= 0)
        {
            dup2 (devNull, STDIN_FILENO);
            dup2 (devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);
        }

        execl (server.c_str(), "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1280x1024x24",
                "-nolisten", "tcp", "-noreset", (char*) nullptr);
        _exit (127);
    }

    // Once the parent's copy is closed, read returns 0 when Xvfb exits instead of blocking.
    close (ready[1]);

    // Xvfb writes its display number and a newline once it is ready.
    std::string number;
    for (;;)
    {
        pollfd p { ready[0], POLLIN, 0 };
        // The 15-second limit applies to each byte separately, not to the whole number.
        const int polled = poll (&p, 1, 15000);
        if (polled <= 0)
        {
            failure = polled == 0 ? "Xvfb did not report a display within 15 s" : "poll failed";
            break;
        }

        char c = 0;
        const auto got = read (ready[0], &c, 1);
        if (got <= 0)
        {
            failure = "Xvfb exited before it was ready (is the xvfb package installed?)";
            break;
        }
        if (c == '\n')
            break;
        number += c;
    }
    close (ready[0]);

    if (! failure.empty() || number.empty())
    {
        if (failure.empty())
            failure = "Xvfb reported no display number";
        // On every failure path after the fork, stop kills and reaps the child.
        stop();
        return false;
    }

    displayName = ":" + number;
    setenv ("DISPLAY", displayName.c_str(), 1);
    return true;
}

void XvfbDisplay::stop()
{
    if (serverPid > 0)
    {
        // SIGTERM is followed by a blocking waitpid. Resetting serverPid to -1 makes later calls,
        // such as the destructor's, do nothing.
        kill (serverPid, SIGTERM);
        int status = 0;
        waitpid (serverPid, &status, 0);
        serverPid = -1;
    }
}
