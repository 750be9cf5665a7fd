// Estonian amounts in words (Windows-1257). The digit words carry no blank of
// their own: the group and two-digit functions add it, so 100 or 20 leave two
// blanks in a row, as the printed documents have always shown.

#include "library/base/amounts_frame.h"
#include "library/base/words_money.h"
#include "runtime/core/registry.h"

namespace voska {

namespace {

using amounts::cp1257;

// Built once by est(). place is [group index][form], with form 0 used when the group's whole value
// is 1; both thousand forms are "tuhat ".
struct Est {
    std::string text[10];  // 1..9, no blanks
    std::string place[5][2];
    std::string kumme, kummend;
};

// A function-local static, so the lambda runs on first use only and each literal goes through
// cp1257 once.
const Est& est() {
    static const Est w = [] {
        Est t;
        const char* text[] = {"", "üks", "kaks", "kolm", "neli", "viis", "kuus", "seitse", "kaheksa", "üheksa"};
        const char* place[5][2] = {{"", ""},
                                   {"tuhat ", "tuhat "},
                                   {"miljon ", "miljoni "},
                                   {"miljard ", "miljardi "},
                                   {"triljon ", "triljoni "}};
        for (int i = 0; i < 10; ++i) t.text[i] = cp1257(text[i]);
        t.kumme = cp1257("kümme ");
        t.kummend = cp1257("kümmend ");
        for (int g = 0; g < 5; ++g)
            for (int f = 0; f < 2; ++f) t.place[g][f] = cp1257(place[g][f]);
        return t;
    }();
    return w;
}

}  // namespace

// The word has no trailing blank; the callers add it, and a zero digit gives "".
std::string CONVDIGIT2EST(std::string_view cDigit) { return est().text[amounts::digitOf(cDigit)]; }

std::string CONVTENS2EST(std::string_view cTens) {
    char t = cTens.empty() ? '0' : cTens[0];
    std::string_view u = cTens.size() > 1 ? cTens.substr(1, 1) : std::string_view("0");
    // 10 is "kümme "; 11..19 are the digit word plus "teist ", so "15" gives "viis" + "teist " =
    // "viisteist ". A unit that is not a digit gives "".
    if (t == '1') {
        if (u[0] == '0') return est().kumme;
        if (u[0] < '1' || u[0] > '9') return {};
        return CONVDIGIT2EST(u) + "teist ";
    }
    std::string out;
    // For example "42": "neli" + "kümmend " + "kaks" + " " = "nelikümmend kaks ".
    if (int k = amounts::tensOf(t)) out = est().text[k] + est().kummend;
    return out + CONVDIGIT2EST(u) + " ";
}

std::string CONVTRIAD2EST(std::string_view cGroup) {
    const std::string g = amounts::pad3(cGroup);
    if (amounts::digitsValue(g) == 0) return {};
    std::string out;
    // The hundreds word joins the digit word directly, so a group starting with 3 begins "kolmsada
    // ".
    if (int h = amounts::digitOf(std::string_view(g).substr(0, 1))) out = est().text[h] + "sada ";
    if (g[1] != '0')
        out += CONVTENS2EST(std::string_view(g).substr(1, 2));
    else
        out += CONVDIGIT2EST(std::string_view(g).substr(2, 1)) + " ";
    return out;
}

std::string CONVMONEY2EST(const rt::Value& nAmount, const rt::Value& cUnit, const rt::Value& cSubUnit) {
    const Est& w = est();
    const auto m = amounts::splitAmount(nAmount, "CONVMONEY2EST");
    const auto unit = amounts::optText(cUnit, "CONVMONEY2EST");
    const auto sub = amounts::optText(cSubUnit, "CONVMONEY2EST");
    std::string words;
    for (std::size_t i = 0; i < m.groups.size() && i < 5; ++i) {
        std::string gw = CONVTRIAD2EST(m.groups[i]);
        // The form follows the whole group value, so 1 000 000 takes "miljon " while 2 000 000 and
        // 21 000 000 both take "miljoni ".
        if (!gw.empty()) words = gw + w.place[i][amounts::digitsValue(m.groups[i]) == 1 ? 0 : 1] + words;
    }
    // Zero reads "Null "; the default unit and subunit words switch to "krooni" and " centi"
    // unless the integer or cent value is exactly 1.
    if (words.empty()) words = "Null ";
    return words + amounts::tail(m, unit, m.integer == 1 ? "kroon " : "krooni ", sub,
                                 m.centsValue == 1 ? " cent" : " centi");
}

// The script entries pass their arguments through unchanged; argument checks for the money entry
// are made in splitAmount and optText.
RT_FUNCTION(CONVMONEY2EST) { return voska::CONVMONEY2EST(args[0], args[1], args[2]); }
RT_FUNCTION(CONVTRIAD2EST) { return voska::CONVTRIAD2EST(args.str(0)); }
RT_FUNCTION(CONVTENS2EST) { return voska::CONVTENS2EST(args.str(0)); }
RT_FUNCTION(CONVDIGIT2EST) { return voska::CONVDIGIT2EST(args.str(0)); }

}  // namespace voska
