// Selection lists over a real table, offscreen: the list dialog's geometry
// per calling routine, its modal loop (which ends on the first close
// event), the caller's position restored, the context menu and Alt+R of a
// defined list, and the column-entry helpers.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QFontMetrics>
#include <QGuiApplication>

#include "getlist_testutil.h"
#include "library/base/sysvar.h"
#include "library/forms/getlist.h"
#include "library/forms/gldialog.h"
#include "library/base/msgbox.h"
#include "library/windows/msgdialog.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/scope.h"
#include "runtime/core/settings.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/menu.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/browse.h"
#include "tests/library/browse/dialog_testutil.h"
#include "tests/support/pdf_tools.h"

using namespace formtest;

namespace {

class GetListTest : public ListTest {
protected:
    // F2: the criteria dialog; a name holding an "a" (Kalns, C02, and Liepa,
    // C04), Enter.
    static void findNamesWithA(const rt::Value& browse) {
        auto drv = dlgtest::driveDialog({[] { dlgtest::keyHere(rt::ui::key::Tab); },
                                         [] { dlgtest::typeHere("*a*"); },
                                         [] { dlgtest::keyHere(rt::ui::key::Enter); }});
        ui::typeKey(part(browse), rt::ui::key::F1 + 1);
        EXPECT_TRUE(uitest::handled());
        drv->over = true;
        EXPECT_FALSE(drv->gaveUp);
    }
    // A defined list in code order: Del deletes after its question.
    voska::GetListArgs definedDeletable() {
        rt::Value def = rt::newObject(voska::wbdefContainerClass());
        def.obj()->set("Fields", rt::makeArray({"CODE", "NAME"}));
        voska::GetListArgs a = plain();
        a.fields = def;
        a.order = rt::Value(1);
        return a;
    }
    std::vector<std::string> menuCaptions(const rt::Value& browse) {
        std::vector<std::string> out;
        rt::Value m = member(browse, "oContextMenu");
        int n = int(send(m, "numItems").asInt());
        for (int i = 1; i <= n; ++i) {
            rt::Array* it = send(m, "getItem", {i}).arr();
            out.push_back(it && it->size() && it->items[0].isStr() ? it->items[0].str() : "-");
        }
        return out;
    }
};

TEST_F(GetListTest, ClosedWithoutAPickGivesNilAndRestoresTheCaller) {
    cust->setOrder(2);
    cust->goTo(3);
    rt::selectAreaNo(other->number());
    bool otherClosed = false;
    MainWithList main;
    main.main.obj()->set("close", rt::makeBlock([&](rt::Args&) { otherClosed = true; return rt::Value(); }));
    voska::GetListArgs a = plain();
    a.order = rt::Value(1);
    a.owner = main.main;
    rt::Value result = runList(a, [&](const rt::Value& dlg, const rt::Value& browse) {
        EXPECT_TRUE(part(dlg)->isVisible());
        EXPECT_FALSE(part(main.main)->isEnabled());  // the owner waits
        EXPECT_EQ(part(dlg)->modalState(), rt::ui::kAppModal);
        EXPECT_EQ(rt::currentAlias(), "CUST");
        EXPECT_EQ(cust->orderNo(), 1);
        EXPECT_TRUE(member(browse, "choiceOnly").b());
        shot(dlg, "getlist_plain");
        ui::closeByUser(part(dlg));
    });
    EXPECT_FALSE(otherClosed);
    EXPECT_TRUE(result.isNil());
    EXPECT_TRUE(part(main.main)->isEnabled());
    EXPECT_EQ(rt::currentAreaNo(), other->number());
    EXPECT_EQ(cust->orderNo(), 2);
    EXPECT_EQ(cust->recNo(), 3u);
}

TEST_F(GetListTest, EnterPicksOneValueAndMarksGiveSeveral) {
    cust->setOrder(2);
    cust->goTo(4);
    // One value: Down, Down, Enter in CODE order (C01, C02, C03).
    voska::GetListArgs one = plain();
    one.order = rt::Value("IND1");
    rt::Value picked = runList(one, [&](const rt::Value&, const rt::Value& browse) {
        for (int k : {rt::ui::key::Down, rt::ui::key::Down, rt::ui::key::Enter}) ui::typeKey(part(browse), k);
    });
    EXPECT_EQ(picked.isStr() ? picked.str() : "<not a text>", "Ozols               ");
    EXPECT_EQ(cust->recNo(), 4u);
    EXPECT_EQ(cust->orderNo(), 2);

    // Several: "+" marks C01 and C02, Enter on C04 adds it; a block result.
    voska::GetListArgs many = plain();
    many.order = rt::Value(1);
    many.multiSelect = rt::Value(true);
    many.result = rt::compileBlock("{|| CODE }");
    rt::Value marked = runList(many, [&](const rt::Value& dlg, const rt::Value& browse) {
        for (int k : {int('+'), int('+'), int(rt::ui::key::Down)}) ui::typeKey(part(browse), k);
    }, {[](const rt::Value& dlg, const rt::Value&) { shot(dlg, "getlist_multi"); },
        [](const rt::Value&, const rt::Value& browse) { ui::typeKey(part(browse), rt::ui::key::Enter); }});
    ASSERT_TRUE(marked.isArray());
    std::vector<std::string> codes;
    for (auto& v : marked.arr()->items) codes.push_back(v.str());
    EXPECT_EQ(codes, std::vector<std::string>({"C01 ", "C02 ", "C04 "}));

    // Esc keeps what was marked.
    rt::Value kept = runList(many, [&](const rt::Value&, const rt::Value& browse) {
        for (int k : {int(rt::ui::key::Down), int('+'), int(rt::ui::key::Esc)}) ui::typeKey(part(browse), k);
    });
    ASSERT_TRUE(kept.isArray());
    ASSERT_EQ(kept.arr()->size(), 1u);
    EXPECT_EQ(kept.arr()->items[0].str(), "C02 ");
}

// A pick from a search result gives the value of the record picked: the
// result block ran in the search's own table, so RECNO() gave the number of
// the row there (another customer's record) and a field of the list an error.
TEST_F(GetListTest, APickFromASearchResultGivesTheValueOfTheRecordPicked) {
    struct Case {
        const char* result;
        rt::Value expected;
    } cases[] = {{"RECNO()", rt::Value(3)}, {"NAME", rt::Value("Liepa               ")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        voska::GetListArgs a = plain();
        a.result = rt::Value(c.result);
        std::string title;
        rt::Value picked = runList(a, [](const rt::Value&, const rt::Value& browse) { findNamesWithA(browse); }, {[&](const rt::Value& dlg, const rt::Value& browse) {
            title = member(dlg, "title").str();
            for (int k : {rt::ui::key::Down, rt::ui::key::Enter}) ui::typeKey(part(browse), k);
        }});
        EXPECT_EQ(title, "Customers [found]");
        EXPECT_EQ(picked.type(), c.expected.type());
        EXPECT_TRUE(rt::valueEqual(picked, c.expected, true)) << (picked.isStr() ? picked.str() : "");
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(GetListTest, GeometryIsKeptPerCallingRoutine) {
    double screenH = rt::ui::partOf(rt::ui::appDesktop())->currentSize().h;
    double defH = std::trunc(screenH / 5 * 3);
    rt::ui::Size firstSize;
    // First use: 600 wide less what the columns do not need, three quarters
    // of three fifths of the screen high; then the user makes it bigger.
    runList(plain(), [&](const rt::Value& dlg, const rt::Value& browse) {
        EXPECT_EQ(member(dlg, "iniEntry").str(), "PICKCUSTOMER~GLDialog");
        firstSize = part(dlg)->currentSize();
        double total = member(browse, "TotalWidth").n();
        double da = part(member(dlg, "drawingArea"))->currentSize().w;
        EXPECT_LT(firstSize.w, 600);
        EXPECT_LE(da, total + 16);  // never wider than the columns need
        EXPECT_EQ(firstSize.h, int(defH / 4 * 3));
        ui::resizeByUser(part(dlg), {firstSize.w + 100, firstSize.h + 40});
        handled();
        ui::closeByUser(part(dlg));
    });
    voska::iniCacheClear();
    std::string stored = voska::READINIENTRY(rt::Value("PICKCUSTOMER~GLDialog"), rt::Value("Windows"),
                                             rt::Value(file("USERS.INI")), rt::Value("")).str();
    std::vector<std::string> parts;
    for (std::size_t s = 0, e; s <= stored.size(); s = e + 1) {
        e = stored.find(',', s);
        if (e == std::string::npos) e = stored.size();
        parts.push_back(stored.substr(s, e - s));
    }
    ASSERT_EQ(parts.size(), 4u) << stored;
    EXPECT_EQ(std::stoi(parts[1]), firstSize.h + 40);  // width, height, x, y

    // The next list of that routine opens at that height; its width is fitted
    // to the columns again; a height factor of 2 ignores the stored height.
    runList(plain(), [&](const rt::Value& dlg, const rt::Value& browse) {
        EXPECT_EQ(part(dlg)->currentSize().h, firstSize.h + 40);
        EXPECT_EQ(part(member(dlg, "drawingArea"))->currentSize().w, member(browse, "TotalWidth").n() + 16);
        ui::closeByUser(part(dlg));
    });
    voska::GetListArgs tall = plain();
    tall.heightFactor = rt::Value(2);
    runList(tall, [&](const rt::Value& dlg, const rt::Value&) {
        EXPECT_EQ(part(dlg)->currentSize().h, int(defH * 2));
        ui::closeByUser(part(dlg));
    });
}

// A list of amounts in a browse font other than the dialog font opens with
// every column in sight: the drawing area exactly 16 wider than the columns
// (the browse sized the window before it had its frame), and each column as
// wide as its texts in the font they are drawn in.
TEST_F(GetListTest, AListOpensWithAllItsColumnsInSight) {
    rt::memvarSet("StdBrwsFntName", rt::Value("Courier New"));
    rt::memvarSet("StdDlgFntName", rt::Value("Times New Roman"));
    rt::memvarSet("StdBrwsFntSize", rt::Value(10));
    runList(amountsList("AMOUNTS", 4, 20, 10, 10, rt::makeArray({"Code", "Name", "City", "Debt"})), [&](const rt::Value& dlg, const rt::Value& browse) {
        auto* b = dynamic_cast<rt::ui::Browse*>(part(browse));
        ASSERT_NE(b, nullptr);
        const double total = member(browse, "TotalWidth").n();
        int sum = 0;
        for (int c = 1; c <= b->colCount(); ++c) sum += b->column(c)->currentSize().w;
        EXPECT_EQ(sum, total);
        EXPECT_EQ(part(member(dlg, "drawingArea"))->currentSize().w, total + 16);
        const QFontMetrics drawn(b->d()->w->font());
        EXPECT_EQ(b->d()->w->font().family(), QFont(QString("Courier New")).family());
        EXPECT_GE(b->column(4)->currentSize().w, drawn.horizontalAdvance("1234567.50") + 6);
        shot(dlg, "getlist_amounts");
        ui::closeByUser(part(dlg));
    });
}

// A list whose columns need more than the first-use width of 600 is never
// widened to them: the horizontal scroll bar reaches its last column. Once
// the user widened it past them, the next list fits them exactly.
TEST_F(GetListTest, AWideListKeepsItsWidthAndScrolls) {
    voska::GetListArgs a = amountsList("DEBTORS", 6, 36, 20, 12, rt::makeArray({"Kods", "Nosaukums", "Pils\xE7ta", "Par\xE2" "da summa"}));
    int wider = 0;
    runList(a, [&](const rt::Value& dlg, const rt::Value& browse) {
        const double total = member(browse, "TotalWidth").n();
        const rt::ui::Size outer = part(dlg)->currentSize();
        ASSERT_GT(total + 16, part(member(dlg, "drawingArea"))->currentSize().w) << "the columns must need more than the list has";
        EXPECT_EQ(outer.w, 600);
        EXPECT_GT(static_cast<rt::ui::Browse*>(part(browse))->hScrollHeight(), 0);
        shot(dlg, "getlist_wide_first_use");
        rt::ui::Size s = outer;
        s.w = wider = outer.w + 120;
        part(dlg)->setSize(s);
        ui::closeByUser(part(dlg));
    });
    runList(a, [&](const rt::Value& dlg, const rt::Value& browse) {
        EXPECT_LT(part(dlg)->currentSize().w, wider);
        EXPECT_EQ(part(member(dlg, "drawingArea"))->currentSize().w, member(browse, "TotalWidth").n() + 16);
        EXPECT_EQ(static_cast<rt::ui::Browse*>(part(browse))->hScrollHeight(), 0);
        ui::closeByUser(part(dlg));
    });
}

// A list once shrunk to its smallest opens as on its first use, as every
// window that keeps its size does; the smallest usable size is taken.
TEST_F(GetListTest, AStoredSizeTooSmallToUseIsNotTaken) {
    double screenH = rt::ui::partOf(rt::ui::appDesktop())->currentSize().h;
    double defH = std::trunc(screenH / 5 * 3);
    rt::ui::Size first;
    runList(plain(), [&](const rt::Value& dlg, const rt::Value&) {
        first = part(dlg)->currentSize();
        ui::closeByUser(part(dlg));
    });
    EXPECT_EQ(first.h, int(defH / 4 * 3));
    struct Case {
        const char* stored;
        int height;
        rt::ui::Point pos;  // {0, 0}: centred as on the first use
    } cases[] = {{"148,90,40,50", first.h, {}}, {"600,90,40,50", first.h, {}}, {"200,120,40,50", 120, {40, 50}}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.stored);
        voska::WRITEINIENTRY(rt::Value("PICKCUSTOMER~GLDialog"), rt::Value(c.stored), rt::Value("Windows"),
                             rt::Value(file("USERS.INI")));
        voska::iniCacheClear();
        runList(plain(), [&](const rt::Value& dlg, const rt::Value&) {
            EXPECT_EQ(part(dlg)->currentSize().h, c.height);
            if (c.pos.x != 0) {
                EXPECT_EQ(part(dlg)->currentPos(), c.pos);
            } else {
                EXPECT_EQ(part(dlg)->currentSize(), first);
                EXPECT_NE(part(dlg)->currentPos(), (rt::ui::Point{40, 50}));
            }
            ui::closeByUser(part(dlg));
        });
    }
}

TEST_F(GetListTest, AMaximisedListLeavesTheStoredGeometry) {
    voska::WRITEINIENTRY(rt::Value("PICKCUSTOMER~GLDialog"), rt::Value("300,200,40,50"), rt::Value("Windows"),
                         rt::Value(file("USERS.INI")));
    voska::iniCacheClear();
    runList(plain(), [&](const rt::Value& dlg, const rt::Value&) {
        EXPECT_EQ(part(dlg)->currentSize().h, 200);
        static_cast<rt::ui::Dialog*>(part(dlg))->setFrameState(rt::ui::kFrameMaximized);
        handled();
        ui::closeByUser(part(dlg));
    });
    voska::iniCacheClear();
    EXPECT_EQ(voska::READINIENTRY(rt::Value("PICKCUSTOMER~GLDialog"), rt::Value("Windows"), rt::Value(file("USERS.INI")),
                                  rt::Value(""))
                  .str(),
              "300,200,40,50");
}

// A position kept from a larger screen: the list opens wholly on this one,
// at the size it had (it opened beyond the edge, modal, its owner disabled,
// and the user could not reach it).
TEST_F(GetListTest, AListKeptBeyondTheScreenOpensOnIt) {
    rt::ui::Size screen = part(rt::ui::appDesktop())->currentSize();
    for (const char* stored : {"300,200,5000,4000", "300,200,-900,-700"}) {
        SCOPED_TRACE(stored);
        voska::WRITEINIENTRY(rt::Value("PICKCUSTOMER~GLDialog"), rt::Value(stored), rt::Value("Windows"),
                             rt::Value(file("USERS.INI")));
        voska::iniCacheClear();
        runList(plain(), [&](const rt::Value& dlg, const rt::Value&) {
            rt::ui::Point p = part(dlg)->currentPos();
            rt::ui::Size s = part(dlg)->currentSize();
            EXPECT_GE(p.x, 0);
            EXPECT_GE(p.y, 0);
            EXPECT_LE(p.x + s.w, screen.w);
            EXPECT_LE(p.y + s.h, screen.h) << p.y << " " << s.h;
            EXPECT_EQ(s.h, 200);
            ui::closeByUser(part(dlg));
        });
    }
}

// A list kept on a second screen opens there, where the user left it: only
// a place that no screen shows is brought onto the first one. The program
// runs this case again with two screens side by side.
TEST_F(GetListTest, AListKeptOnASecondScreenOpensThere) {
    if (!std::getenv("QRF_TWO_SCREENS")) {
        const std::string screens = file("screens.json"), ran = file("ran"), log = file("two_screens.log");
        std::ofstream(screens) << R"({"screens": [)"
                                  R"({"name": "left", "x": 0, "y": 0, "width": 1024, "height": 768},)"
                                  R"({"name": "right", "x": 1024, "y": 0, "width": 1024, "height": 768}]})";
        const std::string cmd = "QRF_TWO_SCREENS='" + ran + "' QT_QPA_PLATFORM='offscreen:configfile=" + screens +
                                "' '" + std::filesystem::read_symlink("/proc/self/exe").string() + "' --gtest_filter=GetListTest.AListKeptOnASecondScreenOpensThere > '" +
                                log + "' 2>&1";
        const int rc = std::system(cmd.c_str());
        std::stringstream out;
        out << std::ifstream(log).rdbuf();
        EXPECT_EQ(rc, 0) << out.str();
        EXPECT_TRUE(std::filesystem::exists(ran)) << out.str();
        return;
    }
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    voska::WRITEINIENTRY(rt::Value("PICKCUSTOMER~GLDialog"), rt::Value("300,200,1300,300"), rt::Value("Windows"),
                         rt::Value(file("USERS.INI")));
    voska::iniCacheClear();
    runList(plain(), [&](const rt::Value& dlg, const rt::Value&) {
        rt::ui::Point p = part(dlg)->currentPos();
        EXPECT_EQ(p.x, 1300);
        EXPECT_EQ(p.y, 300);
        EXPECT_EQ(part(dlg)->currentSize().h, 200);
        ui::closeByUser(part(dlg));
    });
    if (!HasFailure()) std::ofstream(std::getenv("QRF_TWO_SCREENS")) << "ran\n";
}

// Either loop ends with the first close event it fetches, also one for
// another window: the list stays on the screen, its loop is over.
TEST_F(GetListTest, ModalLoopsEndOnTheFirstCloseEventForAnyWindow) {
    MainWithList main;
    int otherClosed = 0;
    main.main.obj()->set("close", rt::makeBlock([&](rt::Args&) { ++otherClosed; return rt::Value(); }));
    rt::selectAreaNo(cust->number());
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "SETACTIVMODALDIALOG" : "MODALDIALOGACTIVATE");
        rt::Value dlg = rt::newObject(voska::GLDialog::classDesc(), {rt::Value("Held"), rt::compileBlock("{|| CODE }")});
        send(dlg, "create");
        rt::Value browse = rt::newObject("WBrowse", {dlg, rt::makeArray({"CODE"}), rt::makeArray({"Code"})});
        send(browse, "create");
        if (held) {
            send(dlg, "show");
            rt::ui::setAppFocus(main.main);
        }
        auto user = uitest::driveModal([&] { return part(dlg)->modalState() == rt::ui::kAppModal && focusIn(dlg); },
                                       {[&] {
                                           EXPECT_TRUE(rt::ui::appFocus().sameIdentity(browse));
                                           // The user has picked a record; then another window is closed.
                                           dlg.obj()->set("retVal", rt::Value("C01"));
                                           rt::ui::postAppEvent(rt::ui::ev::Close, rt::Value(), rt::Value(), main.main);
                                       }},
                                       [&] {
                                           ui::closeByUser(part(dlg));
                                           rt::ui::wakeAppEvent();
                                       });
        rt::Value result = held ? voska::SETACTIVMODALDIALOG(dlg) : voska::MODALDIALOGACTIVATE(dlg, rt::Value());
        user->end();
        EXPECT_FALSE(user->gaveUp);
        EXPECT_EQ(otherClosed, held ? 1 : 2);
        EXPECT_FALSE(part(dlg)->wasDestroyed());
        // The result is taken when the close event comes, whichever window it is for.
        if (held) EXPECT_TRUE(result.isNil());
        else EXPECT_EQ(result.str(), "C01");
        send(dlg, "close");
        EXPECT_TRUE(part(dlg)->wasDestroyed());
    }
}

TEST_F(GetListTest, ContextMenusAndAltR) {
    rt::Value def = rt::newObject(voska::wbdefContainerClass());
    def.obj()->set("Fields", rt::makeArray({"CODE", "NAME", "CITY"}));
    def.obj()->set("Header", rt::makeArray({"Code", "Name", "City"}));
    struct Case {
        const char* name;
        bool defined, multi, extra;
        std::vector<std::string> menu;
        bool altR;
    } cases[] = {
        {"defined", true, false, false, {"Find", "Back", "-", "Append", "Delete", "-", "Record"}, true},
        {"defined with extra items", true, false, true, {"Find", "Back", "-", "Append", "Delete", "Extra"}, false},
        {"plain", false, false, false, {"Find", "Back"}, false},
        {"plain multi-select", false, true, false, {"Mark", "Mark all", "-", "Find", "Back"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        voska::GetListArgs a = plain();
        if (c.defined) a.fields = def;
        a.multiSelect = rt::Value(c.multi);
        rt::Value keys = rt::makeArray();
        a.hotKeys = keys;
        if (c.extra) a.menuItems = rt::makeArray({rt::makeArray({"Extra", rt::makeBlock([](rt::Args&) { return rt::Value(); })})});
        std::vector<std::string> seen;
        std::string info;
        rt::Value result = runList(a, [&](const rt::Value& dlg, const rt::Value& browse) {
            seen = menuCaptions(browse);
            info = member(browse, "InfoText").isStr() ? member(browse, "InfoText").str() : "";
            ui::closeByUser(part(dlg));
        });
        EXPECT_EQ(seen, c.menu);
        EXPECT_EQ(info, c.multi ? "+ marks a line" : "");
        // The caller's own hot-key array gets the Alt+R entry.
        ASSERT_EQ(keys.arr()->size(), c.altR ? 1u : 0u);
        if (c.altR) {
            EXPECT_EQ(keys.arr()->items[0].arr()->items[0].asInt(), 327762);
        }
        if (c.multi) {
            ASSERT_TRUE(result.isArray());  // a multi-select list always answers the marked values
            EXPECT_EQ(result.arr()->size(), 0u);
        }
    }
}

TEST_F(GetListTest, TheMenuOfADefinedListDeletesAfterItsQuestion) {
    voska::GetListArgs a = definedDeletable();
    runList(a, [&](const rt::Value& dlg, const rt::Value& browse) {
        auto* menu = static_cast<rt::ui::MenuBase*>(part(member(browse, "oContextMenu")));
        answers.push_back(rt::ui::mb::ResYes);
        menu->selectItem(5);  // Delete: the Del key goes to the browse through the queue
    }, {[](const rt::Value& dlg, const rt::Value&) { ui::closeByUser(part(dlg)); }});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Delete the line?");
    cust->goTo(2);  // C01, the first in code order
    EXPECT_TRUE(cust->deleted());
    EXPECT_TRUE(cust->lockedRecords().empty());
}

// A run's progress window is off the screen while a list the run opened
// waits for the user, also after a box asked inside the list (Del, No). One
// that was on the screen comes back after the list, and its Cancel acts; one
// whose showing was put off shows when it is due, not when the box closes.
TEST_F(GetListTest, TheProgressWindowStaysAsideWhileTheListWaits) {
    voska::GetListArgs a = definedDeletable();
    for (int delay : {0, 300}) {
        SCOPED_TRACE(delay ? "shown later" : "shown before the list");
        const int before = voska::setWaitWindowDelay(delay);
        rt::Value progress = voska::PUTMESSAGE(rt::Value("Preparing the report..."), rt::Value(), rt::Value(true));
        voska::setWaitWindowDelay(before);
        voska::MSGOBJECT(progress);
        auto* box = static_cast<voska::MsgDialog*>(progress.obj());
        auto onScreen = [box] { return box->isVisible(); };
        EXPECT_EQ(onScreen(), delay == 0);
        bool shownDuringBox = true;
        auto hook = rt::ui::setMessageBoxHook([&](const rt::ui::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            shownDuringBox = onScreen();
            return int(rt::ui::mb::ResNo);
        });
        runList(a, [&](const rt::Value&, const rt::Value& browse) {
            EXPECT_FALSE(onScreen());
            ui::typeKey(part(browse), rt::ui::key::Del);
        }, {[&](const rt::Value&, const rt::Value& browse) {
                // Long enough for a window put off to be due.
                settle(delay + 50);
                EXPECT_FALSE(onScreen());
                ui::typeKey(part(browse), rt::ui::key::Esc);
            }});
        rt::ui::setMessageBoxHook(hook);
        ASSERT_EQ(boxes.size(), 1u);
        boxes.clear();
        EXPECT_FALSE(shownDuringBox);
        cust->goTo(2);
        EXPECT_FALSE(cust->deleted());  // No kept the record
        // Back to the run: the window is on the screen (at once, or when the
        // run next looks at it), and its Cancel stops the run.
        EXPECT_EQ(onScreen(), delay == 0);
        EXPECT_FALSE(box->terminated());
        EXPECT_TRUE(onScreen());
        ui::click(part(box->at(voska::MsgDialog::M::oCancel)), {50, 12});
        EXPECT_TRUE(uitest::waitFor([box] { return box->terminated(); }));
        voska::MSGOBJECT(rt::Value());
        send(progress, "destroy");
    }
}

TEST_F(GetListTest, ColumnEntries) {
    EXPECT_EQ(voska::XTALIAS(rt::Value(" cust -> NAME")), "CUST");
    EXPECT_EQ(voska::XTALIAS(rt::Value("NAME")), "");

    // An order table whose CUSTCODE is looked up in CUST by code.
    rt::WorkArea* orders = makeTable("ORDERS", rt::makeArray({row("CUSTCODE", "C", 4), row("SUM", "N", 8, 2)}),
                                     {{"C04", 10}, {"C09", 5}, {"", 1}});
    rt::Value entry = voska::GLBLOCK(rt::Value("orders->CUSTCODE"), rt::Value("CUST->NAME"), rt::Value(1),
                                     rt::Value("'picked'"));
    ASSERT_EQ(entry.arr()->size(), 3u);
    rt::Value display = entry.arr()->items[0], pick = entry.arr()->items[1], write = entry.arr()->items[2];
    orders->goTo(1);
    EXPECT_EQ(rt::evalBlock(display).str(), "Liepa               ");
    EXPECT_EQ(rt::evalBlock(display, {rt::Value("C02")}).str(), "Kalns               ");  // a candidate value
    orders->goTo(2);
    EXPECT_EQ(rt::evalBlock(display).str(), std::string(20, ' '));  // not found: the empty value
    EXPECT_EQ(rt::evalBlock(pick, {rt::Value()}).str(), "picked");
    orders->goTo(1);
    EXPECT_EQ(rt::evalBlock(write).str(), "C04 ");
    // No control field: ten blanks.
    rt::Value none = voska::GLBLOCK(rt::Value(""), rt::Value("CUST->NAME"), rt::Value(1), rt::Value("NIL"));
    EXPECT_EQ(rt::evalBlock(none.arr()->items[0]).str(), std::string(10, ' '));
    // The same table: the display block reads without seeking.
    rt::Value same = voska::GLBLOCK(rt::Value("ORDERS->CUSTCODE"), rt::Value("ORDERS->SUM"), rt::Value(1), rt::Value("NIL"));
    EXPECT_EQ(rt::evalBlock(same.arr()->items[0]).n(), 10);

    rt::Value v = voska::VBLOCK(rt::Value("ORDERS->SUM * 2"), rt::Value("SUM"), rt::Value("1 + 1"));
    EXPECT_EQ(rt::evalBlock(v.arr()->items[0]).n(), 20);
    EXPECT_EQ(rt::evalBlock(v.arr()->items[1]).n(), 2);
}

}  // namespace

namespace {
// Alt+P in the list, then `answer` (Enter: OK, Esc: Cancel) in the printer
// dialog once it has the focus; returns when the print is over.
void printFromList(const rt::Value& browse, int answer) {
    rt::ui::Part* listWindow = part(browse)->topLevel();
    auto inDialog = [listWindow] {
        rt::ui::Part* f = part(rt::ui::appFocus());
        return f && f->topLevel() != listWindow;
    };
    auto printer = uitest::driveModal(inDialog, {[answer] { dlgtest::keyHere(answer); }}, [] {
        dlgtest::keyHere(rt::ui::key::Esc);
        rt::ui::wakeAppEvent();
    });
    ui::typeKey(part(browse), rt::ui::key::Alt + rt::ui::key::Virtual + 'P');
    EXPECT_TRUE(uitest::waitFor([&] { return printer->gaveUp || (printer->done == 1 && uitest::idle()); }, 60000));
    EXPECT_FALSE(printer->gaveUp);
    printer->end();
}
}  // namespace

// A list that may print, printed from a row to a PDF file (or its printer
// dialog cancelled, or the print failing): the list stays on the record of
// its highlighted row, so
// Enter picks that record, also after a click on another row. The print
// went through the browse's own first-record block, and the focus coming
// back put the table on that record while the cursor kept its row: Enter on
// row 5 picked record 1, and row 6 clicked after a print from row 3 record 4.
TEST_F(GetListTest, APrintedListPicksTheHighlightedRecord) {
    std::vector<std::vector<rt::Value>> rows;
    for (int i = 1; i <= 40; ++i) rows.push_back({rt::Value((i < 10 ? "R0" : "R") + std::to_string(i))});
    makeTable("ROWS", rt::makeArray({row("CODE", "C", 4)}), rows, rt::makeArray({"CODE"}));
    struct Case {
        const char* name;
        int printRow;
        bool cancel, fail;
        int clickRow;  // 0: none
        double picked;
    } cases[] = {
        {"printed on row 5", 5, false, false, 0, 5},
        {"printed on row 3, row 6 clicked", 3, false, false, 6, 6},
        {"printer dialog cancelled on row 4", 4, true, false, 0, 4},
        {"the print failing on row 7", 7, false, true, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        voska::GetListArgs a;
        a.alias = rt::Value("ROWS");
        a.title = rt::Value("Rows");
        a.fields = rt::makeArray({"CODE"});
        a.headers = rt::makeArray({"Code"});
        a.result = rt::compileBlock("{|| RECNO() }");
        a.order = rt::Value(1);
        // The failing print meets an error when it prints the last record,
        // which the list does not show (the print has measured it before).
        const bool fail = c.fail;
        a.setup = rt::makeBlock([fail](rt::Args& args) {
            args[1].obj()->set("Print", rt::Value(true));
            rt::Value col = rt::ui::browseOf(args[1])->getColumn(1);
            rt::Value link = col.obj()->get("dataLink");
            auto lastSeen = std::make_shared<int>(0);
            col.obj()->set("dataLink", rt::makeBlock([fail, link, lastSeen](rt::Args&) {
                if (fail && rt::areaByAlias("ROWS")->recNo() == 40 && ++*lastSeen == 2) rt::argError("disk full");
                return rt::evalBlock(link);
            }));
            return rt::Value();
        });
        const std::string pdf = file("list" + std::to_string(c.printRow) + ".pdf");
        boxes.clear();
        auto hook = rt::ui::setFileDialogHook([pdf](const rt::ui::FileDialogRequest&) -> std::optional<std::string> { return pdf; });
        rt::Value result = runList(a, [&](const rt::Value&, const rt::Value& browse) {
            for (int i = 1; i < c.printRow; ++i) ui::typeKey(part(browse), rt::ui::key::Down);
        }, {[&](const rt::Value&, const rt::Value& browse) {
            // Alt+P, then Enter (or Esc) in the printer dialog once it has the focus.
            printFromList(browse, c.cancel ? rt::ui::key::Esc : rt::ui::key::Enter);
        }, [&](const rt::Value& dlg, const rt::Value& browse) {
            rt::ui::Browse* b = rt::ui::browseOf(browse);
            EXPECT_EQ(b->rowPos(), c.printRow);
            EXPECT_EQ(rt::areaByAlias("ROWS")->recNo(), std::uint32_t(c.printRow));
            shot(dlg, std::string("getlist_printed_") + std::to_string(c.printRow));
            if (c.clickRow) {
                rt::ui::Browse::Rect r = b->cellRect(c.clickRow, 1);
                ui::click(b, {r.x + r.w / 2, r.y + r.h / 2});
            }
        }, [](const rt::Value&, const rt::Value& browse) { ui::typeKey(part(browse), rt::ui::key::Enter); }});
        rt::ui::setFileDialogHook(hook);
        EXPECT_EQ(result.isNum() ? result.n() : -1, c.picked);
        // Printed, the list is in the file; cancelled, there is no file.
        std::string words;
        for (auto& w : pdftest::words(pdf)) words += w.text + " ";
        if (c.cancel || c.fail) {
            EXPECT_FALSE(std::filesystem::exists(pdf));
        } else {
            for (const char* code : {"R01", "R40"}) EXPECT_NE(words.find(code), std::string::npos) << words;
        }
        // A failed print says so.
        const bool told = std::any_of(boxes.begin(), boxes.end(),
                                      [](const std::string& t) { return t.find("MSG_PRINT_ERR") != std::string::npos; });
        EXPECT_EQ(told, c.fail);
    }
}

// The typed-seek box of a list goes with what it sought: a search shows its
// result without it, and back in the list it does not come again. Back in
// the list the table stands on its first record, whichever row of the
// result was highlighted, and Enter picks that record.
TEST_F(GetListTest, BackFromASearchTheListStandsOnItsFirstRecordWithoutTheSeekBox) {
    voska::GetListArgs a = plain();
    a.order = rt::Value(2);  // by name: Berzs, Kalns, Liepa, Ozols
    auto seekShown = [](const rt::Value& browse) {
        rt::ui::Part* box = part(member(browse, "oSeekVal"));
        return box && box->isVisible();
    };
    rt::Value picked = runList(a, [&](const rt::Value&, const rt::Value& browse) {
        ui::typeKey(part(browse), 'k');
        ASSERT_TRUE(uitest::handled());
        EXPECT_TRUE(seekShown(browse));
        EXPECT_EQ(cust->recNo(), 4u);  // Kalns
        findNamesWithA(browse);
    }, {[&](const rt::Value& dlg, const rt::Value& browse) {
            EXPECT_EQ(member(dlg, "title").str(), "Customers [found]");
            EXPECT_FALSE(seekShown(browse));
            ui::typeKey(part(browse), rt::ui::key::Down);  // Liepa
        },
        [&](const rt::Value& dlg, const rt::Value& browse) {
            ui::typeKey(part(browse), rt::ui::key::Alt + rt::ui::key::Virtual + 'X');
        },
        [&](const rt::Value& dlg, const rt::Value& browse) {
            EXPECT_EQ(member(dlg, "title").str(), "Customers");
            EXPECT_FALSE(seekShown(browse));
            EXPECT_EQ(cust->recNo(), 2u);  // Berzs, the first by name
            EXPECT_EQ(member(browse, "nRec").n(), 2);
            shot(dlg, "getlist_back_from_search");
            ui::typeKey(part(browse), rt::ui::key::Enter);
        }});
    EXPECT_EQ(picked.isStr() ? picked.str() : "<not a text>", "Berzs               ");
    EXPECT_TRUE(boxes.empty());
}

// A printed list with automatic column widths (the printer dialog's
// default) keeps every name whole, in Latvian and in Russian, whatever row
// is highlighted: the widths are measured on the first page's rows, in the
// fonts they print in (capitals are wider than the letters the length was
// counted in). The PDF printer proposes the list's title as the file's name.
TEST_F(GetListTest, APrintedListKeepsItsNamesWhole) {
    struct Case {
        const char* font;
        int codePage, language;
        std::vector<const char*> names;  // UTF-8
        const char* header;
    } cases[] = {{"Arial Baltic", 1257, 2, {"Ķekava Ēdnīca", "MŪRMUIŽAS MUIŽA"}, "Vārds"},
                 {"Arial Cyr", 1251, 1, {"Щёлково", "МОЖАЙСКОЕ ШОССЕ"}, "Имя"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        for (const char* face : {"StdBrwsFntName", "StdDlgFntName"}) rt::memvarSet(face, rt::Value(c.font));
        rt::memvarSet("PrnLang", rt::Value(c.language));
        const std::string alias = "TOWNS" + std::to_string(++n);
        // The last row, highlighted when the list prints, holds a short name.
        std::vector<std::vector<rt::Value>> rows;
        for (const char* name : c.names) rows.push_back({rt::Value(int(rows.size()) + 1), rt::Value(rt::ui::fromUtf8(name, c.codePage))});
        rows.push_back({rt::Value(int(rows.size()) + 1), rt::Value("Ab")});
        makeTable(alias, rt::makeArray({row("NR", "N", 3), row("NAME", "C", 20)}), rows, rt::makeArray({"NR"}));
        voska::GetListArgs a;
        a.alias = rt::Value(alias);
        a.title = rt::Value("Towns");
        a.fields = rt::makeArray({"NR", "NAME"});
        a.headers = rt::makeArray({"Nr", rt::ui::fromUtf8(c.header, c.codePage)});
        a.result = rt::compileBlock("{|| RECNO() }");
        a.setup = rt::makeBlock([](rt::Args& args) {
            args[1].obj()->set("Print", rt::Value(true));
            return rt::Value();
        });
        const std::string pdf = file(alias + ".pdf");
        std::string proposed;
        auto hook = rt::ui::setFileDialogHook([&](const rt::ui::FileDialogRequest& r) -> std::optional<std::string> {
            proposed = r.defaultFile;
            return pdf;
        });
        runList(a, [&](const rt::Value&, const rt::Value& browse) {
            ui::typeKey(part(browse), rt::ui::key::Down);
            ui::typeKey(part(browse), rt::ui::key::Down);
        }, {[](const rt::Value&, const rt::Value& browse) { printFromList(browse, rt::ui::key::Enter); },
            [](const rt::Value&, const rt::Value& browse) { ui::typeKey(part(browse), rt::ui::key::Esc); }});
        rt::ui::setFileDialogHook(hook);
        EXPECT_EQ(proposed, "Towns.pdf");
        const std::string text = pdftest::run("pdftotext -layout '" + pdf + "' -");
        for (const char* name : c.names) EXPECT_NE(text.find(name), std::string::npos) << text;
        pdftest::pagePng(pdf, 1, uitest::outDir() + "/getlist_printed_" + std::to_string(c.codePage));
    }
}

// Another program deletes records of an open list. A click on a row goes
// to the record that row showed, wherever the rows read again show it now;
// a click on a row whose record is gone says so, shows the rows as they are
// and leaves the cursor on its record, and the double click it starts picks
// nothing. Enter on a row gone meanwhile says so and picks nothing either;
// Down onto one shows the rows as they are, the cursor on the record it
// reached. The click left the cursor on the row above and Enter then took
// that one.
TEST_F(GetListTest, ARowAnotherProgramDeletedIsNeverTakenForAnother) {
    const rt::Value hidden = rt::set(rt::Set::Deleted, rt::Value(true));
    rt::AtScopeExit back([&] { rt::set(rt::Set::Deleted, hidden); });
    enum Act { Click, DoubleClick, Enter, Down };
    struct Case {
        const char* name;
        int downs;                 // keys Down before the other program deletes
        std::vector<int> deleted;  // records (their rows, from the top); -1: the last row shown
        Act act;
        int clicked;  // the row clicked; -1: the last row shown
        bool told;
        double picked;  // by Enter after it
    } cases[] = {
        {"a row above the one clicked gone", 0, {2}, Click, 4, false, 4},
        {"the row clicked gone", 1, {4}, Click, 4, true, 2},
        {"the row double clicked gone", 0, {3}, DoubleClick, 3, true, 1},
        {"the last row clicked gone", 0, {-1}, Click, -1, true, 1},
        {"the highlighted row gone, Enter", 2, {3}, Enter, 0, true, 4},
        {"Down onto a row gone", 0, {2}, Down, 0, false, 3},
    };
    std::vector<std::vector<rt::Value>> rows;
    for (int i = 1; i <= 8; ++i) rows.push_back({rt::Value("R0" + std::to_string(i))});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string alias = "GONE" + std::to_string(++n);
        makeTable(alias, rt::makeArray({row("CODE", "C", 4)}), rows, rt::makeArray({"CODE"}));
        voska::GetListArgs a;
        a.alias = rt::Value(alias);
        a.title = rt::Value("Rows");
        a.fields = rt::makeArray({"CODE"});
        a.headers = rt::makeArray({"Code"});
        a.result = rt::compileBlock("{|| RECNO() }");
        a.order = rt::Value(1);
        boxes.clear();
        std::vector<std::uint32_t> gone;
        auto shownCodes = [](rt::ui::Browse* b) {
            std::string all;
            for (int r = 1; r <= b->shownRows(); ++r) all += b->shownCell(r, 1).substr(0, 3) + " ";
            return all;
        };
        rt::Value result = runList(a, [&](const rt::Value&, const rt::Value& browse) {
            rt::ui::Browse* b = rt::ui::browseOf(browse);
            for (int i = 0; i < c.downs; ++i) ui::typeKey(part(browse), rt::ui::key::Down);
            ASSERT_TRUE(uitest::handled());
            for (int r : c.deleted) gone.push_back(std::uint32_t(r < 0 ? b->shownRows() : r));
            const std::string table = file(alias);
            OtherProcess program([&] { return tabletest::deleteRecords(table, gone); });
            ASSERT_EQ(program.ready(), 'y');
            if (c.act == Enter || c.act == Down) {
                ui::typeKey(part(browse), c.act == Enter ? rt::ui::key::Enter : rt::ui::key::Down);
                return;
            }
            const int clicked = c.clicked < 0 ? b->shownRows() : c.clicked;
            rt::ui::Browse::Rect r = b->cellRect(clicked, 1);
            if (c.act == DoubleClick) ui::doubleClick(b, {r.x + r.w / 2, r.y + r.h / 2});
            else ui::click(b, {r.x + r.w / 2, r.y + r.h / 2});
        }, {[&](const rt::Value& dlg, const rt::Value& browse) {
            // Still open, showing the table as it is, the cursor's row on its record.
            rt::ui::Browse* b = rt::ui::browseOf(browse);
            const std::string codes = shownCodes(b);
            for (std::uint32_t rec : gone) EXPECT_EQ(codes.find("R0" + std::to_string(rec)), std::string::npos) << codes;
            rt::WorkArea* w = rt::areaByAlias(alias);
            EXPECT_EQ(b->shownCell(b->rowPos(), 1), w->getField(0).str()) << codes;
            if (c.clicked > 0 && !c.told) {
                EXPECT_EQ(w->recNo(), std::uint32_t(c.clicked));
            }
            shot(dlg, std::string("getlist_gone_") + std::to_string(n));
            ui::typeKey(part(browse), rt::ui::key::Enter);
        }});
        EXPECT_EQ(result.isNum() ? result.n() : -1, c.picked);
        EXPECT_EQ(boxes, c.told ? std::vector<std::string>{"Gone meanwhile"} : std::vector<std::string>{});
    }
}
