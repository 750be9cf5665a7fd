// The table print on a recording printer with a stub metric (20 units a
// character, rows 41.8 high, print width 1880, 61 rows a page): the printed
// columns and their widths, column bands, the header box, rules, blank zeros,
// totals, the frame, page numbers, and the source's record after every way out.
#include <cstdio>

#include "library/print/printpos.h"
#include "library/print/wbrowseprint.h"
#include "runtime/core/text.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/font.h"
#include "tests/library/print/print_testutil.h"
#include "tests/library/print/table_testutil.h"
#include "tests/support/make_table.h"

using namespace printtest;
using voska::PrintColumn;
using voska::WBrowsePrint;
using W = WBrowsePrint::W;

namespace {

struct Field {
    const char* name;
    char type;
    int len, dec;
};

class TablePrintTest : public PrintTest {
protected:
    // A table of `rows` records; fill(record number, field index) gives each value.
    void makeTable(const std::vector<Field>& fields, int rows, const std::function<rt::Value(int, int)>& fill) {
        std::vector<rt::DbfFieldDef> defs;
        for (auto& f : fields) defs.push_back({f.name, f.type, f.len, f.dec});
        ASSERT_NE(testsupport::makeTable(dir.file("PEOPLE.DBF"), defs, rows, fill, "PEOPLE"), nullptr);
    }
    rt::WorkArea* area() { return rt::areaByAlias("PEOPLE"); }
    rt::Value newJob(const rt::Value& src, bool hfAlign = false) {
        return rt::newObject(WBrowsePrint::classDesc(), {src, rt::Value(), rt::Value(false), rt::Value(), rt::Value(hfAlign)});
    }
    static WBrowsePrint* wp(const rt::Value& j) { return static_cast<WBrowsePrint*>(j.obj()); }
    static PrintColumn* col(const rt::Value& j, int n) { return wp(j)->column(n); }
    static double width(const rt::Value& j, int n) { return col(j, n)->at(PrintColumn::Width).n(); }
    // Drawn strings as {x, y, text}.
    struct Str {
        double x, y;
        std::string text;
    };
    std::vector<Str> strings() const {
        std::vector<Str> out;
        for (auto& l : rec->log) {
            if (l.rfind("string ", 0) != 0) continue;
            Str s{};
            std::sscanf(l.c_str(), "string %lf %lf", &s.x, &s.y);
            auto a = l.find('"'), b = l.rfind('"');
            s.text = l.substr(a + 1, b - a - 1);
            out.push_back(s);
        }
        return out;
    }
    // The first drawing of a text (trimmed); y -1 when it was not drawn.
    Str find(const std::string& text) const {
        for (auto& s : strings())
            if (rt::trimBoth(s.text) == text) return s;
        return Str{-1, -1, ""};
    }
    int countText(const std::string& text) const {
        int n = 0;
        for (auto& s : strings()) n += rt::trimBoth(s.text) == text;
        return n;
    }
};

}  // namespace

