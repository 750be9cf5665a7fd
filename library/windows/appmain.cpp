/*
 * Implements the application main window as a native runtime class. amInit sizes the window to 90%
 * of the desktop, or to a geometry stored in the ini file, and installs focus blocks that remember
 * and restore the focused browse. amCreate builds the hidden window, the logo box and the menu
 * bar, and amShow then makes it visible. ChildList holds {handle, window} entries kept by addChild
 * and delChild, and WReport holds {id, window} entries for report windows. The window commands
 * walk copies of these lists, because closing a window may change them. amClose asks the exit
 * question, closes the children, stores the geometry and ends the program.
 */
#include "library/windows/appmain.h"

#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/base/rwini.h"
#include "library/base/sysvar.h"
#include "library/base/tokens.h"
#include "library/windows/buttonbar.h"
#include "library/windows/logobox.h"
#include "library/windows/menusys.h"
#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"

namespace voska {

namespace {

using win::member;
using PartSlot = rt::ui::Part::M;
using DialogSlot = rt::ui::Dialog::M;

AppMainDlg& appMain(rt::Object& o) { return rt::native<AppMainDlg>(o, "AppMainDlg"); }

// The value is truncated toward zero, so 12.7 becomes "12" and the ini entry holds whole numbers
// only.
std::string intText(double d) { return std::to_string(static_cast<long long>(d)); }

// Returns nil when the entry is not an array or is too short, so a malformed list entry reads as
// nil instead of failing.
rt::Value entryAt(const rt::Value& entry, std::size_t i) {
    rt::Array* a = entry.arr();
    return a && i < a->size() ? (*a)[i] : rt::Value();
}

// A child window's frame state; what is no window has none.
void setFrame(const rt::Value& w, int state) {
    if (auto* d = dynamic_cast<rt::ui::Dialog*>(w.obj())) d->setFrameState(state);
}

// A copy of a list of entries, so that closing windows may change the list meanwhile.
std::vector<rt::Value> copyOf(const rt::Value& list) {
    rt::Array* a = list.arr();
    return a ? a->items : std::vector<rt::Value>();
}

}  // namespace

AppMainDlg::AppMainDlg(rt::ClassDesc* cls) : Dialog(cls) {}

void AppMainDlg::amInit(const rt::Value& cTitle, const rt::Value& nIcon, const rt::Value& xLogo,
                        const rt::Value& cIniFile, const rt::Value& cMenuRsc) {
    // addChild pushes onto ChildList without a check, so ChildList must be an array from here on.
    at(M::ChildList) = rt::makeArray();
    at(M::WReport) = rt::makeArray();
    rt::Value desktop = rt::ui::appDesktop();
    rt::ui::Size ds = rt::ui::partOf(desktop)->currentSize();
    // On a 1920 by 1080 desktop the default is 1728 by 972, placed at the centre by CENTERXY.
    double w = double(static_cast<long long>(ds.w * 0.9)), h = double(static_cast<long long>(ds.h * 0.9));
    rt::Value pos = CENTERXY(win::pair(w, h), desktop);
    double x = win::at(pos, 0), y = win::at(pos, 1);
    if (cIniFile.isStr()) {
        at(M::iniFile) = cIniFile;
        // The entry holds "x,y,w,h" as amClose writes it. Any other count of fields leaves the
        // defaults.
        rt::Value v = READINIENTRY(rt::Value("Main"), rt::Value("Windows"), cIniFile);
        if (v.isStr()) {
            std::vector<std::string> p = STOA(v.sv(), ",");
            if (p.size() == 4) {
                double sw = win::val(rt::Value(p[2])), sh = win::val(rt::Value(p[3]));
                // A stored geometry of no size, or of one too small to use, is
                // no geometry: the defaults stay.
                if (usableStoredSize(sw, sh)) {
                    x = win::val(rt::Value(p[0]));
                    y = win::val(rt::Value(p[1]));
                    w = sw;
                    h = sh;
                    // Saved on a larger screen, it must still be reachable.
                    rt::ui::Point at{int(x), int(y)};
                    rt::ui::Size sz{int(w), int(h)};
                    // keepInSight may change the position and size in place. Only a changed result
                    // is copied back.
                    rt::ui::keepInSight(rt::ui::partOf(desktop), at, sz);
                    if (at != rt::ui::Point{int(x), int(y)} || sz != rt::ui::Size{int(w), int(h)})
                        x = at.x, y = at.y, w = sz.w, h = sz.h;
                }
            }
        }
    }
    // The first two arguments are both the desktop, followed by position and size as pairs and two
    // nil arguments.
    rt::Value argv[6] = {desktop, desktop, win::pair(x, y), win::pair(w, h), rt::Value(), rt::Value()};
    rt::Args a(argv, nullptr, nullptr, 6);
    Part::init(a);
    if (!nIcon.isNil()) at(DialogSlot::icon) = nIcon;
    setTitle(cTitle.isStr() ? cTitle.str() : std::string());
    at(M::WMPNumits) = rt::Value(0);
    at(M::MenuRsc) = cMenuRsc;
    // hideLogo removes the logo once it has been shown for longer than this many seconds.
    at(M::LogoShowInt) = rt::Value(1);
    at(M::xLogo) = xLogo;
    at(PartSlot::sizeRedraw) = rt::Value(true);

    // The blocks capture the window as a runtime value, not this pointer.
    rt::Value me = self();
    // When the main window loses display focus, this records what to return to. That is the
    // focused window's browse if it has one, otherwise the focused part itself.
    at(PartSlot::killDisplayFocus) = rt::makeBlock([me](rt::Args&) -> rt::Value {
        rt::Value focus = rt::ui::appFocus();
        // The focused window's browse: by slot on the library's windows; a
        // window of a host's own class by name.
        rt::Value browse;
        if (auto* dlg = dynamic_cast<WBDialog*>(rt::ui::partOf(focus))) browse = dlg->at(WBDialog::M::Browse);
        else if (auto* m = dynamic_cast<AppMainDlg*>(rt::ui::partOf(focus))) browse = m->at(AppMainDlg::M::Browse);
        else browse = member(focus, "Browse");
        me.obj()->at(M::LastFocus) = browse.isObject() ? browse : focus;
        return rt::Value();
    });
    // On regaining focus, this puts focus back on the recorded part and repaints the button bar.
    // With nothing recorded it does nothing.
    at(PartSlot::setDisplayFocus) = rt::makeBlock([me](rt::Args&) -> rt::Value {
        rt::Value last = me.obj()->at(M::LastFocus);
        if (last.isObject()) {
            rt::ui::setAppFocus(last);
            if (auto* bar = rt::ui::partOf(me.obj()->at(M::BtnBar))) bar->invalidate();
        }
        return rt::Value();
    });
}

void AppMainDlg::amCreate() {
    // The window appears in the task list but is created hidden; amShow makes it visible.
    at(DialogSlot::taskList) = rt::Value(true);
    at(PartSlot::visible) = rt::Value(false);
    createNow();
    rt::Value me = self();
    rt::Value logo = rt::newObject(LogoBox::classDesc(), {at(M::xLogo), me});
    rt::native<LogoBox>(*logo.obj(), "LogoBox").lbCreate();
    at(M::Logo) = logo;
    // The window becomes the application window only after its logo exists.
    rt::ui::setAppWindow(me);
    rt::Value da = drawingAreaValue();
    // The new size, the block's second argument, goes to each child by message, so every child
    // class does its own layout.
    da.obj()->at(PartSlot::resize) = rt::makeBlock([da](rt::Args& a) -> rt::Value {
        rt::Value size = a[1];
        // The children's resize is theirs to replace (the button bar lays itself out).
        if (auto* p = rt::ui::partOf(da))
            for (auto& child : p->childList()) win::send(child, "resize", {size});
        return rt::Value();
    }, 3);
    rt::ui::Size s = currentSize();
    // The minimum is a fifth of the created width and four button-bar heights. A 1728 wide window
    // cannot shrink below 345.6.
    at(DialogSlot::minSize) = win::pair(s.w / 5.0, 4 * BTNBARHEIGHT().n());
    rt::Args none(nullptr, nullptr, nullptr, 0);
    configure(none);
    createMenu();
}

void AppMainDlg::createMenu() { buildMenuBar(self(), at(M::MenuRsc), rt::Value("Root")); }

void AppMainDlg::amShow() {
    Part::show();
    if (auto* logo = dynamic_cast<LogoBox*>(at(M::Logo).obj())) logo->lbShow();
    for (int i = 0; i < 2; ++i) {
        rt::Value mp1, mp2, target;
        // Two events are served; a quiet queue is not waited for longer than a moment.
        int ev = rt::ui::appEvent(mp1, mp2, target, 100);
        // A wait that ends with no event returns None, and nothing is dispatched.
        if (ev != rt::ui::ev::None) rt::ui::dispatchEvent(ev, mp1, mp2, target);
    }
}

// Nil removes the logo at once, and a key or a left or right button press does too. Any other
// event, or a non-number, removes it only once the shown time exceeds LogoShowInt. With
// LogoShowInt 1, a mouse move 0.5 seconds in keeps the logo, and one at 1.2 seconds removes it.
void AppMainDlg::hideLogo(const rt::Value& nEvent) {
    rt::Value logo = at(M::Logo);
    auto* box = dynamic_cast<LogoBox*>(logo.obj());
    if (!box) return;
    bool now = nEvent.isNil();
    if (nEvent.isNum()) {
        long long e = nEvent.asInt();
        now = e == rt::ui::ev::Keyboard || e == rt::ui::ev::LbDown || e == rt::ui::ev::RbDown;
    }
    if (!now) now = win::monotonicSeconds() - box->at(LogoBox::M::timeShown).n() > at(M::LogoShowInt).n();
    if (!now) return;
    box->lbDestroy();
    // Clearing the slot makes later calls return at once.
    at(M::Logo) = rt::Value();
}

bool AppMainDlg::amClose() {
    rt::Value yes = YESNO(RSC(rt::Value("QST_EXIT")));
    // Anything other than a logical true keeps the program running.
    if (!yes.isLog() || !yes.b()) return false;
    // Nil exceptions: every child is asked to close.
    closeAll(rt::Value());
    // A child that refused to close (its own question answered Cancel) keeps the program running.
    if (rt::Array* kids = at(M::ChildList).arr(); kids && kids->size() > 0) return false;
    if (rt::Value b = at(M::atLogout); b.isBlock()) rt::evalBlock(b, {});
    if (rt::Value ini = at(M::iniFile); ini.isStr() && frameState() == rt::ui::kFrameNormal) {
        // Only the normal frame state is a geometry to come back to.
        rt::ui::Point p = currentPos();
        rt::ui::Size s = currentSize();
        // The fields are written in the order amInit reads them: x, y, width, height.
        std::string v = intText(p.x) + "," + intText(p.y) + "," + intText(s.w) + "," + intText(s.h);
        WRITEINIENTRY(rt::Value("Main"), rt::Value(v), rt::Value("Windows"), ini);
    }
    rt::ui::quitProgram();
    return true;
}

// Stacks the children from the lower left of the drawing area, upward and to the right. Each
// window sits step further right, with its top step below the previous top. With step 30, a
// previous window at y 100 with height 300, and a next window of height 250, the next y is 100 +
// 300 - 250 - 30 = 120, so its top is at 370, against the previous 400.
void AppMainDlg::cascade() {
    std::vector<rt::Value> kids = copyOf(at(M::ChildList));
    if (kids.empty()) return;
    double barH = 0;
    if (auto* da = drawingArea())
        for (auto& c : da->childList())
            if (c.isObject() && c.obj()->className() == "ButtonBar") {
                barH = rt::ui::partOf(c)->currentSize().h;
                break;
            }
    double daH = drawingArea() ? drawingArea()->currentSize().h : 0;
    rt::Value first = entryAt(kids.front(), 1);
    // The first window is set to the normal frame before its sizes are read, so step is its normal
    // frame height: outer height less drawing-area height.
    setFrame(first, rt::ui::kFrameNormal);
    double step = 0;
    // If the first window is no dialog, step stays 0 and all windows line up at one x with their
    // tops aligned.
    if (auto* d = dynamic_cast<rt::ui::Dialog*>(first.obj()))
        step = d->currentSize().h - (d->drawingArea() ? d->drawingArea()->currentSize().h : 0);
    rt::ui::Point prevPos;
    rt::ui::Size prevSize;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        rt::Value w = entryAt(kids[i], 1);
        setFrame(w, rt::ui::kFrameNormal);
        rt::ui::Part* p = rt::ui::partOf(w);
        // A non-part is skipped and leaves prevPos unchanged, so the next window follows the last
        // one that was placed.
        if (!p) continue;
        rt::ui::Size s = p->currentSize();
        rt::ui::Point at = i == 0 ? rt::ui::Point{0, int(daH - s.h - barH)}
                                  : rt::ui::Point{int(prevPos.x + step), int(prevPos.y + prevSize.h - s.h - step)};
        p->setPos(at);
        p->toFront();
        // The next window is placed from the position and size actually taken, not from the ones
        // requested.
        prevPos = p->currentPos();
        prevSize = p->currentSize();
    }
    // The last window is frontmost, so it also gets the focus.
    rt::ui::setAppFocus(entryAt(kids.back(), 1));
}

