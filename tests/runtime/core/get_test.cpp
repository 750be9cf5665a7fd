// The edit template engine: one table per type. Each case loads a value
// through a picture, checks what TRANSFORM shows, gives the engine the
// focus, runs a key script and checks the buffer and the value _assign
// stores.
//
// Script: characters are typed (overstrike unless {I} switched insert on);
// {H} home, {E} _end, {L} left, {R} right, {B} backSpace, {D} delete,
// {Y} delEnd, {T} delWordRight, {W} delWordLeft, {.} toDecPos, {I} insert
// mode, {P<n>} pos := n.
#include <gtest/gtest.h>

#include "runtime/core/get.h"
#include "runtime/core/runtime.h"
#include "runtime/core/transform.h"
#include "tests/support/value_text.h"

using namespace rt;
using testsupport::show;

namespace {

struct GetCase {
    Value value;
    const char* picture;  // nullptr: none
    std::string display;
    std::string script;
    std::string buffer;
    std::string stored;  // show() of the value after _assign
    int pos = 0;         // 0: not checked
    int typeOut = -1;    // -1: not checked
};

void run(const std::vector<GetCase>& cases) {
    for (const GetCase& c : cases) {
        std::string where = show(c.value) + " / " + (c.picture ? c.picture : "NIL") + " / " + c.script;
        Value pic = c.picture ? Value(c.picture) : Value();
        EXPECT_EQ(transform(c.value, c.picture ? c.picture : ""), c.display) << where;
        auto var = make<VarCell>(c.value);
        Value block = makeBlock([var](Args& a) {
            if (a.count() >= 1 && !a[0].isNil()) var->value = a[0];
            return var->value;
        });
        Ref<Get> g = Get::make(block, pic);
        g->setFocus();
        bool insert = false;
        for (std::size_t i = 0; i < c.script.size(); ++i) {
            char ch = c.script[i];
            if (ch != '{') {
                insert ? g->insert(ch) : g->overStrike(ch);
                continue;
            }
            std::size_t close = c.script.find('}', i);
            std::string cmd = c.script.substr(i + 1, close - i - 1);
            i = close;
            switch (cmd[0]) {
            case 'H': g->home(); break;
            case 'E': g->end(); break;
            case 'L': g->left(); break;
            case 'R': g->right(); break;
            case 'B': g->backSpace(); break;
            case 'D': g->del(); break;
            case 'Y': g->delEnd(); break;
            case 'T': g->delWordRight(); break;
            case 'W': g->delWordLeft(); break;
            case '.': g->toDecPos(); break;
            case 'I': insert = true; break;
            case 'P': g->setPos(std::stoi(cmd.substr(1))); break;
            default: FAIL() << "bad script " << c.script;
            }
        }
        EXPECT_EQ(g->buffer(), c.buffer) << where;
        if (c.pos) {
            EXPECT_EQ(g->pos(), c.pos) << where;
        }
        if (c.typeOut >= 0) {
            EXPECT_EQ(g->typeOut(), c.typeOut == 1) << where;
        }
        g->assign();
        EXPECT_EQ(show(var->value), c.stored) << where;
        g->killFocus();
        EXPECT_FALSE(g->hasFocus());
    }
}

class GetTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = settings();
        settings().dateFormat = "dd.mm.yy";
        settings().century = false;
        settings().epoch = 1989;
    }
    void TearDown() override { settings() = saved; }
    Settings saved;
};

using testsupport::ymd;

}  // namespace

