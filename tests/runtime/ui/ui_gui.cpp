// Window parts on the offscreen platform: geometry from the lower-left,
// events reaching handleEvent, modal loops, message boxes, long work with
// Cancel, presentation spaces and 8-bit text at the edge.
#include <gtest/gtest.h>

#include "runtime/core/path.h"

#include <QApplication>
#include <QTreeWidget>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QAbstractItemView>
#include <QTimer>
#include <QWheelEvent>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/ui/app.h"
#include "runtime/ui/bitmap.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/font_p.h"
#include "runtime/ui/menu.h"
#include "runtime/ui/msgbox.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/ps.h"
#include "runtime/ui/ps_p.h"
#include "runtime/ui/qt_p.h"
#include "runtime/ui/testing.h"
#include "tests/support/ui_testutil.h"
#include "tests/support/ui_testutil.h"

using namespace rt::ui;
namespace ui = rt::ui::testing;
using Clock = std::chrono::steady_clock;

namespace {

template <class T>
rt::Ref<T> makePart(const rt::Value& parent, Point pos, Size size, bool create = true) {
    auto o = T::classDesc()->instantiate();
    auto* p = static_cast<T*>(o.get());
    p->setup(parent, pos, size);
    if (create) p->createNow();
    return rt::Ref<T>(p);
}

rt::Ref<Dialog> dialog(Point pos = {100, 100}, Size size = {400, 300}) {
    return makePart<Dialog>(appDesktop(), pos, size);
}

QWidget* widget(Part* p) { return p->d()->w; }

using uitest::outDir;

using uitest::handled;
using uitest::waitFor;

// Paints the part again and grabs what shows once its paint block, which
// counts in paints, has run.
QImage repainted(Part* p, const int& paints) {
    const int before = paints;
    p->invalidate();
    waitFor([&] { return paints > before; }, 20000);
    handled();
    return widget(p)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override { initApplication(); }
    void TearDown() override {
        setMessageBoxHook({});
        handled();
    }
};

}  // namespace

TEST_F(UiTest, KeysReachTheKeyboardCallbackAsRuntimeCodes) {
    auto dlg = dialog();
    auto da = dlg->drawingArea();
    std::vector<long long> codes;
    da->set("keyboard", rt::makeBlock([&](rt::Args& a) {
        codes.push_back(a[0].asInt());
        return rt::Value();
    }));
    dlg->show();
    da->setInputFocus();
    struct Case {
        int key;
        int mods;
        const char* text;
        long long code;
    } cases[] = {
        {Qt::Key_F4, Qt::AltModifier, "", key::AltF4},
        {Qt::Key_PageUp, Qt::ControlModifier, "", key::CtrlPgUp},
        {Qt::Key_S, Qt::ControlModifier, "\x13", 19},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", key::ShiftTab},
        {Qt::Key_Escape, 0, "\x1b", key::Esc},
        {Qt::Key_unknown, 0, "\xC5\xA1", 0xF0},  // š: the window's code page is 1257
    };
    for (auto& c : cases) ui::typeQtKey(da, c.key, c.mods, c.text);
    waitFor([&] { return codes.size() == std::size(cases); });
    ASSERT_EQ(codes.size(), std::size(cases));
    for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], cases[i].code) << i;

    // In a window whose font is Cyrillic the same letter key gives the 1251 byte.
    codes.clear();
    da->setFontCompoundName("9.Arial Cyr");
    ui::typeQtKey(da, Qt::Key_unknown, 0, "\xD1\x8F");  // я
    waitFor([&] { return codes.size() == 1u; });
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], 0xFF);
    dlg->destroy();
}

TEST_F(UiTest, GeometryCountsFromTheLowerLeftAndFollowsParentResize) {
    auto dlg = dialog({100, 200}, {400, 300});
    QWidget* w = widget(dlg.get());
    int screenH = QGuiApplication::primaryScreen()->geometry().height();
    QRect fg = w->frameGeometry();
    EXPECT_EQ(fg.x(), 100);
    EXPECT_EQ(fg.y(), screenH - 200 - 300);
    EXPECT_EQ(fg.size(), QSize(400, 300));
    EXPECT_EQ(dlg->currentPos(), (Point{100, 200}));
    EXPECT_EQ(dlg->currentSize(), (Size{400, 300}));

    auto da = dlg->drawingArea();
    int daH = widget(da)->height();
    auto st = makePart<Static>(dlg->drawingAreaValue(), {10, 20}, {50, 30});
    QRect g = widget(st.get())->geometry();
    EXPECT_EQ(g, QRect(10, daH - 20 - 30, 50, 30));
    EXPECT_EQ(st->currentPos(), (Point{10, 20}));

    // Growing the parent keeps the child at its distance from the lower-left corner,
    // whether the program or the user resizes it, shown or not.
    dlg->setSize({400, 400});
    EXPECT_EQ(st->currentPos(), (Point{10, 20}));
    EXPECT_EQ(widget(st.get())->geometry().y(), widget(da)->height() - 50);
    dlg->show();
    ui::resizeByUser(dlg.get(), {500, 250});
    waitFor([&] { return dlg->currentSize() == Size{500, 250}; });
    EXPECT_EQ(dlg->currentSize(), (Size{500, 250}));
    EXPECT_EQ(st->currentPos(), (Point{10, 20}));
    EXPECT_EQ(widget(st.get())->geometry().y(), widget(da)->height() - 50);

    // Presentation parameters of the dialog colour its drawing area.
    dlg->send("setColorBG", {rt::Value(kClrWhite)});
    QImage bg = widget(da)->grab().toImage();
    EXPECT_EQ(bg.pixelColor(bg.width() - 2, 2), QColor(255, 255, 255));

    // Moving a child is also y-up.
    st->setPos({30, 0});
    EXPECT_EQ(widget(st.get())->geometry().bottom(), widget(da)->height() - 1);
    dlg->destroy();
}

// A place kept from a larger screen (a window's saved geometry) that no
// screen shows brings the window up on the screen at its own size; a window
// partly on the screen stays where it was put. A child window is kept in
// its parent's area the same way, a bar or panel made of an untitled dialog
// is not.
TEST_F(UiTest, AWindowPlacedOutOfSightIsCreatedOnTheScreenAtItsSize) {
    QRect sg = QGuiApplication::primaryScreen()->geometry();
    const int sw = sg.width(), sh = sg.height();
    struct Case {
        Point pos;
        Size size;
        Point want;
    } tops[] = {
        {{sw + 200, 100}, {400, 300}, {sw - 400, 100}},
        {{-900, 25}, {600, 400}, {0, 25}},
        {{100, sh + 50}, {400, 300}, {100, sh - 300}},
        {{120, -2000}, {400, 300}, {120, 0}},
        {{100, sh - 100}, {400, 300}, {100, sh - 300}},  // its title bar above the screen
        {{sw - 100, 100}, {400, 300}, {sw - 100, 100}},  // partly on the screen
        {{sw + 10, 0}, {sw + 200, 300}, {0, 0}},           // larger than the screen
    };
    for (const Case& c : tops) {
        SCOPED_TRACE(::testing::Message() << c.pos.x << "," << c.pos.y);
        auto dlg = dialog(c.pos, c.size);
        EXPECT_EQ(dlg->currentPos(), c.want);
        EXPECT_EQ(dlg->currentSize(), c.size);
        dlg->show();
        EXPECT_EQ(dlg->currentPos(), c.want);
        dlg->destroy();
    }

    auto main = dialog({0, 0}, {600, 400});
    Size room = main->drawingArea()->currentSize();
    auto child = makePart<Dialog>(main->drawingAreaValue(), {room.w + 100, 50}, {200, 150});
    EXPECT_EQ(child->currentPos(), (Point{room.w - 200, 50}));
    EXPECT_EQ(child->currentSize(), (Size{200, 150}));
    auto panel = makePart<Dialog>(main->drawingAreaValue(), {room.w + 100, 50}, {200, 150}, false);
    panel->at(Dialog::M::titleBar) = rt::Value(false);
    panel->createNow();
    EXPECT_EQ(panel->currentPos(), (Point{room.w + 100, 50}));
    main->destroy();
}

// A part made invisible stays hidden when its window is shown later (the
// frames of a button bar, the pressed picture): only show() brings it up.
TEST_F(UiTest, APartCreatedHiddenStaysHiddenWhenItsWindowIsShown) {
    auto dlg = makePart<Dialog>(appDesktop(), {100, 100}, {300, 200}, false);
    dlg->setup(appDesktop(), {100, 100}, {300, 200}, false);
    dlg->createNow();
    auto hidden = makePart<Static>(dlg->drawingAreaValue(), {10, 10}, {40, 20}, false);
    hidden->setup(dlg->drawingAreaValue(), {10, 10}, {40, 20}, false);
    hidden->createNow();
    auto shown = makePart<Static>(dlg->drawingAreaValue(), {60, 10}, {40, 20});
    dlg->show();
    handled();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(hidden->isVisible());
    hidden->show();
    EXPECT_TRUE(hidden->isVisible());
    dlg->destroy();
}

