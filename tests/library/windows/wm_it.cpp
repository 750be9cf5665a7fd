// Windows of the framework on a real X server under a window manager
// (openbox): what the user sees on the screen, not only what the parts say.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/base/tableboxes.h"
#include "library/print/printerdialog.h"
#include "library/print/printmsg.h"
#include "library/windows/aboutbox.h"
#include "library/windows/msgdialog.h"
#include "library/windows/stdbutton.h"
#include "runtime/ui/dialog_p.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/msgbox.h"
#include "tests/library/print/print_testutil.h"
#include "tests/library/windows/windows_testutil.h"
#include "tests/support/wm_user.h"
#include "tests/support/xserver.h"

using namespace wintest;
using testsupport::clickUntilActive;
using testsupport::output;
using testsupport::placed;
using testsupport::userClick;

namespace {

[[maybe_unused]] const auto* g_server = ::testing::AddGlobalTestEnvironment(new testsupport::XServer);

class WindowManagerTest : public WindowsTest {
protected:
    void SetUp() override {
        if (!testsupport::XServer::running()) GTEST_SKIP() << "no Xvfb";
        for (const char* prog : {"openbox", "xdotool"}) ASSERT_TRUE(testsupport::onPath(prog)) << "scripts/setup installs " << prog;
        WindowsTest::SetUp();
    }
};

// What the screen shows in a widget's rectangle.
QImage onScreen(QWidget* w) {
    QPoint at = w->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

// A window as the window manager has it: its frame state and the actions it offers the user.
std::string wmState(QWidget* w) { return output("xprop -id " + std::to_string(w->winId()) + " WM_STATE"); }
std::string wmActions(QWidget* w) {
    return output("xprop -id " + std::to_string(w->winId()) + " _NET_WM_ALLOWED_ACTIONS");
}
bool wmShowsNormal(QWidget* w) { return wmState(w).find("Normal") != std::string::npos; }

}  // namespace

// The mouse resting on a button of the bar of a window the user works in
// brings the button's tip: the screen shows the tip with its text over the
// window (the window system asks the tip to draw itself when it comes on the
// screen), and the window keeps the focus.
TEST_F(WindowManagerTest, ATipShowsItsTextOnTheScreenOverTheWindowTheUserWorksIn) {
    openMessages(dir);
    rt::Value main = mainWindow({100, 200}, {700, 500});
    rt::Value bar = rt::newObject("ButtonBar", {main, rt::makeArray({rt::makeArray({1003, rt::Value(), rt::Value(), "HLP_PRINT"})})});
    send(bar, "create");
    send(bar, "resize", {rt::makeArray({700, 500})});
    QWidget* top = widget(main);
    ASSERT_TRUE(uitest::waitFor([&] { return placed(top); }, 20000));
    // The user clicks into the window: it is the window the user works in.
    QWidget* area = widget(main.obj()->get("drawingArea"));
    ASSERT_TRUE(clickUntilActive(top, area->mapToGlobal(QPoint(300, 300))));

    rt::Value tt = rt::newObject("ToolTip", {rt::Value()});
    send(tt, "atStart");
    // The mouse comes to rest on the button. When an event of the window
    // system comes after it (the window manager restacking, a crossing),
    // the watcher sees that one last: the mouse moves there again.
    auto rest = [&] {
        for (int i = 0; i < 2; ++i) {
            rt::ui::testing::moveMouse(rt::ui::partOf(el(bar.obj()->get("Button"), 1)), {12, 12});
            handled();
        }
    };
    rest();
    auto lastRest = std::chrono::steady_clock::now();
    auto shown = [&] {
        send(tt, "execute");
        if (tt.obj()->get("lTipIsShown").b()) return true;
        if (std::chrono::steady_clock::now() - lastRest > std::chrono::seconds(3)) {
            rest();
            lastRest = std::chrono::steady_clock::now();
        }
        return false;
    };
    ASSERT_TRUE(uitest::waitFor(shown, 20000));
    QWidget* tip = widget(tt.obj()->get("oTip"));
    ASSERT_NE(tip, nullptr);
    // The window manager has its time to stack and place it.
    settle(500);
    // The tip as it drew itself, and what the screen shows in its place.
    std::string drawnFile = outDir() + "/wm_tip_drawn.png";
    ASSERT_TRUE(rt::ui::testing::screenshot(rt::ui::partOf(tt.obj()->get("oTip")), drawnFile));
    QImage seen = onScreen(tip), drawn = QImage(QString::fromStdString(drawnFile)).convertToFormat(seen.format());
    seen.save(QString::fromStdString(outDir() + "/wm_tip_screen.png"));
    ASSERT_EQ(seen.size(), drawn.size());
    ASSERT_GT(seen.width(), 20);
    // The screen shows the tip's text, dark on its light ground, as the
    // tip drew it.
    int dark = 0;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x) dark += QColor(seen.pixel(x, y)).lightness() < 128;
    EXPECT_GT(dark, 10) << "no text of the tip on the screen";
    int differ = 0;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x) differ += seen.pixel(x, y) != drawn.pixel(x, y);
    EXPECT_LT(differ, seen.width() * seen.height() / 20) << "the screen does not show the tip";
    EXPECT_TRUE(top->isActiveWindow());
    send(tt, "hideTip");
}

