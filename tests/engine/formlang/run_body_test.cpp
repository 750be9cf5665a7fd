// The report run and the body interpreter: forms written to files, run with
// REPORT, and their rendered rows compared with what the form must give.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "library/base/msgbox.h"
#include "run_support.h"
#include "tests/support/make_table.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/msgbox.h"

namespace {

using runtest::allTexts;
using runtest::describeRow;
using runtest::rowText;
using runtest::str;

class Run : public ::testing::Test {
protected:
    void SetUp() override {
        formtest::defineHostSettings(1, 8, "Arial");
        runtest::makeExampleTables(dir.file(""));
        for (const char* t : {"CLIENTS", "INVOICES", "LINES", "TOTALS"}) runtest::useTable(dir.file(""), t);
        rt::callFunction("DbSelectArea", {rt::Value("CLIENTS")});
    }
    void TearDown() override { runtest::closeTables(); }

    std::string write(const std::vector<std::string>& lines) {
        return dir.write("form" + std::to_string(count++) + ".frm", formtest::crlf(lines));
    }
    // Runs a form in data mode without progress windows.
    rt::Value run(const std::vector<std::string>& lines, const rt::Value& refObj = {}) {
        return qrfeng::REPORT(write(lines), refObj, true, false);
    }
    static rt::Value rows(const rt::Value& qrf, std::size_t part) { return (*qrf.arr())[part]; }

    formtest::TempDir dir;
    int count = 0;
};

TEST_F(Run, FormOfTheFormatListsClientsWithTotal) {
    rt::Value q = run({"[Control]", "Font=9.Arial", "AutoWidth=Yes", "[Repeat]", "Split=No", "[Declare]",
                       "nCount := 0", "[Begin]", "{'Clients', , 'Bold', 'B', 'C'}", "INSERT DATA CLIENTS",
                       "nCount := nCount + 1", "{CLIENTS->NAME, 40}{CLIENTS->DEBT, 12, , , 'R'}", "END",
                       "{'Total: ' + LTRIM(STR(nCount))}", "[End]"});
    ASSERT_TRUE(q.isArray());
    ASSERT_EQ(q.arr()->size(), 8u);
    EXPECT_TRUE((*q.arr())[0].isNil());  // the record loop set the alias back to NIL
    EXPECT_EQ((*q.arr())[1].arr()->size(), 0u);
    EXPECT_EQ(rows(q, 2).arr()->size(), 0u);
    EXPECT_EQ((*q.arr())[4].str(), "9");
    EXPECT_EQ((*q.arr())[5].str(), "Arial");
    EXPECT_TRUE((*q.arr())[7].isNil());
    std::vector<std::string> got;
    for (const auto& r : rows(q, 3).arr()->items) got.push_back(describeRow(r));
    const std::vector<std::string> want{
        "Clients|-1.0|9.Arial Bold|B|C box",
        "Apex Ltd            |40|9.Arial||L ; " + str("120.50", 2) + "|12|9.Arial||R",
        "Birch & Co          |40|9.Arial||L ; |12|9.Arial||R",  // 0 with PrintEmptyDigit off
        "Cobalt SIA          |40|9.Arial||L ; " + str("-45.00", 2) + "|12|9.Arial||R",
        "Delta AS            |40|9.Arial||L ; " + str("980.25", 2) + "|12|9.Arial||R",
        "Total: 4|-1.0|9.Arial||L"};
    // "B" is a bottom line, not a box: only a first letter F makes one.
    EXPECT_EQ(got[0], "Clients|-1.0|9.Arial Bold|B|C");
    for (std::size_t i = 1; i < want.size(); ++i) EXPECT_EQ(got.at(i), want[i]) << i;
}

TEST_F(Run, FailingLinesBecomeErrorRowsAndTheRunGoesOn) {
    rt::Value q = run({"[Begin]", "{'a'}", "NOSUCHFUNCTION()", "{'b'}{UNKNOWNVAR}", "{'c'}", "", "[End]"});
    ASSERT_TRUE(q.isArray());
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"a", "Error: {NOSUCHFUNCTION(), 0} (Undefined function: NOSUCHFUNCTION)",
                                                     "Error: {'b'}{UNKNOWNVAR} (Variable does not exist: UNKNOWNVAR)",
                                                     "c", ""}));
}

TEST_F(Run, RepeatRuleThatDoesNotCompileEndsTheRun) {
    rt::Value q = run({"[Repeat]", "While=1 +", "[Begin]", "{'never'}", "[End]"});
    ASSERT_EQ(allTexts(q).size(), 1u);
    EXPECT_EQ(allTexts(q)[0].rfind("Error: 1 + (Syntax error", 0), 0u) << allTexts(q)[0];
    // A later failure outside body lines is named "Condition section".
    q = run({"[Repeat]", "Condition=NOSUCHFUNCTION()", "[Begin]", "{'never'}", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"Error: Condition section (Undefined function: NOSUCHFUNCTION)"}));
}

TEST_F(Run, RepetitionsSeparatorsAndSplit) {
    const std::string dots = [] {
        std::string d;
        for (int i = 0; i < 150; ++i) d += ". ";
        return d;
    }();
    for (const char* split : {"No", "Yes"}) {
        rt::Value q = run({"[Repeat]", "While=i < 3", "Condition=i != 1", "Step=i := i + 1",
                           "Execute=nExec := nExec + 1", std::string("Split=") + split, "[Declare]", "i := 0",
                           "nExec := 0", "[Begin]", "{'r' + LTRIM(STR(i)) + '/' + LTRIM(STR(STRNUM()))}",
                           "{'n' + LTRIM(STR(STRNUM()))}", "[End]"});
        ASSERT_TRUE(q.isArray());
        EXPECT_EQ(allTexts(q), (std::vector<std::string>{"r0/1", "n2", dots, "r2/1", "n2"}));
        const rt::Value sep = (*rows(q, 3).arr())[2];
        EXPECT_EQ(describeRow(sep), dots + "|100|8.Arial||L" + (split[0] == 'Y' ? " cmd=FS" : ""));
        // The rules are kept rewritten in the settings; Execute ran for the two repetitions that held.
        const rt::Value set = (*q.arr())[6];
        EXPECT_EQ(qrfeng::setting(set, qrfeng::Setting::FormWhile).str(), "QRFVars:I < 3");
    }
}

TEST_F(Run, EmptyStepKeepsRepeatingWhileTheRuleHolds) {
    rt::Value q = run({"[Repeat]", "While=n < 2", "Execute=n := n + 1", "Step=", "Split=No", "[Declare]", "n := 0",
                       "[Begin]", "{'pass ' + LTRIM(STR(n))}", "[End]"});
    ASSERT_TRUE(q.isArray());
    const std::vector<std::string> got = allTexts(q);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "pass 0");
    EXPECT_EQ(got[2], "pass 1");
}

TEST_F(Run, StepMissingRunsTheBodyOnceAndWhileFalseRunsNone) {
    rt::Value q = run({"[Declare]", "n := 0", "[Begin]", "n := n + 1", "{'pass ' + LTRIM(STR(n))}", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"pass 1"}));
    q = run({"[Repeat]", "While=.F.", "[Declare]", "1x := 5", "ok := 1", "[Begin]", "{'body'}", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"Error: Invalid variable name 1X"}));
}

TEST_F(Run, IfElseAndDoBlocksNest) {
    rt::Value q = run({"[Declare]", "i := 0", "[Begin]", "IF .F.", "{'no'}", "ELSE", "{'else'}", "END", "IF .T.",
                       "{'yes'}", "ENDIF", "IF .F.", "{'hidden'}", "END", "DO WHILE i < 3", "i := i + 1",
                       "IF i == 2", "{'two'}", "ELSE", "{'i=' + LTRIM(STR(i))}", "ENDIF", "ENDDO", "{'after'}",
                       "END", "ELSE // other", "[End]"});
    EXPECT_EQ(allTexts(q),
              (std::vector<std::string>{"else", "yes", "i=1", "two", "i=3", "after", "ELSE // other"}));
}

