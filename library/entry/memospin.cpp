/*
 * Defines two entry items over the runtime's parts. XbpMemoEdit sends every numeric key through
 * its keyboard method: the backquote arms the national-letter toggle, and the next key may be
 * swapped for its letter, or dropped, before the edit sees it. XbpGetSpinButton is a tab stop
 * whose validation blocks stop the focus only on an explicit false. When its focus is lost, it
 * lets its controller post-validate it before its own callback runs. slotOrRun lets a single block
 * argument set a callback slot rather than run the method.
 */
#include "library/entry/memospin.h"

#include "library/entry/lvtoggle.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/ui/app.h"

namespace voska {

namespace {

// One block: the runtime's way of setting a callback slot; anything else runs fn.
template <class Fn>
rt::Method slotOrRun(const char* slot, Fn fn) {
    std::string name = slot;
    // Only exactly one block argument counts as setting the slot; a key code, or anything else,
    // runs the method.
    return [name, fn](rt::Object& o, rt::Args& a) -> rt::Value {
        if (a.count() == 1 && a[0].isBlock()) {
            o.set(name, a[0]);
            return o.self();
        }
        return fn(o, a);
    };
}
}  // namespace

// ---- XbpMemoEdit ---------------------------------------------------------------

XbpMemoEdit::XbpMemoEdit(rt::ClassDesc* cls) : rt::ui::Mle(cls) {}

void XbpMemoEdit::init(rt::Args& a) {
    Mle::init(a);
    // Every memo edit starts disarmed.
    at(M::lLVchar) = rt::Value(false);
}

rt::Value XbpMemoEdit::handleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2) {
    if (nEvent == rt::ui::ev::Keyboard && mp1.isNum()) {
        rt::Ref<rt::Object> hold(this);
        // By name: a form's subclass may override the key method.
        send("keyboard", {mp1, mp2});
        return self();
    }
    return Mle::handleEvent(nEvent, mp1, mp2);
}

void XbpMemoEdit::keyboard(int key) {
    rt::Ref<rt::Object> hold(this);
    // With the switch on, the backquote itself is never typed: it only arms the edit for the next
    // key.
    if (USESELFLVTOGGLE() && key == kLVToggleKey) {
        at(M::lLVchar) = rt::Value(true);
        rt::ui::suppressDefaultHandling();
        return;
    }
    int replaced = key;
    // CHARREPLACE disarms the edit whatever the key is, so only the key right after the backquote
    // can be replaced.
    CHARREPLACE(replaced, at(M::lLVchar), codePage());
    // A letter that the edit's code page cannot hold comes back as kNoLetter, and the key is
    // dropped.
    if (replaced == kNoLetter) {
        rt::ui::suppressDefaultHandling();
        return;
    }
    // The callback sees the replaced letter, not the key that came.
    runCallback("keyboard", rt::Value(replaced));
    if (replaced == key) {
        defaultHandling(rt::ui::ev::Keyboard, rt::Value(key));
        return;
    }
    // The letter is typed instead of the key that came.
    rt::ui::suppressDefaultHandling();
    defaultAction(rt::ui::ev::Keyboard, rt::Value(replaced), rt::Value());
}

rt::ClassDesc* XbpMemoEdit::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpMemoEdit", {rt::ui::Mle::classDesc()});
        rt::setNativeFactory<XbpMemoEdit>(c);
        rt::addMemberSlots<XbpMemoEdit::M>(c);
        c->addMethod("keyboard", slotOrRun("keyboard", [](rt::Object& o, rt::Args& a) {
            rt::native<XbpMemoEdit>(o, "XbpMemoEdit").keyboard(int(a[0].asInt()));
            return o.self();
        }));
        return c;
    }();
    return cls;
}

// ---- XbpGetSpinButton ------------------------------------------------------------

XbpGetSpinButton::XbpGetSpinButton(rt::ClassDesc* cls) : rt::ui::SpinButton(cls) {}

void XbpGetSpinButton::init(rt::Args& a) {
    SpinButton::init(a);
    // Makes the spin button a stop for Tab.
    at(rt::ui::Part::M::tabStop) = rt::Value(true);
}

bool XbpGetSpinButton::preValidate() {
    rt::Value b = at(M::preBlock);
    if (!b.isBlock()) return true;
    // Only an explicit false refuses; NIL or any other value lets the focus in.
    return !isFalse(rt::evalBlock(b, {self()}));
}

bool XbpGetSpinButton::postValidate() {
    rt::Ref<rt::Object> hold(this);
    // The shown value is stored first, so postBlock judges the value as it now stands in the data
    // link.
    getData();
    rt::Value b = at(M::postBlock);
    if (!b.isBlock()) return true;
    return !isFalse(rt::evalBlock(b, {self()}));
}

void XbpGetSpinButton::killInputFocus() {
    rt::Ref<rt::Object> hold(this);
    rt::Value ctl = at(M::controller);
    // Without a controller nothing is validated: the focus simply leaves.
    // By name: the controller may be a host's object.
    if (ctl.isObject() && isFalse(win::send(ctl, "postValidate", {self()}))) return;
    runCallback("killInputFocus");
}

rt::ClassDesc* XbpGetSpinButton::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpGetSpinButton", {rt::ui::SpinButton::classDesc()});
        rt::setNativeFactory<XbpGetSpinButton>(c);
        rt::addMemberSlots<XbpGetSpinButton::M>(c);
        c->addMethod("preValidate", [](rt::Object& o, rt::Args&) {
            return rt::Value(rt::native<XbpGetSpinButton>(o, "XbpGetSpinButton").preValidate());
        });
        c->addMethod("postValidate", [](rt::Object& o, rt::Args&) {
            return rt::Value(rt::native<XbpGetSpinButton>(o, "XbpGetSpinButton").postValidate());
        });
        c->addMethod("killInputFocus", slotOrRun("killInputFocus", [](rt::Object& o, rt::Args&) {
            rt::native<XbpGetSpinButton>(o, "XbpGetSpinButton").killInputFocus();
            return o.self();
        }));
        return c;
    }();
    return cls;
}

namespace {
// Makes both classes exist once the library is loaded.
const bool registered = [] {
    XbpMemoEdit::classDesc();
    XbpGetSpinButton::classDesc();
    return true;
}();
}  // namespace

}  // namespace voska