namespace {

// The printer settings dialog of a print (in dlg once built), run until the user ends it.
void runPrinterDialog(rt::Value& dlg) {
    dlg = rt::newObject(voska::PrinterDialog::classDesc(), {rt::Value(), rt::Value(), rt::Value("CLIENTS")});
    dlg.obj()->set("FontSize", rt::Value(8));
    dlg.obj()->send("create");
    rt::Value result;
    static_cast<voska::PrinterDialog*>(dlg.obj())->activate(result);
}

class FixedWindowTest : public printtest::PrintTest {
protected:
    void SetUp() override {
        if (!testsupport::XServer::running()) GTEST_SKIP() << "no Xvfb";
        for (const char* prog : {"openbox", "xdotool", "xprop"})
            ASSERT_TRUE(testsupport::onPath(prog)) << "scripts/setup installs " << prog;
        PrintTest::SetUp();
    }
};

}  // namespace

// The about box, the printer settings dialog, the print monitor and the
// message boxes are fixed windows without minimise and maximise buttons. The window manager
// here draws both buttons on every frame whatever a window asks: it must
// offer neither resizing nor maximising, and a user who minimises the window
// anyway gets it back at once. Gone, it left the application modal with no
// window to answer (no task bar brings it back).
TEST_F(FixedWindowTest, FixedWindowsCannotBeResizedMaximisedOrMinimisedAway) {
    rt::Value main = mainWindow({100, 200}, {700, 500});
    ASSERT_TRUE(uitest::waitFor([&] { return placed(widget(main)); }, 20000));
    enum Kind { About, PrinterSetup, Monitor, Box };
    struct Case {
        const char* name;
        Kind kind;
    } cases[] = {{"about box", About}, {"printer settings dialog", PrinterSetup}, {"print monitor", Monitor},
                  {"message box", Box}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* top = nullptr;
        std::string actions;
        // Up and framed: what the window manager offers; then the user minimises it.
        auto framed = [&] {
            if (!top || !top->isVisible() || !wmShowsNormal(top)) return false;
            actions = wmActions(top);
            return actions.find("_NET_WM_ACTION_CLOSE") != std::string::npos;
        };
        // The user minimises it: the window manager does so at once (the
        // program handles no event meanwhile, so nothing can bring it back yet).
        bool minimised = false;
        auto minimise = [&] {
            ASSERT_EQ(std::system(("xdotool windowminimize " + std::to_string(top->winId())).c_str()), 0);
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!minimised && std::chrono::steady_clock::now() < end)
                minimised = wmState(top).find("Iconic") != std::string::npos;
        };
        bool back = false;
        auto isBack = [&] { return minimised && !top->isMinimized() && top->isVisible() && wmShowsNormal(top); };
        auto check = [&] {
            EXPECT_EQ(actions.find("RESIZE"), std::string::npos) << actions;
            EXPECT_EQ(actions.find("MAXIMIZE"), std::string::npos) << actions;
            EXPECT_TRUE(minimised) << "the window manager did not minimise the window";
            EXPECT_TRUE(back) << "the window stayed minimised";
        };
        if (c.kind == Monitor) {
            rt::Value pm = voska::PRINTMSG(rt::Value("Office"));
            top = widget(pm);
            ASSERT_TRUE(uitest::waitFor(framed, 20000));
            minimise();
            back = uitest::waitFor(isBack, 20000);
            check();
            static_cast<voska::PrintMessage*>(pm.obj())->pmDestroy();
            continue;
        }
        rt::Value dlg;
        // The window's close button, also when the window is out of sight.
        auto close = [&] {
            if (top) top->close();
            rt::ui::wakeAppEvent();
        };
        auto driver = uitest::driveSteps(
            {{[&] {
                  if (c.kind == PrinterSetup) top = widget(dlg);
                  else if (c.kind == Box) top = QApplication::activeModalWidget();
                  else if (rt::ui::Part* f = rt::ui::partOf(rt::ui::appFocus()); f && f->topLevel() != rt::ui::partOf(main)->topLevel())
                      top = widget(f->topLevel());
                  return framed();
              },
              minimise},
             {isBack, [&] { back = true; }},
             {[] { return true; }, close}},
            close, 30000);
        if (c.kind == About) {
            voska::ABOUTBOX(rt::Value("About"), rt::Value("Heading"));
        } else if (c.kind == Box) {
            rt::ui::MessageBoxHook answering = rt::ui::setMessageBoxHook({});
            rt::ui::confirmBox(main, "Nothing printed", "Print", rt::ui::mb::Ok, rt::ui::mb::IconInformation);
            rt::ui::setMessageBoxHook(answering);
        } else {
            runPrinterDialog(dlg);
        }
        EXPECT_FALSE(driver->gaveUp);
        driver->end();
        check();
        handled();
    }
}