TEST_F(GetTest, Texts) {
    run({
        {"abc  ", nullptr, "abc  ", "x", "xbc  ", "\"xbc  \""},
        // K: the first character typed empties the buffer.
        {"abcde", "@K", "abcde", "xy", "xy   ", "\"xy   \""},
        {"abc", "@!", "ABC", "{P2}z", "AZC", "\"AZC\""},
        // Upper case takes the national letters too, Baltic ("r\u012Bga"
        // typed with e-macron) and Cyrillic (zhe, ya; che typed) alike.
        {"r\xEEga ", "@!", "R\xCEGA ", "{P5}\xE7", "R\xCEGA\xC7", "\"R\xCEGA\xC7\""},
        {"\xE6\xFF", "!X", "\xC6\xFF", "\xF7", "\xD7\xFF", "\"\xD7\xFF\""},
        // The small letters below 224 of both code pages: the Cyrillic yo of
        // a Russian name, shown and typed; ye and yi, and the Baltic o with
        // stroke, r with cedilla and ae at the same codes.
        {"\xD4\xB8\xE4\xEE\xF0", "@!", "\xD4\xA8\xC4\xCE\xD0", "{P2}\xB8", "\xD4\xA8\xC4\xCE\xD0",
         "\"\xD4\xA8\xC4\xCE\xD0\""},
        {"abc", "!!!", "ABC", "\xBA\xBF\xB8", "\xAA\xAF\xA8", "\"\xAA\xAF\xA8\""},
        {"abc", "AAA", "abc", "1d", "dbc", "\"dbc\""},
        {"ab", "@A", "ab", "1c", "cb", "\"cb\""},
        {"abcd", "!XXX", "Abcd", "{P1}q", "Qbcd", "\"Qbcd\""},
        // "@R": the literal is shown, typed around and not stored; a
        // position written onto a literal moves to the next editable one.
        {"1234", "@R 99-99", "12-34", "{P3}5", "12-54", "\"1254\"", 5},
        {"1234", "@R 99-99", "12-34", "a", "12-34", "\"1234\""},
        // A value longer than its template keeps its tail.
        {"ABCDEFGHIJ", "XXXXX", "ABCDE", "z", "zBCDE", "\"zBCDEFGHIJ\""},
        {"abcdef", "@R XX-XX", "ab-cd", "{P4}x", "ab-xd", "\"abxdef\""},
        // Insert and deletion shift the rest of the field.
        {"abcd", nullptr, "abcd", "{I}{P2}x", "axbc", "\"axbc\""},
        {"abcd", nullptr, "abcd", "{P2}{D}", "acd ", "\"acd \""},
        {"abcd", nullptr, "abcd", "{P3}{B}", "acd ", "\"acd \"", 2},
        {"abcd", nullptr, "abcd", "{P2}{Y}", "a   ", "\"a   \""},
        {"ab cd ef", nullptr, "ab cd ef", "{T}", "cd ef   ", "\"cd ef   \""},
        {"ab cd ef", nullptr, "ab cd ef", "{P6}{W}", "ab  ef  ", "\"ab  ef  \"", 4},
        {"ab cd", nullptr, "ab cd", "{E}", "ab cd", "\"ab cd\"", 5},
        // The cursor: past the end it stays after the last character.
        {"abc", nullptr, "abc", "{P9}", "abc", "\"abc\"", 4, 1},
        {"abc", nullptr, "abc", "{P4}", "abc", "\"abc\"", 4, 0},
        {"abc", nullptr, "abc", "{P3}{R}", "abc", "\"abc\"", 3, 1},
        {"abc", nullptr, "abc", "{L}", "abc", "\"abc\"", 1, 1},
        {"abc", nullptr, "abc", "xyz", "xyz", "\"xyz\"", 3, 1},
        {"abc", nullptr, "abc", "{P4}w", "abc", "\"abc\"", 4},
        {Value::memo("memo"), nullptr, "memo", "{P4}a", "mema", "\"mema\""},
    });
}

