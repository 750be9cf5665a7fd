// SW: the money text laid out in lines of a fixed width, one line per call,
// the rest kept in the public ___str___; currency codes and sub-unit words.

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <sstream>
#include <string>
#include <vector>

#include "library/base/amounts.h"
#include "tests/library/base/amounts_testutil.h"
#include "runtime/core/runtime.h"
#include "runtime/core/compiler.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"

namespace {

using rt::Value;

using amountstest::cp;
using amountstest::w1251;
using amountstest::w1257;

// Builds an expected line: the text followed by blanks up to width, since SW returns each line at
// exactly the width. Callers pass texts no longer than width.
std::string pad(const std::string& s, std::size_t width) { return s + std::string(width - s.size(), ' '); }

// Splits on runs of whitespace and drops empty words, so line-end padding and double blanks
// vanish. This lets texts be compared whatever their line breaks.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// SW keeps the text it has not yet returned in the public ___str___ and reads PrnLang when given
// no language. Each test starts and ends with neither, so no rest or language leaks from one test
// into the next.
class AmountLines : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Releases each name in a loop until it no longer exists, so none of it is left however many
    // times it was created.
    static void clear() {
        while (rt::memvarExists("___str___")) rt::memvarRelease("___str___");
        while (rt::memvarExists("PrnLang")) rt::memvarRelease("PrnLang");
    }
    // Sets the print language SW falls back to. In these tests 2 gives Latvian, while 1 and no
    // PrnLang at all give Russian.
    static void setPrnLang(int n) { rt::publicCreate("PrnLang", Value(n)); rt::memvarSet("PrnLang", Value(n)); }
    // True while SW still holds words that later calls with an empty amount will return.
    static bool pending() { return rt::memvarExists("___str___"); }
};

TEST_F(AmountLines, EnglishOverTwoLines) {
    // The whole text "One thousand two hundred thirty four EUR 56 cent." does not fit. Adding "
    // thirty" would make 31 characters on a 30-wide line, so the first line stops at 24 characters
    // and the rest is kept.
    EXPECT_EQ(voska::SW(Value::num(1234.56, 2), 30, "EUR", Value(), "EN"), pad("One thousand two hundred", 30));
    EXPECT_TRUE(pending());
    EXPECT_EQ(voska::SW(Value(), 30), pad("thirty four EUR 56 cent.", 30));
    EXPECT_FALSE(pending());
    // Once the rest is used up, a call without an amount gives a line of blanks.
    EXPECT_EQ(voska::SW(Value(), 30), std::string(30, ' '));
}

// Each expression asks for a width of 8888888888, which must raise EG_STROVERFLOW in SW, _STR and
// STRSIZEDELIM alike, with or without a value.
TEST_F(AmountLines, WidthPastTheTextBoundIsAStringOverflow) {
    // Without the bound these asked for gigabytes of blanks.
    for (const char* expr : {"SW(, 8888888888)", "SW(12.5, 8888888888)", "_STR(0, 8888888888)", "_STR(NIL, 8888888888)",
                             "STRSIZEDELIM('abc', 8888888888)", "STRSIZEDELIM(, 8888888888)"}) {
        try {
            // The guard installs an error block that breaks, so the runtime error reaches the
            // catch below as a BreakException carrying the error object.
            rt::ErrorBlockScope guard(rt::breakErrorBlock());
            rt::evalText(expr);
            // Reached only when evalText returned without any error.
            ADD_FAILURE() << expr << " gave no error";
        } catch (const rt::BreakException& b) {
            EXPECT_EQ(rt::errorInfoOf(b.value).genCode, rt::EG_STROVERFLOW) << expr;
        }
    }
    // The failed SW(12.5, ...) left no rest behind, and the next call still gives a plain blank
    // line.
    EXPECT_FALSE(pending());
    EXPECT_EQ(voska::SW(Value(), 5), std::string(5, ' '));
}

