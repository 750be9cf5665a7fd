/*
 * Two native Static subclasses for the lower edge of library windows. StatusBar sits in a button
 * bar's drawing area as a recessed box with one or two text statics. sbInit computes its height
 * and caption font and, in one-line mode, raises the bar's buttons to make room. sbCreate creates
 * the box and its captions once, and defsize places it right of the buttons, or across the whole
 * bar in one-line mode, each time the bar passes its size. BottomBar is a raised box on a window's
 * drawing area, stored as that window's BottomBar member. Its defsize fits it to the given width
 * at a fixed height.
 */
#include "library/windows/bars.h"

#include <cmath>

#include "library/windows/buttonbar.h"
#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/dialog.h"

namespace voska {

namespace {

using PartSlot = rt::ui::Part::M;
using StaticSlot = rt::ui::Static::M;

// Used as the setInputFocus block, so taking focus only repaints the bar.
rt::Value invalidateBlock(const rt::Value& me) {
    return rt::makeBlock([me](rt::Args&) -> rt::Value {
        if (auto* p = rt::ui::partOf(me)) p->invalidate();
        return rt::Value();
    });
}

// A text static of the status bar.
rt::Value textStatic(const rt::Value& parent, double x, double y, double h, const std::string& font, int options) {
    auto o = rt::ui::Static::classDesc()->instantiate();
    auto* st = static_cast<rt::ui::Static*>(o.get());
    st->setup(parent, {int(x), int(y)}, {100, int(h)});
    st->at(StaticSlot::type) = rt::Value(rt::ui::stat::Text);
    st->at(StaticSlot::options) = rt::Value(options);
    if (!font.empty()) st->setFontCompoundName(font);
    return rt::Value(o);
}

// A value that is no part is ignored.
void sizeAndShow(const rt::Value& part, double w, double h) {
    if (auto* p = rt::ui::partOf(part)) {
        p->setSize({int(w), int(h)});
        p->show();
    }
}

}  // namespace

// ---- StatusBar -------------------------------------------------------------

StatusBar::StatusBar(rt::ClassDesc* cls) : Static(cls) {}

void StatusBar::sbInit(const rt::Value& oBar, const rt::Value& nPartArg, const rt::Value& nHeightArg) {
    // share is the fraction of the bar's drawing-area width that the status bar takes, 0.5 by
    // default. A share of exactly 1 selects one-line mode.
    double share = nPartArg.isNum() ? nPartArg.n() : 0.5;
    double barHeight = BTNBARHEIGHT(oBar).n();
    // A bar height of 40 gives a default height of 32.
    double height = nHeightArg.isNum() ? nHeightArg.n() : std::floor(barHeight * 0.8);
    bool oneLine = share == 1;
    auto* bar = dynamic_cast<ButtonBar*>(oBar.obj());
    // Heights over 35 get 3 more, whether given or default, so a bar height of 50 gives 40 and
    // then 43. In one-line mode the height is overwritten just below.
    if (height > 35) height += 3;
    if (oneLine) {
        // With a bar height of 40, the line is 24 high, the bar's Height grows by 28, and the
        // buttons move up to 26.
        height = std::floor(barHeight * 0.6);
        // The buttons move up and leave the foot of the bar to the line.
        if (bar) {
            bar->at(ButtonBar::M::Height) = rt::Value(bar->at(ButtonBar::M::Height).n() + height + 4);
            bar->at(ButtonBar::M::btnPos) = rt::Value(height + 2);
            bar->movBtn(int(height + 2));
        }
    }
    auto* barWindow = dynamic_cast<rt::ui::Dialog*>(oBar.obj());
    // The parent is the bar's drawing area, or nil if the bar is no dialog.
    setup(barWindow ? barWindow->drawingAreaValue() : rt::Value(), {0, 0}, {0, 0});
    at(StaticSlot::type) = rt::Value(rt::ui::stat::RecessedBox);
    at(PartSlot::colorBG) = rt::Value(-2);

    // In one-line mode a height of 24 gives a caption height of 16. With two lines, a height of 32
    // gives 14 per line, and the second line starts at y 16.
    double capsize = oneLine ? height - 8 : height / 2 - 2;
    rt::Value window = win::parentOf(win::parentOf(oBar));
    std::string face;
    {
        rt::Value f;
        if (rt::memvarGet("StdDlgFntName", f) && f.deref().isStr()) face = f.deref().str();
    }
    // The font is 9 points on an AppMainDlg and 8 elsewhere, with the face from StdDlgFntName.
    // Without a string there the face part is empty.
    std::string font = (rt::isDerivedFrom(window, "AppMainDlg") ? "9." : "8.") + face;

    rt::Value me = self();
    // In one-line mode the second slot stays nil.
    rt::Value captions = rt::makeArray({rt::Value(), rt::Value()});
    (*captions.arr())[0] = textStatic(me, oneLine ? 15 : 6, 2, capsize, font, rt::ui::stat::Left + rt::ui::stat::Top);
    if (!oneLine)
        (*captions.arr())[1] = textStatic(me, 6, capsize + 2, capsize, font, rt::ui::stat::Bottom);
    at(M::captions) = captions;
    at(M::capsize) = rt::Value(capsize);
    at(M::cappos) = rt::Value(2);
    at(M::lOneMsg) = rt::Value(oneLine);
    at(M::size) = rt::Value(0);
    // The status bar registers itself as the bar's StatusBar member, and oParent keeps the bar in
    // turn.
    if (bar) bar->at(ButtonBar::M::StatusBar) = me;
    at(M::oParent) = oBar;
    at(M::nHeight) = rt::Value(height);
    at(M::nPart) = rt::Value(share);
    at(M::lCreated) = rt::Value(false);

    at(PartSlot::setInputFocus) = invalidateBlock(me);
    // Every paint shows the captions again.
    at(PartSlot::paint) = rt::makeBlock([me](rt::Args&) -> rt::Value {
        rt::Value caps = me.obj()->at(M::captions);
        if (rt::Array* c = caps.arr())
            for (auto& part : c->items)
                if (auto* p = rt::ui::partOf(part)) p->show();
        return rt::Value();
    });
    at(PartSlot::sizeRedraw) = rt::Value(true);
}

void StatusBar::sbCreate() {
    // The flag is set before creation, so a repeated create does nothing.
    if (isTrue(at(M::lCreated))) return;
    at(M::lCreated) = rt::Value(true);
    createNow();
    if (rt::Array* c = at(M::captions).arr())
        for (auto& part : c->items)
            if (auto* p = rt::ui::partOf(part)) p->createNow();
}

void StatusBar::defsize(const rt::Value& barSize) {
    rt::Value bar = at(M::oParent);
    // size is computed once, on the first call, from the drawing-area width and nPart, and later
    // resizes keep it. A 600 wide area with share 0.5 gives 300.
    if (at(M::size).n() == 0) {
        auto* barWindow = dynamic_cast<rt::ui::Dialog*>(bar.obj());
        rt::ui::Part* da = barWindow ? barWindow->drawingArea() : nullptr;
        double daWidth = da ? da->currentSize().w : 0;
        at(M::size) = rt::Value(std::floor(daWidth * at(M::nPart).n()));
    }
    double given = win::at(barSize, 0);
    double width, x;
    bool oneLine = isTrue(at(M::lOneMsg));
    if (oneLine) {
        // One-line mode spans the given width less 9, starting at x 1.
        width = given - 9;
        x = 1;
    } else {
        width = at(M::size).n();
        // Two-line mode is right-aligned 6 from the edge. If that leaves less than 12 after
        // LastButtonPos, it starts there and narrows. With given 500, size 300 and LastButtonPos
        // 250, x 194 is below 262, so x becomes 262 and width 232.
        x = given - width - 6;
        auto* buttons = dynamic_cast<ButtonBar*>(bar.obj());
        double last = buttons ? buttons->at(ButtonBar::M::LastButtonPos).n() : 0;
        if (x < last + 12) {
            x = last + 12;
            width = given - x - 6;
        }
    }
    setPosAndSize({int(x), 1}, {int(width), int(at(M::nHeight).n())});
    rt::Array* c = at(M::captions).arr();
    if (!c) return;
    double capsize = at(M::capsize).n();
    if (oneLine) {
        // The captions are narrower than the bar, by 17 in one-line mode to match their x of 15,
        // and by 8 otherwise.
        sizeAndShow((*c)[0], width - 17, capsize);
    } else {
        sizeAndShow((*c)[0], width - 8, capsize);
        sizeAndShow((*c)[1], width - 8, capsize);
    }
}

void StatusBar::setCaption(int part, const rt::Value& text) {
    rt::Array* c = at(M::captions).arr();
    // Part numbers other than 1 or 2, or a missing captions array, are ignored.
    if (!c || part < 1 || part > 2) return;
    rt::Value st = (*c)[std::size_t(part - 1)];
    auto* p = dynamic_cast<rt::ui::Static*>(rt::ui::partOf(st));
    if (!p) return;
    // The runtime's statics show "&" as such ("~" marks a mnemonic), so the
    // text goes in unchanged and no ampersand becomes an accelerator.
    p->setCaption(text.isStr() ? text : rt::Value(""));
}

void StatusBar::sbDestroy() {
    // Clears the own slots, all except oParent, before the Static's own destroy.
    for (M::Slot m : {M::captions, M::capsize, M::size, M::cappos, M::lOneMsg, M::nHeight, M::nPart, M::lCreated})
        at(m) = rt::Value();
    Static::destroy();
}

rt::ClassDesc* StatusBar::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("StatusBar", {rt::ui::Static::classDesc()});
        rt::setNativeFactory<StatusBar>(c);
        rt::addMemberSlots<M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            rt::native<StatusBar>(o, "StatusBar").sbInit(a[0], a[1], a[2]);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args&) {
            rt::native<StatusBar>(o, "StatusBar").sbCreate();
            return o.self();
        });
        c->addMethod("defsize", [](rt::Object& o, rt::Args& a) {
            rt::native<StatusBar>(o, "StatusBar").defsize(a[0]);
            return o.self();
        });
        c->addMethod("setCaption", [](rt::Object& o, rt::Args& a) {
            // With one argument the runtime static's own caption is meant.
            if (a.count() == 1) {
                rt::native<StatusBar>(o, "StatusBar").Static::setCaption(a[0]);
                return o.self();
            }
            rt::native<StatusBar>(o, "StatusBar").setCaption(int(a[0].asInt()), a[1]);
            return o.self();
        });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) {
            rt::native<StatusBar>(o, "StatusBar").sbDestroy();
            return o.self();
        });
        return c;
    }();
    return cls;
}

