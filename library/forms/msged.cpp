// The message table editor: the browse window "Resources", the record copy
// on F7, the check of a new key and the dialog of one key's two texts.

#include "library/forms/msged.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "library/base/locks.h"
#include "library/base/msgbox.h"
#include "library/base/msgtable.h"
#include "library/base/rsc.h"
#include "library/base/tableboxes.h"
#include "library/browse/wbrowse.h"
#include "library/entry/memospin.h"
#include "library/windows/buttonbar.h"
#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "library/windows/winlist.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/core/scope.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/events.h"

namespace voska {

namespace {

constexpr int kF7 = 65654;
constexpr int kColumnWidth = 40;
// The runtime's fixed dialog frame and the dialog icon.
constexpr int kFixedBorder = 9;
constexpr int kDialogIcon = 1007;
// Presentation parameter 4 (background) in the entry-field colour.
constexpr int kEntryFieldBackground = -47;
// Static text vertically centred.
constexpr int kTextVCenter = 8;

rt::WorkArea* rsrcArea() {
    rt::WorkArea* a = rt::areaByAlias("RSRC");
    if (!a) rt::raiseNoAlias("RSRC", "VOSKA");
    return a;
}

// The editor writes the table: one opened read-only (an installation this
// account may not write) is said so instead of failing at the first change.
bool writable(rt::WorkArea* a) {
    if (!a->readOnly()) return true;
    MSGWARN(rt::makeArray({RSC(rt::Value("MSG_RSCREADONLY")), rt::Value(shownFileName(a->table().path()))}));
    return false;
}

// The heading of a refused text: one caption per language of the dialog.
rt::Value notSavedHeading(int language) {
    rt::Value all = RSC(rt::Value("MSG_RSCNOTSAVED"));
    if (all.isArray() && int(all.arr()->size()) >= language) return all.arr()->items[std::size_t(language - 1)];
    return all;
}

rt::Value mainDialog() {
    rt::Value v;
    if (!rt::memvarGet("oMainDlg", v)) rt::raiseNoVariable("oMainDlg", "VOSKA");
    return v.deref();
}

rt::Value block(std::function<rt::Value(rt::Args&)> f) { return rt::makeBlock(std::move(f)); }

rt::Value fieldOf(rt::WorkArea* a, const char* name) {
    int i = a->fieldIndex(name);
    if (i < 0) rt::raiseNoVariable(name, "VOSKA");
    return a->getField(i);
}

// A memo as one browse cell: every CR LF pair one blank, cut or filled to
// 40 characters.
std::string cellText(const rt::Value& memo) {
    std::string s = memo.isStr() ? memo.str() : std::string();
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else {
            out += s[i];
        }
    }
    out.resize(kColumnWidth, ' ');
    return out;
}

rt::Value memoColumn(const char* field) {
    return block([field](rt::Args&) { return rt::Value(cellText(fieldOf(rsrcArea(), field))); });
}

// The browse's font size as the compound name wants it.
std::string browseFontSize() {
    rt::Value v;
    if (!rt::memvarGet("StdBrwsFntSize", v)) return "9";
    v = v.deref();
    if (v.isStr()) return win::trim(v.sv());
    return win::trim(rt::numToStr(v.isNum() ? v : rt::Value(9)));
}

// The browse a block is handed: the button bar's (its refObj) and the cell
// validations' are the editor's own WBrowse; null before it exists.
WBrowse* browseOf(const rt::Value& v) { return v.isObject() ? dynamic_cast<WBrowse*>(v.obj()) : nullptr; }

rt::Value descriptions() {
    rt::Value always = block([](rt::Args&) { return rt::Value(true); });
    auto action = [](void (*run)(WBrowse&)) {
        return block([run](rt::Args& a) {
            const MessageTableOrder byteOrder;
            rt::Value held = a[0];
            if (WBrowse* b = browseOf(held)) run(*b);
            return rt::Value();
        });
    };
    rt::Value inSearch = block([](rt::Args& a) {
        WBrowse* b = browseOf(a[0]);
        return rt::Value(b && b->inSearch());
    });
    return rt::makeArray({
        rt::makeArray({rt::Value(1002), action([](WBrowse& b) { b.find(false); }), always, rt::Value("HLP_FIND"),
                       rt::Value(), rt::Value(1)}),
        rt::makeArray({rt::Value(1011), action([](WBrowse& b) { b.back(); }), inSearch, rt::Value("HLP_BKFIND")}),
        rt::makeArray({rt::Value(1000), action([](WBrowse& b) { b.append(); }), always, rt::Value("HLP_NEW")}),
        rt::makeArray({rt::Value(1001), action([](WBrowse& b) { b.deleteRecord(); }), always, rt::Value("HLP_DEL")}),
    });
}

ResourceDialog& dialogOf(rt::Object& o) { return rt::native<ResourceDialog>(o, "ResourceDialog"); }

}  // namespace

