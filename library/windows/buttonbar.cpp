#include "library/windows/buttonbar.h"

#include "library/windows/tooltip.h"
#include "library/windows/wincommon.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"

namespace voska {

namespace {

using win::member;
using win::send;

rt::Value trueBlock() {
    return rt::makeBlock([](rt::Args&) { return rt::Value(true); });
}

// EMPTY() of a tooltip key: NIL, 0, or a blank text.
bool emptyKey(const rt::Value& v) {
    if (v.isNil()) return true;
    if (v.isNum()) return v.n() == 0;
    if (v.isStr()) return win::blank(v.sv());
    return false;
}

// Sets up a static part: parent, owner, position, size, visibility.
void setupStatic(rt::ui::Part& p, const rt::Value& parent, const rt::Value& owner, double x, double y, double w,
                 double h, bool visible) {
    rt::Value argv[6] = {parent, owner, win::pair(x, y), win::pair(w, h), rt::Value(), rt::Value(visible)};
    rt::Args a(argv, nullptr, nullptr, 6);
    p.init(a);
}

void showPart(const rt::Value& v) {
    if (auto* p = rt::ui::partOf(v)) p->show();
}
void hidePart(const rt::Value& v) {
    if (auto* p = rt::ui::partOf(v)) p->hide();
}

// The parts of a button frame and pressed picture pass their events to
// their owner, the button.
rt::Value toOwner(rt::Object& o, rt::Args& a) {
    auto& part = rt::native<rt::ui::Part>(o, "window part");
    int n = int(a[0].asInt());
    rt::Value owner = part.ownerValue();
    if (auto* btn = dynamic_cast<PicButton*>(owner.obj()))
        return btn->route(n, a[1], a[2], releasedOutside(&part, n, a[1]));
    return win::send(owner, "handleEvent", {a[0], a[1], a[2]});
}

rt::ClassDesc* btnFrameClass() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("BtnFrame", {rt::ui::Static::classDesc()});
        // BtnFrame():new(nType, oParent, oOwner, aPos, nHeight)
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            double h = a[4].n();
            setupStatic(rt::native<rt::ui::Part>(o, "window part"), a[1], a[2], win::at(a[3], 0) - 4, 0, h - 3, h - 6, false);
            o.set("type", a[0]);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args&) {
            rt::native<rt::ui::Part>(o, "window part").createNow();
            return o.self();
        });
        c->addMethod("handleEvent", toOwner);
        return c;
    }();
    return cls;
}

rt::ClassDesc* btnPresPicClass() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("BtnPresPic", {rt::ui::Static::classDesc()});
        // BtnPresPic():new(nIcon, oParent, oOwner, aPos)
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            setupStatic(rt::native<rt::ui::Part>(o, "window part"), a[1], a[2], win::at(a[3], 0) + 1, win::at(a[3], 1) - 1, 32, 32, false);
            o.set("caption", a[0]);
            o.set("colorBG", rt::Value(-255));
            o.set("type", rt::Value(rt::ui::stat::Icon));
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args&) {
            rt::native<rt::ui::Part>(o, "window part").createNow();
            return o.self();
        });
        c->addMethod("handleEvent", toOwner);
        return c;
    }();
    return cls;
}

}  // namespace

bool releasedOutside(rt::ui::Part* part, int nEvent, const rt::Value& mp1) {
    if (nEvent != rt::ui::ev::LbUp || !part || !mp1.isArray()) return false;
    rt::ui::Size s = part->currentSize();
    double x = win::at(mp1, 0), y = win::at(mp1, 1);
    return x < 0 || y < 0 || x >= s.w || y >= s.h;
}

// ---- ButtonBar ---------------------------------------------------------------

ButtonBar::ButtonBar(rt::ClassDesc* cls) : Dialog(cls) {}

