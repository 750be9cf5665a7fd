#include "library/forms/gldialog.h"

#include <cmath>

#include "library/base/msgbox.h"
#include "library/base/sysvar.h"
#include "library/base/tokens.h"
#include "library/browse/wbrowse.h"
#include "library/forms/formcommon.h"
#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"

namespace voska {

namespace {

std::string wholeText(double d) { return std::to_string(static_cast<long long>(d)); }

WBrowse* wbrowseOf(const rt::Value& v) { return v.isObject() ? dynamic_cast<WBrowse*>(v.obj()) : nullptr; }

// A member of the dialog the modal loops are given: by slot on a GLDialog,
// by its name on a selection dialog of a host's own class.
rt::Value dialogMember(rt::Object& d, GLDialog::M::Slot s) {
    if (dynamic_cast<GLDialog*>(&d)) return d.at(s);
    return d.get(GLDialog::M::names[s]);
}
void setDialogMember(rt::Object& d, GLDialog::M::Slot s, const rt::Value& v) {
    if (dynamic_cast<GLDialog*>(&d))
        d.at(s) = v;
    else
        d.set(GLDialog::M::names[s], v);
}

// The block evaluated in the work area of an alias (the current one when
// the alias is not open).
rt::Value evalIn(const rt::Value& alias, const rt::Value& block) {
    if (!block.isBlock()) return rt::Value();
    rt::WorkArea* w = forms::areaOf(alias);
    if (!w) return rt::evalBlock(block);
    return rt::inArea(w->number(), [&] { return rt::evalBlock(block); });
}

// Fetches and dispatches events until the first close event, whichever
// window it addresses, has been handled (or the dialog is gone). onClose
// runs just before that event is dispatched, while the dialog still exists.
void modalLoop(const rt::Value& dlg, const std::function<void()>& onClose) {
    auto* part = rt::ui::partOf(dlg);
    for (;;) {
        rt::Value mp1, mp2, target;
        int ev = rt::ui::appEvent(mp1, mp2, target);
        bool close = ev == rt::ui::ev::Close;
        if (close && onClose) onClose();
        rt::ui::dispatchEvent(ev, mp1, mp2, target);
        if (close || !part || part->wasDestroyed()) return;
    }
}

}  // namespace

void GLDialog::glInit(const rt::Value& cTitle, const rt::Value& retBlk, const rt::Value& ownerArg,
                      const rt::Value& factorArg) {
    rt::ui::Part* desktop = rt::ui::partOf(rt::ui::appDesktop());
    double screenH = desktop ? desktop->currentSize().h : 0;
    double defH = std::trunc(screenH / 5 * 3);
    double w = 600, h = defH;
    rt::Value owner = ownerArg.isObject() ? ownerArg : rt::ui::appWindow();
    double factor = factorArg.isNum() && factorArg.n() != 0 ? factorArg.n() : 1;

    at(M::iniFile) = USERSINI();
    // Two levels above init: the caller of the routine that builds the list,
    // so each routine that asks for lists keeps one geometry of its own.
    at(M::iniEntry) = rt::Value(rt::procName(1) + "~" + className());
    rt::Value saved = READINIENTRY(at(M::iniEntry), SAVESECTION(), at(M::iniFile), rt::Value("0,0,0,0"));
    if (!saved.isStr()) saved = rt::Value("0,0,0,0");
    at(M::saved) = saved;
    std::vector<std::string> parts = STOA(saved.sv(), ",");
    parts.resize(4, "0");
    double sw = rt::val(parts[0]).n(), sh = rt::val(parts[1]).n();
    double sx = rt::val(parts[2]).n(), sy = rt::val(parts[3]).n();
    // A stored size too small to use is not taken, nor its place, as with
    // every window that keeps its size.
    if ((sw != 0 || sh != 0) && !usableStoredSize(sw != 0 ? sw : w, factor != 1 ? defH * factor : sh != 0 ? sh : defH / 4 * 3))
        sw = sh = sx = sy = 0;
    storedWidth_ = sw != 0;
    if (sw != 0) w = sw;
    if (factor != 1)
        h = defH * factor;
    else
        h = sh != 0 ? sh : defH / 4 * 3;
    rt::Value pos = sx != 0 && sy != 0 ? win::pair(sx, sy) : CENTERXY(win::pair(w, h));
    at(M::aSavedPos) = pos;

    rt::Value argv[6] = {rt::ui::appDesktop(), owner, pos, win::pair(w, h), rt::Value(), rt::Value(false)};
    rt::Args a(argv, nullptr, nullptr, 6);
    Part::init(a);
    at(Dialog::M::title) = cTitle;
    at(Part::M::visible) = rt::Value(false);
    at(Dialog::M::taskList) = rt::Value(true);
    at(Dialog::M::minButton) = rt::Value(false);
    at(Dialog::M::maxButton) = rt::Value(false);
    at(Dialog::M::border) = rt::Value(forms::kSizingBorder);
    at(Dialog::M::icon) = rt::Value(forms::kWindowIcon);

    at(M::LastFocus) = rt::ui::appFocus();
    at(M::retBlk) = retBlk;
    at(M::lAppend) = rt::Value(false);
    at(M::Owner) = owner;
    if (auto* o = rt::ui::partOf(owner)) o->disable();
    at(M::lCloseAtAppend) = rt::Value(true);
    at(Part::M::sizeRedraw) = rt::Value(true);
}

void GLDialog::glCreate() {
    createNow();
    rt::Ref<rt::Object> hold(this);
    // The resize callback holds the dialog; destroy lets it go.
    drawingArea()->at(Part::M::resize) = rt::makeBlock([hold](rt::Args& a) -> rt::Value {
        auto& d = static_cast<GLDialog&>(*hold);
        if (d.wasDestroyed()) return rt::Value();
        // By name: a host's subclass may lay its parts out its own way.
        return d.send("defSize", {a[1]});
    }, 3);
    std::string font = win::settingsFont("StdBrwsFntSize", "StdBrwsFntName");
    if (!font.empty()) drawingArea()->setFontCompoundName(font);
}

rt::Value GLDialog::glShow() {
    rt::Value held = at(M::Browse);
    WBrowse* b = wbrowseOf(held);
    // The frame's true width is known once the window is shown; the fit
    // after that leaves the drawing area exactly 16 wider than the columns.
    Part::show();
    if (b) {
        double wda = drawingArea()->currentSize().w;
        double total = win::val(b->at(WBrowse::M::TotalWidth));
        // A list wider than its columns is narrowed to them. One the user
        // never sized (its first use) is also widened to them, as far as the
        // screen goes: its last column is not cut off behind a scroll bar.
        // One the user sized narrower than its columns stays so.
        fitToColumns_ = total < wda - 16 || !storedWidth_;
        fitWithFrame();
        b->showW();
    }
    return rt::Value(true);
}

// A window manager frames the list some time after it is shown, and every
// width worked out before (the browse's fit of its window to the columns,
// the fit at show) took the frame for nothing: once the frame is there, a
// list that was shown as wide as its columns need gets its drawing area
// exactly 16 wider than them again, the frame's width on top.
void GLDialog::frameSettled() {
    Dialog::frameSettled();
    fitWithFrame();
}

void GLDialog::fitWithFrame() {
    WBrowse* b = wbrowseOf(at(M::Browse));
    if (!b || !fitToColumns_ || wasDestroyed() || frameState() != rt::ui::kFrameNormal) return;
    double total = win::val(b->at(WBrowse::M::TotalWidth));
    rt::ui::Size s = currentSize();
    rt::ui::Point p = currentPos();
    int frame = s.w - drawingArea()->currentSize().w;
    const int want = int(total + 16) + frame;
    if (want <= s.w) {
        s.w = want;
        setSize(s);
        return;
    }
    // Widened about its middle, within the screen's work area.
    p.x -= (want - s.w) / 2;
    s.w = want;
    rt::ui::keepInWorkArea(p, s);
    setPosAndSize(p, s);
}

void GLDialog::glDestroy() {
    if (wasDestroyed()) return;
    rt::Ref<rt::Object> hold(this);
    rt::ui::Size s = currentSize();
    rt::ui::Point p = currentPos();
    std::string geometry = wholeText(s.w) + "," + wholeText(s.h) + "," + wholeText(p.x) + "," + wholeText(p.y);
    rt::Value saved = at(M::saved);
    if ((!saved.isStr() || saved.sv() != geometry) && frameState() == rt::ui::kFrameNormal)
        WRITEINIENTRY(at(M::iniEntry), rt::Value(geometry), SAVESECTION(), at(M::iniFile));
    rt::Value held = at(M::Browse);
    WBrowse* b = wbrowseOf(held);
    if (b) {
        if (b->inSearch()) b->back();
        b->saveColWidth();
    }
    if (auto* o = rt::ui::partOf(at(M::Owner))) o->enable();
    setModalState(rt::ui::kModeless);
    if (rt::Value app = at(M::AppWindow); app.isObject()) rt::ui::setAppWindow(app);
    rt::ui::setAppFocus(at(M::LastFocus));
    if (b) b->wbDestroy();
    rt::Value da = drawingAreaValue();
    Dialog::destroy();
    da.obj()->at(Part::M::resize) = rt::Value();
}

void GLDialog::appendDialog() {
    rt::Value held = at(M::Browse);
    WBrowse* b = wbrowseOf(held);
    if (!rt::isTrue(at(M::lAppend)) || !b) return;
    if (!b->recordDialog(true)) return;
    if (rt::isTrue(at(M::lCloseAtAppend))) {
        rt::ui::postAppEvent(rt::ui::ev::Close, rt::Value(), rt::Value(), self());
        at(M::retVal) = evalIn(b->at(WBrowse::M::Alias), at(M::retBlk));
    } else {
        b->refreshAll();
    }
}

void GLDialog::glDefSize(const rt::Value& aSize) {
    rt::Value held = at(M::Browse);
    if (WBrowse* b = wbrowseOf(held)) b->defSizeW(aSize);
}

void GLDialog::setDisplayFocus() {
    if (rt::Value b = at(M::Browse); b.isObject()) rt::ui::setAppFocus(b);
}

rt::ClassDesc* GLDialog::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::ui::defineNativePartClass<GLDialog>("GLDialog", rt::ui::Dialog::classDesc());
        rt::addMemberSlots<M>(c);
        auto me = [](rt::Object& o) -> GLDialog& { return rt::native<GLDialog>(o, "GLDialog"); };
        c->addMethod("init", [me](rt::Object& o, rt::Args& a) {
            me(o).glInit(a[0], a[1], a[2], a[3]);
            return o.self();
        });
        c->addMethod("create", [me](rt::Object& o, rt::Args&) {
            me(o).glCreate();
            return o.self();
        });
        c->addMethod("close", [me](rt::Object& o, rt::Args& a) {
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(rt::ui::Part::M::close) = a[0];
                return o.self();
            }
            // By name: close ends in destroy, which a host's subclass may extend.
            o.send("destroy");
            return o.self();
        });
        c->addMethod("activate", [](rt::Object& o, rt::Args& a) { return MODALDIALOGACTIVATE(o.self(), a[0]); });
        c->addMethod("SetDisplayFocus", [me](rt::Object& o, rt::Args& a) {
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(rt::ui::Part::M::setDisplayFocus) = a[0];
                return o.self();
            }
            me(o).setDisplayFocus();
            return o.self();
        });
        c->addMethod("destroy", [me](rt::Object& o, rt::Args&) {
            me(o).glDestroy();
            return o.self();
        });
        c->addMethod("show", [me](rt::Object& o, rt::Args&) { return me(o).glShow(); });
        c->addMethod("appendDialog", [me](rt::Object& o, rt::Args&) {
            me(o).appendDialog();
            return rt::Value();
        });
        c->addMethod("defSize", [me](rt::Object& o, rt::Args& a) {
            me(o).glDefSize(a[0]);
            return o.self();
        });
        c->addMethod("initClass", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

rt::Value MODALDIALOGACTIVATE(const rt::Value& dlg, const rt::Value& lRecordDialog) {
    if (!dlg.isObject()) return rt::Value();
    // The list waits for the user: a run's progress window is off the
    // screen until the list is done, the boxes asked inside it included.
    const ProgressAside aside;
    rt::Object& d = *dlg.obj();
    setDialogMember(d, GLDialog::M::AppWindow, rt::ui::setAppWindow(dlg));
    rt::ui::setAppFocus(dlg);
    // By name: show is what a host's selection dialog fits itself in.
    d.send("show");
    rt::Value browse = dialogMember(d, GLDialog::M::Browse);
    WBrowse* b = wbrowseOf(browse);
    if (rt::isTrue(lRecordDialog) && b) b->recordDialog(false);
    if (auto* p = rt::ui::partOf(dlg)) p->setModalState(rt::ui::kAppModal);
    if (b) b->at(WBrowse::M::retBlk) = dialogMember(d, GLDialog::M::retBlk);

    rt::Value result;
    modalLoop(dlg, [&] {
        if (b && rt::isTrue(b->at(WBrowse::M::lMultiSelect))) {
            if (!dialogMember(d, GLDialog::M::retVal).isNil()) b->addRetVal(false);
            result = b->at(WBrowse::M::aRetVal);
        } else {
            result = dialogMember(d, GLDialog::M::retVal);
        }
    });
    return result;
}

rt::Value SETACTIVMODALDIALOG(const rt::Value& dlg) {
    if (!dlg.isObject()) return rt::Value();
    const ProgressAside aside;
    rt::Value before = rt::ui::setAppFocus(dialogMember(*dlg.obj(), GLDialog::M::Browse));
    if (auto* p = rt::ui::partOf(dlg)) p->setModalState(rt::ui::kAppModal);
    modalLoop(dlg, {});
    rt::ui::setAppFocus(before);
    return rt::Value();
}

namespace {
const bool registered = [] {
    GLDialog::classDesc();
    rt::registerFunction("MODALDIALOGACTIVATE", [](rt::Args& a) { return MODALDIALOGACTIVATE(a[0], a[1]); });
    rt::registerFunction("SETACTIVMODALDIALOG", [](rt::Args& a) { return SETACTIVMODALDIALOG(a[0]); });
    return true;
}();
}  // namespace

}  // namespace voska
