// Money texts of the five languages: the word tables, the grammatical forms
// and the common frame (groups, zero, units, cents), compared byte for byte
// in each language's Windows code page.

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <string>
#include <vector>

#include "library/base/amounts.h"
#include "tests/library/base/amounts_testutil.h"
#include "library/base/words_money.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"

namespace {

using rt::Value;

using amountstest::cp;
using amountstest::w1251;
using amountstest::w1257;

// Two decimals make SUMWRD write the cents digits.
Value two(double d) { return Value::num(d, 2); }
// Without decimals the cents field stays empty, as in "lati  cents".
Value whole(double d) { return Value::num(d, 0); }

struct WordsCase {
    Value amount;
    std::string text;  // UTF-8
};

// Calls SUMWRD with no currency and no sub-unit, so each language's own unit and cent words
// appear. The expected UTF-8 is converted into the given code page.
void checkTable(const char* lang, const char* codepage, const std::vector<WordsCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(lang) + " " + std::to_string(c.amount.n()));
        EXPECT_EQ(voska::SUMWRD(c.amount, Value(), Value(), Value(lang)), cp(codepage, c.text));
    }
}

// The first letter replaced by its capital (UTF-8 letters differ in length).
std::string capital(const char* upper, const char* lower, const std::string& s) {
    // Drops as many bytes as lower has and puts upper in front; the two may differ in length in
    // UTF-8.
    return upper + s.substr(std::string(lower).size());
}

// Five copies of the three-digit group, each followed by its scale word and the last by none. This
// writes fifteen nines.
std::string repeat5(const std::string& group, const char* const scales[5]) {
    std::string s;
    for (int i = 0; i < 5; ++i) s += group + scales[i];
    return s;
}

TEST(AmountsInWords, Latvian) {
    const char* scales[] = {"triljoni ", "miljardi ", "miljoni ", "tūkstoši ", ""};
    // The rows pin the table's forms: "lats" only for exactly one, "tūkstotis" for 1000 and 21000
    // but "tūkstoši" for 11000, and "cent" only for 01 cents. A minus sign is dropped, and amounts
    // of 10^15 or more in size become 15 asterisks.
    checkTable("LV", "windows-1257",
               {
                   {two(0), "Nulle lati 00 cents"},
                   {two(0.01), "Nulle lati 01 cent"},
                   {two(0.99), "Nulle lati 99 cents"},
                   {two(1), "Viens lats 00 cents"},
                   {two(1.01), "Viens lats 01 cent"},
                   {two(2), "Divi lati 00 cents"},
                   {two(4), "Četri lati 00 cents"},
                   {two(5), "Pieci lati 00 cents"},
                   {two(10), "Desmit lati 00 cents"},
                   {two(11), "Vienpadsmit lati 00 cents"},
                   {two(21), "Divdesmit viens lati 00 cents"},
                   {two(100), "Viens simts lati 00 cents"},
                   {two(101), "Viens simts viens lati 00 cents"},
                   {two(200), "Divi simti lati 00 cents"},
                   {two(919), "Deviņi simti deviņpadsmit lati 00 cents"},
                   {two(1000), "Viens tūkstotis lati 00 cents"},
                   {two(1001), "Viens tūkstotis viens lati 00 cents"},
                   {two(11000), "Vienpadsmit tūkstoši lati 00 cents"},
                   {two(21000), "Divdesmit viens tūkstotis lati 00 cents"},
                   {two(111000), "Viens simts vienpadsmit tūkstoši lati 00 cents"},
                   {two(1e6), "Viens miljons lati 00 cents"},
                   {two(1000001), "Viens miljons viens lati 00 cents"},
                   {two(2000000.05), "Divi miljoni lati 05 cents"},
                   {two(21e6), "Divdesmit viens miljoni lati 00 cents"},
                   {two(1e9), "Viens miljards lati 00 cents"},
                   {two(1e12), "Viens triljons lati 00 cents"},
                   {two(-5), "Pieci lati 00 cents"},
                   {whole(125), "Viens simts divdesmit pieci lati  cents"},
                   {whole(999999999999999.0),
                    capital("D", "d", repeat5("deviņi simti deviņdesmit deviņi ", scales) + "lati  cents")},
                   {two(1e15), "***************"},
                   // Below 10^15, but written without decimals it rounds up to sixteen digits.
                   {Value::num(999999999999999.875, 0), "***************"},
                   // The text form rounds to the number's own decimals, as STR does.
                   {Value::num(0.125, 2), "Nulle lati 13 cents"},
                   {two(-1e15), "***************"},
               });
}

