#include "library/browse/search.h"

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <tuple>
#include <unordered_set>

#include "library/base/convert.h"
#include "library/base/dbopen.h"
#include "library/base/msgbox.h"
#include "library/base/records.h"
#include "library/base/rsc.h"
#include "library/base/tokens.h"
#include "library/browse/wbrowse.h"
#include "library/browse/wbrowse_p.h"
#include "library/entry/wgetdlg.h"
#include "library/windows/msgdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/date.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/memvar.h"
#include "runtime/core/object.h"
#include "runtime/core/path.h"
#include "runtime/core/scope.h"
#include "runtime/core/text.h"
#include "runtime/data/collation.h"
#include "runtime/data/order_iface.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/font.h"

namespace voska {

namespace {

// ---- small helpers ------------------------------------------------------------------

rt::Value elemAt(const rt::Value& arr, long i) {  // from 1; NIL outside
    rt::Array* a = arr.deref().arr();
    if (!a || i < 1 || std::size_t(i) > a->size()) return {};
    return (*a)[std::size_t(i - 1)].deref();
}
long lenOf(const rt::Value& v) {
    rt::Array* a = v.deref().arr();
    return a ? long(a->size()) : 0;
}

// EMPTY() of a value: the empty default a column reads on its empty record.
bool emptyValue(const rt::Value& v) {
    switch (v.type()) {
        case rt::Type::Nil: return true;
        case rt::Type::Char: return win::blank(v.sv());
        case rt::Type::Number: return v.n() == 0;
        case rt::Type::Date: return v.day() == 0;
        case rt::Type::Logical: return !v.b();
        case rt::Type::Array: {
            // A begins-and-ends criterion is empty only when both parts are.
            for (auto& x : v.arr()->items)
                if (!emptyValue(x.deref())) return false;
            return true;
        }
        default: return false;
    }
}


// The upper case of every byte as LRUPPER makes it, for comparisons that
// upper-case one byte at a time instead of building texts per record.
const std::array<unsigned char, 256>& upperOf() {
    static const std::array<unsigned char, 256> t = [] {
        std::array<unsigned char, 256> r{};
        for (int c = 0; c < 256; ++c) {
            char ch = char(c);
            r[std::size_t(c)] = static_cast<unsigned char>(LRUPPER(std::string_view(&ch, 1))[0]);
        }
        return r;
    }();
    return t;
}
bool sameUpper(std::string_view text, std::string_view up) {  // up is upper-cased already
    if (text.size() != up.size()) return false;
    const auto& u = upperOf();
    for (std::size_t i = 0; i < up.size(); ++i)
        if (u[static_cast<unsigned char>(text[i])] != static_cast<unsigned char>(up[i])) return false;
    return true;
}
bool beginsUpper(std::string_view text, std::string_view up) {
    return text.size() >= up.size() && sameUpper(text.substr(0, up.size()), up);
}
bool endsUpper(std::string_view text, std::string_view up) {
    return text.size() >= up.size() && sameUpper(text.substr(text.size() - up.size()), up);
}
bool containsUpper(std::string_view text, std::string_view up) {
    if (up.empty()) return true;
    if (text.size() < up.size()) return false;
    for (std::size_t i = 0; i + up.size() <= text.size(); ++i)
        if (sameUpper(text.substr(i, up.size()), up)) return true;
    return false;
}

// The text a text criterion tests: a column that yields another type is
// tested by its display text.
std::string_view textOfCell(const rt::Value& e, std::string& scratch) {
    if (e.isStr()) return e.sv();
    scratch = e.isNil() ? std::string() : XTOC(e);
    return scratch;
}

rt::Value compileSource(const rt::Value& src) {
    if (src.isBlock()) return src;
    // Column expressions come from the program's own browse definitions.
    if (src.isStr()) return rt::compileBlock("{ || " + src.str() + " }");
    return {};
}

std::string upperAlias(const rt::Value& v) { return rt::upperAscii(win::trimmed(v)); }

// ---- criteria ---------------------------------------------------------------------

struct Criterion {
    long pos = 0;        // position in the arrays given (from 1)
    rt::Value block;     // the value source, compiled
    std::string table;   // the table it belongs to, upper case
    rt::Value value;     // the value as MAKECHMODE left it
    rt::Value mode;      // NIL: a type without a mode
    std::string v, v2;   // text modes: the value (parts) upper-cased

    int modeNo() const { return mode.isNum() ? int(mode.asInt()) : 99; }
    bool textMode() const { int m = modeNo(); return m >= chmode::Equal && m <= chmode::BeginsEnds; }

