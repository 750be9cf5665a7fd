#pragma once
// KOLDialog: maintenance of one table's records as a plain list. A list box
// shows one line per record (text from LoadNameBlock, records left out by
// bFilter); a column of buttons carries the host's actions. The dialog
// loads the list, follows the selection to the record, starts, edits,
// appends and deletes through the host's blocks (the delete asked and done
// inside a transaction), and keeps its place and size under its entry name.

#include "runtime/core/value.h"
#include "runtime/ui/dialog.h"

namespace voska {

class KOLDialog : public rt::ui::Dialog {
public:
#define KOLDIALOG_MEMBERS(X)                                                                                       \
    X(ListBox) X(Buttons) X(alias) X(Items) X(CurrentItem) X(CurrentRec) X(Edit) X(Start) X(atDelete) X(atExit)   \
        X(atAppend) X(LoadNameBlock) X(delPreValid) X(editPrevalid) X(DelMsgBlock) X(bFilter) X(PointerPos) X(oXbp) \
            X(lTask) X(LastApp) X(widthExt) X(boxSize) X(iniEntry) X(iniFile) X(savPos) X(savSize) X(LastFocus)
    RT_MEMBER_SLOTS(KOLDIALOG_MEMBERS);

    explicit KOLDialog(rt::ClassDesc* cls) : Dialog(cls) {}
    // Class "KOLDialog", superclass "XbpDialog".
    static rt::ClassDesc* classDesc();

    // new(oOwner, cTitle, cAlias, aSize, cEntry)
    void kInit(const rt::Value& owner, const rt::Value& title, const rt::Value& alias, const rt::Value& size,
               const rt::Value& entry);
    void kCreate(const rt::Value& lTask);
    void addButton(const rt::Value& caption, const rt::Value& action);
    void kShow();
    void kClose();
    void loadItems();
    void edit(bool newRecord);
    void deleteCurrent();
    void start();
    void goToItem();
    void setCurrent(double rec);
    rt::Value kKeyboard(int key, const rt::Value& mp2, const rt::Value& part);
    void getSavedSize(rt::Value& pos, rt::Value& size);
    void saveSize();

protected:
    // After close: the callbacks that hold the dialog are let go.
    virtual void dropCallbacks();
    // The list box's callbacks hold the dialog; the tree dialog drops the
    // list unmade.
    void dropListCallbacks();
    // Runs f with the table's work area selected.
    rt::Value inTable(const std::function<rt::Value()>& f);
    void focusList();
    // Creates the window, its font and the inner part (the list or the
    // tree); answers the main window (the parent of the dialog's parent).
    rt::Value createFrame(const rt::Value& inner);
    // The host's Start block, or else the first button's action.
    void runStart();
    // Whether editPrevalid refuses an edit (it answers false for the dialog).
    bool prevalidRefuses();
};

}  // namespace voska
