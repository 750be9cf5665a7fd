// DBOPEN and the small file tests around it.

#include "library/base/dbopen.h"

#include <chrono>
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
    ~AreaGuard() {
        for (int n : opened) {
            try {
                rt::closeArea(n);
            } catch (...) {
            }
        }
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

void NETERRHANDLER(std::string_view alias) {
    if (!rt::netErr()) return;
    refusalWarning(alias);
    if (rt::memvarExists("lOpenErr")) rt::memvarSet("lOpenErr", rt::Value(true));
    throw rt::BreakException();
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

void CHECKANDIMPORT(const std::string& file, const std::string& indexFile) {
    SideNames side = sideNames(file);
    if (!rt::fileExists(side.table)) return;

    AreaGuard guard;
    rt::WorkArea* t = rt::useArea(0, file, freeAlias("TMPOPEN"), false, false);
    if (!t) {
        simpleBox(shownFileName(side.table) + ": Import failed");
        return;
    }
    guard.opened.push_back(t->number());
    // Held exclusively, no writer can add to the side file while it is read.
    rt::WorkArea* s = rt::useArea(0, side.table, freeAlias("TMPOPENADD"), false, false);
    if (!s) {
        simpleBox(shownFileName(side.table) + ": Import failed");
        return;
    }
    guard.opened.push_back(s->number());

    // Fields matched by name take the side file's values as they are: a
    // field of another kind would stop the import part way, with some
    // records added and the side file kept for the next open to add again.
    std::vector<std::pair<int, int>> map;  // side field -> table field
    for (int i = 0; i < s->fieldCount(); ++i) {
        int j = t->fieldIndex(s->field(i).name);
        if (j < 0) continue;
        if (rt::valueKind(s->field(i).type) != rt::valueKind(t->field(j).type)) {
            simpleBox(shownFileName(side.table) + ": Import failed");
            return;
        }
        map.emplace_back(i, j);
    }

    // Out of the way under a private name: a writer that comes now starts
    // a new side file, which the next open imports.
    std::string tag = ".imp" + std::to_string(rt::processId());
    std::string heldTable = side.table + tag, heldMemo = side.memo + tag;
    bool tableMoved = rt::fileRename(side.table, heldTable);
    bool memoMoved = rt::fileExists(side.memo) && rt::fileRename(side.memo, heldMemo);

    {
        // Nothing imported for good: the waiting records go back where they were.
        rt::OnFailure putBack([&] {
            if (tableMoved && !rt::fileExists(side.table)) rt::fileRename(heldTable, side.table);
            if (memoMoved && !rt::fileExists(side.memo)) rt::fileRename(heldMemo, side.memo);
        });
        rt::selectAreaNo(t->number());
        if (!indexFile.empty() && rt::fileExists(indexFile)) {
            bool attached = false;
            for (auto& b : t->orderBags()) attached = attached || sameFile(b->fileName(), indexFile);
            if (!attached) {
                t->clearOrderBags();
                attachIndex(indexFile);
            }
        }
        for (s->goTop(); !s->eof(); s->skip(1)) {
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
        t->commit();
    }
    rt::closeArea(s->number());
    rt::closeArea(t->number());
    guard.opened.clear();
    rt::fileErase(tableMoved ? heldTable : side.table);
    if (memoMoved)
        rt::fileErase(heldMemo);
    else if (rt::fileExists(side.memo))
        rt::fileErase(side.memo);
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
    if (!xIndex.isNil() && (!rt::fileExists(index) || !xNew.isNil())) {
        std::unique_ptr<DesktopNotice> notice;
        if (xNew.isNil()) notice = std::make_unique<DesktopNotice>("Opening: " + rt::ui::fileNameText(table, rt::ui::defaultCodePage()));
        AreaGuard guard;
        // Building writes the index file and the table's header, which a
        // read-only open refuses; read-only holds for the final open.
        rt::WorkArea* w = rt::useArea(0, table, alias, false, false);
        if (w) guard.opened.push_back(w->number());
        NETERRHANDLER(warnAlias);
        rt::Value xFor = a.forCond.deref();
        rt::Value xTags = a.tags.deref();
        if (listForm) {
            rt::Array* keys = xIndex.arr();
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
        } else {
            std::string key = textOf(xIndex);
            std::string tag = xTags.isStr() ? xTags.str() : xTags.isArray() ? textOf(element(xTags, 0)) : key;
            // The single form's order goes into the index file that step
            // "attach" opens below.
            createOrder(index, tag, key, xFor.isStr() ? xFor.str() : std::string(), true);
        }
    }

    rt::WorkArea* w = rt::useArea(0, table, alias, shared, readOnly);
    NETERRHANDLER(warnAlias);
    if (!w) return false;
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
