// The rows of an inserted table, built over a real table: captions on one
// or more lines and under group captions, the record loop's start, while,
// filter and distinct key, total rows, a failing expression and Cancel.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/formlang/formlang.h"
#include "engine/output/outputmodel.h"
#include "engine/window/table.h"
#include "library/base/rsc.h"
#include "runtime/core/runtime.h"
#include "runtime/core/settings.h"
#include "runtime/data/workarea.h"
#include "tests/support/library_tables.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using rt::Value;

namespace {

// Wraps a vector of values into a runtime array value; every report, spec and row in these tests
// is built with it.
Value arr(std::vector<Value> v) { return rt::makeArray(std::move(v)); }

// "Data|Part|Font|Line|Align" of each cell, " ; " between cells.
std::string describe(const Value& row) {
    // Each cell of the row is read through HFElement::of, and anything that is not a cell shows as
    // "<not a cell>" so the row's cell count stays visible in the text.
    std::string s;
    for (auto& c : row.arr()->items) {
        if (!s.empty()) s += " ; ";
        auto* e = qrfeng::HFElement::of(c);
        if (!e) {
            s += "<not a cell>";
            continue;
        }
        // Strings are taken as they are, numbers through numDefault, and any other type as empty
        // text. Blanks are trimmed on both sides, so " 120.50 " gives "120.50", and an all-blank
        // text gives "" because find_first_not_of returns npos.
        auto text = [](const Value& v) {
            std::string t = v.isStr() ? v.str() : v.isNum() ? rt::numDefault(v) : std::string();
            std::size_t from = t.find_first_not_of(' '), to = t.find_last_not_of(' ');
            return from == std::string::npos ? std::string() : t.substr(from, to - from + 1);
        };
        s += text(e->get(qrfeng::HFElement::Data)) + "|" + text(e->get(qrfeng::HFElement::Part)) + "|" +
             text(e->get(qrfeng::HFElement::Font)) + "|" + text(e->get(qrfeng::HFElement::Line)) + "|" +
             text(e->get(qrfeng::HFElement::Align));
    }
    return s;
}
// One description per row, in the rows' order, so tests can compare the whole report with a single
// vector.
std::vector<std::string> describeAll(const Value& rows) {
    std::vector<std::string> out;
    for (auto& r : rows.arr()->items) out.push_back(describe(r));
    return out;
}

class TableRows : public ::testing::Test {
protected:
    // Sets the public font and language variables the build reads. It then creates SALES.DBF with
    // five records over NAME, CITY and AMOUNT, and loads settings from a small form file.
    void SetUp() override {
        rt::publicCreate("StdPrnFntSize", Value(8));
        rt::publicCreate("StdBrwsFntName", Value("Arial"));
        rt::publicCreate("StdLang", Value(1));
        std::string path = (dir / "SALES.DBF").string();
        // Removes any table left in the temporary directory so createTable starts from an empty
        // file.
        fs::remove(path);
        rt::createTable(path, {{"NAME", 'C', 10, 0}, {"CITY", 'C', 8, 0}, {"AMOUNT", 'N', 8, 2}});
        // The area number is kept so sales() can find the same work area again after the build.
        area = rt::freeAreaNo();
        rt::WorkArea* w = rt::useArea(area, path, "SALES", true, false);
        struct Rec {
            const char* name;
            const char* city;
            double amount;
        } recs[] = {{"Apex", "Riga", 120.5}, {"Birch", "Cesis", 40},  {"Cobalt", "Riga", 300},
                    {"Delta", "Tartu", 15},  {"Elm", "Cesis", 220}};
        for (auto& r : recs) {
            // An ASSERT inside SetUp ends SetUp at the first failed append, so no test runs on a
            // partial table.
            ASSERT_TRUE(w->append(false));
            w->putField(0, Value(r.name));
            w->putField(1, Value(r.city));
            // Two decimals, matching the field's N 8,2 description, so AMOUNT shows as 120.50.
            w->putField(2, Value::num(r.amount, 2));
        }
        w->commit();
        w->unlockAll();
        std::string form = (dir / "T.FRM").string();
        // CRLF lines in a [Control] section. Its Font=8.Arial is what the expected cells show, and
        // Arial Bold is what they show for captions.
        std::ofstream(form, std::ios::binary) << "[Control]\r\nFont=8.Arial\r\nPrintEmptyDigit=Yes\r\n";
        settings = qrfeng::newQRFSettings(form);
    }
    void TearDown() override {
        // Closes every area, SALES included, before the temporary directory goes.
        rt::closeAll();
    }
    rt::WorkArea* sales() { return rt::areaByNo(area); }
    // The rendered report with one row before and one after the table.
    Value report(Value spec, const char* alias = "SALES") {
        // Each of the before and after rows is one row of one cell with an empty part, so describe
        // gives "Before||||" and "After||||".
        Value before = arr({arr({Value(rt::Ref<rt::Object>(qrfeng::HFElement::make(Value("Before"), Value("")).get()))})});
        Value after = arr({arr({Value(rt::Ref<rt::Object>(qrfeng::HFElement::make(Value("After"), Value("")).get()))})});
        return arr({Value(alias), spec, before, after, Value("8"), Value("Arial"), settings, Value()});
    }
    static Value goTop() { return Value("SALES->(DbGoTop())"); }
    static Value notEof() { return Value("!SALES->(Eof())"); }
    // columns, header and pos are reset before each call, so a test reads only what this call left
    // in them. header starts as "untouched" so a test can see that nothing was written there.
    Value build(const Value& data, bool vert = true, bool horz = true, Value msg = {}) {
        columns = Value();
        header = Value("untouched");
        pos = Value();
        return qrfeng::CREATEQRFTABLE(data, columns, header, pos, msg, vert, horz, settings);
    }
    // pos holds two numbers. For example, in the captions test Before is row 1, the two caption
    // rows are 2 and 3, and the five records are rows 4 to 8, so first() is 2 and last() is 8.
    double first() { return pos.arr()->items[0].n(); }
    double last() { return pos.arr()->items[1].n(); }

