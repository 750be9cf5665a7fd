// English amounts in words (ASCII): one form of every scale word, tens and
// units joined by a blank.

#include "library/base/amounts_frame.h"
#include "library/base/words_money.h"
#include "runtime/core/registry.h"

namespace voska {

namespace {

// Indexed by a digit value; entry 0 is empty, so a zero digit adds nothing, and every word carries
// its own trailing blank.
const char* const kText[] = {"", "one ", "two ", "three ", "four ", "five ", "six ", "seven ", "eight ", "nine "};
const char* const kText10[] = {"ten ",     "eleven ",  "twelve ",    "thirteen ", "fourteen ",
                               "fifteen ", "sixteen ", "seventeen ", "eighteen ", "nineteen "};
const char* const kText20[] = {"", "", "twen", "thir", "for", "fif", "six", "seven", "eigh", "nine"};
// Scale word by group index, lowest group first, so index 0 (the last three digits) gets none.
const char* const kPlace[] = {"", "thousand ", "million ", "billion ", "trillion "};

}  // namespace

std::string CONVDIGIT2ENG(std::string_view cDigit) { return kText[amounts::digitOf(cDigit)]; }

std::string CONVTENS2ENG(std::string_view cTens) {
    // A missing tens character counts as '0' and a missing unit as "0", so "" and "4" are read
    // without going past the text.
    char t = cTens.empty() ? '0' : cTens[0];
    std::string_view u = cTens.size() > 1 ? cTens.substr(1, 1) : std::string_view("0");
    // 10..19 are one word from kText10; a unit that is not a digit gives "" for the whole pair.
    if (t == '1') {
        if (u[0] < '0' || u[0] > '9') return {};
        return kText10[u[0] - '0'];
    }
    std::string out;
    // For example, when tensOf gives 4, "for" + "ty " is "forty ", and CONVDIGIT2ENG("2") then
    // adds "two ".
    if (int k = amounts::tensOf(t)) out = std::string(kText20[k]) + "ty ";
    return out + CONVDIGIT2ENG(u);
}

std::string CONVTRIAD2ENG(std::string_view cGroup) {
    const std::string g = amounts::pad3(cGroup);
    // An all-zero group gives "", which the money loop takes as the sign to leave out that group
    // and its scale word.
    if (amounts::digitsValue(g) == 0) return {};
    std::string out;
    if (int h = amounts::digitOf(std::string_view(g).substr(0, 1))) out = std::string(kText[h]) + "hundred ";
    // With a zero ten only the unit digit is read, so "305" gives "three hundred five ".
    if (g[1] != '0')
        out += CONVTENS2ENG(std::string_view(g).substr(1, 2));
    else
        out += CONVDIGIT2ENG(std::string_view(g).substr(2, 1));
    return out;
}

std::string CONVMONEY2ENG(const rt::Value& nAmount, const rt::Value& cUnit, const rt::Value& cSubUnit) {
    const auto m = amounts::splitAmount(nAmount, "CONVMONEY2ENG");
    const auto unit = amounts::optText(cUnit, "CONVMONEY2ENG");
    const auto sub = amounts::optText(cSubUnit, "CONVMONEY2ENG");
    std::string words;
    // Groups past the fifth are ignored; each group's words go in front of what is already built,
    // so the highest group ends up first.
    for (std::size_t i = 0; i < m.groups.size() && i < 5; ++i) {
        std::string gw = CONVTRIAD2ENG(m.groups[i]);
        if (!gw.empty()) words = gw + kPlace[i] + words;
    }
    // When every group is zero the amount reads "No ". The default unit and subunit words are
    // singular only for exactly 1 dollar or 1 cent, and amounts::tail receives them together with
    // the caller's texts.
    if (words.empty()) words = "No ";
    return words + amounts::tail(m, unit, m.integer == 1 ? "dollar " : "dollars ", sub,
                                 m.centsValue == 1 ? " cent" : " cents");
}

// The script entries pass their arguments through; the money entry's checks are made by
// splitAmount and optText, which are given the function's name.
RT_FUNCTION(CONVMONEY2ENG) { return voska::CONVMONEY2ENG(args[0], args[1], args[2]); }
RT_FUNCTION(CONVTRIAD2ENG) { return voska::CONVTRIAD2ENG(args.str(0)); }
RT_FUNCTION(CONVTENS2ENG) { return voska::CONVTENS2ENG(args.str(0)); }
RT_FUNCTION(CONVDIGIT2ENG) { return voska::CONVDIGIT2ENG(args.str(0)); }

}  // namespace voska
