/*
 * Builds the fixture the search tests share: the tables are made afresh in one temporary
 * directory, the messages opened, and a window with the standard bar and a WBrowse of ITEMS is
 * shown before each test. SetUp must open the messages before making the tables, because
 * openMessages closes every open area first. A test drives a search through run, which turns the
 * typed values into modes with MAKECHMODE and hands them to MAKECHOICE. On success, run points the
 * browse at the area MAKECHOICE left current and reads the listed codes back through listed.
 * TearDown destroys the window, closes every area and removes the data directory.
 */
#pragma once
// The search tests' tables and browse: ITEMS (browsed, orders CODE and
// DATE), CLIENTS related to it, PAYS and NOTES naming items by code, a
// message table with the search's texts, and a window with the standard
// buttons over a WBrowse of ITEMS.
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <filesystem>
#include <thread>

#include "library/base/dbopen.h"
#include "library/base/rsc.h"
#include "library/base/rwini.h"
#include "library/browse/search.h"
#include "library/browse/wbrowse.h"
#include "library/windows/msgdialog.h"
#include "library/windows/stdbutton.h"
#include "library/windows/wbdialog.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/date.h"
#include "runtime/core/files.h"
#include "runtime/core/text.h"
#include "runtime/core/memvar.h"
#include "runtime/core/object.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/printer.h"
#include "runtime/ui/ps.h"
#include "runtime/ui/testing.h"
#include "tests/support/library_tables.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_testutil.h"