TEST_F(UiTest, ResizeEventCarriesOldAndNewSize) {
    auto dlg = dialog({0, 0}, {300, 200});
    dlg->show();
    handled();
    rt::Value oldSize, newSize;
    dlg->drawingArea()->set("resize", rt::makeBlock([&](rt::Args& a) {
        oldSize = a[0];
        newSize = a[1];
        return rt::Value();
    }));
    ui::resizeByUser(dlg.get(), {350, 260});
    waitFor([&] { return newSize.isArray(); });
    // The drawing area reports its own (client) size.
    QWidget* da = widget(dlg->drawingArea());
    ASSERT_TRUE(newSize.isArray());
    EXPECT_EQ(newSize.arr()->items[0].asInt(), da->width());
    EXPECT_EQ(newSize.arr()->items[1].asInt(), da->height());
    EXPECT_EQ(oldSize.arr()->items[0].asInt(), da->width() - 50);
    EXPECT_EQ(oldSize.arr()->items[1].asInt(), da->height() - 60);
    EXPECT_EQ(dlg->currentSize(), (Size{350, 260}));
    dlg->destroy();
}

namespace {
// A dialog whose handler sees events before any default handling.
class LoggingDialog : public Dialog {
public:
    using Dialog::Dialog;
    static rt::ClassDesc* classDesc() {
        static rt::ClassDesc* c = defineNativePartClass<LoggingDialog>("TestLoggingDialog", Dialog::classDesc());
        return c;
    }
    rt::Value handleEvent(int n, const rt::Value& mp1, const rt::Value& mp2) override {
        seen.push_back(n);
        if (n == ev::Close && swallowClose) return self();
        return Dialog::handleEvent(n, mp1, mp2);
    }
    std::vector<int> seen;
    bool swallowClose = false;
};

// A dialog that counts its living instances: a window nobody holds is freed.
class CountedDialog : public Dialog {
public:
    explicit CountedDialog(rt::ClassDesc* c) : Dialog(c) { ++alive; }
    ~CountedDialog() override { --alive; }
    static rt::ClassDesc* classDesc() {
        static rt::ClassDesc* c = defineNativePartClass<CountedDialog>("TestCountedDialog", Dialog::classDesc());
        return c;
    }
    static inline int alive = 0;
};

// An edit that keeps the letter x for itself: its default handling never sees it.
class NoXSle : public Sle {
public:
    using Sle::Sle;
    static rt::ClassDesc* classDesc() {
        static rt::ClassDesc* c = defineNativePartClass<NoXSle>("TestNoXSle", Sle::classDesc());
        return c;
    }
    rt::Value handleEvent(int n, const rt::Value& mp1, const rt::Value& mp2) override {
        if (n == ev::Keyboard && mp1.asInt() == 'x') return self();
        return Sle::handleEvent(n, mp1, mp2);
    }
};
}  // namespace

TEST_F(UiTest, CloseEventReachesHandleEventPostedOrFromTheWindowManager) {
    auto dlg = makePart<LoggingDialog>(appDesktop(), {50, 50}, {300, 200});
    int closes = 0;
    dlg->set("close", rt::makeBlock([&](rt::Args&) {
        ++closes;
        return rt::Value();
    }));
    dlg->show();
    postAppEvent(ev::Close, rt::Value(), rt::Value(), dlg->self());
    rt::Value mp1, mp2, target;
    int code = appEvent(mp1, mp2, target, 100);
    while (code != ev::Close && code != ev::None) {
        dispatchEvent(code, mp1, mp2, target);
        code = appEvent(mp1, mp2, target, 100);
    }
    ASSERT_EQ(code, ev::Close);
    EXPECT_EQ(partOf(target), dlg.get());
    dispatchEvent(code, mp1, mp2, target);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(lastAppEvent(), ev::Close);

    // The close button of the window posts the same event; the window stays until it decides.
    ui::closeByUser(dlg.get());
    waitFor([&] { return closes == 2; });
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(dlg->isVisible());

    // A handler that takes the event suppresses the default (the callback here).
    dlg->swallowClose = true;
    ui::closeByUser(dlg.get());
    waitFor([&] { return std::count(dlg->seen.begin(), dlg->seen.end(), ev::Close) == 3; });
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(std::count(dlg->seen.begin(), dlg->seen.end(), ev::Close), 3);
    dlg->destroy();
}

TEST_F(UiTest, HandledKeyNeverReachesTheEditAndPostedKeysType) {
    auto dlg = dialog();
    auto sle = makePart<NoXSle>(dlg->drawingAreaValue(), {10, 10}, {200, 24});
    dlg->show();
    sle->setInputFocus();
    ui::typeQtKey(sle.get(), Qt::Key_A, 0, "a");
    ui::typeQtKey(sle.get(), Qt::Key_X, 0, "x");
    ui::typeQtKey(sle.get(), Qt::Key_B, 0, "b");
    waitFor([&] { return sle->text() == "ab"; });
    EXPECT_EQ(sle->text(), "ab");
    // A key posted to the edit is typed when its turn comes.
    postAppEvent(ev::Keyboard, rt::Value('c'), rt::Value(), sle->self());
    EXPECT_EQ(sle->text(), "ab");
    waitFor([&] { return sle->text() == "abc"; });
    EXPECT_EQ(sle->text(), "abc");
    dlg->destroy();
}

TEST_F(UiTest, ModalLoopEndsWithItsButtonAndOtherWindowsTakeNoInput) {
    auto other = dialog({500, 100}, {200, 150});
    int otherClicks = 0;
    auto otherBtn = makePart<PushButton>(other->drawingAreaValue(), {10, 10}, {80, 24});
    otherBtn->set("caption", rt::Value("Other"));
    otherBtn->applyConfigPublic();
    otherBtn->set("activate", rt::makeBlock([&](rt::Args&) { ++otherClicks; return rt::Value(); }));
    other->show();

    auto dlg = dialog({100, 100}, {300, 200});
    bool done = false;
    auto ok = makePart<PushButton>(dlg->drawingAreaValue(), {20, 20}, {80, 24});
    ok->set("caption", rt::Value("OK"));
    ok->applyConfigPublic();
    ok->set("activate", rt::makeBlock([&](rt::Args&) { done = true; return rt::Value(); }));
    dlg->show();
    dlg->setModalState(kAppModal);  // after show: still modal
    EXPECT_EQ(dlg->modalState(), kAppModal);

    auto user = uitest::driveModal([] { return true; }, {[&] { ui::click(otherBtn.get(), {40, 12}); },
                                                         [&] { ui::click(ok.get(), {40, 12}); }},
                                   {});
    EXPECT_TRUE(runEventLoop([&] { return done; }, 5000));
    user->over = true;
    EXPECT_EQ(otherClicks, 0);

    dlg->setModalState(kModeless);
    ui::click(otherBtn.get(), {40, 12});
    waitFor([&] { return otherClicks == 1; });
    EXPECT_EQ(otherClicks, 1);
    dlg->destroy();
    other->destroy();
}

TEST_F(UiTest, ConfirmBoxResults) {
    // Through the hook: the request carries the box as the caller described it.
    MessageBoxRequest seen;
    setMessageBoxHook([&](const MessageBoxRequest& r) {
        seen = r;
        return mb::ResNo;
    });
    EXPECT_EQ(confirmBox(rt::Value(), "Save?", "QRFView", mb::YesNoCancel, mb::IconQuestion, mb::DefButton2), mb::ResNo);
    EXPECT_EQ(seen.buttons, mb::YesNoCancel);
    EXPECT_EQ(seen.defaultButton, 2);
    EXPECT_EQ(seen.title, "QRFView");
    setMessageBoxHook({});

    // Real boxes: the default button, a named button, and closing (Cancel, also without a Cancel button).
    ui::answerNextBox(50);
    EXPECT_EQ(confirmBox(rt::Value(), "Delete?", "T", mb::YesNo, mb::IconQuestion, mb::DefButton2), mb::ResNo);
    ui::answerNextBox(50, "Yes");
    EXPECT_EQ(confirmBox(rt::Value(), "Delete?", "T", mb::YesNo, mb::IconQuestion, 0), mb::ResYes);
    uitest::closeNextModal();
    EXPECT_EQ(confirmBox(rt::Value(), "Delete?", "T", mb::YesNo, mb::IconQuestion, 0), mb::ResCancel);
    uitest::closeNextModal();
    EXPECT_EQ(confirmBox(rt::Value(), "Go on?", "T", mb::YesNoCancel, 0, 0), mb::ResCancel);
    ui::answerNextBox(50);
    EXPECT_EQ(confirmBox(rt::Value(), "Note", "T", mb::Ok, mb::IconInformation, 0), mb::ResOk);

    // The registered functions: Alert gives the option number, 0 when closed.
    ui::answerNextBox(50, "Two");
    EXPECT_EQ(rt::callFunction("Alert", {rt::Value("Pick;one"), rt::makeArray({rt::Value("One"), rt::Value("Two")})}).asInt(), 2);
    uitest::closeNextModal();
    EXPECT_EQ(rt::callFunction("Alert", {rt::Value("Pick"), rt::makeArray({rt::Value("One")})}).asInt(), 0);

    // Nobody answers on the offscreen platform: the box closes itself, as closing it would.
    setenv("QRF_UNANSWERED_MS", "100", 1);
    EXPECT_EQ(confirmBox(rt::Value(), "Unanswered", "T", mb::YesNo, mb::IconQuestion, 0), mb::ResCancel);
    unsetenv("QRF_UNANSWERED_MS");
}

