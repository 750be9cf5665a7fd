// The base child window: geometry from the users' settings file, written
// back after a move or resize, the close steps; the window registry with
// its numbered list; finding windows by title.
#include "windows_testutil.h"

#include "library/windows/buttonbar.h"
#include "library/windows/winlist.h"

using namespace wintest;
using rt::ui::partOf;

namespace {

rt::Value newWindow(const rt::Value& parent, const char* title, const rt::Value& entry = {},
                    const rt::Value& center = {}) {
    return rt::newObject("WBDialog", {parent, rt::Value(title), entry, center});
}

// A window created and shown in a main window's list.
rt::Value openListed(const rt::Value& main, const char* title) {
    rt::Value w = newWindow(main, title, rt::Value("Reg"));
    send(w, "create");
    send(w, "show");
    return w;
}


// The focus is in the window itself or its drawing area.
bool focusIn(const rt::Value& w) {
    rt::ui::Part* f = partOf(rt::ui::appFocus());
    return f && (f == partOf(w) || f == partOf(w.obj()->get("drawingArea")));
}

// A main window with a window list: the last submenu of its menu bar holds
// two fixed window commands, disabled, then the registered windows.
struct MainWithList {
    rt::Value main;
    rt::Value sub;
    std::vector<long long> deleted;

    explicit MainWithList(const char* lastFixed = "~Tile") {
        auto* cls = rt::findClass("TestMainDlg");
        if (!cls) {
            cls = rt::buildClass("TestMainDlg", {"WMPNumits", "ChildList"}, {rt::ui::Dialog::classDesc()});
            cls->addMethod("addChild", [](rt::Object& o, rt::Args& a) {
                o.get("ChildList").arr()->push(rt::makeArray({send(a[0], "getHWND"), a[0]}));
                return rt::Value();
            });
            cls->addMethod("delChild", [](rt::Object& o, rt::Args& a) {
                auto& items = o.get("ChildList").arr()->items;
                for (auto it = items.begin(); it != items.end(); ++it)
                    if (it->arr()->items[0].asInt() == a[0].asInt()) {
                        items.erase(it);
                        break;
                    }
                return rt::Value();
            });
        }
        main = rt::newObject(cls, {rt::ui::appDesktop(), rt::Value(), rt::makeArray({0, 0}), rt::makeArray({1000, 700})});
        main.obj()->set("WMPNumits", rt::Value(0));
        main.obj()->set("ChildList", rt::makeArray());
        send(main, "create");
        send(main, "show");
        rt::Value bar = send(main, "menuBar");
        sub = rt::newObject("XbpMenu", {bar});
        sub.obj()->set("visible", rt::Value(false));  // a submenu, not an open pop-up
        send(sub, "create");
        rt::Value nop = rt::makeBlock([](rt::Args&) { return rt::Value(); });
        send(sub, "addItem", {rt::makeArray({"~Cascade", nop, rt::Value(), 131072})});
        send(sub, "addItem", {rt::makeArray({lastFixed, nop, rt::Value(), 131072})});
        send(sub, "disableItem", {1});
        send(sub, "disableItem", {2});
        send(bar, "addItem", {rt::makeArray({sub})});
    }
    ~MainWithList() { send(main, "destroy"); }
    int count() const { return int(send(sub, "numItems").asInt()); }
    rt::Value item(int i) const { return send(sub, "getItem", {i}); }
    rt::Value caption(int i) const { return item(i).arr()->items[0]; }
    bool enabled(int i) const {
        auto* a = item(i).arr();
        return !(a->size() > 3 && (a->items[3].asInt() & rt::ui::kMenuAttrDisabled));
    }
    std::vector<std::string> windowCaptions() const {
        std::vector<std::string> r;
        for (int i = 1; i <= count(); ++i)
            if (caption(i).isStr() && i > 2) r.push_back(caption(i).str());
        return r;
    }
    std::size_t children() const { return member("ChildList").arr()->size(); }
    rt::Value member(const char* m) const { return main.obj()->get(m); }
};

}  // namespace

