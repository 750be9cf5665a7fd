// Text and number functions and TRANSFORM, called through the registry.
#include <gtest/gtest.h>

#include "runtime/core/compiler.h"
#include "runtime/core/picture.h"
#include "runtime/core/runtime.h"
#include "tests/support/comma_locale.h"
#include "tests/support/value_text.h"

using namespace rt;
using testsupport::show;
using testsupport::runTable;
using testsupport::Call;

namespace {



// Carriage return plus line feed is the hard line break. The memo and EMPTY cases join it onto
// other text so both bytes stay together.
const std::string CRLF = "\r\n";

TEST(StdText, TableOfTextFunctions) {
    // Each row gives a function name, its arguments and the expected result as show renders it:
    // text in double quotes, logicals as .T./.F. Edge rows: a negative SUBSTR start counts from
    // the end ("abcdef", -2 gives "ef"), and a start of 0 acts as 1. CHR(321) gives "A" because
    // 321 - 256 = 65. STRTRAN with 2, 2 starts at the second match and replaces two, so "aaaa"
    // becomes "abba". STUFF deleting past the end keeps only "a". Byte 0x8d before a line feed
    // becomes CRLF.
    runTable({
        {"LEN", {"abc"}, "3"},
        {"LEN", {makeArray({1, 2})}, "2"},
        {"LEN", {""}, "0"},
        {"SUBSTR", {"abcdef", 2, 3}, "\"bcd\""},
        {"SUBSTR", {"abcdef", 4}, "\"def\""},
        {"SUBSTR", {"abcdef", -2}, "\"ef\""},
        {"SUBSTR", {"abc", 5}, "\"\""},
        {"SUBSTR", {"abc", 0, 2}, "\"ab\""},
        {"SUBSTR", {"abc", 2, -1}, "\"\""},
        {"LEFT", {"abc", 5}, "\"abc\""},
        {"LEFT", {"abc", -1}, "\"\""},
        {"RIGHT", {"abc", 2}, "\"bc\""},
        {"AT", {"b", "abcb"}, "2"},
        {"AT", {"", "abc"}, "0"},
        {"AT", {"x", "abc"}, "0"},
        {"RAT", {"b", "abcb"}, "4"},
        {"UPPER", {"aZ1b"}, "\"AZ1B\""},
        {"LOWER", {"aZ1B"}, "\"az1b\""},
        {"TRIM", {" a  "}, "\" a\""},
        {"RTRIM", {"a\t "}, "\"a\t\""},
        {"LTRIM", {"  a "}, "\"a \""},
        {"ALLTRIM", {"  a b  "}, "\"a b\""},
        {"PADR", {"ab", 4}, "\"ab  \""},
        {"PADL", {"ab", 4, "*"}, "\"**ab\""},
        {"PADC", {"ab", 5}, "\" ab  \""},
        {"PADR", {"abcdef", 3}, "\"abc\""},
        {"PADL", {"abcdef", 3}, "\"abc\""},
        {"PADL", {5, 3}, "\"  5\""},
        {"PADR", {"ab", 0}, "\"\""},
        {"SPACE", {3}, "\"   \""},
        {"SPACE", {-1}, "\"\""},
        {"REPLICATE", {"ab", 3}, "\"ababab\""},
        {"STRTRAN", {"a.b.c", "."}, "\"abc\""},
        {"STRTRAN", {"a.b.c", ".", "--"}, "\"a--b--c\""},
        {"STRTRAN", {"aaaa", "a", "b", 2, 2}, "\"abba\""},
        {"STRTRAN", {"abc", "", "x"}, "\"abc\""},
        {"STUFF", {"abcdef", 2, 3, "XY"}, "\"aXYef\""},
        {"STUFF", {"abc", 4, 0, "d"}, "\"abcd\""},
        {"STUFF", {"abc", 2, 99, ""}, "\"a\""},
        {"CHR", {65}, "\"A\""},
        {"CHR", {321}, "\"A\""},
        {"ASC", {"AB"}, "65"},
        {"ASC", {""}, "0"},
        {"ISALPHA", {"a1"}, ".T."},
        {"ISALPHA", {"1a"}, ".F."},
        {"ISALPHA", {""}, ".F."},
        {"ISDIGIT", {"1a"}, ".T."},
        {"ISUPPER", {"Ab"}, ".T."},
        {"ISLOWER", {"Ab"}, ".F."},
        {"HARDCR", {"a" + std::string("\x8d\n") + "b"}, "\"a\r\nb\""},
    });
}

TEST(StdText, EmptyCountsOnlyBlankTabCrLfAsEmptyText) {
    // Only blanks, tabs, CR and LF make text empty; a NUL byte or 0x1a does not. A number is empty
    // only at zero, so 0.001 is not. An array holding one NIL is not empty.
    runTable({
        {"EMPTY", {""}, ".T."},
        {"EMPTY", {"   "}, ".T."},
        {"EMPTY", {" \t" + CRLF}, ".T."},
        {"EMPTY", {CRLF + "x"}, ".F."},
        {"EMPTY", {std::string(1, '\0')}, ".F."},
        {"EMPTY", {std::string("\x1a")}, ".F."},
        {"EMPTY", {0}, ".T."},
        {"EMPTY", {Value::num(0.001, 3)}, ".F."},
        {"EMPTY", {Value()}, ".T."},
        {"EMPTY", {Value::emptyDate()}, ".T."},
        {"EMPTY", {Value::date(2451545)}, ".F."},
        {"EMPTY", {false}, ".T."},
        {"EMPTY", {true}, ".F."},
        {"EMPTY", {makeArray()}, ".T."},
        {"EMPTY", {makeArray({Value()})}, ".F."},
    });
}

TEST(StdText, MemoLinesWrapAtBlanksAndHardBreaks) {
    std::string memo = "one two three" + CRLF + "four" + CRLF + CRLF + "abcdefghij";
    // The last row passes a tab size of 4: the tab after "a" moves to column 4, giving "a   b"
    // padded to 10.
    runTable({
        {"MLCOUNT", {memo, 7}, "6"},
        {"MEMOLINE", {memo, 7, 1}, "\"one two\""},
        {"MEMOLINE", {memo, 7, 2}, "\"three  \""},
        {"MEMOLINE", {memo, 7, 3}, "\"four   \""},
        {"MEMOLINE", {memo, 7, 4}, "\"       \""},
        {"MEMOLINE", {memo, 7, 5}, "\"abcdefg\""},  // a word longer than the line is cut
        {"MEMOLINE", {memo, 7, 6}, "\"hij    \""},
        {"MEMOLINE", {memo, 7, 7}, "\"       \""},
        {"MLCOUNT", {"", 10}, "0"},
        {"MLCOUNT", {"a" + std::string("\x8d\n") + "b", 10}, "1"},  // a soft break is no line
        {"MEMOLINE", {"a\tb", 10, 1, 4}, "\"a   b     \""},
    });
}

TEST(StdNumbers, TableOfNumberFunctions) {
    // VAL reads only the leading numeric part ("1.2.3" stops at the second point) and keeps the
    // decimals written. STR defaults to width 10, plus the point and the decimals when there are
    // any: 12.5 with 2 decimals is 13 wide. A value too wide for the given width fills it with
    // asterisks. ROUND goes half away from zero (-2.5 gives -3), and a negative place count rounds
    // to hundreds (1234.5 gives 1200). MOD takes the divisor's sign: -1 MOD 3 = 2, 1 MOD -3 = -2.
    // SQRT of a negative answers 0.
    runTable({
        {"VAL", {"12abc"}, "12"},
        {"VAL", {"12.50"}, "12.50"},
        {"VAL", {"  -1.0"}, "-1.0"},
        {"VAL", {"abc"}, "0"},
        {"VAL", {""}, "0"},
        {"VAL", {"1.2.3"}, "1.2"},
        {"VAL", {".5"}, "0.5"},
        {"VAL", {"+7"}, "7"},
        {"STR", {5}, "\"         5\""},
        {"STR", {Value::num(-1, 1)}, "\"        -1.0\""},
        {"STR", {Value::num(12.5, 2)}, "\"        12.50\""},
        {"STR", {Value::num(123.456, 3), 6, 2}, "\"123.46\""},
        {"STR", {Value::num(3.5, 1), 5}, "\"    4\""},
        {"STR", {1234, 3}, "\"***\""},
        {"STR", {Value::num(-12.5, 1), 4, 1}, "\"****\""},
        {"STR", {Value::num(2.5, 1), 30, 10}, "\"                  2.5000000000\""},
        {"STRZERO", {5, 4}, "\"0005\""},
        {"STRZERO", {-5, 4}, "\"-005\""},
        {"STRZERO", {Value::num(1.5, 1), 6, 2}, "\"001.50\""},
        {"STRZERO", {12345, 3}, "\"***\""},
        {"ROUND", {Value::num(2.675, 3), 2}, "2.68"},
        {"ROUND", {Value::num(-2.5, 1), 0}, "-3"},
        {"ROUND", {Value::num(1234.5, 1), -2}, "1200"},
        {"ROUND", {Value::num(0.004, 3), 2}, "0.00"},
        {"INT", {Value::num(-3.7, 1)}, "-3"},
        {"INT", {Value::num(3.99, 2)}, "3"},
        {"ABS", {Value::num(-2.5, 2)}, "2.50"},
        {"MAX", {1, 2}, "2"},
        {"MIN", {Value::date(julianDay(2024, 1, 10)), Value::date(julianDay(2024, 1, 5))}, "2024-01-05"},
        {"MAX", {"ab", "b"}, "\"b\""},
        {"MIN", {Value::num(1.5, 1), Value::num(1.50, 2)}, "1.5"},
        {"MOD", {5, 3}, "2"},
        {"MOD", {-1, 3}, "2"},
        {"MOD", {1, -3}, "-2"},
        {"SQRT", {16}, "4.00"},
        {"SQRT", {-4}, "0.00"},
        {"EXP", {0}, "1.00"},
        {"LOG", {1}, "0.00"},
    });
}

TEST(StdNumbers, ValueTextAndLogOfZeroShowAsAsterisks) {
    // 13 is the default STR width for two decimals (10 + point + 2). LOG of zero fills all of it
    // with asterisks.
    EXPECT_EQ(numToStr(callFunction("LOG", {0})), std::string(13, '*'));
    // The two decimals come from the text "12.50", not from the value.
    EXPECT_EQ(callFunction("VAL", {"12.50"}).decimals(), 2);
}

// A zero divisor raises a RuntimeError rather than answering a value. FAIL is reached only when
// nothing is thrown.
TEST(StdNumbers, ModByZeroRaisesZeroDivisor) {
    try {
        callFunction("MOD", {1, 0});
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        // The error's generic code, not its message, identifies the zero divisor.
        EXPECT_EQ(errorInfoOf(e.error()).genCode, EG_ZERODIV);
    }
}

TEST(StdTransform, NumberPictures) {
    // "@(" wraps a negative in parentheses and keeps "(" at the left edge of the field, while "@)"
    // puts it beside the digits. An overflow fills the digit places with asterisks but keeps the
    // point ("***.**"). -15 in "99" has no room for the sign, so it is "**". @Z blanks a zero, @C
    // appends CR to a positive, @X appends DB to a negative, and @B left-aligns. "$" and "*" fill
    // the leading places, and @L0 pads with zeros, the sign taking the first place. An empty
    // picture falls back to the STR layout.
    runTable({
        {"TRANSFORM", {Value::num(-12.5, 1), "@( 99.99"}, "\"(12.50)\""},
        {"TRANSFORM", {Value::num(-12.5, 1), "@( 9999.99"}, "\"( 12.50)\""},
        {"TRANSFORM", {Value::num(-12.5, 1), "@) 9999.99"}, "\" (12.50)\""},
        {"TRANSFORM", {Value::num(12.5, 1), "@( 99.99"}, "\"12.50\""},
        {"TRANSFORM", {Value::num(1234.5, 1), "9,999.99"}, "\"1,234.50\""},
        {"TRANSFORM", {Value::num(34.5, 1), "9,999.99"}, "\"   34.50\""},
        // The sign stands right before the digits, also where a separator would be.
        {"TRANSFORM", {Value::num(-234.5, 1), "9,999.99"}, "\" -234.50\""},
        {"TRANSFORM", {Value::num(-234.5, 1), "999,999.99"}, "\"   -234.50\""},
        {"TRANSFORM", {Value::num(-1234.5, 1), "999,999.99"}, "\" -1,234.50\""},
        {"TRANSFORM", {Value::num(1234.5, 1), "@E 9,999.99"}, "\"1.234,50\""},
        {"TRANSFORM", {12345, "999"}, "\"***\""},
        {"TRANSFORM", {Value::num(12345.6, 1), "999.99"}, "\"***.**\""},
        {"TRANSFORM", {-5, "999"}, "\" -5\""},
        {"TRANSFORM", {-15, "99"}, "\"**\""},
        {"TRANSFORM", {Value::num(0.5, 1), "999.99"}, "\"  0.50\""},
        {"TRANSFORM", {Value::num(2.675, 3), "9.99"}, "\"2.68\""},
        {"TRANSFORM", {Value::num(-0.001, 3), "9.99"}, "\"0.00\""},
        {"TRANSFORM", {0, "@Z 999"}, "\"   \""},
        {"TRANSFORM", {5, "@C 99"}, "\" 5 CR\""},
        {"TRANSFORM", {-5, "@X 99"}, "\" 5 DB\""},
        {"TRANSFORM", {5, "@B 999"}, "\"5  \""},
        {"TRANSFORM", {Value::num(12.5, 1), "$$$.99"}, "\"$12.50\""},
        {"TRANSFORM", {Value::num(12.5, 1), "***.99"}, "\"*12.50\""},
        {"TRANSFORM", {Value::num(12.5, 2), ""}, "\"        12.50\""},
        {"TRANSFORM", {Value::num(12.5, 2), "@Z"}, "\"        12.50\""},
        {"TRANSFORM", {7, "999 kg"}, "\"  7 kg\""},
        {"TRANSFORM", {5, "@L0 9999"}, "\"0005\""},
        {"TRANSFORM", {-5, "@L0 9999"}, "\"-005\""},
        {"TRANSFORM", {5, "@L* 999"}, "\"**5\""},
        // An edit picture made of "@K " and a field picture with functions of its own.
        {"TRANSFORM", {Value::num(12.5, 1), "@K @Z 999.99"}, "\" 12.50\""},
        {"TRANSFORM", {0, "@K @Z 999.99"}, "\"      \""},
    });
}

TEST(StdTransform, TextDateAndLogicalPictures) {
    // The date settings are changed for the table and restored after it, so later tests see the
    // old format.
    std::string saved = settings().dateFormat;
    bool savedCentury = settings().century;
    // With a two-digit year, 2024-03-05 shows as "05.03.24". Six-digit text under @D gets the
    // points inserted, and an empty date shows blanks with the separators.
    settings().dateFormat = "dd.mm.yy";
    settings().century = false;
    // STOD reads year, month, day from "yyyymmdd".
    Value d = callFunction("STOD", {"20240305"});
    runTable({
        {"TRANSFORM", {"abc", "@!"}, "\"ABC\""},
        {"TRANSFORM", {"abc", "!XX"}, "\"Abc\""},
        {"TRANSFORM", {"abcdef", "@R 99-99"}, "\"ab-cd\""},
        {"TRANSFORM", {"abcdef", "99-99"}, "\"ab-de\""},
        {"TRANSFORM", {"ab", "@R XXX-X"}, "\"ab - \""},
        {"TRANSFORM", {"hello world", "@S5"}, "\"hello\""},
        {"TRANSFORM", {"abc", ""}, "\"abc\""},
        {"TRANSFORM", {"abc", Value()}, "\"abc\""},
        // An edited cell's text read back through a numeric field picture.
        {"TRANSFORM", {" 12.50" + std::string(506, ' '), "@K 999.99"}, "\" 12.50\""},
        {"TRANSFORM", {d, ""}, "\"05.03.24\""},
        {"TRANSFORM", {d, "@D"}, "\"05.03.24\""},
        {"TRANSFORM", {d, "@E"}, "\"05/03/24\""},
        {"TRANSFORM", {"050324", "@D"}, "\"05.03.24\""},
        {"TRANSFORM", {Value::emptyDate(), ""}, "\"  .  .  \""},
        {"TRANSFORM", {true, ""}, "\"T\""},
        {"TRANSFORM", {false, "Y"}, "\"N\""},
        {"TRANSFORM", {true, "L"}, "\"T\""},
        {"TRANSFORM", {Value(), "999"}, "\"\""},
    });
    // Both settings are put back before the round trip below, which does not depend on them.
    settings().dateFormat = saved;
    settings().century = savedCentury;
    // Text laid out by the numeric edit picture is read back by VAL, which keeps two decimals.
    Value back = callFunction("VAL", {callFunction("TRANSFORM", {" 12.50   ", "@K 999.99"})});
    EXPECT_EQ(show(back), "12.50");
}

}  // namespace