    bool passes(const rt::Value& e) const {
        if (textMode()) {
            std::string scratch;
            std::string_view t = textOfCell(e, scratch);
            switch (modeNo()) {
                case chmode::Equal: return sameUpper(rt::trimBoth(t), v);
                case chmode::Contains: return containsUpper(t, v);
                case chmode::Begins: return beginsUpper(t, v);
                case chmode::Ends: return endsUpper(rt::trimRight(t), v);
                default: return beginsUpper(t, v) && endsUpper(rt::trimRight(t), v2);
            }
        }
        // Dates, numbers and values of other types: equal values of one type.
        if (e.type() != value.type()) return false;
        if (e.isDate()) return e.day() == value.day();
        if (e.isNum()) return e.n() == value.n();
        if (e.isLog()) return e.b() == value.b();
        if (e.isStr()) return e.sv() == value.sv();
        return false;
    }
};

// The keys a text criterion can match in an order, visited by seeks. The
// record test ignores the difference between small and capital letters (and,
// for "equals", leading blanks), so the records it takes lie in several runs
// of a case-sensitive order: one per spelling of the value in small and
// capital letters. A walk reads a key, and when no spelling begins it, seeks
// the next spelling that sorts after it instead of reading the keys between.
// The seek so selects exactly the records the record test takes.
class Spellings {
public:
    // The keys whose first characters upper-case to up (upper case already).
    explicit Spellings(std::string_view up) : coll_(rt::currentCollation()) {
        const auto& u = upperOf();
        for (unsigned char p : up) {
            std::vector<unsigned char> bytes;
            for (int c = 0; c < 256; ++c)
                if (u[std::size_t(c)] == p) bytes.push_back(static_cast<unsigned char>(c));
            // A character no upper-casing makes: no key can match.
            if (bytes.empty()) none_ = true;
            std::sort(bytes.begin(), bytes.end(), [&](unsigned char a, unsigned char b) { return rank(a) < rank(b); });
            allowed_.push_back(std::move(bytes));
        }
    }
    bool none() const { return none_; }
    // The first key that can match.
    std::string first() const {
        std::string s;
        for (auto& a : allowed_) s += char(a.front());
        return s;
    }
    enum Step { Match, SeekTo, Done };
    // For a key beginning with t: Match, or the next spelling after it to
    // seek (next), or Done when none sorts after it.
    Step step(std::string_view t, std::string& next) const {
        const std::size_t n = allowed_.size();
        std::size_t i = 0;
        while (i < n && i < t.size() && has(i, t[i])) ++i;
        if (i == n) return Match;
        // The spelling's first i characters are t's; from position i back,
        // the first place that can take a character sorting after t's.
        for (std::size_t j = std::min(i, n - 1) + 1; j-- > 0;) {
            int r = j < t.size() ? rank(static_cast<unsigned char>(t[j])) : -1;
            for (unsigned char a : allowed_[j]) {
                if (rank(a) <= r) continue;
                next.assign(t.substr(0, j));
                next += char(a);
                for (std::size_t k = j + 1; k < n; ++k) next += char(allowed_[k].front());
                return SeekTo;
            }
        }
        return Done;
    }

private:
    int rank(unsigned char c) const { return coll_.identity ? int(c) : int(coll_.rank[c]); }
    bool has(std::size_t i, char c) const {
        int r = rank(static_cast<unsigned char>(c));
        for (unsigned char a : allowed_[i])
            if (rank(a) == r) return true;
        return false;
    }
    const rt::Collation& coll_;
    std::vector<std::vector<unsigned char>> allowed_;
    bool none_ = false;
};

// The seek that serves one criterion in an order of the browse's table.
struct Seek {
    bool active = false;
    const Criterion* crit = nullptr;
    int order = 0;
    rt::Value key;    // a date sought as it is
    std::string up;   // a text: the value upper-cased
};

// Whether an order holds every record under a key that begins with the
// field's own text, in ascending order: only then can a seek find all the
// records a test of each record would take.
bool servesEveryRecord(rt::Order* o, std::string_view fieldName) {
    if (!o || o->descending() || o->unique() || !o->forExpr().empty()) return false;
    std::string key;
    for (char c : o->keyExpr())
        if (c != ' ') key += c;
    key = rt::upperAscii(key);
    return key == fieldName || (key.size() > fieldName.size() && key.compare(0, fieldName.size(), fieldName) == 0 &&
                                key[fieldName.size()] == '+');
}

// The remembered values of the criteria dialogs, for the library's lifetime.
std::vector<rt::Value>& searchBegValues() {
    static std::vector<rt::Value> list;
    return list;
}

// The wait window's stop flag, read once per record; reading it lets the
// window answer its Cancel button.
struct CancelFlag {
    rt::Value wait;
    MsgDialog* msg = wait.isObject() ? dynamic_cast<MsgDialog*>(wait.obj()) : nullptr;
    bool operator()() const {
        if (msg) return msg->terminated();
        return waitTerminated(wait);
    }
};

// The data block of an object in a field list: a browse column's by its
// slot; an object of a host's own that is no column by name.
rt::Value columnLink(const rt::Value& e) {
    if (rt::ui::Column* c = rt::ui::columnOf(e)) return c->at(rt::ui::Column::M::dataLink);
    return win::member(e, "dataLink");
}

WBrowse& browseOf(const rt::Value& browse, std::string_view fn) {
    auto* b = browse.isObject() ? dynamic_cast<WBrowse*>(browse.obj()) : nullptr;
    if (!b) rt::argError(fn, {browse});
    return *b;
}

// The browse's own table and range, whatever table the browse shows now.
struct OwnRange {
    WBrowse& b;
    rt::WorkArea* area;
    rt::Value eofBlock, bofBlock;

