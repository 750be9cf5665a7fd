#pragma once
// A browse column edited with a combo box: XbpComboboxColumn is a cell
// editor column (XbpGetColumn) whose editor is an XbpGetCombobox, the
// runtime's combo box with the interface the column expects of its edit field
// (data link, setData, getData, undo, changed, original) and a controller
// that receives its keys and its focus loss.

#include <string>
#include <vector>

#include "library/entry/getcolumn.h"
#include "runtime/ui/controls.h"

namespace voska {

class XbpGetCombobox : public rt::ui::ComboBox {
public:
#define XBPGETCOMBOBOX_MEMBERS(X) X(controller) X(original)
    RT_MEMBER_SLOTS(XBPGETCOMBOBOX_MEMBERS);

    explicit XbpGetCombobox(rt::ClassDesc* cls) : rt::ui::ComboBox(cls) {}
    // Class "XbpGetCombobox", superclass "XbpComboBox".
    static rt::ClassDesc* classDesc();
    rt::Value handleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2) override;

    void keyboard(int key);
    void setDataFrom(const rt::Value* value);
    std::string getDataText();
    void setItemList(const rt::Value& list);
    rt::Value itemList() const;
    bool changedText() const { return editText() != loaded_; }
    // bufferLength: the most letters the entry part takes; an assignment of
    // anything but a number is ignored.
    const rt::Value& bufferLength() const { return bufferLength_; }
    void setBufferLength(const rt::Value& n);

protected:
    void applyConfig() override;

private:
    void killFocus(const rt::Value& mp1, const rt::Value& mp2);
    std::string loaded_;
    rt::Value bufferLength_;
};

class XbpComboboxColumn : public GetColumn {
public:
#define XBPCOMBOBOXCOLUMN_MEMBERS(X) X(aItems) X(comboType) X(comboHeight)
    RT_MEMBER_SLOTS(XBPCOMBOBOXCOLUMN_MEMBERS);

    explicit XbpComboboxColumn(rt::ClassDesc* cls) : GetColumn(cls) {}
    // Class "XbpComboboxColumn", superclass "XbpGetColumn".
    static rt::ClassDesc* classDesc();
    void setItems(const rt::Value& list);

protected:
    void createXbp() override;
    void setPosAndSize(int nRow) override;
};

}  // namespace voska
