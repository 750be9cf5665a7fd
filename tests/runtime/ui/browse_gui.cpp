// The browse part over a data source of its navigation blocks: keys, wheel,
// mouse and the scroll thumb move the cursor; only the rows shown are read;
// headings, footings, frozen columns and 8-bit texts in the font's code page.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>

#include "runtime/core/block.h"
#include "runtime/ui/app.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/events.h"
#include "runtime/ui/testing.h"
#include "tests/support/ui_testutil.h"

using namespace rt::ui;
namespace ui = rt::ui::testing;

namespace {

using uitest::outDir;

// A data source of n rows with a record pointer, counting the cells read.
struct Source {
    long n;
    long cur = 1;
    long reads = 0;
    explicit Source(long rows) : n(rows) {}

    rt::Value skip() {
        return rt::makeBlock([this](rt::Args& a) {
            long want = long(a[0].asInt());
            if (n == 0) return rt::Value(0);
            long to = std::clamp(cur + want, 1L, n);
            long moved = to - cur;
            cur = to;
            return rt::Value(static_cast<double>(moved));
        });
    }
};

rt::Value uitestSend(const rt::Value& o, const char* msg) { return rt::sendMessage(o, msg, nullptr, nullptr, nullptr, 0); }

struct Fixture {
    rt::Ref<Dialog> dlg;
    rt::Value browseV;
    Browse* b = nullptr;
    Source src;

    explicit Fixture(long rows, int cols = 3, Size size = {420, 260}, const char* font = "9.Arial")
        : src(rows) {
        auto o = Dialog::classDesc()->instantiate();
        dlg = rt::Ref<Dialog>(static_cast<Dialog*>(o.get()));
        dlg->setup(appDesktop(), {50, 50}, {size.w + 20, size.h + 40});
        dlg->createNow();
        browseV = rt::newObject(Browse::classDesc(), {dlg->drawingAreaValue(), rt::Value(), rt::makeArray({0, 0}),
                                                     rt::makeArray({size.w, size.h})});
        b = browseOf(browseV);
        b->setFontCompoundName(font);
        b->set("skipBlock", src.skip());
        b->set("goTopBlock", rt::makeBlock([this](rt::Args&) { src.cur = 1; return rt::Value(); }));
        b->set("goBottomBlock", rt::makeBlock([this](rt::Args&) { src.cur = std::max(1L, src.n); return rt::Value(); }));
        b->set("firstPosBlock", rt::makeBlock([](rt::Args&) { return rt::Value(0); }));
        b->set("lastPosBlock", rt::makeBlock([](rt::Args&) { return rt::Value(100); }));
        b->set("posBlock", rt::makeBlock([this](rt::Args&) {
            return rt::Value(src.n > 1 ? double(src.cur - 1) * 100.0 / double(src.n - 1) : 0.0);
        }));
        b->set("goPosBlock", rt::makeBlock([this](rt::Args& a) {
            src.cur = 1 + long(std::lround(a[0].n() / 100.0 * double(std::max(0L, src.n - 1))));
            return rt::Value();
        }));
        for (int c = 1; c <= cols; ++c) {
            rt::Value col = rt::newObject(Column::classDesc(),
                                          {browseV, rt::Value(), rt::Value(), rt::Value(),
                                           rt::makeArray({rt::makeArray({pp::HaCaption, rt::Value("Col " + std::to_string(c))})})});
            col.obj()->set("dataLink", rt::makeBlock([this, c](rt::Args&) {
                ++src.reads;
                if (src.n == 0) return rt::Value("");
                char buf[40];
                std::snprintf(buf, sizeof buf, "R%06ld C%d", src.cur, c);
                return rt::Value(buf);
            }));
            b->addColumn(col);
        }
        b->createNow();
        dlg->show();
        b->setInputFocus();
        handled();
    }
    ~Fixture() { dlg->destroy(); }

