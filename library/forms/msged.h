#pragma once
// The message table editor: a window "Resources" with a browse of the open
// message table (work area "Rsrc"), one row per key, and a dialog that edits
// the Russian and the Latvian text of one key side by side.

#include "runtime/core/object.h"
#include "runtime/core/value.h"
#include "runtime/ui/dialog.h"

namespace rt::ui {
class Mle;
}

namespace voska {

// Opens the editor window on oMainDlg and returns it; NIL when it was open
// already (it is brought to the front).
rt::Value RESBROWSE();
// Appends a copy of the browse's current record through the browse.
void BROWSECOPYRECORD(const rt::Value& oBrowse);
// Post-validation of the key column: false (after a box) when another
// record has the key in the cell editor's buffer.
bool RESIDEXS(const rt::Value& oGet);
// Opens the text dialog of the current Rsrc record; NIL when the dialog of
// that key was open already (it is brought to the front).
rt::Value RESEDIT();

// The laid-out form of the text dialog (class "_ResourceDialog"): two
// multi-line editors with their captions and the Ok and Cancel buttons.
class ResourceForm : public rt::ui::Dialog {
public:
#define RESOURCEFORM_MEMBERS(X) X(Edit1) X(Edit2) X(Msg1) X(Msg2) X(OkButton) X(CancelButton)
    RT_MEMBER_SLOTS(RESOURCEFORM_MEMBERS);

    explicit ResourceForm(rt::ClassDesc* cls) : Dialog(cls) {}
    static rt::ClassDesc* classDesc();
    // init(oParent, oOwner, aPos, aSize, aPP, lVisible)
    void formInit(rt::Args& a);
    // Creates the dialog and its six parts.
    void formCreate(rt::Args& a);

protected:
    // The editor of Edit1 or Edit2.
    rt::ui::Mle& editor(M::Slot edit);
};

// The text dialog of one record (class "ResourceDialog").
class ResourceDialog : public ResourceForm {
public:
    using Form = ResourceForm::M;
#define RESOURCEDIALOG_MEMBERS(X) X(buff1) X(buff2) X(oldb1) X(oldb2) X(LastFocus) X(nRec)
    RT_MEMBER_SLOTS(RESOURCEDIALOG_MEMBERS);

    explicit ResourceDialog(rt::ClassDesc* cls) : ResourceForm(cls) {}
    static rt::ClassDesc* classDesc();
    // new(oParent, cTitle)
    void dlgInit(const rt::Value& oParent, const rt::Value& cTitle);
    void dlgCreate();
    // close(lAbort): false when the dialog stays open (a save was asked for
    // and did not reach the record).
    bool dlgClose(const rt::Value& lAbort);
    // Stores both texts into record nRec; false (after a box that says why)
    // when a text is one the lookup would refuse or the lock is refused.
    bool store();
    // The editor's browse whose rows show the texts: redrawn once they are stored.
    void showsIn(const rt::Value& browse) { browse_ = browse; }
    // Lets go of what holds the dialog, however it goes.
    void destroy() override;

private:
    // The main window whose window list holds the dialog.
    rt::Value mainWindow();
    rt::Value browse_;
};

}  // namespace voska
