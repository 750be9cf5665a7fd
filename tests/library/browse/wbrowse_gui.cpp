// The table browse over real tables, offscreen, with real keys, wheel and
// mouse: navigation in every order and in key ranges, sorting by a heading
// double click, frozen and hidden columns, the layout kept in the users'
// settings file, column definitions from a settings section, print shares.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <Qt>

#include "library/base/collation_lv.h"
#include "library/base/dbopen.h"
#include "library/base/rwini.h"
#include "library/base/sysvar.h"
#include "library/base/tokens.h"
#include "library/browse/wbrowse.h"
#include "library/windows/stdbutton.h"
#include "library/windows/wbdialog.h"
#include "runtime/core/block.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/testing.h"
#include "tests/library/windows/windows_testutil.h"
#include "tests/support/library_tables.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_testutil.h"

namespace ui = rt::ui::testing;
using rt::ui::Point;
using uitest::outDir;
using uitest::send;
using voska::WBrowse;
using wintest::handled;
using wintest::settle;

namespace {

std::filesystem::path scratchDir() {
    static std::filesystem::path d = [] {
        return testsupport::makeTempDir("qrfbrowse");
    }();
    return d;
}

const char* kBaltic[] = {"\xC2\xE0\xF0\xE8\xE6\xE9 \xD0\xFB\xEE\xE1\xFE", "R\xE0\xFEo \xC5\xE7\xE8\xF2\xE0", "K\xE0\xF0\xEB\xE8s"};
const char* kCyr[] = {"\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0", "\xC6\xF3\xF0\xED\xE0\xEB", "\xD1\xF7\xB8\xF2"};

// A table of n records: CODE = letter (A..E by record number) and five
// digits, NAME Baltic, RUS Cyrillic, AMOUNT; orders on CODE, NAME+CODE and AMOUNT.
void makeTable(const std::string& alias, int n) {
    std::vector<std::vector<rt::Value>> rows;
    for (int i = 1; i <= n; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "%c%05d", 'A' + (i % 5), i);
        rows.push_back({rt::Value(code), rt::Value(kBaltic[i % 3]), rt::Value(kCyr[i % 3]), rt::Value(i * 1.25)});
    }
    rt::WorkArea* w = testsupport::makeTable(
        (scratchDir() / alias).string(), alias,
        rt::makeArray({rt::makeArray({"CODE", "C", 6, 0}), rt::makeArray({"NAME", "C", 20, 0}),
                       rt::makeArray({"RUS", "C", 16, 0}), rt::makeArray({"AMOUNT", "N", 10, 2})}),
        rows, rt::makeArray({"CODE", "NAME+CODE", "AMOUNT"}), false);
    ASSERT_NE(w, nullptr);
    w->setOrder(1);
    w->goTop();
}

// Record numbers of the area in its order from the top, a few.
std::vector<std::uint32_t> walk(rt::WorkArea* w, int k, bool fromBottom = false) {
    rt::PositionKeeper keep(w);
    std::vector<std::uint32_t> out;
    if (fromBottom) w->goBottom();
    else w->goTop();
    for (int i = 0; i < k && !w->eof() && !w->bof(); ++i) {
        out.push_back(w->recNo());
        w->skip(fromBottom ? -1 : 1);
    }
    return out;
}

class BrowseTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::closeAll();
        ini = (scratchDir() / "USERS.INI").string();
        voska::USERSINI(rt::Value(ini));
        rt::publicCreate("StdLang", rt::Value(1));
        rt::publicCreate("PrnLang", rt::Value(2));
        rt::publicCreate("StdBrwsFntSize", rt::Value(9));
        rt::publicCreate("StdDlgFntName", rt::Value("Arial"));
        rt::publicCreate("StdBrwsFntName", rt::Value("Arial"));
    }
    void TearDown() override {
        close();
        rt::closeAll();
    }

    // A child window with a browse over the current area.
    void open(const rt::Value& fields, const rt::Value& header, std::function<void(const rt::Value&)> before = {},
              const rt::Value& section = {}) {
        dlg = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("Browse test"), rt::Value("BrwTest")});
        rt::ui::partOf(dlg)->setSize({520, 360});
        browseV = rt::newObject(WBrowse::classDesc(), {dlg, fields, header, rt::Value(), rt::Value(), rt::Value(), section});
        b = dynamic_cast<WBrowse*>(browseV.obj());
        if (before) before(browseV);
        send(browseV, "create");
        send(dlg, "show");
        b->setFontCompoundName("9.Arial Baltic");
        b->setInputFocus();
        handled();
    }
    void close() {
        if (dlg.isObject()) send(dlg, "destroy");
        dlg = rt::Value();
        browseV = rt::Value();
        b = nullptr;
        handled();
    }
    void key(int code) {
        ui::typeKey(b, code);
        handled();
    }
    rt::WorkArea* area() { return b->curArea(); }
    std::uint32_t rec() { return area()->recNo(); }
    Point headPoint(int col) {
        auto r = b->headingRect(col);
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    std::string iniValue(const std::string& key) {
        voska::iniCacheClear();
        rt::Value v = voska::READINIENTRY(rt::Value(key), rt::Value("Windows"), rt::Value(ini));
        return v.isStr() ? v.str() : std::string();
    }

    std::string ini;
    rt::Value dlg, browseV;
    WBrowse* b = nullptr;
};

rt::Value fieldList() { return rt::makeArray({"CODE", "NAME", "RUS", "AMOUNT"}); }
rt::Value headList() { return rt::makeArray({"Code", "Name", "\xC8\xEC\xFF", "Amount"}); }
rt::Value colIndex() { return rt::makeArray({rt::makeArray({1, 1}), rt::makeArray({2, 2})}); }

