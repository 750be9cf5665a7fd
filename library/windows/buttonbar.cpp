/*
 * Builds a window's strip of picture buttons and routes the mouse through it. ButtonBar is a
 * borderless dialog kept at the foot of its parent's drawing area: barInit fixes its sizes and
 * registers it as the parent's BtnBar, then barCreate (needed once, after init) makes one
 * PicButton per description, creates the status bar, sizes the bar to the window and shows it.
 * Each PicButton has helper parts (raised frame, recessed frame, pressed picture) whose events go
 * through toOwner to the button, then through route to barHandleEvent with the button's tag. The
 * bar's LastFocus and Pressed carry one hover/press gesture across events until release ends it.
 */
#include "library/windows/buttonbar.h"

#include "library/windows/appmain.h"
#include "library/windows/bars.h"
#include "library/windows/tooltip.h"
#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"

namespace voska {

namespace {

// A block that always yields true: the default action and activity test, and the padding for
// two-element descriptions.
rt::Value trueBlock() {
    return rt::makeBlock([](rt::Args&) { return rt::Value(true); });
}

// EMPTY() of a tooltip key: NIL, 0, or a blank text.
bool emptyKey(const rt::Value& v) {
    if (v.isNil()) return true;
    if (v.isNum()) return v.n() == 0;
    if (v.isStr()) return win::blank(v.sv());
    // Any other type (an array or a block) counts as a key that is set.
    return false;
}

// Sets up a static part: parent, owner, position, size, visibility.
void setupStatic(rt::ui::Part& p, const rt::Value& parent, const rt::Value& owner, double x, double y, double w,
                 double h, bool visible) {
    // The fifth argument stays NIL; the sixth is the visibility.
    rt::Value argv[6] = {parent, owner, win::pair(x, y), win::pair(w, h), rt::Value(), rt::Value(visible)};
    rt::Args a(argv, nullptr, nullptr, 6);
    p.init(a);
}

// A value that is not a window part, such as NIL, is skipped.
void showPart(const rt::Value& v) {
    if (auto* p = rt::ui::partOf(v)) p->show();
}
void hidePart(const rt::Value& v) {
    if (auto* p = rt::ui::partOf(v)) p->hide();
}

// The parts of a button frame and pressed picture pass their events to
// their owner, the button.
rt::Value toOwner(rt::Object& o, rt::Args& a) {
    // The event number decides whether releasedOutside is checked; the helper part's own size is
    // used, so a release off the frame counts as outside.
    auto& part = rt::native<rt::ui::Part>(o, "window part");
    int n = int(a[0].asInt());
    rt::Value owner = part.ownerValue();
    if (auto* btn = dynamic_cast<PicButton*>(owner.obj()))
        return btn->route(n, a[1], a[2], releasedOutside(&part, n, a[1]));
    // An owner of a host's own class takes the event through its method.
    return win::send(owner, "handleEvent", {a[0], a[1], a[2]});
}

rt::ClassDesc* btnFrameClass() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("BtnFrame", {rt::ui::Static::classDesc()});
        // BtnFrame():new(nType, oParent, oOwner, aPos, nHeight)
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            // h is the bar's height, so the frame spans the bar: on a main bar (52 high) it is 49
            // wide and 46 high, at the left of the button's slot and y 0.
            double h = a[4].n();
            auto& frame = rt::native<rt::ui::Static>(o, "window part");
            setupStatic(frame, a[1], a[2], win::at(a[3], 0) - 4, 0, h - 3, h - 6, false);
            frame.at(rt::ui::Static::M::type) = a[0];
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
            auto& pic = rt::native<rt::ui::Static>(o, "window part");
            // The pressed picture sits one unit off the icon in x and y, both 32 square.
            setupStatic(pic, a[1], a[2], win::at(a[3], 0) + 1, win::at(a[3], 1) - 1, 32, 32, false);
            pic.at(rt::ui::Static::M::caption) = a[0];
            pic.at(rt::ui::Part::M::colorBG) = rt::Value(-255);
            pic.at(rt::ui::Static::M::type) = rt::Value(rt::ui::stat::Icon);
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

// True only for a left-button release whose point lies outside the part's own rectangle; on a 32
// by 32 part, a release at {40, 10} gives true, because 40 >= 32.
bool releasedOutside(rt::ui::Part* part, int nEvent, const rt::Value& mp1) {
    if (nEvent != rt::ui::ev::LbUp || !part || !mp1.isArray()) return false;
    rt::ui::Size s = part->currentSize();
    double x = win::at(mp1, 0), y = win::at(mp1, 1);
    return x < 0 || y < 0 || x >= s.w || y >= s.h;
}

// ---- ButtonBar ---------------------------------------------------------------

ButtonBar::ButtonBar(rt::ClassDesc* cls) : Dialog(cls) {}

// Main bars use 40-unit pictures, step 6 and button offset 3; others use 28, 8 and -2. Height is
// the picture plus 12: 52 or 40.
void ButtonBar::barInit(const rt::Value& oParent, const rt::Value& aButton, const rt::Value& lMainArg) {
    bool lMain = isTrue(lMainArg);
    at(M::lMain) = rt::Value(lMain);
    at(M::picSize) = rt::Value(lMain ? 40 : 28);
    at(M::hStep) = rt::Value(lMain ? 6 : 8);
    at(M::btnPos) = rt::Value(lMain ? 3 : -2);
    int height = (lMain ? 40 : 28) + 9 + 3;
    at(M::Height) = rt::Value(height);

    // Placed at the foot: with a drawing area 400 high and a main bar, y = 400 - 52 = 348. A
    // parent without a drawing-area part gives a height of 0 here.
    rt::Value da = win::drawingAreaOf(oParent);
    rt::ui::Part* area = rt::ui::partOf(da);
    double daHeight = area ? area->currentSize().h : 0;
    rt::Value argv[6] = {da, rt::Value(), win::pair(0, daHeight - height), rt::Value(), rt::Value(), rt::Value(false)};
    rt::Args partArgs(argv, nullptr, nullptr, 6);
    Part::init(partArgs);
    // No title, buttons, system menu or task-list entry: the bar is a plain strip inside the
    // window.
    at(Dialog::M::titleBar) = rt::Value(false);
    at(Dialog::M::minButton) = rt::Value(false);
    at(Dialog::M::maxButton) = rt::Value(false);
    at(Dialog::M::sysMenu) = rt::Value(false);
    at(Dialog::M::border) = rt::Value(4);
    at(Dialog::M::taskList) = rt::Value(false);
    at(Part::M::sizeRedraw) = rt::Value(true);

    // The bar's own callbacks take it as their third argument: a block that
    // held the bar would keep it alive for ever.
    rt::Value me = self();
    // Each paint also shows the status bar again, so it stays on top of the bar's surface.
    at(Part::M::paint) = rt::makeBlock([](rt::Args& a) -> rt::Value {
        auto* bar = a[2].isObject() ? dynamic_cast<ButtonBar*>(a[2].obj()) : nullptr;
        if (StatusBar* status = bar ? bar->statusBar() : nullptr) status->show();
        return rt::Value();
    }, 3);
    // A focus change only invalidates the bar, which then repaints through the paint block above.
    rt::Value repaint = rt::makeBlock([](rt::Args& a) -> rt::Value {
        if (auto* p = rt::ui::partOf(a[2])) p->invalidate();
        return rt::Value();
    }, 3);
    at(Part::M::setInputFocus) = repaint;
    at(Part::M::setDisplayFocus) = repaint;

    // The descriptions are kept as given; makeButtons reads and pads them at create time.
    at(M::aButton) = aButton;
    at(M::Button) = rt::makeArray();
    at(M::aSep) = rt::makeArray();
    at(M::aHotKeys) = rt::makeArray();
    at(M::LastButtonPos) = rt::Value(0);
    at(M::LastFocus) = rt::Value(0);
    at(M::Pressed) = rt::Value(false);
    at(M::lCreated) = rt::Value(false);
    // The window's own member: by slot on the library's base and main
    // windows; any other window a host gives as parent has it too.
    if (auto* base = dynamic_cast<WBDialog*>(oParent.obj())) base->at(WBDialog::M::BtnBar) = me;
    else if (auto* main = dynamic_cast<AppMainDlg*>(oParent.obj())) main->at(AppMainDlg::M::BtnBar) = me;
    else win::setMember(oParent, "BtnBar", me);
}

void ButtonBar::barCreate() {
    // A second create returns at once, so buttons are never made twice.
    if (isTrue(at(M::lCreated))) return;
    at(M::lCreated) = rt::Value(true);
    createNow();

    // Mouse motion on the bar itself (off the buttons) resets the looks; the
    // drawing area comes as the third argument, the bar is its dialog.
    drawingArea()->at(Part::M::motion) = rt::makeBlock([](rt::Args& a) -> rt::Value {
        rt::ui::Part* area = rt::ui::partOf(a[2]);
        // The bar is found as the drawing area's parent rather than held by the block, so a
        // destroyed bar is detected and skipped.
        auto* bar = area ? dynamic_cast<ButtonBar*>(area->parentPart()) : nullptr;
        if (!bar || bar->wasDestroyed()) return rt::Value();
        return bar->barHandleEvent(rt::ui::ev::Motion, a[0], a[1], rt::Value());
    }, 3);

    makeButtons();
    // Width is the right edge of the last button plus two steps: an icon ending at 300 on a main
    // bar gives 312.
    at(M::Width) = rt::Value(at(M::LastButtonPos).n() + 2 * at(M::hStep).n());
    at(M::LastFocus) = rt::Value(0);
    at(M::Pressed) = rt::Value(false);
    // The status bar is created after the buttons, so its size can take the bar as built.
    if (StatusBar* status = statusBar()) status->sbCreate();
    // The bar takes its window's width now: a window that the window system
    // shows at the size it was given gets no resize that would lay it out.
    if (rt::ui::Part* parent = parentPart()) {
        rt::ui::Size room = parent->currentSize();
        barResize(win::pair(room.w, room.h));
    }
    barShow();
}

// One picture button per description, a separator for each empty one.
void ButtonBar::makeButtons() {
    rt::Value me = self();
    long long tagBase = handle();
    rt::Value buttons = rt::makeArray();
    at(M::Button) = buttons;
    double hStep = at(M::hStep).n(), picSize = at(M::picSize).n();
    // Buttons start at 4; each advances picture plus step (46 on a main bar), each separator two
    // steps (12). {b1, {}, b2} puts b1 at 4, the separator at 50, b2 at 62.
    double pos = 4;
    int ordinal = 1;
    rt::Array* list = at(M::aButton).arr();
    for (std::size_t i = 0; list && i < list->size(); ++i) {
        rt::Value desc = (*list)[i];
        rt::Array* d = desc.arr();
        if (!d || d->size() == 0) {
            separator(pos);
            pos += 2 * hStep;
            continue;
        }
        // Padding: a two-element description gets an always-active test, a three-element one gets
        // 0 as tooltip key, which emptyKey treats as none.
        if (d->size() == 2) d->push(trueBlock());
        if (d->size() == 3) d->push(rt::Value(0));
        auto el = [&](std::size_t k) { return k < d->size() ? (*d)[k] : rt::Value(); };
        // The tag is the bar's handle plus a count of buttons only, skipping separators, so it
        // matches the index button() uses: handle 1000, third button, tag 1003.
        rt::Value btn = rt::newObject(PicButton::classDesc(),
                                      {rt::Value(tagBase + ordinal), me, el(0), rt::Value(pos), el(1), el(2), el(3),
                                       d->size() >= 6 ? el(5) : rt::Value()});
        auto& icon = rt::native<PicButton>(*btn.obj(), "Button");
        icon.btnCreate();
        buttons.arr()->push(btn);
        ++ordinal;
        pos += picSize + hStep;
        at(M::LastButtonPos) = rt::Value(icon.currentPos().x + icon.currentSize().w);
        // A description with a fifth element adds a hot key entry {key, activity test, action}.
        if (d->size() >= 5) at(M::aHotKeys).arr()->push(rt::makeArray({el(4), el(2), el(1)}));
    }
}

// Button numbers are 1-based; 0 (a tag equal to the bar's handle) or any number past the end gives
// null.
PicButton* ButtonBar::button(long long n) {
    rt::Array* a = at(M::Button).arr();
    if (!a || n < 1 || std::size_t(n) > a->size()) return nullptr;
    const rt::Value& b = (*a)[std::size_t(n - 1)];
    return b.isObject() ? dynamic_cast<PicButton*>(b.obj()) : nullptr;
}

StatusBar* ButtonBar::statusBar() {
    const rt::Value& s = at(M::StatusBar);
    return s.isObject() ? dynamic_cast<StatusBar*>(s.obj()) : nullptr;
}

// A button without a test block is always active; otherwise the block gets the bar's refObj and
// the button.
bool ButtonBar::isActive(PicButton& btn) {
    rt::Value b = btn.at(PicButton::M::bIsActive);
    if (!b.isBlock()) return true;
    return isTrue(rt::evalBlock(b, {at(M::refObj), btn.self()}));
}

// Takes the hover and pressed frames off a button.
void ButtonBar::hideFrames(PicButton& btn) {
    btn.at(PicButton::M::boxVisible) = rt::Value(false);
    hidePart(btn.at(PicButton::M::Box));
    hidePart(btn.at(PicButton::M::PresBox));
}

rt::Value ButtonBar::barHandleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2, const rt::Value& nTag) {
    (void)mp1;
    (void)mp2;
    rt::Value me = self();
    // A bar that is gone ignores what its parts still send it.
    if (wasDestroyed() || !isTrue(at(M::lCreated))) return me;
    if (nTag.isNil()) {
        hideAllButton();
        return me;
    }
    // Subtracting the handle turns the tag back into the button number assigned in makeButtons.
    long long n = nTag.asInt() - handle();
    PicButton* btn = button(n);
    bool pressed = isTrue(at(M::Pressed));
    using namespace rt::ui;
    switch (nEvent) {
    case ev::Motion:
        // Hover looks appear only once per entry, only for an active button and not while a press
        // is in progress; the previous button's frames go first.
        if (btn && !isTrue(btn->at(PicButton::M::boxVisible)) && isActive(*btn) && !pressed) {
            hidePrevButton();
            btn->at(PicButton::M::boxVisible) = rt::Value(true);
            showPart(btn->at(PicButton::M::Box));
            btn->show();
            at(M::LastFocus) = rt::Value(n);
        }
        break;
    case ev::LbDown:
        if (btn && !pressed && isActive(*btn)) {
            // The button pressed is the one under the mouse, also when no
            // motion said so: after a dialog its action opened (the printer
            // dialog left with Esc) the mouse rests on the button, and the
            // press and its release were lost, the button left sunken.
            if (at(M::LastFocus).asInt() != n) {
                hidePrevButton();
                at(M::LastFocus) = rt::Value(n);
            }
            // Pressed looks: hover frame and icon hidden, pressed picture and recessed frame
            // shown.
            btn->at(PicButton::M::boxVisible) = rt::Value(false);
            hidePart(btn->at(PicButton::M::Box));
            at(M::Pressed) = rt::Value(true);
            btn->hide();
            showPart(btn->at(PicButton::M::PresPic));
            showPart(btn->at(PicButton::M::PresBox));
        }
        break;
    case ev::LbUp:
    case ev::LbClick:
        // LbUp and LbClick both release; the first sets LastFocus to 0, so the second returns at
        // once and the action runs only once.
        release(n);
        break;
    default:
        break;
    }
    return me;
}

// The left button came up over button n (0: over none): the pressed looks
// go, and the hovered button's action runs when it was pressed and its
// delay has run out.
void ButtonBar::release(long long n) {
    // With no button hovered or pressed there is nothing to undo, and Pressed is left as it is.
    long long last = at(M::LastFocus).asInt();
    if (last == 0) return;
    at(M::Pressed) = rt::Value(false);
    PicButton* hovered = button(last);
    bool run = false;
    if (hovered) {
        hidePart(hovered->at(PicButton::M::PresBox));
        hovered->show();
        hidePart(hovered->at(PicButton::M::PresPic));
        if (n > 0 && n == last) {
            double now = win::monotonicSeconds();
            double before = hovered->at(PicButton::M::TimePressed).n();
            // The action runs on the first press or when more seconds than delayTime have passed
            // since the last run: delay 2, run at 10, click at 11.5 is skipped and TimePressed
            // stays 10.
            run = before == 0 || now - before > hovered->at(PicButton::M::delayTime).n();
            if (run) hovered->at(PicButton::M::TimePressed) = rt::Value(now);
        }
    }
    // The gesture is over before the action runs: an action that serves
    // events itself (a dialog, a print job) cannot see its own click
    // again and run a second time.
    hidePrevButton();
    at(M::LastFocus) = rt::Value(0);
    if (run) {
        // hovered is not null here: run is set only inside the check above.
        rt::Value action = hovered->at(PicButton::M::bAction);
        if (action.isBlock()) rt::evalBlock(action, {at(M::refObj), hovered->self()});
    }
}

void ButtonBar::barResize(const rt::Value& aSize) {
    if (wasDestroyed()) return;
    // The bar spans the full width at a fixed height at the foot: window 600 by 400, height 52
    // gives position {0, 348}, size {600, 52}.
    int height = int(at(M::Height).asInt());
    double w = win::at(aSize, 0), h = win::at(aSize, 1);
    setPosAndSize({0, int(h) - height}, {int(w), height});
    // The status bar is told the bar's size so it can place itself inside.
    if (StatusBar* status = statusBar()) status->defsize(win::pair(w, height));
}

void ButtonBar::barShow() {
    Part::show();
    if (StatusBar* status = statusBar()) status->show();
}

void ButtonBar::movBtn(int nDy) {
    // Moves buttons (with their parts) and separators vertically by nDy; x is kept.
    if (rt::Array* a = at(M::Button).arr())
        for (auto& b : a->items)
            if (auto* btn = b.isObject() ? dynamic_cast<PicButton*>(b.obj()) : nullptr) btn->mov(nDy);
    if (rt::Array* a = at(M::aSep).arr())
        for (auto& s : a->items)
            if (auto* p = rt::ui::partOf(s)) p->setPos({p->currentPos().x, p->currentPos().y + nDy});
}

// Separators are raised strips 2 wide and height - 12 tall, one step past nPos: at 50 on a main
// bar that is x 56, 40 tall. Kept in aSep so movBtn moves them.
void ButtonBar::separator(double nPos) {
    auto sep = rt::ui::Static::classDesc()->instantiate();
    auto* p = static_cast<rt::ui::Static*>(sep.get());
    double height = at(M::Height).n();
    setupStatic(*p, drawingAreaValue(), rt::Value(), nPos + at(M::hStep).n(), 3, 2, height - 12, true);
    p->at(rt::ui::Static::M::type) = rt::Value(rt::ui::stat::RaisedRect);
    p->createNow();
    at(M::aSep).arr()->push(rt::Value(sep));
}

// Only the last hovered button's frames are taken off; its pressed picture stays as it is.
void ButtonBar::hidePrevButton() {
    long long last = at(M::LastFocus).asInt();
    if (last == 0) return;
    if (PicButton* btn = button(last)) hideFrames(*btn);
}

// Every button returns to its plain icon and Pressed is cleared; LastFocus is left to the caller.
void ButtonBar::hideAllButton() {
    if (rt::Array* a = at(M::Button).arr()) {
        for (auto& b : a->items) {
            auto* btn = b.isObject() ? dynamic_cast<PicButton*>(b.obj()) : nullptr;
            if (!btn) continue;
            hideFrames(*btn);
            hidePart(btn->at(PicButton::M::PresPic));
            btn->show();
        }
    }
    at(M::Pressed) = rt::Value(false);
}

rt::ClassDesc* ButtonBar::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("ButtonBar", {rt::ui::Dialog::classDesc()});
        rt::setNativeFactory<ButtonBar>(c);
        rt::addMemberSlots<M>(c);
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
                rt::native<ButtonBar>(o, "ButtonBar").at(Part::M::resize) = a[0];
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
        c->addMethod("height", [](rt::Object& o, rt::Args&) { return rt::native<ButtonBar>(o, "ButtonBar").at(M::Height); });
        c->addMethod("separator", [](rt::Object& o, rt::Args& a) {
            rt::native<ButtonBar>(o, "ButtonBar").separator(a[0].n());
            return o.self();
        });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) {
            // Destroy goes straight to the dialog's own destroy.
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
    // The second argument must be a ButtonBar; anything else is a not-native error.
    auto* bar = a[1].isObject() ? dynamic_cast<ButtonBar*>(a[1].obj()) : nullptr;
    if (!bar) rt::notNative("ButtonBar");
    rt::Value da = bar->drawingAreaValue();
    double p = bar->at(ButtonBar::M::btnPos).n();
    bool lMain = isTrue(bar->at(ButtonBar::M::lMain));
    double height = bar->at(ButtonBar::M::Height).n();
    double nPos = a[3].isNum() ? a[3].n() : 0;
    // Frame corner is four past nPos at btnPos + 3; main-bar icons sit three further right. Main
    // bar, nPos 4: frame {8, 6}, icon {11, 6}.
    double fx = nPos + 4, fy = p + 3;
    double ix = lMain ? fx + 3 : fx, iy = fy;

    setupStatic(*this, da, rt::Value(), ix, iy, 32, 32, true);
    at(Part::M::colorBG) = rt::Value(-255);
    at(Static::M::caption) = a[2];
    at(Static::M::type) = rt::Value(rt::ui::stat::Icon);
    // The tag travels as cargo and comes back through route as barHandleEvent's tag.
    at(Part::M::cargo) = a[0];

    rt::Value me = self();
    rt::Value iconPos = win::pair(ix, iy), framePos = win::pair(fx, fy);
    at(M::PresPic) = rt::newObject(btnPresPicClass(), {a[2], da, me, iconPos});
    at(M::Box) = rt::newObject(btnFrameClass(), {rt::Value(rt::ui::stat::RaisedRect), da, me, framePos, rt::Value(height)});
    at(M::PresBox) =
        rt::newObject(btnFrameClass(), {rt::Value(rt::ui::stat::RecessedRect), da, me, framePos, rt::Value(height)});
    at(M::boxVisible) = rt::Value(false);
    // A missing action or test becomes an always-true block, so the bar can evaluate them without
    // checks.
    at(M::bAction) = a[4].isBlock() ? a[4] : trueBlock();
    at(M::bIsActive) = a[5].isBlock() ? a[5] : trueBlock();
    at(M::TimePressed) = rt::Value(0);
    at(M::delayTime) = a[7].isNum() ? a[7] : rt::Value(0);
    // One tooltip label is shared by the icon and its pieces, so pointing at any of them shows it.
    if (!emptyKey(a[6])) {
        rt::Value label = newToolTipLabel(a[6]);
        at(Part::M::helpLink) = label;
        for (M::Slot piece : pieces) at(piece).obj()->at(Part::M::helpLink) = label;
    }
}