TEST_F(GetTest, Numbers) {
    run({
        {Value::num(12.5, 2), "999.99", " 12.50", "", " 12.50", "12.50"},
        // The first digit replaces the number; the decimal key reformats.
        {Value::num(12.5, 2), "999.99", " 12.50", "7", "7  .  ", "7.00"},
        {Value::num(12.5, 2), "999.99", " 12.50", "7.5", "  7.50", "7.50", 6},
        {Value::num(12.5, 2), "999.99", " 12.50", "{R}{.}", " 12.50", "12.50", 5},
        {Value::num(12.5, 2), "999.99", " 12.50", "{.}25", "  0.25", "0.25"},
        // Rounding: the shown digits are stored only once edited.
        {Value::num(2.675, 3), "9.99", "2.68", "{R}", "2.68", "2.675"},
        {Value::num(2.675, 3), "9.99", "2.68", "{E}9", "2.69", "2.69"},
        // Overflow to asterisks: the value survives until the user types.
        {Value::num(12345.6, 1), "999.99", "***.**", "{R}{.}", "***.**", "12345.6"},
        {Value::num(12345.6, 1), "999.99", "***.**", "1", "1  .  ", "1.00"},
        {Value::num(1234.5, 2), "@E 9,999.99", "1.234,50", "5,25", "    5,25", "5.25"},
        {Value::num(1234.5, 2), "9,999.99", "1,234.50", "{P3}9", "1,934.50", "1934.50"},
        {0, "@Z 999.99", "      ", "", "   .  ", "0"},
        {0, "@Z 999.99", "      ", "3", "3  .  ", "3.00"},
        {Value::num(-12.5, 2), "@( 999.99", "(12.50)", "{E}1", "-12.51", "-12.51"},
        {Value::num(-5, 0), "@X 99", " 5 DB", "", "-5", "-5"},
        // A typed minus makes the number negative.
        {5, "999", "  5", "-7", "-7 ", "-7"},
        {Value::num(12.5, 2), "999.99", " 12.50", "12-", "12-.  ", "-12.00"},
        // Not one that makes the number too wide for the template.
        {Value::num(12.5, 2), "999.99", " 12.50", "123-", "123.  ", "123.00"},
        {Value::num(12.5, 2), "999.99", " 12.50", "{I}123-", "123.  ", "123.00"},
        {Value::num(12.5, 2), "@K @Z 999.99", " 12.50", "3", "3  .  ", "3.00"},
        {0, "@K @Z 999.99", "      ", "", "   .  ", "0"},
        // Without a template: the number's own width and decimals.
        {Value::num(12.5, 2), nullptr, "        12.50", "", "        12.50", "12.50"},
        {7, "999 kg", "  7 kg", "{P5}", "  7 kg", "7", 3},
        // A literal minus of the template is no sign.
        {12, "99-99", "  -12", "{P4}5", "  -52", "52"},
        {-12, "99-99", " --12", "{P5}3", " --13", "-13"},
        // A minus typed before a number below one keeps it negative.
        {Value::num(12.5, 2), "999.99", " 12.50", "-.5", " -0.50", "-0.50"},
        {Value::num(12.5, 2), "999.99", " 12.50", "-0.25", " -0.25", "-0.25"},
        {Value::num(12.5, 2), "@E 999.99", " 12,50", "-0,5", " -0,50", "-0.50"},
        {Value::num(1234.5, 2), "9,999.99", "1,234.50", "-.5", "   -0.50", "-0.50"},
        {Value::num(12.5, 2), "@Z 999.99", " 12.50", "-.5", "  -.5 ", "-0.50"},
        // The whole part typed full: the cursor waits before the decimal
        // point and a further digit is refused; inserted digits push none out.
        {Value::num(12.5, 2), "999.99", " 12.50", "9999", "999.  ", "999.00", 4},
        {Value::num(12.5, 2), "9,999.99", "   12.50", "12345", "1 234.  ", "1234.00", 6},
        {Value::num(234.5, 2), "9,999.99", "  234.50", "{I}{P3}1", "1 234.50", "1234.50", 3},
        {Value::num(1234.5, 2), "9,999.99", "1,234.50", "{I}{P3}5", "1,234.50", "1234.50", 3},
        {7, "999", "  7", "x", "  7", "7"},
        {Value::num(12.5, 1), "$$$.99", "$12.50", "{R}{R}{R}{R}7", "$12.57", "12.57"},
    });
    EXPECT_EQ(addPictureFunctions("K", "@Z 999.99"), "@KZ 999.99");
    EXPECT_EQ(addPictureFunctions("K", "999.99"), "@K 999.99");
}