// A condition may ask the user (IF YESNO(...)), write or count: it runs
// once each time its block tests it. It ran at the IF line, again at the
// entry of the first line and at the END (and once more for its type
// test), so the user was asked up to four times.
TEST_F(Run, ConditionsRunOnceEachTimeTheyAreTested) {
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::vector<bool> answers;  // what the probe answers, call by call
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases{
        {"true IF", {"IF ASK()", "{'in'}", "END"}, {true}, {"in"}},
        {"true IF with ELSE", {"IF ASK()", "n := 1", "{'in'}", "ELSE", "{'out'}", "END"}, {true}, {"in"}},
        {"false IF with ELSE", {"IF ASK()", "{'in'}", "ELSE", "{'out'}", "END"}, {false}, {"out"}},
        {"false IF", {"IF ASK()", "{'in'}", "END", "{'after'}"}, {false}, {"after"}},
        {"first line not printed", {"IF ASK()", "NONPRINTABLE", "{'in'}", "PRINTABLE", "END"}, {true}, {"in"}},
        {"IF in IF", {"IF .T.", "IF ASK()", "{'in'}", "END", "END"}, {true}, {"in"}},
        // Once before the first pass and once at the END of every pass.
        {"DO WHILE", {"DO WHILE ASK()", "{'pass'}", "END"}, {true, true, false}, {"pass", "pass"}},
        {"IF in DO WHILE",
         {"DO WHILE nPass < 2", "nPass := nPass + 1", "IF ASK()", "{'pass ' + LTRIM(STR(nPass))}", "END", "END"},
         {false, true},
         {"pass 2"}},
    };
    rt::PrivateFrame privates;
    rt::privateCreate("nPass");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::memvarSet("nPass", rt::Value(0));
        std::size_t asked = 0;
        formtest::FunctionOverride ask("ASK", [&](rt::Args&) -> rt::Value {
            ++asked;
            return rt::Value(asked <= c.answers.size() && c.answers[asked - 1]);
        });
        std::vector<std::string> form{"[Begin]"};
        form.insert(form.end(), c.body.begin(), c.body.end());
        form.push_back("[End]");
        EXPECT_EQ(allTexts(run(form)), c.rows);
        EXPECT_EQ(asked, c.answers.size());
    }
    // A FOR text that asks the user for the range is asked once.
    int asked = 0;
    formtest::FunctionOverride range("ASKRANGE", [&](rt::Args&) -> rt::Value {
        ++asked;
        return rt::evalText("{ {|| CLIENTS->(dbGoto(2))}, {|| CLIENTS->ID <= 3}, {|| .T.}, NIL }");
    });
    EXPECT_EQ(allTexts(run({"[Begin]", "INSERT DATA CLIENTS FOR ASKRANGE()", "{TRIM(CLIENTS->NAME)}", "END", "[End]"})),
              (std::vector<std::string>{"Birch & Co", "Cobalt SIA"}));
    EXPECT_EQ(asked, 1);
}

// A FOR text with a slip in it is the line's error: it passed for a range
// without records, so the report came out empty without a word. A FOR that
// gives no array still covers no records.
TEST_F(Run, AForTextThatFailsIsAnError) {
    const std::vector<std::string> got = allTexts(
        run({"[Begin]", "INSERT DATA CLIENTS FOR NOSUCHRANGE()", "{'row'}", "END", "INSERT DATA CLIENTS FOR 1 +",
             "{'row'}", "END", "INSERT DATA CLIENTS FOR .T.", "{'row'}", "END", "{'done'}", "[End]"}));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "Error: INSERT DATA CLIENTS FOR NOSUCHRANGE() (Undefined function: NOSUCHRANGE)");
    EXPECT_EQ(got[1].rfind("Error: INSERT DATA CLIENTS FOR 1 + (Syntax error", 0), 0u) << got[1];
    EXPECT_EQ(got[2], "done");
}

// A refreshable value whose text is no expression, or fails, showed as an
// empty cell without a word; its text ran twice (once for its type test).
TEST_F(Run, ARefreshThatCannotBeComputedIsAnErrorRow) {
    int calls = 0;
    formtest::FunctionOverride probe("COUNTPROBE", [&](rt::Args&) -> rt::Value { return rt::Value(++calls * 10); });
    const std::vector<std::string> got =
        allTexts(run({"[Begin]", "{REFRESH('NOSUCHVAR + 1')}", "{REFRESH('1 +')}", "{REFRESH(5)}",
                      "{'nil:' }{REFRESH('NIL')}", "{REFRESH('COUNTPROBE()')}", "[End]"}));
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "Error: {REFRESH('NOSUCHVAR + 1')} (Variable does not exist: NOSUCHVAR)");
    EXPECT_EQ(got[1].rfind("Error: {REFRESH('1 +')} (Syntax error", 0), 0u) << got[1];
    EXPECT_EQ(got[2].rfind("Error: {REFRESH(5)} (", 0), 0u) << got[2];
    EXPECT_EQ(got[3], "nil: ; ");  // NIL is no value to refresh: an empty cell, as before
    EXPECT_EQ(got[4], str("10", 0));
    EXPECT_EQ(calls, 1);
}

TEST_F(Run, RecordLoopsWithFilterAndEmptyArea) {
    rt::Value q = run({"[Begin]",
                       "INSERT DATA CLIENTS FOR { {|| CLIENTS->(dbGoTop())}, {|| !CLIENTS->(Eof())}, "
                       "{|| CLIENTS->ID % 2 == 1}, NIL }",
                       "{TRIM(CLIENTS->NAME)}", "END",
                       "INSERT DATA INVOICES", "{INVOICES->NO}{INVOICES->DATE}{INVOICES->AMOUNT, 10, , , 'R'}", "END",
                       "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"Apex Ltd", "Cobalt SIA", "INV-001 ; 11/03/26 ; " + str("150.00", 2),
                                                     "INV-002 ; 11/10/26 ; " + str("75.50", 2),
                                                     "INV-003 ; 11/21/26 ; " + str("40.00", 2)}));
    // Over an empty work area the loop gives no row.
    rt::callFunction("DbSelectArea", {rt::Value("LINES")});
    rt::evalText("LINES->(DbSetFilter({|| .F.}, '.F.'))");
    q = run({"[Begin]", "INSERT DATA LINES", "{'line'}", "END", "{'done'}", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"done"}));
}

// A record loop finds its table's work area again when the body closes the
// table and opens it in another area; with the table closed it stops with
// an error row, and the run goes on; it moves and stops through DbSkip and
// Eof as they are registered.
TEST_F(Run, RecordLoopFollowsItsTableIntoAnotherArea) {
    const std::string clients = dir.file("CLIENTS.DBF"), lines = dir.file("LINES.DBF");
    rt::Value q = run({"[Begin]", "INSERT DATA CLIENTS", "{TRIM(CLIENTS->NAME)}",
                       // The area CLIENTS leaves goes to another table first.
                       "IIF(CLIENTS->(RecNo()) == 2, (CLIENTS->(DbCloseArea()), DbUseArea(.T., , '" + lines +
                           "', 'SPARE', .T.), DbUseArea(.T., , '" + clients + "', 'CLIENTS', .T.), CLIENTS->(DbGoto(3))), NIL)",
                       "END", "{'after ' + LTRIM(STR(SPARE->(RecNo())))}", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"Apex Ltd", "Birch & Co", "Delta AS", "after 1"}));

    q = run({"[Begin]", "INSERT DATA CLIENTS", "{TRIM(CLIENTS->NAME)}",
             "IIF(CLIENTS->(RecNo()) == 2, CLIENTS->(DbCloseArea()), NIL)", "END", "{'next'}", "[End]"});
    const std::vector<std::string> got = allTexts(q);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "Apex Ltd");
    EXPECT_EQ(got[1], "Birch & Co");
    EXPECT_EQ(got[2].rfind("Error: END", 0), 0u) << got[2];
    EXPECT_NE(got[2].find("CLIENTS"), std::string::npos) << got[2];
    EXPECT_EQ(got[3], "next");

    // The loop steps and stops through the functions registered under
    // DbSkip and Eof, whatever they are now.
    runtest::useTable(dir.path(), "CLIENTS");
    const rt::NativeFn skip = rt::findFunction("DBSKIP")->fn.function();
    const rt::NativeFn eof = rt::findFunction("EOF")->fn.function();
    {
        formtest::FunctionOverride twice("DBSKIP", [skip](rt::Args&) {
            rt::Value two(2);
            rt::Args a(&two, nullptr, nullptr, 1, "DBSKIP");
            return skip(a);
        });
        q = run({"[Begin]", "INSERT DATA CLIENTS", "{TRIM(CLIENTS->NAME)}", "END", "[End]"});
        EXPECT_EQ(allTexts(q), (std::vector<std::string>{"Apex Ltd", "Cobalt SIA"}));
    }
    formtest::FunctionOverride endAtTwo("EOF", [eof](rt::Args& a) {
        return rt::Value(isTrue(eof(a)) || rt::evalText("RecNo()").n() > 2);
    });
    q = run({"[Begin]", "INSERT DATA CLIENTS", "{TRIM(CLIENTS->NAME)}", "END", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"Apex Ltd", "Birch & Co"}));
}

