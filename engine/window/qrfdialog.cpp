// The report viewer window: construction, layout, painting, scrolling, keys,
// closing and destruction.

#include "engine/window/qrfdialog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/formlang/formlang.h"
#include "engine/formlang/report.h"
#include "engine/window/device.h"
#include "engine/output/outputmodel.h"
#include "engine/window/renderedreport.h"
#include "engine/window/table.h"
#include "library/print/cell.h"
#include "library/windows/bars.h"
#include "library/windows/busy.h"
#include "library/windows/buttonbar.h"
#include "library/windows/wincommon.h"
#include "runtime/core/files.h"
#include "runtime/core/runtime.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/enclosing.h"
#include "runtime/ui/font.h"
#include "runtime/ui/ps.h"

namespace qrfeng {

namespace {

namespace ev = rt::ui::ev;

// Keys of the viewer window.
constexpr int kUp = 65574, kDown = 65576, kPgUp = 65569, kPgDn = 65570, kLeft = 65573, kRight = 65575,
              kHome = 65572, kEnd = 65571, kCtrlPgUp = 589857, kCtrlHome = 589860, kCtrlPgDn = 589858,
              kCtrlEnd = 589859, kEsc = 27, kAltF4 = 327795, kAltP = 327760, kCtrlS = 19, kAltO = 327759,
              kEnter = 13, kTab = 9, kShiftTab = 131081;



using voska::win::pair;
// win::at and win::send: the window's own at() and send() hide the names in its methods.
namespace win = voska::win;

rt::ui::Part* partOf(const rt::Value& v) { return rt::ui::partOf(v); }

// A position or size in pixels, within what a window part can take: a
// report as wide as a twenty-digit number would not fit an int.
int pixels(double d) {
    constexpr double kMax = 16777215;
    return std::isnan(d) ? 0 : int(std::clamp(d, -kMax, kMax));
}

using PartSlot = rt::ui::Part::M;
using StaticSlot = rt::ui::Static::M;
using ScrollSlot = rt::ui::ScrollBar::M;

// The window's own scroll bar in v (made by create), or null.
rt::ui::ScrollBar* scrollBarOf(const rt::Value& v) {
    return v.isObject() ? dynamic_cast<rt::ui::ScrollBar*>(v.obj()) : nullptr;
}

rt::ui::Size sizeOf(const rt::Value& part) {
    rt::ui::Part* p = partOf(part);
    return p ? p->currentSize() : rt::ui::Size{};
}

// A window part of the runtime: Class():new(parent, owner, pos, size, pp, visible).
rt::Value newPart(rt::ClassDesc* cls, const rt::Value& parent, rt::ui::Point pos, rt::ui::Size size) {
    return rt::newObject(cls, {parent, parent, pair(pos.x, pos.y), pair(size.w, size.h), rt::Value(), rt::Value()});
}

// A block of the window or of one of its parts that calls a C++ function of
// the window while it is alive. It finds the window in its
// arguments (a part's callback gets the part last) instead of holding it:
// the window holds its parts and their blocks, so holding it back would
// keep all of them for ever.
rt::Value windowBlock(std::function<rt::Value(QRFDialog&, rt::Args&)> f, int params = 3) {
    return rt::makeBlock(
        [f](rt::Args& a) -> rt::Value {
            QRFDialog* q = nullptr;
            for (int i = a.count() - 1; i >= 0 && !q; --i) q = rt::ui::enclosing<QRFDialog>(a[i]);
            if (!q || q->wasDestroyed()) return rt::Value();
            return f(*q, a);
        },
        params);
}

}  // namespace

QRFDialog::QRFDialog(rt::ClassDesc* cls) : WBDialog(cls) {}

double QRFDialog::vStep() {
    double v = devNum(QRFDevice::M::vStep);
    return v > 0 ? v : 1;
}
double QRFDialog::rowCount() { return devNum(QRFDevice::M::RowCount); }
double QRFDialog::devNum(QRFDevice::M::Slot s) {
    const rt::Object* dev = QRFDevice::of(at(M::QRFDev));
    return dev ? dev->at(s).n() : 0;
}
ScreenLayout QRFDialog::screenLayout() {
    return {devNum(QRFDevice::M::StartY), devNum(QRFDevice::M::EndY), vStep(), devNum(QRFDevice::M::PageHeight)};
}

void QRFDialog::qInit(const rt::Value& parent, const rt::Value& title, const rt::Value& qrfData,
                      const rt::Value& entry, const rt::Value& msg) {
    rt::Value me = self();
    rt::Value buttons = rt::makeArray();
    // The bar runs a button's action with its button, a part of this window.
    auto action = [](void (*command)(QRFDialog&)) {
        return windowBlock(
            [command](QRFDialog& q, rt::Args&) {
                command(q);
                return q.self();
            },
            2);
    };
    buttons.arr()->push(rt::makeArray({rt::Value(1003), action([](QRFDialog& q) { q.print(); }), rt::Value(), rt::Value("HLP_PRINT")}));
    if (voska::mayUserSaveReports()) {
        buttons.arr()->push(rt::makeArray());
        buttons.arr()->push(rt::makeArray({rt::Value(1020), action([](QRFDialog& q) { q.save(); }), rt::Value(), rt::Value("HLP_SAVE")}));
    }
    at(M::aBtn) = buttons;
    sizeWindow_ = parent;
    wbInit(parent, title, entry, rt::Value());
    at(M::Msg) = msg;
    at(M::scrollWidth) = rt::Value(16);
    at(M::BottomShift) = rt::Value(0);
    at(M::Files) = rt::makeArray();
    at(M::Alias) = rt::Value("");
    rt::newObject(voska::ButtonBar::classDesc(), {me, buttons});

    double sw = 16;
    rt::Value da = drawingAreaValue();
    rt::Value view = newPart(rt::ui::Static::classDesc(), da, {0, int(sw)}, {0, 0});
    view.obj()->at(StaticSlot::type) = rt::Value(rt::ui::stat::HalftoneRect);
    view.obj()->at(PartSlot::clipSiblings) = rt::Value(true);
    at(M::viewArea) = view;
    rt::Value area = newPart(rt::ui::Static::classDesc(), view, {0, 0}, {0, 0});
    // A plain surface on which the report reads as a sheet of paper.
    rt::Object& sheet = *area.obj();
    sheet.at(StaticSlot::type) = rt::Value(rt::ui::stat::Text);
    sheet.at(PartSlot::clipSiblings) = rt::Value(true);
    sheet.at(PartSlot::colorBG) = rt::Value(rt::ui::kClrWhite);
    sheet.at(PartSlot::paint) = windowBlock([](QRFDialog& q, rt::Args&) {
        q.drawReport();
        return rt::Value();
    });
    at(M::ReportArea) = area;
    at(M::ReportViewPos) = rt::Value(0);
    at(M::MovStep) = rt::Value(10);
    at(M::MovRange) = rt::Value(20000);
    at(M::QRFData) = qrfData;
    const rt::Value settings = RenderedReport::of(qrfData).settings;
    at(M::lPrintEmptyDigit) = setting(settings, Setting::PrintEmptyDigit);

    CHECKREPINTERRUPT(msg);
    rt::Value columns, header = at(M::HFEHeader), tablePos;
    rt::Value rows = CREATEQRFTABLE(qrfData, columns, header, tablePos, msg,
                                    setting(settings, Setting::VertDelimiter).b(),
                                    setting(settings, Setting::HorzDelimiter).b(), settings);
    at(M::PTable) = columns;
    at(M::HFEHeader) = header;
    at(M::TablePos) = tablePos;
    at(M::QRFTable) = rows;
    CHECKREPINTERRUPT(msg);

    at(M::StartPos) = rt::Value(1);
    at(M::TableLen) = rt::Value(rows.arr() ? double(rows.arr()->size()) : 0.0);
    at(M::lInit) = rt::Value(true);
    rt::Value exportForm = setting(settings, Setting::ExportFormFile);
    at(M::ExportFormFile) = exportForm.isStr() ? exportForm : rt::Value("");
    at(M::GetActivate) = rt::Value(false);
    at(M::lEditable) = rt::Value(true);
    at(M::lChanged) = rt::Value(false);
    at(WBDialog::M::ExitPreValid) = windowBlock([](QRFDialog& q, rt::Args&) { return rt::Value(q.exitPrevalid()); }, 1);
    at(M::sendParm) = rt::makeArray(SYSSENDINGPARM().arr() ? SYSSENDINGPARM().arr()->items : std::vector<rt::Value>{});
    SENDPARAMETERS({});
    if (exportForm.isStr() && exportForm.sv().find_first_not_of(' ') != std::string_view::npos) {
        rt::Value icon = rt::memvarGet("ICO_DOCEXPORT");
        buttons.arr()->push(rt::makeArray({icon, action([](QRFDialog& q) { q.exportReport(); }), rt::Value(), rt::Value("HLP_EXPORT")}));
    }
}

void QRFDialog::qCreate(bool task) {
    rt::Value me = self();
    rt::Value area = at(M::ReportArea);
    rt::Value focus = windowBlock([](QRFDialog& q, rt::Args&) -> rt::Value {
        // An open edit field keeps the focus: the release that ends a double
        // click comes after the field took it.
        if (q.at(M::GetActivate).b()) return rt::Value();
        rt::Value report = q.at(M::ReportArea);
        rt::ui::Part* p = partOf(report);
        if (p && !p->wasDestroyed() && !p->hasInputFocus()) rt::ui::setAppFocus(report);
        return rt::Value();
    });
    at(M::lTask) = rt::Value(task);
    wbCreate(!task, false);
    partOf(at(M::viewArea))->createNow();
    partOf(area)->createNow();

    rt::Value da = drawingAreaValue();
    rt::Value v = newPart(rt::ui::ScrollBar::classDesc(), da, {0, 0}, {16, 16});
    v.obj()->at(ScrollSlot::type) = rt::Value(rt::ui::scroll::Vertical);
    v.obj()->at(ScrollSlot::scroll) = windowBlock([](QRFDialog& q, rt::Args& a) {
        q.verticalScroll(win::at(a[0], 0), int(win::at(a[0], 1)));
        return rt::Value();
    });
    partOf(v)->createNow();
    at(M::vScroll) = v;
    rt::Value h = newPart(rt::ui::ScrollBar::classDesc(), da, {0, 0}, {16, 16});
    h.obj()->at(ScrollSlot::type) = rt::Value(rt::ui::scroll::Horizontal);
    h.obj()->at(ScrollSlot::range) = pair(0, at(M::MovRange).n() / at(M::MovStep).n());
    h.obj()->at(ScrollSlot::scroll) = windowBlock([](QRFDialog& q, rt::Args& a) {
        q.horizontalScroll(win::at(a[0], 0), int(win::at(a[0], 1)));
        return rt::Value();
    });
    partOf(h)->createNow();
    at(M::hScroll) = h;

    rt::Object& daPart = *da.obj();
    daPart.at(PartSlot::resize) = windowBlock([](QRFDialog& q, rt::Args& a) {
        q.qDefSize(a[1], a[0]);
        return rt::Value();
    });
    rt::Value keys = windowBlock([](QRFDialog& q, rt::Args& a) { return q.handleEvent(ev::Keyboard, a[0], {}); });
    daPart.at(PartSlot::keyboard) = keys;
    area.obj()->at(PartSlot::keyboard) = keys;
    rt::Value wheel = windowBlock([](QRFDialog& q, rt::Args& a) { return q.handleEvent(ev::Wheel, a[0], a[1]); });
    area.obj()->at(PartSlot::wheel) = wheel;
    daPart.at(PartSlot::wheel) = wheel;
    // The wheel over the vertical bar moves the rows as over the report: the
    // bar's own wheel stepped a few pixels, a row for every five notches.
    v.obj()->at(PartSlot::wheel) = windowBlock([](QRFDialog& q, rt::Args& a) {
        rt::ui::suppressDefaultHandling();
        return q.handleEvent(ev::Wheel, a[0], a[1]);
    });

    layOutBars(focus);
    voska::SETFOCUSEVENTSREPLACEMENT(me, focus);
    voska::SETFOCUSEVENTSREPLACEMENT(area, focus);
    initQRFDev();
}

// The window's bars take their room and pass the mouse on as the view does.
// The library's bars are called in C++; a bar of a host's own class (a
// subclass too) answers its size and lays itself out by name.
void QRFDialog::layOutBars(const rt::Value& focus) {
    rt::Value bar = at(WBDialog::M::BtnBar), bottom = at(WBDialog::M::BottomBar);
    auto* ownBar = rt::ui::ofOwnClass<voska::ButtonBar>(bar);
    auto* ownBottom = rt::ui::ofOwnClass<voska::BottomBar>(bottom);
    if (ownBottom) at(M::BottomShift) = rt::Value(win::at(ownBottom->currentBarSize(), 1));
    else if (bottom.isObject()) at(M::BottomShift) = rt::Value(win::at(win::send(bottom, "currentSize"), 1));
    rt::ui::Size da = sizeOf(drawingAreaValue());
    rt::Value daSize = pair(da.w, da.h);
    if (bar.isObject() && !at(WBDialog::M::Browse).isObject()) {
        if (ownBar) ownBar->barResize(daSize);
        else win::send(bar, "resize", {daSize});
    }
    if (ownBottom) ownBottom->defsize(daSize);
    else if (bottom.isObject()) win::send(bottom, "defsize", {daSize});
    if (bar.isObject()) {
        if (auto* barDialog = dynamic_cast<rt::ui::Dialog*>(bar.obj()))
            voska::SETFOCUSEVENTSREPLACEMENT(barDialog->drawingAreaValue(), focus);
        auto* anyBar = dynamic_cast<voska::ButtonBar*>(bar.obj());
        rt::Value status = anyBar ? anyBar->at(voska::ButtonBar::M::StatusBar) : win::member(bar, "StatusBar");
        if (status.isObject()) voska::SETFOCUSEVENTSREPLACEMENT(status, focus, rt::Value(true));
    }
    if (bottom.isObject()) {
        auto* anyBottom = dynamic_cast<voska::BottomBar*>(bottom.obj());
        voska::SETFOCUSEVENTSREPLACEMENT(anyBottom ? anyBottom->at(voska::BottomBar::M::drawingArea)
                                                   : rt::getMember(bottom, "drawingArea"),
                                         focus);
    }
}

void QRFDialog::initQRFDev() {
    at(M::hShift) = rt::Value(16);
    at(M::vShift) = rt::Value(30);
    const rt::Value settings = RenderedReport::of(at(M::QRFData)).settings;
    rt::Value dev = newQRFDevice(at(M::ReportArea), sizeWindow_, pair(16, 30), at(M::PTable),
                                 setting(settings, Setting::ViewPortLimit), setting(settings, Setting::Font));
    // A picture on the report's first row is drawn upwards from its line and
    // may reach above the room the top margin leaves: the report starts that
    // much lower, or its top lay under the button bar where no scrolling
    // reaches (on paper the page's top border holds it).
    double top = 30;
    if (const rt::Array* rows = at(M::QRFTable).arr(); rows && !rows->items.empty())
        if (const rt::Array* first = rows->items.front().arr())
            for (const rt::Value& cell : first->items)
                if (const HFElement* e = HFElement::of(cell); e && isTrue(e->get(HFElement::lBitmap)))
                    top = std::max(top, std::ceil(voska::bitmapRise(cell, dev.obj()->at(QRFDevice::M::vStep).n(), true)) + 1);
    if (top > 30) {
        at(M::vShift) = rt::Value(top);
        dev.obj()->at(QRFDevice::M::aShift) = pair(16, top);
    }
    dev.obj()->at(QRFDevice::M::lPrintEmptyDigit) = setting(settings, Setting::PrintEmptyDigit);
    at(M::QRFDev) = dev;
    // A page wider than the drawing surface widens it: the columns past the
    // surface's edge could be scrolled to but showed nothing.
    at(M::MovRange) = rt::Value(std::max(at(M::MovRange).n(), std::ceil(dev.obj()->at(QRFDevice::M::PageWidth).n())));
}

void QRFDialog::qShow() {
    rt::Value me = self();
    if (at(M::lTask).b()) {
        rt::Value last = rt::ui::appWindow();
        at(M::LastApp) = last;
        rt::ui::setAppWindow(me);
        at(rt::ui::Dialog::M::taskList) = rt::Value(true);
        setOwnerValue(last);
        at(WBDialog::M::atExit) = rt::makeBlock([last](rt::Args&) -> rt::Value {
            rt::ui::setAppWindow(last);
            return rt::Value();
        });
    }
    wbShow();
    // The window's own button bar (made by init) keeps the runtime's size.
    at(M::TopShift) = rt::Value(sizeOf(at(WBDialog::M::BtnBar)).h);
    rt::ui::Size daSize = sizeOf(drawingAreaValue());
    qDefSize(pair(daSize.w, daSize.h), rt::Value());
    at(M::ReportArea).obj()->at(PartSlot::lbDblClick) = windowBlock([](QRFDialog& q, rt::Args& a) {
        q.startEdit(a[0]);
        return q.self();
    });
    rt::ui::setAppFocus(at(M::ReportArea));
}

void QRFDialog::qDefSize(const rt::Value& newSize, const rt::Value& oldSize) {
    double W = win::at(newSize, 0), H = win::at(newSize, 1);
    double sw = at(M::scrollWidth).n(), T = at(M::TopShift).n(), B = at(M::BottomShift).n();
    auto place = [](const rt::Value& part, double x, double y, double w, double h) {
        if (rt::ui::Part* p = partOf(part))
            p->setPosAndSize({pixels(x), pixels(y)}, {pixels(std::max(0.0, w)), pixels(std::max(0.0, h))});
    };
    place(at(M::hScroll), 0, B, W - sw, sw);
    place(at(M::vScroll), W - sw, sw + B, sw, H - T - sw - B);
    if (rt::ui::Part* v = partOf(at(M::viewArea))) v->setSize({pixels(std::max(0.0, W - sw)), pixels(std::max(0.0, H - T - sw - B))});
    place(at(M::ReportArea), at(M::ReportViewPos).n(), 0, at(M::MovRange).n(), H - T - sw - B);
    if (at(M::GetActivate).b() && oldSize.isArray()) {
        if (rt::ui::Part* g = partOf(at(M::XbpGet))) {
            rt::ui::Point p = g->currentPos();
            g->setPos({p.x, p.y + int(H - win::at(oldSize, 1))});
        }
    }
    // The bars too, before the first paint as after it: a window manager that
    // frames or fits the window as it shows it shrinks the drawing area before
    // the report is first drawn, and the bar, kept at its distance from the
    // bottom while the area shrank, would stay cut off under the top edge.
    wbDefSize(newSize);
    calcScrollBox();
}

long long QRFDialog::bottomPos() {
    rt::Value dev = at(M::QRFDev);
    if (!dev.isObject()) return 1;
    configureQRFDevice(dev);
    return bottomStart(at(M::QRFTable), screenLayout());
}

void QRFDialog::calcScrollBox() {
    rt::ui::Size view = sizeOf(at(M::viewArea));
    double w = view.w, h = view.h;
    double pw = devNum(QRFDevice::M::PageWidth);
    // The vertical range ends where the report's last row is in view.
    long long bottom = bottomPos();
    double range = bottom > 1 ? double(bottom) * vStep() - 1 : 0;
    double ph = range + h;
    // setRange and setScrollBoxSize: each applied to the bar as it is set.
    auto setBar = [](rt::ui::ScrollBar* bar, const rt::Value& span, double box) {
        bar->at(ScrollSlot::range) = span;
        bar->applyConfigPublic();
        bar->at(ScrollSlot::scrollBoxSize) = rt::Value(box);
        bar->applyConfigPublic();
    };
    // A bar with nothing to scroll is greyed, as the toolkit shows such a bar.
    auto usable = [](rt::ui::ScrollBar* bar, double top) {
        if (top > 0) bar->enable();
        else bar->disable();
    };
    if (rt::ui::ScrollBar* hs = scrollBarOf(at(M::hScroll))) {
        const double top = std::trunc(std::max(0.0, pw - w));
        setBar(hs, pair(0, top), pw > w ? (pw - w) * w / pw : w);
        usable(hs, top);
    }
    if (rt::ui::ScrollBar* vs = scrollBarOf(at(M::vScroll))) {
        setBar(vs, pair(0, std::trunc(range)), ph > h && ph > 0 ? std::max(1.0, (ph - h) * h / ph) : h);
        usable(vs, std::trunc(range));
    }
    syncScrollBars();
}

void QRFDialog::drawReport(const rt::Value& first, const rt::Value& last) {
    rt::Value dev = at(M::QRFDev);
    if (!dev.isObject()) return;
    configureQRFDevice(dev);
    double start = at(M::StartPos).n();
    rt::Value from = first.isNum() ? first : rt::Value(start);
    rt::Value to = last;
    if (!to.isNum()) {
        // One row more than fit, so a partly visible row at the bottom shows;
        // rows without elements take no room and are not counted.
        long long shown = lastRowShown(at(M::QRFTable), (long long)(start), screenLayout(), nullptr);
        to = rt::Value(double(std::max<long long>(shown + 1, (long long)(start + rowCount() + 1))));
    }
    DRAWQRFREPORT(at(M::QRFTable), dev, from, to);
    at(M::lInit) = rt::Value(false);
}

void QRFDialog::repaint() {
    if (rt::ui::Part* p = partOf(at(M::ReportArea))) p->invalidate();
}

void QRFDialog::placeReportArea() {
    if (rt::ui::Part* p = partOf(at(M::ReportArea))) p->setPos({pixels(at(M::ReportViewPos).n()), 0});
}

void QRFDialog::refocus() {
    if (wasDestroyed()) return;
    const rt::Value field = at(M::XbpGet);
    rt::ui::Part* f = partOf(field);
    rt::ui::setAppFocus(at(M::GetActivate).b() && f && f->isCreated() ? field : at(M::ReportArea));
}

void QRFDialog::syncScrollBars() {
    vPos_ = std::trunc(at(M::StartPos).n() * vStep()) - 1;
    hPos_ = -at(M::ReportViewPos).n();
    if (rt::ui::ScrollBar* v = scrollBarOf(at(M::vScroll))) v->setValue(rt::Value(vPos_));
    if (rt::ui::ScrollBar* h = scrollBarOf(at(M::hScroll))) h->setValue(rt::Value(hPos_));
}

void QRFDialog::movUp(long long n) {
    long long s = (long long)at(M::StartPos).n();
    if (s - n >= 1) {
        at(M::StartPos) = rt::Value(double(s - n));
        repaint();
    } else if (s != 1) {
        at(M::StartPos) = rt::Value(1);
        repaint();
    }
}

void QRFDialog::movDown(long long n) {
    long long s = (long long)at(M::StartPos).n(), bottom = bottomPos();
    if (s + n < bottom) {
        at(M::StartPos) = rt::Value(double(s + n));
        repaint();
    } else if (s != bottom) {
        at(M::StartPos) = rt::Value(double(bottom));
        repaint();
    }
}

void QRFDialog::movTop() {
    at(M::StartPos) = rt::Value(1);
    repaint();
}

void QRFDialog::movBottom() {
    at(M::StartPos) = rt::Value(double(bottomPos()));
    repaint();
}

void QRFDialog::movRight() {
    double pos = at(M::ReportViewPos).n(), w = sizeOf(at(M::viewArea)).w;
    double pw = devNum(QRFDevice::M::PageWidth), step = devNum(QRFDevice::M::hStep);
    if (std::fabs(pos) + w < pw) {
        at(M::ReportViewPos) = rt::Value(pos - 2 * step);
        placeReportArea();
    }
}

void QRFDialog::movLeft() {
    double pos = at(M::ReportViewPos).n(), step = devNum(QRFDevice::M::hStep);
    if (pos < 0) {
        at(M::ReportViewPos) = rt::Value(pos + 2 * step);
        placeReportArea();
    }
}

void QRFDialog::movHome() {
    if (at(M::ReportViewPos).n() != 0) {
        at(M::ReportViewPos) = rt::Value(0);
        placeReportArea();
    }
}

void QRFDialog::movEnd() {
    double pos = at(M::ReportViewPos).n(), w = sizeOf(at(M::viewArea)).w;
    double pw = devNum(QRFDevice::M::PageWidth);
    if (std::fabs(pos) + w != pw) {
        at(M::ReportViewPos) = rt::Value(w - pw);
        placeReportArea();
    }
}

namespace {
// The bar's new position for a scroll command: arrows step by the thumb.
double stepped(rt::ui::ScrollBar* bar, double current, double reported, int command) {
    double thumb = bar ? bar->at(ScrollSlot::scrollBoxSize).n() : 0;
    double top = bar ? win::at(bar->at(ScrollSlot::range), 1) : 0;
    switch (command) {
    case rt::ui::scroll::PrevPos: return std::max(0.0, current - thumb);
    case rt::ui::scroll::NextPos: return std::min(top, current + thumb);
    default: return reported;
    }
}
}  // namespace

void QRFDialog::verticalScroll(double pos, int command) {
    rt::ui::ScrollBar* bar = scrollBarOf(at(M::vScroll));
    if (at(M::GetActivate).b()) {
        // The rows stay while a cell is edited, and so does their bar: a
        // dragged thumb or a pressed arrow goes back to the rows shown.
        if (bar) bar->setValue(rt::Value(vPos_));
        return;
    }
    vPos_ = stepped(bar, vPos_, pos, command);
    if (bar) bar->setValue(rt::Value(vPos_));
    double row = std::trunc(std::max(0.0, vPos_) / vStep()) + 1;
    if (row != at(M::StartPos).n()) {
        at(M::StartPos) = rt::Value(row);
        repaint();
    }
}

void QRFDialog::horizontalScroll(double pos, int command) {
    rt::ui::ScrollBar* bar = scrollBarOf(at(M::hScroll));
    hPos_ = stepped(bar, hPos_, pos, command);
    if (bar) bar->setValue(rt::Value(hPos_));
    at(M::ReportViewPos) = rt::Value(-hPos_);
    placeReportArea();
}

rt::Value QRFDialog::handleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2) {
    rt::Ref<rt::Object> hold(this);
    bool editing = at(M::GetActivate).b();
    if (nEvent == ev::Wheel && !editing) {
        const double d = win::at(mp2, 1);
        // Turns finer than a notch (a touchpad, a fine wheel) add up: what a
        // turn moves less than a row is kept for the next turn the same way.
        if ((d > 0) != (wheelCarry_ > 0)) wheelCarry_ = 0;
        const long long units = std::llround(std::fabs(d)) * (long long)rowCount() + std::llabs(wheelCarry_);
        const long long rows = units / 360;
        wheelCarry_ = d > 0 ? units % 360 : -(units % 360);
        if (d > 0) movUp(rows);
        else movDown(rows);
        vPos_ = std::trunc(at(M::StartPos).n() * vStep()) - 1;
        if (rt::ui::ScrollBar* v = scrollBarOf(at(M::vScroll))) v->setValue(rt::Value(vPos_));
        return rt::Value(true);
    }
    // The window manager keeps Alt+F4 (and its close button) for itself and
    // asks the window to close: while a cell is edited that is Alt+F4 of the
    // keys below, the edit is dropped and the window stays.
    if (nEvent == ev::Close && editing) {
        closeXbpGet(false);
        return rt::Value(true);
    }
    if (nEvent != ev::Keyboard) return WBDialog::handleEvent(nEvent, mp1, mp2);
    long long key = mp1.asInt();
    rt::Value me = self();
    switch (key) {
    case kUp: if (!editing) movUp(1); break;
    case kDown: if (!editing) movDown(1); break;
    case kPgUp: if (!editing) movUp((long long)rowCount()); break;
    case kPgDn: if (!editing) movDown((long long)rowCount()); break;
    case kLeft: if (!editing) movLeft(); break;
    case kRight: if (!editing) movRight(); break;
    case kHome: if (!editing) movHome(); break;
    case kEnd: if (!editing) movEnd(); break;
    case kCtrlPgUp:
    case kCtrlHome: if (!editing) movTop(); break;
    case kCtrlPgDn:
    case kCtrlEnd: if (!editing) movBottom(); break;
    case kEsc:
    case kAltF4:
        if (editing) closeXbpGet(false);
        else rt::ui::postAppEvent(ev::Close, rt::Value(), rt::Value(), me);
        break;
    case kAltP: print(); break;
    case kCtrlS: save(); break;
    case kAltO: exportReport(); break;
    case kEnter: if (editing) closeXbpGet(true); break;
    case kTab:
    case kShiftTab:
        // The window has no control for Tab to go to: the toolkit's own Tab
        // took the focus to the window's background, the button bar's, the
        // window that owns the viewer or out of an edited cell, and the next
        // keys did nothing.
        rt::ui::suppressDefaultHandling();
        break;
    default: WBDialog::handleEvent(nEvent, mp1, mp2); break;
    }
    if (!wasDestroyed()) syncScrollBars();
    return rt::Value(true);
}

