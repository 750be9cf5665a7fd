// Browse column definitions read from a section of a settings file. Each
// line's key is an expression compiled into the column's block: the program
// runs what its own settings files say, so these files belong to the
// program and its administrator, not to users' data.
#include "library/base/arrays.h"
#include "library/base/rwini.h"
#include "library/base/tokens.h"
#include "library/browse/wbrowse.h"
#include "library/windows/wincommon.h"
#include "runtime/core/files.h"
#include "runtime/core/memvar.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"

namespace voska {

namespace {

// A key that is blank after trimming, or that starts with "//", ";" or "*", marks a line that
// defines no column.
bool isComment(std::string_view key) {
    std::string k = win::trim(key);
    if (win::blank(k)) return true;
    return k.rfind("//", 0) == 0 || k[0] == ';' || k[0] == '*';
}

// The search resumes after the inserted text, so a replacement that holds the searched text is not
// replaced again.
std::string replaceAll(std::string s, std::string_view what, std::string_view with) {
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

// Gives the variable's number, or def when the variable is missing or not numeric.
long long numVar(std::string_view name, long long def) {
    rt::Value v;
    if (!rt::memvarGet(name, v)) return def;
    v = v.deref();
    return v.isNum() ? v.asInt() : def;
}

}  // namespace

void READBROWSESETTINGS(const rt::Value& cSection, const rt::Value& cIniFile, const rt::Value& oBrowse,
                        rt::Value& aFields, rt::Value& aHeader, rt::Value& aFooter, rt::Value& aPicture,
                        rt::Value& aColID) {
    // Without a readable file or a non-blank section name, the output arguments are left as they
    // were.
    if (!cIniFile.isStr() || !rt::fileExists(cIniFile.sv()) || !cSection.isStr() || win::blank(cSection.sv())) return;
    rt::Value lines = R_INIREAD(cSection, rt::Value(), rt::Value(), cIniFile);
    std::vector<std::pair<std::string, std::string>> defs;
    if (rt::Array* a = lines.arr())
        for (auto& pr : a->items) {
            rt::Array* kv = pr.arr();
            // A pair without a text key is skipped. A value that is not text counts as an empty
            // definition.
            if (!kv || kv->size() < 2 || !(*kv)[0].isStr()) continue;
            if (isComment((*kv)[0].sv())) continue;
            defs.emplace_back((*kv)[0].str(), (*kv)[1].isStr() ? (*kv)[1].str() : std::string());
        }
    // With no column lines the output arguments are left untouched.
    if (defs.empty()) return;

    std::size_t n = defs.size();
    std::vector<rt::Value> fields(n), screen(n), print(n), footers(n), pictures(n), ids(n);
    rt::Value frozen = rt::makeArray(), totals = rt::makeArray();
    rt::WorkArea* cur = rt::currentArea();
    std::string alias = cur ? cur->alias() : std::string();
    bool anyFooter = false;
    // These default to 1 and 2 when the memory variables are absent.
    long long stdLang = numVar("StdLang", 1), prnLang = numVar("PrnLang", 2);
    for (std::size_t i = 0; i < n; ++i) {
        // The key is upper-cased and each "ALIAS" is replaced by the current area's alias before
        // compiling. For example "alias->name" in area CUST becomes "CUST->NAME".
        std::string expr = replaceAll(rt::upperAscii(win::trim(defs[i].first)), "ALIAS", alias);
        fields[i] = STOB(rt::Value(expr));
        // The six ";" parts are the headings, the frozen mark, the total mark, the footer, the
        // picture and the column id. Parts missing from the line become empty.
        std::vector<std::string> parts = STOA(win::trim(defs[i].second), ";");
        parts.resize(6);
        std::vector<std::string> heads = STOA(parts[0], ",");
        // When the screen and print languages are the same, one heading serves both: language 1
        // copies the first heading over the second, and any other language copies the second over
        // the first.
        if (stdLang == prnLang && heads.size() >= 2) {
            if (stdLang == 1) heads[1] = heads[0];
            else heads[0] = heads[1];
        }
        // A single heading text serves the screen and print alike.
        screen[i] = rt::Value(win::trim(heads[0]));
        print[i] = rt::Value(win::trim(heads.size() >= 2 ? heads[1] : heads[0]));
        auto set = [&](int k) { return !win::blank(parts[std::size_t(k)]); };
        // The frozen and total lists hold 1-based column numbers, so a mark on the third line adds
        // 3.
        if (set(1)) frozen.arr()->push(rt::Value(static_cast<double>(i + 1)));
        if (set(2)) totals.arr()->push(rt::Value(static_cast<double>(i + 1)));
        if (set(3)) {
            footers[i] = rt::Value(win::trim(parts[3]));
            anyFooter = true;
        }
        if (set(4)) pictures[i] = rt::Value(win::trim(parts[4]));
        if (set(5)) ids[i] = rt::Value(win::trim(parts[5]));
    }
    aFields = rt::makeArray(fields);
    aHeader = rt::makeArray({rt::makeArray(screen), rt::makeArray(print)});
    // The footer array is given only when at least one line names a footer; otherwise it is NIL.
    aFooter = anyFooter ? rt::makeArray(footers) : rt::Value();
    aPicture = rt::makeArray(pictures);
    aColID = rt::makeArray(ids);
    // An empty list is handed on as NIL.
    rt::Value frozenCols = frozen.arr()->size() ? frozen : rt::Value();
    rt::Value totalCols = totals.arr()->size() ? totals : rt::Value();
    // A WBrowse gets its frozen and search-total slots set directly.
    if (auto* b = oBrowse.isObject() ? dynamic_cast<WBrowse*>(oBrowse.obj()) : nullptr) {
        b->at(WBrowse::M::frozen) = frozenCols;
        b->at(WBrowse::M::searchTotal) = totalCols;
        return;
    }
    // An exported function: a host may hand it an object of its own with these members.
    win::setMember(oBrowse, "frozen", frozenCols);
    win::setMember(oBrowse, "searchTotal", totalCols);
}

}  // namespace voska