TEST_F(WindowsTest, GeometryComesFromTheSavedEntryOrTheParentsRoom) {
    struct Case {
        const char* entry;  // nullptr: no entry
        bool center;
        bool appMain;
        Size parent;
        Point pos;
        Size size;
    } cases[] = {
        {nullptr, false, false, {1000, 700}, {0, 0}, {950, 665}},
        // three quarters of 0.95 of the height (498.75), centred 12 above the middle
        {nullptr, true, false, {1000, 700}, {25, 112}, {950, 498}},
        {nullptr, false, true, {1000, 700}, {0, 0}, {1000, 700}},
        {nullptr, true, true, {1000, 700}, {0, 99}, {1000, 525}},
        {"500,300,800,600", false, false, {1000, 700}, {500, 300}, {800, 600}},
        {"500,300,800,600", true, false, {1000, 700}, {500, 300}, {800, 600}},
        {"0,0,800,600", false, false, {1000, 700}, {0, 0}, {800, 600}},
        {"700,0,0,0", false, false, {1000, 700}, {0, 0}, {700, 700}},
        {"700,0,0,0", true, false, {1000, 700}, {150, 99}, {700, 525}},
        {"700,0,0,0", false, false, {600, 700}, {0, 0}, {600, 700}},
        {"700,400,0,0", true, false, {1000, 700}, {150, 162}, {700, 400}},
        {"700,400,0,0", false, false, {1000, 700}, {0, 0}, {700, 700}},
        {"x,y,800,600", false, false, {1000, 700}, {0, 0}, {800, 600}},
        // saved in a larger parent: moved back into the room, shrunk to it when larger
        {"1200,650,800,600", false, false, {1000, 700}, {200, 100}, {800, 600}},
        {"2000,-300,800,600", true, false, {1000, 700}, {200, 0}, {800, 600}},
        {"-40,10,1400,900", false, false, {1000, 700}, {0, 0}, {1000, 700}},
        // a size too small to use is not taken; the smallest usable one is
        {"500,300,100,60", false, false, {1000, 700}, {0, 0}, {950, 665}},
        {"500,300,800,60", false, false, {1000, 700}, {0, 0}, {950, 665}},
        {"500,300,200,120", false, false, {1000, 700}, {500, 300}, {200, 120}},
    };
    // The window frame of the platform: the tables give the drawing area's
    // room; a centred window is centred in the whole parent window.
    rt::Value probe = mainWindow();
    Size outer = sizeOf(probe), inner = partOf(probe.obj()->get("drawingArea"))->currentSize();
    Size frame{outer.w - inner.w, outer.h - inner.h};
    send(probe, "destroy");
    for (auto& c : cases) {
        Size parent{c.parent.w + frame.w, c.parent.h + frame.h};
        bool saved = c.entry && std::string(c.entry).substr(std::string(c.entry).rfind(',')) != ",0";
        std::string label = std::string(c.entry ? c.entry : "(none)") + (c.center ? " centred" : "") +
                            (c.appMain ? " AppMainDlg" : "");
        rt::Value main;
        if (c.appMain) {
            main = rt::newObject("AppMainDlg", {rt::Value("Main")});
            send(main, "create");
            // Its drawing area as large as the table's room.
            Size da = partOf(main.obj()->get("drawingArea"))->currentSize(), out = sizeOf(main);
            partOf(main)->setPosAndSize({0, 0}, {c.parent.w + out.w - da.w, c.parent.h + out.h - da.h});
            parent = sizeOf(main);
        } else {
            main = mainWindow({0, 0}, parent);
        }
        Size fr{parent.w - c.parent.w, parent.h - c.parent.h};
        Point want = c.center && !saved ? Point{c.pos.x + fr.w / 2, c.pos.y + fr.h / 2} : c.pos;
        if (c.entry) writeIni("Geo~WBDialog", c.entry);
        rt::Value w = newWindow(main, "Geometry", rt::Value("Geo"), rt::Value(c.center));
        EXPECT_EQ(w.obj()->get("iniEntry").str(), "Geo~WBDialog") << label;
        send(w, "create", {false});
        EXPECT_EQ(posOf(w), want) << label;
        EXPECT_EQ(sizeOf(w), c.size) << label;
        send(w, "close", {true});
        send(main, "destroy");
        std::filesystem::remove(ini);
        voska::iniCacheClear();
    }
}

