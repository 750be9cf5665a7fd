// Restricted evaluation of stored message texts.

#include "library/base/msgtable.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "library/base/rsc.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/object.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"

namespace voska {

namespace {

// Functions a message text may call: they read their arguments and the
// clock, and change nothing.
constexpr std::string_view kAllowed[] = {
    "ALLTRIM", "ASC",     "AT",     "CDOW",      "CHR",      "CMONTH", "CTOD",   "DATE",    "DAY",
    "DOW",     "DTOC",    "DTOS",   "EMPTY",     "IF",       "IIF",    "INT",    "LEFT",    "LEN",
    "LOWER",   "LTRIM",   "MAX",    "MIN",       "MONTH",    "PADC",   "PADL",   "PADR",    "RAT",
    "REPLICATE", "RIGHT", "ROUND",  "RTRIM",     "SPACE",    "STOD",   "STR",    "STRTRAN", "STRZERO",
    "SUBSTR",  "TIME",    "TRANSFORM", "TRIM",   "UPPER",    "VAL",    "VALTYPE", "YEAR",
};

// Raises a syntax error for the evaluator; the position in the description counts from 1, and the
// whole text goes with the error as its argument.
[[noreturn]] void refuse(std::string_view text, std::size_t pos, const std::string& what) {
    rt::raise({.genCode = rt::EG_SYNTAX,
               .subSystem = "VOSKA",
               .operation = "RSC",
               .description = "Message text: " + what + " at " + std::to_string(pos + 1),
               .args = {rt::Value(std::string(text))}});
}

// What a check found wrong with a text (checking never raises).
struct Fault {
    // Thrown by fail in check mode and caught by messageTextFault, so checking reports a fault as
    // text instead of raising a runtime error.
    std::string what;
};

// A recursive-descent reader over one text: expr reads chains of "+", unary reads a leading minus,
// and primary reads everything else. The position only moves forward, and evaluation happens
// during the same single pass.
class Parser {
public:
    // With check true nothing is evaluated: the text is only read for what
    // the evaluator would refuse.
    explicit Parser(std::string_view t, bool check = false) : t_(t), check_(check), dry_(check ? 1 : 0) {}

    // The whole text must be one expression: in "1 2" the value 1 is read, and then the "2" at
    // position 3 fails as unexpected text.
    rt::Value run() {
        rt::Value v = expr();
        blanks();
        if (p_ < t_.size()) fail(p_, "unexpected text");
        return v;
    }

private:
    std::string_view t_;
    std::size_t p_ = 0;
    bool check_ = false;
    // Counts nested expr calls, so parentheses, array elements and arguments nested past 64 levels
    // are refused before the stack grows deep.
    int depth_ = 0;
    // Above 0 while the branch of a conditional that is not taken is read:
    // it is checked like the rest, and nothing of it is evaluated.
    int dry_ = 0;

    [[noreturn]] void fail(std::size_t pos, const std::string& what) {
        if (check_) throw Fault{what + " at " + std::to_string(pos + 1)};
        refuse(t_, pos, what);
    }

    void blanks() {
        while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t')) ++p_;
    }
    bool eat(char c) {
        blanks();
        if (p_ < t_.size() && t_[p_] == c) {
            ++p_;
            return true;
        }
        return false;
    }
    void need(char c) {
        if (!eat(c)) fail(p_, std::string("expected \"") + c + "\"");
    }

    rt::Value expr() {
        if (++depth_ > 64) fail(p_, "text nested too deeply");
        rt::Value v = unary();
        for (;;) {
            blanks();
            // A "+" followed by "+" or "=" is not addition, so "a++" or "a+=1" stops the chain
            // here, and the rest is refused as unexpected text.
            if (p_ < t_.size() && t_[p_] == '+' && !(p_ + 1 < t_.size() && (t_[p_ + 1] == '+' || t_[p_ + 1] == '='))) {
                ++p_;
                rt::Value r = unary();
                // While dry, no addition is done, so a type mismatch inside a branch that is not
                // taken raises nothing.
                v = dry_ ? rt::Value() : plus(v, r);
            } else {
                break;
            }
        }
        --depth_;
        return v;
    }

