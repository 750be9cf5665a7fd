// Drawing rendered rows, through the recording back end (10 units a
// character): frames, grey boxes, commands, barcodes, positions, bitmaps and
// the sharing of the table width.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/window/device.h"
#include "engine/output/outputmodel.h"
#include "library/print/printpos.h"
#include "runtime/core/runtime.h"
#include "tests/support/recording.h"

using qrfeng::HFElement;

namespace {

rt::Value V(rt::Object* o) { return rt::Value(rt::Ref<rt::Object>(o)); }

rt::Value cell(const char* text, double part = 100, const char* line = "", bool box = false) {
    auto e = HFElement::make(rt::Value(text), rt::Value(""));
    e->set(HFElement::Part, rt::Value(part));
    e->set(HFElement::Line, rt::Value(line));
    e->set(HFElement::Box, rt::Value(box));
    return V(e.get());
}
rt::Value command(const char* cmd) {
    rt::Value c = cell("//");
    HFElement::of(c)->set(HFElement::Cmd, rt::Value(std::string("\x1b") + cmd));
    return c;
}
rt::Value row(std::vector<rt::Value> cells) { return rt::makeArray(std::move(cells)); }
rt::Value rows(std::vector<rt::Value> r) { return rt::makeArray(std::move(r)); }

class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        rec = std::make_shared<testsupport::TenPerChar>();
        ps = rt::ui::PresSpace::forDevice(rec);
        dev = qrfeng::newQRFDevice({}, {}, rt::makeArray({rt::Value(16), rt::Value(30)}), {}, {}, rt::Value("8.Arial"));
        rt::Object& d = *dev.obj();
        d.set("oPs", V(ps.get()));
        d.set("vStep", rt::Value(20));
        d.set("ScreenWidth", rt::Value(1000));
        d.set("PageHeight", rt::Value(600));
        d.set("EndY", rt::Value(0));
        d.set("currentPos", rt::Value(0));
        d.set("currentRow", rt::Value(400));
        d.set("PageWidth", rt::Value(1032));
    }
    // The log without colour suffixes and font notes.
    std::vector<std::string> drawn() const {
        std::vector<std::string> out;
        for (auto& l : rec->log) {
            if (l.rfind("font ", 0) == 0) continue;
            std::string s = l;
            if (auto p = s.find(" color"); p != std::string::npos && s.rfind("string", 0) == 0) s.resize(p);
            if (auto p = s.find(" width 1 color"); p != std::string::npos) s.resize(p);
            out.push_back(s);
        }
        return out;
    }
    std::shared_ptr<testsupport::TenPerChar> rec;
    rt::Ref<rt::ui::PresSpace> ps;
    rt::Value dev;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(DrawTest, FrameLettersBoxesAndOutlines) {
    // Row y 400, row height 20: frames reach from 395 to 415.
    auto grey = [](int level) { return std::to_string(rt::ui::rgbColor(level, level, level)); };
    struct Case {
        const char* line;
        bool box;
        Lines expected;
    } cases[] = {
        {"BTRL", false,
         {"line 0 395 100 395", "line 0 415 100 415", "line 100 395 100 415", "line 0 395 0 415",
          "string 0 400 \"A\""}},
        {"G", false, {"box 0 395 100 415 fill 2 area " + grey(243), "string 0 400 \"A\""}},
        {"G#5", false, {"box 0 395 100 415 fill 2 area " + grey(193), "string 0 400 \"A\""}},
        {"G#", false, {"box 0 395 100 415 fill 2 area " + grey(243), "string 0 400 \"A\""}},
        // The grey keeps one unit clear of the lines drawn before it.
        {"LBG#3", true,
         {"line 0 395 100 395", "line 0 395 0 415", "box 1 396 100 415 fill 2 area " + grey(213),
          "box 0 395 100 415 fill 1 line -1", "string 0 400 \"A\""}},
    };
    for (auto& c : cases) {
        rec->log.clear();
        rt::Object& d = *dev.obj();
        d.set("currentRow", rt::Value(400));
        rt::Value r = rows({row({cell("A", 10, c.line, c.box)})});
        qrfeng::DRAWQRFREPORT(r, dev);
        EXPECT_EQ(drawn(), c.expected) << c.line;
        EXPECT_EQ(d.get("currentRow").n(), 380) << c.line;
    }
}

