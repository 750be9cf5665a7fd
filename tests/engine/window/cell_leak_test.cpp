// Report cells come from slabs of their own; under the address checker they
// must still be blocks the leak checker knows, so that a cell nobody
// releases is reported (with the text it holds) like any other leak.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "engine/output/outputmodel.h"
#include "runtime/core/runtime.h"

#if defined(__SANITIZE_ADDRESS__)
#define QRF_CELL_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QRF_CELL_LEAK_CHECKED 1
#endif
#endif

#ifdef QRF_CELL_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

#ifdef QRF_CELL_LEAK_CHECKED
// Makes a cell with a 50 KB text and, when asked, keeps one reference
// nobody holds. On a thread of its own, so that no stale copy of the
// pointer stays on the checking thread's stack.
void makeCell(bool leak) {
    std::thread([leak] {
        auto cell = qrfeng::HFElement::make(rt::Value(std::string(50000, 'x')), rt::Value(""));
        if (leak) cell->retain();
    }).join();
}

[[noreturn]] void checkLeaksAndExit(bool leak) {
    makeCell(leak);
    std::_Exit(__lsan_do_recoverable_leak_check() ? 3 : 0);
}
#endif

}  // namespace

TEST(CellLeaks, ALeakedCellIsReportedByTheLeakChecker) {
#ifndef QRF_CELL_LEAK_CHECKED
    GTEST_SKIP() << "built without the address checker";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A cell released as it should be leaves nothing to report...
    EXPECT_EXIT(checkLeaksAndExit(false), testing::ExitedWithCode(0), "");
    // ...and one nobody releases is reported, its text with it.
    EXPECT_EXIT(checkLeaksAndExit(true), testing::ExitedWithCode(3), "LeakSanitizer: detected memory leaks(.|\n)*5000[0-9] byte");
#endif
}