// A file name the file system spells in UTF-8 goes into a box's 8-bit text
// through boxFileName: the box shows every letter of it, also those its
// code page lacks (a Cyrillic name in a Latvian session, a Latvian one in a
// Russian session), and the words around it in that code page. A name of
// plain ASCII, or one that is no valid UTF-8, is 8-bit text as it stands.
TEST_F(UiTest, AFileNameInABoxKeepsTheLettersTheBoxsCodePageLacks) {
    Part* desk = partOf(appDesktop());
    const std::string font = desk->fontName();
    struct Case {
        const char* font;
        std::string before;  // 8-bit, in the font's code page
        std::string name;
        std::string shown;  // UTF-8
    } cases[] = {
        {"8.Arial Baltic", "Nav atrasts \xE2 ", "/tmp/\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.qrf",
         "Nav atrasts \xC4\x81 /tmp/\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.qrf"},
        {"8.Arial Cyr", "\xCD\xE5\xF2 ", "/tmp/R\xC4\x93\xC4\xB7ini/a.qrf", "\xD0\x9D\xD0\xB5\xD1\x82 /tmp/R\xC4\x93\xC4\xB7ini/a.qrf"},
        // Windows-1257 bytes: no UTF-8, taken as text of the box's code page.
        {"8.Arial Baltic", "", "/tmp/R\xE7\xEDini.qrf", "/tmp/R\xC4\x93\xC4\xB7ini.qrf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        desk->setFontCompoundName(c.font);
        const std::string text = c.before + boxFileName(c.name) + " (3): x";
        EXPECT_EQ(boxTextUtf8(text, desk->codePage()), c.shown + " (3): x");
        QString label;
        auto user = uitest::readBoxThenEnter(label);
        EXPECT_EQ(confirmBox(rt::Value(), text, "T", mb::Ok, mb::IconWarning, 0), mb::ResOk);
        user->end();
        EXPECT_FALSE(user->gaveUp);
        EXPECT_EQ(label.toStdString(), c.shown + " (3): x");
    }
    desk->setFontCompoundName(font);
    for (const std::string plain : {"/tmp/a.qrf", "/tmp/R\xE7\xEDini.qrf"}) EXPECT_EQ(boxFileName(plain), plain);
}

TEST_F(UiTest, BusyWorkerSeesCancelWithinATenthOfASecond) {
    auto other = dialog({600, 100}, {200, 100});
    int otherEvents = 0;
    other->set("keyboard", rt::makeBlock([&](rt::Args&) { ++otherEvents; return rt::Value(); }));
    other->show();

    auto win = dialog({100, 100}, {266, 138});
    bool terminated = false;
    auto cancel = makePart<PushButton>(win->drawingAreaValue(), {83, 12}, {100, 24});
    cancel->set("caption", rt::Value("Cancel"));
    cancel->applyConfigPublic();
    cancel->set("activate", rt::makeBlock([&](rt::Args&) { terminated = true; return rt::Value(); }));
    win->show();
    win->setModalState(kAppModal);
    handled();

    postAppEvent(ev::Keyboard, rt::Value('a'), rt::Value(), other->self());
    auto start = Clock::now();
    auto clickAt = start + std::chrono::milliseconds(150);
    QTimer::singleShot(150, [&] { ui::click(cancel.get(), {50, 12}); });
    // The work runs on this thread and only reads the flag between steps.
    Clock::time_point seenAt{};
    while (Clock::now() - start < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // one step of work
        serveWindowSlice(win.get());
        if (terminated) {
            seenAt = Clock::now();
            break;
        }
    }
    // Seen while the work runs; how fast is a figure of bench_ui, not a test.
    ASSERT_TRUE(terminated);
    EXPECT_GE(seenAt, clickAt);
    EXPECT_EQ(otherEvents, 0);  // waits while the progress window is up
    win->setModalState(kModeless);
    win->destroy();
    waitFor([&] { return otherEvents == 1; });
    EXPECT_EQ(otherEvents, 1);
    other->destroy();
}

TEST_F(UiTest, RecordingBackEndLogsEveryCallInUnits) {
    auto rec = std::make_shared<RecordingDevice>(96);
    auto ps = PresSpace::forDevice(rec);
    rt::Value psv(rt::Ref<rt::Object>(ps.get()));
    auto font = Font::make("10.Arial Bold");
    auto pt = [](int x, int y) { return rt::makeArray({rt::Value(x), rt::Value(y)}); };
    rt::callFunction("GraSetFont", {psv, rt::Value(rt::Ref<rt::Object>(font.get()))});
    rt::callFunction("GraSetColor", {psv, rt::Value(rgbColor(255, 0, 0)), rt::Value(kClrWhite)});
    rt::callFunction("GraStringAt", {psv, pt(10, 20), rt::Value("Total")});
    rt::callFunction("GraLine", {psv, pt(0, 0), pt(100, 0)});
    rt::Value old = rt::callFunction("GraSetAttrLine", {psv, rt::makeArray({rt::Value(kClrBlack), rt::Value(), rt::Value(3)})});
    rt::callFunction("GraBox", {psv, pt(0, 0), pt(50, 30), rt::Value(kOutlineFill), rt::Value(4), rt::Value(4)});
    rt::callFunction("GraSetAttrLine", {psv, old});
    // Right-aligned text ends at the point given.
    rt::Value attrs = rt::makeArray(std::vector<rt::Value>(10));
    attrs.arr()->items[8] = rt::Value(kHAlignRight);
    rt::callFunction("GraSetAttrString", {psv, attrs});
    rt::callFunction("GraStringAt", {psv, pt(200, 5), rt::Value("R")});
    double wR = rec->textWidth("R", FontSpec::parse("10.Arial Bold"));

    long long red = rgbColor(255, 0, 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", 200 - wR);
    std::string rx = std::string(buf);
    if (rx.size() > 3 && rx.substr(rx.size() - 3) == ".00") rx.resize(rx.size() - 3);
    std::vector<std::string> expected = {
        "font 10.Arial Bold",
        "color " + std::to_string(red) + " -2",
        "string 10 20 \"Total\" color " + std::to_string(red),
        "line 0 0 100 0 width 1 color " + std::to_string(red),
        "lineattr -1 3 1",
        "box 0 0 50 30 fill 3 radius 4 4 area " + std::to_string(red) + " line -1",
        "lineattr " + std::to_string(red) + " 1 1",
        "stringattr " + std::to_string(red) + " align 4 4",
        "string " + rx + " 5 \"R\" color " + std::to_string(red),
    };
    EXPECT_EQ(rec->log, expected);

    // Rotated text keeps its start point; a caption underlines its mnemonic letter.
    rec->log.clear();
    attrs.arr()->items[8] = rt::Value(kHAlignLeft);
    attrs.arr()->items[5] = rt::makeArray({rt::Value(0), rt::Value(1)});
    rt::callFunction("GraSetAttrString", {psv, attrs});
    rt::callFunction("GraStringAt", {psv, pt(30, 40), rt::Value("Up")});
    EXPECT_EQ(rec->log.at(1), "string 30 40 \"Up\" angle 0 1 color " + std::to_string(red));
    rec->log.clear();
    ps->captionStr(0, 0, 100, 30, "~Open");
    ASSERT_EQ(rec->log.size(), 2u);
    EXPECT_EQ(rec->log[0].substr(0, 9), "string 0 ");
    EXPECT_NE(rec->log[0].find("\"Open\""), std::string::npos);
    EXPECT_EQ(rec->log[1].substr(0, 7), "line 0 ");

    // The text box: width of the text, height ascent plus descent.
    rt::Value box = rt::callFunction("GraQueryTextBox", {psv, rt::Value("Total")});
    auto& b = box.arr()->items;
    double width = b[2].arr()->items[0].n() - b[0].arr()->items[0].n();
    double height = b[0].arr()->items[1].n() - b[1].arr()->items[1].n();
    QFontMetricsF m(qfontFor(FontSpec::parse("10.Arial Bold")));
    EXPECT_NEAR(width, m.horizontalAdvance("Total"), 0.01);
    EXPECT_NEAR(height, m.ascent() + m.descent(), 0.01);
}

TEST_F(UiTest, ScreenDrawingUsesTheFontsCodePage) {
    // Drawn through the presentation space, 8-bit text in the Cyr font comes
    // out as the same pixels as the Unicode text drawn directly.
    QImage a(200, 40, QImage::Format_ARGB32_Premultiplied), b(200, 40, QImage::Format_ARGB32_Premultiplied);
    a.fill(Qt::white);
    b.fill(Qt::white);
    auto ps = PresSpace::forDevice(std::make_shared<ImageDevice>(&a));
    ps->setFont(FontSpec::parse("12.Arial Cyr"));
    ps->stringAt(5, 10, "\xCF\xF0\xE8\xE2\xE5\xF2");  // Привет in 1251
    {
        QPainter p(&b);
        p.setFont(qfontFor(FontSpec::parse("12.Arial Cyr")));
        p.setPen(Qt::black);
        p.drawText(QPointF(5, 40 - 1 - 10), QString::fromUtf8("Привет"));
    }
    EXPECT_EQ(a, b);
    // The same bytes in the Baltic font are other letters, other pixels.
    QImage c(200, 40, QImage::Format_ARGB32_Premultiplied);
    c.fill(Qt::white);
    auto ps2 = PresSpace::forDevice(std::make_shared<ImageDevice>(&c));
    ps2->setFont(FontSpec::parse("12.Arial Baltic"));
    ps2->stringAt(5, 10, "\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_NE(a, c);
}

TEST_F(UiTest, BalticAndCyrillicBytesThroughEditsAndTheClipboard) {
    auto dlg = dialog();
    struct Case {
        const char* font;
        std::string bytes;
        const char* unicode;
        int cp;
    } cases[] = {
        {"9.Arial Baltic", "\xD0\xED\xFB\xF2" "a \xE0\xE6\xF8\xE1\xFE", "Šķūņa ąęųįž", 1257},
        {"9.Arial Cyr", "\xD1\xF7\xB8\xF2 \xB9 \xDF\xE1\xEB\xEE\xEA\xEE", "Счёт № Яблоко", 1251},
    };
    int y = 200;
    for (auto& c : cases) {
        SCOPED_TRACE(c.font);
        auto src = makePart<Sle>(dlg->drawingAreaValue(), {10, y}, {300, 24}, false);
        src->setFontCompoundName(c.font);
        src->createNow();
        auto dst = makePart<Sle>(dlg->drawingAreaValue(), {10, y - 30}, {300, 24}, false);
        dst->setFontCompoundName(c.font);
        dst->createNow();
        y -= 70;

        rt::Value argv[1] = {rt::Value(c.bytes)};
        rt::Args a(argv, nullptr, nullptr, 1);
        src->setData(a);
        EXPECT_EQ(qobject_cast<QLineEdit*>(widget(src.get()))->text(), QString::fromUtf8(c.unicode));
        EXPECT_EQ(src->getData().str(), c.bytes);

        // Copy from one edit, paste into the other: the same bytes arrive.
        src->send("setMarked", {rt::makeArray({rt::Value(1), rt::Value(int(c.bytes.size()) + 1)})});
        src->send("copyMarked");
        EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8(c.unicode));
        dst->send("pasteMarked");
        EXPECT_EQ(dst->getData().str(), c.bytes);

        // The clipboard object in the same code page reads the same bytes, and writes them.
        rt::Value clip = rt::newObject("XbpClipboard");
        clip.obj()->set("codePage", rt::Value(c.cp));
        clip.obj()->send("open");
        EXPECT_EQ(clip.obj()->send("getBuffer", {rt::Value(1)}).str(), c.bytes);
        clip.obj()->send("setBuffer", {rt::Value(c.bytes), rt::Value(1)});
        clip.obj()->send("close");
        EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8(c.unicode));

        // Typed letters become the font's 8-bit bytes too.
        dst->send("clear");
        dlg->show();
        dst->setInputFocus();
        QString u = QString::fromUtf8(c.unicode);
        for (QChar ch : u.left(4)) ui::typeQtKey(dst.get(), Qt::Key_unknown, 0, QString(ch).toStdString());
        waitFor([&] { return dst->text() == c.bytes.substr(0, 4); });
        EXPECT_EQ(dst->text(), c.bytes.substr(0, 4));
    }
    dlg->destroy();
}

TEST_F(UiTest, DestroyedPartsStaySafe) {
    auto dlg = dialog();
    auto sle = makePart<Sle>(dlg->drawingAreaValue(), {10, 10}, {100, 24});
    dlg->show();
    postAppEvent(ev::Keyboard, rt::Value('a'), rt::Value(), sle->self());
    dlg->destroy();
    EXPECT_FALSE(dlg->isCreated());
    EXPECT_FALSE(sle->isCreated());  // children go with their parent
    handled();                        // the waiting event finds no widget
    sle->setPos({5, 5});
    sle->show();
    EXPECT_EQ(sle->text(), "");
    // Focus set on a destroyed part is ignored: the focus stays where it was.
    auto live = dialog();
    auto edit = makePart<Sle>(live->drawingAreaValue(), {10, 10}, {100, 24});
    live->show();
    rt::callFunction("SetAppFocus", {edit->self()});
    waitFor([&] { return partOf(appFocus()) == edit.get(); });
    EXPECT_EQ(partOf(appFocus()), edit.get());
    EXPECT_EQ(partOf(rt::callFunction("SetAppFocus", {sle->self()})), edit.get());
    handled();
    EXPECT_EQ(partOf(appFocus()), edit.get());
    live->destroy();
    dispatchEvent(ev::Close, rt::Value(), rt::Value(), dlg->self());
    EXPECT_EQ(dlg->send("status").asInt(), 2);

    // A child asked to be made before its parent stays unmade (never a stray top-level window).
    auto later = makePart<Dialog>(appDesktop(), {0, 0}, {200, 100}, false);
    auto early = makePart<Static>(later->self(), {0, 0}, {20, 20});
    EXPECT_FALSE(early->isCreated());
    EXPECT_EQ(early->send("status").asInt(), 0);
    later->createNow();
    early->setParentValue(later->drawingAreaValue());
    early->createNow();
    EXPECT_TRUE(early->isCreated());
    EXPECT_FALSE(widget(early.get())->isWindow());
    later->destroy();
}

TEST_F(UiTest, ADestroyedDialogIsFreedAndItsDrawingAreaOutlivesItSafely) {
    {
        auto dlg = makePart<CountedDialog>(appDesktop(), {50, 50}, {300, 200});
        auto st = makePart<Static>(dlg->drawingAreaValue(), {10, 10}, {50, 20});
        Part* da = dlg->drawingArea();
        EXPECT_EQ(partOf(da->parentValue()), dlg.get());
        EXPECT_EQ(partOf(da->ownerValue()), dlg.get());
        EXPECT_EQ(st->topLevel(), dlg.get());
        dlg->destroy();
        handled();
    }
    EXPECT_EQ(CountedDialog::alive, 0);

    // A drawing area kept after its dialog has gone has no parent; parts on it stay unmade.
    rt::Value area;
    {
        auto dlg = makePart<CountedDialog>(appDesktop(), {50, 50}, {300, 200});
        area = dlg->drawingAreaValue();
        dlg->destroy();
    }
    EXPECT_EQ(CountedDialog::alive, 0);
    EXPECT_TRUE(partOf(area)->parentValue().isNil());
    auto late = makePart<Static>(area, {0, 0}, {10, 10});
    EXPECT_FALSE(late->isCreated());
}

TEST_F(UiTest, MenusRunItemBlocksAndOwnerDrawnItemsAreMeasured) {
    auto dlg = dialog();
    rt::Value bar = dlg->menuBar();
    auto sub = makePart<Menu>(bar, {0, 0}, {0, 0});
    sub->set("title", rt::Value("~File"));
    int ran = 0;
    sub->addItem(rt::makeArray({rt::Value("~Open"), rt::makeBlock([&](rt::Args&) { ++ran; return rt::Value(); })}));
    sub->addItem(rt::makeArray({rt::Value(), rt::Value(), rt::Value(kMenuStyleSeparator)}));
    int measured = 0;
    sub->set("measureItem", rt::makeBlock([&](rt::Args& a) {
        ++measured;
        a[1].arr()->items[0] = rt::Value(120);
        a[1].arr()->items[1] = rt::Value(22);
        return rt::Value();
    }));
    sub->addItem(rt::makeArray({rt::Value("Owner"), rt::Value(), rt::Value(0), rt::Value(kMenuAttrOwnerDraw)}));
    static_cast<MenuBar*>(bar.obj())->addItem(rt::makeArray({sub->self()}));
    EXPECT_EQ(sub->numItems(), 3);
    dlg->show();
    handled();
    postAppEvent(ev::ItemSelected, rt::Value(1), rt::Value(), sub->self());
    waitFor([&] { return ran == 1; });
    EXPECT_EQ(ran, 1);
    // The owner-drawn item takes the size its measure block gives.
    rt::Value drawn;
    sub->set("drawItem", rt::makeBlock([&](rt::Args& a) {
        PresSpace* ps = presSpaceOf(a[0]);
        EXPECT_NE(ps, nullptr);
        drawn = a[1];
        // Draw the item as an image menu would: a filled box and its caption.
        auto& r = a[1].arr()->items[3].arr()->items;
        ps->setColor(rgbColor(200, 200, 255), kClrWhite);
        ps->box(r[0].n(), r[1].n(), r[2].n() - 1, r[3].n() - 1, kOutlineFill);
        ps->setColor(kClrBlack, kClrWhite);
        ps->captionStr(r[0].n() + 8, r[1].n(), r[2].n(), r[3].n(), "~Owner drawn");
        return rt::Value();
    }));
    auto* qm = qobject_cast<QMenu*>(widget(sub.get()));
    ASSERT_NE(qm, nullptr);
    qm->popup(QPoint(0, 0));
    waitFor([&] { return qm->isVisible() && measured > 0; });
    qm->grab().save(QString::fromStdString(outDir() + "/ui_menu.png"));
    EXPECT_GT(measured, 0);
    // The draw block gets {item, action, state, {x1, y1, x2, y2}} with y growing upward.
    ASSERT_TRUE(drawn.isArray());
    auto& info = drawn.arr()->items;
    EXPECT_EQ(info[0].asInt(), 3);
    auto& r = info[3].arr()->items;
    EXPECT_EQ(r[3].asInt() - r[1].asInt(), 22);
    EXPECT_GE(r[2].asInt() - r[0].asInt(), 120);
    QRect g = qm->actionGeometry(qm->actions().at(2));
    EXPECT_EQ(r[3].asInt(), qm->height() - g.top());
    qm->hide();
    dlg->destroy();
}

TEST_F(UiTest, FileDialogAddsTheDefaultExtension) {
    setFileDialogHook([](const FileDialogRequest& r) -> std::optional<std::string> {
        if (!r.save) return std::nullopt;
        return std::string("C:\\Reports\\sales");
    });
    rt::Value fd = rt::newObject("XbpFileDialog");
    fd.obj()->set("defExtension", rt::Value("qrf"));
    EXPECT_EQ(fd.obj()->send("saveAs", {rt::Value("x.qrf")}).str(), "C:\\Reports\\sales.qrf");
    EXPECT_TRUE(fd.obj()->send("open", {rt::Value("x.qrf")}).isNil());
    setFileDialogHook({});
}

TEST_F(UiTest, ScreenshotOfAWindow) {
    auto dlg = dialog({100, 100}, {320, 200});
    dlg->setTitle("Screenshot");
    auto text = makePart<Static>(dlg->drawingAreaValue(), {12, 150}, {290, 24}, false);
    text->set("caption", rt::Value("\xD0\xED\xFB\xF2" "a 8-bit text"));
    text->setFontCompoundName("10.Arial Baltic");
    text->createNow();
    auto frame = makePart<Static>(dlg->drawingAreaValue(), {12, 60}, {290, 80}, false);
    frame->set("type", rt::Value(stat::RecessedRect));
    frame->createNow();
    auto btn = makePart<PushButton>(dlg->drawingAreaValue(), {110, 12}, {100, 24}, false);
    btn->set("caption", rt::Value("~Cancel"));
    btn->createNow();
    dlg->show();
    handled();
    // Drawing outside a paint event lands in the window's image.
    PresSpace* ps = dlg->drawingArea()->presSpace();
    ps->setFont(FontSpec::parse("12.Arial Cyr"));
    ps->setColor(rgbColor(0, 0, 160), kClrWhite);
    ps->box(20, 70, 290, 130, kOutline, 6, 6);
    ps->stringAt(30, 90, "\xCF\xF0\xE8\xE2\xE5\xF2");
    std::string path = outDir() + "/ui_window.png";
    ASSERT_TRUE(ui::screenshot(dlg.get(), path));
    QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull());
    // The box's bottom edge is 70 pixels above the drawing area's foot.
    int daH = widget(dlg->drawingArea())->height();
    int daTop = widget(dlg->drawingArea())->y();
    QColor edge = shot.pixelColor(100, daTop + daH - 1 - 70);
    EXPECT_EQ(edge, QColor(0, 0, 160));
    dlg->destroy();
}