// The entry step runs for the inner block only, so a record loop whose first
// line opens a block never runs its start block: it begins at the record the
// table is on (a form may place it before the loop), and its END line does
// the skipping. A loop whose first line is output goes to the first record.
TEST_F(Run, LoopWhoseFirstLineOpensABlockStartsAtTheCurrentRecord) {
    const std::vector<std::string> ifFirst{"[Begin]", "INSERT DATA CLIENTS", "IF .T.", "{TRIM(CLIENTS->NAME)}",
                                           "END", "END", "[End]"};
    const struct {
        const char* what;
        std::vector<std::string> form;
        long long start;  // the record the host leaves the table on; 0: past its end
        std::vector<std::string> want;
    } cases[] = {
        {"host on 3", ifFirst, 3, {"Cobalt SIA", "Delta AS"}},
        // One pass over the empty record past the end, whose END ends the loop.
        {"host past the end", ifFirst, 0, {""}},
        {"form places it on 2",
         {"[Begin]", "CLIENTS->(dbGoto(2))", "INSERT DATA CLIENTS", "IF .T.", "{TRIM(CLIENTS->NAME)}", "END", "END",
          "[End]"},
         4,
         {"Birch & Co", "Cobalt SIA", "Delta AS"}},
        {"loop first",
         {"[Begin]", "INSERT DATA CLIENTS",
          "INSERT DATA INVOICES FOR {{|| INVOICES->(dbGoTop())}, {|| !INVOICES->(Eof())}, "
          "{|| INVOICES->CLIENT == CLIENTS->ID}}",
          "{TRIM(CLIENTS->NAME) + ' ' + TRIM(INVOICES->NO)}", "END", "END", "[End]"},
         2,
         {"Cobalt SIA INV-002"}},
        // An empty block hands its entry on to the next line, which starts the loop.
        {"empty IF first", {"[Begin]", "INSERT DATA CLIENTS", "IF .T.", "END", "{TRIM(CLIENTS->NAME)}", "END", "[End]"},
         3, {"Apex Ltd", "Birch & Co", "Cobalt SIA", "Delta AS"}},
        {"output first", {"[Begin]", "INSERT DATA CLIENTS", "{TRIM(CLIENTS->NAME)}", "END", "[End]"}, 3,
         {"Apex Ltd", "Birch & Co", "Cobalt SIA", "Delta AS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rt::callFunction("DbSelectArea", {rt::Value("CLIENTS")});
        if (c.start) {
            rt::callFunction("DbGoto", {rt::Value(c.start)});
        } else {
            rt::callFunction("DbGoBottom", {});
            rt::callFunction("DbSkip", {rt::Value(1)});
        }
        EXPECT_EQ(allTexts(run(c.form)), c.want);
        // The run leaves the table where the loop ended.
        EXPECT_TRUE(rt::callFunction("Eof", {}).b());
    }
}

// A block that ends without any of its lines being run (an IF whose branch
// is empty or holds only comments, a loop with an empty body) leaves its
// entry pending: the next line performs it for the record loop around it,
// which moves on to its next record in the middle of the pass. Stored forms
// are written for that (they cleared the pass in two).
TEST_F(Run, AnEmptyBlockInsideARecordLoopMovesTheLoopOn) {
    ASSERT_NE(testsupport::makeTable(dir.file("T3.DBF"), {{"N", 'N', 1, 0}}, 3,
                                     [](int r, int) { return rt::Value(r); }, "T3"),
              nullptr);
    rt::Value q = run({"[Begin]", "INSERT DATA T3", "{STR(T3->N,1)}", "IF .T.", "END", "{STR(T3->N,1)}", "END",
                       "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"1", "2", "3"}));

    const std::vector<std::string> moved{"A:Apex Ltd", "B:Birch & Co", "A:Cobalt SIA", "B:Delta AS"};
    for (const std::vector<std::string>& block : std::vector<std::vector<std::string>>{
             {"IF .T.", "// nothing yet", "END"},
             {"IF CLIENTS->ID > 0", "ELSE", "{'never'}", "END"},
             {"DO WHILE .F.", "END"},
             {"INSERT DATA LINES", "END"},
             {"IF .T.", "IF .T.", "END", "END"}}) {
        SCOPED_TRACE(block.front());
        std::vector<std::string> form{"[Begin]", "INSERT DATA CLIENTS", "{'A:' + TRIM(CLIENTS->NAME)}"};
        form.insert(form.end(), block.begin(), block.end());
        form.insert(form.end(), {"{'B:' + TRIM(CLIENTS->NAME)}", "END", "[End]"});
        EXPECT_EQ(allTexts(run(form)), moved);
    }
    // As the loop's first line such a block lets the loop start at its first record.
    rt::callFunction("DbSelectArea", {rt::Value("CLIENTS")});
    rt::callFunction("DbGoto", {rt::Value(3)});
    q = run({"[Begin]", "INSERT DATA CLIENTS", "IF .T.", "END", "{TRIM(CLIENTS->NAME)}", "END", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"Apex Ltd", "Birch & Co", "Cobalt SIA", "Delta AS"}));
}

TEST_F(Run, NestedLoopsOverInvoicesAndTheirLines) {
    rt::Value q = run({"[Declare]", "aTot", "[Begin]", "INSERT DATA INVOICES",
                       "{INVOICES->NO, 20, 'Bold', 'T'}",
                       "INSERT DATA LINES FOR { {|| LINES->(dbGoTop())}, {|| !LINES->(Eof())}, "
                       "{|| LINES->INVNO == INVOICES->NO}, NIL }",
                       "CALCTOTALS(@aTot, LINES->QTY * LINES->PRICE)",
                       "{'  ' + TRIM(LINES->ITEM)}{LINES->QTY * LINES->PRICE, 12, , , 'R'}", "END", "END",
                       "{'Total', 20, , 'F'}{aTot[1], 12, , 'F', 'R'}", "[End]"});
    EXPECT_EQ(allTexts(q),
              (std::vector<std::string>{"INV-001", "  Paper A4 ; " + str("50.00", 2), "  Toner ; " + str("100.00", 2),
                                        "INV-002", "  Folders ; " + str("55.50", 2), "  Pens ; " + str("20.00", 2),
                                        "INV-003", "  Stapler ; " + str("40.00", 2), "Total ; " + str("265.50", 2)}));
    const rt::Value last = rows(q, 3).arr()->items.back();
    EXPECT_EQ(describeRow(last), "Total|20|8.Arial|F|L box ; " + str("265.50", 2) + "|12|8.Arial|F|R box");
}

TEST_F(Run, PrintableStretchesAndPositions) {
    rt::Value q = run({"[Control]", "LeftBorder=20", "[Begin]", "NONPRINTABLE", "{'a'}",
                       "{'b', 10, , , , '10,5'}", "PRINTABLE", "{'c', 5, '10.Courier New', ' lt', ' r'}",
                       "PRINTABLE now", "[End]"});
    std::vector<std::string> got;
    for (const auto& r : rows(q, 3).arr()->items) got.push_back(describeRow(r));
    EXPECT_EQ(got, (std::vector<std::string>{"a|100|8.Arial||L np", "b|10|8.Arial||L pos=120,180",
                                             "c|5|10.Courier New|LT|R", "PRINTABLE now|100|8.Arial||L"}));
}

// A group that assigns one of the names a group sees (the settings, the
// bitmap flag) changes its own copy: the groups after it see the run's.
TEST_F(Run, AGroupAssigningItsParametersLeavesTheNextGroupsTheirs) {
    rt::Value q = run({"[Begin]", "{(oSet := NIL, lBitmap := 5, 'a'), 3}{ValType(oSet) + ValType(lBitmap), 4}",
                       "{ValType(oSet), 2}", "[End]"});
    std::vector<std::string> got;
    for (const auto& r : rows(q, 3).arr()->items) got.push_back(describeRow(r));
    EXPECT_EQ(got, (std::vector<std::string>{"a|3|8.Arial||L ; OL|4|8.Arial||L", "O|2|8.Arial||L"}));
}

TEST_F(Run, ElementCommandsInOutputItems) {
    rt::Value q = run({"[Begin]", "{SetPrnTitle('Sales')}{setViewPort(2)}{SetExportFrmFile('EXP.FRM')}",
                       "{setViewPort(10)}", "{FrmPageBreak()}", "{FrmGoPos(5)}", "{EAN13Barcode(' 123 ')}",
                       "{FrmGoBottom()}{'x'}", "[End]"});
    std::vector<std::string> got;
    for (const auto& r : rows(q, 3).arr()->items) got.push_back(describeRow(r));
    EXPECT_EQ(got, (std::vector<std::string>{"//|100|8.Arial||L cmd=FF", "//|100|8.Arial||L cmd=SP pos=0,50",
                                             "123#100|100|8.Arial||L cmd=BC",
                                             "//|100|8.Arial||L cmd=GB ; x|100|8.Arial||L"}));
    const rt::Value set = (*q.arr())[6];
    EXPECT_EQ(qrfeng::setting(set, qrfeng::Setting::PrnTitle).str(), "Sales");
    EXPECT_EQ(qrfeng::setting(set, qrfeng::Setting::ViewPortLimit).n(), 2);
    EXPECT_EQ(qrfeng::setting(set, qrfeng::Setting::ExportFormFile).str(), "EXP.FRM");
}

TEST_F(Run, TableInsertSectionsAndTablePositionSetOnce) {
    rt::Value q = run({"[Begin]", "{'head'}", "SECTION BEGIN Totals", "{'t1'}", "{'t2'}", "SECTION END TOTALS",
                       "SECTION BEGIN TOTALS", "SECTION END NOSUCH", "INSERT TABLE CLIENTS", "{'Name', 30}",
                       "// dropped", "", "{'Debt', 12}", "END", "{'after table'}", "[End]"});
    ASSERT_TRUE(q.isArray());
    EXPECT_EQ((*q.arr())[0].str(), "CLIENTS");
    const rt::Value spec = (*q.arr())[1];
    ASSERT_EQ(spec.arr()->size(), 3u);
    EXPECT_TRUE((*spec.arr())[0].isArray());  // the condition blocks
    EXPECT_EQ(rowText((*spec.arr())[1]), "Name ; <N>");
    EXPECT_EQ(rowText((*spec.arr())[2]), "Debt ; <N>");
    std::vector<std::string> before, after;
    for (const auto& r : rows(q, 2).arr()->items) before.push_back(rowText(r));
    for (const auto& r : rows(q, 3).arr()->items) after.push_back(rowText(r));
    EXPECT_EQ(before, (std::vector<std::string>{"head", "t1", "t2"}));
    EXPECT_EQ(after, (std::vector<std::string>{"after table"}));
    const rt::Value sections = (*q.arr())[7];
    ASSERT_EQ(sections.arr()->size(), 1u);
    const rt::Value s = (*sections.arr())[0];
    EXPECT_EQ(rt::getMember(s, "Name").str(), "TOTALS");
    EXPECT_EQ(rt::getMember(s, "Top").n(), 2);
    EXPECT_EQ(rt::getMember(s, "Bottom").n(), 3);

    // A second INSERT TABLE replaces the table but not its position; a DO
    // line afterwards leaves no alias.
    q = run({"[Begin]", "{'1'}", "INSERT TABLE CLIENTS", "{'A', 10}", "END", "{'2'}", "INSERT TABLE INVOICES",
             "END", "{'3'}", "[End]"});
    EXPECT_EQ((*q.arr())[0].str(), "INVOICES");
    EXPECT_EQ((*q.arr())[1].arr()->size(), 1u);
    EXPECT_EQ(rows(q, 2).arr()->size(), 1u);
    EXPECT_EQ(rows(q, 3).arr()->size(), 2u);
    q = run({"[Begin]", "INSERT TABLE CLIENTS", "END", "IF .T.", "END", "[End]"});
    EXPECT_TRUE((*q.arr())[0].isNil());
}

TEST_F(Run, CollectionsNeedTheirVariable) {
    rt::PrivateFrame scope;
    rt::privateCreate("aCols", rt::Value());
    rt::privateCreate("aSynVars", rt::makeArray({rt::makeArray({"TABLE", "aCols"})}));
    rt::Value q = run({"[Begin]", "INSERT TABLE CLIENTS", "{'Name', 30}", "BITMAP 'x.bmp'", "END", "{'x'}", "[End]"});
    ASSERT_TRUE(q.isArray());
    EXPECT_EQ((*q.arr())[1].arr()->size(), 0u);  // Table itself stayed empty
    EXPECT_EQ(rt::memvarGet("aCols").arr()->size(), 2u);
    // The BITMAP line inside the collection gives an empty row; the position is still marked.
    EXPECT_EQ(rows(q, 2).arr()->size(), 0u);
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"", "x"}));
    rt::memvarRelease("aSynVars");

    q = run({"[Begin]", "insert data CLIENTS", "{'row'}", "END", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"Error: insert data CLIENTS (Variable does not exist: DATA)", "row"}));
}

