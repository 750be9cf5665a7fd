// The print job on a recording printer with a stub metric: geometry, fonts,
// the page loop, page lists, page breaks, failures, and the print monitor.
#include <QTimer>
#include <functional>
#include <memory>

#include "library/base/rwini.h"
#include "library/print/printmsg.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/font.h"
#include "tests/library/print/print_testutil.h"

using namespace printtest;
namespace ui = rt::ui::testing;

namespace {

// y of the drawn text, -1 when it was not drawn.
double yOf(const StubMetric& rec, const std::string& text) {
    for (auto& l : rec.log) {
        auto q = l.find(" \"" + text + "\"");
        if (l.rfind("string ", 0) == 0 && q != std::string::npos) {
            double x, y;
            std::sscanf(l.c_str(), "string %lf %lf", &x, &y);
            return y;
        }
    }
    return -1;
}

std::string compound(const rt::Value& font) { return rt::ui::fontOf(font)->spec.compoundName(); }
std::string canonical(const char* name) { return rt::ui::FontSpec::parse(name).compoundName(); }

}  // namespace

TEST_F(PrintTest, GeometryAndFontsOfAJob) {
    rt::Value j = grid(10);
    SysPrint* sp = job(j);
    ASSERT_TRUE(sp->flag(M::lExecute));
    EXPECT_EQ(sp->at(M::PrinterName).str(), "Office");
    // Not a table browse: 20 mm from the top, 15 from the bottom.
    EXPECT_EQ(sp->num(M::TopOffset), 20);
    EXPECT_EQ(sp->num(M::BottomOffset), 15);
    EXPECT_EQ(sp->num(M::LeftOffset), 10);
    EXPECT_EQ(sp->num(M::RightOffset), 12);
    EXPECT_EQ(sp->at(M::FontSize).str(), "8");
    j.obj()->send("create");
    EXPECT_EQ(sp->num(M::PageWidth), 2100);
    EXPECT_EQ(sp->num(M::PageHeight), 2970);
    EXPECT_EQ(sp->num(M::StartX), 100);
    EXPECT_EQ(sp->num(M::EndX), 1980);
    EXPECT_EQ(sp->num(M::StartY), 2770);
    EXPECT_EQ(sp->num(M::EndY), 150);
    EXPECT_EQ(sp->num(M::PrintWidth), 1880);
    EXPECT_DOUBLE_EQ(sp->num(M::vStep), 38 * 1.1);
    EXPECT_EQ(sp->integer(M::RowCount), 61);  // INT(2620 / 41.8) - 1
    EXPECT_EQ(sp->integer(M::DataRowNum), 61);
    EXPECT_EQ(sp->integer(M::PageNum), 1);
    EXPECT_EQ(compound(sp->at(M::oFont)), canonical("8.Arial"));
    EXPECT_EQ(compound(sp->at(M::oHdrFont)), canonical("8.Arial Bold"));
    EXPECT_EQ(compound(sp->at(M::oHdr2Font)), canonical("8.Arial"));
    EXPECT_EQ(compound(sp->at(M::oTitlFont)), canonical("10.Arial Bold"));
    auto* mon = dynamic_cast<voska::PrintMessage*>(sp->at(M::msg).obj());
    ASSERT_NE(mon, nullptr);
    EXPECT_EQ(mon->title(), "Office");
    EXPECT_EQ(mon->modalState(), rt::ui::kAppModal);
    j.obj()->send("destroy");
    EXPECT_TRUE(sp->at(M::oPS).isNil());

    // The font argument and a running report form's font.
    struct Case {
        const char* font;
        const char* form;
        const char* size;
        const char* data;
        const char* title;
    } cases[] = {{"9.Courier New", nullptr, "9", "9.Courier New", "11.Arial Bold"},
                 {"7.Arial", "10.Times New Roman", "10", "10.Times New Roman", "13.Times New Roman Bold"}};
    for (auto& c : cases) {
        rt::PrivateFrame frame;
        if (c.form) rt::privateCreate("__VoskFont", rt::Value(c.form));
        rt::Value k = grid(1);
        k.obj()->send("create", {rt::Value(c.font)});
        EXPECT_EQ(job(k)->at(M::FontSize).str(), c.size) << c.font;
        EXPECT_EQ(compound(job(k)->at(M::oFont)), canonical(c.data)) << c.font;
        EXPECT_EQ(compound(job(k)->at(M::oTitlFont)), canonical(c.title)) << c.font;
        k.obj()->send("destroy");
    }
}

