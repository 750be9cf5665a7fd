#include "library/entry/lvtoggle.h"

#include <string_view>

#include "library/base/codepage.h"
#include "library/windows/tablebrowse.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/part.h"

namespace voska {

namespace {
bool g_toggle = false;

// The keys of the two lists, paired by position with LVANSI() and ESTANSI().
constexpr std::string_view kLatvianKeys = "ACEGIKLNSUZacegiklnsuz";
constexpr std::string_view kEstonianKeys = "\":{}';[]";
}  // namespace

bool USESELFLVTOGGLE() { return g_toggle; }
bool USESELFLVTOGGLE(bool on) {
    g_toggle = on;
    return g_toggle;
}

rt::Value VARBLOCK(rt::Ref<rt::RefTarget> var) {
    return rt::makeBlock([var](rt::Args& a) {
        if (a.count() == 1) {
            var->set(a[0]);
            return a[0];
        }
        return var->get();
    }, 1);
}

void CHARREPLACE(int& key, rt::Object& oXbp) {
    // The letter in the code page the control shows its text in.
    const auto* part = dynamic_cast<rt::ui::Part*>(&oXbp);
    const int codePage = part ? part->codePage() : kToggleCodePage;
    if (auto* t = dynamic_cast<TableBrowse*>(&oXbp)) {
        CHARREPLACE(key, t->tableSlot(TableBrowse::lLVchar), codePage);
        return;
    }
    // Any control a form makes: its member is found by name.
    rt::Value armed = oXbp.get("lLVchar");
    bool wasArmed = armed.isLog() && armed.b();
    CHARREPLACE(key, armed, codePage);
    if (wasArmed && g_toggle) oXbp.set("lLVchar", armed);
}

void CHARREPLACE(int& key, rt::Value& armed, int codePage) {
    if (!(armed.isLog() && armed.b()) || !g_toggle) return;
    armed = rt::Value(false);
    if (key < 0 || key > 255) return;
    char c = char(key);
    int letter = 0;
    if (auto n = kLatvianKeys.find(c); n != std::string_view::npos) {
        letter = LVANSI()[n];
    } else if (auto m = kEstonianKeys.find(c); m != std::string_view::npos) {
        letter = ESTANSI()[m];
    }
    if (!letter) return;
    if (codePage == kToggleCodePage) {
        key = letter;
        return;
    }
    // Another code page holds the letter at another byte, or not at all (a
    // Cyrillic field): its own byte would show and store another letter.
    const std::string text = rt::ui::toUtf8(std::string(1, char(letter)), kToggleCodePage);
    const std::string there = rt::ui::representable(text, codePage) ? rt::ui::fromUtf8(text, codePage) : "";
    key = there.size() == 1 ? static_cast<unsigned char>(there[0]) : kNoLetter;
}

namespace {
const bool registered = [] {
    rt::registerFunction("USESELFLVTOGGLE", [](rt::Args& a) {
        if (a.count() == 1) g_toggle = a[0].isLog() ? a[0].b() : !a[0].isNil();
        return rt::Value(g_toggle);
    });
    rt::registerFunction("VARBLOCK", [](rt::Args& a) {
        rt::Ref<rt::RefTarget> var;
        if (a.isRef(0)) var = rt::Ref<rt::RefTarget>(a.refTarget(0));
        else var = rt::make<rt::VarCell>(a[0]);  // passed by value: a private copy
        return VARBLOCK(var);
    });
    rt::registerFunction("CHARREPLACE", [](rt::Args& a) {
        if (!a[1].isObject()) rt::argError("CHARREPLACE", {a[0], a[1]});
        if (!a[0].isNum()) return rt::Value();
        int key = int(a[0].asInt());
        int before = key;
        CHARREPLACE(key, *a[1].obj());
        if (key != before) a.set(0, rt::Value(key));
        return rt::Value();
    });
    return true;
}();
}  // namespace

}  // namespace voska
