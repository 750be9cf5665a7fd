// Lithuanian amounts in words (Windows-1257). The word forms are the
// system's own, as printed on existing documents ("keteri", "devynilika",
// "dešmit", the thousands forms), and stay as they are.

#include "library/base/amounts_frame.h"
#include "library/base/words_money.h"
#include "runtime/core/registry.h"

namespace voska {

namespace {

using amounts::cp1257;

// Built once by lit(). place is [group index][form]; form 0 is used for a group worth exactly 1,
// and the thousands group has a third form.
struct Lit {
    std::string text[10];    // 1..9
    std::string text10[10];  // 10 ("dešimt"), stems of 11..19 followed by "lika "
    std::string text20[10];  // stems of 20..90 followed by "dešmit "
    std::string place[5][2];
    std::string thousands3;  // thousands after a group ending in 0
    std::string simtas, simtai, desmit;
};

// A function-local static built on first use, with each literal converted once through cp1257.
const Lit& lit() {
    static const Lit w = [] {
        Lit t;
        const char* text[] = {"", "vienas ", "du ", "trys ", "keteri ", "penki ", "šeši ", "septyni ", "aštuoni ", "devyni "};
        const char* text10[] = {"dešimt",  "vienuo", "dvy",     "try",      "keturio",
                                "penkio",  "šešio",  "septynio", "aštuonio", "devyni"};
        // Stems of 20..90, completed with the "dešmit " word below; entries 0 and 1 are empty
        // because 10..19 use text10.
        const char* text20[] = {"", "", "dvi", "tris", "keturias", "penkias", "šešias", "septynias", "aštuonias", "devynias"};
        const char* place[5][2] = {{"", ""},
                                   {"tūkstantis ", "tūkstančiai "},
                                   {"milijonas ", "milijonai "},
                                   {"milijardas ", "milijardai "},
                                   {"trilijonas ", "trilijonai "}};
        for (int i = 0; i < 10; ++i) {
            t.text[i] = cp1257(text[i]);
            t.text10[i] = cp1257(text10[i]);
            t.text20[i] = cp1257(text20[i]);
        }
        for (int g = 0; g < 5; ++g)
            for (int f = 0; f < 2; ++f) t.place[g][f] = cp1257(place[g][f]);
        t.thousands3 = cp1257("tūkstančių ");
        t.simtas = cp1257("šimtas ");
        t.simtai = cp1257("šimtai ");
        t.desmit = cp1257("dešmit ");
        return t;
    }();
    return w;
}

}  // namespace

// Digit words carry their trailing blank; a zero digit gives "".
std::string CONVDIGIT2LIT(std::string_view cDigit) { return lit().text[amounts::digitOf(cDigit)]; }

std::string CONVTENS2LIT(std::string_view cTens) {
    const Lit& w = lit();
    char t = cTens.empty() ? '0' : cTens[0];
    std::string_view u = cTens.size() > 1 ? cTens.substr(1, 1) : std::string_view("0");
    if (t == '1') {
        // 10 is "dešimt" plus a blank; 11..19 are a stem plus "lika ", so "11" gives "vienuolika
        // ". A unit that is not a digit gives "".
        if (u[0] == '0') return w.text10[0] + " ";
        if (u[0] < '1' || u[0] > '9') return {};
        return w.text10[u[0] - '0'] + "lika ";
    }
    std::string out;
    // For example "42": "keturias" + "dešmit " + "du " = "keturiasdešmit du ".
    if (int k = amounts::tensOf(t)) out = w.text20[k] + w.desmit;
    return out + CONVDIGIT2LIT(u);
}

std::string CONVTRIAD2LIT(std::string_view cGroup) {
    const std::string g = amounts::pad3(cGroup);
    if (amounts::digitsValue(g) == 0) return {};
    std::string out;
    // The hundreds word agrees with its digit: 100 is "vienas šimtas ", 300 is "trys šimtai ".
    if (int h = amounts::digitOf(std::string_view(g).substr(0, 1))) out = lit().text[h] + (h == 1 ? lit().simtas : lit().simtai);
    if (g[1] != '0')
        out += CONVTENS2LIT(std::string_view(g).substr(1, 2));
    else
        out += CONVDIGIT2LIT(std::string_view(g).substr(2, 1));
    return out;
}

std::string CONVMONEY2LIT(const rt::Value& nAmount, const rt::Value& cUnit, const rt::Value& cSubUnit) {
    const Lit& w = lit();
    const auto m = amounts::splitAmount(nAmount, "CONVMONEY2LIT");
    const auto unit = amounts::optText(cUnit, "CONVMONEY2LIT");
    const auto sub = amounts::optText(cSubUnit, "CONVMONEY2LIT");
    std::string words;
    for (std::size_t i = 0; i < m.groups.size() && i < 5; ++i) {
        // The group is padded here as well because g[2] is read directly to pick the thousands
        // form.
        const std::string g = amounts::pad3(m.groups[i]);
        std::string gw = CONVTRIAD2LIT(g);
        if (gw.empty()) continue;
        // A thousands group ending in 0 takes thousands3, as in 10 000 or 20 000. Otherwise the
        // form follows the whole group value, so 1 000 is "tūkstantis ", while 11 000 and 21 000
        // both take "tūkstančiai ".
        const std::string& scale = (i == 1 && g[2] == '0') ? w.thousands3 : w.place[i][amounts::digitsValue(g) == 1 ? 0 : 1];
        // Each group goes in front of what is already built, so the highest group comes first, and
        // groups past the fifth are dropped by the loop bound.
        words = gw + scale + words;
    }
    // Zero reads "Nulis "; the default words are "litas" and " centas" only when the integer or
    // cent value is exactly 1, and "litai" and " centai" otherwise.
    if (words.empty()) words = "Nulis ";
    return words + amounts::tail(m, unit, m.integer == 1 ? "litas " : "litai ", sub,
                                 m.centsValue == 1 ? " centas" : " centai");
}

// The script entries pass their arguments through unchanged; argument checks for the money entry
// are made in splitAmount and optText.
RT_FUNCTION(CONVMONEY2LIT) { return voska::CONVMONEY2LIT(args[0], args[1], args[2]); }
RT_FUNCTION(CONVTRIAD2LIT) { return voska::CONVTRIAD2LIT(args.str(0)); }
RT_FUNCTION(CONVTENS2LIT) { return voska::CONVTENS2LIT(args.str(0)); }
RT_FUNCTION(CONVDIGIT2LIT) { return voska::CONVDIGIT2LIT(args.str(0)); }

}  // namespace voska
