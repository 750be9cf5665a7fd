// The screen device of the report viewer.

#include <algorithm>
#include <cmath>

#include "engine/window/device.h"
#include "engine/window/reportprint.h"
#include "library/print/cell.h"
#include "library/print/column.h"
#include "library/print/wbrowseprint.h"
#include "library/windows/wincommon.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/part.h"
#include "runtime/ui/ps.h"

namespace qrfeng {

namespace {


using M = QRFDevice::M;
using voska::win::at;

// The row height on the screen: the measured one, or more where the frame
// lines of a row would cross its letters. A row's lines lie a quarter row
// below its base line and the rest of the row above it; on the screen's
// pixel grid the accents of capitals (S caron, A macron) reach a pixel above
// the font's ascent and the commas under Baltic letters fill its descent, so
// with the measured height a line under or over a row hid them: S-caron read
// as S.
double screenRowHeight(double ascent, double descent, double measured) {
    if (measured <= 0) return measured;
    const double up = std::round(ascent) + 1, down = std::round(descent);
    double v = measured;
    while (v - std::trunc(v / 4) <= up || std::trunc(v / 4) < down) ++v;
    return v;
}

rt::ui::Size sizeOfPart(const rt::Value& part) {
    rt::ui::Part* p = rt::ui::partOf(part);
    return p ? p->currentSize() : rt::ui::Size{};
}

void deviceInit(rt::Object& o, rt::Args& a) {
    rt::Value reportArea = a[0], sizeWindow = a[1];
    rt::Value shift = a[2].isArray() ? a[2] : rt::makeArray({rt::Value(0), rt::Value(0)});
    // A form's ViewPortLimit of 0.1 or below (an empty key, a text, a
    // negative number) would make the page no wider than a few dots and the
    // report empty; it counts as the default, as setViewPort refuses it.
    double factor = a[4].isNum() && a[4].n() > 0.1 ? a[4].n() : 1;
    rt::ui::Size win = sizeOfPart(sizeWindow);
    o.at(M::aShift) = shift;
    o.at(M::lTableAlign) = rt::Value(false);
    o.at(M::lDirLandscape) = rt::Value(false);
    o.at(M::lPrintEmptyDigit) = rt::Value(true);
    o.at(M::reportArea) = reportArea;

    rt::ui::Part* area = rt::ui::partOf(reportArea);
    rt::Ref<rt::ui::PresSpace> ps = area ? rt::ui::PresSpace::forPart(area) : rt::ui::PresSpace::forDevice(nullptr);
    ps->pageSize = {10000, 3000};
    ps->setFont(rt::ui::FontSpec::parse(a[5].isStr() ? a[5].sv() : std::string_view()));
    o.at(M::oPs) = rt::Value(rt::Ref<rt::Object>(ps.get()));

    auto box = ps->textBox("W");
    double h = box[0].second - box[1].second, w = box[2].first - box[0].first;
    o.at(M::vStep) = rt::Value(screenRowHeight(box[0].second, -box[1].second, std::trunc(h * 1.1)));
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
            std::size_t chars = 0;
            if (auto* pc = rt::ui::ofOwnClass<voska::PrintColumn>(col)) {
                chars = pc->columnData(rt::makeArray(values)).size();
                values.push_back(pc->at(voska::PrintColumn::value));
            } else {
                // A column of a form's or host's class answers by name (a subclass may replace ColumnData).
                std::vector<rt::Value> arg{rt::makeArray(values)};
                rt::Value text = rt::sendMessage(col, "ColumnData", arg.data(), nullptr, nullptr, 1);
                chars = text.isStr() ? text.sv().size() : 0;
                values.push_back(rt::getMember(col, "value"));
            }
            total += double(chars) * o.at(M::hStep).n();
        }
    }
    total *= factor;
    pageWidth = total > pageWidth ? total : pageWidth * factor;
    o.at(M::PageWidth) = rt::Value(pageWidth);
    o.at(M::ScreenWidth) = rt::Value(pageWidth - 2 * margin);
}

}  // namespace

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
    // An area lower than its top margin holds no row, not fewer than none:
    // paging by a negative count would move the report the wrong way.
    o.at(M::RowCount) = rt::Value(vStep > 0 ? std::max(0.0, std::trunc(startY / vStep)) : 0);
}

void nextQRFRow(rt::Object& o, double n) {
    o.at(M::currentRow) = rt::Value(o.at(M::currentRow).n() - std::trunc(o.at(M::vStep).n() * n));
}

// ---- The report devices ----------------------------------------------------------

rt::ui::PresSpace* ReportDevice::ps() { return rt::ui::presSpaceOf(psValue()); }