// A fixed window belongs to the window it was opened over: it stays above
// that window when the user clicks it, and the user who minimises that
// window while the fixed one is up gets both back at once (the fixed window
// will not be minimised, and its owner comes with it). The owner stayed
// minimised, also after the about box or the printer settings dialog was
// closed, with no task bar to bring it back.
TEST_F(FixedWindowTest, AFixedWindowStaysWithTheWindowItWasOpenedOver) {
    enum Kind { About, PrinterSetup, Monitor };
    for (Kind kind : {About, PrinterSetup, Monitor}) {
        SCOPED_TRACE(kind == About ? "about box" : kind == PrinterSetup ? "printer settings dialog" : "print monitor");
        rt::Value main = mainWindow({100, 200}, {700, 500});
        rt::Value prevApp = rt::ui::setAppWindow(main);
        QWidget* mainTop = widget(main);
        ASSERT_TRUE(uitest::waitFor([&] { return placed(mainTop); }, 20000));
        QWidget* box = nullptr;
        // The main windows of the cases before stay on the screen until the
        // test ends: the focus may still lie in one of them when the box opens.
        auto isMain = [&](rt::ui::Part* t) {
            for (const rt::Value& m : mains)
                if (rt::ui::Part* p = rt::ui::partOf(m); p && p->topLevel() == t) return true;
            return false;
        };
        auto framed = [&] {
            rt::ui::Part* f = rt::ui::partOf(rt::ui::appFocus());
            if (!f || isMain(f->topLevel())) return false;
            box = widget(f->topLevel());
            return box->isVisible() && wmShowsNormal(box) && placed(box);
        };
        auto minimiseMain = [&] {
            ASSERT_EQ(std::system(("xdotool windowminimize " + std::to_string(mainTop->winId())).c_str()), 0);
        };
        // Both back on the screen after the user minimised the main window
        // (which may come back before a look at the window manager sees it go).
        bool mainWent = false, bothBack = false;
        QObject watch;
        QObject::connect(mainTop->windowHandle(), &QWindow::windowStateChanged, &watch,
                         [&](Qt::WindowState s) { mainWent = mainWent || s == Qt::WindowMinimized; });
        auto back = [&] {
            bothBack = mainWent && wmShowsNormal(mainTop) && wmShowsNormal(box) && box->isVisible() && uitest::idle();
            return bothBack;
        };
        // The user clicks on the main window beside the box: the box stays in front.
        std::string stackAfterClick;
        auto clickMain = [&] { userClick(mainTop->mapToGlobal(QPoint(20, mainTop->height() - 20))); };
        auto stacked = [&] {
            settle(300);
            stackAfterClick = output("xprop -root _NET_CLIENT_LIST_STACKING");
            return true;
        };
        auto close = [&] {
            if (box) box->close();
            rt::ui::wakeAppEvent();
        };
        if (kind == Monitor) {
            rt::Value pm = voska::PRINTMSG(rt::Value("Office"));
            for (auto& [until, act] : std::vector<std::pair<std::function<bool()>, std::function<void()>>>{
                     {framed, clickMain}, {stacked, minimiseMain}}) {
                ASSERT_TRUE(uitest::waitFor(until, 20000));
                act();
            }
            uitest::waitFor(back, 20000);
            static_cast<voska::PrintMessage*>(pm.obj())->pmDestroy();
        } else {
            // The user leaves the box with Esc once both are back.
            auto driver = uitest::driveSteps(
                {{framed, clickMain}, {stacked, minimiseMain}, {back, [] { ASSERT_EQ(std::system("xdotool key Escape"), 0); }}},
                close, 40000);
            if (kind == About) {
                voska::ABOUTBOX(rt::Value("About"), rt::Value("Heading"));
            } else {
                rt::Value dlg;
                runPrinterDialog(dlg);
            }
            EXPECT_FALSE(driver->gaveUp);
            driver->end();
        }
        EXPECT_TRUE(mainWent) << "the window manager did not minimise the main window";
        EXPECT_TRUE(bothBack) << "the main window stayed minimised";
        // The stacking order lists the windows from the bottom up.
        auto hex = [](QWidget* w) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(w->winId()));
            return std::string(buf);
        };
        const auto mainAt = stackAfterClick.find(hex(mainTop));
        const auto boxAt = box ? stackAfterClick.find(hex(box)) : std::string::npos;
        EXPECT_NE(boxAt, std::string::npos) << stackAfterClick;
        EXPECT_LT(mainAt, boxAt) << "the box went behind its main window: " << stackAfterClick;
        handled();
        EXPECT_TRUE(wmShowsNormal(mainTop)) << "the main window is minimised after the box closed";
        rt::ui::setAppWindow(prevApp);
    }
}

// The print monitor keeps the keyboard while its job runs, also when the
// window manager hands the activation to the window behind it, as it may
// when a dialog opened over the monitor (the PDF file's name) closes: that
// window takes no input while the monitor is up, so Enter, which stops the
// job, was dropped there and only the mouse could stop the job.
TEST_F(FixedWindowTest, ThePrintMonitorTakesTheKeyboardBackFromTheWindowBehindIt) {
    rt::Value main = mainWindow({100, 200}, {700, 500});
    QWidget* behind = widget(main);
    ASSERT_TRUE(uitest::waitFor([&] { return placed(behind); }, 20000));
    rt::Value j = grid(5000000);
    voska::SysPrint* sp = printtest::job(j);
    QWidget* monitor = nullptr;
    auto active = [](QWidget* w) { return w->isActiveWindow() && output("xdotool getactivewindow") == std::to_string(w->winId()) + "\n"; };
    bool behindGotIt = false;
    QObject watch;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &watch,
                     [&](QWindow* w) { behindGotIt = behindGotIt || (w && w == behind->windowHandle()); });
    auto user = uitest::driveSteps(
        {// The monitor is up with the keyboard, rows print; then the window
         // manager activates the window behind it.
         {[&] {
              rt::Value m = sp->at(printtest::M::msg);
              monitor = m.isObject() ? widget(m) : nullptr;
              return monitor && active(monitor) && j.obj()->get("nRec").asInt() > 1;
          },
          [&] { ASSERT_EQ(std::system(("xdotool windowactivate " + std::to_string(behind->winId())).c_str()), 0); }},
         // The keyboard comes back to the monitor, and Enter stops the job.
         {[&] { return behindGotIt && active(monitor); }, [] { ASSERT_EQ(std::system("xdotool key Return"), 0); }}},
        [&] {
            rt::Value m = sp->at(printtest::M::msg);
            if (m.isObject()) rt::ui::testing::click(rt::ui::partOf(m.obj()->get("CancelButton")), {60, 12});
        },
        20000);
    j.obj()->send("execute");
    EXPECT_TRUE(behindGotIt);
    EXPECT_FALSE(user->gaveUp) << "the monitor did not get the keyboard back";
    user->end();
    EXPECT_FALSE(sp->flag(printtest::M::lPrinted));
    EXPECT_EQ(rec->count("abort"), 1);
    handled();
}

