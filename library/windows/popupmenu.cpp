#include "library/windows/popupmenu.h"

#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/menu.h"

namespace voska {

namespace {

bool emptyCaption(const rt::Value& c) { return c.isNil() || (c.isStr() && win::blank(c.sv())); }

rt::Value elementOr(const rt::Value& arr, std::size_t i) {
    rt::Array* a = arr.arr();
    return a && i < a->size() ? (*a)[i] : rt::Value();
}

}  // namespace

rt::Value BUILDMENU(const rt::Value& oOwner, const rt::Value& aPos, const rt::Value& aCaptions, const rt::Value& aBlocks,
                    const rt::Value& aFlags, const rt::Value& xCargo, const rt::Value& lShow) {
    auto o = rt::ui::Menu::classDesc()->instantiate();
    auto* menu = static_cast<rt::ui::Menu*>(o.get());
    menu->setup(rt::ui::appDesktop(), {0, 0}, {0, 0});
    menu->createNow();
    std::size_t counter = 0;
    if (rt::Array* caps = aCaptions.arr()) {
        for (std::size_t i = 0; i < caps->size(); ++i) {
            const rt::Value& cap = (*caps)[i];
            if (emptyCaption(cap)) {
                menu->addItem(rt::makeArray({rt::Value(), rt::Value(), rt::Value(rt::ui::kMenuStyleSeparator), rt::Value(0)}));
                continue;
            }
            // A block or flag missing at the end of a short array: an entry without action, enabled.
            menu->addItem(rt::makeArray({cap, elementOr(aBlocks, counter)}));
            rt::Value flag = elementOr(aFlags, counter);
            if (flag.isLog() && !flag.b()) menu->enableItem(int(i + 1), false);
            ++counter;
        }
    }
    menu->at(rt::ui::Part::M::cargo) = xCargo;
    bool show = !lShow.isLog() || lShow.b();
    if (show) menu->popup(rt::ui::partOf(oOwner), win::pointOf(aPos), 1);
    return rt::Value(o);
}

rt::Value DEFINEMENU(const rt::Value& aCaptions, const rt::Value& aBlocks, const rt::Value& aFlags, const rt::Value& xCargo) {
    return BUILDMENU(rt::Value(), rt::Value(), aCaptions, aBlocks, aFlags, xCargo, rt::Value(false));
}

rt::Value BROWSEMENU(const rt::Value& oBrowse, const rt::Value& aCaptions, const rt::Value& aBlocks, const rt::Value& aFlags) {
    // The browse sits on its window or on the window's drawing area.
    rt::Value window = win::parentOf(oBrowse);
    // Any window with a button bar (a WBDialog, a selection dialog, a document form).
    if (!window.isObject() || !window.obj()->hasMember("BtnBar")) window = win::parentOf(window);
    // The bar by slot on a WBDialog; the forms' windows lie above this room
    // and a host's window is of its own class: by name.
    auto* w = dynamic_cast<WBDialog*>(rt::ui::partOf(window));
    rt::Value bar = w ? w->at(WBDialog::M::BtnBar) : win::member(window, "BtnBar");
    return BUILDMENU(bar, win::pair(0, 0), aCaptions, aBlocks, aFlags, rt::Value(), rt::Value(true));
}

namespace {
const bool registered = [] {
    rt::registerFunction("BUILDMENU", [](rt::Args& a) { return BUILDMENU(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); });
    rt::registerFunction("DEFINEMENU", [](rt::Args& a) { return DEFINEMENU(a[0], a[1], a[2], a[3]); });
    rt::registerFunction("BROWSEMENU", [](rt::Args& a) { return BROWSEMENU(a[0], a[1], a[2], a[3]); });
    return true;
}();
}  // namespace

}  // namespace voska
