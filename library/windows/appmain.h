#pragma once
// AppMainDlg: the main window of application programs built on the library:
// a top-level dialog with the program's menu bar (from a menu definition
// text), the splash logo at start, the list of child windows opened in it
// (the numbered window list) and of the table-browse report windows open
// under it, the window commands (cascade, minimise all, close all, a block
// for every child), the exit question and its own place and size in the
// users' settings file under "Main".

#include "runtime/core/object.h"
#include "runtime/core/value.h"
#include "runtime/ui/dialog.h"

namespace voska {

// Class "AppMainDlg", superclass "XbpDialog".
class AppMainDlg : public rt::ui::Dialog {
public:
#define APPMAINDLG_MEMBERS(X)                                                                                  \
    X(ChildList) X(WMPNumits) X(WReport) X(Logo) X(xLogo) X(Browse) X(BtnBar) X(iniFile) X(LogoShowInt) \
        X(atLogout) X(LastFocus) X(MenuRsc)
    RT_MEMBER_SLOTS(APPMAINDLG_MEMBERS);

    explicit AppMainDlg(rt::ClassDesc* cls);
    static rt::ClassDesc* classDesc();

    // new(cTitle, nIcon, xLogo, cIniFile, cMenuRsc)
    void amInit(const rt::Value& cTitle, const rt::Value& nIcon, const rt::Value& xLogo, const rt::Value& cIniFile,
                const rt::Value& cMenuRsc);
    // The window (invisible), the logo, the menu bar; the application window.
    void amCreate();
    // Shows the window and the logo and serves two events.
    void amShow();
    // Removes the logo on a key, a button press, no event, or after LogoShowInt seconds.
    void hideLogo(const rt::Value& nEvent);
    // The exit question; on Yes every child is closed and, when none refused,
    // atLogout runs, the geometry is written and the program ends. False
    // when the program stays.
    bool amClose();
    void cascade();
    void minimize();
    // Closes every child window (forced) but those whose handles are listed.
    void closeAll(const rt::Value& aExceptions);
    void addChild(const rt::Value& oChild);
    void delChild(const rt::Value& nHandle);
    void closeReport(const rt::Value& cId);
    void sendMessage(const rt::Value& bBlock);
    void createMenu();
};

}  // namespace voska