// A window the user moved and then closed saves the place and size of its
// frame as it was on the screen, also when the window's exit step serves
// events while the window is hidden (a host's atExit that asks something):
// the window manager lets a hidden window go, frame and all, and the window
// saved its bare inner area, one frame smaller at every such close.
TEST_F(WindowManagerTest, AMovedWindowClosedSavesTheFrameItHadOnTheScreen) {
    writeIni("Moved~WBDialog", "100,200,500,400");
    rt::Value w = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("Moved"), rt::Value("Moved")});
    w.obj()->set("atExit", rt::makeBlock([](rt::Args&) {
        settle(300);
        return rt::Value();
    }));
    send(w, "create", {false});
    send(w, "show");
    QWidget* top = widget(w);
    rt::ui::Part* part = rt::ui::partOf(w);
    // Framed, and the frame given the saved size.
    auto framed = [&] {
        rt::ui::Size s = part->currentSize();
        return top->isVisible() && !top->windowHandle()->frameMargins().isNull() && s.w == 500 && s.h == 400 && uitest::idle();
    };
    ASSERT_TRUE(uitest::waitFor(framed, 20000));
    // The user moves the window.
    const rt::ui::Point from = part->currentPos();
    std::string cmd = "xdotool windowmove " + std::to_string(top->winId()) + " " + std::to_string(top->x() + 40) + " " +
                      std::to_string(top->y() + 30);
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(uitest::waitFor([&] { return !(part->currentPos() == from) && uitest::idle(); }, 20000));
    const rt::ui::Point at = part->currentPos();
    send(w, "close");
    handled();
    EXPECT_EQ(iniValue("Moved~WBDialog"), std::to_string(at.x) + "," + std::to_string(at.y) + ",500,400");
}

// The wait window stands on the screen, painted, while its caller works and
// handles no event (a report saved or exported, data read): it showed
// nothing, and the screen kept what stood there before (the file dialog
// just closed) until the work was done.
TEST_F(WindowManagerTest, AWaitWindowIsOnTheScreenWhileItsCallerIsBusy) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "with Cancel" : "text only");
        rt::Value win = voska::PUTMESSAGE(rt::Value("Saving the report..."), rt::Value(), rt::Value(cancel), rt::Value("Cancel"));
        // From here on no event is handled, as in the busy caller.
        QWidget* top = widget(win);
        const QRect r(top->mapToGlobal(QPoint(0, 0)), top->size());
        ASSERT_GT(r.width(), 200);
        // Its white ground and its dark text, not the empty black screen of
        // the server; looked for again for a while (still handling no event),
        // as the server may take the last of the picture a moment later.
        int lit = 0, dark = 0;
        for (int attempt = 0; attempt < 40 && lit <= r.width() * r.height() / 2; ++attempt) {
            if (attempt) QThread::msleep(50);
            QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
            lit = dark = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) (shot.pixelColor(x, y).lightness() > 128 ? lit : dark) += 1;
        }
        EXPECT_GT(lit, r.width() * r.height() / 2) << "dark " << dark;
        EXPECT_GT(dark, 0) << "the text";
        send(win, "destroy");
        handled();
    }
}

// The wait window has no title bar, so the window manager gives it no border
// either: over a white report it stood bare, its white ground one with the
// report's and only its text to be seen. It draws its own border within its
// size, and its parts lie inside it.
TEST_F(WindowManagerTest, AWaitWindowWithoutTitleBarShowsItsBorderOverAWhiteWindow) {
    rt::Value back = mainWindow({0, 0}, {1000, 800});
    rt::ui::Part* backArea = rt::ui::partOf(back.obj()->get("drawingArea"));
    backArea->at(rt::ui::Part::M::colorBG) = rt::Value(-2);
    backArea->applyConfigPublic();
    ASSERT_TRUE(uitest::waitFor([&] { return placed(widget(back)); }, 20000));
    rt::Value win = voska::PUTMESSAGE(rt::Value("Saving the report..."));
    QWidget* top = widget(win);
    EXPECT_EQ(rt::ui::partOf(win)->currentSize(), (Size{266, 114}));
    const QRect r(top->mapToGlobal(QPoint(0, 0)), top->size());
    // Its four edges, looked for again for a while (handling no event, as
    // its busy caller), as the server may take the picture a moment later.
    bool framed = false;
    for (int attempt = 0; attempt < 40 && !framed; ++attempt) {
        if (attempt) QThread::msleep(50);
        QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
        const int w = shot.width(), h = shot.height();
        framed = w > 0;
        for (QPoint p : {QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, 0), QPoint(w / 2, h - 1)})
            framed = framed && shot.pixelColor(p).lightness() < 240;
    }
    EXPECT_TRUE(framed) << "an edge of the window is as white as the window behind it";
    QWidget* area = widget(win.obj()->get("drawingArea"));
    EXPECT_GT(area->x(), 0);
    EXPECT_LT(area->width(), top->width());
    send(win, "destroy");
    handled();
}

