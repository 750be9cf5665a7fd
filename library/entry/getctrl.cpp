#include "library/entry/getctrl.h"

#include <algorithm>
#include <optional>

#include "library/base/msgbox.h"
#include "library/entry/combocolumn.h"
#include "library/entry/getpushbutton.h"
#include "library/entry/memospin.h"
#include "library/entry/wgetcombo.h"
#include "library/entry/xbpget.h"
#include "library/windows/tablebrowse.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/events.h"
#include "runtime/ui/part.h"

namespace voska {

namespace {

// The callback slots the controller takes over, by their fixed position.
constexpr int kClose = 1, kSetInputFocus = 2, kSetDisplayFocus = 3, kKillDisplayFocus = 4, kKeyboard = 5,
              kTabActivate = 6;
const char* slotName(int slot) {
    static const char* names[] = {"", "close", "setInputFocus", "setDisplayFocus", "killDisplayFocus", "keyboard",
                                  "tabActivate"};
    return names[slot];
}

XbpGetController& controllerOf(rt::Object& o) { return rt::native<XbpGetController>(o, "XbpGetController"); }

bool derived(const rt::Value& v, const char* cls) { return v.isObject() && v.obj()->cls()->isDerivedFrom(cls); }
bool owns(const rt::Value& v, const char* m) { return v.isObject() && v.obj()->hasMember(m); }
bool answers(const rt::Value& v, const char* m) { return v.isObject() && v.obj()->hasMethod(m); }
// Whether a window part is one the focus moves to.
bool tabStop(const rt::Value& v) {
    auto* p = rt::ui::partOf(v);
    return p && isTrue(p->at(rt::ui::Part::M::tabStop));
}

// The callback slot the controller takes over on a window part; null for
// an object that is no part (its slot is then reached by name) or a slot
// the part does not have.
rt::Value* callbackSlot(const rt::Value& v, int slot) {
    using PM = rt::ui::Part::M;
    rt::ui::Part* p = rt::ui::partOf(v);
    if (!p) return nullptr;
    switch (slot) {
    case kClose: return &p->at(PM::close);
    case kSetInputFocus: return &p->at(PM::setInputFocus);
    case kSetDisplayFocus: return &p->at(PM::setDisplayFocus);
    case kKillDisplayFocus: return &p->at(PM::killDisplayFocus);
    case kKeyboard: return &p->at(PM::keyboard);
    default: break;
    }
    auto* tab = dynamic_cast<rt::ui::TabPage*>(p);
    return tab ? &tab->at(rt::ui::TabPage::M::tabActivate) : nullptr;
}

// The editable member of the library's and the runtime's entry parts; null
// for the others.
rt::Value* editableOf(const rt::Value& v) {
    rt::ui::Part* p = rt::ui::partOf(v);
    if (auto* x = dynamic_cast<rt::ui::Sle*>(p)) return &x->at(rt::ui::Sle::M::editable);
    if (auto* x = dynamic_cast<rt::ui::Mle*>(p)) return &x->at(rt::ui::Mle::M::editable);
    if (auto* x = dynamic_cast<rt::ui::SpinButton*>(p)) return &x->at(rt::ui::SpinButton::M::editable);
    if (auto* x = dynamic_cast<GetPushButton*>(p)) return &x->at(GetPushButton::M::editable);
    return nullptr;
}
// Whether a part was made read-only: its editable member holds false. A
// host's control of another class is asked by name.
bool readOnly(const rt::Value& v) {
    if (rt::Value* e = editableOf(v)) return isFalse(*e);
    return owns(v, "editable") && isFalse(v.obj()->get("editable"));
}

// A single-line edit that shows its text hidden.
bool hiddenText(const rt::Value& v) {
    auto* sle = dynamic_cast<rt::ui::Sle*>(rt::ui::partOf(v));
    return sle && isTrue(sle->at(rt::ui::Sle::M::unReadable));
}

// Tells a control which controller serves it: the library's entry controls
// by their slot, a host's control with a Controller member by name.
void tellController(const rt::Value& v, const rt::Value& controller) {
    rt::ui::Part* p = rt::ui::partOf(v);
    rt::Value* slot = nullptr;
    if (auto* field = dynamic_cast<XbpGet*>(p)) slot = &field->at(XbpGet::M::controller);
    if (auto* box = dynamic_cast<XbpGetCombobox*>(p)) slot = &box->at(XbpGetCombobox::M::controller);
    if (auto* spin = dynamic_cast<XbpGetSpinButton*>(p)) slot = &spin->at(XbpGetSpinButton::M::controller);
    if (auto* combo = dynamic_cast<WGetComboBox*>(p)) slot = &combo->at(WGetComboBox::M::controller);
    if (slot) *slot = controller;
    else if (owns(v, "Controller")) v.obj()->set("Controller", controller);
}

// The dataLink of a data part; a host's object is asked by name.
rt::Value dataLinkOf(const rt::Value& v) {
    if (auto* d = dynamic_cast<rt::ui::DataPart*>(rt::ui::partOf(v))) return d->dataLink();
    return win::member(v, "dataLink");
}

std::vector<rt::Value> childrenOf(const rt::Value& part) {
    if (auto* p = rt::ui::partOf(part)) return p->childList();
    // A host's container that is no runtime part answers by name.
    rt::Value kids = win::send(part, "childList");
    if (rt::Array* a = kids.arr()) return a->items;
    return {};
}

}  // namespace

XbpGetController::XbpGetController(rt::ClassDesc* cls) : rt::Object(cls) {}

rt::Ref<XbpGetController> XbpGetController::make(const rt::Value& window) {
    rt::Value v = rt::newObject(classDesc(), {window});
    return rt::Ref<XbpGetController>(static_cast<XbpGetController*>(v.obj()));
}

rt::Value XbpGetController::self() { return rt::Value(rt::Ref<rt::Object>(this)); }

void XbpGetController::init(const rt::Value& window) {
    at(M::oWindow) = window;
    at(M::doPostValidate) = rt::Value(true);
    at(M::setHome) = rt::Value(false);
    at(M::aHotKeys) = rt::makeArray();
    at(M::lCanClose) = rt::Value(true);
}

rt::Value XbpGetController::replacement(int slot) {
    // The block holds the controller; once it is destroyed the block does nothing.
    rt::Ref<rt::Object> me(this);
    return rt::makeBlock([me, slot](rt::Args& a) -> rt::Value {
        auto& c = controllerOf(*me);
        if (c.destroyed()) return rt::Value();
        switch (slot) {
        case kClose: c.close(); return c.self();
        case kSetInputFocus: return c.setInputFocus();
        case kSetDisplayFocus: return c.setDisplayFocus();
        case kKillDisplayFocus: c.killDisplayFocus(); return c.self();
        case kKeyboard:
            c.keysFrom(a[2]);
            return rt::Value(c.keyboard(int(a[0].asInt())));
        default: c.tabActivate(a[0], a[1], a[2]); return c.self();
        }
    }, 3);
}

// A part's setInputFocus taken over: the part's own callback first, then
// `then` with the part, while the controller lives.
rt::Value XbpGetController::afterFocus(void (*then)(XbpGetController&, const rt::Value& part)) {
    rt::Ref<rt::Object> me(this);
    return rt::makeBlock([me, then](rt::Args& a) -> rt::Value {
        auto& c = controllerOf(*me);
        if (c.destroyed()) return rt::Value();
        c.runPrevious(kSetInputFocus, a[2], a[0], a[1]);
        if (!c.destroyed()) then(c, a[2]);
        return rt::Value();
    }, 3);
}

// A click on the window's own surface (a caption, a tab, the blank area
// between the controls) hands the area the focus: it goes back to the form.
rt::Value XbpGetController::surfaceFocus() {
    return afterFocus([](XbpGetController& c, const rt::Value&) { c.backToCurrent({}); });
}

// The current control takes the focus again. One on a page the user has put
// behind another gives it to the first control of the page now in front,
// else to the next control that is seen.
void XbpGetController::backToCurrent(const rt::Value& page) {
    rt::Value cur = at(M::thisXbp);
    if (!rt::ui::partOf(cur)) return;
    if (qualifies(cur)) {
        rt::ui::setAppFocus(cur);
        return;
    }
    auto onPage = [&](const rt::Value& c) {
        for (rt::ui::Part* p = rt::ui::partOf(c); p; p = p->parentPart())
            if (p->self().sameIdentity(page)) return true;
        return false;
    };
    for (std::size_t i = 0; page.isObject() && i < controls_.size(); ++i) {
        if (onPage(controls_[i]) && qualifies(controls_[i]) && !readOnly(controls_[i])) {
            nCurrent_ = int(i) + 1;
            activate();
            return;
        }
    }
    down();
}

// The keys come from the control that has the focus, also when the mouse
// put it there (a check box, a button): the key's focus move goes on from it.
void XbpGetController::keysFrom(const rt::Value& part) {
    int pos = controlPos(part);
    if (pos < 1 || part.sameIdentity(at(M::thisXbp))) return;
    nCurrent_ = pos;
    at(M::thisXbp) = part;
}

void XbpGetController::create(const rt::Value& window) {
    rt::Ref<rt::Object> hold(this);
    controls_.clear();
    getList_.clear();
    callbacks_.clear();
    nCurrent_ = 1;
    if (window.isObject()) at(M::oWindow) = window;
    newCallbacks_.assign(7, rt::Value());
    for (int s = 1; s <= 6; ++s) newCallbacks_[std::size_t(s)] = replacement(s);
    collect(this->window());
}

void XbpGetController::destroy() {
    rt::Ref<rt::Object> hold(this);
    for (auto& p : getList_)
        tellController(p, rt::Value());
    restCallBack();
    callbacks_.clear();
    controls_.clear();
    getList_.clear();
    newCallbacks_.clear();
    at(M::thisXbp) = rt::Value();
    at(M::lastXbp) = rt::Value();
    at(M::oWindow) = rt::Value();
    // The window's exit blocks name the window: the window holds the controller.
    at(M::ExitBlock) = rt::Value();
    at(M::ExitOnEnter) = rt::Value();
    destroyed_ = true;
}

// ---- collection ------------------------------------------------------------------

void XbpGetController::collect(const rt::Value& part) {
    if (!part.isObject() || destroyed_) return;
    if (derived(part, "XbpDialog") || derived(part, "XbpCrt")) {
        for (int s : {kClose, kSetInputFocus, kKillDisplayFocus, kSetDisplayFocus})
            saveCallBack(part, s, newCallbacks_[std::size_t(s)]);
    }
    if (derived(part, "XbpDialog")) {
        rt::Value area = win::drawingAreaOf(part);
        if (rt::ui::partOf(area)) saveCallBack(area, kSetInputFocus, surfaceFocus());
        collect(area);
        return;
    }
    if (TableBrowse* t = tableBrowseOf(part)) t->tableSlot(TableBrowse::GetCtrl) = self();
    if (owns(part, "dataLink")) {
        addEditControl(part);
        if (rt::ui::partOf(part)) addFocusControl(part);
    } else {
        if (derived(part, "XbpTabPage")) saveCallBack(part, kTabActivate, newCallbacks_[kTabActivate]);
        else if (rt::ui::partOf(part)) addFocusControl(part);
        for (const rt::Value& child : childrenOf(part)) collect(child);
    }
    if (derived(part, "XbpMLE")) {
        // A click makes the multi-line edit current. Not given back; it does
        // nothing once the controller is destroyed.
        rt::Ref<rt::Object> me(this);
        rt::Value click = rt::makeBlock([me](rt::Args& a) -> rt::Value {
            auto& c = controllerOf(*me);
            if (c.destroyed()) return rt::Value();
            c.getActive(a[2]);
            return c.activate();
        }, 3);
        part.obj()->at(rt::ui::Part::M::lbDown) = click;
        part.obj()->at(rt::ui::Part::M::lbClick) = click;
    }
    if (owns(part, "Controller")) {
        tellController(part, self());
        if (getList_.empty() || !getList_.back().sameIdentity(part)) getList_.push_back(part);
    }
}

void XbpGetController::addEditControl(const rt::Value& part) {
    for (auto& p : getList_)
        if (p.sameIdentity(part)) return;
    getList_.push_back(part);
    if (auto* p = rt::ui::partOf(part)) p->at(rt::ui::Part::M::tabStop) = rt::Value(true);
}

void XbpGetController::takeKeyboard(const rt::Value& part) {
    // An edit field hands its keys to the controller itself, and asks it
    // whether it may take the focus.
    const bool field = derived(part, "XbpGet");
    saveCallBack(part, kKeyboard, field ? rt::Value() : newCallbacks_[kKeyboard]);
    if (!field) saveCallBack(part, kSetInputFocus, arrival());
}

// The focus arriving at a control that asks no pre-validation of its own (a
// check box, a button, a spin button): a control whose validation has just
// refused takes it back, as an edit field arriving gives it back. Else the
// key meant for the refused field (Space, Enter) toggled or pressed it.
rt::Value XbpGetController::arrival() {
    return afterFocus([](XbpGetController& c, const rt::Value& part) { c.focusArrived(part); });
}

void XbpGetController::focusArrived(const rt::Value& part) {
    if (!refusedBack_) return;
    refusedBack_ = false;
    rt::Value last = at(M::lastXbp);
    if (exitState_ != Back || !last.isObject() || last.sameIdentity(part)) return;
    exitState_ = None;
    at(M::thisXbp) = last;
    if (int pos = controlPos(last)) nCurrent_ = pos;
    rt::ui::setAppFocus(last);
}

void XbpGetController::addFocusControl(const rt::Value& part) {
    if (!tabStop(part)) return;
    controls_.push_back(part);
    takeKeyboard(part);
}

void XbpGetController::replaceFocusControl(const rt::Value& part, int pos) {
    if (!tabStop(part)) return;
    if (pos < 1 || pos > int(controls_.size())) rt::argError("replaceFocusControl", {part, rt::Value(pos)});
    controls_[std::size_t(pos - 1)] = part;
    takeKeyboard(part);
}

void XbpGetController::registerXbp(const rt::Value& part, int pos) {
    replaceFocusControl(part, pos);
    if (owns(part, "Controller")) {
        tellController(part, self());
        if (getList_.empty() || !getList_.back().sameIdentity(part)) getList_.push_back(part);
    }
}

// ---- callbacks taken over and given back -------------------------------------------

void XbpGetController::saveCallBack(const rt::Value& part, int slot, const rt::Value& callback) {
    rt::Value prev;
    if (rt::Value* s = callbackSlot(part, slot)) {
        prev = *s;
        *s = callback;
    } else {
        prev = part.obj()->get(slotName(slot));
        part.obj()->set(slotName(slot), callback);
    }
    callbacks_.push_back({slot, part, prev});
}

rt::Value XbpGetController::getCallback(const rt::Value& part, int slot) const {
    for (const Saved& s : callbacks_)
        if (s.slot == slot && s.part.sameIdentity(part)) return s.previous;
    return {};
}

void XbpGetController::restCallBack() {
    // Last taken first: a slot taken twice ends with what it held before the
    // first taking, never with a block of this controller.
    for (auto it = callbacks_.rbegin(); it != callbacks_.rend(); ++it)
        if (rt::Value* s = callbackSlot(it->part, it->slot)) *s = it->previous;
        else if (it->part.isObject()) it->part.obj()->set(slotName(it->slot), it->previous);
}

rt::Value XbpGetController::runPrevious(int slot, const rt::Value& part, const rt::Value& mp1, const rt::Value& mp2) {
    rt::Value prev = getCallback(part, slot);
    if (!prev.isBlock()) return {};
    return rt::evalBlock(prev, {mp1, mp2, part});
}

// ---- window callbacks ---------------------------------------------------------------

rt::Value XbpGetController::setInputFocus() {
    rt::Ref<rt::Object> hold(this);
    at(M::doPostValidate) = rt::Value(true);
    rt::Value last = at(M::lastXbp);
    if (last.isObject()) {
        at(M::thisXbp) = last;
        // The window came back through a click on another of its controls:
        // the focus stays where the user clicked, and the control it had is
        // left (and validated) as on any other move.
        rt::Value clicked = rt::ui::appFocus();
        if (!clicked.sameIdentity(last) && controlPos(clicked) > 0) {
            exitState_ = None;
            return self();
        }
        return rt::ui::setAppFocus(last);
    }
    if (!at(M::thisXbp).isObject() && nCurrent_ >= 1 && nCurrent_ <= int(controls_.size()))
        at(M::thisXbp) = controls_[std::size_t(nCurrent_ - 1)];
    rt::Value window = this->window();
    runPrevious(kSetInputFocus, window, {}, {});
    rt::Value cur = at(M::thisXbp);
    if (cur.isObject()) rt::ui::setAppFocus(cur);
    return self();
}

rt::Value XbpGetController::setDisplayFocus() {
    rt::Ref<rt::Object> hold(this);
    runPrevious(kSetDisplayFocus, window());
    if (destroyed_) return {};
    return setInputFocus();
}

void XbpGetController::killDisplayFocus() {
    rt::Ref<rt::Object> hold(this);
    at(M::doPostValidate) = rt::Value(false);
    // A second loss of the focus keeps the control the focus returns to.
    if (at(M::thisXbp).isObject()) at(M::lastXbp) = at(M::thisXbp);
    at(M::thisXbp) = rt::Value();
    exitState_ = Back;
    runPrevious(kKillDisplayFocus, window());
}

void XbpGetController::close() {
    rt::Ref<rt::Object> hold(this);
    if (!at(M::thisXbp).isObject()) at(M::thisXbp) = at(M::lastXbp);
    readExit_ = !isFalse(at(M::lCanClose));
    at(M::lExit) = rt::Value(true);
    if (!readExit_) return;
    runPrevious(kClose, window());
    if (!destroyed_ && isTrue(at(M::lExit))) destroy();
}

void XbpGetController::tabActivate(const rt::Value& mp1, const rt::Value& mp2, const rt::Value& tab) {
    rt::Ref<rt::Object> hold(this);
    if (exitState_ != Back) {
        runPrevious(kTabActivate, tab, mp1, mp2);
        if (!destroyed_) backToCurrent(tab);
        return;
    }
    // The focus is on its way back: the page of the current control stays on top.
    rt::Value cur = at(M::thisXbp);
    if (!cur.isObject()) return;
    rt::Value window = this->window();
    auto parentOf = [](const rt::Value& v) {
        auto* part = rt::ui::partOf(v);
        return part ? part->parentValue() : rt::Value();
    };
    rt::Value p = parentOf(cur);
    while (p.isObject() && !derived(p, "XbpTabPage") && !p.sameIdentity(window) && !derived(p, "XbpIWindow"))
        p = parentOf(p);
    if (auto* part = rt::ui::partOf(p)) part->toFront();
}

// ---- keys -------------------------------------------------------------------------

bool XbpGetController::keyboard(int key) {
    namespace k = rt::ui::key;
    rt::Ref<rt::Object> hold(this);
    if (destroyed_) return false;
    enum class Act { Nothing, Block, Up, Down, ToFirst, ToLast };
    Act act = Act::Nothing;
    rt::Value block = rt::ui::appEventBlock(key);
    exitState_ = None;
    refusedBack_ = false;
    at(M::setHome) = rt::Value(true);
    rt::Value cur = at(M::thisXbp);
    rt::Value window = this->window();
    if (block.isBlock()) {
        act = Act::Block;
    } else if (key == k::Esc || key == k::AltF4) {
        rt::Value exit = at(M::ExitBlock);
        if (exit.isBlock()) rt::evalBlock(exit, {rt::Value(false)});
        else rt::ui::postAppEvent(rt::ui::ev::Close, {}, {}, window);
        rt::ui::suppressDefaultHandling();
        return true;
    } else if (key == k::Tab) {
        exitState_ = Next;
        act = Act::Down;
    } else if (key == k::ShiftTab) {
        exitState_ = Previous;
        act = Act::Up;
    } else if (cur.isObject() && (!childrenOf(cur).empty() || derived(cur, "XbpMLE") || derived(cur, "XbpComboBox"))) {
        // A combo box's entry and list are its own parts: it keeps its keys.
        block = getCallback(cur, kKeyboard);
        act = block.isBlock() ? Act::Block : Act::Nothing;
    } else if (key == k::Enter) {
        rt::Value exit = at(M::ExitBlock);
        rt::Value onEnter = at(M::ExitOnEnter);
        if (derived(cur, "XbpPushButton")) {
            rt::ui::postAppEvent(rt::ui::ev::Activate, {}, {}, cur);
            at(M::setHome) = rt::Value(false);
            rt::ui::suppressDefaultHandling();
        } else if (controls_.size() == 1) {
            // The one control is validated before the form is stored and closed.
            if (postValidate(controls_[0])) {
                getData();
                if (exit.isBlock()) rt::evalBlock(exit, {rt::Value(true)});
                else rt::ui::postAppEvent(rt::ui::ev::Close, {}, {}, window);
            }
        } else if (onEnter.isBlock()) {
            rt::evalBlock(onEnter, {rt::Value(), rt::Value(), window});
        } else {
            exitState_ = Next;
            act = Act::Down;
        }
    } else if (key == k::Down) {
        exitState_ = Next;
        act = Act::Down;
    } else if (key == k::Up) {
        exitState_ = Previous;
        act = Act::Up;
    } else if (key == k::Ctrl + k::Home) {
        exitState_ = First;
        act = Act::ToFirst;
    } else if (key == k::Ctrl + k::End) {
        exitState_ = Last;
        act = Act::ToLast;
    } else {
        at(M::setHome) = rt::Value(false);
        block = cur.isObject() ? getCallback(cur, kKeyboard) : rt::Value();
        act = block.isBlock() ? Act::Block : Act::Nothing;
    }

    switch (act) {
    case Act::Block: rt::evalBlock(block, {rt::Value(key), rt::Value(), cur}); break;
    case Act::Up: up(); break;
    case Act::Down: down(); break;
    case Act::ToFirst: first(); break;
    case Act::ToLast: last(); break;
    case Act::Nothing: break;
    }
    // A focus move replaces what the key would do in the control itself.
    if (act == Act::Up || act == Act::Down || act == Act::ToFirst || act == Act::ToLast)
        rt::ui::suppressDefaultHandling();

    bool found = false;
    if (!destroyed_) {
        rt::Value keys = at(M::aHotKeys);
        if (rt::Array* list = keys.arr()) {
            for (const rt::Value& e : list->items) {
                rt::Array* entry = e.arr();
                if (!entry || entry->size() < 3 || !(*entry)[0].isNum() || (*entry)[0].asInt() != key) continue;
                found = true;
                const rt::Value& active = (*entry)[1];
                if (!active.isBlock() || isTrue(rt::evalBlock(active))) rt::evalBlock((*entry)[2], {at(M::oWindow)});
                break;
            }
        }
    }
    return act != Act::Nothing || found;
}

bool XbpGetController::handleEvent(int event, const rt::Value& mp1) {
    if (event != rt::ui::ev::Keyboard) return false;
    return keyboard(int(mp1.asInt()));
}

// ---- focus moves --------------------------------------------------------------------

bool XbpGetController::qualifies(const rt::Value& part) const {
    if (auto* p = rt::ui::partOf(part)) return p->isVisible() && p->isEnabled();
    // A host's object that is no runtime part answers by name.
    return isTrue(win::send(part, "isVisible")) && isTrue(win::send(part, "isEnabled"));
}

int XbpGetController::controlPos(const rt::Value& part) const {
    for (std::size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i].sameIdentity(part)) return int(i) + 1;
    return 0;
}

