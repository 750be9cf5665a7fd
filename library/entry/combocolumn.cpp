/*
 * Gives a browse column a combo box as its cell editor. XbpGetCombobox sends its keys and its
 * focus loss to a controller, which is the column that created it or, for a form's box, any object
 * with a keyboard method. It tracks the text it last loaded or stored, so changedText reports
 * whether the user typed since then. It adds each stored text that is not yet in the list.
 * XbpComboboxColumn builds the box on the first read, passes its items, type and data link into
 * it, and places it over the cell, taller than the cell by comboHeight. Both classes are
 * registered when the program starts.
 */
#include "library/entry/combocolumn.h"

#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/object.h"
#include "runtime/core/text.h"
#include "runtime/core/transform.h"
#include "runtime/ui/app.h"

namespace voska {

namespace {

namespace key = rt::ui::key;
constexpr int kAltDown = key::Alt + key::Down;  // 327720
// The runtime combo box's own event for Enter without a controller.
constexpr int kComboEnter = 1048850;

// Strings pass unchanged and NIL gives an empty text; any other value is formatted by
// rt::transform with an empty picture.
std::string textOf(const rt::Value& v) {
    if (v.isStr()) return v.str();
    if (v.isNil()) return {};
    return rt::transform(v, {});
}

// Null for a controller of any other class, which the callers then reach by message name.
GetColumn* columnOf(const rt::Value& ctl) { return ctl.isObject() ? dynamic_cast<GetColumn*>(ctl.obj()) : nullptr; }

// A key for the controller: the column, else what a form made the controller.
bool passKey(const rt::Value& ctl, int k) {
    // True means the controller used the key. For a controller of another class, only a true reply
    // counts as used.
    if (GetColumn* col = columnOf(ctl)) return col->keyBoard(k);
    return isTrue(win::send(ctl, "keyboard", {rt::Value(k)}));
}

}  // namespace

// ---- the combo box ------------------------------------------------------------------

rt::Value XbpGetCombobox::handleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2) {
    // Keeps the box alive while handlers it calls run, since one of them may drop the last
    // reference to it.
    rt::Ref<rt::Object> hold(this);
    if (nEvent == rt::ui::ev::Keyboard) {
        // By name: a form's subclass may override the key method.
        send("keyboard", {mp1, mp2});
        return self();
    }
    if (nEvent == rt::ui::ev::KillInputFocus) {
        killFocus(mp1, mp2);
        return self();
    }
    return rt::ui::ComboBox::handleEvent(nEvent, mp1, mp2);
}

void XbpGetCombobox::killFocus(const rt::Value& mp1, const rt::Value& mp2) {
    rt::Value ctl = at(M::controller);
    // The base focus-loss handling is skipped here. The false argument keeps Enter's move to the
    // right from happening, so the cursor stays on the cell.
    if (GetColumn* col = columnOf(ctl); col && col->isActive()) {
        // Leaving the open cell with the mouse accepts it as Enter does, in place.
        col->keyBoard(key::Enter, rt::Value(false));
        return;
    }
    rt::ui::ComboBox::handleEvent(rt::ui::ev::KillInputFocus, mp1, mp2);
}

void XbpGetCombobox::keyboard(int k) {
    rt::Ref<rt::Object> hold(this);
    // These two keys always open the list, before the controller sees them.
    if (k == kAltDown || k == key::CtrlEnter) {
        showPopup(true);
        return;
    }
    // While the list is open, keys work the list and do not reach the controller.
    if (popupShown()) {
        defaultHandling(rt::ui::ev::Keyboard, rt::Value(k));
        return;
    }
    rt::Value ctl = at(M::controller);
    if (ctl.isObject() && passKey(ctl, k)) return;
    // The Enter event is posted only when there is no controller, or when the box is not list-only
    // and the controller left Enter unused. Left and Right are swallowed in a list-only box even
    // when the controller refuses the Tab.
    if (ctl.isObject() && win::val(at(rt::ui::ComboBox::M::type)) == 3) {
        // A list-only box: the arrows across move to the neighbouring cells.
        if (k == key::Left && passKey(ctl, key::ShiftTab)) return;
        if (k == key::Right && passKey(ctl, key::Tab)) return;
        if (k == key::Left || k == key::Right) return;
    } else if (k == key::Enter) {
        rt::ui::postAppEvent(kComboEnter, rt::Value(), rt::Value(), self());
        return;
    }
    // Keys that are not used go to the keyboard callback, then to the box's default handling.
    runCallback("keyboard", rt::Value(k));
    defaultHandling(rt::ui::ev::Keyboard, rt::Value(k));
}

