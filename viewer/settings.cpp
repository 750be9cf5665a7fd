#include "viewer/viewer.h"

#include "runtime/core/runtime.h"

namespace qrfview {

namespace {
const char* const kSection = "QRFVIEW.INI";

rt::Value row(const char* var, const char* key, const char* type, const char* def, int width) {
    return rt::makeArray({rt::Value(var), rt::Value(key), rt::Value(type), rt::Value(def), rt::Value(width)});
}

rt::Value call(const char* fn, std::vector<rt::Value> args = {}) { return rt::callFunction(fn, std::move(args)); }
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
    rt::Value dir = call("GETENV", {rt::Value("windir")});
    return (dir.isStr() ? dir.str() : std::string()) + "\\QRFVIEW.INI";
}

void CFGINI() {
    rt::Value section(kSection);
    rt::Value file(settingsFileName());
    if (!call("FILE", {file}).b()) call("WRITEINI", {section, QRFVSYSVAR(), file});
    call("DEFINESYSVAR", {section, QRFVSYSVAR(), file});
    if (rt::memvarGet("StdLang").n() == 0) {
        rt::memvarSet("StdLang", rt::Value(2));
        rt::Ref<rt::VarCell> lang = rt::memvarCell("StdLang");
        call("SELECTLANGUAGEDIALOG", {rt::Value::ref(rt::Ref<rt::RefTarget>(lang.get()))});
        if (rt::memvarGet("StdLang").n() == 0) throw ProgramExit{0};
        call("WRITEINIENTRY", {rt::Value("DialogLanguage"), rt::memvarGet("StdLang"), section, file});
    }
    rt::Value path = rt::memvarGet("SysPath");
    std::string p = path.isStr() ? path.str() : std::string();
    std::size_t b = p.find_first_not_of(' '), e = p.find_last_not_of(' ');
    p = b == std::string::npos ? std::string() : p.substr(b, e - b + 1);
    rt::memvarSet("SysPath", rt::Value(p + "\\"));
    call("DEFINEDLGFONT");
    if (rt::memvarGet("lSelfKbdToggle").b()) {
        rt::memvarRelease("lSelfKbdToggle");
        call("USESELFLVTOGGLE", {rt::Value(true)});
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
