/*
 * Shows a picture file as a logo centred on a window's drawing area, with optional text and
 * version lines and a freely placed top string drawn over it. init takes either a file name or an
 * array {file, text, version, top flag or text position, colour, {top string, position, font}},
 * and goes on only when the file exists. create loads the bitmap, fits a frame static to it, works
 * out the centring of the lines and hooks the static's paint to draw. show draws and records the
 * time shown. hide re-centres the box, and destroy unhooks the paint and releases the presentation
 * space and bitmap.
 */
#include "library/windows/logobox.h"

#include "library/base/msgbox.h"
#include "library/windows/wincommon.h"
#include "runtime/core/files.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/bitmap.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/ps.h"

namespace voska {

namespace {

LogoBox& logoBox(rt::Object& o) { return rt::native<LogoBox>(o, "LogoBox"); }

// Element i of an array value; an empty value when it is not an array or i is out of range.
rt::Value el(const rt::Value& arr, std::size_t i) {
    rt::Array* a = arr.arr();
    return a && i < a->size() ? (*a)[i] : rt::Value();
}

// Width taken from the text box: the third point's x minus the first point's x; fewer than three
// points give 0.
double textWidth(rt::ui::PresSpace* ps, const std::string& text) {
    auto box = ps->textBox(text);
    return box.size() >= 3 ? box[2].first - box[0].first : 0;
}

}  // namespace

LogoBox::LogoBox(rt::ClassDesc* cls) : Object(cls) {}

void LogoBox::lbInit(const rt::Value& xDesc, const rt::Value& oWindow) {
    at(M::timeShown) = rt::Value(0);
    at(M::lTopMsg) = rt::Value(true);
    at(M::nColor) = rt::Value(1);
    if (xDesc.isStr()) {
        at(M::cLogo) = xDesc;
    } else if (rt::Array* a = xDesc.arr()) {
        at(M::cLogo) = el(xDesc, 0);
        at(M::cText) = el(xDesc, 1);
        at(M::cVersion) = el(xDesc, 2);
        // The fourth element is either the top-message flag, when it is a logical, or an explicit
        // text position.
        if (a->size() >= 4 && !(*a)[3].isNil()) {
            if ((*a)[3].isLog()) at(M::lTopMsg) = (*a)[3];
            else at(M::textPos) = (*a)[3];
        }
        if (a->size() >= 5 && !(*a)[4].isNil()) at(M::nColor) = (*a)[4];
        if (a->size() >= 6 && !(*a)[5].isNil()) {
            at(M::cTopStr) = el((*a)[5], 0);
            at(M::TopStrPos) = el((*a)[5], 1);
            at(M::TopStrFont) = el((*a)[5], 2);
        }
    }
    rt::Value file = at(M::cLogo);
    // A missing or empty name, or a file that does not exist, leaves lCreated false, and every
    // later method then returns at once.
    if (!file.isStr() || file.sv().empty() || !rt::fileExists(file.sv())) {
        at(M::lCreated) = rt::Value(false);
        return;
    }
    at(M::lCreated) = rt::Value(true);
    rt::Value da = win::drawingAreaOf(oWindow);
    at(M::oXbp) = da;
    rt::Value box = rt::newObject("XbpStatic", {da, da});
    box.obj()->at(rt::ui::Static::M::type) = rt::Value(rt::ui::stat::BgndFrame);
    at(M::Box) = box;
    at(M::Bmp) = rt::Value(rt::Ref<rt::Object>(rt::ui::Bitmap::make().get()));
}

void LogoBox::lbCreate() {
    if (!isTrue(at(M::lCreated))) return;
    auto* bmp = rt::ui::bitmapOf(at(M::Bmp));
    // lShow records whether the file loaded as a bitmap; show and hide act only when it is true.
    bool loaded = bmp && bmp->loadFile(at(M::cLogo).str());
    at(M::lShow) = rt::Value(loaded);
    if (!loaded) return;
    double w = bmp->width(), h = bmp->height();
    rt::Value pos = CENTERXY(win::pair(w, h), at(M::oXbp));
    // On a small desktop the logo stands lower.
    if (rt::ui::partOf(rt::ui::appDesktop())->currentSize().h <= 600) pos = win::pair(win::at(pos, 0), win::at(pos, 1) - 24);
    rt::ui::Part* box = rt::ui::partOf(at(M::Box));
    // The box's paint holds the logo box until destroy lets it go.
    rt::Value me = self();
    box->at(rt::ui::Part::M::paint) = rt::makeBlock([me](rt::Args&) -> rt::Value {
        if (auto* l = dynamic_cast<LogoBox*>(me.obj())) l->draw();
        return rt::Value();
    });
    // The box is exactly the bitmap's size and is created hidden; show makes it visible.
    box->setPosAndSize(win::pointOf(pos), {int(w), int(h)});
    box->at(rt::ui::Part::M::visible) = rt::Value(false);
    box->createNow();
    auto ps = rt::ui::PresSpace::forPart(box);
    at(M::oPs) = rt::Value(rt::Ref<rt::Object>(ps.get()));
    ps->stringAttrs.color = textColor();
    // Each line is centred in the bitmap: e.g. width 300 and a text width of 120 give x = 90.
    if (rt::Value t = at(M::cText); t.isStr()) at(M::xTextPos) = rt::Value((w - textWidth(ps.get(), t.str())) / 2);
    if (rt::Value t = at(M::cVersion); t.isStr()) at(M::xVersPos) = rt::Value((w - textWidth(ps.get(), t.str())) / 2);
}

void LogoBox::draw() {
    rt::ui::PresSpace* ps = rt::ui::presSpaceOf(at(M::oPs));
    auto* bmp = rt::ui::bitmapOf(at(M::Bmp));
    rt::ui::Part* box = rt::ui::partOf(at(M::Box));
    if (!ps || !bmp || !box || !box->isCreated()) return;
    double w = bmp->width(), h = bmp->height();
    ps->drawBitmap(*bmp, 0, 0, w, h);
    if (at(M::textPos).isNil()) {
        // Without an explicit position, the text stands 20 below the top when lTopMsg is set.
        // Otherwise it sits at 23 when a version line follows, which is drawn 14 lower at 9, or at
        // 6.
        double y = isTrue(at(M::lTopMsg)) ? h - 20 : (at(M::cVersion).isStr() ? 23 : 6);
        // A version line without a main text stands where the text would.
        rt::Value x = at(M::xTextPos).isNil() ? at(M::xVersPos) : at(M::xTextPos);
        // The position is worked out once and stored, so later draws reuse it.
        at(M::textPos) = win::pair(x.isNum() ? x.n() : 0, y);
    }
    ps->setFont(rt::ui::FontSpec::parse("8.Arial"));
    ps->stringAttrs.color = textColor();
    double tx = win::at(at(M::textPos), 0), ty = win::at(at(M::textPos), 1);
    if (rt::Value t = at(M::cText); t.isStr()) ps->stringAt(tx, ty, t.str());
    if (rt::Value t = at(M::cVersion); t.isStr()) ps->stringAt(tx, ty - 14, t.str());
    if (rt::Value t = at(M::cTopStr); t.isStr()) {
        // The top string's own font applies only to it; the previous font is restored afterwards.
        rt::ui::FontSpec before = ps->font();
        if (rt::Value f = at(M::TopStrFont); f.isStr()) ps->setFont(rt::ui::FontSpec::parse(f.str()));
        ps->stringAt(win::at(at(M::TopStrPos), 0), win::at(at(M::TopStrPos), 1), t.str());
        ps->setFont(before);
    }
    // What is drawn shows by itself; asking for a paint here would come back to draw.
    box->toFront();
}

bool LogoBox::shown() { return isTrue(at(M::lCreated)) && isTrue(at(M::lShow)); }

long long LogoBox::textColor() { return at(M::nColor).isNum() ? at(M::nColor).asInt() : 1; }

void LogoBox::lbShow() {
    if (!shown()) return;
    draw();
    if (auto* box = rt::ui::partOf(at(M::Box))) box->show();
    draw();
    // timeShown keeps the monotonic time at which the logo appeared.
    at(M::timeShown) = rt::Value(win::monotonicSeconds());
}

void LogoBox::lbHide() {
    if (!shown()) return;
    rt::ui::Part* box = rt::ui::partOf(at(M::Box));
    if (!box) return;
    box->hide();
    if (at(M::oXbp).isObject()) {
        rt::ui::Size s = box->currentSize();
        // After hiding, the box is centred again, without the lowering used for a small desktop,
        // and redrawn.
        box->setPos(win::pointOf(CENTERXY(win::pair(s.w, s.h), at(M::oXbp))));
        draw();
    }
}

void LogoBox::lbDestroy() {
    if (!isTrue(at(M::lCreated))) return;
    at(M::oPs) = rt::Value();
    if (auto* box = rt::ui::partOf(at(M::Box))) {
        // Clearing the paint block releases its hold on this object before the box is destroyed.
        box->at(rt::ui::Part::M::paint) = rt::Value();
        if (box->isCreated()) box->destroy();
    }
    at(M::Bmp) = rt::Value();
}

rt::ClassDesc* LogoBox::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("LogoBox");
        rt::setNativeFactory<LogoBox>(c);
        rt::addMemberSlots<M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            logoBox(o).lbInit(a[0], a[1]);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args&) {
            logoBox(o).lbCreate();
            return o.self();
        });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) {
            logoBox(o).lbDestroy();
            return o.self();
        });
        c->addMethod("show", [](rt::Object& o, rt::Args&) {
            logoBox(o).lbShow();
            return o.self();
        });
        c->addMethod("hide", [](rt::Object& o, rt::Args&) {
            logoBox(o).lbHide();
            return o.self();
        });
        c->addMethod("draw", [](rt::Object& o, rt::Args&) {
            logoBox(o).draw();
            return o.self();
        });
        return c;
    }();
    return cls;
}

namespace {
const bool registered = [] {
    // Runs at load, so the LogoBox class exists before any program asks for it.
    LogoBox::classDesc();
    return true;
}();
}  // namespace

}  // namespace voska