namespace {
// A length as the entry part takes it: 0 to 32767 letters.
int entryLength(const rt::Value& n) {
    // For example, 40.7 gives 40, -5 gives 0 and 50000 gives 32767.
    const double v = n.n();
    return v >= 32767 ? 32767 : v > 0 ? int(v) : 0;
}
}  // namespace

void XbpGetCombobox::setBufferLength(const rt::Value& n) {
    if (!n.isNum()) return;
    bufferLength_ = n;
    // Before creation the value is only kept, and applyConfig applies it when the box is created.
    if (isCreated()) setEntryMaxLength(entryLength(n));
}

void XbpGetCombobox::applyConfig() {
    rt::ui::ComboBox::applyConfig();
    if (bufferLength_.isNum()) setEntryMaxLength(entryLength(bufferLength_));
}

void XbpGetCombobox::setDataFrom(const rt::Value* value) {
    rt::Value link = dataLink();
    // A value that is given wins over the data link; with neither, the box is cleared.
    rt::Value v = value ? *value : (link.isBlock() ? rt::evalBlock(link) : rt::Value());
    loaded_ = std::string(rt::trimRight(textOf(v)));
    setEditText(loaded_);
    // Read back from the entry, so changedText starts false even if the entry changed the text
    // while taking it.
    loaded_ = editText();
}

std::string XbpGetCombobox::getDataText() {
    std::string text(rt::trimRight(editText()));
    rt::Value link = dataLink();
    // The trimmed text goes through the data link; loaded_ then takes the entry's text, so the
    // cell counts as unchanged after a store.
    if (link.isBlock()) rt::evalBlock(link, {rt::Value(text)});
    loaded_ = editText();
    // A text not yet in the list joins it in sorted place (case ignored).
    std::string up = rt::upperNational(text);
    bool known = false;
    std::size_t at = items.size();
    // The new text goes before the first item that compares greater. For example, with items Apple
    // and Cherry, banana gets place 1; with no greater item, at stays items.size() and the text is
    // added at the end.
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string item = rt::upperNational(items[i]);
        if (item == up) known = true;
        if (at == items.size() && rt::compareText(item, up, true) > 0) at = i;
    }
    if (!known) insertItem(at, text);
    return text;
}

void XbpGetCombobox::setItemList(const rt::Value& list) {
    items.clear();
    if (rt::Array* a = list.arr())
        for (auto& v : a->items) items.push_back(textOf(v));
    // The typed text survives the rebuild of the list.
    std::string keep = editText();
    rebuild();
    setEditText(keep);
}

rt::Value XbpGetCombobox::itemList() const {
    std::vector<rt::Value> out;
    for (auto& s : items) out.emplace_back(s);
    // Each call builds a new array, so changing it does not change the box.
    return rt::makeArray(std::move(out));
}