    rt::Value unary() {
        blanks();
        // A "-" followed by "-" or ">" is not negation; "->" is the alias arrow that primary
        // reads.
        if (p_ < t_.size() && t_[p_] == '-' && !(p_ + 1 < t_.size() && (t_[p_ + 1] == '-' || t_[p_ + 1] == '>'))) {
            ++p_;
            rt::Value v = primary();
            if (dry_) return v;
            // Negation covers a single primary, so "-1+2" is read as (-1)+2, which gives 1.
            if (!v.isNum()) fail(p_, "minus of a value that is not a number");
            return rt::Value::num(-v.n(), v.decimals());
        }
        return primary();
    }

    rt::Value plus(const rt::Value& a, const rt::Value& b) {
        if (a.isStr() && b.isStr()) return rt::Value(a.str() + b.str());
        // The result keeps the larger count of decimals: 1.5 + 2 gives 3.5 with one decimal.
        if (a.isNum() && b.isNum()) return rt::Value::num(a.n() + b.n(), std::max(a.decimals(), b.decimals()));
        // A date plus a number moves the date by that many days, in either order.
        if (a.isDate() && b.isNum()) return rt::Value::date(a.day() + std::int32_t(b.asInt()));
        if (a.isNum() && b.isDate()) return rt::Value::date(b.day() + std::int32_t(a.asInt()));
        // Any other pair of types goes to the runtime's argument error for "+".
        return rt::argErrorValue("+", {a, b}, 1081);
    }

    rt::Value text(char close) {
        // There are no escapes: the first closing character ends the text, so "[a]b]" ends at the
        // first "]".
        std::size_t start = ++p_;
        std::size_t end = t_.find(close, start);
        if (end == std::string_view::npos) fail(start - 1, "text without its closing quote");
        p_ = end + 1;
        return rt::Value(t_.substr(start, end - start));
    }

