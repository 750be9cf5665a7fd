// Declared variables of a form ("[Declare]"), the object QRFVars that holds
// them, and the rewriting of form expressions: declared names become members
// of QRFVars and "::" becomes a member access on the caller object.

#include <atomic>

#include "engine/formlang/formlang.h"
#include "engine/formlang/textutil.h"
#include "library/base/msgbox.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"

namespace qrfeng {

using detail::closingBrace;
using detail::ltrim;
using detail::startsWith;
using detail::trim;
using detail::upper;

namespace {

std::atomic<bool> gChecking{false};
std::atomic<bool> gTerminate{false};

constexpr std::string_view kBefore = " +-*/=!<>#^%$.,({[@";
constexpr std::string_view kAfter = " +-*/=!<>#^%$.,)}:[]";

bool terminalChar(char c, bool lAfter, bool lQuotes) {
    if (lQuotes && (c == '\'' || c == '"')) return true;
    return (lAfter ? kAfter : kBefore).find(c) != std::string_view::npos;
}

bool letter(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string textOf(const rt::Value& v) { return v.isStr() ? v.str() : std::string(); }

}  // namespace

MessageWindowScope::MessageWindowScope(const rt::Value& oMsg) : active_(!oMsg.isNil()) {
    if (!active_) return;
    before_ = voska::MSGOBJECT();
    voska::MSGOBJECT(oMsg);
}

MessageWindowScope::~MessageWindowScope() {
    if (!active_) return;
    try {
        voska::MSGOBJECT(before_);
    } catch (...) {
    }
}

bool CHECKING() { return gChecking.load(std::memory_order_relaxed); }
bool CHECKING(bool lSet) {
    gChecking.store(lSet, std::memory_order_relaxed);
    return lSet;
}

void EXECTERMINATE() { gTerminate.store(true, std::memory_order_relaxed); }

bool VALIDLETTER(std::string_view c) { return !c.empty() && letter(c[0]); }

bool VALIDVARIABLENAME(std::string_view cVar) {
    if (cVar.empty()) return false;
    const std::string u = upper(cVar);
    for (const auto& k : bodyKeywords())
        if (u == detail::rtrim(k)) return false;
    if (!letter(cVar[0])) return false;
    for (char c : cVar.substr(1))
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

bool ISTERMINALSIMBOL(std::string_view c, bool lAfter, bool lQuotes) {
    return !c.empty() && terminalChar(c[0], lAfter, lQuotes);
}

namespace {


// The text before a word of a keyword line that names a work area or a
// section: "INSERT word " (the alias word), "SECTION BEGIN " or "SECTION END ".
bool keywordNameWord(std::string_view before) {
    const std::string u = upper(before);
    auto oneWordAndBlank = [](std::string_view rest) {
        return rest.size() >= 2 && rest.find(' ') == rest.size() - 1;
    };
    const std::string_view v(u);
    if (startsWith(v, "INSERT ")) return oneWordAndBlank(v.substr(7));
    if (!startsWith(v, "SECTION ")) return false;
    const std::string_view rest = ltrim(v.substr(8));
    return (startsWith(rest, "BEGIN") || startsWith(rest, "END")) && oneWordAndBlank(rest);
}

// The end (index of its "}") of a code block that opens at "{" at i and
// names cName among its parameters ("{|a, x| ...}"): within it the name is
// the parameter. npos when no such block opens there.
std::size_t blockOfParameter(std::string_view cExpr, std::size_t i, std::string_view cName) {
    std::size_t j = i + 1;
    while (j < cExpr.size() && cExpr[j] == ' ') ++j;
    if (j >= cExpr.size() || cExpr[j] != '|') return std::string_view::npos;
    const std::size_t bar = cExpr.find('|', j + 1);
    if (bar == std::string_view::npos) return std::string_view::npos;
    bool named = false;
    for (std::size_t from = j + 1; from <= bar;) {
        std::size_t comma = cExpr.find(',', from);
        if (comma == std::string_view::npos || comma > bar) comma = bar;
        if (upper(trim(cExpr.substr(from, comma - from))) == cName) named = true;
        from = comma + 1;
    }
    if (!named) return std::string_view::npos;
    const std::size_t k = closingBrace(cExpr, i);
    return k != std::string_view::npos ? k : cExpr.size() - 1;
}

// A "[" at i opens a bracketed text, not an index, when no value stands
// before it (as the expression compiler reads "[": after an operator, an
// opening bracket, a comma or at the start).
bool opensBracketText(std::string_view cExpr, std::size_t i) {
    std::size_t j = i;
    while (j > 0 && cExpr[j - 1] == ' ') --j;
    if (j == 0) return true;
    const char b = cExpr[j - 1];
    const bool value = b == '_' || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                       b == ')' || b == ']' || b == '}' || b == '\'' || b == '"';
    return !value;
}

// Calls hit(i) for each occurrence of what that stands outside quoted and
// bracketed texts, in order and not overlapping, until hit answers false.
template <class Hit>
void scanOutsideTexts(std::string_view s, std::string_view what, Hit hit) {
    char quote = 0;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '[' && opensBracketText(s, i)) {
            const std::size_t close = s.find(']', i + 1);
            if (close == std::string_view::npos) return;
            i = close + 1;
            continue;
        } else if (s.substr(i, what.size()) == what) {
            if (!hit(i)) return;
            i += what.size();
            continue;
        }
        ++i;
    }
}

// The first occurrence of what outside quoted and bracketed texts; npos when none.
std::size_t findOutsideTexts(std::string_view s, std::string_view what) {
    std::size_t found = std::string_view::npos;
    scanOutsideTexts(s, what, [&](std::size_t i) {
        found = i;
        return false;
    });
    return found;
}

// Every "::" of a form's expression as the member access on the caller it
// stands for; one in a quoted or bracketed text is text ("a::b" stays).
std::string callerAccess(std::string_view cExpr) {
    std::string r;
    std::size_t done = 0;
    scanOutsideTexts(cExpr, "::", [&](std::size_t at) {
        r.append(cExpr.substr(done, at - done));
        r.append("RefObj:");
        done = at + 2;
        return true;
    });
    r.append(cExpr.substr(done));
    return r;
}

}  // namespace

std::string STREXPR(std::string_view cExpr, std::string_view cName, std::string_view cReplace, bool lQuotes) {
    // An empty name would match between any two characters.
    if (cName.empty()) return std::string(cExpr);
    const std::string u = upper(cExpr);
    const bool insertWord = startsWith(cName, "DATA") || startsWith(cName, "TABLE");
    std::string r;
    r.reserve(cExpr.size() + 16);
    char quote = 0;
    const std::size_t len = cExpr.size();
    std::size_t i = 0;
    while (i < len) {
        const char c = cExpr[i];
        if (c == '\'' || c == '"') {
            if (!quote)
                quote = c;
            else if (quote == c)
                quote = 0;
        }
        // A bracketed text is text, as a quoted one is.
        if (!quote && c == '[' && opensBracketText(cExpr, i)) {
            const std::size_t close = cExpr.find(']', i + 1);
            const std::size_t end = close == std::string_view::npos ? len : close + 1;
            r.append(cExpr.substr(i, end - i));
            i = end;
            continue;
        }
        // A code block whose parameter has the name keeps it whole.
        if (!quote && c == '{') {
            if (const std::size_t end = blockOfParameter(cExpr, i, cName); end != std::string_view::npos) {
                r.append(cExpr.substr(i, end + 1 - i));
                i = end + 1;
                continue;
            }
        }
        // A code block's body may start right after its parameter list:
        // {|x|nSum += x} names the variable as {|x| nSum += x} does.
        bool match = !quote && std::string_view(u).substr(i, cName.size()) == cName &&
                     (i == 0 || terminalChar(cExpr[i - 1], false, lQuotes) || cExpr[i - 1] == '|') &&
                     (i + cName.size() >= len || terminalChar(cExpr[i + cName.size()], true, lQuotes));
        // INSERT DATA / INSERT TABLE keep their second word.
        if (match && insertWord && detail::rtrim(r) == "INSERT") match = false;
        // A name after "->" is a field of that work area (CLIENTS->DEBT with
        // DEBT declared), one before it names the work area, and so do the
        // alias word of an INSERT line and the name of a SECTION line: made
        // members, they named no field, no work area and another section.
        // Between dots it is a logical value or operator (.T., .AND.).
        if (match && i > 0 && cExpr[i - 1] == '.' && i + cName.size() < len && cExpr[i + cName.size()] == '.')
            match = false;
        if (match && (detail::rtrim(r).ends_with("->") || startsWith(ltrim(cExpr.substr(i + cName.size())), "->") ||
                      keywordNameWord(r)))
            match = false;
        if (match) {
            r.append(cReplace);
            i += cName.size();
        } else {
            r.push_back(c);
            ++i;
        }
    }
    return r;
}

void INSQRFVARS(std::string& cExpr, const rt::Value& aNames) {
    rt::Array* names = aNames.arr();
    if (!names) return;
    // Most lines name few of the declared variables: a name that the text
    // does not hold anywhere is passed over instead of rewritten to the same
    // text, which made a long form with many variables take minutes.
    std::string u = upper(cExpr);
    for (const rt::Value& n : names->items) {
        const std::string name = textOf(n);
        if (name.empty() || u.find(name) == std::string::npos) continue;
        std::string next = STREXPR(cExpr, name, "QRFVars:" + name);
        if (next == cExpr) continue;
        cExpr = std::move(next);
        u = upper(cExpr);
    }
}

void INSFORMVARS(std::string& cExpr, const rt::Value& oVars) {
    if (oVars.isObject()) INSQRFVARS(cExpr, rt::getMember(oVars, "___Vars"));
    cExpr = callerAccess(cExpr);
}

void insFormVarsInGroups(std::string& cLine, const rt::Value& oVars) {
    std::string r;
    std::string_view rest(cLine);
    std::size_t o = 0, c = 0;
    while (detail::nextGroup(rest, o, c)) {
        const std::size_t from = c > o ? o + 1 : c;
        r.append(rest.substr(0, from));
        std::string group(rest.substr(from, c - from));
        INSFORMVARS(group, oVars);
        r.append(group);
        r.push_back('}');
        rest = rest.substr(c + 1);
    }
    r.append(rest);
    cLine = std::move(r);
}

bool VALIDATEEXPR(std::string& cExpr, const rt::Value& oVars) {
    std::string type;
    {
        CheckingScope checking;
        if (!oVars.isNil()) INSFORMVARS(cExpr, oVars);
        type = rt::typeOfText(cExpr);
    }
    if (!oVars.isNil()) return !startsWith(type, "U");
    return type == "N";
}

rt::Value READQRFCLASSDATA(const rt::Value& aLines, const rt::Value& aErrors) {
    rt::Array* lines = aLines.arr();
    rt::Array* errors = aErrors.arr();
    if (!lines) rt::argError("READQRFCLASSDATA", {aLines, aErrors});
    std::vector<rt::Value> decl;
    std::vector<std::string> accepted;
    bool inside = false;
    for (const rt::Value& lv : lines->items) {
        const std::string line = textOf(lv);
        const std::string_view lead = ltrim(line);
        if (startsWith(lead, "//")) continue;
        if (startsWith(TRUPR(line), "[DECLARE]")) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (startsWith(lead, "[")) break;

        const std::size_t eq = line.find('=');
        std::string names;
        for (char c : std::string_view(line).substr(0, eq))
            if (c != ':') names.push_back(c);
        names = upper(trim(names));
        const bool several = names.find(',') != std::string::npos;
        std::string value = "NIL";
        if (!several) {
            // An operator inside a quoted text of the value is text (cHint = 'a:=b').
            const std::size_t assign = findOutsideTexts(line, ":=");
            if (assign != std::string::npos)
                value = std::string(trim(std::string_view(line).substr(assign + 2)));
            else if (eq != std::string::npos)
                value = std::string(trim(std::string_view(line).substr(eq + 1)));
        }
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = names.find(',', start);
            const std::string name(trim(std::string_view(names).substr(start, comma - start)));
            if (!name.empty()) {
                bool dup = false;
                for (const auto& a : accepted)
                    if (a == name) dup = true;
                if (dup) {
                    if (errors) errors->push(rt::Value("Error: Duplicate variable declaration " + name));
                } else if (!VALIDVARIABLENAME(name)) {
                    if (errors) errors->push(rt::Value("Error: Invalid variable name " + name));
                } else {
                    accepted.push_back(name);
                    decl.push_back(rt::makeArray({rt::Value(name), rt::Value(value)}));
                }
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return rt::makeArray(std::move(decl));
}

rt::Value CREATEQRFVARS(const rt::Value& aLines, const rt::Value& refObj, bool& lError, const rt::Value& oMsg,
                        rt::Value& aErrors, bool lErrorRows) {
    aErrors = rt::makeArray();
    rt::Value decl = READQRFCLASSDATA(aLines, aErrors);
    if (decl.arr()->size() == 0) return {};

    // Values that are no expression at all drop their variable silently;
    // "::" is judged as what it stands for, the caller's member access. The
    // value is only compiled here: it runs once, below.
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (const rt::Value& d : decl.arr()->items) {
        std::string value = textOf((*d.arr())[1]);
        if (value.empty()) {
            value = "''";
        } else {
            rt::Ref<rt::Block> compiled;
            if (!rt::tryCompile(callerAccess(value), compiled)) continue;
        }
        names.push_back(textOf((*d.arr())[0]));
        values.push_back(std::move(value));
    }

    std::vector<std::string> members{"___Vars"};
    members.insert(members.end(), names.begin(), names.end());
    rt::ClassDesc* cls = rt::buildClass("QRFVars", members);
    rt::Value vars = rt::newObject(cls);
    std::vector<rt::Value> nameValues;
    for (const auto& n : names) nameValues.emplace_back(n);
    rt::Value nameList = rt::makeArray(nameValues);
    rt::setMember(vars, "___Vars", rt::makeArray(nameValues));

    rt::PrivateFrame frame;
    rt::privateCreate("refObj", refObj);
    rt::privateCreate("QRFVars", vars);
    MessageWindowScope msg(oMsg);

    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string text = values[i];
        INSQRFVARS(text, nameList);
        INSFORMVARS(text, vars);
        gTerminate.store(false, std::memory_order_relaxed);
        // The value runs once, for real: one that asks the user, writes or
        // counts does so once. What its type test would have refused (an
        // error even where the run-time functions answer 0) leaves the
        // variable NIL without a word, as the test did; only an error the
        // test would have let through is the form's error. Either way the
        // test runs only after a failure.
        const rt::Value block = rt::compileBlock("{ |QRFVars, refObj| " + text + " }");
        rt::Value value;
        if (rt::guarded([&] { value = rt::evalBlock(block, {vars, refObj}); })) {
            rt::setMember(vars, names[i], value);
        } else if (VALIDATEEXPR(text, vars)) {
            if (lErrorRows) aErrors.arr()->push(rt::Value("Error: " + names[i] + " := " + values[i]));
            else rt::setMember(vars, names[i], rt::evalBlock(block, {vars, refObj}));
        }
        if (gTerminate.load(std::memory_order_relaxed)) {
            lError = true;
            return {};
        }
    }
    return vars;
}

// ---- registered by name ----

RT_FUNCTION(CREATEQRFVARS) {
    bool lError = args[2].isLog() && args[2].b();
    rt::Value aErrors;
    rt::Value r = CREATEQRFVARS(args[0], args[1], lError, args[3], aErrors);
    if (args.isRef(2)) args.set(2, rt::Value(lError));
    if (args.isRef(4)) args.set(4, aErrors);
    return r;
}

RT_FUNCTION(READQRFCLASSDATA) {
    if (!args[1].isArray()) return READQRFCLASSDATA(args[0], rt::makeArray());
    return READQRFCLASSDATA(args[0], args[1]);
}

RT_FUNCTION(VALIDVARIABLENAME) { return rt::Value(VALIDVARIABLENAME(args.str(0))); }

RT_FUNCTION(VALIDLETTER) { return rt::Value(VALIDLETTER(args.str(0))); }

RT_FUNCTION(VALIDATEEXPR) {
    std::string text = args.str(0);
    bool ok = VALIDATEEXPR(text, args[1]);
    if (args.isRef(0)) args.set(0, rt::Value(text));
    return rt::Value(ok);
}

RT_FUNCTION(STREXPR) {
    return rt::Value(STREXPR(args.str(0), args.str(1), args.str(2), args.log(3, false)));
}

RT_FUNCTION(ISTERMINALSIMBOL) {
    return rt::Value(ISTERMINALSIMBOL(args.str(0), args.log(1, false), args.log(2, false)));
}

RT_FUNCTION(INSQRFVARS) {
    std::string text = args.str(0);
    INSQRFVARS(text, args[1]);
    if (args.isRef(0)) args.set(0, rt::Value(text));
    return {};
}

RT_FUNCTION(INSFORMVARS) {
    std::string text = args.str(0);
    INSFORMVARS(text, args[1]);
    if (args.isRef(0)) args.set(0, rt::Value(text));
    return {};
}

RT_FUNCTION(CHECKING) {
    if (args.count() > 0 && !args[0].isNil()) return rt::Value(CHECKING(args.log(0)));
    return rt::Value(CHECKING());
}

RT_FUNCTION(EXECTERMINATE) {
    EXECTERMINATE();
    return {};
}

}  // namespace qrfeng
