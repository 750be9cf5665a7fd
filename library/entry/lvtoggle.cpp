#include "library/entry/lvtoggle.h"

#include "runtime/core/registry.h"

namespace voska {

namespace {
bool g_toggle = false;
}

bool USESELFLVTOGGLE() { return g_toggle; }
bool USESELFLVTOGGLE(bool on) {
    g_toggle = on;
    return g_toggle;
}

namespace {
const bool registered = [] {
    rt::registerFunction("USESELFLVTOGGLE", [](rt::Args& a) {
        if (a.count() == 1) g_toggle = a[0].isLog() ? a[0].b() : !a[0].isNil();
        return rt::Value(g_toggle);
    });
    return true;
}();
}  // namespace

}  // namespace voska