    rt::Value number() {
        std::size_t start = p_;
        while (p_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[p_]))) ++p_;
        int dec = 0;
        // A dot counts only when a digit follows it: "1.25" reads as 1.25 with two decimals.
        if (p_ < t_.size() && t_[p_] == '.' && p_ + 1 < t_.size() && std::isdigit(static_cast<unsigned char>(t_[p_ + 1]))) {
            ++p_;
            while (p_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[p_]))) {
                ++p_;
                ++dec;
            }
        }
        return rt::Value::num(rt::decimalValue(t_.substr(start, p_ - start)), dec);
    }

    std::string name() {
        std::size_t start = p_;
        while (p_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[p_])) || t_[p_] == '_')) ++p_;
        // Names are upper-cased, so variables and functions match whatever their case.
        return rt::upperAscii(t_.substr(start, p_ - start));
    }

    rt::Value memvar(const std::string& n, std::size_t at) {
        rt::Value v;
        // In evaluation mode an unknown variable raises the runtime's no-variable error, not a
        // syntax refusal; dry reading never reaches this call.
        if (!rt::memvarGet(n, v)) rt::raiseNoVariable(n, "VOSKA");
        (void)at;
        return v.deref();
    }

    // IF()/IIF() as the language has them: three arguments, either branch
    // may be empty, and only the chosen branch is evaluated.
    rt::Value conditional() {
        rt::Value cond = expr();
        bool pick = false;
        // While dry, the condition is neither type-checked nor used; pick stays false, and both
        // branches are read dry anyway.
        if (!dry_) {
            if (!cond.isLog()) rt::argError("IIF", {cond});
            pick = cond.b();
        }
        need(',');
        rt::Value a = branch(pick);
        need(',');
        rt::Value b = branch(!pick);
        need(')');
        return dry_ ? rt::Value() : (pick ? a : b);
    }

    rt::Value branch(bool taken) {
        blanks();
        // An empty branch gives NIL, as in IIF(x,,"b").
        if (p_ < t_.size() && (t_[p_] == ',' || t_[p_] == ')')) return rt::Value();
        if (taken) return expr();
        // The branch not taken is still parsed, so a syntax fault in it is refused, but nothing in
        // it is evaluated.
        ++dry_;
        expr();
        --dry_;
        return rt::Value();
    }

    rt::Value primary() {
        blanks();
        if (p_ >= t_.size()) fail(p_, "missing value");
        char c = t_[p_];
        if (c == '"' || c == '\'') return text(c);
        if (c == '[') return text(']');
        if (c == '(') {
            ++p_;
            rt::Value v = expr();
            need(')');
            return v;
        }
        if (c == '{') {
            ++p_;
            blanks();
            // "{|" starts a code block and is refused; any other brace builds an array whose
            // elements are each an expression.
            if (p_ < t_.size() && t_[p_] == '|') fail(p_, "code blocks are not allowed");
            auto arr = rt::make<rt::Array>();
            if (!eat('}')) {
                do {
                    arr->push(expr());
                } while (eat(','));
                need('}');
            }
            return rt::Value(arr);
        }
        // A number may begin with a dot, as in ".5".
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && p_ + 1 < t_.size() && std::isdigit(static_cast<unsigned char>(t_[p_ + 1]))))
            return number();
        // Logical literals are .T., .Y., .F. and .N. in either case; .T. and .Y. give true.
        if (c == '.' && p_ + 2 < t_.size() && t_[p_ + 2] == '.') {
            char l = char(std::toupper(static_cast<unsigned char>(t_[p_ + 1])));
            if (l == 'T' || l == 'Y' || l == 'F' || l == 'N') {
                p_ += 3;
                return rt::Value(l == 'T' || l == 'Y');
            }
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t at = p_;
            std::string n = name();
            blanks();
            // After a name, "->" accepts only M or MEMVAR as the alias, so "FIELD->x" is refused
            // at the alias.
            if (p_ + 1 < t_.size() && t_[p_] == '-' && t_[p_ + 1] == '>') {
                // Only the memory-variable alias may be named.
                if (n != "M" && n != "MEMVAR") fail(at, "fields are not allowed");
                p_ += 2;
                blanks();
                std::size_t at2 = p_;
                std::string v = name();
                if (v.empty()) fail(at2, "missing variable name");
                if (dry_) return rt::Value();
                return memvar(v, at2);
            }
            if (p_ < t_.size() && t_[p_] == '(') {
                // The list is checked before the arguments are read, so a function that is not
                // allowed is refused even inside a dry branch.
                if (!messageFunctionAllowed(n)) fail(at, "function " + n + "() is not allowed");
                ++p_;
                // IF and IIF go to conditional, so only the chosen branch is evaluated.
                if (n == "IF" || n == "IIF") return conditional();
                std::vector<rt::Value> args;
                if (!eat(')')) {
                    do {
                        blanks();
                        // An empty argument passes NIL, as in PADL(x,,"0").
                        if (p_ < t_.size() && (t_[p_] == ',' || t_[p_] == ')'))
                            args.emplace_back();  // empty argument
                        else
                            args.push_back(expr());
                    } while (eat(','));
                    need(')');
                }
                if (dry_) return rt::Value();
                return rt::callFunction(n, std::move(args));
            }
            // NIL is a literal here, never a variable.
            if (n == "NIL") return rt::Value();
            if (dry_) return rt::Value();
            return memvar(n, at);
        }
        // Any other character, such as "&", is refused where it stands.
        fail(p_, std::string("\"") + c + "\" is not allowed");
    }
};

}  // namespace

// The name is upper-cased before the lookup, so "left" matches LEFT.
bool messageFunctionAllowed(std::string_view name) {
    std::string n = rt::upperAscii(name);
    return std::find(std::begin(kAllowed), std::end(kAllowed), n) != std::end(kAllowed);
}

rt::Value evalMessageText(std::string_view text) {
    // Evaluation mode: any fault raises through refuse.
    return Parser(text).run();
}

std::string messageTextFault(std::string_view stored) {
    std::string text;
    text.reserve(stored.size());
    // CR and LF are dropped, so a text stored over several lines is checked as one line, and fault
    // positions count without them.
    for (char c : stored)
        if (c != '\r' && c != '\n') text += c;
    // A blank text reports no fault.
    if (text.find_first_not_of(" \t") == std::string::npos) return {};
    try {
        Parser(text, true).run();
    } catch (const Fault& f) {
        return f.what;
    }
    return {};
}

}  // namespace voska
