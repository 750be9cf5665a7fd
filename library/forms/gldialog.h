#pragma once
// GLDialog: the modal selection-list window. It carries one table browse,
// keeps its size and place per calling routine in the users' settings file
// (width, height, x, y), fits itself to the browse's columns when shown,
// and hands back the value of the record picked (or the values of the
// records marked) through MODALDIALOGACTIVATE's event loop.

#include "runtime/core/object.h"
#include "runtime/core/value.h"
#include "runtime/ui/dialog.h"

namespace voska {

class GLDialog : public rt::ui::Dialog {
public:
    // Its members in their order: forms and hosts reach them by these names
    // (the browse sets Browse and retVal, a host lAppend and lCloseAtAppend).
#define GLDIALOG_MEMBERS(X)                                                                                    \
    X(Owner) X(retVal) X(retBlk) X(Browse) X(BtnBar) X(BottomBar) X(iniEntry) X(saved) X(iniFile) X(lAppend) \
        X(lCloseAtAppend) X(aSavedPos) X(LastFocus) X(AppWindow)
    RT_MEMBER_SLOTS(GLDIALOG_MEMBERS);

    explicit GLDialog(rt::ClassDesc* cls) : Dialog(cls) {}
    // Class "GLDialog", superclass "XbpDialog".
    static rt::ClassDesc* classDesc();

    // new(cTitle, bRetBlk, oOwner, nHeightFactor)
    void glInit(const rt::Value& cTitle, const rt::Value& retBlk, const rt::Value& owner, const rt::Value& factor);
    void glCreate();
    rt::Value glShow();
    void glDestroy();
    void appendDialog();
    void glDefSize(const rt::Value& aSize);
    void setDisplayFocus();
    void frameSettled() override;
    // A list shown as wide as its columns need gets its drawing area exactly
    // 16 wider than them, the frame's width on top.
    void fitWithFrame();

private:
    bool storedWidth_ = false;   // opened with the width the user left it at
    bool fitToColumns_ = false;  // shown as wide as its columns need
};

// The modal loop with a result: the picked value, the marked values of a
// multi-select list, NIL when closed without a pick. It ends on the close
// event addressed to the dialog itself, never on one for another window.
rt::Value MODALDIALOGACTIVATE(const rt::Value& dlg, const rt::Value& lRecordDialog = {});
// The same loop without a result, for a dialog already shown.
rt::Value SETACTIVMODALDIALOG(const rt::Value& dlg);

}  // namespace voska
