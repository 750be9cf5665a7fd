#pragma once
// Combo boxes in data entry. WGetComboBox is the data-entry dialog's
// drop-down list: bound to its variable by a data link, validated by its
// form controller when it loses the focus. COMBOFLDGET is the get/set
// function of a data link that shows a table field holding codes as texts.

#include "runtime/core/value.h"
#include "runtime/ui/controls.h"

namespace voska {

class WGetComboBox : public rt::ui::ComboBox {
public:
#define WGETCOMBOBOX_MEMBERS(X) X(postBlock) X(controller)
    RT_MEMBER_SLOTS(WGETCOMBOBOX_MEMBERS);

    explicit WGetComboBox(rt::ClassDesc* cls);
    // Class "WGetComboBox", superclass "XbpComboBox".
    static rt::ClassDesc* classDesc();
    // The value is the chosen entry: the choice of Cargo's list at that
    // position ({choices, position} as the dialog sets it), else the
    // entry's text; NIL when nothing is chosen. Setting selects the entry
    // equal to the value (as the array search compares).
    rt::Value value() override;
    void setValue(const rt::Value& v) override;
    bool postValidate();
    void killInputFocus();
};

// What COMBOFLDGET did.
enum class ComboFieldResult {
    Read,       // no new text: the text of the stored code was given
    Written,    // the code of the new text was written and committed
    Refused,    // the record lock was refused: nothing written
    NotInList,  // the new text is none of the item texts: nothing done
};

// COMBOFLDGET(cField, aItems, aValues, cNewText, oOwner). Reading (an empty
// new text) gives the item text of the field's code, blanks as long as the
// first item text when the code is not listed. Writing stores the code of
// the new text into the field inside a transaction of the current work
// area; the owner's afterGet runs before the commit, its _afterGet after
// the unlock. A refused lock (reported by the transaction) writes nothing
// and skips afterGet; _afterGet still runs. The result is the blank text,
// NIL for a text that is not listed; `result` tells C++ callers which.
rt::Value COMBOFLDGET(const rt::Value& field, const rt::Value& items, const rt::Value& values,
                      const rt::Value& newText, const rt::Value& owner = {}, ComboFieldResult* result = nullptr);

}  // namespace voska
