#pragma once
// Tables made through the library for a test: one of its own (DBOPEN, with
// orders), and the message table the library's windows take their texts
// from, opened under "Rsrc" as the program opens it: a small one made of the
// rows a test gives, or a copy of the one delivered with the program.
#include <filesystem>
#include <string>
#include <vector>

#include "library/base/dbopen.h"
#include "library/base/rsc.h"
#include "runtime/core/runtime.h"
#include "runtime/data/workarea.h"
#include "tests/support/make_table.h"

namespace testsupport {

// A table made through DBOPEN (with the orders index names), filled with
// rows and left open under alias; nullptr when it could not be made.
inline rt::WorkArea* makeTable(const std::string& file, const std::string& alias, const rt::Value& structure,
                               const std::vector<std::vector<rt::Value>>& rows, const rt::Value& index = {},
                               bool shared = true) {
    voska::DbOpenArgs a;
    a.file = rt::Value(file);
    a.alias = rt::Value(alias);
    a.structure = structure;
    a.isNew = rt::Value(true);
    a.shared = rt::Value(shared);
    a.index = index;
    if (!voska::DBOPEN(a)) return nullptr;
    rt::WorkArea* w = rt::currentArea();
    for (auto& r : rows) {
        if (!w->append(false)) return nullptr;
        for (std::size_t i = 0; i < r.size(); ++i) w->putField(int(i), r[i]);
    }
    w->commit();
    w->unlockAll();
    w->goTop();
    return w;
}

// A message whose text is the same in both languages.
inline std::vector<rt::Value> message(const char* name, const char* text) { return {name, text, text}; }

// Makes <dir>/msgs of these rows (RSCNAME, RUSSIAN, LATVIAN, OWNER; a row
// may stop early) and opens it; false when that fails.
inline bool openMessageTable(const std::string& dir, const std::vector<std::vector<rt::Value>>& rows) {
    const std::string base = dir + "/msgs";
    auto field = [](const char* name, const char* type, int len) { return rt::makeArray({name, type, len, 0}); };
    rt::WorkArea* w = makeTable(base, "MAKEMSG",
                                rt::makeArray({field("RSCNAME", "C", 16), field("RUSSIAN", "M", 10),
                                               field("LATVIAN", "M", 10), field("OWNER", "C", 3)}),
                                rows, rt::Value("RSCNAME"));
    if (!w) return false;
    rt::closeArea(w->number());
    return voska::OPENRESRC(rt::Value(base));
}

// A copy in dir of the message table delivered with the program, opened.
inline bool openDeliveredMessages(const std::string& dir) {
    const std::string src = std::string(QRF_SOURCE_DIR) + "/examples/voskrsc";
    for (const char* ext : {".dbf", ".fpt", ".cdx"})
        std::filesystem::copy_file(src + ext, dir + "/voskrsc" + ext, std::filesystem::copy_options::overwrite_existing);
    return voska::OPENRESRC(rt::Value(dir + "/voskrsc"));
}

}  // namespace testsupport