TEST_F(DrawTest, CellsShareTheTableWidthAndFollowTheRunningPosition) {
    rt::Value a = cell("Left", 20), b = cell("Mid", 30), c = cell("Right", 50);
    HFElement::of(b)->set(HFElement::Align, rt::Value("R"));
    HFElement::of(c)->set(HFElement::Align, rt::Value("C"));
    // A positioned cell follows the running position on the screen.
    HFElement::of(c)->set(HFElement::position, rt::makeArray({rt::Value(700), rt::Value(300)}));
    HFElement::of(a)->set(HFElement::space, rt::Value(6));
    qrfeng::DRAWQRFREPORT(rows({row({a, b, c})}), dev);
    EXPECT_EQ(drawn(), (Lines{"string 6 400 \"Left\"", "string 458 400 \"Mid\"", "string 725 400 \"Right\""}));
}

TEST_F(DrawTest, EachCellStartsWhereTheWidthsOfTheCellsBeforeItEnd) {
    // The running x of every cell is the sum of the widths CALCSHIFT gives
    // the cells before it: whole and fractional parts, shares that add up
    // past the whole width, a cell of several parts, one without a part, and
    // cells as wide as their text in the font of the moment.
    dev.obj()->set("ScreenWidth", rt::Value(997));
    auto parts = [](std::vector<double> p) {
        std::vector<rt::Value> cells;
        for (double v : p) cells.push_back(cell("x", v));
        return cells;
    };
    std::vector<std::vector<rt::Value>> cases = {
        parts({10, 20, 30, 40}),
        parts({33.3, 33.3, 33.4, 5}),
        parts(std::vector<double>(30, 100.0 / 30)),
        parts({0.1, 0.2, 0.3, 12.5, 12.5, 25, 50, 7}),
    };
    std::vector<rt::Value> mixed = parts({12.5, 20});
    HFElement::of(mixed[0])->set(HFElement::Part, rt::makeArray({rt::Value(10), rt::Value(15.5)}));
    HFElement::of(mixed[1])->set(HFElement::Part, rt::Value());
    mixed.push_back(cell("y", 30));
    cases.push_back(mixed);
    std::vector<rt::Value> measured = parts({20, -1, 30, -1});
    HFElement::of(measured[1])->set(HFElement::Data, rt::Value("wide text"));
    HFElement::of(measured[2])->set(HFElement::Font, rt::Value("12.Arial Bold"));
    cases.push_back(measured);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        rec->log.clear();
        dev.obj()->set("currentRow", rt::Value(400));
        rt::Value r = row(cases[k]);
        qrfeng::DRAWQRFREPORT(rows({r}), dev);
        // Where each cell's text went (a text cut to fit its cell may be empty).
        std::vector<int> at, expected;
        for (auto& l : drawn())
            if (l.rfind("string ", 0) == 0) at.push_back(std::stoi(l.substr(7)));
        double x = 0;
        for (std::size_t j = 0; j < cases[k].size(); ++j) {
            expected.push_back(int(x));
            // The font a cell names is the one its own and later widths are measured in.
            if (HFElement::of(cases[k][j])->get(HFElement::Font).str() == "12.Arial Bold")
                ps->setFont(rt::ui::FontSpec::parse("12.Arial Bold"));
            x += voska::CALCSHIFT(997, r, long(j + 1), dev);
        }
        ps->setFont(rt::ui::FontSpec::parse("8.Arial"));
        EXPECT_EQ(at, expected) << "case " << k;
    }
}

TEST_F(DrawTest, RangeAndEmptyRows) {
    rt::Value r = rows({row({cell("1")}), row({}), row({cell("3")}), row({cell("4")})});
    struct Case {
        rt::Value from, to;
        Lines expected;
    } cases[] = {
        {{}, {}, {"string 0 400 \"1\"", "string 0 380 \"3\"", "string 0 360 \"4\""}},
        {rt::Value(0), rt::Value(99), {"string 0 400 \"1\"", "string 0 380 \"3\"", "string 0 360 \"4\""}},
        {rt::Value(2), rt::Value(-1), {"string 0 400 \"3\"", "string 0 380 \"4\""}},
        {rt::Value(3), rt::Value(2), {}},
    };
    for (auto& c : cases) {
        rec->log.clear();
        dev.obj()->set("currentRow", rt::Value(400));
        qrfeng::DRAWQRFREPORT(r, dev, c.from, c.to);
        EXPECT_EQ(drawn(), c.expected);
    }
}