rt::Value RESBROWSE() {
    rt::Value main = mainDialog();
    const rt::Value title("Resources");
    if (ACTIVATEWINDOW(main, title)) return {};
    rt::WorkArea* a = rsrcArea();
    if (!writable(a)) return {};
    // The host's collation for its own tables is not the message table's.
    const MessageTableOrder byteOrder;
    rt::selectAreaNo(a->number());
    a->setOrder(1);

    rt::Value fields = rt::makeArray({rt::Value("Rsrc->RscName"), memoColumn("RUSSIAN"), memoColumn("LATVIAN")});
    rt::Value heads = rt::makeArray({rt::Value("Resource ID"), rt::Value("Russian"), rt::Value("Latvian")});
    if (a->fieldCount() >= 4) {
        fields.arr()->push(rt::Value("Rsrc->Owner"));
        heads.arr()->push(rt::Value("Owner"));
    }

    rt::Value dlg = rt::newObject(WBDialog::classDesc(), {main, title});
    auto& window = rt::native<WBDialog>(*dlg.obj(), "WBDialog");
    window.wbCreate(true, false);
    rt::Value bar = rt::newObject(ButtonBar::classDesc(), {dlg, descriptions()});
    rt::native<ButtonBar>(*bar.obj(), "ButtonBar").barCreate();
    // Keys are looked up in capitals: one typed in small letters would be a
    // message no lookup finds, beside the key it duplicates.
    rt::Value pictures = rt::makeArray({rt::Value("@!")});
    while (pictures.arr()->size() < fields.arr()->size()) pictures.arr()->push(rt::Value());
    rt::Value browse = rt::newObject(WBrowse::classDesc(), {dlg, fields, heads, rt::Value(), pictures});
    auto& b = rt::native<WBrowse>(*browse.obj(), "WBrowse");
    b.messageTable = true;

    b.at(WBrowse::M::postValid) =
        rt::makeArray({block([](rt::Args& x) { return rt::Value(RESIDEXS(x[0])); })});
    // A text column opens the text dialog instead of an edit in the cell.
    rt::Value openDialog = block([](rt::Args& x) {
        rt::Value opened = rt::inArea(rsrcArea()->number(), [] { return RESEDIT(); });
        rt::Value held = x[0];
        if (opened.isObject()) dialogOf(*opened.obj()).showsIn(held);
        if (WBrowse* on = browseOf(held)) on->refreshCurrent();
        return rt::Value(false);
    });
    b.at(WBrowse::M::preValid) =
        rt::makeArray({block([](rt::Args&) { return rt::Value(true); }), openDialog, openDialog, rt::Value()});
    rt::Args none(nullptr, nullptr, nullptr, 0);
    b.wbCreate(none);
    b.at(WBrowse::M::aHotKeys) = rt::makeArray({rt::makeArray({rt::Value(kF7), block([](rt::Args&) { return rt::Value(true); }),
                                                               block([](rt::Args& x) {
                                                                   BROWSECOPYRECORD(x[0]);
                                                                   return rt::Value();
                                                               })})});
    const std::string size = browseFontSize();
    for (auto [col, face] : {std::pair{2, ".Arial Cyr"}, std::pair{3, ".Arial Baltic"}}) {
        rt::Value column = b.getColumn(col);
        if (auto* c = dynamic_cast<rt::ui::Column*>(column.obj()))
            if (auto* area = dynamic_cast<rt::ui::CellGroup*>(c->dataArea().obj()))
                area->setFontCompoundName(size + face);
    }
    window.wbShow();
    return dlg;
}