TEST(AmountsInWords, LatvianCapitalIsTheCodePageCapital) {
    // The first byte is compared to the capital in the code page, not to the UTF-8 bytes.
    EXPECT_EQ(static_cast<unsigned char>(voska::SUMWRD(two(4))[0]), 200u);  // Č
    EXPECT_EQ(static_cast<unsigned char>(voska::SUMWRD(two(68), Value(), Value(), "LT")[0]), 208u);  // Š
    EXPECT_EQ(static_cast<unsigned char>(voska::SUMWRD(two(1), Value(), Value(), "EE")[0]), 220u);  // Ü
    EXPECT_EQ(static_cast<unsigned char>(voska::SUMWRD(two(1), Value(), Value(), "RU")[0]), 0xCEu);  // О
}

TEST(AmountsInWords, Russian) {
    const char* scales[] = {"триллионов ", "миллиардов ", "миллионов ", "тысяч ", ""};
    // Rouble forms follow the last digits: 1 and 21 give "Рубль", 2 and 22 "Рубля", 5, 11 and 14
    // "Рублей". Thousands take the feminine "одна" and "две". The cents word stays "Коп." for
    // every count.
    checkTable("RU", "windows-1251",
               {
                   {two(0), "Ноль Рублей 00 Коп."},
                   {two(0.01), "Ноль Рублей 01 Коп."},
                   {two(0.5), "Ноль Рублей 50 Коп."},
                   {two(0.99), "Ноль Рублей 99 Коп."},
                   {two(1), "Один Рубль 00 Коп."},
                   {two(2), "Два Рубля 00 Коп."},
                   {two(5), "Пять Рублей 00 Коп."},
                   {two(10), "Десять Рублей 00 Коп."},
                   {two(11), "Одиннадцать Рублей 00 Коп."},
                   {two(14), "Четырнадцать Рублей 00 Коп."},
                   {two(21), "Двадцать один Рубль 00 Коп."},
                   {two(22), "Двадцать два Рубля 00 Коп."},
                   {two(100), "Сто Рублей 00 Коп."},
                   {two(101), "Сто один Рубль 00 Коп."},
                   {two(111), "Сто одиннадцать Рублей 00 Коп."},
                   {two(1000), "Одна тысяча Рублей 00 Коп."},
                   {two(1001), "Одна тысяча один Рубль 00 Коп."},
                   {two(2000), "Две тысячи Рублей 00 Коп."},
                   {two(2002), "Две тысячи два Рубля 00 Коп."},
                   {two(5000), "Пять тысяч Рублей 00 Коп."},
                   {two(11000), "Одиннадцать тысяч Рублей 00 Коп."},
                   {two(12000), "Двенадцать тысяч Рублей 00 Коп."},
                   {two(21000), "Двадцать одна тысяча Рублей 00 Коп."},
                   {two(22000), "Двадцать две тысячи Рублей 00 Коп."},
                   {two(1e6), "Один миллион Рублей 00 Коп."},
                   {two(2000000.05), "Два миллиона Рублей 05 Коп."},
                   {two(2e6 + 2000), "Два миллиона две тысячи Рублей 00 Коп."},
                   {two(1e9), "Один миллиард Рублей 00 Коп."},
                   {two(3e12), "Три триллиона Рублей 00 Коп."},
                   {two(-21), "Двадцать один Рубль 00 Коп."},
                   {whole(999999999999999.0),
                    capital("Д", "д", repeat5("девятьсот девяносто девять ", scales) + "Рублей  Коп.")},
               });
}

