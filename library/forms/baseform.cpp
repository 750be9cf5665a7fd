#include "library/forms/baseform.h"

#include "library/base/convert.h"
#include "library/base/dbopen.h"
#include "library/base/locks.h"
#include "library/entry/getctrl.h"
#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/forms/formcommon.h"
#include "library/windows/wincommon.h"
#include "library/windows/winlist.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/memvar.h"
#include "runtime/core/text.h"
#include "runtime/ui/app.h"
#include "runtime/ui/ps.h"
#include "runtime/data/workarea.h"

namespace voska {

namespace {


constexpr int kWaitPointer = 3, kNormalPointer = 0, kSystemPointer = 2;

rt::Value memvar(const char* name) {
    rt::Value v;
    if (!rt::memvarGet(name, v)) return rt::Value();
    return v.deref();
}

// Runs f with the work area of the alias selected; the selection is put back.
template <class F>
void inAlias(const rt::Value& alias, F&& f) {
    if (rt::WorkArea* w = forms::areaOf(alias)) rt::inArea(w->number(), [&] { f(*w); return 0; });
}

}  // namespace

// ---- BaseForm -------------------------------------------------------------------------

void BaseForm::initMembers(const rt::Value& lNew, const rt::Value& oParent, const rt::Value& oOwner) {
    set("lOk", rt::Value(false));
    set("lEdit", rt::Value(true));
    set("LastFocus", rt::ui::appFocus());
    set("lNew", lNew);
    set("l3ChoiceAtAxit", rt::Value(true));
    set("AccMode", rt::Value(false));
    set("tmpPath", memvar("DataPath"));
    set("OpenDocList", rt::makeArray());
    set("nSelect", rt::Value(rt::currentAreaNo()));
    set("oOwner", oOwner);
    set("oParent", oParent);
    set("StdGetData", rt::Value(false));
}

void BaseForm::makeDialog(const rt::Value& cTitle, const rt::Value& aSize, const rt::Value& pos) {
    rt::Value argv[6] = {rt::Value(), rt::Value(), pos, aSize, rt::Value(), rt::Value(false)};
    rt::Args a(argv, nullptr, nullptr, 6);
    Part::init(a);
    set("taskList", rt::Value(true));
    set("title", cTitle);
    set("minSize", aSize);
    set("maxSize", aSize);
    set("minButton", rt::Value(false));
    set("maxButton", rt::Value(false));
    set("border", rt::Value(forms::kFixedBorder));
    set("icon", rt::Value(forms::kDialogIcon));
    rt::Value cargv[2] = {get("oParent"), get("oOwner")};
    rt::Args c(cargv, nullptr, nullptr, 2);
    Part::create(c);
    std::string font = win::settingsFont("StdDlgFntSize", "StdDlgFntName");
    if (!font.empty()) drawingArea()->setFontCompoundName(font);
}

void BaseForm::bfInit(const rt::Value& cTitle, const rt::Value& aSize, const rt::Value& lNew, const rt::Value& oParentArg,
                      const rt::Value& oOwnerArg) {
    rt::Value oParent = oParentArg.isObject() ? oParentArg : rt::ui::appDesktop();
    rt::Value oOwner = oOwnerArg.isObject() ? oOwnerArg : rt::ui::appWindow();
    initMembers(lNew, oParent, oOwner);
    if (auto* o = rt::ui::partOf(oOwner)) o->disable();
    makeDialog(cTitle, aSize, CENTERXY(aSize, oParent));
    setWaitCursor();
    set("AppWindow", rt::ui::setAppWindow(self()));
    set("qstSave", RSC(rt::Value("QST_SAVE")));
}

void BaseForm::makeController(const rt::Value& oAreaArg) {
    rt::Value oArea = oAreaArg.isObject() ? oAreaArg : self();
    rt::Value ctrl = rt::newObject(XbpGetController::classDesc(), {oArea});
    rt::Ref<rt::Object> hold(this);
    // Whatever the controller passes, the form closes as if from the window.
    ctrl.obj()->set("ExitBlock", rt::makeBlock([hold](rt::Args&) -> rt::Value {
        auto& f = static_cast<BaseForm&>(*hold);
        if (!f.wasDestroyed()) f.send("close");
        return rt::Value();
    }, 1));
    win::send(ctrl, "create");
    set("oCtrl", ctrl);
}

void BaseForm::bfCreate(const rt::Value& oArea) { makeController(oArea); }

void BaseForm::prepareActivate() {
    setEditable();
    inAlias(get("FormAlias"), [](rt::WorkArea& w) { w.goTop(); });
    if (rt::WorkArea* fa = forms::areaOf(get("FormAlias"))) rt::selectAreaNo(fa->number());
    if (rt::WorkArea* host = forms::areaOf(get("Alias"))) {
        if (rt::valueIsEmpty(get("nIndex"))) set("nIndex", rt::Value(host->orderNo()));
        if (!isTrue(get("lNew")) && rt::valueIsEmpty(get("RecN"))) set("RecN", rt::Value(double(host->recNo())));
    }
    if (rt::Value b = get("Browse"); b.isObject()) win::send(b, "show");
    setNormalCursor();
}

rt::Value BaseForm::bfActivate(const rt::Value& lModal) {
    bool modal = !lModal.isLog() || lModal.b();
    prepareActivate();
    rt::Value ctrl = get("oCtrl");
    win::send(ctrl, "read", {get("startItem"), rt::Value(modal)});
    return ctrl;
}

bool BaseForm::openBrowse(const rt::Value& xIndex, const rt::Value& xFor) {
    if (rt::valueIsEmpty(get("Struct")) || rt::valueIsEmpty(get("FormAlias"))) return true;
    std::string tmp = TEMPFILE(win::trimmed(get("tmpPath")), "SWP");
    set("tmpFile", rt::Value(tmp));
    // TEMPFILE has said why when it made no file.
    if (tmp.empty()) return false;
    DbOpenArgs a;
    a.file = rt::Value(tmp);
    a.alias = get("FormAlias");
    a.structure = get("Struct");
    a.index = xIndex;
    a.forCond = xFor;
    a.shared = rt::Value(isTrue(get("AccMode")));
    a.isNew = rt::Value(true);
    rt::WorkArea* w = DBOPEN(a) ? forms::areaOf(get("FormAlias")) : nullptr;
    if (!w) {
        MSGWARN(rt::Value("Unable to create file: " + tmp));
        return false;
    }
    if (isTrue(get("AccMode"))) w->lockFile();
    return true;
}

void BaseForm::setEditable() {
    if (rt::Value b = get("editableBlock"); b.isBlock()) set("lEdit", rt::evalBlock(b));
    bool edit = isTrue(get("lEdit"));
    for (const rt::Value& kid : drawingArea()->childList()) {
        if (!rt::isDerivedFrom(kid, "XbpSle") && !rt::isDerivedFrom(kid, "XbpMle")) continue;
        kid.obj()->set("editable", rt::Value(edit));
        win::send(kid, "configure");
    }
}

void BaseForm::dropTempTable() {
    if (rt::valueIsEmpty(get("FormAlias"))) return;
    if (rt::WorkArea* w = forms::areaOf(get("FormAlias"))) rt::closeArea(w->number());
    if (rt::Value f = get("tmpFile"); f.isStr()) forms::eraseTableFiles(f.str());
}

void BaseForm::dropSearchResult() {
    rt::Value browse = get("Browse");
    if (!browse.isObject() || !isTrue(win::send(browse, "inSearch"))) return;
    rt::WorkArea* w = forms::areaOf(win::member(browse, "CurAlias"));
    if (!w) return;
    rt::closeArea(w->number());
    rt::Value files = win::member(browse, "TmpFile");
    if (files.isStr()) forms::eraseTableFiles(files.str());
    if (rt::Array* list = files.arr())
        for (const rt::Value& f : list->items)
            if (f.isStr()) rt::fileErase(f.sv());
}

void BaseForm::releaseTables() {
    dropTempTable();
    inAlias(get("Alias"), [&](rt::WorkArea& w) {
        w.unlockAll();
        w.setOrder(int(get("nIndex").asInt()));
    });
    if (!rt::valueIsEmpty(get("Alias"))) rt::selectAreaNo(int(get("nSelect").asInt()));
    dropSearchResult();
    if (rt::Value b = get("Browse"); b.isObject()) {
        win::send(b, "SaveColWidth");
        win::send(b, "destroy");
    }
}

void BaseForm::bfClose(const rt::Value& lGetDataArg) {
    if (wasDestroyed()) return;
    rt::Ref<rt::Object> hold(this);
    rt::Value ctrl = get("oCtrl");
    bool getData = lGetDataArg.isLog() ? lGetDataArg.b() : isTrue(get("StdGetData"));
    bool edit = isTrue(get("lEdit"));
    int choice = 2;
    if (!isTrue(get("lOk")) && edit) {
        rt::Value question = rt::makeArray({get("qstSave")});
        if (!isFalse(get("l3ChoiceAtAxit")))
            choice = int(YESNOCONT(question).asInt());
        else
            // Two answers only: Yes leaves without saving, No stays in the
            // form; saving then needs lOk set by the host.
            choice = isTrue(YESNO(question)) ? 2 : 3;
    }

    auto stayOpen = [&] {
        set("lOk", rt::Value(false));
        win::setMember(ctrl, "lExit", rt::Value(false));
    };
    if ((isTrue(get("lOk")) || choice == 1) && edit) {
        set("lOk", rt::Value(true));
        if (getData) {
            win::send(ctrl, "getData");
            set("StdGetData", rt::Value(false));
        }
        if (isFalse(win::send(ctrl, "postValidate"))) return stayOpen();
        if (rt::Value b = get("postBlock"); b.isBlock() && isFalse(rt::evalBlock(b))) return stayOpen();
        if (rt::Value b = get("write"); b.isBlock() && isFalse(rt::evalBlock(b))) return stayOpen();
        inAlias(get("Alias"), [&](rt::WorkArea& w) {
            if (!get("RecN").isNil()) w.goTo(std::uint32_t(get("RecN").asInt()));
            // What was written is committed before any lock goes.
            w.commit();
            w.unlockAll();
            w.setOrder(int(get("nIndex").asInt()));
        });
        if (rt::Value pb = get("ParentBrw"); pb.isObject()) win::send(pb, "freshOrder");
    } else if (choice == 2 && !isTrue(get("lOk"))) {
        rt::Value pb = get("ParentBrw");
        if (pb.isObject() && isTrue(get("lNew"))) {
            win::send(pb, "xgoTop");
        } else {
            inAlias(get("Alias"), [&](rt::WorkArea& w) {
                w.setOrder(int(get("nIndex").asInt()));
                if (!get("RecN").isNil()) w.goTo(std::uint32_t(get("RecN").asInt()));
            });
        }
    }
    if (choice == 3) {
        win::setMember(ctrl, "lCanClose", rt::Value(false));
        return;
    }

    releaseTables();
    if (auto* o = rt::ui::partOf(get("oOwner"))) o->enable();
    rt::ui::setAppFocus(get("LastFocus"));
    rt::ui::setAppWindow(get("AppWindow"));
    if (ctrl.isObject()) {
        // A Cancel answered before refused the close: this time the form goes,
        // and the controller goes with it (a kept one would hold the form).
        win::setMember(ctrl, "lCanClose", rt::Value(true));
        win::send(ctrl, "killRead");
    }
    Dialog::destroy();
    closeOpenDoc();
    if (rt::Value b = get("atExit"); b.isBlock()) rt::evalBlock(b, {self()});
}

void BaseForm::addOpenDList(const rt::Value& cTitle) {
    rt::Value list = get("OpenDocList");
    if (!list.isArray()) {
        list = rt::makeArray();
        set("OpenDocList", list);
    }
    for (const rt::Value& t : list.arr()->items)
        if (t.isStr() && cTitle.isStr() && t.sv() == cTitle.sv()) return;
    list.arr()->push(cTitle);
}

void BaseForm::closeOpenDoc() {
    rt::Value list = get("OpenDocList");
    if (rt::Array* a = list.arr()) {
        std::vector<rt::Value> titles = a->items;
        rt::Value main = memvar("oMainDlg");
        for (const rt::Value& t : titles) DESTROYWINDOW(main, t);
    }
    set("OpenDocList", rt::makeArray());
}

void BaseForm::setWaitCursor() { win::send(get("oOwner"), "setPointer", {rt::Value(), rt::Value(kWaitPointer), rt::Value(kSystemPointer)}); }

void BaseForm::setNormalCursor() {
    win::send(get("oOwner"), "setPointer", {rt::Value(), rt::Value(kNormalPointer), rt::Value(kSystemPointer)});
}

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

void BaseForm::insertPosition() {
    rt::WorkArea* w = forms::areaOf(get("FormAlias"));
    if (!w) return;
    std::uint32_t n = w->recNo();
    int fields = w->fieldCount();
    rt::Value browse = get("Browse");
    if (browse.isObject() && isTrue(win::send(browse, "inSearch"))) win::send(browse, "back");
    rt::inArea(w->number(), [&] {
        if (browse.isObject() && browse.obj()->hasMethod("addRec")) win::send(browse, "addRec");
        else NETAPPEND(false);
        return 0;
    });
    if (n == 0 || w->eof()) return;
    std::vector<rt::Value> added(static_cast<std::size_t>(fields));
    for (int i = 0; i < fields; ++i) added[std::size_t(i)] = w->getField(i);
    // Every row from n on moves one down; the walk runs in the table's order
    // and the appended row is the last one in it.
    w->goBottom();
    w->skip(-1);
    while (w->recNo() >= n && !w->bof()) {
        std::vector<rt::Value> row(static_cast<std::size_t>(fields));
        for (int i = 0; i < fields; ++i) row[std::size_t(i)] = w->getField(i);
        w->skip(1);
        for (int i = 0; i < fields; ++i) w->putField(i, row[std::size_t(i)]);
        w->skip(-2);
    }
    w->goTo(n);
    for (int i = 0; i < fields; ++i) w->putField(i, added[std::size_t(i)]);
    w->commit();
    if (browse.isObject()) win::send(browse, "refreshAll");
}

namespace {

// The methods both form classes share.
void addSharedMethods(rt::ClassDesc* c) {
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
    c->addMethod("Read", [](rt::Object& o, rt::Args&) { return o.self(); });
}

// close(block) sets the close callback, as on every window.
bool setsCallback(rt::Object& o, rt::Args& a) {
    if (a.count() != 1 || !a[0].isBlock()) return false;
    o.set("close", a[0]);
    return true;
}

}  // namespace

rt::ClassDesc* BaseForm::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::ui::defineNativePartClass<BaseForm>("BaseForm", rt::ui::Dialog::classDesc());
        for (const char* m : {"oOwner", "oParent", "oCtrl", "lOk", "nSelect", "nIndex", "lNew", "lEdit", "Alias",
                              "FormAlias", "tmpFile", "ParentBrw", "BtnBar", "Browse", "Fields", "Header", "Footer",
                              "Struct", "RecN", "write", "postBlock", "editableBlock", "BottomBar", "startItem",
                              "atExit", "StdGetData", "qstSave", "l3ChoiceAtAxit", "AccMode", "tmpPath", "LastFocus",
                              "AppWindow", "OpenDocList"})
            c->addMember(m);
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

rt::Value BrowserForm::mainWindow() { return win::send(get("oParent"), "setParent"); }

void BrowserForm::brInit(const rt::Value& cTitle, const rt::Value& aSize, const rt::Value& lNew,
                         const rt::Value& oParentArg) {
    rt::Value oParent = oParentArg.isObject() ? oParentArg : rt::ui::appDesktop();
    rt::Value da = win::drawingAreaOf(oParent);
    initMembers(lNew, da, da);
    rt::Value pos = CENTERXY(aSize, oParent);
    if (rt::Array* p = pos.arr(); p && p->size() >= 2) (*p)[1] = rt::Value(12);
    makeDialog(cTitle, aSize, pos);
    setWaitCursor();
}

void BrowserForm::brCreate(const rt::Value& oArea) {
    REGISTERWINDOW(mainWindow(), get("title"), self());
    makeController(oArea);
}

rt::Value BrowserForm::brActivate() {
    prepareActivate();
    rt::Value ctrl = get("oCtrl");
    win::send(ctrl, "read", {get("startItem"), rt::Value(false)});
    return ctrl;
}

void BrowserForm::brClose() {
    if (wasDestroyed()) return;
    rt::Ref<rt::Object> hold(this);
    UNREGISTERWINDOW(mainWindow(), get("title"), self());
    closeOpenDoc();
    releaseTables();
    rt::ui::setAppFocus(get("LastFocus"));
    if (rt::Value ctrl = get("oCtrl"); ctrl.isObject()) win::send(ctrl, "killRead");
    Dialog::destroy();
    if (rt::Value b = get("atExit"); b.isBlock()) rt::evalBlock(b, {self()});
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
    auto pp = [](int id, rt::Value v) { return rt::makeArray({rt::Value(id), std::move(v)}); };
    auto rgb = [](int r, int g, int b) { return rt::Value(double(rt::ui::rgbColor(r, g, b))); };
    return rt::makeArray({pp(114, rt::Value(18)), pp(113, rt::Value(2)), pp(120, rt::Value(18)), pp(127, rt::Value(18)),
                          pp(102, rgb(240, 240, 240)), pp(101, rt::Value(1)), pp(104, rgb(190, 190, 190)),
                          pp(103, rt::Value(1)), pp(118, rgb(117, 117, 165)), pp(125, rgb(117, 117, 165)),
                          pp(117, rt::Value(0)), pp(124, rt::Value(0))});
}

namespace {
const bool registered = [] {
    BaseForm::classDesc();
    BrowserForm::classDesc();
    rt::registerFunction("FORMPRESPARM", [](rt::Args&) { return FORMPRESPARM(); });
    return true;
}();
}  // namespace

}  // namespace voska
