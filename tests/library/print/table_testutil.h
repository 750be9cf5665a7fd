#pragma once
// A print source over a DBF table for the table-print tests: a class with
// the members a table print reads (CurAlias, goTopBlock, eof(), colCount,
// getColumn(n), Header, Footer, ...) and columns whose data blocks read the
// table's fields. A test sets the members it needs on the source object.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/block.h"
#include "runtime/core/object.h"
#include "runtime/core/value.h"
#include "runtime/data/dbffile.h"
#include "runtime/data/workarea.h"
#include "tests/support/make_table.h"

namespace printtest {

inline rt::ClassDesc* sourceColumnClass() {
    static rt::ClassDesc* c = [] {
        auto* k = rt::defineClass("TestPrintSourceColumn");
        for (const char* m : {"dataLink", "Part", "lRightAlign", "Font"}) k->addMember(m);
        return k;
    }();
    return c;
}

inline rt::ClassDesc* sourceClass() {
    static rt::ClassDesc* c = [] {
        auto* k = rt::defineClass("TestPrintSource");
        for (const char* m : {"CurAlias", "goTopBlock", "colCount", "Columns", "Header", "Footer", "HeadingArea",
                              "FootingArea", "PrnTitle", "numRows", "printException", "Language", "PrnFields",
                              "PrnHeader", "PrnFooter", "searchTotal", "colTotal", "lSearch", "iniEntry"})
            k->addMember(m);
        k->addMethod("eof", [](rt::Object& o, rt::Args&) {
            rt::WorkArea* a = rt::areaByAlias(o.get("CurAlias").str());
            return rt::Value(!a || a->eof());
        });
        k->addMethod("getColumn", [](rt::Object& o, rt::Args& a) {
            return o.get("Columns").arr()->items.at(size_t(a[0].asInt() - 1));
        });
        k->addMethod("inSearch", [](rt::Object& o, rt::Args&) { return rt::Value(o.get("lSearch").isLog() && o.get("lSearch").b()); });
        return k;
    }();
    return c;
}

// A source over the open table `alias`: one column per field, headers the
// field names, no footer, title "Table".
inline rt::Value tableSource(const std::string& alias) {
    rt::WorkArea* w = rt::areaByAlias(alias);
    rt::Value src = rt::newObject(sourceClass());
    rt::Object* o = src.obj();
    o->set("CurAlias", rt::Value(alias));
    o->set("goTopBlock", rt::makeBlock([alias](rt::Args&) {
        if (rt::WorkArea* a = rt::areaByAlias(alias)) a->goTop();
        return rt::Value();
    }));
    std::vector<rt::Value> cols, header;
    int n = w->fieldCount();
    for (int i = 0; i < n; ++i) {
        rt::Value col = rt::newObject(sourceColumnClass());
        col.obj()->set("dataLink", rt::makeBlock([alias, i](rt::Args&) { return rt::areaByAlias(alias)->getField(i); }));
        cols.push_back(col);
        header.push_back(rt::Value(w->field(i).name));
    }
    o->set("colCount", rt::Value(n));
    o->set("Columns", rt::makeArray(cols));
    o->set("Header", rt::makeArray(header));
    o->set("PrnTitle", rt::Value("Table"));
    return src;
}

// Creates and opens (exclusive) a table of `rows` records; fill(record
// number, field index) gives each value. Returns the work area, at record 1.
inline rt::WorkArea* makeTable(const std::string& path, const std::string& alias,
                               const std::vector<rt::DbfFieldDef>& fields, int rows,
                               const std::function<rt::Value(int, int)>& fill) {
    return testsupport::makeTable(path, fields, rows, fill, alias);
}

// The dozen columns of the wide-table prints: record r's name is "Name %03d".
inline std::vector<rt::DbfFieldDef> wideFields() {
    return {{"NAME", 'C', 10, 0}, {"CITY", 'C', 12, 0}, {"AMOUNT", 'N', 10, 2}, {"QTY", 'N', 5, 0},
            {"DAY", 'D', 8, 0},   {"PAID", 'L', 1, 0},  {"CODE", 'C', 6, 0},    {"NOTE", 'C', 20, 0},
            {"PRICE", 'N', 8, 2}, {"REGION", 'C', 10, 0}, {"TAX", 'N', 6, 2},   {"REF", 'C', 8, 0}};
}
inline rt::Value wideValue(int r, int i) {
    char b[32];
    switch (i) {
    case 0: std::snprintf(b, sizeof b, "Name %03d", r); return rt::Value(b);
    case 1: return rt::Value(r % 2 ? "Riga" : "Tartu");
    case 2: return rt::Value::num(r * 1.5, 2);
    case 3: return rt::Value::num(r % 7, 0);
    case 4: return rt::Value::date(2460000 + r);
    case 5: return rt::Value(r % 2 == 0);
    case 6: std::snprintf(b, sizeof b, "C%04d", r); return rt::Value(b);
    case 7: return rt::Value("A note on the record");
    case 8: return rt::Value::num(r % 50 + 0.25, 2);
    case 9: return rt::Value("North");
    case 10: return rt::Value::num(1.5, 2);
    default: std::snprintf(b, sizeof b, "R%d", r); return rt::Value(b);
    }
}

}  // namespace printtest