TEST_F(BrowseTest, KeysWheelAndThumbInEachOrder) {
    makeTable("NAV", 3000);
    for (int order : {1, 2}) {
        SCOPED_TRACE(order);
        rt::currentArea()->setOrder(order);
        rt::currentArea()->goTop();
        open(fieldList(), headList(), [&](const rt::Value& br) { br.obj()->set("ColIndex", colIndex()); });
        // The stored order (none) makes the first sortable column's order current.
        area()->setOrder(order);
        send(browseV, "goTop");
        handled();
        rt::WorkArea* w = area();
        auto top = walk(w, 40), bottom = walk(w, 40, true);
        int rows = b->rowCount();
        ASSERT_GT(rows, 5);
        EXPECT_EQ(rec(), top[0]);
        struct Step {
            int key;
            std::uint32_t rec;
            int rowPos;
        };
        const Step steps[] = {
            {rt::ui::key::Down, top[1], 2},
            {rt::ui::key::Up, top[0], 1},
            {rt::ui::key::PgDn, top[std::size_t(rows - 1)], rows},
            {rt::ui::key::PgDn, top[std::size_t(2 * rows - 1)], rows},
            {rt::ui::key::PgUp, top[std::size_t(rows)], 1},
            {rt::ui::key::Ctrl + rt::ui::key::End, bottom[0], rows},
            {rt::ui::key::Down, bottom[0], rows},
            {rt::ui::key::Up, bottom[1], rows - 1},
            {rt::ui::key::Ctrl + rt::ui::key::Home, top[0], 1},
        };
        for (const auto& s : steps) {
            key(s.key);
            EXPECT_EQ(rec(), s.rec) << s.key;
            EXPECT_EQ(b->rowPos(), s.rowPos) << s.key;
            EXPECT_EQ(long(b->get("nRec").asInt()), long(s.rec));
        }
        for (auto [k, col] : {std::pair{rt::ui::key::Right, 2}, {rt::ui::key::End, 4}, {rt::ui::key::Left, 3},
                              {rt::ui::key::Home, 1}}) {
            key(k);
            EXPECT_EQ(b->colPos(), col);
        }
        auto cell = b->cellRect(2, 1);
        ui::wheel(b, {cell.x + 5, cell.y + 5}, -1);
        handled();
        EXPECT_EQ(rec(), top[3]);
        ASSERT_TRUE(ui::dragScrollThumb(b, 1.0));
        handled();
        EXPECT_EQ(rec(), bottom[0]);
        ASSERT_TRUE(ui::dragScrollThumb(b, 0.0));
        handled();
        EXPECT_EQ(rec(), top[0]);
        close();
    }
}

TEST_F(BrowseTest, HeadingDoubleClickSortsAndKeepsTheRecord) {
    makeTable("SORT", 2000);
    open(fieldList(), headList(), [&](const rt::Value& br) { br.obj()->set("ColIndex", colIndex()); });
    EXPECT_EQ(b->get("CurInd").asInt(), 1);
    for (int i = 0; i < 7; ++i) key(rt::ui::key::Down);
    std::uint32_t r = rec();
    int row = b->rowPos();
    // Sortable headings carry the mark; the others do not.
    EXPECT_EQ(send(rt::ui::columnOf(b->getColumn(2))->heading(), "getCell", {1}).str(), "\x95 Name");
    EXPECT_EQ(send(rt::ui::columnOf(b->getColumn(3))->heading(), "getCell", {1}).str(), "\xC8\xEC\xFF");

    ui::doubleClick(b, headPoint(2));
    handled();
    EXPECT_EQ(b->get("CurInd").asInt(), 2);
    EXPECT_EQ(area()->orderNo(), 2);
    EXPECT_EQ(rec(), r);
    EXPECT_EQ(b->rowPos(), row);
    EXPECT_EQ(b->shownCell(row, 1), area()->getField(0).str());
    // Cyrillic data in a column whose font says so, Baltic in the others.
    b->column(3)->setPresParam(rt::makeArray({rt::makeArray({rt::ui::pp::DaFont, rt::Value("9.Arial Cyr")}),
                                              rt::makeArray({rt::ui::pp::HaFont, rt::Value("9.Arial Cyr")})}));
    handled();
    ASSERT_TRUE(ui::screenshot(rt::ui::partOf(dlg), outDir() + "/wbrowse_sorted.png"));
    // A column without an order changes nothing.
    ui::doubleClick(b, headPoint(3));
    handled();
    EXPECT_EQ(area()->orderNo(), 2);
    close();
    // The chosen order was kept for this user, and comes back.
    EXPECT_EQ(iniValue("BrwTest~WBDialog~SORT~ORD"), "2");
    rt::areaByAlias("SORT")->setOrder(1);
    rt::selectAreaNo(rt::areaNoOfAlias("SORT"));
    open(fieldList(), headList(), [&](const rt::Value& br) { br.obj()->set("ColIndex", colIndex()); });
    EXPECT_EQ(b->get("CurInd").asInt(), 2);
    EXPECT_EQ(area()->orderNo(), 2);
}

// The pointer passing over the heading and the rows, as the user's mouse
// does on the way to a cell, and then the click that moves the cursor there.
TEST_F(BrowseTest, MouseMovingOverTheCellsAndAClick) {
    makeTable("MOVE", 50);
    open(fieldList(), headList());
    Point head = headPoint(2);
    auto cell = b->cellRect(3, 2);
    Point row3 = {cell.x + cell.w / 2, cell.y + cell.h / 2};
    for (Point p : {head, Point{head.x + 5, head.y}, row3, Point{row3.x + 7, row3.y}}) {
        EXPECT_NO_THROW({
            ui::moveMouse(b, p);
            handled();
        });
    }
    std::uint32_t r = rec();
    EXPECT_NO_THROW({
        ui::click(b, row3);
        handled();
    });
    EXPECT_EQ(b->rowPos(), 3);
    EXPECT_EQ(b->colPos(), 2);
    EXPECT_NE(rec(), r);
}

