// Latvian amounts in words (Windows-1257), the default language.

#include "library/base/amounts_frame.h"
#include "library/base/words_money.h"
#include "runtime/core/registry.h"

namespace voska {

namespace {

using amounts::cp1257;

// Built once by lat(). place is [group index][form]; form 0 is the singular, chosen in
// CONVMONEY2LAT by a rule that differs for the thousands group.
struct Lat {
    std::string text[10];    // 1..9
    std::string text10[10];  // stems of 10..19, followed by "smit "
    std::string text20[10];  // stems of 20..90, followed by "desmit "
    std::string place[5][2];
    std::string simts, simti, smit, desmit, zero, lats, lati, cent, cents;
};

// A function-local static built on first use; only the table literals pass through cp1257, while
// the fixed words set below are kept as written.
const Lat& lat() {
    static const Lat w = [] {
        Lat t;
        // Unlike the Estonian table, each digit word here carries its trailing blank, so the
        // callers add none.
        const char* text[] = {"", "viens ", "divi ", "trīs ", "četri ", "pieci ", "seši ", "septiņi ", "astoņi ", "deviņi "};
        // Entry 0 plus "smit " makes 10, "desmit "; "vienpad" + "smit " makes 11, "vienpadsmit ".
        const char* text10[] = {"de", "vienpad", "divpad", "trīspad", "četrpad",
                                "piecpad", "sešpad", "septiņpad", "astoņpad", "deviņpad"};
        const char* text20[] = {"", "", "div", "trīs", "četr", "piec", "seš", "septiņ", "astoņ", "deviņ"};
        const char* place[5][2] = {{"", ""},
                                   {"tūkstotis ", "tūkstoši "},
                                   {"miljons ", "miljoni "},
                                   {"miljards ", "miljardi "},
                                   {"triljons ", "triljoni "}};
        for (int i = 0; i < 10; ++i) {
            t.text[i] = cp1257(text[i]);
            t.text10[i] = cp1257(text10[i]);
            t.text20[i] = cp1257(text20[i]);
        }
        for (int g = 0; g < 5; ++g)
            for (int f = 0; f < 2; ++f) t.place[g][f] = cp1257(place[g][f]);
        t.simts = "simts ";
        t.simti = "simti ";
        t.smit = "smit ";
        t.desmit = "desmit ";
        t.zero = "Nulle ";
        t.lats = "lats ";
        t.lati = "lati ";
        t.cent = " cent";
        t.cents = " cents";
        return t;
    }();
    return w;
}

}  // namespace

// A zero digit gives "", which leaves nothing after a round ten such as "divdesmit ".
std::string CONVDIGIT2LAT(std::string_view cDigit) { return lat().text[amounts::digitOf(cDigit)]; }

std::string CONVTENS2LAT(std::string_view cTens) {
    const Lat& w = lat();
    char t = cTens.empty() ? '0' : cTens[0];
    std::string_view u = cTens.size() > 1 ? cTens.substr(1, 1) : std::string_view("0");
    // A unit that is not a digit gives "" for the whole pair.
    if (t == '1') {
        if (u[0] < '0' || u[0] > '9') return {};
        return w.text10[u[0] - '0'] + w.smit;
    }
    std::string out;
    // For example "35": "trīs" + "desmit " + "pieci " = "trīsdesmit pieci ".
    if (int k = amounts::tensOf(t)) out = w.text20[k] + w.desmit;
    return out + CONVDIGIT2LAT(u);
}

std::string CONVTRIAD2LAT(std::string_view cGroup) {
    const std::string g = amounts::pad3(cGroup);
    if (amounts::digitsValue(g) == 0) return {};
    std::string out;
    // The hundreds word agrees with its digit: 100 is "viens simts ", 200 is "divi simti ".
    if (int h = amounts::digitOf(g.substr(0, 1))) out = lat().text[h] + (h == 1 ? lat().simts : lat().simti);
    if (g[1] != '0')
        out += CONVTENS2LAT(std::string_view(g).substr(1, 2));
    else
        out += CONVDIGIT2LAT(std::string_view(g).substr(2, 1));
    return out;
}

std::string CONVMONEY2LAT(const rt::Value& nAmount, const rt::Value& cUnit, const rt::Value& cSubUnit) {
    const Lat& w = lat();
    const auto m = amounts::splitAmount(nAmount, "CONVMONEY2LAT");
    const auto unit = amounts::optText(cUnit, "CONVMONEY2LAT");
    const auto sub = amounts::optText(cSubUnit, "CONVMONEY2LAT");
    std::string words;
    for (std::size_t i = 0; i < m.groups.size() && i < 5; ++i) {
        // The group is padded here as well because g[2] and g.substr(1, 2) are read directly
        // below.
        const std::string g = amounts::pad3(m.groups[i]);
        std::string gw = CONVTRIAD2LAT(g);
        if (gw.empty()) continue;
        int form;
        if (i == 1)  // thousands agree with the last digit: 21 000 is "tūkstotis", 11 000 is not
            form = (g[2] == '1' && g.substr(1, 2) != "11") ? 0 : 1;
        else
            form = amounts::digitsValue(g) == 1 ? 0 : 1;
        // Each group goes in front of the words built so far, so the highest group comes first,
        // and groups past the fifth are dropped by the loop bound.
        words = gw + w.place[i][form] + words;
    }
    // Zero reads "Nulle "; "lats" and " cent" are used only when the integer or cent value is
    // exactly 1.
    if (words.empty()) words = w.zero;
    return words + amounts::tail(m, unit, m.integer == 1 ? w.lats : w.lati, sub, m.centsValue == 1 ? w.cent : w.cents);
}

// The script entries pass their arguments through unchanged; the money entry's argument checks are
// made in splitAmount and optText.
RT_FUNCTION(CONVMONEY2LAT) { return voska::CONVMONEY2LAT(args[0], args[1], args[2]); }
RT_FUNCTION(CONVTRIAD2LAT) { return voska::CONVTRIAD2LAT(args.str(0)); }
RT_FUNCTION(CONVTENS2LAT) { return voska::CONVTENS2LAT(args.str(0)); }
RT_FUNCTION(CONVDIGIT2LAT) { return voska::CONVDIGIT2LAT(args.str(0)); }

}  // namespace voska