TEST_F(Run, FontPartsOfTheRenderedReport) {
    struct Case {
        const char* font;
        const char* size;
        const char* name;
    } cases[] = {{"9.Arial", "9", "Arial"}, {"8.Arial.Narrow", "8", "Arial"}, {" 10 . Courier New ", "10", "Courier New"}};
    for (const auto& c : cases) {
        rt::Value q = run({"[Control]", std::string("Font=") + c.font, "[Begin]", "{'x'}", "[End]"});
        EXPECT_EQ((*q.arr())[4].str(), c.size) << c.font;
        EXPECT_EQ((*q.arr())[5].str(), c.name) << c.font;
    }
}

rt::Value hookObject(std::vector<std::string>& log) {
    rt::ClassDesc* c = rt::defineClass("RunTestCaller");
    c->addMember("PrintBegin");
    c->addMember("PrintResume");
    rt::Value o = rt::newObject(c);
    rt::setMember(o, "PrintBegin", rt::makeBlock([&log](rt::Args&) -> rt::Value {
                      log.push_back("begin");
                      return {};
                  }));
    rt::setMember(o, "PrintResume", rt::makeBlock([&log](rt::Args&) -> rt::Value {
                      log.push_back("resume");
                      return {};
                  }));
    return o;
}

TEST_F(Run, HooksStacksAndModes) {
    std::vector<std::string> log;
    rt::Value caller = hookObject(log);
    const std::string f = write({"[Begin]", "ADDREPORTPARMSTACK('run', 7)", "{GETFRMRETCODE()}", "SETFRMRETCODE(5)",
                                 "[End]"});
    qrfeng::SETFRMRETCODE(rt::Value(1));
    EXPECT_TRUE(qrfeng::REPORT(f, caller, false, false).isNil());
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "resume"}));
    EXPECT_TRUE(qrfeng::GETPARMFROMSTACK(rt::Value("RUN")).isNil());  // emptied after the run
    EXPECT_EQ(qrfeng::GETFRMRETCODE().n(), 5);

    log.clear();
    rt::Value q = qrfeng::REPORT(f, caller, true, false);
    ASSERT_TRUE(q.isArray());
    EXPECT_EQ(log, (std::vector<std::string>{"begin"}));
    EXPECT_EQ(qrfeng::GETPARMFROMSTACK(rt::Value("run")).n(), 7);
    // The return code is reset to true before the body runs: a logical shows as an empty cell.
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{""}));

    log.clear();
    EXPECT_TRUE(qrfeng::REPORT(dir.file("missing.frm"), caller, true, false).isNil());
    EXPECT_TRUE(log.empty());
}

