// The texts of the element commands, as forms call them by name.

#include "support.h"

namespace {

TEST(ElementCommands, TextsByName) {
    // Escape character that opens every expected command text; only the empty SETVIEWPORT() result
    // lacks it.
    const std::string esc("\x1b");
    // STR's default text of a number, as the reading side expects it.
    auto str = [](const char* expr) { return rt::numDefault(rt::evalText(expr)); };
    // Drops leading blanks. The EAN13 size text is built this way: a size of 0.5 is scaled by 100,
    // so '123', 0.5 expects "BC123#" followed by the trimmed default text of 0.5 * 100.
    auto ltrim = [](std::string s) { return s.erase(0, s.find_first_not_of(' ')); };
    struct Case {
        const char* call;
        std::string text;
    };
    const std::vector<Case> cases{
        {"FRMGOBOTTOM()", esc + "GB"},
        {"FRMGOHALF()", esc + "GH"},
        {"FRMPAGEBREAK()", esc + "FF"},
        {"SETVIEWPORT(2)", esc + "VP2"},
        {"SETVIEWPORT(2.5)", esc + "VP2.5"},
        {"SETVIEWPORT(-1)", esc + "VP-1"},
        {"SETVIEWPORT()", ""},
        {"SETPRNTITLE()", esc + "ST"},
        {"SETPRNTITLE('Sales  ')", esc + "STSales  "},
        {"SETEXPORTFRMFILE()", esc + "EF"},
        {"SETEXPORTFRMFILE('C:\\FORMS\\EXP.FRM')", esc + "EFC:\\FORMS\\EXP.FRM"},
        {"FRMGOPOS(5)", esc + "SP" + str("5")},
        {"FRMGOPOS(12.5)", esc + "SP" + str("12.5")},
        {"EAN13BARCODE(' 123 ')", esc + "BC123#100"},
        {"EAN13BARCODE('4006381333931', 2)", esc + "BC4006381333931#200"},
        {"EAN13BARCODE('123', 0.5)", esc + "BC123#" + ltrim(str("0.5 * 100"))},
    };
    // Each call is evaluated by name as form text. Streaming the call into the failure message
    // shows which case broke.
    for (const auto& c : cases) EXPECT_EQ(rt::evalText(c.call).str(), c.text) << c.call;
    // FRMGOPOS keeps the leading blanks of the number text.
    EXPECT_EQ(rt::evalText("FRMGOPOS(5)").str().substr(0, 4), esc + "SP ");
    // Position 4 is the first character after ESC, S and P. The rest, blanks included, reads back
    // through VAL as the number 5.
    EXPECT_EQ(rt::evalText("VAL(SUBSTR(FRMGOPOS(5), 4))").n(), 5);
    // The direct call gives the same text as the call by name. Its first six characters show the
    // size 0.5 written as 50 with no blank before it.
    EXPECT_EQ(qrfeng::EAN13BARCODE(rt::Value("1"), rt::Value(0.5)).substr(0, 6), esc + "BC1#5");
}

TEST(ElementCommands, WrongArgumentsAreErrors) {
    // Each of these calls throws RuntimeError: either an argument is missing or its type is wrong.
    // A text where a number is wanted, or a number where a text is wanted, both count.
    // SETVIEWPORT() with no argument is not among them; it gives an empty text instead.
    for (const char* call : {"FRMGOPOS()", "FRMGOPOS('5')", "SETVIEWPORT('2')", "SETPRNTITLE(5)", "EAN13BARCODE()",
                             "EAN13BARCODE('1', '2')"})
        EXPECT_THROW(rt::evalText(call), rt::RuntimeError) << call;
}

}  // namespace
