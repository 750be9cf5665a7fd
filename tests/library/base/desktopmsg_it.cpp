// The table opener's notice on a real screen under a window manager: the
// caller that shows it is busy (an index being built) and handles no event
// until its work is done, and the notice must be on the screen meanwhile.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include "library/base/msgbox.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/part.h"
#include "tests/support/xserver.h"

namespace {

[[maybe_unused]] const auto* g_server = ::testing::AddGlobalTestEnvironment(new testsupport::XServer);

TEST(DesktopNoticeOnScreen, ThereWhileTheCallerIsBusy) {
    if (!testsupport::XServer::running()) GTEST_SKIP() << "no Xvfb";
    rt::ui::initApplication();
    rt::memvarRelease("StdDlgFntName");
    rt::Value win = voska::DESKTOPMSG(rt::Value("Opening: CLIENTS.dbf"));
    // From here on no event is handled, as in the busy caller.
    // Where it stands: 10 units from the right edge of the screen, its lower
    // edge 24 units above the bottom (asked of no widget: the window
    // system's answer to the placing waits among the unhandled events).
    const rt::ui::Size size = rt::ui::partOf(win)->currentSize();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect r(screen.width() - size.w - 10, screen.height() - 24 - size.h, size.w, size.h);
    ASSERT_GT(r.width(), 20);
    // The notice's fill (the tool-tip colour) and its text, not the empty
    // black screen of the server; looked for again for a while (still
    // handling no event, as the busy caller), as the server may take the
    // last of the picture a moment after the call returned.
    int lit = 0, dark = 0;
    QImage shot;
    for (int attempt = 0; attempt < 40 && lit <= r.width() * r.height() / 2; ++attempt) {
        if (attempt) QThread::msleep(50);
        shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
        ASSERT_EQ(shot.size(), r.size());
        lit = dark = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                QColor c = shot.pixelColor(x, y);
                (c.lightness() > 128 ? lit : dark) += 1;
            }
    }
    EXPECT_GT(lit, shot.width() * shot.height() / 2) << "dark " << dark;
    EXPECT_GT(dark, 0) << "the text";
    rt::ui::partOf(win)->destroy();
}

}  // namespace
