// The wait and progress window: its geometry, the owner disabled while it is
// up, Cancel answering while the worker polls `terminated`, and `destroy`
// giving back focus, modal state and the owner; a screenshot.
#include "windows_testutil.h"

#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <thread>

#include "library/base/msgbox.h"
#include "library/windows/msgdialog.h"

using namespace wintest;
using rt::ui::partOf;
using Clock = std::chrono::steady_clock;

namespace {

rt::Value get(const rt::Value& o, const char* m) { return o.obj()->get(m); }

}  // namespace

TEST_F(WindowsTest, AWaitWindowWithTextOnly) {
    rt::Value msg = rt::callFunction("PUTMESSAGE", {rt::Value("Reading data...")});
    handled();
    ASSERT_TRUE(rt::isDerivedFrom(msg, "MsgDialog"));
    ASSERT_TRUE(rt::isDerivedFrom(msg, "XbpDialog"));
    Size size{266, 114};
    EXPECT_EQ(partOf(msg)->currentSize(), size);
    rt::Value centre = voska::CENTERXY(rt::makeArray({size.w, size.h}));
    EXPECT_EQ(partOf(msg)->currentPos(), (Point{int(el(centre, 1).asInt()), int(el(centre, 2).asInt())}));
    EXPECT_EQ(send(msg, "getModalState").asInt(), rt::ui::kAppModal);
    EXPECT_TRUE(send(msg, "isVisible").b());

    rt::Value text = get(msg, "MsgText");
    EXPECT_EQ(get(text, "caption").str(), "Reading data...");
    EXPECT_EQ(get(text, "options").asInt(), 5);  // centred both ways
    EXPECT_EQ(partOf(text)->currentPos(), (Point{48, 36}));
    EXPECT_EQ(partOf(text)->currentSize(), (Size{188, 36}));
    EXPECT_EQ(partOf(get(msg, "Frame"))->currentPos(), (Point{12, 24}));
    EXPECT_EQ(partOf(get(msg, "Frame"))->currentSize(), (Size{236, 60}));
    EXPECT_EQ(get(get(msg, "Frame"), "type").asInt(), rt::ui::stat::RecessedRect);
    EXPECT_TRUE(get(msg, "MsgIcon").isNil());
    EXPECT_TRUE(get(msg, "CancelMsg").isNil());
    EXPECT_EQ(partOf(get(msg, "drawingArea"))->childList().size(), 2u);  // no Cancel button
    EXPECT_FALSE(get(msg, "terminated").b());
    // terminate is the Cancel button's call; the window stays up.
    send(msg, "terminate");
    EXPECT_TRUE(get(msg, "terminated").b());
    EXPECT_TRUE(get(msg, "lClosed").b());
    EXPECT_TRUE(send(msg, "isVisible").b());
    send(msg, "destroy");
    EXPECT_TRUE(get(msg, "destroyed").b());
    EXPECT_EQ(send(msg, "status").asInt(), 2);
}

// With a delay the window shows only to a poll of the work that is still
// going on once the delay is over: quick work never flashes it.
TEST_F(WindowsTest, ADelayedWaitWindowShowsOnlyToWorkThatOutlastsTheDelay) {
    const int before = voska::setWaitWindowDelay(300);
    rt::Value quick = voska::PUTMESSAGE(rt::Value("Quick"), {}, rt::Value(true), rt::Value("Stop"));
    EXPECT_FALSE(send(quick, "isVisible").b());
    EXPECT_FALSE(get(quick, "terminated").b());
    EXPECT_FALSE(send(quick, "isVisible").b());  // polled before the delay is over
    send(quick, "destroy");

    rt::Value slow = voska::PUTMESSAGE(rt::Value("Slow"), {}, rt::Value(true), rt::Value("Stop"));
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_FALSE(send(slow, "isVisible").b());  // nothing polled yet
    EXPECT_FALSE(get(slow, "terminated").b());
    EXPECT_TRUE(send(slow, "isVisible").b());
    EXPECT_EQ(send(slow, "getModalState").asInt(), rt::ui::kAppModal);
    send(slow, "destroy");
    voska::setWaitWindowDelay(before);
}