// A run for its effects shows no rows: the lines that failed (and the
// declarations refused) are said in one box after the run, which went on
// past them. A run in data mode shows them as rows and says nothing.
TEST_F(Run, ARunForItsEffectsSaysTheLinesThatFailed) {
    std::vector<std::string> boxes;
    rt::ui::MessageBoxHook prevBoxes = rt::ui::setMessageBoxHook([&](const rt::ui::MessageBoxRequest& r) {
        boxes.push_back(rt::ui::boxTextUtf8(r.text, rt::ui::defaultCodePage()));
        return 1;
    });
    voska::MessageLookup prevLookup = voska::setMessageLookup([](const rt::Value& key, const rt::Value&) { return key; });
    rt::PrivateFrame scope;
    rt::privateCreate("xDone", rt::Value(false));
    const std::string failing = write({"[Declare]", "1ST", "[Begin]", "NOSUCHFUNCTION()", "xDone := .T.", "[End]"});
    EXPECT_TRUE(qrfeng::REPORT(failing, rt::Value(), false, false).isNil());
    EXPECT_TRUE(rt::memvarGet("xDone").b());
    ASSERT_EQ(boxes.size(), 1u);
    for (const std::string& part : {std::string("MSG_FRMFAILED"), failing, std::string("Error: Invalid variable name 1ST"),
                                    std::string("Error: {NOSUCHFUNCTION(), 0} (")})
        EXPECT_NE(boxes[0].find(part), std::string::npos) << part << " in " << boxes[0];

    boxes.clear();
    EXPECT_TRUE(qrfeng::REPORT(write({"[Begin]", "xDone := .F.", "[End]"}), rt::Value(), false, false).isNil());
    EXPECT_TRUE(qrfeng::REPORT(failing, rt::Value(), true, false).isArray());
    EXPECT_TRUE(boxes.empty());
    voska::setMessageLookup(std::move(prevLookup));
    rt::ui::setMessageBoxHook(prevBoxes);
}

TEST_F(Run, ProgressWindowsAreClosedUnlessTheCallerTakesThem) {
    runtest::ProgressWindows windows;
    const std::string f = write({"[Begin]", "{'x'}", "[End]"});
    rt::Value oMsg;
    rt::Value q = qrfeng::REPORT(f, rt::Value(), true, true, &oMsg);
    ASSERT_TRUE(q.isArray());
    EXPECT_TRUE(oMsg.isObject());
    EXPECT_EQ(windows.log.calls, (std::vector<std::string>{"open MSG_DATAREAD", "destroy MSG_DATAREAD",
                                                           "open MSG_REPORT cancel"}));
    EXPECT_EQ(windows.log.open, 1);  // handed to the caller
    rt::sendMessage(oMsg, "destroy", nullptr, nullptr, nullptr, 0);

    // Not in data mode, or no variable for the window: the run closes it.
    windows.log.calls.clear();
    EXPECT_TRUE(qrfeng::REPORT(f, rt::Value(), false, true, &oMsg).isNil());
    EXPECT_EQ(windows.log.open, 0);
    ASSERT_TRUE(qrfeng::REPORT(f, rt::Value(), true, true, nullptr).isArray());
    EXPECT_EQ(windows.log.open, 0);
    // Called by name as a host would, without @oMsg.
    rt::PrivateFrame scope;
    rt::privateCreate("cF", rt::Value(f));
    EXPECT_TRUE(rt::evalText("REPORT(cF, NIL, .T.)").isArray());
    EXPECT_EQ(windows.log.open, 0);
}

// A box a form line shows hides the run's progress window while it is up
// (the boxes hide the registered message window): the window stood in
// front of the warning, as if the run went on behind it. The window
// registered before the run is back afterwards.
TEST_F(Run, TheProgressWindowIsTheMessageWindowWhileTheBodyRuns) {
    runtest::ProgressWindows windows;
    std::vector<std::string> seen;
    formtest::FunctionOverride probe("MSGPROBE", [&](rt::Args&) -> rt::Value {
        const rt::Value w = voska::MSGOBJECT();
        seen.push_back(w.isObject() && w.obj()->hasMember("cText") ? rt::getMember(w, "cText").str() : "other");
        return rt::Value(true);
    });
    const rt::Value host = rt::newObject(rt::defineClass("RunTestHostMessageWindow"));
    voska::MSGOBJECT(host);
    const std::string f = write({"[Declare]", "l := MSGPROBE()", "[Begin]", "MSGPROBE()", "{'x'}", "[End]"});
    rt::Value oMsg;
    ASSERT_TRUE(qrfeng::REPORT(f, rt::Value(), true, true, &oMsg).isArray());
    EXPECT_EQ(seen, (std::vector<std::string>{"MSG_DATAREAD", "MSG_REPORT"}));
    EXPECT_TRUE(voska::MSGOBJECT().sameIdentity(host));
    rt::sendMessage(oMsg, "destroy", nullptr, nullptr, nullptr, 0);
    voska::MSGOBJECT(rt::Value());
}

TEST_F(Run, CancelStopsAnEndlessLoop) {
    runtest::ProgressWindows windows;
    const std::string f = write({"[Repeat]", "Execute=nExec := nExec + 1", "[Declare]", "nExec := 0", "[Begin]",
                                 "DO WHILE .T.", "{'again'}", "END", "[End]"});
    std::thread press([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        windows.log.terminated = true;
    });
    rt::Value oMsg;
    rt::Value q = qrfeng::REPORT(f, rt::Value(), true, true, &oMsg);
    press.join();
    EXPECT_TRUE(q.isNil());
    EXPECT_TRUE(oMsg.isNil());
    EXPECT_EQ(windows.log.open, 0);
    EXPECT_EQ(windows.log.calls.back(), "destroy MSG_REPORT");
}

TEST_F(Run, FailingInitialValueBecomesAnErrorRow) {
    formtest::FunctionOverride fail("FAILINIT", [](rt::Args& a) -> rt::Value {
        if (!qrfeng::CHECKING()) a.argError("fails when run");
        return rt::Value(1);
    });
    rt::Value q = run({"[Declare]", "a := 1", "b := FAILINIT()", "c := a + 1", "[Begin]",
                       "{LTRIM(STR(a)) + ' ' + VALTYPE(b) + ' ' + LTRIM(STR(c))}", "[End]"});
    ASSERT_TRUE(q.isArray());
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"Error: B := FAILINIT()", "1 U 2"}));
}


TEST_F(Run, AVariableNamedAsAFieldAnAliasOrASectionLeavesThemTheirMeaning) {
    // Debt and Name are fields of CLIENTS too, Clients is its alias and a
    // section: after and before "->", as the INSERT line's alias and as the
    // section's name they keep their meaning; the bare names are the
    // variables (every line naming them was an error row).
    rt::Value q = run({"[Declare]", "Debt := 0", "Name := 'total'", "Clients := 0", "[Begin]", "SECTION BEGIN Clients",
                       "INSERT DATA CLIENTS FOR {{|| dbGoTop()}, {|| !Eof()}, {|| CLIENTS->DEBT > 0}}",
                       "Debt := Debt + CLIENTS -> DEBT", "Clients := Clients + 1", "{TRIM(CLIENTS->NAME)}", "END",
                       "SECTION END Clients", "{Name + ' ' + LTRIM(STR(Debt)) + ' ' + LTRIM(STR(Clients))}", "[End]"});
    ASSERT_TRUE(q.isArray());
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"Apex Ltd", "Delta AS", "total 1100.75 2"}));
    ASSERT_TRUE((*q.arr())[7].isArray());
    ASSERT_EQ((*q.arr())[7].arr()->size(), 1u);
    EXPECT_EQ(rt::getMember((*(*q.arr())[7].arr())[0], "Name").str(), "CLIENTS");
}
TEST_F(Run, VariablesNamedAsLogicalWordsLeaveTheLogicalValues) {
    // With T declared, the default rule While=.T. became .QRFVars:T. and the
    // report held nothing but that rule's error row.
    rt::Value q = run({"[Declare]", "t := 2", "f := 'x'", "[Begin]", "{IIF(.T. .AND. t > 1, f, .F.)}", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"x"}));
}

TEST_F(Run, ACodeBlocksParameterIsNotTheVariableOfItsName) {
    // x is declared and is a block's parameter: the block sums its elements
    // (it summed the variable, 300, and the second block added it).
    rt::Value q = run({"[Declare]", "x := 100", "nSum := 0", "[Begin]", "AEVAL({1, 2, 3}, {|x| nSum := nSum + x})",
                       "{LTRIM(STR(nSum)) + ' ' + LTRIM(STR(EVAL({|a, x| a * x}, 2, 3))) + ' ' + LTRIM(STR(x))}", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"6 6 100"}));
}

