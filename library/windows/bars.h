#pragma once
// StatusBar: a sunken strip of one or two text lines inside a window's
// button bar, either a two-line box at the bar's right end or a full-width
// line under the buttons (the bar grows for it). BottomBar: an empty raised
// strip of fixed height along the foot of a window's drawing area, on which
// the window's owner places its own controls. Both are constructed after
// their holder and before the window's create; from then on the window and
// the button bar create, size and show them.

#include "runtime/core/object.h"
#include "runtime/core/value.h"
#include "runtime/ui/controls.h"

namespace voska {

// Class "StatusBar", superclass "XbpStatic".
class StatusBar : public rt::ui::Static {
public:
#define STATUSBAR_MEMBERS(X) X(oParent) X(captions) X(capsize) X(size) X(cappos) X(lOneMsg) X(nHeight) X(nPart) X(lCreated)
    RT_MEMBER_SLOTS(STATUSBAR_MEMBERS);

    explicit StatusBar(rt::ClassDesc* cls);
    static rt::ClassDesc* classDesc();

    // StatusBar():new(oButtonBar, nPart = 0.5, nHeight); a share of exactly
    // 1 is the one-line mode, which takes its height from the bar.
    void sbInit(const rt::Value& oBar, const rt::Value& nPart, const rt::Value& nHeight);
    void sbCreate();
    // Places the strip in a button bar of size {width, height}.
    void defsize(const rt::Value& barSize);
    // Shows the text in part 1 (lower line) or 2 (upper line); "&" is shown as such.
    void setCaption(int part, const rt::Value& text);
    void sbDestroy();
};

// Class "BottomBar", superclass "XbpStatic".
class BottomBar : public rt::ui::Static {
public:
#define BOTTOMBAR_MEMBERS(X) X(oParent) X(drawingArea) X(nHeight) X(lCreated)
    RT_MEMBER_SLOTS(BOTTOMBAR_MEMBERS);

    explicit BottomBar(rt::ClassDesc* cls);
    static rt::ClassDesc* classDesc();

    // BottomBar():new(oWindow, nHeight = BTNBARHEIGHT(oWindow) - 10)
    void bbInit(const rt::Value& oWindow, const rt::Value& nHeight);
    void bbCreate();
    // Width of the drawing area given, the bar's own height, at {0, 0}.
    void defsize(const rt::Value& windowSize);
    // {width of the window's drawing area now, nHeight}.
    rt::Value currentBarSize();
};

}  // namespace voska