TEST_F(WindowsTest, CancelAnswersWhileTheWorkerPollsAndDestroyGivesEverythingBack) {
    openMessages(dir);
    rt::Value owner = mainWindow({0, 0}, {500, 300});
    rt::Value edit = rt::newObject("XbpSLE", {get(owner, "drawingArea"), rt::Value(), rt::makeArray({10, 10}),
                                              rt::makeArray({120, 22})});
    send(edit, "create");
    rt::ui::setAppWindow(owner);
    rt::ui::setAppFocus(edit);
    handled();
    ASSERT_EQ(partOf(rt::ui::appFocus()), partOf(edit));

    rt::Value msg = voska::PUTMESSAGE(rt::Value("Building the report..."), rt::Value(4000), rt::Value(true));
    handled();
    // The owner takes no input while the window is up.
    EXPECT_FALSE(send(owner, "isEnabled").b());
    EXPECT_TRUE(get(msg, "oOwner").sameIdentity(owner));
    EXPECT_TRUE(get(msg, "oXbp").sameIdentity(edit));
    EXPECT_EQ(partOf(msg)->currentSize(), (Size{302, 138}));
    rt::Value centre = voska::CENTERXY(rt::makeArray({302, 138}));
    EXPECT_EQ(partOf(msg)->currentPos(), (Point{int(el(centre, 1).asInt()), int(el(centre, 2).asInt())}));
    EXPECT_EQ(send(msg, "getModalState").asInt(), rt::ui::kAppModal);
    EXPECT_EQ(get(get(msg, "MsgText"), "options").asInt(), 4);
    EXPECT_EQ(partOf(get(msg, "MsgText"))->currentPos(), (Point{84, 60}));
    EXPECT_EQ(partOf(get(msg, "MsgIcon"))->currentPos(), (Point{26, 62}));
    EXPECT_EQ(get(get(msg, "MsgIcon"), "caption").asInt(), 4000);
    EXPECT_EQ(partOf(get(msg, "Frame"))->currentPos(), (Point{12, 48}));
    EXPECT_EQ(partOf(get(msg, "Frame"))->currentSize(), (Size{272, 60}));
    EXPECT_EQ(get(msg, "CancelMsg").str(), "Cancel");
    rt::Value cancel = get(msg, "oCancel");
    ASSERT_TRUE(rt::isDerivedFrom(cancel, "XbpPushButton"));
    EXPECT_EQ(partOf(cancel)->currentPos(), (Point{101, 12}));
    EXPECT_EQ(partOf(cancel)->currentSize(), (Size{100, 24}));
    EXPECT_EQ(qobject_cast<QPushButton*>(widget(cancel))->text(), QString("Cancel"));
    EXPECT_EQ(partOf(rt::ui::appFocus()), partOf(cancel));
    // The button's loop runs as a thread over the GUI thread.
    rt::Value thread = get(msg, "oThread");
    ASSERT_TRUE(rt::isDerivedFrom(thread, "Thread"));
    EXPECT_TRUE(get(thread, "active").b());
    // Shown again, it keeps its one button and its one thread.
    send(msg, "show");
    EXPECT_EQ(partOf(get(msg, "drawingArea"))->childList().size(), 4u);
    EXPECT_TRUE(get(msg, "oThread").sameIdentity(thread));

    // The work runs on this thread and only reads the flag between its steps.
    auto start = Clock::now();
    Clock::time_point clickedAt{}, seenAt{};
    QTimer::singleShot(150, [&] {
        clickedAt = Clock::now();
        rt::ui::testing::click(partOf(cancel), {50, 12});
    });
    int steps = 0;
    while (Clock::now() - start < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++steps;
        if (get(msg, "terminated").b()) {
            seenAt = Clock::now();
            break;
        }
    }
    // How soon is measured by the benchmark of the window framework.
    ASSERT_NE(seenAt, Clock::time_point{}) << "Cancel was not seen";
    EXPECT_GE(seenAt, clickedAt);
    EXPECT_TRUE(get(msg, "lClosed").b());
    // The window never closes itself; the button's loop ends within a pass.
    EXPECT_TRUE(send(msg, "isVisible").b());
    EXPECT_FALSE(send(owner, "isEnabled").b());
    EXPECT_TRUE(uitest::waitFor([&] { return !get(thread, "active").b(); }, 2000));

    send(edit, "setModalState", {rt::ui::kModeless});
    send(msg, "destroy");
    handled();
    EXPECT_TRUE(send(owner, "isEnabled").b());
    EXPECT_EQ(partOf(rt::ui::appFocus()), partOf(edit));
    EXPECT_EQ(send(edit, "getModalState").asInt(), rt::ui::kModeless);
    EXPECT_EQ(send(msg, "status").asInt(), 2);
    EXPECT_TRUE(get(msg, "destroyed").b());

    // A second destroy does nothing: the owner is not enabled again.
    send(owner, "disable");
    send(msg, "destroy");
    EXPECT_FALSE(send(owner, "isEnabled").b());
    send(owner, "enable");
    // A click that arrives for the old button changes nothing.
    rt::ui::dispatchEvent(rt::ui::ev::Activate, rt::Value(), rt::Value(), cancel);
}