namespace {

// Forms call the library from expressions, in any letter case.
TEST(StdText, ExpressionsReachTheLibrary) {
    Settings saved = settings();
    // Epoch 1989 makes the two-digit year 89 read as 1989: 01.02.89 + 30 days crosses the 28 days
    // of February 1989 and lands on 03.03.89.
    settings().dateFormat = "dd.mm.yy";
    settings().epoch = 1989;
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Transform(-12.5, '@( 99.99')", "\"(12.50)\""},
        {"dtoc(ctod('01.02.89') + 30)", "\"03.03.89\""},
        {"AScan({'ABC', 'AB'}, 'AB')", "1"},
        {"Empty(' ' + Chr(13) + Chr(10))", ".T."},
        {"Val('12abc') + 1", "13"},
        {"LTrim(Str(Val('-1.0')))", "\"-1.0\""},
        {"Len(Directory('*.nosuchextension'))", "0"},
        {"PadL(AllTrim(Str(Round(2.675, 2))), 8, '*')", "\"****2.68\""},
    };
    // A runtime error becomes text, so a failing case shows its message and the loop goes on. The
    // streamed text names the expression.
    for (const auto& c : cases) {
        std::string got;
        try {
            got = show(evalText(c.text));
        } catch (const RuntimeError& e) {
            got = "error: " + e.message();
        }
        EXPECT_EQ(got, c.expected) << c.text;
    }
    settings() = saved;
}

}  // namespace