TEST_F(PrintTest, ATableBrowseGetsItsOwnMargins) {
    rt::ClassDesc* base = rt::findClass("WBrowse") ? rt::findClass("WBrowse") : rt::defineClass("WBrowse");
    rt::ClassDesc* browse = rt::defineClass("TestBrowseSource", {base});
    rt::Value src = rt::newObject(browse);
    rt::Value j = rt::newObject(gridClass(), {rt::Value(1), src});
    EXPECT_EQ(job(j)->num(M::TopOffset), 25);
    EXPECT_EQ(job(j)->num(M::BottomOffset), 10);
    j.obj()->send("destroy");
}

TEST_F(PrintTest, PagesBreakAfterTheRowsThatFit) {
    rt::Value j = grid(150);
    j.obj()->send("execute");
    SysPrint* sp = job(j);
    EXPECT_TRUE(sp->flag(M::lPrinted));
    EXPECT_TRUE(sp->at(M::oPS).isNil());  // destroyed
    EXPECT_EQ(rec->lines("startDoc").front(), "startDoc QRFView");
    EXPECT_EQ(rec->log.back(), "endDoc");
    EXPECT_EQ(rec->count("newPage"), 2);
    // Title one row down, the first row 4/3 of a row further, one row each.
    EXPECT_EQ(yOf(*rec, "Title"), 2770 - 41 + 10);
    EXPECT_EQ(yOf(*rec, "Row 1"), 2770 - 41 - 55 - 41 + 10);
    EXPECT_EQ(yOf(*rec, "Row 2"), 2770 - 41 - 55 - 82 + 10);
    // 61 rows a page: row 62 starts page 2 under its header.
    EXPECT_EQ(yOf(*rec, "Page 2"), 2770 + 10);
    EXPECT_EQ(yOf(*rec, "Row 62"), 2770 - 41 + 10);
    EXPECT_GT(yOf(*rec, "Row 122"), 150);
    EXPECT_EQ(yOf(*rec, "Row 123"), 2770 - 41 + 10);
    EXPECT_EQ(yOf(*rec, "Row 150"), 2770 - 41 * 28 + 10);
    // Each page is ejected after its frame, the first sheet needs none.
    std::vector<std::string> order;
    for (auto& l : rec->log)
        if (l.rfind("box", 0) == 0 || l == "newPage") order.push_back(l.substr(0, 3));
    EXPECT_EQ(order, (std::vector<std::string>{"box", "new", "box", "new", "box"}));
}

TEST_F(PrintTest, PageListsDrawOnlyTheirPagesAndStopAfterTheHighest) {
    // Pages of 61 rows: page n holds rows 61 * (n - 1) + 1 to 61 * n.
    struct Case {
        const char* list;
        int rows;
        std::vector<int> drawn;  // pages whose first row is drawn
        int lastLaidOut;         // the page the job stopped on
    } cases[] = {
        {"2", 150, {2}, 2},
        {"5-7;1", 8 * 61, {1, 5, 6, 7}, 7},
        {"1,5-7", 8 * 61, {1, 5, 6, 7}, 7},
        {"3;", 5 * 61, {3}, 3},
        {"2;2", 5 * 61, {2}, 2},
    };
    for (auto& c : cases) {
        rec->log.clear();
        rt::Value j = grid(c.rows);
        j.obj()->send("CreatePageList", {rt::Value(c.list)});
        j.obj()->send("execute");
        EXPECT_TRUE(job(j)->flag(M::lPrinted)) << c.list;
        int pages = (c.rows + 60) / 61;
        for (int p = 1; p <= pages; ++p) {
            bool want = std::find(c.drawn.begin(), c.drawn.end(), p) != c.drawn.end();
            EXPECT_EQ(yOf(*rec, "Row " + std::to_string(61 * (p - 1) + 1)) >= 0, want) << c.list << " page " << p;
        }
        // No blank sheets, and each drawn page on a sheet of its own.
        EXPECT_EQ(rec->count("newPage"), int(c.drawn.size()) - 1) << c.list;
        EXPECT_EQ(yOf(*rec, "Title") >= 0, c.drawn.front() == 1) << c.list;
        EXPECT_EQ(job(j)->integer(M::PageNum), 0);  // cleared by destroy
        EXPECT_LT(yOf(*rec, "Row " + std::to_string(61 * c.lastLaidOut + 1)), 0) << c.list;
    }
}

