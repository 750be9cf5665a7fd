#include "library/forms/gldialog.h"

#include <cmath>

#include "library/base/msgbox.h"
#include "library/base/sysvar.h"
#include "library/base/tokens.h"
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

bool hasMethod(const rt::Value& o, const char* m) { return o.isObject() && o.obj()->hasMethod(m); }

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
    double screenH = win::at(win::send(rt::ui::appDesktop(), "currentSize"), 1);
    double defH = std::trunc(screenH / 5 * 3);
    double w = 600, h = defH;
    rt::Value owner = ownerArg.isObject() ? ownerArg : rt::ui::appWindow();
    double factor = factorArg.isNum() && factorArg.n() != 0 ? factorArg.n() : 1;

    set("iniFile", USERSINI());
    // Two levels above init: the caller of the routine that builds the list,
    // so each routine that asks for lists keeps one geometry of its own.
    set("iniEntry", rt::Value(rt::procName(1) + "~" + className()));
    rt::Value saved = READINIENTRY(get("iniEntry"), SAVESECTION(), get("iniFile"), rt::Value("0,0,0,0"));
    if (!saved.isStr()) saved = rt::Value("0,0,0,0");
    set("saved", saved);
    std::vector<std::string> parts = STOA(saved.sv(), ",");
    parts.resize(4, "0");
    double sw = rt::val(parts[0]).n(), sh = rt::val(parts[1]).n();
    double sx = rt::val(parts[2]).n(), sy = rt::val(parts[3]).n();
    if (sw != 0) w = sw;
    if (factor != 1)
        h = defH * factor;
    else
        h = sh != 0 ? sh : defH / 4 * 3;
    rt::Value pos = sx != 0 && sy != 0 ? win::pair(sx, sy) : CENTERXY(win::pair(w, h));
    set("aSavedPos", pos);

    rt::Value argv[6] = {rt::ui::appDesktop(), owner, pos, win::pair(w, h), rt::Value(), rt::Value(false)};
    rt::Args a(argv, nullptr, nullptr, 6);
    Part::init(a);
    set("title", cTitle);
    set("visible", rt::Value(false));
    set("taskList", rt::Value(true));
    set("minButton", rt::Value(false));
    set("maxButton", rt::Value(false));
    set("border", rt::Value(forms::kSizingBorder));
    set("icon", rt::Value(forms::kWindowIcon));

    set("LastFocus", rt::ui::appFocus());
    set("retBlk", retBlk);
    set("lAppend", rt::Value(false));
    set("Owner", owner);
    if (auto* o = rt::ui::partOf(owner)) o->disable();
    set("lCloseAtAppend", rt::Value(true));
    set("sizeRedraw", rt::Value(true));
}

void GLDialog::glCreate() {
    createNow();
    rt::Ref<rt::Object> hold(this);
    // The resize callback holds the dialog; destroy lets it go.
    drawingAreaValue().obj()->set("resize", rt::makeBlock([hold](rt::Args& a) -> rt::Value {
        auto& d = static_cast<GLDialog&>(*hold);
        if (d.wasDestroyed()) return rt::Value();
        return d.send("defSize", {a[1]});
    }, 3));
    std::string font = win::settingsFont("StdBrwsFntSize", "StdBrwsFntName");
    if (!font.empty()) drawingArea()->setFontCompoundName(font);
}

rt::Value GLDialog::glShow() {
    rt::Value browse = get("Browse");
    // The frame's true width is known once the window is shown; the fit
    // after that leaves the drawing area exactly 16 wider than the columns.
    Part::show();
    if (browse.isObject()) {
        double wda = win::at(win::send(drawingAreaValue(), "currentSize"), 0);
        double total = win::val(win::member(browse, "TotalWidth"));
        if (total < wda - 16) {
            rt::ui::Size s = currentSize();
            s.w -= int(wda - total - 16);
            setSize(s);
        }
        win::send(browse, "show");
    }
    return rt::Value(true);
}

