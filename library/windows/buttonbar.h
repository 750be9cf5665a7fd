#pragma once
// The button bar: a strip of picture buttons across the top of a window's
// drawing area, built from ButtonDescription arrays {icon, action,
// is-active, tooltip key, hot key, delay[, the window's own key]} (an empty
// array is a separator). The bar gives the button under the mouse a raised
// frame, a pressed button the sunken look, and runs a button's action once
// when the left button is released over the button that was pressed,
// unless the button's delay has not yet run out.
//
// A picture button is four statics on the bar's drawing area: the icon
// (class Button), the pressed picture (BtnPresPic) and the hover and
// pressed frames (BtnFrame). Every event on any of them goes to the bar
// with the button's tag (the bar's handle plus the button's ordinal).

#include "runtime/core/value.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"

namespace voska {

class PicButton;
class StatusBar;

class ButtonBar : public rt::ui::Dialog {
public:
    explicit ButtonBar(rt::ClassDesc* cls);
#define BUTTONBAR_MEMBERS(X)                                                                                        \
    X(Button) X(refObj) X(Width) X(Height) X(aHotKeys) X(StatusBar) X(LastButtonPos) X(btnPos) X(lMain) X(hStep) \
        X(picSize) X(aSep) X(aButton) X(LastFocus) X(Pressed) X(lCreated)
    RT_MEMBER_SLOTS(BUTTONBAR_MEMBERS);
    // Class "ButtonBar", superclass "XbpDialog".
    static rt::ClassDesc* classDesc();

    void barInit(const rt::Value& oParent, const rt::Value& aButton, const rt::Value& lMain);
    void barCreate();
    rt::Value barHandleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2, const rt::Value& nTag);
    void barResize(const rt::Value& aSize);
    void barShow();
    void movBtn(int nDy);
    void separator(double nPos);
    void hidePrevButton();
    void hideAllButton();

private:
    void makeButtons();
    void release(long long n);
    PicButton* button(long long n);  // the n-th button (from 1), null when none
    bool isActive(PicButton& btn);
    // The status strip a StatusBar made on this bar put here; null when none.
    StatusBar* statusBar();
    void hideFrames(PicButton& btn);
};

// The icon part of a picture button (class "Button", superclass "XbpStatic").
class PicButton : public rt::ui::Static {
public:
    explicit PicButton(rt::ClassDesc* cls);
#define PICBUTTON_MEMBERS(X) X(Box) X(PresPic) X(PresBox) X(boxVisible) X(bAction) X(bIsActive) X(TimePressed) X(delayTime)
    RT_MEMBER_SLOTS(PICBUTTON_MEMBERS);
    static rt::ClassDesc* classDesc();
    void btnInit(rt::Args& a);
    void btnCreate();
    // Hands an event to the bar with the button's tag; a release that lies
    // outside the part it happened on counts as a release on no button.
    rt::Value route(int nEvent, const rt::Value& mp1, const rt::Value& mp2, bool outside);
    void mov(int nDy);
    // Its frames and picture pass their events to it as their owner, and it
    // holds them: destroyed, it no longer owns them, so nothing holds it.
    void destroy() override;

private:
    // The hover frame, the pressed frame and the pressed picture.
    static constexpr M::Slot pieces[] = {M::Box, M::PresBox, M::PresPic};
};

// True when a mouse event's position lies outside the part.
bool releasedOutside(rt::ui::Part* part, int nEvent, const rt::Value& mp1);

// 44 without a window, 52 for a window in a main application window, else 42.
rt::Value BTNBARHEIGHT(const rt::Value& oXbp = {});

}  // namespace voska