TEST_F(PrintTest, AJobThatDrawsNoPageSaysSoAndPrintsNothing) {
    // A range the job cannot read ("27-", "7-5") names no page either: it
    // prints nothing, not every page.
    for (const char* list : {"9", "abc", "2-", "7-5", "1-2-3"}) {
        rec->log.clear();
        boxTexts.clear();
        rt::Value j = grid(150);
        j.obj()->send("CreatePageList", {rt::Value(list)});
        j.obj()->send("execute");
        EXPECT_FALSE(job(j)->flag(M::lPrinted)) << list;
        EXPECT_EQ(boxTexts, (std::vector<std::string>{msg("MSG_PRN_NOTHING")})) << list;
        EXPECT_EQ(rec->count("endDoc"), 0);
        EXPECT_EQ(rec->count("abort"), 1);
        EXPECT_EQ(rec->count("string"), 0);
    }
}

TEST_F(PrintTest, ForcedPageBreaksFollowThePageList) {
    rt::Value j = grid(10);
    SysPrint* sp = job(j);
    j.obj()->send("CreatePageList", {rt::Value("1,3")});
    j.obj()->send("create");
    ASSERT_TRUE(sp->printer()->startDoc("forced"));
    sp->setFlag(M::PrintPermission, true);
    sp->setNum(M::FrameTop, 2000);
    sp->setNum(M::FrameBottom, 1000);
    rec->log.clear();
    // From drawn page 1 to page 2, which the list leaves out: the frame is
    // drawn, nothing else, no header.
    int row = 5;
    EXPECT_TRUE(sp->checkNextPage(row, 61, true, true));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(sp->integer(M::PageNum), 2);
    EXPECT_FALSE(sp->flag(M::PrintPermission));
    EXPECT_EQ(sp->num(M::currentRow), 2770);
    EXPECT_EQ(rec->count("box"), 1);
    EXPECT_EQ(yOf(*rec, "Header"), -1);
    // On to page 3, listed: drawn on a new sheet under its header.
    row = 2;
    EXPECT_TRUE(j.obj()->send("CheckNextPage", {rt::Value(row), rt::Value(61), rt::Value(true), rt::Value(true)}).b());
    EXPECT_EQ(sp->integer(M::PageNum), 3);
    EXPECT_TRUE(sp->flag(M::PrintPermission));
    EXPECT_EQ(rec->count("newPage"), 1);
    EXPECT_EQ(yOf(*rec, "Header"), 2780);
    // A counter of DataRowNum keeps the page; the last listed page stops the job.
    row = 61;
    EXPECT_TRUE(sp->checkNextPage(row, 61));
    EXPECT_EQ(row, 61);
    row = 62;
    EXPECT_FALSE(sp->checkNextPage(row, 61));
    EXPECT_EQ(sp->integer(M::PageNum), 3);
    sp->printer()->abort();
    j.obj()->send("destroy");
}

TEST_F(PrintTest, FailuresEndTheJobAndGiveTheErrorBlockBack) {
    // A run-time error in the job: the warning, the document is abandoned.
    {
        rt::Value j = grid(100);
        SysPrint* sp = job(j);
        rt::Value skip = sp->at(M::skipBlock);
        sp->at(M::skipBlock) = rt::makeBlock([skip, sp](rt::Args&) {
            rt::evalBlock(skip);
            if (sp->integer(M::currentPageRow) == 5) rt::argError("boom");
            return rt::Value();
        });
        j.obj()->send("execute");
        EXPECT_TRUE(job(j)->flag(M::lError));
        EXPECT_FALSE(job(j)->flag(M::lPrinted));
        EXPECT_EQ(boxTexts, (std::vector<std::string>{msg("MSG_PRINT_ERR")}));
        EXPECT_EQ(rec->count("abort"), 1);
        EXPECT_EQ(rec->count("endDoc"), 0);
        EXPECT_TRUE(rt::errorBlock().sameIdentity(eh));
    }
    // A font size of 0 is refused before anything is drawn.
    for (const char* size : {"0", "-2"}) {
        boxTexts.clear();
        rec->log.clear();
        rt::Value j = grid(10);
        j.obj()->send("execute", {rt::Value(std::string(size) + ".Arial")});
        EXPECT_FALSE(job(j)->flag(M::lPrinted));
        EXPECT_EQ(boxTexts, (std::vector<std::string>{msg("MSG_PRN_FONTSIZE")}));
        EXPECT_EQ(rec->count("startDoc"), 0);
        EXPECT_TRUE(rt::errorBlock().sameIdentity(eh));
    }
    // No copies: a setup step that hands over 0 copies is refused.
    {
        boxTexts.clear();
        rt::ClassDesc* c = rt::defineClass("TestCopiesPrint", {gridClass()});
        rt::setNativeFactory<SysPrint>(c);
        c->addMethod("SetupDialog", [](rt::Object& o, rt::Args&) {
            auto prn = rt::ui::Printer::make();
            prn->create();
            o.set("oPrn", rt::Value(rt::Ref<rt::Object>(prn.get())));
            o.set("NCopys", rt::Value(0));
            o.set("lExecute", rt::Value(true));
            return rt::Value(true);
        });
        rt::Value j = rt::newObject(c, {rt::Value(10), rt::Value(), rt::Value(true)});
        EXPECT_FALSE(job(j)->flag(M::lExecute));
        EXPECT_EQ(boxTexts, (std::vector<std::string>{msg("MSG_PRN_COPIES")}));
    }
    // No printer at all.
    {
        boxTexts.clear();
        usePrinters({});
        rt::Value j = grid(10);
        EXPECT_FALSE(job(j)->flag(M::lExecute));
        EXPECT_EQ(boxTexts, (std::vector<std::string>{msg("MSG_PRN_NEXST")}));
        j.obj()->send("execute");  // does nothing
        EXPECT_FALSE(job(j)->flag(M::lPrinted));
    }
}

