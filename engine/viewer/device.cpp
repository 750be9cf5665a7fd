// The screen device of the report viewer.

#include <cmath>

#include "engine/viewer/device.h"
#include "library/print/cell.h"
#include "library/windows/wincommon.h"
#include "runtime/core/registry.h"
#include "runtime/ui/part.h"
#include "runtime/ui/ps.h"

namespace qrfeng {

namespace {


using M = QRFDevice::M;
using voska::win::at;

// The current size of the value's user-interface part; a value with no part gives a
// default-constructed size.
rt::ui::Size sizeOfPart(const rt::Value& part) {
    rt::ui::Part* p = rt::ui::partOf(part);
    return p ? p->currentSize() : rt::ui::Size{};
}

// Arguments in order: report area, window to size the page from, margins {left, top}, columns,
// width factor and font text. A margin argument that is not an array becomes {0, 0}, and a factor
// that is not a number becomes 1.
void deviceInit(rt::Object& o, rt::Args& a) {
    rt::Value reportArea = a[0], sizeWindow = a[1];
    rt::Value shift = a[2].isArray() ? a[2] : rt::makeArray({rt::Value(0), rt::Value(0)});
    double factor = a[4].isNum() ? a[4].n() : 1;
    rt::ui::Size win = sizeOfPart(sizeWindow);
    o.at(M::aShift) = shift;
    o.at(M::lTableAlign) = rt::Value(false);
    o.at(M::lDirLandscape) = rt::Value(false);
    o.at(M::lPrintEmptyDigit) = rt::Value(true);
    o.at(M::reportArea) = reportArea;

    rt::ui::Part* area = rt::ui::partOf(reportArea);
    // With no report-area part, the space is made for a null device.
    rt::Ref<rt::ui::PresSpace> ps = area ? rt::ui::PresSpace::forPart(area) : rt::ui::PresSpace::forDevice(nullptr);
    ps->pageSize = {10000, 3000};
    ps->setFont(rt::ui::FontSpec::parse(a[5].isStr() ? a[5].sv() : std::string_view()));
    o.at(M::oPs) = rt::Value(rt::Ref<rt::Object>(ps.get()));

    // The steps come from the box of one "W" in the chosen font. vStep is its height plus a tenth,
    // truncated, and hStep its truncated width. For example, a height of 15 gives 16.5, stored as
    // 16.
    auto box = ps->textBox("W");
    double h = box[0].second - box[1].second, w = box[2].first - box[0].first;
    o.at(M::vStep) = rt::Value(std::trunc(h * 1.1));
    o.at(M::hStep) = rt::Value(std::trunc(w));

    double margin = at(shift, 0);
    double pageWidth = win.w;
    o.at(M::PageHeight) = rt::Value(win.h);

    // The table's width in characters of its first values decides whether
    // the page is wider than the window.
    double total = 2 * margin;
    std::vector<rt::Value> values;
    if (rt::Array* cols = a[3].arr()) {
        for (auto& col : cols->items) {
            if (!col.isObject()) continue;
            // Each column's ColumnData gets one argument: an array of the "value" members of the
            // columns before it. So the third column receives two values. Results that are not
            // text count as zero characters.
            std::vector<rt::Value> arg{rt::makeArray(values)};
            rt::Value text = rt::sendMessage(col, "ColumnData", arg.data(), nullptr, nullptr, 1);
            total += double(text.isStr() ? text.sv().size() : 0) * o.at(M::hStep).n();
            values.push_back(rt::getMember(col, "value"));
        }
    }
    // Only the table total is scaled before the comparison. With margin 10, hStep 8, column texts
    // of 5 and 7 characters and factor 1, the total is 20 + 96 = 116. A 400-wide window then gives
    // PageWidth 400.
    total *= factor;
    pageWidth = total > pageWidth ? total : pageWidth * factor;
    o.at(M::PageWidth) = rt::Value(pageWidth);
    o.at(M::ScreenWidth) = rt::Value(pageWidth - 2 * margin);
}

}  // namespace

// Rows run downward from startY, which is the area height less the top margin, to EndY 0. RowCount
// is the number of whole vStep rows that fit. For example, height 600, top 20 and vStep 22 give
// startY 580 and 26 rows. RowCount is 0 when vStep is not positive.
void configureQRFDevice(const rt::Value& oDev) {
    rt::Object* dev = QRFDevice::of(oDev);
    if (!dev) return;
    rt::Object& o = *dev;
    rt::ui::Size s = sizeOfPart(o.at(M::reportArea));
    double left = at(o.at(M::aShift), 0), top = at(o.at(M::aShift), 1);
    double startY = s.h - top, vStep = o.at(M::vStep).n();
    o.at(M::StartX) = rt::Value(left);
    o.at(M::EndX) = rt::Value(s.w - left);
    o.at(M::StartY) = rt::Value(startY);
    o.at(M::EndY) = rt::Value(0);
    o.at(M::pgWidth) = rt::Value(s.w - 2 * left);
    o.at(M::currentPos) = rt::Value(left);
    o.at(M::currentRow) = rt::Value(startY);
    o.at(M::RowCount) = rt::Value(vStep > 0 ? std::trunc(startY / vStep) : 0);
}

rt::ClassDesc* QRFDeviceClass() {
    static rt::ClassDesc* cls = [] {
        rt::ClassDesc* c = rt::defineClass("QRFDevice");
        rt::addMemberSlots<M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            deviceInit(o, a);
            return o.self();
        });
        c->addMethod("configure", [](rt::Object& o, rt::Args&) {
            configureQRFDevice(o.self());
            return o.self();
        });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) { return o.self(); });
        c->addMethod("PrintCell", [](rt::Object& o, rt::Args& a) {
            // An omitted first argument is passed on as NIL. The other seven go through as number,
            // value, four logicals and value.
            voska::QRFDRAWCELL(o.self(), a.omitted(0) ? rt::Value() : a[0], a[1].n(), a[2], a[3].b(), a[4].b(), a[5].b(),
                               a[6].b(), a[7]);
            return o.self();
        });
        c->addMethod("NextRow", [](rt::Object& o, rt::Args& a) {
            // Moves the row down by n rows (default 1), subtracting the truncated vStep * n. vStep
            // 22 and n 1.5 move it by 33.
            double n = a[0].isNum() ? a[0].n() : 1;
            o.at(M::currentRow) = rt::Value(o.at(M::currentRow).n() - std::trunc(o.at(M::vStep).n() * n));
            return o.self();
        });
        c->addMethod("INITCLASS", [c](rt::Object&, rt::Args&) { return rt::classObject(c); });
        return c;
    }();
    return cls;
}

rt::Object* QRFDevice::of(const rt::Value& v) {
    // Accepts objects of QRFDevice or of any class derived from it.
    return v.isObject() && rt::isDerivedFrom(v, "QRFDevice") ? v.obj() : nullptr;
}

rt::Value newQRFDevice(const rt::Value& oReportArea, const rt::Value& oSizeWindow, const rt::Value& aShift,
                       const rt::Value& aColumns, const rt::Value& nWidthFactor, const rt::Value& cFont) {
    return rt::newObject(QRFDeviceClass(), {oReportArea, oSizeWindow, aShift, aColumns, nWidthFactor, cFont});
}

namespace {
// Defines the class at load, so QRFDevice() answers before any device is made.
const bool registered = [] {
    QRFDeviceClass();
    return true;
}();
}  // namespace

}  // namespace qrfeng