TEST_F(AmountLines, LatvianFromPrintLanguageOverThreeLines) {
    // With no language argument, SW takes Latvian from PrnLang and also uses the Latvian sub-unit
    // word "santīmi". Lines hold 26, 24 and 7 characters, because " trīsdesmit" and " santīmi"
    // would each push a line past 29.
    setPrnLang(2);
    EXPECT_EQ(voska::SW(Value::num(1234.56, 2), 30), pad("Viens " + w1257("tūkstotis") + " divi simti", 30));
    EXPECT_EQ(voska::SW(Value(), 30), pad(w1257("trīsdesmit četri lati 56"), 30));
    EXPECT_EQ(voska::SW(Value(), 30), pad(w1257("santīmi"), 30));
    EXPECT_FALSE(pending());
}

TEST_F(AmountLines, RussianUnlessPrintLanguageIsLatvian) {
    // Without PrnLang, and with PrnLang 1, the text is Russian, with "сант." as the sub-unit word.
    EXPECT_EQ(voska::SW(5, 40), pad(w1251("Пять Рублей 00 сант."), 40));
    setPrnLang(1);
    EXPECT_EQ(voska::SW(5, 40), pad(w1251("Пять Рублей 00 сант."), 40));
}

TEST_F(AmountLines, NothingPendingGivesBlankLines) {
    // With no arguments the width is 100 and nothing is pending. The registered SW called with no
    // arguments gives the same.
    EXPECT_EQ(voska::SW(), std::string(100, ' '));
    EXPECT_EQ(voska::SW(Value(), 7), std::string(7, ' '));
    EXPECT_EQ(rt::callFunction("SW", {}).str(), std::string(100, ' '));
}

TEST_F(AmountLines, ANewAmountReplacesThePendingRest) {
    voska::SW(Value::num(1234.56, 2), 30, "EUR", Value(), "EN");
    // The new amount discards the rest left from 1234.56. "Five dollars 00 cent." fits into 40, so
    // nothing is pending and the next empty call is blank.
    EXPECT_EQ(voska::SW(5, 40, Value(), Value(), "EN"), pad("Five dollars 00 cent.", 40));
    EXPECT_FALSE(pending());
    EXPECT_EQ(voska::SW(Value(), 30), std::string(30, ' '));
}

TEST_F(AmountLines, TextOneShorterThanTheWidthFillsTheLine) {
    const std::string text = "Five dollars 00 cent.";  // 21 characters
    // In these cases a line carries at most width − 1 characters of text. So 21 characters fit a
    // 22-wide line, but not a 21-wide one.
    EXPECT_EQ(voska::SW(5, 22, Value(), Value(), "EN"), text + " ");
    // At the width itself the last word waits for the next line.
    EXPECT_EQ(voska::SW(5, 21, Value(), Value(), "EN"), pad("Five dollars 00", 21));
    EXPECT_EQ(voska::SW(Value(), 21), pad("cent.", 21));
}

TEST_F(AmountLines, EstonianDoubleBlankIsAnEmptyWord) {
    // The double blank after "Kakskümmend" gives an empty word, which keeps its blank on the first
    // line. Eleven letters plus two blanks make 13, the most a 14-wide line takes. " krooni 00
    // fent." then breaks after "00", since 9 + 6 = 15 > 13.
    EXPECT_EQ(voska::SW(20, 14, Value(), Value(), "EE"), w1257("Kakskümmend  ") + " ");
    EXPECT_EQ(voska::SW(Value(), 14), pad("krooni 00", 14));
    EXPECT_EQ(voska::SW(Value(), 14), pad("fent.", 14));
}

// A word as long as the line or longer used to leave the line blank for ever,
// so the amount was never printed: it is cut instead.
TEST_F(AmountLines, AWordLongerThanTheLineIsCut) {
    // "Divdesmit" fills the 9 usable characters. " lati" after "viens" would make 10 characters,
    // so it moves on.
    EXPECT_EQ(voska::SW(21, 10, Value(), Value(), "LV"), "Divdesmit ");
    EXPECT_EQ(voska::SW(Value(), 10), "viens     ");
    EXPECT_EQ(voska::SW(Value(), 10), "lati 00   ");
    EXPECT_EQ(voska::SW(Value(), 10), pad(w1257("santīmi"), 10));
    EXPECT_FALSE(pending());

    // At width 6 only 5 characters fit, so "Divdesmit" is cut into "Divde" and "smit".
    EXPECT_EQ(voska::SW(21, 6, Value(), Value(), "LV"), "Divde ");
    EXPECT_EQ(voska::SW(Value(), 6), "smit  ");

    // 15 asterisks on a narrow line.
    EXPECT_EQ(voska::SW(1e15, 10, Value(), Value(), "EN"), "********* ");
    EXPECT_EQ(voska::SW(Value(), 10), "******    ");
    EXPECT_FALSE(pending());
    EXPECT_EQ(voska::SW(1e15, 16, Value(), Value(), "EN"), "*************** ");
}