// A host program may set a locale that writes numbers with a decimal comma
// (a Latvian one does); forms, pictures and STR keep the full stop.
TEST(StdText, NumbersKeepTheFullStopUnderADecimalCommaLocale) {
    // The guard switches the process to a decimal-comma locale for this scope. Where that locale
    // cannot be built, the test is skipped rather than failed.
    testsupport::CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no locale definitions (the locales package) to build lv_LV";
    // val and evalText parse "1234.56" with the full stop whatever the locale.
    EXPECT_EQ(show(val("1234.56")), "1234.56");
    EXPECT_EQ(show(val("  -0.5xyz")), "-0.5");
    EXPECT_EQ(show(evalText("2.5 * 2")), "5.0");
    EXPECT_EQ(show(evalText("VAL('3.25') + 1")), "4.25");
    // Past 10^15 units of the last decimal STR takes the long way.
    EXPECT_EQ(numToStr(1.5e17, 22, 2), " 150000000000000000.00");
    // -2.5e20 cannot fit width 10, so all ten places are asterisks.
    EXPECT_EQ(numToStr(-2.5e20, 10, 1), "**********");
    EXPECT_EQ(pictureDisplay(Value::num(1234.5, 1), parsePicture("9999.99")), "1234.50");
    // "@E" swaps the separators itself; the locale's comma plays no part.
    EXPECT_EQ(pictureDisplay(Value::num(1234.5, 1), parsePicture("@E 9,999.99")), "1.234,50");
    const Picture p = parsePicture("9999.99");
    // bufferValue reads the edit buffer's text as a numeric field with 2 decimals.
    EXPECT_EQ(show(bufferValue("  12.75", 'N', p, "9999.99", 2)), "12.75");
    // decimalText and decimalValue format and read with a full stop under the comma locale too.
    EXPECT_EQ(decimalText(1.5, 2), "1.50");
    EXPECT_EQ(decimalValue("-7.5"), -7.5);
}