TEST_F(PrintTest, AJobAskedForTheDialogUsesTheRememberedChoice) {
    usePrinters({"Office", "Hall"});
    voska::WRITEINIENTRY(rt::Value("Printer"), rt::Value("Hall"), rt::Value("Print settings"), rt::Value(ini));
    voska::WRITEINIENTRY(rt::Value("PrintDate"), rt::Value("Yes"), rt::Value("Print settings"), rt::Value(ini));
    voska::iniCacheClear();
    // The dialog reads the choice for a source with a print context; Enter is OK.
    rt::ClassDesc* cls = rt::defineClass("TestIniSource");
    cls->addMember("iniEntry");
    rt::Value src = rt::newObject(cls);
    src.obj()->set("iniEntry", rt::Value("GRID"));
    // Enter once the dialog's read has put the focus on OK.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [w = std::weak_ptr<std::function<void()>>(poll), tries = 0]() mutable {
        auto self = w.lock();
        if (!self) return;
        rt::Value d = rt::ui::appWindow();
        auto* ok = d.isObject() && d.obj()->className() == "PrinterDialog" ? rt::ui::partOf(d.obj()->get("OkBtn")) : nullptr;
        if (ok && (ok->hasInputFocus() || tries > 500)) return ui::typeKey(ok, rt::ui::key::Enter);
        ++tries;
        QTimer::singleShot(20, [self] { (*self)(); });
    };
    QTimer::singleShot(20, [poll] { (*poll)(); });
    rt::Value j = rt::newObject(gridClass(), {rt::Value(3), src, rt::Value(true)});
    SysPrint* sp = job(j);
    ASSERT_TRUE(sp->flag(M::lExecute));
    EXPECT_EQ(sp->at(M::PrinterName).str(), "Hall");
    EXPECT_TRUE(sp->flag(M::lPrintDate));
    j.obj()->send("execute");
    EXPECT_TRUE(sp->flag(M::lPrinted));
    // The date line: 6-point Arial, ending at the right of the print width
    // (not offset by StartX), half way down the bottom margin.
    std::string line;
    for (auto& l : rec->lines("string"))
        if (l.find("\"Date: ") != std::string::npos) line = l;
    ASSERT_FALSE(line.empty());
    auto q = line.find('"');
    std::string text = line.substr(q + 1, line.rfind('"') - q - 1);
    EXPECT_NE(text.find(", Time: "), std::string::npos);
    double x, y;
    std::sscanf(line.c_str(), "string %lf %lf", &x, &y);
    EXPECT_EQ(x, 1880 - 20.0 * double(text.size()) + 6);
    EXPECT_EQ(y, 75 + 10);
    EXPECT_EQ(rec->lines("font").back(), "font " + canonical("6.Arial"));
}