rt::Value XbpGetController::activate() {
    rt::Ref<rt::Object> hold(this);
    if (!controls_.empty() && nCurrent_ >= 1 && nCurrent_ <= int(controls_.size())) {
        rt::Value cur = controls_[std::size_t(nCurrent_ - 1)];
        at(M::thisXbp) = cur;
        rt::ui::setAppFocus(cur);
    }
    return at(M::thisXbp);
}

rt::Value XbpGetController::up() {
    int n = int(controls_.size());
    if (n == 0) return at(M::thisXbp);
    int start = nCurrent_;
    for (int tries = 0; tries < n; ++tries) {
        if (--nCurrent_ < 1) nCurrent_ = n;
        if (qualifies(controls_[std::size_t(nCurrent_ - 1)])) return activate();
    }
    // Nothing qualifies: the focus stays where it is.
    nCurrent_ = start;
    return at(M::thisXbp);
}

rt::Value XbpGetController::down() {
    int n = int(controls_.size());
    if (n == 0) return at(M::thisXbp);
    int start = nCurrent_;
    for (int tries = 0; tries < n; ++tries) {
        if (++nCurrent_ > n) nCurrent_ = 1;
        const rt::Value& c = controls_[std::size_t(nCurrent_ - 1)];
        // An edit's editable member left empty counts as editable.
        if (qualifies(c) && !readOnly(c)) return activate();
    }
    nCurrent_ = start;
    return at(M::thisXbp);
}