void AppMainDlg::minimize() {
    for (auto& e : copyOf(at(M::ChildList)))
        setFrame(entryAt(e, 1), rt::ui::kFrameMinimized);
    rt::ui::setAppFocus(self());
}

void AppMainDlg::closeAll(const rt::Value& aExceptions) {
    std::vector<rt::Value> except = copyOf(aExceptions);
    for (auto& e : copyOf(at(M::ChildList))) {
        rt::Value h = entryAt(e, 0);
        bool keep = false;
        for (auto& x : except)
            if (x.isNum() && h.isNum() && x.asInt() == h.asInt()) keep = true;
        if (!keep) win::send(entryAt(e, 1), "close", {rt::Value(true)});  // each window class closes its own way
    }
    // WReport is reset to empty, and focus returns to the main window.
    at(M::WReport) = rt::makeArray();
    rt::ui::setAppFocus(self());
}

void AppMainDlg::addChild(const rt::Value& oChild) {
    rt::ui::Part* child = rt::ui::partOf(oChild);
    // When oChild is no part the handle is nil. delChild matches numeric handles only, so such an
    // entry is never removed by it.
    at(M::ChildList).arr()->push(rt::makeArray({child ? rt::Value(child->handle()) : rt::Value(), oChild}));
}

void AppMainDlg::delChild(const rt::Value& nHandle) {
    rt::Array* a = at(M::ChildList).arr();
    if (!a || !nHandle.isNum()) return;
    for (std::size_t i = 0; i < a->size(); ++i) {
        rt::Value h = entryAt((*a)[i], 0);
        // Only the first entry with a matching handle is removed.
        if (h.isNum() && h.n() == nHandle.n()) {
            a->items.erase(a->items.begin() + long(i));
            return;
        }
    }
}

