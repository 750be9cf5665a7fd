// The user on a real X server under a window manager: clicks sent only where
// the window is on the screen now, and the windows the user sees there.
#pragma once

#include <QPoint>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "runtime/ui/part_p.h"
#include "tests/support/ui_testutil.h"

namespace testsupport {

inline std::string output(const std::string& cmd) {
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        ::pclose(f);
    }
    return out;
}

// The first visible window that xdotool's search with these options finds,
// "" when there is none. A window destroyed while the search walks the
// window tree ends the search with an X error and nothing found (a program
// that is starting makes and drops windows, its progress window among them):
// such a walk says nothing about the window, and the tree is walked again.
inline std::string visibleWindow(const std::string& options) {
    for (int walk = 0; walk < 20; ++walk) {
        const std::string out = output("xdotool search --onlyvisible " + options + " 2>&1");
        if (out.find("X Error") != std::string::npos) continue;
        const std::size_t end = out.find_first_not_of("0123456789");
        return end == 0 ? std::string() : out.substr(0, end);
    }
    return {};
}

// Waits up to timeoutMs for such a window to be on the screen: for another
// program's window, which this process has no event of.
inline std::string waitForVisibleWindow(const std::string& options, int timeoutMs = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::string id = visibleWindow(options);
        if (!id.empty() || std::chrono::steady_clock::now() > end) return id;
        ::usleep(100000);
    }
}

// A click of the user's, through the server's test input.
inline bool userClick(QPoint global) {
    std::string cmd = "xdotool mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()) + " click 1";
    return std::system(cmd.c_str()) == 0;
}

// The window manager has put its frame around the window, and the window has
// been given its outer frame again inside it. In between, for as long as the
// runtime takes to see the frame, the window keeps the size it was shown
// with and its outer size reads that plus the frame (a list shown 600 wide
// read 602 wide for that moment).
inline bool framed(QWidget* top) {
    return top->isVisible() && !rt::ui::windowFrameMargins(top).isNull() &&
           !top->property(rt::ui::kPendingFrameProp).isValid();
}

// The window manager has framed the window and the window is on the screen
// where Qt takes it to be. Once the frame is there the window moves to keep
// the outer frame it was given; until then every point mapped to the screen
// is off by the frame's title bar, and a click meant for a button went to
// the window above it.
inline bool placed(QWidget* top) {
    if (!framed(top) || !uitest::idle()) return false;
    const std::string g = output("xwininfo -id " + std::to_string(top->winId()));
    const auto ax = g.find("Absolute upper-left X:"), ay = g.find("Absolute upper-left Y:");
    int x = 0, y = 0;
    if (g.find("IsViewable") == std::string::npos || ax == std::string::npos || ay == std::string::npos ||
        std::sscanf(g.c_str() + ax, "Absolute upper-left X: %d", &x) != 1 ||
        std::sscanf(g.c_str() + ay, "Absolute upper-left Y: %d", &y) != 1)
        return false;
    return QPoint(x, y) == top->geometry().topLeft();
}

// The user clicks into a window until it is the active one. A click that
// comes before the window manager has mapped or placed the window lands on
// what lay under it, and the manager, having seen the user's input after the
// window asked for the focus, then keeps the focus from it: a single click
// left the window inactive for good on a loaded machine. The point is taken
// again before each click, as the window may still move into its frame.
template <class Point>
bool clickUntilActive(QWidget* top, Point at) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Generous waits: on a loaded machine the manager may take seconds
        // to frame a window or hand it the focus after the click.
        uitest::waitFor([&] { return placed(top); }, 5000);
        if (!userClick(at())) return false;
        if (uitest::waitFor([&] { return top->isActiveWindow() && uitest::idle(); }, 5000)) return true;
    }
    return false;
}
inline bool clickUntilActive(QWidget* top, QPoint global) {
    return clickUntilActive(top, [global] { return global; });
}

}  // namespace testsupport
