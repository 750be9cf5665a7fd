/*
 * Turns a settings-file section into public variables, and reads and writes single entries with
 * the system's conversions. DEFINESYSVAR reads the whole section once; when that gives no array it
 * writes the table's defaults. For each row it then takes the stored text for the key, or the
 * row's default, converts it by the row's type letter and assigns it to a new public. READINIENTRY
 * and WRITEINIENTRY fall back to the host's StdIni and StdSection, and a failed write warns once
 * per file through settingsNotSaved. INITGLOBALVARIABLES runs from a static object at load time.
 */
#include "library/base/sysvar.h"

#include <set>
#include <string>

#include "library/base/convert.h"
#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/base/rwini.h"
#include "library/base/tableboxes.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"

namespace voska {

namespace {

// Answers element i of a row, or a shared NIL when the row is not an array or is too short, so
// short table rows read as NIL columns.
const rt::Value& cell(const rt::Value& row, std::size_t i) {
    static const rt::Value nil;
    if (!row.isArray() || i >= row.arr()->size()) return nil;
    return row.arr()->items[i];
}

// NIL, or text made only of blanks, tabs and line ends. This lets an empty section or file name
// also fall back to the defaults.
bool emptyText(const rt::Value& v) {
    return v.isNil() || (v.isStr() && v.sv().find_first_not_of(" \t\r\n") == std::string_view::npos);
}

// C pads or cuts the text to the width, using the text's own length when no width is given: "abc"
// with width 5 gives "abc  ", with width 2 gives "ab", and with a negative width gives "". N goes
// through val. L is true only when the first letter is T or Y, in either case. Any other type
// letter keeps the text as it is.
rt::Value convertSetting(std::string_view text, const rt::Value& type, const rt::Value& width) {
    std::string t = type.isStr() ? rt::upperAscii(type.sv()) : std::string();
    if (t == "C") {
        long long w = width.isNum() ? width.asInt() : (long long)text.size();
        if (w < 0) w = 0;
        std::string s(text.substr(0, std::min<std::size_t>(std::size_t(w), text.size())));
        s.resize(std::size_t(w), ' ');
        return rt::Value(std::move(s));
    }
    if (t == "N") return rt::val(text);
    if (t == "L") {
        char c = text.empty() ? '\0' : text[0];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return rt::Value(c == 'T' || c == 'Y');
    }
    return rt::Value(text);
}

// A settings file that cannot be written (a window's size, a printer's
// settings) is said once for each file: the values would be lost without a
// word, and saying it on every later save would only repeat it. Before the
// program's messages are open it is left to the next save to say it.
void settingsNotSaved(const rt::Value& file) {
    static std::set<std::string> said;
    // Before messages are available nothing is recorded, so a later save still reports the file.
    if (!file.isStr() || !messagesAvailable()) return;
    const std::string name = iniFileName(file.sv());
    std::string shown = detail::hostPath(name);
    if (shown.empty()) shown = name;
    // The insert fails for a shown name already reported, which silences every later warning for
    // that file.
    if (!said.insert(shown).second) return;
    rt::Value text = RSC(rt::Value("MSG_DRECVERR"));
    MSGWARN(rt::makeArray({text.isStr() ? text : rt::Value(""), rt::Value(shownFileName(shown))}));
}

}  // namespace

std::string settingText(const rt::Value& value) {
    if (value.isNum()) {
        // Numbers lose the leading blanks of the default number text, logicals become Yes or No,
        // and other types give empty text.
        return std::string(rt::trimLeft(detail::strDefault(value)));
    }
    if (value.isLog()) return value.b() ? "Yes" : "No";
    if (value.isStr()) return value.str();
    return {};
}

void WRITEINI(const rt::Value& section, const rt::Value& table, const rt::Value& file) {
    if (!table.isArray()) return;
    // Column 1 is the key and column 3 the default text; the result of each write is dropped.
    for (const auto& row : table.arr()->items) R_INIWRITE(section, cell(row, 1), cell(row, 3), file);
}

void DEFINESYSVAR(const rt::Value& section, const rt::Value& table, const rt::Value& file) {
    if (!table.isArray()) return;
    // With no key, the read answers the section's {key, text} pairs, which are searched below for
    // each row.
    rt::Value pairs = R_INIREAD(section, rt::Value(), rt::Value(""), file);
    if (!pairs.isArray()) {
        // With no array, the defaults are written and every row falls back to its default text.
        WRITEINI(section, table, file);
        pairs = rt::makeArray();
    }
    for (const auto& row : table.arr()->items) {
        const rt::Value& name = cell(row, 0);
        const rt::Value& key = cell(row, 1);
        if (!name.isStr()) continue;
        std::string upKey = key.isStr() ? rt::upperAscii(key.sv()) : std::string();
        rt::Value text = cell(row, 3);
        for (const auto& p : pairs.arr()->items) {
            const rt::Value& k = cell(p, 0);
            // Keys match without regard to ASCII case. A row without a text key gets an empty key
            // and matches only an empty stored key.
            if (k.isStr() && rt::upperAscii(k.sv()) == upKey) {
                text = cell(p, 1);
                break;
            }
        }
        // A stored value that is not text converts as empty text.
        rt::Value v = convertSetting(text.isStr() ? text.sv() : std::string_view(), cell(row, 2), cell(row, 4));
        // The name is trimmed and created public before the assignment.
        std::string var(rt::trimBoth(name.sv()));
        rt::publicCreate(var);
        rt::memvarSet(var, v);
    }
}

bool WRITEINIENTRY(const rt::Value& key, const rt::Value& value, const rt::Value& section, const rt::Value& file) {
    rt::Value f = file.isNil() ? rt::callFunction("StdIni") : file;
    rt::Value s = section.isNil() ? rt::callFunction("StdSection") : section;
    // Numbers and logicals are stored as settingText writes them; NIL passes through as NIL.
    rt::Value v = value.isNil() ? rt::Value() : (value.isNum() || value.isLog() ? rt::Value(settingText(value)) : value);
    const IniWrite r = iniWrite(s, key, v, f);
    if (r == IniWrite::Failed) settingsNotSaved(f);
    // Only Done counts as written. A refusal answers false without the warning, which is kept for
    // a file that could not be written.
    return r == IniWrite::Done;
}

rt::Value READINIENTRY(const rt::Value& key, const rt::Value& section, const rt::Value& file, const rt::Value& def,
                       const rt::Value& numeric) {
    // A default decides the type: a numeric default reads as a number. The numeric flag counts
    // only when there is no default.
    bool asNumber = def.isNil() ? rt::isTrue(numeric) : def.isNum();
    rt::Value f = emptyText(file) ? rt::callFunction("StdIni") : file;
    rt::Value s = emptyText(section) ? rt::callFunction("StdSection") : section;
    rt::Value raw = R_INIREAD(s, key, rt::Value(), f);
    // A missing entry returns the default unchanged, even when a number was asked for.
    if (raw.isNil()) return def;
    if (asNumber && raw.isStr()) return rt::val(raw.sv());
    return raw;
}

void INITGLOBALVARIABLES() {
    rt::publicCreate("lSelectCodePages");
    rt::memvarSet("lSelectCodePages", rt::Value(false));
    rt::publicCreate("SysReportsPrty");
    rt::memvarSet("SysReportsPrty", rt::Value(0));
    rt::publicCreate("lPackNReindex");
    rt::memvarSet("lPackNReindex", rt::Value(false));
    // The same two runtime settings the viewer's start-up sets.
    rt::set(rt::Set::ItemLoadSwitch, rt::Value(0));
    rt::set(rt::Set::StartupSwitch, rt::Value(-1));
}

namespace {
// The library's load-time procedure.
struct GlobalsAtLoad {
    GlobalsAtLoad() {
        try {
            INITGLOBALVARIABLES();
        } catch (...) {
            // Nothing may escape while the library loads; the switches are
            // plain publics that callers may still create themselves.
        }
    }
} globalsAtLoad;
}  // namespace

}  // namespace voska

RT_FUNCTION(DEFINESYSVAR) {
    voska::DEFINESYSVAR(args[0], args[1], args[2]);
    return {};
}
RT_FUNCTION(WRITEINI) {
    voska::WRITEINI(args[0], args[1], args[2]);
    return {};
}
RT_FUNCTION(WRITEINIENTRY) { return rt::Value(voska::WRITEINIENTRY(args[0], args[1], args[2], args[3])); }
RT_FUNCTION(READINIENTRY) { return voska::READINIENTRY(args[0], args[1], args[2], args[3], args[4]); }