TEST_F(TablePrintTest, ATableOfRecordsPrintsWithHeaderBoxRulesBlankZerosTotalsAndFrame) {
    struct Rec {
        const char* name;
        double qty, amount;
    } recs[] = {{"Apple", 5, 10.5}, {"Birch", 0, 7}, {"Cedar", 7, 0}, {"Daisy", 8, 2.25}, {"Elm", 3, 1}};
    makeTable({{"NAME", 'C', 8, 0}, {"QTY", 'N', 4, 0}, {"AMOUNT", 'N', 8, 2}}, 5, [&](int r, int i) {
        const Rec& x = recs[r - 1];
        return i == 0 ? rt::Value(x.name) : i == 1 ? rt::Value::num(x.qty, 0) : rt::Value::num(x.amount, 2);
    });
    rt::Value src = tableSource("PEOPLE");
    src.obj()->set("numRows", rt::Value(2));
    src.obj()->set("Footer", rt::makeArray({rt::Value("Total"), rt::Value(true), rt::Value(true)}));
    area()->goTo(3);

    rt::Value j = newJob(src);
    ASSERT_TRUE(wp(j)->flag(M::lExecute));
    EXPECT_EQ(wp(j)->at(W::Alias).str(), "PEOPLE");
    EXPECT_EQ(wp(j)->at(W::RecN).n(), 3);
    j.obj()->send("create");
    ASSERT_EQ(wp(j)->integer(M::ColCount), 3);
    // A text column is its longest value wide ("Apple", 5 x 20) plus 12; a
    // number column its default text; the header "NAME" is narrower.
    EXPECT_EQ(width(j, 1), 5 * 20 + 12);
    for (int n : {2, 3}) {
        EXPECT_EQ(col(j, n)->at(PrintColumn::Type).str(), "N");
        EXPECT_EQ(width(j, n), col(j, n)->at(PrintColumn::Len).n() * 20 + 12) << n;
    }
    // 61 rows, less 2, less one header line, less the footer row.
    EXPECT_EQ(wp(j)->integer(M::DataRowNum), 57);
    // Measuring started at the current record and ended at the first.
    EXPECT_EQ(area()->recNo(), 1u);
    const double w1 = width(j, 1), w2 = width(j, 2), pg = w1 + w2 + width(j, 3);
    j.obj()->send("start");
    j.obj()->send("stop");
    EXPECT_EQ(area()->recNo(), 3u);  // back on the record it stood on
    EXPECT_TRUE(boxTexts.empty());

    auto fmt = [](double v) {
        char b[32];
        if (v == double((long long)v)) std::snprintf(b, sizeof b, "%lld", (long long)v);
        else std::snprintf(b, sizeof b, "%.2f", v);
        return std::string(b);
    };
    // Title one row down; 4/3 row; the empty heading area's third of a row;
    // the header box around R = 2661 + 10.45, H = INT(33.44) - 10.45.
    EXPECT_NEAR(find("Table").y, 2729 + 10, 0.01);
    const double R = 2661 + 10.45, H = 33 - 10.45, T = R + 41.8 - 2;
    EXPECT_EQ(rec->count("box 100 " + fmt(R - H) + " " + fmt(100 + pg) + " " + fmt(T)), 1);
    EXPECT_EQ(rec->count("box 101 " + fmt(R - H + 1) + " " + fmt(99 + pg) + " " + fmt(T - 1)), 1);
    EXPECT_NEAR(find("NAME").x, 106, 0.01);
    EXPECT_NEAR(find("NAME").y, R, 0.01);
    EXPECT_NEAR(find("QTY").x, 100 + w1 + 6, 0.01);
    EXPECT_EQ(rec->count("line " + fmt(100 + w1) + " " + fmt(R - H) + " " + fmt(100 + w1) + " " + fmt(T)), 1);
    // Rows: the first under the box, one row each.
    const double row1 = R - H - 41.8;
    EXPECT_NEAR(find("Apple").y, row1 + 10, 0.01);
    EXPECT_NEAR(find("Elm").y, row1 - 4 * 41 + 10, 0.01);
    // Rules under rows 2 and 4 (numRows 2), width 2.
    for (int r : {2, 4})
        EXPECT_EQ(rec->count("line 100 " + fmt(row1 - (r - 1) * 41) + " " + fmt(100 + pg) + " " + fmt(row1 - (r - 1) * 41) + " width 2"), 1) << r;
    EXPECT_EQ(rec->count("line 100 " + fmt(row1 - 2 * 41)), 0);
    // Zeros stay blank but count; totals in the footer row, right-aligned.
    EXPECT_EQ(countText("0"), 0);
    EXPECT_EQ(countText("0.00"), 0);
    EXPECT_EQ(countText("5"), 1);
    ASSERT_EQ(countText("23"), 1);
    EXPECT_NEAR(find("23").y, row1 - 5 * 41 + 10, 0.01);
    EXPECT_NEAR(find("23").x, 100 + w1 + w2 - 6 - 2 * 20, 0.01);
    EXPECT_EQ(countText("20.75"), 1);
    EXPECT_EQ(countText("Total"), 1);
    // The frame from the box's lower edge to the footer row, a rule at every column edge but the first.
    const double bottom = row1 - 5 * 41;
    EXPECT_EQ(rec->count("box 100 " + fmt(R - H) + " " + fmt(100 + pg) + " " + fmt(bottom)), 1);
    EXPECT_EQ(rec->count("line " + fmt(100 + w1) + " " + fmt(R - H - 2) + " " + fmt(100 + w1) + " " +
                         fmt(bottom + 1)), 1);
    EXPECT_EQ(rec->count("line 100 " + fmt(R - H - 2)), 0);
}

