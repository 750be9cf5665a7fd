#include <cstdio>
#include <string>

#include "engine/formlang/formlang.h"
#include "engine/window/entry.h"
#include "engine/window/qrfdialog.h"
#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/windows/wbdialog.h"
#include "library/windows/msgdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/common/common.h"
#include "runtime/core/files.h"
#include "runtime/core/path.h"
#include "runtime/core/runtime.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"
#include "runtime/data/dbe.h"
#include "runtime/ui/app.h"
#include "runtime/ui/msgbox.h"
#include "runtime/ui/part.h"
#include "runtime/ui/resources.h"
#include "viewer/viewer.h"

namespace qrfview {

namespace {

// The number of the Export button's icon.
constexpr int kExportIcon = 1030;
// How long a report may take before its progress window shows.
constexpr int kProgressDelayMs = 400;

using voska::win::send;

// The member of the program's main window, a window over the desktop.
struct MetaWindow {
#define METAWINDOW_MEMBERS(X) X(drawingArea)
    RT_MEMBER_SLOTS(METAWINDOW_MEMBERS);
};

void loadEngine(const char* name, const char* failure) {
    if (!rt::dbeLoad(name)) rt::ui::alert(failure, {"OK"});
}

bool alive(const rt::Value& window) {
    rt::ui::Part* p = rt::ui::partOf(window);
    return p && p->isCreated();
}

// Scripted runs: the shown report is written to the file named by
// scriptedCopy() (by its extension, as Ctrl+S does) and its window closed.
void copyForScript(const rt::Value& viewer) {
    if (scriptedCopy().empty()) return;
    auto* q = dynamic_cast<qrfeng::QRFDialog*>(viewer.obj());
    if (!q) {
        send(viewer, "destroy");
        return;
    }
    q->saveQRFReport(scriptedCopy());
    q->qDestroy();
}

// The folder of the form the viewer shows, with its separator ("" for
// none): forms that form names by a relative name are found there too.
std::string& shownFormFolder() {
    static std::string folder;
    return folder;
}
}  // namespace

std::string& scriptedCopy() {
    static std::string file;
    return file;
}

void DBESYS() {
    rt::set(rt::Set::StartupSwitch, rt::Value(-1));
    loadEngine("FOXDBE", "Database Engine FOXDBE not loaded");
    loadEngine("CDXDBE", "Database Engine CDXDBE not loaded");
    if (!rt::dbeBuild("FOXCDX", "FOXDBE", "CDXDBE")) rt::ui::alert("Database Engine FOXCDX not created", {"OK"});
    loadEngine("DBFDBE", "Database Engine DBFDBE not loaded");
    rt::dbeSetDefault("FOXCDX");
    // Engine information item 6 of component 2 has no effect on the runtime's engine.
}

void APPSYS() {
    bool century = rt::set(rt::Set::Century).b();
    rt::set(rt::Set::DateFormat, rt::Value(century ? "dd.mm.yyyy" : "dd.mm.yy"));
    rt::set(rt::Set::Epoch, rt::Value(1989));
    rt::set(rt::Set::Deleted, rt::Value("ON"));
    rt::set(rt::Set::ItemLoadSwitch, rt::Value(0));
    rt::set(rt::Set::Insert, rt::Value(true));
    rt::setCancel(false);
}

rt::ClassDesc* metaWindowClass() {
    static rt::ClassDesc* cls = [] {
        rt::ClassDesc* base = rt::ui::IWindow::classDesc();
        rt::ClassDesc* c = rt::defineClass("MetaWindow", {base});
        rt::addMemberSlots<MetaWindow::M>(c);
        const rt::Method* superInit = base->findMethod("init");
        c->addMethod("init", [superInit](rt::Object& self, rt::Args&) -> rt::Value {
            rt::Value desk = rt::ui::appDesktop();
            const rt::ui::Size screen = rt::ui::partOf(desk)->currentSize();
            std::vector<rt::Value> args{desk, rt::Value(), rt::Value(), voska::win::pair(screen.w, screen.h)};
            rt::Args a(args.data(), nullptr, nullptr, int(args.size()), "init");
            if (superInit) (*superInit)(self, a);
            self.at(MetaWindow::M::drawingArea) = desk;
            return self.self();
        });
        return c;
    }();
    return cls;
}

namespace {
// A host creates a main window of its own by the class's name.
const bool metaWindowRegistered = (metaWindowClass(), true);
}  // namespace

void MAIN(const rt::Value& file) {
    rt::publicCreate("__STDPROGT__", rt::Value("QRFView"));
    std::string name = file.isStr() ? file.str() : std::string();
    // An argument of blanks names no file either.
    // Nothing shown is a failure for whoever started the program.
    if (name.find_first_not_of(' ') == std::string::npos) {
        rt::ui::msgBox("QRFView: <filename>");
        throw ProgramExit{1};
    }
    // The name is a file's own name: "*" and "?" are letters of it here, not
    // a pattern that any other file of the folder would answer.
    rt::FileStamp stamp;
    if (!rt::fileStamp(name, stamp)) {
        // The box comes before the settings name the language: the name is
        // said with all its letters, whatever the default code page lacks.
        // A folder is there: the user named the wrong thing, not a lost file.
        const bool folder = rt::folderExists(name);
        voska::MSGWARN(rt::Value(folder ? "Unable to open " + rt::ui::boxFileName(name) + ": it is a folder, not a report file"
                                        : "Unable to locate " + rt::ui::boxFileName(name)));
        throw ProgramExit{1};
    }
    rt::publicCreate("StdLang", rt::Value(1));
    rt::publicCreate("PrnLang", rt::Value(2));
    CFGINI();
    // The picture of the viewer's Export button.
    rt::ui::registerThemeIcon(kExportIcon, {"document-send", "document-export", "go-next"});
    rt::publicCreate("ICO_DOCEXPORT", rt::Value(kExportIcon));
    common::SETSYSTEMLOCALE();
    common::DEFINESYSFONT();
    // The users' settings file (window layouts) lives with the program's own
    // settings, never in whatever folder the program was started from.
    voska::USERSINI(rt::Value(rt::windowsFolder() + "\\USERS.INI"));
    rt::Value main = rt::newObject(metaWindowClass());
    rt::ui::partOf(main)->createNow();
    rt::publicCreate("oMainDlg", main);
    rt::Value size = rt::memvarGet("StdDlgFntSize");
    rt::Value face = rt::memvarGet("StdDlgFntName");
    std::string font = rt::numToStr(size.n(), -1, 0);
    font = font.substr(font.find_first_not_of(' ')) + "." + (face.isStr() ? face.str() : std::string("Arial"));
    rt::Value area = main.obj()->at(MetaWindow::M::drawingArea);
    if (rt::ui::Part* p = rt::ui::partOf(area)) p->setFontCompoundName(font);
    rt::Value sysPath = rt::memvarGet("SysPath");
    voska::OPENRESRC(rt::Value((sysPath.isStr() ? sysPath.str() : std::string()) + "voskrsc"));
    if (!unsavedSettingsFile().empty())
        voska::MSGWARN(rt::makeArray({voska::RSC(rt::Value("MSG_DRECVERR")),
                                      rt::Value(rt::ui::boxFileName(unsavedSettingsFile()))}));
    if (!OPENFILE(name)) throw ProgramExit{1};
}

bool OPENFILE(const std::string& file) {
    rt::ProcScope proc("OPENFILE");
    // A file that cannot be read or is no form would otherwise show a blank
    // report, or none, without a word.
    const std::string fault = qrfeng::formFault(file);
    if (!fault.empty()) {
        voska::MSGWARN(rt::Value(rt::ui::boxFileName(file) + " " + fault));
        return false;
    }
    // A form opened from another folder finds the tables it names without a
    // folder beside it, when the current folder does not have them.
    if (const std::size_t slash = file.find_last_of("\\/"); slash != std::string::npos) {
        shownFormFolder() = file.substr(0, slash + 1);
        const std::string folder = rt::searchPathFolder(slash == 0 ? file.substr(0, 1) : file.substr(0, slash));
        const rt::Value path = rt::set(rt::Set::Path);
        const std::string before = path.isStr() ? std::string(rt::trimBoth(path.sv())) : std::string();
        rt::set(rt::Set::Path, rt::Value(before.empty() ? folder : before + ";" + folder));
    }
    rt::Value before = rt::ui::appWindow();
    // The run shows its progress window, whose Cancel (or Esc) stops a form
    // that would run for ever; only after a moment, so that the usual quick
    // report does not flash it.
    struct ProgressDelay {
        int before = voska::setWaitWindowDelay(kProgressDelayMs);
        ~ProgressDelay() { voska::setWaitWindowDelay(before); }
    } delay;
    // Its texts come from the message table (open by now, or start-up ended).
    bool shown = qrfeng::VIEWQRFREPORT(rt::Value(file), rt::Value(file), rt::Value(), rt::Value(true),
                                       rt::Value(voska::messagesAvailable()), rt::Value(file), rt::Value());
    if (!shown) return false;
    rt::Value viewer = rt::ui::appWindow();
    // The loop serves the viewer window until it is gone: a declined close
    // keeps it (and the user's edits), and no window at all ends the program.
    if (!alive(viewer) || viewer.sameIdentity(before)) return true;
    copyForScript(viewer);
    while (alive(viewer)) {
        rt::Value mp1, mp2, target;
        int ev = rt::ui::appEvent(mp1, mp2, target, 10);
        if (ev != 0) rt::ui::dispatchEvent(ev, mp1, mp2, target);
    }
    return true;
}

namespace {
const bool registered = [] {
    rt::registerFunction("DBESYS", [](rt::Args&) { DBESYS(); return rt::Value(); });
    rt::registerFunction("APPSYS", [](rt::Args&) { APPSYS(); return rt::Value(); });
    rt::registerFunction("OPENFILE", [](rt::Args& a) { return rt::Value(OPENFILE(a.str(0))); });
    // The viewer is the host of the export form a report names: a relative
    // name that the current folder does not have is looked for beside the
    // form shown, as its tables are.
    rt::registerFunction("FormFilePath", [](rt::Args& a) {
        const rt::Value name = a[0];
        if (!name.isStr() || rt::fileExists(name.sv())) return name;
        const std::string_view n = name.sv();
        const bool absolute = (!n.empty() && (n[0] == '/' || n[0] == '\\')) || (n.size() > 1 && n[1] == ':');
        if (absolute || shownFormFolder().empty()) return name;
        const std::string beside = shownFormFolder() + std::string(n);
        return rt::fileExists(beside) ? rt::Value(beside) : name;
    });
    // The host's folder of bitmap files named by forms: the system folder.
    rt::registerFunction("ResourcePath", [](rt::Args&) {
        rt::Value path = rt::memvarGet("SysPath");
        std::string p = path.isStr() ? path.str() : std::string();
        while (!p.empty() && p.back() == ' ') p.pop_back();
        if (!p.empty() && p.back() != '\\' && p.back() != '/') p += '\\';
        return rt::Value(p);
    });
    return true;
}();
}  // namespace

}  // namespace qrfview