rt::Value XbpGetController::first() {
    if (controls_.empty()) return at(M::thisXbp);
    nCurrent_ = 1;
    if (!qualifies(controls_[0])) return down();
    return activate();
}

rt::Value XbpGetController::last() {
    if (controls_.empty()) return at(M::thisXbp);
    nCurrent_ = int(controls_.size());
    if (!qualifies(controls_.back())) return up();
    return activate();
}

// ---- validation ------------------------------------------------------------------------

bool XbpGetController::preValidate(rt::Value part) {
    rt::Ref<rt::Object> hold(this);
    if (destroyed_) return true;
    bool result = true;
    if (part.isNil()) part = at(M::thisXbp);
    rt::Value last = at(M::lastXbp);
    // The served part's validation by name: a host's control answers it itself.
    if (!last.sameIdentity(part) && exitState_ != Back && answers(part, "preValidate"))
        result = !isFalse(win::send(part, "preValidate"));
    if (result) {
        if (exitState_ == Back && last.isObject()) {
            refusedBack_ = false;
            rt::ui::setAppFocus(last);
            exitState_ = None;
        } else {
            at(M::lastXbp) = part;
            at(M::thisXbp) = part;
            nCurrent_ = controlPos(part);
        }
    } else {
        at(M::setHome) = rt::Value(true);
        if (exitState_ == Previous) up();
        else if (exitState_ == Next || !last.isObject()) down();
        else rt::ui::setAppFocus(last);
        exitState_ = PreRefused;
    }
    return result;
}

