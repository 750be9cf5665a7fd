/*
 * Implements the document form and its modeless variant as runtime classes whose methods are
 * registered by name. init sets the members, disables the owner, builds a fixed-size dialog
 * centred on the parent and makes the form the application window. create makes the form
 * controller, whose exit block sends close. activate applies editability, positions the tables and
 * starts the controller's read. close asks whether to save, lets the controller, postBlock and
 * write block refuse, commits the host table, then releases the tables, restores owner, focus and
 * application window, and destroys the dialog. BrowserForm registers with the main window, reads
 * modelessly and closes without asking.
 */
#include "library/forms/baseform.h"

#include "library/base/convert.h"
#include "library/base/dbopen.h"
#include "library/base/locks.h"
#include "library/entry/getcolumn.h"
#include "library/entry/getctrl.h"
#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/base/tableboxes.h"
#include "library/browse/search.h"
#include "library/browse/wbrowse.h"
#include "library/forms/formcommon.h"
#include "library/windows/wincommon.h"
#include "library/windows/winlist.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/memvar.h"
#include "runtime/core/text.h"
#include "runtime/ui/app.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/ps.h"
#include "runtime/data/workarea.h"

namespace voska {

namespace {


constexpr int kWaitPointer = 3, kNormalPointer = 0, kSystemPointer = 2;

// Gives NIL when no memory variable of that name exists; otherwise its value with any reference
// followed.
rt::Value memvar(const char* name) {
    rt::Value v;
    if (!rt::memvarGet(name, v)) return rt::Value();
    return v.deref();
}

// Runs f with the work area of the alias selected; the selection is put back.
template <class F>
void inAlias(const rt::Value& alias, F&& f) {
    // When the alias is empty or names no open work area, f is not run at all.
    if (rt::WorkArea* w = forms::areaOf(alias)) rt::inArea(w->number(), [&] { f(*w); return 0; });
}

}  // namespace

// ---- BaseForm -------------------------------------------------------------------------

void BaseForm::initMembers(const rt::Value& lNew, const rt::Value& oParent, const rt::Value& oOwner) {
    // lOk stays false until the host sets it or the save answer does; LastFocus and nSelect are
    // taken now so that closing can put back the focus and the selected area that were current
    // before the form.
    at(M::lOk) = rt::Value(false);
    at(M::lEdit) = rt::Value(true);
    at(M::LastFocus) = rt::ui::appFocus();
    at(M::lNew) = lNew;
    at(M::l3ChoiceAtAxit) = rt::Value(true);
    at(M::AccMode) = rt::Value(false);
    at(M::tmpPath) = memvar("DataPath");
    at(M::OpenDocList) = rt::makeArray();
    at(M::nSelect) = rt::Value(rt::currentAreaNo());
    at(M::oOwner) = oOwner;
    at(M::oParent) = oParent;
    at(M::StdGetData) = rt::Value(false);
}

void BaseForm::makeDialog(const rt::Value& cTitle, const rt::Value& aSize, const rt::Value& pos) {
    // The arguments follow new(oParent, oOwner, aPos, aSize, aPP, lVisible): parent and owner are
    // left NIL here and go to create instead, and the dialog starts hidden.
    rt::Value argv[6] = {rt::Value(), rt::Value(), pos, aSize, rt::Value(), rt::Value(false)};
    rt::Args a(argv, nullptr, nullptr, 6);
    Part::init(a);
    using D = Dialog::M;
    at(D::taskList) = rt::Value(true);
    at(D::title) = cTitle;
    // With the minimum and maximum both set to aSize, the dialog cannot be resized.
    at(D::minSize) = aSize;
    at(D::maxSize) = aSize;
    at(D::minButton) = rt::Value(false);
    at(D::maxButton) = rt::Value(false);
    at(D::border) = rt::Value(forms::kFixedBorder);
    at(D::icon) = rt::Value(forms::kDialogIcon);
    rt::Value cargv[2] = {at(M::oParent), at(M::oOwner)};
    rt::Args c(cargv, nullptr, nullptr, 2);
    Part::create(c);
    // The font from the settings is applied only when they give a name; otherwise the drawing area
    // keeps its default.
    std::string font = win::settingsFont("StdDlgFntSize", "StdDlgFntName");
    if (!font.empty()) drawingArea()->setFontCompoundName(font);
}

void BaseForm::bfInit(const rt::Value& cTitle, const rt::Value& aSize, const rt::Value& lNew, const rt::Value& oParentArg,
                      const rt::Value& oOwnerArg) {
    // A non-object parent falls back to the desktop and a non-object owner to the application
    // window.
    rt::Value oParent = oParentArg.isObject() ? oParentArg : rt::ui::appDesktop();
    rt::Value oOwner = oOwnerArg.isObject() ? oOwnerArg : rt::ui::appWindow();
    initMembers(lNew, oParent, oOwner);
    // The owner stays disabled while the form is open; bfClose enables it again through
    // liveWindow.
    if (auto* o = rt::ui::partOf(oOwner)) o->disable();
    makeDialog(cTitle, aSize, CENTERXY(aSize, oParent));
    setWaitCursor();
    // What setAppWindow gives back is kept in AppWindow, and bfClose makes it the application
    // window again.
    at(M::AppWindow) = rt::ui::setAppWindow(self());
    at(M::qstSave) = RSC(rt::Value("QST_SAVE"));
}

void BaseForm::makeController(const rt::Value& oAreaArg) {
    // A non-object oArea makes the form itself the area the controller works over.
    rt::Value oArea = oAreaArg.isObject() ? oAreaArg : self();
    rt::Value ctrl = rt::newObject(XbpGetController::classDesc(), {oArea});
    auto& gc = rt::native<XbpGetController>(*ctrl.obj(), "XbpGetController");
    // The block holds a counted reference, so the form lives as long as the controller keeps the
    // block; the wasDestroyed test stops a second close once the dialog is gone.
    rt::Ref<rt::Object> hold(this);
    // Whatever the controller passes, the form closes as if from the window:
    // by name, as a form's subclass may replace close.
    gc.at(XbpGetController::M::ExitBlock) = rt::makeBlock([hold](rt::Args&) -> rt::Value {
        auto& f = static_cast<BaseForm&>(*hold);
        if (!f.wasDestroyed()) f.send("close");
        return rt::Value();
    }, 1);
    // The exit block must be in place before create, so that every exit goes through close.
    gc.create();
    at(M::oCtrl) = ctrl;
}

void BaseForm::bfCreate(const rt::Value& oArea) { makeController(oArea); }

XbpGetController* BaseForm::controller() const { return dynamic_cast<XbpGetController*>(at(M::oCtrl).obj()); }

void BaseForm::prepareActivate() {
    // Editability comes first, so the edit controls are configured before the read starts. nIndex
    // and RecN are taken from the host only while empty, so values the host set before activate
    // are kept; RecN is taken only for an existing document (lNew false).
    setEditable();
    inAlias(at(M::FormAlias), [](rt::WorkArea& w) { w.goTop(); });
    if (rt::WorkArea* fa = forms::areaOf(at(M::FormAlias))) rt::selectAreaNo(fa->number());
    if (rt::WorkArea* host = forms::areaOf(at(M::Alias))) {
        if (rt::valueIsEmpty(at(M::nIndex))) at(M::nIndex) = rt::Value(host->orderNo());
        if (!isTrue(at(M::lNew)) && rt::valueIsEmpty(at(M::RecN))) at(M::RecN) = rt::Value(double(host->recNo()));
    }
    // The host's browse shows itself (a WBrowse replaces show by name).
    if (rt::Value b = at(M::Browse); b.isObject()) win::send(b, "show");
    setNormalCursor();
}

rt::Value BaseForm::bfActivate(const rt::Value& lModal) {
    // Only a logical false makes the read modeless: activate() and activate(NIL) are modal,
    // activate(.F.) is not.
    bool modal = !lModal.isLog() || lModal.b();
    prepareActivate();
    rt::Value ctrl = at(M::oCtrl);
    if (XbpGetController* gc = controller()) gc->read(at(M::startItem), rt::Value(modal));
    return ctrl;
}

bool BaseForm::openBrowse(const rt::Value& xIndex, const rt::Value& xFor) {
    // A form with no structure or no temporary alias needs no table, and that counts as success.
    if (rt::valueIsEmpty(at(M::Struct)) || rt::valueIsEmpty(at(M::FormAlias))) return true;
    std::string tmp = TEMPFILE(tempTableFolder(rt::Value(win::trimmed(at(M::tmpPath)))), "SWP");
    at(M::tmpFile) = rt::Value(tmp);
    // TEMPFILE has said why when it made no file.
    if (tmp.empty()) return false;
    DbOpenArgs a;
    a.file = rt::Value(tmp);
    a.alias = at(M::FormAlias);
    a.structure = at(M::Struct);
    a.index = xIndex;
    a.forCond = xFor;
    // In access mode the temporary table is opened shared and then locked whole.
    a.shared = rt::Value(isTrue(at(M::AccMode)));
    a.isNew = rt::Value(true);
    // A DBOPEN that reports success still fails here when the alias cannot be found afterwards.
    rt::WorkArea* w = DBOPEN(a) ? forms::areaOf(at(M::FormAlias)) : nullptr;
    if (!w) {
        MSGWARN(rt::Value("Unable to create file: " + shownFileName(tmp)));
        return false;
    }
    if (isTrue(at(M::AccMode))) w->lockFile();
    return true;
}

void BaseForm::setEditable() {
    // The block is evaluated on each call, so lEdit follows whatever it answers now.
    if (rt::Value b = at(M::editableBlock); b.isBlock()) at(M::lEdit) = rt::evalBlock(b);
    bool edit = isTrue(at(M::lEdit));
    // Only the drawing area's direct children that are single-line or multi-line edits are
    // changed; other kinds of control are skipped.
    for (const rt::Value& kid : drawingArea()->childList()) {
        if (auto* sle = dynamic_cast<rt::ui::Sle*>(kid.obj())) sle->at(rt::ui::Sle::M::editable) = rt::Value(edit);
        else if (auto* mle = dynamic_cast<rt::ui::Mle*>(kid.obj())) mle->at(rt::ui::Mle::M::editable) = rt::Value(edit);
        else continue;
        // By name: an edit control of the form's may replace configure.
        win::send(kid, "configure");
    }
}

void BaseForm::dropTempTable() {
    if (rt::valueIsEmpty(at(M::FormAlias))) return;
    // The table files are erased even when the alias was not open, as long as tmpFile holds a
    // name.
    if (rt::WorkArea* w = forms::areaOf(at(M::FormAlias))) rt::closeArea(w->number());
    if (rt::Value f = at(M::tmpFile); f.isStr()) forms::eraseTableFiles(f.str());
}

void BaseForm::dropSearchResult() {
    // Nothing is done unless the browse is a WBrowse that is showing a search result.
    auto* browse = dynamic_cast<WBrowse*>(at(M::Browse).obj());
    if (!browse || !browse->inSearch()) return;
    rt::WorkArea* w = forms::areaOf(browse->at(WBrowse::M::CurAlias));
    if (!w) return;
    rt::closeArea(w->number());
    // TmpFile may be one table name, whose companion files go too, or an array of file names, each
    // erased as given.
    rt::Value files = browse->at(WBrowse::M::TmpFile);
    if (files.isStr()) forms::eraseTableFiles(files.str());
    if (rt::Array* list = files.arr())
        for (const rt::Value& f : list->items)
            if (f.isStr()) rt::fileErase(f.sv());
}

void BaseForm::storeOpenCell() {
    auto* col = dynamic_cast<GetColumn*>(GetColumn::activeColumn().obj());
    auto* b = dynamic_cast<rt::ui::Browse*>(at(M::Browse).obj());
    // The active column is stored only when it belongs to this form's browse; a column of another
    // window is left alone.
    if (!col || !b || !col->isActive()) return;
    for (int i = 1; i <= b->colCount(); ++i)
        if (b->column(i) == col) return col->hiliteRow(b->rowPos(), false);
}

// The temporary table goes first. The host is then unlocked and given back its order, and the area
// selected before the form is selected again only when there is a host alias.
void BaseForm::releaseTables() {
    dropTempTable();
    inAlias(at(M::Alias), [&](rt::WorkArea& w) {
        w.unlockAll();
        w.setOrder(int(at(M::nIndex).asInt()));
    });
    if (!rt::valueIsEmpty(at(M::Alias))) rt::selectAreaNo(int(at(M::nSelect).asInt()));
    dropSearchResult();
    if (rt::Value b = at(M::Browse); b.isObject()) {
        // Column widths are saved while the browse still exists.
        if (auto* wb = dynamic_cast<WBrowse*>(b.obj())) wb->saveColWidth();
        // By name: the host's browse (a WBrowse or a form's subclass) replaces destroy.
        win::send(b, "destroy");
    }
}

// choice 1 saves, 2 leaves without saving, 3 stays. It remains 2 without any question when lOk is
// already set or the form is not editable.
void BaseForm::bfClose(const rt::Value& lGetDataArg) {
    if (wasDestroyed()) return;
    // Keeps the form alive through destroy and the atExit block.
    rt::Ref<rt::Object> hold(this);
    rt::Value ctrl = at(M::oCtrl);
    // A logical argument overrides StdGetData; any other argument leaves the decision to
    // StdGetData.
    bool getData = lGetDataArg.isLog() ? lGetDataArg.b() : isTrue(at(M::StdGetData));
    bool edit = isTrue(at(M::lEdit));
    int choice = 2;
    if (!isTrue(at(M::lOk)) && edit) {
        rt::Value question = rt::makeArray({at(M::qstSave)});
        if (!isFalse(at(M::l3ChoiceAtAxit)))
            choice = int(YESNOCONT(question).asInt());
        else
            // Two answers only: Yes leaves without saving, No stays in the
            // form; saving then needs lOk set by the host.
            choice = isTrue(YESNO(question)) ? 2 : 3;
    }

    XbpGetController* gc = controller();
    // A refused save leaves the form running: lOk and the controller's lExit are reset, and
    // nothing is released.
    auto stayOpen = [&] {
        at(M::lOk) = rt::Value(false);
        if (gc) gc->at(XbpGetController::M::lExit) = rt::Value(false);
    };
    // Saving: the open cell is stored, the controller's values are read once (StdGetData is
    // cleared), then post-validation, postBlock and write may each refuse in that order. Only then
    // is the host committed, unlocked and given back its order.
    if ((isTrue(at(M::lOk)) || choice == 1) && edit) {
        storeOpenCell();
        at(M::lOk) = rt::Value(true);
        if (getData) {
            if (gc) gc->getData();
            at(M::StdGetData) = rt::Value(false);
        }
        if (gc && !gc->postValidate()) return stayOpen();
        if (rt::Value b = at(M::postBlock); b.isBlock() && isFalse(rt::evalBlock(b))) return stayOpen();
        if (rt::Value b = at(M::write); b.isBlock() && isFalse(rt::evalBlock(b))) return stayOpen();
        inAlias(at(M::Alias), [&](rt::WorkArea& w) {
            if (!at(M::RecN).isNil()) w.goTo(std::uint32_t(at(M::RecN).asInt()));
            // What was written is committed before any lock goes.
            w.commit();
            w.unlockAll();
            w.setOrder(int(at(M::nIndex).asInt()));
        });
        // The parent browse is refreshed in its order only after a save.
        if (auto* pb = dynamic_cast<WBrowse*>(at(M::ParentBrw).obj())) pb->freshOrder();
    } else if (choice == 2 && !isTrue(at(M::lOk))) {
        auto* pb = dynamic_cast<WBrowse*>(at(M::ParentBrw).obj());
        if (pb && isTrue(at(M::lNew))) {
            pb->xgoTop();
        } else {
            inAlias(at(M::Alias), [&](rt::WorkArea& w) {
                w.setOrder(int(at(M::nIndex).asInt()));
                if (!at(M::RecN).isNil()) w.goTo(std::uint32_t(at(M::RecN).asInt()));
            });
        }
    }
    // Cancel: lCanClose false tells the controller that the close was refused, and tables, windows
    // and focus are left as they are.
    if (choice == 3) {
        if (gc) gc->at(XbpGetController::M::lCanClose) = rt::Value(false);
        return;
    }

    releaseTables();
    // liveWindow keeps a form that has been destroyed meanwhile from being enabled or made the
    // application window.
    if (auto* o = rt::ui::partOf(liveWindow(M::oOwner))) o->enable();
    rt::ui::setAppFocus(at(M::LastFocus));
    rt::ui::setAppWindow(liveWindow(M::AppWindow));
    if (gc) {
        // A Cancel answered before refused the close: this time the form goes,
        // and the controller goes with it (a kept one would hold the form).
        gc->at(XbpGetController::M::lCanClose) = rt::Value(true);
        gc->killRead();
    }
    // The dialog goes before the documents it opened, and atExit runs last with the form as its
    // argument.
    Dialog::destroy();
    closeOpenDoc();
    if (rt::Value b = at(M::atExit); b.isBlock()) rt::evalBlock(b, {self()});
}

// The window remembered in member m, or, when that was a document form
// closed meanwhile (two documents open, the earlier one closed first), the
// one that form remembered in its place: never a window that is gone.
rt::Value BaseForm::liveWindow(M::Slot m) {
    // Follows the chain of destroyed forms for at most 64 links, then gives NIL. For example, B
    // opened while A was the application window; once A is closed, B takes A's own AppWindow
    // instead.
    rt::Value w = at(m);
    for (int guard = 0; guard < 64; ++guard) {
        auto* f = w.isObject() ? dynamic_cast<BaseForm*>(w.obj()) : nullptr;
        if (!f || !f->wasDestroyed()) return w;
        w = f->at(m);
    }
    return {};
}

void BaseForm::addOpenDList(const rt::Value& cTitle) {
    rt::Value list = at(M::OpenDocList);
    // Anything other than an array is replaced by an empty one.
    if (!list.isArray()) {
        list = rt::makeArray();
        at(M::OpenDocList) = list;
    }
    // A string title already in the list is not added twice; a non-string title is always added.
    for (const rt::Value& t : list.arr()->items)
        if (t.isStr() && cTitle.isStr() && t.sv() == cTitle.sv()) return;
    list.arr()->push(cTitle);
}

void BaseForm::closeOpenDoc() {
    rt::Value list = at(M::OpenDocList);
    if (rt::Array* a = list.arr()) {
        // DESTROYWINDOW is called for each title as the list stood when this started, and the list
        // is emptied afterwards.
        std::vector<rt::Value> titles = a->items;
        rt::Value main = memvar("oMainDlg");
        for (const rt::Value& t : titles) DESTROYWINDOW(main, t);
    }
    at(M::OpenDocList) = rt::makeArray();
}

void BaseForm::setWaitCursor() {
    if (auto* o = rt::ui::partOf(at(M::oOwner))) o->setPointer(kWaitPointer, kSystemPointer);
}

void BaseForm::setNormalCursor() {
    if (auto* o = rt::ui::partOf(at(M::oOwner))) o->setPointer(kNormalPointer, kSystemPointer);
}

// Works in the currently selected area. nFrom is a 1-based position in aRecNos, defaults to 1 and
// never drops below 1. For example, aRecNos {7, 9, 12} with nFrom 2 deletes records 9 and 12.
void BaseForm::deleteRecordsAtSaving(const rt::Value& lSkip, const rt::Value& nFrom, const rt::Value& aRecNos) {
    if (isTrue(lSkip)) return;
    rt::WorkArea* w = rt::currentArea();
    rt::Array* recs = aRecNos.arr();
    if (!w || !recs) return;
    long from = nFrom.isNum() ? long(nFrom.asInt()) : 1;
    for (long i = std::max(from, 1L); i <= long(recs->size()); ++i) {
        w->goTo(std::uint32_t((*recs)[std::size_t(i - 1)].asInt()));
        w->deleteRecord();
    }
}

// Opens a place at the current row n of the temporary table: a row is appended, rows n and after
// move down by one, and the appended row's values are written at n.
void BaseForm::insertPosition() {
    rt::WorkArea* w = forms::areaOf(at(M::FormAlias));
    if (!w) return;
    std::uint32_t n = w->recNo();
    int fields = w->fieldCount();
    rt::Value browse = at(M::Browse);
    auto* wb = dynamic_cast<WBrowse*>(browse.obj());
    // back belongs to the search result; addRec may be the host browse's own.
    if (wb && wb->inSearch()) win::send(browse, "back");
    // The row count before the append is how a refused append is recognised below.
    const std::uint32_t rows = w->lastRec();
    rt::inArea(w->number(), [&] {
        // The browse's own addRec is used when it has one; otherwise a plain NETAPPEND runs in the
        // temporary table's area.
        if (browse.isObject() && browse.obj()->hasMethod("addRec")) win::send(browse, "addRec");
        else NETAPPEND(false);
        return 0;
    });
    // A refused append (a lock held elsewhere, a full disk, a host's addRec
    // saying no) added no row to move into: the refusal has been shown, and
    // shifting now would write the last row over the one before it.
    if (w->lastRec() == rows) {
        if (n != 0) w->goTo(n);
        return;
    }
    // n is 0 when there was no current row. The values taken next are those of the row the area
    // stands on after the append.
    if (n == 0 || w->eof()) return;
    std::vector<rt::Value> added(static_cast<std::size_t>(fields));
    for (int i = 0; i < fields; ++i) added[std::size_t(i)] = w->getField(i);
    // Every row from n on moves one record down, the appended row being the
    // last. The walk goes in the order of the records: in an index order the
    // values it moves change the keys it walks by, and a row would be
    // written over another.
    const int order = w->orderNo();
    w->setOrder(0);
    w->goBottom();
    w->skip(-1);
    // Trace with 6 rows after the append and n = 3: start at 5; copy 5 to 6, move to 4; copy 4 to
    // 5, move to 3; copy 3 to 4, move to 2. Then 2 < 3 ends the walk.
    while (w->recNo() >= n && !w->bof()) {
        std::vector<rt::Value> row(static_cast<std::size_t>(fields));
        for (int i = 0; i < fields; ++i) row[std::size_t(i)] = w->getField(i);
        w->skip(1);
        for (int i = 0; i < fields; ++i) w->putField(i, row[std::size_t(i)]);
        w->skip(-2);
    }
    // The order is restored before goTo, so the browse sees the table in the order it had.
    w->setOrder(order);
    w->goTo(n);
    for (int i = 0; i < fields; ++i) w->putField(i, added[std::size_t(i)]);
    w->commit();
    if (auto* b = dynamic_cast<rt::ui::Browse*>(browse.obj())) b->refreshAll();
}

namespace {

// The methods both form classes share.
void addSharedMethods(rt::ClassDesc* c) {
    // Most methods give back self; setWaitCursor, setNormalCursor and DeleteRecordsAtSaving give
    // back NIL.
    auto me = [](rt::Object& o) -> BaseForm& { return rt::native<BaseForm>(o, "BaseForm"); };
    c->addMethod("OpenBrowse", [me](rt::Object& o, rt::Args& a) {
        me(o).openBrowse(a[0], a[1]);
        return o.self();
    });
    c->addMethod("SetEditable", [me](rt::Object& o, rt::Args&) {
        me(o).setEditable();
        return o.self();
    });
    c->addMethod("AddOpenDList", [me](rt::Object& o, rt::Args& a) {
        me(o).addOpenDList(a[0]);
        return o.self();
    });
    c->addMethod("CloseOpenDoc", [me](rt::Object& o, rt::Args&) {
        me(o).closeOpenDoc();
        return o.self();
    });
    c->addMethod("setWaitCursor", [me](rt::Object& o, rt::Args&) {
        me(o).setWaitCursor();
        return rt::Value();
    });
    c->addMethod("setNormalCursor", [me](rt::Object& o, rt::Args&) {
        me(o).setNormalCursor();
        return rt::Value();
    });
    c->addMethod("DeleteRecordsAtSaving", [me](rt::Object& o, rt::Args& a) {
        me(o).deleteRecordsAtSaving(a[0], a[1], a[2]);
        return rt::Value();
    });
    c->addMethod("insertPosition", [me](rt::Object& o, rt::Args&) {
        me(o).insertPosition();
        return o.self();
    });
    // Read does nothing here: activate starts the controller's read.
    c->addMethod("Read", [](rt::Object& o, rt::Args&) { return o.self(); });
}

// close(block) sets the close callback, as on every window.
bool setsCallback(rt::Object& o, rt::Args& a) {
    // Only a call with exactly one argument that is a block sets the callback; any other call
    // closes the form.
    if (a.count() != 1 || !a[0].isBlock()) return false;
    o.at(rt::ui::Part::M::close) = a[0];
    return true;
}

}  // namespace

rt::ClassDesc* BaseForm::classDesc() {
    // Built once, on the first call; the same descriptor is given back after that.
    static rt::ClassDesc* cls = [] {
        auto* c = rt::ui::defineNativePartClass<BaseForm>("BaseForm", rt::ui::Dialog::classDesc());
        rt::addMemberSlots<BaseForm::M>(c);
        auto me = [](rt::Object& o) -> BaseForm& { return rt::native<BaseForm>(o, "BaseForm"); };
        c->addMethod("init", [me](rt::Object& o, rt::Args& a) {
            me(o).bfInit(a[0], a[1], a[2], a[3], a[4]);
            return o.self();
        });
        c->addMethod("create", [me](rt::Object& o, rt::Args& a) {
            me(o).bfCreate(a[0]);
            return o.self();
        });
        c->addMethod("close", [me](rt::Object& o, rt::Args& a) {
            if (!setsCallback(o, a)) me(o).bfClose(a[0]);
            return o.self();
        });
        c->addMethod("activate", [me](rt::Object& o, rt::Args& a) { return me(o).bfActivate(a[0]); });
        addSharedMethods(c);
        c->addMethod("initClass", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

// ---- BrowserForm ----------------------------------------------------------------------

rt::Value BrowserForm::mainWindow() {
    // brInit sets oParent to a drawing area, so this is the object that area names as its parent,
    // or NIL when oParent is not a part.
    rt::ui::Part* area = rt::ui::partOf(at(M::oParent));
    return area ? area->parentValue() : rt::Value();
}

void BrowserForm::brInit(const rt::Value& cTitle, const rt::Value& aSize, const rt::Value& lNew,
                         const rt::Value& oParentArg) {
    // Parent and owner are both the drawing area of the given parent. Unlike bfInit, no owner is
    // disabled and the application window is not changed.
    rt::Value oParent = oParentArg.isObject() ? oParentArg : rt::ui::appDesktop();
    rt::Value da = win::drawingAreaOf(oParent);
    initMembers(lNew, da, da);
    rt::Value pos = CENTERXY(aSize, oParent);
    // CENTERXY's first coordinate is kept and the second is set to 12.
    if (rt::Array* p = pos.arr(); p && p->size() >= 2) (*p)[1] = rt::Value(12);
    makeDialog(cTitle, aSize, pos);
    setWaitCursor();
}

void BrowserForm::brCreate(const rt::Value& oArea) {
    // The form is registered with the main window under its title; brClose unregisters it under
    // the same title.
    REGISTERWINDOW(mainWindow(), at(Dialog::M::title), self());
    makeController(oArea);
}

rt::Value BrowserForm::brActivate() {
    prepareActivate();
    rt::Value ctrl = at(M::oCtrl);
    // The browser form always reads modelessly.
    if (XbpGetController* gc = controller()) gc->read(at(M::startItem), rt::Value(false));
    return ctrl;
}

// Closing asks nothing and saves nothing. The documents this form opened are closed before its
// tables are released, and no owner or application window is restored, since brInit changed
// neither.
void BrowserForm::brClose() {
    if (wasDestroyed()) return;
    rt::Ref<rt::Object> hold(this);
    UNREGISTERWINDOW(mainWindow(), at(Dialog::M::title), self());
    closeOpenDoc();
    releaseTables();
    rt::ui::setAppFocus(at(M::LastFocus));
    if (XbpGetController* gc = controller()) gc->killRead();
    Dialog::destroy();
    if (rt::Value b = at(M::atExit); b.isBlock()) rt::evalBlock(b, {self()});
}

rt::ClassDesc* BrowserForm::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::ui::defineNativePartClass<BrowserForm>("BrowserForm", BaseForm::classDesc());
        auto me = [](rt::Object& o) -> BrowserForm& { return rt::native<BrowserForm>(o, "BrowserForm"); };
        c->addMethod("init", [me](rt::Object& o, rt::Args& a) {
            me(o).brInit(a[0], a[1], a[2], a[3]);
            return o.self();
        });
        c->addMethod("create", [me](rt::Object& o, rt::Args& a) {
            me(o).brCreate(a[0]);
            return o.self();
        });
        c->addMethod("close", [me](rt::Object& o, rt::Args& a) {
            if (!setsCallback(o, a)) me(o).brClose();
            return o.self();
        });
        c->addMethod("activate", [me](rt::Object& o, rt::Args&) { return me(o).brActivate(); });
        c->addMethod("initClass", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

rt::Value FORMPRESPARM() {
    // Each entry is a two-element array {id, value}; colours are rgbColor results stored as
    // numbers.
    auto pp = [](int id, rt::Value v) { return rt::makeArray({rt::Value(id), std::move(v)}); };
    auto rgb = [](int r, int g, int b) { return rt::Value(double(rt::ui::rgbColor(r, g, b))); };
    return rt::makeArray({pp(114, rt::Value(18)), pp(113, rt::Value(2)), pp(120, rt::Value(18)), pp(127, rt::Value(18)),
                          pp(102, rgb(240, 240, 240)), pp(101, rt::Value(1)), pp(104, rgb(190, 190, 190)),
                          pp(103, rt::Value(1)), pp(118, rgb(117, 117, 165)), pp(125, rgb(117, 117, 165)),
                          pp(117, rt::Value(0)), pp(124, rt::Value(0))});
}

namespace {
// Both class descriptors are built and FORMPRESPARM is registered by name during static
// initialisation, before any form is made.
const bool registered = [] {
    BaseForm::classDesc();
    BrowserForm::classDesc();
    rt::registerFunction("FORMPRESPARM", [](rt::Args&) { return FORMPRESPARM(); });
    return true;
}();
}  // namespace

}  // namespace voska
