// The browse report window over a real prepared table, offscreen, with real
// keys: its buttons by search permission and save right, the save right
// asked again whenever the export runs, a read-only browse, and closing
// with Esc (marked values to bAtExit, table closed, files erased, the main
// window's report list emptied).
#include "forms_testutil.h"
#include "library/windows/busy.h"
#include "library/browse/wbrowse.h"
#include "library/forms/wreport.h"

using namespace formtest;

namespace {

// Fixture that builds a report window over the three-row table REP1 and records each bAtExit call
// and each export run in its fields, so the tests can check what the window did.
class ReportTest : public FormsTest {
protected:
    void TearDown() override {
        // Puts back save priority -1 and user priority 0, the values the "everybody saves" case
        // uses, so a test that takes the right away does not carry that into the next test.
        voska::SYS_REPSAVEPRTY(-1);
        voska::SYS_USERPRTY(0);
        FormsTest::TearDown();
    }
    // A prepared report table and a report window over it, activated.
    rt::Value open(bool search, const rt::Value& hostButtons = rt::makeArray(), bool task = false,
                   const std::function<void(const rt::Value&)>& beforeActivate = {}) {
        // Three records, so the read-only check expects lastRec 3, and a single Down from the
        // first record gives recNo 2.
        makeTable("REP1", rt::makeArray({row("NAME", "C", 12), row("SUM", "N", 8, 2)}),
                  {{"Apples", 12.5}, {"Pears", 3}, {"Plums", 7.25}});
        // The window title "Sales report" is what main.titles() lists in the Esc test; the search
        // flag and the task flag are passed straight through from the caller.
        rt::Value rep = rt::newObject(voska::wreportClass(), {rt::Value("Sales report"), main.main, rt::Value("SALES"),
                                                              rt::Value(search), hostButtons, rt::Value(),
                                                              rt::Value(task)});
        rep.obj()->set("Alias", rt::Value("REP1"));
        // Both the table file and its index file are named here, so the Esc test can check that
        // each one is erased.
        rep.obj()->set("Files", rt::makeArray({rt::Value(file("REP1.dbf")), rt::Value(file("REP1.cdx"))}));
        // Keeps the first argument it gets and counts its runs; the Esc test expects exactly one
        // run, with an array.
        rep.obj()->set("bAtExit", rt::makeBlock([this](rt::Args& a) {
            atExitValues = a[0];
            ++atExitRuns;
            return rt::Value();
        }));
        rt::Value browse = rt::newObject(voska::WBrowse::classDesc(), {member(rep, "Dlg"), rt::makeArray({"NAME", "SUM"}),
                                                                       rt::makeArray({"Name", "Sum"})});
        // Counts every export run, so a test can see whether Ctrl+S reached the export or was
        // stopped by the save right.
        browse.obj()->set("bExport", rt::makeBlock([this](rt::Args&) {
            ++exports;
            return rt::Value();
        }));
        rep.obj()->set("Browse", browse);
        // Runs after the browse is attached and before activate, so an event posted here arrives
        // while the window is being shown.
        if (beforeActivate) beforeActivate(browse);
        send(rep, "activate");
        handled();
        return rep;
    }
    // Takes the first element of each aButton entry and gives 0 for an empty entry, so a gap in
    // the bar shows as 0, as in {1003, 1020, 0, 4000}.
    std::vector<int> bitmaps(const rt::Value& rep) {
        std::vector<int> out;
        for (auto& d : member(member(rep, "BtnBar"), "aButton").arr()->items)
            out.push_back(d.arr()->size() ? int(d.arr()->items[0].asInt()) : 0);
        return out;
    }
    std::vector<std::string> menu(const rt::Value& browse) {
        std::vector<std::string> out;
        rt::Value m = member(browse, "oContextMenu");
        // Menu items are counted from 1; each caption is the first element of the item.
        for (int i = 1, n = int(send(m, "numItems").asInt()); i <= n; ++i) out.push_back(send(m, "getItem", {i}).arr()->items[0].str());
        return out;
    }

