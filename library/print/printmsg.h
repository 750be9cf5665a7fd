#pragma once
// The print monitor window: titled with the printer's name, a printer
// picture, one line of text and a Cancel button. It runs no loop of its
// own: the print job's poll hands it the button's events, and Cancel
// destroys the window and breaks out of the job.

#include "runtime/core/value.h"
#include "runtime/ui/dialog.h"

namespace voska {

class PrintMessage : public rt::ui::Dialog {
public:
    // "icon" is the dialog's own member (its title-bar icon number until
    // create, the picture part afterwards).
#define PRINTMESSAGE_MEMBERS(X) X(Box) X(MsgText) X(CancelButton) X(oXbp) X(ms)
    RT_MEMBER_SLOTS(PRINTMESSAGE_MEMBERS);

    explicit PrintMessage(rt::ClassDesc* cls);
    // Class "PrintMessage", superclass "XbpDialog".
    static rt::ClassDesc* classDesc();

    // PrintMessage():new(cTitle, cText, cCancelCaption); a NIL title is "Print".
    void pmInit(const rt::Value& title, const rt::Value& text, const rt::Value& cancelCaption);
    // Creates the window and its parts, application-modal, Cancel focused, shown.
    void pmCreate();
    // Removes the window, gives focus and modal state back; with lBreak it
    // then throws a break (Cancel).
    void pmDestroy(bool lBreak = false);
    bool isDestroyed() const { return destroyed_; }

private:
    bool destroyed_ = false;
    rt::Value iconPart_;
};

// Builds, creates and shows the monitor for a printer: text and Cancel
// caption are items 13 and 14 of "PRINTER_DIALOG".
rt::Value PRINTMSG(const rt::Value& title = {});

}  // namespace voska