void ButtonBar::barInit(const rt::Value& oParent, const rt::Value& aButton, const rt::Value& lMainArg) {
    bool lMain = isTrue(lMainArg);
    set("lMain", rt::Value(lMain));
    set("picSize", rt::Value(lMain ? 40 : 28));
    set("hStep", rt::Value(lMain ? 6 : 8));
    set("btnPos", rt::Value(lMain ? 3 : -2));
    int height = (lMain ? 40 : 28) + 9 + 3;
    set("Height", rt::Value(height));

    rt::Value da = win::drawingAreaOf(oParent);
    double daHeight = win::at(win::send(da, "currentSize"), 1);
    rt::Value argv[6] = {da, rt::Value(), win::pair(0, daHeight - height), rt::Value(), rt::Value(), rt::Value(false)};
    rt::Args partArgs(argv, nullptr, nullptr, 6);
    Part::init(partArgs);
    set("titleBar", rt::Value(false));
    set("minButton", rt::Value(false));
    set("maxButton", rt::Value(false));
    set("sysMenu", rt::Value(false));
    set("border", rt::Value(4));
    set("taskList", rt::Value(false));
    set("sizeRedraw", rt::Value(true));

    // The bar's own callbacks take it as their third argument: a block that
    // held the bar would keep it alive for ever.
    rt::Value me = self();
    set("paint", rt::makeBlock([](rt::Args& a) -> rt::Value {
        rt::Value status = a[2].isObject() ? member(a[2], "StatusBar") : rt::Value();
        if (status.isObject()) win::send(status, "show");
        return rt::Value();
    }, 3));
    rt::Value repaint = rt::makeBlock([](rt::Args& a) -> rt::Value {
        if (auto* p = rt::ui::partOf(a[2])) p->invalidate();
        return rt::Value();
    }, 3);
    set("setInputFocus", repaint);
    set("setDisplayFocus", repaint);

    set("aButton", aButton);
    set("Button", rt::makeArray());
    set("aSep", rt::makeArray());
    set("aHotKeys", rt::makeArray());
    set("LastButtonPos", rt::Value(0));
    set("LastFocus", rt::Value(0));
    set("Pressed", rt::Value(false));
    set("lCreated", rt::Value(false));
    win::setMember(oParent, "BtnBar", me);
}

void ButtonBar::barCreate() {
    if (isTrue(get("lCreated"))) return;
    set("lCreated", rt::Value(true));
    createNow();

    rt::Value me = self();
    // Mouse motion on the bar itself (off the buttons) resets the looks; the
    // drawing area comes as the third argument, the bar is its dialog.
    drawingAreaValue().obj()->set("motion", rt::makeBlock([](rt::Args& a) -> rt::Value {
        rt::ui::Part* area = rt::ui::partOf(a[2]);
        auto* bar = area ? dynamic_cast<ButtonBar*>(area->parentPart()) : nullptr;
        if (!bar || bar->wasDestroyed()) return rt::Value();
        return bar->barHandleEvent(rt::ui::ev::Motion, a[0], a[1], rt::Value());
    }, 3));

    long long tagBase = handle();
    rt::Value buttons = rt::makeArray();
    set("Button", buttons);
    double hStep = get("hStep").n(), picSize = get("picSize").n();
    double pos = 4;
    int ordinal = 1;
    rt::Array* list = get("aButton").arr();
    for (std::size_t i = 0; list && i < list->size(); ++i) {
        rt::Value desc = (*list)[i];
        rt::Array* d = desc.arr();
        if (!d || d->size() == 0) {
            separator(pos);
            pos += 2 * hStep;
            continue;
        }
        if (d->size() == 2) d->push(trueBlock());
        if (d->size() == 3) d->push(rt::Value(0));
        auto el = [&](std::size_t k) { return k < d->size() ? (*d)[k] : rt::Value(); };
        rt::Value btn = rt::newObject(PicButton::classDesc(),
                                      {rt::Value(tagBase + ordinal), me, el(0), rt::Value(pos), el(1), el(2), el(3),
                                       d->size() >= 6 ? el(5) : rt::Value()});
        win::send(btn, "create");
        buttons.arr()->push(btn);
        ++ordinal;
        pos += picSize + hStep;
        rt::ui::Part* icon = rt::ui::partOf(btn);
        set("LastButtonPos", rt::Value(icon->currentPos().x + icon->currentSize().w));
        if (d->size() >= 5) get("aHotKeys").arr()->push(rt::makeArray({el(4), el(2), el(1)}));
    }
    set("Width", rt::Value(get("LastButtonPos").n() + 2 * hStep));
    set("LastFocus", rt::Value(0));
    set("Pressed", rt::Value(false));
    if (rt::Value status = get("StatusBar"); status.isObject()) win::send(status, "create");
    // The bar takes its window's width now: a window that the window system
    // shows at the size it was given gets no resize that would lay it out.
    if (rt::ui::Part* parent = parentPart()) {
        rt::ui::Size room = parent->currentSize();
        barResize(win::pair(room.w, room.h));
    }
    win::send(me, "show");
}