// The mouse brought to rest on a button of a bar by the user brings the
// button's tip every time. The bar frames the button under the mouse, and
// the window system reports that as the mouse crossing into the frame, with
// no motion after it: the watcher took the crossing for a click, hid the tip
// to come, and once a tip had been shown blocked that button's tip for good.
TEST_F(WindowManagerTest, ATipComesEveryTimeTheMouseRestsOnAButton) {
    openMessages(dir);
    rt::Value main = mainWindow({100, 200}, {700, 500});
    rt::Value descs = rt::makeArray({rt::makeArray({1003, rt::Value(), rt::Value(), "HLP_PRINT"}),
                                     rt::makeArray({1020, rt::Value(), rt::Value(), "HLP_SAVE"})});
    rt::Value bar = rt::newObject("ButtonBar", {main, descs});
    send(bar, "create");
    // The bar goes across the top of the drawing area at every resize (the
    // window manager's frame takes its room), as a main window lays it out.
    main.obj()->get("drawingArea").obj()->set("resize", rt::makeBlock([bar](rt::Args& a) {
        send(bar, "resize", {a[1]});
        return rt::Value();
    }, 2));
    QWidget* top = widget(main);
    QWidget* area = widget(main.obj()->get("drawingArea"));
    send(bar, "resize", {rt::makeArray({area->width(), area->height()})});
    ASSERT_TRUE(uitest::waitFor([&] { return placed(top); }, 20000));
    const QPoint away = area->mapToGlobal(QPoint(300, 300));
    ASSERT_TRUE(clickUntilActive(top, away));

    rt::Value tt = rt::newObject("ToolTip", {rt::Value()});
    send(tt, "atStart");
    // The program's loop: its events served, the watcher's pass every tenth of a second.
    auto serveUntil = [&](const std::function<bool()>& done, int ms) {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        auto pass = Clock::now();
        while (Clock::now() < end) {
            rt::ui::processEvents(10);
            if (Clock::now() >= pass) {
                send(tt, "execute");
                pass += std::chrono::milliseconds(100);
            }
            if (done()) return true;
        }
        return false;
    };
    auto pointer = [](QPoint g) {
        std::string cmd = "xdotool mousemove " + std::to_string(g.x()) + " " + std::to_string(g.y());
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    };
    auto button = [&](int n) { return widget(el(bar.obj()->get("Button"), n))->mapToGlobal(QPoint(12, 12)); };
    auto shown = [&] { return tt.obj()->get("lTipIsShown").b(); };
    auto tipKey = [&] {
        rt::ui::Part* p = rt::ui::partOf(tt.obj()->get("oLastTipXBP"));
        rt::Value label = p ? p->at(rt::ui::Part::M::helpLink) : rt::Value();
        return label.isObject() ? send(label, "getID").str() : std::string();
    };
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("rest " + std::to_string(round));
        pointer(away);
        ASSERT_TRUE(serveUntil([&] { return !shown(); }, 3000));
        pointer(button(1) + QPoint(round, 0));
        EXPECT_TRUE(serveUntil(shown, 4000)) << "the mouse rests on the button and no tip comes";
        EXPECT_EQ(tipKey(), "HLP_PRINT");
    }
    // On to the neighbour while the tip is up: the neighbour's tip at once.
    pointer(button(2));
    EXPECT_TRUE(serveUntil([&] { return shown() && tipKey() == "HLP_SAVE"; }, 1500));
    send(tt, "hideTip");
    // The resize block holds the bar, whose buttons hold the window: the
    // cycle is cut before the window goes.
    main.obj()->get("drawingArea").obj()->set("resize", rt::Value());
}

// A box with a line or two of short text still shows its title: the box was
// as wide as its text, and the window manager, which puts its icon and its
// buttons into the same bar, showed the program's name as "...".
TEST_F(WindowManagerTest, AShortMessageBoxLeavesItsTitleRoomInTheFrame) {
    rt::Value main = mainWindow({100, 200}, {700, 500});
    ASSERT_TRUE(uitest::waitFor([&] { return placed(widget(main)); }, 20000));
    const char* title = "QRFView";
    QWidget* box = nullptr;
    int frameWidth = 0, barHeight = 0;
    auto framed = [&] {
        box = QApplication::activeModalWidget();
        if (!box || !box->isVisible() || !wmShowsNormal(box)) return false;
        frameWidth = box->frameGeometry().width();
        barHeight = box->geometry().y() - box->frameGeometry().y();
        return barHeight > 0;
    };
    auto close = [&] {
        if (box) box->close();
        rt::ui::wakeAppEvent();
    };
    auto driver = uitest::driveSteps({{framed, close}}, close, 30000);
    rt::ui::MessageBoxHook answering = rt::ui::setMessageBoxHook({});
    rt::ui::confirmBox(main, "First\r\nSecond", title, rt::ui::mb::Ok, rt::ui::mb::IconInformation);
    rt::ui::setMessageBoxHook(answering);
    EXPECT_FALSE(driver->gaveUp);
    driver->end();
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The title in a bold face, and the frame's icon and three buttons,
    // each about as wide as the bar is high.
    EXPECT_GE(frameWidth, QFontMetrics(bold).horizontalAdvance(title) + 4 * barHeight);
    handled();
}

