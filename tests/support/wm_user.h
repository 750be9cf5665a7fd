// The user's clicks on a real X server under a window manager, sent only
// where the window is on the screen now.
#pragma once

#include <QPoint>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// A click of the user's, through the server's test input.
inline bool userClick(QPoint global) {
    std::string cmd = "xdotool mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()) + " click 1";
    return std::system(cmd.c_str()) == 0;
}

// The window manager has framed the window and the window is on the screen
// where Qt takes it to be. Once the frame is there the window moves to keep
// the outer frame it was given; until then every point mapped to the screen
// is off by the frame's title bar, and a click meant for a button went to
// the window above it.
inline bool placed(QWidget* top) {
    if (!top->isVisible() || !uitest::idle() || top->property(rt::ui::kPendingFrameProp).isValid()) return false;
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
