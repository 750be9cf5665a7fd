#pragma once
// Printed columns (class "PrintColumn").

#include <string>
#include <string_view>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace voska {

// One column of a printed table: header, footer, data block, font, width,
// type, length, alignment, last value, share of the width and running total.
class PrintColumn : public rt::Object {
public:
    // Slots in declaration order.
    enum Slot { Header, Footer, DataLink, oFont, Width, Type, Len, lRightAlign, value, part, nTotal, bCondSumTotal };

    explicit PrintColumn(rt::ClassDesc* cls);
    static rt::ClassDesc* classDesc();
    // PrintColumn():new(): a column with its defaults.
    static rt::Ref<PrintColumn> make();

    rt::Value& at(Slot s) { return ivars[s]; }
    const rt::Value& at(Slot s) const { return ivars[s]; }

    // Sets the defaults: empty header and footer, a data block giving one
    // blank, length 3, total 0, every row counted.
    void init();
    // Evaluates DataLink with (NIL, xRow), keeps the result in `value` and
    // returns it as printable text.
    std::string columnData(const rt::Value& xRow = {});
    // Adds `value` to nTotal for a number column when bCondSumTotal agrees.
    void total();
    void destroy();
};

// A value as a printed cell shows it: dates in the date format, numbers by
// the default conversion, logicals "T"/"F", no value "", texts unchanged.
std::string printText(const rt::Value& v);

}  // namespace voska