TEST_F(PrintTest, MonitorShowsThePrinterAndItsCancelBreaks) {
    rt::Value owner = mainWindow({100, 100}, {400, 300});
    rt::ui::setAppFocus(owner);
    // Russian texts in a Cyrillic dialog font.
    rt::memvarSet("StdDlgFntName", rt::Value("Arial Cyr"));
    rt::Value m = voska::PRINTMSG(rt::Value("Office"));
    auto* mon = dynamic_cast<voska::PrintMessage*>(m.obj());
    ASSERT_NE(mon, nullptr);
    rt::Value texts = voska::RSC(rt::Value("PRINTER_DIALOG"));
    EXPECT_EQ(mon->title(), "Office");
    EXPECT_EQ(m.obj()->get("MsgText").obj()->get("caption").str(), texts.arr()->items[12].str());
    EXPECT_EQ(m.obj()->get("CancelButton").obj()->get("caption").str(), texts.arr()->items[13].str());
    EXPECT_EQ(mon->currentSize(), (rt::ui::Size{371, 169}));
    EXPECT_TRUE(mon->isVisible());
    EXPECT_EQ(mon->modalState(), rt::ui::kAppModal);
    auto* cancel = rt::ui::partOf(m.obj()->get("CancelButton"));
    uitest::waitFor([&] { return cancel->hasInputFocus(); });
    EXPECT_TRUE(cancel->hasInputFocus());
    ui::screenshot(mon, wintest::outDir() + "/print_monitor.png");
    // Enter on the focused Cancel button acts as a click: the window goes,
    // the break reaches the caller's sequence, focus goes back.
    ui::typeKey(cancel, rt::ui::key::Enter);
    bool broke = false;
    try {
        rt::ui::processEvents(50);
    } catch (const rt::BreakException&) {
        broke = true;
    }
    EXPECT_TRUE(broke);
    EXPECT_TRUE(mon->isDestroyed());
    EXPECT_FALSE(mon->isCreated());
    wintest::handled();

    // destroy() without a break; a NIL title is "Print".
    rt::Value m2 = rt::newObject(voska::PrintMessage::classDesc(), {rt::Value(), rt::Value("x"), rt::Value("y")});
    m2.obj()->send("create");
    EXPECT_EQ(dynamic_cast<voska::PrintMessage*>(m2.obj())->title(), "Print");
    m2.obj()->send("destroy");
    EXPECT_FALSE(rt::ui::partOf(m2)->isCreated());
}

TEST_F(PrintTest, MonitorWithoutFocusOrMessageEntryStillWorks) {
    // No part has the focus, and the message table lacks the entry.
    wintest::openMessages(dir);
    boxTexts.clear();
    rt::Value m = voska::PRINTMSG(rt::Value("Office"));
    ASSERT_TRUE(m.isObject());
    EXPECT_EQ(boxTexts, (std::vector<std::string>{"Unable to locate: PRINTER_DIALOG"}));
    EXPECT_EQ(m.obj()->get("CancelButton").obj()->get("caption").str(), "Cancel");
    EXPECT_TRUE(m.obj()->get("oXbp").isNil());
    m.obj()->send("destroy");
    EXPECT_FALSE(rt::ui::partOf(m)->isCreated());
}

TEST_F(PrintTest, CancelInTheMonitorStopsARunningJob) {
    const int rows = 5000000;
    rt::Value j = grid(rows);
    SysPrint* sp = job(j);
    rt::Value mon;
    int rowAtClick = 0;
    // The user clicks Cancel while the job runs: once the monitor is up and
    // a row has printed.
    auto running = [&] {
        rt::Value m = sp->at(M::msg);
        return m.isObject() && rt::ui::partOf(m.obj()->get("CancelButton")) && j.obj()->get("nRec").asInt() > 1;
    };
    auto user = uitest::driveModal(running, {[&] {
        mon = sp->at(M::msg);
        rowAtClick = int(j.obj()->get("nRec").asInt());
        ui::click(rt::ui::partOf(mon.obj()->get("CancelButton")), {60, 12});
    }}, {});
    j.obj()->send("execute");
    user->over = true;
    ASSERT_TRUE(mon.isObject());
    EXPECT_GT(rowAtClick, 1);
    EXPECT_FALSE(sp->flag(M::lPrinted));
    EXPECT_FALSE(sp->flag(M::lError));
    EXPECT_TRUE(boxTexts.empty());
    EXPECT_EQ(rec->count("abort"), 1);
    EXPECT_EQ(rec->count("endDoc"), 0);
    EXPECT_TRUE(dynamic_cast<voska::PrintMessage*>(mon.obj())->isDestroyed());
    EXPECT_TRUE(rt::errorBlock().sameIdentity(eh));
}