TEST_F(DrawTest, CommandsMoveTheRowOnTheScreen) {
    // GB: the row moves down to the bottom limit plus a row for each row
    // left after it but two (here one).
    rt::Value r = rows({row({cell("a")}), row({command("GB")}), row({cell("b")}), row({cell("c")}), row({cell("d")})});
    qrfeng::DRAWQRFREPORT(r, dev);
    // The "GB" row itself lands on the limit, so the rest goes below it.
    EXPECT_EQ(drawn(), (Lines{"string 0 400 \"a\"", "string 0 0 \"b\"", "string 0 -20 \"c\"", "string 0 -40 \"d\""}));

    // GH: two rows above half the page, also upward; SP and FF do nothing here.
    rec->log.clear();
    dev.obj()->set("currentRow", rt::Value(100));
    r = rows({row({command("GH"), cell("h")}), row({command("SP"), command("FF"), cell("s")})});
    qrfeng::DRAWQRFREPORT(r, dev);
    EXPECT_EQ(drawn(), (Lines{"string 0 260 \"h\"", "string 0 240 \"s\""}));
}

TEST_F(DrawTest, BarcodesGoToTheHostFunction) {
    std::vector<std::string> calls;
    rt::registerFunction("GraBarcodeEAN13", [&](rt::Args& a) {
        std::string s = std::to_string(int(a[1].arr()->items[0].n())) + "," +
                        std::to_string(a[1].arr()->items[1].n()).substr(0, 6) + " h" + std::to_string(int(a[2].n())) +
                        " " + a[3].str() + (a[4].b() ? " box" : "") + " " + std::to_string(a.count());
        calls.push_back(s);
        return rt::Value();
    });
    rt::Value bc = cell("4006381333931#150", 50, "BTRL");
    HFElement::of(bc)->set(HFElement::Cmd, rt::Value("\x1b" "BC"));
    HFElement::of(bc)->set(HFElement::space, rt::Value(6));
    qrfeng::DRAWQRFREPORT(rows({row({cell("x", 50), bc})}), dev);
    EXPECT_EQ(calls, (std::vector<std::string>{"500,406.66 h150 4006381333931 8"}));
    // No frames for the barcode cell.
    EXPECT_EQ(drawn(), (Lines{"string 0 400 \"x\""}));
    rt::registerFunction("GraBarcodeEAN13", [](rt::Args&) -> rt::Value { rt::argError("GraBarcodeEAN13"); });
}

TEST_F(DrawTest, BitmapsAreShrunkOnTheScreenInTheirOwnCell) {
    std::string file = testsupport::writeBmp("qrf_draw_test.bmp", 100, 50);
    rt::Value pic = cell(file.c_str(), 50);
    HFElement::of(pic)->set(HFElement::lBitmap, rt::Value(true));
    HFElement::of(pic)->set(HFElement::lZoom, rt::Value(true));
    HFElement::of(pic)->set(HFElement::drawDown, rt::Value(false));
    qrfeng::DRAWQRFREPORT(rows({row({cell("x", 50), pic})}), dev);
    EXPECT_EQ(drawn(), (Lines{"string 0 400 \"x\"", "bitmap 100x50 506 405 554 429"}));
}

TEST_F(DrawTest, AFontStaysUntilAnotherCellNamesOne) {
    rt::Value a = cell("a"), b = cell("b"), c = cell("c");
    HFElement::of(a)->set(HFElement::Font, rt::Value("10.Arial Bold"));
    qrfeng::DRAWQRFREPORT(rows({row({a}), row({b}), row({c})}), dev);
    EXPECT_EQ(ps->font().compoundName(), rt::ui::FontSpec::parse("10.Arial Bold").compoundName());
    int fonts = 0;
    for (auto& l : rec->log) fonts += l.rfind("font ", 0) == 0;
    EXPECT_EQ(fonts, 1);
}

