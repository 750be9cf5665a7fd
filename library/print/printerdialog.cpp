#include "library/print/printerdialog.h"

#include <string>
#include <vector>

#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/base/sysvar.h"
#include "library/base/tokens.h"
#include "library/entry/getctrl.h"
#include "library/entry/xbpget.h"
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
constexpr int kWidth = 420, kHeight = 405;
constexpr int kPageTextLen = 60;

// The captions when the message table lacks them (it has said so already).
const char* const kFallbackCaptions[17] = {
    "Printer settings", "Orientation", "Portrait", "Landscape", "Copies:", "Font size:", "Pages", "All pages",
    "Pages:", "1,3;5-7", "OK", "Cancel", "Printing...", "Cancel", "Automatic column widths", "Setup", "Date line"};

template <class T>
rt::Value partOn(const rt::Value& parent, int x, int y, int w, int h) {
    auto o = T::classDesc()->instantiate();
    static_cast<T*>(o.get())->setup(parent, {x, y}, {w, h});
    return rt::Value(o);
}

// The controls in the order they are built (and take the focus).
const char* const kControls[] = {"DirBox",       "RangeBox",     "PrinterList",  "PortraitBtn",     "LandscapeBtn",
                                 "CopysCaption", "GetNCopys",    "FontCaption",  "GetFont",         "GetAutoWidth",
                                 "GetPrintDate", "RangeSwitch",  "GetRangeCaption", "GetRange",     "ExampleTxt",
                                 "OkBtn",        "SetupBtn",     "EscBtn"};

// A get/set block over a member of the dialog: the dialog holds its
// controls, the controls their blocks, so the block holds the dialog weakly.
rt::Value memberLink(rt::Object* dlg, const char* name) {
    std::string n = name;
    return rt::makeBlock([dlg, n](rt::Args& a) {
        if (a.count() > 0) dlg->set(n, a[0]);
        return dlg->get(n);
    });
}

rt::Value action(rt::Object* dlg, void (PrinterDialog::*fn)()) {
    return rt::makeBlock([dlg, fn](rt::Args&) {
        (rt::native<PrinterDialog>(*dlg, "PrinterDialog").*fn)();
        return rt::Value();
    });
}

// The first position held in a list selection (an array) or a position.
int firstPosition(const rt::Value& sel) {
    if (sel.isNum()) return int(sel.asInt());
    if (rt::Array* a = sel.arr(); a && a->size() > 0 && (*a)[0].isNum()) return int((*a)[0].asInt());
    return 0;
}

}  // namespace

// ---- _PrinterDialog ------------------------------------------------------------

void BarePrinterDialog::bareInit(const rt::Value& parent, const rt::Value& owner, const rt::Value& title) {
    rt::Value size = win::pair(kWidth, kHeight);
    rt::Value argv[6] = {parent, owner, CENTERXY(size, parent), size, rt::Value(), rt::Value(false)};
    rt::Args a(argv, nullptr, nullptr, 6);
    Part::init(a);
    set("taskList", rt::Value(true));
    set("title", title.isStr() ? title : rt::Value(""));
    set("maxSize", size);
    set("minSize", size);
    set("minButton", rt::Value(false));
    set("maxButton", rt::Value(false));
    set("border", rt::Value(9));
    set("icon", rt::Value(kPrinterIcon));
    std::string font = win::settingsFont("StdDlgFntSize", "StdDlgFntName");
    if (!font.empty()) drawingArea()->setFontCompoundName(font);

    namespace stat = rt::ui::stat;
    using rt::ui::CheckBox, rt::ui::ListBox, rt::ui::PushButton, rt::ui::RadioButton, rt::ui::SpinButton, rt::ui::Static;
    rt::Value da = drawingAreaValue();
    auto group = [&](const char* name, int x, int y, int w, int h) {
        rt::Value p = partOn<Static>(da, x, y, w, h);
        p.obj()->set("type", rt::Value(stat::GroupBox));
        set(name, p);
    };
    auto label = [&](const char* name, int x, int y, int w, int h) {
        rt::Value p = partOn<Static>(da, x, y, w, h);
        p.obj()->set("type", rt::Value(stat::Text));
        p.obj()->set("options", rt::Value(stat::Right + stat::VCenter));
        set(name, p);
    };
    auto button = [&](const char* name, int x, int y, bool preSelect) {
        rt::Value p = partOn<PushButton>(da, x, y, 96, 24);
        p.obj()->set("tabStop", rt::Value(true));
        if (preSelect) p.obj()->set("preSelect", rt::Value(true));
        set(name, p);
    };
    group("DirBox", 8, 198, 288, 70);
    group("RangeBox", 8, 8, 288, 96);
    set("PrinterList", partOn<ListBox>(da, 8, 276, 288, 88));
    set("PortraitBtn", partOn<RadioButton>(da, 40, 226, 216, 24));
    set("LandscapeBtn", partOn<RadioButton>(da, 40, 204, 216, 24));
    label("CopysCaption", 8, 166, 192, 24);
    set("GetNCopys", partOn<SpinButton>(da, 208, 166, 64, 24));
    label("FontCaption", 8, 136, 192, 24);
    set("GetFont", partOn<SpinButton>(da, 208, 136, 64, 24));
    set("GetAutoWidth", partOn<CheckBox>(da, 16, 106, 267, 24));
    set("GetPrintDate", partOn<CheckBox>(da, 284, 106, 114, 24));
    for (const char* n : {"GetAutoWidth", "GetPrintDate"}) get(n).obj()->set("clipSiblings", rt::Value(true));
    set("RangeSwitch", partOn<CheckBox>(da, 112, 64, 160, 24));
    label("GetRangeCaption", 16, 40, 88, 24);
    set("GetRange", XbpGet::make(da, {112, 40}, {160, 24}));
    label("ExampleTxt", 24, 16, 248, 24);
    button("OkBtn", 308, 340, true);
    button("SetupBtn", 308, 308, false);
    button("EscBtn", 308, 276, false);
}

