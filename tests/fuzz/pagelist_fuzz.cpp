// Page lists: any text as the page list a print job is given (typed in the
// printer dialog), turned into pages and asked about every page. The list
// stays within its bound whatever the text's ranges add up to.

#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "library/print/sysprint.h"
#include "runtime/core/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzz::guarded([&] {
        if (voska::parsePageList(text).size() > 99999) std::abort();
        rt::Value job = rt::newObject(voska::SysPrint::classDesc());
        auto* sp = static_cast<voska::SysPrint*>(job.obj());
        sp->createPageList(text);
        sp->createPageList(text);
        for (int page = 0; page < 8; ++page) {
            sp->checkPage(page);
            sp->lastPage(page);
        }
    });
    return 0;
}