// Nil closes every report and empties the list. An id is trimmed and upper-cased before an exact
// match, so " rep1 " finds a key stored as "REP1" but never one stored as "rep1". Only the first
// match is closed, and the list is left as it is.
void AppMainDlg::closeReport(const rt::Value& cId) {
    if (cId.isNil()) {
        // A report window (a WReport or a host's) closes its own way.
        for (auto& e : copyOf(at(M::WReport))) win::send(entryAt(e, 1), "close");
        at(M::WReport) = rt::makeArray();
        return;
    }
    std::string id = rt::upperAscii(win::trimmed(cId));
    for (auto& e : copyOf(at(M::WReport))) {
        rt::Value k = entryAt(e, 0);
        if (k.isStr() && k.sv() == id) {
            win::send(entryAt(e, 1), "close");
            return;
        }
    }
}

void AppMainDlg::sendMessage(const rt::Value& bBlock) {
    std::vector<rt::Value> kids = copyOf(at(M::ChildList));
    // The block gets each {handle, window} entry and its 1-based position.
    for (std::size_t i = 0; i < kids.size(); ++i) rt::evalBlock(bBlock, {kids[i], rt::Value(int(i + 1))});
}

// The class is built once, on the first call. Each method forwards to its native member and
// returns self, except close, which returns nil when the program stays.
rt::ClassDesc* AppMainDlg::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("AppMainDlg", {rt::ui::Dialog::classDesc()});
        rt::setNativeFactory<AppMainDlg>(c);
        rt::addMemberSlots<M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            appMain(o).amInit(a[0], a[1], a[2], a[3], a[4]);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args&) {
            appMain(o).amCreate();
            return o.self();
        });
        c->addMethod("close", [](rt::Object& o, rt::Args&) { return appMain(o).amClose() ? o.self() : rt::Value(); });
        c->addMethod("cascade", [](rt::Object& o, rt::Args&) {
            appMain(o).cascade();
            return o.self();
        });
        c->addMethod("minimize", [](rt::Object& o, rt::Args&) {
            appMain(o).minimize();
            return o.self();
        });
        c->addMethod("closeAll", [](rt::Object& o, rt::Args& a) {
            appMain(o).closeAll(a[0]);
            return o.self();
        });
        c->addMethod("addChild", [](rt::Object& o, rt::Args& a) {
            appMain(o).addChild(a[0]);
            return o.self();
        });
        c->addMethod("delChild", [](rt::Object& o, rt::Args& a) {
            appMain(o).delChild(a[0]);
            return o.self();
        });
        c->addMethod("show", [](rt::Object& o, rt::Args&) {
            appMain(o).amShow();
            return o.self();
        });
        c->addMethod("closeReport", [](rt::Object& o, rt::Args& a) {
            appMain(o).closeReport(a[0]);
            return o.self();
        });
        c->addMethod("SendMessage", [](rt::Object& o, rt::Args& a) {
            appMain(o).sendMessage(a[0]);
            return o.self();
        });
        c->addMethod("hideLogo", [](rt::Object& o, rt::Args& a) {
            appMain(o).hideLogo(a[0]);
            return o.self();
        });
        c->addMethod("createMenu", [](rt::Object& o, rt::Args&) {
            appMain(o).createMenu();
            return o.self();
        });
        return c;
    }();
    return cls;
}

namespace {
// The class is defined at static initialisation, so "AppMainDlg" can be instantiated before any
// program code runs.
const bool registered = [] {
    AppMainDlg::classDesc();
    return true;
}();
}  // namespace

}  // namespace voska
