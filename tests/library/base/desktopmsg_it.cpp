// The library's boxes on a real screen under a window manager: the table
// opener's notice, which must be on the screen while its caller is busy (an
// index being built) and handles no event, and questions answered with keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdlib>
#include <functional>
#include <string>

#include "library/base/convert.h"
#include "library/base/msgbox.h"
#include "runtime/core/runtime.h"
#include "runtime/core/text.h"
#include "runtime/ui/app.h"
#include "runtime/ui/part.h"
#include "tests/support/ui_testutil.h"
#include "tests/support/xserver.h"

namespace {

[[maybe_unused]] const auto* g_server = ::testing::AddGlobalTestEnvironment(new testsupport::XServer);

// A dialog with one edit field the user types in, active and focused.
struct TypingWindow {
    rt::Value dlg, edit;
    QWidget* top = nullptr;
    void open(int x, int y, int w, int h) {
        using uitest::send;
        auto pt = [](int a, int b) { return rt::makeArray({rt::Value(a), rt::Value(b)}); };
        dlg = send(rt::callFunction("XbpDialog"), "new", {rt::ui::appDesktop(), rt::Value(), pt(x, y), pt(w, h)});
        send(dlg, "create");
        edit = send(rt::callFunction("XbpSLE"), "new", {send(dlg, "drawingArea"), rt::Value(), pt(10, 60), pt(300, 24)});
        send(edit, "create");
        send(dlg, "show");
        ASSERT_TRUE(uitest::waitFor([&] { return uitest::idle() && QApplication::activeWindow() != nullptr; }, 20000));
        top = QApplication::activeWindow();
        rt::callFunction("SetAppFocus", {edit});
        ASSERT_TRUE(uitest::waitFor([&] { return rt::ui::partOf(edit)->hasInputFocus() && top->isActiveWindow(); }, 20000));
    }
};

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

// A user typing in a window of the program while a table is opened under
// the notice goes on typing there: the notice takes no focus, as it takes
// no input, and stands over the window all the same.
TEST(DesktopNoticeOnScreen, TheWindowTheUserTypesInKeepsTheKeys) {
    if (!testsupport::XServer::running()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(testsupport::onPath("xdotool")) << "scripts/setup installs xdotool";
    rt::ui::initApplication();
    using uitest::send;
    TypingWindow w;
    ASSERT_NO_FATAL_FAILURE(w.open(500, 0, 780, 300));
    const rt::Value& dlg = w.dlg;
    const rt::Value& edit = w.edit;
    QWidget* top = w.top;

    auto typed = [&](const char* keys, const char* want) {
        ASSERT_EQ(std::system((std::string("xdotool type --delay 20 ") + keys).c_str()), 0);
        EXPECT_TRUE(uitest::waitFor([&] { return send(edit, "getData").str() == want; }, 10000))
            << "the field holds '" << send(edit, "getData").str() << "'";
    };
    rt::Value win = voska::DESKTOPMSG(rt::Value("Opening: CLIENTS.dbf"));
    // The window manager has its time with the new window.
    uitest::settle(700);
    EXPECT_TRUE(top->isActiveWindow());
    // The notice's own ground (the tip colour), not the window under it.
    const rt::ui::Size size = rt::ui::partOf(win)->currentSize();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, screen.width() - size.w - 10, screen.height() - 24 - size.h, size.w, size.h)
                            .toImage();
    const QColor tip = QApplication::palette().color(QPalette::ToolTipBase);
    int ground = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) ground += shot.pixelColor(x, y) == tip;
    EXPECT_GT(ground, shot.width() * shot.height() / 2) << "the notice is not on the screen";
    typed("abc", "abc");
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(uitest::outDir() + "/desktop_notice_typing.png"));
    rt::ui::partOf(win)->destroy();
    uitest::settle(300);
    typed("d", "abcd");
    send(dlg, "destroy");
}

// Questions and notices answered with the user's keys: what each key
// answers, and the field the user typed in has the focus again after.
TEST(QuestionsOnScreen, KeysAnswerAndTheFocusComesBack) {
    using uitest::send;
    if (!testsupport::XServer::running()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(testsupport::onPath("xdotool")) << "scripts/setup installs xdotool";
    rt::ui::initApplication();
    rt::publicCreate("__STDPROGT__", rt::Value("QRFView"));
    TypingWindow w;
    ASSERT_NO_FATAL_FAILURE(w.open(100, 300, 400, 200));
    const rt::Value& dlg = w.dlg;
    const rt::Value& edit = w.edit;
    QWidget* top = w.top;

    struct Case {
        const char* name;
        std::function<rt::Value()> ask;
        const char* keys;
        rt::Value want;
    } cases[] = {
        {"Enter on a question takes Yes", [] { return voska::YESNO(rt::Value("Go on?")); }, "Return", rt::Value(true)},
        {"Esc on a question is No", [] { return voska::YESNO(rt::Value("Go on?")); }, "Escape", rt::Value(false)},
        {"Enter with No first", [] { return voska::NOYES(rt::Value("Delete?")); }, "Return", rt::Value(false)},
        {"Enter with the second button chosen",
         [] { return voska::YESNO(rt::Value("Go on?"), {}, {}, {}, rt::Value(2)); }, "Return", rt::Value(false)},
        {"Esc on three buttons is Cancel", [] { return voska::YESNOCONT(rt::Value("Save?")); }, "Escape", rt::Value(3)},
        {"Tab to No and Enter", [] { return voska::YESNOCONT(rt::Value("Save?")); }, "Tab Return", rt::Value(2)},
        {"Enter on a notice", [] { voska::MSGWARN(rt::Value("Careful")); return rt::Value(); }, "Return", rt::Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* before = QApplication::activeModalWidget();
        auto driver = uitest::driveModal(
            [before] {
                QWidget* m = QApplication::activeModalWidget();
                return m && m != before && m->isActiveWindow();
            },
            {[&c] { ASSERT_EQ(std::system((std::string("xdotool key --delay 60 ") + c.keys).c_str()), 0); }},
            [] {
                if (QWidget* m = QApplication::activeModalWidget()) m->close();
            });
        rt::Value got = c.ask();
        driver->end();
        EXPECT_FALSE(driver->gaveUp) << "the box did not take the keys";
        EXPECT_TRUE(got.type() == c.want.type() && (got.isNil() || rt::valueEqual(got, c.want, true)))
            << voska::XTOC(got);
        // The field the user typed in has the focus again, in the active window.
        EXPECT_TRUE(uitest::waitFor([&] { return rt::ui::partOf(edit)->hasInputFocus() && top->isActiveWindow(); }, 10000));
    }
    send(dlg, "destroy");
}

}  // namespace