    // tempDir is declared before dir, so it is built first and dir can take its path.
    testsupport::TempDir tempDir{"qrf_table_"};
    fs::path dir{tempDir.path()};
    int area = 0;
    Value settings, columns, header, pos;
};

}  // namespace

TEST_F(TableRows, AReportWithoutATableKeepsItsRows) {
    // An empty spec with an empty alias leaves the rows as given, gives no columns, sets both
    // positions to 0, and does not assign header.
    Value rows = build(report(arr({}), ""));
    EXPECT_EQ(describeAll(rows), (std::vector<std::string>{"Before||||", "After||||"}));
    EXPECT_EQ(columns.arr()->size(), 0u);
    EXPECT_EQ(first(), 0);
    EXPECT_EQ(last(), 0);
    EXPECT_EQ(header.str(), "untouched");
}

// A table insert that gave no column (no column lines, lines that are no
// column description, or nothing collected at all) shows no table, and the
// rows the form wrote after it are all there.
TEST_F(TableRows, ATableWithoutColumnsKeepsTheRowsAfterIt) {
    // The control line holds start, while and filter expressions as text.
    const Value control = arr({goTop(), notEof(), Value(".T.")});
    const std::pair<const char*, Value> cases[] = {
        {"nothing collected", arr({})},
        {"control alone", arr({control})},
        {"lines that are no column", arr({control, Value("Name"), Value(5)})},
    };
    // Each case reports its label on failure, so one loop covers all three shapes of spec.
    for (const auto& [what, spec] : cases) {
        Value rows = build(report(spec));
        EXPECT_EQ(describeAll(rows), (std::vector<std::string>{"Before||||", "After||||"})) << what;
        EXPECT_EQ(columns.arr()->size(), 0u) << what;
        EXPECT_EQ(first(), 2) << what;
        EXPECT_EQ(last(), 0) << what;
    }
}