void BROWSECOPYRECORD(const rt::Value& oBrowse) {
    WBrowse* b = browseOf(oBrowse);
    if (!b) return;
    const MessageTableOrder order(b->messageTable);
    rt::WorkArea* a = rt::areaByAlias(win::trimmed(b->at(WBrowse::M::Alias)));
    if (!a || a->eof()) return;
    std::vector<rt::Value> values;
    for (int i = 0; i < a->fieldCount(); ++i) values.push_back(a->getField(i));
    auto write = [a, &values] {
        for (int i = 0; i < int(values.size()) && i < a->fieldCount(); ++i) a->putField(i, values[i]);
    };

    // The copy is written by the append itself, while the new record is
    // still locked by it: a refused lock can never leave an empty record.
    // The browse's own atAppend (if any) runs first, as on any append.
    rt::Value& atAppend = b->at(WBrowse::M::atAppend);
    rt::Value before = atAppend;
    bool written = false;
    atAppend = block([&](rt::Args& x) {
        if (before.isBlock()) rt::evalBlock(before, {x[0]});
        write();
        written = true;
        return rt::Value();
    });
    std::uint32_t last = a->lastRec();
    bool appended = false;
    {
        rt::AtScopeExit restore([&] { b->at(WBrowse::M::atAppend) = before; });
        appended = b->append();
    }

    // A host's own Append block makes the record without atAppend: then the
    // copy is written into it inside a transaction.
    if (!written && appended && a->lastRec() > last && a->recNo() > last) {
        rt::sequence([&] {
            rt::inArea(a->number(), [&] { beginTransaction(rt::makeArray({rt::Value(a->alias())})); });
            write();
            endTransaction();
        });
    }
    b->refreshAll();
}

bool RESIDEXS(const rt::Value& oGet) {
    rt::WorkArea* a = rsrcArea();
    // By name: the cell editor is an edit field or a combo box, which both answer it.
    rt::Value key = win::send(oGet, "editBuffer");
    bool exists = false;
    {
        const MessageTableOrder byteOrder;
        rt::PositionKeeper keep(a);
        std::uint32_t rec = a->recNo();
        a->setOrder(1);
        if (key.isStr() && a->seek(key, false)) exists = a->recNo() != rec;
    }
    if (!exists) return true;
    SAYWAIT(rt::Value("Resource already exists"));
    return false;
}

rt::Value RESEDIT() {
    rt::WorkArea* a = rsrcArea();
    rt::Value title(win::trimmed(fieldOf(a, "RSCNAME")));
    rt::Value main = mainDialog();
    if (ACTIVATEWINDOW(main, title)) return {};
    rt::Value dlg = rt::newObject(ResourceDialog::classDesc(), {main, title});
    dialogOf(*dlg.obj()).dlgCreate();
    return dlg;
}

// ---- _ResourceDialog ---------------------------------------------------------

void ResourceForm::formInit(rt::Args& a) {
    rt::Value parent = a[0].isObject() ? a[0] : rt::ui::appDesktop();
    rt::Value owner = a[1].isObject() ? a[1] : parent;
    rt::Value size = a[3].isArray() ? a[3] : win::pair(618, 471);
    rt::Value pos = a[2].isArray() ? a[2] : CENTERXY(size, parent);
    rt::Value visible = a[5].isLog() ? a[5] : rt::Value(false);
    rt::Value argv[6] = {parent, owner, pos, size, a[4], visible};
    rt::Args args(argv, nullptr, nullptr, 6);
    Dialog::init(args);
    at(Dialog::M::taskList) = rt::Value(true);
    at(Dialog::M::icon) = rt::Value(kDialogIcon);

    rt::Value da = drawingAreaValue();
    auto part = [&](rt::ClassDesc* cls, int x, int y, int w, int h, const rt::Value& pp = {}) {
        rt::Ref<rt::Object> o = cls->instantiate();
        rt::Value argv2[6] = {da, rt::Value(), win::pair(x, y), win::pair(w, h), pp, rt::Value(true)};
        rt::Args pa(argv2, nullptr, nullptr, 6);
        static_cast<rt::ui::Part*>(o.get())->init(pa);
        o->at(Part::M::clipSiblings) = rt::Value(true);
        return rt::Value(o);
    };
    rt::Value pp = rt::makeArray({rt::Value(4), rt::Value(kEntryFieldBackground)});
    at(M::Edit1) = part(XbpMemoEdit::classDesc(), 8, 48, 288, 376, pp);
    at(M::Edit2) = part(XbpMemoEdit::classDesc(), 312, 48, 288, 376, pp);
    at(M::Msg1) = part(rt::ui::Static::classDesc(), 8, 424, 112, 24);
    at(M::Msg2) = part(rt::ui::Static::classDesc(), 312, 424, 80, 24);
    at(M::OkButton) = part(rt::ui::PushButton::classDesc(), 176, 8, 104, 24);
    at(M::CancelButton) = part(rt::ui::PushButton::classDesc(), 328, 8, 104, 24);
    for (auto [m, caption] : {std::pair{M::Msg1, "Russian"}, std::pair{M::Msg2, "Latvian"}}) {
        at(m).obj()->at(rt::ui::Static::M::caption) = rt::Value(caption);
        at(m).obj()->at(rt::ui::Static::M::options) = rt::Value(kTextVCenter);
    }
    at(M::OkButton).obj()->at(rt::ui::PushButton::M::caption) = rt::Value("Ok");
    at(M::CancelButton).obj()->at(rt::ui::PushButton::M::caption) = rt::Value("Cancel");
}