// CHECKINTERRUPT called on its own (not as a thread's body) runs its loop
// until Cancel, or until the window is closed, and then ends the thread it
// was given.
TEST_F(WindowsTest, CheckInterruptOnItsOwnLoopsUntilCancelOrCloseAndQuitsItsThread) {
    rt::ClassDesc* cls = rt::findClass("TestQuitLog");
    if (!cls) {
        cls = rt::defineClass("TestQuitLog");
        cls->addMember("quits");
        cls->addMethod("quit", [](rt::Object& o, rt::Args&) {
            o.set("quits", rt::Value(o.get("quits").isNum() ? o.get("quits").n() + 1 : 1));
            return rt::Value();
        });
    }
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "Cancel clicked" : "button disabled, window closed");
        rt::Value msg = voska::PUTMESSAGE(rt::Value("Waiting..."));
        msg.obj()->set("CancelMsg", rt::Value("Stop"));
        handled();
        rt::Value log = rt::newObject(cls);
        bool acted = false, buttonEnabled = !enabled;
        QString caption;
        // Inside the loop: the user clicks Cancel, or the caller closes the window.
        QTimer::singleShot(100, [&] {
            rt::Value b = get(msg, "oCancel");
            buttonEnabled = partOf(b)->isEnabled();
            caption = qobject_cast<QPushButton*>(widget(b))->text();
            if (enabled) rt::ui::testing::click(partOf(b), {50, 12});
            else send(msg, "destroy");
            acted = true;
        });
        auto start = Clock::now();
        voska::CHECKINTERRUPT(rt::makeArray({83, 12}), msg, rt::Value(enabled), log);
        EXPECT_TRUE(acted);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(buttonEnabled, enabled);
        EXPECT_EQ(caption, QString("Stop"));
        EXPECT_EQ(get(msg, "terminated").b(), enabled);
        EXPECT_TRUE(get(msg, "lClosed").b());
        EXPECT_EQ(get(log, "quits").n(), 1);
        if (enabled) send(msg, "destroy");
    }
}

TEST_F(WindowsTest, EnterOnCancelAndAGivenCaption) {
    rt::Value msg = voska::PUTMESSAGE(rt::Value("System are busy. Waiting..."), rt::Value(), rt::Value(true),
                                      rt::Value("Exit"));
    handled();
    EXPECT_EQ(partOf(msg)->currentSize(), (Size{266, 138}));
    rt::Value cancel = get(msg, "oCancel");
    EXPECT_EQ(partOf(cancel)->currentPos(), (Point{83, 12}));
    EXPECT_EQ(qobject_cast<QPushButton*>(widget(cancel))->text(), QString("Exit"));
    EXPECT_FALSE(get(msg, "terminated").b());
    rt::ui::testing::typeKey(partOf(cancel), 'x');
    EXPECT_FALSE(get(msg, "terminated").b());
    rt::ui::testing::typeKey(partOf(cancel), rt::ui::key::Enter);
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen = get(msg, "terminated").b();
    }
    EXPECT_TRUE(seen);
    send(msg, "destroy");
}

TEST_F(WindowsTest, ScreenshotOfTheWaitWindow) {
    openMessages(dir);
    rt::Value msg = rt::callFunction("PUTMESSAGE", {rt::Value("Building the report..."), rt::Value(4000), rt::Value(true)});
    uitest::waitFor([&] { return partOf(msg)->isVisible(); });
    handled();
    std::string png = outDir() + "/windows_waitwindow.png";
    ASSERT_TRUE(rt::ui::testing::screenshot(partOf(msg), png));
    QImage img(QString::fromStdString(png));
    ASSERT_FALSE(img.isNull());
    // The drawing area is white around the frame; the icon is at 26 from the left.
    EXPECT_EQ(img.pixelColor(4, 4), QColor(255, 255, 255));
    int top = img.height() - (38 + 24 + 32);
    EXPECT_TRUE(drawnIn(img, 26, top, 32, QColor(255, 255, 255)));
    // The sunken frame around icon and text (272 by 60 at 12, 48) shows all
    // four edges on the white ground: its light edges, right and bottom,
    // were white on white.
    QWidget* area = widget(get(msg, "drawingArea"));
    const QPoint da = area->mapTo(area->window(), QPoint(0, 0));
    const int left = da.x() + 12, right = left + 272 - 1, bottom = da.y() + area->height() - 1 - 48, upper = bottom - 59;
    auto unseen = [&](int x0, int y0, int dx, int dy, int n) {
        int white = 0;
        for (int i = 0; i < n; ++i) white += img.pixelColor(x0 + i * dx, y0 + i * dy) == QColor(255, 255, 255);
        return white;
    };
    EXPECT_EQ(unseen(left + 4, upper, 1, 0, 264), 0) << "top edge";
    EXPECT_EQ(unseen(left, upper + 4, 0, 1, 52), 0) << "left edge";
    EXPECT_EQ(unseen(left + 4, bottom, 1, 0, 264), 0) << "bottom edge";
    EXPECT_EQ(unseen(right, upper + 4, 0, 1, 52), 0) << "right edge";
    send(msg, "destroy");
}