rt::Value ButtonBar::button(long long n) {
    rt::Array* a = get("Button").arr();
    if (!a || n < 1 || std::size_t(n) > a->size()) return rt::Value();
    return (*a)[std::size_t(n - 1)];
}

bool ButtonBar::isActive(const rt::Value& btn) {
    rt::Value b = member(btn, "bIsActive");
    if (!b.isBlock()) return true;
    return isTrue(rt::evalBlock(b, {get("refObj"), btn}));
}

rt::Value ButtonBar::barHandleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2, const rt::Value& nTag) {
    (void)mp1;
    (void)mp2;
    rt::Value me = self();
    // A bar that is gone ignores what its parts still send it.
    if (wasDestroyed() || !isTrue(get("lCreated"))) return me;
    if (nTag.isNil()) {
        hideAllButton();
        return me;
    }
    long long n = nTag.asInt() - handle();
    rt::Value btn = button(n);
    bool pressed = isTrue(get("Pressed"));
    using namespace rt::ui;
    switch (nEvent) {
    case ev::Motion:
        if (n > 0 && btn.isObject() && !isTrue(member(btn, "boxVisible")) && isActive(btn) && !pressed) {
            hidePrevButton();
            btn.obj()->set("boxVisible", rt::Value(true));
            showPart(member(btn, "Box"));
            showPart(btn);
            set("LastFocus", rt::Value(n));
        }
        break;
    case ev::LbDown:
        if (n > 0 && btn.isObject() && !pressed && isActive(btn)) {
            btn.obj()->set("boxVisible", rt::Value(false));
            hidePart(member(btn, "Box"));
            set("Pressed", rt::Value(true));
            hidePart(btn);
            showPart(member(btn, "PresPic"));
            showPart(member(btn, "PresBox"));
        }
        break;
    case ev::LbUp:
    case ev::LbClick: {
        long long last = get("LastFocus").asInt();
        if (last == 0) break;
        set("Pressed", rt::Value(false));
        rt::Value hovered = button(last);
        hidePart(member(hovered, "PresBox"));
        showPart(hovered);
        hidePart(member(hovered, "PresPic"));
        bool run = false;
        if (n > 0 && n == last && hovered.isObject()) {
            double now = win::monotonicSeconds();
            double before = member(hovered, "TimePressed").n();
            run = before == 0 || now - before > member(hovered, "delayTime").n();
            if (run) hovered.obj()->set("TimePressed", rt::Value(now));
        }
        // The gesture is over before the action runs: an action that serves
        // events itself (a dialog, a print job) cannot see its own click
        // again and run a second time.
        hidePrevButton();
        set("LastFocus", rt::Value(0));
        if (run) {
            rt::Value action = member(hovered, "bAction");
            if (action.isBlock()) rt::evalBlock(action, {get("refObj"), hovered});
        }
        break;
    }
    default:
        break;
    }
    return me;
}

void ButtonBar::barResize(const rt::Value& aSize) {
    if (wasDestroyed()) return;
    int height = int(get("Height").asInt());
    double w = win::at(aSize, 0), h = win::at(aSize, 1);
    setPosAndSize({0, int(h) - height}, {int(w), height});
    if (rt::Value status = get("StatusBar"); status.isObject())
        win::send(status, "defsize", {win::pair(w, height)});
}

void ButtonBar::barShow() {
    Part::show();
    if (rt::Value status = get("StatusBar"); status.isObject()) win::send(status, "show");
}

void ButtonBar::movBtn(int nDy) {
    if (rt::Array* a = get("Button").arr())
        for (auto& b : a->items) win::send(b, "mov", {rt::Value(nDy)});
    if (rt::Array* a = get("aSep").arr())
        for (auto& s : a->items)
            if (auto* p = rt::ui::partOf(s)) p->setPos({p->currentPos().x, p->currentPos().y + nDy});
}

void ButtonBar::separator(double nPos) {
    auto sep = rt::ui::Static::classDesc()->instantiate();
    auto* p = static_cast<rt::ui::Static*>(sep.get());
    double height = get("Height").n();
    setupStatic(*p, drawingAreaValue(), rt::Value(), nPos + get("hStep").n(), 3, 2, height - 12, true);
    p->set("type", rt::Value(rt::ui::stat::RaisedRect));
    p->createNow();
    get("aSep").arr()->push(rt::Value(sep));
}