TEST_F(GetTest, Dates) {
    run({
        {ymd(2024, 3, 5), nullptr, "05.03.24", "", "05.03.24", "2024-03-05"},
        {ymd(2024, 3, 5), nullptr, "05.03.24", "0604", "06.04.24", "2024-04-06", 7},
        {ymd(2024, 3, 5), nullptr, "05.03.24", "x", "05.03.24", "2024-03-05"},
        // An impossible date is not stored.
        {ymd(2024, 3, 5), nullptr, "05.03.24", "3102", "31.02.24", "2024-03-05"},
        {Value::emptyDate(), nullptr, "  .  .  ", "", "  .  .  ", "empty"},
        // Two-digit years fall in the hundred years from the epoch 1989.
        {Value::emptyDate(), nullptr, "  .  .  ", "010190", "01.01.90", "1990-01-01"},
        {Value::emptyDate(), nullptr, "  .  .  ", "010188", "01.01.88", "2088-01-01"},
        // A year whose two digits stay as they were keeps its century; one
        // typed anew falls in the epoch's hundred years.
        {ymd(1979, 7, 20), nullptr, "20.07.79", "21", "21.07.79", "1979-07-21"},
        {ymd(1979, 7, 20), "@E", "20/07/79", "2106", "21/06/79", "1979-06-21"},
        {ymd(1979, 7, 20), nullptr, "20.07.79", "{P7}85", "20.07.85", "2085-07-20"},
        {ymd(2095, 7, 20), nullptr, "20.07.95", "21", "21.07.95", "2095-07-21"},
        {ymd(2024, 3, 5), "@E", "05/03/24", "1", "15/03/24", "2024-03-15"},
        {ymd(2024, 3, 5), nullptr, "05.03.24", "{P3}1", "05.13.24", "2024-03-05", 5},
        {ymd(2024, 3, 5), nullptr, "05.03.24", "{Y}", "  .  .  ", "empty"},
    });
    Value v = ymd(2024, 3, 5);
    Ref<Get> g = Get::make(makeBlock([&v](Args& a) { if (a.count() && !a[0].isNil()) v = a[0]; return v; }));
    g->setFocus();
    g->overStrike('3');
    g->overStrike('1');
    g->overStrike('0');
    g->overStrike('2');
    EXPECT_TRUE(g->badDate());
    g->home();
    g->delEnd();
    EXPECT_FALSE(g->badDate());  // the empty date is a date
}

TEST_F(GetTest, Logicals) {
    run({
        {true, nullptr, "T", "", "T", ".T."},
        {true, nullptr, "T", "n", "F", ".F.", 1, 1},
        {false, nullptr, "F", "y", "T", ".T."},
        {true, "Y", "Y", "n", "N", ".F."},
        {false, "Y", "N", "t", "Y", ".T."},
        {false, "Y", "N", "x", "N", ".F."},
    });
}

TEST_F(GetTest, LanguageClass) {
    // Get():new(nRow, nCol, bBlock, cName, cPicture) from an expression, and
    // the members and operations the edit field uses.
    Value x = Value::num(12.5, 2);
    publicCreate("GETV", x);
    Value g = evalText("Get():new(, , {|v| IIF(v == NIL, GETV, GETV := v)}, '', '999.99')");
    ASSERT_TRUE(g.isObject());
    EXPECT_TRUE(getMember(g, "buffer").isNil());
    EXPECT_EQ(getMember(g, "type").str(), "N");
    Value none[1];
    sendMessage(g, "setFocus", none, nullptr, nullptr, 0);
    EXPECT_EQ(getMember(g, "buffer").str(), " 12.50");
    EXPECT_TRUE(getMember(g, "clear").b());
    Value c[1] = {Value("8")};
    sendMessage(g, "insert", c, nullptr, nullptr, 1);
    sendMessage(g, "_assign", none, nullptr, nullptr, 0);
    EXPECT_EQ(show(memvarGet("GETV")), "8.00");
    setMember(g, "pos", 99);
    EXPECT_EQ(getMember(g, "pos").asInt(), 7);
    EXPECT_TRUE(getMember(g, "typeOut").b());
    sendMessage(g, "killFocus", none, nullptr, nullptr, 0);
    EXPECT_FALSE(getMember(g, "hasFocus").b());
}
