#pragma once
// The registry of a main window's child windows: its child list and the
// numbered window list (the last submenu of its menu bar), and the lookups
// of child windows by title that need no menu at all.

#include <string>

#include "runtime/core/value.h"

namespace voska {

rt::Value REGISTERWINDOW(const rt::Value& oMain, const rt::Value& cTitle, const rt::Value& oChild);
rt::Value UNREGISTERWINDOW(const rt::Value& oMain, const rt::Value& cTitle, const rt::Value& oChild);
// EVAL(bAction, oMenu, i) for i = nCount down to 1.
rt::Value WMSTATUSCHANGE(const rt::Value& oMenu, const rt::Value& bAction, const rt::Value& nCount);
bool ACTIVATEWINDOW(const rt::Value& oMain, const rt::Value& cTitle);
// The titles up to their first "[", trimmed, compared exactly.
bool SAMETITLE(const rt::Value& cTitle1, const rt::Value& cTitle2);
// Closes the child window of that title; true when there was one, also when
// its close was refused, which `refused` tells.
bool DESTROYWINDOW(const rt::Value& oMain, const rt::Value& cTitle, bool* refused = nullptr);
rt::Value CHILDEXS(const rt::Value& cClass, const rt::Value& oParent, const rt::Value& bCond);

namespace winlist {

// The window-list submenu of a main window; NIL when it has none.
rt::Value submenu(const rt::Value& oMain);
// True when the caption is a numbered window item: "~", the number
// character, blanks up to six characters, then the title.
bool isWindowItemCaption(const rt::Value& caption);
// The number of a window item's caption (1-9, then A = 10, B = 11, ...).
int itemNumber(const std::string& caption);
// The number character of n: "1".."9", then "A" for 10 and so on.
std::string numberChar(int n);
// The window item {caption, action, NIL, 131072} for window n of oChild.
rt::Value makeItem(int n, const std::string& title, const rt::Value& oMain, const rt::Value& oChild);
// The number of a window item made by makeItem (its mark); 0 for any other item.
int windowItemNumber(const rt::Value& item);
// True when the item was made for that child window.
bool itemOf(const rt::Value& item, const rt::Value& oChild);
// The item renamed to cTitle, still tied to its window.
rt::Value renamedItem(const rt::Value& item, const std::string& title, const rt::Value& oMain);

}  // namespace winlist

}  // namespace voska