TEST_F(WindowsTest, ButtonBarsOfTheParentTakeTheirHeightFromTheRoom) {
    rt::Value main = mainWindow();
    rt::Value bar = rt::newObject("ButtonBar", {main, rt::makeArray({rt::makeArray({1003, rt::Value()})})});
    send(bar, "create");
    send(bar, "resize", {send(main.obj()->get("drawingArea"), "currentSize")});
    rt::Value w = newWindow(main, "Below the bar", rt::Value("Bar"));
    send(w, "create", {false});
    Size room = partOf(main.obj()->get("drawingArea"))->currentSize();
    EXPECT_EQ(sizeOf(w), (Size{int(room.w * 0.95), int((room.h - 40) * 0.95)}));
    send(w, "close");
}

TEST_F(WindowsTest, GeometryIsWrittenOnlyAfterAMoveOrResizeInTheNormalState) {
    rt::Value main = mainWindow();
    // An unmoved window writes nothing: the blank in the entry stays.
    writeIni("Keep~WBDialog", "100, 50,400,300");
    rt::Value w = newWindow(main, "Keep", rt::Value("Keep"));
    send(w, "create", {false});
    send(w, "show");
    EXPECT_EQ(posOf(w), (Point{100, 50}));
    send(w, "close");
    EXPECT_EQ(iniValue("Keep~WBDialog"), "100, 50,400,300");

    // Moved by one pixel: the four new numbers.
    w = newWindow(main, "Keep", rt::Value("Keep"));
    send(w, "create", {false});
    send(w, "show");
    partOf(w)->setPos({101, 50});
    send(w, "close");
    EXPECT_EQ(iniValue("Keep~WBDialog"), "101,50,400,300");

    // Resized by the user; the next window opens at the written geometry.
    w = newWindow(main, "Keep", rt::Value("Keep"));
    send(w, "create", {false});
    send(w, "show");
    rt::ui::testing::resizeByUser(partOf(w), {420, 310});
    handled();
    Point p = posOf(w);
    send(w, "close");
    std::string want = std::to_string(p.x) + "," + std::to_string(p.y) + ",420,310";
    EXPECT_EQ(iniValue("Keep~WBDialog"), want);
    w = newWindow(main, "Keep", rt::Value("Keep"));
    send(w, "create", {false});
    EXPECT_EQ(posOf(w), p);
    EXPECT_EQ(sizeOf(w), (Size{420, 310}));

    // The entry name can be changed after construction: the write follows it.
    w.obj()->set("iniEntry", rt::Value("Other~WBDialog"));
    partOf(w)->setPos({10, 10});
    send(w, "close");
    EXPECT_EQ(iniValue("Other~WBDialog"), "10,10,420,310");

    // A window centred at construction counts as moved: it writes at its first close.
    w = newWindow(main, "Centred", rt::Value("Centred"), rt::Value(true));
    send(w, "create", {false});
    Point cp = posOf(w);
    Size cs = sizeOf(w);
    send(w, "close");
    EXPECT_EQ(iniValue("Centred~WBDialog"), std::to_string(cp.x) + "," + std::to_string(cp.y) + "," +
                                                std::to_string(cs.w) + "," + std::to_string(cs.h));
}

