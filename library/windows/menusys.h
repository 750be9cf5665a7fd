#pragma once
// MenuSys: builds a window's whole menu bar from a menu definition text.
// The text is lines separated by CR LF; "//" lines are comments; "[Name]"
// starts a section; an entry line is "caption;action;condition" (the
// condition, when the field is there, decides once while the menu is built
// whether the entry exists). An action "[Name]" with a caption is a submenu
// built from that section, a line with neither caption nor action a
// separator, a caption without action an inert item, anything else a
// command whose action is compiled as " { || " + action + " }". Each
// section is used once. Entries of the section WINDOWS start disabled (the
// window list enables them); drop-downs referred to from the root section
// "Root" show their section name on a side bar. Every drop-down is an
// owner-drawn XbpImageMenu.

#include <string>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/value.h"
#include "runtime/ui/menu.h"

namespace voska {

// Class "MenuSys", superclass "XbpMenu": a builder only, its own menu is
// never created.
class MenuSys : public rt::ui::Menu {
public:
#define MENUSYS_MEMBERS(X) X(aBuff) X(BuffSize)
    RT_MEMBER_SLOTS(MENUSYS_MEMBERS);

    explicit MenuSys(rt::ClassDesc* cls);
    static rt::ClassDesc* classDesc();

    // new(oParent, xUnused, cDefinition, cRoot = "Root"): builds the bar.
    void msInit(const rt::Value& oParent, const rt::Value& cText, const rt::Value& cRoot);
    // Empties the parent's menu bar, installs the bar-item drawing and
    // builds the root section into it.
    void msCreate(const rt::Value& oParent, const rt::Value& cRoot);
    // Builds section cName into oMenu (cTitle NIL) or into a new image menu
    // titled cTitle on oMenu, which is returned; "" when there is no header.
    rt::Value createMenu(const rt::Value& oMenu, const std::string& cName, const rt::Value& cTitle,
                         const rt::Value& cFrom);
    // The condition holds: a logical expression that yields .T.; evaluated once.
    bool preValidate(const std::string& cCond);

private:
    std::vector<std::string> lines_;
};

// The parent window's menu bar built from the definition text; the builder is dropped.
void buildMenuBar(const rt::Value& oParent, const rt::Value& cText, const rt::Value& cRoot = {});

// The pieces of the text between the delimiters, each trimmed of blanks;
// always at least one (an empty text gives one empty piece).
std::vector<std::string> ctoa(std::string_view text, std::string_view delim);
rt::Value CTOA(const rt::Value& cText, const rt::Value& cDelim);

}  // namespace voska