void ResourceForm::formCreate(rt::Args& a) {
    Dialog::create(a);
    for (M::Slot m : {M::Edit1, M::Edit2, M::Msg1, M::Msg2, M::OkButton, M::CancelButton})
        if (rt::ui::Part* p = rt::ui::partOf(at(m))) p->createNow();
}

rt::ui::Mle& ResourceForm::editor(M::Slot edit) {
    rt::Value e = at(edit);
    if (!e.isObject()) rt::notNative("XbpMLE");
    return rt::native<rt::ui::Mle>(*e.obj(), "XbpMLE");
}

rt::ClassDesc* ResourceForm::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::ui::defineNativePartClass<ResourceForm>("_ResourceDialog", rt::ui::Dialog::classDesc());
        rt::addMemberSlots<M>(c);
        auto me = [](rt::Object& o) -> ResourceForm& { return rt::native<ResourceForm>(o, "_ResourceDialog"); };
        c->addMethod("init", [me](rt::Object& o, rt::Args& a) {
            me(o).formInit(a);
            return o.self();
        });
        c->addMethod("create", [me](rt::Object& o, rt::Args& a) {
            me(o).formCreate(a);
            return o.self();
        });
        return c;
    }();
    return cls;
}

// ---- ResourceDialog ------------------------------------------------------------

void ResourceDialog::dlgInit(const rt::Value& oParent, const rt::Value& cTitle) {
    rt::Value da = win::drawingAreaOf(oParent);
    rt::Value argv[2] = {da, da};
    rt::Args a(argv, nullptr, nullptr, 2);
    formInit(a);
    at(Dialog::M::title) = cTitle;
    rt::ui::Size now = currentSize();
    rt::Value size = win::pair(now.w, now.h);
    at(Dialog::M::minSize) = size;
    at(Dialog::M::maxSize) = size;
    at(Dialog::M::taskList) = rt::Value(false);
    at(Dialog::M::maxButton) = rt::Value(false);
    at(Dialog::M::minButton) = rt::Value(false);
    at(Dialog::M::border) = rt::Value(kFixedBorder);

    // The buttons' and keys' blocks end with the dialog: nothing runs after it went.
    rt::Ref<rt::Object> hold(this);
    auto closing = [hold](bool abort) {
        return block([hold, abort](rt::Args&) {
            auto& d = static_cast<ResourceDialog&>(*hold);
            if (!d.wasDestroyed()) d.dlgClose(rt::Value(abort));
            return rt::Value();
        });
    };
    auto onKey = [hold](int enterAbort) {
        // enterAbort: -1 Enter does nothing, 0 Enter saves, 1 Enter cancels.
        return block([hold, enterAbort](rt::Args& x) {
            auto& d = static_cast<ResourceDialog&>(*hold);
            if (d.wasDestroyed() || !x[0].isNum()) return rt::Value();
            long long k = x[0].asInt();
            if (k == rt::ui::key::Esc) d.dlgClose(rt::Value(true));
            else if (k == rt::ui::key::Enter && enterAbort >= 0) d.dlgClose(rt::Value(enterAbort == 1));
            return rt::Value();
        });
    };
    using Button = rt::ui::PushButton::M;
    at(Form::OkButton).obj()->at(Button::activate) = closing(false);
    at(Form::CancelButton).obj()->at(Button::activate) = closing(true);
    for (auto [m, enterAbort] : {std::pair{Form::OkButton, 0}, std::pair{Form::CancelButton, 1},
                                 std::pair{Form::Edit1, -1}, std::pair{Form::Edit2, -1}})
        at(m).obj()->at(Part::M::keyboard) = onKey(enterAbort);
    drawingArea()->at(Part::M::keyboard) = onKey(-1);
    at(Part::M::keyboard) = onKey(-1);
    // The window's close box cancels, asking when a text was changed.
    at(Part::M::close) = closing(true);

    int group = 1;
    for (Form::Slot m : {Form::Edit1, Form::Edit2, Form::CancelButton, Form::OkButton}) {
        rt::Object& p = *at(m).obj();
        p.at(Part::M::tabStop) = rt::Value(true);
        p.at(Part::M::group) = rt::Value(group);
        group = m == Form::CancelButton ? 2 : 0;
    }
    // Tab leaves the editors: a message text has no use for a TAB.
    for (Form::Slot m : {Form::Edit1, Form::Edit2}) editor(m).at(rt::ui::Mle::M::ignoreTab) = rt::Value(true);
    editor(Form::Edit1).setFontCompoundName("9.Arial Cyr");
    editor(Form::Edit2).setFontCompoundName("9.Arial Baltic");
    at(M::nRec) = rt::Value(double(rsrcArea()->recNo()));
}

