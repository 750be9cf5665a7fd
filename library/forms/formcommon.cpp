/*
 * Gives the form code small shared helpers: a blank-text test, 1-based array access that never
 * fails, building a part on a window's drawing area, class and caption lookups with fallbacks,
 * finding a work area by alias, and erasing a table's files.
 */
#include "library/forms/formcommon.h"

#include "library/base/dbopen.h"
#include "library/base/rsc.h"
#include "library/windows/wincommon.h"
#include "runtime/core/files.h"
#include "runtime/data/workarea.h"

namespace voska::forms {

// A value that is not a string counts as blank.
bool blankText(const rt::Value& v) { return !v.isStr() || win::blank(v.sv()); }

rt::Value elem(const rt::Value& arr, std::size_t n) {
    rt::Array* a = arr.arr();
    // Positions are 1-based: 0, a position past the end or a non-array all give NIL.
    if (!a || n < 1 || n > a->size()) return rt::Value();
    return (*a)[n - 1];
}

rt::Value newPart(rt::ClassDesc* cls, const rt::Value& window, rt::ui::Point pos, rt::ui::Size size) {
    rt::Ref<rt::Object> o = cls->instantiate();
    // An object whose class is not a part is given back without setup.
    auto* p = dynamic_cast<rt::ui::Part*>(o.get());
    if (p) p->setup(win::drawingAreaOf(window), pos, size);
    return rt::Value(o);
}

rt::ClassDesc* memoEditClass() {
    if (rt::ClassDesc* c = rt::findClass("XbpMemoEdit")) return c;
    return rt::ui::Mle::classDesc();
}

rt::Value buttonCaptions() {
    rt::Value v = RSC(rt::Value("WGETSTD_BTN"));
    rt::Array* a = v.arr();
    // The resource is used only when it is an array whose first two items are strings; otherwise
    // the captions are Ok and Cancel.
    if (a && a->size() >= 2 && (*a)[0].isStr() && (*a)[1].isStr()) return v;
    return rt::makeArray({rt::Value("Ok"), rt::Value("Cancel")});
}

rt::WorkArea* areaOf(const rt::Value& alias) {
    // The alias is trimmed first; an empty one gives null without a lookup.
    std::string a = win::trimmed(alias);
    return a.empty() ? nullptr : rt::areaByAlias(a);
}

void eraseTableFiles(const std::string& tableFile) {
    if (tableFile.empty()) return;
    TableNames names = tableNames(tableFile);
    rt::fileErase(names.table);
    rt::fileErase(names.index);
    // The stem is the index name without its last four characters, so an index named TMP.IDX gives
    // TMP.FPT and TMP.fpt, both erased.
    std::string stem = names.index.substr(0, names.index.size() - 4);
    rt::fileErase(stem + ".FPT");
    rt::fileErase(stem + ".fpt");
}

}  // namespace voska::forms
