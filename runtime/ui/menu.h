#pragma once
// Menu bars and pop-up menus (classes "XbpMenuBar", "XbpMenu"). An item is
// the array {caption or submenu, action block or NIL, style, attribute};
// style 4 is a separator; attribute 131072 makes the item owner-drawn: the
// menu's measureItem block fills the item's size and its drawItem block
// draws it on a presentation space with the rectangle given y-up.

#include "runtime/ui/part.h"

namespace rt::ui {

constexpr int kMenuStyleSeparator = 4;
constexpr int kMenuAttrOwnerDraw = 131072;
constexpr int kMenuAttrChecked = 8192;
constexpr int kMenuAttrDisabled = 16384;
// Bits of an owner-drawn item's state (element 3 of the draw information).
constexpr int kMenuStateSelected = 1;
constexpr int kMenuStateDisabled = 4;

struct MenuPrivate;

class MenuBase : public Part {
public:
    explicit MenuBase(rt::ClassDesc* cls);
    ~MenuBase() override;
    static rt::ClassDesc* classDesc();
#define RT_UI_MENUBASE_MEMBERS(X) \
    X(title) X(itemSelected) X(measureItem) X(drawItem) X(beginMenu) X(endMenu) X(itemMarked)
    RT_MEMBER_SLOTS(RT_UI_MENUBASE_MEMBERS);

    int numItems() const;
    rt::Value getItem(int n) const;          // 1-based; NIL out of range
    void addItem(const rt::Value& item);
    void insItem(int n, const rt::Value& item);
    void setItem(int n, const rt::Value& item);
    void delItem(int n);
    void enableItem(int n, bool on);
    void checkItem(int n, bool on);
    bool isItemChecked(int n) const;
    // Runs item n as if chosen (its block, else the itemSelected callback).
    void selectItem(int n);

    MenuPrivate* m() const { return m_; }

    // A destroyed menu lets go of its items: a submenu holds this menu as its
    // parent, and the items' blocks often name the window the menu is on.
    void destroy() override;

protected:
    void rebuild();
    MenuPrivate* m_;
};

class MenuBar : public MenuBase {
public:
    explicit MenuBar(rt::ClassDesc* cls) : MenuBase(cls) {}
    static rt::ClassDesc* classDesc();
protected:
    void createNative() override;
};

class Menu : public MenuBase {
public:
    explicit Menu(rt::ClassDesc* cls) : MenuBase(cls) {}
    static rt::ClassDesc* classDesc();
    // Shows the menu at a position of a part (y-up); returns the item chosen, 0 for none.
    int popup(Part* over, Point pos, int defaultItem = 0);
protected:
    void createNative() override;
};

// The menu bar of a dialog, created.
rt::Value newMenuBar(const rt::Value& dialog);

}  // namespace rt::ui
