// The example forms under examples/, run over the example tables there (a
// copy, so the run changes nothing), compared row by row with the report
// each form must give.

#include <filesystem>

#include "run_support.h"
#include "runtime/core/runtime.h"

namespace {

using runtest::describeRow;
using runtest::str;

// Each test gets a fresh temporary folder holding copies of the files in examples/, with the four
// tables open from there, and runs one form out of that folder, so the copies in the source tree
// are never changed.
class Examples : public ::testing::Test {
protected:
    void SetUp() override {
        // The arguments are the host's language number, font size and font name, as the settings
        // tests use them; the 8.Arial cells in the expected rows come from here unless a form sets
        // its own font.
        formtest::defineHostSettings(1, 8, "Arial");
        // File names are appended straight onto folder below (folder + form, folder + "LOGO.BMP"),
        // so this value is used as a prefix ending in the folder's separator.
        folder = dir.file("");
        // The forms and tables; folders (the example host program) stay.
        for (const auto& e : std::filesystem::directory_iterator(std::string(QRF_SOURCE_DIR) + "/examples"))
            if (e.is_regular_file()) std::filesystem::copy_file(e.path(), folder + e.path().filename().string());
        // Each table is opened shared under its alias in a new area; TearDown closes them again so
        // the next test's copies can be opened.
        for (const char* t : {"CLIENTS", "INVOICES", "LINES", "TOTALS"}) runtest::useTable(folder, t);
    }
    void TearDown() override { runtest::closeTables(); }

    // While the form runs, ResourcePath answers the temporary folder, so resources named by a form
    // resolve there; the MONTH test sees this as folder + "LOGO.BMP" in its first header cell.
    rt::Value run(const char* form) {
        formtest::FunctionOverride res("ResourcePath", [this](rt::Args&) -> rt::Value { return rt::Value(folder); });
        return qrfeng::REPORT(folder + form, rt::Value(), true, false);
    }
    // Describes every row of one part of the result, each as "text|width|font|frame|align" with
    // cells joined by " ; "; part 3 holds the body rows and part 2 the header rows.
    static std::vector<std::string> rows(const rt::Value& q, std::size_t part) {
        std::vector<std::string> r;
        for (const auto& row : (*q.arr())[part].arr()->items) r.push_back(describeRow(row));
        return r;
    }
    // Part, row and column are zero-based and must exist in the result.
    static rt::Value cell(const rt::Value& q, std::size_t part, std::size_t row, std::size_t col) {
        return (*(*(*q.arr())[part].arr())[row].arr())[col];
    }

