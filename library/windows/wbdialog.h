#pragma once
// WBDialog: the base of the library's child windows. It takes its place and
// size from the users' settings file (section "Windows", key entry name +
// "~" + class name, value "x,y,width,height"), writes them back when it is
// destroyed after a move or resize, lays out its button bar, bottom bar and
// browse, can list itself in the main window's window list, and closes
// through fixed clean-up steps customised by the blocks ExitPreValid and
// atExit.

#include <string>

#include "runtime/core/object.h"
#include "runtime/core/value.h"
#include "runtime/ui/dialog.h"

namespace voska {

class WBDialog : public rt::ui::Dialog {
public:
#define WBDIALOG_MEMBERS(X)                                                                                 \
    X(Browse) X(BtnBar) X(WReport) X(atExit) X(BottomBar) X(iniEntry) X(savedWidth) X(iniFile) X(oParent) \
        X(lCenter) X(LastFocus) X(retVal) X(ExitPreValid) X(lCreated) X(lRegistered) X(savPos) X(savSize)
    RT_MEMBER_SLOTS(WBDIALOG_MEMBERS);

    explicit WBDialog(rt::ClassDesc* cls);
    // Class "WBDialog", superclass "XbpDialog".
    static rt::ClassDesc* classDesc();

    // WBDialog():new(oParent, cTitle, cEntryName, lCenter)
    void wbInit(const rt::Value& oParent, const rt::Value& cTitle, const rt::Value& cEntryName,
                const rt::Value& lCenter);
    // create(lRegister = .T., lVisible = .F.)
    void wbCreate(bool lRegister, bool lVisible);
    void wbShow();
    void wbDefSize(const rt::Value& aSize);
    // close(lForce): anything but a logical counts as .F.
    void wbClose(const rt::Value& lForce);
    void wbDestroy();
    void wbSetTitle(const rt::Value& cTitle);

private:
    // The main window: the parent of the room the window was made in.
    rt::Value mainWindow() const;
    rt::Value drawingAreaSize();
    // defSize with the drawing area's size, sent by name.
    rt::Value sendDefSize();

    // Listed in the main window's window list and not yet taken out of it.
    bool listed_ = false;
};

// The users' settings file ("USERS.INI" until a name is given).
rt::Value USERSINI();
rt::Value USERSINI(const rt::Value& cFile);
// "Windows"
rt::Value SAVESECTION();
// Whether a window opens with a size stored for it: a window once shrunk
// to a sliver would open as one again, its bars and contents out of reach.
// Every window that keeps its size asks this before it takes one.
bool usableStoredSize(double w, double h);
// nValue := VAL(TTOKEN(cList, ",", nIndex)) when that is not 0.
void GETSAVEDVAL(rt::Value& nValue, const rt::Value& cList, const rt::Value& nIndex);
// The mouse-button callbacks of oXbp (and of its children, recursively) := bEvent.
void SETFOCUSEVENTSREPLACEMENT(const rt::Value& oXbp, const rt::Value& bEvent, const rt::Value& lRecursive = {});

}  // namespace voska
