#include "library/forms/wreport.h"

#include "library/windows/busy.h"
#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/browse/wbrowse.h"
#include "library/forms/formcommon.h"
#include "library/windows/buttonbar.h"
#include "library/windows/stdbutton.h"
#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/files.h"
#include "runtime/core/memvar.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/menu.h"

namespace voska {

namespace {

constexpr int kAltP = 327760, kCtrlS = 19;

rt::Value memvar(const char* name) {
    rt::Value v;
    if (!rt::memvarGet(name, v)) return rt::Value();
    return v.deref();
}

rt::Value yes() { return rt::makeBlock([](rt::Args&) { return rt::Value(true); }); }

void postKey(const rt::Value& browse, int key) {
    rt::ui::postAppEvent(rt::ui::ev::Keyboard, rt::Value(key), rt::Value(), browse);
}

void init(rt::Object& o, rt::Args& a) {
    rt::Value parent = a[1].isObject() ? a[1] : memvar("oMainDlg");
    bool search = rt::isTrue(a[3]);
    bool task = rt::isTrue(a[6]);
    o.set("Alias", rt::Value(""));
    o.set("Files", rt::makeArray());
    o.set("repID", a[2]);
    rt::Value dlg = rt::newObject(WBDialog::classDesc(), {parent, a[0], a[2], a[5]});
    o.set("Dlg", dlg);
    dlg.obj()->set("WReport", o.self());
    win::send(dlg, "create", {rt::Value(!task)});
    o.set("lTask", rt::Value(task));
    o.set("lSearch", rt::Value(search));

    // Find, back, append, delete, print: append and delete never, find and
    // back only when searching is allowed.
    rt::Value std = STDBUTTON(rt::Value(false));
    rt::Value buttons = rt::makeArray();
    for (std::size_t i = 1; i <= 5; ++i) {
        if (i == 3 || i == 4 || (!search && i <= 2)) continue;
        buttons.arr()->push(forms::elem(std, i));
    }
    if (maySaveReports()) {
        rt::Ref<rt::Object> me(&o);
        rt::Value save = rt::makeBlock([me](rt::Args&) {
            rt::Value b = win::member(me->get("Browse"), "bExport");
            return b.isBlock() ? rt::evalBlock(b) : rt::Value();
        });
        rt::Value active = rt::makeBlock([me](rt::Args&) {
            return rt::Value(!win::member(me->get("Browse"), "bExport").isNil());
        });
        buttons.arr()->push(rt::makeArray({rt::Value(1020), save, active, rt::Value("HLP_SAVE"), rt::Value(), rt::Value(),
                                           rt::Value(kCtrlS)}));
    }
    if (rt::Array* extra = a[4].arr(); extra && extra->size() > 0) {
        buttons.arr()->push(rt::makeArray());
        for (const rt::Value& b : extra->items) buttons.arr()->push(b);
    }
    rt::Value bar = rt::newObject(ButtonBar::classDesc(), {dlg, buttons});
    win::send(bar, "create");
    o.set("BtnBar", bar);
}

void activate(rt::Object& o, rt::Args& a) {
    rt::Value caps = RSC(rt::Value("BROWSE_MENU"));
    bool show = !a[1].isLog() || a[1].b();
    rt::Value browse = o.get("Browse");
    rt::WorkArea* w = forms::areaOf(o.get("Alias"));
    if (!w || !browse.isObject()) return;
    rt::Value main = memvar("oMainDlg");
    if (rt::Value list = win::member(main, "WReport"); list.isArray())
        list.arr()->push(rt::makeArray({rt::Value(rt::upperAscii(win::trimmed(o.get("Alias")))), o.self()}));
    else
        win::setMember(main, "WReport", rt::makeArray({rt::makeArray({rt::Value(rt::upperAscii(win::trimmed(o.get("Alias")))), o.self()})}));
    rt::selectAreaNo(w->number());
    w->goTop();

    rt::Object& b = *browse.obj();
    b.set("Delete", yes());
    b.set("Append", yes());
    b.set("Search", o.get("lSearch"));
    rt::Value never = rt::makeBlock([](rt::Args&) { return rt::Value(false); });
    rt::Value pre = rt::makeArray();
    std::size_t fields = b.get("Fields").isArray() ? b.get("Fields").arr()->size() : 0;
    for (std::size_t i = 0; i < fields; ++i) pre.arr()->push(never);
    b.set("preValid", pre);
    for (const char* m : {"HeadingArea", "FootingArea", "Language"}) b.set(m, o.get(m));
    b.set("lContextMenu", rt::Value(false));
    // The save right is asked each time the export runs, whichever way it
    // is reached (button, menu, Alt+O, Ctrl+S).
    if (rt::Value exp = b.get("bExport"); exp.isBlock())
        b.set("bExport", rt::makeBlock([exp](rt::Args& x) {
            if (!maySaveReports()) return rt::Value();
            std::vector<rt::Value> args;
            for (int i = 0; i < x.count(); ++i) args.push_back(x[i]);
            return rt::evalBlock(exp, args);
        }));
    win::send(browse, "create", {REPPRESPARM(), rt::Value(), rt::Value(), o.get("repID"), o.get("aWDPart")});
    win::send(browse, "setLeftFrozen", {a[0]});

    rt::Array* c = caps.arr();
    if (c && c->size() > 2 && !b.get("oContextMenu").isObject()) {
        rt::Ref<rt::Object> menuObj = rt::ui::Menu::classDesc()->instantiate();
        auto* menu = static_cast<rt::ui::Menu*>(menuObj.get());
        menu->setup(rt::ui::appDesktop(), {0, 0}, {0, 0});
        menu->createNow();
        menu->addItem(rt::makeArray({(*c)[2], rt::makeBlock([browse](rt::Args&) {
                                         postKey(browse, kAltP);
                                         return rt::Value();
                                     })}));
        if (!b.get("bExport").isNil() && c->size() >= 5 && maySaveReports())
            menu->addItem(rt::makeArray({(*c)[4], rt::makeBlock([browse](rt::Args&) {
                                             postKey(browse, kCtrlS);
                                             return rt::Value();
                                         })}));
        b.set("oContextMenu", rt::Value(menuObj));
    }
    if (rt::Value setColor = o.get("SetColor"); setColor.isBlock()) {
        int n = int(win::send(browse, "colCount").asInt());
        for (int i = 1; i <= n; ++i)
            win::setMember(win::send(browse, "getColumn", {rt::Value(i)}), "colorBlock", rt::evalBlock(setColor, {browse}));
    }
    win::send(browse, "refreshAll");
    if (rt::Value setup = a[2]; setup.isBlock()) {
        rt::Ref<rt::VarCell> cell(new rt::VarCell(browse));
        rt::evalBlock(setup, {rt::Value::ref(rt::Ref<rt::RefTarget>(cell.get()))});
        o.set("Browse", cell->value);
    }
    if (!show) return;
    rt::Value dlg = o.get("Dlg");
    bool task = rt::isTrue(o.get("lTask"));
    if (task) {
        dlg.obj()->set("taskList", rt::Value(true));
        rt::Value before = rt::ui::setAppWindow(dlg);
        dlg.obj()->set("atExit", rt::makeBlock([before](rt::Args&) {
            rt::ui::setAppWindow(before);
            return rt::Value();
        }));
        rt::Value pos = CENTERXY(win::send(dlg, "currentSize"));
        win::send(dlg, "configure", {rt::ui::appDesktop(), before, pos});
    }
    win::send(dlg, "show");
    rt::ui::setAppFocus(o.get("Browse"));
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
    if (rt::Value atExit = o.get("bAtExit"); atExit.isBlock())
        rt::evalBlock(atExit, {win::member(o.get("Browse"), "aRetVal")});
    if (rt::WorkArea* w = forms::areaOf(o.get("Alias"))) {
        w->clearRelations();
        rt::closeArea(w->number());
    }
    if (rt::Array* files = o.get("Files").arr())
        for (const rt::Value& f : files->items)
            if (f.isStr()) rt::fileErase(f.sv());
}

}  // namespace

bool maySaveReports() { return SYS_REPSAVEPRTY() == -1 || SYS_USERPRTY() <= SYS_REPSAVEPRTY(); }

rt::ClassDesc* wreportClass() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("WReport");
        for (const char* m : {"Alias", "Files", "Dlg", "Browse", "repID", "lSearch", "aWDPart", "Language",
                              "HeadingArea", "FootingArea", "BtnBar", "lTask", "bAtExit", "SetColor"})
            c->addMember(m);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            init(o, a);
            return o.self();
        });
        c->addMethod("close", [](rt::Object& o, rt::Args&) {
            win::send(o.get("Dlg"), "close");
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
const bool registered = (wreportClass(), true);
}

}  // namespace voska