rt::ClassDesc* XbpGetCombobox::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::ui::defineNativePartClass<XbpGetCombobox>("XbpGetCombobox", rt::ui::ComboBox::classDesc());
        rt::addMemberSlots<M>(c);
        auto cb = [](rt::Object& o) -> XbpGetCombobox& { return rt::native<XbpGetCombobox>(o, "XbpGetCombobox"); };
        // changed is read-only: an assignment is ignored.
        c->addAccessor("changed", [cb](rt::Object& o) { return rt::Value(cb(o).changedText()); },
                       [](rt::Object&, const rt::Value&) {});
        c->addAccessor("bufferLength", [cb](rt::Object& o) { return cb(o).bufferLength(); },
                       [cb](rt::Object& o, const rt::Value& v) { cb(o).setBufferLength(v); });
        c->addMethod("keyboard", [cb](rt::Object& o, rt::Args& a) {
            // A single block argument replaces the keyboard callback instead of being handled as a
            // key.
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(rt::ui::Part::M::keyboard) = a[0];
                return o.self();
            }
            cb(o).keyboard(int(a[0].asInt()));
            return o.self();
        });
        c->addMethod("setData", [cb](rt::Object& o, rt::Args& a) {
            // An omitted or NIL argument reloads the box through the data link.
            bool given = a.count() >= 1 && !a.omitted(0) && !a[0].isNil();
            cb(o).setDataFrom(given ? &a[0] : nullptr);
            return rt::Value(cb(o).editText());
        });
        c->addMethod("getData", [cb](rt::Object& o, rt::Args&) { return rt::Value(cb(o).getDataText()); });
        c->addMethod("undo", [cb](rt::Object& o, rt::Args&) {
            cb(o).undoEdit();
            return o.self();
        });
        c->addMethod("clear", [cb](rt::Object& o, rt::Args&) {
            cb(o).setEditText("");
            return rt::Value(true);
        });
        c->addMethod("editBuffer", [cb](rt::Object& o, rt::Args&) { return rt::Value(cb(o).editText()); });
        c->addMethod("setItems", [cb](rt::Object& o, rt::Args& a) {
            cb(o).setItemList(a[0]);
            return a[0];
        });
        c->addMethod("getItems", [cb](rt::Object& o, rt::Args&) { return cb(o).itemList(); });
        c->addMethod("initClass", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

// ---- the column ---------------------------------------------------------------------

void XbpComboboxColumn::setItems(const rt::Value& list) {
    // The column keeps its own copy of the list, so later changes to the caller's array do not
    // reach it; a value that is not an array gives an empty list.
    rt::Value copy = list.isArray() ? rt::makeArray(list.arr()->items) : rt::makeArray();
    at(M::aItems) = copy;
    rt::Value box = at(GetColumn::M::xbpGet);
    if (auto* b = box.isObject() ? dynamic_cast<XbpGetCombobox*>(box.obj()) : nullptr) b->setItemList(copy);
    // By name: a box a form put in the column's slot, of its own class.
    else if (box.isObject()) win::send(box, "setItems", {copy});
}

// The box gets the column as its controller, so its keys and its focus loss come back to
// GetColumn::keyBoard.
void XbpComboboxColumn::createXbp() {
    rt::Value browse = browserValue();
    rt::Value box = rt::newObject(XbpGetCombobox::classDesc(),
                                  {browse, browse, rt::Value(), rt::Value(), rt::Value(), rt::Value(false)});
    auto& b = static_cast<XbpGetCombobox&>(*box.obj());
    b.at(XbpGetCombobox::M::controller) = self();
    b.at(rt::ui::ComboBox::M::type) = at(M::comboType);
    b.dataLink() = at(rt::ui::Column::M::dataLink);
    // Set before createNow, so applyConfig gives the new entry its length.
    b.setBufferLength(at(GetColumn::M::bufferLength));
    b.createNow();
    // The items are loaded after creation, when the list can be rebuilt.
    b.setItemList(at(M::aItems));
    at(GetColumn::M::xbpGet) = box;
}

void XbpComboboxColumn::setPosAndSize(int nRow) {
    rt::ui::Browse::Rect r = cellOf(nRow);
    int extra = int(win::val(at(M::comboHeight)));
    // The top edge on the cell's top edge; the list has room below the cell.
    if (auto* p = rt::ui::partOf(at(GetColumn::M::xbpGet))) p->setPosAndSize({r.x, r.y - extra}, {r.w, r.h + extra});
}

rt::ClassDesc* XbpComboboxColumn::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpComboboxColumn", {GetColumn::classDesc()});
        rt::setNativeFactory<XbpComboboxColumn>(c);
        rt::addMemberSlots<M>(c);
        auto col = [](rt::Object& o) -> XbpComboboxColumn& {
            return rt::native<XbpComboboxColumn>(o, "XbpComboboxColumn");
        };
        c->addMethod("init", [col](rt::Object& o, rt::Args& a) {
            // Only the first six arguments reach GetColumn::init.
            rt::Value argv[6] = {a[0], a[1], a[2], a[3], a[4], a[5]};
            rt::Args six(argv, nullptr, nullptr, 6);
            col(o).GetColumn::init(six);
            o.at(M::aItems) = rt::makeArray();
            // Defaults: no items, box type 2 and 150 extra units for the list.
            o.at(M::comboType) = rt::Value(2);
            o.at(M::comboHeight) = rt::Value(150);
            return o.self();
        });
        c->addMethod("setItems", [col](rt::Object& o, rt::Args& a) {
            col(o).setItems(a[0]);
            return o.self();
        });
        c->addMethod("createXbp", [col](rt::Object& o, rt::Args&) {
            col(o).createXbp();
            return o.self();
        });
        c->addMethod("destroy", [col](rt::Object& o, rt::Args&) {
            // The items are emptied first; destroyColumn then drops the box's controller and
            // destroys the box.
            col(o).at(M::aItems) = rt::makeArray();
            col(o).destroyColumn();
            return o.self();
        });
        // A second name of the editor's slot.
        c->addAccessor("comboBox", [](rt::Object& o) { return o.at(GetColumn::M::xbpGet); },
                       [](rt::Object& o, const rt::Value& v) { o.at(GetColumn::M::xbpGet) = v; });
        c->addMethod("initClass", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

namespace {
const bool registered = [] {
    // Defines both classes when the program starts, so their names are known before any script
    // creates one.
    XbpGetCombobox::classDesc();
    XbpComboboxColumn::classDesc();
    return true;
}();
}  // namespace

}  // namespace voska