TEST_F(Run, ATextInBracketsKeepsTheNamesItHolds) {
    // Total is declared: the label showed "QRFVars:TOTAL: 5".
    rt::Value q = run({"[Declare]", "Total := 5", "aT := {7, 8}", "[Begin]", "{[Total: ] + LTRIM(STR(Total))}",
                       "{LTRIM(STR(aT[1])) + [ it's \"Total\" ] + LTRIM(STR(Total))}", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"Total: 5", "7 it's \"Total\" 5"}));
}

TEST_F(Run, QuotedTextsAndTheTextBetweenGroupsAreLeftAsWritten) {
    // A "::" in a text showed as "RefObj:"; an apostrophe in the text between
    // two groups hid the variable of the group after it (an error row).
    rt::ClassDesc* c = rt::defineClass("RunTestQuotedCaller");
    c->addMember("Name");
    rt::Value caller = rt::newObject(c);
    rt::setMember(caller, "Name", rt::Value("Smith"));
    rt::Value q = run({"[Declare]", "nCount := 7", "cSep := ' :: '", "[Begin]",
                       "{'a::b' + cSep + \"1::2\" + [x::y], 20}{::Name + '::'}",
                       "{'A', 5} it's {nCount, 5} and {::Name}", "cSep := \"'\" + ::Name", "{cSep}", "[End]"},
                      caller);
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"a::b :: 1::2x::y ; Smith::", "A ; " + str("7", 0) + " ; Smith",
                                                     "'Smith"}));
}

// A condition runs as the upper-cased line has it: a text in it compares in
// capitals, which stored forms are written for (a field compared with a
// literal in small letters selected nothing). Output lines keep their letters.
TEST_F(Run, ConditionsCompareTheirTextsInCapitals) {
    struct Case {
        std::vector<std::string> body;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {{"IF 'Riga' == 'RIGA'", "{'yes'}", "ELSE", "{'no'}", "END"}, {"yes"}},
        {{"IF cCity == 'riga'", "{'Riga'}", "END"}, {"Riga"}},
        // CITY holds "Riga": compared with 'RIGA' it is not equal.
        {{"IF TRIM(CLIENTS->CITY) == 'Riga'", "{'yes'}", "ELSE", "{'no'}", "END"}, {"no"}},
        {{"if \"i\" $ cWord", "{'in'}", "endif"}, {}},
        {{"INSERT DATA CLIENTS FOR {{|| dbGoTop()}, {|| !Eof()}, {|| UPPER(TRIM(CLIENTS->CITY)) == \"riga\"}}",
          "{TRIM(CLIENTS->NAME)}", "END"},
         {"Apex Ltd", "Cobalt SIA"}},
        {{"DO WHILE LEN(cWord) < 6 .AND. !(cWord == 'Riaa')", "cWord := cWord + 'a'", "END", "{cWord}"},
         {"Riaaaa"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines{"[Declare]", "cWord := 'Ri'", "cCity := 'RIGA'", "[Begin]"};
        lines.insert(lines.end(), c.body.begin(), c.body.end());
        lines.push_back("[End]");
        rt::callFunction("DbSelectArea", {rt::Value("CLIENTS")});
        rt::callFunction("DbGoTop");
        EXPECT_EQ(allTexts(run(lines)), c.rows) << c.body[0];
    }
}

TEST_F(Run, DoWithoutWhileFailsWhereItIsEntered) {
    // The default blocks name the work area DO, which does not exist.
    rt::Value q = run({"[Begin]", "DO nLoop", "{'x'}", "END", "{'after'}", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"Error: {'x'} (Alias does not exist: DO)", "after"}));
}

// A block whose condition fails on one record, or whose opening line does
// not compile, is skipped for that pass with an error row: the record loop
// around it goes on with its next record instead of stopping there, and
// the blocks around it keep their own ENDs.
TEST_F(Run, ABlockThatFailsEndsAloneAndTheLoopAroundItGoesOn) {
    // Record 2 has DEBT 0: its condition divides by zero. The line after the
    // block must not start the loop over.
    rt::Value q = run({"[Begin]", "INSERT DATA CLIENTS", "IF 100 / CLIENTS->DEBT > 0", "{'+' + TRIM(CLIENTS->NAME)}",
                       "ELSE", "{'-' + TRIM(CLIENTS->NAME)}", "END", "n := 1", "END", "{'after'}", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"+Apex Ltd", "Error: IF 100 / CLIENTS->DEBT > 0 (Zero divisor: /)",
                                                     "-Cobalt SIA", "+Delta AS", "after"}));

    q = run({"[Declare]", "i := 0", "[Begin]", "INSERT DATA CLIENTS", "i := 0",
             "DO WHILE i < 1 + 0 * (1 / CLIENTS->DEBT)", "i := i + 1", "{TRIM(CLIENTS->NAME)}", "ENDDO", "END",
             "{'after'}", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"Apex Ltd", "Error: {QRFVars:I := QRFVars:I + 1, 0} (Zero divisor: /)",
                                                     "Cobalt SIA", "Delta AS", "after"}));

    rt::callFunction("DbGoTop");
    q = run({"[Begin]", "INSERT DATA CLIENTS", "IF CLIENTS->DEBT >> 0", "{'in'}", "END", "{TRIM(CLIENTS->NAME)}", "END",
             "{'after'}", "[End]"});
    const std::vector<std::string> got = allTexts(q);
    ASSERT_EQ(got.size(), 9u) << ::testing::PrintToString(got);
    for (std::size_t r = 0; r < 8; r += 2) EXPECT_EQ(got[r].rfind("Error: IF CLIENTS->DEBT >> 0 (", 0), 0u) << got[r];
    EXPECT_EQ(got[1], "Apex Ltd");
    EXPECT_EQ(got[3], "Birch & Co");
    EXPECT_EQ(got[7], "Delta AS");
    EXPECT_EQ(got[8], "after");
}

TEST_F(Run, LfLineEndsGiveTheSameReportAsCrLf) {
    // Settings, declarations and body, as a form saved on Linux has them,
    // or with lines another tool wrote with LF among CR LF lines.
    const std::vector<std::string> lines{"[Control]", "Font=9.Arial", "[Declare]", "n := 2", "[Begin]",
                                         "DO WHILE n > 0", "{'n=' + LTRIM(STR(n)), 20, 'Bold'}", "n := n - 1",
                                         "ENDDO", "{'end'}", "[End]"};
    rt::Value a = qrfeng::REPORT(write(lines), rt::Value(), true, false);
    ASSERT_TRUE(a.isArray());
    struct Case {
        const char* name;
        std::size_t lfFrom, lfTo;  // the lines that end with LF alone; the others end with CR LF
    } cases[] = {{"lf.frm", 0, lines.size()}, {"lfhead.frm", 0, 6}, {"lftail.frm", 8, lines.size()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i >= c.lfFrom && i < c.lfTo ? "\n" : "\r\n");
        rt::Value b = qrfeng::REPORT(dir.write(c.name, text), rt::Value(), true, false);
        ASSERT_TRUE(b.isArray());
        EXPECT_EQ(allTexts(b), (std::vector<std::string>{"n=2", "n=1", "end"}));
        EXPECT_EQ(describeRow((*rows(b, 3).arr())[0]), describeRow((*rows(a, 3).arr())[0]));
        EXPECT_EQ((*b.arr())[4].str(), "9");
    }
}

TEST_F(Run, ErrorRowsSayWhatWentWrong) {
    // A table opened read-only refuses a change; a table that is not there
    // cannot be opened; an unknown function is named.
    rt::callFunction("DbSelectArea", {rt::Value("CLIENTS")});
    rt::callFunction("DbCloseArea");
    const std::string clients = dir.file("CLIENTS");
    rt::Value q = run({"[Begin]", "DbUseArea(.T., , '" + clients + "', 'RO', .T., .T.)", "RO->(DbAppend())",
                       "DbUseArea(.T., , '" + dir.file("NOSUCH") + "', 'NONE', .T.)", "NOSUCHFUNCTION()", "[End]"});
    runtest::useTable(dir.file(""), "CLIENTS");
    const std::vector<std::string> got = allTexts(q);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].rfind("Error: {RO->(DbAppend()), 0} (", 0), 0u) << got[0];
    EXPECT_NE(got[0].find("read"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("0} ("), std::string::npos) << got[1];
    EXPECT_NE(got[1].find("cannot open"), std::string::npos) << got[1];
    EXPECT_EQ(got[2].rfind("Error: {NOSUCHFUNCTION(), 0} (", 0), 0u) << got[2];
    EXPECT_NE(got[2].find("NOSUCHFUNCTION"), got[2].rfind("NOSUCHFUNCTION")) << got[2];
}

