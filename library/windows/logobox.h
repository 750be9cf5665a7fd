#pragma once
// LogoBox: a start-up logo on a window's drawing area: a picture from a
// bitmap file with up to three texts over it (a main text, a version line
// and one freely placed string). It is a static part sized to the picture,
// centred on the drawing area and painted through a presentation space of
// its own; it records when it was shown (a clock that never goes back) and
// has no timer of its own. Without a readable picture it is inert.

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace voska {

// Class "LogoBox" (no superclass).
class LogoBox : public rt::Object {
public:
    explicit LogoBox(rt::ClassDesc* cls);
#define LOGOBOX_MEMBERS(X)                                                                                          \
    X(Box) X(Bmp) X(cLogo) X(cText) X(xTextPos) X(lShow) X(xVersPos) X(cVersion) X(oPs) X(oXbp) X(cTopStr) X(TopStrPos) \
        X(TopStrFont) X(textPos) X(timeShown) X(lCreated) X(lTopMsg) X(nColor)
    RT_MEMBER_SLOTS(LOGOBOX_MEMBERS);
    static rt::ClassDesc* classDesc();

    // new(xDescription, oWindow): a file name, or {file, text, version,
    // lTopMsg or {x, y}, nColor, {string, {x, y}, compound font}}.
    void lbInit(const rt::Value& xDesc, const rt::Value& oWindow);
    void lbCreate();
    void lbShow();
    void lbHide();
    void lbDestroy();
    void draw();

private:
    // Made and given a picture: show and hide have something to do.
    bool shown();
    long long textColor();
};

}  // namespace voska