TEST_F(TablePrintTest, AWideTablePrintsInBandsPageByPage) {
    // 300 records, a dozen columns: wider than a page, so in bands.
    std::vector<Field> fields;
    for (auto& f : wideFields()) fields.push_back({nullptr, f.type, f.len, f.dec});
    auto defs = wideFields();
    for (size_t i = 0; i < defs.size(); ++i) fields[i].name = defs[i].name.c_str();
    makeTable(fields, 300, wideValue);
    rt::Value src = tableSource("PEOPLE");
    src.obj()->set("Footer", rt::makeArray(std::vector<rt::Value>(12, rt::Value(true))));
    area()->goTo(42);
    rt::Value j = newJob(src);
    j.obj()->send("execute");
    ASSERT_TRUE(wp(j)->flag(M::lPrinted)) << (boxTexts.empty() ? "" : boxTexts.front());
    EXPECT_EQ(area()->recNo(), 42u);

    // The header boxes give the bands: each narrower than the print width,
    // every column once per page of its band.
    std::vector<double> bandWidths;
    for (auto& l : rec->lines("box 100 ")) {
        double x1, y1, x2, y2;
        std::sscanf(l.c_str(), "box %lf %lf %lf %lf", &x1, &y1, &x2, &y2);
        if (std::abs(y2 - (2661 + 10.45 + 41.8 - 2)) < 0.01 && (bandWidths.empty() || bandWidths.back() != x2 - 100))
            bandWidths.push_back(x2 - 100);
    }
    ASSERT_GE(bandWidths.size(), 2u);
    for (double w : bandWidths) EXPECT_LT(w, 1880);
    // 57 rows a page: 6 pages a band, each band on new pages.
    const int pages = 6 * int(bandWidths.size());
    EXPECT_EQ(rec->count("newPage"), pages - 1);
    for (int p = 2; p <= pages; ++p) EXPECT_EQ(countText("- " + std::to_string(p) + " -"), 1) << p;
    for (auto& f : fields) EXPECT_EQ(countText(f.name), 6) << f.name;
    EXPECT_EQ(countText("Name 001"), 1);
    EXPECT_EQ(countText("Name 300"), 1);
    // The first row of page 2 under the repeated header: no heading-area gap there.
    EXPECT_NEAR(find("Name 058").y, find("Name 001").y + 13, 0.01);
    // Page 2 has the page number centred on the print width and the title in the page-number font.
    EXPECT_NEAR(find("- 2 -").y, 2770 + 10, 0.01);
    EXPECT_NEAR(find("- 2 -").x, std::floor(1880 / 2.0 - 100 / 2.0) + 6, 0.01);
    EXPECT_EQ(countText("Table"), pages);
    // Running totals of the whole table in the last footer row.
    EXPECT_EQ(countText(std::string(rt::trimBoth(rt::numDefault(rt::Value::num(1.5 * 300 * 301 / 2, 2))))), 1);
}

TEST_F(TablePrintTest, AColumnAsWideAsThePageGetsABandOfItsOwnAndTheJobEnds) {
    makeTable({{"A", 'C', 4, 0}, {"B", 'C', 4, 0}, {"C", 'C', 4, 0}}, 10,
              [](int r, int i) { return rt::Value(std::string(1, char('a' + i)) + std::to_string(r)); });
    rt::Value src = tableSource("PEOPLE");
    auto cols = src.obj()->get("Columns").arr();
    (*cols)[1].obj()->set("Part", rt::Value(150));  // 2820 units on a print width of 1880
    rt::Value j = newJob(src);
    j.obj()->send("execute");
    ASSERT_TRUE(wp(j)->flag(M::lPrinted));
    EXPECT_EQ(rec->count("newPage"), 2);
    // Band 2 holds column B alone, cut to the print width.
    EXPECT_EQ(rec->count("box 100 2648.90 1980 2711.25"), 1);
    EXPECT_EQ(countText("b10"), 1);
    EXPECT_EQ(countText("a10"), 1);
    EXPECT_EQ(countText("c10"), 1);
}