void ButtonBar::hidePrevButton() {
    long long last = get("LastFocus").asInt();
    if (last == 0) return;
    rt::Value btn = button(last);
    if (!btn.isObject()) return;
    btn.obj()->set("boxVisible", rt::Value(false));
    hidePart(member(btn, "Box"));
    hidePart(member(btn, "PresBox"));
}

void ButtonBar::hideAllButton() {
    if (rt::Array* a = get("Button").arr()) {
        for (auto& btn : a->items) {
            if (!btn.isObject()) continue;
            btn.obj()->set("boxVisible", rt::Value(false));
            hidePart(member(btn, "Box"));
            hidePart(member(btn, "PresBox"));
            hidePart(member(btn, "PresPic"));
            showPart(btn);
        }
    }
    set("Pressed", rt::Value(false));
}

rt::ClassDesc* ButtonBar::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("ButtonBar", {rt::ui::Dialog::classDesc()});
        rt::setNativeFactory<ButtonBar>(c);
        for (const char* m : {"Button", "refObj", "Width", "Height", "aHotKeys", "StatusBar", "LastButtonPos", "btnPos",
                              "lMain", "hStep", "picSize", "aSep", "aButton", "LastFocus", "Pressed", "lCreated"})
            c->addMember(m);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            rt::native<ButtonBar>(o, "ButtonBar").barInit(a[0], a[1], a[2]);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args&) {
            rt::native<ButtonBar>(o, "ButtonBar").barCreate();
            return o.self();
        });
        c->addMethod("handleEvent", [](rt::Object& o, rt::Args& a) {
            return rt::native<ButtonBar>(o, "ButtonBar").barHandleEvent(int(a[0].asInt()), a[1], a[2], a[3]);
        });
        c->addMethod("resize", [](rt::Object& o, rt::Args& a) {
            // One block: the runtime's way of setting the resize callback.
            if (a.count() == 1 && a[0].isBlock()) {
                o.set("resize", a[0]);
                return o.self();
            }
            rt::native<ButtonBar>(o, "ButtonBar").barResize(a[0]);
            return o.self();
        });
        c->addMethod("show", [](rt::Object& o, rt::Args&) {
            rt::native<ButtonBar>(o, "ButtonBar").barShow();
            return o.self();
        });
        c->addMethod("movBtn", [](rt::Object& o, rt::Args& a) {
            rt::native<ButtonBar>(o, "ButtonBar").movBtn(int(a[0].asInt()));
            return rt::Value();
        });
        c->addMethod("height", [](rt::Object& o, rt::Args&) { return o.get("Height"); });
        c->addMethod("separator", [](rt::Object& o, rt::Args& a) {
            rt::native<ButtonBar>(o, "ButtonBar").separator(a[0].n());
            return o.self();
        });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) {
            rt::native<ButtonBar>(o, "ButtonBar").Dialog::destroy();
            return o.self();
        });
        c->addMethod("HidePrevButton", [](rt::Object& o, rt::Args&) {
            rt::native<ButtonBar>(o, "ButtonBar").hidePrevButton();
            return rt::Value();
        });
        c->addMethod("HideAllButton", [](rt::Object& o, rt::Args&) {
            rt::native<ButtonBar>(o, "ButtonBar").hideAllButton();
            return rt::Value();
        });
        return c;
    }();
    return cls;
}

// ---- Button --------------------------------------------------------------------

PicButton::PicButton(rt::ClassDesc* cls) : Static(cls) {}

