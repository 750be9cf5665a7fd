#include "library/windows/aboutbox.h"

#include <algorithm>
#include <cmath>

#include "library/windows/wincommon.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/bitmap.h"
#include "runtime/ui/controls.h"

namespace voska {

namespace {

// The box's fonts: the runtime's dialog font and a larger bold one for the heading.
constexpr const char* kBoxFont = "8.Arial";
constexpr const char* kHeadingFont = "12.Arial Bold";

rt::Value textPart(const rt::Value& da, int x, int y, int w, int h, const rt::Value& text, int options) {
    rt::Value p = rt::newObject("XbpStatic", {da, rt::Value(), win::pair(x, y), win::pair(w, h)});
    p.obj()->set("type", rt::Value(rt::ui::stat::Text));
    p.obj()->set("options", rt::Value(options));
    p.obj()->set("caption", text.isStr() ? text : rt::Value(""));
    win::send(p, "create");
    return p;
}

rt::ui::Size pictureSize(const rt::Value& picture) {
    if (auto* b = rt::ui::bitmapOf(picture)) return {b->width(), b->height()};
    if (picture.isNum()) {
        auto b = rt::ui::Bitmap::make();
        if (b->loadResource(int(picture.asInt()))) return {b->width(), b->height()};
    }
    return {0, 0};
}

}  // namespace

rt::Value CENTERPOS(const rt::Value& aSize, const rt::Value& aArea) {
    return win::pair(std::floor((win::at(aArea, 0) - win::at(aSize, 0)) / 2),
                     std::floor((win::at(aArea, 1) - win::at(aSize, 1)) / 2));
}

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
    rt::Value size = win::pair(250, 280);
    rt::Value dlg = rt::newObject("XbpDialog", {desktop, rt::ui::appWindow(),
                                                CENTERPOS(size, win::pair(ds.w, ds.h)), size});
    rt::Object* d = dlg.obj();
    d->set("title", cTitle.isStr() ? cTitle : rt::Value(""));
    d->set("taskList", rt::Value(false));
    d->set("minButton", rt::Value(false));
    d->set("maxButton", rt::Value(false));
    d->set("border", rt::Value(4));
    d->set("visible", rt::Value(false));
    bool done = false;
    d->set("close", rt::makeBlock([&done](rt::Args&) {
        done = true;
        return rt::Value();
    }));
    win::send(dlg, "create");
    rt::Value da = d->get("drawingArea");
    rt::ui::partOf(da)->setFontCompoundName(kBoxFont);

    rt::Value heading = textPart(da, 16, 204, 216, 24, cFirst, rt::ui::stat::Center + rt::ui::stat::VCenter);
    rt::ui::partOf(heading)->setFontCompoundName(kHeadingFont);
    double headingTop = 204 + 24;
    textPart(da, 16, 180, 216, 12, cSecond, rt::ui::stat::Center + rt::ui::stat::VCenter);
    textPart(da, 16, 132, 216, 36, cThird, rt::ui::stat::Center + rt::ui::stat::WordBreak);
    rt::Value line = rt::newObject("XbpStatic", {da, rt::Value(), win::pair(16, 120), win::pair(216, 2)});
    line.obj()->set("type", rt::Value(rt::ui::stat::RaisedLine));
    win::send(line, "create");
    textPart(da, 16, 60, 216, 48, cFourth, rt::ui::stat::Center + rt::ui::stat::WordBreak);
    rt::Value ok = rt::newObject("XbpPushButton", {da, rt::Value(), win::pair(86, 12), win::pair(67, 24)});
    ok.obj()->set("caption", rt::Value("Ok"));
    ok.obj()->set("activate", rt::makeBlock([&done](rt::Args&) {
        done = true;
        return rt::Value();
    }));
    ok.obj()->set("keyboard", rt::makeBlock([&done](rt::Args& a) {
        if (a[0].isNum() && (a[0].asInt() == 13 || a[0].asInt() == 27)) done = true;
        return rt::Value();
    }));
    win::send(ok, "create");

    if (!xPicture.isNil()) {
        rt::ui::Size ps = pictureSize(xPicture);
        int lw = std::min(ps.w, 200), lh = std::min(ps.h, 240);
        double extra = lw + 12;
        rt::Value frame = rt::newObject("XbpStatic", {da, rt::Value(), win::pair(0, 0), win::pair(lw + 4, lh + 4)});
        frame.obj()->set("type", rt::Value(rt::ui::stat::RaisedBox));
        win::send(frame, "create");
        rt::Value pic = rt::newObject("XbpStatic", {frame, rt::Value(), win::pair(2, 2), win::pair(ps.w, ps.h)});
        pic.obj()->set("type", rt::Value(rt::ui::stat::Bitmap));
        pic.obj()->set("caption", xPicture);
        win::send(pic, "create");
        rt::ui::Part* dp = rt::ui::partOf(dlg);
        rt::ui::Size s = dp->currentSize();
        dp->setSize({int(s.w + extra + 4), s.h});
        CHANGEPOS(dlg, win::pair(-extra / 2, 0));
        for (auto& part : rt::ui::partOf(da)->childList()) CHANGEPOS(part, win::pair(extra, 0));
        rt::ui::partOf(frame)->setPos({12, int(headingTop - (lh + 4))});
    }

    win::send(dlg, "show");
    rt::ui::partOf(dlg)->setModalState(rt::ui::kAppModal);
    rt::Value before = rt::ui::setAppFocus(ok);
    rt::ui::runEventLoop([&done] { return done; });
    rt::ui::partOf(dlg)->setModalState(rt::ui::kModeless);
    win::send(dlg, "destroy");
    rt::ui::setAppFocus(before);
    return rt::Value();
}

namespace {
const bool registered = [] {
    rt::registerFunction("ABOUTBOX", [](rt::Args& a) { return ABOUTBOX(a[0], a[1], a[2], a[3], a[4], a[5]); });
    return true;
}();
}  // namespace

}  // namespace voska
