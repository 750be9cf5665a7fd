// The button bar: layout of buttons and separators, the hover and pressed
// looks, is-active blocks, delays, hot keys, one run per press; tooltips
// from message keys and the watcher that draws them; a screenshot of a
// window with its bar.
#include "windows_testutil.h"

#include <QMouseEvent>
#include <chrono>
#include <thread>

#include "library/base/collation_lv.h"
#include "library/windows/buttonbar.h"
#include "library/windows/tooltip.h"
#include "runtime/core/compiler.h"
#include "runtime/ui/ps.h"

using namespace wintest;
using rt::ui::partOf;

namespace {

// One mouse event on a part, at a position of the part (y-up).
void mouse(const rt::Value& part, Point pos, QEvent::Type type) {
    QWidget* w = widget(part);
    ASSERT_NE(w, nullptr);
    QPointF local(pos.x, w->height() - 1 - pos.y);
    Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, local, w->mapToGlobal(local), b, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void hover(const rt::Value& p) {
    mouse(p, {10, 10}, QEvent::MouseMove);
    handled();
}
void press(const rt::Value& p) {
    mouse(p, {10, 10}, QEvent::MouseButtonPress);
    handled();
}
void release(const rt::Value& p, Point at = {10, 10}) {
    mouse(p, at, QEvent::MouseButtonRelease);
    handled();
}

bool shown(const rt::Value& part) { return widget(part) && widget(part)->isVisible(); }

// The look of a button: which of its four parts are on screen.
std::string look(const rt::Value& btn) {
    bool icon = shown(btn), box = shown(btn.obj()->get("Box")), pic = shown(btn.obj()->get("PresPic")),
         pbox = shown(btn.obj()->get("PresBox"));
    if (icon && !box && !pic && !pbox) return "normal";
    if (icon && box && !pic && !pbox) return "hover";
    if (!icon && !box && pic && pbox) return "pressed";
    return std::string("mixed") + (icon ? " icon" : "") + (box ? " box" : "") + (pic ? " pic" : "") + (pbox ? " pbox" : "");
}

struct Counter {
    int runs = 0;
    rt::Value lastRef, lastButton;
    rt::Value block() {
        return rt::makeBlock([this](rt::Args& a) {
            ++runs;
            lastRef = a[0];
            lastButton = a[1];
            return rt::Value();
        });
    }
};

}  // namespace

TEST_F(WindowsTest, ButtonBarLaysOutButtonsAndSeparators) {
    rt::Value main = mainWindow({0, 0}, {700, 500});
    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Report"), rt::Value("Bars")});
    Counter print, save, add, late;
    rt::Value descs = rt::makeArray({
        rt::makeArray({1003, print.block(), rt::Value(), "HLP_PRINT", rt::Value(), 1, 327760}),
        rt::makeArray(),
        rt::makeArray({1020, save.block()}),
        rt::makeArray({1000, add.block(), rt::makeBlock([](rt::Args&) { return rt::Value(true); }), "", 19}),
    });
    rt::Value bar = rt::newObject("ButtonBar", {w, descs});
    EXPECT_TRUE(w.obj()->get("BtnBar").sameIdentity(bar));
    // A description added before create gets a button; one added after does not.
    descs.arr()->push(rt::makeArray({1001, late.block()}));
    send(w, "create", {false});
    descs.arr()->push(rt::makeArray({1002, late.block()}));
    send(w, "show");
    handled();

    rt::Value buttons = bar.obj()->get("Button");
    ASSERT_EQ(buttons.arr()->size(), 4u);
    struct Want {
        int icon;
        Point at;
    } want[] = {{1003, {8, 1}}, {1020, {60, 1}}, {1000, {96, 1}}, {1001, {132, 1}}};
    for (int i = 1; i <= 4; ++i) {
        rt::Value b = el(buttons, i);
        EXPECT_EQ(b.obj()->get("caption").asInt(), want[i - 1].icon);
        EXPECT_EQ(partOf(b)->currentPos(), want[i - 1].at) << i;
        EXPECT_EQ(partOf(b)->currentSize(), (Size{32, 32}));
        EXPECT_EQ(b.obj()->get("cargo").asInt(), send(bar, "getHWND").asInt() + i);
        EXPECT_EQ(partOf(b.obj()->get("Box"))->currentPos(), (Point{want[i - 1].at.x - 4, 0}));
        EXPECT_EQ(partOf(b.obj()->get("PresBox"))->currentSize(), (Size{37, 34}));
        EXPECT_EQ(partOf(b.obj()->get("PresPic"))->currentPos(), (Point{want[i - 1].at.x + 1, 0}));
        EXPECT_EQ(look(b), "normal");
    }
    rt::Value sep = el(bar.obj()->get("aSep"), 1);
    EXPECT_EQ(partOf(sep)->currentPos(), (Point{48, 3}));
    EXPECT_EQ(partOf(sep)->currentSize(), (Size{2, 28}));
    EXPECT_EQ(bar.obj()->get("LastButtonPos").asInt(), 164);
    EXPECT_EQ(bar.obj()->get("Width").asInt(), 180);
    EXPECT_EQ(send(bar, "height").asInt(), 40);

    // The bar spans the top of the window's drawing area.
    Size room = partOf(w.obj()->get("drawingArea"))->currentSize();
    EXPECT_EQ(partOf(bar)->currentPos(), (Point{0, room.h - 40}));
    EXPECT_EQ(partOf(bar)->currentSize(), (Size{room.w, 40}));

    // Descriptions of two elements are completed; hot keys from five elements on.
    EXPECT_EQ(el(descs, 3).arr()->size(), 4u);
    EXPECT_EQ(el(el(descs, 3), 4).asInt(), 0);
    rt::Value keys = bar.obj()->get("aHotKeys");
    ASSERT_EQ(keys.arr()->size(), 2u);
    EXPECT_TRUE(el(el(keys, 1), 1).isNil());
    EXPECT_TRUE(el(el(keys, 1), 2).isNil());
    EXPECT_TRUE(el(el(keys, 1), 3).sameIdentity(el(el(descs, 1), 2)));
    EXPECT_EQ(el(el(keys, 2), 1).asInt(), 19);
    EXPECT_TRUE(el(el(keys, 2), 2).isBlock());
    // Blocks and delay kept by the buttons.
    EXPECT_EQ(el(buttons, 1).obj()->get("delayTime").asInt(), 1);
    EXPECT_EQ(el(buttons, 2).obj()->get("delayTime").asInt(), 0);
    EXPECT_TRUE(el(buttons, 1).obj()->get("bIsActive").isBlock());
    // An empty tooltip key gives no help link.
    EXPECT_TRUE(el(buttons, 3).obj()->get("helpLink").isNil());
    send(w, "close");
}

// A child window opened in a main window that is already on screen: its
// buttons come up in their normal look, no hover or pressed frame shown.
TEST_F(WindowsTest, AChildWindowInAShownMainWindowShowsItsButtonsUnframed) {
    rt::Value main = rt::newObject("AppMainDlg", {rt::Value("Main")});
    send(main, "create");
    send(main, "show");
    mains.push_back(main);
    Counter run;
    rt::Value mainBar = rt::newObject("ButtonBar", {main, rt::makeArray({rt::makeArray({1000, run.block()})}), rt::Value(true)});
    send(mainBar, "create");
    handled();
    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Child"), rt::Value("Child")});
    rt::Value bar = rt::newObject("ButtonBar", {w, rt::makeArray({rt::makeArray({1000, run.block()}), rt::makeArray(),
                                                                  rt::makeArray({1003, run.block()})})});
    send(w, "create", {false});
    send(w, "show");
    handled();
    rt::Value buttons = bar.obj()->get("Button");
    ASSERT_EQ(buttons.arr()->size(), 2u);
    for (int i = 1; i <= 2; ++i) EXPECT_EQ(look(el(buttons, i)), "normal") << i;
    send(w, "close");
}

TEST_F(WindowsTest, AMainBarHasLargerButtons) {
    rt::Value main = mainWindow({0, 0}, {700, 500});
    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Main bar"), rt::Value("Bars")});
    rt::Value bar = rt::newObject("ButtonBar", {w, rt::makeArray({rt::makeArray({1003, rt::Value()}), rt::makeArray(),
                                                                   rt::makeArray({1020, rt::Value()})}),
                                                true});
    send(w, "create", {false});
    send(w, "show");
    rt::Value buttons = bar.obj()->get("Button");
    EXPECT_EQ(send(bar, "height").asInt(), 52);
    EXPECT_EQ(partOf(el(buttons, 1))->currentPos(), (Point{11, 6}));
    EXPECT_EQ(partOf(el(buttons, 1).obj()->get("Box"))->currentSize(), (Size{49, 46}));
    EXPECT_EQ(partOf(el(buttons, 2))->currentPos(), (Point{4 + 46 + 12 + 7, 6}));
    EXPECT_EQ(partOf(el(bar.obj()->get("aSep"), 1))->currentSize(), (Size{2, 40}));

    // BTNBARHEIGHT: 44 alone, 42 for a bar in a window, 52 in a main application window.
    EXPECT_EQ(rt::callFunction("BTNBARHEIGHT").asInt(), 44);
    EXPECT_EQ(rt::callFunction("BTNBARHEIGHT", {bar}).asInt(), 42);
    auto* appMain = rt::findClass("AppMainDlg");
    if (!appMain) appMain = rt::buildClass("AppMainDlg", {}, {rt::ui::Dialog::classDesc()});
    rt::Value am = rt::newObject(appMain, {rt::ui::appDesktop(), rt::Value(), rt::makeArray({0, 0}), rt::makeArray({400, 300})});
    send(am, "create");
    mains.push_back(am);
    rt::Value mainBar = rt::newObject("ButtonBar", {am, rt::makeArray({rt::makeArray({1003, rt::Value()})}), true});
    EXPECT_EQ(rt::callFunction("BTNBARHEIGHT", {mainBar}).asInt(), 52);
    send(w, "close");
}

TEST_F(WindowsTest, ButtonsTakeHoverAndPressedLooksAndRunOncePerPress) {
    rt::Value main = mainWindow({0, 0}, {700, 500});
    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Report"), rt::Value("Press")});
    Counter print, save, add;
    bool active = false;
    int nested = 0;
    rt::Value descs = rt::makeArray({
        rt::makeArray({1003, print.block(), rt::Value(), "", rt::Value(), 1}),
        rt::makeArray({1020, rt::makeBlock([&](rt::Args&) {
                           // An action that serves events itself (a dialog, a print job).
                           ++nested;
                           rt::ui::processEvents(30);
                           return rt::Value();
                       })}),
        rt::makeArray({1000, add.block(), rt::makeBlock([&](rt::Args&) { return rt::Value(active); })}),
    });
    rt::Value bar = rt::newObject("ButtonBar", {w, descs});
    bar.obj()->set("refObj", rt::Value("browse"));
    send(w, "create", {false});
    send(w, "show");
    handled();
    rt::Value buttons = bar.obj()->get("Button");
    rt::Value b1 = el(buttons, 1), b2 = el(buttons, 2), b3 = el(buttons, 3);

    hover(b1);
    EXPECT_EQ(look(b1), "hover");
    EXPECT_TRUE(b1.obj()->get("boxVisible").b());
    EXPECT_EQ(bar.obj()->get("LastFocus").asInt(), 1);
    // Moving to the next button moves the hover.
    hover(b2);
    EXPECT_EQ(look(b1), "normal");
    EXPECT_EQ(look(b2), "hover");
    hover(b1);

    press(b1);
    EXPECT_EQ(look(b1), "pressed");
    EXPECT_TRUE(bar.obj()->get("Pressed").b());
    // Left button up and left click of one gesture: one run.
    release(b1);
    EXPECT_EQ(print.runs, 1);
    EXPECT_EQ(print.lastRef.str(), "browse");
    EXPECT_TRUE(print.lastButton.sameIdentity(b1));
    EXPECT_EQ(look(b1), "normal");
    EXPECT_FALSE(bar.obj()->get("Pressed").b());
    EXPECT_EQ(bar.obj()->get("LastFocus").asInt(), 0);
    double firstRun = b1.obj()->get("TimePressed").n();
    EXPECT_GT(firstRun, 0);

    // Within the one-second delay: no run, the look comes back all the same.
    hover(b1);
    press(b1);
    release(b1);
    EXPECT_EQ(print.runs, 1);
    EXPECT_EQ(look(b1), "normal");
    EXPECT_EQ(b1.obj()->get("TimePressed").n(), firstRun);
    // When the delay has run out the button runs again.
    b1.obj()->set("TimePressed", rt::Value(firstRun - 1.5));
    hover(b1);
    press(b1);
    release(b1);
    EXPECT_EQ(print.runs, 2);

    // Pressed on one button, released outside it or on another: nothing runs.
    b1.obj()->set("TimePressed", rt::Value(0));
    hover(b1);
    press(b1);
    release(b1, {200, 10});  // the release goes to the pressed part, outside it
    EXPECT_EQ(print.runs, 2);
    EXPECT_EQ(look(b1), "normal");
    hover(b1);
    press(b1);
    release(b2);
    EXPECT_EQ(print.runs, 2);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(look(b1), "normal");
    EXPECT_EQ(look(b2), "normal");

    // An action that serves events itself still runs once.
    hover(b2);
    press(b2);
    release(b2);
    uitest::waitFor([&] { return nested == 1; });
    EXPECT_EQ(nested, 1);

    // An inactive button takes neither hover nor press.
    hover(b3);
    EXPECT_EQ(look(b3), "normal");
    press(b3);
    release(b3);
    EXPECT_EQ(add.runs, 0);
    active = true;
    hover(b3);
    EXPECT_EQ(look(b3), "hover");
    press(b3);
    release(b3);
    EXPECT_EQ(add.runs, 1);

    // Motion on the bar itself resets every look.
    hover(b3);
    mouse(bar.obj()->get("drawingArea"), {300, 20}, QEvent::MouseMove);
    handled();
    EXPECT_EQ(look(b3), "normal");

    // Events that reach the parts after the window went run nothing.
    send(w, "close");
    rt::ui::dispatchEvent(rt::ui::ev::Motion, rt::makeArray({5, 5}), rt::Value(), b3);
    rt::ui::dispatchEvent(rt::ui::ev::LbUp, rt::makeArray({5, 5}), rt::Value(), b3);
    rt::ui::dispatchEvent(rt::ui::ev::LbClick, rt::makeArray({5, 5}), rt::Value(), b3.obj()->get("Box"));
    EXPECT_EQ(add.runs, 1);
}

// A button clicked again where the mouse rests, with no motion in between
// (the dialog its action opened was left with Esc, the mouse never left the
// button), runs again and comes back up: the press was taken for one off
// the buttons, the button stayed sunken and every click after it was lost.
TEST_F(WindowsTest, AButtonClickedAgainWhereTheMouseRestsRunsAgain) {
    rt::Value main = mainWindow({0, 0}, {700, 500});
    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Report"), rt::Value("Again")});
    Counter print, save;
    rt::Value bar = rt::newObject("ButtonBar", {w, rt::makeArray({rt::makeArray({1003, print.block()}),
                                                                  rt::makeArray({1020, save.block()})})});
    send(w, "create", {false});
    send(w, "show");
    handled();
    rt::Value b1 = el(bar.obj()->get("Button"), 1), b2 = el(bar.obj()->get("Button"), 2);
    hover(b1);
    press(b1);
    release(b1);
    EXPECT_EQ(print.runs, 1);
    for (int run = 2; run <= 3; ++run) {
        SCOPED_TRACE(run);
        press(b1);
        EXPECT_EQ(look(b1), "pressed");
        release(b1);
        EXPECT_EQ(print.runs, run);
        EXPECT_EQ(look(b1), "normal");
        EXPECT_FALSE(bar.obj()->get("Pressed").b());
    }
    // A press on a button other than the one with the hover runs the one pressed.
    hover(b2);
    press(b1);
    EXPECT_EQ(look(b2), "normal");
    release(b1);
    EXPECT_EQ(print.runs, 4);
    EXPECT_EQ(save.runs, 0);
    send(w, "close");
}

TEST_F(WindowsTest, TooltipLabelsCarryTheirMessageKeyOnly) {
    openMessages(dir);
    rt::Value main = mainWindow({0, 0}, {700, 500});
    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Tips"), rt::Value("Tips")});
    rt::Value bar = rt::newObject("ButtonBar",
                                  {w, rt::makeArray({rt::makeArray({1003, rt::Value(), rt::Value(), "  HLP_PRINT "}),
                                                     rt::makeArray({1020, rt::Value(), rt::Value(), "HLP_SAVE"}),
                                                     rt::makeArray({1000, rt::Value(), rt::Value(), "HLP_NONE"}),
                                                     rt::makeArray({1001, rt::Value(), rt::Value(), 0}),
                                                     rt::makeArray({1002, rt::Value(), rt::Value(), "   "})})});
    send(w, "create", {false});
    send(w, "show");
    handled();
    rt::Value buttons = bar.obj()->get("Button");
    rt::Value print = el(buttons, 1);
    rt::Value label = print.obj()->get("helpLink");
    ASSERT_TRUE(rt::isDerivedFrom(label, "ToolTipLabel"));
    ASSERT_TRUE(rt::isDerivedFrom(label, "XbpHelpLabel"));
    EXPECT_EQ(send(label, "getID").str(), "HLP_PRINT");
    // The same label on all four parts; the "|" pieces are lines.
    for (const char* part : {"Box", "PresBox", "PresPic"})
        EXPECT_TRUE(print.obj()->get(part).obj()->get("helpLink").sameIdentity(label)) << part;
    // The label carries the key only: the window system shows no tip of its
    // own (tips come from a running watcher), and nothing asks for a message.
    for (long i : {1, 2, 3}) EXPECT_TRUE(widget(el(buttons, i))->toolTip().isEmpty()) << i;
    EXPECT_TRUE(widget(print.obj()->get("Box"))->toolTip().isEmpty());
    EXPECT_TRUE(boxTexts.empty());
    // Keys 0 and blank: no help link at all.
    EXPECT_TRUE(el(buttons, 4).obj()->get("helpLink").isNil());
    EXPECT_TRUE(el(buttons, 5).obj()->get("helpLink").isNil());
    send(w, "close");
}

TEST_F(WindowsTest, AbsolutePositionsAddTheParentsPositions) {
    rt::Value main = mainWindow({40, 30}, {700, 500});
    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Where"), rt::Value("Where")});
    rt::Value bar = rt::newObject("ButtonBar", {w, rt::makeArray({rt::makeArray({1003, rt::Value()})})});
    send(w, "create", {false});
    send(w, "show");
    handled();
    rt::Value icon = el(bar.obj()->get("Button"), 1);
    QWidget* iw = widget(icon);
    // Qt's own answer: the icon's lower-left corner on the screen, y-up.
    QPoint global = iw->mapToGlobal(QPoint(0, iw->height()));
    int screenH = partOf(rt::ui::appDesktop())->currentSize().h;
    rt::Value pos = rt::makeArray({3, 4});
    rt::Value at = rt::callFunction("CALCABSOLUTEPOSITION", {pos, icon});
    EXPECT_EQ(el(at, 1).asInt(), global.x() + 3);
    EXPECT_EQ(el(at, 2).asInt(), screenH - global.y() + 4);
    EXPECT_EQ(el(pos, 1).asInt(), 3);  // the position given is not changed
    send(w, "close");
}

TEST_F(WindowsTest, ScreenshotOfAWindowWithItsButtonBar) {
    writeIni("Shot~WBDialog", "120,160,520,260");
    rt::Value w = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("Sales report [Q1]"), rt::Value("Shot")});
    rt::Value descs = rt::makeArray({rt::makeArray({1003, rt::Value(), rt::Value(), "", rt::Value(), 1}),
                                     rt::makeArray(), rt::makeArray({1020, rt::Value()}),
                                     rt::makeArray({1000, rt::Value()}), rt::makeArray({1001, rt::Value()})});
    rt::Value bar = rt::newObject("ButtonBar", {w, descs});
    send(w, "create", {false});
    send(w, "show");
    handled();
    hover(el(bar.obj()->get("Button"), 2));  // the raised frame of the hovered button
    std::string png = outDir() + "/windows_buttonbar.png";
    ASSERT_TRUE(rt::ui::testing::screenshot(partOf(w), png));
    QImage img(QString::fromStdString(png));
    ASSERT_FALSE(img.isNull());
    // The first icon stands 8 pixels from the left and 1 above the bar's
    // foot: its 32 rows end 1 row above row 40 of the window.
    QColor bg = img.pixelColor(300, 150);
    EXPECT_TRUE(drawnIn(img, 8, 40 - 1 - 32, 32, bg));
    EXPECT_EQ(img.pixelColor(8 - 2, 40 - 1 - 32 + 5), bg);
    send(w, "close", {true});
}

