#pragma once
// The printer settings dialog shown before a print job: the printer from the
// installed ones, orientation, copies, font size, automatic column widths,
// the date line and the pages; Setup opens the printer's own dialog. OK hands
// the choice back as a seven-element result {printer object, landscape,
// copies, page text ("" for all pages), font size, use column shares, date
// line} and remembers the printer and the date line for all jobs and font
// size, orientation and width mode under the print context's key, in section
// "Print settings" of the users' settings file.
//
// "_PrinterDialog" (BarePrinterDialog) is the window and its eighteen
// controls; "PrinterDialog" adds captions, data, settings and the modal run.

#include "runtime/core/value.h"
#include "runtime/ui/dialog.h"

namespace voska {

class BarePrinterDialog : public rt::ui::Dialog {
public:
    // The controls, in the order they are built (and take the focus).
#define BAREPRINTERDIALOG_MEMBERS(X)                                                                          \
    X(DirBox) X(RangeBox) X(PrinterList) X(PortraitBtn) X(LandscapeBtn) X(CopysCaption) X(GetNCopys)           \
        X(FontCaption) X(GetFont) X(GetAutoWidth) X(GetPrintDate) X(RangeSwitch) X(GetRangeCaption) X(GetRange) \
            X(ExampleTxt) X(OkBtn) X(SetupBtn) X(EscBtn)
    RT_MEMBER_SLOTS(BAREPRINTERDIALOG_MEMBERS);

    explicit BarePrinterDialog(rt::ClassDesc* cls) : Dialog(cls) {}
    // Class "_PrinterDialog"; _PrinterDialog():new(oParent, oOwner, cTitle).
    static rt::ClassDesc* classDesc();
    void bareInit(const rt::Value& parent, const rt::Value& owner, const rt::Value& title);
    void bareCreate();
    // The line over the printer list, NIL when there is none.
    const rt::Value& notice() const { return notice_; }

protected:
    // A line over the printer list that says why the list is short (the
    // print service did not answer); NIL: none.
    rt::Value notice_;
};

class PrinterDialog : public BarePrinterDialog {
public:
    using Controls = BarePrinterDialog::M;
#define PRINTERDIALOG_MEMBERS(X)                                                                                  \
    X(Captions) X(NCopys) X(cPages) X(lAllPages) X(lDirLandscape) X(FontSize) X(lAutoWidth) X(lPrintDate)          \
        X(PrinterName) X(aPrintersList) X(devPrn) X(LastFocus) X(AppWindow) X(lOk) X(oCtrl) X(oOwner) X(oParent) \
            X(iniEntry) X(section) X(iniFile) X(oPrn) X(Created)
    RT_MEMBER_SLOTS(PRINTERDIALOG_MEMBERS);

    explicit PrinterDialog(rt::ClassDesc* cls) : BarePrinterDialog(cls) {}
    // Class "PrinterDialog"; PrinterDialog():new(oParent, oOwner, cEntry).
    static rt::ClassDesc* classDesc();

    void pdInit(const rt::Value& parent, const rt::Value& owner, const rt::Value& entry);
    // Runs the dialog until OK or Cancel; after OK `result` holds the
    // seven-element choice and the settings are saved.
    bool activate(rt::Value& result);
    void close();
    void readSettings();
    void saveSettings();
    void printerSetupDialog();

    // Limits of the two spin fields; a remembered size outside reads as none.
    static constexpr int kMinFont = 4, kMaxFont = 72, kMinCopies = 1, kMaxCopies = 99;

private:
    std::string selectedName();
    bool closed_ = false;
};

}  // namespace voska