// Every line has exactly the width, no line before the end is blank, the
// lines hold the whole text in order, and the rest runs out.
TEST_F(AmountLines, EveryWidthLaysOutTheWholeText) {
    // The mix covers Latvian, Russian, Estonian with its empty word, Lithuanian, the asterisk
    // overflow, and long English texts.
    struct {
        double amount;
        const char* lang;
    } amounts[] = {{1234.56, "LV"}, {21, "LV"}, {999999999999.99, "RU"}, {120, "EE"}, {21000, "LT"}, {1e15, "EN"},
                   {12345.01, "EN"}};
    for (const auto& a : amounts) {
        const Value amount = Value::num(a.amount, 2);
        // Without a currency SW names the sub-unit by its own rule.
        const std::string sub = a.lang == std::string("LV")   ? w1257("santīmi")
                                : a.lang == std::string("RU") ? w1251("сант.")
                                : a.lang == std::string("EE") ? "fent."
                                                              : "cent.";
        // The reference is SUMWRD's text with the same sub-unit word SW picks. Its characters are
        // also joined without blanks, so words cut across lines still compare equal.
        const auto want = words(voska::SUMWRD(amount, Value(), sub, a.lang));
        std::string wantChars;
        for (auto& w : want) wantChars += w;
        // Width 1 is the narrowest line and 100 the default one.
        for (long long width : {1, 2, 3, 5, 8, 10, 13, 20, 30, 47, 100}) {
            SCOPED_TRACE(std::string(a.lang) + " " + std::to_string(a.amount) + " width " + std::to_string(width));
            std::string all;
            std::string line = voska::SW(amount, Value(width), Value(), Value(), Value(a.lang));
            int calls = 1;
            for (;;) {
                ASSERT_EQ(line.size(), std::size_t(width));
                ASSERT_NE(line.find_first_not_of(' '), std::string::npos) << "blank line before the end";
                // The added blank keeps the last word of one line apart from the first word of the
                // next.
                all += line + " ";
                if (!pending()) break;
                // Bounds the loop, so a rest that never shrinks fails the test instead of hanging.
                ASSERT_LT(++calls, 1000) << "the rest never runs out";
                line = voska::SW(Value(), Value(width));
            }
            const auto got = words(all);
            std::string gotChars;
            for (auto& w : got) gotChars += w;
            EXPECT_EQ(gotChars, wantChars);
            // From 16 on a line holds 15 characters, as long as the asterisk text. Below that,
            // only the joined characters are compared.
            if (width >= 16) {  // no word is cut
                EXPECT_EQ(got, want);
            }
        }
    }
}