    bool outside() {
        // A record the browse hides (its filter, deleted records hidden) is
        // none of its rows, also when another table's record led to it.
        if (area->eof() || area->bof() || !area->visible()) return true;
        return rt::isTrue(rt::evalBlock(eofBlock)) || rt::isTrue(rt::evalBlock(bofBlock));
    }
    bool atEnd() { return area->eof() || rt::isTrue(rt::evalBlock(eofBlock)); }
    // The first record of the range in the browse's own order (the own table
    // selected).
    void goTop() {
        int ord = int(b.at(WBrowse::M::IndexOrd).asInt());
        // Without a key range every record of the table is read whatever the
        // order: the natural order reads them without walking an index.
        if (!rt::isTrue(b.at(WBrowse::M::lCondBrowse))) ord = 0;
        if (ord >= 0 && ord <= area->orderCount()) area->setOrder(ord);
        if (rt::isTrue(b.at(WBrowse::M::lCondBrowse)) && area->controllingOrder()) {
            rt::Value key = rt::evalBlock(b.at(WBrowse::M::TopBorder));
            area->seek(key, true);
        } else {
            area->goTop();
        }
    }
};

rt::Value makeNoop() {
    return rt::makeBlock([](rt::Args&) { return rt::Value(); });
}

// The result table's relation into the browse's table by record number.
void relateResult(rt::WorkArea* result, rt::WorkArea* own) {
    result->clearRelations();
    result->addRelation(own, rt::compile("(Ptr)"), "(Ptr)");
}

void eraseFiles(const rt::Value& list) {
    if (rt::Array* a = list.deref().arr())
        for (auto& f : a->items)
            if (f.deref().isStr()) rt::fileErase(f.deref().sv());
}

void removeAt(const rt::Value& arr, long i) {
    rt::Array* a = arr.deref().arr();
    if (a && i >= 1 && std::size_t(i) <= a->size()) a->items.erase(a->items.begin() + (i - 1));
}

}  // namespace

// ---- MAKECHMODE, CLEARSEARCHBEGVAL, FIELDINDEX ------------------------------------------

void MAKECHMODE(const rt::Value& valuesV, const rt::Value& modesV) {
    rt::Array* values = valuesV.deref().arr();
    rt::Array* modes = modesV.deref().arr();
    if (!values || !modes) return;
    if (modes->size() < values->size()) modes->items.resize(values->size());
    for (std::size_t i = 0; i < values->size(); ++i) {
        rt::Value v = (*values)[i].deref();
        if (v.isStr()) {
            std::string t = std::string(rt::trimBoth(v.sv()));
            bool first = !t.empty() && t.front() == '*', last = !t.empty() && t.back() == '*';
            if (first && last) {
                (*modes)[i] = rt::Value(chmode::Contains);
                (*values)[i] = rt::Value(t.size() >= 2 ? t.substr(1, t.size() - 2) : std::string());
            } else if (first) {
                (*modes)[i] = rt::Value(chmode::Ends);
                (*values)[i] = rt::Value(t.substr(1));
            } else if (last) {
                (*modes)[i] = rt::Value(chmode::Begins);
                (*values)[i] = rt::Value(t.substr(0, t.size() - 1));
            } else if (t.find('*') == std::string::npos) {
                (*modes)[i] = rt::Value(chmode::Equal);
                (*values)[i] = rt::Value(t);
            } else {
                std::size_t star = t.find('*');
                (*modes)[i] = rt::Value(chmode::BeginsEnds);
                (*values)[i] = rt::makeArray({rt::Value(t.substr(0, star)), rt::Value(t.substr(star + 1))});
            }
        } else if (v.isDate()) {
            (*modes)[i] = rt::Value(chmode::Date);
        } else if (v.isNum()) {
            (*modes)[i] = rt::Value(chmode::Number);
        }
    }
}

void CLEARSEARCHBEGVAL() { searchBegValues().clear(); }

rt::Value FIELDINDEX(const rt::Value& sources) {
    rt::Value positions = rt::makeArray(), orders = rt::makeArray();
    rt::WorkArea* a = rt::currentArea();
    for (long i = 1; a && i <= lenOf(sources); ++i) {
        rt::Value s = elemAt(sources, i);
        if (!s.isStr()) continue;
        std::string name = rt::upperAscii(std::string(rt::trimBoth(TTOKEN(s.sv(), "->", 2))));
        if (name.empty()) continue;
        for (int n = 1; n <= a->orderCount(); ++n) {
            std::string key = rt::upperAscii(a->order(n)->keyExpr());
            if (key.empty()) break;
            if (key.compare(0, name.size(), name) == 0) {
                positions.arr()->push(rt::Value(i));
                orders.arr()->push(rt::Value(n));
                break;
            }
        }
    }
    return rt::makeArray({positions, orders});
}

std::vector<std::string> tempTableFiles(const std::string& tableFile) {
    TableNames names = tableNames(tableFile);
    std::string stem = names.index.substr(0, names.index.size() - 4);
    return {names.table, names.index, stem + ".fpt"};
}

std::string tempTableFolder(const rt::Value& folder) {
    rt::Value f = folder.deref();
    if (f.isStr() && !rt::trimBoth(f.sv()).empty()) return f.str();
    return rt::tempFolder() + "/";
}

// ---- MAKECHOICE ----------------------------------------------------------------------

namespace {

// The criteria as given, each with its value source compiled.
std::vector<Criterion> readCriteria(const rt::Value& sources, const rt::Value& tables, const rt::Value& values,
                                    const rt::Value& modes, const std::string& alias) {
    std::vector<Criterion> crits;
    for (long i = 1; i <= lenOf(sources); ++i) {
        Criterion c;
        c.pos = i;
        c.block = compileSource(elemAt(sources, i));
        c.table = upperAlias(elemAt(tables, i));
        if (c.table.empty()) c.table = alias;
        c.value = elemAt(values, i);
        c.mode = elemAt(modes, i);
        crits.push_back(std::move(c));
    }
    return crits;
}

// The result table of a new search, made in the current area; null when no
// temporary name could be had. A search shown until now is closed and its
// files erased first.
rt::WorkArea* openFreshResult(WBrowse& b, std::string& tableFile, std::string& indexFile) {
    if (b.inSearch()) {
        if (rt::WorkArea* shown = b.curArea()) {
            shown->clearRelations();
            DBCLOSE(b.at(WBrowse::M::CurAlias));
        }
        eraseFiles(b.at(WBrowse::M::TmpFile));
        b.at(WBrowse::M::TmpFile) = rt::makeArray();
        b.at(WBrowse::M::CurAlias) = b.at(WBrowse::M::Alias);
        b.at(WBrowse::M::CurInd) = b.at(WBrowse::M::IndexOrd);
    }
    rt::Value dataPath;
    rt::memvarGet("DataPath", dataPath);
    tableFile = TEMPFILE(tempTableFolder(dataPath), "SWP");
    if (tableFile.empty()) return nullptr;
    // The name as it stands on the disk: the upper-cased folder would be
    // looked up again, letter case aside, by every later file operation.
    tableFile = rt::resolvePath(tableFile);
    indexFile = tableNames(tableFile).index;
    std::size_t slash = tableFile.find_last_of("\\/");
    std::string name = tableFile.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string stem = name.substr(0, name.find('.'));
    DbOpenArgs open;
    open.file = rt::Value(tableFile);
    open.alias = rt::Value(stem.substr(0, 8) + "AUX");
    open.structure = rt::makeArray({rt::makeArray({"PTR", "N", 7, 0}), rt::makeArray({"recDate", "D", 8, 0}),
                                    rt::makeArray({"recCode", "C", 16, 0})});
    // The orders come when the rows are in (resultOrders): one sort is far
    // cheaper than an entry per row put into two tags.
    open.shared = rt::Value(false);
    open.isNew = rt::Value(true);
    open.readOnly = rt::Value(false);
    DBOPEN(open);
    return rt::currentArea();
}

// The result table's orders, by date and code and by record pointer, built
// from the rows of a fresh result (the current area).
void resultOrders(const std::string& indexFile) {
    createOrder(indexFile, "IND1", "DTOS(recDate)+recCode", "", false);
    createOrder(indexFile, "IND2", "Ptr", "", false);
    attachIndex(indexFile);
}

// The seek: the first criterion of the browse's own table that has an
// order and a value, in a mode that a key run can serve.
Seek chooseSeek(rt::WorkArea* own, const rt::Value& candidates, const rt::Value& sources,
                const std::vector<Criterion>& crits, const std::string& alias) {
    Seek seek;
    for (long k = 1; k <= lenOf(elemAt(candidates, 1)); ++k) {
        long pos = long(elemAt(elemAt(candidates, 1), k).asInt());
        int ord = int(elemAt(elemAt(candidates, 2), k).asInt());
        const Criterion& c = crits[std::size_t(pos - 1)];
        if (c.table != alias || emptyValue(c.value)) continue;
        std::string name = rt::upperAscii(std::string(rt::trimBoth(TTOKEN(elemAt(sources, pos).sv(), "->", 2))));
        if (!servesEveryRecord(own->order(ord), name)) continue;
        int m = c.modeNo();
        char keyType = own->order(ord)->keyType();
        rt::Value key;
        if ((m == chmode::Equal || m == chmode::Begins) && c.value.isStr() && keyType == 'C') key = c.value;
        else if (m == chmode::BeginsEnds && keyType == 'C') key = elemAt(c.value, 1);
        else if (m == chmode::Date && c.value.isDate() && keyType == 'D') key = c.value;
        else continue;
        if (key.isStr() && key.sv().empty()) continue;
        seek.active = true;
        seek.crit = &c;
        seek.order = ord;
        seek.key = key;
        if (key.isStr()) seek.up = LRUPPER(rt::trimBoth(key.sv()));
        break;
    }
    return seek;
}

// The values as the record tests compare them, also in the array given.
void normaliseValues(std::vector<Criterion>& crits, const rt::Value& values) {
    for (auto& c : crits) {
        if (!c.textMode()) continue;
        if (c.modeNo() == chmode::BeginsEnds) {
            c.v = LRUPPER(std::string(rt::trimBoth(elemAt(c.value, 1).isStr() ? elemAt(c.value, 1).sv() : "")));
            c.v2 = LRUPPER(std::string(rt::trimBoth(elemAt(c.value, 2).isStr() ? elemAt(c.value, 2).sv() : "")));
            c.value = rt::makeArray({rt::Value(c.v), rt::Value(c.v2)});
        } else {
            c.v = LRUPPER(std::string(rt::trimBoth(c.value.isStr() ? c.value.sv() : "")));
            c.value = rt::Value(c.v);
        }
    }
    for (auto& c : crits)
        if (rt::Array* va = values.deref().arr(); va && std::size_t(c.pos) <= va->size())
            (*va)[std::size_t(c.pos - 1)] = c.value;
}

// A criterion left at the empty default of its column searches for nothing:
// it is dropped from the arrays given and from the tests.
std::vector<Criterion*> liveCriteria(std::vector<Criterion>& crits, std::initializer_list<rt::Value> arrays) {
    for (long i = long(crits.size()); i >= 1; --i) {
        if (!emptyValue(crits[std::size_t(i - 1)].value)) continue;
        for (const rt::Value& arr : arrays) removeAt(arr, i);
    }
    std::vector<Criterion*> live;
    for (auto& c : crits)
        if (!emptyValue(c.value)) live.push_back(&c);
    return live;
}

// One table's walk: the browse's records that meet the table's own
// criteria go to take, until the wait window is cancelled.
struct TableScan {
    rt::WorkArea* area;
    std::vector<const Criterion*> mine;
    OwnRange& range;
    const CancelFlag& cancelled;
    bool& stop;
    std::function<void(std::uint32_t)> take;