namespace {

// The viewer's screen device: its slots, and the cells drawn straight away.
class ScreenDevice final : public ReportDevice {
public:
    ScreenDevice(const rt::Value& v, rt::Object& o) : v_(v), o_(o) {}
    const rt::Value& object() const override { return v_; }
    bool isScreen() const override { return true; }
    rt::Value psValue() override { return o_.at(M::oPs); }
    rt::Value source() override { return {}; }
    double tableWidth() override { return num(M::ScreenWidth); }
    double vStep() override { return num(M::vStep); }
    double currentPos() override { return num(M::currentPos); }
    double currentRow() override { return num(M::currentRow); }
    void setCurrentRow(double y) override { o_.at(M::currentRow) = rt::Value(y); }
    double endY() override { return num(M::EndY); }
    double pageHeight() override { return num(M::PageHeight); }
    void printCell(const rt::Value& content, double width, const rt::Value& pos, bool right, bool center, bool bitmap,
                   bool zoomable, const rt::Value& cell) override {
        voska::QRFDRAWCELL(voska::CellDevice{ps(), currentPos(), currentRow(), vStep(), num(M::PageWidth)}, content,
                           width, pos, right, center, bitmap, zoomable, cell);
    }
    void nextRow() override { nextQRFRow(o_, 1); }

private:
    double num(M::Slot s) const { return o_.at(s).n(); }
    rt::Value v_;
    rt::Object& o_;
};

// A print job of the table print engine: its slots and C++ methods (the
// steps a subclass replaces, such as printHeadingArea, are sent by name
// inside the job).
class PrintJobDevice final : public ReportDevice {
    using P = voska::SysPrint::M;

public:
    PrintJobDevice(const rt::Value& v, voska::SysPrint& p) : v_(v), p_(p) {}
    const rt::Value& object() const override { return v_; }
    bool isScreen() const override { return false; }
    rt::Value psValue() override { return p_.at(P::oPS); }
    rt::Value source() override { return p_.at(P::oXbp); }
    double tableWidth() override {
        // Only the report's own job aligns the table to the page width.
        const bool align = rt::isDerivedFrom(v_, "ReportPrint") && v_.obj()->at(ReportPrint::M::lTableAlign).b();
        if (!align) return ReportPrint::fittedWidth(v_, p_.num(P::EndX) - p_.num(P::StartX));
        auto* table = dynamic_cast<voska::WBrowsePrint*>(&p_);
        return ReportPrint::fittedWidth(v_, table ? table->at(voska::WBrowsePrint::W::pgWidth).n() : 0);
    }
    double pageRowLimit() override { return p_.num(P::DataRowNum) + 3; }
    double vStep() override { return p_.num(P::vStep); }
    double currentPos() override { return p_.num(P::currentPos); }
    double currentRow() override { return p_.num(P::currentRow); }
    void setCurrentRow(double y) override { p_.setNum(P::currentRow, y); }
    double endY() override { return p_.num(P::EndY); }
    double pageHeight() override { return p_.num(P::PageHeight); }
    void printCell(const rt::Value& content, double width, const rt::Value& pos, bool right, bool center, bool bitmap,
                   bool zoomable, const rt::Value& cell) override {
        p_.printCell(content, rt::Value(width), pos, rt::Value(right), rt::Value(center), rt::Value(bitmap),
                     rt::Value(zoomable), cell);
    }
    void printText(const rt::Value& text, const rt::Value& pos) override { p_.printCell(text, rt::Value(0), pos); }
    void nextRow() override { p_.nextRow(); }
    bool checkPage() override { return p_.checkPage(p_.integer(P::PageNum)); }
    bool checkNextPage(double limit, bool inTable, bool force) override {
        int row = p_.integer(P::currentPageRow);
        const bool ok = p_.checkNextPage(row, int(rt::Value(limit).asInt()), inTable, force);
        p_.at(P::currentPageRow) = rt::Value(row);
        return ok;
    }
    void countPageRow() override { p_.setNum(P::currentPageRow, p_.num(P::currentPageRow) + 1); }
    void stopPrinting() override { p_.setFlag(P::PrintPermission, false); }

private:
    rt::Value v_;
    voska::SysPrint& p_;
};

// Any other object a form or host draws on: it has the print job's (or
// the screen device's) members and methods, so it is reached by name.
class NamedDevice final : public ReportDevice {
public:
    explicit NamedDevice(const rt::Value& v) : v_(v), screen_(v.obj()->hasMember("ScreenWidth")) {}
    const rt::Value& object() const override { return v_; }
    bool isScreen() const override { return screen_; }
    rt::Value psValue() override { return voska::win::member(v_, "oPS"); }
    rt::Value source() override { return voska::win::member(v_, "oXbp"); }
    double tableWidth() override {
        if (screen_) return num("ScreenWidth");
        return voska::win::member(v_, "lTableAlign").b() ? num("pgWidth") : num("EndX") - num("StartX");
    }
    double pageRowLimit() override { return screen_ ? 0 : num("DataRowNum") + 3; }
    double vStep() override { return num("vStep"); }
    double currentPos() override { return num("currentPos"); }
    double currentRow() override { return num("currentRow"); }
    void setCurrentRow(double y) override { v_.obj()->set("currentRow", rt::Value(y)); }
    double endY() override { return num("EndY"); }
    double pageHeight() override { return num("PageHeight"); }
    void printCell(const rt::Value& content, double width, const rt::Value& pos, bool right, bool center, bool bitmap,
                   bool zoomable, const rt::Value& cell) override {
        voska::win::send(v_, "PrintCell", {content, rt::Value(width), pos, rt::Value(right), rt::Value(center),
                                           rt::Value(bitmap), rt::Value(zoomable), cell});
    }
    void printText(const rt::Value& text, const rt::Value& pos) override {
        voska::win::send(v_, "PrintCell", {text, rt::Value(0), pos});
    }
    void nextRow() override { voska::win::send(v_, "NextRow"); }
    // obj:CheckPage(@PageNum)
    bool checkPage() override {
        rt::Value args[1] = {voska::win::member(v_, "PageNum")};
        rt::Ref<rt::VarCell> ref(new rt::VarCell(args[0]));
        rt::Ref<rt::RefTarget> refs[1] = {ref};
        const rt::Value ok = rt::sendMessage(v_, "CheckPage", args, refs, nullptr, 1);
        v_.obj()->set("PageNum", ref->get());
        return ok.isLog() && ok.b();
    }
    // obj:CheckNextPage(@currentPageRow, nLimit, lInTable[, lForce])
    bool checkNextPage(double limit, bool inTable, bool force) override {
        rt::Value args[4] = {voska::win::member(v_, "currentPageRow"), rt::Value(limit), rt::Value(inTable),
                             rt::Value(force)};
        rt::Ref<rt::VarCell> ref(new rt::VarCell(args[0]));
        rt::Ref<rt::RefTarget> refs[4] = {ref, {}, {}, {}};
        const rt::Value ok = rt::sendMessage(v_, "CheckNextPage", args, refs, nullptr, force ? 4 : 3);
        v_.obj()->set("currentPageRow", ref->get());
        return !ok.isLog() || ok.b();
    }
    void countPageRow() override { v_.obj()->set("currentPageRow", rt::Value(num("currentPageRow") + 1)); }
    void stopPrinting() override { v_.obj()->set("PrintPermission", rt::Value(false)); }

private:
    double num(const char* m) const { return voska::win::member(v_, m).n(); }
    rt::Value v_;
    bool screen_;
};

}  // namespace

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
            ScreenDevice(o.self(), o).printCell(a.omitted(0) ? rt::Value() : a[0], a[1].n(), a[2], a[3].b(), a[4].b(),
                                                a[5].b(), a[6].b(), a[7]);
            return o.self();
        });
        c->addMethod("NextRow", [](rt::Object& o, rt::Args& a) {
            nextQRFRow(o, a[0].isNum() ? a[0].n() : 1);
            return o.self();
        });
        c->addMethod("INITCLASS", [c](rt::Object&, rt::Args&) { return rt::classObject(c); });
        return c;
    }();
    return cls;
}

rt::Object* QRFDevice::of(const rt::Value& v) {
    return v.isObject() && rt::isDerivedFrom(v, "QRFDevice") ? v.obj() : nullptr;
}

rt::Value newQRFDevice(const rt::Value& oReportArea, const rt::Value& oSizeWindow, const rt::Value& aShift,
                       const rt::Value& aColumns, const rt::Value& nWidthFactor, const rt::Value& cFont) {
    return rt::newObject(QRFDeviceClass(), {oReportArea, oSizeWindow, aShift, aColumns, nWidthFactor, cFont});
}

std::unique_ptr<ReportDevice> reportDevice(const rt::Value& oDev) {
    if (!oDev.isObject()) return nullptr;
    if (rt::Object* screen = QRFDevice::of(oDev)) return std::make_unique<ScreenDevice>(oDev, *screen);
    if (auto* job = dynamic_cast<voska::SysPrint*>(oDev.obj())) return std::make_unique<PrintJobDevice>(oDev, *job);
    return std::make_unique<NamedDevice>(oDev);
}

namespace {
const bool registered = [] {
    QRFDeviceClass();
    return true;
}();
}  // namespace

}  // namespace qrfeng