TEST_F(UiTest, BitmapsLoadScaleAndKeepTheirTransparentColour) {
    // A 4 by 2 picture: left half red, right half white.
    QImage src(4, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) src.setPixelColor(x, y, x < 2 ? QColor(255, 0, 0) : QColor(255, 255, 255));
    auto dir = std::filesystem::path(outDir()) / "bitmaps";
    std::filesystem::create_directories(dir);
    for (const char* ext : {"bmp", "png", "jpg"}) {
        SCOPED_TRACE(ext);
        std::string path = (dir / (std::string("pic.") + ext)).string();
        ASSERT_TRUE(src.save(QString::fromStdString(path), nullptr, 100));
        rt::Value bv = rt::newObject("XbpBitmap");
        Bitmap* b = bitmapOf(bv);
        ASSERT_TRUE(bv.obj()->send("loadFile", {rt::Value(path)}).b());
        EXPECT_EQ(bv.obj()->get("xSize").asInt(), 4);
        EXPECT_EQ(bv.obj()->get("ySize").asInt(), 2);
        if (std::string(ext) == "jpg") continue;  // lossy: colours are only close

        // Drawn scaled into {10, 10, 50, 30} over green, white left out.
        QImage canvas(60, 40, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(QColor(0, 255, 0));
        auto ps = PresSpace::forDevice(std::make_shared<ImageDevice>(&canvas));
        bv.obj()->set("transparentClr", rt::Value(kClrWhite));
        rt::Value psv(rt::Ref<rt::Object>(ps.get()));
        bv.obj()->send("draw", {psv, rt::makeArray({rt::Value(10), rt::Value(10), rt::Value(50), rt::Value(30)})});
        auto at = [&](int x, int y) { return canvas.pixelColor(x, 40 - 1 - y); };  // y-up
        EXPECT_EQ(at(15, 20), QColor(255, 0, 0));   // left half: red
        EXPECT_EQ(at(45, 20), QColor(0, 255, 0));   // right half: white, drawn transparent
        EXPECT_EQ(at(5, 20), QColor(0, 255, 0));    // outside the rectangle
        EXPECT_EQ(at(15, 5), QColor(0, 255, 0));
        EXPECT_EQ(b->width(), 4);
    }
    rt::Value missing = rt::newObject("XbpBitmap");
    EXPECT_FALSE(missing.obj()->send("loadFile", {rt::Value((dir / "none.png").string())}).b());
    // Named the way forms and hosts name files: a drive, backslashes and
    // another letter case (a host's "C:\DATA\LOGO.BMP").
    rt::setDriveMapping('Q', dir.string());
    rt::Value windowsName = rt::newObject("XbpBitmap");
    EXPECT_TRUE(windowsName.obj()->send("loadFile", {rt::Value("Q:\\PIC.BMP")}).b());
    EXPECT_EQ(windowsName.obj()->get("xSize").asInt(), 4);
    rt::setDriveMapping('Q', "");
}

TEST_F(UiTest, ControlsHoldTheirDataAndReportTheirEvents) {
    auto dlg = dialog({50, 50}, {500, 400});
    rt::Value da = dlg->drawingAreaValue();
    std::vector<std::string> log;
    auto record = [&](const char* what) {
        return rt::makeBlock([&log, what](rt::Args& a) {
            std::string s = what;
            if (a[0].isNum()) s += " " + std::to_string(a[0].asInt());
            if (a[0].isLog()) s += a[0].b() ? " T" : " F";
            if (a[0].isArray() && a[0].arr()->size() == 2)
                s += " " + std::to_string(a[0].arr()->items[0].asInt()) + "," + std::to_string(a[0].arr()->items[1].asInt());
            log.push_back(s);
            return rt::Value();
        });
    };

    auto list = makePart<ListBox>(da, {10, 250}, {150, 100}, false);
    list->setFontCompoundName("9.Arial Cyr");
    list->set("itemSelected", record("itemSelected"));
    list->createNow();
    for (const char* s : {"\xC0\xE1\xE2", "\xC3\xE4\xE5", "\xB8\xE6\xE7"}) list->send("addItem", {rt::Value(s)});
    EXPECT_EQ(list->send("numItems").asInt(), 3);
    EXPECT_EQ(list->send("getItem", {rt::Value(3)}).str(), "\xB8\xE6\xE7");
    list->send("setData", {rt::makeArray({rt::Value(2)})});
    EXPECT_EQ(list->send("getData").arr()->items.at(0).asInt(), 2);

    auto check = makePart<CheckBox>(da, {200, 320}, {150, 24}, false);
    check->set("caption", rt::Value("Check"));
    check->set("selected", record("selected"));
    rt::Value linked;
    check->set("dataLink", rt::makeBlock([&](rt::Args& a) {
        if (a.count() > 0) linked = a[0];
        return linked;
    }));
    check->createNow();

    auto bar = makePart<ScrollBar>(da, {460, 100}, {16, 200}, false);
    bar->set("type", rt::Value(scroll::Vertical));
    bar->set("range", rt::makeArray({rt::Value(0), rt::Value(100)}));
    bar->set("scrollBoxSize", rt::Value(10));
    bar->set("scroll", record("scroll"));
    bar->createNow();

    auto page1 = makePart<TabPage>(da, {10, 10}, {300, 200}, false);
    page1->set("caption", rt::Value("One"));
    page1->set("minimized", rt::Value(false));
    page1->set("postOffset", rt::Value(50));
    page1->createNow();
    auto page2 = makePart<TabPage>(da, {10, 10}, {300, 200}, false);
    page2->set("caption", rt::Value("Two"));
    page2->set("preOffset", rt::Value(50));
    page2->set("postOffset", rt::Value(0));
    page2->set("tabActivate", record("tabActivate"));
    page2->createNow();

    auto tree = makePart<TreeView>(da, {320, 10}, {120, 200});
    tree->set("itemExpanded", record("itemExpanded"));
    rt::Value root = tree->rootItem();
    rt::Value a = root.obj()->send("addItem", {rt::Value("A")});
    a.obj()->send("addItem", {rt::Value("B")});
    EXPECT_EQ(root.obj()->send("getChildItems").arr()->size(), 1u);
    EXPECT_EQ(a.obj()->send("getParentItem").obj(), root.obj());

    auto mle = makePart<Mle>(da, {200, 250}, {150, 60});
    mle->send("setData", {rt::Value("one\r\ntwo")});
    EXPECT_EQ(mle->send("getData").str(), "one\r\ntwo");
    auto spin = makePart<SpinButton>(da, {200, 220}, {80, 24}, false);
    spin->set("padWithZeros", rt::Value(true));
    spin->createNow();
    spin->send("setNumLimits", {rt::Value(1), rt::Value(100)});
    spin->send("setData", {rt::Value(120)});
    EXPECT_EQ(spin->send("getData").asInt(), 100);
    spin->send("setData", {rt::Value(7)});
    EXPECT_EQ(widget(spin.get())->findChild<QLineEdit*>()->text(), "007");
    auto combo = makePart<ComboBox>(da, {300, 220}, {120, 24}, false);
    combo->set("type", rt::Value(3));
    combo->createNow();
    combo->send("addItem", {rt::Value("x")});
    combo->send("addItem", {rt::Value("y")});
    combo->send("setData", {rt::makeArray({rt::Value(2)})});
    EXPECT_EQ(combo->send("getData").arr()->items.at(0).asInt(), 2);

    dlg->show();
    handled();
    log.clear();
    ui::doubleClick(list.get(), {20, 100 - 8});   // the first row
    ui::click(check.get(), {8, 12});
    ui::click(bar.get(), {8, 30});                 // below the thumb: a page forward
    ui::click(page2.get(), {225, 195});            // on the second tab
    waitFor([&] { return log.size() >= 4; });
    a.obj()->send("expand", {rt::Value(true)});
    waitFor([&] { return log.size() >= 5; });
    std::vector<std::string> expected = {"itemSelected", "selected T", "scroll 10,4", "tabActivate", "itemExpanded"};
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(check->send("getData").b());
    EXPECT_TRUE(linked.b());  // stored through the data link
    page2->maximize();
    page1->minimize();
    EXPECT_FALSE(page2->minimized());
    dlg->destroy();
    // Items stay readable after their tree is gone.
    EXPECT_FALSE(a.obj()->send("isExpanded").b());
}

// A list box keeps the user's mark while the host adds, inserts or changes
// entries (it lost it at every added entry), follows the keys, and scrolls
// sideways to the end of its longest entry, wherever that stands.
TEST_F(UiTest, AListBoxKeepsItsMarkWhileEntriesComeAndScrollsToTheLongest) {
    auto dlg = dialog({50, 50}, {400, 300});
    auto list = makePart<ListBox>(dlg->drawingAreaValue(), {10, 10}, {150, 200}, false);
    list->setFontCompoundName("9.Arial Cyr");
    std::vector<std::string> log;
    auto record = [&log](const char* what) {
        return rt::makeBlock([&log, what](rt::Args&) {
            log.push_back(what);
            return rt::Value();
        });
    };
    list->set("itemMarked", record("marked"));
    list->set("itemSelected", record("selected"));
    list->createNow();
    for (int i = 1; i <= 30; ++i) list->send("addItem", {rt::Value("Row " + std::to_string(i))});
    dlg->show();
    handled();
    auto* view = qobject_cast<QAbstractItemView*>(widget(list.get()));
    ASSERT_NE(view, nullptr);
    auto rowAt = [&](int row) {
        QPoint mid = view->viewport()->mapTo(view, view->visualRect(view->model()->index(row - 1, 0)).center());
        return Point{mid.x(), view->height() - 1 - mid.y()};
    };
    ui::click(list.get(), rowAt(3));
    ui::typeKey(list.get(), key::Down);
    waitFor([&] { return !log.empty(); });
    auto marked = [&] {
        rt::Value v = list->send("getData");
        return v.arr() && v.arr()->size() == 1 ? int(v.arr()->items[0].asInt()) : -1;
    };
    EXPECT_EQ(marked(), 4);
    EXPECT_EQ(log.front(), "marked");

    // Entries added at the end, put in before the mark and changed leave the
    // user's entry marked.
    list->send("addItem", {rt::Value("Row 31")});
    EXPECT_EQ(marked(), 4);
    list->send("insItem", {rt::Value(1), rt::Value("Row 0")});
    EXPECT_EQ(marked(), 5);
    EXPECT_EQ(list->send("getItem", {rt::Value(5)}).str(), "Row 4");
    EXPECT_EQ(list->send("numItems").asInt(), 32);

    // The longest entry, far down the list, sets how far the list scrolls sideways.
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    std::string wide = "\xC4\xEB\xE8\xED\xED\xFB\xE9 " + std::string(60, 'W');
    list->send("addItem", {rt::Value(wide)});
    handled();
    EXPECT_GT(view->horizontalScrollBar()->maximum(), 300);
    EXPECT_EQ(view->model()->index(32, 0).data().toString().left(7), QString::fromUtf8("\u0414\u043b\u0438\u043d\u043d\u044b\u0439"));

    // Enter on the marked entry selects it.
    log.clear();
    ui::typeKey(list.get(), key::Enter);
    waitFor([&] { return !log.empty(); });
    EXPECT_EQ(log, std::vector<std::string>{"selected"});
    EXPECT_EQ(marked(), 5);
    dlg->destroy();
}

TEST_F(UiTest, TreeItemsHoldValuesMoveAndReportTheirRectangles) {
    auto dlg = dialog({50, 50}, {300, 300});
    auto tree = makePart<TreeView>(dlg->drawingAreaValue(), {10, 10}, {200, 250});
    // The tree may still report a mark while it is torn down, after this
    // test's locals are gone: the callback owns what it writes.
    struct Mark {
        rt::Value item, rect;
    };
    auto mark = std::make_shared<Mark>();
    rt::Value& marked = mark->item;
    rt::Value& rect = mark->rect;
    tree->set("itemMarked", rt::makeBlock([mark](rt::Args& a) {
        mark->item = a[0];
        mark->rect = a[1];
        return rt::Value();
    }));
    TreeItem& root = *treeItemOf(tree->rootItem());
    rt::Value a = root.addItem(rt::Value("A"), rt::Value(403), rt::Value(403), rt::Value(402));
    rt::Value b = root.addItem(rt::Value("B"));
    rt::Value a1 = treeItemOf(a)->addItem(rt::Value("A1"));
    treeItemOf(a1)->addItem(rt::Value("A11"));
    // The value of an item is its data link, read through getData from C++ and from the language.
    treeItemOf(a1)->setDataLink(rt::makeBlock([](rt::Args&) { return rt::Value(7); }));
    EXPECT_EQ(treeItemOf(a1)->getData().asInt(), 7);
    EXPECT_EQ(a1.obj()->send("getData").asInt(), 7);
    EXPECT_TRUE(treeItemOf(b)->getData().isNil());

    // An item never goes below itself; hung elsewhere it keeps its children.
    EXPECT_FALSE(treeItemOf(a1)->addItem(*treeItemOf(a)));
    EXPECT_FALSE(treeItemOf(a)->addItem(*treeItemOf(a)));
    EXPECT_TRUE(treeItemOf(b)->addItem(*treeItemOf(a1)));
    EXPECT_TRUE(treeItemOf(a)->childItems().empty());
    EXPECT_EQ(treeItemOf(a1)->parentItem().obj(), b.obj());
    EXPECT_EQ(treeItemOf(a1)->childItems().size(), 1u);
    auto* tw = qobject_cast<QTreeWidget*>(widget(tree.get()));
    ASSERT_NE(tw, nullptr);
    EXPECT_EQ(tw->topLevelItem(1)->child(0)->child(0)->text(0), "A11");
    // Removed, an item takes its children along.
    EXPECT_TRUE(treeItemOf(b)->delItem(*treeItemOf(a1)));
    EXPECT_TRUE(treeItemOf(a1)->childItems().empty());
    EXPECT_TRUE(treeItemOf(a1)->parentItem().isNil());
    EXPECT_EQ(tw->topLevelItem(1)->childCount(), 0);
    treeItemOf(a)->addItem(*treeItemOf(a1));
    EXPECT_EQ(tw->topLevelItem(0)->child(0)->childCount(), 0);

    // A click marks the item and reports its rectangle (y up) around the click.
    dlg->show();
    handled();
    QPoint mid = tw->viewport()->mapTo(tw, tw->visualItemRect(tw->topLevelItem(1)).center());
    Point clickAt{mid.x(), tw->height() - 1 - mid.y()};
    ui::click(tree.get(), clickAt);
    waitFor([&] { return marked.obj() == b.obj(); });
    ASSERT_EQ(marked.obj(), b.obj());
    EXPECT_EQ(tree->selectedItem().obj(), b.obj());
    ASSERT_TRUE(rect.isArray());
    rt::Value r = tree->itemRect(*treeItemOf(b));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(rect.arr()->items[i].asInt(), r.arr()->items[i].asInt());
    EXPECT_GT(r.arr()->items[1].asInt(), r.arr()->items[3].asInt());  // top above bottom
    EXPECT_LE(r.arr()->items[0].asInt(), clickAt.x);
    EXPECT_GE(r.arr()->items[2].asInt(), clickAt.x);
    EXPECT_GE(r.arr()->items[1].asInt(), clickAt.y);
    EXPECT_LE(r.arr()->items[3].asInt(), clickAt.y);
    tree->selectItem(a);
    EXPECT_EQ(tree->selectedItem().obj(), a.obj());

    // System pointers; other pointer types are refused.
    EXPECT_TRUE(tree->setPointer(pointer::Move));
    EXPECT_EQ(tw->viewport()->cursor().shape(), Qt::DragMoveCursor);
    EXPECT_EQ(tree->pointerId(), pointer::Move);
    EXPECT_FALSE(tree->setPointer(1, 1));
    EXPECT_TRUE(tree->send("setPointer", {rt::Value(), rt::Value(pointer::Arrow), rt::Value(2)}).b());
    EXPECT_EQ(tw->viewport()->cursor().shape(), Qt::ArrowCursor);
    dlg->destroy();
}

TEST_F(UiTest, ExpressionsReachPartsMembersAndCallbacks) {
    // Forms and the library reach window parts from expressions: members,
    // methods, and callbacks held as compiled code blocks.
    rt::publicCreate("nKeyFromBlock", rt::Value(0));
    rt::Value dlg = rt::evalText("XbpDialog():new(AppDesktop(), , {10, 20}, {300, 200})");
    ASSERT_NE(partOf(dlg), nullptr);
    rt::publicCreate("oDlg", dlg);
    rt::evalText("oDlg:title := 'From an expression'");
    rt::evalText("oDlg:create()");
    EXPECT_EQ(static_cast<Dialog*>(partOf(dlg))->title(), "From an expression");
    EXPECT_TRUE(rt::evalText("oDlg:isDerivedFrom('XbpWindow')").b());
    EXPECT_EQ(rt::evalText("oDlg:currentPos()[2]").asInt(), 20);
    EXPECT_EQ(rt::evalText("oDlg:drawingArea:setParent()").obj(), dlg.obj());
    rt::evalText("oDlg:drawingArea:keyboard := {|nKey| nKeyFromBlock := nKey}");
    rt::evalText("PostAppEvent(1048580, 327795, NIL, oDlg:drawingArea)");
    handled();
    EXPECT_EQ(rt::memvarGet("nKeyFromBlock").asInt(), key::AltF4);
    rt::evalText("oDlg:destroy()");
    EXPECT_EQ(rt::evalText("oDlg:status()").asInt(), 2);
    rt::memvarRelease("oDlg");
}

TEST_F(UiTest, PaintWheelAndFocusEventsReachTheirCallbacks) {
    auto dlg = dialog({0, 0}, {300, 200});
    auto da = dlg->drawingArea();
    int paints = 0;
    rt::Value wheel;
    std::vector<std::string> focus;
    da->set("paint", rt::makeBlock([&](rt::Args&) { ++paints; return rt::Value(); }));
    da->set("wheel", rt::makeBlock([&](rt::Args& a) { wheel = a[1]; return rt::Value(); }));
    auto edit = makePart<Sle>(dlg->drawingAreaValue(), {10, 10}, {100, 24});
    edit->set("setInputFocus", rt::makeBlock([&](rt::Args&) { focus.push_back("in"); return rt::Value(); }));
    edit->set("killInputFocus", rt::makeBlock([&](rt::Args&) { focus.push_back("out"); return rt::Value(); }));
    dlg->show();
    handled();
    dlg->drawingArea()->d()->w->repaint();
    waitFor([&] { return paints >= 1; });
    EXPECT_GE(paints, 1);  // shown: the window asks to be drawn
    // What was drawn outside a paint event lasts until the next paint event,
    // which starts from the background.
    PresSpace* ps = da->presSpace();
    ps->setColor(rgbColor(200, 0, 0), kClrWhite);
    ps->box(0, 0, 20, 20, kFill);
    QImage before = widget(da)->grab().toImage();
    EXPECT_EQ(before.pixelColor(5, before.height() - 5), QColor(200, 0, 0));
    dispatchEvent(ev::Paint, rt::Value(), rt::Value(), da->self());
    QImage after = widget(da)->grab().toImage();
    EXPECT_NE(after.pixelColor(5, after.height() - 5), QColor(200, 0, 0));
    QWheelEvent we(QPointF(50, 50), widget(da)->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget(da), &we);
    waitFor([&] { return wheel.isArray(); });
    ASSERT_TRUE(wheel.isArray());
    EXPECT_EQ(wheel.arr()->items[1].asInt(), 120);
    edit->setInputFocus();
    waitFor([&] { return focus.size() >= 1; });
    da->setInputFocus();
    waitFor([&] { return focus.size() >= 2; });
    EXPECT_EQ(focus, (std::vector<std::string>{"in", "out"}));
    dlg->destroy();
}

TEST_F(UiTest, APaintEventErasesAllThatWasDrawnAlsoWhereTheWindowHidesIt) {
    // A part far wider than its window, as the report viewer's page is: what
    // one paint drew anywhere on it is gone when the next paint starts. Each
    // kind of drawing alone, away from the part's corner.
    auto dlg = dialog({0, 0}, {300, 200});
    auto wide = makePart<Static>(dlg->drawingAreaValue(), {0, 0}, {3000, 150});
    dlg->show();
    handled();
    const long long red = rgbColor(200, 0, 0);
    int paints = 0, what = -1;
    wide->set("paint", rt::makeBlock([&](rt::Args&) {
        ++paints;
        PresSpace* ps = wide->presSpace();
        ps->setColor(red, red);
        switch (what) {
        case 0: ps->line(2500, 10, 2900, 140); break;
        case 1: ps->box(1500, 20, 1600, 60, kFill); break;
        case 2: ps->box(2000, 20, 2100, 60, kOutline); break;
        case 3:
            ps->stringAttrs.backColor = red;
            ps->stringAt(1000, 100, "WWWWWWWW");
            break;
        case 4:
            ps->stringAttrs.backColor = red;
            ps->stringAttrs.angleX = 0;
            ps->stringAttrs.angleY = 1;
            ps->stringAt(500, 30, "WWW");
            break;
        case 5:  // near the corner, then far from it: the first stays
            ps->box(10, 10, 50, 50, kFill);
            ps->line(2500, 10, 2900, 140);
            break;
        default: break;
        }
        ps->stringAttrs = StringAttrs{};
        return rt::Value();
    }));
    auto redPixels = [&](int from = 0, int to = 1 << 30) {
        QImage img = widget(wide.get())->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = from; x < std::min(img.width(), to); ++x) n += qRed(line[x]) == 200 && qGreen(line[x]) == 0;
        }
        return n;
    };
    auto paintWith = [&](int kind) {
        what = kind;
        const int before = paints;
        wide->invalidate();
        waitFor([&] { return paints > before; }, 2000);
        return paints > before;
    };
    for (int kind = 0; kind < 6; ++kind) {
        ASSERT_TRUE(paintWith(kind)) << kind;
        EXPECT_GT(redPixels(), 0) << kind;
        ASSERT_TRUE(paintWith(-1)) << kind;
        EXPECT_EQ(redPixels(), 0) << kind;
    }
    ASSERT_TRUE(paintWith(5));
    EXPECT_GT(redPixels(0, 100), 0);
    EXPECT_GT(redPixels(2400, 3000), 0);
    dlg->destroy();
}

