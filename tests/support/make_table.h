#pragma once
// A table for a test, made through the runtime and filled in one call, left
// open under its alias (library_tables.h makes one through DBOPEN).
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/value.h"
#include "runtime/data/workarea.h"

namespace testsupport {

// nullptr when the table could not be made.
inline rt::WorkArea* makeTable(const std::string& path, const std::vector<rt::DbfFieldDef>& fields, int rows,
                               const std::function<rt::Value(int, int)>& fill, const std::string& alias = "MAKETABLE") {
    rt::createTable(path, fields);
    rt::WorkArea* w = rt::useArea(0, path, alias, false, false);
    if (!w) return nullptr;
    for (int r = 1; r <= rows; ++r) {
        if (!w->append(false)) return nullptr;
        for (int i = 0; i < int(fields.size()); ++i) w->putField(i, fill(r, i));
    }
    w->commit();
    w->goTop();
    return w;
}

}  // namespace testsupport
