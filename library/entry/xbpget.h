#pragma once
// XbpGet: the library's single-line edit field. The runtime's single-line
// edit shows the text; the edit template engine behind it (an InvisibleGet,
// a Get that draws nothing) decides what the text may be, keeps the cursor
// and converts the text to the field's value. The field is bound to its data
// through a dataLink block, keeps in `original` the value that undo returns
// to, validates through its pre- and post-validation blocks and a controller
// (the form controller, a browse column, the viewer), offers a context menu
// shared by all fields and an optional list button with a pick list.
//
// Every key goes through the field's own key handling; the edit's own
// handling sees a key only when the field hands it on. The cursor is shown
// as the edit's marked range: empty in insert mode, one character wide in
// overstrike mode (the runtime's global insert setting).
//
// A field that shows its text hidden (unReadable) never gives it to the
// clipboard: copy and cut, and their menu items, are off.

#include <optional>

#include "runtime/core/get.h"
#include "runtime/ui/controls.h"

namespace voska {

class XbpGet : public rt::ui::Sle {
public:
#define XBPGET_MEMBERS(X)                                                                                     \
    X(CurrentCodePage) X(Get) X(original) X(value) X(preBlock) X(postBlock) X(controller) X(Modifyed) X(Column) \
        X(bListLink) X(ListButton) X(lUseListBtn) X(ListHotKey) X(lLVchar)
    RT_MEMBER_SLOTS(XBPGET_MEMBERS);

    explicit XbpGet(rt::ClassDesc* cls);
    // Class "XbpGet", superclass "XbpSLE"; XbpGet():new(oParent, oOwner, aPos, aSize, aPP, lVisible).
    static rt::ClassDesc* classDesc();
    // XbpGet():new(...) as a value.
    static rt::Value make(const rt::Value& parent, rt::ui::Point pos, rt::ui::Size size, bool visible = true);

    void init(rt::Args& a) override;
    void create(rt::Args& a) override;
    void configure(rt::Args& a) override;
    rt::Value handleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2) override;

    // The template engine; null before create.
    rt::Get* engine() const;

    // Keys, mouse and clipboard.
    void keyboard(int key);
    void lbUp(const rt::Value& pos, const rt::Value& mp2);
    void rbDown(const rt::Value& pos, const rt::Value& mp2);
    void rbUp(const rt::Value& pos);
    void cutMarked();
    void copyMarked();
    void pasteMarked();
    void deleteMarked();
    void itemSelected(int item);

    // Data.
    void setData(std::optional<rt::Value> value = std::nullopt);
    rt::Value getData(bool setOriginal = true);
    void undo();
    void setEditBuffer(const rt::Value& text);
    bool clear();
    void home();
    rt::Value picture() const { return picture_; }
    void setPicture(const rt::Value& picture);

    // Focus and validation.
    void setInputFocus();
    void killInputFocus();
    bool preValidate();
    bool postValidate();
    bool badDate();

    // Geometry with the list button.
    bool setPosWithButton(rt::ui::Point pos);
    bool setSizeWithButton(rt::Value& size);
    rt::ui::Size currentSizeWithButton();

    bool fieldChanged = false;  // member "changed"

private:
    void markCursor();
    void synchronize();
    void partKeyboard(int key);
    bool markKey(int key, int from, int to);
    bool moveKey(int key, int from, int to);
    void typeCharacter(int key, int from, int to);
    void listAction();
    void selectCodePage(int key);
    void pasteValue(rt::Get& g, std::string_view text);
    bool insertMode() const;
    bool unReadable();
    rt::Value shownValue(const rt::Value& v) const;
    rt::Value picture_;
    bool editing_ = false;  // the field took the input focus and has not let it go
    bool loadedNil_ = false;  // the data link gave NIL when the field was last loaded
};

// Class "InvisibleGet", superclass "Get": the engine the field holds.
// InvisibleGet():new(nRow, nCol, bBlock, cName, cPicture, cColor, x7, x8).
rt::ClassDesc* invisibleGetClass();

// The context menu "XbpGet Popup" that all fields share.
rt::Value xbpGetContextMenu();
// Enables its items for the field before it pops up.
void enableXbpGetMenuItems(XbpGet& field);

}  // namespace voska