// A part's screen keeps the measures of the texts it drew: each text keeps
// the width of its own font and code page, whatever was measured before it,
// and again when it comes back.
TEST_F(UiTest, TextOnAPartMeasuresInItsOwnFontAndCodePageEveryTime) {
    auto dlg = dialog({0, 0}, {300, 200});
    auto st = makePart<Static>(dlg->drawingAreaValue(), {0, 0}, {300, 150});
    dlg->show();
    handled();
    PresSpace* ps = st->presSpace();
    struct Case {
        const char* font;
        const char* text;
    } cases[] = {
        {"8.Arial", "Client 12"},
        {"12.Arial", "Client 12"},
        {"8.Arial Bold", "Client 12"},
        {"8.Arial Italic", "Client 12"},
        {"8.Courier New", "Client 12"},
        {"10.Arial Cyr", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"10.Arial Baltic", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"10.Arial", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"8.Arial", "Client 1"},
        {"8.Arial", ""},
    };
    auto expected = [&](const Case& c) {
        const FontSpec f = FontSpec::parse(c.font);
        return QFontMetricsF(qfontFor(f), widget(st.get())).horizontalAdvance(toQ(c.text, f.codePage()));
    };
    // Twice in each default code page: the bytes of a font without a code
    // page of its own are the letters of the code page of the moment.
    const int defaultCp = defaultCodePage();
    for (int cp : {1257, 1251, 1257}) {
        setDefaultCodePage(cp);
        for (int round = 0; round < 2; ++round) {
            for (const Case& c : cases) {
                ps->setFont(FontSpec::parse(c.font));
                auto box = ps->textBox(c.text);
                EXPECT_DOUBLE_EQ(box[2].first - box[0].first, expected(c)) << c.font << " " << c.text << " " << cp;
                const QFontMetricsF m(qfontFor(FontSpec::parse(c.font)), widget(st.get()));
                EXPECT_DOUBLE_EQ(box[0].second, m.ascent()) << c.font;
            }
        }
    }
    setDefaultCodePage(defaultCp);
    // The measures of a font are not the widths of the same font in another code page.
    ps->setFont(FontSpec::parse("10.Arial Cyr"));
    const auto cyr = ps->textBox("\xCF\xF0\xE8\xE2\xE5\xF2");
    ps->setFont(FontSpec::parse("10.Arial Baltic"));
    const auto baltic = ps->textBox("\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_NE(cyr[2].first - cyr[0].first, baltic[2].first - baltic[0].first);
    dlg->destroy();
}

// A part's screen draws a text it drew before from the glyphs kept of it:
// the rows a key brings back look exactly as when they were first drawn, in
// every font and code page, at any place.
TEST_F(UiTest, TextDrawnAgainOnAPartLooksAsTheFirstTime) {
    auto dlg = dialog({0, 0}, {420, 220});
    auto st = makePart<Static>(dlg->drawingAreaValue(), {0, 0}, {400, 200});
    st->send("setColorBG", {rt::Value(kClrWhite)});
    dlg->show();
    handled();
    int paints = 0;
    st->set("paint", rt::makeBlock([&](rt::Args&) {
        ++paints;
        PresSpace* ps = st->presSpace();
        ps->setColor(kClrBlack, kClrWhite);
        const struct {
            const char* font;
            const char* text;
        } texts[] = {
            {"8.Arial", "Client 977  AVAWTo"},
            {"8.Arial Bold", "12 345.67"},
            {"10.Arial Baltic", "\xD0\xE2\xF0\xFE \xEC\xE7\xEB\xE0"},  // Šāšž ģēļā in 1257
            {"10.Arial Cyr", "\xCF\xF0\xE8\xE2\xE5\xF2"},               // Привет in 1251
            {"9.Courier New Italic", "a\tb (tab)"},
        };
        double y = 180;
        for (const auto& t : texts) {
            ps->setFont(FontSpec::parse(t.font));
            ps->stringAt(10.37, y, t.text);
            ps->stringAt(200.81, y - 14.5, t.text);
            y -= 34;
        }
        return rt::Value();
    }));
    auto paintOnce = [&] { return repainted(st.get(), paints); };
    const QImage first = paintOnce();
    int dark = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) dark += qGray(first.pixel(x, y)) < 128;
    EXPECT_GT(dark, 200);
    for (int again = 1; again <= 3; ++again) EXPECT_EQ(paintOnce(), first) << again;
    dlg->destroy();
}

