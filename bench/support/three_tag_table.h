#pragma once
// The open benchmarks' table: n records of CODE, AMOUNT and DAY, drawn from
// one fixed sequence, with three tags (CODE, AMOUNT, DTOS(DAY)+CODE).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "scratch_dir.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"

namespace qrfbench {

// Makes <scratch>/<name>.dbf and its index anew; answers the table's path.
inline std::string makeThreeTagTable(const std::string& name, std::uint32_t n) {
    const std::string p = scratchDir() + "/" + name + ".dbf";
    std::filesystem::remove(p);
    std::filesystem::remove(scratchDir() + "/" + name + ".cdx");
    rt::createTable(p, {{"CODE", 'C', 10, 0}, {"AMOUNT", 'N', 14, 2}, {"DAY", 'D', 8, 0}});
    rt::WorkArea* w = rt::useArea(0, p, "GEN", false, false);
    unsigned long long x = 20261217;
    for (std::uint32_t r = 1; r <= n; ++r) {
        w->append(false);
        x = x * 1664525ULL + 1013904223ULL;
        char code[16];
        std::snprintf(code, sizeof code, "C%08llu", (x >> 8) % 100000000ULL);
        w->putField(0, rt::Value(std::string(code)));
        w->putField(1, rt::Value(double(static_cast<long long>(x % 2000000001ULL) - 1000000000LL) / 100));
        w->putField(2, rt::Value::date(2447893 + std::int32_t((x >> 16) % 12784)));
    }
    w->commit();
    rt::createOrder(*w, {.tag = "CODE", .key = "CODE"});
    rt::createOrder(*w, {.tag = "AMOUNT", .key = "AMOUNT"});
    rt::createOrder(*w, {.tag = "DAYCODE", .key = "DTOS(DAY)+CODE"});
    rt::closeArea(w->number());
    return p;
}

}  // namespace qrfbench
