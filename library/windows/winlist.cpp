/*
 * Keeps the main window's window list, the submenu that is the last item of its menu bar, where
 * the fixed items are followed by a separator and one numbered item per registered window.
 * REGISTERWINDOW appends an item whose action remembers the child's handle and number, and
 * UNREGISTERWINDOW removes it by that handle or else by title, dropping the separator with the
 * last numbered item. Both also pass the child to the main window's own child list, and
 * WMSTATUSCHANGE runs a block over the fixed items to enable or disable them. ACTIVATEWINDOW and
 * DESTROYWINDOW find a dialog by the part of its title before "[", and all seven functions are
 * registered with the runtime by name during static initialisation.
 */
#include "library/windows/winlist.h"

#include "library/base/arrays.h"
#include "library/base/tokens.h"
#include "library/windows/appmain.h"
#include "library/windows/imagemenu.h"
#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/gcc12.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/menu.h"

namespace voska {

namespace {

using win::member;
using win::send;

constexpr int kItemAttr = rt::ui::kMenuAttrOwnerDraw;  // the attribute of every library menu item

// The action of a window item: activates the window of its title. It also
// knows the window it was made for, so that renaming or removing one
// window touches its own item and no other whose title looks alike.
class WindowItemAction final : public rt::Block {
public:
    WindowItemAction(rt::Value mainWindow, std::string itemTitle, long long childId, int itemNumber)
        : main(std::move(mainWindow)), title(std::move(itemTitle)), child(childId), number(itemNumber) {}
    // The window is found again by title on each call, so of two windows whose titles agree up to
    // "[", the first one found is activated.
    rt::Value call(rt::Args&) override { return rt::Value(ACTIVATEWINDOW(main, rt::Value(title))); }
    rt::Value main;
    std::string title;
    long long child;
    int number;  // the item's number in the list
};

long long handleOf(const rt::Value& part) {
    rt::ui::Part* p = rt::ui::partOf(part);
    // A value that is no part gives 0, which itemOf and delChild treat as having no handle.
    return p ? p->handle() : 0;
}

rt::Value itemCaption(const rt::Value& item) {
    rt::Array* a = item.arr();
    // Menu items are arrays with the caption first; a separator's caption is NIL, and the searches
    // in UNREGISTERWINDOW stop at the first NIL caption.
    return a && a->size() > 0 ? (*a)[0] : rt::Value();
}

// NIL and blank texts both count as empty, so a separator and a blank caption are treated alike.
bool emptyCaption(const rt::Value& c) { return !c.isStr() || win::blank(c.sv()); }

rt::ui::MenuBase* menuOf(const rt::Value& menu) { return dynamic_cast<rt::ui::MenuBase*>(menu.obj()); }

// Blocks a host may also hand to WMSTATUSCHANGE: they take the menu and the item.
rt::Value enableBlock(bool on) {
    return rt::makeBlock([on](rt::Args& a) {
        // The block gets the menu and a 1-based item number, as WMSTATUSCHANGE passes them.
        if (auto* m = menuOf(a[0])) m->enableItem(int(a[1].asInt()), on);
        return rt::Value(true);
    }, 2);
}

int numItems(const rt::Value& menu) {
    auto* m = menuOf(menu);
    // A value that is no menu reads as having no items, so the callers' loops do nothing.
    return m ? m->numItems() : 0;
}
rt::Value getItem(const rt::Value& menu, int i) {
    auto* m = menuOf(menu);
    return m ? m->getItem(i) : rt::Value();
}
void delItem(const rt::Value& menu, int i) {
    if (auto* m = menuOf(menu)) m->delItem(i);
}

// What the registry needs of the main window: the library's main window
// through its C++; a host's own main window (REGISTERWINDOW takes any) by
// name, and only when it has the member or method.
class MainWindow {
public:
    explicit MainWindow(const rt::Value& w) : obj_(w), app_(dynamic_cast<AppMainDlg*>(w.obj())) {}
    // The count of the fixed items of the window list.
    rt::Value fixedCount() const {
        // The count is read from the same member whether the main window is the library's or a
        // host's; anything but a number gives 0, so WMSTATUSCHANGE then runs no block.
        rt::Value n = app_ ? app_->at(AppMainDlg::M::WMPNumits) : member(obj_, "WMPNumits");
        return n.isNum() ? n : rt::Value(0);
    }
    void setFixedCount(int n) const {
        if (app_) app_->at(AppMainDlg::M::WMPNumits) = rt::Value(n);
        else win::setMember(obj_, "WMPNumits", rt::Value(n));
    }
    void addChild(const rt::Value& oChild) const {
        if (app_) app_->addChild(oChild);
        else if (obj_.isObject() && obj_.obj()->hasMethod("addChild")) win::send(obj_, "addChild", {oChild});
    }
    void delChild(const rt::Value& oChild) const {
        // The main window's child list is keyed by handle; a child without one is passed as NIL.
        long long h = handleOf(oChild);
        rt::Value handle = h ? rt::Value(h) : rt::Value();
        if (app_) app_->delChild(handle);
        else if (obj_.isObject() && obj_.obj()->hasMethod("delChild")) win::send(obj_, "delChild", {handle});
    }

private:
    rt::Value obj_;
    AppMainDlg* app_;
};

// SUBSTR(s, from) with from counted from 1.
std::string substrFrom(std::string_view s, std::size_t from) { return from - 1 < s.size() ? std::string(s.substr(from - 1)) : std::string(); }

}  // namespace

namespace winlist {

rt::Value submenu(const rt::Value& oMain) {
    auto* window = dynamic_cast<rt::ui::Dialog*>(oMain.obj());
    if (!window) return rt::Value();
    rt::Value bar = window->menuBar();
    if (!bar.isObject()) return rt::Value();
    int n = numItems(bar);
    if (n == 0) return rt::Value();
    // Items are counted from 1, so item n is the last; its first element holds the submenu object
    // itself.
    rt::Value sub = itemCaption(getItem(bar, n));
    return rt::isDerivedFrom(sub, "XbpMenuBase") ? sub : rt::Value();
}

bool isWindowItemCaption(const rt::Value& caption) {
    if (!caption.isStr()) return false;
    std::string_view c = caption.sv();
    // A window command with a "~" mnemonic is not a window item: the number
    // character is followed by blanks up to the sixth character.
    if (c.size() < 6 || c[0] != '~' || c[1] == ' ') return false;
    // "~3    Report" passes, with four blanks at the third to sixth characters.
    return c.substr(2, 4) == "    ";
}

int itemNumber(const std::string& caption) {
    std::string head;
    for (char ch : win::trim(std::string_view(caption).substr(0, 6)))
        if (ch != '~') head += ch;
    if (head.empty()) return 0;
    if (head[0] >= '0' && head[0] <= '9') return int(win::val(rt::Value(head)));
    // Tildes are dropped from the trimmed first six characters; a digit is read by VAL and a
    // letter counts from 10, so "~B    Report" gives 11.
    return int(static_cast<unsigned char>(head[0])) - 'A' + 10;
}

std::string numberChar(int n) {
    // Numbers below 10 are digits and the others letters from "A", so 11 gives "B" and one
    // character always fits before the padding.
    if (n < 10) return std::to_string(n);
    return std::string(1, char('A' + n - 10));
}

QRF_GCC12_RESTRICT_OFF
rt::Value makeItem(int n, const std::string& title, const rt::Value& oMain, const rt::Value& oChild) {
    std::string cap = "~" + numberChar(n);
    // The caption is padded to six characters before the title: number 3 and "Report" give "~3
    // Report".
    cap.resize(6, ' ');
    cap += title;
    // The action keeps the child's handle and the number, which itemOf, windowItemNumber and
    // renamedItem read back instead of parsing the caption.
    rt::Value action(rt::Ref<rt::Block>(new WindowItemAction(oMain, title, handleOf(oChild), n)));
    return rt::makeArray({rt::Value(cap), action, rt::Value(), rt::Value(kItemAttr)});
}
QRF_GCC12_RESTRICT_ON

int windowItemNumber(const rt::Value& item) {
    rt::Array* a = item.arr();
    // An item that is not an array with a block second, or whose block was not made here (fixed
    // commands, separators), gives 0.
    if (!a || a->size() < 2 || !(*a)[1].isBlock()) return 0;
    auto* act = dynamic_cast<WindowItemAction*>((*a)[1].block());
    return act ? act->number : 0;
}

bool itemOf(const rt::Value& item, const rt::Value& oChild) {
    rt::Array* a = item.arr();
    if (!a || a->size() < 2 || !(*a)[1].isBlock()) return false;
    auto* act = dynamic_cast<WindowItemAction*>((*a)[1].block());
    long long h = handleOf(oChild);
    // A child without a handle never matches, so its item can only be found by title.
    return act && h != 0 && act->child == h;
}

rt::Value renamedItem(const rt::Value& item, const std::string& title, const rt::Value& oMain) {
    rt::Array* a = item.arr();
    // The first six characters, mnemonic and padding, are kept and only the title is replaced; the
    // new action carries over the old handle and number.
    std::string cap = itemCaption(item).str().substr(0, 6) + title;
    long long child = 0;
    int number = 0;
    if (a && a->size() > 1 && a->items[1].isBlock())
        if (auto* act = dynamic_cast<WindowItemAction*>(a->items[1].block())) {
            child = act->child;
            number = act->number;
        }
    rt::Value action(rt::Ref<rt::Block>(new WindowItemAction(oMain, title, child, number)));
    return rt::makeArray({rt::Value(cap), action, rt::Value(), rt::Value(kItemAttr)});
}

}  // namespace winlist

rt::Value REGISTERWINDOW(const rt::Value& oMain, const rt::Value& cTitle, const rt::Value& oChild) {
    const MainWindow main(oMain);
    rt::Value sub = winlist::submenu(oMain);
    if (sub.isObject()) {
        int n = numItems(sub);
        int last = 0;
        // The next number follows the last item's number, not the count: after window 1 of windows
        // 1 and 2 is removed, the next window gets 3.
        rt::Value lastItem = n ? getItem(sub, n) : rt::Value();
        rt::Value caption = itemCaption(lastItem);
        if (!emptyCaption(caption)) {
            // A window item is known by the mark its action carries, never by
            // the look of its caption: a window command such as "~Arrange"
            // at the end of the fixed items is no numbered window.
            last = winlist::windowItemNumber(lastItem);
            // A last item that is not a numbered window marks the end of the fixed items: with
            // five fixed items the count 5 is stored, the separator becomes item 6 and the first
            // window item 7 with number 1.
            if (last == 0) {
                main.setFixedCount(numItems(sub));
                addMenuItem(sub, rt::makeArray({rt::Value(), rt::Value(), rt::Value(rt::ui::kMenuStyleSeparator),
                                                rt::Value(kItemAttr)}));
            }
        }
        std::string title = cTitle.isStr() ? cTitle.str() : std::string();
        // An empty submenu, or one ending in a separator, skips the block above and gives number 1
        // with no new separator.
        addMenuItem(sub, winlist::makeItem(last + 1, title, oMain, oChild));
    }
    // The main window gets the child even when it has no window list.
    main.addChild(oChild);
    if (sub.isObject()) WMSTATUSCHANGE(sub, enableBlock(true), main.fixedCount());
    return rt::Value();
}

rt::Value UNREGISTERWINDOW(const rt::Value& oMain, const rt::Value& cTitle, const rt::Value& oChild) {
    const MainWindow main(oMain);
    rt::Value sub = winlist::submenu(oMain);
    if (sub.isObject()) {
        std::string t = win::trimmed(cTitle);
        int n = numItems(sub);
        auto remove = [&](int i) {
            delItem(sub, i);
            // With five fixed items, the separator at 6 and the only window at 7, removing 7 also
            // removes 6 and disables items 1 to 5; n is the count before deletion.
            if (i == n && i > 1 && emptyCaption(itemCaption(getItem(sub, i - 1)))) {
                delItem(sub, i - 1);
                WMSTATUSCHANGE(sub, enableBlock(false), main.fixedCount());
            }
        };
        // The window's own item first; an item made elsewhere by its title.
        int found = 0;
        for (int i = n; i >= 1 && !found; --i) {
            rt::Value item = getItem(sub, i);
            // Searching back from the end and stopping at the separator keeps the fixed items out
            // of both searches.
            if (itemCaption(item).isNil()) break;
            if (winlist::itemOf(item, oChild)) found = i;
        }
        for (int i = n; i >= 1 && !found; --i) {
            rt::Value c = itemCaption(getItem(sub, i));
            if (c.isNil()) break;
            // The title match uses the caption from its fourth character, trimmed: "~1    Report"
            // matches "Report".
            std::string rest = win::trim(substrFrom(c.sv(), 4));
            if (!rest.empty() && rest == t) found = i;
        }
        if (found) remove(found);
    }
    // The child leaves the main window's child list even when no item was found.
    main.delChild(oChild);
    return rt::Value();
}

rt::Value WMSTATUSCHANGE(const rt::Value& oMenu, const rt::Value& bAction, const rt::Value& nCount) {
    // The block runs for items nCount down to 1; a count that is no number runs nothing.
    for (long long i = nCount.isNum() ? nCount.asInt() : 0; i > 0; --i) rt::evalBlock(bAction, {oMenu, rt::Value(i)});
    return rt::Value();
}

bool SAMETITLE(const rt::Value& cTitle1, const rt::Value& cTitle2) {
    auto head = [](const rt::Value& t) {
        // Only the trimmed text before the first "[" is compared, so "Report [2]" and "Report" are
        // the same title; two values that are no texts both give "" and match.
        return t.isStr() ? win::trim(TTOKEN(t.sv(), "[", 1)) : std::string();
    };
    return head(cTitle1) == head(cTitle2);
}

rt::Value CHILDEXS(const rt::Value& cClass, const rt::Value& oParentIn, const rt::Value& bCond) {
    // Without a parent the part with the application's focus is searched.
    rt::Value oParent = oParentIn.isNil() ? rt::ui::appFocus() : oParentIn;
    auto children = [](const rt::Value& part) {
        rt::ui::Part* p = rt::ui::partOf(part);
        return p ? rt::makeArray(p->childList()) : rt::Value();
    };
    // The parent's children come before the desktop's, so a match under the parent wins over one
    // on the desktop.
    rt::Value list = AJOIN(children(oParent), children(rt::ui::appDesktop()));
    std::string cls = cClass.isStr() ? cClass.str() : std::string();
    if (rt::Array* a = list.arr()) {
        for (std::size_t i = 0; i < a->size(); ++i) {
            rt::Value el = (*a)[i];
            if (!rt::isDerivedFrom(el, cls)) continue;
            // The condition is asked only of children of the class; the first that gives true is
            // returned.
            rt::Value ok = rt::evalBlock(bCond, {el});
            if (rt::isTrue(ok)) return el;
        }
    }
    return rt::Value();
}

namespace {
rt::Value findByTitle(const rt::Value& oMain, const rt::Value& cTitle) {
    rt::Value cond = rt::makeBlock([cTitle](rt::Args& a) {
        auto* d = dynamic_cast<rt::ui::Dialog*>(a[0].obj());
        // A child that is no dialog is compared with an empty title.
        return rt::Value(SAMETITLE(rt::Value(d ? d->title() : std::string()), cTitle));
    }, 1);
    return CHILDEXS(rt::Value("XbpDialog"), win::drawingAreaOf(oMain), cond);
}
}  // namespace

bool ACTIVATEWINDOW(const rt::Value& oMain, const rt::Value& cTitle) {
    rt::Value w = findByTitle(oMain, cTitle);
    if (w.isNil()) return false;
    auto* window = dynamic_cast<rt::ui::Dialog*>(w.obj());
    if (window) {
        // A minimised or maximised window is restored before it is raised.
        window->setFrameState(rt::ui::kFrameNormal);
        window->toFront();
    }
    auto* base = dynamic_cast<WBDialog*>(w.obj());
    rt::Value browse = base ? base->at(WBDialog::M::Browse) : rt::Value();
    // A library window with a browse gets the focus on the browse; any other window gets it
    // itself.
    rt::ui::setAppFocus(browse.isObject() ? browse : w);
    return true;
}

bool DESTROYWINDOW(const rt::Value& oMain, const rt::Value& cTitle, bool* refused) {
    if (refused) *refused = false;
    rt::Value w = findByTitle(oMain, cTitle);
    if (w.isNil()) return false;
    // close is the window's to replace (the library's windows and forms' do).
    win::send(w, "close");
    rt::ui::Part* p = rt::ui::partOf(w);
    // Refused means the window was found and close was sent but the part is not destroyed
    // afterwards.
    if (refused) *refused = p && !p->wasDestroyed();
    return true;
}

namespace {
// The flag exists only so that this lambda runs during static initialisation and the names are
// known before any program code calls them.
const bool registered = [] {
    rt::registerFunction("REGISTERWINDOW", [](rt::Args& a) { return REGISTERWINDOW(a[0], a[1], a[2]); });
    rt::registerFunction("UNREGISTERWINDOW", [](rt::Args& a) { return UNREGISTERWINDOW(a[0], a[1], a[2]); });
    rt::registerFunction("WMSTATUSCHANGE", [](rt::Args& a) { return WMSTATUSCHANGE(a[0], a[1], a[2]); });
    rt::registerFunction("ACTIVATEWINDOW", [](rt::Args& a) { return rt::Value(ACTIVATEWINDOW(a[0], a[1])); });
    rt::registerFunction("SAMETITLE", [](rt::Args& a) { return rt::Value(SAMETITLE(a[0], a[1])); });
    rt::registerFunction("DESTROYWINDOW", [](rt::Args& a) { return rt::Value(DESTROYWINDOW(a[0], a[1])); });
    rt::registerFunction("CHILDEXS", [](rt::Args& a) { return CHILDEXS(a[0], a[1], a[2]); });
    return true;
}();
}  // namespace

}  // namespace voska