TEST_F(TableRows, CaptionsOnSeveralLinesUnderGroupsAndCentred) {
    Value spec = arr({arr({goTop(), notEof(), Value(".T.")}),
                      arr({Value("First|name"), Value("SALES->NAME"), Value(30)}),
                      arr({Value("Place"), Value(2)}),
                      arr({Value("City"), Value("SALES->CITY"), Value(20)}),
                      arr({Value("~Sum"), Value("SALES->AMOUNT"), Value(20)})});
    // Vertical and horizontal delimiters off: captions keep their frames, record cells get none.
    Value rows = build(report(spec), false, false);
    std::vector<std::string> d = describeAll(rows);
    ASSERT_GE(d.size(), 4u);
    // "First|name" puts its caption on two lines. {"Place", 2} is a group caption over the next
    // two columns, so its width is 20 + 20 = 40. The tilde in "~Sum" centres its caption.
    EXPECT_EQ(d[1], "First|30|8.Arial Bold|LRT|L ; Place|40|8.Arial Bold|TLRB|C");
    EXPECT_EQ(d[2], "name|30|8.Arial Bold|LRB|L ; City|20|8.Arial Bold|LRB|L ; Sum|20|8.Arial Bold|LRBT|C");
    // The first record: no frames with the delimiters off; numbers go right.
    EXPECT_EQ(d[3], "Apex|30|8.Arial||L ; Riga|20|8.Arial||L ; 120.50|20|8.Arial||R");
    EXPECT_EQ(first(), 2);
    EXPECT_EQ(last(), 8);
    EXPECT_EQ(d.back(), "After||||");
    EXPECT_EQ(header.arr()->size(), 2u);
    // The column under the group took one bar for the group's line.
    EXPECT_EQ(rt::getMember(columns.arr()->items[2], "Header").str(), "|~Sum");
}

TEST_F(TableRows, StartWhileFilterAndDistinctKeyChooseTheRecords) {
    sales()->goTo(4);
    Value key = rt::compileBlock("{|| SALES->CITY }");
    // From the second record while the amount is below 250... the filter
    // drops Delta, the key keeps the first record of each city.
    Value spec = arr({arr({Value("SALES->(DbGoto(2))"), Value("SALES->AMOUNT < 1000"),
                           Value("TRIM(SALES->NAME) <> 'Delta'"), key}),
                      arr({Value("Name"), Value("SALES->NAME"), Value(50)}),
                      arr({Value("No"), Value("STR(LEN(xRec), 1)"), Value(50)})});
    // Start goes to record 2, so Apex is never read. The while condition holds for every record,
    // and the filter drops Delta. Keying on CITY keeps Birch (Cesis) and Cobalt (Riga), while Elm
    // repeats Cesis.
    Value rows = build(report(spec));
    EXPECT_EQ(describeAll(rows), (std::vector<std::string>{
                                     "Before||||", "Name|50|8.Arial Bold|F|L ; No|50|8.Arial Bold|F|L",
                                     "Birch|50|8.Arial|LRB|L ; 1|50|8.Arial|LRB|L",
                                     "Cobalt|50|8.Arial|LRB|L ; 1|50|8.Arial|LRB|L", "After||||"}));
    // The area is where it was.
    EXPECT_EQ(sales()->recNo(), 4u);
}

