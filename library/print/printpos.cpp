/*
 * Provides layout helpers for printed table rows. CALCPOS finds the right edge of a cell: it adds
 * the percentage shares of the first nCell cells, scaled to the page width, to the measured text
 * widths of cells whose Part is negative. CALCSHIFT gives one cell's width as the difference of
 * two such edges. FNTCPNAME maps a character-set number to a font-name suffix. PRINTTITLEPREFIX
 * keeps one title prefix shared by all callers.
 */
#include "library/print/printpos.h"

#include <algorithm>
#include <cmath>

#include "library/print/cell.h"
#include "runtime/core/object.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"
#include "runtime/ui/ps.h"

namespace voska {

namespace {

rt::Value memberOf(const rt::Value& obj, std::string_view name) {
    // Returns NIL for a non-object or a missing member, so such a cell adds nothing to either sum.
    if (!obj.isObject() || !obj.obj()->hasMember(name)) return rt::Value();
    return obj.obj()->get(name);
}

rt::Value& titlePrefix() {
    // NIL until PRINTTITLEPREFIX first sets it.
    static rt::Value prefix;
    return prefix;
}

}  // namespace

std::string FNTCPNAME(const rt::Value& nCharSet) {
    if (!nCharSet.isNum()) return {};
    if (nCharSet.n() == 186) return " Baltic";
    if (nCharSet.n() == 204) return " Cyr";
    // Any other number, and any non-number, gives no suffix.
    return {};
}

double CALCPOS(double nWidth, const rt::Value& aRow, long long nCell, const rt::Value& oDev) {
    rt::Array* row = aRow.arr();
    if (!row || nCell <= 0) return 0;
    double share = 0, texts = 0;
    rt::ui::PresSpace* ps = nullptr;
    // Cells beyond the end of the row are ignored.
    long long n = std::min<long long>(nCell, static_cast<long long>(row->size()));
    for (long long i = n; i >= 1; --i) {
        const rt::Value& cell = (*row)[std::size_t(i - 1)];
        rt::Value part = memberOf(cell, "Part");
        // An array of shares is summed: {10, 15} counts as 25.
        if (rt::Array* parts = part.arr()) {
            for (std::size_t k = 0; k < parts->size(); ++k) share += (*parts)[k].n();
        } else if (part.isNum() && part.n() >= 0) {
            share += part.n();
        } else if (part.isNum()) {
            if (!ps) ps = rt::ui::presSpaceOf(memberOf(oDev, "oPS"));
            rt::Value data = memberOf(cell, "Data");
            texts += textWidthOn(ps, data.isStr() ? data.sv() : std::string_view(), 0, false);
        }
    }
    // Only the share part is truncated: width 2000 with shares 35 gives 700, and text widths are
    // added whole.
    return std::trunc(nWidth * share / 100) + texts;
}

double CALCSHIFT(double nWidth, const rt::Value& aRow, long long nCell, const rt::Value& oDev) {
    if (nCell <= 0) return 0;
    double right = CALCPOS(nWidth, aRow, nCell, oDev);
    // For the first cell the edge is its width; otherwise, for example, edges 900 and 700 give
    // 200.
    return nCell == 1 ? right : right - CALCPOS(nWidth, aRow, nCell - 1, oDev);
}

rt::Value PRINTTITLEPREFIX(const rt::Value& cPrefix) {
    // NIL only reads the prefix; a non-string value stores an empty prefix.
    if (!cPrefix.isNil()) {
        std::string_view s = cPrefix.isStr() ? cPrefix.sv() : std::string_view();
        titlePrefix() = rt::Value(rt::trimBoth(s));
    }
    return titlePrefix();
}

namespace {
const bool registered = [] {
    rt::registerFunction("FNTCPNAME", [](rt::Args& a) { return rt::Value(FNTCPNAME(a[0])); });
    rt::registerFunction("CALCPOS", [](rt::Args& a) { return rt::Value(CALCPOS(a[0].n(), a[1], a[2].asInt(), a[3])); });
    rt::registerFunction("CALCSHIFT",
                         [](rt::Args& a) { return rt::Value(CALCSHIFT(a[0].n(), a[1], a[2].asInt(), a[3])); });
    rt::registerFunction("PRINTTITLEPREFIX", [](rt::Args& a) { return PRINTTITLEPREFIX(a[0]); });
    return true;
}();
}  // namespace

}  // namespace voska