// A table another program holds exclusively: the refused open raises no
// error, so a form that tests NETERR() itself says it its own way, and
// nothing else is said of it (no row, no box after a run for its effects).
// A line that then misses the table says why in its own error row.
TEST_F(Run, ARefusedOpenIsLeftToTheFormAndSaidWhereItsTableIsMissed) {
    rt::callFunction("DbSelectArea", {rt::Value("CLIENTS")});
    rt::callFunction("DbCloseArea");
    const std::string clients = dir.file("CLIENTS.DBF");
    // What another program's exclusive open holds: the write lock on the
    // table's open byte.
    const int fd = ::open(clients.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x7FFFFFFF;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    const std::vector<std::string> handled{"[Begin]", "DbUseArea(.T., NIL, '" + clients + "', 'HELD', .T.)",
                                           "IF NETERR()", "{'busy'}", "END"};
    std::vector<std::string> form = handled;
    form.insert(form.end(), {"INSERT DATA HELD", "{TRIM(HELD->NAME)}", "END", "{'end'}", "[End]"});
    rt::Value q = run(form);

    std::vector<std::string> boxes;
    rt::ui::MessageBoxHook prevBoxes = rt::ui::setMessageBoxHook([&](const rt::ui::MessageBoxRequest& r) {
        boxes.push_back(rt::ui::boxTextUtf8(r.text, rt::ui::defaultCodePage()));
        return 1;
    });
    std::vector<std::string> quiet = handled;
    quiet.push_back("[End]");
    EXPECT_TRUE(qrfeng::REPORT(write(quiet), rt::Value(), false, false).isNil());
    rt::ui::setMessageBoxHook(prevBoxes);
    ::close(fd);
    runtest::useTable(dir.file(""), "CLIENTS");
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    const std::vector<std::string> got = allTexts(q);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "busy");
    EXPECT_EQ(got[1].rfind("Error: ", 0), 0u) << got[1];
    EXPECT_NE(got[1].find("HELD"), std::string::npos) << got[1];
    EXPECT_NE(got[1].find("in use by another program"), std::string::npos) << got[1];
    EXPECT_NE(got[1].find(clients), std::string::npos) << got[1];
    EXPECT_EQ(got[2], "end");
}

// A block or a collection that no END line closes runs to the end of the
// body, and the report shows what the lines give, nothing more: a stored
// form that leaves its last block open shows what it always showed.
TEST_F(Run, ABlockWithoutEndRunsToTheEndOfTheBody) {
    struct Case {
        std::vector<std::string> body;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {{"IF .T.", "{'in'}"}, {"in"}},
        // A false IF without END jumps to the body's last line.
        {{"IF .F.", "{'a'}", "{'last'}"}, {"last"}},
        // With an ELSE and no END, both ways go on after the ELSE line.
        {{"IF .F.", "{'a'}", "ELSE", "{'b'}", "{'c'}"}, {"b", "c"}},
        {{"IF .T.", "{'a'}", "ELSE", "{'b'}"}, {"a", "b"}},
        {{"DO WHILE .T.", "{'once'}"}, {"once"}},
        // The loop's END closes the IF, so the loop is the block left open.
        {{"{'top'}", "INSERT DATA CLIENTS", "IF .T.", "{TRIM(CLIENTS->NAME)}", "END"}, {"top", "Apex Ltd"}},
        // A collection takes every line after it.
        {{"{'top'}", "INSERT TABLE CLIENTS", "{'Name', 30}", "{'swallowed'}"}, {"top"}},
        {{"IF .T.", "{'in'}", "ENDIF", "DO WHILE .F.", "END"}, {"in"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> form{"[Begin]"};
        form.insert(form.end(), c.body.begin(), c.body.end());
        form.push_back("[End]");
        rt::callFunction("DbGoTop");
        EXPECT_EQ(allTexts(run(form)), c.want) << c.body.front();
    }
}

// A group ends at its own "}": code blocks and arrays work in statement
// lines and cells, and a quoted brace is text. A line with no such "}"
// still ends its group at the first one, as before.
TEST_F(Run, GroupsHoldCodeBlocksArraysAndQuotedBraces) {
    rt::Value q = run({"[Declare]", "nSum := 0", "aItems := {}", "[Begin]", "#{1, 2}",
                       "AEVAL({10, 20, 5}, {|x| nSum := nSum + x})", "AADD(aItems, {'x', 1})",
                       "{nSum, 5}{LEN(aItems), 5}{ASCAN({3, 4}, {|x| x == 4}), 5}",
                       "{'Total {EUR}', 20}{\"it's }\", 10}", "{'a'}{'b'}", "{'x}", "[End]"});
    const std::vector<std::string> got = allTexts(q);
    ASSERT_EQ(got.size(), 4u) << ::testing::PrintToString(got);
    EXPECT_EQ(got[0], str("35", 0) + " ; " + str("1", 0) + " ; " + str("2", 0));
    EXPECT_EQ(got[1], "Total {EUR} ; it's }");
    EXPECT_EQ(got[2], "a ; b");
    EXPECT_EQ(got[3].rfind("Error: {'x} (Syntax error", 0), 0u) << got[3];
}

// A condition, a repeat rule or a collected line that does not compile is
// named as the form holds it, with the position in it, as a cell that does
// not compile is: never as the block text the engine would have made of it.
TEST_F(Run, TextThatDoesNotCompileIsNamedAsWritten) {
    rt::Value q = run({"[Declare]", "nLeft := 1", "[Begin]", "IF x >", "{'in'}", "END", "DO WHILE nLeft +",
                       "ENDDO", "if .t. .and.", "{'z'}", "endif", "{1 +}", "{'after'}", "[End]"});
    const std::vector<std::string> got = allTexts(q);
    const std::vector<std::string> want{
        "Error: IF x > (Syntax error: Unexpected end of text at position 4 in \"x >\": x >)",
        "Error: DO WHILE QRFVars:NLEFT + (Syntax error: Unexpected end of text at position 16 in "
        "\"QRFVars:NLEFT +\": QRFVars:NLEFT +)",
        "Error: if .t. .and. (Syntax error: Unexpected end of text at position 10 in \".t. .and.\": .t. .and.)",
        "Error: {1 +} (Syntax error: Unexpected end of text at position 4 in \"1 +\": 1 +)",
        "after"};
    EXPECT_EQ(got, want);
    for (const auto& row : got) EXPECT_EQ(row.find("refObj"), std::string::npos) << row;

    // A repeat rule ends the run; the rule is named as the settings line has it.
    q = run({"[Repeat]", "Step=n := n +", "[Declare]", "n := 0", "[Begin]", "{'never'}", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{
                               "Error: n := n + (Syntax error: Unexpected end of text at position 9 in \"n := n +\": n := n +)"}));
    // A line collected into the table insert is one error row; the collection goes on.
    q = run({"[Begin]", "INSERT TABLE CLIENTS", "{'Name', 30 +}", "{'City', 15}", "END", "{'after'}", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"Error: {'Name', 30 +} (Syntax error: Unexpected '}' at position 14 in "
                                                     "\"{'Name', 30 +}\": {'Name', 30 +})",
                                                     "after"}));
    EXPECT_EQ((*q.arr())[1].arr()->size(), 2u);  // the condition array and {'City', 15}
    // A file name where the alias belongs, with and without a condition.
    q = run({"[Begin]", "INSERT DATA clients.dbf", "END", "INSERT DATA clients.dbf FOR {{|| .T.}, {|| .F.}, {|| .T.}}",
             "END", "[End]"});
    const std::string noName = " (Syntax error: Unexpected '.' at position 8 in \"clients.dbf\": clients.dbf)";
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"Error: INSERT DATA clients.dbf" + noName,
                                                     "Error: INSERT DATA clients.dbf FOR {{|| .T.}, {|| .F.}, {|| .T.}}" +
                                                         noName}));
}

// A settings value or a declaration that ends with ";" does not take the
// section header after it into itself: the body and the declarations stay.
TEST_F(Run, ALineEndingWithASemicolonKeepsTheSectionAfterIt) {
    rt::Value q = run({"[Control]", "FormName=Sales;", "[Declare]", "nCount := 2;", "[Begin]", "{nCount}", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{str("2", 0)}));
}

