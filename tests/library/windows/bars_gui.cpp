// Standard browse buttons, the status bar and the bottom bar, and the
// program's numbered icons drawn from the icon theme.
#include "windows_testutil.h"

#include <QMouseEvent>

#include <chrono>

#include "library/windows/bars.h"
#include "library/windows/buttonbar.h"
#include "library/windows/stdbutton.h"
#include "library/browse/wbrowse.h"
#include "tests/support/library_tables.h"
#include "runtime/ui/bitmap.h"
#include "runtime/ui/resources.h"

using namespace wintest;
using rt::ui::partOf;

namespace {

// A stand-in for the table browse: records the messages it gets.
struct FakeBrowse {
    std::vector<std::string> calls;
    bool searching = false;
    rt::Value obj;
    static FakeBrowse*& current() {
        static FakeBrowse* b = nullptr;
        return b;
    }
    FakeBrowse() {
        current() = this;
        static rt::ClassDesc* cls = [] {
            auto* c = rt::defineClass("FakeBrowseOfBars");
            for (const char* m : {"menu", "find", "back", "append", "delete", "print"}) {
                std::string name = m;
                c->addMethod(m, [name](rt::Object&, rt::Args&) {
                    current()->calls.push_back(name);
                    return rt::Value(true);
                });
            }
            c->addMethod("inSearch", [](rt::Object&, rt::Args&) { return rt::Value(current()->searching); });
            return c;
        }();
        obj = rt::newObject(cls);
    }
    ~FakeBrowse() { current() = nullptr; }
};

void mouse(const rt::Value& part, QEvent::Type type) {
    QWidget* w = widget(part);
    ASSERT_NE(w, nullptr);
    QPointF local(10, 10);
    Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, local, w->mapToGlobal(local), b, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    handled();
}
void clickButton(const rt::Value& btn) {
    mouse(btn, QEvent::MouseMove);
    mouse(btn, QEvent::MouseButtonPress);
    mouse(btn, QEvent::MouseButtonRelease);
}

}  // namespace

TEST_F(WindowsTest, StandardButtonsAreTheDescribedRows) {
    rt::Value full = voska::STDBUTTON(rt::Value(true));
    rt::Value plain = voska::STDBUTTON();
    ASSERT_EQ(full.arr()->size(), 6u);
    ASSERT_EQ(plain.arr()->size(), 5u);
    struct Row {
        int icon;
        const char* key;
        std::size_t elements;
        double delay;  // -1: no element 6
    } rows[] = {{1005, "HLP_MENU", 7, 0}, {1002, "HLP_FIND", 6, 1}, {1011, "HLP_BKFIND", 4, -1},
                {1000, "HLP_NEW", 6, 1},  {1001, "HLP_DEL", 6, 1},  {1003, "HLP_PRINT", 6, 1}};
    for (int i = 1; i <= 6; ++i) {
        rt::Array* d = el(full, i).arr();
        SCOPED_TRACE(i);
        EXPECT_EQ((*d)[0].asInt(), rows[i - 1].icon);
        EXPECT_EQ((*d)[3].str(), rows[i - 1].key);
        EXPECT_EQ(d->size(), rows[i - 1].elements);
        if (rows[i - 1].delay >= 0) {
            EXPECT_EQ((*d)[5].isNil() ? 0.0 : (*d)[5].n(), rows[i - 1].delay);
        }
        if (d->size() >= 5) {
            EXPECT_TRUE((*d)[4].isNil());
        }
        // Back reacts in a search result, menu where the browse has a menu.
        if (i > 3) {
            EXPECT_TRUE((*d)[2].isNil());
        }
    }
    EXPECT_EQ((*el(full, 1).arr())[6].asInt(), 65657);
    EXPECT_EQ((*el(plain, 1).arr())[0].asInt(), 1002);
    // A new list on every call.
    el(plain, 1).arr()->items[0] = rt::Value(1);
    EXPECT_EQ((*el(voska::STDBUTTON(), 1).arr())[0].asInt(), 1002);
}