// A box naming a file deep in long folders shows the whole name within the
// screen: the name is one run without blanks, the box grew no wider than its
// limit and the rest of the name was cut off unseen. What the user selects in
// the box and copies is the name as the program gave it.
TEST_F(WindowManagerTest, ALongFileNameInABoxIsShownWholeOnTheScreenAndCopiedAsItIs) {
    rt::Value main = mainWindow({100, 200}, {700, 500});
    ASSERT_TRUE(uitest::waitFor([&] { return placed(widget(main)); }, 20000));
    std::string name = "/home/anna/Gada_parskati_un_atskaites_2026_Rigas_filiale_galvenais_birojs_arhivs";
    name += "/Klientu_saraksts_ar_visiem_kontaktiem_un_rekviziiem_pilna_versija_bez_saisinajumiem_" + std::string(60, 'x');
    name += "/REPORT.QRF";
    const std::string text = "Unable to locate " + name;
    QRect screen, frame, drawn, room;
    QPoint textStart, textEnd;
    int lineHeight = 0;
    QString shown, copied, selected;
    auto framed = [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible() || !wmShowsNormal(box)) return false;
        auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        if (!label || !label->isVisible()) return false;
        screen = box->screen()->geometry();
        frame = box->frameGeometry();
        // The label draws its text as the painter lays it out in its rectangle.
        room = label->contentsRect();
        drawn = QFontMetrics(label->font()).boundingRect(room, int(label->alignment()) | Qt::TextWordWrap, label->text());
        shown = label->text();
        lineHeight = QFontMetrics(label->font()).height();
        textStart = label->mapToGlobal(room.topLeft() + QPoint(1, 1));
        textEnd = label->mapToGlobal(room.bottomRight() - QPoint(1, 1));
        return true;
    };
    // The user looks, selects the whole text with the mouse and copies it.
    QElapsedTimer sinceCopy;
    auto copy = [&] {
        settle(500);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(outDir() + "/wm_long_name_box.png"));
        QApplication::clipboard()->clear();
        auto at = [](QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); };
        std::string cmd = "xdotool mousemove " + at(textStart) + " mousedown 1 mousemove " + at(textEnd) +
                          " mouseup 1 sleep 0.3 key ctrl+c";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        sinceCopy.restart();
    };
    // On a busy machine the drag can reach the box before it takes the mouse
    // (or before the window manager last moved it): the user tries again.
    auto hasCopy = [&] {
        copied = QApplication::clipboard()->text();
        selected = QApplication::clipboard()->text(QClipboard::Selection);
        if (copied.isEmpty() && sinceCopy.isValid() && sinceCopy.elapsed() > 5000 && framed()) copy();
        return !copied.isEmpty();
    };
    auto close = [&] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
        rt::ui::wakeAppEvent();
    };
    auto driver = uitest::driveSteps({{framed, copy}, {hasCopy, close}}, close, 30000);
    rt::ui::MessageBoxHook answering = rt::ui::setMessageBoxHook({});
    voska::MSGWARN(rt::Value(text), rt::Value("QRFView"));
    rt::ui::setMessageBoxHook(answering);
    EXPECT_FALSE(driver->gaveUp);
    driver->end();
    ASSERT_GT(lineHeight, 0);
    EXPECT_TRUE(screen.contains(frame)) << "box " << frame.x() << "," << frame.width() << " on a screen " << screen.width() << " wide";
    EXPECT_LE(drawn.width(), room.width()) << "the text runs " << drawn.width() - room.width() << " pixels past the box";
    // Whatever marks where lines may break is no letter of the text.
    EXPECT_EQ(shown.size() - shown.count(QChar(0x200B)), qsizetype(text.size()));
    EXPECT_EQ(copied.toStdString(), text);
    EXPECT_EQ(selected.toStdString(), text);
    handled();
}