// A list that seeks as the user types, shown in an order of numbers:
// typing finds nothing there and leaves the list as it was.
TEST_F(BrowseTest, TypingInAnOrderOfNumbersSeeksNothing) {
    std::vector<std::vector<rt::Value>> rows;
    for (int i = 1; i <= 40; ++i) rows.push_back({rt::Value(double(i * 7 % 41)), rt::Value("N" + std::to_string(i))});
    ASSERT_NE(testsupport::makeTable((scratchDir() / "NUMK").string(), "NUMK",
                                     rt::makeArray({rt::makeArray({"ID", "N", 6, 0}), rt::makeArray({"NAME", "C", 10, 0})}),
                                     rows, rt::makeArray({"ID", "NAME"}), false),
              nullptr);
    rt::currentArea()->setOrder(1);
    rt::currentArea()->goTop();
    open(rt::makeArray({"ID", "NAME"}), rt::makeArray({"Id", "Name"}), [](const rt::Value& br) {
        br.obj()->set("lSeek", rt::Value(true));
        br.obj()->set("choiceOnly", rt::Value(true));
        br.obj()->set("ColIndex", rt::makeArray({rt::makeArray({1, 1}), rt::makeArray({2, 2})}));
    });
    std::uint32_t r = rec();
    EXPECT_NO_THROW({
        key('7');
        key('5');
    });
    EXPECT_EQ(rec(), r);
    EXPECT_EQ(b->get("seekVal").str(), "");
    // In the order of names the same list seeks.
    ui::doubleClick(b, headPoint(2));
    handled();
    ASSERT_EQ(area()->orderNo(), 2);
    key('n');
    key('2');
    EXPECT_EQ(b->get("seekVal").str(), "N2");
    EXPECT_EQ(area()->getField(1).str(), "N2        ");
}

// Sorted by another column while a typed text shows, the list keeps the
// text and its box: only a key outside the typed set starts it afresh.
TEST_F(BrowseTest, ASortByAnotherColumnKeepsTheTypedText) {
    std::vector<std::vector<rt::Value>> rows;
    for (int i = 1; i <= 40; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "C%03d", (i * 17) % 41);
        rows.push_back({rt::Value(code), rt::Value("N" + std::to_string(i))});
    }
    ASSERT_NE(testsupport::makeTable((scratchDir() / "SORTSEEK").string(), "SORTSEEK",
                                     rt::makeArray({rt::makeArray({"CODE", "C", 6, 0}), rt::makeArray({"NAME", "C", 10, 0})}),
                                     rows, rt::makeArray({"CODE", "NAME"}), false),
              nullptr);
    rt::currentArea()->setOrder(1);
    rt::currentArea()->goTop();
    open(rt::makeArray({"CODE", "NAME"}), rt::makeArray({"Code", "Name"}), [](const rt::Value& br) {
        br.obj()->set("lSeek", rt::Value(true));
        br.obj()->set("choiceOnly", rt::Value(true));
        br.obj()->set("ColIndex", rt::makeArray({rt::makeArray({1, 1}), rt::makeArray({2, 2})}));
    });
    for (int k : {'c', '0', '1'}) key(k);
    ASSERT_EQ(b->get("seekVal").str(), "C01");
    auto* seekBox = rt::ui::partOf(b->get("oSeekVal"));
    ASSERT_NE(seekBox, nullptr);
    EXPECT_TRUE(seekBox->isVisible());
    ui::doubleClick(b, headPoint(2));
    handled();
    ASSERT_EQ(area()->orderNo(), 2);
    EXPECT_EQ(b->get("seekVal").str(), "C01");
    EXPECT_TRUE(seekBox->isVisible());
    // Sought behind the kept text in the new order, a letter finds nothing
    // and is dropped; a key outside the set empties the text.
    const std::string before = area()->getField(1).str();
    key('n');
    EXPECT_EQ(b->get("seekVal").str(), "C01");
    EXPECT_EQ(area()->getField(1).str(), before);
    key(rt::ui::key::Down);
    EXPECT_EQ(b->get("seekVal").str(), "");
    key('n');
    key('3');
    EXPECT_EQ(b->get("seekVal").str(), "N3");
    EXPECT_EQ(area()->getField(1).str(), "N3        ");
    EXPECT_TRUE(seekBox->isVisible());
    // A double click on the heading of the order already shown keeps the text.
    ui::doubleClick(b, headPoint(2));
    handled();
    EXPECT_EQ(b->get("seekVal").str(), "N3");
    key('1');
    EXPECT_EQ(area()->getField(1).str(), "N31       ");
}