void GLDialog::glDestroy() {
    if (wasDestroyed()) return;
    rt::Ref<rt::Object> hold(this);
    rt::ui::Size s = currentSize();
    rt::ui::Point p = currentPos();
    std::string geometry = wholeText(s.w) + "," + wholeText(s.h) + "," + wholeText(p.x) + "," + wholeText(p.y);
    rt::Value saved = get("saved");
    if ((!saved.isStr() || saved.sv() != geometry) && frameState() == rt::ui::kFrameNormal)
        WRITEINIENTRY(get("iniEntry"), rt::Value(geometry), SAVESECTION(), get("iniFile"));
    rt::Value browse = get("Browse");
    if (browse.isObject()) {
        if (rt::isTrue(win::send(browse, "inSearch"))) win::send(browse, "back");
        win::send(browse, "saveColWidth");
    }
    if (auto* o = rt::ui::partOf(get("Owner"))) o->enable();
    setModalState(rt::ui::kModeless);
    if (rt::Value app = get("AppWindow"); app.isObject()) rt::ui::setAppWindow(app);
    rt::ui::setAppFocus(get("LastFocus"));
    if (browse.isObject()) win::send(browse, "destroy");
    rt::Value da = drawingAreaValue();
    Dialog::destroy();
    da.obj()->set("resize", rt::Value());
}

void GLDialog::appendDialog() {
    rt::Value browse = get("Browse");
    if (!rt::isTrue(get("lAppend")) || !browse.isObject()) return;
    if (!rt::isTrue(win::send(browse, "appendDialog"))) return;
    if (rt::isTrue(get("lCloseAtAppend"))) {
        rt::ui::postAppEvent(rt::ui::ev::Close, rt::Value(), rt::Value(), self());
        set("retVal", evalIn(win::member(browse, "Alias"), get("retBlk")));
    } else {
        win::send(browse, "refreshAll");
    }
}

void GLDialog::glDefSize(const rt::Value& aSize) {
    if (rt::Value b = get("Browse"); b.isObject()) win::send(b, "defSize", {aSize});
}

void GLDialog::setDisplayFocus() {
    if (rt::Value b = get("Browse"); b.isObject()) rt::ui::setAppFocus(b);
}

rt::ClassDesc* GLDialog::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::ui::defineNativePartClass<GLDialog>("GLDialog", rt::ui::Dialog::classDesc());
        for (const char* m : {"Owner", "retVal", "retBlk", "Browse", "BtnBar", "BottomBar", "iniEntry", "saved",
                              "iniFile", "lAppend", "lCloseAtAppend", "aSavedPos", "LastFocus", "AppWindow"})
            c->addMember(m);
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
                o.set("close", a[0]);
                return o.self();
            }
            o.send("destroy");
            return o.self();
        });
        c->addMethod("activate", [](rt::Object& o, rt::Args& a) { return MODALDIALOGACTIVATE(o.self(), a[0]); });
        c->addMethod("SetDisplayFocus", [me](rt::Object& o, rt::Args& a) {
            if (a.count() == 1 && a[0].isBlock()) {
                o.set("setDisplayFocus", a[0]);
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
    rt::Object& d = *dlg.obj();
    d.set("AppWindow", rt::ui::setAppWindow(dlg));
    rt::ui::setAppFocus(dlg);
    d.send("show");
    rt::Value browse = d.get("Browse");
    if (rt::isTrue(lRecordDialog) && hasMethod(browse, "recordDialog")) win::send(browse, "recordDialog");
    d.send("setModalState", {rt::Value(rt::ui::kAppModal)});
    win::setMember(browse, "retBlk", d.get("retBlk"));

    rt::Value result;
    modalLoop(dlg, [&] {
        if (rt::isTrue(win::member(browse, "lMultiSelect"))) {
            if (!d.get("retVal").isNil() && hasMethod(browse, "addRetVal"))
                win::send(browse, "addRetVal", {rt::Value(false)});
            result = win::member(browse, "aRetVal");
        } else {
            result = d.get("retVal");
        }
    });
    return result;
}

rt::Value SETACTIVMODALDIALOG(const rt::Value& dlg) {
    if (!dlg.isObject()) return rt::Value();
    rt::Value before = rt::ui::setAppFocus(win::member(dlg, "Browse"));
    win::send(dlg, "setModalState", {rt::Value(rt::ui::kAppModal)});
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
