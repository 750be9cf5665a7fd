/*
 * Builds the printer settings dialog: _PrinterDialog lays out the controls on a dialog of fixed
 * size and creates them, and PrinterDialog adds the state behind them. pdInit lists the installed
 * printers, reads remembered settings from the user's ini file, builds the controls with captions
 * from the message table and wires buttons and data links through weak blocks. activate fills the
 * printer list, runs a read through a get controller and, on OK, returns an array of the choices
 * and saves them. close, reached from OK, Cancel, the title bar and the controller's exit, tears
 * the dialog down once and restores the earlier focus and application window.
 */
#include "library/print/printerdialog.h"

#include <string>
#include <vector>

#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/base/sysvar.h"
#include "library/base/tokens.h"
#include "library/entry/getctrl.h"
#include "library/entry/xbpget.h"
#include "library/print/sysprint.h"
#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/text.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/printer.h"

namespace voska {

namespace {

constexpr int kPrinterIcon = 1003;
// The size is also the dialog's minimum and maximum, so it keeps these dimensions.
constexpr int kWidth = 420, kHeight = 405;
// The page-range text is kept as this many characters, blank when all pages are printed.
constexpr int kPageTextLen = 60;

using PartM = rt::ui::Part::M;
using DialogM = rt::ui::Dialog::M;
using StaticM = rt::ui::Static::M;
using ButtonM = rt::ui::PushButton::M;

// The captions when the message table lacks them (it has said so already).
const char* const kFallbackCaptions[17] = {
    "Printer settings", "Orientation", "Portrait", "Landscape", "Copies:", "Font size:", "Pages", "All pages",
    "Pages:", "1,3;5-7", "OK", "Cancel", "Printing...", "Cancel", "Automatic column widths", "Setup", "Date line"};

template <class T>
rt::Value partOn(const rt::Value& parent, int x, int y, int w, int h) {
    // The part is only set up on its parent at the given origin and size; its window is made
    // later, in bareCreate.
    auto o = T::classDesc()->instantiate();
    static_cast<T*>(o.get())->setup(parent, {x, y}, {w, h});
    return rt::Value(o);
}

// A get/set block over a member of the dialog. The dialog holds its
// controls, the controls their blocks, so each block of the dialog holds it
// weakly: a focus move that closing queued may run one after the print job
// let the dialog go, and then it does nothing.
rt::Value memberLink(PrinterDialog* dlg, PrinterDialog::M::Slot slot) {
    return rt::weakBlock(dlg, [slot](PrinterDialog& d, rt::Args& a) {
        // Called with an argument the block stores it in the slot; either way it returns the
        // slot's value.
        if (a.count() > 0) d.at(slot) = a[0];
        return d.at(slot);
    });
}

// The caption member of the dialog's statics, buttons and boxes.
rt::Value& captionOf(const rt::Value& control) {
    rt::Object& o = *control.obj();
    if (auto* x = dynamic_cast<rt::ui::Static*>(&o)) return x->at(StaticM::caption);
    if (auto* x = dynamic_cast<rt::ui::PushButton*>(&o)) return x->at(ButtonM::caption);
    if (auto* x = dynamic_cast<rt::ui::CheckBox*>(&o)) return x->at(rt::ui::CheckBox::M::caption);
    // A control of none of the three kinds above is taken as a radio button through rt::native
    // with its class name.
    return rt::native<rt::ui::RadioButton>(o, "XbpRadioButton").at(rt::ui::RadioButton::M::caption);
}

// The dataLink member of one of the dialog's data parts.
rt::Value& dataLinkOf(const rt::Value& control) {
    return rt::native<rt::ui::DataPart>(*control.obj(), "data part").dataLink();
}

rt::Value action(PrinterDialog* dlg, void (PrinterDialog::*fn)()) {
    // A button or exit block built this way runs the member function only while the dialog still
    // lives.
    return rt::weakBlock(dlg, [fn](PrinterDialog& d, rt::Args&) {
        (d.*fn)();
        return rt::Value();
    });
}

// The first position held in a list selection (an array) or a position.
int firstPosition(const rt::Value& sel) {
    // A single number is taken as it is; an empty array, or one whose first item is not a number,
    // gives 0, which callers read as no selection by testing for less than 1.
    if (sel.isNum()) return int(sel.asInt());
    if (rt::Array* a = sel.arr(); a && a->size() > 0 && (*a)[0].isNum()) return int((*a)[0].asInt());
    return 0;
}

}  // namespace

// ---- _PrinterDialog ------------------------------------------------------------

void BarePrinterDialog::bareInit(const rt::Value& parent, const rt::Value& owner, const rt::Value& title) {
    rt::Value size = win::pair(kWidth, kHeight);
    // Part::init gets parent, owner, the position that centres the size on the parent, and the
    // size; the last two arguments are NIL and false.
    rt::Value argv[6] = {parent, owner, CENTERXY(size, parent), size, rt::Value(), rt::Value(false)};
    rt::Args a(argv, nullptr, nullptr, 6);
    Part::init(a);
    at(DialogM::taskList) = rt::Value(true);
    at(DialogM::title) = title.isStr() ? title : rt::Value("");
    at(DialogM::maxSize) = size;
    at(DialogM::minSize) = size;
    at(DialogM::minButton) = rt::Value(false);
    at(DialogM::maxButton) = rt::Value(false);
    at(DialogM::border) = rt::Value(9);
    at(DialogM::icon) = rt::Value(kPrinterIcon);
    // An empty font name from the settings leaves the drawing area's font unchanged.
    std::string font = win::settingsFont("StdDlgFntSize", "StdDlgFntName");
    if (!font.empty()) drawingArea()->setFontCompoundName(font);

    namespace stat = rt::ui::stat;
    using rt::ui::CheckBox, rt::ui::ListBox, rt::ui::PushButton, rt::ui::RadioButton, rt::ui::SpinButton, rt::ui::Static;
    rt::Value da = drawingAreaValue();
    auto group = [&](M::Slot name, int x, int y, int w, int h) {
        rt::Value p = partOn<Static>(da, x, y, w, h);
        p.obj()->at(StaticM::type) = rt::Value(stat::GroupBox);
        at(name) = p;
    };
    auto label = [&](M::Slot name, int x, int y, int w, int h) {
        rt::Value p = partOn<Static>(da, x, y, w, h);
        p.obj()->at(StaticM::type) = rt::Value(stat::Text);
        p.obj()->at(StaticM::options) = rt::Value(stat::Right + stat::VCenter);
        at(name) = p;
    };
    auto button = [&](M::Slot name, int x, int y, bool preSelect) {
        rt::Value p = partOn<PushButton>(da, x, y, 96, 24);
        p.obj()->at(PartM::tabStop) = rt::Value(true);
        if (preSelect) p.obj()->at(ButtonM::preSelect) = rt::Value(true);
        at(name) = p;
    };
    // The group boxes enclose the controls placed after them: DirBox (y 198 to 268) the two
    // orientation buttons at y 226 and 204, RangeBox (y 8 to 104) the range switch, the page field
    // and the example text.
    group(M::DirBox, 8, 198, 288, 70);
    group(M::RangeBox, 8, 8, 288, 96);
    at(M::PrinterList) = partOn<ListBox>(da, 8, 276, 288, 88);
    at(M::PortraitBtn) = partOn<RadioButton>(da, 40, 226, 216, 24);
    at(M::LandscapeBtn) = partOn<RadioButton>(da, 40, 204, 216, 24);
    label(M::CopysCaption, 8, 166, 192, 24);
    at(M::GetNCopys) = partOn<SpinButton>(da, 208, 166, 64, 24);
    label(M::FontCaption, 8, 136, 192, 24);
    at(M::GetFont) = partOn<SpinButton>(da, 208, 136, 64, 24);
    at(M::GetAutoWidth) = partOn<CheckBox>(da, 16, 106, 267, 24);
    at(M::GetPrintDate) = partOn<CheckBox>(da, 284, 106, 114, 24);
    for (M::Slot n : {M::GetAutoWidth, M::GetPrintDate}) at(n).obj()->at(PartM::clipSiblings) = rt::Value(true);
    at(M::RangeSwitch) = partOn<CheckBox>(da, 112, 64, 160, 24);
    label(M::GetRangeCaption, 16, 40, 88, 24);
    // The page field is an XbpGet entry field made by its own factory, not a plain part through
    // partOn.
    at(M::GetRange) = XbpGet::make(da, {112, 40}, {160, 24});
    label(M::ExampleTxt, 24, 16, 248, 24);
    // OK is the preselected button.
    button(M::OkBtn, 308, 340, true);
    button(M::SetupBtn, 308, 308, false);
    button(M::EscBtn, 308, 276, false);
}

void BarePrinterDialog::bareCreate() {
    // The dialog is created before its controls; partOf gives null for slots that are not parts,
    // so only the controls in the member slots are created.
    createNow();
    for (int i = 0; i < M::Count; ++i)
        if (auto* p = rt::ui::partOf(at(M::Slot(i)))) p->createNow();
    // The notice exists only when the print service was silent; otherwise notice_ holds no part
    // and is skipped.
    if (auto* p = rt::ui::partOf(notice_)) p->createNow();
    // What a printer can be asked for: 1 to 99 copies, 4 to 72 points.
    auto limit = [this](M::Slot spin, int lo, int hi) {
        // Only a slot that holds a spin button gets limits.
        if (auto* s = dynamic_cast<rt::ui::SpinButton*>(rt::ui::partOf(at(spin)))) s->setNumLimits(lo, hi);
    };
    limit(M::GetNCopys, PrinterDialog::kMinCopies, PrinterDialog::kMaxCopies);
    limit(M::GetFont, PrinterDialog::kMinFont, PrinterDialog::kMaxFont);
}

// ---- PrinterDialog ------------------------------------------------------------------

void PrinterDialog::pdInit(const rt::Value& parentIn, const rt::Value& ownerIn, const rt::Value& entry) {
    // NIL parent and owner fall back to the desktop and the application window; the focus held now
    // is restored by close.
    rt::Value parent = parentIn.isNil() ? rt::ui::appDesktop() : parentIn;
    rt::Value owner = ownerIn.isNil() ? rt::ui::appWindow() : ownerIn;
    at(M::LastFocus) = rt::ui::appFocus();

    // This printer serves only to read the default device's name and the installed list, and its
    // device is released at once.
    auto prn = rt::ui::Printer::make();
    prn->create();
    at(M::PrinterName) = rt::Value(prn->devName());
    at(M::aPrintersList) = textArray(rt::ui::Printer::installed());
    prn->releaseDevice();
    // With no printer installed, Created is false and no controls are built, so callers must check
    // Created before create or activate.
    if (at(M::aPrintersList).arr()->size() == 0) {
        at(M::Created) = rt::Value(false);
        return;
    }
    at(M::Created) = rt::Value(true);
    at(M::lOk) = rt::Value(false);
    at(M::oOwner) = owner;
    at(M::oParent) = parent;
    // The owner stays disabled while the dialog is built and is enabled again in activate before
    // the read.
    if (auto* o = rt::ui::partOf(owner)) o->disable();
    at(M::iniEntry) = entry;
    at(M::section) = rt::Value("Print settings");
    // Printer, PrintDate and the caller's entry are all kept under the section "Print settings" of
    // the user's ini file.
    at(M::iniFile) = USERSINI();
    // These defaults stand unless readSettings finds values for them.
    at(M::NCopys) = rt::Value(1);
    at(M::lDirLandscape) = rt::Value(false);
    at(M::lAutoWidth) = rt::Value(true);
    at(M::lPrintDate) = rt::Value(false);
    // A message table without the entry (RSC says so) or with fewer texts
    // still gives a working dialog.
    rt::Value texts = RSC(rt::Value("PRINTER_DIALOG"));
    std::vector<rt::Value> captions;
    for (size_t i = 0; i < 17; ++i) {
        rt::Array* a = texts.arr();
        // Each caption falls back on its own: a table of 10 texts gives items 1 to 10 from the
        // table and 11 to 17 from kFallbackCaptions.
        captions.push_back(a && a->size() > i && (*a)[i].isStr() ? (*a)[i] : rt::Value(kFallbackCaptions[i]));
    }
    at(M::Captions) = rt::makeArray(captions);

    // Settings are read before the controls are set from them below; caption 1 becomes the title.
    readSettings();
    bareInit(parent, owner, captions[0]);
    // A print service that did not answer left only the PDF printer: the
    // dialog says so in the list's top rows (above the list the line stood
    // under the title bar).
    if (rt::ui::Printer::serviceSilent()) {
        // Shrinking the list from 88 to 60 high lowers its top from 364 to 336, which leaves y 340
        // to 364 for the notice.
        if (auto* list = rt::ui::partOf(at(Controls::PrinterList))) list->setSize({288, 60});
        notice_ = partOn<rt::ui::Static>(drawingAreaValue(), 8, 340, 288, 24);
        notice_.obj()->at(StaticM::type) = rt::Value(rt::ui::stat::Text);
        notice_.obj()->at(StaticM::options) = rt::Value(rt::ui::stat::Left + rt::ui::stat::VCenter);
        notice_.obj()->at(StaticM::caption) = RSC(rt::Value("MSG_PRN_NOANSWER"));
    }
    at(M::AppWindow) = rt::ui::appWindow();
    // The dialog is the application window while it is open; close puts the saved AppWindow back.
    rt::ui::setAppWindow(self());

    const struct {
        Controls::Slot control;
        int item;
    } captionItems[] = {{Controls::DirBox, 2},         {Controls::PortraitBtn, 3},     {Controls::LandscapeBtn, 4}, {Controls::CopysCaption, 5},
                     {Controls::FontCaption, 6},    {Controls::RangeBox, 7},        {Controls::RangeSwitch, 8},  {Controls::GetRangeCaption, 9},
                     {Controls::ExampleTxt, 10},    {Controls::OkBtn, 11},          {Controls::EscBtn, 12},      {Controls::GetAutoWidth, 15},
                     {Controls::SetupBtn, 16},      {Controls::GetPrintDate, 17}};
    // Items are positions from 1 in the caption array; item 1 is the title, and items 13 and 14
    // are placed on no control here.
    for (auto& c : captionItems) captionOf(at(c.control)) = captions[size_t(c.item - 1)];

    PrinterDialog* self = this;
    at(Controls::OkBtn).obj()->at(ButtonM::activate) = rt::weakBlock(self, [](PrinterDialog& d, rt::Args&) {
        // lOk is set before getData writes the fields back through their links, and close ends the
        // read, so activate then finds lOk true.
        d.at(M::lOk) = rt::Value(true);
        if (auto* c = dynamic_cast<XbpGetController*>(d.at(M::oCtrl).obj())) c->getData();
        d.close();
        return rt::Value();
    });
    at(Controls::SetupBtn).obj()->at(ButtonM::activate) = action(self, &PrinterDialog::printerSetupDialog);
    at(Controls::EscBtn).obj()->at(ButtonM::activate) = action(self, &PrinterDialog::close);
    // The title bar's close button ends the dialog as Cancel does.
    at(PartM::close) = action(self, &PrinterDialog::close);

    // The radio buttons start from lDirLandscape, and selecting either writes its orientation
    // back, so the member follows the last button chosen.
    const bool landscape = isTrue(at(M::lDirLandscape));
    using RadioM = rt::ui::RadioButton::M;
    rt::Object& portrait = *at(Controls::PortraitBtn).obj();
    rt::Object& landscapeBtn = *at(Controls::LandscapeBtn).obj();
    portrait.at(RadioM::selection) = rt::Value(!landscape);
    landscapeBtn.at(RadioM::selection) = rt::Value(landscape);
    for (bool toLandscape : {false, true})
        (toLandscape ? landscapeBtn : portrait).at(RadioM::selected) =
            rt::weakBlock(self, [toLandscape](PrinterDialog& d, rt::Args&) {
                d.at(M::lDirLandscape) = rt::Value(toLandscape);
                return rt::Value();
            });
    // The spin buttons and check boxes read and write the dialog's members through these links;
    // FontSize is set only by readSettings, from a remembered size in range.
    dataLinkOf(at(Controls::GetNCopys)) = memberLink(self, M::NCopys);
    dataLinkOf(at(Controls::GetFont)) = memberLink(self, M::FontSize);
    dataLinkOf(at(Controls::GetAutoWidth)) = memberLink(self, M::lAutoWidth);
    dataLinkOf(at(Controls::GetPrintDate)) = memberLink(self, M::lPrintDate);

    // All pages is on at each opening, and the page field starts as 60 blanks.
    at(M::lAllPages) = rt::Value(true);
    dataLinkOf(at(Controls::RangeSwitch)) = memberLink(self, M::lAllPages);
    at(M::cPages) = rt::Value(std::string(kPageTextLen, ' '));
    dataLinkOf(at(Controls::GetRange)) = memberLink(self, M::cPages);
    // Focusing the check box while all pages hold clears the page text;
    // focusing the page text shows the box unticked (stored only at OK).
    at(Controls::RangeSwitch).obj()->at(PartM::setInputFocus) = rt::weakBlock(self, [](PrinterDialog& d, rt::Args&) {
        if (isTrue(d.at(M::lAllPages))) {
            rt::Value range = d.at(Controls::GetRange);
            if (auto* g = dynamic_cast<XbpGet*>(range.obj())) {
                g->setData(rt::Value(std::string(kPageTextLen, ' ')));
                g->show();
            }
        }
        return rt::Value();
    });
    at(Controls::GetRange).obj()->at(PartM::setInputFocus) = rt::weakBlock(self, [](PrinterDialog& d, rt::Args&) {
        if (auto* box = dynamic_cast<rt::ui::CheckBox*>(d.at(Controls::RangeSwitch).obj())) {
            box->setValue(rt::Value(false));
            box->show();
        }
        return rt::Value();
    });
}

bool PrinterDialog::activate(rt::Value& result) {
    // hold keeps the dialog alive until activate has read its results, even though close runs
    // inside the read and destroys the dialog.
    rt::Ref<rt::Object> hold(this);
    PrinterDialog* self = this;
    rt::Value list = at(Controls::PrinterList);
    dataLinkOf(list) = memberLink(self, M::devPrn);
    int pos = 0;
    rt::Array* names = at(M::aPrintersList).arr();
    // The remembered name is compared trimmed with each listed name to give a position from 1: a
    // name matching the second printer gives 2.
    for (size_t i = 0; i < names->size(); ++i)
        if ((*names)[i].isStr() && (*names)[i].str() == win::trimmed(at(M::PrinterName))) {
            pos = int(i) + 1;
            break;
        }
    // A remembered printer that is gone: OK takes the list's first, and the
    // list shows so instead of showing no printer at all.
    if (pos == 0 && !names->items.empty()) pos = 1;
    // devPrn starts as a number; the list's data link may store a selection array instead, and
    // firstPosition reads either.
    at(M::devPrn) = rt::Value(pos);
    if (auto* lb = dynamic_cast<rt::ui::ListBox*>(list.obj())) {
        lb->items.clear();
        for (auto& n : names->items) lb->items.push_back(n.isStr() ? n.str() : std::string());
        lb->rebuild();
    }
    // The controller works on the dialog itself, and its exit ends in close as Cancel does.
    auto ctl = XbpGetController::make(Object::self());
    at(M::oCtrl) = ctl->self();
    ctl->at(XbpGetController::M::ExitBlock) = action(self, &PrinterDialog::close);
    // Enter in the page field is the last step before printing: it is OK,
    // not a move to the OK button that needs a second Enter. In any other
    // field Enter moves on, as Tab does.
    ctl->at(XbpGetController::M::ExitOnEnter) = rt::weakBlock(self, [](PrinterDialog& d, rt::Args&) {
        auto* c = dynamic_cast<XbpGetController*>(d.at(M::oCtrl).obj());
        if (!c) return rt::Value();
        if (c->at(XbpGetController::M::thisXbp).sameIdentity(d.at(Controls::GetRange))) {
            rt::ui::postAppEvent(rt::ui::ev::Activate, {}, {}, d.at(Controls::OkBtn));
            rt::ui::suppressDefaultHandling();
        } else {
            c->keyboard(rt::ui::key::Tab);
        }
        return rt::Value();
    });
    ctl->create();
    // The owner disabled in pdInit is enabled again here, before the read.
    if (auto* o = rt::ui::partOf(at(M::oOwner))) o->enable();
    // closed_ is cleared so this activation's first close tears the dialog down.
    closed_ = false;
    // The read runs until close kills it; lOk then tells whether OK ended it.
    ctl->read(at(Controls::OkBtn));
    bool ok = isTrue(at(M::lOk));
    if (ok) {
        // A selection without a position becomes the first printer, so OK always names a listed
        // printer.
        if (firstPosition(at(M::devPrn)) < 1) at(M::devPrn) = rt::makeArray({rt::Value(1)});
        std::string name = selectedName();
        rt::Value printer;
        // When the setup button made a printer for the selected name, that same object is
        // returned, so what was set in its setup dialog goes with it; otherwise a new printer is
        // made for the name.
        if (auto* p = rt::ui::printerOf(at(M::oPrn)); p && p->devName() == name) {
            printer = at(M::oPrn);
        } else {
            auto np = rt::ui::Printer::make();
            np->create(name);
            printer = rt::Value(rt::Ref<rt::Object>(np.get()));
        }
        // The result holds printer, landscape flag, copies, page text ("" for all pages), font
        // size, manual widths (the opposite of automatic widths) and print date.
        result = rt::makeArray({printer, rt::Value(isTrue(at(M::lDirLandscape))), at(M::NCopys),
                                isTrue(at(M::lAllPages)) ? rt::Value("") : at(M::cPages), at(M::FontSize),
                                rt::Value(!isTrue(at(M::lAutoWidth))), rt::Value(isTrue(at(M::lPrintDate)))});
        // Settings are saved only when OK ended the dialog.
        saveSettings();
    }
    return ok;
}

std::string PrinterDialog::selectedName() {
    rt::Array* names = at(M::aPrintersList).arr();
    // A position of 0 or past the list gives an empty name: devPrn {3} with two printers listed
    // gives "".
    int pos = firstPosition(at(M::devPrn));
    if (!names || pos < 1 || size_t(pos) > names->size()) return {};
    return win::trimmed((*names)[size_t(pos - 1)]);
}

void PrinterDialog::close() {
    // OK, Cancel, the title bar and the controller's exit all reach close; only the first call of
    // an activation tears down.
    if (closed_) return;
    closed_ = true;
    rt::Ref<rt::Object> hold(this);
    // Modal state and read end before destroy, and the close slot is cleared so the title bar's
    // close no longer calls into the destroyed dialog.
    setModalState(rt::ui::kModeless);
    if (auto* c = dynamic_cast<XbpGetController*>(at(M::oCtrl).obj())) c->killRead();
    at(PartM::close) = rt::Value();
    Dialog::destroy();
    // Focus goes back to the control focused when the dialog was made, when that is still a part.
    rt::Value focus = at(M::LastFocus);
    if (rt::ui::partOf(focus)) rt::ui::setAppFocus(focus);
    rt::ui::setAppWindow(at(M::AppWindow));
}

void PrinterDialog::readSettings() {
    rt::Value file = at(M::iniFile), entry = at(M::iniEntry), section = at(M::section);
    // Without an ini file or entry nothing is read and the defaults stand; the entry's own value
    // has the form "size; L or P; A or M", so "10; L; A" gives font 10, landscape and automatic
    // widths.
    if (file.isNil() || entry.isNil()) return;
    at(M::PrinterName) = READINIENTRY(rt::Value("Printer"), section, file, at(M::PrinterName));
    std::string date = rt::upperAscii(win::trimmed(READINIENTRY(rt::Value("PrintDate"), section, file, rt::Value("No"))));
    // Any value starting with Y, in any case, turns the date line on; a missing key reads as "No".
    at(M::lPrintDate) = rt::Value(!date.empty() && date[0] == 'Y');
    rt::Value saved = READINIENTRY(entry, section, file);
    if (!saved.isStr()) return;
    std::vector<std::string> pieces = STOA(saved.sv(), ";");
    if (pieces.size() >= 2) {
        // A size outside what the dialog offers reads as none remembered.
        double size = rt::val(pieces[0]).n();
        if (size >= kMinFont && size <= kMaxFont) at(M::FontSize) = rt::Value(size);
        at(M::lDirLandscape) = rt::Value(rt::upperAscii(win::trim(pieces[1])) == "L");
    }
    // A third piece other than A means manual widths; with only two pieces lAutoWidth keeps its
    // default, true.
    if (pieces.size() >= 3) at(M::lAutoWidth) = rt::Value(rt::upperAscii(win::trim(pieces[2])) == "A");
}

void PrinterDialog::saveSettings() {
    rt::Value file = at(M::iniFile), entry = at(M::iniEntry), section = at(M::section);
    rt::Array* names = at(M::aPrintersList).arr();
    // Nothing is saved without an ini file, an entry, a selected position or any listed printer.
    if (file.isNil() || entry.isNil() || firstPosition(at(M::devPrn)) < 1 || !names || names->size() == 0) return;
    WRITEINIENTRY(rt::Value("Printer"), rt::Value(selectedName()), section, file);
    WRITEINIENTRY(rt::Value("PrintDate"), rt::Value(isTrue(at(M::lPrintDate)) ? "Yes" : "No"), section, file);
    // Font 10 with landscape and automatic widths writes "10; L; A", the form readSettings splits
    // on ";" and trims; a FontSize that is not a number writes 0, which readSettings then leaves
    // unused as out of range.
    std::string size = win::trim(rt::numDefault(at(M::FontSize).isNum() ? at(M::FontSize) : rt::Value(0)));
    std::string value = size + "; " + (isTrue(at(M::lDirLandscape)) ? "L" : "P") + "; " + (isTrue(at(M::lAutoWidth)) ? "A" : "M");
    WRITEINIENTRY(entry, rt::Value(value), section, file);
}

void PrinterDialog::printerSetupDialog() {
    rt::Ref<rt::Object> hold(this);
    // getData brings the list's current selection into devPrn before it is read, as the user may
    // have changed it without leaving the list.
    if (auto* lb = dynamic_cast<rt::ui::DataPart*>(at(Controls::PrinterList).obj())) lb->getData();
    if (firstPosition(at(M::devPrn)) < 1) return;
    // The previous setup printer's device is released before a new printer replaces it in oPrn.
    if (auto* old = rt::ui::printerOf(at(M::oPrn))) old->releaseDevice();
    auto p = rt::ui::Printer::make();
    p->create(selectedName());
    at(M::oPrn) = rt::Value(rt::Ref<rt::Object>(p.get()));
    // A queue deleted since the list was made: said as a print on it says
    // it, with the printer's name, instead of opening nothing without a word.
    if (!p->isCreated() && p->fault().noQueue) {
        MSGWARN(rt::Value(printerFaultText(*p)));
        return;
    }
    // The printer's own dialog says in the program's language that the
    // print service does not answer, and titles the printer's properties.
    rt::ui::Printer::SetupTexts texts;
    // Each text is set only when the message table gives a string; otherwise the SetupTexts
    // default stays.
    for (auto [text, key] : {std::pair{&texts.silent, "MSG_PRN_NOANSWER"}, std::pair{&texts.propertiesTitle, "MSG_PRN_PROPS"}})
        if (rt::Value v = RSC(rt::Value(key)); v.isStr()) *text = v.str();
    p->setupDialog(texts);
}

// ---- classes ----------------------------------------------------------------------------

rt::ClassDesc* BarePrinterDialog::classDesc() {
    static rt::ClassDesc* cls = [] {
        // _PrinterDialog extends the dialog class with the control slots; its init takes a NIL
        // parent as the desktop.
        auto* c = rt::defineClass("_PrinterDialog", {rt::ui::Dialog::classDesc()});
        rt::setNativeFactory<BarePrinterDialog>(c);
        rt::addMemberSlots<M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            rt::native<BarePrinterDialog>(o, "_PrinterDialog").bareInit(a[0].isNil() ? rt::ui::appDesktop() : a[0], a[1], a[2]);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args&) {
            rt::native<BarePrinterDialog>(o, "_PrinterDialog").bareCreate();
            return o.self();
        });
        return c;
    }();
    return cls;
}

