#pragma once
// The system's message boxes over the runtime's ConfirmBox, the current
// message window, and the desktop notice.

#include "runtime/core/value.h"

namespace voska {

rt::Value SAYWAIT(const rt::Value& lines, const rt::Value& title = {}, const rt::Value& style = {});
rt::Value MSGWARN(const rt::Value& lines, const rt::Value& title = {});
rt::Value MSGINFO(const rt::Value& lines, const rt::Value& title = {});
rt::Value SAYPD(const rt::Value& alias = {});
rt::Value YESNO(const rt::Value& lines, const rt::Value& owner = {}, const rt::Value& style = {}, const rt::Value& title = {},
                const rt::Value& defButton = {}, const rt::Value& buttons = {});
// The answer YESNO reads from its box: 1 Yes, 2 No, 3 Cancel or the box
// closed without an answer (Esc, the close button), whatever the button set.
int yesNoAnswer(const rt::Value& lines, const rt::Value& owner = {}, const rt::Value& style = {},
                const rt::Value& title = {}, const rt::Value& defButton = {}, const rt::Value& buttons = {});
rt::Value YESNOCONT(const rt::Value& lines, const rt::Value& owner = {}, const rt::Value& style = {}, const rt::Value& title = {},
                    const rt::Value& defButton = {});
rt::Value NOYES(const rt::Value& lines, const rt::Value& owner = {}, const rt::Value& style = {}, const rt::Value& title = {},
                const rt::Value& buttons = {});
rt::Value CENTERXY(const rt::Value& size, const rt::Value& parent = {});
rt::Value SETCLASS(const rt::Value& part, const rt::Value& className);
// What setParent() answers: the parent of a window part, of a browse column
// or of a cell group (its column), through the runtime's C++; of another
// object that has the method (a host's own), by name; NIL otherwise.
rt::Value parentOfAny(const rt::Value& o);
// With a value (NIL too) sets the current message window; returns it.
rt::Value MSGOBJECT();
rt::Value MSGOBJECT(const rt::Value& msg);
void MSGHIDE();
void MSGSHOW();
// While a window waits for the user (a message box, a selection list, a
// modal dialog) the current message window is off the screen: hidden when
// the outermost of these begins, shown again when it ends.
class ProgressAside {
public:
    ProgressAside();
    ~ProgressAside();
    ProgressAside(const ProgressAside&) = delete;
    ProgressAside& operator=(const ProgressAside&) = delete;

private:
    rt::Value hidden_;  // the window put aside, NIL for none
};

rt::Value DESKTOPMSG(const rt::Value& text, const rt::Value& x = {}, const rt::Value& y = {});
rt::Value PAINTMSG(const rt::Value& part, const rt::Value& size, const rt::Value& font, const rt::Value& text,
                   const rt::Value& radius = {}, const rt::Value& pos = {}, const rt::Value& fill = {});

}  // namespace voska