void QRFDialog::qClose() { wbClose(rt::Value()); }

void QRFDialog::qDestroy() {
    if (wasDestroyed()) return;
    rt::Value alias = at(M::Alias);
    if (alias.isStr() && alias.sv().find_first_not_of(' ') != std::string_view::npos) {
        if (int n = rt::areaNoOfAlias(alias.sv()); n != 0) rt::closeArea(n);
    }
    if (rt::Array* files = at(M::Files).arr())
        for (auto& f : files->items)
            if (f.isStr()) rt::fileErase(f.sv());
    rt::Value dev = at(M::QRFDev);
    if (rt::Object* d = QRFDevice::of(dev)) d->at(QRFDevice::M::oPs) = rt::Value();
    // The rows of a large report take long to free: that is done when the
    // program next waits for input, not while the user waits for the window
    // (or the program) to end.
    rt::ui::releaseWhenIdle(at(M::QRFTable));
    rt::ui::releaseWhenIdle(at(M::QRFData));
    at(M::QRFTable) = rt::Value();
    at(M::QRFDev) = rt::Value();
    at(M::QRFData) = rt::Value();
    at(M::aBtn) = rt::Value();
    at(WBDialog::M::ExitPreValid) = rt::Value();
    rt::Value area = at(M::ReportArea), da = drawingAreaValue();
    if (area.isObject())
        for (PartSlot::Slot cb : {PartSlot::paint, PartSlot::keyboard, PartSlot::wheel, PartSlot::lbDblClick})
            area.obj()->at(cb) = rt::Value();
    if (da.isObject())
        for (PartSlot::Slot cb : {PartSlot::keyboard, PartSlot::wheel}) da.obj()->at(cb) = rt::Value();
    for (M::Slot m : {M::vScroll, M::hScroll})
        if (rt::ui::ScrollBar* s = scrollBarOf(at(m))) {
            s->at(ScrollSlot::scroll) = rt::Value();
            s->at(PartSlot::wheel) = rt::Value();
        }
    wbDestroy();
}

