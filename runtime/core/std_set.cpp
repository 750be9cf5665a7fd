// SET(setting, [new value]): runtime settings by number or by name; answers
// the value before the call. Logical settings also take the texts "ON" and
// "OFF". Settings the runtime has no use for (console, printer, alternate
// output...) are kept and answered back, so programs that save and restore
// them work unchanged.
#include <atomic>
#include <map>
#include <mutex>

#include "runtime/core/registry.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"

namespace rt {
namespace {

// The Set enum as plain ints, so they can serve as case labels and map values.
constexpr int S_EXACT = int(Set::Exact), S_FIXED = int(Set::Fixed), S_DECIMALS = int(Set::Decimals),
              S_DATEFORMAT = int(Set::DateFormat), S_EPOCH = int(Set::Epoch), S_PATH = int(Set::Path),
              S_DEFAULT = int(Set::Default), S_EXCLUSIVE = int(Set::Exclusive), S_SOFTSEEK = int(Set::SoftSeek),
              S_UNIQUE = int(Set::Unique), S_DELETED = int(Set::Deleted), S_CONSOLE = int(Set::Console),
              S_ALTERNATE = int(Set::Alternate), S_ALTFILE = int(Set::AltFile), S_DEVICE = int(Set::Device),
              S_EXTRA = int(Set::Extra), S_EXTRAFILE = int(Set::ExtraFile), S_PRINTER = int(Set::Printer),
              S_PRINTFILE = int(Set::PrintFile), S_CONFIRM = int(Set::Confirm), S_INSERT = int(Set::Insert),
              S_CENTURY = int(Set::Century);

// Keys are upper case; "DATE" and "DATEFORMAT" both select the date format.
const std::map<std::string, int, std::less<>>& names() {
    static const std::map<std::string, int, std::less<>> m = {
        {"EXACT", S_EXACT},         {"FIXED", S_FIXED},         {"DECIMALS", S_DECIMALS},
        {"DATEFORMAT", S_DATEFORMAT}, {"DATE", S_DATEFORMAT},   {"EPOCH", S_EPOCH},
        {"PATH", S_PATH},           {"DEFAULT", S_DEFAULT},     {"EXCLUSIVE", S_EXCLUSIVE},
        {"SOFTSEEK", S_SOFTSEEK},   {"UNIQUE", S_UNIQUE},       {"DELETED", S_DELETED},
        {"CONSOLE", S_CONSOLE},     {"ALTERNATE", S_ALTERNATE}, {"ALTFILE", S_ALTFILE},
        {"DEVICE", S_DEVICE},       {"EXTRA", S_EXTRA},         {"EXTRAFILE", S_EXTRAFILE},
        {"PRINTER", S_PRINTER},     {"PRINTFILE", S_PRINTFILE}, {"CONFIRM", S_CONFIRM},
        {"INSERT", S_INSERT},       {"CENTURY", S_CENTURY},
    };
    return m;
}

// Holds the settings that have no field in Settings. The mutex guards values.
struct Others {
    std::mutex mu;
    // These are the values answered before any SET changes them.
    std::map<int, Value> values{{S_CONSOLE, Value(true)}, {S_ALTERNATE, Value(false)}, {S_ALTFILE, Value("")},
                                {S_DEVICE, Value("SCREEN")}, {S_EXTRA, Value(false)}, {S_EXTRAFILE, Value("")},
                                {S_PRINTER, Value(false)}, {S_PRINTFILE, Value("")}};
};
Others& others() {
    // Never deleted, so it stays usable during static destruction.
    static auto* o = new Others;
    return *o;
}

// These settings accept only text; the rest stored in Others go through onOff.
bool isTextSetting(int n) {
    return n == S_DATEFORMAT || n == S_PATH || n == S_DEFAULT || n == S_ALTFILE || n == S_DEVICE ||
           n == S_EXTRAFILE || n == S_PRINTFILE;
}

// "ON"/"OFF" texts become logicals; anything else stays as given.
Value onOff(const Value& v) {
    if (!v.isStr()) return v;
    std::string t = upperAscii(v.sv());
    // Case and surrounding spaces are ignored: " on " becomes true.
    std::size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
    t = b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    if (t == "ON") return Value(true);
    if (t == "OFF") return Value(false);
    return v;
}

// After onOff, any value that is not a logical raises the argument error.
bool needLogical(Args& args, const Value& v) {
    Value l = onOff(v);
    if (!l.isLog()) args.argError();
    return l.b();
}

// A number is used as it is. A text is upper-cased, trimmed and stripped of a leading "_SET_", so
// "_set_exact " selects EXACT. An unknown name, or any other type, raises the argument error.
int settingNumber(Args& args) {
    const Value& s = args[0];
    if (s.isNum()) return int(s.asInt());
    if (s.isStr()) {
        std::string n = upperAscii(s.sv());
        std::size_t b = n.find_first_not_of(' '), e = n.find_last_not_of(' ');
        n = b == std::string::npos ? std::string() : n.substr(b, e - b + 1);
        if (n.rfind("_SET_", 0) == 0) n = n.substr(5);
        auto it = names().find(n);
        if (it != names().end()) return it->second;
    }
    args.argError();
}

// prev takes the old value first. An omitted or nil second argument only reads the setting.
void setBool(Args& args, bool& field, Value& prev) {
    prev = Value(field);
    if (!args.omitted(1) && !args[1].isNil()) field = needLogical(args, args[1]);
}

void setText(Args& args, std::string& field, Value& prev) {
    prev = Value(field);
    if (!args.omitted(1) && !args[1].isNil()) {
        if (!args[1].isStr()) args.argError();
        field = args[1].str();
    }
}

void setInt(Args& args, int& field, Value& prev, int lo, int hi) {
    prev = Value(field);
    if (!args.omitted(1) && !args[1].isNil()) {
        if (!args[1].isNum()) args.argError();
        long long n = args[1].asInt();
        // Out-of-range values raise rather than clamp: DECIMALS allows 0..30 and EPOCH 1..9899.
        if (n < lo || n > hi) args.argError();
        field = int(n);
    }
}

Value setFunction(Args& args) {
    int n = settingNumber(args);
    Settings& s = settings();
    Value prev;
    // Settings with a field in Settings are handled directly; every other number from 1 to 1000 is
    // kept in Others.
    switch (n) {
    case S_EXACT: setBool(args, s.exact, prev); break;
    case S_FIXED: setBool(args, s.fixed, prev); break;
    case S_DECIMALS: setInt(args, s.decimals, prev, 0, 30); break;
    case S_DATEFORMAT: setText(args, s.dateFormat, prev); break;
    case S_EPOCH: setInt(args, s.epoch, prev, 1, 9899); break;
    case S_PATH: setText(args, s.path, prev); break;
    case S_DEFAULT: setText(args, s.defaultPath, prev); break;
    case S_EXCLUSIVE: setBool(args, s.exclusive, prev); break;
    case S_SOFTSEEK: setBool(args, s.softSeek, prev); break;
    case S_UNIQUE: setBool(args, s.unique, prev); break;
    case S_DELETED: setBool(args, s.deleted, prev); break;
    case S_CONFIRM: setBool(args, s.confirm, prev); break;
    case S_INSERT: setBool(args, s.insert, prev); break;
    case S_CENTURY: setBool(args, s.century, prev); break;
    default: {
        if (n < 1 || n > 1000) args.argError();
        Others& o = others();
        std::lock_guard<std::mutex> g(o.mu);
        auto it = o.values.find(n);
        // A number never set, and without an initial value, answers nil.
        prev = it == o.values.end() ? Value() : it->second;
        if (!args.omitted(1) && !args[1].isNil()) {
            if (isTextSetting(n) && !args[1].isStr()) args.argError();
            // Text settings are stored as given. Others pass through onOff, so "ON" is stored as
            // true and any other value unchanged.
            o.values[n] = isTextSetting(n) ? args[1] : onOff(args[1]);
        }
        break;
    }
    }
    return prev;
}

RT_FUNCTION(SET) { return setFunction(args); }

// READINSERT([lOn]): the insert mode of the edit fields (SET number 29).
RT_FUNCTION(READINSERT) {
    // Shares the insert field with SET INSERT.
    Value prev(settings().insert);
    if (!args[0].isNil()) settings().insert = needLogical(args, args[0]);
    return prev;
}

// SETCANCEL([lOn]): whether a cancel key may stop the program. Nothing here
// reads a cancel key; the switch is kept so that start-up code can turn it off.
std::atomic<bool> g_cancel{true};

// g_cancel is atomic, so it is read and written without the Others mutex.
RT_FUNCTION(SETCANCEL) {
    Value prev(g_cancel.load());
    if (!args[0].isNil()) g_cancel = needLogical(args, args[0]);
    return prev;
}

}  // namespace

// Runs SET with a two-argument list; a nil value only reads the setting.
Value set(Set which, const Value& value) {
    Value a[2] = {Value(int(which)), value};
    Args args(a, nullptr, nullptr, 2, "SET");
    return setFunction(args);
}

// exchange answers the state before the change.
bool setCancel(bool on) { return g_cancel.exchange(on); }
bool cancelAllowed() { return g_cancel.load(); }

}  // namespace rt