    formtest::TempDir dir;
    std::string folder;
};

TEST_F(Examples, ClientsWithTheirDebtsAndTotal) {
    rt::Value q = run("CLIENTS.FRM");
    ASSERT_TRUE(q.isArray());
    EXPECT_TRUE((*q.arr())[0].isNil());
    EXPECT_EQ((*q.arr())[1].arr()->size(), 0u);
    EXPECT_EQ((*q.arr())[2].arr()->size(), 0u);
    EXPECT_EQ((*q.arr())[4].str(), "9");
    EXPECT_EQ((*q.arr())[5].str(), "Arial");
    EXPECT_TRUE((*q.arr())[7].isNil());
    const rt::Value set = (*q.arr())[6];
    EXPECT_EQ(qrfeng::setting(set, qrfeng::Setting::FormName).str(), "Clients");
    EXPECT_EQ(qrfeng::setting(set, qrfeng::Setting::PrnTitle).str(), "Clients");
    // str pads to ten places plus the decimals: str("120.50", 2) is 13 wide, so seven blanks lead.
    // The total adds the shown debts: 120.50 - 45.00 + 980.25 = 1055.75, with Birch's blank cell
    // adding nothing.
    EXPECT_EQ(rows(q, 3),
              (std::vector<std::string>{
                  "Clients|60|9.Arial Bold|B|C",
                  "Name|30|9.Arial Bold|BT|L ; City|15|9.Arial Bold|BT|L ; Debt|15|9.Arial Bold|BT|R",
                  "Apex Ltd|30|9.Arial||L ; Riga|15|9.Arial||L ; " + str("120.50", 2) + "|15|9.Arial||R",
                  "Birch & Co|30|9.Arial||L ; Jelgava|15|9.Arial||L ; |15|9.Arial||R",
                  "Cobalt SIA|30|9.Arial||L ; Riga|15|9.Arial||L ; (45.00)|15|9.Arial||R",
                  "Delta AS|30|9.Arial||L ; Tallinn|15|9.Arial||L ; " + str("980.25", 2) + "|15|9.Arial||R",
                  "Clients: 4|45|9.Arial|T|L ; " + str("1055.75", 2) + "|15|9.Arial Bold|T|R"}));
}

TEST_F(Examples, InvoicesWithLinesSectionsAndLiveCells) {
    rt::Value q = run("INVOICES.FRM");
    ASSERT_TRUE(q.isArray());
    EXPECT_TRUE((*q.arr())[0].isNil());
    const std::string f = "|8.Arial||";
    auto line = [&](const char* item, const char* qty, const char* price) {
        return std::string("  ") + item + "|40" + f + "L ; " + str(qty, 0) + "|10" + f + "R ; " + str(price, 2) +
               "|10" + f + "R";
    };
    auto head = [&](const char* no, const char* date, const char* amount) {
        return std::string(no) + "|20|8.Arial Bold|T|L ; " + date + "|20|8.Arial|T|L ; " + amount + "|20|8.Arial|T|R";
    };
    // Quantity times price gives each header amount: 10 × 5.00 + 2 × 50.00 = 150.00 is the one
    // "large invoice", while 75.50 and 40.00 are "regular"; the count row then shows 3 invoices
    // and 1 large.
    EXPECT_EQ(rows(q, 3),
              (std::vector<std::string>{
                  "Invoices of November 2026|100|8.Arial Bold||C",
                  head("INV-001", "11/03/26", "  150.00"), line("Paper A4", "10", "5.00"), line("Toner", "2", "50.00"),
                  "  large invoice|100|8.Arial Italic||L",
                  head("INV-002", "11/10/26", "   75.50"), line("Folders", "15", "3.70"), line("Pens", "20", "1.00"),
                  "  regular invoice|100|8.Arial Italic||L",
                  head("INV-003", "11/21/26", "   40.00"), line("Stapler", "2", "20.00"),
                  "  regular invoice|100|8.Arial Italic||L",
                  "//|100|8.Arial||L cmd=GB",
                  str("3", 0) + "|20|8.Arial||L ; invoices, large:|30|8.Arial||L ; " + str("1", 0) + "|10|8.Arial||L",
                  "shown on the screen only|100|8.Arial||L np",
                  "//|100|8.Arial||L cmd=FF",
                  "Page 2|20|8.Arial||L pos=100,185"}));
    // Counted from one, Top 2 and Bottom 12 are the first invoice header and the last "regular
    // invoice" row in the list above.
    const rt::Value sections = (*q.arr())[7];
    ASSERT_EQ(sections.arr()->size(), 1u);
    EXPECT_EQ(rt::getMember((*sections.arr())[0], "Name").str(), "INVOICES");
    EXPECT_EQ(rt::getMember((*sections.arr())[0], "Top").n(), 2);
    EXPECT_EQ(rt::getMember((*sections.arr())[0], "Bottom").n(), 12);
    // The amount cell can be edited in place; the count cell recomputes.
    auto* amount = qrfeng::HFElement::of(cell(q, 3, 1, 2));
    ASSERT_TRUE(amount);
    EXPECT_TRUE(rt::isDerivedFrom(amount->get(qrfeng::HFElement::dbFieldEdit), "dbFieldEditQRF"));
    // Row 13, column 0 is the invoice count cell; evaluating its refresh block again gives the
    // same 3.
    auto* count = qrfeng::HFElement::of(cell(q, 3, 13, 0));
    ASSERT_TRUE(count);
    EXPECT_EQ(rt::evalBlock(count->get(qrfeng::HFElement::bRefresh)).n(), 3);
}

TEST_F(Examples, MonthTotalsWithTableBlocksAndCollection) {
    rt::Value q = run("MONTH.FRM");
    ASSERT_TRUE(q.isArray());
    EXPECT_EQ((*q.arr())[0].str(), "TOTALS");
    const rt::Value spec = (*q.arr())[1];
    ASSERT_EQ(spec.arr()->size(), 5u);
    EXPECT_EQ(runtest::rowText((*spec.arr())[2]), "Amounts ; <N>");
    EXPECT_EQ(runtest::rowText((*spec.arr())[3]), "Sales ; TOTALS->SALES ; <N> ; <U> ; <L> ; R");
    // The condition blocks walk the work area as the viewer's table builder will.
    rt::Array* control = (*spec.arr())[0].arr();
    ASSERT_TRUE(control);
    // The control blocks act on the current work area, so TOTALS must be selected before the first
    // block positions it and the second is tested once per record.
    rt::callFunction("DbSelectArea", {rt::Value("TOTALS")});
    rt::evalBlock((*control)[0]);
    int records = 0;
    while (rt::evalBlock((*control)[1]).b()) {
        ++records;
        rt::callFunction("DbSkip");
    }
    EXPECT_EQ(records, 4);

    EXPECT_EQ(rows(q, 2),
              (std::vector<std::string>{folder + "LOGO.BMP|20|8.Arial||R",
                                        "Totals of November 2026|100|8.Arial Bold||L",
                                        "even week 2|50|8.Arial||L ; " + str("0", 0) + "|10|8.Arial||L",
                                        "even week 4|50|8.Arial||L ; " + str("0", 0) + "|10|8.Arial||L",
                                        "Weekly sales and returns|100|8.Arial Bold|B|L"}));
    EXPECT_EQ(rows(q, 3), (std::vector<std::string>{"End of the month|100|8.Arial Italic||L"}));
    EXPECT_TRUE(qrfeng::HFElement::of(cell(q, 2, 0, 0))->get(qrfeng::HFElement::lBitmap).b());
    // aWeeks is a variable the form leaves behind after the run; its second row holds the texts of
    // a column whose field is WEEK.
    const rt::Value weeks = rt::memvarGet("aWeeks");
    ASSERT_EQ(weeks.arr()->size(), 2u);
    EXPECT_EQ(runtest::rowText((*weeks.arr())[1]), "Week ; WEEK");
}

// Declaration errors become rows above the output, and the run goes on: the body rows still print,
// and a later expression naming an undeclared variable becomes an error row of its own.
TEST_F(Examples, DeclarationErrorsShowAtTheTop) {
    rt::Value q = run("DECLERR.FRM");
    ASSERT_TRUE(q.isArray());
    EXPECT_EQ(rows(q, 3), (std::vector<std::string>{
                              "Error: Duplicate variable declaration NTOTAL|100|8.Arial||L",
                              "Error: Invalid variable name 1ST|100|8.Arial||L",
                              "Error: Invalid variable name END|100|8.Arial||L",
                              "Total 0|20|8.Arial||L ; Riga|20|8.Arial||L ; UUC|10|8.Arial||L",
                              "Error: {x} (Variable does not exist: X)|100|8.Arial||L"}));
}

}  // namespace