void BarePrinterDialog::bareCreate() {
    createNow();
    for (const char* name : kControls)
        if (auto* p = rt::ui::partOf(get(name))) p->createNow();
    // What a printer can be asked for: 1 to 99 copies, 4 to 72 points.
    win::send(get("GetNCopys"), "setNumLimits", {rt::Value(PrinterDialog::kMinCopies), rt::Value(PrinterDialog::kMaxCopies)});
    win::send(get("GetFont"), "setNumLimits", {rt::Value(PrinterDialog::kMinFont), rt::Value(PrinterDialog::kMaxFont)});
}

// ---- PrinterDialog ------------------------------------------------------------------

void PrinterDialog::pdInit(const rt::Value& parentIn, const rt::Value& ownerIn, const rt::Value& entry) {
    rt::Value parent = parentIn.isNil() ? rt::ui::appDesktop() : parentIn;
    rt::Value owner = ownerIn.isNil() ? rt::ui::appWindow() : ownerIn;
    set("LastFocus", rt::ui::appFocus());

    auto prn = rt::ui::Printer::make();
    prn->create();
    set("PrinterName", rt::Value(prn->devName()));
    set("aPrintersList", textArray(rt::ui::Printer::installed()));
    prn->releaseDevice();
    if (get("aPrintersList").arr()->size() == 0) {
        set("Created", rt::Value(false));
        return;
    }
    set("Created", rt::Value(true));
    set("lOk", rt::Value(false));
    set("oOwner", owner);
    set("oParent", parent);
    if (auto* o = rt::ui::partOf(owner)) o->disable();
    set("iniEntry", entry);
    set("section", rt::Value("Print settings"));
    set("iniFile", USERSINI());
    set("NCopys", rt::Value(1));
    set("lDirLandscape", rt::Value(false));
    set("lAutoWidth", rt::Value(true));
    set("lPrintDate", rt::Value(false));
    // A message table without the entry (RSC says so) or with fewer texts
    // still gives a working dialog.
    rt::Value texts = RSC(rt::Value("PRINTER_DIALOG"));
    std::vector<rt::Value> captions;
    for (size_t i = 0; i < 17; ++i) {
        rt::Array* a = texts.arr();
        captions.push_back(a && a->size() > i && (*a)[i].isStr() ? (*a)[i] : rt::Value(kFallbackCaptions[i]));
    }
    set("Captions", rt::makeArray(captions));

    readSettings();
    bareInit(parent, owner, captions[0]);
    set("AppWindow", rt::ui::appWindow());
    rt::ui::setAppWindow(self());

    const struct {
        const char* control;
        int item;
    } captionOf[] = {{"DirBox", 2},         {"PortraitBtn", 3},     {"LandscapeBtn", 4}, {"CopysCaption", 5},
                     {"FontCaption", 6},    {"RangeBox", 7},        {"RangeSwitch", 8},  {"GetRangeCaption", 9},
                     {"ExampleTxt", 10},    {"OkBtn", 11},          {"EscBtn", 12},      {"GetAutoWidth", 15},
                     {"SetupBtn", 16},      {"GetPrintDate", 17}};
    for (auto& c : captionOf) get(c.control).obj()->set("caption", captions[size_t(c.item - 1)]);

    rt::Object* self = this;
    get("OkBtn").obj()->set("activate", rt::makeBlock([self](rt::Args&) {
        auto& d = rt::native<PrinterDialog>(*self, "PrinterDialog");
        d.set("lOk", rt::Value(true));
        if (auto* c = dynamic_cast<XbpGetController*>(d.get("oCtrl").obj())) c->getData();
        d.close();
        return rt::Value();
    }));
    get("SetupBtn").obj()->set("activate", action(self, &PrinterDialog::printerSetupDialog));
    get("EscBtn").obj()->set("activate", action(self, &PrinterDialog::close));
    // The title bar's close button ends the dialog as Cancel does.
    set("close", action(self, &PrinterDialog::close));

    const bool landscape = isTrue(get("lDirLandscape"));
    get("PortraitBtn").obj()->set("selection", rt::Value(!landscape));
    get("LandscapeBtn").obj()->set("selection", rt::Value(landscape));
    get("PortraitBtn").obj()->set("selected", rt::makeBlock([self](rt::Args&) {
        self->set("lDirLandscape", rt::Value(false));
        return rt::Value();
    }));
    get("LandscapeBtn").obj()->set("selected", rt::makeBlock([self](rt::Args&) {
        self->set("lDirLandscape", rt::Value(true));
        return rt::Value();
    }));
    get("GetNCopys").obj()->set("dataLink", memberLink(self, "NCopys"));
    get("GetFont").obj()->set("dataLink", memberLink(self, "FontSize"));
    get("GetAutoWidth").obj()->set("dataLink", memberLink(self, "lAutoWidth"));
    get("GetPrintDate").obj()->set("dataLink", memberLink(self, "lPrintDate"));

    set("lAllPages", rt::Value(true));
    get("RangeSwitch").obj()->set("dataLink", memberLink(self, "lAllPages"));
    set("cPages", rt::Value(std::string(kPageTextLen, ' ')));
    get("GetRange").obj()->set("dataLink", memberLink(self, "cPages"));
    // Focusing the check box while all pages hold clears the page text;
    // focusing the page text shows the box unticked (stored only at OK).
    get("RangeSwitch").obj()->set("setInputFocus", rt::makeBlock([self](rt::Args&) {
        if (isTrue(self->get("lAllPages"))) {
            rt::Value range = self->get("GetRange");
            if (auto* g = dynamic_cast<XbpGet*>(range.obj())) {
                g->setData(rt::Value(std::string(kPageTextLen, ' ')));
                g->show();
            }
        }
        return rt::Value();
    }));
    get("GetRange").obj()->set("setInputFocus", rt::makeBlock([self](rt::Args&) {
        if (auto* box = dynamic_cast<rt::ui::CheckBox*>(self->get("RangeSwitch").obj())) {
            box->setValue(rt::Value(false));
            box->show();
        }
        return rt::Value();
    }));
}

