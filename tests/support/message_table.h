#pragma once
// The message table the library's windows take their texts from, opened
// under "Rsrc" as the program opens it: a small one made of the rows a test
// gives, or a copy of the one delivered with the program.
#include <filesystem>
#include <string>
#include <vector>

#include "library/base/dbopen.h"
#include "library/base/rsc.h"
#include "runtime/core/runtime.h"
#include "runtime/data/workarea.h"

namespace testsupport {

// A message whose text is the same in both languages.
inline std::vector<rt::Value> message(const char* name, const char* text) { return {name, text, text}; }

// Makes <dir>/msgs of these rows (RSCNAME, RUSSIAN, LATVIAN, OWNER; a row
// may stop early) and opens it; false when that fails.
inline bool openMessageTable(const std::string& dir, const std::vector<std::vector<rt::Value>>& rows) {
    const std::string base = dir + "/msgs";
    auto field = [](const char* name, const char* type, int len) { return rt::makeArray({name, type, len, 0}); };
    voska::DbOpenArgs a;
    a.file = rt::Value(base);
    a.alias = rt::Value("MAKEMSG");
    a.structure = rt::makeArray({field("RSCNAME", "C", 16), field("RUSSIAN", "M", 10), field("LATVIAN", "M", 10),
                                 field("OWNER", "C", 3)});
    a.isNew = rt::Value(true);
    a.index = rt::Value("RSCNAME");
    if (!voska::DBOPEN(a)) return false;
    rt::WorkArea* w = rt::currentArea();
    for (auto& r : rows) {
        if (!w->append(false)) return false;
        for (std::size_t i = 0; i < r.size(); ++i) w->putField(int(i), r[i]);
    }
    w->commit();
    w->unlockAll();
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