// A list over Cyrillic names shown in a Baltic font: with the host's
// code-page table in force and the browse choosing code pages by the letters
// typed, a Cyrillic letter seeks as its Windows-1251 byte and the seek box
// takes the Cyrillic font. Without the choice, and in a browse that does not
// seek (the letter would open a cell showing it as a Baltic letter), the
// letter types nothing.
TEST_F(BrowseTest, ALetterOfTheOtherAlphabetSeeksInTheCodePageTheTableNames) {
    struct TableInForce {
        TableInForce() {
            voska::INITCODEPAGETABLE();
            voska::ADDCODEPAGE(rt::Value("Arial Baltic"), rt::makeArray({194, 226, 240}));
            voska::ADDCODEPAGE(rt::Value("Arial Cyr"), rt::makeArray({198, 207, 209}));
        }
        ~TableInForce() { voska::INITCODEPAGETABLE(); }
    } table;
    std::vector<std::vector<rt::Value>> rows;
    for (int i = 1; i <= 30; ++i) rows.push_back({rt::Value(kCyr[i % 3]), rt::Value(double(i))});
    ASSERT_NE(testsupport::makeTable((scratchDir() / "CYRSEEK").string(), "CYRSEEK",
                                     rt::makeArray({rt::makeArray({"RUS", "C", 16, 0}), rt::makeArray({"N", "N", 4, 0})}),
                                     rows, rt::makeArray({"RUS"}), false),
              nullptr);
    struct Case {
        const char* name;
        bool choose, seek;
    } cases[] = {{"no choice", false, true}, {"code pages chosen", true, true}, {"an editable list", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool choose = c.choose && c.seek;
        rt::currentArea()->setOrder(1);
        rt::currentArea()->goTop();
        open(rt::makeArray({"RUS", "N"}), rt::makeArray({"Rus", "N"}), [&](const rt::Value& br) {
            br.obj()->set("lSeek", rt::Value(c.seek));
            br.obj()->set("choiceOnly", rt::Value(c.seek));
            br.obj()->set("lSelectCodePage", rt::Value(c.choose));
        });
        const std::uint32_t top = rec();
        ASSERT_EQ(area()->getField(0).str().substr(0, 1), "\xC6");  // Журнал sorts first
        ui::typeQtKey(b, Qt::Key_unknown, 0, "С");  // Windows-1251 0xD1
        handled();
        EXPECT_FALSE(b->get("GetActivated").b());
        if (choose) {
            EXPECT_EQ(b->get("seekVal").str(), "\xD1");
            EXPECT_EQ(area()->getField(0).str().substr(0, 1), "\xD1");
            EXPECT_EQ(b->get("selectedShowSeekFont").str(), "8.Arial Cyr");
            auto* seekBox = rt::ui::partOf(b->get("oSeekVal"));
            ASSERT_NE(seekBox, nullptr);
            EXPECT_TRUE(seekBox->isVisible());
            ASSERT_TRUE(ui::screenshot(rt::ui::partOf(dlg), outDir() + "/wbrowse_seek_cyrillic.png"));
        } else {
            EXPECT_EQ(b->get("seekVal").str(), "");
            EXPECT_EQ(rec(), top);
        }
        close();
    }
}

TEST_F(BrowseTest, FrozenHiddenColumnsAndWidthsInTheSettingsFile) {
    makeTable("LAY", 500);
    open(fieldList(), headList(), [&](const rt::Value& br) {
        br.obj()->set("frozen", rt::makeArray({1}));
        br.obj()->set("ColID", rt::makeArray({"C", "N", "R", "A"}));
    });
    // The first right press only confirms the unfrozen state, the second freezes.
    ui::click(b, headPoint(2), 2);
    handled();
    EXPECT_TRUE(b->leftFrozen().empty());
    ui::click(b, headPoint(2), 2);
    handled();
    EXPECT_EQ(b->leftFrozen(), std::vector<int>{1});
    ui::click(b, headPoint(2), 2);
    handled();
    EXPECT_TRUE(b->leftFrozen().empty());

    int w3 = b->column(3)->width();
    send(browseV, "hideColumn", {"R"});
    handled();
    EXPECT_EQ(b->column(3)->width(), 0);
    EXPECT_EQ(b->headingRect(3).w, 0);
    send(browseV, "hideColumn", {"R"});  // already hidden: nothing changes
    EXPECT_EQ(b->column(3)->get("savedWidth").asInt(), w3);
    send(browseV, "showColumn", {"R"});
    handled();
    EXPECT_EQ(b->column(3)->width(), w3);
    EXPECT_TRUE(send(browseV, "goToColumn", {"A"}).b());
    handled();
    EXPECT_EQ(b->colPos(), 4);
    EXPECT_EQ(send(browseV, "ColID").str(), "A");
    EXPECT_FALSE(send(browseV, "goToColumn", {"A"}).b());

    // Widths dragged by the user are written when the window closes; a
    // column hidden then is written as 0 and opens next time at its own
    // width.
    const int ownWidth2 = b->column(2)->width();
    for (int c : {1, 2}) {
        auto h = b->headingRect(c);
        ui::drag(b, {h.x + h.w, h.y + h.h / 2}, {h.x + h.w + 30, h.y + h.h / 2});
        handled();
    }
    std::vector<int> widths;
    for (int c = 1; c <= 4; ++c) widths.push_back(b->column(c)->width());
    EXPECT_NE(widths[1], ownWidth2);
    send(browseV, "hideColumn", {"N"});
    handled();
    close();
    std::string stored = iniValue("BrwTest~WBDialog~LAY");
    EXPECT_EQ(stored, std::to_string(widths[0]) + ",0," + std::to_string(widths[2]) + "," + std::to_string(widths[3]));
    // The next browse of this entry opens with them, the hidden one at its own width.
    rt::selectAreaNo(rt::areaNoOfAlias("LAY"));
    open(fieldList(), headList());
    widths[1] = ownWidth2;
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(b->column(c)->width(), widths[std::size_t(c - 1)]) << "column " << c;
}

// A table of more columns than the window holds: the horizontal scroll bar
// under the columns reaches the right-hand ones with the mouse, the column
// cursor comes along onto a column in sight, and a cell being typed into is
// stored before its column moves away. A narrow table has no such bar.
TEST_F(BrowseTest, ColumnsWiderThanTheWindowScrollWithTheBar) {
    std::vector<rt::Value> structure, fields, heads;
    for (int c = 1; c <= 12; ++c) {
        std::string name = "COL" + std::to_string(c);
        structure.push_back(rt::makeArray({rt::Value(name), "C", 14, 0}));
        fields.emplace_back(name);
        heads.emplace_back("Column " + std::to_string(c));
    }
    std::vector<std::vector<rt::Value>> rows;
    for (int r = 1; r <= 60; ++r) {
        std::vector<rt::Value> row;
        for (int c = 1; c <= 12; ++c) row.emplace_back("r" + std::to_string(r) + "c" + std::to_string(c));
        rows.push_back(row);
    }
    ASSERT_NE(testsupport::makeTable((scratchDir() / "WIDE").string(), "WIDE", rt::makeArray(structure), rows,
                                     rt::makeArray({"COL1"})),
              nullptr);
    open(rt::makeArray(fields), rt::makeArray(heads));
    ASSERT_GT(b->hScrollHeight(), 0);
    EXPECT_EQ(b->headingRect(12).w, 0);
    // The rows stand above the bar.
    auto low = b->cellRect(b->rowCount(), 1);
    EXPECT_GE(low.y, b->hScrollHeight());

    // Open a cell, type into it, then scroll by the bar's track.
    key(rt::ui::key::Down);
    std::uint32_t typedRec = rec();
    std::string typed = "Q" + std::string(rt::trimRight(area()->getField(0).str())).substr(1);
    key('Q');
    EXPECT_TRUE(b->get("GetActivated").b());
    ASSERT_TRUE(ui::clickScrollBar(b, true, true));
    handled();
    EXPECT_FALSE(b->get("GetActivated").b());
    EXPECT_EQ(rt::trimRight(rt::areaByAlias("WIDE")->getField(0).str()), typed);
    EXPECT_EQ(rec(), typedRec);
    EXPECT_GT(b->firstScrollCol(), 1);
    EXPECT_GT(b->headingRect(b->colPos()).w, 0);

    // The thumb at the right end shows the last column, whole, and a click reaches it.
    ASSERT_TRUE(ui::dragScrollThumb(b, 1.0, true));
    handled();
    auto last = b->headingRect(12);
    ASSERT_GT(last.w, 0);
    EXPECT_LE(last.x + last.w, b->currentSize().w);
    EXPECT_GT(b->headingRect(b->colPos()).w, 0);
    auto cell = b->cellRect(3, 12);
    ui::click(b, {cell.x + cell.w / 2, cell.y + cell.h / 2});
    handled();
    EXPECT_EQ(b->colPos(), 12);
    EXPECT_EQ(b->shownCell(3, 12), rt::areaByAlias("WIDE")->getField(11).str());
    ASSERT_TRUE(ui::screenshot(rt::ui::partOf(dlg), outDir() + "/wbrowse_wide_scrolled.png"));
    // Back to the left end with the thumb.
    ASSERT_TRUE(ui::dragScrollThumb(b, 0.0, true));
    handled();
    EXPECT_EQ(b->firstScrollCol(), 1);
    EXPECT_GT(b->headingRect(b->colPos()).w, 0);
    close();

    // A list that seeks as the user types shows the typed text and the
    // information text above the bar, not over its left arrow.
    rt::selectAreaNo(rt::areaNoOfAlias("WIDE"));
    open(rt::makeArray(fields), rt::makeArray(heads), [](const rt::Value& br) {
        br.obj()->set("lSeek", rt::Value(true));
        br.obj()->set("choiceOnly", rt::Value(true));
        br.obj()->set("InfoText", rt::Value("Pick a row"));
    });
    send(browseV, "show");
    handled();
    auto* info = rt::ui::partOf(b->get("InfoMsg"));
    ASSERT_NE(info, nullptr);
    EXPECT_GE(info->currentPos().y, b->hScrollHeight());
    key('r');
    key('2');
    EXPECT_EQ(b->get("seekVal").str(), "r2");
    auto* seekBox = rt::ui::partOf(b->get("oSeekVal"));
    ASSERT_NE(seekBox, nullptr);
    EXPECT_TRUE(seekBox->isVisible());
    EXPECT_GE(seekBox->currentPos().y, b->hScrollHeight());
    close();

    // Four columns fit: no bar, and the rows reach the foot.
    makeTable("NARROW", 30);
    open(fieldList(), headList());
    EXPECT_EQ(b->hScrollHeight(), 0);
    EXPECT_FALSE(ui::clickScrollBar(b, false, true));
}

// Range of the codes that begin with a letter.
void setRange(const rt::Value& br, const std::string& letter) {
    std::string next(1, char(letter[0] + 1));
    br.obj()->set("TopBorder", voska::STOB(rt::Value("'" + letter + "'")));
    br.obj()->set("BottomBorder", voska::STOB(rt::Value("'" + next + "'")));
    br.obj()->set("BofBlock", voska::STOB(rt::Value("Bof() .or. CODE < '" + letter + "'")));
    br.obj()->set("EofBlock", voska::STOB(rt::Value("Eof() .or. CODE >= '" + next + "'")));
}

TEST_F(BrowseTest, KeyRanges) {
    makeTable("RNG", 1000);
    struct Case {
        const char* letter;
        bool empty;
    };
    for (Case c : {Case{"A", false}, Case{"C", false}, Case{"E", false}, Case{"F", true}, Case{"0", true}}) {
        SCOPED_TRACE(c.letter);
        rt::selectAreaNo(rt::areaNoOfAlias("RNG"));
        open(fieldList(), headList(), [&](const rt::Value& br) { setRange(br, c.letter); });
        EXPECT_TRUE(b->get("lCondBrowse").b());
        rt::WorkArea* w = area();
        if (c.empty) {
            EXPECT_EQ(rec(), w->lastRec() + 1);  // the phantom record
            EXPECT_EQ(b->shownRows(), 1);
            for (int k : {rt::ui::key::Down, rt::ui::key::PgDn, rt::ui::key::Ctrl + rt::ui::key::End})
                key(k);
            EXPECT_EQ(rec(), w->lastRec() + 1);
            EXPECT_EQ(send(browseV, "skipper", {1}).asInt(), 0);
            close();
            continue;
        }
        // Every row shown lies in the range, at the top and at the bottom.
        auto inRange = [&] {
            for (int r = 1; r <= b->shownRows(); ++r)
                if (b->shownCell(r, 1).substr(0, 1) != c.letter) return false;
            return true;
        };
        EXPECT_TRUE(inRange());
        EXPECT_EQ(b->shownCell(1, 1), std::string(c.letter) + std::string(c.letter[0] == 'A' ? "00005" : c.letter[0] == 'C' ? "00002" : "00004"));
        key(rt::ui::key::Ctrl + rt::ui::key::End);
        EXPECT_TRUE(inRange());
        EXPECT_EQ(b->rowPos(), b->rowCount());
        key(rt::ui::key::Down);
        EXPECT_EQ(w->getField(0).str().substr(0, 1), c.letter);
        EXPECT_EQ(send(browseV, "skipper", {5}).asInt(), 0);
        // Back up two and skip five: two are moved.
        area()->skip(-2);
        rt::selectAreaNo(rt::areaNoOfAlias("RNG"));
        EXPECT_EQ(send(browseV, "skipper", {5}).asInt(), 2);
        close();
    }
}

// A key range is sought in the order the browse shows: a heading whose
// order holds keys of the range's kind sorts the range, one whose keys are
// numbers cannot hold a range of texts and leaves the order as it is (the
// range's top used to be sought there, and the table engine's type error
// ended the program).
TEST_F(BrowseTest, AKeyRangeIsSortedOnlyByAnOrderThatCanHoldIt) {
    makeTable("RSORT", 500);
    rt::Value colIndex3 = rt::makeArray({rt::makeArray({1, 1}), rt::makeArray({2, 2}), rt::makeArray({4, 3})});
    open(fieldList(), headList(), [&](const rt::Value& br) {
        setRange(br, "C");
        br.obj()->set("ColIndex", colIndex3);
    });
    ASSERT_EQ(area()->orderNo(), 1);
    std::string top = b->shownCell(1, 1);
    ui::doubleClick(b, headPoint(4));
    handled();
    EXPECT_EQ(area()->orderNo(), 1);
    EXPECT_EQ(b->get("CurInd").asInt(), 1);
    for (int k : {rt::ui::key::Ctrl + rt::ui::key::End, rt::ui::key::Ctrl + rt::ui::key::Home}) {
        EXPECT_NO_THROW(key(k)) << k;
        EXPECT_EQ(area()->getField(0).str().substr(0, 1), "C") << k;
    }
    EXPECT_EQ(b->shownCell(1, 1), top);
    ui::doubleClick(b, headPoint(2));
    handled();
    EXPECT_EQ(area()->orderNo(), 2);
    close();
}

TEST_F(BrowseTest, ChangedKeyMovesTheRecordWithinOrOutOfTheRange) {
    makeTable("MOV", 600);
    open(fieldList(), headList(), [&](const rt::Value& br) { setRange(br, "B"); });
    key(rt::ui::key::Down);
    key(rt::ui::key::Down);
    rt::WorkArea* w = area();
    std::uint32_t r = rec();
    // Within the range: the record moves to the end of it and stays under the cursor.
    w->putField(0, rt::Value("B99999"));
    w->commit();
    send(browseV, "freshOrder");
    handled();
    EXPECT_EQ(rec(), r);
    EXPECT_EQ(b->shownCell(b->rowPos(), 1), "B99999");
    // Out of the range: the range no longer shows it. From the range's last
    // record the cursor goes to its top, without a stop on every screen on
    // the way (the host's hook runs once a stop, and on a long range the
    // user waited for all of them).
    key(rt::ui::key::Ctrl + rt::ui::key::End);
    int stops = 0;
    browseV.obj()->set("afterStable", rt::makeBlock([&](rt::Args&) {
        ++stops;
        return rt::Value();
    }));
    w->putField(0, rt::Value("D99999"));
    w->commit();
    send(browseV, "freshOrder");
    handled();
    EXPECT_LE(stops, b->rowCount() + 3);
    EXPECT_EQ(b->rowPos(), 1);
    EXPECT_EQ(b->shownCell(1, 1), "B00001");
    browseV.obj()->set("afterStable", rt::Value());
    for (int k : {rt::ui::key::Ctrl + rt::ui::key::Home, rt::ui::key::Ctrl + rt::ui::key::End}) {
        key(k);
        for (int row = 1; row <= b->shownRows(); ++row) {
            EXPECT_NE(b->shownCell(row, 1), "D99999");
            EXPECT_EQ(b->shownCell(row, 1).substr(0, 1), "B");
        }
    }
}

TEST_F(BrowseTest, ColumnDefinitionsFromASettingsSection) {
    makeTable("DEF", 50);
    std::string file = (scratchDir() / "COLS.INI").string();
    {
        std::ofstream f(file, std::ios::binary);
        f << "[Cols]\r\n"
             "// a comment=Skipped;x\r\n"
             "alias->code=Kods,\xCA\xEE\xE4;1;;;;CID\r\n"
             "=No column\r\n"
             "* another=comment\r\n"
             "name=Nosaukums,\xC8\xEC\xFF; ;0;Total;@!;NID\r\n"
             "AMOUNT*2=Summa,\xD1\xF3\xEC\xEC\xE0;;;;999999.99\r\n";
    }
    voska::iniCacheClear();
    open(rt::Value(), rt::Value(), {}, rt::makeArray({"Cols", rt::Value(file)}));
    ASSERT_EQ(b->colCount(), 3);
    EXPECT_EQ(send(rt::ui::columnOf(b->getColumn(1))->heading(), "getCell", {1}).str(), "Kods");
    EXPECT_EQ(b->get("PrnHeader").arr()->items[0].arr()->items[0].str(), "\xCA\xEE\xE4");
    EXPECT_EQ(b->get("frozen").arr()->size(), 1u);
    EXPECT_EQ(b->get("searchTotal").arr()->items[0].asInt(), 2);
    EXPECT_EQ(b->get("ColID").arr()->items[1].str(), "NID");
    EXPECT_TRUE(b->get("ColID").arr()->items[2].isNil());
    EXPECT_EQ(b->shownCell(1, 1), area()->getField(0).str());
    // A column over an expression shows its value (A00005: 6.25 * 2).
    EXPECT_EQ(voska::FULLTRIM(b->shownCell(1, 3)), "12.50");
    // Positions find no column when the browse has identifiers.
    send(browseV, "hideColumn", {2});
    EXPECT_GT(b->column(2)->width(), 0);
    send(browseV, "hideColumn", {"NID"});
    EXPECT_EQ(b->column(2)->width(), 0);
}

TEST_F(BrowseTest, PrintSharesLeaveOutColumnsThatAreNotPrinted) {
    makeTable("PRT", 20);
    open(rt::makeArray({"CODE", "NAME", "RUS"}), rt::makeArray({"A", "B", "C"}));
    // The screen is the window that holds the browse's window: the desktop here.
    int S = rt::ui::partOf(rt::ui::appDesktop())->currentSize().w;
    struct Case {
        std::vector<int> widths;
        bool skipMiddle;
        std::vector<double> parts;  // -1: not printed, keeps its share
    };
    auto pct = [](double w, double total) { return double(static_cast<long long>(w / total * 100)); };
    const Case cases[] = {
        {{S / 4, S / 4, S / 4}, true, {pct(S / 4, S), -1, pct(S / 4, S)}},
        // Wider than the screen: the printed columns share the page, the
        // column left out takes nothing from it.
        {{S, S / 2, S}, true, {50, -1, 50}},
        {{S / 2, S / 2, S / 2}, false, {pct(S / 2, 3 * (S / 2)), pct(S / 2, 3 * (S / 2)), pct(S / 2, 3 * (S / 2))}},
    };
    for (const auto& c : cases) {
        b->set("printException", c.skipMiddle ? rt::makeArray({2}) : rt::makeArray());
        for (int i = 1; i <= 3; ++i) {
            b->column(i)->setWidth(c.widths[std::size_t(i - 1)]);
            b->column(i)->set("Part", rt::Value(-1));
        }
        send(browseV, "AutoDefPart");
        double sum = 0;
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(b->column(i)->get("Part").n(), c.parts[std::size_t(i - 1)]) << i;
            if (c.parts[std::size_t(i - 1)] > 0) sum += c.parts[std::size_t(i - 1)];
        }
        EXPECT_LE(sum, 100);
    }
    // Shares given at creation are kept.
    b->set("lAutoDefPArt", rt::Value(false));
    b->column(1)->set("Part", rt::Value(7));
    send(browseV, "AutoDefPart");
    EXPECT_EQ(b->column(1)->get("Part").n(), 7);
}