TEST(AmountsInWords, RussianUnitsAndZeroNameTheGivenCurrency) {
    // A given currency and sub-unit replace the Russian rouble and kopeck words, here for 21.
    EXPECT_EQ(voska::SUMWRD(two(21), "USD", w1251("цент."), "RU"), w1251("Двадцать один USD 00 цент."));
    // Zero is no longer always roubles: the caller's unit word is named.
    EXPECT_EQ(voska::SUMWRD(two(0), "USD", w1251("цент."), "RU"), w1251("Ноль USD 00 цент."));
    // With only a sub-unit given, the unit stays "Рублей".
    EXPECT_EQ(voska::SUMWRD(two(0), Value(), "c.", "RU"), w1251("Ноль Рублей 00 c."));
}

TEST(AmountsInWords, English) {
    const char* scales[] = {"trillion ", "billion ", "million ", "thousand ", ""};
    // Zero reads "No dollars", "dollar" is only for exactly one, and "cent" is only for 01. Digits
    // past the second decimal are dropped, so 12.345 gives 34.
    checkTable("EN", "windows-1257",
               {
                   {two(0), "No dollars 00 cents"},
                   {two(0.01), "No dollars 01 cent"},
                   {two(0.99), "No dollars 99 cents"},
                   {two(1), "One dollar 00 cents"},
                   {two(1.01), "One dollar 01 cent"},
                   {two(1.5), "One dollar 50 cents"},
                   {two(2), "Two dollars 00 cents"},
                   {two(5), "Five dollars 00 cents"},
                   {two(-5), "Five dollars 00 cents"},
                   {two(11), "Eleven dollars 00 cents"},
                   {two(21), "Twenty one dollars 00 cents"},
                   {two(40), "Forty dollars 00 cents"},
                   {two(100), "One hundred dollars 00 cents"},
                   {two(101), "One hundred one dollars 00 cents"},
                   {two(110), "One hundred ten dollars 00 cents"},
                   {two(1000), "One thousand dollars 00 cents"},
                   {two(1001), "One thousand one dollars 00 cents"},
                   {two(12345), "Twelve thousand three hundred forty five dollars 00 cents"},
                   {two(1e6), "One million dollars 00 cents"},
                   {two(2000000.05), "Two million dollars 05 cents"},
                   {two(1e9), "One billion dollars 00 cents"},
                   {two(3e12), "Three trillion dollars 00 cents"},
                   {two(500000000000000), "Five hundred trillion dollars 00 cents"},
                   {Value::num(12.5, 1), "Twelve dollars 50 cents"},
                   {Value::num(12.345, 3), "Twelve dollars 34 cents"},  // dropped, not rounded
                   {whole(999999999999999.0),
                    capital("N", "n", repeat5("nine hundred ninety nine ", scales) + "dollars  cents")},
                   // Past 2^53 hundredths the cents are those STR writes:
                   // the fifteen nines had 04 cents.
                   {two(999999999999999.0),
                    capital("N", "n", repeat5("nine hundred ninety nine ", scales) + "dollars 00 cents")},
                   {two(123456789012345.67),
                    "One hundred twenty three trillion four hundred fifty six billion seven hundred eighty nine million "
                    "twelve thousand three hundred forty five dollars 67 cents"},
               });
    // The currency and sub-unit words are copied as given in place of "dollars" and "cents".
    EXPECT_EQ(voska::SUMWRD(two(1234.56), "EUR", "cent.", "EN"), "One thousand two hundred thirty four EUR 56 cent.");
}

