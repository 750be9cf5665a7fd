// DBOPEN and the small file tests around it.

#include "library/base/dbopen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "library/base/tableboxes.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/memvar.h"
#include "runtime/core/path.h"
#include "runtime/core/registry.h"
#include "runtime/core/scope.h"
#include "runtime/core/system.h"
#include "runtime/core/text.h"
#include "runtime/data/dbffile.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/codepage.h"

namespace voska {

namespace {

bool g_readOnly = false;

std::string trim(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

std::size_t nameStart(std::string_view path) {
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? 0 : slash + 1;
}

void pause100ms() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

rt::Value element(const rt::Value& arr, std::size_t i) {
    rt::Array* a = arr.deref().arr();
    return a && i < a->size() ? (*a)[i].deref() : rt::Value();
}

std::string textOf(const rt::Value& v) {
    rt::Value d = v.deref();
    return d.isStr() ? d.str() : std::string();
}

bool memvarTrue(const char* name) {
    rt::Value v;
    return rt::memvarGet(name, v) && v.deref().isLog() && v.deref().b();
}

// Folder redirection of a table by its alias (lRedir, aRedir). Only the
// table moves: tag names name orders inside the index file, and a folder put
// in front of them would make names no order bears.
std::string redirect(const std::string& file, const std::string& alias) {
    if (!memvarTrue("lRedir")) return file;
    rt::Value redir = rt::memvarGet("aRedir").deref();
    rt::Array* aliases = element(redir, 0).arr();
    rt::Array* folders = element(redir, 1).arr();
    if (!aliases || !folders) return file;
    std::string key = rt::upperAscii(alias);
    for (std::size_t i = 0; i < aliases->size() && i < folders->size(); ++i) {
        rt::Value a = (*aliases)[i].deref();
        if (a.isStr() && a.sv() == key) return textOf((*folders)[i]) + file.substr(nameStart(file));
    }
    return file;
}

std::vector<rt::DbfFieldDef> fieldDefs(const rt::Value& structure) {
    rt::Array* rows = structure.deref().arr();
    if (!rows) {
        rt::raise({.genCode = rt::EG_CREATE,
                   .subSystem = "VOSKA",
                   .operation = "DBOPEN",
                   .description = "No structure to create the table from"});
    }
    std::vector<rt::DbfFieldDef> defs;
    for (auto& rowV : rows->items) {
        rt::DbfFieldDef d;
        d.name = rt::upperAscii(trim(textOf(element(rowV, 0))));
        std::string t = textOf(element(rowV, 1));
        d.type = t.empty() ? 'C' : char(std::toupper(static_cast<unsigned char>(t[0])));
        d.len = int(element(rowV, 2).asInt());
        d.dec = int(element(rowV, 3).asInt());
        defs.push_back(d);
    }
    return defs;
}

bool sameFile(const std::string& a, const std::string& b) {
    return rt::iequals(rt::resolvePath(a), rt::resolvePath(b));
}

// Opens a table in a free area and keeps the caller's selection.
struct AreaGuard {
    int prev = rt::currentAreaNo();
    std::vector<int> opened;
    // Closes what was opened (a failing close does not keep the others open).
    void closeOpened() {
        for (int n : opened) {
            try {
                rt::closeArea(n);
            } catch (...) {
            }
        }
        opened.clear();
    }
    ~AreaGuard() {
        closeOpened();
        rt::selectAreaNo(prev);
    }
};

std::string freeAlias(std::string base) {
    std::string a = base;
    for (int n = 2; rt::areaByAlias(a); ++n) a = base + std::to_string(n);
    return a;
}

}  // namespace

TableNames tableNames(std::string_view fileIn) {
    std::string file(fileIn);
    std::size_t start = nameStart(file);
    std::size_t dot = file.rfind('.');
    if (dot != std::string::npos && dot >= start) {
        std::string ext = rt::upperAscii(file.substr(dot + 1));
        if (ext == "DBF" || ext == "CFG" || ext == "SWP" || ext == "MOF") return {file, file.substr(0, dot) + ".cdx"};
    }
    return {file + ".dbf", file + ".cdx"};
}

SideNames sideNames(std::string_view tableFile) {
    std::string file(tableFile);
    std::size_t start = nameStart(file);
    std::string dir = file.substr(0, start);
    std::string name = file.substr(start);
    std::size_t first = name.find('.');
    std::string base = name.substr(0, first);
    std::string ext;
    if (first != std::string::npos) {
        std::size_t second = name.find('.', first + 1);
        ext = name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    }
    return {dir + base + ".add." + ext, dir + base + ".add.fpt"};
}

void SETOPENREADONLY(const rt::Value& readOnly) {
    rt::Value v = readOnly.deref();
    g_readOnly = rt::isTrue(v);
}

bool openReadOnlyDefault() { return g_readOnly; }

namespace {
[[noreturn]] void refuseOpen(std::string_view alias) {
    refusalWarning(alias);
    if (rt::memvarExists("lOpenErr")) rt::memvarSet("lOpenErr", rt::Value(true));
    throw rt::BreakException();
}
}  // namespace

void NETERRHANDLER(std::string_view alias) {
    if (!rt::netErr()) return;
    refuseOpen(alias);
}

bool writeRefused(const std::string& file) {
    const int h = rt::fileOpen(file, rt::FO_READWRITE | rt::FO_SHARED);
    if (h >= 0) {
        rt::fileClose(h);
        return false;
    }
    return rt::fileError() == rt::FE_ACCESS || rt::fileError() == rt::FE_WRITEPROTECT;
}

// The code-page mark of tables whose texts are in the Windows code page.
constexpr std::uint8_t kAnsiMark = 0xC9;

void DBSETANSI(const std::string& file) { rt::setTableCodePageMark(file, kAnsiMark); }

void DBCREATEANSI(const std::string& file, const rt::Value& structure) {
    rt::createTable(rt::tableFileName(file), fieldDefs(structure));
    DBSETANSI(file);
}

bool CANEXCLOPEN(const std::string& file) {
    int h = rt::fileOpen(file, rt::FO_WRITE | rt::FO_EXCLUSIVE);
    if (h < 0) return false;
    rt::fileClose(h);
    return true;
}

bool DBNEEDANSICONVERT(const std::string& file) {
    rt::TableHeader h;
    return rt::readTableHeader(file, h) && h.size >= 30 && h.codePageMark != kAnsiMark;
}

bool DBXBASEFOX(const std::string& file) {
    rt::TableHeader h;
    return rt::readTableHeader(file, h) && h.size >= 1 && h.version == 0x30;
}

void createOrder(const std::string& bag, const std::string& tag, const std::string& key, const std::string& forText,
                 bool unique) {
    rt::WorkArea* a = rt::currentArea();
    if (!a) rt::argError("ORDCREATE", {rt::Value(bag), rt::Value(tag), rt::Value(key)});
    rt::NewOrder order;
    order.bag = bag;
    order.tag = tag;
    order.key = key;
    order.forExpr = forText;
    order.unique = unique;
    rt::createOrder(*a, order);
}

void attachIndex(const std::string& bag) {
    rt::WorkArea* a = rt::currentArea();
    if (!a) return;
    for (auto& b : a->orderBags())
        if (sameFile(b->fileName(), bag)) return;  // the structural index is already attached
    rt::attachIndexFile(*a, bag);
}

void focusOrder(const std::string& tag, const std::string& keyText) {
    rt::WorkArea* a = rt::currentArea();
    if (!a || a->orderCount() == 0) return;
    std::string t = rt::upperAscii(trim(tag));
    for (int n = 1; n <= a->orderCount(); ++n) {
        std::string name = a->order(n)->name();
        if (!t.empty() && (rt::iequals(name, t) || rt::iequals(name, t.substr(0, 10)))) {
            a->setOrder(n);
            return;
        }
    }
    // Tags built without names are IND1, IND2...: the order of the key counts.
    std::string k = trim(keyText);
    for (int n = 1; n <= a->orderCount(); ++n) {
        if (rt::iequals(trim(a->order(n)->keyExpr()), k)) {
            a->setOrder(n);
            return;
        }
    }
    a->setOrder(1);
}

namespace {

// While it is imported a side file lies under a name of its import:
// <base>.add.imp<pid>_<count>.<ext>, count the table's records when the
// import began. The import holds the table exclusively from before the
// rename until after the erase, so one that ended part way (killed, or
// stopped by an error) has added the first records of the file after that
// count, in the file's order, and no others; and a file found under such a
// name while the table is held belongs to no import that still runs.
std::string heldName(const std::string& sideFile, const std::string& tag) {
    std::size_t at = sideFile.rfind(".add.") + 5;
    return sideFile.substr(0, at) + tag + "." + sideFile.substr(at);
}

struct HeldImport {
    std::string table, memo;
    std::uint32_t before = 0;
};

std::vector<HeldImport> importsLeft(const SideNames& side) {
    std::vector<HeldImport> left;
    const std::string dir = side.table.substr(0, nameStart(side.table));
    for (const rt::DirEntry& e : rt::listDirectory(heldName(side.table, "imp*"))) {
        std::size_t at = e.name.rfind(".add.imp");
        if (at == std::string::npos) continue;
        unsigned long pid = 0, before = 0;
        int used = 0;
        std::string rest = e.name.substr(at + 8);
        if (std::sscanf(rest.c_str(), "%lu_%lu.%n", &pid, &before, &used) != 2 || used == 0) continue;
        std::string tag = "imp" + rest.substr(0, std::size_t(used) - 1);
        left.push_back({dir + e.name, heldName(side.memo, tag), std::uint32_t(before)});
    }
    std::sort(left.begin(), left.end(), [](const HeldImport& x, const HeldImport& y) { return x.before < y.before; });
    return left;
}

// Fields matched by name take the side file's values as they are: a field of
// another kind would stop the import part way. False when one differs.
bool matchFields(rt::WorkArea* t, rt::WorkArea* s, std::vector<std::pair<int, int>>& map) {
    for (int i = 0; i < s->fieldCount(); ++i) {
        int j = t->fieldIndex(s->field(i).name);
        if (j < 0) continue;
        if (rt::valueKind(s->field(i).type) != rt::valueKind(t->field(j).type)) return false;
        map.emplace_back(i, j);
    }
    return true;
}

// Appends the side file's records after the first `skip` of them.
void appendRecords(rt::WorkArea* t, rt::WorkArea* s, const std::vector<std::pair<int, int>>& map,
                   std::uint32_t skip, const std::string& file) {
    std::uint32_t seen = 0;
    for (s->goTop(); !s->eof(); s->skip(1)) {
        if (seen++ < skip) continue;
        if (!t->append(false)) {
            rt::raise({.genCode = rt::EG_APPENDLOCK,
                       .subSystem = "VOSKA",
                       .operation = "CHECKANDIMPORT",
                       .description = "Append refused",
                       .fileName = file});
        }
        for (auto [i, j] : map) {
            rt::Value v = s->getField(i);
            // A null where the table has no room for one leaves the field blank.
            if (v.isNil() && t->field(j).nullBit < 0) continue;
            t->putField(j, v);
        }
        if (s->deleted()) t->deleteRecord();
    }
}

// Imports one side file into the table t, held exclusively, from the record
// after the first `skip`, and erases it. False after the box, which names
// the file as `named`.
struct SideImport {
    std::string table, memo, named;
    std::uint32_t skip = 0;
    std::function<void()> putBack = [] {};
};
bool importSideFile(rt::WorkArea* t, const SideImport& in, const std::string& file) {
    const std::string& table = in.table;
    const std::string& memo = in.memo;
    // Held exclusively, no writer can add to the side file while it is read.
    rt::WorkArea* s = rt::useArea(0, table, freeAlias("TMPOPENADD"), false, false);
    std::vector<std::pair<int, int>> map;
    if (!s || !matchFields(t, s, map)) {
        if (s) rt::closeArea(s->number());
        in.putBack();
        simpleBox(shownFileName(in.named) + ": Import failed");
        return false;
    }
    {
        rt::AtScopeExit closeSide([&] { rt::closeArea(s->number()); });
        // A failure from here on leaves the file where it is, and the next
        // import goes on from the record this one reached.
        appendRecords(t, s, map, std::min(in.skip, s->lastRec()), file);
        t->commit();
    }
    // Erased while the table is still held.
    rt::fileErase(table);
    if (rt::fileExists(memo)) rt::fileErase(memo);
    return true;
}

// The waiting side file: out of the way first, under a name of this import,
// so that a writer that comes now starts a new side file, which the next
// open imports. A file still open in its writer cannot be moved and waits.
bool importWaiting(rt::WorkArea* t, const SideNames& side, const std::string& file) {
    const std::string tag = "imp" + std::to_string(rt::processId()) + "_" + std::to_string(t->lastRec());
    const std::string table = heldName(side.table, tag), memo = heldName(side.memo, tag);
    const bool withMemo = rt::fileExists(side.memo);
    bool moved = rt::fileRename(side.table, table);
    if (moved && withMemo && !rt::fileRename(side.memo, memo)) {
        rt::fileRename(table, side.table);
        moved = false;
    }
    if (!moved) {
        simpleBox(shownFileName(side.table) + ": Import failed");
        return false;
    }
    auto putBack = [&] {
        if (rt::fileRename(table, side.table) && withMemo) rt::fileRename(memo, side.memo);
    };
    return importSideFile(t, {table, memo, side.table, 0, putBack}, file);
}

// Creates the orders of the key list (or the single key) in the index file,
// in the table open exclusively in the current area.
void buildOrders(const std::string& index, const rt::Value& xIndex, const rt::Value& xFor, const rt::Value& xTags) {
    if (rt::Array* keys = xIndex.arr()) {
        for (std::size_t i = 0; i < keys->size(); ++i) {
            std::string key = textOf((*keys)[i]);
            std::string cond;
            if (rt::Array* fors = xFor.arr()) cond = textOf(element(xFor, fors->size() == 1 ? 0 : i));
            else if (xFor.isStr()) cond = xFor.str();
            std::string tag = xTags.isArray() ? textOf(element(xTags, i)) : "IND" + std::to_string(i + 1);
            std::string type = rt::typeOfText(key);
            if (type.empty() || type[0] == 'U') continue;  // a key this table cannot evaluate
            createOrder(index, tag, key, trim(cond).empty() ? std::string() : cond, false);
        }
        return;
    }
    std::string key = textOf(xIndex);
    std::string tag = xTags.isStr() ? xTags.str() : xTags.isArray() ? textOf(element(xTags, 0)) : key;
    // The single form's order goes into the index file that DBOPEN attaches
    // after its final open.
    createOrder(index, tag, key, xFor.isStr() ? xFor.str() : std::string(), true);
}

}  // namespace

void CHECKANDIMPORT(const std::string& file, const std::string& indexFile) {
    SideNames side = sideNames(file);
    std::vector<HeldImport> left = importsLeft(side);
    const bool waiting = rt::fileExists(side.table);
    if (!waiting && left.empty()) return;

    AreaGuard guard;
    rt::WorkArea* t = rt::useArea(0, file, freeAlias("TMPOPEN"), false, false);
    if (!t) {
        simpleBox(shownFileName(waiting ? side.table : left.front().table) + ": Import failed");
        return;
    }
    guard.opened.push_back(t->number());
    rt::selectAreaNo(t->number());
    // The imported records enter every order.
    if (!indexFile.empty() && rt::fileExists(indexFile)) {
        bool attached = false;
        for (auto& b : t->orderBags()) attached = attached || sameFile(b->fileName(), indexFile);
        if (!attached) {
            t->clearOrderBags();
            attachIndex(indexFile);
        }
    }
    // First what imports that ended part way had not yet added.
    const std::uint32_t count = t->lastRec();
    for (const HeldImport& h : left)
        if (!importSideFile(t, {h.table, h.memo, h.table, count > h.before ? count - h.before : 0}, file)) return;
    if (waiting) importWaiting(t, side, file);
}

bool DBOPEN(const DbOpenArgs& a) {
    rt::Value xNew = a.isNew.deref();
    bool readOnly = a.readOnly.deref().isNil() ? g_readOnly : a.readOnly.deref().isLog() && a.readOnly.deref().b();
    if (!rt::valueIsEmpty(xNew.deref())) readOnly = false;

    std::string file = textOf(a.file);
    if (trim(file).empty()) return false;
    std::string alias = textOf(a.alias);
    // The refusal warning names the alias as the caller wrote it, or the
    // one the table's name gives when the caller named none.
    std::string warnAlias = alias;
    if (trim(alias).empty()) alias = rt::aliasFromPath(tableNames(file).table);
    alias = rt::upperAscii(trim(alias));
    if (trim(warnAlias).empty()) warnAlias = alias;
    file = redirect(file, alias);

    TableNames names = tableNames(file);
    const std::string& table = names.table;
    const std::string& index = names.index;

    if (memvarTrue("lPackNReindex")) {
        if (rt::functionExists("FPACK")) rt::callFunction("FPACK", {rt::Value(table)});
        rt::fileErase(index);
    }
    bool shared = a.shared.deref().isNil() ? true : a.shared.deref().b();

    for (int pauses = 0; !rt::fileExists(table) && xNew.isNil() && pauses < 10; ++pauses) pause100ms();

    if (!rt::fileExists(table) || !xNew.isNil()) {
        DBCREATEANSI(table, a.structure);
        if (rt::fileExists(index)) rt::fileErase(index);
    }

    CHECKANDIMPORT(table, index);

    rt::Value xIndex = a.index.deref();
    bool listForm = xIndex.isArray();
    bool build = !xIndex.isNil() && (!rt::fileExists(index) || !xNew.isNil());
    // A table this account may only read (another account's, a file made
    // read-only) is refused as a table in use is, with the refusal warning
    // and its break, where an open for writing or a build needs to write it.
    if (!readOnly || build) {
        const std::string memo = rt::memoFileName(rt::resolvePath(table));
        if (writeRefused(table) || (rt::fileExists(memo) && writeRefused(memo))) refuseOpen(warnAlias);
    }
    auto buildIndex = [&] {
        std::unique_ptr<DesktopNotice> notice;
        if (xNew.isNil()) notice = std::make_unique<DesktopNotice>("Opening: " + rt::ui::fileNameText(table, rt::ui::defaultCodePage()));
        AreaGuard guard;
        // Building writes the index file and the table's header, which a
        // read-only open refuses; read-only holds for the final open.
        rt::WorkArea* w = rt::useArea(0, table, alias, false, false);
        if (w) guard.opened.push_back(w->number());
        NETERRHANDLER(warnAlias);
        // The orders are built into a file of this build's own, which takes
        // the index's name only when every order is in it, while the table
        // is still held exclusively: a build that fails or is killed part way
        // leaves no index, and the next open builds every order again instead
        // of opening those built so far as if they were all. Files of builds
        // that ended so are found under the held table and erased.
        // (The listing folds case; only this index's own spelling is erased.)
        const std::string folder = index.substr(0, nameStart(index)), ours = index.substr(nameStart(index)) + ".bld";
        for (const rt::DirEntry& e : rt::listDirectory(index + ".bld*"))
            if (e.name.compare(0, ours.size(), ours) == 0) rt::fileErase(folder + e.name);
        const std::string building = index + ".bld" + std::to_string(rt::processId());
        rt::OnFailure eraseBuilding([&] {
            guard.closeOpened();
            rt::fileErase(building);
        });
        buildOrders(building, xIndex, a.forCond.deref(), a.tags.deref());
        if (w && rt::fileExists(building)) rt::installIndexFile(*w, building, index);
    };
    if (build) buildIndex();

    rt::WorkArea* w = rt::useArea(0, table, alias, shared, readOnly);
    NETERRHANDLER(warnAlias);
    if (!w) return false;
    if (!build && !xIndex.isNil() && rt::indexDamaged(*w)) {
        // A tag whose header lost its expressions: the key list holds them,
        // and the whole index is built again from it.
        rt::closeArea(w->number());
        buildIndex();
        w = rt::useArea(0, table, alias, shared, readOnly);
        NETERRHANDLER(warnAlias);
        if (!w) return false;
    }
    if (!xIndex.isNil()) {
        attachIndex(index);
        rt::Value xTags = a.tags.deref();
        std::string firstKey = listForm ? textOf(element(xIndex, 0)) : textOf(xIndex);
        std::string tag = firstKey;
        if (xTags.isArray()) tag = textOf(element(xTags, 0));
        else if (xTags.isStr()) tag = xTags.str();
        focusOrder(tag, firstKey);
    }
    rt::selectAreaNo(w->number());
    return true;
}

RT_FUNCTION(DBOPEN) {
    DbOpenArgs a;
    a.file = args[0];
    a.alias = args[1];
    a.structure = args[2];
    a.index = args[3];
    a.forCond = args[4];
    a.shared = args[5];
    a.tags = args[6];
    a.isNew = args[7];
    a.readOnly = args[8];
    return rt::Value(DBOPEN(a));
}
RT_FUNCTION(SETOPENREADONLY) {
    SETOPENREADONLY(args[0]);
    return {};
}
RT_FUNCTION(NETERRHANDLER) {
    NETERRHANDLER(args[0].isStr() ? args[0].sv() : std::string_view());
    return {};
}
RT_FUNCTION(DBCREATEANSI) {
    // cDbe (the table engine) has one choice here.
    DBCREATEANSI(args.str(0), args[1]);
    return {};
}
RT_FUNCTION(DBSETANSI) {
    DBSETANSI(args.str(0));
    return {};
}
RT_FUNCTION(CANEXCLOPEN) { return rt::Value(CANEXCLOPEN(args.str(0))); }
RT_FUNCTION(DBNEEDANSICONVERT) { return rt::Value(DBNEEDANSICONVERT(args.str(0))); }
RT_FUNCTION(DBXBASEFOX) { return rt::Value(DBXBASEFOX(args.str(0))); }
RT_FUNCTION(CHECKANDIMPORT) {
    CHECKANDIMPORT(args.str(0), args.str(1));
    return {};
}

}  // namespace voska
