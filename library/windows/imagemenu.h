#pragma once
// XbpImageMenu: a drop-down menu whose owner-drawn items the menu draws
// itself: a light background, an optional side bar with a vertical text,
// an optional small image before an item, a highlight box for the selected
// item, captions with right-aligned shortcut texts (after a TAB), separator
// lines, and disabled items in the disabled text colour. The menu bar's own
// items are measured and drawn by MEASUREMENUBARITEM and DRAWMENUBARITEM.

#include "runtime/core/object.h"
#include "runtime/core/value.h"
#include "runtime/ui/menu.h"

namespace voska {

// Class "XbpImageMenu", superclass "XbpMenu".
class XbpImageMenu : public rt::ui::Menu {
public:
#define XBPIMAGEMENU_MEMBERS(X) X(ItemImages) X(ItemWidth) X(FontWidth) X(FontHeight) X(BarFont) X(BarWidth) X(BarText)
    RT_MEMBER_SLOTS(XBPIMAGEMENU_MEMBERS);

    explicit XbpImageMenu(rt::ClassDesc* cls);
    static rt::ClassDesc* classDesc();

    // new(oParent, aPP, lVisible): the members start empty.
    void imInit(rt::Args& a);
    // Measures the desktop font and the side-bar text (BarText is set
    // between new and Create), then creates the runtime menu.
    void imCreate(rt::Args& a);
    void imDestroy();
    // Adds the item; nBitmap, a bitmap resource of the program, is its image.
    void imAddItem(const rt::Value& item, const rt::Value& nBitmap);
    void measureItem(int n, const rt::Value& aDims);
    void drawItem(const rt::Value& oPS, const rt::Value& aInfo);
};

// Adds the item to a menu of the library or the runtime: an image menu adds
// it without an image, as its addItem does. Anything else is left alone.
void addMenuItem(const rt::Value& oMenu, const rt::Value& item);

// A new XbpImageMenu on oParent with its title and side-bar text, created.
rt::Value newImageMenu(const rt::Value& oParent, const rt::Value& cTitle, const std::string& barText = {});

// The menu bar's item n: as wide as 1.2 times its caption, the font's
// height plus 10 high.
rt::Value MEASUREMENUBARITEM(const rt::Value& oParent, const rt::Value& oBar, const rt::Value& nItem,
                             const rt::Value& aDims);
rt::Value DRAWMENUBARITEM(const rt::Value& oParent, const rt::Value& oBar, const rt::Value& oPS, const rt::Value& aInfo);

}  // namespace voska