// The frames and the pressed picture are created as they are by name
// (their create is the part's own).
void PicButton::btnCreate() {
    // The icon is created before its pieces.
    createNow();
    for (M::Slot piece : pieces)
        if (auto* p = rt::ui::partOf(at(piece))) p->createNow();
}

// The bar is the parent of the drawing area holding the button; a release outside sends the bar's
// own handle, so release sees button 0 and runs nothing.
rt::Value PicButton::route(int nEvent, const rt::Value& mp1, const rt::Value& mp2, bool outside) {
    rt::ui::Part* area = parentPart();
    rt::Value bar = area ? area->parentValue() : rt::Value();
    auto* b = bar.isObject() ? dynamic_cast<ButtonBar*>(bar.obj()) : nullptr;
    // A bar of a host's own class takes the event through its method.
    if (!b) return win::send(bar, "HandleEvent", {rt::Value(nEvent), mp1, mp2, at(Part::M::cargo)});
    rt::Value tag = outside ? rt::Value(b->handle()) : at(Part::M::cargo);
    return b->barHandleEvent(nEvent, mp1, mp2, tag);
}

void PicButton::destroy() {
    // The hold keeps this button alive while its pieces are detached; pieces it owns lose their
    // owner so they no longer route events to it.
    rt::Ref<rt::Object> hold(this);
    for (M::Slot m : pieces)
        if (auto* piece = rt::ui::partOf(at(m)); piece && piece->ownerValue().obj() == this) piece->setOwnerValue(rt::Value());
    Static::destroy();
}

