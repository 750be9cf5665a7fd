#pragma once
// The browse benchmarks' set-up, and the 200,000-record table: the fixtures' peer big.dbf when
// it is there, else the same layout generated deterministically (CODE unique
// text, AMOUNT, DAY, QTY; one order on CODE).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "fixtures.h"
#include "scratch_dir.h"

#include "library/base/dbopen.h"
#include "library/windows/wbdialog.h"
#include "runtime/core/memvar.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"

namespace qrfbench {

// The offscreen window system and the settings variables a browse reads.
inline void browseSetup() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    rt::ui::initApplication();
    rt::publicCreate("StdLang", rt::Value(1));
    rt::publicCreate("PrnLang", rt::Value(2));
    rt::publicCreate("StdBrwsFntSize", rt::Value(9));
    rt::publicCreate("StdDlgFntName", rt::Value("Arial"));
    voska::USERSINI(rt::Value(scratchDirClosing(rt::closeAll) + "/USERS.INI"));
}

// Made in the program's own scratch folder: benchmark programs run side by
// side never share a table file.
inline std::string makeBigLayoutTable(const std::string& name, long n) {
    std::string file = scratchDirClosing(rt::closeAll) + "/" + name;
    voska::DbOpenArgs a;
    a.file = rt::Value(file);
    a.alias = rt::Value("GEN");
    a.structure = rt::makeArray({rt::makeArray({"CODE", "C", 10, 0}), rt::makeArray({"AMOUNT", "N", 14, 2}),
                                 rt::makeArray({"DAY", "D", 8, 0}), rt::makeArray({"QTY", "N", 6, 0})});
    a.isNew = rt::Value(true);
    a.shared = rt::Value(false);
    a.index = rt::Value("CODE");
    a.tags = rt::Value("CODE");
    voska::DBOPEN(a);
    rt::WorkArea* w = rt::currentArea();
    unsigned long long x = 20261214;
    for (long r = 1; r <= n; ++r) {
        w->append(false);
        unsigned long long p = (static_cast<unsigned long long>(r) * 626435761ULL + 12345ULL) % 676000000ULL;
        char code[16];
        std::snprintf(code, sizeof code, "%c%c%06llu", char('A' + p / 26000000), char('A' + (p / 1000000) % 26),
                      p % 1000000);
        x = x * 1664525ULL + 1013904223ULL;
        w->putField(0, rt::Value(code));
        w->putField(1, rt::Value(double(static_cast<long long>(x % 2000000001ULL) - 1000000000LL) / 100));
        w->putField(2, rt::Value::date(2447893 + std::int32_t(x % 12784)));
        w->putField(3, rt::Value(double(static_cast<long long>(x % 20000ULL) - 1000)));
    }
    w->commit();
    rt::closeArea(rt::currentAreaNo());
    return file + ".dbf";
}

// The path of the big table: the fixture, else one generated once for the
// program (a second benchmark takes the same table, which an area of the
// first may still hold open).
inline std::string bigTablePath(const std::string& generatedName) {
    std::string big = sharedBigTable();
    if (std::filesystem::exists(big)) return big;
    static std::map<std::string, std::string> made;
    auto it = made.find(generatedName);
    if (it == made.end()) it = made.emplace(generatedName, makeBigLayoutTable(generatedName, 200000)).first;
    return it->second;
}

}  // namespace qrfbench