    // What the last step queued has been handled (the browse stabilises through events).
    void handled() { uitest::handled(); }
    void key(int code) {
        ui::typeKey(b, code);
        handled();
    }
    // Record under the cursor, read from the row painted there.
    long shownRecord() { return std::atol(b->shownCell(b->rowPos(), 1).c_str() + 1); }
    Point cellPoint(int row, int col) {
        Browse::Rect r = b->cellRect(row, col);
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    Point headPoint(int col) {
        Browse::Rect r = b->headingRect(col);
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
};

TEST(BrowsePart, ItsColumnsNameItWithoutHoldingIt) {
    rt::Value browse, kept, taken, group;
    {
        Fixture f(10);
        browse = f.browseV;
        kept = f.b->getColumn(1);
        group = columnOf(kept)->dataArea();
        EXPECT_TRUE(columnOf(kept)->parentValue().sameIdentity(browse));
        taken = f.b->delColumn(3);
        // Out of the browse, a column still names it.
        EXPECT_EQ(columnOf(taken)->browse(), f.b);
    }
    processEvents(20);
    taken = rt::Value();
    // Only this test holds the browse: a column holding it back would keep both for ever.
    EXPECT_EQ(browse.obj()->refCount(), 1);
    browse = rt::Value();
    EXPECT_EQ(kept.obj()->refCount(), 1);
    EXPECT_TRUE(columnOf(kept)->parentValue().isNil());
    EXPECT_EQ(columnOf(kept)->browse(), nullptr);
    // A cell group outliving its column is safe to use.
    kept = rt::Value();
    EXPECT_EQ(static_cast<CellGroup*>(group.obj())->column, nullptr);
    uitestSend(group, "invalidateRect");
}

TEST(BrowsePart, KeysMoveTheCursorAndReadOnlyTheRowsShown) {
    Fixture f(100000);
    int rows = f.b->rowCount();
    ASSERT_GT(rows, 5);
    EXPECT_EQ(f.b->shownRows(), rows);
    EXPECT_EQ(f.shownRecord(), 1);

    struct Step {
        const char* what;
        int key;
        long record;  // record under the cursor afterwards
        int rowPos;
    };
    const Step steps[] = {
        {"Down", key::Down, 2, 2},
        {"Up", key::Up, 1, 1},
        {"Up at the top stays", key::Up, 1, 1},
        {"PgDn to the last row shown", key::PgDn, rows, rows},
        {"PgDn scrolls a page", key::PgDn, 2L * rows, rows},
        {"PgUp to the first row shown", key::PgUp, rows + 1, 1},
        {"Ctrl+End", key::Ctrl + key::End, 100000, rows},
        {"Down at the end stays", key::Down, 100000, rows},
        {"PgUp from the end", key::PgUp, 100000 - rows + 1, 1},
        {"Ctrl+Home", key::Ctrl + key::Home, 1, 1},
        {"Ctrl+PgDn", key::CtrlPgUp + 1, 100000, rows},
        {"Ctrl+PgUp", key::CtrlPgUp, 1, 1},
    };
    for (const auto& s : steps) {
        long before = f.src.reads;
        f.key(s.key);
        EXPECT_EQ(f.src.cur, s.record) << s.what;
        EXPECT_EQ(f.b->rowPos(), s.rowPos) << s.what;
        EXPECT_EQ(f.shownRecord(), s.record) << s.what;
        // A move reads at most one screen of cells.
        EXPECT_LE(f.src.reads - before, long(rows) * 3) << s.what;
    }
}

TEST(BrowsePart, ColumnsScrollSidewaysAroundFrozenOnes) {
    Fixture f(50, 8, {300, 200});
    struct Step {
        int key;
        int colPos;
    };
    for (Step s : {Step{key::Right, 2}, Step{key::End, 8}, Step{key::Right, 8}, Step{key::Left, 7},
                   Step{key::Home, 1}, Step{key::Left, 1}}) {
        f.key(s.key);
        EXPECT_EQ(f.b->colPos(), s.colPos);
        // The cursor's column is always shown.
        EXPECT_GT(f.b->headingRect(s.colPos).w, 0) << s.key;
    }
    f.key(key::End);
    EXPECT_GT(f.b->firstScrollCol(), 1);
    EXPECT_EQ(f.b->headingRect(1).w, 0);  // scrolled away
    f.b->setLeftFrozen({1});
    f.handled();
    EXPECT_GT(f.b->headingRect(1).w, 0);  // frozen: shown whatever the scroll
    EXPECT_EQ(f.b->headingRect(1).x, 1);
    EXPECT_GT(f.b->headingRect(8).w, 0);
    ASSERT_TRUE(ui::screenshot(f.dlg.get(), outDir() + "/browse_frozen.png"));
}

// Frozen columns wider than the window leave the cursor's column in sight;
// they hold again once the window has room for the others.
TEST(BrowsePart, FrozenColumnsWiderThanTheWindowLetTheCursorsColumnShow) {
    Fixture f(50, 5, {200, 200});
    // The three frozen ones take the whole room.
    ASSERT_GE(f.b->column(1)->width() + f.b->column(2)->width() + f.b->column(3)->width(), 200);
    f.b->setLeftFrozen({1, 2, 3});
    f.handled();
    for (int want : {2, 3, 4, 5}) {
        f.key(key::Right);
        ASSERT_EQ(f.b->colPos(), want);
        Browse::Rect r = f.b->headingRect(want);
        EXPECT_GT(r.w, 0) << want;
        EXPECT_LT(r.x, 180) << want;
    }
    ASSERT_TRUE(ui::screenshot(f.dlg.get(), outDir() + "/browse_frozen_narrow.png"));
    f.key(key::Home);
    EXPECT_EQ(f.b->headingRect(1).x, 1);
    f.b->setLeftFrozen({1});
    f.key(key::End);
    EXPECT_EQ(f.b->headingRect(1).x, 1);  // frozen again
    EXPECT_GT(f.b->headingRect(5).w, 0);
}

TEST(BrowsePart, MouseWheelAndThumb) {
    Fixture f(10000);
    int rows = f.b->rowCount();
    // A click on a row puts the cursor there.
    ui::click(f.b, f.cellPoint(4, 2));
    f.handled();
    EXPECT_EQ(f.b->rowPos(), 4);
    EXPECT_EQ(f.b->colPos(), 2);
    EXPECT_EQ(f.src.cur, 4);

    ui::wheel(f.b, f.cellPoint(2, 1), -2);  // towards the user: down
    f.handled();
    EXPECT_EQ(f.src.cur, 10);
    ui::wheel(f.b, f.cellPoint(2, 1), 1);
    f.handled();
    EXPECT_EQ(f.src.cur, 7);

    ASSERT_TRUE(ui::dragScrollThumb(f.b, 1.0));
    f.handled();
    EXPECT_EQ(f.src.cur, 10000);
    EXPECT_EQ(f.b->rowPos(), rows);
    EXPECT_EQ(f.shownRecord(), 10000);
    ASSERT_TRUE(ui::dragScrollThumb(f.b, 0.5));
    f.handled();
    EXPECT_NEAR(double(f.src.cur), 5000.0, 200.0);
    EXPECT_EQ(f.shownRecord(), f.src.cur);
    ASSERT_TRUE(ui::dragScrollThumb(f.b, 0.0));
    f.handled();
    EXPECT_EQ(f.src.cur, 1);
    EXPECT_EQ(f.b->rowPos(), 1);
}

TEST(BrowsePart, HeadingAndDataAreaCallbacks) {
    Fixture f(30);
    std::vector<std::string> seen;
    auto record = [&seen](std::string what) {
        return rt::makeBlock([&seen, what](rt::Args& a) {
            seen.push_back(what + (a[2].isObject() ? ":" + a[2].obj()->className() : ""));
            return rt::Value();
        });
    };
    Column* c2 = f.b->column(2);
    c2->heading().obj()->set("lbDblClick", record("dbl"));
    c2->dataArea().obj()->set("rbUp", record("rbUp"));
    f.b->set("headerRbDown", record("header"));
    f.b->set("itemSelected", record("selected"));

    ui::doubleClick(f.b, f.headPoint(2));
    f.handled();
    ui::click(f.b, f.headPoint(1), 2);
    f.handled();
    ui::click(f.b, f.cellPoint(3, 2), 2);
    f.handled();
    f.key(key::Enter);
    std::vector<std::string> want = {"dbl:XbpCellGroup", "header:XbpBrowse", "rbUp:XbpCellGroup", "selected:XbpBrowse"};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(f.b->rowPos(), 3);  // the right button put the cursor on its row

    // Dragging a heading's right edge sets the column's width.
    Browse::Rect h = f.b->headingRect(1);
    int before = f.b->column(1)->width();
    ui::drag(f.b, {h.x + h.w, h.y + h.h / 2}, {h.x + h.w + 40, h.y + h.h / 2});
    f.handled();
    EXPECT_EQ(f.b->column(1)->width(), before + 40);
}

TEST(BrowsePart, EmptySourceShowsOneEmptyRow) {
    Fixture f(0);
    EXPECT_EQ(f.b->shownRows(), 1);
    for (int k : {key::Down, key::PgDn, key::Ctrl + key::End, key::Up, key::PgUp}) f.key(k);
    EXPECT_EQ(f.b->rowPos(), 1);
    EXPECT_EQ(f.b->shownCell(1, 1), "");
}

TEST(BrowsePart, EightBitTextInTheFontsCodePage) {
    // Baltic and Cyrillic data in one table: each column shows its bytes in
    // the code page of its font.
    Fixture f(20, 2, {420, 200}, "10.Arial Baltic");
    const std::string baltic = "\xC2\xE0\xF0\xE8\xE6\xE9 \xD0\xFB\xEE\xE1\xFE";     // cp1257 sample
    const std::string cyr = "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0";               // "Привет мир" in cp1251
    f.b->column(1)->set("dataLink", rt::makeBlock([&](rt::Args&) { return rt::Value(baltic); }));
    f.b->column(2)->set("dataLink", rt::makeBlock([&](rt::Args&) { return rt::Value(cyr); }));
    f.b->column(2)->setPresParam(rt::makeArray({rt::makeArray({pp::DaFont, rt::Value("10.Arial Cyr")}),
                                                rt::makeArray({pp::HaFont, rt::Value("10.Arial Cyr")}),
                                                rt::makeArray({pp::HaCaption, rt::Value("\xC8\xEC\xFF")})}));
    f.b->column(1)->setWidth(180);
    f.b->column(2)->setWidth(180);
    f.b->refreshAll();
    f.handled();
    EXPECT_EQ(f.b->shownCell(1, 1), baltic);
    EXPECT_EQ(f.b->shownCell(1, 2), cyr);
    ASSERT_TRUE(ui::screenshot(f.dlg.get(), outDir() + "/browse_codepages.png"));
}

}  // namespace
