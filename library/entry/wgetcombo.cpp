/*
 * Defines a combo box that maps its chosen row to a separate value list held in the first element
 * of cargo, and COMBOFLDGET, which writes a picked item's code into a field named by an
 * expression. value and setValue turn the toolkit's one-element index array into a value and back;
 * killInputFocus passes validation to the controller. COMBOFLDGET either reads the field and
 * returns the item text for its code, or finds the new text among the items and assigns the
 * matching code inside a transaction, running the owner's afterGet and _afterGet hooks.
 */
#include "library/entry/wgetcombo.h"

#include "library/base/locks.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"

namespace voska {

namespace {

WGetComboBox& comboOf(rt::Object& o) { return rt::native<WGetComboBox>(o, "WGetComboBox"); }

// EMPTY() of the new text: NIL, blanks, 0, .F., an empty date.
bool emptyValue(const rt::Value& v) {
    // Any type not listed, such as an array or an object, counts as not empty.
    switch (v.type()) {
    case rt::Type::Nil: return true;
    case rt::Type::Char: return win::blank(v.sv());
    case rt::Type::Number: return v.n() == 0;
    case rt::Type::Logical: return !v.b();
    case rt::Type::Date: return v.day() == 0;
    default: return false;
    }
}

// 1-based like the runtime's arrays; a non-array or an index out of range gives NIL.
rt::Value element(const rt::Value& arr, long long n) {
    rt::Array* a = arr.arr();
    if (!a || n < 1 || n > (long long)a->size()) return {};
    return (*a)[std::size_t(n - 1)];
}

// Blanks as long as the first item text.
rt::Value blankOfFirst(const rt::Value& items) {
    rt::Value first = element(items, 1);
    return rt::Value(std::string(first.isStr() ? first.sv().size() : 0, ' '));
}

void runHook(const rt::Value& owner, const char* hook) {
    // A hook runs only when the owner has the member and it holds a block; it gets the owner as
    // its argument.
    if (!owner.isObject() || !owner.obj()->hasMember(hook)) return;
    rt::Value b = owner.obj()->get(hook);
    if (b.isBlock()) rt::evalBlock(b, {owner});
}

}  // namespace

// ---- WGetComboBox ----------------------------------------------------------------

WGetComboBox::WGetComboBox(rt::ClassDesc* cls) : rt::ui::ComboBox(cls) {}

rt::Value WGetComboBox::value() {
    rt::Value chosen = ComboBox::value();
    // The toolkit reports the choice as an array whose first element is the row number.
    long long n = element(chosen, 1).isNum() ? element(chosen, 1).asInt() : 0;
    // Nothing chosen (the variable held none of the choices): storing keeps
    // the variable as it is.
    if (n < 1) {
        rt::Value link = dataLink();
        return link.isBlock() ? rt::evalBlock(link) : rt::Value();
    }
    // A value list in cargo gives the code for row n; without one, or with a NIL there, the row's
    // item text is the value.
    rt::Value choice = element(element(at(rt::ui::Part::M::cargo), 1), n);
    if (!choice.isNil()) return choice;
    return n <= (long long)items.size() ? rt::Value(items[std::size_t(n - 1)]) : rt::Value();
}

void WGetComboBox::setValue(const rt::Value& v) {
    rt::Value choices = element(at(rt::ui::Part::M::cargo), 1);
    // Looks for the value in the value list first, then among the item texts. With a text that
    // appears twice the loop keeps the last row, and with no match row 0 is set, which chooses
    // nothing.
    long long n = choices.isArray() ? rt::arrayScan(choices, v) : 0;
    if (n == 0 && v.isStr()) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == v.sv()) n = (long long)i + 1;
    }
    ComboBox::setValue(rt::makeArray({rt::Value(n)}));
}

bool WGetComboBox::postValidate() {
    rt::Value b = at(M::postBlock);
    if (!b.isBlock()) return true;
    // The block gets no arguments, unlike the spin button's blocks.
    return !isFalse(rt::evalBlock(b));
}

void WGetComboBox::killInputFocus() {
    rt::Value ctl = at(M::controller);
    // By name: the controller may be a host's object.
    if (ctl.isObject()) win::send(ctl, "postValidate", {self()});
}

rt::ClassDesc* WGetComboBox::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("WGetComboBox", {rt::ui::ComboBox::classDesc()});
        rt::setNativeFactory<WGetComboBox>(c);
        rt::addMemberSlots<M>(c);
        c->addMethod("postValidate", [](rt::Object& o, rt::Args&) { return rt::Value(comboOf(o).postValidate()); });
        c->addMethod("killInputFocus", [](rt::Object& o, rt::Args& a) {
            // One block argument sets the callback slot instead of running the method.
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(rt::ui::Part::M::killInputFocus) = a[0];
                return o.self();
            }
            comboOf(o).killInputFocus();
            return o.self();
        });
        return c;
    }();
    return cls;
}

// ---- COMBOFLDGET --------------------------------------------------------------------

rt::Value COMBOFLDGET(const rt::Value& field, const rt::Value& items, const rt::Value& values,
                      const rt::Value& newText, const rt::Value& owner, ComboFieldResult* result) {
    auto outcome = [&](ComboFieldResult r) {
        if (result) *result = r;
    };
    if (!field.isStr()) rt::argError("COMBOFLDGET", {field, items, values, newText, owner});
    // An empty new text means a read: the field expression is evaluated and its code looked up.
    // For example, with items {"Yes","No"}, values {"Y","N"} and the field holding "N", the result
    // is "No"; a code not in the list gives three blanks.
    if (emptyValue(newText)) {
        outcome(ComboFieldResult::Read);
        long long n = rt::arrayScan(values, rt::evalText(field.sv()));
        return n > 0 ? element(items, n) : blankOfFirst(items);
    }
    long long n = rt::arrayScan(items, newText);
    // A text not among the items writes nothing and returns NIL.
    if (n == 0) {
        outcome(ComboFieldResult::NotInList);
        return {};
    }
    rt::Value code = element(values, n);
    bool begun = false, written = false;
    // The body can end early; begun and written show where it stopped.
    rt::sequence([&] {
        beginTransaction(rt::makeArray());
        begun = true;
        // The field expression becomes the target of an assignment block. With the items above and
        // "No" as the new text, row 2 is found and the field is set to "N".
        rt::Value assign = rt::compileBlock("{|xValue| " + field.str() + " := xValue }");
        rt::evalBlock(assign, {code});
        runHook(owner, "afterGet");
        // Cleared before endTransaction, so the lock list is released once by endTransaction and
        // not again below.
        begun = false;
        endTransaction();
        written = true;
    });
    // A break after the locks were taken must not leave them held.
    if (begun) sysLockList().endTransaction(true);
    // _afterGet runs after a refused lock too: the owner redraws what the
    // field holds.
    runHook(owner, "_afterGet");
    outcome(written ? ComboFieldResult::Written : ComboFieldResult::Refused);
    // After a write or a refusal the caller gets blanks as long as the first item, which is "   "
    // for the list above.
    return blankOfFirst(items);
}

namespace {
const bool registered = [] {
    WGetComboBox::classDesc();
    // Called from the runtime, the function passes no result pointer, so the outcome is not
    // reported.
    rt::registerFunction("COMBOFLDGET", [](rt::Args& a) { return COMBOFLDGET(a[0], a[1], a[2], a[3], a[4]); });
    return true;
}();
}  // namespace

}  // namespace voska