    bool passesAll() const {
        for (auto* c : mine)
            if (!c->passes(rt::evalBlock(c->block))) return false;
        return true;
    }
    bool cancelledNow() {
        if (cancelled()) stop = true;
        return stop;
    }
    // One record met on the seek's walk. Another order than the range's:
    // records outside it are passed over.
    bool visit() {
        if (cancelledNow()) return false;
        if (!range.outside() && passesAll()) take(area->recNo());
        rt::selectAreaNo(area->number());
        return true;
    }
    // The records of the sought day, by the seek's order.
    void daySought(const Seek& seek) {
        area->setOrder(seek.order);
        area->seek(seek.key, true);
        while (!area->eof()) {
            rt::Value e = rt::evalBlock(seek.crit->block);
            if (!e.isDate() || e.day() != seek.key.day() || !visit()) break;
            area->skip(1);
        }
    }
    // The records whose key begins with the sought text in any spelling of
    // small and capital letters, by the seek's order.
    void textSought(const Seek& seek) {
        area->setOrder(seek.order);
        std::string scratch;
        // "Equals" ignores leading blanks: each number of them is a run of its own.
        rt::Value cell = rt::evalBlock(seek.crit->block);
        std::size_t width = textOfCell(cell, scratch).size();
        std::size_t blanksMax = seek.crit->modeNo() == chmode::Equal && width > seek.up.size() ? width - seek.up.size() : 0;
        for (std::size_t k = blanksMax + 1; k-- > 0 && !stop;) {
            const Spellings run(std::string(k, ' ') + seek.up);
            if (run.none()) continue;
            std::string next = run.first();
            area->seek(rt::Value(next), true);
            // Each seek lands past the key before it: at most a seek and
            // a read per key and spelling.
            while (!area->eof()) {
                cell = rt::evalBlock(seek.crit->block);
                std::string_view key = textOfCell(cell, scratch);
                Spellings::Step st = run.step(key, next);
                if (st == Spellings::Done) break;
                if (st == Spellings::SeekTo) {
                    // A spelling longer than the order's keys is cut to
                    // their length and may find the key it left again: the
                    // walk then moves on by a record, so it always ends.
                    const std::string from(key);
                    const std::uint32_t rec = area->recNo();
                    area->seek(rt::Value(next), true);
                    if (!area->eof() && textOfCell(rt::evalBlock(seek.crit->block), scratch) == from) {
                        area->goTo(rec);
                        area->skip(1);
                    }
                    continue;
                }
                if (!visit()) break;
                area->skip(1);
            }
        }
    }
    // Every record of the browse's range.
    void wholeRange() {
        range.goTop();
        while (!range.atEnd()) {
            if (cancelledNow()) break;
            if (passesAll()) take(area->recNo());
            rt::selectAreaNo(area->number());
            area->skip(1);
        }
    }
    // Another table: each record that passes locates the browse's record
    // through the browse's locate blocks.
    void located(rt::WorkArea* own, int ownNo, const rt::Value& keyBlock, const rt::Value& locateBlock) {
        area->goTop();
        while (!area->eof()) {
            if (cancelledNow()) break;
            if (passesAll()) {
                rt::Value key = rt::evalBlock(keyBlock);
                rt::evalBlock(locateBlock, {key});
                bool inRange = rt::inArea(ownNo, [&] { return !range.outside(); });
                if (inRange) take(own->recNo());
            }
            rt::selectAreaNo(area->number());
            area->skip(1);
        }
    }
};

// Appends the rows of a search to its result table.
struct ResultRows {
    WBrowse& b;
    rt::WorkArea* own;
    rt::WorkArea* result;
    int ownNo, dateField, codeField;
    bool sums;
    bool added = false;