bool PrinterDialog::activate(rt::Value& result) {
    rt::Ref<rt::Object> hold(this);
    rt::Object* self = this;
    rt::Value list = get("PrinterList");
    list.obj()->set("dataLink", memberLink(self, "devPrn"));
    int pos = 0;
    rt::Array* names = get("aPrintersList").arr();
    for (size_t i = 0; i < names->size(); ++i)
        if ((*names)[i].isStr() && (*names)[i].str() == win::trimmed(get("PrinterName"))) {
            pos = int(i) + 1;
            break;
        }
    set("devPrn", rt::Value(pos));
    if (auto* lb = dynamic_cast<rt::ui::ListBox*>(list.obj())) {
        lb->items.clear();
        for (auto& n : names->items) lb->items.push_back(n.isStr() ? n.str() : std::string());
        lb->rebuild();
    }
    auto ctl = XbpGetController::make(Object::self());
    set("oCtrl", ctl->self());
    ctl->set("ExitBlock", action(self, &PrinterDialog::close));
    ctl->create();
    if (auto* o = rt::ui::partOf(get("oOwner"))) o->enable();
    closed_ = false;
    ctl->read(get("OkBtn"));
    bool ok = isTrue(get("lOk"));
    if (ok) {
        if (firstPosition(get("devPrn")) < 1) set("devPrn", rt::makeArray({rt::Value(1)}));
        std::string name = selectedName();
        rt::Value printer;
        if (auto* p = rt::ui::printerOf(get("oPrn")); p && p->devName() == name) {
            printer = get("oPrn");
        } else {
            auto np = rt::ui::Printer::make();
            np->create(name);
            printer = rt::Value(rt::Ref<rt::Object>(np.get()));
        }
        result = rt::makeArray({printer, rt::Value(isTrue(get("lDirLandscape"))), get("NCopys"),
                                isTrue(get("lAllPages")) ? rt::Value("") : get("cPages"), get("FontSize"),
                                rt::Value(!isTrue(get("lAutoWidth"))), rt::Value(isTrue(get("lPrintDate")))});
        saveSettings();
    }
    return ok;
}