TEST_F(WindowsTest, AMaximisedWindowWritesNothing) {
    rt::Value w = newWindow(rt::ui::appDesktop(), "Top level", rt::Value("Top"));
    send(w, "create", {false});
    send(w, "show");
    send(w, "setFrameState", {rt::ui::kFrameMaximized});
    handled();
    ASSERT_EQ(send(w, "getFrameState").asInt(), rt::ui::kFrameMaximized);
    send(w, "close");
    EXPECT_EQ(iniValue("Top~WBDialog"), "<none>");
}

TEST_F(WindowsTest, UsersIniNameIsKeptByEachWindow) {
    rt::Value main = mainWindow();
    rt::Value before = newWindow(main, "Before", rt::Value("Before"));
    std::string other = dir.file("OTHER.INI");
    voska::USERSINI(rt::Value(other));
    rt::Value after = newWindow(main, "After", rt::Value("After"));
    EXPECT_EQ(before.obj()->get("iniFile").str(), ini);
    EXPECT_EQ(after.obj()->get("iniFile").str(), other);
    EXPECT_EQ(rt::callFunction("USERSINI").str(), other);
    EXPECT_EQ(rt::callFunction("SAVESECTION").str(), "Windows");
    send(before, "destroy");
    send(after, "destroy");
}

TEST_F(WindowsTest, CloseAsksExitPreValidRunsAtExitAndDestroys) {
    rt::Value main = mainWindow();
    rt::Value focusBefore = rt::newObject("XbpSLE", {main.obj()->get("drawingArea"), rt::Value(), rt::makeArray({5, 5}),
                                                     rt::makeArray({80, 20})});
    send(focusBefore, "create");
    send(main, "show");
    rt::ui::setAppFocus(focusBefore);
    handled();

    rt::Value w = newWindow(main, "Closing", rt::Value("Closing"));
    bool allow = false;
    int preAsked = 0, atExit = 0;
    rt::Value atExitArg;
    w.obj()->set("ExitPreValid", rt::makeBlock([&](rt::Args& a) {
        ++preAsked;
        EXPECT_TRUE(a[0].sameIdentity(w));
        return rt::Value(allow);
    }));
    w.obj()->set("atExit", rt::makeBlock([&](rt::Args& a) {
        ++atExit;
        atExitArg = a[0];
        return rt::Value();
    }));
    send(w, "create", {false});
    send(w, "show");
    handled();

    // Refused, forced or not: nothing changes.
    send(w, "close");
    send(w, "close", {true});
    EXPECT_EQ(preAsked, 2);
    EXPECT_TRUE(send(w, "isVisible").b());
    EXPECT_EQ(send(w, "status").asInt(), 1);

    // The runtime's close event closes unforced: atExit runs.
    allow = true;
    rt::ui::dispatchEvent(rt::ui::ev::Close, rt::Value(), rt::Value(), w);
    EXPECT_EQ(atExit, 1);
    EXPECT_TRUE(atExitArg.sameIdentity(w));
    EXPECT_EQ(send(w, "status").asInt(), 2);
    EXPECT_TRUE(w.obj()->get("iniEntry").isNil());
    EXPECT_TRUE(w.obj()->get("savPos").isArray());
    handled();
    EXPECT_EQ(partOf(rt::ui::appFocus()), partOf(focusBefore));

    // A forced close still asks, and skips only atExit.
    rt::Value f = newWindow(main, "Forced", rt::Value("Forced"));
    int fPre = 0, fExit = 0;
    f.obj()->set("ExitPreValid", rt::makeBlock([&](rt::Args&) { ++fPre; return rt::Value(true); }));
    f.obj()->set("atExit", rt::makeBlock([&](rt::Args&) { ++fExit; return rt::Value(); }));
    send(f, "create", {false});
    send(f, "close", {true});
    EXPECT_EQ(fPre, 1);
    EXPECT_EQ(fExit, 0);
    EXPECT_EQ(send(f, "status").asInt(), 2);
    // A late close or destroy of a destroyed window does nothing.
    send(f, "close");
    send(f, "destroy");
    EXPECT_EQ(fPre, 1);
}