TEST(AmountsInWords, Lithuanian) {
    const char* scales[] = {"trilijonai ", "milijardai ", "milijonai ", "tūkstančiai ", ""};
    // The table keeps the forms exactly as listed, including "tūkstančių" for 10000 and 20000
    // beside "tūkstančiai" for 11000 and 21000.
    checkTable("LT", "windows-1257",
               {
                   {two(0), "Nulis litai 00 centai"},
                   {two(0.01), "Nulis litai 01 centas"},
                   {two(0.99), "Nulis litai 99 centai"},
                   {two(1), "Vienas litas 00 centai"},
                   {two(1.01), "Vienas litas 01 centas"},
                   {two(2), "Du litai 00 centai"},
                   {two(4), "Keteri litai 00 centai"},
                   {two(5), "Penki litai 00 centai"},
                   {two(10), "Dešimt litai 00 centai"},
                   {two(11), "Vienuolika litai 00 centai"},
                   {two(19), "Devynilika litai 00 centai"},
                   {two(21), "Dvidešmit vienas litai 00 centai"},
                   {two(68), "Šešiasdešmit aštuoni litai 00 centai"},
                   {two(100), "Vienas šimtas litai 00 centai"},
                   {two(200), "Du šimtai litai 00 centai"},
                   {two(1000), "Vienas tūkstantis litai 00 centai"},
                   {two(1001), "Vienas tūkstantis vienas litai 00 centai"},
                   {two(2000), "Du tūkstančiai litai 00 centai"},
                   {two(10000), "Dešimt tūkstančių litai 00 centai"},
                   {two(11000), "Vienuolika tūkstančiai litai 00 centai"},
                   {two(20000), "Dvidešmit tūkstančių litai 00 centai"},
                   {two(21000), "Dvidešmit vienas tūkstančiai litai 00 centai"},
                   {two(1e6), "Vienas milijonas litai 00 centai"},
                   {two(2000000.05), "Du milijonai litai 05 centai"},
                   {two(1e9), "Vienas milijardas litai 00 centai"},
                   {two(2e12), "Du trilijonai litai 00 centai"},
                   {two(-1), "Vienas litas 00 centai"},
                   {whole(999999999999999.0),
                    capital("D", "d", repeat5("devyni šimtai devyniasdešmit devyni ", scales) + "litai  centai")},
               });
}

TEST(AmountsInWords, Estonian) {
    const char* scales[] = {"triljoni ", "miljardi ", "miljoni ", "tuhat ", ""};
    // A ten or a hundred with no unit after it leaves a double blank, as in "Kakskümmend  krooni"
    // and "Ükssada  krooni".
    checkTable("EE", "windows-1257",
               {
                   {two(0), "Null krooni 00 centi"},
                   {two(0.01), "Null krooni 01 cent"},
                   {two(0.99), "Null krooni 99 centi"},
                   {two(1), "Üks kroon 00 centi"},
                   {two(1.01), "Üks kroon 01 cent"},
                   {two(2), "Kaks krooni 00 centi"},
                   {two(5), "Viis krooni 00 centi"},
                   {two(10), "Kümme krooni 00 centi"},
                   {two(11), "Üksteist krooni 00 centi"},
                   {two(20), "Kakskümmend  krooni 00 centi"},
                   {two(21), "Kakskümmend üks krooni 00 centi"},
                   {two(99), "Üheksakümmend üheksa krooni 00 centi"},
                   {two(100), "Ükssada  krooni 00 centi"},
                   {two(101), "Ükssada üks krooni 00 centi"},
                   {two(110), "Ükssada kümme krooni 00 centi"},
                   {two(120), "Ükssada kakskümmend  krooni 00 centi"},
                   {two(1000), "Üks tuhat krooni 00 centi"},
                   {two(1001), "Üks tuhat üks krooni 00 centi"},
                   {two(21000), "Kakskümmend üks tuhat krooni 00 centi"},
                   {two(200000), "Kakssada  tuhat krooni 00 centi"},
                   {two(1e6), "Üks miljon krooni 00 centi"},
                   {two(2000000.05), "Kaks miljoni krooni 05 centi"},
                   {two(1e9), "Üks miljard krooni 00 centi"},
                   {two(1e12), "Üks triljon krooni 00 centi"},
                   {two(-2), "Kaks krooni 00 centi"},
                   {whole(999999999999999.0),
                    capital("Ü", "ü", repeat5("üheksasada üheksakümmend üheksa ", scales) + "krooni  centi")},
               });
}

