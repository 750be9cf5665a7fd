#include "library/windows/wbdialog.h"

#include "library/base/msgbox.h"
#include "library/base/sysvar.h"
#include "library/base/tokens.h"
#include "library/windows/appmain.h"
#include "library/windows/bars.h"
#include "library/windows/buttonbar.h"
#include "library/windows/tablebrowse.h"
#include "library/windows/wincommon.h"
#include "library/windows/winlist.h"
#include "runtime/core/files.h"
#include "runtime/core/runtime.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/enclosing.h"
#include "runtime/ui/menu.h"

namespace voska {

namespace {

using win::member;
using PartSlot = rt::ui::Part::M;
using DialogSlot = rt::ui::Dialog::M;

// The window's bars and browse (BtnBar, BottomBar, Browse) are whatever a
// host or a form put there (a library bar or browse, or one of their own).
// A table browse is reached through its C++ (TableBrowse); the methods the
// bars and the browse replace by name (create, resize, defsize, defSize,
// show, destroy), and a host's object of its own class, by name.

// The drawing area of a bar: the library's button bar and bottom bar by C++
// and slot, a host's bar of its own class by name.
rt::Value barArea(const rt::Value& bar) {
    if (auto* b = dynamic_cast<ButtonBar*>(rt::ui::partOf(bar))) return b->drawingAreaValue();
    if (auto* b = dynamic_cast<BottomBar*>(rt::ui::partOf(bar))) return b->at(BottomBar::M::drawingArea);
    return member(bar, "drawingArea");
}
// The status strip of a button bar; a host's bar is asked by name.
rt::Value barStatus(const rt::Value& bar) {
    if (auto* b = dynamic_cast<ButtonBar*>(rt::ui::partOf(bar))) return b->at(ButtonBar::M::StatusBar);
    return member(bar, "StatusBar");
}
// The main window's list of reports: by slot on the library's main window,
// by name on a host's main window that keeps one.
rt::Value reportList(const rt::Value& main) {
    if (auto* m = dynamic_cast<AppMainDlg*>(rt::ui::partOf(main))) return m->at(AppMainDlg::M::WReport);
    return member(main, "WReport");
}

// Whether the browse has the input focus; a host's browse that is no
// runtime part is asked by name.
bool browseHasFocus(const rt::Value& browse) {
    if (auto* p = rt::ui::partOf(browse)) return p->hasInputFocus();
    return win::send(browse, "HasInputFocus").b();
}

rt::Value& usersIniName() {
    static rt::Value name("USERS.INI");
    return name;
}

// Field n (from 1) of a saved list read as a number; 0 when empty or not a number.
double savedField(const rt::Value& list, int n) {
    if (!list.isStr()) return 0;
    return win::val(rt::Value(TTOKEN(list.sv(), ",", n)));
}

std::string intText(double d) { return std::to_string(static_cast<long long>(d)); }

}  // namespace

WBDialog::WBDialog(rt::ClassDesc* cls) : Dialog(cls) {}

void WBDialog::wbInit(const rt::Value& oParentArg, const rt::Value& cTitle, const rt::Value& cEntryName,
                      const rt::Value& lCenterArg) {
    rt::Value da = win::drawingAreaOf(oParentArg);
    rt::ui::Part* room = rt::ui::partOf(da);
    rt::ui::Size cur = room ? room->currentSize() : rt::ui::Size{};
    // Over the desktop the room is the screen's work area: a window placed
    // by the whole screen lay under the desktop's panel.
    const bool onDesktop = room && room == rt::ui::partOf(rt::ui::appDesktop());
    rt::ui::Point roomAt{0, 0};
    if (onDesktop) rt::ui::workArea(roomAt, cur);
    double w = cur.w, h = cur.h;
    double x = roomAt.x, y = roomAt.y;
    bool lCenter = isTrue(lCenterArg);
    bool mayCenter = true;

    at(M::LastFocus) = rt::ui::appFocus();
    at(M::oParent) = da;

    // Button bars already on the parent take their height from the room.
    if (room)
        for (auto& k : room->childList())
            if (k.isObject() && k.obj()->className() == "ButtonBar") h -= rt::ui::partOf(k)->currentSize().h;

    at(M::iniFile) = USERSINI();
    std::string entry = win::trimmed(cEntryName);
    if (entry.empty()) entry = rt::procName(0);
    std::string iniEntry = entry + "~" + className();
    at(M::iniEntry) = rt::Value(iniEntry);

    rt::Value cVal = READINIENTRY(rt::Value(iniEntry), SAVESECTION(), at(M::iniFile), rt::Value("0,0,0,0"));
    if (!cVal.isStr()) cVal = rt::Value("0,0,0,0");

    if (savedField(cVal, 4) != 0 && !usableStoredSize(savedField(cVal, 3), savedField(cVal, 4)))
        cVal = rt::Value("0,0,0,0");

    if (savedField(cVal, 4) != 0) {
        rt::Value nx(x), ny(y), nw(w), nh(h);
        GETSAVEDVAL(nx, cVal, rt::Value(1));
        GETSAVEDVAL(ny, cVal, rt::Value(2));
        GETSAVEDVAL(nw, cVal, rt::Value(3));
        GETSAVEDVAL(nh, cVal, rt::Value(4));
        x = nx.n(), y = ny.n(), w = nw.n(), h = nh.n();
        mayCenter = false;
        // Saved under a larger screen or parent, it must still be reachable.
        rt::ui::Point p{int(x), int(y)};
        rt::ui::Size s{int(w), int(h)};
        rt::ui::keepInSight(room, p, s);
        if (p != rt::ui::Point{int(x), int(y)} || s != rt::ui::Size{int(w), int(h)})
            x = p.x, y = p.y, w = s.w, h = s.h;
    } else {
        double savedWidth = savedField(cVal, 1);
        at(M::savedWidth) = rt::Value(savedWidth);
        if (savedWidth != 0 && w > savedWidth) w = savedWidth;
        if (!rt::isDerivedFrom(oParentArg, "AppMainDlg") && savedWidth == 0) {
            w *= 0.95;
            h *= 0.95;
        }
    }
    // A window placed by default lies wholly in the work area.
    auto inWorkArea = [&] {
        if (!onDesktop || !mayCenter) return;
        rt::ui::Point p{int(x), int(y)};
        rt::ui::Size s{int(w), int(h)};
        rt::ui::keepInWorkArea(p, s);
        x = p.x, y = p.y, w = s.w, h = s.h;
    };
    if (!lCenter) inWorkArea();
    at(M::savPos) = win::pair(x, y);
    at(M::savSize) = win::pair(w, h);

    at(M::lCenter) = rt::Value(lCenter);
    if (lCenter && mayCenter) {
        double ch = savedField(cVal, 2);
        h = ch != 0 ? ch : h / 4 * 3;
        rt::Value pos = CENTERXY(win::pair(w, h), oParentArg);
        x = win::at(pos, 0);
        y = win::at(pos, 1);
        inWorkArea();
    }

    rt::Value argv[6] = {da, da, win::pair(x, y), win::pair(w, h), rt::Value(), rt::Value()};
    rt::Args a(argv, nullptr, nullptr, 6);
    Part::init(a);
    at(DialogSlot::icon) = rt::Value(1006);
    at(DialogSlot::title) = cTitle;
    at(DialogSlot::border) = rt::Value(5);
    at(M::savedWidth) = cVal;
    at(M::lCreated) = rt::Value(false);
    at(M::lRegistered) = rt::Value(false);
    at(PartSlot::sizeRedraw) = rt::Value(true);
}

void WBDialog::wbCreate(bool lRegister, bool lVisible) {
    if (isTrue(at(M::lCreated)) || wasDestroyed()) return;
    at(M::lCreated) = rt::Value(true);
    at(PartSlot::visible) = rt::Value(lVisible);
    createNow();

    rt::Value me = self();
    rt::Value da = drawingAreaValue();
    da.obj()->at(PartSlot::resize) = rt::makeBlock([](rt::Args& a) -> rt::Value {
        WBDialog* w = rt::ui::enclosing<WBDialog>(a[2]);
        // A resize that arrives after the window went is dropped.
        if (!w || w->wasDestroyed()) return rt::Value();
        // The parts take the size the drawing area has now: a queued resize
        // may be older than the last size given, and laying out by it would
        // draw the window once at a size it no longer has.
        return w->sendDefSize();
    }, 3);
    std::string font = win::settingsFont("StdBrwsFntSize", "StdBrwsFntName");
    if (!font.empty()) drawingArea()->setFontCompoundName(font);

    if (rt::Value bar = at(M::BtnBar); bar.isObject()) win::send(bar, "create");
    if (rt::Value bottom = at(M::BottomBar); bottom.isObject()) win::send(bottom, "create");

    if (lRegister) {
        REGISTERWINDOW(mainWindow(), at(DialogSlot::title), me);
        at(M::lRegistered) = rt::Value(true);
        listed_ = true;
    }
}

void WBDialog::wbShow() {
    rt::Value me = self();
    rt::Value bFocus = rt::makeBlock([](rt::Args& a) -> rt::Value {
        WBDialog* w = rt::ui::enclosing<WBDialog>(a[2]);
        if (!w || w->wasDestroyed()) return rt::Value();
        rt::Value browse = w->at(M::Browse);
        if (browse.isObject() && !browseHasFocus(browse)) rt::ui::setAppFocus(browse);
        return rt::Value();
    }, 3);
    rt::Value browse = at(M::Browse), bar = at(M::BtnBar), bottom = at(M::BottomBar);
    rt::Value daSize = drawingAreaSize();
    if (bar.isObject() && !browse.isObject()) win::send(bar, "resize", {daSize});
    if (bottom.isObject()) win::send(bottom, "defsize", {daSize});
    if (browse.isObject()) {
        if (bar.isObject()) {
            SETFOCUSEVENTSREPLACEMENT(barArea(bar), bFocus);
            rt::Value status = barStatus(bar);
            if (status.isObject()) SETFOCUSEVENTSREPLACEMENT(status, bFocus, rt::Value(true));
        }
        if (bottom.isObject()) SETFOCUSEVENTSREPLACEMENT(barArea(bottom), bFocus, rt::Value(true));
        SETFOCUSEVENTSREPLACEMENT(me, bFocus);
        bool narrowed = false;
        double total = win::val(browseMember(browse, TableBrowse::TotalWidth));
        double daWidth = win::at(daSize, 0);
        if (total < daWidth - 16) {
            // The drawing area becomes exactly 16 pixels wider than the columns.
            rt::ui::Size s = currentSize();
            s.w -= int((daWidth - total) - 16);
            setSize(s);
            narrowed = true;
        }
        win::send(browse, "show");  // the browse's class replaces it (WBrowse lays out its columns)
        // The parts take the new size now, not after the window is first
        // drawn at the old one (a hidden window's resize event comes only
        // when it is shown).
        if (narrowed) sendDefSize();
        rt::ui::setAppFocus(browse);
    } else {
        rt::ui::setAppFocus(me);
    }
    Part::show();
}

void WBDialog::wbDefSize(const rt::Value& aSize) {
    if (rt::Value b = at(M::Browse); b.isObject()) win::send(b, "defSize", {aSize});
    if (rt::Value b = at(M::BtnBar); b.isObject()) win::send(b, "resize", {aSize});
    if (rt::Value b = at(M::BottomBar); b.isObject()) win::send(b, "defsize", {aSize});
}

void WBDialog::wbClose(const rt::Value& lForceArg) {
    if (wasDestroyed()) return;
    rt::Value me = self();
    rt::Value main = mainWindow();
    rt::Value pre = at(M::ExitPreValid);
    if (pre.isBlock()) {
        rt::Value ok = rt::evalBlock(pre, {me});
        if (ok.isLog() && !ok.b()) return;
    }
    bool force = isTrue(lForceArg);
    hide();

    rt::Value rep = at(M::WReport);
    if (rep.isObject() && rep.obj()->hasMember("Alias")) {
        // The report object (a WReport, from the forms above this room, or
        // a host's) is read by name and destroys itself its own way.
        std::string id = rt::upperAscii(win::trimmed(rep.obj()->get("Alias")));
        if (rt::Array* list = reportList(main).arr()) {
            for (std::size_t i = 0; i < list->size(); ++i) {
                rt::Array* e = (*list)[i].arr();
                if (e && e->size() > 0 && (*e)[0].isStr() && (*e)[0].sv() == id) {
                    list->items.erase(list->items.begin() + std::ptrdiff_t(i));
                    break;
                }
            }
        }
        win::send(rep, "destroy");
    }

    if (rt::Value b = at(M::atExit); b.isBlock() && !force) rt::evalBlock(b, {me});

    rt::Value browse = at(M::Browse);
    TableBrowse* table = tableBrowseOf(browse);
    // A host's browse of its own class answers by name.
    if (browse.isObject() && (table ? table->inSearch() : win::send(browse, "inSearch").b())) {
        std::string alias = win::trimmed(browseMember(browse, TableBrowse::CurAlias));
        if (int n = rt::areaNoOfAlias(alias); n != 0) {
            rt::closeArea(n);
            // A table browse lists the result's table and index file; a
            // host's browse may name one file.
            rt::Value tmp = browseMember(browse, TableBrowse::TmpFile);
            if (tmp.isStr()) rt::fileErase(tmp.sv());
            if (rt::Array* list = tmp.arr())
                for (const rt::Value& f : list->items)
                    if (f.isStr()) rt::fileErase(f.sv());
        }
    }

    if (isTrue(at(M::lRegistered))) UNREGISTERWINDOW(main, at(DialogSlot::title), me);
    listed_ = false;
    // A subclass's destroy (the report viewer's) runs its own clean-up first.
    win::send(me, "destroy");
}

void WBDialog::wbDestroy() {
    if (wasDestroyed()) return;
    // A host may end the window with destroy instead of close: it leaves the
    // window list all the same, or its item would stand for no window.
    if (listed_) UNREGISTERWINDOW(mainWindow(), at(DialogSlot::title), self());
    listed_ = false;
    rt::ui::Point pos = currentPos();
    rt::ui::Size size = currentSize();
    rt::Value sp = at(M::savPos), ss = at(M::savSize);
    bool changed = pos.x != win::at(sp, 0) || pos.y != win::at(sp, 1) || size.w != win::at(ss, 0) ||
                   size.h != win::at(ss, 1);
    rt::Value entry = at(M::iniEntry);
    if (changed && frameState() == rt::ui::kFrameNormal && entry.isStr()) {
        std::string v = intText(pos.x) + "," + intText(pos.y) + "," + intText(size.w) + "," + intText(size.h);
        WRITEINIENTRY(entry, rt::Value(v), SAVESECTION(), at(M::iniFile));
    }
    if (rt::Value browse = at(M::Browse); browse.isObject()) {
        if (TableBrowse* t = tableBrowseOf(browse)) t->saveColWidth();
        else win::send(browse, "SaveColWidth");  // a host's browse of its own class
        win::send(browse, "destroy");             // the browse's class replaces it
    }
    rt::Value da = drawingAreaValue();
    Dialog::destroy();
    // The resize callback holds the window: let both go.
    da.obj()->at(PartSlot::resize) = rt::Value();
    rt::ui::setAppFocus(at(M::LastFocus));
    for (M::Slot m : {M::Browse, M::BtnBar, M::WReport, M::atExit, M::BottomBar, M::iniEntry, M::savedWidth, M::iniFile,
                      M::lCenter, M::retVal, M::ExitPreValid, M::lCreated, M::lRegistered})
        at(m) = rt::Value();
}

rt::Value WBDialog::mainWindow() const { return win::parentOf(at(M::oParent)); }

rt::Value WBDialog::drawingAreaSize() {
    rt::ui::Size s = drawingArea() ? drawingArea()->currentSize() : rt::ui::Size{};
    return win::pair(s.w, s.h);
}

rt::Value WBDialog::sendDefSize() {
    // defSize is the subclasses' to replace (the report viewer lays out its own parts).
    return win::send(self(), "defSize", {drawingAreaSize()});
}

void WBDialog::wbSetTitle(const rt::Value& cTitle) {
    rt::Value me = self();
    // The window's parent now (a configure may have moved it), not the room it was made in.
    rt::Value main = win::parentOf(parentValue());
    std::string title = cTitle.isStr() ? cTitle.str() : std::string();
    auto* sub = dynamic_cast<rt::ui::MenuBase*>(winlist::submenu(main).obj());
    if (isTrue(at(M::lRegistered)) && sub) {
        rt::Value cur = at(DialogSlot::title);
        int n = sub->numItems();
        // Only this window's own item is renamed: other windows whose titles
        // share the part before "[" keep theirs.
        bool own = false;
        for (int i = n; i >= 1; --i) own = own || winlist::itemOf(sub->getItem(i), me);
        for (int i = n; i >= 1; --i) {
            rt::Value item = sub->getItem(i);
            rt::Array* a = item.arr();
            rt::Value cap = a && a->size() ? (*a)[0] : rt::Value();
            if (!cap.isStr() || win::blank(cap.sv())) continue;
            bool mine = own ? winlist::itemOf(item, me)
                            : (cur.isStr() && cap.sv().size() >= 6 && cap.sv().substr(6) == cur.sv());
            if (mine) sub->setItem(i, winlist::renamedItem(item, title, main));
        }
    }
    setTitle(title);
}

rt::ClassDesc* WBDialog::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("WBDialog", {rt::ui::Dialog::classDesc()});
        rt::setNativeFactory<WBDialog>(c);
        rt::addMemberSlots<WBDialog::M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            rt::native<WBDialog>(o, "WBDialog").wbInit(a[0], a[1], a[2], a[3]);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args& a) {
            rt::native<WBDialog>(o, "WBDialog").wbCreate(a[0].isLog() ? a[0].b() : true, a[1].isLog() && a[1].b());
            return o.self();
        });
        c->addMethod("close", [](rt::Object& o, rt::Args& a) {
            // One block: the runtime's way of setting the close callback.
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(PartSlot::close) = a[0];
                return o.self();
            }
            rt::native<WBDialog>(o, "WBDialog").wbClose(a[0]);
            return o.self();
        });
        c->addMethod("defSize", [](rt::Object& o, rt::Args& a) {
            rt::native<WBDialog>(o, "WBDialog").wbDefSize(a[0]);
            return o.self();
        });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) {
            rt::native<WBDialog>(o, "WBDialog").wbDestroy();
            return o.self();
        });
        c->addMethod("show", [](rt::Object& o, rt::Args&) {
            rt::native<WBDialog>(o, "WBDialog").wbShow();
            return o.self();
        });
        c->addMethod("setTitle", [](rt::Object& o, rt::Args& a) {
            rt::native<WBDialog>(o, "WBDialog").wbSetTitle(a[0]);
            return o.self();
        });
        c->addMethod("initClass", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

rt::Value USERSINI() { return usersIniName(); }
rt::Value USERSINI(const rt::Value& cFile) {
    usersIniName() = cFile;
    return usersIniName();
}

rt::Value SAVESECTION() { return rt::Value("Windows"); }

bool usableStoredSize(double w, double h) {
    constexpr double kUsableWidth = 200, kUsableHeight = 120;
    return w >= kUsableWidth && h >= kUsableHeight;
}

void GETSAVEDVAL(rt::Value& nValue, const rt::Value& cList, const rt::Value& nIndex) {
    double n = savedField(cList, int(nIndex.asInt()));
    if (n != 0) nValue = rt::Value(n);
}

void SETFOCUSEVENTSREPLACEMENT(const rt::Value& oXbp, const rt::Value& bEvent, const rt::Value& lRecursive) {
    rt::ui::Part* p = rt::ui::partOf(oXbp);
    if (!p) return;
    for (PartSlot::Slot cb : {PartSlot::lbUp, PartSlot::lbDown, PartSlot::lbDblClick, PartSlot::lbClick}) p->at(cb) = bEvent;
    if (!isTrue(lRecursive)) return;
    for (auto& k : p->childList()) SETFOCUSEVENTSREPLACEMENT(k, bEvent, lRecursive);
}

namespace {
const bool registered = [] {
    WBDialog::classDesc();
    rt::registerFunction("USERSINI", [](rt::Args& a) { return a.count() > 0 ? USERSINI(a[0]) : USERSINI(); });
    rt::registerFunction("SAVESECTION", [](rt::Args&) { return SAVESECTION(); });
    rt::registerFunction("GETSAVEDVAL", [](rt::Args& a) {
        rt::Value v = a[0];
        GETSAVEDVAL(v, a[1], a[2]);
        if (a.isRef(0)) a.set(0, v);
        return rt::Value();
    });
    rt::registerFunction("SETFOCUSEVENTSREPLACEMENT", [](rt::Args& a) {
        SETFOCUSEVENTSREPLACEMENT(a[0], a[1], a[2]);
        return rt::Value();
    });
    return true;
}();
}  // namespace

}  // namespace voska