// Keys are equal as the plain equality of values says: a seen text equals
// a new one that begins it (under SET EXACT, one equal but for trailing
// blanks), 0 equals -0, NIL equals only NIL; repeats need not be adjacent.
TEST_F(TableRows, DistinctKeysAreEqualAsPlainEqualitySays) {
    // Each case pairs a key block and the exact setting with the names expected to survive.
    struct Case {
        const char* key;
        bool exact;
        std::vector<std::string> kept;
    } cases[] = {
        {"{|| IIF(RECNO() == 1, 'Ab', IIF(RECNO() == 2, 'A', 'Abc')) }", false, {"Apex", "Cobalt"}},
        {"{|| IIF(RECNO() == 1, 'Ab', IIF(RECNO() == 2, 'A', 'Abc')) }", true, {"Apex", "Birch", "Cobalt"}},
        {"{|| IIF(RECNO() % 2 == 0, 'Ab  ', 'Ab') }", false, {"Apex", "Birch"}},
        {"{|| IIF(RECNO() % 2 == 0, 'Ab  ', 'Ab') }", true, {"Apex"}},
        {"{|| IIF(RECNO() == 3, 'Ab', IIF(RECNO() == 5, 'Abc', '')) }", false, {"Apex", "Cobalt", "Elm"}},
        {"{|| SALES->AMOUNT * 0 * IIF(RECNO() % 2 == 0, -1, 1) }", false, {"Apex"}},
        {"{|| SALES->CITY + STR(SALES->AMOUNT * 0) }", false, {"Apex", "Birch", "Delta"}},
        {"{|| STOD('20261215') + IIF(RECNO() < 3, 1, 2) }", false, {"Apex", "Cobalt"}},
        {"{|| SALES->AMOUNT > 100 }", false, {"Apex", "Birch"}},
        {"{|| IIF(RECNO() % 2 == 0, NIL, 'X') }", false, {"Apex", "Birch"}},
    };
    // The global exact setting is saved here and restored after the loop.
    const bool exactBefore = rt::settings().exact;
    // Example for the first case without exact: Apex keeps 'Ab'. Birch's 'A' is begun by the seen
    // 'Ab', so it is dropped. Cobalt's 'Abc' is not equal to the seen 'Ab', so it is kept. Delta
    // and Elm repeat 'Abc' and are dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.exact ? " exact" : ""));
        rt::settings().exact = c.exact;
        Value spec = arr({arr({goTop(), notEof(), Value(".T."), rt::compileBlock(c.key)}),
                          arr({Value("Name"), Value("SALES->NAME"), Value(50)})});
        std::vector<std::string> d = describeAll(build(report(spec)));
        std::vector<std::string> kept;
        // Skips Before and the caption row, stops before After, and takes each row's first cell
        // text up to its first bar.
        for (std::size_t i = 2; i + 1 < d.size(); ++i) kept.push_back(d[i].substr(0, d[i].find('|')));
        EXPECT_EQ(kept, c.kept);
    }
    rt::settings().exact = exactBefore;
}

TEST_F(TableRows, TotalRowsSumCountConditionallyOrShowText) {
    // The fifth element of a column is its total. Text is shown as it is, true sums the column,
    // and an expression sums only the records where it holds. The fourth element is the font
    // style.
    Value spec = arr({arr({goTop(), notEof(), Value(".T.")}),
                      arr({Value("Name"), Value("SALES->NAME"), Value(40), Value(), Value("Total:")}),
                      arr({Value("Amount"), Value("SALES->AMOUNT"), Value(30), Value(), Value(true)}),
                      arr({Value("Big"), Value("SALES->AMOUNT"), Value(30), Value("Italic"), Value("SALES->AMOUNT > 100")})});
    Value rows = build(report(spec));
    std::vector<std::string> d = describeAll(rows);
    // Before, caption, five records, the total row and After make nine rows.
    ASSERT_EQ(d.size(), 9u);
    // 120.5 + 40 + 300 + 15 + 220 = 695.50. Only 120.5, 300 and 220 exceed 100, giving 640.50.
    EXPECT_EQ(d[7], "Total:|40|8.Arial Bold|LRB|L ; 695.50|30|8.Arial Bold|RB|R ; 640.50|30|8.Arial Bold|RB|R");
    EXPECT_EQ(last(), 8);
    EXPECT_EQ(rt::getMember(columns.arr()->items[2], "oFont").str(), "8.Arial Italic");
}