// Each text fits one 60-wide line and is converted into its own code page. Lowercase codes are
// written in capitals, a blank sub-unit counts as none, and a currency code with no known sub-unit
// gets "c." unless one is given.
TEST_F(AmountLines, CurrencyCodesAndSubUnits) {
    struct Case {
        Value amount;
        Value currency;
        Value sub;
        Value lang;
        std::string text;
        const char* codepage;
    } cases[] = {
        {1, "lvl", Value(), "RU", "Один lats 00 сант.", "windows-1251"},
        {Value::num(1.004, 3), "LVL", Value(), "LV", "Viens lati 00 santīmi", "windows-1257"},  // exactly 1 only
        {Value::num(2.5, 1), "RUB", Value(), "RU", "Два RUB 50 коп.", "windows-1251"},
        {5, "EUR", Value(), "LV", "Pieci EUR 00 cent.", "windows-1257"},
        {5, "eur", Value(), "RU", "Пять EUR 00 цент.", "windows-1251"},
        {5, "LTL", "   ", "LT", "Penki LTL 00 cent.", "windows-1257"},
        {5, "USD", "ct", "EN", "Five USD 00 ct", "windows-1257"},
        {5, Value(), "cnt", "LV", "Pieci lati 00 santīmi", "windows-1257"},
        {5, Value(), Value(), "EN", "Five dollars 00 cent.", "windows-1257"},
        {5, Value(), Value(), "EE", "Viis krooni 00 fent.", "windows-1257"},
        {5, Value(), Value(), "lt", "Penki litai 00 cent.", "windows-1257"},
        {5, "LS", Value(), "EN", "Five lati 00 cent.", "windows-1257"},
        {5, "RUR", Value(), "EN", "Five RUR 00 kop.", "windows-1257"},
        {5, "EEK", Value(), "RU", "Пять EEK 00 фент", "windows-1251"},
        {5, "EEK", Value(), "Russian", "Пять EEK 00 fent", "windows-1251"},
        {5, "EST", Value(), "EE", "Viis EST 00 fent", "windows-1257"},
        {5, "XYZ", Value(), "EN", "Five XYZ 00 c.", "windows-1257"},
        {5, "XYZ", "pf", "EN", "Five XYZ 00 pf", "windows-1257"},
        {Value::num(0.125, 3), Value(), Value(), "LV", "Nulle lati 13 santīmi", "windows-1257"},  // rounded to cents
        {0, "USD", Value(), "RU", "Ноль USD 00 цент.", "windows-1251"},  // zero names the given currency
        {1001.01, "USD", Value(), "LT", "Vienas tūkstantis vienas USD 01 cent.", "windows-1257"},
        {Value::num(5e14, 0), "USD", Value(), "EN", "Five hundred trillion USD 00 cent.", "windows-1257"},  // stays whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each SW call with an amount replaces whatever the previous case left pending.
        EXPECT_EQ(voska::SW(c.amount, 60, c.currency, c.sub, c.lang), pad(cp(c.codepage, c.text), 60));
    }
}

// Forms write the amount as a literal or an expression; its decimals decide the cents.
TEST_F(AmountLines, FromFormExpressions) {
    // The literal 1234.56 carries two decimals, so the cents read 56.
    EXPECT_EQ(rt::evalText("SW(1234.56, 30, 'EUR', , 'EN')").str(), pad("One thousand two hundred", 30));
    // With no width the rest comes back on a 100-wide line.
    EXPECT_EQ(rt::evalText("SW()").str(), pad("thirty four EUR 56 cent.", 100));
    // The literal 125 has no decimals, so the cents field is empty and leaves a double blank. The
    // language defaults to Latvian with "cents".
    EXPECT_EQ(rt::evalText("SUMWRD(125)").str(), "Viens simts divdesmit pieci lati  cents");
    // The sign is dropped; only the size of the amount is written.
    EXPECT_EQ(rt::evalText("SUMWRD(-12.5, 'EUR', 'ct', 'en')").str(), "Twelve EUR 50 ct");
    // Past two places the cents are cut, not rounded; a host rounds first
    // (docs/host.md), which also gives a whole amount its two digits.
    EXPECT_EQ(rt::evalText("SUMWRD(10.999, 'EUR', 'ct', 'en')").str(), "Ten EUR 99 ct");
    EXPECT_EQ(rt::evalText("SUMWRD(ROUND(10.999, 2), 'EUR', 'ct', 'en')").str(), "Eleven EUR 00 ct");
    EXPECT_EQ(rt::evalText("SUMWRD(ROUND(125, 2), 'EUR', 'ct', 'en')").str(), "One hundred twenty five EUR 00 ct");
    // DIGITWRD writes only the number, in Latvian by default.
    EXPECT_EQ(rt::evalText("DIGITWRD(1001)").str(), w1257("Viens tūkstotis viens"));
}

TEST_F(AmountLines, LithuanianDollarsOverTwoLines) {
    // "Vienas tūkstantis" is 17 characters, and adding " vienas" would make 24. The rest, "vienas
    // USD 01 cent.", is exactly the 19 that fit.
    EXPECT_EQ(voska::SW(1001.01, 20, "USD", Value(), "LT"), pad(w1257("Vienas tūkstantis"), 20));
    EXPECT_EQ(voska::SW(Value(), 20), pad("vienas USD 01 cent.", 20));
}

}  // namespace