// Only the first two letters count, in any case. An unknown code or no language at all gives
// Latvian.
TEST(AmountsInWords, LanguageIsChosenByTwoLettersAnyCase) {
    const Value five = two(5);
    const std::string ru = w1251("Пять Рублей 00 Коп.");
    const std::string en = "Five dollars 00 cents";
    const std::string lv = "Pieci lati 00 cents";
    EXPECT_EQ(voska::SUMWRD(five, Value(), Value(), "ru"), ru);
    EXPECT_EQ(voska::SUMWRD(five, Value(), Value(), "Russian"), ru);
    EXPECT_EQ(voska::SUMWRD(five, Value(), Value(), "english"), en);
    EXPECT_EQ(voska::SUMWRD(five, Value(), Value(), "lt"), "Penki litai 00 centai");
    EXPECT_EQ(voska::SUMWRD(five, Value(), Value(), "ee"), "Viis krooni 00 centi");
    EXPECT_EQ(voska::SUMWRD(five, Value(), Value(), "XX"), lv);
    EXPECT_EQ(voska::SUMWRD(five, Value(), Value(), "Latvian"), lv);
    EXPECT_EQ(voska::SUMWRD(five), lv);
}

TEST(AmountsInWords, CallerWordsAreCopiedUnchanged) {
    // Latvian with its own words is the default for the language, the currency and the sub-unit.
    EXPECT_EQ(voska::SUMWRD(two(1234.56)), w1257("Viens tūkstotis divi simti trīsdesmit četri lati 56 cents"));
    EXPECT_EQ(voska::SUMWRD(two(2), "EUR", "ct", "LT"), "Du EUR 00 ct");
    EXPECT_EQ(voska::SUMWRD(two(0), "EUR", "ct", "EE"), "Null EUR 00 ct");
    // A whole amount leaves the cents digits empty even when the caller names the words.
    EXPECT_EQ(voska::SUMWRD(whole(3), "EUR", "ct", "EN"), "Three EUR  ct");
}

TEST(AmountsInWords, DigitWordsAndCutRight) {
    // The decimals are dropped, not rounded: 125.9 reads as 125.
    EXPECT_EQ(voska::DIGITWRD(Value::num(125.9, 1)), "Viens simts divdesmit pieci");
    EXPECT_EQ(voska::DIGITWRD(whole(0)), "Nulle");
    EXPECT_EQ(voska::DIGITWRD(whole(-7)), w1257("Septiņi"));
    EXPECT_EQ(voska::DIGITWRD(whole(21000)), w1257("Divdesmit viens tūkstotis"));
    EXPECT_EQ(voska::DIGITWRD(whole(1e15)), "***************");
    // CUTRIGHT removes the last delimiter and everything after it. A text without the delimiter
    // comes back unchanged.
    EXPECT_EQ(voska::CUTRIGHT("a b c", " "), "a b");
    EXPECT_EQ(voska::CUTRIGHT("abc", " "), "abc");
    EXPECT_EQ(voska::CUTRIGHT("a, b, c", ", "), "a, b");
}