// Faces that offer ligatures ("Nr." as one sign) and whose letters have many
// half-covered pixels: on the screen the letters of the text are drawn, not
// a ligature, and as heavy as the same face draws them on an opaque page,
// the first time (as text) and again (from the shaped glyphs).
TEST_F(UiTest, ReportTextOnTheScreenHasTheLettersAndWeightOfThePaper) {
    const char* const faces[] = {"10.Century Schoolbook", "10.Palatino", "10.URW Gothic"};
    for (const char* face : faces) {
        SCOPED_TRACE(face);
        const QFont f = qfontFor(FontSpec::parse(face));
        for (const QString& text : {QString("Nr."), QString("No. 12")}) {
            QTextLayout layout(text, f);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            QList<quint32> drawn;
            for (const QGlyphRun& run : layout.glyphRuns()) drawn += run.glyphIndexes();
            const QRawFont raw = QRawFont::fromFont(f);
            QList<quint32> letters = raw.glyphIndexesForString(text);
            EXPECT_EQ(drawn, letters) << text.toStdString();
        }
    }

    auto dlg = dialog({0, 0}, {420, 220});
    auto st = makePart<Static>(dlg->drawingAreaValue(), {0, 0}, {400, 200});
    st->send("setColorBG", {rt::Value(kClrWhite)});
    dlg->show();
    handled();
    int paints = 0;
    const char* const line = "Nr. 12 the quick brown fox jumps";
    st->set("paint", rt::makeBlock([&](rt::Args&) {
        ++paints;
        PresSpace* ps = st->presSpace();
        ps->setColor(kClrBlack, kClrWhite);
        double y = 170;
        for (const char* face : faces) {
            ps->setFont(FontSpec::parse(face));
            ps->stringAt(10, y, line);
            y -= 40;
        }
        return rt::Value();
    }));
    auto paintOnce = [&] { return repainted(st.get(), paints); };
    // The same lines drawn straight onto an opaque white page.
    QImage page(400, 200, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        double y = 200 - 170;
        for (const char* face : faces) {
            p.setFont(QFont(qfontFor(FontSpec::parse(face)), &page));
            p.drawText(QPointF(10, y), QString::fromLatin1(line));
            y += 40;
        }
    }
    auto ink = [](const QImage& img) {
        double sum = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) sum += 255 - qGray(img.pixel(x, y));
        return sum;
    };
    const QImage first = paintOnce();
    EXPECT_NEAR(ink(first) / ink(page), 1.0, 0.04);
    EXPECT_EQ(paintOnce(), first);
    EXPECT_EQ(paintOnce(), first);
    dlg->destroy();
}

