#include "library/windows/tooltip.h"

#include "library/base/rsc.h"
#include "library/windows/wincommon.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/part.h"

namespace voska {

namespace {
rt::Value S(rt::Object& o) { return rt::Value(rt::Ref<rt::Object>(&o)); }
}  // namespace

std::string toolTipText(const rt::Value& key) {
    std::string k = win::trimmed(key);
    // A key without a message, or a table that is not open, gives no tip
    // and no box.
    if (k.empty() || !messageTableOpen() || SRSC(rt::Value(k)).isNil()) return {};
    rt::Value v = RSC(rt::Value(k));
    if (!v.isStr()) return {};
    std::string text = v.str();
    for (char& c : text)
        if (c == '|') c = '\n';
    return win::trim(text).empty() ? std::string() : text;
}

rt::ClassDesc* toolTipLabelClass() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("ToolTipLabel", {rt::ui::helpLabelClass()});
        c->addMember("cID");
        // The tip the window parts show: the message of the key, looked up
        // when the part asks for it.
        c->addAccessor("caption", [](rt::Object& o) -> rt::Value {
            std::string t = toolTipText(o.get("cID"));
            return t.empty() ? rt::Value() : rt::Value(t);
        });
        c->addAccessor("nLangID", [](rt::Object&) { return rt::Value(1); });
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            o.set("cID", rt::Value(win::trimmed(a[0])));
            return S(o);
        });
        c->addMethod("getID", [](rt::Object& o, rt::Args&) { return o.get("cID"); });
        c->addMethod("initClass", [](rt::Object& o, rt::Args&) { return S(o); });
        return c;
    }();
    return cls;
}

rt::Value newToolTipLabel(const rt::Value& key) { return rt::newObject(toolTipLabelClass(), {key}); }

rt::Value CALCABSOLUTEPOSITION(const rt::Value& aPos, const rt::Value& oPart) {
    double x = win::at(aPos, 0), y = win::at(aPos, 1);
    rt::ui::Part* desk = rt::ui::partOf(rt::ui::appDesktop());
    for (rt::ui::Part* p = rt::ui::partOf(oPart); p && p != desk; p = p->parentPart()) {
        rt::ui::Point at = p->currentPos();
        x += at.x;
        y += at.y;
        // A window's position is that of its frame: its drawing area starts
        // inside the frame's border (as wide at the foot as at the sides).
        auto* dlg = dynamic_cast<rt::ui::Dialog*>(p->parentPart());
        if (dlg && dlg->parentPart() == desk && p == dlg->drawingArea()) {
            int border = (dlg->currentSize().w - p->currentSize().w) / 2;
            x += border;
            y += border;
        }
    }
    return win::pair(x, y);
}

namespace {
const bool registered = [] {
    toolTipLabelClass();
    rt::registerFunction("CALCABSOLUTEPOSITION", [](rt::Args& a) { return CALCABSOLUTEPOSITION(a[0], a[1]); });
    return true;
}();
}  // namespace

}  // namespace voska
