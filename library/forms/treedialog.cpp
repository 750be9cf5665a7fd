/*
 * Runs a record-maintenance dialog whose records show as folders and items in a tree view, in
 * place of the list dialog's list box. tInit builds the tree part and wires its callbacks through
 * blocks that hold the dialog and do nothing once it is destroyed; tCreate derives the isFolder
 * test and builds the move menu; tLoadItems fills the tree once through the host's BuildTree.
 * Before the host's blocks (Edit, atAppend, Copy, foldID, movBlock) run, goToItem puts the table
 * on the item's record, since they read the current record. Writes run between beginTransaction
 * and endTransaction inside rt::sequence. Moving takes two calls: initMove stores moveItem, moving
 * acts on it, endMove clears it.
 */
#include "library/forms/treedialog.h"

#include "library/base/locks.h"
#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/base/tableboxes.h"
#include "library/browse/wbrowse.h"
#include "library/entry/wgetdlg.h"
#include "library/forms/formcommon.h"
#include "library/windows/popupmenu.h"
#include "library/windows/wincommon.h"
#include "library/windows/winlist.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/menu.h"

namespace voska {

namespace {


// Images of the items the dialog adds itself: folder (normal and marked),
// expanded folder, item.
constexpr int kFolderImage = 403;
constexpr int kOpenFolderImage = 402;
constexpr int kItemImage = 404;

// A block that yields a fixed value: the value of an item that stands for
// one record.
rt::Value constBlock(const rt::Value& v) {
    // The lambda keeps its own copy of v, so the item's data link keeps yielding the record number
    // it was made with, wherever the table stands later.
    return rt::makeBlock([v](rt::Args&) { return v; });
}

rt::ui::TreeItem* itemOf(const rt::Value& v) { return rt::ui::treeItemOf(v); }

// The list dialog's members, which the tree dialog shares.
using K = KOLDialog::M;
// The members of the runtime's window parts.
using P = rt::ui::Part::M;
using D = rt::ui::Dialog::M;
using T = rt::ui::TreeView::M;

}  // namespace

// Null while oTree holds no tree view part, as before tInit has run; most callers test for it.
rt::ui::TreeView* TreeDialog::tree() const {
    return dynamic_cast<rt::ui::TreeView*>(rt::ui::partOf(at(M::oTree)));
}

// Null when there is no tree; otherwise whatever itemOf makes of the tree's selected item, which
// callers test again.
rt::ui::TreeItem* TreeDialog::selected() const {
    rt::ui::TreeView* t = tree();
    return t ? itemOf(t->selectedItem()) : nullptr;
}

// Does nothing once the dialog is destroyed; almost every action ends here, including those
// reached through tree callbacks.
void TreeDialog::focusTree() {
    if (!wasDestroyed()) rt::ui::setAppFocus(at(M::oTree));
}

// The host's blocks that add, copy, rename or move write the table: on one
// opened for reading only the user is told and the tree stays as it was,
// where the table engine's error would end the program.
bool TreeDialog::readOnlyRefuses() {
    // refusedReadOnly gives the warning; focus then goes back to the tree.
    if (!refusedReadOnly(forms::areaOf(at(K::alias)))) return false;
    focusTree();
    return true;
}

void TreeDialog::tInit(const rt::Value& owner, const rt::Value& title, const rt::Value& alias) {
    // The geometry is kept under the name of the routine that builds the dialog.
    kInit(owner, title, alias, win::pair(550, 456), rt::Value(rt::procName(0)));
    // Unlike the list dialog, the window can be sized: resize moves the buttons and grows the tree
    // by the change, and the window cannot shrink below 300 by 200.
    at(D::minButton) = rt::Value(true);
    at(D::maxButton) = rt::Value(true);
    at(D::maxSize) = rt::Value();
    at(D::minSize) = win::pair(300, 200);
    at(D::border) = rt::Value(forms::kSizingBorder);
    // The list box of the list dialog is dropped unmade.
    dropListCallbacks();
    at(K::ListBox) = rt::Value();

    rt::Value box = at(K::boxSize);
    // The tree takes the list dialog's box size, read from boxSize after kInit has set it, and
    // sits at 5,5.
    rt::Value treeV = forms::newPart(rt::ui::TreeView::classDesc(), self(), {5, 5},
                                     {int(win::at(box, 0)), int(win::at(box, 1))});
    rt::Object& t = *treeV.obj();
    t.at(P::colorBG) = rt::Value(-47);  // the library's entry-field background
    t.at(P::group) = rt::Value(1);
    t.at(P::tabStop) = rt::Value(true);
    t.at(T::hasLines) = rt::Value(true);
    at(M::oTree) = treeV;
    // A zero rectangle before any selection, so rbHandler always finds four coordinates; then only
    // the point 0,0 counts as inside.
    at(M::selectedRect) = rt::makeArray({rt::Value(0), rt::Value(0), rt::Value(0), rt::Value(0)});

    // Each callback holds a reference to the dialog and reaches it through me, which gives null
    // once the dialog is destroyed, so an event that arrives after closing does nothing.
    rt::Ref<rt::Object> hold(this);
    auto me = [hold]() -> TreeDialog* {
        auto* d = static_cast<TreeDialog*>(hold.get());
        return d->wasDestroyed() ? nullptr : d;
    };
    // A deep copy, so the stored rectangle does not share the array the tree passes; anything but
    // an array becomes a zero rectangle.
    auto copyRect = [](const rt::Value& r) { return r.isArray() ? rt::copyArrayDeep(r) : rt::makeArray({0, 0, 0, 0}); };
    // Selecting moves the table to the item's record and keeps its rectangle; marking only keeps
    // the rectangle.
    t.at(T::itemSelected) = rt::makeBlock([me, copyRect](rt::Args& a) {
        if (TreeDialog* d = me()) {
            d->goToItem(a[0]);
            d->at(M::selectedRect) = copyRect(a[1]);
        }
        return rt::Value();
    }, 3);
    t.at(T::itemMarked) = rt::makeBlock([me, copyRect](rt::Args& a) {
        if (TreeDialog* d = me()) d->at(M::selectedRect) = copyRect(a[1]);
        return rt::Value();
    }, 3);
    // The right button's position goes to rbHandler, which opens a menu only inside the selected
    // item's rectangle.
    t.at(P::rbDown) = rt::makeBlock([me](rt::Args& a) {
        if (TreeDialog* d = me()) d->rbHandler(a[0]);
        return rt::Value();
    }, 3);
    t.at(P::keyboard) = rt::makeBlock([me](rt::Args& k) {
        TreeDialog* d = me();
        if (!d) return rt::Value();
        // Enter starts; the keys the dialog handles go on to it.
        if (k[0].isNum() && k[0].asInt() == rt::ui::key::Enter) d->tStart(true);
        // By name: the dialog's key method is what a host's subclass replaces.
        else d->send("keyboard", {k[0], k[1], k[2]});
        return rt::Value();
    }, 3);
    // A double click starts an item but, unlike Enter, never opens or shuts a folder.
    t.at(P::lbDblClick) = rt::makeBlock([me](rt::Args&) {
        if (TreeDialog* d = me()) d->tStart(false);
        return rt::Value();
    }, 3);

    // Where the add menu pops up: the part pressed last and where, the
    // tree's top left corner at first.
    at(K::oXbp) = treeV;
    at(K::PointerPos) = win::pair(0, win::at(box, 1));
    // One block serves the dialog and the tree: a[2] is the part pressed and a[0] the position,
    // which tAppend uses to place the add menu.
    rt::Value lbDown = rt::makeBlock([me](rt::Args& a) {
        if (TreeDialog* d = me()) {
            d->at(K::oXbp) = a[2];
            d->at(K::PointerPos) = a[0];
        }
        return rt::Value();
    }, 3);
    at(P::lbDown) = lbDown;
    t.at(P::lbDown) = lbDown;

    at(K::CurrentItem) = rt::Value();
    // False until tLoadItems has run, so the tree is built only once.
    at(M::itemsLoaded) = rt::Value(false);
    // The resource key under which buildMovMenu reads the move menu's entries.
    at(M::MoveMenuItems) = rt::Value("MOVE_MENU");
    // The dialog's own top folder is captioned with the title unless the host sets rootItemName
    // before LoadItems.
    at(M::rootItemName) = title;
    at(K::lTask) = rt::Value(false);
}

void TreeDialog::tCreate() {
    rt::Value alias = at(K::alias);
    rt::WorkArea* w = forms::areaOf(alias);
    // -1 when the table has no FOLDER field or no work area is found.
    int folderField = w ? w->fieldIndex("FOLDER") : -1;
    if (w && folderField >= 0) {
        // A record is a folder when its FOLDER value is not empty. The block finds the area again
        // by alias on each call, so it reads whatever record is current then.
        at(M::isFolder) = rt::makeBlock([alias, folderField](rt::Args&) {
            rt::WorkArea* a = forms::areaOf(alias);
            return rt::Value(a && !rt::valueIsEmpty(a->getField(folderField)));
        });
    } else {
        // Without a FOLDER field no record is a folder by itself: isParent then knows folders only
        // by their child items.
        at(M::isFolder) = rt::makeBlock([](rt::Args&) { return rt::Value(false); });
    }
    rt::Value main = createFrame(at(M::oTree));
    REGISTERWINDOW(main, at(D::title), self());
    buildMovMenu();
}

void TreeDialog::tShow() {
    // Posts a resize event whose old and new sizes are both the current size; resize returns at
    // once for a zero change, so no part moves through it.
    rt::ui::Size s = currentSize();
    if (rt::ui::Part* t = tree()) t->show();
    rt::Value size = win::pair(s.w, s.h);
    rt::ui::postAppEvent(rt::ui::ev::Resize, size, size, self());
    kShow();
    focusTree();
}

void TreeDialog::tLoadItems() {
    // A second call does nothing, even if the host's BuildTree added nothing the first time.
    if (isTrue(at(M::itemsLoaded))) return;
    rt::ui::TreeView* t = tree();
    if (!t) return;
    rt::Value parent = t->rootItem();
    // With no rootItemID the dialog adds its own top folder and BuildTree fills it; otherwise
    // BuildTree fills the invisible root directly.
    if (rt::valueIsEmpty(at(M::rootItemID))) {
        // The dialog's own top folder stands for the table's end.
        rt::Value alias = at(K::alias);
        parent = itemOf(parent)->addItem(at(M::rootItemName), rt::Value(kFolderImage), rt::Value(kFolderImage),
                                         rt::Value(kOpenFolderImage));
        // The data link is a block evaluated on each goToItem, so it follows the table's growth:
        // with 120 records it yields 121, one past the last, and the table goes to its end.
        itemOf(parent)->setDataLink(rt::makeBlock([alias](rt::Args&) {
            rt::WorkArea* w = forms::areaOf(alias);
            return rt::Value(w ? double(w->lastRec()) + 1 : 0.0);
        }));
    }
    // BuildTree gets the parent item and rootItemID, the identifier whose records belong directly
    // under that parent.
    if (rt::Value b = at(M::BuildTree); b.isBlock()) rt::evalBlock(b, {parent, at(M::rootItemID)});
    // The top level opens at once.
    itemOf(parent)->expand(true);
    at(M::itemsLoaded) = rt::Value(true);
}

void TreeDialog::goToItem(const rt::Value& itemArg) {
    rt::ui::TreeView* t = tree();
    rt::WorkArea* w = forms::areaOf(at(K::alias));
    if (!t || !w) return;
    // No argument means the selected item.
    rt::ui::TreeItem* item = itemArg.isNil() ? selected() : itemOf(itemArg);
    if (!item) return;
    if (item->isRoot()) {
        // The invisible root stands for no record: the table goes one past the last record, to its
        // end.
        w->goTo(w->lastRec() + 1);
        return;
    }
    // An item without a record value (added without atAppend) moves nothing.
    if (rt::Value rec = item->getData(); rec.isNum()) w->goTo(std::uint32_t(std::max(0.0, rec.n())));
}

bool TreeDialog::isParentItem() {
    rt::ui::TreeItem* item = selected();
    return item && isParent(*item);
}

bool TreeDialog::isParent(rt::ui::TreeItem& item) {
    // The table must stand on the item's record before isFolder reads it; it stays there
    // afterwards.
    goToItem(item.self());
    if (!item.childItems().empty()) return true;
    // inTable runs the block against the dialog's table; an item with child items is a folder
    // without asking.
    return isTrue(inTable([&] { return rt::evalBlock(at(M::isFolder)); }));
}

rt::Value TreeDialog::getParentItem(const rt::Value& itemArg) {
    // NIL for no item; for a top-level item, whatever the tree gives as its parent.
    rt::ui::TreeItem* item = itemArg.isNil() ? selected() : itemOf(itemArg);
    return item ? item->parentItem() : rt::Value();
}

void TreeDialog::tStart(bool enter) {
    rt::ui::TreeItem* item = selected();
    if (!item) return;
    rt::Value keep = item->self();
    // The table is on the item's record before runStart or the folder test reads it.
    goToItem(keep);
    // Items start; folders open or shut, but only for Enter.
    if (!isParentItem()) {
        focusTree();
        runStart();
    } else if (enter) {
        item->expand(!item->isExpanded());
        focusTree();
    }
}

void TreeDialog::tEdit(bool isNew) {
    // prevalidRefuses can refuse before the item is even looked at.
    if (prevalidRefuses()) return;
    rt::ui::TreeItem* item = selected();
    if (!item) return;
    rt::Value keep = item->self();
    goToItem(keep);
    if (rt::Value e = at(K::Edit); e.isBlock()) {
        // A folder is renamed through the host's editNameBlock; an item is edited by the Edit
        // block, which gets isNew and may return a new caption.
        if (isParentItem()) {
            activateGet();
        } else if (!readOnlyRefuses()) {
            rt::sequence([&] {
                beginTransaction(rt::makeArray({at(K::alias)}));
                rt::Value caption = inTable([&] { return rt::evalBlock(e, {rt::Value(isNew)}); });
                // NIL from the Edit block keeps the caption.
                if (!caption.isNil()) item->setCaption(caption);
                endTransaction();
            });
        }
    }
    focusTree();
}

void TreeDialog::activateGet() {
    // Without editNameBlock, or on a read-only table, nothing is renamed.
    rt::Value b = at(M::editNameBlock);
    if (!b.isBlock() || readOnlyRefuses()) return;
    rt::Value treeV = at(M::oTree);
    // The rename block looks up the tree's selected item when the host calls it, so it renames
    // whatever is selected at that moment.
    rt::Value rename = rt::makeBlock([treeV](rt::Args& a) {
        auto* t = dynamic_cast<rt::ui::TreeView*>(rt::ui::partOf(treeV));
        if (rt::ui::TreeItem* it = t ? itemOf(t->selectedItem()) : nullptr) it->setCaption(a[0]);
        return rt::Value();
    });
    // The record stays locked while the host's block runs.
    rt::sequence([&] {
        beginTransaction(rt::makeArray({at(K::alias)}));
        rt::evalBlock(b, {rename});
        endTransaction();
    });
}

void TreeDialog::tAppend() {
    // Without an addMenu nothing pops up.
    auto* m = dynamic_cast<rt::ui::Menu*>(rt::ui::partOf(at(M::addMenu)));
    if (!m) return;
    m->popup(rt::ui::partOf(at(K::oXbp)), win::pointOf(at(K::PointerPos)));
}

void TreeDialog::addFolder() {
    add(true, rt::Value("New folder"), kFolderImage, kFolderImage, kOpenFolderImage);
}

void TreeDialog::addItem(const rt::Value& caption) {
    // A NIL caption becomes an empty string.
    add(false, caption.isNil() ? rt::Value("") : caption, kItemImage, kItemImage, kItemImage);
}

rt::Value TreeDialog::targetParent() {
    rt::ui::TreeView* t = tree();
    // targetParent is reached only after a caller has found the tree.
    rt::Value root = t->rootItem();
    rt::ui::TreeItem* sel = selected();
    // An empty tree or no selection puts the new item at the top level.
    if (itemOf(root)->childItems().empty() || !sel) return root;
    rt::Value selV = sel->self();
    // isParentItem moves the table to the selected record. For an item inside folder F the result
    // is F.
    return isParentItem() ? selV : sel->parentItem();
}

rt::Value TreeDialog::addRecordItem(const rt::Value& parent, const rt::Value& caption, const rt::Value& rec,
                                    int image, int marked, int expanded) {
    rt::Value item = itemOf(parent)->addItem(caption, rt::Value(image), rt::Value(marked), rt::Value(expanded));
    // With a NIL rec the item has no data link, and goToItem moves nothing for it.
    if (!rec.isNil()) itemOf(item)->setDataLink(constBlock(rec));
    return item;
}

void TreeDialog::selectNew(const rt::Value& parent, const rt::Value& item) {
    focusTree();
    // When nothing was added, item is no tree item and only the edit below runs.
    if (itemOf(item)) {
        // A new item inside a shut folder is shown.
        itemOf(parent)->expand(true);
        tree()->selectItem(item);
    }
    // The new item opens for editing: a folder goes to the rename prompt, an item to Edit with
    // isNew true.
    tEdit(true);
}

void TreeDialog::add(bool folder, const rt::Value& caption, int image, int marked, int expanded) {
    if (!tree() || readOnlyRefuses()) return;
    // The target is chosen before goToItem, which puts the table on the folder's record (or at its
    // end for the root), where the host's atAppend finds it.
    rt::Value parent = targetParent();
    goToItem(parent);
    rt::Value last;
    if (rt::Value b = at(K::atAppend); b.isBlock()) {
        // atAppend gets whether a folder is wanted and the dialog. An empty result cancels; a
        // string is the caption of one item whose record is where the table stands after the
        // block; an array holds caption and record pairs.
        rt::Value r = rt::evalBlock(b, {rt::Value(folder), self()});
        if (rt::valueIsEmpty(r)) {
            focusTree();
            return;
        }
        if (r.isStr()) {
            rt::WorkArea* w = forms::areaOf(at(K::alias));
            last = addRecordItem(parent, r, rt::Value(w ? double(w->recNo()) : 0.0), image, marked, expanded);
        } else if (rt::Array* pairs = r.arr()) {
            // For {{"A", 12}, {"B", 13}} two items with records 12 and 13 are added and B, the
            // last, is selected.
            for (const rt::Value& p : pairs->items)
                last = addRecordItem(parent, forms::elem(p, 1), forms::elem(p, 2), image, marked, expanded);
        }
    } else {
        // Without atAppend the item gets only the caption, no images and no record.
        last = itemOf(parent)->addItem(caption);
    }
    selectNew(parent, last);
}

void TreeDialog::copy() {
    if (prevalidRefuses() || !tree()) return;
    // The parent is chosen first; goToItem then puts the table back on the selected record, which
    // the Copy block copies.
    rt::Value parent = targetParent();
    goToItem();
    // Folders are never copied.
    if (isParentItem() || readOnlyRefuses()) return;
    rt::Value b = at(M::Copy);
    rt::Value caption = b.isBlock() ? rt::evalBlock(b) : rt::Value();
    // A NIL caption from the Copy block, or no Copy block at all, cancels.
    if (caption.isNil()) return;
    rt::WorkArea* w = forms::areaOf(at(K::alias));
    // The copy gets the record the table stands on after the Copy block, under the same parent as
    // the original.
    rt::Value item = addRecordItem(parent, caption, rt::Value(w ? double(w->recNo()) : 0.0), kItemImage, kItemImage,
                                   kItemImage);
    selectNew(parent, item);
}

void TreeDialog::tDelete() {
    rt::ui::TreeView* t = tree();
    rt::ui::TreeItem* item = selected();
    if (!t || !item) return;
    rt::Value keep = item->self();
    // The first top-level item (where tLoadItems puts the dialog's own top folder) is never
    // deleted, nor any item with child items.
    const auto& tops = itemOf(t->rootItem())->childItems();
    goToItem(keep);
    bool go = item->childItems().empty() && !(tops.size() > 0 && tops[0].obj() == item) &&
              isTrue(inTable([&] {
                  rt::WorkArea* w = rt::currentArea();
                  return rt::Value(!isFalse(rt::evalBlock(at(K::delPreValid), {rt::Value(double(w->recNo()))})) &&
                                   !refusedReadOnly(w) && isTrue(YESNO(rt::evalBlock(at(K::DelMsgBlock)), rt::Value(), rt::Value(),
                                                rt::Value(), rt::Value(2))));
              }));
    if (go) {
        // The host's atDelete may refuse with a value other than NIL or true.
        rt::Value r = at(K::atDelete).isBlock() ? inTable([&] { return rt::evalBlock(at(K::atDelete)); }) : rt::Value();
        if (r.isNil() || isTrue(r)) {
            // The item leaves the tree only with its record: a refused lock
            // keeps both.
            bool began = false;
            bool done = rt::sequence([&] {
                beginTransaction(rt::makeArray({at(K::alias)}));
                began = true;
                // A folder is deleted only empty: another user may have
                // moved a record into it that this tree does not show, and
                // that record would be lost with it.
                if (folderHoldsRecords()) {
                    MSGWARN(RSC(rt::Value("MSG_UNABLE_DEL")));
                    throw rt::BreakException();
                }
                inTable([&] {
                    // At the table's end there is no record to delete.
                    if (!rt::currentArea()->eof()) rt::currentArea()->deleteRecord();
                    return rt::Value();
                });
                endTransaction();
                began = false;
            }, [&](const rt::Value&) {
                // On any failure, including the break after the warning, the transaction ends with
                // true and the tree is left as it was.
                if (began) sysLockList().endTransaction(true);
            });
            if (done) {
                // The item leaves the tree only when the whole sequence went through.
                if (rt::ui::TreeItem* parent = itemOf(item->parentItem())) parent->delItem(*item);
                // The item marked for moving is gone: nothing is left to move.
                if (itemOf(at(M::moveItem)) == item) endMove();
            }
        }
    }
    focusTree();
}

bool TreeDialog::folderHoldsRecords() {
    rt::WorkArea* w = forms::areaOf(at(K::alias));
    // At the table's end there is no folder record to check.
    if (!w || w->eof()) return false;
    return isTrue(inTable([&] {
        if (!isTrue(rt::evalBlock(at(M::isFolder)))) return rt::Value(false);
        // The folder's own record is kept so the table can return to it after the scan.
        const std::uint32_t own = w->recNo();
        const rt::Value id = rt::evalBlock(at(M::foldID));
        bool held = false;
        // Every record is read, stopping at the first one that names the folder: for a folder at
        // record 5 with identifier X, a record 9 whose movBlock gives X ends the scan there.
        for (std::uint32_t r = 1; r <= w->lastRec() && !held; ++r) {
            if (r == own) continue;
            w->goTo(r);
            // With the deleted setting on, deleted records are skipped, as the table would hide
            // them.
            if (w->deleted() && rt::settings().deleted) continue;
            held = rt::valueEqual(rt::evalBlock(at(M::movBlock)), id, false);
        }
        // Back on the folder's record, which tDelete then deletes.
        w->goTo(own);
        return rt::Value(held);
    }));
}

void TreeDialog::rbHandler(const rt::Value& pos) {
    rt::Value r = at(M::selectedRect);
    double x = win::at(pos, 0), y = win::at(pos, 1);
    // Inside means x between r[0] and r[2] and y between r[3] and r[1]: with r = {10, 40, 200,
    // 20}, the point 50,30 is inside.
    bool inside = x >= win::at(r, 0) && x <= win::at(r, 2) && y >= win::at(r, 3) && y <= win::at(r, 1);
    if (!inside || !at(M::oMenu).isObject()) return;
    // While an item is marked for moving, the move menu opens instead of the host's menu.
    rt::Value menu = rt::valueIsEmpty(at(M::moveItem)) ? at(M::oMenu) : at(M::MoveMenu);
    if (auto* m = dynamic_cast<rt::ui::Menu*>(rt::ui::partOf(menu))) m->popup(tree(), win::pointOf(pos));
}

void TreeDialog::resize(const rt::Value& oldSize, const rt::Value& newSize) {
    if (!oldSize.isArray() || !newSize.isArray()) return;
    // From 550 by 456 to 600 by 500, dx is 50 and dy is 44: each button moves by 50,44 and the
    // tree grows by as much.
    int dx = int(win::at(newSize, 0) - win::at(oldSize, 0));
    int dy = int(win::at(newSize, 1) - win::at(oldSize, 1));
    if (dx == 0 && dy == 0) return;
    // Buttons keep their distance to the top right corner.
    if (rt::Array* b = at(K::Buttons).arr())
        for (const rt::Value& btn : b->items)
            if (rt::ui::Part* p = rt::ui::partOf(btn)) {
                rt::ui::Point at = p->currentPos();
                p->setPos({at.x + dx, at.y + dy});
            }
    if (rt::ui::Part* t = tree()) {
        rt::ui::Size s = t->currentSize();
        t->setSize({s.w + dx, s.h + dy});
    }
}

void TreeDialog::dropCallbacks() {
    // Clearing the slots drops the blocks that hold a reference to the dialog.
    KOLDialog::dropCallbacks();
    if (rt::ui::TreeView* t = tree()) {
        t->at(T::itemSelected) = rt::Value();
        t->at(T::itemMarked) = rt::Value();
        for (P::Slot cb : {P::rbDown, P::keyboard, P::lbDblClick, P::lbDown}) t->at(cb) = rt::Value();
    }
    at(P::lbDown) = rt::Value();
    for (const rt::Value& b : at(K::Buttons).arr()->items)
        if (rt::ui::Part* p = rt::ui::partOf(b)) p->at(P::lbDown) = rt::Value();
    // The move menu belongs to the dialog alone and is destroyed with it.
    if (rt::ui::Part* menu = rt::ui::partOf(at(M::MoveMenu))) menu->destroy();
    at(M::MoveMenu) = rt::Value();
}

// ---- moving ----------------------------------------------------------------

void TreeDialog::buildMovMenu() {
    rt::Ref<rt::Object> hold(this);
    // act turns a member function into a menu block that holds the dialog and does nothing once it
    // is destroyed.
    auto act = [hold](void (TreeDialog::*f)()) {
        return rt::makeBlock([hold, f](rt::Args&) {
            auto* d = static_cast<TreeDialog*>(hold.get());
            if (!d->wasDestroyed()) (d->*f)();
            return rt::Value();
        });
    };
    // The captions come from the resource named by MoveMenuItems; the first entry runs moving, the
    // second endMove.
    at(M::MoveMenu) =
        DEFINEMENU(RSC(at(M::MoveMenuItems)), rt::makeArray({act(&TreeDialog::moving), act(&TreeDialog::endMove)}));
}

void TreeDialog::initMove() {
    if (prevalidRefuses()) return;
    // The move pointer shows that an item is marked; endMove sets the arrow back.
    if (rt::ui::Part* t = tree()) t->setPointer(rt::ui::pointer::Move);
    rt::ui::TreeItem* item = selected();
    // Without a selection moveItem is emptied, and moving then only ends the move.
    at(M::moveItem) = item ? item->self() : rt::Value();
}

void TreeDialog::endMove() {
    if (rt::ui::Part* t = tree()) t->setPointer(rt::ui::pointer::Arrow);
    at(M::moveItem) = rt::Value();
}

void TreeDialog::moving() {
    rt::ui::TreeView* t = tree();
    // The target is whatever is selected when the move menu is chosen.
    rt::ui::TreeItem* target = selected();
    if (!t) return;
    if (prevalidRefuses()) return;
    rt::Value moveV = at(M::moveItem);
    rt::ui::TreeItem* item = itemOf(moveV);
    if (item && target) {
        rt::Value targetV = target->self();
        // An item that is no folder stands for the folder that holds it.
        if (!isParent(*target)) targetV = target->parentItem();
        target = itemOf(targetV);
        // A folder never moves into itself or below itself: the stored parent
        // identifiers would form a cycle.
        if (target && !item->contains(*target)) {
            rt::Value targetID;
            if (target->isRoot()) {
                // The invisible root's identifier is rootItemID; any other folder's is read by
                // foldID on its record.
                targetID = at(M::rootItemID);
            } else {
                goToItem(targetV);
                targetID = rt::evalBlock(at(M::foldID));
            }
            // Whether the moved item is a folder is read before it moves: a
            // table without a Folder field knows its folders only by the
            // child items they show.
            bool wasParent = isParent(*item);
            goToItem(moveV);
            // movBlock without arguments reads the item's current parent identifier; a move into
            // the folder that already holds it writes nothing.
            rt::Value current = rt::evalBlock(at(M::movBlock));
            if (!rt::valueEqual(targetID, current, false) && !readOnlyRefuses())
                moveInto(*item, *target, targetID, wasParent);
        }
    }
    // The move ends whether or not anything moved.
    endMove();
}

void TreeDialog::moveInto(rt::ui::TreeItem& item, rt::ui::TreeItem& target, const rt::Value& targetID, bool wasParent) {
    rt::ui::TreeView* t = tree();
    rt::WorkArea* w = forms::areaOf(at(K::alias));
    if (!t || !w) return;
    const rt::Value moveV = item.self(), targetV = target.self();
    int levels = 0;
    bool folderGone = false;
    rt::sequence([&] {
        // The dialog's own top folder and the invisible root stand for no record.
        goToItem(targetV);
        // The invisible root and the table's end have no record to lock.
        if (!target.isRoot() && !w->eof()) {
            beginTransaction(rt::makeArray({at(K::alias)}));
            ++levels;
            // A target folder deleted by another user is reported and the move breaks before the
            // item's record is touched.
            if (w->deleted() && rt::settings().deleted) {
                folderGone = true;
                notSavedWarning(w);
                throw rt::BreakException();
            }
        }
        goToItem(moveV);
        beginTransaction(rt::makeArray({at(K::alias)}));
        ++levels;
        // With the target identifier, movBlock writes the record's new parent.
        rt::evalBlock(at(M::movBlock), {targetID});
        if (rt::ui::TreeItem* from = itemOf(item.parentItem())) from->delItem(item);
        target.addItem(item);
        // The moved item stays selected in its new place.
        t->selectItem(moveV);
        // The removal took the folder's items along: they are built again.
        if (isParent(item) || wasParent) rt::evalBlock(at(M::BuildTree), {moveV, rt::evalBlock(at(M::foldID))});
        // levels counts the transactions begun, one or two; each is committed in turn.
        for (; levels > 0; --levels) endTransaction();
    }, [&](const rt::Value&) {
        // Nothing is committed: the records are read back as they stand.
        for (; levels > 0; --levels) sysLockList().endTransaction(true);
    });
    // A folder another user deleted leaves the tree, unless it shows items.
    if (folderGone && target.childItems().empty())
        if (rt::ui::TreeItem* above = itemOf(target.parentItem())) above->delItem(target);
}

// ---- class -----------------------------------------------------------------

rt::ClassDesc* TreeDialog::classDesc() {
    // Built once, on the first call; the registration below makes that call at load.
    static rt::ClassDesc* cls = [] {
        auto* c = rt::ui::defineNativePartClass<TreeDialog>("TreeDialog", KOLDialog::classDesc());
        rt::addMemberSlots<TreeDialog::M>(c);
        auto me = [](rt::Object& o) -> TreeDialog& { return rt::native<TreeDialog>(o, "TreeDialog"); };
        // plain registers a method that takes no arguments and returns the dialog.
        auto plain = [c, me](const char* name, void (TreeDialog::*f)()) {
            c->addMethod(name, [me, f](rt::Object& o, rt::Args&) {
                (me(o).*f)();
                return o.self();
            });
        };
        c->addMethod("init", [me](rt::Object& o, rt::Args& a) {
            me(o).tInit(a[0], a[1], a[2]);
            return o.self();
        });
        plain("create", &TreeDialog::tCreate);
        plain("show", &TreeDialog::tShow);
        plain("LoadItems", &TreeDialog::tLoadItems);
        c->addMethod("goToItem", [me](rt::Object& o, rt::Args& a) {
            me(o).goToItem(a[0]);
            return o.self();
        });
        c->addMethod("isParentItem", [me](rt::Object& o, rt::Args&) { return rt::Value(me(o).isParentItem()); });
        c->addMethod("getParentItem", [me](rt::Object& o, rt::Args& a) { return me(o).getParentItem(a[0]); });
        c->addMethod("start", [me](rt::Object& o, rt::Args& a) {
            me(o).tStart(isTrue(a[0]));
            return o.self();
        });
        c->addMethod("edit", [me](rt::Object& o, rt::Args& a) {
            me(o).tEdit(isTrue(a[0]));
            return o.self();
        });
        plain("activateGet", &TreeDialog::activateGet);
        plain("append", &TreeDialog::tAppend);
        plain("addFolder", &TreeDialog::addFolder);
        c->addMethod("addItem", [me](rt::Object& o, rt::Args& a) {
            me(o).addItem(a[0]);
            return o.self();
        });
        c->addMethod("add", [me](rt::Object& o, rt::Args& a) {
            // An image argument that is not a number becomes 0.
            auto img = [&](int i) { return a[i].isNum() ? int(a[i].asInt()) : 0; };
            me(o).add(isTrue(a[0]), a[1], img(2), img(3), img(4));
            return o.self();
        });
        plain("copy", &TreeDialog::copy);
        plain("delete", &TreeDialog::tDelete);
        c->addMethod("rbHandler", [me](rt::Object& o, rt::Args& a) {
            me(o).rbHandler(a[0]);
            return o.self();
        });
        c->addMethod("resize", [me](rt::Object& o, rt::Args& a) {
            // One block assigns the callback slot; otherwise the resize event.
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(P::resize) = a[0];
                return o.self();
            }
            me(o).resize(a[0], a[1]);
            // The event path returns NIL, the callback path the dialog.
            return rt::Value();
        });
        plain("moving", &TreeDialog::moving);
        plain("initMove", &TreeDialog::initMove);
        plain("endMove", &TreeDialog::endMove);
        c->addMethod("buildMovMenu", [me](rt::Object& o, rt::Args&) {
            me(o).buildMovMenu();
            return rt::Value();
        });
        c->addMethod("initClass", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

bool EDITFOLDERNAME(rt::Value& name, const rt::Value& title, const rt::Value& caption, const rt::Value& block) {
    // A title that is not a string gives an empty one.
    rt::Ref<WGetDlg> dlg = WGetDlg::make(title.isStr() ? std::string(title.sv()) : std::string());
    dlg->createDialog();
    auto var = rt::make<rt::VarCell>(name);
    // The field edits a cell holding a copy of name, so cancelling leaves name as it was.
    rt::Value field = dlg->addItem(caption, var, rt::Value("@K"));
    std::string font = win::settingsFont("StdDlgFntSize", "StdDlgFntName");
    // The settings' standard dialog font, when one is set.
    if (rt::ui::Part* p = rt::ui::partOf(field); p && !font.empty()) p->setFontCompoundName(font);
    bool ok = dlg->activate();
    if (!ok) return false;
    name = var->value;
    if (block.isBlock()) rt::evalBlock(block, {name});
    return true;
}

namespace {
// Runs at load: it builds the class and registers EDITFOLDERNAME for scripts.
const bool registered = [] {
    TreeDialog::classDesc();
    rt::registerFunction("EDITFOLDERNAME", [](rt::Args& a) {
        rt::Value name = a[0];
        bool ok = EDITFOLDERNAME(name, a[1], a[2], a[3]);
        // The edited name is written back only when the first argument was passed by reference.
        if (a.isRef(0)) a.set(0, name);
        return rt::Value(ok);
    });
    return true;
}();
}  // namespace

}  // namespace voska
