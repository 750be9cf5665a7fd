#pragma once
// A print source over a DBF table for the table-print tests: a class with
// the members a table print reads (CurAlias, goTopBlock, eof(), colCount,
// getColumn(n), Header, Footer, ...) and columns whose data blocks read the
// table's fields. A test sets the members it needs on the source object.

#include <string>
#include <vector>

#include "runtime/core/block.h"
#include "runtime/core/object.h"
#include "runtime/core/value.h"
#include "runtime/data/dbffile.h"
#include "runtime/data/workarea.h"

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

}  // namespace printtest