TEST_F(WindowsTest, StandardButtonsSendTheirMessageToTheBrowse) {
    rt::Value main = mainWindow({0, 0}, {700, 500});
    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Clients"), rt::Value("Std")});
    rt::Value bar = rt::newObject("ButtonBar", {w, voska::STDBUTTON(rt::Value(true))});
    FakeBrowse browse;
    bar.obj()->set("refObj", browse.obj);
    send(w, "create", {false});
    send(w, "show");
    handled();

    rt::Value buttons = bar.obj()->get("Button");
    ASSERT_EQ(buttons.arr()->size(), 6u);
    // Menu at 4 (icon at 8), then steps of 36 with no separator.
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(partOf(el(buttons, i))->currentPos().x, 8 + 36 * (i - 1)) << i;
    EXPECT_EQ(bar.obj()->get("aHotKeys").arr()->size(), 5u);

    const char* expect[] = {"menu", "find", nullptr, "append", "delete", "print"};
    for (int i = 1; i <= 6; ++i) {
        if (!expect[i - 1]) continue;
        browse.calls.clear();
        clickButton(el(buttons, i));
        ASSERT_EQ(browse.calls.size(), 1u) << i;
        EXPECT_EQ(browse.calls[0], expect[i - 1]);
    }
    // Back reacts only while a search result is shown.
    browse.calls.clear();
    clickButton(el(buttons, 3));
    EXPECT_TRUE(browse.calls.empty());
    browse.searching = true;
    clickButton(el(buttons, 3));
    ASSERT_EQ(browse.calls.size(), 1u);
    EXPECT_EQ(browse.calls[0], "back");
    // Find has a delay of one second: a second click within it does nothing.
    // Only a pair of clicks known to fall within the second is judged, so a
    // loaded machine that takes longer between them does not fail the test.
    settle(1100);  // clock
    browse.calls.clear();
    const auto start = std::chrono::steady_clock::now();
    clickButton(el(buttons, 2));
    clickButton(el(buttons, 2));
    ASSERT_FALSE(browse.calls.empty());
    EXPECT_EQ(browse.calls[0], "find");
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000)) {
        EXPECT_EQ(browse.calls.size(), 1u);
    }
    send(w, "destroy");
}

TEST_F(WindowsTest, ButtonIconsComeFromTheIconTheme) {
    // No file is registered for the standard numbers: the theme draws them.
    for (int id : {402, 403, 404, 1000, 1001, 1002, 1003, 1005, 1006, 1007, 1011, 1019, 1020}) {
        EXPECT_TRUE(rt::ui::resourcePath(id).empty()) << id;
        EXPECT_TRUE(rt::ui::hasResource(id)) << id << " theme " << rt::ui::iconThemeName();
        auto bmp = rt::ui::Bitmap::make();
        ASSERT_TRUE(bmp->loadResource(id, 32)) << id;
        EXPECT_EQ(bmp->width(), 32);
        EXPECT_EQ(bmp->height(), 32);
    }
    EXPECT_FALSE(rt::ui::hasResource(999999));
}