namespace {
// A print job as the renderer sees it: pages of `perPage` rows, a page list
// that ends after `lastPage`.
rt::Value printerDevice(std::shared_ptr<testsupport::TenPerChar> rec, rt::Ref<rt::ui::PresSpace> ps) {
    rt::ClassDesc* c = rt::findClass("TestPrintJob");
    if (!c) {
        c = rt::buildClass("TestPrintJob", {"oPS", "currentPos", "currentRow", "vStep", "PageWidth", "PageHeight",
                                            "EndY", "StartX", "EndX", "pgWidth", "lTableAlign", "DataRowNum",
                                            "PageNum", "currentPageRow", "PrintPermission", "oXbp", "lastPage",
                                            "StartY"});
        c->addMethod("PrintCell", [](rt::Object& o, rt::Args& a) {
            std::vector<rt::Value> args{rt::Value(rt::Ref<rt::Object>(&o))};
            for (int i = 0; i < 8; ++i) args.push_back(a[i]);
            return rt::callFunction("QRFDRAWCELL", args);
        });
        c->addMethod("NextRow", [](rt::Object& o, rt::Args&) {
            o.set("currentRow", rt::Value(o.get("currentRow").n() - o.get("vStep").n()));
            return rt::Value();
        });
        c->addMethod("CheckPage", [](rt::Object&, rt::Args&) { return rt::Value(true); });
        c->addMethod("CheckNextPage", [](rt::Object& o, rt::Args& a) {
            bool force = a.count() > 3 && a[3].b();
            if (a[0].n() <= a[1].n() && !force) return rt::Value(true);
            if (o.get("PageNum").n() >= o.get("lastPage").n()) return rt::Value(false);
            o.set("PageNum", rt::Value(o.get("PageNum").n() + 1));
            o.set("currentRow", o.get("StartY"));
            a.set(0, rt::Value(1));
            return rt::Value(true);
        });
    }
    rt::Value d = rt::newObject(c);
    rt::Object& o = *d.obj();
    o.set("oPS", rt::Value(rt::Ref<rt::Object>(ps.get())));
    for (auto [m, v] : std::vector<std::pair<const char*, double>>{
             {"currentPos", 100}, {"currentRow", 2700}, {"StartY", 2700}, {"vStep", 40}, {"PageWidth", 2100},
             {"PageHeight", 2970}, {"EndY", 100}, {"StartX", 100}, {"EndX", 2000}, {"DataRowNum", 60},
             {"PageNum", 1}, {"currentPageRow", 0}, {"lastPage", 2}})
        o.set(m, rt::Value(v));
    o.set("lTableAlign", rt::Value(false));
    o.set("PrintPermission", rt::Value(true));
    (void)rec;
    return d;
}
}  // namespace

TEST_F(DrawTest, OnPaperPositionedCellsStandAloneAndPageBreaksEndTheList) {
    rt::Value d = printerDevice(rec, ps);
    rt::Value placed = cell("P", 10, "BTRL");
    HFElement::of(placed)->set(HFElement::position, rt::makeArray({rt::Value(600), rt::Value(400)}));
    rt::Value hidden = cell("screen only", 10);
    HFElement::of(hidden)->set(HFElement::lPrintable, rt::Value(false));
    // Row 1: a hidden cell leaves its place to the next; row 2: a page break
    // in the middle; row 3: past the last page its cells are dropped.
    rt::Value r = rows({row({hidden, cell("A", 10), placed}), row({cell("B", 10), command("FF"), cell("C", 10)}),
                        row({command("FF"), cell("D", 10)})});
    qrfeng::DRAWQRFREPORT(r, d);
    EXPECT_EQ(drawn(), (Lines{"string 100 2700 \"A\"", "string 600 2570 \"P\"", "string 100 2660 \"B\"",
                              "string 290 2700 \"C\""}));
    EXPECT_TRUE(d.obj()->get("PrintPermission").b());

    // A full page when the page list has ended: no further row is drawn.
    rec->log.clear();
    d = printerDevice(rec, ps);
    d.obj()->set("DataRowNum", rt::Value(-2));
    d.obj()->set("lastPage", rt::Value(1));
    qrfeng::DRAWQRFREPORT(rows({row({cell("1")}), row({cell("2")}), row({cell("3")})}), d);
    EXPECT_EQ(drawn(), (Lines{"string 100 2700 \"1\"", "string 100 2660 \"2\""}));
    EXPECT_FALSE(d.obj()->get("PrintPermission").b());
}

