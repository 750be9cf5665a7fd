// Windows of the framework on a real X server under a window manager
// (openbox): what the user sees on the screen, not only what the parts say.
#include <QGuiApplication>
#include <QScreen>
#include <chrono>
#include <cstdlib>

#include "tests/library/windows/windows_testutil.h"
#include "tests/support/xserver.h"

using namespace wintest;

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

// A click of the user's, through the server's test input.
void userClick(QPoint global) {
    std::string cmd = "xdotool mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()) + " click 1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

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
    ASSERT_TRUE(uitest::waitFor([&] { return top->isVisible() && uitest::idle(); }, 20000));
    // The user clicks into the window: it is the window the user works in.
    QWidget* area = widget(main.obj()->get("drawingArea"));
    userClick(area->mapToGlobal(QPoint(300, 300)));
    ASSERT_TRUE(uitest::waitFor([&] { return top->isActiveWindow() && uitest::idle(); }, 20000));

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