TEST_F(WindowsTest, TheWindowManagersCloseButtonClosesATopLevelWindow) {
    rt::Value w = newWindow(rt::ui::appDesktop(), "By user", rt::Value("User"));
    int atExit = 0;
    w.obj()->set("atExit", rt::makeBlock([&](rt::Args&) { ++atExit; return rt::Value(); }));
    send(w, "create", {false});
    send(w, "show");
    handled();
    rt::ui::testing::closeByUser(partOf(w));
    handled();
    EXPECT_EQ(atExit, 1);
    EXPECT_EQ(send(w, "status").asInt(), 2);
}

TEST_F(WindowsTest, RegistryNumbersWindowsAndKeepsTheListInShape) {
    MainWithList m;
    auto open = [&](const char* title) { return openListed(m.main, title); };
    rt::Value one = open("One"), two = open("Two"), three = open("Three");
    EXPECT_EQ(m.member("WMPNumits").asInt(), 2);
    EXPECT_TRUE(m.item(3).arr()->items[0].isNil());  // the separator
    EXPECT_EQ(m.item(3).arr()->items[2].asInt(), rt::ui::kMenuStyleSeparator);
    EXPECT_EQ(m.windowCaptions(), (std::vector<std::string>{"~1    One", "~2    Two", "~3    Three"}));
    EXPECT_EQ(m.item(4).arr()->items[3].asInt(), 131072);
    EXPECT_TRUE(m.enabled(1) && m.enabled(2));
    EXPECT_EQ(m.children(), 3u);
    EXPECT_TRUE(one.obj()->get("lRegistered").b());

    // A second create registers nothing.
    send(one, "create");
    EXPECT_EQ(m.children(), 3u);

    // A number freed in the middle is not used again; the last one is.
    send(two, "close");
    EXPECT_EQ(m.windowCaptions(), (std::vector<std::string>{"~1    One", "~3    Three"}));
    rt::Value four = open("Four");
    EXPECT_EQ(m.windowCaptions().back(), "~4    Four");
    send(four, "close");
    rt::Value again = open("Again");
    EXPECT_EQ(m.windowCaptions().back(), "~4    Again");

    // Choosing an item activates its window.
    partOf(again)->setInputFocus();
    rt::ui::MenuBase* menu = dynamic_cast<rt::ui::MenuBase*>(m.sub.obj());
    menu->selectItem(4);
    handled();
    EXPECT_TRUE(focusIn(one));

    // Closed from the last: with the last window the separator goes and the
    // commands are disabled; the next window starts the list again.
    send(again, "close");
    send(three, "close");
    send(one, "close");
    EXPECT_EQ(m.count(), 2);
    EXPECT_FALSE(m.enabled(1) || m.enabled(2));
    EXPECT_EQ(m.children(), 0u);
    rt::Value fresh = open("Fresh");
    EXPECT_EQ(m.windowCaptions(), (std::vector<std::string>{"~1    Fresh"}));
    EXPECT_TRUE(m.enabled(1) && m.enabled(2));

    // Two windows, the first closed first: the second's removal still finds
    // the separator above it.
    rt::Value second = open("Second");
    send(fresh, "close");
    send(second, "close");
    EXPECT_EQ(m.count(), 2);
    EXPECT_FALSE(m.enabled(2));
}

// A host may end a window with destroy instead of close: its item leaves the
// list as on a close, and a close takes out its own item only, also when
// another window has the same title.
TEST_F(WindowsTest, AWindowTheHostDestroysLeavesTheWindowList) {
    MainWithList m;
    auto open = [&](const char* title) { return openListed(m.main, title); };
    rt::Value one = open("Same"), two = open("Same"), three = open("Other");
    send(three, "destroy");
    EXPECT_EQ(m.windowCaptions(), (std::vector<std::string>{"~1    Same", "~2    Same"}));
    EXPECT_EQ(m.children(), 2u);
    send(two, "close");
    EXPECT_EQ(m.windowCaptions(), (std::vector<std::string>{"~1    Same"}));
    send(one, "destroy");
    EXPECT_TRUE(m.windowCaptions().empty());
    EXPECT_EQ(m.children(), 0u);
    EXPECT_FALSE(m.enabled(1) || m.enabled(2));
}