rt::ClassDesc* PrinterDialog::classDesc() {
    static rt::ClassDesc* cls = [] {
        // PrinterDialog extends _PrinterDialog with its state slots, and its create runs the same
        // bareCreate.
        auto* c = rt::defineClass("PrinterDialog", {BarePrinterDialog::classDesc()});
        rt::setNativeFactory<PrinterDialog>(c);
        rt::addMemberSlots<M>(c);
        auto D = [](rt::Object& o) -> PrinterDialog& { return rt::native<PrinterDialog>(o, "PrinterDialog"); };
        c->addMethod("init", [D](rt::Object& o, rt::Args& a) {
            D(o).pdInit(a[0], a[1], a[2]);
            return o.self();
        });
        c->addMethod("create", [D](rt::Object& o, rt::Args&) {
            D(o).bareCreate();
            return o.self();
        });
        c->addMethod("activate", [D](rt::Object& o, rt::Args& a) {
            // activate works on a copy of argument 0 and writes the result array back only on OK
            // and only when the caller passed it by reference; the method returns the OK flag.
            rt::Value result = a[0];
            bool ok = D(o).activate(result);
            if (ok && a.isRef(0)) a.set(0, result);
            return rt::Value(ok);
        });
        c->addMethod("close", [D](rt::Object& o, rt::Args&) {
            D(o).close();
            return o.self();
        });
        c->addMethod("ReadSettings", [D](rt::Object& o, rt::Args&) {
            D(o).readSettings();
            return o.self();
        });
        c->addMethod("SaveSettings", [D](rt::Object& o, rt::Args&) {
            D(o).saveSettings();
            return o.self();
        });
        c->addMethod("PrinterSetupDialog", [D](rt::Object& o, rt::Args&) {
            D(o).printerSetupDialog();
            return o.self();
        });
        return c;
    }();
    return cls;
}

namespace {
const bool registered = [] {
    // Defining the class at static initialisation makes it known by name before its first use.
    PrinterDialog::classDesc();
    return true;
}();
}  // namespace

}  // namespace voska
