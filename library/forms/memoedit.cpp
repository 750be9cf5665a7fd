/*
 * Edits one memo field of a record in a fixed 600 by 370 dialog holding an editor and OK and Esc
 * buttons. meInit splits an "alias->field" name and notes the record. meCreate makes the window,
 * listed under the main window or modal over the application window, loads the text from the
 * host's bGetData block or freshly from the file, and links the editor to EditBuff; meActivate
 * then shows it and starts the get controller. OK runs save, which stores the text inside a
 * transaction at the noted record and puts the table back, and meClose asks about unsaved changes
 * before undoing the listing or disabled owner and destroying.
 */
#include "library/forms/memoedit.h"

#include "library/base/locks.h"
#include "library/entry/getctrl.h"
#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/base/storedchange.h"
#include "library/base/tableboxes.h"
#include "library/browse/wbrowse.h"
#include "library/forms/formcommon.h"
#include "library/windows/wincommon.h"
#include "library/windows/winlist.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"

namespace voska {

namespace {

constexpr int kWidth = 600, kHeight = 370;

// Raises when the alias has no area or the trimmed field name is not one of its fields.
rt::Value memoField(const rt::Value& alias, const rt::Value& field) {
    rt::WorkArea* w = forms::areaOf(alias);
    if (!w) rt::raiseNoAlias(win::trimmed(alias));
    int i = w->fieldIndex(win::trimmed(field));
    if (i < 0) rt::argError("MEDialog", {field});
    // The text as the file holds it now: another user may have written the
    // record since the table came to it, and OK stores the whole text back.
    if (!w->eof()) w->goTo(w->recNo());
    return w->getField(i);
}

}  // namespace

void MEDialog::meInit(const rt::Value& oWindow, const rt::Value& cTitle, const rt::Value& cField) {
    rt::Value da = win::drawingAreaOf(oWindow);
    rt::Value size = win::pair(kWidth, kHeight);
    // Centred on the owner's drawing area, which is also the parent; no owner is passed to init.
    rt::Value argv[6] = {da, rt::Value(), CENTERXY(size, da), size, rt::Value(), rt::Value(false)};
    rt::Args a(argv, nullptr, nullptr, 6);
    Part::init(a);
    at(M::LastFocus) = rt::ui::appFocus();
    // The focus and the application window are kept so meClose gives both back.
    at(M::AppWindow) = rt::ui::appWindow();

    at(Dialog::M::border) = rt::Value(forms::kFixedBorder);
    at(Dialog::M::minButton) = rt::Value(false);
    at(Dialog::M::maxButton) = rt::Value(false);
    at(Dialog::M::taskList) = rt::Value(true);
    at(Dialog::M::icon) = rt::Value(forms::kDialogIcon);
    at(Dialog::M::title) = cTitle;
    at(Dialog::M::minSize) = size;
    at(Dialog::M::maxSize) = size;

    rt::Value captions = forms::buttonCaptions();
    at(M::Edit) = forms::newPart(forms::memoEditClass(), self(), {0, 48}, {592, 288});
    at(M::okBtn) = forms::newPart(rt::ui::PushButton::classDesc(), self(), {182, 12}, {96, 24});
    at(M::EscBtn) = forms::newPart(rt::ui::PushButton::classDesc(), self(), {327, 12}, {96, 24});
    // Edit, OK and Esc get groups 1, 2 and 3 in that order.
    int group = 1;
    for (M::Slot m : {M::Edit, M::okBtn, M::EscBtn}) {
        rt::Object& p = *at(m).obj();
        p.at(Part::M::group) = rt::Value(group++);
        p.at(Part::M::tabStop) = rt::Value(true);
    }
    // The captions are the first two of the library's button captions.
    at(M::okBtn).obj()->at(rt::ui::PushButton::M::caption) = forms::elem(captions, 1);
    at(M::EscBtn).obj()->at(rt::ui::PushButton::M::caption) = forms::elem(captions, 2);

    at(M::lModal) = rt::Value(false);
    at(M::lSaved) = rt::Value(false);

    // A name with "->" names its own table: "CUST ->NOTE" gives Alias "CUST" and field "NOTE".
    // Without it the current alias is used. The field part is kept as written and trimmed where it
    // is looked up.
    std::string text = cField.isStr() ? cField.str() : std::string();
    std::size_t arrow = text.find("->");
    if (arrow == std::string::npos) {
        at(M::Alias) = rt::Value(rt::currentAlias());
        at(M::cField) = rt::Value(text);
    } else {
        at(M::Alias) = rt::Value(win::trim(text.substr(0, arrow)));
        at(M::cField) = rt::Value(text.substr(arrow + 2));
    }
    rt::WorkArea* w = rt::areaByAlias(win::trimmed(at(M::Alias)));
    // The record to show and save is the one current now, or 0 when the alias has no area.
    at(M::nRec) = rt::Value(w ? double(w->recNo()) : 0.0);
}

rt::Value MEDialog::mainWindow() {
    // The parent is the drawing area, whose parent is the main window, nil when there is none.
    rt::ui::Part* area = rt::ui::partOf(parentValue());
    return area ? area->parentValue() : rt::Value();
}

rt::ui::Mle& MEDialog::edit() { return rt::native<rt::ui::Mle>(*at(M::Edit).obj(), "XbpMLE"); }

XbpGetController* MEDialog::controller() {
    rt::Value c = at(M::oCtrl);
    // Nil until meCreate makes the controller, or when the value is not an XbpGetController.
    return c.isObject() ? dynamic_cast<XbpGetController*>(c.obj()) : nullptr;
}

void MEDialog::meCreate() {
    rt::Value me = self();
    rt::Value main = mainWindow();
    bool modal = rt::isTrue(at(M::lModal));
    // lModal is false from meInit; when a host sets it before create, the window is made on the
    // desktop with the application window as owner.
    if (!modal) {
        createNow();
        REGISTERWINDOW(main, at(Dialog::M::title), me);
        // listed_ tells destroy that the window is still registered.
        listed_ = true;
    } else {
        rt::Value argv[2] = {rt::ui::appDesktop(), rt::ui::appWindow()};
        rt::Args a(argv, nullptr, nullptr, 2);
        Part::create(a);
    }
    at(M::oOwner) = ownerValue();
    std::string dlgFont = win::settingsFont("StdDlgFntSize", "StdDlgFntName");
    if (!dlgFont.empty()) drawingArea()->setFontCompoundName(dlgFont);

    rt::ui::Mle& editor = edit();
    editor.createNow();
    std::string editFont = win::settingsFont("StdDlgFntSize", "StdBrwsFntName");
    if (!editFont.empty()) editor.setFontCompoundName(editFont);

    // bGetData and bSaveData: a host's own way to read and store the text.
    rt::Value bGet = at(M::bGetData);
    rt::Value buff = bGet.isBlock() ? rt::evalBlock(bGet) : memoField(at(M::Alias), at(M::cField));
    // seen_ is the text as read from the file, so that save can tell whether another user wrote
    // the note since; with a host reader it is nil.
    seen_ = bGet.isBlock() ? rt::Value() : buff;
    at(M::EditBuff) = buff;
    rt::Ref<rt::Object> hold(this);
    // The editor reads EditBuff through this block, and an argument is stored there first.
    editor.dataLink() = rt::makeBlock([hold](rt::Args& a) -> rt::Value {
        if (a.count() > 0) hold->at(M::EditBuff) = a[0];
        return hold->at(M::EditBuff);
    }, 1);
    editor.setValue(buff);
    // A blank text is kept as one space; meClose compares trimmed texts, so an editor still blank
    // counts as unchanged.
    at(M::originalBuff) = forms::blankText(buff) ? rt::Value(" ") : buff;

    rt::Value ok = at(M::okBtn), esc = at(M::EscBtn);
    rt::ui::partOf(ok)->createNow();
    rt::ui::partOf(esc)->createNow();
    // The buttons' blocks end with the window: a click after it went does nothing.
    ok.obj()->at(rt::ui::PushButton::M::activate) = rt::makeBlock([hold](rt::Args&) -> rt::Value {
        auto& d = static_cast<MEDialog&>(*hold);
        if (d.wasDestroyed()) return rt::Value();
        // OK closes only after a save that stored; a refused save keeps the window and its text.
        if (d.save()) d.meClose();
        return rt::Value();
    });
    esc.obj()->at(rt::ui::PushButton::M::activate) = rt::makeBlock([hold](rt::Args&) -> rt::Value {
        auto& d = static_cast<MEDialog&>(*hold);
        if (!d.wasDestroyed()) d.meClose();
        return rt::Value();
    });

    rt::Ref<XbpGetController> ctrl = XbpGetController::make(me);
    ctrl->create();
    at(M::oCtrl) = ctrl->self();
}

void MEDialog::meActivate() {
    bool modal = rt::isTrue(at(M::lModal));
    // Modal: the owner is disabled until meClose or destroy enables it again, and the flag tells
    // destroy to do so.
    if (modal)
        if (auto* o = rt::ui::partOf(at(M::oOwner))) {
            o->disable();
            ownerDisabled_ = true;
        }
    show();
    rt::ui::setAppFocus(self());
    if (XbpGetController* c = controller()) c->read(rt::Value(1), rt::Value(modal));
}

bool MEDialog::save() {
    rt::Ref<rt::Object> hold(this);
    // The selected area and the table's record are noted, so both are put back after any save that
    // returns.
    int before = rt::currentAreaNo();
    rt::WorkArea* w = rt::areaByAlias(win::trimmed(at(M::Alias)));
    if (!w) rt::raiseNoAlias(win::trimmed(at(M::Alias)));
    rt::selectAreaNo(w->number());
    std::uint32_t was = w->recNo();
    // Saves to the record noted at meInit, whatever record the table moved to meanwhile.
    w->goTo(std::uint32_t(at(M::nRec).asInt()));

    rt::Value text = edit().getData();
    // The window stays with its text, as after a refused lock.
    if (!at(M::bSaveData).isBlock() && refusedReadOnly(w)) {
        w->goTo(was);
        rt::selectAreaNo(before);
        return false;
    }
    // began and stored tell the break handler whether a transaction is open and not yet committed.
    bool began = false, stored = false;
    rt::sequence([&] {
        beginTransaction(rt::makeArray());
        began = true;
        rt::Value bSave = at(M::bSaveData);
        if (bSave.isBlock()) {
            rt::evalBlock(bSave, {text});
        } else {
            int i = w->fieldIndex(win::trimmed(at(M::cField)));
            if (i < 0) rt::argError("MEDialog", {at(M::cField)});
            // Another user deleted the record meanwhile: the text stays in
            // the window.
            if (refusedDeletedRecord(*w)) throw rt::BreakException();
            // Another user wrote the note since this window read it (the
            // lock read it again): the user chooses between the two notes.
            // Taken, the window shows the stored note; kept, this text stays
            // for OK once more to store over the one now seen.
            if (StoredChoice choice = storedChangeChoice(*w, i, seen_, text); choice != StoredChoice::Write) {
                if (choice == StoredChoice::TakeStored) {
                    at(M::EditBuff) = seen_;
                    edit().setValue(seen_);
                    at(M::originalBuff) = forms::blankText(seen_) ? rt::Value(" ") : seen_;
                }
                throw rt::BreakException();
            }
            // Written only after every check; seen_ becomes the stored text, so a second OK
            // compares against it.
            w->putField(i, text);
            seen_ = text;
        }
        // atSaved runs inside the transaction, before it ends.
        if (rt::Value b = at(M::atSaved); b.isBlock()) rt::evalBlock(b);
        endTransaction();
        stored = true;
    }, [&](const rt::Value&) {
        // A break after the locks were taken: nothing is committed, the
        // record is read back as it stands and the locks go.
        if (began && !stored) sysLockList().endTransaction(true);
    });
    // Only a save that stored sets lSaved, so meClose no longer asks, and runs atExit with the
    // dialog.
    if (stored) {
        at(M::lSaved) = rt::Value(true);
        if (rt::Value b = at(M::atExit); b.isBlock()) rt::evalBlock(b, {self()});
    }
    // The area is looked up again by alias, as the host's blocks may have closed it.
    if (rt::WorkArea* again = rt::areaByAlias(win::trimmed(at(M::Alias)))) again->goTo(was);
    rt::selectAreaNo(before);
    return stored;
}

bool MEDialog::meClose() {
    if (wasDestroyed()) return true;
    rt::Ref<rt::Object> hold(this);
    rt::Value text = edit().getData();
    std::string now = win::trimmed(text);
    // The RSRC table gets a fixed question; any other gets the library's text.
    std::string question = rt::upperAscii(win::trimmed(at(M::Alias))) == "RSRC"
                               ? std::string("Save changes?")
                               : win::trimmed(RSC(rt::Value("QST_SAVE")));
    // Asked only when nothing was saved and the trimmed text differs from the trimmed original.
    if (!rt::isTrue(at(M::lSaved)) && now != win::trimmed(at(M::originalBuff))) {
        const int answer = yesNoAnswer(rt::Value(question), rt::Value(), rt::Value(), at(Dialog::M::title));
        // The question closed without Yes or No (Esc, its close button), or a
        // save that was asked for and refused, keeps the window and its text.
        if (answer == 3 || (answer == 1 && !save())) return false;
    }
    // Undoes what meCreate or meActivate did: the modeless window is unregistered, or the modal
    // window's owner is enabled.
    if (!rt::isTrue(at(M::lModal))) {
        UNREGISTERWINDOW(mainWindow(), at(Dialog::M::title), self());
        listed_ = false;
    } else if (auto* o = rt::ui::partOf(at(M::oOwner))) {
        o->enable();
        ownerDisabled_ = false;
    }
    rt::ui::setAppFocus(at(M::LastFocus));
    rt::ui::setAppWindow(at(M::AppWindow));
    destroy();
    return true;
}

// Also reached without meClose: a window still listed is unregistered and a disabled owner
// enabled, and both flags are cleared so nothing is undone twice.
void MEDialog::destroy() {
    rt::Ref<rt::Object> hold(this);
    if (listed_) UNREGISTERWINDOW(mainWindow(), at(Dialog::M::title), self());
    if (ownerDisabled_)
        if (auto* o = rt::ui::partOf(at(M::oOwner))) o->enable();
    listed_ = ownerDisabled_ = false;
    // The controller's read ends before the window goes.
    if (XbpGetController* c = controller()) c->killRead();
    Dialog::destroy();
    // The button blocks and the editor's data link hold the dialog; clearing them lets it go.
    for (M::Slot m : {M::okBtn, M::EscBtn})
        if (rt::Value b = at(m); b.isObject()) b.obj()->at(rt::ui::PushButton::M::activate) = rt::Value();
    if (auto* e = dynamic_cast<rt::ui::Mle*>(at(M::Edit).obj())) e->dataLink() = rt::Value();
}

void MEDialog::setInputFocus() {
    // The focus goes to the first child of the drawing area, if there is one.
    std::vector<rt::Value> kids = drawingArea()->childList();
    if (!kids.empty()) rt::ui::setAppFocus(kids.front());
}

rt::ClassDesc* MEDialog::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::ui::defineNativePartClass<MEDialog>("MEDialog", rt::ui::Dialog::classDesc());
        rt::addMemberSlots<M>(c);
        auto me = [](rt::Object& o) -> MEDialog& { return rt::native<MEDialog>(o, "MEDialog"); };
        c->addMethod("init", [me](rt::Object& o, rt::Args& a) {
            me(o).meInit(a[0], a[1], a[2]);
            return o.self();
        });
        c->addMethod("create", [me](rt::Object& o, rt::Args&) {
            me(o).meCreate();
            return o.self();
        });
        c->addMethod("close", [me](rt::Object& o, rt::Args& a) {
            // A single block argument sets the close callback instead of closing.
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(Part::M::close) = a[0];
                return o.self();
            }
            me(o).meClose();
            return o.self();
        });
        c->addMethod("save", [me](rt::Object& o, rt::Args&) {
            me(o).save();
            return o.self();
        });
        // activate takes no arguments: whatever is passed (a block too: a
        // dialog has no activate callback to set) is passed over.
        c->addMethod("activate", [me](rt::Object& o, rt::Args&) {
            me(o).meActivate();
            return o.self();
        });
        c->addMethod("setInputFocus", [me](rt::Object& o, rt::Args& a) {
            // A single block argument sets the setInputFocus callback instead of moving the focus.
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(Part::M::setInputFocus) = a[0];
                return o.self();
            }
            me(o).setInputFocus();
            return o.self();
        });
        c->addMethod("initClass", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

namespace {
// Builds and registers the class during static initialisation.
const bool registered = (MEDialog::classDesc(), true);
}

}  // namespace voska