TEST_F(WindowsTest, TheToolTipWatcherShowsMovesAndBlocksTips) {
    openMessages(dir);
    rt::Value main = mainWindow({0, 0}, {700, 500});
    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Watched"), rt::Value("Watch")});
    rt::Value bar = rt::newObject("ButtonBar", {w, rt::makeArray({rt::makeArray({1003, rt::Value(), rt::Value(), "HLP_PRINT"}),
                                                                   rt::makeArray({1020, rt::Value(), rt::Value(), "HLP_SAVE"}),
                                                                   rt::makeArray({1000, rt::Value()})})});
    send(w, "create", {false});
    send(w, "show");
    handled();
    rt::Value b1 = el(bar.obj()->get("Button"), 1), b2 = el(bar.obj()->get("Button"), 2),
              b3 = el(bar.obj()->get("Button"), 3);

    rt::Value tt = rt::newObject("ToolTip", {rt::Value()});
    EXPECT_EQ(tt.obj()->get("nTipSensitivity").n(), 0.7);
    // A host's own collation for its tables leaves the texts readable.
    voska::SETLOCALCOLLATIONTABLE();
    send(tt, "atStart");
    rt::callFunction("SETCOLLATION", {rt::Value(0)});
    // The help texts are loaded once; the program's message table stays open.
    EXPECT_EQ(tt.obj()->get("Message").arr()->size(), 2u);
    EXPECT_NE(rt::areaByAlias("RSRC"), nullptr);
    EXPECT_EQ(send(tt, "RSC", {rt::Value(" hlp_print ")}).str(), "Print|the report");
    EXPECT_TRUE(send(tt, "RSC", {rt::Value("HLP_NONE")}).isNil());
    tt.obj()->set("nTipSensitivity", rt::Value::num(0.05, 2));
    auto pass = [&] { send(tt, "execute"); };
    // The mouse comes to a point: the hover frame it brings is painted, then
    // a further motion at the point is the last event the watcher sees.
    auto moveTo = [&](const rt::Value& part, Point p) {
        rt::ui::testing::moveMouse(partOf(part), p);
        handled();
        rt::ui::testing::moveMouse(partOf(part), p);
        handled();
    };
    auto restAndPass = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(70));
        pass();
    };

    // The mouse comes to rest on a button: after the rest time the tip comes.
    moveTo(b1, {10, 10});
    pass();
    EXPECT_FALSE(tt.obj()->get("lTipIsShown").b());
    EXPECT_TRUE(tt.obj()->get("oLastMotionXBP").sameIdentity(b1));
    restAndPass();
    ASSERT_TRUE(tt.obj()->get("lTipIsShown").b());
    rt::Value tip = tt.obj()->get("oTip");
    ASSERT_NE(partOf(tip), nullptr);
    EXPECT_TRUE(partOf(tip)->isVisible());
    rt::Value at = voska::CALCABSOLUTEPOSITION(rt::makeArray({10, 10}), b1);
    EXPECT_EQ(partOf(tip)->currentPos(), (Point{int(el(at, 1).asInt()) + 6, int(el(at, 2).asInt()) - 30}));
    // Two lines; the box as wide as the first line, the longer second one
    // notwithstanding.
    auto ps = partOf(tip)->presSpace();
    auto first = ps->textBox("Print"), second = ps->textBox("the report");
    double lineH = first[0].second - first[1].second;
    EXPECT_GT(second[2].first - second[0].first, first[2].first - first[0].first);
    EXPECT_EQ(partOf(tip)->currentSize(), (Size{int(first[2].first - first[0].first + 8), int(lineH * 2 + 4)}));
    ASSERT_TRUE(rt::ui::testing::screenshot(partOf(tip), outDir() + "/tooltip_two_lines.png"));
    EXPECT_TRUE(tt.obj()->get("oLastTipXBP").sameIdentity(b1));

    // Moving within the button keeps the tip where it is.
    moveTo(b1, {14, 12});
    pass();
    EXPECT_TRUE(tt.obj()->get("oTip").sameIdentity(tip));
    EXPECT_EQ(partOf(tip)->currentPos(), (Point{int(el(at, 1).asInt()) + 6, int(el(at, 2).asInt()) - 30}));

    // A paint neither hides nor moves it.
    rt::ui::postAppEvent(rt::ui::ev::Paint, rt::makeArray({0, 0, 10, 10}), rt::Value(), w);
    handled();
    pass();
    EXPECT_TRUE(tt.obj()->get("lTipIsShown").b());

    // To the neighbour: the tip moves there at once.
    moveTo(b2, {10, 10});
    pass();
    EXPECT_TRUE(tt.obj()->get("lTipIsShown").b());
    EXPECT_TRUE(tt.obj()->get("oLastTipXBP").sameIdentity(b2));
    EXPECT_FALSE(tt.obj()->get("oTip").sameIdentity(tip));
    EXPECT_EQ(partOf(tip)->wasDestroyed(), true);

    // A key on it hides the tip, and the button gets none until the mouse
    // has been elsewhere.
    handled();  // the new tip has painted itself
    rt::ui::postAppEvent(rt::ui::ev::Keyboard, rt::Value('a'), rt::Value(), b2);
    handled();
    pass();
    EXPECT_FALSE(tt.obj()->get("lTipIsShown").b());
    EXPECT_TRUE(tt.obj()->get("oBlockedXBP").sameIdentity(b2));
    moveTo(b2, {11, 10});
    pass();
    restAndPass();
    EXPECT_FALSE(tt.obj()->get("lTipIsShown").b());

    // A window part of the plain window class counts as its parent.
    rt::Value plain = rt::newObject("XbpIWindow", {w.obj()->get("drawingArea"), rt::Value(), rt::makeArray({200, 10}),
                                                    rt::makeArray({40, 40})});
    send(plain, "create");
    handled();
    rt::ui::postAppEvent(rt::ui::ev::Motion, rt::makeArray({5, 5}), rt::Value(), plain);
    handled();
    pass();
    EXPECT_TRUE(tt.obj()->get("oLastMotionXBP").sameIdentity(w.obj()->get("drawingArea")));

    // A part without a tooltip key gets no tip.
    moveTo(b3, {10, 10});
    pass();
    restAndPass();
    EXPECT_FALSE(tt.obj()->get("lTipIsShown").b());
    EXPECT_TRUE(tt.obj()->get("oBlockedXBP").isNil());

    // In the second language; an empty text there gives no tip.
    rt::memvarSet("StdLang", rt::Value(2));
    moveTo(b2, {10, 10});
    pass();
    restAndPass();
    EXPECT_FALSE(tt.obj()->get("lTipIsShown").b());
    moveTo(b1, {10, 10});
    pass();
    restAndPass();
    EXPECT_TRUE(tt.obj()->get("lTipIsShown").b());
    EXPECT_EQ(send(tt, "RSC", {rt::Value("HLP_PRINT")}).str(), "Druk\xE2t");
    rt::memvarSet("StdLang", rt::Value(1));
    send(tt, "hideTip");
    EXPECT_GT(tt.obj()->get("nLastTipTime").n(), 0);

    // A part that went while the mouse was on it gets no tip.
    ASSERT_TRUE(tt.obj()->get("oLastMotionXBP").sameIdentity(b1));
    send(w, "close");
    send(tt, "showTip");
    EXPECT_FALSE(tt.obj()->get("lTipIsShown").b());
}