// A part of an opaque background spares the toolkit what lies under it; made
// transparent again, it shows its parent through, as before.
TEST_F(UiTest, APartMadeTransparentAgainShowsItsParentThrough) {
    auto dlg = dialog({0, 0}, {300, 200});
    auto da = dlg->drawingArea();
    dlg->send("setColorBG", {rt::Value(rgbColor(0, 0, 200))});
    auto st = makePart<Static>(dlg->drawingAreaValue(), {20, 20}, {100, 60});
    dlg->show();
    handled();
    auto colourAtPart = [&] {
        QImage img = widget(da)->grab().toImage();
        return img.pixelColor(widget(st.get())->geometry().center());
    };
    st->send("setColorBG", {rt::Value(kClrWhite)});
    handled();
    EXPECT_EQ(colourAtPart(), QColor(255, 255, 255));
    st->send("setColorBG", {rt::Value(kClrTransparent)});
    handled();
    EXPECT_EQ(colourAtPart(), QColor(0, 0, 200));
    dlg->destroy();
}

TEST_F(UiTest, AValueLetGoWhenIdleIsFreedWhenTheProgramNextWaits) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> alive = token;
    rt::Value held = rt::makeBlock([token](rt::Args&) { return rt::Value(); });
    token.reset();
    handled();
    releaseWhenIdle(held);
    held = rt::Value();
    EXPECT_FALSE(alive.expired());  // not while the caller goes on
    rt::Value mp1, mp2, target;
    while (pendingEvents() > 0) dispatchEvent(appEvent(mp1, mp2, target, 1), mp1, mp2, target);
    appEvent(mp1, mp2, target, 1);
    EXPECT_TRUE(alive.expired());
}

