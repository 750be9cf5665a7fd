// Message lookup in the message table "Rsrc" and its opening.

#include "library/base/rsc.h"

#include <string>

#include "library/base/dbopen.h"
#include "library/base/msgtable.h"
#include "library/base/tableboxes.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"
#include "runtime/data/collation.h"
#include "runtime/data/workarea.h"

namespace voska {

namespace {

rt::WorkArea* rsrcArea() {
    rt::WorkArea* a = rt::areaByAlias("RSRC");
    if (!a) rt::raiseNoAlias("RSRC", "VOSKA");
    return a;
}

int numberVar(const char* name, int def, bool required) {
    rt::Value v;
    if (rt::memvarGet(name, v) && v.deref().isNum()) return int(v.deref().asInt());
    if (required) rt::raiseNoVariable(name, "VOSKA");
    return def;
}

// Field (0-based) of a language: __RSCNUM__ + n counts fields from 1.
int languageField(rt::WorkArea* a, int lang) {
    int f = numberVar("__RSCNUM__", 1, true) + lang - 1;
    if (f < 0 || f >= a->fieldCount()) {
        rt::raiseBound("RSC", {}, "No column for language " + std::to_string(lang), "VOSKA");
    }
    return f;
}

// Puts the table on the record of the key and answers whether it is there.
// The key is compared whole, padded to the key field: a key never finds
// another one that merely begins with it.
bool findKey(rt::WorkArea* a, std::string_view key, bool useFirstOrder) {
    int keyField = a->fieldIndex("RSCNAME");
    if (keyField < 0) keyField = 0;
    std::size_t width = a->field(keyField).len ? a->field(keyField).len : std::size_t(kRscKeyWidth);
    std::string k = rt::upperAscii(key);
    if (k.size() > width) return false;
    k.resize(width, ' ');
    auto isKey = [&] { return !a->eof() && a->getField(keyField).sv() == k; };
    if (useFirstOrder && a->orderCount() > 0) a->setOrder(1);
    if (a->controllingOrder()) {
        a->seek(rt::Value(k), false);
        return a->found() && isKey();
    }
    // A table opened without its index: walk it.
    for (a->goTop(); !a->eof(); a->skip(1))
        if (isKey()) return true;
    return false;
}

std::string stripLineEnds(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s)
        if (c != '\r' && c != '\n') r += c;
    return r;
}

bool blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t') return false;
    return true;
}

MessageLookup& lookupStandIn() {
    static MessageLookup f;
    return f;
}

MessageTableOpener& openerStandIn() {
    static MessageTableOpener f;
    return f;
}

}  // namespace

MessageLookup setMessageLookup(MessageLookup lookup) {
    MessageLookup prev = std::move(lookupStandIn());
    lookupStandIn() = std::move(lookup);
    return prev;
}

MessageTableOpener setMessageTableOpener(MessageTableOpener opener) {
    MessageTableOpener prev = std::move(openerStandIn());
    openerStandIn() = std::move(opener);
    return prev;
}

bool messageTableOpen() { return rt::areaByAlias("RSRC") != nullptr; }

bool messagesAvailable() { return lookupStandIn() || messageTableOpen(); }

MessageTableOrder::MessageTableOrder(bool active)
    : previous_(!active || rt::currentCollation().identity ? -1 : rt::currentCollation().number) {
    if (previous_ >= 0) rt::setCollation(0);
}

MessageTableOrder::~MessageTableOrder() {
    if (previous_ >= 0) rt::setCollation(previous_);
}

rt::Value RSC(const rt::Value& keyIn, const rt::Value& langIn) {
    rt::Value key = keyIn.deref();
    if (!key.isStr()) return rt::argErrorValue("RSC", {key, langIn}, 0);
    if (lookupStandIn()) return lookupStandIn()(key, langIn);
    int lang = langIn.isNil() ? numberVar("StdLang", 1, false) : int(langIn.deref().asInt());
    rt::WorkArea* a = rsrcArea();

    std::string text;
    bool found = false;
    {
        const MessageTableOrder byteOrder;
        const rt::PositionKeeper restore(a);
        found = findKey(a, key.sv(), true);
        if (found) text = stripLineEnds(a->getField(languageField(a, lang)).sv());
    }
    if (!found) {
        simpleBox("Unable to locate: " + key.str());
        return rt::Value("");
    }
    if (blank(text)) return rt::Value("");
    return evalMessageText(text);
}

rt::Value SRSC(const rt::Value& keyIn) {
    rt::Value key = keyIn.deref();
    if (!key.isStr()) return rt::argErrorValue("SRSC", {key}, 0);
    rt::WorkArea* a = rsrcArea();
    // Seeks exactly, without touching the program's soft-seek setting.
    const MessageTableOrder byteOrder;
    if (!findKey(a, key.sv(), false)) return rt::Value();
    rt::Value v = a->getField(languageField(a, numberVar("StdLang", 1, false)));
    return v;
}

bool OPENRESRC(const rt::Value& nameIn) {
    rt::Value name = nameIn.deref();
    if (openerStandIn()) return openerStandIn()(name);
    std::string base;
    if (name.isNil()) {
        rt::Value dp;
        if (rt::memvarGet("DataPath", dp) && dp.deref().isStr()) base = dp.deref().str();
        base += "Resource";
    } else {
        base = name.str();
    }
    for (const char* ext : {".DBF", ".FPT"}) {
        if (!rt::fileExists(base + ext)) {
            simpleBox("Unable to open " + shownFileName(rt::upperAscii(base) + ext), "Stop");
            throw rt::BreakException();
        }
    }
    rt::Value structure = rt::makeArray({
        rt::makeArray({"RSCNAME", "C", kRscKeyWidth, 0}),
        rt::makeArray({"RUSSIAN", "M", 10, 0}),
        rt::makeArray({"LATVIAN", "M", 10, 0}),
        rt::makeArray({"OWNER", "C", 3, 0}),
    });
    DbOpenArgs args;
    args.file = rt::Value(base);
    args.alias = rt::Value("Rsrc");
    // The lookup only reads the table: one this account may not write (an
    // installation owned by another account) is opened read-only, so that
    // every account can start; the message editor then says it cannot write.
    const bool readOnly = writeRefused(base + ".DBF");
    if (readOnly) args.readOnly = rt::Value(true);
    args.structure = structure;
    // Nor may it build a missing index there: the table is then opened
    // without one, and a lookup walks its few records instead of seeking.
    if (!readOnly || rt::fileExists(tableNames(base).index)) args.index = rt::Value("RSCNAME");
    const MessageTableOrder byteOrder;  // an index built here is ordered as the lookups read it
    DBOPEN(args);
    rt::publicCreate("__RSCNUM__", rt::Value(1));
    return true;
}

RT_FUNCTION(RSC) { return RSC(args[0], args[1]); }
RT_FUNCTION(SRSC) { return SRSC(args[0]); }
RT_FUNCTION(OPENRESRC) { return rt::Value(OPENRESRC(args[0])); }

}  // namespace voska
