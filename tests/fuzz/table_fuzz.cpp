// Table files: a table, its memo file and its index file, all damaged at
// will, opened and walked (every field of every record, every order both
// ways, positions and seeks), then changed (an append, a field written).
//
// Input: two little-endian 16-bit lengths (table, memo), the table's bytes,
// the memo's bytes, and the index's bytes (the rest).

#include <algorithm>

#include "fuzz_support.h"
#include "runtime/core/runtime.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::scratch();
    return 0;
}

namespace {

void walk(rt::WorkArea& w) {
    const std::uint32_t n = std::min<std::uint32_t>(w.lastRec(), 2000);
    for (std::uint32_t r = 1; r <= n; ++r) {
        w.goTo(r);
        for (int f = 0; f < w.fieldCount(); ++f) fuzz::guarded([&] { w.getField(f); });
    }
    for (int o = 0; o <= w.orderCount(); ++o) {
        fuzz::guarded([&] {
            w.setOrder(o);
            int steps = 0;
            for (w.goTop(); !w.eof() && steps < 3000; w.skip(1)) ++steps;
            steps = 0;
            for (w.goBottom(); !w.bof() && steps < 3000; w.skip(-1)) ++steps;
            if (rt::Order* ord = w.controllingOrder()) {
                w.goTop();
                ord->keyNo(w.recNo());
                ord->keyCount();
                ord->goKeyNo(ord->keyCount() / 2 + 1);
                rt::Value k = ord->keyValue();
                w.seek(k, true);
                w.seek(k, false, true);
            }
            w.goPosition(50);
        });
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size > 1 << 20) return 0;
    std::size_t dbf = std::min<std::size_t>(data[0] | (data[1] << 8), size - 4);
    std::size_t fpt = std::min<std::size_t>(data[2] | (data[3] << 8), size - 4 - dbf);
    const std::uint8_t* p = data + 4;
    fuzz::writeFile("T.DBF", p, dbf);
    fuzz::writeFile("T.FPT", p + dbf, fpt);
    fuzz::writeFile("T.CDX", p + dbf + fpt, size - 4 - dbf - fpt);
    rt::closeAll();
    fuzz::guarded([&] {
        rt::WorkArea* w = rt::useArea(1, fuzz::path("T.DBF"), "T", false, false);
        if (!w) return;
        if (w->orderBags().empty() && size - 4 - dbf - fpt > 0) fuzz::guarded([&] { rt::attachIndexFile(*w, fuzz::path("T.CDX")); });
        walk(*w);
        fuzz::guarded([&] {
            w->append();
            for (int f = 0; f < w->fieldCount(); ++f) fuzz::guarded([&] { w->putField(f, w->getField(f)); });
            w->commit();
        });
        fuzz::guarded([&] {
            w->goTo(1);
            if (!w->eof() && w->fieldCount() > 0) w->putField(0, w->getField(0));
            w->commit();
        });
    });
    fuzz::guarded([] { rt::closeAll(); });
    return 0;
}