void PicButton::mov(int nDy) {
    rt::ui::Point p = currentPos();
    p.y += nDy;
    setPos(p);
    // The pressed picture keeps its +1/-1 offset from the moved icon.
    if (auto* pic = rt::ui::partOf(at(M::PresPic))) pic->setPos({p.x + 1, p.y - 1});
    // The frames keep their distance from the icon.
    for (M::Slot f : {M::Box, M::PresBox})
        if (auto* fr = rt::ui::partOf(at(f))) fr->setPos({fr->currentPos().x, fr->currentPos().y + nDy});
}

rt::ClassDesc* PicButton::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("Button", {rt::ui::Static::classDesc()});
        rt::setNativeFactory<PicButton>(c);
        rt::addMemberSlots<M>(c);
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

// 44 for NIL; otherwise 52 when the part's parent sits in an AppMainDlg, else 42.
rt::Value BTNBARHEIGHT(const rt::Value& oXbp) {
    if (oXbp.isNil()) return rt::Value(44);
    rt::ui::Part* part = rt::ui::partOf(oXbp);
    rt::ui::Part* parent = part ? part->parentPart() : nullptr;
    rt::Value outer = parent ? parent->parentValue() : rt::Value();
    return rt::Value(rt::isDerivedFrom(outer, "AppMainDlg") ? 52 : 42);
}

namespace {
// Defining the classes at start-up makes them available by name before any form creates one.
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