TEST_F(BrowseTest, ConstructionHeadingsFootersAndAliases) {
    makeTable("CON", 5);
    rt::Value parent = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("T"), rt::Value("Con")});
    auto make = [&](const rt::Value& header, const rt::Value& footer) {
        return rt::newObject(WBrowse::classDesc(), {parent, fieldList(), header, footer});
    };
    rt::Value b1 = make(rt::makeArray({rt::makeArray({"a", "b"}), rt::makeArray({"pa", "pb"})}),
                        rt::makeArray({"", ""}));
    EXPECT_EQ(b1.obj()->get("Header").arr()->items[1].str(), "b");
    EXPECT_EQ(b1.obj()->get("PrnHeader").arr()->items[0].str(), "pa");
    EXPECT_TRUE(b1.obj()->get("lEmptyFooter").b());
    EXPECT_EQ(b1.obj()->get("PrnFooter").arr()->size(), 2u);
    EXPECT_TRUE(b1.obj()->get("Print").b());
    EXPECT_EQ(parent.obj()->get("Browse").obj(), b1.obj());
    rt::Value b2 = make(rt::makeArray({"x", "y"}), rt::makeArray({"", "12.50"}));
    EXPECT_TRUE(b2.obj()->get("PrnHeader").isNil());
    EXPECT_FALSE(b2.obj()->get("lEmptyFooter").b());
    EXPECT_EQ(b2.obj()->get("Alias").str(), "CON");

    struct Alias {
        const char* cur;
        bool search;
    };
    for (Alias c : {Alias{"CUSTAUX", true}, Alias{"custaux", true}, Alias{"AUXCUST", false}, Alias{"AUX1", false},
                    Alias{"", false}}) {
        b2.obj()->set("CurAlias", rt::Value(c.cur));
        EXPECT_EQ(send(b2, "inSearch").b(), c.search) << c.cur;
    }
    b2.obj()->set("CurAlias", rt::Value(""));
    send(b2, "verifyAlias");
    EXPECT_EQ(b2.obj()->get("CurAlias").str(), "CON");
    // menu as a member is the block, menu() runs it with the browse.
    rt::Value got;
    b2.obj()->set("menu", rt::makeBlock([&got](rt::Args& a) { got = a[0]; return rt::Value(); }));
    EXPECT_TRUE(b2.obj()->get("menu").isBlock());
    send(b2, "menu");
    EXPECT_EQ(got.obj(), b2.obj());
    send(parent, "destroy");
}

