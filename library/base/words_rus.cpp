// Russian amounts in words (Windows-1251): three forms of the scale and unit
// words, feminine units before the thousands.

#include "library/base/amounts_frame.h"
#include "library/base/words_money.h"
#include "runtime/core/registry.h"

namespace voska {

namespace {

using amounts::cp1251;

// Holds every word table already converted to Windows-1251. It is built once by rus() and then
// only read.
struct Rus {
    std::string text[10];      // 1..9, masculine
    std::string hundreds[10];  // 1..9
    std::string text10[10];    // 10 whole, 11..19 stems followed by "надцать "
    std::string text20[10];    // 20..90 whole
    // Indexed by group and then by form minus one. Group 0 holds the units, so it adds no scale
    // word; groups 1 to 4 hold the thousands up to the trillions.
    std::string place[5][3];
    std::string rubli[3];
    std::string nadcat, kop, zero, zeroWord;
    std::string odin, odna, dva, dve;
};

// The static local is built on the first call only. Each later call returns that same table.
const Rus& rus() {
    static const Rus w = [] {
        Rus t;
        const char* text[] = {"", "один ", "два ", "три ", "четыре ", "пять ", "шесть ", "семь ", "восемь ", "девять "};
        const char* hundreds[] = {"",         "сто ",      "двести ",    "триста ",    "четыреста ",
                                  "пятьсот ", "шестьсот ", "семьсот ", "восемьсот ", "девятьсот "};
        const char* text10[] = {"десять ", "один", "две", "три", "четыр", "пят", "шест", "сем", "восем", "девят"};
        const char* text20[] = {"",           "",           "двадцать ",   "тридцать ",    "сорок ",
                                "пятьдесят ", "шестьдесят ", "семьдесят ", "восемьдесят ", "девяносто "};
        const char* place[5][3] = {{"", "", ""},
                                   {"тысяча ", "тысячи ", "тысяч "},
                                   {"миллион ", "миллиона ", "миллионов "},
                                   {"миллиард ", "миллиарда ", "миллиардов "},
                                   {"триллион ", "триллиона ", "триллионов "}};
        const char* rubli[] = {"Рубль ", "Рубля ", "Рублей "};
        for (int i = 0; i < 10; ++i) {
            t.text[i] = cp1251(text[i]);
            t.hundreds[i] = cp1251(hundreds[i]);
            t.text10[i] = cp1251(text10[i]);
            t.text20[i] = cp1251(text20[i]);
        }
        for (int g = 0; g < 5; ++g)
            for (int f = 0; f < 3; ++f) t.place[g][f] = cp1251(place[g][f]);
        for (int f = 0; f < 3; ++f) t.rubli[f] = cp1251(rubli[f]);
        t.nadcat = cp1251("надцать ");
        t.kop = cp1251(" Коп.");
        t.zero = cp1251("Ноль Рублей ");
        t.zeroWord = cp1251("Ноль ");
        t.odin = cp1251("один ");
        t.odna = cp1251("одна ");
        t.dva = cp1251("два ");
        t.dve = cp1251("две ");
        return t;
    }();
    return w;
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not matched again.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

}  // namespace

std::string CONVDIGIT2RUS(std::string_view cDigit) { return rus().text[amounts::digitOf(cDigit)]; }

std::string CONVHUNDREDS2RUS(std::string_view cDigit) { return rus().hundreds[amounts::digitOf(cDigit)]; }

// A first digit of '1' gives the teens: "10" gives десять, and "13" gives the stem три followed by
// надцать. Any other pair joins the tens word and the digit word, as "45" gives сорок пять. A
// missing second digit counts as "0", and a non-digit after '1' gives empty text.
std::string CONVTENS2RUS(std::string_view cTens) {
    const Rus& w = rus();
    char t = cTens.empty() ? '0' : cTens[0];
    std::string_view u = cTens.size() > 1 ? cTens.substr(1, 1) : std::string_view("0");
    if (t == '1') {
        if (u[0] == '0') return w.text10[0];
        if (u[0] < '1' || u[0] > '9') return {};
        return w.text10[u[0] - '0'] + w.nadcat;
    }
    return w.text20[amounts::tensOf(t)] + CONVDIGIT2RUS(u);
}

// An all-zero group gives empty text, so the caller adds no scale word for it. A zero middle digit
// skips the tens, so "105" gives сто пять.
std::string CONVTRIAD2RUS(std::string_view cGroup) {
    const std::string g = amounts::pad3(cGroup);
    if (amounts::digitsValue(g) == 0) return {};
    std::string out = CONVHUNDREDS2RUS(std::string_view(g).substr(0, 1));
    if (g[1] != '0')
        out += CONVTENS2RUS(std::string_view(g).substr(1, 2));
    else
        out += CONVDIGIT2RUS(std::string_view(g).substr(2, 1));
    return out;
}

// A tens digit of 1 or a last digit of 0 gives form 3, a last digit of 1 gives form 1, 2 to 4 give
// form 2, and 5 to 9 give form 3. For example "021" gives 1, "012" gives 3 and "003" gives 2.
int CONVPRIZNACRUS(std::string_view cGroup) {
    const std::string g = amounts::pad3(cGroup);
    long long last = amounts::digitsValue(std::string_view(g).substr(2, 1));
    if (g[1] == '1') return 3;
    if (last == 0) return 3;
    if (last == 1) return 1;
    if (last >= 5) return 3;
    return 2;
}

std::string CONVMONEY2RUS(const rt::Value& nAmount, const rt::Value& cUnit, const rt::Value& cSubUnit) {
    const Rus& w = rus();
    const auto m = amounts::splitAmount(nAmount, "CONVMONEY2RUS");
    const auto unit = amounts::optText(cUnit, "CONVMONEY2RUS");
    const auto sub = amounts::optText(cSubUnit, "CONVMONEY2RUS");
    std::string words;
    // Group 0 is the lowest, and each group's words go in front of those already built. Only five
    // groups are read, the trillions being the highest.
    for (std::size_t i = 0; i < m.groups.size() && i < 5; ++i) {
        const std::string g = amounts::pad3(m.groups[i]);
        std::string gw = CONVTRIAD2RUS(g);
        if (gw.empty()) continue;
        if (i == 1) {  // тысяча is feminine
            replaceAll(gw, w.odin, w.odna);
            replaceAll(gw, w.dva, w.dve);
        }
        // The group's own form picks the scale word, so a thousands group of "002" becomes "две
        // тысячи ".
        words = gw + w.place[i][CONVPRIZNACRUS(g) - 1] + words;
    }
    // A given sub-unit word follows a blank; without one the default Коп. text is used.
    const std::string sub1 = sub ? " " + *sub : w.kop;
    if (words.empty()) {
        // Zero names the caller's currency when one is given; roubles only by default.
        std::string zero = unit ? w.zeroWord + *unit + " " : w.zero;
        return zero + m.cents + sub1;
    }
    const std::string g1 = amounts::pad3(m.groups.front());
    // The unit word's form follows the lowest group. A zero lowest group, as in 5000, takes form 3
    // (Рублей).
    int form = amounts::digitsValue(g1) != 0 ? CONVPRIZNACRUS(g1) : 3;
    return words + amounts::tail(m, unit, w.rubli[form - 1], sub, w.kop);
}

// These make the functions callable from the runtime, with the arguments passed in the same order.
RT_FUNCTION(CONVMONEY2RUS) { return voska::CONVMONEY2RUS(args[0], args[1], args[2]); }
RT_FUNCTION(CONVTRIAD2RUS) { return voska::CONVTRIAD2RUS(args.str(0)); }
RT_FUNCTION(CONVHUNDREDS2RUS) { return voska::CONVHUNDREDS2RUS(args.str(0)); }
RT_FUNCTION(CONVTENS2RUS) { return voska::CONVTENS2RUS(args.str(0)); }
RT_FUNCTION(CONVDIGIT2RUS) { return voska::CONVDIGIT2RUS(args.str(0)); }
RT_FUNCTION(CONVPRIZNACRUS) { return voska::CONVPRIZNACRUS(args.str(0)); }

}  // namespace voska
