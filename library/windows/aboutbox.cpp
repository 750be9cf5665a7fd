/*
 * Builds and runs a modal information box. ABOUTBOX creates a centred dialog on the desktop and
 * fills its drawing area with text statics, a raised line, an Ok button and, when a picture is
 * given, a framed picture at the left. It then serves events until a shared flag is set by closing
 * the box, pressing Ok, or one of two keys on the button. CENTERPOS gives the offset that centres
 * one size in another, and CHANGEPOS shifts a part by an offset. All three are registered as
 * runtime functions, and the two helpers check their arguments.
 */
#include "library/windows/aboutbox.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "library/windows/wincommon.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/bitmap.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"

namespace voska {

namespace {

// The box's fonts: the runtime's dialog font and a larger bold one for the heading.
constexpr const char* kBoxFont = "8.Arial";
constexpr const char* kHeadingFont = "12.Arial Bold";

using PartSlot = rt::ui::Part::M;
using DialogSlot = rt::ui::Dialog::M;
using StaticSlot = rt::ui::Static::M;

// A static of that type, set up on its parent but not created.
rt::Value staticPart(const rt::Value& parent, int x, int y, int w, int h, int type) {
    rt::Value p = rt::newObject(rt::ui::Static::classDesc(), {parent, rt::Value(), win::pair(x, y), win::pair(w, h)});
    p.obj()->at(StaticSlot::type) = rt::Value(type);
    return p;
}

// Unlike staticPart, this creates the text part at once. A non-string text shows as empty, so a
// nil argument to ABOUTBOX leaves a blank block rather than an error.
rt::Value textPart(const rt::Value& da, int x, int y, int w, int h, const rt::Value& text, int options) {
    rt::Value p = staticPart(da, x, y, w, h, rt::ui::stat::Text);
    p.obj()->at(StaticSlot::options) = rt::Value(options);
    p.obj()->at(StaticSlot::caption) = text.isStr() ? text : rt::Value("");
    rt::ui::partOf(p)->createNow();
    return p;
}

// Uses a bitmap object's own size, or loads a resource bitmap by its numeric id. Any other value,
// or a resource that fails to load, gives {0, 0}, which yields an empty 4 by 4 frame.
rt::ui::Size pictureSize(const rt::Value& picture) {
    if (auto* b = rt::ui::bitmapOf(picture)) return {b->width(), b->height()};
    if (picture.isNum()) {
        auto b = rt::ui::Bitmap::make();
        if (b->loadResource(int(picture.asInt()))) return {b->width(), b->height()};
    }
    return {0, 0};
}

}  // namespace

// Each half-difference is rounded down. A 250 wide box on a 1025 wide area gives floor(775 / 2) =
// 387, and a box larger than the area gives a negative offset.
rt::Value CENTERPOS(const rt::Value& aSize, const rt::Value& aArea) {
    return win::pair(std::floor((win::at(aArea, 0) - win::at(aSize, 0)) / 2),
                     std::floor((win::at(aArea, 1) - win::at(aSize, 1)) / 2));
}

// A value that is no part is ignored. The new position is truncated toward zero, so a fractional
// offset such as half an odd extra loses its fraction.
void CHANGEPOS(const rt::Value& oPart, const rt::Value& aOffset) {
    rt::ui::Part* p = rt::ui::partOf(oPart);
    if (!p) return;
    rt::ui::Point at = p->currentPos();
    p->setPos({int(at.x + win::at(aOffset, 0)), int(at.y + win::at(aOffset, 1))});
}

rt::Value ABOUTBOX(const rt::Value& cTitle, const rt::Value& cFirst, const rt::Value& cSecond, const rt::Value& cThird,
                   const rt::Value& cFourth, const rt::Value& xPicture) {
    rt::Value desktop = rt::ui::appDesktop();
    rt::ui::Size ds = rt::ui::partOf(desktop)->currentSize();
    // The parts below are laid out for this fixed 250 by 280 box with y growing upward: the
    // heading at 204 sits on top and the button at 12 at the foot.
    rt::Value size = win::pair(250, 280);
    rt::Value dlg = rt::newObject(rt::ui::Dialog::classDesc(), {desktop, rt::ui::appWindow(),
                                                CENTERPOS(size, win::pair(ds.w, ds.h)), size});
    auto* d = static_cast<rt::ui::Dialog*>(dlg.obj());
    d->at(DialogSlot::title) = cTitle.isStr() ? cTitle : rt::Value("");
    d->at(DialogSlot::taskList) = rt::Value(false);
    d->at(DialogSlot::minButton) = rt::Value(false);
    d->at(DialogSlot::maxButton) = rt::Value(false);
    d->at(DialogSlot::border) = rt::Value(4);
    // The box stays hidden while its parts are built and its size is adjusted; show() reveals the
    // finished box.
    d->at(PartSlot::visible) = rt::Value(false);
    // Shared with the blocks: a click or key served after the box is gone
    // finds the flag, not this call's frame.
    auto done = std::make_shared<bool>(false);
    // Closing only sets the flag. The loop then ends and the box is destroyed after it.
    d->at(PartSlot::close) = rt::makeBlock([done](rt::Args&) {
        *done = true;
        return rt::Value();
    });
    d->createNow();
    rt::Value da = d->drawingAreaValue();
    rt::ui::partOf(da)->setFontCompoundName(kBoxFont);

    rt::Value heading = textPart(da, 16, 204, 216, 24, cFirst, rt::ui::stat::Center + rt::ui::stat::VCenter);
    rt::ui::partOf(heading)->setFontCompoundName(kHeadingFont);
    // This upper edge of the heading is used to top-align the picture frame with it.
    double headingTop = 204 + 24;
    textPart(da, 16, 180, 216, 12, cSecond, rt::ui::stat::Center + rt::ui::stat::VCenter);
    textPart(da, 16, 132, 216, 36, cThird, rt::ui::stat::Center + rt::ui::stat::WordBreak);
    rt::Value line = staticPart(da, 16, 120, 216, 2, rt::ui::stat::RaisedLine);
    rt::ui::partOf(line)->createNow();
    textPart(da, 16, 60, 216, 48, cFourth, rt::ui::stat::Center + rt::ui::stat::WordBreak);
    rt::Value ok = rt::newObject(rt::ui::PushButton::classDesc(), {da, rt::Value(), win::pair(86, 12), win::pair(67, 24)});
    ok.obj()->at(rt::ui::PushButton::M::caption) = rt::Value("Ok");
    ok.obj()->at(rt::ui::PushButton::M::activate) = rt::makeBlock([done](rt::Args&) {
        *done = true;
        return rt::Value();
    });
    ok.obj()->at(PartSlot::keyboard) = rt::makeBlock([done](rt::Args& a) {
        // Only key codes 13 and 27 end the box; any other key has no effect.
        if (a[0].isNum() && (a[0].asInt() == 13 || a[0].asInt() == 27)) *done = true;
        return rt::Value();
    });
    rt::ui::partOf(ok)->createNow();

    if (!xPicture.isNil()) {
        rt::ui::Size ps = pictureSize(xPicture);
        // The frame is capped at 200 by 240, while the bitmap static inside it keeps the picture's
        // full size.
        int lw = std::min(ps.w, 200), lh = std::min(ps.h, 240);
        // A 100 wide picture gives extra 112. The box grows from 250 to 366 and moves 56 left, so
        // it stays centred.
        double extra = lw + 12;
        rt::Value frame = staticPart(da, 0, 0, lw + 4, lh + 4, rt::ui::stat::RaisedBox);
        rt::ui::partOf(frame)->createNow();
        rt::Value pic = staticPart(frame, 2, 2, ps.w, ps.h, rt::ui::stat::Bitmap);
        pic.obj()->at(StaticSlot::caption) = xPicture;
        rt::ui::partOf(pic)->createNow();
        rt::ui::Size s = d->currentSize();
        d->setSize({int(s.w + extra + 4), s.h});
        CHANGEPOS(dlg, win::pair(-extra / 2, 0));
        // Every child of the drawing area moves right by extra, including the frame. The frame's
        // position is then set outright, so its shift does not stay.
        for (auto& part : rt::ui::partOf(da)->childList()) CHANGEPOS(part, win::pair(extra, 0));
        // The frame goes at x 12 with its top edge level with the heading's top.
        rt::ui::partOf(frame)->setPos({12, int(headingTop - (lh + 4))});
    }

    // A fixed box: the window manager offers no resizing.
    rt::Value fixed = win::pair(d->currentSize().w, d->currentSize().h);
    d->at(DialogSlot::minSize) = fixed;
    d->at(DialogSlot::maxSize) = fixed;
    d->applyConfigPublic();
    d->show();
    // Modal state is lifted before destroy. Focus goes to Ok for the loop and returns afterwards
    // to what had it before.
    d->setModalState(rt::ui::kAppModal);
    rt::Value before = rt::ui::setAppFocus(ok);
    rt::ui::runEventLoop([done] { return *done; });
    d->setModalState(rt::ui::kModeless);
    d->destroy();
    rt::ui::setAppFocus(before);
    return rt::Value();
}

namespace {
// This runs at static initialisation, so the three names exist before any program code calls them.
// ABOUTBOX passes its arguments on unchecked.
const bool registered = [] {
    rt::registerFunction("ABOUTBOX", [](rt::Args& a) { return ABOUTBOX(a[0], a[1], a[2], a[3], a[4], a[5]); });
    // The position helpers take {width, height} and {x, y} pairs.
    rt::registerFunction("CENTERPOS", [](rt::Args& a) {
        if (!a[0].isArray() || !a[1].isArray()) a.argError("aSize and aArea are {width, height} arrays");
        return CENTERPOS(a[0], a[1]);
    });
    rt::registerFunction("CHANGEPOS", [](rt::Args& a) {
        if (!a[1].isArray()) a.argError("aOffset is an {x, y} array");
        CHANGEPOS(a[0], a[1]);
        return rt::Value();
    });
    return true;
}();
}  // namespace

}  // namespace voska