bool XbpGetController::postValidate(rt::Value part) {
    rt::Ref<rt::Object> hold(this);
    if (destroyed_) return true;
    bool result = true;
    if (part.isNil()) part = at(M::thisXbp);
    if (readOnly(part)) return true;
    bool skip = !isTrue(at(M::doPostValidate)) || !part.isObject() || exitState_ == PreRefused;
    if (!skip) {
        auto* dlg = dynamic_cast<rt::ui::Dialog*>(rt::ui::partOf(at(M::oWindow)));
        if (dlg && dlg->frameState() == rt::ui::kFrameMinimized && rt::ui::lastAppEvent() != rt::ui::ev::Close)
            skip = true;
    }
    if (!skip && answers(part, "postValidate")) {
        rt::Value saved = at(M::doPostValidate);
        at(M::doPostValidate) = rt::Value(false);
        // The part's own validation, undo and clear by name: a form's or
        // host's control class answers them itself.
        rt::Value answer = win::send(part, "postValidate");
        if (isFalse(answer)) {
            result = false;
            at(M::lastXbp) = part;
            exitState_ = Back;
            if (hiddenText(part)) {
                win::send(part, "undo");
                win::send(part, "clear");
            }
            if (part.sameIdentity(at(M::thisXbp))) {
                rt::ui::setAppFocus(part);
            } else {
                at(M::thisXbp) = part;
                nCurrent_ = controlPos(part);
                refusedBack_ = true;
            }
        }
        if (!destroyed_) at(M::doPostValidate) = saved;
    }
    if (exitState_ == None) exitState_ = NoMove;
    return result;
}