TEST_F(TablePrintTest, AJobEndedByAnErrorOrCancelPutsTheSourceBackOnItsRecord) {
    makeTable({{"NAME", 'C', 8, 0}}, 200, [](int r, int) { return rt::Value("N" + std::to_string(r)); });
    rt::Value src = tableSource("PEOPLE");
    auto cols = src.obj()->get("Columns").arr();
    rt::Value link = (*cols)[0].obj()->get("dataLink");
    bool fail = false;
    (*cols)[0].obj()->set("dataLink", rt::makeBlock([&, link](rt::Args&) {
        if (fail && area()->recNo() == 100) rt::argError("disk full");
        return rt::evalBlock(link);
    }));
    area()->goTo(42);
    fail = true;
    rt::Value j = newJob(src);
    j.obj()->send("execute");
    EXPECT_FALSE(wp(j)->flag(M::lPrinted));
    EXPECT_TRUE(wp(j)->flag(M::lError));
    EXPECT_EQ(boxTexts, std::vector<std::string>{msg("MSG_PRINT_ERR")});
    EXPECT_EQ(area()->recNo(), 42u);
    EXPECT_TRUE(wp(j)->at(W::Columns).isNil());
}

TEST_F(TablePrintTest, ColumnsHeadersFootersAndRowsPerPageFollowTheSource) {
    makeTable({{"A", 'C', 4, 0}, {"B", 'N', 6, 2}, {"C", 'D', 8, 0}, {"D", 'N', 3, 0}}, 3, [](int r, int i) -> rt::Value {
        if (i == 0) return rt::Value("x" + std::to_string(r));
        if (i == 1) return rt::Value::num(r, 2);
        if (i == 2) return rt::Value::date(2460000 + r);
        return rt::Value::num(r, 0);
    });
    struct Case {
        const char* what;
        std::function<void(rt::Object&)> set;
        std::function<void(const rt::Value&)> check;
    } cases[] = {
        {"printException 2: source columns 1, 3, 4; the second printed is the date",
         [](rt::Object& s) { s.set("printException", rt::makeArray({rt::Value(2)})); },
         [](const rt::Value& j) {
             EXPECT_EQ(wp(j)->integer(M::ColCount), 3);
             EXPECT_EQ(col(j, 2)->at(PrintColumn::Type).str(), "D");
             EXPECT_EQ(width(j, 2), 10 * 20 + 12);  // "00.00.0000"
         }},
        {"two header lines in column 2: HdrRows 2, rows per page count the first column's one line",
         [](rt::Object& s) {
             s.set("Header", rt::makeArray({rt::Value("A"), rt::makeArray({rt::Value("B1"), rt::Value("B2")}), rt::Value("C"), rt::Value("D")}));
         },
         [](const rt::Value& j) {
             EXPECT_EQ(wp(j)->at(W::HdrRows).n(), 2);
             EXPECT_EQ(col(j, 1)->at(PrintColumn::Header).arr()->size(), 1u);
             EXPECT_EQ(wp(j)->integer(M::DataRowNum), 61 - 2 - 1);
         }},
        {"an empty footer array: no values, still one row less",
         [](rt::Object& s) { s.set("Footer", rt::makeArray()); },
         [](const rt::Value& j) {
             EXPECT_EQ(wp(j)->integer(M::DataRowNum), 61 - 2 - 1 - 1);
             EXPECT_EQ(col(j, 1)->at(PrintColumn::Footer).str(), "");
         }},
        {"search totals replace the footer of column 4 while searching",
         [](rt::Object& s) {
             s.set("Footer", rt::makeArray({rt::Value(""), rt::Value(true), rt::Value(""), rt::Value("x")}));
             s.set("PrnFooter", rt::makeArray({rt::Value(), rt::Value(), rt::Value("print"), rt::Value()}));
             s.set("searchTotal", rt::makeArray({rt::Value(1), rt::Value(4)}));
             s.set("colTotal", rt::makeArray({rt::Value(0), rt::Value::num(12.5, 1)}));
             s.set("lSearch", rt::Value(true));
         },
         [](const rt::Value& j) {
             EXPECT_EQ(col(j, 4)->at(PrintColumn::Footer).str(), rt::numDefault(rt::Value::num(12.5, 1)));
             EXPECT_EQ(col(j, 3)->at(PrintColumn::Footer).str(), "print");
             EXPECT_TRUE(col(j, 2)->at(PrintColumn::Footer).b());
             EXPECT_TRUE(col(j, 4)->at(PrintColumn::lRightAlign).b());  // a numeric footer
         }},
        {"shares: Part 25 of 1880 is 470 wide",
         [](rt::Object& s) { s.get("Columns").arr()->items[0].obj()->set("Part", rt::Value(25)); },
         [](const rt::Value& j) { EXPECT_EQ(width(j, 1), 470); }},
        {"HFAlign: a numeric footer wider than the data widens the column",
         [](rt::Object& s) { s.set("Footer", rt::makeArray({rt::Value(""), rt::Value(""), rt::Value(""), rt::Value("123456789012345")})); },
         [](const rt::Value& j) { EXPECT_EQ(width(j, 4), 15 * 20 + 12); }},
        {"PrnFields present but empty: the columns' own blocks",
         [](rt::Object& s) { s.set("PrnFields", rt::makeArray()); },
         [](const rt::Value& j) { EXPECT_EQ(col(j, 1)->columnData(), "x1  "); }},
        {"print language 2 turns the dialog face's Cyr into Baltic; the data font stays",
         [](rt::Object& s) {
             s.set("Language", rt::Value(2));
             rt::memvarSet("StdDlgFntName", rt::Value("Arial Cyr"));
         },
         [](const rt::Value& j) {
             EXPECT_EQ(rt::ui::fontOf(wp(j)->at(M::oHdr2Font))->spec.charset, 186);
             EXPECT_EQ(rt::ui::fontOf(wp(j)->at(M::oFont))->spec.charset, 0);
             rt::memvarSet("StdDlgFntName", rt::Value("Arial"));
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        rt::Value src = tableSource("PEOPLE");
        c.set(*src.obj());
        rt::Value j = newJob(src, std::string(c.what).rfind("HFAlign", 0) == 0);
        j.obj()->send("create");
        c.check(j);
        j.obj()->send("destroy");
    }
}

TEST_F(TablePrintTest, HeadingFootingAreasTitlePrefixAndASourceWithoutTable) {
    makeTable({{"A", 'C', 4, 0}}, 2, [](int r, int) { return rt::Value("r" + std::to_string(r)); });
    rt::Value src = tableSource("PEOPLE");
    src.obj()->set("HeadingArea", rt::makeArray({rt::Value("Head one"), rt::makeArray({rt::Value("Head two"), rt::Value("Arial Bold")})}));
    src.obj()->set("FootingArea", rt::makeArray({rt::Value("Foot")}));
    voska::PRINTTITLEPREFIX(rt::Value("  Firm  "));
    rt::Value j = newJob(src);
    j.obj()->send("execute");
    ASSERT_TRUE(wp(j)->flag(M::lPrinted));
    // The prefix one row above the title; the heading lines under the title;
    // the footing area right after the last row (no footer row).
    EXPECT_NEAR(find("Firm").y, 2729 + 10, 0.01);
    EXPECT_NEAR(find("Table").y, 2729 - 41 + 10, 0.01);
    EXPECT_NEAR(find("Head one").y, 2729 - 41 - 55 + 10, 0.01);
    EXPECT_NEAR(find("Head two").y, 2729 - 41 - 55 - 41.8 + 10, 0.01);
    EXPECT_NEAR(find("Foot").y, find("r2").y - 41, 0.01);
    voska::PRINTTITLEPREFIX(rt::Value(""));

    // Neither a work area nor a record set: no table part, nothing restored.
    rt::Value bare = tableSource("PEOPLE");
    bare.obj()->set("CurAlias", rt::Value(""));
    rt::Value k = newJob(bare);
    EXPECT_FALSE(wp(k)->flag(M::lPrintTable));
    EXPECT_EQ(wp(k)->at(W::RecN).n(), 0);
    k.obj()->send("destroy");
}

TEST_F(TablePrintTest, EveryDataRowStaysUnderTheFramesTopLine) {
    makeTable({{"A", 'C', 4, 0}, {"B", 'C', 4, 0}}, 3, [](int r, int i) { return rt::Value(std::string(1, char('a' + i)) + std::to_string(r)); });
    // The frame's top line: the box that starts at the left margin and
    // reaches lowest (the frame, not the header box).
    auto frameTop = [&] {
        double top = -1, lowest = 1e9;
        for (auto& l : rec->lines("box 100 ")) {
            double x1, y1, x2, y2;
            std::sscanf(l.c_str(), "box %lf %lf %lf %lf", &x1, &y1, &x2, &y2);
            if (std::min(y1, y2) < lowest) lowest = std::min(y1, y2), top = std::max(y1, y2);
        }
        return top;
    };
    struct Case {
        const char* what;
        std::function<void(rt::Object&)> set;
    } cases[] = {
        {"a header box", [](rt::Object&) {}},
        {"a first header of NIL: no box, the frame starts at the first row's top edge",
         [](rt::Object& s) { s.set("Header", rt::makeArray({rt::Value(), rt::Value("B")})); }},
        // Browse columns print in their data area's face; at another size than
        // the one the rows are measured in they would run over the lines.
        {"browse columns with a face of their own at 12 points", [](rt::Object& s) {
             std::vector<rt::Value> cols;
             for (int i = 0; i < 2; ++i) {
                 rt::Value pp = rt::makeArray({rt::makeArray({rt::Value(rt::ui::pp::DaFont), rt::Value("12.Courier New")})});
                 rt::Value c = rt::newObject(rt::ui::Column::classDesc(), {rt::Value(), rt::Value(), rt::Value(), rt::Value(), pp});
                 c.obj()->set("dataLink", s.get("Columns").arr()->items[size_t(i)].obj()->get("dataLink"));
                 cols.push_back(c);
             }
             s.set("Columns", rt::makeArray(cols));
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        rec->log.clear();
        rt::Value src = tableSource("PEOPLE");
        c.set(*src.obj());
        rt::Value j = newJob(src);
        j.obj()->send("create");
        for (int n = 1; n <= 2; ++n) {
            rt::ui::Font* f = rt::ui::fontOf(col(j, n)->at(PrintColumn::oFont));
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->spec.pointSize, 8) << n;
        }
        j.obj()->send("start");
        j.obj()->send("stop");
        // The first row's text (base line plus the stub's ascent of 30) ends below the line.
        ASSERT_GT(find("a1").y, 0);
        EXPECT_LE(find("a1").y + 30, frameTop());
        EXPECT_GT(find("a1").y + 30, frameTop() - 41.8);
    }
    // The printer dialog's size rules the browse columns too.
    rt::Value src = tableSource("PEOPLE");
    rt::Value pp = rt::makeArray({rt::makeArray({rt::Value(rt::ui::pp::DaFont), rt::Value("12.Courier New")})});
    rt::Value c = rt::newObject(rt::ui::Column::classDesc(), {rt::Value(), rt::Value(), rt::Value(), rt::Value(), pp});
    c.obj()->set("dataLink", src.obj()->get("Columns").arr()->items[0].obj()->get("dataLink"));
    src.obj()->get("Columns").arr()->items[0] = c;
    rt::Value j = newJob(src);
    wp(j)->at(M::FontSize) = rt::Value("10");
    j.obj()->send("create");
    EXPECT_EQ(rt::ui::fontOf(col(j, 1)->at(PrintColumn::oFont))->spec.pointSize, 10);
    EXPECT_EQ(rt::ui::fontOf(col(j, 1)->at(PrintColumn::oFont))->spec.face, "Courier New");
    j.obj()->send("destroy");
}