// A box of more lines than the screen is high stays on the screen with its
// button, and the user scrolls its text with the mouse wheel to the last
// line: the box ran past the bottom of the screen, the lines below it and
// the OK button out of reach.
TEST_F(WindowManagerTest, AMessageOfManyLinesStaysOnTheScreenAndScrolls) {
    rt::Value main = mainWindow({100, 200}, {700, 500});
    ASSERT_TRUE(uitest::waitFor([&] { return placed(widget(main)); }, 20000));
    rt::Value lines = rt::makeArray({});
    for (int i = 1; i <= 120; ++i) lines.arr()->push(rt::Value("Line " + std::to_string(i) + " of a long message"));
    QRect screen, frame, button;
    QPoint onText;
    QString shown;
    int scrolled = -1, scrollEnd = 0;
    QScrollBar* bar = nullptr;
    auto framed = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !wmShowsNormal(box)) return false;
        auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        QAbstractButton* ok = box->buttons().value(0);
        if (!label || !ok || !ok->isVisible()) return false;
        screen = box->screen()->geometry();
        frame = box->frameGeometry();
        button = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        shown = label->text();
        onText = label->mapToGlobal(QPoint(label->width() / 2, 40));
        auto* area = box->findChild<QScrollArea*>();
        bar = area ? area->verticalScrollBar() : nullptr;
        return true;
    };
    auto wheel = [&] {
        settle(300);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(outDir() + "/wm_tall_box.png"));
        if (!bar) return;
        std::string cmd = "xdotool mousemove " + std::to_string(onText.x()) + " " + std::to_string(onText.y()) +
                          " click --repeat 60 --delay 20 5";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    };
    auto atEnd = [&] {
        if (!bar) return true;
        scrolled = bar->value();
        scrollEnd = bar->maximum();
        return scrolled > 0 && scrolled == scrollEnd;
    };
    auto close = [&] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
        rt::ui::wakeAppEvent();
    };
    auto driver = uitest::driveSteps({{framed, wheel}, {atEnd, close}}, close, 30000);
    rt::ui::MessageBoxHook answering = rt::ui::setMessageBoxHook({});
    voska::MSGINFO(lines, rt::Value("QRFView"));
    rt::ui::setMessageBoxHook(answering);
    EXPECT_FALSE(driver->gaveUp);
    driver->end();
    EXPECT_TRUE(screen.contains(frame)) << "box " << frame.y() << "+" << frame.height() << " on a screen " << screen.height() << " high";
    EXPECT_TRUE(screen.contains(button)) << "the OK button at " << button.y();
    EXPECT_TRUE(shown.endsWith("Line 120 of a long message"));
    EXPECT_GT(scrolled, 0) << "the wheel scrolled nothing";
    EXPECT_EQ(scrolled, scrollEnd);
    handled();
}

