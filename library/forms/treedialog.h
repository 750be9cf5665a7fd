#pragma once
// TreeDialog: maintenance of one table's records that form folders and
// items, shown in a tree view instead of KOLDialog's list. It keeps the list
// dialog's buttons, keys, closing and saved geometry (keyed by the name of
// the routine that constructs it) and adds: the tree loaded once through the
// host's BuildTree, the table following the selected item, opening folders
// and starting items, renaming folders and editing items in place, adding
// through the host's add menu, copying, deleting items and empty folders, a
// context menu, resizing, and moving an item or folder into another folder
// in two steps (initMove marks, the move menu's first entry moves).
//
// The dialog does not know the table's layout: apart from the optional field
// Folder, the host's blocks build the tree, name folder identifiers (foldID,
// rootItemID) and read and write a record's parent folder (movBlock).

#include "library/forms/koldialog.h"
#include "runtime/ui/controls.h"

namespace voska {

class TreeDialog : public KOLDialog {
public:
#define TREEDIALOG_MEMBERS(X)                                                                                        \
    X(oTree) X(rootItemID) X(BuildTree) X(oMenu) X(addMenu) X(selectedRect) X(rootItemName) X(editNameBlock) X(Copy) \
        X(MoveMenuItems) X(MoveMenu) X(foldID) X(movBlock) X(itemsLoaded) X(isFolder) X(moveItem)
    RT_MEMBER_SLOTS(TREEDIALOG_MEMBERS);

    explicit TreeDialog(rt::ClassDesc* cls) : KOLDialog(cls) {}
    // Class "TreeDialog", superclass "KOLDialog".
    static rt::ClassDesc* classDesc();

    // new(oOwner, cTitle, cAlias)
    void tInit(const rt::Value& owner, const rt::Value& title, const rt::Value& alias);
    void tCreate();
    void tShow();
    void tLoadItems();
    // Positions the table on the item's record (NIL: the selected item's);
    // the invisible root item and the dialog's own root folder stand for the
    // table's end.
    void goToItem(const rt::Value& item = {});
    // Whether the selected item has child items or its record is a folder.
    bool isParentItem();
    rt::Value getParentItem(const rt::Value& item = {});
    void tStart(bool enter);
    void tEdit(bool isNew);
    void activateGet();
    void tAppend();
    void addFolder();
    void addItem(const rt::Value& caption);
    void add(bool folder, const rt::Value& caption, int image, int marked, int expanded);
    void copy();
    void tDelete();
    void rbHandler(const rt::Value& pos);
    void resize(const rt::Value& oldSize, const rt::Value& newSize);

    void buildMovMenu();
    void initMove();
    void moving();
    void endMove();

    rt::ui::TreeView* tree() const;

protected:
    void dropCallbacks() override;

private:
    rt::ui::TreeItem* selected() const;
    // Whether the item has child items or its record is a folder; the
    // table stands on its record afterwards.
    bool isParent(rt::ui::TreeItem& item);
    // The folder new items go to: the invisible root of an empty tree, else
    // the selected item when it is a parent, else its parent.
    rt::Value targetParent();
    void focusTree();
    // True, after the warning, when the table is open for reading only.
    bool readOnlyRefuses();
    // Adds one item under parent whose value is the record number rec (none
    // when rec is NIL).
    rt::Value addRecordItem(const rt::Value& parent, const rt::Value& caption, const rt::Value& rec, int image,
                            int marked, int expanded);
    void selectNew(const rt::Value& parent, const rt::Value& item);
    // Whether a record of the table, other than the folder's own, names the
    // folder whose record the table stands on as its parent: another user
    // may have moved one into it that this tree does not show. False for a
    // record that is no folder. The table is back on the folder's record.
    bool folderHoldsRecords();
    // Writes the move of the item into the target folder (the tree's
    // invisible root, or a folder whose record the target item stands for)
    // and shows it in the tree. The target folder's record stays locked
    // until the move is committed, so that a user who deletes it meanwhile
    // waits; one deleted before is told and leaves the tree.
    void moveInto(rt::ui::TreeItem& item, rt::ui::TreeItem& target, const rt::Value& targetID, bool wasParent);
};

// EDITFOLDERNAME(@cName, cTitle, cCaption, bBlock): a one-field prompt;
// after OK the block gets the edited name and name holds it. Whether OK was
// chosen.
bool EDITFOLDERNAME(rt::Value& name, const rt::Value& title, const rt::Value& caption, const rt::Value& block);

}  // namespace voska