TEST_F(TableRows, AFailingExpressionIsShownAndTheAreaRestored) {
    // The area stands on record 2 before the build, so the test can check it is back there
    // afterwards.
    sales()->goTo(2);
    // Fails on the third record.
    Value spec = arr({arr({goTop(), notEof(), Value(".T.")}),
                      arr({Value("Name"), Value("SALES->NAME"), Value(50), Value(), Value(true)}),
                      arr({Value("Ratio"), Value("IIF(RECNO() == 3, 1 / 'x', SALES->AMOUNT)"), Value(50)})});
    Value rows = build(report(spec));
    std::vector<std::string> d = describeAll(rows);
    // The marked row ends the report: the form's rows after the table are
    // not shown, and neither is the total row.
    ASSERT_EQ(d.size(), 5u) << ::testing::PrintToString(d);
    // Rows are Before, caption, Apex, Birch and the failure row, so Birch is d[3] and the last
    // position is 5.
    EXPECT_EQ(d[3], "Birch|50|8.Arial|LRB|L ; 40.00|50|8.Arial|LRB|R");
    EXPECT_EQ(d[4].substr(0, 42), "Table incomplete: column \"Ratio\", record 3") << d[4];
    EXPECT_EQ(last(), 5);
    EXPECT_EQ(sales()->recNo(), 2u);
}

// The row that marks a cut table speaks the screen language: Russian texts
// as stored (Windows-1251), Latvian (Windows-1257); English above without
// the message table.
TEST_F(TableRows, TheFailureRowSpeaksTheScreenLanguage) {
    // Opens the message table so the failure text can come in the chosen language.
    ASSERT_TRUE(testsupport::openDeliveredMessages(dir.string()));
    Value spec = arr({arr({goTop(), notEof(), Value(".T.")}),
                      arr({Value("Ratio"), Value("IIF(SALES->(RECNO()) == 2, 1 / 'x', SALES->AMOUNT)"), Value(50)})});
    const std::pair<int, std::string> cases[] = {
        {1, "\xD2\xE0\xE1\xEB\xE8\xF6\xE0 \xED\xE5\xEF\xEE\xEB\xED\xE0\xFF: \xF1\xF2\xEE\xEB\xE1\xE5\xF6 \"Ratio\", "
            "\xE7\xE0\xEF\xE8\xF1\xFC 2"},
        {2, "Tabula nepiln\xEEga: kolonna \"Ratio\", ieraksts 2"},
    };
    for (const auto& [lang, expected] : cases) {
        // The language is a public variable read at build time, so each case sets it before
        // building.
        rt::publicCreate("StdLang", Value(lang));
        std::vector<std::string> d = describeAll(build(report(spec)));
        // Before, caption, record 1 and the failure row raised on record 2 make four rows.
        ASSERT_EQ(d.size(), 4u) << lang;
        EXPECT_EQ(d[3].substr(0, expected.size()), expected) << lang;
    }
}

TEST_F(TableRows, CancelEndsTheBuild) {
    // The class is reused if an earlier test already built it.
    rt::ClassDesc* cls = rt::findClass("TestProgress");
    if (!cls) cls = rt::buildClass("TestProgress", {"terminated"});
    Value msg = rt::newObject(cls);
    // A terminated progress object makes the build stop: only the rows before the table remain.
    rt::setMember(msg, "terminated", Value(true));
    Value spec = arr({arr({goTop(), notEof(), Value(".T.")}), arr({Value("Name"), Value("SALES->NAME"), Value(50)})});
    sales()->goTo(5);
    Value rows = build(report(spec), true, true, msg);
    EXPECT_EQ(describeAll(rows), (std::vector<std::string>{"Before||||"}));
    EXPECT_EQ(sales()->recNo(), 5u);
}

TEST_F(TableRows, ManyRecordsGiveOneRowEach) {
    rt::WorkArea* w = sales();
    // 245 appended records join the five from SetUp, making 250. Only NAME is set on the new ones.
    for (int i = 0; i < 245; ++i) {
        ASSERT_TRUE(w->append(false));
        w->putField(0, Value("R" + std::to_string(i)));
    }
    w->commit();
    w->unlockAll();
    Value spec = arr({arr({goTop(), notEof(), Value(".T.")}), arr({Value("Name"), Value("SALES->NAME"), Value(50)})});
    Value rows = build(report(spec));
    // Before, one caption row, 250 records and After.
    ASSERT_EQ(rows.arr()->size(), 1u + 1u + 250u + 1u);
    // Index 0 is Before and 1 is the caption, so records fill indexes 2 to 251, and 251 is the
    // last appended record, R244.
    EXPECT_EQ(describe(rows.arr()->items[251]), "R244|50|8.Arial|LRB|L");
}