TEST_F(BrowseTest, ScrollPositionInAKeyRange) {
    makeTable("POS", 5);
    rt::Value parent = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("T"), rt::Value("Pos")});
    rt::Value br = rt::newObject(WBrowse::classDesc(), {parent, fieldList()});
    auto k = [](const rt::Value& v) { return rt::makeBlock([v](rt::Args&) { return v; }); };
    auto day = [](int d) { return rt::Value::date(2461041 + d); };  // 1 January + d
    struct Case {
        rt::Value top, bot, key;
        double pos;
    };
    const Case cases[] = {
        {rt::Value(0), rt::Value(200), rt::Value(100), 50},
        {rt::Value(5), rt::Value(5), rt::Value(5), 0},
        {day(0), day(100), day(-10), -10},
        {rt::Value("A"), rt::Value("Z"), rt::Value("M"), 0},
        {rt::Value(0), rt::Value(3), rt::Value(2), 66},
    };
    for (const auto& c : cases) {
        br.obj()->set("condPosTop", k(c.top));
        br.obj()->set("condPosBot", k(c.bot));
        br.obj()->set("keyBlock", k(c.key));
        EXPECT_EQ(send(br, "condPosition").n(), c.pos);
    }
    // goToCondPos(50) over January seeks the key of the 16th.
    rt::Value sought;
    br.obj()->set("condPosTop", k(day(0)));
    br.obj()->set("condPosBot", k(day(30)));
    br.obj()->set("goCondBlock", rt::makeBlock([&sought](rt::Args& a) { sought = a[0]; return rt::Value("A"); }));
    send(br, "goToCondPos", {50});
    EXPECT_EQ(sought.day(), day(15).day());
    rt::settings().softSeek = true;
    send(br, "goToCondPos", {50});
    EXPECT_FALSE(rt::settings().softSeek);
    send(parent, "destroy");
}