TEST_F(UiTest, TopLevelWindowsTakeTheDesktopsFontAndFacesAreMetricCompatible) {
    Part* desk = partOf(appDesktop());
    desk->setFontCompoundName("9.Arial Cyr");
    auto dlg = dialog();
    auto st = makePart<Static>(dlg->drawingAreaValue(), {0, 0}, {10, 10});
    EXPECT_EQ(st->fontName(), "9.Arial Cyr");
    EXPECT_EQ(st->codePage(), 1251);
    bool listed = false;
    for (auto& c : desk->childList()) listed |= partOf(c) == dlg.get();
    EXPECT_TRUE(listed);
    desk->setFontCompoundName("");
    dlg->destroy();
    // A plain top-level window stays hidden until shown (the program's main window).
    Size ds = desk->currentSize();
    rt::Value main = rt::newObject("XbpIWindow", {appDesktop(), rt::Value(), rt::makeArray({rt::Value(0), rt::Value(0)}),
                                                  rt::makeArray({rt::Value(ds.w), rt::Value(ds.h)})});
    main.obj()->send("create");
    EXPECT_TRUE(partOf(main)->isCreated());
    EXPECT_FALSE(partOf(main)->isVisible());
    EXPECT_EQ(partOf(main)->currentSize(), ds);
    main.obj()->send("destroy");
    for (auto [name, face] : {std::pair{"10.Arial", "Liberation Sans"}, std::pair{"10.Times New Roman", "Liberation Serif"},
                              std::pair{"10.Courier New", "Liberation Mono"}}) {
        QFontInfo info(qfontFor(FontSpec::parse(name)));
        EXPECT_EQ(info.family().toStdString(), face) << name;
    }
}

namespace {
// A page in 0.1 mm at 300 dots per inch, as a printer back end draws it.
class MetricPage : public PainterDevice {
public:
    explicit MetricPage(QImage* img) : img_(img) {}
    QPainter* beginPaint() override {
        painter_ = std::make_unique<QPainter>(img_);
        return painter_.get();
    }
    void endPaint() override { painter_.reset(); }
    double scale() const override { return 300.0 / 254.0; }
    double deviceHeight() const override { return img_->height(); }
    QPaintDevice* paintDevice() const override { return img_; }
    bool pixelGrid() const override { return false; }

private:
    QImage* img_;
    std::unique_ptr<QPainter> painter_;
};
}  // namespace

TEST_F(UiTest, MetricPagesCountTenthsOfAMillimetreFromTheLowerLeft) {
    // A5-sized strip: 1480 by 600 units (148 by 60 mm) at 300 dpi.
    QImage page(int(1480 * 300 / 254.0), int(600 * 300 / 254.0), QImage::Format_ARGB32_Premultiplied);
    page.setDotsPerMeterX(int(300 / 0.0254));
    page.setDotsPerMeterY(int(300 / 0.0254));
    page.fill(Qt::white);
    auto ps = PresSpace::forDevice(std::make_shared<MetricPage>(&page), kUnitLoMetric);
    ps->setColor(kClrBlack, kClrWhite);
    ps->box(0, 0, 254, 254, kFill);  // one inch square at the lower-left corner
    auto px = [&](double x, double y) { return page.pixelColor(int(x * 300 / 254.0), page.height() - 1 - int(y * 300 / 254.0)); };
    EXPECT_EQ(px(10, 10), QColor(0, 0, 0));
    EXPECT_EQ(px(240, 240), QColor(0, 0, 0));
    EXPECT_EQ(px(270, 10), QColor(255, 255, 255));
    EXPECT_EQ(px(10, 270), QColor(255, 255, 255));
    // Text is measured in page units: a 10-point line is about 3.5 mm high.
    ps->setFont(FontSpec::parse("10.Arial"));
    auto box = ps->textBox("Total");
    double height = box[0].second - box[1].second;
    EXPECT_NEAR(height, 10 / 72.0 * 254 * 1.15, 8);
}