TEST(ScreenLayout, TheLastRowIsAlwaysReachable) {
    // Rows of 20 from y 100 down to 0: six rows fit.
    qrfeng::ScreenLayout l{100, 0, 20, 1000};
    auto plain = [](int n) {
        std::vector<rt::Value> r;
        for (int i = 0; i < n; ++i) r.push_back(row({cell("x")}));
        return r;
    };
    std::vector<rt::Value> r = plain(20);
    EXPECT_EQ(qrfeng::bottomStart(rows(r), l), 15);
    // Empty rows take no space: the start moves back over them.
    r.insert(r.end() - 2, row({}));
    r.insert(r.end() - 2, row({}));
    EXPECT_EQ(qrfeng::bottomStart(rows(r), l), 15);
    // A row that sends the rest to the middle of the page, above the area or
    // below it: the bottom start lies after it.
    r = plain(20);
    r[16] = row({command("GH"), cell("g")});
    EXPECT_EQ(qrfeng::bottomStart(rows(r), l), 18);
    EXPECT_EQ(qrfeng::bottomStart(rows(r), qrfeng::ScreenLayout{100, 0, 20, 100}), 18);
    EXPECT_EQ(qrfeng::bottomStart(rows(plain(3)), l), 1);
    bool ends = false;
    EXPECT_EQ(qrfeng::lastRowShown(rows(plain(20)), 3, l, &ends), 8);
    EXPECT_FALSE(ends);
}

// An amount too wide for its cell is never shown as its first digits, on the
// screen or on paper: a table column's number (type "N") and a form's number
// (a text that reads as one) fill the cell with asterisks; a text is cut.
TEST_F(DrawTest, NumbersTooWideForTheirCellsShowAsAsterisks) {
    auto cells = [](double part) {
        rt::Value amount = cell("123456789012.35", part), column = cell("1'234'567.50", part),
                  text = cell("ABCDEFGHIJKL", part);
        HFElement::of(column)->set(HFElement::type, rt::Value("N"));
        HFElement::of(column)->set(HFElement::Align, rt::Value("R"));
        return rows({row({amount, column, text})});
    };
    qrfeng::DRAWQRFREPORT(cells(10), dev);
    EXPECT_EQ(drawn(), (Lines{"string 0 400 \"********\"", "string 108 400 \"********\"",
                              "string 200 400 \"ABCDEFGHI\""}));
    rec->log.clear();
    qrfeng::DRAWQRFREPORT(cells(5), printerDevice(rec, ps));
    EXPECT_EQ(drawn(), (Lines{"string 100 2700 \"********\"", "string 198 2700 \"********\"",
                              "string 290 2700 \"ABCDEFGH\""}));
}

// A table's cells are drawn 6 units in. On paper that inset must not push a
// right-aligned number towards its right line: it ends 12 units (1.2 mm)
// before the line as any right-aligned cell does, while left-aligned text
// keeps its inset. On the screen the 6 pixels stay as they are.
TEST_F(DrawTest, ATableCellsInsetKeepsARightAlignedNumberClearOfItsRightLine) {
    auto tableRow = [] {
        rt::Value amount = cell("42", 10, "R"), name = cell("Item", 10, "L");
        HFElement::of(amount)->set(HFElement::Align, rt::Value("R"));
        HFElement::of(amount)->set(HFElement::type, rt::Value("N"));
        for (const rt::Value& c : {amount, name}) HFElement::of(c)->set(HFElement::space, rt::Value(6));
        return rows({row({amount, name})});
    };
    // Paper: the first cell spans 100..290; "42" is 20 units wide.
    qrfeng::DRAWQRFREPORT(tableRow(), printerDevice(rec, ps));
    Lines paper;
    for (const std::string& l : drawn())
        if (l.rfind("string", 0) == 0) paper.push_back(l);
    EXPECT_EQ(paper, (Lines{"string 258 2700 \"42\"", "string 296 2700 \"Item\""}));
    // Screen: the first cell spans 0..100.
    rec->log.clear();
    qrfeng::DRAWQRFREPORT(tableRow(), dev);
    Lines screen;
    for (const std::string& l : drawn())
        if (l.rfind("string", 0) == 0) screen.push_back(l);
    EXPECT_EQ(screen, (Lines{"string 74 400 \"42\"", "string 106 400 \"Item\""}));
}