TEST_F(WindowsTest, AWindowCommandWithAMnemonicIsNotANumberedWindow) {
    MainWithList m("~Arrange icons");
    rt::Value w = newWindow(m.main, "First", rt::Value("Mn"));
    send(w, "create");
    EXPECT_EQ(m.member("WMPNumits").asInt(), 2);
    EXPECT_TRUE(m.caption(3).isNil());
    EXPECT_EQ(m.caption(4).str(), "~1    First");
    send(w, "close");
    EXPECT_EQ(m.count(), 2);
}

TEST_F(WindowsTest, RenamingAWindowRewritesOnlyItsOwnItem) {
    MainWithList m;
    rt::Value a = newWindow(m.main, "Report [a]", rt::Value("Ren"));
    rt::Value b = newWindow(m.main, "Report [b]", rt::Value("Ren"));
    rt::Value c = newWindow(m.main, "Report [a]", rt::Value("Ren"));
    for (auto& w : {a, b, c}) {
        send(w, "create");
        send(w, "show");
    }
    send(a, "setTitle", {rt::Value("Sales [2026]")});
    EXPECT_EQ(send(a, "getTitle").str(), "Sales [2026]");
    EXPECT_EQ(m.windowCaptions(),
              (std::vector<std::string>{"~1    Sales [2026]", "~2    Report [b]", "~3    Report [a]"}));
    // The renamed item activates the window under its new title.
    partOf(b)->setInputFocus();
    dynamic_cast<rt::ui::MenuBase*>(m.sub.obj())->selectItem(4);
    handled();
    EXPECT_TRUE(focusIn(a));
    // Each window removes its own item, also when titles are equal.
    send(c, "close");
    EXPECT_EQ(m.windowCaptions(), (std::vector<std::string>{"~1    Sales [2026]", "~2    Report [b]"}));
    send(a, "close");
    send(b, "close");
    EXPECT_EQ(m.count(), 2);

    // An unregistered window only changes its title.
    rt::Value plain = newWindow(m.main, "Plain", rt::Value("Ren"));
    send(plain, "create", {false});
    send(plain, "setTitle", {rt::Value("Renamed")});
    EXPECT_EQ(send(plain, "getTitle").str(), "Renamed");
    EXPECT_EQ(m.count(), 2);
    send(plain, "close");
}

TEST_F(WindowsTest, WindowsAreFoundByTitleBeforeTheBracket) {
    rt::Value main = mainWindow();
    rt::Value w = newWindow(main, "Sales [Q1]", rt::Value("Find"));
    send(w, "create", {false});
    send(w, "show");
    bool allow = false;
    w.obj()->set("ExitPreValid", rt::makeBlock([&](rt::Args&) { return rt::Value(allow); }));

    EXPECT_TRUE(rt::callFunction("ACTIVATEWINDOW", {main, rt::Value("Sales")}).b());
    handled();
    EXPECT_TRUE(focusIn(w));
    EXPECT_FALSE(rt::callFunction("ACTIVATEWINDOW", {main, rt::Value("Stock")}).b());

    // Asked to close and refused: still true, the window stays.
    EXPECT_TRUE(rt::callFunction("DESTROYWINDOW", {main, rt::Value("Sales [Q2]")}).b());
    EXPECT_EQ(send(w, "status").asInt(), 1);
    allow = true;
    EXPECT_TRUE(rt::callFunction("DESTROYWINDOW", {main, rt::Value("  Sales  ")}).b());
    EXPECT_EQ(send(w, "status").asInt(), 2);
    EXPECT_FALSE(rt::callFunction("DESTROYWINDOW", {main, rt::Value("Sales")}).b());

    // Top-level windows on the desktop are found too.
    rt::Value top = newWindow(rt::ui::appDesktop(), "Viewer", rt::Value("Find"));
    send(top, "create", {false});
    EXPECT_TRUE(rt::callFunction("DESTROYWINDOW", {main, rt::Value("Viewer")}).b());
    EXPECT_EQ(send(top, "status").asInt(), 2);
}