bool XbpGetController::execPostValidate() {
    bool ok = true;
    std::vector<rt::Value> list = getList_;
    for (const rt::Value& p : list) {
        ok = postValidate(p);
        if (!ok) break;
    }
    return ok;
}

// ---- the read ---------------------------------------------------------------------------

rt::Value XbpGetController::getActive(const rt::Value& part) {
    rt::Value result = at(M::thisXbp);
    if (!result.isObject()) result = at(M::lastXbp);
    if (!result.isObject()) result = rt::ui::appFocus();
    if (part.isObject()) {
        if (int pos = controlPos(part)) {
            nCurrent_ = pos;
            if (auto* field = dynamic_cast<XbpGet*>(rt::ui::partOf(part))) {
                if (rt::Get* g = field->engine()) g->setFocus();
            } else if (owns(part, "Get")) {
                // A host's field with an engine of its own.
                win::send(part.obj()->get("Get"), "setFocus");
            }
        }
    }
    return result;
}

void XbpGetController::read(const rt::Value& start, const rt::Value& modal) {
    rt::Ref<rt::Object> hold(this);
    rt::Value window = this->window();
    bool isModal = !isFalse(modal);
    // A modal form waits for the user: a run's progress window is off the
    // screen until it is done.
    std::optional<ProgressAside> aside;
    if (isModal) aside.emplace();
    if (auto* w = rt::ui::partOf(window)) w->show();
    else win::send(window, "show");  // a host's window object that is no runtime part
    setData();
    if (start.isObject()) {
        getActive(start);
    } else {
        int n = start.isNum() ? int(start.asInt()) : 1;
        getActive(n >= 1 && n <= int(getList_.size()) ? getList_[std::size_t(n - 1)] : rt::Value());
    }
    if (auto* app = rt::ui::partOf(rt::ui::appWindow())) app->enable();
    rt::Value atActivate = at(M::atActivate);
    if (atActivate.isBlock()) rt::evalBlock(atActivate, {self()});
    if (!isModal) {
        activate();
        return;
    }
    if (auto* w = rt::ui::partOf(window)) w->setModalState(rt::ui::kAppModal);
    readExit_ = false;
    at(M::lCanClose) = rt::Value(true);
    activate();
    while (!readExit_) {
        rt::Value mp1, mp2, target;
        int ev = rt::ui::appEvent(mp1, mp2, target);
        // None: the read was ended outside an event (killRead from a timer).
        if (ev != rt::ui::ev::None) rt::ui::dispatchEvent(ev, mp1, mp2, target);
    }
}