// Button():new(nTag, oBar, nIcon, nPos, bAction, bIsActive, cTipKey, nDelay)
void PicButton::btnInit(rt::Args& a) {
    rt::Value bar = a[1];
    rt::Value da = member(bar, "drawingArea");
    double p = member(bar, "btnPos").n();
    bool lMain = isTrue(member(bar, "lMain"));
    double height = win::send(bar, "height").n();
    double nPos = a[3].isNum() ? a[3].n() : 0;
    double fx = nPos + 4, fy = p + 3;
    double ix = lMain ? fx + 3 : fx, iy = fy;

    setupStatic(*this, da, rt::Value(), ix, iy, 32, 32, true);
    set("colorBG", rt::Value(-255));
    set("caption", a[2]);
    set("type", rt::Value(rt::ui::stat::Icon));
    set("cargo", a[0]);

    rt::Value me = self();
    rt::Value iconPos = win::pair(ix, iy), framePos = win::pair(fx, fy);
    set("PresPic", rt::newObject(btnPresPicClass(), {a[2], da, me, iconPos}));
    set("Box", rt::newObject(btnFrameClass(), {rt::Value(rt::ui::stat::RaisedRect), da, me, framePos, rt::Value(height)}));
    set("PresBox",
        rt::newObject(btnFrameClass(), {rt::Value(rt::ui::stat::RecessedRect), da, me, framePos, rt::Value(height)}));
    set("boxVisible", rt::Value(false));
    set("bAction", a[4].isBlock() ? a[4] : trueBlock());
    set("bIsActive", a[5].isBlock() ? a[5] : trueBlock());
    set("TimePressed", rt::Value(0));
    set("delayTime", a[7].isNum() ? a[7] : rt::Value(0));
    if (!emptyKey(a[6])) {
        rt::Value label = newToolTipLabel(a[6]);
        set("helpLink", label);
        for (const char* part : {"Box", "PresBox", "PresPic"}) get(part).obj()->set("helpLink", label);
    }
}

void PicButton::btnCreate() {
    createNow();
    for (const char* part : {"Box", "PresBox", "PresPic"}) win::send(get(part), "create");
}

rt::Value PicButton::route(int nEvent, const rt::Value& mp1, const rt::Value& mp2, bool outside) {
    rt::Value bar = win::send(parentValue(), "setParent");
    auto* b = dynamic_cast<ButtonBar*>(bar.obj());
    if (!b) return win::send(bar, "HandleEvent", {rt::Value(nEvent), mp1, mp2, get("cargo")});
    rt::Value tag = outside ? rt::Value(b->handle()) : get("cargo");
    return b->barHandleEvent(nEvent, mp1, mp2, tag);
}

void PicButton::destroy() {
    rt::Ref<rt::Object> hold(this);
    for (const char* m : {"Box", "PresBox", "PresPic"})
        if (auto* piece = rt::ui::partOf(get(m)); piece && piece->ownerValue().obj() == this) piece->setOwnerValue(rt::Value());
    Static::destroy();
}

void PicButton::mov(int nDy) {
    rt::ui::Point p = currentPos();
    p.y += nDy;
    setPos(p);
    if (auto* pic = rt::ui::partOf(get("PresPic"))) pic->setPos({p.x + 1, p.y - 1});
    // The frames keep their distance from the icon.
    for (const char* f : {"Box", "PresBox"})
        if (auto* fr = rt::ui::partOf(get(f))) fr->setPos({fr->currentPos().x, fr->currentPos().y + nDy});
}

rt::ClassDesc* PicButton::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("Button", {rt::ui::Static::classDesc()});
        rt::setNativeFactory<PicButton>(c);
        for (const char* m : {"Box", "PresPic", "PresBox", "boxVisible", "bAction", "bIsActive", "TimePressed", "delayTime"})
            c->addMember(m);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            rt::native<PicButton>(o, "Button").btnInit(a);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args&) {
            rt::native<PicButton>(o, "Button").btnCreate();
            return o.self();
        });
        c->addMethod("handleEvent", [](rt::Object& o, rt::Args& a) {
            auto& b = rt::native<PicButton>(o, "Button");
            int n = int(a[0].asInt());
            return b.route(n, a[1], a[2], releasedOutside(&b, n, a[1]));
        });
        c->addMethod("mov", [](rt::Object& o, rt::Args& a) {
            rt::native<PicButton>(o, "Button").mov(int(a[0].asInt()));
            return o.self();
        });
        return c;
    }();
    return cls;
}

rt::Value BTNBARHEIGHT(const rt::Value& oXbp) {
    if (oXbp.isNil()) return rt::Value(44);
    rt::Value outer = win::send(win::send(oXbp, "setParent"), "setParent");
    return rt::Value(rt::isDerivedFrom(outer, "AppMainDlg") ? 52 : 42);
}

namespace {
const bool registered = [] {
    ButtonBar::classDesc();
    PicButton::classDesc();
    btnFrameClass();
    btnPresPicClass();
    rt::registerFunction("BTNBARHEIGHT", [](rt::Args& a) { return BTNBARHEIGHT(a.omitted(0) ? rt::Value() : a[0]); });
    return true;
}();
}  // namespace

}  // namespace voska