TEST_F(WindowsTest, StatusBarSizesFollowModeAndWindow) {
    struct Case {
        const char* mainClass;
        rt::Value share, height;  // a height given is ignored in one-line mode
        int statusHeight, textHeight, barGrowth;
    } cases[] = {
        {"XbpDialog", rt::Value(), rt::Value(), 33, 14, 0},
        {"XbpDialog", rt::Value(1), rt::Value(50), 25, 17, 29},
        {"XbpDialog", rt::Value(0.5), rt::Value(36), 39, 17, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.mainClass) + (c.share.isNil() ? " two-line" : " one-line"));
        rt::Value main;
        if (std::string(c.mainClass) == "AppMainDlg") {
            main = rt::newObject("AppMainDlg", {rt::Value("Main")});
            send(main, "create");
            send(main, "show");
            mains.push_back(main);
        } else {
            main = mainWindow({0, 0}, {800, 500});
        }
        // The button bar's window lies in the main window: its drawing area's parent.
        rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Status"), rt::Value("Status")});
        rt::Value bar = rt::newObject("ButtonBar", {w, rt::makeArray({rt::makeArray({1003, rt::Value()})})});
        int before = int(bar.obj()->get("Height").asInt());
        rt::Value status = rt::newObject("StatusBar", {bar, c.share, c.height});
        EXPECT_TRUE(bar.obj()->get("StatusBar").sameIdentity(status));
        send(w, "create", {false});
        send(w, "show");
        handled();
        EXPECT_EQ(status.obj()->get("nHeight").asInt(), c.statusHeight);
        EXPECT_EQ(partOf(status)->currentSize().h, c.statusHeight);
        EXPECT_EQ(int(status.obj()->get("capsize").n()), c.textHeight);
        EXPECT_EQ(bar.obj()->get("Height").asInt() - before, c.barGrowth);
        if (c.barGrowth) {
            // The buttons were lifted to leave the foot to the line.
            rt::Value btn = el(bar.obj()->get("Button"), 1);
            EXPECT_EQ(partOf(btn)->currentPos().y, c.statusHeight + 2 + 3);
            EXPECT_EQ(partOf(status)->currentPos(), (Point{1, 1}));
        }
        send(w, "destroy");
    }
}

TEST_F(WindowsTest, StatusBarPlacesItselfAtTheRightEnd) {
    rt::Value main = mainWindow({0, 0}, {800, 500});
    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Status"), rt::Value("Status2")});
    rt::Value bar = rt::newObject("ButtonBar", {w, rt::makeArray({rt::makeArray({1003, rt::Value()})})});
    rt::Value status = rt::newObject("StatusBar", {bar});
    send(w, "create", {false});
    send(w, "create", {false});  // the parts are created once
    send(w, "show");
    handled();
    rt::ui::Part* sp = partOf(status);
    Size room = partOf(bar)->currentSize();
    EXPECT_EQ(sp->currentSize().h, 33);
    int width = sp->currentSize().w;
    EXPECT_EQ(width, int(partOf(w.obj()->get("drawingArea"))->currentSize().w * 0.5));
    EXPECT_EQ(sp->currentPos(), (Point{room.w - width - 6, 1}));
    rt::Value caps = status.obj()->get("captions");
    EXPECT_EQ(partOf(el(caps, 1))->currentSize(), (Size{width - 8, 14}));
    EXPECT_EQ(partOf(el(caps, 2))->currentPos(), (Point{6, 16}));

    // Widening keeps the width and stays at the right end.
    send(bar, "resize", {rt::makeArray({room.w + 100, 300})});
    EXPECT_EQ(sp->currentSize().w, width);
    EXPECT_EQ(sp->currentPos().x, room.w + 100 - width - 6);
    // Narrow: the strip starts 12 right of the last button and keeps its right edge.
    send(bar, "resize", {rt::makeArray({200, 300})});
    EXPECT_EQ(sp->currentPos().x, 40 + 12);
    EXPECT_EQ(sp->currentSize().w, 200 - 52 - 6);

    // An ampersand is shown as such.
    send(status, "setCaption", {1, "Smith & Sons"});
    EXPECT_EQ(el(caps, 1).obj()->get("caption").str(), "Smith & Sons");
    send(status, "setCaption", {2, "Page 1"});
    Size da = partOf(w.obj()->get("drawingArea"))->currentSize();
    send(bar, "resize", {rt::makeArray({da.w, da.h})});
    handled();
    rt::ui::testing::screenshot(partOf(w), outDir() + "/statusbar.png");

    send(status, "destroy");
    EXPECT_TRUE(status.obj()->get("captions").isNil());
    EXPECT_TRUE(status.obj()->get("oParent").sameIdentity(bar));
    send(w, "destroy");
}