TEST_F(BrowseTest, HeadingLanguagesOfColumnDefinitions) {
    makeTable("LNG", 3);
    std::string file = (scratchDir() / "LANG.INI").string();
    {
        std::ofstream f(file, std::ios::binary);
        f << "[L]\r\nCODE=One,Two\r\nNAME=Solo\r\n";
    }
    struct Case {
        int std, prn;
        const char *screen, *print;
    };
    for (Case c : {Case{1, 2, "One", "Two"}, Case{2, 2, "Two", "Two"}, Case{1, 1, "One", "One"}, Case{2, 1, "One", "Two"}}) {
        rt::memvarSet("StdLang", rt::Value(c.std));
        rt::memvarSet("PrnLang", rt::Value(c.prn));
        voska::iniCacheClear();
        rt::Value fields, header, footer, picture, ids;
        rt::Value br = rt::newObject(WBrowse::classDesc(), {rt::ui::appDesktop()});
        voska::READBROWSESETTINGS(rt::Value("L"), rt::Value(file), br, fields, header, footer, picture, ids);
        EXPECT_EQ(header.arr()->items[0].arr()->items[0].str(), c.screen);
        EXPECT_EQ(header.arr()->items[1].arr()->items[0].str(), c.print);
        EXPECT_EQ(header.arr()->items[1].arr()->items[1].str(), "Solo");
        EXPECT_TRUE(footer.isNil());
        EXPECT_EQ(picture.arr()->size(), 2u);
        EXPECT_TRUE(br.obj()->get("frozen").isNil());
    }
    // A missing file changes nothing.
    rt::Value keep = rt::makeArray({"CODE"}), h, f, p, i;
    voska::READBROWSESETTINGS(rt::Value("L"), rt::Value(file + ".none"), rt::Value(), keep, h, f, p, i);
    EXPECT_EQ(keep.arr()->size(), 1u);
}

