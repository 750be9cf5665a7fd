// Amounts in words: the entry points and the line layout for report forms.

#include "library/base/amounts.h"

#include <cmath>

#include "library/base/amounts_frame.h"
#include "library/base/words_money.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"  // upperAscii

namespace voska {

namespace {

constexpr const char* kPending = "___str___";
constexpr const char* kTooLarge = "***************";

bool beginsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool isBlank(const std::optional<std::string>& s) {
    return !s || s->find_first_not_of(' ') == std::string::npos;
}

std::string blanks(long long n) { return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string(); }

// One line of the text and what is left of it. Words are taken while the
// characters taken, each word with its blank, stay below the width; the last
// word (no blank after it) goes out only once the whole rest is shorter than
// the width.
struct Line {
    std::string line;
    std::string rest;
    bool done = false;  // the whole text went out
};

Line layOut(std::string text, long long width) {
    Line r;
    auto rest = [&] {
        r.line = text + " ";
        r.line += blanks(width - static_cast<long long>(r.line.size()));
        r.done = true;
        return r;
    };
    auto fill = [&] {
        long long count = 0;
        for (;;) {
            auto blank = text.find(' ');
            if (blank == std::string::npos) break;
            count += static_cast<long long>(blank) + 1;
            if (count >= width) break;
            r.line.append(text, 0, blank + 1);
            text.erase(0, blank + 1);
        }
    };
    if (static_cast<long long>(text.size()) < width) return rest();
    fill();
    if (width >= 1 && r.line.find_first_not_of(' ') == std::string::npos) {
        // Nothing but blanks would go out: the amount must still be printed,
        // so the line starts at the next word, and a word too long for the
        // line is cut rather than leaving this line (and every further one)
        // blank.
        auto word = text.find_first_not_of(' ');
        if (word != std::string::npos) {
            r.line.clear();
            text.erase(0, word);
            if (static_cast<long long>(text.size()) < width) return rest();
            fill();
            if (r.line.empty()) {
                auto blank = text.find(' ');
                std::size_t take;
                if (blank != std::string::npos && static_cast<long long>(blank) + 1 <= width)
                    take = blank + 1;  // the word and its blank fill the line exactly
                else
                    take = static_cast<std::size_t>(width > 1 ? width - 1 : 1);
                r.line = text.substr(0, take);
                text.erase(0, take);
                r.done = text.find_first_not_of(' ') == std::string::npos;  // the cut took the end
            }
        }
    }
    r.line += blanks(width - static_cast<long long>(r.line.size()));
    r.rest = std::move(text);
    return r;
}

}  // namespace

std::string CUTRIGHT(std::string_view cText, std::string_view cDelim) {
    if (cDelim.empty()) return std::string(cText);
    auto p = cText.rfind(cDelim);
    return p == std::string_view::npos ? std::string(cText) : std::string(cText.substr(0, p));
}

std::string SUMWRD(const rt::Value& nAmount, const rt::Value& cUnit, const rt::Value& cSubUnit, const rt::Value& cLang) {
    const rt::Value a = nAmount.deref();
    if (!a.isNum()) rt::argError("SUMWRD", {a});
    const std::string lang = rt::upperAscii(amounts::optText(cLang, "SUMWRD").value_or("LV").substr(0, 2));
    if (!amounts::hasWords(a)) return kTooLarge;
    const rt::Value n = rt::Value::num(std::fabs(a.n()), a.decimals());
    std::string text;
    if (lang == "RU")
        text = CONVMONEY2RUS(n, cUnit, cSubUnit);
    else if (lang == "EN")
        text = CONVMONEY2ENG(n, cUnit, cSubUnit);
    else if (lang == "LT")
        text = CONVMONEY2LIT(n, cUnit, cSubUnit);
    else if (lang == "EE")
        text = CONVMONEY2EST(n, cUnit, cSubUnit);
    else
        text = CONVMONEY2LAT(n, cUnit, cSubUnit);
    return amounts::upperFirst(std::move(text));
}

std::string DIGITWRD(const rt::Value& nNumber) {
    const rt::Value a = nNumber.deref();
    if (!a.isNum()) rt::argError("DIGITWRD", {a});
    // A whole number has no cents digits: the text ends "<unit>  <sub-unit>",
    // and three cuts leave the integer words.
    std::string text = SUMWRD(rt::Value::num(std::trunc(a.n()), 0));
    for (int i = 0; i < 3; ++i) text = CUTRIGHT(text, " ");
    return text;
}

std::string SW(const rt::Value& nAmount, const rt::Value& nWidth, const rt::Value& cCurrency, const rt::Value& cSubUnit,
               const rt::Value& cLang) {
    const rt::Value amount = nAmount.deref();
    const rt::Value w = nWidth.deref();
    if (!amount.isNil() && !amount.isNum()) rt::argError("__SW", {amount});
    if (!w.isNil() && !w.isNum()) rt::argError("__SW", {w});
    const long long width = w.isNil() ? 100 : w.asInt();
    rt::checkTextLength(width, "__SW");

    std::optional<std::string> lang = amounts::optText(cLang, "__SW");
    if (!lang) {
        const rt::Value prn = rt::memvarGet("PrnLang");
        lang = (prn.isNum() && prn.n() == 2) ? "LV" : "RU";
    }

    rt::Value pending;
    const bool hasPending = rt::memvarGet(kPending, pending) && pending.isStr();
    if (amount.isNil() && !hasPending) return blanks(width);

    std::optional<std::string> currency = amounts::optText(cCurrency, "__SW");
    if (currency) {
        *currency = rt::upperAscii(*currency);
        if (beginsWith(*currency, "LS") || beginsWith(*currency, "LVL"))
            currency = (amount.isNum() && amount.n() == 1.0) ? "lats" : "lati";
    }
    *lang = rt::upperAscii(*lang);
    const bool ru = beginsWith(*lang, "RU");

    std::optional<std::string> sub = amounts::optText(cSubUnit, "__SW");
    if (currency && (*currency == "USD" || *currency == "EUR" || beginsWith(*currency, "LTL")) && isBlank(sub)) {
        sub = ru ? amounts::cp1251("цент.") : "cent.";
    } else if (!currency || (isBlank(sub) && beginsWith(*currency, "lat"))) {
        if (ru)
            sub = amounts::cp1251("сант.");
        else if (beginsWith(*lang, "LV"))
            sub = amounts::cp1257("santīmi");
        else if (beginsWith(*lang, "EE"))
            sub = "fent.";
        else
            sub = "cent.";
    } else if ((beginsWith(*currency, "RUR") || *currency == "RUB") && isBlank(sub)) {
        sub = ru ? amounts::cp1251("коп.") : "kop.";
    } else if ((beginsWith(*currency, "EEK") || *currency == "EST") && isBlank(sub)) {
        sub = *lang == "RU" ? amounts::cp1251("фент") : "fent";
    } else if (isBlank(sub)) {
        sub = "c.";
    }

    std::string text;
    if (amount.isNum()) {
        const rt::Value rounded = rt::Value::num(amounts::roundHalfUp(amount.n(), 2), 2);
        text = SUMWRD(rounded, currency ? rt::Value(*currency) : rt::Value(), rt::Value(*sub), rt::Value(*lang));
        if (!rt::memvarExists(kPending)) rt::publicCreate(kPending);
    } else {
        text = pending.str();
    }

    Line line = layOut(std::move(text), width);
    if (line.done)
        rt::memvarRelease(kPending);
    else
        rt::memvarSet(kPending, rt::Value(std::move(line.rest)));
    return line.line;
}

RT_FUNCTION(SUMWRD) { return voska::SUMWRD(args[0], args[1], args[2], args[3]); }
RT_FUNCTION(SW) { return voska::SW(args[0], args[1], args[2], args[3], args[4]); }
// Forms know the body of SW by its own name as well.
RT_FUNCTION_AS(swBody, "__SW") { return voska::SW(args[0], args[1], args[2], args[3], args[4]); }
RT_FUNCTION(DIGITWRD) { return voska::DIGITWRD(args[0]); }
RT_FUNCTION(CUTRIGHT) { return voska::CUTRIGHT(args.str(0), args.str(1)); }

}  // namespace voska