// A child window minimised by the user inside its main window is its title
// bar and frame, nothing more: the strip of frame above the title bar let
// the bottom of the window's content show through (a thin line, the top of
// the Close button at the window's foot), as the content kept its place at
// the foot of the window made small. Restored, the content is back.
TEST_F(WindowManagerTest, AMinimisedChildWindowShowsNothingOfItsContent) {
    rt::Value main = mainWindow({100, 100}, {800, 600});
    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Child"), rt::Value("Child")});
    send(w, "create", {false});
    // Content that shows wherever it comes through: a red ground.
    rt::ui::Part* area = rt::ui::partOf(w.obj()->get("drawingArea"));
    area->at(rt::ui::Part::M::colorBG) = rt::Value(2);
    area->applyConfigPublic();
    send(w, "show");
    QWidget* child = widget(w);
    ASSERT_TRUE(uitest::waitFor([&] { return child->isVisible() && widget(main)->isActiveWindow() && placed(widget(main)); }, 20000));
    auto redOnScreen = [&] {
        QImage seen = onScreen(child);
        int red = 0;
        for (int y = 0; y < seen.height(); ++y)
            for (int x = 0; x < seen.width(); ++x) {
                QColor c = seen.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        return red;
    };
    auto clickFrameButton = [&](rt::ui::FrameSpot spot) {
        QWidget* frame = rt::ui::childFrameWidget(rt::ui::partOf(w));
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(userClick(frame->mapToGlobal(rt::ui::childFrameSpot(rt::ui::partOf(w), spot))));
    };
    auto contentShown = [&] { return redOnScreen() > child->width() * child->height() / 2; };
    EXPECT_TRUE(uitest::waitFor(contentShown, 5000));

    // The user minimises it with its own button.
    clickFrameButton(rt::ui::FrameSpot::Minimize);
    ASSERT_TRUE(uitest::waitFor([&] { return send(w, "getFrameState").asInt() == rt::ui::kFrameMinimized && uitest::idle(); }, 20000));
    settle(200);
    onScreen(widget(main)).save(QString::fromStdString(outDir() + "/wm_child_minimised.png"));
    EXPECT_EQ(redOnScreen(), 0) << "the minimised window shows its content";

    // Restored by the same button: its content is there again.
    clickFrameButton(rt::ui::FrameSpot::Minimize);
    ASSERT_TRUE(uitest::waitFor([&] { return send(w, "getFrameState").asInt() == rt::ui::kFrameNormal && uitest::idle(); }, 20000));
    EXPECT_TRUE(uitest::waitFor(contentShown, 5000));
    send(w, "close");
    handled();
}

// A child window maximised by the user fills its main window's drawing area
// also after the user has made the main window smaller or larger: it kept
// its place from the foot of the drawing area, so with a smaller main
// window its title bar and the top of its content lay above the drawing
// area, out of sight, and with a larger one a strip of the main window
// showed above it.
TEST_F(WindowManagerTest, AMaximisedChildWindowFollowsItsMainWindowsSize) {
    rt::Value main = mainWindow({100, 100}, {800, 600});
    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Child"), rt::Value("Child")});
    send(w, "create", {false});
    send(w, "show");
    QWidget* top = widget(main);
    rt::ui::Part* child = rt::ui::partOf(w);
    rt::ui::Part* area = rt::ui::partOf(main.obj()->get("drawingArea"));
    ASSERT_TRUE(uitest::waitFor([&] { return widget(w)->isVisible() && top->isActiveWindow() && placed(top); }, 20000));
    QWidget* frame = rt::ui::childFrameWidget(child);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(userClick(frame->mapToGlobal(rt::ui::childFrameSpot(child, rt::ui::FrameSpot::Maximize))));
    ASSERT_TRUE(uitest::waitFor([&] { return send(w, "getFrameState").asInt() == rt::ui::kFrameMaximized && uitest::idle(); }, 20000));
    EXPECT_EQ(child->currentSize(), area->currentSize());

    // The user makes the main window smaller, then larger than it was.
    for (Size s : {Size{640, 420}, Size{900, 700}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const Size before = area->currentSize();
        std::string cmd = "xdotool windowsize " + std::to_string(top->winId()) + " " + std::to_string(s.w) + " " + std::to_string(s.h);
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        ASSERT_TRUE(uitest::waitFor([&] { return !(area->currentSize() == before) && uitest::idle(); }, 20000));
        settle(200);
        EXPECT_EQ(child->currentPos(), (rt::ui::Point{0, 0}));
        EXPECT_EQ(child->currentSize(), area->currentSize());
        // On the screen its title bar stands at the top of the drawing area.
        QWidget* areaWidget = widget(main.obj()->get("drawingArea"));
        EXPECT_EQ(widget(w)->mapToGlobal(QPoint(0, 0)), areaWidget->mapToGlobal(QPoint(0, 0)));
    }
    onScreen(top).save(QString::fromStdString(outDir() + "/wm_child_maximised.png"));
    send(w, "close");
    handled();
}

// The box that says a message is missing from the message table takes the
// keyboard as it comes up over the window the user works in: it stands over
// that window (a window manager gives the keyboard to a box over the active
// window), and Enter answers it at once, without a click into it first.
TEST_F(WindowManagerTest, TheBoxOfAMissingMessageTakesTheKeyboard) {
    openMessages(dir);
    rt::Value main = mainWindow({100, 200}, {700, 500});
    QWidget* top = widget(main);
    ASSERT_TRUE(clickUntilActive(top, [&] { return top->mapToGlobal(QPoint(350, 250)); }));
    std::string over;
    auto driver = uitest::driveSteps(
        {{[] {
              QWidget* box = QApplication::activeModalWidget();
              return box && box->isVisible() && wmShowsNormal(box);
          },
          [&] {
              QWidget* box = QApplication::activeModalWidget();
              over = output("xprop -id " + std::to_string(box->winId()) + " WM_TRANSIENT_FOR");
              ASSERT_EQ(std::system("xdotool key Return"), 0);
          }}},
        [] {
            if (QWidget* b = QApplication::activeModalWidget()) b->close();
            rt::ui::wakeAppEvent();
        },
        20000);
    voska::BoxHook recorded = voska::setBoxHook({});
    rt::ui::MessageBoxHook real = rt::ui::setMessageBoxHook({});
    rt::Value said = voska::RSC(rt::Value("NO_SUCH_MESSAGE"));
    rt::ui::setMessageBoxHook(real);
    voska::setBoxHook(recorded);
    EXPECT_FALSE(driver->gaveUp) << "Enter did not reach the box";
    driver->end();
    char id[32];
    std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(top->winId()));
    EXPECT_NE(over.find(std::string("# ") + id + "\n"), std::string::npos) << over;
    EXPECT_EQ(said.str(), "");
    handled();
}

// A browse window opened over the desktop at its default place, framed by
// the window manager: the whole window, its title bar and its bottom bar,
// is on the screen.
TEST_F(WindowManagerTest, ABrowseWindowAtItsDefaultPlaceIsWhollyOnTheScreen) {
    openMessages(dir);
    // A panel along the bottom of the screen, as desktops have one: the
    // window manager keeps its strip from the windows' room.
    QWidget panel(nullptr, Qt::Window | Qt::FramelessWindowHint);
    const QRect whole = QGuiApplication::primaryScreen()->geometry();
    panel.setGeometry(0, whole.height() - 40, whole.width(), 40);
    panel.show();
    ASSERT_EQ(std::system(("xprop -id " + std::to_string(panel.winId()) +
                           " -f _NET_WM_STRUT 32c -set _NET_WM_STRUT '0, 0, 0, 40'").c_str()), 0);
    ASSERT_TRUE(uitest::waitFor([&] { return QGuiApplication::primaryScreen()->availableGeometry().height() < whole.height(); }, 10000))
        << output("xprop -root _NET_WORKAREA");
    rt::Value w = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("Clients"), rt::Value("OnScreen")});
    rt::Value bar = rt::newObject("ButtonBar", {w, voska::STDBUTTON(rt::Value(true))});
    rt::Value bottom = rt::newObject("BottomBar", {w});
    send(w, "create");
    send(w, "show");
    QWidget* top = widget(w);
    ASSERT_TRUE(uitest::waitFor([&] { return placed(top); }, 20000));
    const QRect screen = top->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(top->frameGeometry())) << top->frameGeometry().y() << " " << top->frameGeometry().height()
                                                       << " of " << screen.height();
    QWidget* foot = widget(bottom);
    const QRect footOnScreen(foot->mapToGlobal(QPoint()), foot->size());
    EXPECT_TRUE(screen.contains(footOnScreen)) << footOnScreen.bottom();
    send(w, "destroy");
    handled();
}
