#pragma once
// BaseForm: the document form. The document's record lives in a host table
// (Alias, RecN); its rows are edited in a temporary table (FormAlias) made
// by OpenBrowse and erased at close. The form owns a form controller over
// its edit controls, asks whether to save when an edited form is left,
// hands the writing to the host's `write` block, restores the host's table
// and browse, and closes the windows opened on its behalf (OpenDocList).
// BrowserForm is its modeless variant inside the main window.

#include "runtime/core/value.h"
#include "runtime/ui/dialog.h"

namespace voska {

class XbpGetController;

class BaseForm : public rt::ui::Dialog {
public:
#define BASEFORM_MEMBERS(X) \
    X(oOwner) X(oParent) X(oCtrl) X(lOk) X(nSelect) X(nIndex) X(lNew) X(lEdit) X(Alias) X(FormAlias) \
        X(tmpFile) X(ParentBrw) X(BtnBar) X(Browse) X(Fields) X(Header) X(Footer) X(Struct) X(RecN) \
        X(write) X(postBlock) X(editableBlock) X(BottomBar) X(startItem) X(atExit) X(StdGetData) \
        X(qstSave) X(l3ChoiceAtAxit) X(AccMode) X(tmpPath) X(LastFocus) X(AppWindow) X(OpenDocList)
    RT_MEMBER_SLOTS(BASEFORM_MEMBERS);

    explicit BaseForm(rt::ClassDesc* cls) : Dialog(cls) {}
    // Class "BaseForm", superclass "XbpDialog".
    static rt::ClassDesc* classDesc();

    // init(cTitle, aSize, lNew, oParent, oOwner)
    void bfInit(const rt::Value& cTitle, const rt::Value& aSize, const rt::Value& lNew, const rt::Value& oParent,
                const rt::Value& oOwner);
    void bfCreate(const rt::Value& oArea);
    rt::Value bfActivate(const rt::Value& lModal);
    void bfClose(const rt::Value& lGetData);
    // False when the temporary table could not be made or opened (said so).
    bool openBrowse(const rt::Value& xIndex, const rt::Value& xFor);
    void setEditable();
    void addOpenDList(const rt::Value& cTitle);
    void closeOpenDoc();
    void setWaitCursor();
    void setNormalCursor();
    void deleteRecordsAtSaving(const rt::Value& lSkip, const rt::Value& nFrom, const rt::Value& aRecNos);
    void insertPosition();

protected:
    // Shared by both forms: members set by init, the dialog made.
    void initMembers(const rt::Value& lNew, const rt::Value& oParent, const rt::Value& oOwner);
    void makeDialog(const rt::Value& cTitle, const rt::Value& aSize, const rt::Value& pos);
    void makeController(const rt::Value& oArea);
    // The form controller makeController made (null before, or for another object put there).
    XbpGetController* controller() const;
    void prepareActivate();
    // Closes the temporary table and erases its files.
    void dropTempTable();
    // Closes a search result the browse still shows and erases its files.
    void dropSearchResult();
    // The end of a form's tables: the temporary table, the host table's
    // locks and order, the selected area, a search result, the browse.
    void releaseTables();
    // A cell still open in the form's browse is accepted into the copy, as
    // leaving its row accepts it: the document saved holds what was typed.
    void storeOpenCell();
    // The window remembered in member m (oOwner, AppWindow) that still exists.
    rt::Value liveWindow(M::Slot m);
};

class BrowserForm : public BaseForm {
public:
    explicit BrowserForm(rt::ClassDesc* cls) : BaseForm(cls) {}
    // Class "BrowserForm", superclass "BaseForm".
    static rt::ClassDesc* classDesc();

    // init(cTitle, aSize, lNew, oParent)
    void brInit(const rt::Value& cTitle, const rt::Value& aSize, const rt::Value& lNew, const rt::Value& oParent);
    void brCreate(const rt::Value& oArea);
    rt::Value brActivate();
    void brClose();

private:
    rt::Value mainWindow();
};

// The presentation parameters of a document form's browse.
rt::Value FORMPRESPARM();

}  // namespace voska