    MainWithList main;
    rt::Value atExitValues;
    int atExitRuns = 0, exports = 0;
};

TEST_F(ReportTest, ButtonsFollowSearchAndTheSaveRight) {
    rt::Value nop = rt::makeBlock([](rt::Args&) { return rt::Value(); });
    struct Case {
        const char* name;
        bool search;
        long long savePrty, userPrty;
        bool host;
        std::vector<int> bitmaps;
    } cases[] = {
        {"search, everybody saves", true, -1, 0, false, {1002, 1011, 1003, 1020}},
        {"no search, host button", false, -1, 0, true, {1003, 1020, 0, 4000}},
        {"no right to save", false, 2, 3, false, {1003}},
        {"right by priority", false, 2, 2, false, {1003, 1020}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Save priority -1 lets everybody save; otherwise user priority 2 against save priority 2
        // keeps button 1020, while 3 against 2 loses it.
        voska::SYS_REPSAVEPRTY(c.savePrty);
        voska::SYS_USERPRTY(c.userPrty);
        rt::Value host = c.host ? rt::makeArray({rt::makeArray({rt::Value(4000), nop})}) : rt::makeArray();
        rt::Value rep = open(c.search, host);
        EXPECT_EQ(bitmaps(rep), c.bitmaps);
        if (std::string(c.name) == "search, everybody saves") shot(member(rep, "Dlg"), "wreport");
        send(rep, "close");
        handled();
        // Closes the tables before the next case's open makes REP1 again.
        rt::closeAll();
        openMessages();
    }
}

TEST_F(ReportTest, TheSaveRightIsAskedWheneverTheExportRuns) {
    rt::Value rep = open(false);
    rt::Value browse = member(rep, "Browse");
    EXPECT_EQ(menu(browse), std::vector<std::string>({"Print", "Save"}));  // third and fifth caption
    ui::typeKey(part(browse), 19);  // Ctrl+S
    handled();
    EXPECT_EQ(exports, 1);
    // The right is taken away while the window is open: nothing runs.
    voska::SYS_REPSAVEPRTY(1);
    voska::SYS_USERPRTY(5);
    ui::typeKey(part(browse), 19);
    ui::typeKey(part(browse), rt::ui::key::Alt + 'O');
    handled();
    EXPECT_EQ(exports, 1);

    // Read-only: Ins and Del change nothing.
    rt::WorkArea* w = rt::areaByAlias("REP1");
    ui::typeKey(part(browse), rt::ui::key::Ins);
    ui::typeKey(part(browse), rt::ui::key::Del);
    handled();
    // Ins added no record and Del marked none, so the browse is read-only.
    EXPECT_EQ(w->lastRec(), 3u);
    w->goTo(1);
    EXPECT_FALSE(w->deleted());
}

TEST_F(ReportTest, EscClosesTheTableAndErasesItsFiles) {
    rt::Value rep = open(true);
    EXPECT_EQ(member(main.main, "WReport").arr()->size(), 1u);
    EXPECT_EQ(main.titles(), std::vector<std::string>{"Sales report"});
    rt::Value browse = member(rep, "Browse");
    ui::typeKey(part(browse), rt::ui::key::Esc);
    // Esc closes the window through the event loop, so the test waits until the dialog is
    // destroyed before checking what the close did.
    uitest::waitFor([&] { return part(member(rep, "Dlg"))->wasDestroyed(); });
    handled();
    EXPECT_TRUE(part(member(rep, "Dlg"))->wasDestroyed());
    EXPECT_EQ(atExitRuns, 1);
    EXPECT_TRUE(atExitValues.isArray());
    EXPECT_EQ(rt::areaByAlias("REP1"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(file("REP1.dbf")));
    EXPECT_FALSE(std::filesystem::exists(file("REP1.cdx")));
    EXPECT_EQ(member(main.main, "WReport").arr()->size(), 0u);
    EXPECT_TRUE(main.titles().empty());
}

}  // namespace

namespace {

TEST_F(ReportTest, ATaskWindowDropsNoUserInput) {
    // Keeps the previous app window, which is put back at the end so later tests start with it.
    rt::Value app = rt::ui::setAppWindow(main.main);
    // The user's Down arrives while the window is being shown.
    rt::Value rep = open(false, rt::makeArray(), true, [](const rt::Value& browse) {
        rt::ui::postAppEvent(rt::ui::ev::Keyboard, rt::Value(rt::ui::key::Down), rt::Value(), browse);
    });
    handled();
    rt::Value dlg = member(rep, "Dlg");
    EXPECT_TRUE(main.titles().empty());  // a task window is not listed
    EXPECT_TRUE(rt::ui::appWindow().sameIdentity(dlg));
    // Record 2 shows that the Down posted before activation reached the browse and was not thrown
    // away.
    EXPECT_EQ(rt::areaByAlias("REP1")->recNo(), 2u);
    send(rep, "close");
    handled();
    // Closing the task window gives the app window back to the main window.
    EXPECT_TRUE(rt::ui::appWindow().sameIdentity(main.main));
    rt::ui::setAppWindow(app);
}

}  // namespace