// A host starts the watcher as a thread: it loads its texts once and then
// watches by itself. Two watchers started side by side show one tip at a
// time between them.
TEST_F(WindowsTest, AStartedWatcherShowsOneTipAtATime) {
    openMessages(dir);
    rt::Value main = mainWindow({0, 0}, {700, 500});
    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Watched"), rt::Value("Watch")});
    rt::Value bar = rt::newObject("ButtonBar", {w, rt::makeArray({rt::makeArray({1003, rt::Value(), rt::Value(), "HLP_PRINT"}),
                                                                   rt::makeArray({1020, rt::Value(), rt::Value(), "HLP_SAVE"})})});
    send(w, "create", {false});
    send(w, "show");
    handled();
    rt::Value b1 = el(bar.obj()->get("Button"), 1);

    rt::Value make = rt::compileBlock("{|| ToolTip():new() }");
    rt::Value tt1 = rt::evalBlock(make), tt2 = rt::evalBlock(make);
    ASSERT_TRUE(rt::isDerivedFrom(tt1, "Thread"));
    for (const rt::Value& t : {tt1, tt2}) {
        t.obj()->set("nTipSensitivity", rt::Value::num(0.05, 2));
        EXPECT_TRUE(send(t, "start").b());
        EXPECT_TRUE(t.obj()->get("active").b());
        EXPECT_EQ(t.obj()->get("Message").arr()->size(), 2u);
    }
    EXPECT_FALSE(send(tt1, "start").b());  // started once

    auto shown = [&] {
        int n = 0;
        for (const rt::Value& t : {tt1, tt2})
            if (t.obj()->get("lTipIsShown").b() && partOf(t.obj()->get("oTip"))->isVisible()) ++n;
        return n;
    };
    // The mouse rests on a button: a tip comes without anybody running a pass.
    rt::ui::testing::moveMouse(partOf(b1), {10, 10});
    handled();
    rt::ui::testing::moveMouse(partOf(b1), {10, 10});
    ASSERT_TRUE(uitest::waitFor([&] { return shown() > 0; }, 5000));
    // However the two watchers take turns, never two tips at once. (On a
    // loaded machine the tip seen above may be gone before the first look.)
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    int most = 0;
    while (std::chrono::steady_clock::now() < until) {
        rt::ui::processEvents(10);
        most = std::max(most, shown());
    }
    EXPECT_LE(most, 1);

    for (const rt::Value& t : {tt1, tt2}) {
        send(t, "hideTip");
        send(t, "quit");
        EXPECT_FALSE(t.obj()->get("active").b());
    }
    // Quit, no watcher shows a tip any more.
    rt::ui::testing::moveMouse(partOf(b1), {12, 10});
    settle(300);  // absence
    EXPECT_EQ(shown(), 0);
    send(w, "close");
}
