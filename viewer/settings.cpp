#include "viewer/viewer.h"

#include "library/base/sysvar.h"
#include "library/entry/lvtoggle.h"
#include "runtime/common/common.h"
#include "runtime/core/files.h"
#include "runtime/core/path.h"
#include "runtime/core/runtime.h"

namespace qrfview {

namespace {
const char* const kSection = "QRFVIEW.INI";
// The dialog and message languages: 1 Russian, 2 Latvian.
constexpr int kLanguages = 2;

rt::Value row(const char* var, const char* key, const char* type, const char* def, int width) {
    return rt::makeArray({rt::Value(var), rt::Value(key), rt::Value(type), rt::Value(def), rt::Value(width)});
}
}  // namespace

rt::Value QRFVSYSVAR() {
    return rt::makeArray({
        row("SysPath", "SysPath", "C", "C:\\Pelvanor\\System", 180),
        row("StdLang", "DialogLanguage", "N", "0", 2),
        row("BaseFntName", "BaseFontName", "C", "Arial", 30),
        row("DialogFntName", "DialogFontName", "C", "", 30),
        row("StdDlgFntSize", "DialogFontSize", "N", "9", 3),
        row("StdBrwsFntSize", "BrowseFontSize", "N", "9", 3),
        row("StdPrnFntSize", "PrintFontSize", "N", "8", 3),
        row("lSelfKbdToggle", "SelfKbdToggle", "L", "No", 0),
    });
}

std::string settingsFileName() {
    return rt::windowsFolder() + "\\QRFVIEW.INI";
}

std::string& unsavedSettingsFile() {
    static std::string file;
    return file;
}

void CFGINI() {
    rt::Value section(kSection);
    rt::Value file(settingsFileName());
    unsavedSettingsFile().clear();
    // What could not be written is said later, so that the user knows why
    // the language is asked again at the next start.
    auto unsaved = [] { unsavedSettingsFile() = rt::windowsFolder() + "/QRFVIEW.INI"; };
    if (!rt::fileExists(file.sv())) {
        voska::WRITEINI(section, QRFVSYSVAR(), file);
        if (!rt::fileExists(file.sv())) unsaved();
    }
    voska::DEFINESYSVAR(section, QRFVSYSVAR(), file);
    // Only the languages the dialog offers have texts; any other number (a
    // file edited by hand) counts as not chosen yet, as a text does.
    const double lang = rt::memvarGet("StdLang").n();
    if (lang < 1 || lang >= kLanguages + 1) {
        rt::memvarSet("StdLang", rt::Value(common::SELECTLANGUAGEDIALOG(2)));
        // Nothing is shown: for whoever started the program that is a failure.
        if (rt::memvarGet("StdLang").n() == 0) throw ProgramExit{1};
        voska::WRITEINIENTRY(rt::Value("DialogLanguage"), rt::memvarGet("StdLang"), section, file);
        const rt::Value kept = voska::READINIENTRY(rt::Value("DialogLanguage"), section, file, rt::Value(0));
        if (kept.n() != rt::memvarGet("StdLang").n()) unsaved();
    }
    rt::Value path = rt::memvarGet("SysPath");
    std::string p(path.isStr() ? rt::trimBoth(path.sv()) : std::string_view());
    rt::memvarSet("SysPath", rt::Value(p + "\\"));
    common::DEFINEDLGFONT();
    if (rt::memvarGet("lSelfKbdToggle").b()) {
        rt::memvarRelease("lSelfKbdToggle");
        voska::USESELFLVTOGGLE(true);
    }
}

namespace {
const bool registered = [] {
    rt::registerFunction("QRFVSYSVAR", [](rt::Args&) { return QRFVSYSVAR(); });
    rt::registerFunction("CFGINI", [](rt::Args&) {
        CFGINI();
        return rt::Value();
    });
    return true;
}();
}  // namespace

}  // namespace qrfview
