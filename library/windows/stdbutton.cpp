#include "library/windows/stdbutton.h"

#include "library/windows/tablebrowse.h"
#include "library/windows/wincommon.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/events.h"

namespace voska {

namespace {

// { |oBrowse| oBrowse:<msg>() }: sent by name, the browse the bar serves is
// a WBrowse (whose methods these are) or a host's own class that replaces them.
rt::Value messageBlock(const char* msg) {
    std::string m = msg;
    return rt::makeBlock([m](rt::Args& a) { return win::send(a[0], m); }, 1);
}

// The menu button takes a click only when the browse has a menu to open:
// one whose host set none has nothing behind it. A host's browse of its
// own class without such a member opens its own.
rt::Value hasMenuBlock() {
    return rt::makeBlock([](rt::Args& a) {
        return rt::Value(!browseHas(a[0], TableBrowse::menu) || !browseMember(a[0], TableBrowse::menu).isNil());
    }, 1);
}

}  // namespace

rt::Value STDBUTTON(const rt::Value& lMenu) {
    const rt::Value nil;
    rt::Value list = rt::makeArray();
    rt::Array* a = list.arr();
    if (rt::isTrue(lMenu))
        a->push(rt::makeArray({rt::Value(1005), messageBlock("menu"), hasMenuBlock(), rt::Value("HLP_MENU"), nil, nil,
                               rt::Value(rt::ui::key::F10)}));
    a->push(rt::makeArray({rt::Value(1002), messageBlock("find"), nil, rt::Value("HLP_FIND"), nil, rt::Value(1)}));
    a->push(rt::makeArray({rt::Value(1011), messageBlock("back"), messageBlock("inSearch"), rt::Value("HLP_BKFIND")}));
    a->push(rt::makeArray({rt::Value(1000), messageBlock("append"), nil, rt::Value("HLP_NEW"), nil, rt::Value(1)}));
    a->push(rt::makeArray({rt::Value(1001), messageBlock("delete"), nil, rt::Value("HLP_DEL"), nil, rt::Value(1)}));
    a->push(rt::makeArray({rt::Value(1003), messageBlock("print"), nil, rt::Value("HLP_PRINT"), nil, rt::Value(1)}));
    return list;
}

namespace {
const bool registered = [] {
    rt::registerFunction("STDBUTTON", [](rt::Args& a) { return STDBUTTON(a[0]); });
    return true;
}();
}  // namespace

}  // namespace voska