TEST_F(BrowseTest, StandsBetweenTheButtonBarAndTheBottomBar) {
    makeTable("BAR", 300);
    dlg = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("Bars"), rt::Value("Bars")});
    rt::ui::partOf(dlg)->setSize({560, 380});
    rt::Value bar = rt::newObject("ButtonBar", {dlg, voska::STDBUTTON(rt::Value(true))});
    rt::Value bottom = rt::newObject("BottomBar", {dlg});
    browseV = rt::newObject(WBrowse::classDesc(), {dlg, fieldList(), headList()});
    b = dynamic_cast<WBrowse*>(browseV.obj());
    send(browseV, "create");
    send(dlg, "show");
    handled();
    double barH = rt::Value(bar.obj()->get("Height")).n();
    double bottomH = send(bottom, "currentSize").arr()->items[1].n();
    EXPECT_TRUE(b->get("lBtnBar").b());
    EXPECT_EQ(b->get("TopShift").n(), barH + bottomH);
    EXPECT_EQ(bar.obj()->get("refObj").obj(), b);
    EXPECT_EQ(b->get("aHotKeys").arr()->size(), bar.obj()->get("aHotKeys").arr()->size());
    EXPECT_EQ(b->currentPos().y, int(bottomH));
    auto room = rt::ui::partOf(dlg.obj()->get("drawingArea"))->currentSize();
    EXPECT_EQ(b->currentSize().h, room.h - int(barH + bottomH));
    // A resized window gives the browse the room between the bars.
    ui::resizeByUser(rt::ui::partOf(dlg), {640, 460});
    handled();
    room = rt::ui::partOf(dlg.obj()->get("drawingArea"))->currentSize();
    EXPECT_EQ(b->currentSize(), (rt::ui::Size{room.w, room.h - int(barH + bottomH)}));
    EXPECT_EQ(b->shownRows(), b->rowCount());
    ASSERT_TRUE(ui::screenshot(rt::ui::partOf(dlg), outDir() + "/wbrowse_bars.png"));
}

TEST_F(BrowseTest, EmptyFieldsAndStoredWidthsFollowColumnPositions) {
    makeTable("GAP", 30);
    voska::WRITEINIENTRY(rt::Value("BrwTest~WBDialog~GAP"), rt::Value("120,,80,55,66"), rt::Value("Windows"), rt::Value(ini));
    voska::iniCacheClear();
    open(rt::makeArray({"CODE", rt::Value(), "NAME", "AMOUNT"}), rt::makeArray({"a", "b", "c", "d"}));
    ASSERT_EQ(b->colCount(), 3);
    const char* heads[] = {"a", "c", "d"};
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(send(rt::ui::columnOf(b->getColumn(c))->heading(), "getCell", {1}).str(), heads[c - 1]);
    // Stored widths by column: 120, none (the column sizes itself), 80.
    EXPECT_EQ(b->column(1)->width(), 120);
    EXPECT_GT(b->column(2)->width(), 0);
    EXPECT_NE(b->column(2)->width(), 80);
    EXPECT_EQ(b->column(3)->width(), 80);
    EXPECT_EQ(b->get("savedWidth").arr()->size(), 4u);  // one per field
    // The column that sized itself differs from its stored 0: the list is written again.
    int w2 = b->column(2)->width();
    close();
    EXPECT_EQ(iniValue("BrwTest~WBDialog~GAP"), "120," + std::to_string(w2) + ",80");
}

TEST(BrowsePresParm, SetsAreNewListsEachCall) {
    rt::Value a = voska::STDPRESPARM(), b = voska::STDPRESPARM();
    ASSERT_EQ(a.arr()->size(), 8u);
    a.arr()->items[0].arr()->items[1] = rt::Value(99);
    EXPECT_EQ(b.arr()->items[0].arr()->items[1].asInt(), 18);
    EXPECT_EQ(voska::GLPRESPARM().arr()->size(), 7u);
    EXPECT_TRUE(voska::GLPRESPARM().arr()->items[0].arr()->items[1].isNil());
    EXPECT_EQ(voska::REPPRESPARM().arr()->size(), 11u);
    // Colour 240, 240, 240.
    EXPECT_EQ(voska::STDPRESPARM().arr()->items[5].arr()->items[1].n(), 16777216.0 + 240 + 240 * 256 + 240 * 65536);
}

TEST_F(BrowseTest, HeadingsOfSeveralRowsAreAsTallAsTheirRows) {
    makeTable("ROWS", 5);
    // The height of a heading of one row, and the same browse with headings of
    // up to two rows: every column's heading is twice as tall, not taller by
    // each column before it.
    open(fieldList(), headList());
    const int oneRow = b->headingHeight();
    close();
    open(fieldList(), rt::makeArray({"Co|de", "Na|me", "\xC8\xEC\xFF", "Amount"}));
    ASSERT_TRUE(rt::ui::testing::screenshot(rt::ui::partOf(dlg), outDir() + "/browse_two_row_headings.png"));
    EXPECT_EQ(b->headingHeight(), 2 * oneRow);
    for (int c = 1; c <= b->colCount(); ++c) {
        EXPECT_EQ(b->headingRect(c).h, 2 * oneRow) << c;
        EXPECT_EQ(b->column(c)->group(rt::ui::CellGroup::Heading)->maxRow(), 2) << c;
    }
    // The first record's row stands under the headings, inside the browse.
    const auto cell = b->cellRect(1, 1);
    EXPECT_GT(cell.h, 0);
    EXPECT_GE(cell.y, 0);
    EXPECT_LE(cell.y + cell.h, b->currentSize().h - 2 * oneRow);
}

}  // namespace