TEST(AmountsInWords, GroupAndFormFunctions) {
    struct {
        const char* group;
        int form;
    } forms[] = {{"001", 1}, {"021", 1}, {"002", 2}, {"034", 2}, {"005", 3}, {"010", 3},
                 {"011", 3}, {"014", 3}, {"100", 3}, {"111", 3}, {"122", 2}, {"1", 1}};
    // The form is 1 for groups ending in 1 but not 11, and 2 for those ending in 2 to 4 but not 12
    // to 14. It is 3 for the rest, as "122" → 2 and "111" → 3 show. A one-digit group like "1" is
    // accepted too.
    for (const auto& f : forms) EXPECT_EQ(voska::CONVPRIZNACRUS(f.group), f.form) << f.group;

    // The Estonian group words keep their trailing double blank; an all-zero group gives no text.
    EXPECT_EQ(voska::CONVTRIAD2EST("100"), w1257("ükssada  "));
    EXPECT_EQ(voska::CONVTRIAD2EST("020"), w1257("kakskümmend  "));
    EXPECT_EQ(voska::CONVTRIAD2EST("000"), "");
    EXPECT_EQ(voska::CONVTRIAD2LAT("5"), "pieci ");
    EXPECT_EQ(voska::CONVTRIAD2RUS("312"), w1251("триста двенадцать "));
    EXPECT_EQ(voska::CONVHUNDREDS2RUS("7"), w1251("семьсот "));
    EXPECT_EQ(voska::CONVTENS2ENG("19"), "nineteen ");
    EXPECT_EQ(voska::CONVTENS2LIT("10"), w1257("dešimt "));
    EXPECT_EQ(voska::CONVTENS2LIT("37"), w1257("trisdešmit septyni "));
    // Zero, empty, non-digit and two-digit input all give an empty word.
    for (const char* bad : {"0", "", "x", "10"}) {
        EXPECT_EQ(voska::CONVDIGIT2LAT(bad), "") << bad;
        EXPECT_EQ(voska::CONVDIGIT2ENG(bad), "") << bad;
        EXPECT_EQ(voska::CONVDIGIT2EST(bad), "") << bad;
    }
    // The money functions leave the first letter alone.
    EXPECT_EQ(voska::CONVMONEY2ENG(two(7)), "seven dollars 00 cents");
    EXPECT_EQ(voska::CONVMONEY2LAT(two(0)), "Nulle lati 00 cents");
}

TEST(AmountsInWords, RegisteredForForms) {
    // Function names are looked up in any case.
    EXPECT_EQ(rt::callFunction("sumwrd", {two(21), Value(), Value(), "en"}).str(), "Twenty one dollars 00 cents");
    EXPECT_EQ(rt::callFunction("DIGITWRD", {whole(2)}).str(), "Divi");
    EXPECT_EQ(rt::callFunction("CONVPRIZNACRUS", {"003"}).n(), 2);
    for (const char* name : {"SW", "__SW", "CUTRIGHT", "CONVMONEY2LAT", "CONVTRIAD2LAT", "CONVTENS2LAT", "CONVDIGIT2LAT",
                             "CONVMONEY2RUS", "CONVTRIAD2RUS", "CONVHUNDREDS2RUS", "CONVTENS2RUS", "CONVDIGIT2RUS",
                             "CONVMONEY2ENG", "CONVTRIAD2ENG", "CONVTENS2ENG", "CONVDIGIT2ENG", "CONVMONEY2LIT",
                             "CONVTRIAD2LIT", "CONVTENS2LIT", "CONVDIGIT2LIT", "CONVMONEY2EST", "CONVTRIAD2EST",
                             "CONVTENS2EST", "CONVDIGIT2EST"})
        EXPECT_TRUE(rt::functionExists(name)) << name;
}

TEST(AmountsInWords, BadArgumentsAreArgumentErrors) {
    // A string amount, a numeric currency and a missing DIGITWRD amount are each argument errors.
    EXPECT_THROW(voska::SUMWRD(Value("12")), rt::RuntimeError);
    EXPECT_THROW(voska::SUMWRD(two(1), Value(5)), rt::RuntimeError);
    EXPECT_THROW(voska::DIGITWRD(Value()), rt::RuntimeError);
    // The money functions have words for five groups only.
    EXPECT_THROW(voska::CONVMONEY2LAT(two(1e15)), rt::RuntimeError);
    // CONVMONEY2RUS also rejects a negative amount.
    EXPECT_THROW(voska::CONVMONEY2RUS(two(-1)), rt::RuntimeError);
}

}  // namespace