namespace searchtest {

namespace fs = std::filesystem;
using voska::WBrowse;

// The arguments go as a pointer and a count; with none, the count is zero.
inline rt::Value sendTo(const rt::Value& o, const char* msg, std::vector<rt::Value> args = {}) {
    return rt::sendMessage(o, msg, args.data(), nullptr, nullptr, int(args.size()));
}
using uitest::handled;

inline fs::path searchDir() {
    // The directory is made on the first call only, so every test in the process uses the same one
    // and its tables are re-created over the last test's files.
    static fs::path d = [] {
        return testsupport::makeTempDir("qrfsearch_");
    }();
    return d;
}

inline rt::Value arr(std::vector<rt::Value> v) { return rt::makeArray(std::move(v)); }
inline rt::Value field(const char* name, const char* type, int len, int dec = 0) { return arr({name, type, len, dec}); }

inline void create(const std::string& alias, rt::Value structure, rt::Value index) {
    // Each table is opened new and not shared. A failed ASSERT here returns only from this helper,
    // and the calling test goes on.
    voska::DbOpenArgs a;
    a.file = rt::Value((searchDir() / alias).string());
    a.alias = rt::Value(alias);
    a.structure = structure;
    a.isNew = rt::Value(true);
    a.shared = rt::Value(false);
    a.index = index;
    ASSERT_TRUE(voska::DBOPEN(a));
}

inline void put(const std::vector<rt::Value>& values) {
    // Appends to whichever area is current, so put must follow the create of its table; values
    // fill the fields by position, from the first.
    rt::WorkArea* w = rt::currentArea();
    ASSERT_TRUE(w->append(false));
    for (std::size_t i = 0; i < values.size(); ++i) w->putField(int(i), values[i]);
}

inline rt::Value day(int y, int m, int d) { return rt::Value::date(rt::julianDay(y, m, d)); }

// ITEMS: the browsed table (orders CODE, DATE); CLIENTS: related to it by
// CLIENT; PAYS and NOTES: other tables that name an item by its CODE.
inline void makeTables() {
    // CLIENTS gets one order on CLIENT, which the relation from ITEMS seeks in.
    create("CLIENTS", arr({field("CLIENT", "C", 4), field("CNAME", "C", 20)}), rt::Value("CLIENT"));
    put({"C1", "Acme Corp"});
    put({"C2", "Bolt & Nut"});
    put({"C3", "Corporate 'Q'"});
    rt::currentArea()->commit();

    create("PAYS", arr({field("CODE", "C", 10), field("PAYER", "C", 10)}), rt::Value("CODE"));
    put({"A001", "BANK"});
    put({"B001", "CASH"});
    put({"B002", "BANK"});
    put({"C001", "BANK"});
    rt::currentArea()->commit();

    create("NOTES", arr({field("CODE", "C", 10), field("NOTE", "C", 20)}), rt::Value("CODE"));
    put({"B002", "urgent"});
    put({"A001", "urgent"});
    put({"A002", "later"});
    rt::currentArea()->commit();

    // Two orders, CODE then DATE, so setOrder(1) below is CODE order. Record numbers follow the
    // appends: A001 is 1, A002 2, B001 3, B002 4, C001 5, AB01 6, D003 7. In CODE order B001 comes
    // fourth, after AB01, at record 3.
    create("ITEMS",
           arr({field("CODE", "C", 10), field("NAME", "C", 40), field("DATE", "D", 8), field("AMOUNT", "N", 10, 2),
                field("CLIENT", "C", 4)}),
           arr({"CODE", "DATE"}));
    put({"A001", "O'Brien ltd", day(2024, 1, 5), rt::Value::num(10, 2), "C1"});
    put({"A002", "Smith {x} \"q\" || 1", day(2024, 1, 5), rt::Value::num(20.5, 2), "C2"});
    put({"B001", "Brown", day(2024, 2, 10), rt::Value::num(10, 2), "C1"});
    put({"B002", "o'brien", day(2024, 3, 1), rt::Value::num(30, 2), "C3"});
    put({"C001", "Alpha Beta", day(2024, 2, 10), rt::Value::num(0, 2), "C2"});
    // AB01 has the only empty date, an edge for searches on DATE.
    put({"AB01", "Beta Alpha", rt::Value::emptyDate(), rt::Value::num(5.25, 2), "C1"});
    put({"D003", "alpha", day(2023, 12, 31), rt::Value::num(1000, 2), "C3"});
    rt::WorkArea* items = rt::currentArea();
    items->commit();
    // CLIENTS is moved to the item's client whenever ITEMS moves.
    items->addRelation(rt::areaByAlias("CLIENTS"), rt::compile("CLIENT"), "CLIENT");
    items->setOrder(1);
    items->goTop();
}

// The message table with the texts the search shows, opened under "Rsrc".
inline void openMessages() {
    const char* rows[][2] = {
        {"TITLE_FILTER", "\" [filter]\""},   {"TITLE_FIND", "\" [found]\""},
        {"MSG_GETSEARCH", "\"Search\""},      {"MSG_GETSEARCHAPP", "\"Search and add\""},
        {"MSG_SEARCHWAIT", "\"Searching...\""}, {"MSG_NOTFOUND", "\"Nothing found\""},
        {"SEARCH_BTN", "{\"Find\", \"Cancel\"}"}, {"MSG_CANCEL", "\"Cancel\""},
        {"BROWSE_MENU", "{\"New\", \"Delete\"}"}, {"HLP_MENU", "\"Menu\""},
        {"HLP_FIND", "\"Find\""},              {"HLP_BKFIND", "\"Back\""},
        {"HLP_NEW", "\"New\""},                {"HLP_DEL", "\"Delete\""},
        {"HLP_PRINT", "\"Print\""},
        {"WGETSTD_BTN", "{\"Ok\", \"Cancel\"}"},
        {"PRINTER_DIALOG", "{'','','','','','','','','','','','','Printing...','Cancel'}"},
    };
    std::vector<std::vector<rt::Value>> messages;
    for (auto& r : rows) messages.push_back(testsupport::message(r[0], r[1]));
    // Everything open is closed here, which is why SetUp calls this before makeTables.
    rt::closeAll();
    ASSERT_TRUE(testsupport::openMessageTable(searchDir().string(), messages));
}

// Locates the item of the current PAYS or NOTES record by its code.
inline rt::Value locateByCode() {
    // The key is the first field of the current area, the CODE of PAYS or NOTES alike.
    rt::Value key = rt::makeBlock([](rt::Args&) { return rt::currentArea()->getField(0); });
    rt::Value locate = rt::makeBlock([](rt::Args& a) {
        rt::WorkArea* items = rt::areaByAlias("ITEMS");
        // The seek runs in CODE order whatever order ITEMS was left in.
        items->setOrder(1);
        // A code with no item, such as C001 absent from NOTES, leaves ITEMS on its phantom record.
        if (!items->seek(a[0], false)) items->goPhantom();
        return rt::Value();
    });
    // The pair handed back is the key block and then the locate block.
    return arr({key, locate});
}

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::closeAll();
        voska::USERSINI(rt::Value((searchDir() / "USERS.INI").string()));
        rt::publicCreate("StdLang", rt::Value(1));
        rt::publicCreate("PrnLang", rt::Value(2));
        rt::publicCreate("StdBrwsFntSize", rt::Value(9));
        rt::publicCreate("StdDlgFntName", rt::Value("Arial"));
        rt::publicCreate("StdBrwsFntName", rt::Value("Arial"));
        data = searchDir() / "data";
        fs::create_directories(data);
        rt::publicCreate("DataPath", rt::Value(data.string() + "/"));
        openMessages();
        makeTables();
        dlg = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("Items"), rt::Value("SrchTest")});
        rt::ui::partOf(dlg)->setSize({560, 360});
        bar = rt::newObject("ButtonBar", {dlg, voska::STDBUTTON(rt::Value(false))});
        browseV = rt::newObject(WBrowse::classDesc(), {dlg, arr({"CODE", "NAME", "DATE", "AMOUNT"}),
                                                      arr({"Code", "Name", "Date", "Amount"})});
        b = dynamic_cast<WBrowse*>(browseV.obj());
        sendTo(browseV, "create");
        sendTo(dlg, "show");
        handled();
    }
    void TearDown() override {
        // SetUp may have failed before the window was made.
        if (dlg.isObject()) sendTo(dlg, "destroy");
        handled();
        rt::closeAll();
        // Only the data directory goes; searchDir itself stays for the next test.
        fs::remove_all(data);
    }

    struct Outcome {
        int n;
        std::vector<std::string> codes;  // the items listed, in the result's order
        rt::Value values, modes;
    };
    // Runs a search as SEARCH hands it to MAKECHOICE: typed values through
    // MAKECHMODE, the criterion tables upper-cased.
    Outcome run(std::vector<rt::Value> sources, std::vector<rt::Value> typed, bool fresh = true,
                std::vector<rt::Value> tables = {}, rt::Value wait = {}) {
        // Without tables given, each source is looked for in ITEMS.
        if (tables.empty()) tables.assign(sources.size(), rt::Value("ITEMS"));
        Outcome o;
        o.values = arr(typed);
        o.modes = arr({});
        // MAKECHMODE fills o.modes from the typed values, and both go on to MAKECHOICE.
        voska::MAKECHMODE(o.values, o.modes);
        // ITEMS is made current for a new search. While the browse already shows a result, the
        // current area is left alone so that the search works on that result.
        if (rt::currentAlias() != "ITEMS" && !b->inSearch()) rt::selectAreaNo(rt::areaNoOfAlias("ITEMS"));
        o.n = voska::MAKECHOICE(browseV, arr(sources), arr(tables), o.values, rt::Value("ITEMS"), fresh, o.modes, wait);
        // A negative count leaves the browse as it was. Otherwise the browse is pointed at the
        // area MAKECHOICE left current, the result table, with no index.
        if (o.n >= 0) {
            b->set("CurAlias", rt::Value(rt::currentAlias()));
            b->set("CurInd", rt::Value(0));
        }
        // Codes are read only while the browse shows a result; otherwise o.codes stays empty.
        if (b->inSearch()) o.codes = listed();
        return o;
    }
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        // r is the result table; its first field holds an ITEMS record number, and the relation
        // moves ITEMS onto it.
        rt::WorkArea* r = b->curArea();
        rt::WorkArea* items = rt::areaByAlias("ITEMS");
        // The result's position is put back on return, so listing does not move the browse.
        rt::PositionKeeper keep(r);
        for (r->goTop(); !r->eof(); r->skip(1)) {
            // Checks for each row that the relation really put ITEMS on the record the row points
            // at.
            EXPECT_EQ(items->recNo(), std::uint32_t(r->getField(0).n()));  // through the relation
            out.push_back(std::string(rt::trimRight(items->getField(0).sv())));
        }
        return out;
    }
    std::vector<std::string> files() {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(data)) out.push_back(e.path().filename().string());
        // Sorted, so a test can compare the names regardless of the order the directory lists them
        // in.
        std::sort(out.begin(), out.end());
        return out;
    }

    // A real click on button n (from 1) of the standard bar.
    void clickButton(int n) {
        // The bar's Button array is counted from 1 here, hence n - 1.
        rt::Value btn = rt::Value(bar.obj()->get("Button")).arr()->items.at(std::size_t(n - 1));
        auto* p = rt::ui::partOf(btn);
        auto sz = p->currentSize();
        // The pointer is moved onto the button before the click, as a real user's would be, both
        // at its centre.
        rt::ui::testing::moveMouse(p, {sz.w / 2, sz.h / 2});
        handled();
        rt::ui::testing::click(p, {sz.w / 2, sz.h / 2});
        handled();
    }
    std::string title() { return rt::Value(dlg.obj()->get("title")).str(); }

    fs::path data;
    rt::Value dlg, browseV, bar;
    WBrowse* b = nullptr;
};

using Codes = std::vector<std::string>;

}  // namespace searchtest