// ---- BottomBar -------------------------------------------------------------

BottomBar::BottomBar(rt::ClassDesc* cls) : Static(cls) {}

void BottomBar::bbInit(const rt::Value& oWindow, const rt::Value& nHeight) {
    // The default height is the window's button-bar height less 10.
    double height = nHeight.isNum() ? nHeight.n() : BTNBARHEIGHT(oWindow).n() - 10;
    // The bar's parent is the window's drawing area, at position 0,0, with the size left nil and
    // the last argument true.
    rt::Value argv[6] = {win::drawingAreaOf(oWindow), rt::Value(), win::pair(0, 0), rt::Value(), rt::Value(), rt::Value(true)};
    rt::Args a(argv, nullptr, nullptr, 6);
    Part::init(a);
    at(StaticSlot::type) = rt::Value(rt::ui::stat::RaisedBox);
    rt::Value me = self();
    // The bar's drawingArea member is the bar itself.
    at(M::drawingArea) = me;
    at(M::oParent) = oWindow;
    // The window's own member: by slot on the library's base window; any
    // other window a host gives may have it too.
    if (auto* base = dynamic_cast<WBDialog*>(oWindow.obj())) base->at(WBDialog::M::BottomBar) = me;
    else win::setMember(oWindow, "BottomBar", me);
    at(M::nHeight) = rt::Value(height);
    at(M::lCreated) = rt::Value(false);
    at(PartSlot::setInputFocus) = invalidateBlock(me);
}