void ResourceDialog::dlgCreate() {
    rt::Args none(nullptr, nullptr, nullptr, 0);
    formCreate(none);
    rt::WorkArea* a = rsrcArea();
    rt::Value russian = fieldOf(a, "RUSSIAN"), latvian = fieldOf(a, "LATVIAN");
    at(M::buff1) = russian;
    at(M::buff2) = latvian;
    at(M::oldb1) = russian;
    at(M::oldb2) = latvian;
    rt::Ref<rt::Object> hold(this);
    for (auto [edit, buff] : {std::pair{Form::Edit1, M::buff1}, std::pair{Form::Edit2, M::buff2}}) {
        rt::ui::Mle& e = editor(edit);
        M::Slot slot = buff;
        e.setValue(at(slot));
        e.dataLink() = block([hold, slot](rt::Args& x) {
            if (x.count() > 0) hold->at(slot) = x[0];
            return hold->at(slot);
        });
    }
    at(M::LastFocus) = rt::ui::appFocus();
    rt::ui::setAppFocus(self());
    rt::ui::setAppFocus(at(Form::Edit1));
    show();
    rt::ui::setAppFocus(at(Form::Edit1));
    REGISTERWINDOW(mainWindow(), at(Dialog::M::title), self());
}

rt::Value ResourceDialog::mainWindow() {
    rt::ui::Part* area = rt::ui::partOf(parentValue());
    return area ? area->parentValue() : rt::Value();
}

bool ResourceDialog::store() {
    rt::Value b1 = at(M::buff1), b2 = at(M::buff2);
    // The lookup reads these texts with its restricted evaluator: a text it
    // would refuse is not stored, and the dialog stays open with it.
    for (auto [text, language] : {std::pair{b1, 1}, std::pair{b2, 2}}) {
        std::string fault = messageTextFault(text.isStr() ? text.sv() : std::string_view());
        if (!fault.empty()) {
            MSGWARN(rt::makeArray({notSavedHeading(language), rt::Value(fault)}));
            return false;
        }
    }
    rt::WorkArea* a = rsrcArea();
    if (!writable(a)) return false;
    const MessageTableOrder byteOrder;
    int before = rt::currentAreaNo();
    rt::selectAreaNo(a->number());
    std::uint32_t was = a->recNo();
    a->goTo(std::uint32_t(at(M::nRec).asInt()));
    std::uint32_t rec = a->recNo();
    bool stored = false;
    if (lockRecord()) {
        const int ru = a->fieldIndex("RUSSIAN"), lv = a->fieldIndex("LATVIAN");
        const rt::Value oldRu = a->getField(ru), oldLv = a->getField(lv);
        // A write that fails (a full disk) leaves the record as it was, not
        // one text new and the other old; the dialog keeps both for a retry.
        stored = rt::guarded([&] {
            a->putField(ru, b1);
            a->putField(lv, b2);
            // Committed while the lock is held, so no reader sees half of it.
            a->commit();
        });
        if (!stored)
            rt::guarded([&] {
                a->putField(ru, oldRu);
                a->putField(lv, oldLv);
            });
        a->unlockRecord(rec);
        if (!stored) MSGWARN(rt::makeArray({RSC(rt::Value("MSG_DRECVERR")), rt::Value(shownFileName(a->table().path()))}));
    } else {
        SAYPD();
    }
    a->goTo(was);
    rt::selectAreaNo(before);
    return stored;
}