std::string PrinterDialog::selectedName() {
    rt::Array* names = get("aPrintersList").arr();
    int pos = firstPosition(get("devPrn"));
    if (!names || pos < 1 || size_t(pos) > names->size()) return {};
    return win::trimmed((*names)[size_t(pos - 1)]);
}

void PrinterDialog::close() {
    if (closed_) return;
    closed_ = true;
    rt::Ref<rt::Object> hold(this);
    setModalState(rt::ui::kModeless);
    if (auto* c = dynamic_cast<XbpGetController*>(get("oCtrl").obj())) c->killRead();
    set("close", rt::Value());
    Dialog::destroy();
    rt::Value focus = get("LastFocus");
    if (rt::ui::partOf(focus)) rt::ui::setAppFocus(focus);
    rt::ui::setAppWindow(get("AppWindow"));
}

void PrinterDialog::readSettings() {
    rt::Value file = get("iniFile"), entry = get("iniEntry"), section = get("section");
    if (file.isNil() || entry.isNil()) return;
    set("PrinterName", READINIENTRY(rt::Value("Printer"), section, file, get("PrinterName")));
    std::string date = rt::upperAscii(win::trimmed(READINIENTRY(rt::Value("PrintDate"), section, file, rt::Value("No"))));
    set("lPrintDate", rt::Value(!date.empty() && date[0] == 'Y'));
    rt::Value saved = READINIENTRY(entry, section, file);
    if (!saved.isStr()) return;
    std::vector<std::string> pieces = STOA(saved.sv(), ";");
    if (pieces.size() >= 2) {
        // A size outside what the dialog offers reads as none remembered.
        double size = rt::val(pieces[0]).n();
        if (size >= kMinFont && size <= kMaxFont) set("FontSize", rt::Value(size));
        set("lDirLandscape", rt::Value(rt::upperAscii(win::trim(pieces[1])) == "L"));
    }
    if (pieces.size() >= 3) set("lAutoWidth", rt::Value(rt::upperAscii(win::trim(pieces[2])) == "A"));
}

void PrinterDialog::saveSettings() {
    rt::Value file = get("iniFile"), entry = get("iniEntry"), section = get("section");
    rt::Array* names = get("aPrintersList").arr();
    if (file.isNil() || entry.isNil() || firstPosition(get("devPrn")) < 1 || !names || names->size() == 0) return;
    WRITEINIENTRY(rt::Value("Printer"), rt::Value(selectedName()), section, file);
    WRITEINIENTRY(rt::Value("PrintDate"), rt::Value(isTrue(get("lPrintDate")) ? "Yes" : "No"), section, file);
    std::string size = win::trim(rt::numDefault(get("FontSize").isNum() ? get("FontSize") : rt::Value(0)));
    std::string value = size + "; " + (isTrue(get("lDirLandscape")) ? "L" : "P") + "; " + (isTrue(get("lAutoWidth")) ? "A" : "M");
    WRITEINIENTRY(entry, rt::Value(value), section, file);
}

void PrinterDialog::printerSetupDialog() {
    rt::Ref<rt::Object> hold(this);
    if (auto* lb = dynamic_cast<rt::ui::DataPart*>(get("PrinterList").obj())) lb->getData();
    if (firstPosition(get("devPrn")) < 1) return;
    if (auto* old = rt::ui::printerOf(get("oPrn"))) old->releaseDevice();
    auto p = rt::ui::Printer::make();
    p->create(selectedName());
    set("oPrn", rt::Value(rt::Ref<rt::Object>(p.get())));
    p->setupDialog();
}

// ---- classes ----------------------------------------------------------------------------

rt::ClassDesc* BarePrinterDialog::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("_PrinterDialog", {rt::ui::Dialog::classDesc()});
        rt::setNativeFactory<BarePrinterDialog>(c);
        for (const char* m : kControls) c->addMember(m);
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
        auto* c = rt::defineClass("PrinterDialog", {BarePrinterDialog::classDesc()});
        rt::setNativeFactory<PrinterDialog>(c);
        for (const char* m : {"Captions", "NCopys", "cPages", "lAllPages", "lDirLandscape", "FontSize", "lAutoWidth",
                              "lPrintDate", "PrinterName", "aPrintersList", "devPrn", "LastFocus", "AppWindow", "lOk",
                              "oCtrl", "oOwner", "oParent", "iniEntry", "section", "iniFile", "oPrn", "Created"})
            c->addMember(m);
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
    PrinterDialog::classDesc();
    return true;
}();
}  // namespace

}  // namespace voska
