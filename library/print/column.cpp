/*
 * Gives printed-table columns their behaviour: make builds a column through the class registry and
 * sets its defaults, columnData runs the data block for one row and keeps the result in the value
 * slot, and total adds that kept value to the running total, so total must follow columnData for
 * the same row. printText turns each kind of value into the cell's text. The class is defined on
 * first use, at the latest by the registration flag at static initialisation.
 */
#include "library/print/column.h"

#include <cmath>

#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/date.h"
#include "runtime/core/text.h"

namespace voska {

namespace {


}  // namespace

PrintColumn::PrintColumn(rt::ClassDesc* cls) : rt::Object(cls) {}

rt::Ref<PrintColumn> PrintColumn::make() {
    // The cast relies on the native factory set in classDesc, which makes instantiate build a
    // PrintColumn.
    auto o = classDesc()->instantiate();
    auto* c = static_cast<PrintColumn*>(o.get());
    c->init();
    return rt::Ref<PrintColumn>(c);
}

void PrintColumn::init() {
    at(Header) = rt::Value("");
    at(Footer) = rt::Value("");
    // The default data block ignores its arguments and gives one blank, so a column without its
    // own block prints blank cells.
    at(DataLink) = rt::makeBlock([](rt::Args&) { return rt::Value(" "); });
    at(oFont) = rt::Value("");
    at(Len) = rt::Value(3);
    at(lRightAlign) = rt::Value(false);
    at(nTotal) = rt::Value(0);
    at(bCondSumTotal) = rt::makeBlock([](rt::Args&) { return rt::Value(true); });
}

std::string printText(const rt::Value& v) {
    if (v.isDate()) return rt::dateToText(v.day());
    if (v.isNum()) return rt::numDefault(v);
    if (v.isLog()) return v.b() ? "T" : "F";
    if (v.isStr()) return v.str();
    // A row without a value prints as an empty cell.
    return {};
}

std::string PrintColumn::columnData(const rt::Value& xRow) {
    // A DataLink that is not a block gives NIL, which printText turns into an empty text; the
    // block's first argument is NIL and its second the row.
    rt::Value v = at(DataLink).isBlock() ? rt::evalBlock(at(DataLink), {rt::Value(), xRow}) : rt::Value();
    at(value) = v;
    return printText(v);
}

void PrintColumn::total() {
    const rt::Value& type = at(Type);
    // Only a column typed "N" whose last value is a number can add; the condition block is
    // evaluated without arguments, and anything but a logical true skips the row.
    if (!type.isStr() || type.sv() != "N" || !at(value).isNum()) return;
    rt::Value cond = at(bCondSumTotal).isBlock() ? rt::evalBlock(at(bCondSumTotal)) : rt::Value(true);
    if (!cond.isLog() || !cond.b()) return;
    const rt::Value& v = at(value);
    const rt::Value& t = at(nTotal);
    // The sum keeps the larger decimal count of the two: a total of 10 with 0 decimals plus 2.50
    // with 2 gives 12.50 with 2 decimals.
    at(nTotal) = rt::Value::num(t.n() + v.n(), std::max(t.decimals(), v.decimals()));
}

void PrintColumn::destroy() {
    // Every slot becomes NIL, so the column lets go of its blocks, font and values.
    for (auto& v : ivars) v = rt::Value();
}

rt::ClassDesc* PrintColumn::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("PrintColumn");
        rt::setNativeFactory<PrintColumn>(c);
        // The names are added in the order of the Slot enum, so at(Slot) reaches the member of the
        // same name.
        for (const char* m : {"Header", "Footer", "DataLink", "oFont", "Width", "Type", "Len", "lRightAlign", "value",
                              "part", "nTotal", "bCondSumTotal"})
            c->addMember(m);
        c->addMethod("init", [](rt::Object& o, rt::Args&) {
            rt::native<PrintColumn>(o, "PrintColumn").init();
            return o.self();
        });
        c->addMethod("ColumnData", [](rt::Object& o, rt::Args& a) { return rt::Value(rt::native<PrintColumn>(o, "PrintColumn").columnData(a[0])); });
        c->addMethod("Total", [](rt::Object& o, rt::Args&) {
            rt::native<PrintColumn>(o, "PrintColumn").total();
            return o.self();
        });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) {
            rt::native<PrintColumn>(o, "PrintColumn").destroy();
            return o.self();
        });
        return c;
    }();
    return cls;
}

namespace {
const bool registered = [] {
    PrintColumn::classDesc();
    return true;
}();
}  // namespace

}  // namespace voska