TEST_F(WindowsTest, FocusReplacementSetsTheMouseButtonCallbacks) {
    rt::Value main = mainWindow();
    rt::Value da = main.obj()->get("drawingArea");
    rt::Value child = rt::newObject("XbpStatic", {da, rt::Value(), rt::makeArray({0, 0}), rt::makeArray({10, 10})});
    send(child, "create");
    rt::Value b = rt::makeBlock([](rt::Args&) { return rt::Value(); });
    rt::callFunction("SETFOCUSEVENTSREPLACEMENT", {main, b});
    EXPECT_TRUE(main.obj()->get("lbDown").sameIdentity(b));
    EXPECT_TRUE(child.obj()->get("lbClick").isNil());
    ASSERT_EQ(send(da, "childList").arr()->size(), 1u);
    rt::callFunction("SETFOCUSEVENTSREPLACEMENT", {da, b, rt::Value(true)});
    for (const char* cb : {"lbUp", "lbDown", "lbDblClick", "lbClick"}) EXPECT_TRUE(child.obj()->get(cb).sameIdentity(b)) << cb;
}

namespace {

// A stand-in for the table browse: the members and methods the window uses,
// with every call written down.
rt::ClassDesc* testBrowseClass() {
    if (auto* c = rt::findClass("TestBrowse")) return c;
    auto* c = rt::buildClass("TestBrowse", {"TotalWidth", "CurAlias", "TmpFile", "calls"}, {rt::ui::Static::classDesc()});
    auto note = [](rt::Object& o, const char* what) { o.get("calls").arr()->push(rt::Value(what)); };
    c->addMethod("inSearch", [](rt::Object& o, rt::Args&) {
        std::string a = o.get("CurAlias").str();
        return rt::Value(a.size() >= 3 && rt::upperAscii(a.substr(a.size() - 3)) == "AUX");
    });
    c->addMethod("defSize", [note](rt::Object& o, rt::Args&) { note(o, "defSize"); return rt::Value(); });
    c->addMethod("show", [note](rt::Object& o, rt::Args&) {
        note(o, "show");
        dynamic_cast<rt::ui::Part&>(o).show();
        return rt::Value();
    });
    c->addMethod("SaveColWidth", [note](rt::Object& o, rt::Args&) { note(o, "SaveColWidth"); return rt::Value(); });
    c->addMethod("destroy", [note](rt::Object& o, rt::Args&) {
        note(o, "destroy");
        dynamic_cast<rt::ui::Part&>(o).destroy();
        return rt::Value();
    });
    return c;
}

}  // namespace