TEST_F(WindowsTest, BottomBarAtTheFootOfTheWindow) {
    rt::Value main = mainWindow({0, 0}, {800, 500});
    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Bottom"), rt::Value("Bottom")});
    rt::Value bottom = rt::newObject("BottomBar", {w});
    EXPECT_TRUE(w.obj()->get("BottomBar").sameIdentity(bottom));
    EXPECT_TRUE(bottom.obj()->get("drawingArea").sameIdentity(bottom));
    // Its height is known before create.
    EXPECT_EQ(el(send(bottom, "currentSize"), 2).asInt(), 32);
    // A control placed on it by the owner.
    rt::Value ok = rt::newObject("XbpPushButton", {bottom, rt::Value(), rt::makeArray({8, 4}), rt::makeArray({80, 24})});
    ok.obj()->set("caption", rt::Value("Ok"));
    send(w, "create", {false});
    send(ok, "create");
    send(w, "show");
    handled();
    Size room = partOf(w.obj()->get("drawingArea"))->currentSize();
    rt::Value cur = send(bottom, "currentSize");
    EXPECT_EQ(el(cur, 1).asInt(), room.w);
    EXPECT_EQ(el(cur, 2).asInt(), 32);
    EXPECT_EQ(partOf(bottom)->currentPos(), (Point{0, 0}));
    EXPECT_EQ(partOf(bottom)->currentSize(), (Size{room.w, 32}));
    rt::ui::testing::resizeByUser(partOf(w), {600, 400});
    handled();
    Size after = partOf(w.obj()->get("drawingArea"))->currentSize();
    EXPECT_EQ(partOf(bottom)->currentSize(), (Size{after.w, 32}));
    rt::ui::testing::screenshot(partOf(w), outDir() + "/bottombar.png");
    send(w, "destroy");
}

// The menu button of a browse whose host set no menu takes no click: it
// shows no press and runs nothing, where it was pressed and did nothing.
// Once the host sets a menu, it opens it.
TEST_F(WindowsTest, TheMenuButtonOfABrowseWithoutAMenuTakesNoClick) {
    std::vector<std::vector<rt::Value>> rows = {{rt::Value("A1")}, {rt::Value("B2")}};
    rt::WorkArea* t = testsupport::makeTable(dir.file("MENULESS"), "MENULESS", rt::makeArray({rt::makeArray({"CODE", "C", 4, 0})}), rows);
    ASSERT_NE(t, nullptr);
    rt::Value main = mainWindow({0, 0}, {700, 500});
    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Codes"), rt::Value("Menuless")});
    rt::Value bar = rt::newObject("ButtonBar", {w, voska::STDBUTTON(rt::Value(true))});
    rt::Value browse = rt::newObject(voska::WBrowse::classDesc(), {w, rt::makeArray({"CODE"}), rt::makeArray({"Code"})});
    send(browse, "create");
    send(w, "create", {false});
    send(w, "show");
    handled();
    rt::Value menuButton = el(bar.obj()->get("Button"), 1);
    auto* button = dynamic_cast<voska::PicButton*>(menuButton.obj());
    ASSERT_NE(button, nullptr);
    mouse(menuButton, QEvent::MouseMove);
    mouse(menuButton, QEvent::MouseButtonPress);
    handled();
    EXPECT_FALSE(partOf(button->at(voska::PicButton::M::PresBox))->isVisible());
    mouse(menuButton, QEvent::MouseButtonRelease);
    handled();
    int opened = 0;
    browse.obj()->set("menu", rt::makeBlock([&](rt::Args&) { ++opened; return rt::Value(); }));
    clickButton(menuButton);
    handled();
    EXPECT_EQ(opened, 1);
    send(w, "destroy");
    handled();
    rt::closeArea(t->number());
}
