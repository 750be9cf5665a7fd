#pragma once
// MEDialog: a small fixed-size window that edits the text of one memo field
// of one record. OK stores the text into that record inside a transaction
// and closes; Cancel closes, asking first when the text was changed. By
// default a child window listed in its main window's window list; a host
// may make it a modal top-level window, and may replace how the text is
// read and stored.

#include "runtime/core/object.h"
#include "runtime/core/value.h"
#include "runtime/ui/dialog.h"

namespace rt::ui {
class Mle;
}

namespace voska {

class XbpGetController;

class MEDialog : public rt::ui::Dialog {
public:
    // Its members in their order: forms and hosts reach them by these names
    // (bGetData, bSaveData, atSaved, atExit and lModal are a host's to set).
#define MEDIALOG_MEMBERS(X)                                                                                 \
    X(Edit) X(okBtn) X(EscBtn) X(EditBuff) X(atSaved) X(atExit) X(Alias) X(bGetData) X(bSaveData) X(lModal) \
        X(oCtrl) X(LastFocus) X(AppWindow) X(oOwner) X(nRec) X(cField) X(originalBuff) X(lSaved)
    RT_MEMBER_SLOTS(MEDIALOG_MEMBERS);

    explicit MEDialog(rt::ClassDesc* cls) : Dialog(cls) {}
    // Class "MEDialog", superclass "XbpDialog".
    static rt::ClassDesc* classDesc();

    // new(oWindow, cTitle, cField)
    void meInit(const rt::Value& oWindow, const rt::Value& cTitle, const rt::Value& cField);
    void meCreate();
    void meActivate();
    // True when the text reached the record (or bSaveData); a refused lock
    // stores nothing and leaves lSaved false.
    bool save();
    // False when the window stays open: a save asked for and refused.
    bool meClose();
    void setInputFocus();
    // Also when a host destroys the window without close: it leaves the
    // window list, gives its owner back and lets go of what holds it.
    void destroy() override;

private:
    rt::Value mainWindow();
    // The text editor made by init.
    rt::ui::Mle& edit();
    // The form controller made by create; null before it or when a host put
    // another object there.
    XbpGetController* controller();

    // Listed in the main window's window list, or holding its owner disabled.
    bool listed_ = false, ownerDisabled_ = false;
    // The field's text as this window last saw it in the record (NIL when
    // the host's bGetData gave the text): OK stores nothing over a text
    // another user wrote since, until the user was told.
    rt::Value seen_;
};

}  // namespace voska