    // One row for the browse's record rec (the own table on it); with
    // lookUp only when the result does not hold that record yet.
    void add(std::uint32_t rec, bool lookUp) {
        if (lookUp) {
            result->setOrder(2);
            bool there = result->seek(rt::Value(double(rec)), false);
            result->setOrder(1);
            if (there) return;
        }
        if (!result->append(false)) return;
        result->putField(0, rt::Value(double(rec)));
        if (dateField >= 0) result->putField(1, own->getField(dateField));
        if (codeField >= 0) {
            rt::Value code = own->getField(codeField);
            result->putField(2, rt::Value(code.sv().substr(0, 16)));
        }
        added = true;
        if (sums) rt::inArea(ownNo, [&] { b.total(); return 0; });
    }
};

// The scans: each table lists the browse's records that meet its own
// criteria; criteria on several tables must all hold for a record. With
// directAdd every record found goes straight into the rows; otherwise the
// records that every table listed are returned.
std::vector<std::uint32_t> scanForHits(const std::vector<std::string>& tables, const std::vector<Criterion*>& live,
                                       const Seek& seek, OwnRange& range, const CancelFlag& cancelled, bool& stop,
                                       bool directAdd, ResultRows& rows, const rt::Value& keyBlock,
                                       const rt::Value& locateBlock) {
    std::vector<std::uint32_t> hits;
    bool firstTable = true;
    for (const std::string& t : tables) {
        if (stop) break;
        rt::WorkArea* area = rt::areaByAlias(t);
        if (!area) rt::raiseNoAlias(t, "VOSKA");
        const bool isOwn = area == rows.own;
        std::vector<std::uint32_t> found;
        std::unordered_set<std::uint32_t> foundSet;
        TableScan scan{area, {}, range, cancelled, stop, [&](std::uint32_t rec) {
                           if (directAdd) {
                               rows.add(rec, false);
                           } else if (foundSet.insert(rec).second) {
                               found.push_back(rec);
                           }
                       }};
        for (auto* c : live)
            if (c->table == t) scan.mine.push_back(c);
        rt::selectAreaNo(area->number());
        if (isOwn && seek.active && seek.crit->modeNo() == chmode::Date) scan.daySought(seek);
        else if (isOwn && seek.active) scan.textSought(seek);
        else if (isOwn) scan.wholeRange();
        else scan.located(rows.own, rows.ownNo, keyBlock, locateBlock);
        if (directAdd) continue;
        if (firstTable) {
            hits = std::move(found);
        } else {
            std::vector<std::uint32_t> both;
            for (auto r : hits)
                if (foundSet.count(r)) both.push_back(r);
            hits = std::move(both);
        }
        firstTable = false;
    }
    return hits;
}

// Shows the result of a search, or leaves nothing behind of a fresh result
// table that received no row or was cancelled; answers MAKECHOICE's result.
int showResult(WBrowse& b, rt::WorkArea* own, rt::WorkArea* result, bool fresh, bool added, bool stop,
               const std::string& tableFile, const std::string& indexFile, int prevArea) {
    const int resultNo = result->number();
    result->commit();
    if (fresh && added && !stop) rt::inArea(resultNo, [&] { resultOrders(indexFile); return 0; });
    if (fresh && (stop || !added)) {
        rt::closeArea(resultNo);
        for (const auto& f : tempTableFiles(tableFile)) rt::fileErase(f);
        own->setOrder(int(b.at(WBrowse::M::IndexOrd).asInt()));
        rt::selectAreaNo(prevArea);
        return stop ? kSearchCancelled : kSearchNotFound;
    }
    rt::selectAreaNo(resultNo);
    result->setOrder(1);
    result->goTop();
    own->setOrder(0);
    relateResult(result, own);
    if (fresh) b.at(WBrowse::M::TmpFile) = rt::makeArray({rt::Value(tableFile), rt::Value(indexFile)});
    if (stop) return kSearchCancelled;
    return added ? resultNo : kSearchNotFound;
}

}  // namespace

int MAKECHOICE(const rt::Value& browse, const rt::Value& sources, const rt::Value& tables, const rt::Value& values,
               const rt::Value& aliasV, bool lNew, const rt::Value& modes, const rt::Value& wait) {
    WBrowse& b = browseOf(browse, "MAKECHOICE");
    const std::string alias = upperAlias(aliasV.isStr() ? aliasV : b.at(WBrowse::M::Alias));
    rt::WorkArea* own = rt::areaByAlias(alias);
    if (!own) rt::raiseNoAlias(alias, "VOSKA");
    const int ownNo = own->number();
    const int prevArea = rt::currentAreaNo();
    // The criteria dialog took the focus, which lifts the browse's filter.
    const brw::HeldFilter filtered(b.at(WBrowse::M::bFilter), own, b.filterHolds);

    // What the rows copy from the browse's table.
    auto textField = [&](const char* name) {
        int i = own->fieldIndex(name);
        return i >= 0 && own->field(i).type == 'C' ? i : -1;
    };
    const int dateField = own->fieldIndex("DATE");
    int codeField = textField("CODE");
    if (codeField < 0) codeField = textField("NUM");

    // Index candidates, in the browse's table.
    rt::Value candidates = rt::inArea(ownNo, [&] { return FIELDINDEX(sources); });

    // The locate blocks of a record found in another table.
    rt::Value keyBlock = makeNoop(), locateBlock = makeNoop();
    if (rt::Value sl = b.at(WBrowse::M::abSrchLocate); lenOf(sl) >= 2) {
        keyBlock = elemAt(sl, 1);
        locateBlock = elemAt(sl, 2);
    }
    std::vector<Criterion> crits = readCriteria(sources, tables, values, modes, alias);

    // The result table: a new one, or the one shown, extended.
    rt::WorkArea* result = nullptr;
    bool fresh = lNew || !b.curArea() || upperAlias(b.at(WBrowse::M::CurAlias)) == alias;
    std::string tableFile, indexFile;
    if (fresh) {
        result = openFreshResult(b, tableFile, indexFile);
        if (!result) {
            // The box said the file could not be made: nothing was searched,
            // so "nothing found" would be false; it ends as a cancel does.
            rt::selectAreaNo(prevArea);
            return kSearchCancelled;
        }
    } else {
        result = b.curArea();
        // Rows appended now must not move the browse's table.
        result->clearRelations();
    }
    rt::selectAreaNo(ownNo);

    const Seek seek = chooseSeek(own, candidates, sources, crits, alias);
    normaliseValues(crits, values);
    const std::vector<Criterion*> live = liveCriteria(crits, {sources, tables, values, modes});

    // The tables to scan, in the order of their first criterion.
    std::vector<std::string> scanTables;
    for (auto* c : live)
        if (std::find(scanTables.begin(), scanTables.end(), c->table) == scanTables.end()) scanTables.push_back(c->table);
    if (scanTables.empty()) scanTables.push_back(alias);

    OwnRange range{b, own, b.at(WBrowse::M::EofBlock), b.at(WBrowse::M::BofBlock)};
    const CancelFlag cancelled{wait};
    bool stop = false;
    const bool directAdd = fresh && scanTables.size() == 1 && scanTables[0] == alias;

    // Sums only where a column carries one (the condition block counts
    // nothing without them).
    ResultRows rows{b, own, result, ownNo, dateField, codeField, !rt::valueIsEmpty(b.at(WBrowse::M::colTotal))};
    std::vector<std::uint32_t> hits =
        scanForHits(scanTables, live, seek, range, cancelled, stop, directAdd, rows, keyBlock, locateBlock);
    if (!directAdd && !stop) {
        rt::selectAreaNo(ownNo);
        // The hits are distinct: only a result shown before can hold one.
        for (auto rec : hits) {
            own->goTo(rec);
            rows.add(rec, !fresh);
        }
    }
    return showResult(b, own, result, fresh, rows.added, stop, tableFile, indexFile, prevArea);
}

// ---- the criteria dialog ---------------------------------------------------------------

std::string searchCaption(const rt::Value& headingIn) {
    rt::Value heading = headingIn.deref();
    std::string text;
    if (rt::Array* lines = heading.arr()) {
        for (auto& l : lines->items) text += std::string(rt::trimBoth(l.deref().isStr() ? l.deref().sv() : "")) + " ";
        text = std::string(rt::trimBoth(text));
    } else if (heading.isStr()) {
        text = heading.str();
    }
    std::string out;
    for (char c : text) {
        if (c == '|') out += ' ';
        else if (static_cast<unsigned char>(c) != 149) out += c;
    }
    return out;
}

namespace {
int columnCharset(const WBrowse& b, int col) {
    auto* c = dynamic_cast<rt::ui::Column*>(b.getColumn(col).obj());
    return c ? rt::ui::FontSpec::parse(c->dataFontName()).charset : 0;
}

// A field searching a column whose font names a character set takes that
// set: the Russian texts of a column in a Cyrillic font are searched with
// Russian letters also in a Latvian session.
void takeCharset(const rt::Value& field, int charset) {
    auto* p = rt::ui::partOf(field);
    if (!p || charset == 0) return;
    rt::ui::FontSpec f = rt::ui::FontSpec::parse(p->fontName());
    if (f.pointSize <= 0 || f.charset == charset) return;
    f.charset = charset;
    p->setFontCompoundName(f.compoundName());
}
}  // namespace

SearchFields searchFields(const rt::Value& browse) {
    WBrowse& b = browseOf(browse, "GETSEARCHPARM");
    SearchFields f{rt::makeArray(), rt::makeArray(), {}};
    if (rt::Value fld = b.at(WBrowse::M::searchFld); !fld.isNil()) {
        f.list = rt::makeArray(fld.arr() ? fld.arr()->items : std::vector<rt::Value>{});
        rt::Value hdr = b.at(WBrowse::M::searchHdr);
        for (long i = 1; i <= lenOf(f.list); ++i) f.captions.arr()->push(elemAt(hdr, i));
        return f;
    }
    rt::Value fields = b.at(WBrowse::M::Fields), header = b.at(WBrowse::M::Header), except = b.at(WBrowse::M::searchException);
    long k = 0;
    for (long i = 1; i <= lenOf(fields); ++i) {
        rt::Value e = elemAt(fields, i);
        if (e.isNil()) continue;
        ++k;  // excluded columns are counted too: the headings follow the columns
        bool excluded = false;
        for (long j = 1; j <= lenOf(except); ++j) excluded = excluded || elemAt(except, j).asInt() == i;
        if (excluded) continue;
        f.list.arr()->push(e);
        f.captions.arr()->push(elemAt(header, k));
        f.charsets.push_back(columnCharset(b, int(k)));
    }
    return f;
}

std::pair<rt::Value, rt::Value> searchStartValues(const rt::Value& browse, const rt::Value& list) {
    WBrowse& b = browseOf(browse, "GETSEARCHPARM");
    rt::Value values = rt::makeArray(), blocks = rt::makeArray();
    rt::WorkArea* own = b.aliasArea();
    if (!own) return {values, blocks};
    rt::PositionKeeper keep(own);
    rt::inArea(own->number(), [&] {
        own->goPhantom();
        auto blanks = [](const rt::Value& v) {
            return rt::Value(std::string(v.isStr() ? v.sv().size() : XTOC(v).size(), ' '));
        };
        for (long i = 1; i <= lenOf(list); ++i) {
            rt::Value e = elemAt(list, i), start, listBlock;
            if (e.isStr()) {
                start = rt::evalBlock(compileSource(e));
            } else if (e.isBlock()) {
                start = rt::evalBlock(e);
                if (start.isStr()) start = blanks(start);
            } else if (e.isObject()) {
                start = rt::evalBlock(columnLink(e));
            } else if (e.isArray()) {
                rt::Value x1 = elemAt(e, 1), x2 = elemAt(e, 2);
                if (x1.isBlock()) {
                    start = blanks(rt::evalBlock(x1));
                } else if (x2.isBlock()) {
                    start = lenOf(e) >= 3 ? elemAt(e, 3) : rt::evalBlock(compileSource(x1));
                } else {
                    start = elemAt(e, 3);
                }
                if (x2.isBlock()) listBlock = x2;
            }
            values.arr()->push(start);
            blocks.arr()->push(listBlock);
        }
        return 0;
    });
    return {values, blocks};
}

rt::Value searchBegEntry(const std::string& key) {
    for (auto& e : searchBegValues())
        if (elemAt(e, 1).isStr() && elemAt(e, 1).sv() == key) return e;
    return {};
}

void rememberSearchValues(const std::string& key, const rt::Value& values, const rt::Value& listBlocks) {
    rt::Value copy = rt::copyArrayDeep(values);
    if (rt::Value e = searchBegEntry(key); e.isArray()) {
        (*e.arr())[1] = copy;  // the list blocks stay those of the first time
        return;
    }
    searchBegValues().push_back(rt::makeArray({rt::Value(key), copy, rt::copyArrayDeep(listBlocks)}));
}

rt::Value GETSEARCHPARM(const rt::Value& browse, rt::Value& fieldList, const rt::Value& listIn,
                        const rt::Value& captionsIn, bool lNew) {
    WBrowse& b = browseOf(browse, "GETSEARCHPARM");
    const std::string key = b.at(WBrowse::M::iniEntry).isStr() ? b.at(WBrowse::M::iniEntry).str() : std::string();
    rt::Value title = RSC(rt::Value(lNew ? "MSG_GETSEARCH" : "MSG_GETSEARCHAPP"));
    if (rt::memvarExists("__SBVI__")) {
        CLEARSEARCHBEGVAL();
        rt::memvarRelease("__SBVI__");
    }
    rt::Value list = listIn.deref(), captions = captionsIn.deref();
    std::vector<int> charsets;
    if (list.isNil()) {
        SearchFields f = searchFields(browse);
        list = f.list;
        captions = f.captions;
        charsets = std::move(f.charsets);
    }
    const long n = lenOf(list);
    if (n == 0) return {};
    fieldList = rt::makeArray(list.arr()->items);

    rt::Value entry = searchBegEntry(key);
    double deskHeight = rt::ui::partOf(rt::ui::appDesktop())->currentSize().h;
    const long perPage = std::max(1L, long(deskHeight / 28 * 0.7));
    const long pages = n > perPage ? (n + perPage - 1) / perPage : 0;
    rt::Value values, listBlocks;
    if (entry.isNil() || pages > 0) {
        std::tie(values, listBlocks) = searchStartValues(browse, list);
    } else {
        values = rt::copyArrayDeep(elemAt(entry, 2));
        listBlocks = rt::copyArrayDeep(elemAt(entry, 3));
    }

    rt::Ref<WGetDlg> dlg = WGetDlg::make(title.isStr() ? title.str() : std::string());
    dlg->at(WGetDlg::M::BtnCaption) = RSC(rt::Value("SEARCH_BTN"));
    dlg->createDialog();
    for (long p = 1; p <= pages; ++p) dlg->addPage(rt::Value(std::to_string(p)), 10);
    // Each field edits its own cell; the values are read back after OK.
    std::vector<rt::Ref<rt::VarCell>> cells;
    for (long i = 1; i <= n; ++i) {
        cells.push_back(rt::make<rt::VarCell>(elemAt(values, i)));
        rt::Value caption(searchCaption(elemAt(captions, i))), listBlock = elemAt(listBlocks, i);
        rt::Value field =
            pages > 0 ? dlg->addPageItem(int((i - 1) / perPage + 1), caption, cells.back(), {}, {}, {}, false, listBlock)
                      : dlg->addItem(caption, cells.back(), {}, {}, {}, false, listBlock);
        if (std::size_t(i) <= charsets.size()) takeCharset(field, charsets[std::size_t(i - 1)]);
    }
    rt::memvarSet("lSelectCodePages", rt::Value(rt::isTrue(b.at(WBrowse::M::lSelectCodePage))));
    bool ok = false;
    {
        rt::AtScopeExit codePagesOff([] { rt::memvarSet("lSelectCodePages", rt::Value(false)); });
        ok = dlg->activate(rt::Value(), rt::Value(), rt::Value(true));
    }
    if (!ok) return {};
    for (long i = 1; i <= n; ++i) (*values.arr())[std::size_t(i - 1)] = cells[std::size_t(i - 1)]->value;
    if (pages == 0) rememberSearchValues(key, values, listBlocks);
    return values;
}

// ---- SEARCH -------------------------------------------------------------------------------

namespace {

// Removes every occurrence of the mark from the window's title; appends it
// once when add is true.
void markTitle(const rt::Value& window, const char* markKey, bool add) {
    if (!window.isObject()) return;
    rt::Value markV = RSC(rt::Value(markKey));
    std::string mark = markV.isStr() ? markV.str() : std::string();
    auto* dialog = dynamic_cast<rt::ui::Dialog*>(window.obj());
    rt::Value t = dialog ? dialog->at(rt::ui::Dialog::M::title) : rt::Value();
    std::string title = t.isStr() ? t.str() : std::string();
    if (!mark.empty())
        for (std::size_t at; (at = title.find(mark)) != std::string::npos;) title.erase(at, mark.size());
    if (add) title += mark;
    brw::setWindowTitle(window, rt::Value(title));
}

}  // namespace

void setTitleMark(const rt::Value& window, const char* markKey, bool add) { markTitle(window, markKey, add); }

void SEARCH(const rt::Value& browse, bool lAppend) {
    WBrowse& b = browseOf(browse, "SEARCH");
    rt::Value window = b.at(WBrowse::M::Parent);
    const bool lNew = !lAppend;
    rt::Value list, captions;
    if (rt::Value fld = b.at(WBrowse::M::searchFld); !fld.isNil()) {
        list = rt::makeArray(fld.arr() ? fld.arr()->items : std::vector<rt::Value>{});
        rt::Value hdr = b.at(WBrowse::M::searchHdr);
        captions = rt::makeArray(hdr.arr() ? hdr.arr()->items : std::vector<rt::Value>{});
    }
    rt::Value fieldList;
    rt::Value values = GETSEARCHPARM(browse, fieldList, list, captions, lNew);
    if (values.isNil()) return;
    // A text left as the dialog started it (the empty record's "      0.00"
    // of a number written as text) was never typed: it is no criterion.
    rt::Value starts = searchStartValues(browse, fieldList).first;
    for (long i = 1; i <= lenOf(values); ++i) {
        rt::Value v = elemAt(values, i), start = elemAt(starts, i);
        if (v.isStr() && start.isStr() && v.sv() == start.sv())
            (*values.arr())[std::size_t(i - 1)] = rt::Value(std::string(v.sv().size(), ' '));
    }

    const std::string alias = upperAlias(b.at(WBrowse::M::Alias));
    rt::Value sources = rt::makeArray(), tables = rt::makeArray();
    for (long i = 1; i <= lenOf(fieldList); ++i) {
        rt::Value e = elemAt(fieldList, i);
        rt::Value table(alias);
        if (e.isArray()) {
            if (lenOf(e) >= 4 && !emptyValue(elemAt(e, 4))) table = rt::Value(upperAlias(elemAt(e, 4)));
            e = elemAt(e, 1);
        } else if (e.isObject()) {
            e = columnLink(e);
        }
        sources.arr()->push(e);
        tables.arr()->push(table);
    }
    rt::Value modes = rt::makeArray();
    MAKECHMODE(values, modes);

    rt::Value wait = PUTMESSAGE(RSC(rt::Value("MSG_SEARCHWAIT")), rt::Value(1002), rt::Value(true));
    if (rt::upperAscii(rt::currentAlias()) != alias) {
        rt::selectAreaNo(rt::areaNoOfAlias(alias));
        if (rt::WorkArea* own = b.aliasArea()) own->setOrder(int(b.at(WBrowse::M::IndexOrd).asInt()));
    }
    int n;
    {
        rt::AtScopeExit closeWait([&] { win::send(wait, "destroy"); });
        n = MAKECHOICE(browse, sources, tables, values, b.at(WBrowse::M::Alias), lNew, modes, wait);
    }

    if (n < 0) {
        if (n == kSearchNotFound) SAYWAIT(RSC(rt::Value("MSG_NOTFOUND")));
        // The browse returns to its own table unless it still shows a result.
        if (!b.inSearch()) {
            rt::selectAreaNo(rt::areaNoOfAlias(alias));
            if (rt::WorkArea* own = b.aliasArea()) own->setOrder(int(b.at(WBrowse::M::IndexOrd).asInt()));
            markTitle(window, "TITLE_FIND", false);
            b.at(WBrowse::M::TmpFile) = rt::makeArray();
            b.at(WBrowse::M::CurAlias) = b.at(WBrowse::M::Alias);
            b.at(WBrowse::M::CurInd) = b.at(WBrowse::M::IndexOrd);
        }
    } else {
        b.at(WBrowse::M::CurAlias) = rt::Value(rt::currentAlias());
        b.at(WBrowse::M::CurInd) = rt::Value(0);
        markTitle(window, "TITLE_FIND", true);
    }
    b.xgoTop();
    b.reDraw();
    b.at(WBrowse::M::totalVisible) = rt::Value(true);
    b.showTotal(true);
}

}  // namespace voska

namespace {

RT_FUNCTION(MAKECHMODE) {
    voska::MAKECHMODE(args[0], args[1]);
    return {};
}
RT_FUNCTION(CLEARSEARCHBEGVAL) {
    voska::CLEARSEARCHBEGVAL();
    return {};
}
RT_FUNCTION(FIELDINDEX) { return voska::FIELDINDEX(args[0]); }
RT_FUNCTION(GETSEARCHPARM) {
    rt::Value list;
    rt::Value values = voska::GETSEARCHPARM(args[0], list, args[2], args[3], args.log(4, false));
    if (args.isRef(1) && !list.isNil()) args.set(1, list);
    return values;
}
RT_FUNCTION(SEARCH) {
    voska::SEARCH(args[0], args.log(1, false));
    return {};
}
RT_FUNCTION(MAKECHOICE) {
    return rt::Value(voska::MAKECHOICE(args[0], args[1], args[2], args[3], args[4], args.log(5, false), args[6], args[7]));
}

}  // namespace
