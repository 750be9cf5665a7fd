/*
 * Runs a list-of-records dialog over one table. kInit builds a fixed-size frame with a list box
 * and restores a stored place and size. kCreate makes the window and either registers it under its
 * main window or makes it the application window, and addButton stacks the host's buttons upward
 * from the lower right. kShow asks for the items by message, so loadItems fills Items with {text,
 * record number} pairs, which goToItem and setCurrent use to move between list lines and records.
 * start, edit and deleteCurrent each follow the selection to the record, run the host's block in
 * the table's work area, then reload and reselect by CurrentRec; kClose runs atExit, saves the
 * size, unregisters and drops the callbacks.
 */
#include "library/forms/koldialog.h"

#include "library/base/locks.h"
#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/base/sysvar.h"
#include "library/base/tableboxes.h"
#include "library/browse/wbrowse.h"
#include "library/forms/formcommon.h"
#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "library/windows/winlist.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/scope.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/enclosing.h"

namespace voska {

namespace {

// The members of the runtime's window parts.
using P = rt::ui::Part::M;
using D = rt::ui::Dialog::M;
using B = rt::ui::PushButton::M;
using L = rt::ui::ListBox::M;

// The cast to long long drops the fraction toward zero: 120.9 becomes "120" and -3.5 becomes "-3",
// so saveSize writes whole pixels.
std::string wholeText(double d) { return std::to_string(static_cast<long long>(d)); }

// configure() with no argument: applies the members changed since create.
void reconfigure(rt::ui::Part& p) {
    rt::Args none(nullptr, nullptr, nullptr, 0);
    p.configure(none);
}

// The dialog's list box; a host may have put something else there, and the
// tree dialog has none.
rt::ui::ListBox* listOf(const rt::Value& v) { return dynamic_cast<rt::ui::ListBox*>(rt::ui::partOf(v)); }

// Wraps the one value as a single-argument call, the form setData takes both for a selection such
// as {3} and for an empty array that clears it.
void setListData(rt::ui::ListBox& l, const rt::Value& v) {
    rt::Value argv[1] = {v};
    rt::Args a(argv, nullptr, nullptr, 1);
    l.setData(a);
}

}  // namespace

// The alias is looked up again on each call, so an alias closed meanwhile raises the no-alias
// error with the trimmed name instead of running f; f's result is passed back.
rt::Value KOLDialog::inTable(const std::function<rt::Value()>& f) {
    rt::WorkArea* w = forms::areaOf(at(M::alias));
    if (!w) rt::raiseNoAlias(win::trimmed(at(M::alias)));
    return rt::inArea(w->number(), f);
}

// Only a block can refuse, and only by answering false for the dialog it is given; nil, a
// non-block or any other answer lets the edit go on.
bool KOLDialog::prevalidRefuses() {
    rt::Value pre = at(M::editPrevalid);
    return pre.isBlock() && isFalse(rt::evalBlock(pre, {self()}));
}

void KOLDialog::kInit(const rt::Value& owner, const rt::Value& title, const rt::Value& alias, const rt::Value& sizeArg,
                      const rt::Value& entry) {
    // Only the first two items of an array size are taken; anything else falls back to 500 by 460.
    rt::Value size = sizeArg.isArray() ? rt::makeArray({forms::elem(sizeArg, 1), forms::elem(sizeArg, 2)})
                                       : win::pair(500, 460);
    // Kept so kClose can give the focus back to where it was before the dialog opened.
    at(M::LastFocus) = rt::ui::appFocus();
    rt::Value pos = CENTERXY(size, owner);
    at(M::iniEntry) = entry;
    // Runs after the centred place is worked out, so a usable stored place and size replace it,
    // and before init, which builds the frame with them.
    getSavedSize(pos, size);
    rt::Value da = win::drawingAreaOf(owner);
    rt::Value argv[6] = {da, da, pos, size, rt::Value(), rt::Value(false)};
    rt::Args a(argv, nullptr, nullptr, 6);
    Part::init(a);
    at(D::icon) = rt::Value(forms::kDialogIcon);
    at(D::taskList) = rt::Value(true);
    at(D::minButton) = rt::Value(false);
    at(D::maxButton) = rt::Value(false);
    at(D::title) = title;
    at(P::visible) = rt::Value(false);
    at(D::border) = rt::Value(forms::kFixedBorder);
    // Equal minimum and maximum keep the frame at this one size.
    at(D::maxSize) = size;
    at(D::minSize) = size;
    double w = win::at(size, 0), h = win::at(size, 1);
    // The list leaves 154 pixels at the right for the button column and 44 below: for the default
    // 500 by 460 it is 346 by 416, placed at 5,5.
    at(M::boxSize) = win::pair(w - 154, h - 44);

    rt::Value list = forms::newPart(rt::ui::ListBox::classDesc(), self(), {5, 5}, {int(w - 154), int(h - 44)});
    rt::Object& l = *list.obj();
    l.at(P::clipSiblings) = rt::Value(true);
    l.at(P::colorBG) = rt::Value(-47);  // the library's entry-field background
    l.at(P::group) = rt::Value(1);
    l.at(P::tabStop) = rt::Value(true);
    // The list's blocks find the dialog from the list they run for: the
    // dialog holds the list, so holding the dialog back would keep both.
    auto withDialog = [](void (*f)(KOLDialog&, rt::Args&)) {
        return rt::makeBlock([f](rt::Args& args) {
            // args[2] is the list the block runs for; nothing happens when no KOLDialog is found
            // for it or the dialog is already destroyed.
            KOLDialog* d = rt::ui::enclosing<KOLDialog>(args[2]);
            if (d && !d->wasDestroyed()) f(*d, args);
            return rt::Value();
        }, 3);
    };
    // One block serves both selecting and marking, so either moves the table to the record of the
    // chosen line.
    rt::Value follow = withDialog([](KOLDialog& d, rt::Args&) { d.goToItem(); });
    l.at(L::itemSelected) = follow;
    l.at(L::itemMarked) = follow;
    l.at(P::keyboard) = withDialog([](KOLDialog& d, rt::Args& k) {
        // Enter starts; the keys the dialog handles go on to it.
        if (k[0].isNum() && k[0].asInt() == rt::ui::key::Enter) d.start();
        // By name: the dialog's key method is what a subclass (the tree
        // dialog, a host's) replaces.
        else d.send("keyboard", {k[0], k[1], k[2]});
    });
    // A double click starts, as Enter in the list does.
    l.at(P::lbDblClick) = withDialog([](KOLDialog& d, rt::Args&) { d.start(); });
    at(M::ListBox) = list;

    at(M::Buttons) = rt::makeArray();
    at(M::Items) = rt::makeArray();
    at(M::alias) = alias;
    at(M::CurrentItem) = rt::makeArray({rt::Value(1)});
    // Default line text: the first field of the current record, or nil when no area is current or
    // it has no fields; loadItems evaluates it with the table's area selected.
    at(M::LoadNameBlock) = rt::makeBlock([](rt::Args&) {
        rt::WorkArea* cur = rt::currentArea();
        return cur && cur->fieldCount() > 0 ? cur->getField(0) : rt::Value();
    });
    // Defaults a host replaces: deletion always allowed, the stock delete question, and a filter
    // that keeps every record.
    at(M::delPreValid) = rt::makeBlock([](rt::Args&) { return rt::Value(true); });
    at(M::DelMsgBlock) = rt::makeBlock([](rt::Args&) { return rt::makeArray({RSC(rt::Value("QST_DELETE"))}); });
    at(M::bFilter) = rt::makeBlock([](rt::Args&) { return rt::Value(true); });
    at(M::CurrentRec) = rt::Value(0);
}

rt::Value KOLDialog::createFrame(const rt::Value& inner) {
    createNow();
    // The dialog font is set only when the settings give one.
    std::string font = win::settingsFont("StdDlgFntSize", "StdDlgFntName");
    if (!font.empty()) drawingArea()->setFontCompoundName(font);
    if (rt::ui::Part* p = rt::ui::partOf(inner)) p->createNow();
    rt::ui::Part* parent = parentPart();
    // The main window is the parent of the dialog's parent part, nil when the dialog has no
    // parent.
    return parent ? parent->parentValue() : rt::Value();
}

void KOLDialog::kCreate(const rt::Value& lTask) {
    bool task = isTrue(lTask);
    at(M::lTask) = rt::Value(task);
    rt::Value main = createFrame(at(M::ListBox));
    if (!task) {
        // Not a task: the window is listed by title under the main window, and kClose takes it off
        // the same list.
        REGISTERWINDOW(main, at(D::title), self());
    } else {
        // As a task the dialog becomes the application window, and the window it replaced goes
        // into LastApp for kClose to restore. The frame is then given the desktop as parent, that
        // window as owner, and a place centred at its current size.
        at(M::LastApp) = rt::ui::setAppWindow(self());
        at(D::taskList) = rt::Value(true);
        rt::Value pos = CENTERXY(win::pair(currentSize().w, currentSize().h));
        rt::Value argv[3] = {rt::ui::appDesktop(), at(M::LastApp), pos};
        rt::Args a(argv, nullptr, nullptr, 3);
        configure(a);
    }
}

void KOLDialog::addButton(const rt::Value& caption, const rt::Value& action) {
    rt::ui::Size s = currentSize();
    int n = int(at(M::Buttons).arr()->size());
    // Buttons stack upward from the lower right, 32 pixels apart: in a 500 by 460 frame the first
    // sits at 365,385 and the second at 365,353, each 116 by 24.
    rt::Value btn = forms::newPart(rt::ui::PushButton::classDesc(), self(), {s.w - 135, s.h - 75 - 32 * n}, {116, 24});
    rt::Object& b = *btn.obj();
    b.at(B::caption) = caption;
    b.at(P::clipSiblings) = rt::Value(true);
    b.at(B::activate) = action;
    b.at(P::group) = rt::Value(2);
    b.at(P::tabStop) = rt::Value(true);
    // Enter on a button records it in oXbp and posts an Activate event for it, instead of running
    // its action at once; other keys are ignored.
    b.at(P::keyboard) = rt::makeBlock([](rt::Args& k) {
        KOLDialog* d = rt::ui::enclosing<KOLDialog>(k[2]);
        if (!d || !k[0].isNum() || k[0].asInt() != rt::ui::key::Enter) return rt::Value();
        d->at(M::oXbp) = k[2];
        d->at(M::PointerPos) = win::pair(0, 0);
        rt::ui::postAppEvent(rt::ui::ev::Activate, rt::Value(), rt::Value(), k[2]);
        return rt::Value();
    }, 3);
    // The button takes the dialog's left-button-down callback as it is now; a later change on the
    // dialog does not reach it.
    b.at(P::lbDown) = at(P::lbDown);
    rt::ui::partOf(btn)->createNow();
    at(M::Buttons).arr()->push(btn);
}

void KOLDialog::focusList() {
    if (rt::Value l = at(M::ListBox); l.isObject()) rt::ui::setAppFocus(l);
}

void KOLDialog::kShow() {
    // The last button is moved from group 2 to group 3, and reconfigure applies the change to the
    // window already made.
    if (rt::Array* b = at(M::Buttons).arr(); b && b->size() > 0) {
        if (rt::ui::Part* last = rt::ui::partOf(b->items.back())) {
            last->at(P::group) = rt::Value(3);
            reconfigure(*last);
        }
    }
    // By name: the tree dialog and a host's subclass load their own items.
    send("LoadItems");
    if (at(M::ListBox).isObject()) focusList();
    // After LoadItems rebuilt the lines, the list is given its own selection back.
    if (rt::ui::ListBox* l = listOf(at(M::ListBox))) setListData(*l, l->getData());
    Part::show();
}

void KOLDialog::loadItems() {
    // ItemLoadSwitch is 0 while the records are read, then set back to its earlier value.
    rt::Value before = rt::set(rt::Set::ItemLoadSwitch, rt::Value(0));
    rt::Value items = rt::makeArray();
    // A new array on each load, so nothing from the last load stays; the loop below fills this
    // same array.
    at(M::Items) = items;
    rt::ui::ListBox* list = listOf(at(M::ListBox));
    // The lines are shown once all are read (or the reading failed).
    if (list) {
        // The list is emptied and redrawn first, so an empty table or a raised error leaves no old
        // lines behind.
        list->items.clear();
        list->rebuild();
    }
    rt::AtScopeExit show([list] {
        if (list) list->rebuild();
    });
    // The filter runs in the work area that is current now (the host names
    // the table in it); only a true result lists the record.
    const int callerArea = rt::currentAreaNo();
    inTable([&] {
        rt::WorkArea* w = rt::currentArea();
        w->goTop();
        while (!w->eof()) {
            // For each record bFilter is evaluated back in the caller's area, and the table's area
            // is current again for LoadNameBlock.
            rt::Value keep = rt::inArea(callerArea, [&] { return rt::evalBlock(at(M::bFilter)); });
            if (rt::isTrue(keep)) {
                rt::Value text = rt::evalBlock(at(M::LoadNameBlock));
                // Each kept record adds {text, record number}, and the list line at the same
                // position shows the text, or an empty line when the text is not a string, so line
                // n matches Items[n].
                items.arr()->push(rt::makeArray({text, rt::Value(double(w->recNo()))}));
                if (list) list->items.push_back(text.isStr() ? text.str() : std::string());
            }
            w->skip(1);
        }
        return rt::Value();
    });
    rt::set(rt::Set::ItemLoadSwitch, before);
}

void KOLDialog::goToItem() {
    rt::ui::ListBox* list = listOf(at(M::ListBox));
    rt::Value sel = list ? list->getData() : rt::Value();
    if (!sel.isArray()) return;
    at(M::CurrentItem) = sel;
    long line = long(forms::elem(sel, 1).asInt());
    rt::Array* items = at(M::Items).arr();
    if (line <= 0 || !items || std::size_t(line) > items->size()) return;
    rt::WorkArea* w = forms::areaOf(at(M::alias));
    if (!w) return;
    w->goTo(std::uint32_t(forms::elem((*items)[std::size_t(line - 1)], 2).asInt()));
    at(M::CurrentRec) = rt::Value(double(w->recNo()));
}

void KOLDialog::setCurrent(double rec) {
    long line = 0;
    if (rt::Array* items = at(M::Items).arr())
        for (std::size_t i = 0; i < items->size(); ++i)
            if (forms::elem((*items)[i], 2).n() == rec) {
                line = long(i + 1);
                break;
            }
    rt::Value cur = rt::makeArray({rt::Value(double(line))});
    at(M::CurrentItem) = cur;
    if (rt::ui::ListBox* l = listOf(at(M::ListBox))) setListData(*l, line > 0 ? cur : rt::makeArray());
}

void KOLDialog::runStart() {
    // A Start block wins; otherwise the first button's action runs, only when that button is a
    // push button whose action is a block.
    if (rt::Value s = at(M::Start); s.isBlock()) {
        rt::evalBlock(s);
    } else if (rt::Array* b = at(M::Buttons).arr(); b && b->size() > 0) {
        auto* first = dynamic_cast<rt::ui::PushButton*>(b->items[0].obj());
        if (rt::Value act = first ? first->at(B::activate) : rt::Value(); act.isBlock()) rt::evalBlock(act);
    }
}

void KOLDialog::start() {
    goToItem();
    runStart();
    // The start action may have closed the dialog; then nothing is reloaded.
    if (wasDestroyed()) return;
    loadItems();
    // Reselects the line of CurrentRec: the record goToItem recorded, or the one the Start block
    // set.
    setCurrent(at(M::CurrentRec).n());
}

void KOLDialog::edit(bool newRecord) {
    // A refusing editPrevalid stops everything before the table is moved.
    if (prevalidRefuses()) return;
    goToItem();
    // A new record cannot go into a table opened for reading only: the host's
    // append would end the program with the table engine's error.
    if (newRecord && at(M::Edit).isBlock() && refusedReadOnly(forms::areaOf(at(M::alias)))) {
        focusList();
        return;
    }
    if (rt::Value e = at(M::Edit); e.isBlock()) {
        inTable([&] {
            rt::Value r = rt::evalBlock(e, {rt::Value(newRecord)});
            // For a new record, only a true answer from the host's block records where the table
            // now stands, so setCurrent selects the new line.
            if (newRecord && r.isLog() && r.b()) at(M::CurrentRec) = rt::Value(double(rt::currentArea()->recNo()));
            return rt::Value();
        });
        // Reloads only when the Edit block ran; the reselect and focus below happen in any case.
        loadItems();
    }
    setCurrent(at(M::CurrentRec).n());
    focusList();
}

void KOLDialog::deleteCurrent() {
    goToItem();
    inTable([&] {
        rt::WorkArea* w = rt::currentArea();
        // Checked in order and stopping at the first no: delPreValid with the record number, end
        // of file, a table opened read-only, then the user's answer to DelMsgBlock's question.
        bool go = !isFalse(rt::evalBlock(at(M::delPreValid), {rt::Value(double(w->recNo()))})) && !w->eof() &&
                  !refusedReadOnly(w) && isTrue(YESNO(rt::evalBlock(at(M::DelMsgBlock)), rt::Value(), rt::Value(), rt::Value(), rt::Value(2)));
        if (!go) return rt::Value();
        rt::Value r = at(M::atDelete).isBlock() ? rt::evalBlock(at(M::atDelete)) : rt::Value();
        // atDelete may answer nil to go on; any other answer must be true.
        if (!r.isNil() && !isTrue(r)) return rt::Value();
        rt::sequence([&] {
            beginTransaction(rt::makeArray({at(M::alias)}));
            w->deleteRecord();
            // After the delete the table steps back one record, so CurrentRec names the record
            // before it, whose line setCurrent selects after the reload.
            w->skip(-1);
            at(M::CurrentRec) = rt::Value(double(w->recNo()));
            endTransaction();
        });
        return rt::Value();
    });
    loadItems();
    setCurrent(at(M::CurrentRec).n());
    focusList();
}

rt::Value KOLDialog::kKeyboard(int key, const rt::Value& mp2, const rt::Value& part) {
    // Held so the dialog outlives a close sent below until wasDestroyed has been asked.
    rt::Ref<rt::Object> hold(this);
    // Sent as messages, so that a subclass's start, append and delete run.
    switch (key) {
    case rt::ui::key::Enter: send("start", {rt::Value(true)}); break;
    case rt::ui::key::Esc: send("close"); break;
    case rt::ui::key::Ins: send("append"); break;
    case rt::ui::key::Del: send("delete"); break;
    default: break;
    }
    if (wasDestroyed()) return rt::Value();
    // The keyboard callback gets mp2, or the part when mp2 is nil.
    return runCallback(P::keyboard, rt::Value(key), mp2.isNil() ? part : mp2);
}

void KOLDialog::kClose() {
    if (wasDestroyed()) return;
    rt::Ref<rt::Object> hold(this);
    // The main window is found before destroy, while the parent link still stands.
    rt::ui::Part* parent = parentPart();
    rt::Value main = parent ? parent->parentValue() : rt::Value();
    // atExit runs while the window still exists, and the size is saved from the live frame before
    // it goes.
    if (rt::Value b = at(M::atExit); b.isBlock()) rt::evalBlock(b, {self()});
    saveSize();
    if (!isTrue(at(M::lTask)))
        UNREGISTERWINDOW(main, at(D::title), self());
    else
        rt::ui::setAppWindow(at(M::LastApp));
    // Destroy first, then drop the callbacks, then give the focus back to where it was at kInit.
    Dialog::destroy();
    dropCallbacks();
    rt::ui::setAppFocus(at(M::LastFocus));
}

void KOLDialog::dropCallbacks() {
    // The parts' callbacks hold the dialog: let go of it once it is gone.
    for (const rt::Value& b : at(M::Buttons).arr()->items)
        if (rt::ui::Part* p = rt::ui::partOf(b)) p->at(P::keyboard) = rt::Value();
    dropListCallbacks();
}

// Clears the four blocks kInit set on the list; nothing happens when the part there is not a
// ListBox.
void KOLDialog::dropListCallbacks() {
    if (rt::ui::ListBox* l = listOf(at(M::ListBox))) {
        l->at(L::itemSelected) = rt::Value();
        l->at(L::itemMarked) = rt::Value();
        l->at(P::keyboard) = rt::Value();
        l->at(P::lbDblClick) = rt::Value();
    }
}

void KOLDialog::getSavedSize(rt::Value& pos, rt::Value& size) {
    // With no entry name nothing is read, and the given place and size stand.
    if (rt::valueIsEmpty(at(M::iniEntry))) return;
    at(M::iniFile) = USERSINI();
    // "0,0,0,0" is the answer when nothing is stored under the entry.
    rt::Value saved = READINIENTRY(at(M::iniEntry), SAVESECTION(), at(M::iniFile), rt::Value("0,0,0,0"));
    rt::Value x(win::at(pos, 0)), y(win::at(pos, 1)), w(win::at(size, 0)), h(win::at(size, 1));
    // GETSAVEDVAL is given each value with its position 1 to 4 in the stored text.
    GETSAVEDVAL(x, saved, rt::Value(1));
    GETSAVEDVAL(y, saved, rt::Value(2));
    GETSAVEDVAL(w, saved, rt::Value(3));
    GETSAVEDVAL(h, saved, rt::Value(4));
    // A stored size too small to use is not taken, nor its place.
    if (!usableStoredSize(w.n(), h.n())) {
        x = win::at(pos, 0), y = win::at(pos, 1), w = win::at(size, 0), h = win::at(size, 1);
    }
    pos = win::pair(x.n(), y.n());
    size = win::pair(w.n(), h.n());
    // Kept so saveSize can skip the write when nothing moved.
    at(M::savPos) = win::pair(x.n(), y.n());
    at(M::savSize) = win::pair(w.n(), h.n());
}

void KOLDialog::saveSize() {
    // Nothing is written without an entry name, or when the frame is not in its normal state.
    if (rt::valueIsEmpty(at(M::iniEntry)) || frameState() != rt::ui::kFrameNormal) return;
    rt::ui::Point p = currentPos();
    rt::ui::Size s = currentSize();
    rt::Value sp = at(M::savPos), ss = at(M::savSize);
    if (p.x == win::at(sp, 0) && p.y == win::at(sp, 1) && s.w == win::at(ss, 0) && s.h == win::at(ss, 1)) return;
    // Stored as whole numbers, such as "120,80,500,460".
    std::string v = wholeText(p.x) + "," + wholeText(p.y) + "," + wholeText(s.w) + "," + wholeText(s.h);
    WRITEINIENTRY(at(M::iniEntry), rt::Value(v), SAVESECTION(), at(M::iniFile));
}

rt::ClassDesc* KOLDialog::classDesc() {
    // Built on the first call only; every later call returns the same description.
    static rt::ClassDesc* cls = [] {
        auto* c = rt::ui::defineNativePartClass<KOLDialog>("KOLDialog", rt::ui::Dialog::classDesc());
        rt::addMemberSlots<KOLDialog::M>(c);
        auto me = [](rt::Object& o) -> KOLDialog& { return rt::native<KOLDialog>(o, "KOLDialog"); };
        c->addMethod("AddButton", [me](rt::Object& o, rt::Args& a) {
            me(o).addButton(a[0], a[1]);
            return o.self();
        });
        c->addMethod("init", [me](rt::Object& o, rt::Args& a) {
            me(o).kInit(a[0], a[1], a[2], a[3], a[4]);
            return o.self();
        });
        c->addMethod("create", [me](rt::Object& o, rt::Args& a) {
            me(o).kCreate(a[0]);
            return o.self();
        });
        c->addMethod("close", [me](rt::Object& o, rt::Args& a) {
            // A single block argument sets the close callback instead of closing.
            if (a.count() == 1 && a[0].isBlock()) o.at(P::close) = a[0];
            else me(o).kClose();
            return o.self();
        });
        c->addMethod("show", [me](rt::Object& o, rt::Args&) {
            me(o).kShow();
            return o.self();
        });
        c->addMethod("LoadItems", [me](rt::Object& o, rt::Args&) {
            me(o).loadItems();
            return o.self();
        });
        c->addMethod("append", [me](rt::Object& o, rt::Args&) {
            me(o).edit(true);
            return o.self();
        });
        c->addMethod("delete", [me](rt::Object& o, rt::Args&) {
            me(o).deleteCurrent();
            return o.self();
        });
        c->addMethod("edit", [me](rt::Object& o, rt::Args& a) {
            me(o).edit(isTrue(a[0]));
            return o.self();
        });
        c->addMethod("start", [me](rt::Object& o, rt::Args&) {
            me(o).start();
            return o.self();
        });
        c->addMethod("goToItem", [me](rt::Object& o, rt::Args&) {
            me(o).goToItem();
            return o.self();
        });
        // A single block argument sets the keyboard callback; otherwise the call is a key event
        // with the key, mp2 and part.
        c->addMethod("keyboard", [me](rt::Object& o, rt::Args& a) {
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(P::keyboard) = a[0];
                return o.self();
            }
            return me(o).kKeyboard(int(a[0].asInt()), a[1], a[2]);
        });
        c->addMethod("setCurrent", [me](rt::Object& o, rt::Args& a) {
            me(o).setCurrent(a[0].n());
            return o.self();
        });
        c->addMethod("getSavedSize", [me](rt::Object& o, rt::Args& a) {
            // getSavedSize works on copies and assigns new pairs, so its results are written back
            // into the caller's arrays; an argument that is not an array of at least two items is
            // left as it was.
            rt::Value pos = a[0], size = a[1];
            me(o).getSavedSize(pos, size);
            // The arrays are changed in place, as the caller holds them.
            if (rt::Array* p = a[0].arr(); p && p->size() >= 2) p->items = {forms::elem(pos, 1), forms::elem(pos, 2)};
            if (rt::Array* s = a[1].arr(); s && s->size() >= 2) s->items = {forms::elem(size, 1), forms::elem(size, 2)};
            return rt::Value();
        });
        c->addMethod("SaveSize", [me](rt::Object& o, rt::Args&) {
            me(o).saveSize();
            return rt::Value();
        });
        // Nothing to set up: answers the object.
        c->addMethod("initClass", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

namespace {
// Builds and registers the class during static initialisation.
const bool registered = (KOLDialog::classDesc(), true);
}

}  // namespace voska
