#pragma once
// The report viewer window: a base child window with a button bar, a
// clipping view area holding the 20000-pixel-wide report area, and two
// scroll bars. It owns the rows of the report and draws only those in view.
// Vertical movement is by rows (the first row drawn, StartPos); horizontal
// movement slides the report area inside the view area without repainting.

#include <string>

#include "engine/window/device.h"
#include "library/windows/wbdialog.h"
#include "runtime/core/object.h"
#include "runtime/ui/part.h"
#include "runtime/core/value.h"

namespace qrfeng {

class HFElement;

class QRFDialog : public voska::WBDialog {
public:
    explicit QRFDialog(rt::ClassDesc* cls);
    // The window's own members, as forms and host programs name them.
#define QRFDIALOG_MEMBERS(X)                                                                                        \
    X(QRFTable) X(QRFData) X(PTable) X(QRFDev) X(aBtn) X(ReportArea) X(viewArea) X(hScroll) X(vScroll)            \
    X(scrollWidth) X(TopShift) X(BottomShift) X(StartPos) X(TableLen) X(lPrintEmptyDigit) X(HFEHeader)           \
    X(TablePos) X(hShift) X(vShift) X(ReportViewPos) X(MovRange) X(MovStep) X(Alias) X(Files) X(lTask)          \
    X(LastApp) X(Msg) X(refObj) X(ExportFormFile) X(lEditable) X(SourceFileName) X(SectionList) X(lChanged)     \
    X(lInit) X(XbpGet) X(GetActivate) X(EditRow) X(EditPos) X(EditBuffer) X(sendParm)
    RT_MEMBER_SLOTS(QRFDIALOG_MEMBERS);
    // Class "QRFDialog", superclass "WBDialog".
    static rt::ClassDesc* classDesc();

    // QRFDialog():new(oParent, cTitle, aQRFData, cEntry, oMsg): builds the rows.
    void qInit(const rt::Value& parent, const rt::Value& title, const rt::Value& qrfData, const rt::Value& entry,
               const rt::Value& msg);
    void qCreate(bool task);
    void qShow();
    void qDefSize(const rt::Value& newSize, const rt::Value& oldSize);
    void drawReport(const rt::Value& first = {}, const rt::Value& last = {});
    void initQRFDev();
    void layOutBars(const rt::Value& focus);
    void calcScrollBox();

    void movUp(long long n = 1);
    void movDown(long long n = 1);
    void movLeft();
    void movRight();
    void movHome();
    void movEnd();
    void movTop();
    void movBottom();
    void verticalScroll(double pos, int command);
    void horizontalScroll(double pos, int command);

    // Commands: print, save (a saved report, TXT or CSV by the name), the
    // closing question and export through a second form.
    void print();
    std::string jobTitle() const;
    void save(bool overwrite = false);
    // Writes the rows to the file by its kind; false when nothing was written.
    bool saveQRFReport(const std::string& file);
    bool exitPrevalid();
    void exportReport();
    void prepareExportSections();
    // The user may save reports (SYS_REPSAVEPRTY, SYS_USERPRTY).
    bool saveAllowed() const;

    // In-place editing of a shown cell.
    void startEdit(const rt::Value& pos);
    void createXbpGet(HFElement& cell, rt::ui::Point pos, rt::ui::Size size);
    void closeXbpGet(bool accept = true);

    rt::Value handleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2) override;
    void qClose();
    void qDestroy();

    // The viewer entry name (print settings); the base window's iniEntry
    // holds the geometry key.
    std::string viewerEntry;
    // The last row that can be the first one drawn with the report's last
    // row in view.
    long long bottomPos();

private:
    bool sourceIsSavedReport();
    bool saveFailed_ = false;  // the last save was refused or failed
    void repaint();
    void placeReportArea();
    // The focus back where the user works after a command: the cell being
    // edited, when one is open, else the report.
    void refocus();
    void syncScrollBars();
    double vStep();
    double rowCount();
    // The screen device's number member; 0 while there is no device.
    double devNum(QRFDevice::M::Slot s);
    // Where rows land on the configured screen device.
    ScreenLayout screenLayout();
    rt::Value sizeWindow_;  // the parent given to init: the device's size window
    // The open edit's linked field as the table held it when the edit
    // began: what another user wrote since is found before the write. NIL
    // for a cell without a link, or a link whose table is gone.
    rt::Value editOpened_;
    double vPos_ = 0, hPos_ = 0;
    long long wheelCarry_ = 0;  // rows times degrees turned short of a row, signed by direction
};

// Class "QRFDialog".
rt::ClassDesc* QRFDialogClass();

}  // namespace qrfeng
