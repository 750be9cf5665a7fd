/*
 * Defines the script class WReport, which shows a report table in a WBrowse inside a WBDialog with
 * a button bar. init builds the dialog and the bar; the host then fills Alias, Browse and the
 * other slots, and activate adds the report to the main window's WReport list, sets up and creates
 * the browse, adds a context menu and shows the window. In the task list the window becomes the
 * application's window until its atExit restores the one before. destroy runs bAtExit with the
 * browse's return value, closes the report's work area and erases the files listed in Files.
 */
#include "library/forms/wreport.h"

#include "library/windows/busy.h"
#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/browse/wbrowse.h"
#include "library/forms/formcommon.h"
#include "library/windows/appmain.h"
#include "library/windows/buttonbar.h"
#include "library/windows/stdbutton.h"
#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/memvar.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/menu.h"

namespace voska {

namespace {

// Keys the context menu posts to the browse; kCtrlS is also the save button's hot key.
constexpr int kAltP = 327760, kCtrlS = 19;

using M = WReportSlots::M;
using B = WBrowse::M;

// The browse the host put in the report (a WBrowse), else null.
WBrowse* browseOf(rt::Object& o) { return dynamic_cast<WBrowse*>(o.at(M::Browse).obj()); }
WBDialog* dialogOf(rt::Object& o) { return dynamic_cast<WBDialog*>(o.at(M::Dlg).obj()); }

// An empty value when no variable of that name exists; otherwise its value, not a reference to it.
rt::Value memvar(const char* name) {
    rt::Value v;
    if (!rt::memvarGet(name, v)) return rt::Value();
    return v.deref();
}

// A fresh block that always answers true.
rt::Value yes() { return rt::makeBlock([](rt::Args&) { return rt::Value(true); }); }

// Queues the key for the browse rather than handling it now.
void postKey(const rt::Value& browse, int key) {
    rt::ui::postAppEvent(rt::ui::ev::Keyboard, rt::Value(key), rt::Value(), browse);
}

void init(rt::Object& o, rt::Args& a) {
    // Without an owner object the dialog belongs to the main dialog held in oMainDlg.
    rt::Value parent = a[1].isObject() ? a[1] : memvar("oMainDlg");
    bool search = rt::isTrue(a[3]);
    bool task = rt::isTrue(a[6]);
    o.at(M::Alias) = rt::Value("");
    o.at(M::Files) = rt::makeArray();
    o.at(M::repID) = a[2];
    rt::Value dlg = rt::newObject(WBDialog::classDesc(), {parent, a[0], a[2], a[5]});
    o.at(M::Dlg) = dlg;
    auto& d = rt::native<WBDialog>(*dlg.obj(), "WBDialog");
    d.at(WBDialog::M::WReport) = o.self();
    // A report shown in the task list is created with false here.
    d.wbCreate(!task, false);
    o.at(M::lTask) = rt::Value(task);
    o.at(M::lSearch) = rt::Value(search);

    // Find, back, append, delete, print: append and delete never, find and
    // back only when searching is allowed.
    rt::Value std = STDBUTTON(rt::Value(false));
    rt::Value buttons = rt::makeArray();
    for (std::size_t i = 1; i <= 5; ++i) {
        // Without searching only the print button (5) is kept; with it find, back and print (1, 2,
        // 5).
        if (i == 3 || i == 4 || (!search && i <= 2)) continue;
        buttons.arr()->push(forms::elem(std, i));
    }
    // The save button appears only when the user may save reports; it is active only while the
    // browse has an export block, and runs exportRows.
    if (mayUserSaveReports()) {
        rt::Ref<rt::Object> me(&o);
        rt::Value save = rt::makeBlock([me](rt::Args&) {
            WBrowse* b = browseOf(*me);
            return b && b->at(B::bExport).isBlock() ? b->exportRows() : rt::Value();
        });
        rt::Value active = rt::makeBlock([me](rt::Args&) {
            WBrowse* b = browseOf(*me);
            return rt::Value(b && !b->at(B::bExport).isNil());
        });
        buttons.arr()->push(rt::makeArray({rt::Value(1020), save, active, rt::Value("HLP_SAVE"), rt::Value(), rt::Value(),
                                           rt::Value(kCtrlS)}));
    }
    // An empty entry goes before the host's own buttons; none are added for an empty array.
    if (rt::Array* extra = a[4].arr(); extra && extra->size() > 0) {
        buttons.arr()->push(rt::makeArray());
        for (const rt::Value& b : extra->items) buttons.arr()->push(b);
    }
    rt::Value bar = rt::newObject(ButtonBar::classDesc(), {dlg, buttons});
    rt::native<ButtonBar>(*bar.obj(), "ButtonBar").barCreate();
    o.at(M::BtnBar) = bar;
}

void showDialog(rt::Object& o);

void activate(rt::Object& o, rt::Args& a) {
    rt::Value caps = RSC(rt::Value("BROWSE_MENU"));
    // A show argument that is not logical means show.
    bool show = !a[1].isLog() || a[1].b();
    rt::Value browse = o.at(M::Browse);
    rt::WorkArea* w = forms::areaOf(o.at(M::Alias));
    // Without a work area or a browse object nothing happens; a browse object that is no WBrowse
    // is an argument error.
    if (!w || !browse.isObject()) return;
    WBrowse* wb = browseOf(o);
    if (!wb) rt::argError("WReport:activate", {browse});
    // The report list of the main window: by slot on the library's main
    // window, by name on a main window of a host's own class.
    rt::Value main = memvar("oMainDlg");
    auto* appMain = main.isObject() ? dynamic_cast<AppMainDlg*>(main.obj()) : nullptr;
    // The entry pairs the trimmed, upper-cased alias with the report.
    rt::Value entry = rt::makeArray({rt::Value(rt::upperAscii(win::trimmed(o.at(M::Alias)))), o.self()});
    rt::Value list = appMain ? appMain->at(AppMainDlg::M::WReport) : win::member(main, "WReport");
    if (list.isArray())
        list.arr()->push(entry);
    else if (appMain)
        appMain->at(AppMainDlg::M::WReport) = rt::makeArray({entry});
    else
        win::setMember(main, "WReport", rt::makeArray({entry}));
    // The table is selected and at its top before the browse is created.
    rt::selectAreaNo(w->number());
    w->goTop();

    WBrowse& b = *wb;
    b.at(B::Delete) = yes();
    b.at(B::Append) = yes();
    b.at(B::Search) = o.at(M::lSearch);
    rt::Value never = rt::makeBlock([](rt::Args&) { return rt::Value(false); });
    rt::Value pre = rt::makeArray();
    std::size_t fields = b.at(B::Fields).isArray() ? b.at(B::Fields).arr()->size() : 0;
    // One block answering false for each field of the browse.
    for (std::size_t i = 0; i < fields; ++i) pre.arr()->push(never);
    b.at(B::preValid) = pre;
    b.at(B::HeadingArea) = o.at(M::HeadingArea);
    b.at(B::FootingArea) = o.at(M::FootingArea);
    b.at(B::Language) = o.at(M::Language);
    b.at(B::lContextMenu) = rt::Value(false);
    // The save right is asked each time the export runs, whichever way it
    // is reached (button, menu, Alt+O, Ctrl+S).
    if (rt::Value exp = b.at(B::bExport); exp.isBlock())
        b.at(B::bExport) = rt::makeBlock([exp](rt::Args& x) {
            if (!mayUserSaveReports()) return rt::Value();
            std::vector<rt::Value> args;
            for (int i = 0; i < x.count(); ++i) args.push_back(x[i]);
            return rt::evalBlock(exp, args);
        });
    // The host's browse may be a form's subclass: create and setLeftFrozen,
    // which a WBrowse replaces by name, are sent by name.
    win::send(browse, "create", {REPPRESPARM(), rt::Value(), rt::Value(), o.at(M::repID), o.at(M::aWDPart)});
    win::send(browse, "setLeftFrozen", {a[0]});

    rt::Array* c = caps.arr();
    // The menu is built only when the resource has more than two captions and the host gave the
    // browse no context menu of its own.
    if (c && c->size() > 2 && !b.at(B::oContextMenu).isObject()) {
        rt::Ref<rt::Object> menuObj = rt::ui::Menu::classDesc()->instantiate();
        auto* menu = static_cast<rt::ui::Menu*>(menuObj.get());
        menu->setup(rt::ui::appDesktop(), {0, 0}, {0, 0});
        menu->createNow();
        menu->addItem(rt::makeArray({(*c)[2], rt::makeBlock([browse](rt::Args&) {
                                         postKey(browse, kAltP);
                                         return rt::Value();
                                     })}));
        // The Ctrl+S entry needs an export block, a fifth caption and the right to save.
        if (!b.at(B::bExport).isNil() && c->size() >= 5 && mayUserSaveReports())
            menu->addItem(rt::makeArray({(*c)[4], rt::makeBlock([browse](rt::Args&) {
                                             postKey(browse, kCtrlS);
                                             return rt::Value();
                                         })}));
        b.at(B::oContextMenu) = rt::Value(menuObj);
    }
    if (rt::Value setColor = o.at(M::SetColor); setColor.isBlock()) {
        // SetColor is evaluated once per column with the browse, and each result becomes that
        // column's colour block.
        const int n = b.colCount();
        for (int i = 1; i <= n; ++i)
            if (rt::ui::Column* col = b.column(i))
                col->at(rt::ui::Column::M::colorBlock) = rt::evalBlock(setColor, {browse});
    }
    b.refreshAll();
    if (rt::Value setup = a[2]; setup.isBlock()) {
        // The setup block gets the browse by reference and may replace it; Browse then holds what
        // the block left.
        rt::Ref<rt::VarCell> cell(new rt::VarCell(browse));
        rt::evalBlock(setup, {rt::Value::ref(rt::Ref<rt::RefTarget>(cell.get()))});
        o.at(M::Browse) = cell->value;
    }
    // Without showing, the browse is still fully set up and listed.
    if (!show) return;
    showDialog(o);
}

// Shows the report's window; one in the task list stands on the desktop,
// centred, and is the application's window while it is open.
void showDialog(rt::Object& o) {
    WBDialog* dlg = dialogOf(o);
    if (!dlg) return;
    bool task = rt::isTrue(o.at(M::lTask));
    if (task) {
        dlg->at(rt::ui::Dialog::M::taskList) = rt::Value(true);
        rt::Value before = rt::ui::setAppWindow(dlg->self());
        // atExit gives the application window back to the one that was current before the report.
        dlg->at(WBDialog::M::atExit) = rt::makeBlock([before](rt::Args&) {
            rt::ui::setAppWindow(before);
            return rt::Value();
        });
        const rt::ui::Size size = dlg->currentSize();
        // Desktop parent, the earlier application window as owner, and a position centred for the
        // dialog's size.
        rt::Value argv[3] = {rt::ui::appDesktop(), before,
                             CENTERXY(rt::makeArray({rt::Value(size.w), rt::Value(size.h)}))};
        rt::Args args(argv, nullptr, nullptr, 3);
        dlg->configure(args);
    }
    dlg->wbShow();
    rt::ui::setAppFocus(o.at(M::Browse));
    if (task) {
        // The activation the window's showing caused is skipped; anything
        // else waiting (the user's input, paints) is handled, never dropped.
        for (int i = 0; i < 4; ++i) {
            rt::Value mp1, mp2, target;
            int ev = rt::ui::pollAppEvent(mp1, mp2, target);
            if (ev == rt::ui::ev::None) break;
            bool activation = ev == rt::ui::ev::SetDisplayFocus || ev == rt::ui::ev::KillDisplayFocus;
            if (!activation) rt::ui::dispatchEvent(ev, mp1, mp2, target);
        }
    }
}

void destroy(rt::Object& o) {
    if (rt::Value atExit = o.at(M::bAtExit); atExit.isBlock()) {
        WBrowse* b = browseOf(o);
        // The exit block gets the browse's return value, or NIL when there is no browse.
        rt::evalBlock(atExit, {b ? b->at(B::aRetVal) : rt::Value()});
    }
    if (rt::WorkArea* w = forms::areaOf(o.at(M::Alias))) {
        // Relations are cleared before the report's area is closed.
        w->clearRelations();
        rt::closeArea(w->number());
    }
    if (rt::Array* files = o.at(M::Files).arr())
        for (const rt::Value& f : files->items)
            if (f.isStr()) rt::fileErase(f.sv());
}

}  // namespace

rt::ClassDesc* wreportClass() {
    // Built once, on the first call; the registration below makes that call at load.
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("WReport");
        rt::addMemberSlots<M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            init(o, a);
            return o.self();
        });
        c->addMethod("close", [](rt::Object& o, rt::Args&) {
            if (WBDialog* d = dialogOf(o)) d->wbClose(rt::Value());
            return o.self();
        });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) {
            destroy(o);
            return o.self();
        });
        c->addMethod("activate", [](rt::Object& o, rt::Args& a) {
            activate(o, a);
            return o.self();
        });
        c->addMethod("initClass", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

namespace {
// Registers the class when the program loads.
const bool registered = (wreportClass(), true);
}

}  // namespace voska