void XbpGetController::killRead() {
    rt::Ref<rt::Object> hold(this);
    if (at(M::oWindow).isObject()) close();
    readExit_ = true;
    // Called outside an event, the loop waits for one: it must look again.
    rt::ui::wakeAppEvent();
}

// The get list's data by name: a host's control loads, stores and undoes its own.
void XbpGetController::setData() {
    rt::Value window = this->window();
    std::vector<rt::Value> list = getList_;
    for (const rt::Value& p : list) {
        if (hiddenText(p)) win::send(p, "clear");
        else if (dataLinkOf(p).isNil()) continue;
        else if (derived(p, "XbpComboBox") && derived(window, "WGetDlg")) continue;
        else win::send(p, "setData");
    }
}

void XbpGetController::getData() {
    std::vector<rt::Value> list = getList_;
    for (const rt::Value& p : list)
        if (owns(p, "dataLink")) win::send(p, "getData");
}

void XbpGetController::undo() {
    std::vector<rt::Value> list = getList_;
    for (const rt::Value& p : list)
        if (owns(p, "dataLink")) win::send(p, "undo");
}

// ---- the class as the language sees it --------------------------------------------------

rt::ClassDesc* XbpGetController::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpGetController");
        rt::setNativeFactory<XbpGetController>(c);
        rt::addMemberSlots<M>(c);
        c->addAccessor("exitState", [](rt::Object& o) { return rt::Value(controllerOf(o).exitState()); });
        auto self = [](rt::Object& o) { return rt::Value(rt::Ref<rt::Object>(&o)); };
        c->addMethod("init", [self](rt::Object& o, rt::Args& a) { controllerOf(o).init(a[0]); return self(o); });
        c->addMethod("create", [self](rt::Object& o, rt::Args& a) { controllerOf(o).create(a[0]); return self(o); });
        c->addMethod("destroy", [self](rt::Object& o, rt::Args&) { controllerOf(o).destroy(); return self(o); });
        c->addMethod("registerXbp", [self](rt::Object& o, rt::Args& a) {
            controllerOf(o).registerXbp(a[0], int(a[1].asInt()));
            return self(o);
        });
        c->addMethod("addEditControl", [self](rt::Object& o, rt::Args& a) { controllerOf(o).addEditControl(a[0]); return self(o); });
        c->addMethod("addFocusControl", [self](rt::Object& o, rt::Args& a) { controllerOf(o).addFocusControl(a[0]); return self(o); });
        c->addMethod("replaceFocusControl", [self](rt::Object& o, rt::Args& a) {
            controllerOf(o).replaceFocusControl(a[0], int(a[1].asInt()));
            return self(o);
        });
        c->addMethod("ControlPos", [](rt::Object& o, rt::Args& a) { return rt::Value(controllerOf(o).controlPos(a[0])); });
        c->addMethod("setDisplayFocus", [](rt::Object& o, rt::Args&) { return controllerOf(o).setDisplayFocus(); });
        c->addMethod("killDisplayFocus", [self](rt::Object& o, rt::Args&) { controllerOf(o).killDisplayFocus(); return self(o); });
        c->addMethod("setInputFocus", [](rt::Object& o, rt::Args&) { return controllerOf(o).setInputFocus(); });
        c->addMethod("close", [self](rt::Object& o, rt::Args&) { controllerOf(o).close(); return self(o); });
        c->addMethod("tabActivate", [self](rt::Object& o, rt::Args& a) {
            controllerOf(o).tabActivate(a[0], a[1], a[2]);
            return self(o);
        });
        c->addMethod("keyboard", [](rt::Object& o, rt::Args& a) { return rt::Value(controllerOf(o).keyboard(int(a[0].asInt()))); });
        c->addMethod("HandleEvent", [](rt::Object& o, rt::Args& a) {
            return rt::Value(controllerOf(o).handleEvent(int(a[0].asInt()), a[1]));
        });
        c->addMethod("activate", [](rt::Object& o, rt::Args&) { return controllerOf(o).activate(); });
        c->addMethod("first", [](rt::Object& o, rt::Args&) { return controllerOf(o).first(); });
        c->addMethod("last", [](rt::Object& o, rt::Args&) { return controllerOf(o).last(); });
        c->addMethod("up", [](rt::Object& o, rt::Args&) { return controllerOf(o).up(); });
        c->addMethod("down", [](rt::Object& o, rt::Args&) { return controllerOf(o).down(); });
        c->addMethod("preValidate", [](rt::Object& o, rt::Args& a) { return rt::Value(controllerOf(o).preValidate(a[0])); });
        c->addMethod("postValidate", [](rt::Object& o, rt::Args& a) { return rt::Value(controllerOf(o).postValidate(a[0])); });
        c->addMethod("execPostValidate", [](rt::Object& o, rt::Args&) { return rt::Value(controllerOf(o).execPostValidate()); });
        c->addMethod("read", [self](rt::Object& o, rt::Args& a) { controllerOf(o).read(a[0], a[1]); return self(o); });
        c->addMethod("killRead", [self](rt::Object& o, rt::Args&) { controllerOf(o).killRead(); return self(o); });
        c->addMethod("getActive", [](rt::Object& o, rt::Args& a) { return controllerOf(o).getActive(a[0]); });
        c->addMethod("getList", [](rt::Object& o, rt::Args&) { return rt::makeArray(controllerOf(o).getList()); });
        c->addMethod("setData", [self](rt::Object& o, rt::Args&) { controllerOf(o).setData(); return self(o); });
        c->addMethod("getData", [self](rt::Object& o, rt::Args&) { controllerOf(o).getData(); return self(o); });
        c->addMethod("undo", [self](rt::Object& o, rt::Args&) { controllerOf(o).undo(); return self(o); });
        c->addMethod("INITCLASS", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

namespace {
const bool registered = (XbpGetController::classDesc(), true);
}

}  // namespace voska