bool ResourceDialog::dlgClose(const rt::Value& lAbort) {
    if (wasDestroyed()) return true;
    rt::Ref<rt::Object> hold(this);
    editor(Form::Edit1).getData();
    editor(Form::Edit2).getData();
    bool save = true;
    if (isTrue(lAbort)) {
        auto changed = [&](M::Slot now, M::Slot old) {
            rt::Value n = at(now), o = at(old);
            return !(n.isStr() && o.isStr() && n.sv() == o.sv());
        };
        save = false;
        if (changed(M::buff1, M::oldb1) || changed(M::buff2, M::oldb2)) {
            int answer = yesNoAnswer(rt::Value("Save changes?"), rt::Value(), rt::Value(), at(Dialog::M::title));
            // The question closed without Yes or No (Esc, its close button)
            // keeps the dialog open with the texts as edited.
            if (answer == 3) return false;
            save = answer == 1;
        }
    }
    // A save that was asked for and did not reach the record keeps the
    // dialog open with the texts as edited.
    if (save && !store()) return false;
    // The rows showed the texts as they were when the dialog opened.
    WBrowse* shown = save ? browseOf(browse_) : nullptr;
    if (shown && !shown->wasDestroyed()) shown->refreshAll();
    browse_ = rt::Value();
    rt::ui::setAppFocus(at(M::LastFocus));
    UNREGISTERWINDOW(mainWindow(), at(Dialog::M::title), self());
    destroy();
    return true;
}

void ResourceDialog::destroy() {
    rt::Ref<rt::Object> hold(this);
    ResourceForm::destroy();
    // The blocks that hold the dialog go with it, and so do the browse and
    // the window that had the focus before it, whether the dialog closed
    // or went with its parent: else the dialog and the editor's window
    // behind it would never be freed.
    browse_ = rt::Value();
    at(M::LastFocus) = rt::Value();
    at(Part::M::keyboard) = rt::Value();
    at(Part::M::close) = rt::Value();
    if (rt::ui::Part* area = drawingArea()) area->at(Part::M::keyboard) = rt::Value();
    for (Form::Slot m : {Form::OkButton, Form::CancelButton, Form::Edit1, Form::Edit2}) {
        rt::Object* part = at(m).isObject() ? at(m).obj() : nullptr;
        if (!part) continue;
        part->at(Part::M::keyboard) = rt::Value();
        if (m == Form::OkButton || m == Form::CancelButton) part->at(rt::ui::PushButton::M::activate) = rt::Value();
        else editor(m).dataLink() = rt::Value();
    }
}

rt::ClassDesc* ResourceDialog::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::ui::defineNativePartClass<ResourceDialog>("ResourceDialog", ResourceForm::classDesc());
        rt::addMemberSlots<M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            dialogOf(o).dlgInit(a[0], a[1]);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args&) {
            dialogOf(o).dlgCreate();
            return o.self();
        });
        c->addMethod("close", [](rt::Object& o, rt::Args& a) {
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(rt::ui::Part::M::close) = a[0];
                return o.self();
            }
            dialogOf(o).dlgClose(a[0]);
            return o.self();
        });
        return c;
    }();
    return cls;
}

namespace {
const bool registered = [] {
    ResourceDialog::classDesc();
    rt::registerFunction("RESBROWSE", [](rt::Args&) { return RESBROWSE(); });
    rt::registerFunction("BROWSECOPYRECORD", [](rt::Args& a) {
        BROWSECOPYRECORD(a[0]);
        return rt::Value();
    });
    rt::registerFunction("RESIDEXS", [](rt::Args& a) { return rt::Value(RESIDEXS(a[0])); });
    rt::registerFunction("RESEDIT", [](rt::Args&) { return RESEDIT(); });
    return true;
}();
}  // namespace

}  // namespace voska
