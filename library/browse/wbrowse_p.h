#pragma once
// Small helpers shared by the table browse's source files.

#include <string>
#include <string_view>
#include <utility>

#include "library/entry/getcolumn.h"
#include "library/windows/buttonbar.h"
#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/memvar.h"
#include "runtime/core/text.h"
#include "runtime/core/value.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/dialog.h"

namespace voska::brw {

// The browse's filter over its table while a command reads the table
// (a search, a print). A browse that loses the focus lifts its filter and
// sets it again when the focus comes back; the command's own dialog takes
// the focus, and the command read the records the user had filtered away.
// While held, the filter stays through a loss of the focus.
class HeldFilter {
public:
    HeldFilter(const rt::Value& filter, rt::WorkArea* own, int& holds) : own_(own), holds_(holds) {
        ++holds_;
        if (!own_ || !filter.isBlock() || own_->filterBlock()) return;
        own_->setFilter(filter.blockRef(), std::string());
        lifted_ = true;
    }
    ~HeldFilter() {
        --holds_;
        if (lifted_) own_->clearFilter();
    }
    HeldFilter(const HeldFilter&) = delete;
    HeldFilter& operator=(const HeldFilter&) = delete;

private:
    rt::WorkArea* own_;
    int& holds_;
    bool lifted_ = false;
};

inline rt::Value copyArray(const rt::Value& v) {
    if (rt::Array* a = v.arr()) return rt::makeArray(a->items);
    return v;
}
inline rt::Value elem(const rt::Value& arr, long i) {  // from 1; NIL outside
    rt::Array* a = arr.arr();
    if (!a || i < 1 || std::size_t(i) > a->size()) return {};
    return (*a)[std::size_t(i - 1)];
}
inline void setElem(const rt::Value& arr, long i, const rt::Value& v) {
    rt::Array* a = arr.arr();
    if (a && i >= 1 && std::size_t(i) <= a->size()) (*a)[std::size_t(i - 1)] = v;
}
inline long arrLen(const rt::Value& v) {
    rt::Array* a = v.arr();
    return a ? long(a->size()) : 0;
}
inline void removeElem(const rt::Value& arr, long i) {
    rt::Array* a = arr.arr();
    if (a && i >= 1 && std::size_t(i) <= a->size()) a->items.erase(a->items.begin() + (i - 1));
}

inline rt::Value memvarOr(std::string_view name, const rt::Value& def) {
    rt::Value v;
    if (rt::memvarGet(name, v)) return v.deref();
    return def;
}

inline rt::WorkArea* areaOfAlias(const rt::Value& alias) {
    std::string a = win::trimmed(alias);
    return a.empty() ? nullptr : rt::areaByAlias(a);
}

// Runs f with the alias's area selected, then selects the area before.
template <class F>
auto inAreaOf(const rt::Value& alias, F&& f) {
    int n = rt::areaNoOfAlias(win::trimmed(alias));
    return rt::inArea(n ? n : rt::currentAreaNo(), std::forward<F>(f));
}

// The library's editing column behind a column value; null for a column of
// another class (a host's ready column object), which has none of its members.
inline GetColumn* getColumnOf(const rt::Value& col) {
    return col.isObject() ? dynamic_cast<GetColumn*>(col.obj()) : nullptr;
}
// A member of an editing column; NIL for another column.
inline rt::Value colMember(const rt::Value& col, GetColumn::M::Slot s) {
    GetColumn* g = getColumnOf(col);
    return g ? g->at(s) : rt::Value();
}
inline void setColMember(const rt::Value& col, GetColumn::M::Slot s, const rt::Value& v) {
    if (GetColumn* g = getColumnOf(col)) g->at(s) = v;
}

// A member of a browse's window: by slot on a WBDialog, by the same name on
// any other window a host gives (a document form, a host's own class).
inline rt::Value windowMember(const rt::Value& window, WBDialog::M::Slot s) {
    if (auto* w = window.isObject() ? dynamic_cast<WBDialog*>(window.obj()) : nullptr) return w->at(s);
    return win::member(window, WBDialog::M::names[s]);
}
inline void setWindowMember(const rt::Value& window, WBDialog::M::Slot s, const rt::Value& v) {
    if (auto* w = window.isObject() ? dynamic_cast<WBDialog*>(window.obj()) : nullptr) w->at(s) = v;
    else win::setMember(window, WBDialog::M::names[s], v);
}

// A member of the window's button bar: by slot on a ButtonBar, by the same
// name on a bar of a host's own class.
inline rt::Value barMember(const rt::Value& bar, ButtonBar::M::Slot s) {
    if (auto* b = bar.isObject() ? dynamic_cast<ButtonBar*>(bar.obj()) : nullptr) return b->at(s);
    return win::member(bar, ButtonBar::M::names[s]);
}

// Sets a window's title: on the library's WBDialog and the runtime's dialog in
// C++; by name on a window of any other class (a subclass, a host's), which
// may replace setTitle.
inline void setWindowTitle(const rt::Value& window, const rt::Value& title) {
    if (auto* w = rt::ui::ofOwnClass<WBDialog>(window)) {
        w->wbSetTitle(title);
    } else if (auto* d = rt::ui::ofOwnClass<rt::ui::Dialog>(window)) {
        if (title.isStr()) d->setTitle(title.str());
    } else {
        win::send(window, "setTitle", {title});
    }
}

// Identifiers compare equal only as values of one type.
inline bool sameId(const rt::Value& a, const rt::Value& b) {
    return !a.isNil() && a.type() == b.type() && (a.isStr() || a.isNum() || a.isDate() || a.isLog()) &&
           rt::valueEqual(a, b, true);
}

}  // namespace voska::brw