TEST_F(Run, WhatIsNoFormIsSaidWithTheFile) {
    // The words come from the message table, in the user's language.
    voska::MessageLookup before = voska::setMessageLookup(
        [](const rt::Value& key, const rt::Value&) { return rt::Value("<" + key.str() + ">"); });
    struct Case {
        const char* name;
        std::string bytes;
        const char* fault;  // "" for a form
    } cases[] = {
        {"crlf.frm", "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n{'x'}\r\n[End]\r\n", ""},
        {"lf.frm", "[Control]\nFont=9.Arial\n[Begin]\n{'x'}\n[End]\n", ""},
        {"lfhead.frm", "[Control]\nFont=9.Arial\n[Begin]\n{'x'}\r\n[End]\r\n", ""},
        {"nobrackets.frm", "[begin]\n{'x'}\n", ""},
        {"cut.frm", "[Control]\r\nFont=9.Arial\r\n[Declare]\r\nn := 1\r\n", "<MSG_FRMNOBEGIN>"},
        {"empty.qrf", "", "<MSG_FRMEMPTY>"},
        {"random.qrf", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20) + "[Begin]", "<MSG_FRMBINARY>"},
        {"text.qrf", "just some words\nand more\n", "<MSG_FRMNOBEGIN>"},
        // Saved again by an editor as UTF-8, with its mark or without: Rīga
        // and Москва would show as pairs of wrong letters.
        {"mark.qrf", "\xEF\xBB\xBF[Control]\r\n[Begin]\r\n{\"x\"}\r\n[End]\r\n", "<MSG_FRMUTF8>"},
        {"utf8.qrf", "[Control]\r\n[Begin]\r\n{\"R\xC4\xABga\"}{\"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\"}\r\n[End]\r\n",
         "<MSG_FRMUTF8>"},
        // The same words in the 8-bit code pages, capitals too, and as UTF-16.
        {"ansi.qrf", "[Control]\r\n[Begin]\r\n{\"R\xEEga\"}{\"\xCC\xEE\xF1\xEA\xE2\xE0\"}{\"R\xCEGA \xAB\xC2\xBB\"}\r\n[End]\r\n", ""},
        {"utf16.qrf", std::string("\xFF\xFE[\0B\0e\0g\0i\0n\0]\0\r\0\n\0R\0+\x01g\0a\0", 28), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qrfeng::formFault(dir.write(c.name, c.bytes)), c.fault);
    }
    // What the system said follows the words.
    EXPECT_EQ(qrfeng::formFault(dir.file("missing.frm")).rfind("<MSG_FRMNOREAD> ", 0), 0u);
    voska::setMessageLookup(std::move(before));
}

TEST_F(Run, Utf16FormGivesTheSameReport) {
    const std::vector<std::string> lines{"[Control]", "Font=9.Arial", "[Declare]", "n := 2",
                                         "[Begin]",   "{'n=' + LTRIM(STR(n)), 20, 'Bold'}", "[End]"};
    const std::string text = formtest::crlf(lines);
    std::string utf16("\xFF\xFE");
    for (char c : text) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    rt::Value a = qrfeng::REPORT(write(lines), rt::Value(), true, false);
    rt::Value b = qrfeng::REPORT(dir.write("utf16.frm", utf16), rt::Value(), true, false);
    ASSERT_TRUE(a.isArray());
    ASSERT_TRUE(b.isArray());
    EXPECT_EQ(describeRow((*rows(b, 3).arr())[0]), "n=2|20|9.Arial Bold||L");
    EXPECT_EQ(describeRow((*rows(a, 3).arr())[0]), describeRow((*rows(b, 3).arr())[0]));
    EXPECT_EQ((*b.arr())[4].str(), "9");
}

TEST_F(Run, TabsBecomeSevenBlanksInCells) {
    rt::Value q = run({"[Begin]", "{'a\tb'}", "[End]"});
    EXPECT_EQ(allTexts(q), (std::vector<std::string>{"a       b"}));
}

// STREXEC called on its own, as hosts and the tests of single lines do.
class Lines : public ::testing::Test {
protected:
    void SetUp() override {
        formtest::defineHostSettings();
        rt::privateCreate("lAssign", rt::Value(false));
        rt::privateCreate("vAssign");
        rt::privateCreate("vAlias");
        rt::privateCreate("Table");
        rt::publicCreate("__ALIND");
        rt::memvarSet("__ALIND", rt::makeArray());
    }
    rt::PrivateFrame scope;
};

TEST_F(Lines, TableSpecificationCollectsLinesAsWritten) {
    rt::Value lines = formtest::texts({"INSERT TABLE CLIENTS", "{'Name', 30}", "Name", "END"});
    qrfeng::StrExecState st;
    std::vector<std::string> rowsGot;
    for (long long i = 1; i <= 4; ++i) {
        rt::Value r = qrfeng::STREXEC(lines, i, rt::Value(), rt::Value(), rt::Value(), true, st, rt::Value(), 1);
        rowsGot.push_back(rowText(r));
    }
    EXPECT_EQ(rowsGot, (std::vector<std::string>{"//", "//", "//", "//"}));
    EXPECT_EQ(st.nTableLine, 1);
    const rt::Value table = rt::memvarGet("Table");
    ASSERT_EQ(table.arr()->size(), 3u);
    EXPECT_EQ(rowText((*table.arr())[1]), "Name ; <N>");
    EXPECT_EQ((*table.arr())[2].str(), "Name");
}

TEST_F(Lines, PlainModeFillsTextTemplates) {
    rt::ClassDesc* c = rt::defineClass("RunTestPerson");
    c->addMember("Name");
    rt::Value person = rt::newObject(c);
    rt::setMember(person, "Name", rt::Value("Smith"));
    rt::Value lines = formtest::texts({"Dear {refObj:Name},", "no braces", "a {b", "{ALIncl := .T.}{ALID := 'k'}x"});
    qrfeng::StrExecState st;
    std::vector<std::string> got;
    for (long long i = 1; i <= 4; ++i) {
        rt::Value r = qrfeng::STREXEC(lines, i, rt::Value(), person, rt::Value(), false, st, rt::Value(), 1);
        got.push_back((*r.arr())[0].str());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"Dear Smith,", "no braces", "Error: a {b", "kx"}));
    const rt::Value alind = rt::memvarGet("__ALIND");
    ASSERT_EQ(alind.arr()->size(), 1u);
    EXPECT_EQ(rowText((*alind.arr())[0]), "<N> ; k ; { ;  ");
    // By name with all thirteen arguments the line runs in form mode.
    rt::privateCreate("aL", formtest::texts({"{'cell'}"}));
    rt::Value r = rt::evalText("STREXEC(aL, 1, NIL, 0, NIL, NIL, NIL, {}, .F., NIL, NIL, NIL, 1)");
    EXPECT_EQ(describeRow(r), "cell|100|NIL||L");
}

TEST_F(Lines, EveryLineGetsItsOwnPrivates) {
    rt::privateCreate("n", rt::Value("outer"));
    rt::Value lines = formtest::texts({"{n := 'x', 0}", "{VALTYPE(n) + ALID + ALENTRY + IF(ALIncl, 'T', 'F')}",
                                       "{__MVPRIVATE('cTmp'), 0}"});
    qrfeng::StrExecState st;
    std::vector<std::string> got;
    for (long long i = 1; i <= 3; ++i)
        got.push_back(rowText(qrfeng::STREXEC(lines, i, rt::Value(), rt::Value(), rt::Value(), true, st, rt::Value(), 1)));
    EXPECT_EQ(got, (std::vector<std::string>{"//", "U F", "//"}));
    EXPECT_EQ(rt::memvarGet("n").str(), "outer");
    EXPECT_FALSE(rt::memvarExists("ALID"));
    EXPECT_FALSE(rt::memvarExists("cTmp"));  // a private the line made ends with it
}

TEST_F(Lines, EndWithoutBlockAndBlankLine) {
    rt::Value lines = formtest::texts({"END", "", "{'A'} and {'B'}", "{'x', 0}", "{abc"});
    qrfeng::StrExecState st;
    std::vector<std::string> got;
    for (long long i = 1; i <= 5; ++i)
        got.push_back(rowText(qrfeng::STREXEC(lines, i, rt::Value(), rt::Value(), rt::Value(), true, st, rt::Value(), 1)));
    EXPECT_EQ(got, (std::vector<std::string>{"//", "", "A ; B", "//", "Error: {abc"}));
}

}  // namespace