TEST_F(WindowsTest, ABrowseIsLaidOutFocusedSavedAndItsSearchTableClosed) {
    // A main window with a report list.
    auto* mainCls = rt::findClass("TestReportMain");
    if (!mainCls) mainCls = rt::buildClass("TestReportMain", {"WReport"}, {rt::ui::Dialog::classDesc()});
    rt::Value main = rt::newObject(mainCls, {rt::ui::appDesktop(), rt::Value(), rt::makeArray({0, 0}), rt::makeArray({900, 600})});
    send(main, "create");
    send(main, "show");
    mains.push_back(main);
    auto* repCls = rt::findClass("TestReport");
    if (!repCls) {
        repCls = rt::buildClass("TestReport", {"Alias", "destroyed"});
        repCls->addMethod("destroy", [](rt::Object& o, rt::Args&) {
            o.set("destroyed", rt::Value(o.get("destroyed").asInt() + 1));
            return rt::Value();
        });
    }
    rt::Value rep = rt::newObject(repCls);
    rep.obj()->set("Alias", rt::Value(" orders "));
    rt::Value other = rt::newObject(repCls);
    main.obj()->set("WReport", rt::makeArray({rt::makeArray({"OTHER", other}), rt::makeArray({"ORDERS", rep})}));

    // The browse's search table, open under an alias ending in "AUX".
    std::string tmp = dir.file("TMP00001.DBF");
    rt::createTable(tmp, {{"NAME", 'C', 10, 0}});
    ASSERT_NE(rt::useArea(0, tmp, "ORDERSAUX", true, false), nullptr);

    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Orders"), rt::Value("Brw")});
    w.obj()->set("WReport", rep);
    rt::Value bar = rt::newObject("ButtonBar", {w, rt::makeArray({rt::makeArray({1003, rt::Value()})})});
    rt::Value browse = rt::newObject(testBrowseClass(), {w.obj()->get("drawingArea"), rt::Value(), rt::makeArray({0, 0}),
                                                         rt::makeArray({300, 200})});
    browse.obj()->set("TotalWidth", rt::Value(300));
    browse.obj()->set("CurAlias", rt::Value("ORDERSAUX"));
    browse.obj()->set("TmpFile", rt::Value(tmp));
    browse.obj()->set("calls", rt::makeArray());
    w.obj()->set("Browse", browse);
    send(w, "create", {false});
    send(browse, "create");
    send(w, "show");
    handled();

    // The window is narrowed to the columns plus 16; clicks on the bar and
    // the window give the browse the focus.
    EXPECT_EQ(partOf(w.obj()->get("drawingArea"))->currentSize().w, 316);
    EXPECT_EQ(partOf(rt::ui::appFocus()), partOf(browse));
    rt::Value focusBlock = w.obj()->get("lbDown");
    ASSERT_TRUE(focusBlock.isBlock());
    EXPECT_TRUE(bar.obj()->get("drawingArea").obj()->get("lbClick").sameIdentity(focusBlock));
    partOf(w)->setInputFocus();
    rt::evalBlock(focusBlock, {rt::Value(), rt::Value(), w});  // as the window runs its callback
    handled();
    EXPECT_EQ(partOf(rt::ui::appFocus()), partOf(browse));

    // A new size reaches the browse and the bar, which spans the drawing area.
    partOf(w)->setSize({400, 300});
    handled();
    EXPECT_EQ(partOf(bar)->currentSize().w, partOf(w.obj()->get("drawingArea"))->currentSize().w);
    EXPECT_GT(partOf(bar)->currentSize().w, 380);

    send(w, "close");
    auto calls = browse.obj()->get("calls").arr()->items;
    std::vector<std::string> seen;
    for (auto& c : calls) seen.push_back(c.str());
    EXPECT_EQ(seen.front(), "show");
    EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()), (std::vector<std::string>{"SaveColWidth", "destroy"}));
    EXPECT_NE(std::find(seen.begin(), seen.end(), "defSize"), seen.end());
    EXPECT_EQ(rt::areaByAlias("ORDERSAUX"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(tmp));
    // The report's entry left the main window's list and the report was destroyed.
    auto* list = main.obj()->get("WReport").arr();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->items[0].arr()->items[0].str(), "OTHER");
    EXPECT_EQ(rep.obj()->get("destroyed").asInt(), 1);
    EXPECT_TRUE(other.obj()->get("destroyed").isNil());
    // The size written is the one the window had at the end.
    std::string saved = iniValue("Brw~WBDialog");
    EXPECT_EQ(saved.substr(saved.find(',', saved.find(',') + 1)), ",400,300");
    // Nothing the closed window made holds it, nor its bar's button and frames:
    // their blocks find the window from the part they run for.
    rt::Value button = bar.obj()->get("Button").arr()->items[0];
    std::vector<rt::Value> held = {w, bar, button, button.obj()->get("PresPic"), button.obj()->get("Box")};
    w = bar = button = focusBlock = rt::Value();
    EXPECT_EQ(uitest::notFreed(std::move(held)), std::vector<std::string>{});
}