rt::ClassDesc* QRFDialog::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("QRFDialog", {voska::WBDialog::classDesc()});
        rt::setNativeFactory<QRFDialog>(c);
        rt::addMemberSlots<M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            rt::native<QRFDialog>(o, "QRFDialog").qInit(a[0], a[1], a[2], a[3], a[4]);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args& a) {
            rt::native<QRFDialog>(o, "QRFDialog").qCreate(a[0].isLog() && a[0].b());
            return o.self();
        });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) {
            rt::native<QRFDialog>(o, "QRFDialog").qDestroy();
            return o.self();
        });
        c->addMethod("close", [](rt::Object& o, rt::Args& a) {
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(PartSlot::close) = a[0];
                return o.self();
            }
            rt::native<QRFDialog>(o, "QRFDialog").qClose();
            return o.self();
        });
        c->addMethod("defSize", [](rt::Object& o, rt::Args& a) {
            rt::native<QRFDialog>(o, "QRFDialog").qDefSize(a[0], a[1]);
            return o.self();
        });
        c->addMethod("show", [](rt::Object& o, rt::Args&) {
            rt::native<QRFDialog>(o, "QRFDialog").qShow();
            return o.self();
        });
        c->addMethod("print", [](rt::Object& o, rt::Args&) {
            rt::native<QRFDialog>(o, "QRFDialog").print();
            return o.self();
        });
        c->addMethod("save", [](rt::Object& o, rt::Args& a) {
            rt::native<QRFDialog>(o, "QRFDialog").save(a[0].isLog() && a[0].b());
            return o.self();
        });
        c->addMethod("saveQRFReport", [](rt::Object& o, rt::Args& a) {
            if (a[0].isStr()) rt::native<QRFDialog>(o, "QRFDialog").saveQRFReport(a[0].str());
            return rt::Value();
        });
        c->addMethod("ExitPrevalid", [](rt::Object& o, rt::Args&) {
            return rt::Value(rt::native<QRFDialog>(o, "QRFDialog").exitPrevalid());
        });
        c->addMethod("ExportReport", [](rt::Object& o, rt::Args&) {
            rt::native<QRFDialog>(o, "QRFDialog").exportReport();
            return o.self();
        });
        c->addMethod("PrepareExportSections", [](rt::Object& o, rt::Args&) {
            rt::native<QRFDialog>(o, "QRFDialog").prepareExportSections();
            return o.self();
        });
        c->addMethod("startEdit", [](rt::Object& o, rt::Args& a) {
            rt::native<QRFDialog>(o, "QRFDialog").startEdit(a[0]);
            return o.self();
        });
        c->addMethod("CreateXbpGet", [](rt::Object& o, rt::Args& a) {
            HFElement* cell = HFElement::of(a[0]);
            if (cell)
                rt::native<QRFDialog>(o, "QRFDialog")
                    .createXbpGet(*cell, {int(win::at(a[1], 0)), int(win::at(a[1], 1))}, {int(win::at(a[2], 0)), int(win::at(a[2], 1))});
            return o.self();
        });
        c->addMethod("CloseXbpGet", [](rt::Object& o, rt::Args& a) {
            rt::native<QRFDialog>(o, "QRFDialog").closeXbpGet(!(a[0].isLog() && !a[0].b()));
            return o.self();
        });
        c->addMethod("drawReport", [](rt::Object& o, rt::Args& a) {
            rt::native<QRFDialog>(o, "QRFDialog").drawReport(a[0], a[1]);
            return o.self();
        });
        c->addMethod("initQRFDev", [](rt::Object& o, rt::Args&) {
            rt::native<QRFDialog>(o, "QRFDialog").initQRFDev();
            return o.self();
        });
        c->addMethod("calcScrollBox", [](rt::Object& o, rt::Args&) {
            rt::native<QRFDialog>(o, "QRFDialog").calcScrollBox();
            return o.self();
        });
        c->addMethod("movUp", [](rt::Object& o, rt::Args& a) {
            rt::native<QRFDialog>(o, "QRFDialog").movUp(a[0].isNum() ? a[0].asInt() : 1);
            return o.self();
        });
        c->addMethod("movDown", [](rt::Object& o, rt::Args& a) {
            rt::native<QRFDialog>(o, "QRFDialog").movDown(a[0].isNum() ? a[0].asInt() : 1);
            return o.self();
        });
        struct Move {
            const char* name;
            void (QRFDialog::*fn)();
        };
        for (Move m : {Move{"movLeft", &QRFDialog::movLeft}, Move{"movRight", &QRFDialog::movRight},
                       Move{"movHome", &QRFDialog::movHome}, Move{"movEnd", &QRFDialog::movEnd},
                       Move{"movTop", &QRFDialog::movTop}, Move{"movBottom", &QRFDialog::movBottom}})
            c->addMethod(m.name, [fn = m.fn](rt::Object& o, rt::Args&) {
                (rt::native<QRFDialog>(o, "QRFDialog").*fn)();
                return o.self();
            });
        c->addMethod("verticalScroll", [](rt::Object& o, rt::Args& a) {
            rt::native<QRFDialog>(o, "QRFDialog").verticalScroll(a[0].n(), int(a[1].asInt()));
            return rt::Value();
        });
        c->addMethod("horizontalScroll", [](rt::Object& o, rt::Args& a) {
            rt::native<QRFDialog>(o, "QRFDialog").horizontalScroll(a[0].n(), int(a[1].asInt()));
            return rt::Value();
        });
        c->addMethod("preValidate", [](rt::Object&, rt::Args&) { return rt::Value(true); });
        c->addMethod("postValidate", [](rt::Object&, rt::Args&) { return rt::Value(true); });
        c->addMethod("INITCLASS", [c](rt::Object&, rt::Args&) { return rt::classObject(c); });
        return c;
    }();
    return cls;
}

rt::ClassDesc* QRFDialogClass() { return QRFDialog::classDesc(); }

namespace {
const bool registered = [] {
    QRFDialog::classDesc();
    return true;
}();
}  // namespace

}  // namespace qrfeng