void BottomBar::bbCreate() {
    // Creation happens only once, guarded by lCreated.
    if (isTrue(at(M::lCreated))) return;
    at(M::lCreated) = rt::Value(true);
    createNow();
}

void BottomBar::defsize(const rt::Value& windowSize) {
    // Only the width comes from the given size; the height stays nHeight.
    setSize({int(win::at(windowSize, 0)), int(at(M::nHeight).n())});
}

rt::Value BottomBar::currentBarSize() {
    // The result is the owning window's drawing-area width, not the bar's own, together with
    // nHeight. The width is 0 when the window has no drawing area.
    rt::ui::Part* da = rt::ui::partOf(win::drawingAreaOf(at(M::oParent)));
    return win::pair(da ? da->currentSize().w : 0, at(M::nHeight).n());
}

rt::ClassDesc* BottomBar::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("BottomBar", {rt::ui::Static::classDesc()});
        rt::setNativeFactory<BottomBar>(c);
        rt::addMemberSlots<M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            rt::native<BottomBar>(o, "BottomBar").bbInit(a[0], a[1]);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args&) {
            rt::native<BottomBar>(o, "BottomBar").bbCreate();
            return o.self();
        });
        c->addMethod("defsize", [](rt::Object& o, rt::Args& a) {
            rt::native<BottomBar>(o, "BottomBar").defsize(a[0]);
            return o.self();
        });
        // This replaces the runtime "currentSize" method for BottomBar objects.
        c->addMethod("currentSize", [](rt::Object& o, rt::Args&) { return rt::native<BottomBar>(o, "BottomBar").currentBarSize(); });
        return c;
    }();
    return cls;
}

namespace {
// Both classes are defined at static initialisation, before any program code runs.
const bool registered = [] {
    StatusBar::classDesc();
    BottomBar::classDesc();
    return true;
}();
}  // namespace

}  // namespace voska
