#include "library/base/syserr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "library/base/syshelp.h"
#include "library/base/tableboxes.h"
#include "runtime/core/date.h"
#include "runtime/core/files.h"
#include "runtime/core/runtime.h"
#include "runtime/core/system.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/msgbox.h"

namespace voska {

namespace {

std::function<void(int)>& programEnd() {
    static std::function<void(int)> f = [](int code) { std::exit(code); };
    return f;
}

// The codes the handler answers itself, in this runtime's numbering:
// a numeric error answers 0; a zero divisor answers 0 for 0/0 only; a
// sharing violation on open, or a refused lock, takes the default.
constexpr int kSharingViolation = 32;

std::string numText(double n) { return std::string(rt::trimLeft(rt::numToStr(n, -1, 0))); }

std::string valueText(const rt::Value& v) {
    switch (v.type()) {
    case rt::Type::Nil: return "NIL";
    case rt::Type::Char: return v.str();
    case rt::Type::Number: return std::string(rt::trimLeft(rt::numDefault(v)));
    case rt::Type::Date: return rt::dateToText(v.day());
    case rt::Type::Logical: return v.b() ? ".T." : ".F.";
    case rt::Type::Array: return "{...}";
    case rt::Type::Block: return "{||...}";
    case rt::Type::Object: return v.obj()->className();
    default: return "";
    }
}

// A member of the error object as the log writes it ("" when the object an
// error block handed on has no such member).
using ErrorSlot = rt::ErrorSlots::M;
std::string memberText(const rt::Value& err, ErrorSlot::Slot m) {
    rt::Object* o = err.obj();
    if (!o || !o->hasMember(ErrorSlot::names[m])) return {};
    return valueText(rt::errorMember(err, m));
}

std::string crlfLines(const std::string& semi) {
    std::string r = semi;
    for (char& c : r)
        if (c == ';') c = '\r';
    return r;
}

// The routines of the call stack from a level on, counted as the handler
// counts them: 0 the handler, 1 the host's error block, 2 the routine in
// which the error arose. The handler and the block have no frame of their
// own here, so level 2 is the innermost routine the stack names.
// Each as "NAME(line)", the line being where the routine took its name.
std::vector<std::string> callers(int from) {
    std::vector<std::string> frames;
    for (int level = std::max(from, 2);; ++level) {
        std::string name = rt::procName(level - 2);
        if (name.empty()) break;
        frames.push_back(std::string(rt::trimRight(name)) + "(" + std::to_string(rt::procLine(level - 2)) + ")");
    }
    return frames;
}

std::string callStack(int from) {
    std::string s;
    for (const std::string& frame : callers(from)) s += ";Called from " + frame;
    return s;
}

}  // namespace

void setProgramEnd(std::function<void(int)> end) { programEnd() = std::move(end); }
void endProgram(int exitCode) { programEnd()(exitCode); }

std::string ERRORMESSAGE(const rt::Value& error) {
    rt::Object* o = error.obj();
    std::string m;
    if (!o) return m;
    rt::Value d = rt::errorMember(error, ErrorSlot::description);
    if (d.isStr()) m += ";Description : " + d.str();
    std::string f = memberText(error, ErrorSlot::fileName);
    if (!f.empty()) m += ";Program file : " + f;
    std::string op = memberText(error, ErrorSlot::operation);
    if (!op.empty()) m += ";Operation : " + op;
    m += ";Thread ID : " + numText(rt::errorMember(error, ErrorSlot::thread).n());
    return m;
}

rt::Value STANDARDSYSEH(const rt::Value& error) {
    rt::ErrorInfo e = rt::errorInfoOf(error);
    if (e.genCode == rt::EG_NUMERR) return rt::Value(0);
    if (e.genCode == rt::EG_ZERODIV) {
        bool divide = e.operation.find('/') != std::string::npos || e.operation.find('%') != std::string::npos;
        auto zero = [](const rt::Value& v) { return v.isNum() && v.n() == 0; };
        if (divide && !e.args.empty() && zero(e.args[0]) && (e.args.size() == 1 || zero(e.args[1]))) return rt::Value(0);
    } else {
        if (rt::upperAscii(e.operation) == "DBSETINDEX") {
            std::string file;
            if (!e.args.empty() && e.args[0].isStr()) file = rt::trimBoth(e.args[0].sv());
            // The table engine names the index in the error's file name and
            // passes no operands.
            if (file.empty()) file = rt::trimBoth(e.fileName);
            rt::closeAll();
            if (!file.empty()) rt::fileErase(file);
            rt::ui::msgBox(shownFileName(file) + ": Open error\r\nPlease restart the program");
            endProgram(1);
            return rt::Value(false);
        }
        if (e.genCode == rt::EG_OPEN && e.osCode == kSharingViolation && e.canDefault) return rt::Value(false);
        if (e.genCode == rt::EG_LOCK && e.canDefault) return rt::Value(false);
    }
    std::string msg = ERRORMESSAGE(error);
    if (e.osCode != 0) msg += ";Operating system error : " + std::to_string(e.osCode);
    // This runtime's applications are graphical: box, log, end.
    msg += callStack(2);
    rt::ui::confirmBox(rt::Value(), crlfLines(msg), "Runtime Error", rt::ui::mb::Ok, 131120);
    ERRORLOG(error, 2);
    endProgram(1);
    return rt::Value(false);
}

std::string ERRORLOG(const rt::Value& error, int level) {
    std::string version = LOADVERSIONID();
    std::string fileName;
    std::ofstream out;
    for (int counter = 0; counter <= 999; ++counter) {
        char ext[8];
        if (counter == 0) std::snprintf(ext, sizeof ext, "LOG");
        else std::snprintf(ext, sizeof ext, "%03d", counter);
        fileName = std::string("ERROR.") + ext;
        out.open(fileName, std::ios::binary | std::ios::app);
        if (out) break;
        out.clear();
    }
    if (!out.is_open()) {
        rt::ui::msgBox("Unable to open error log file");
        endProgram(1);
        return {};
    }
    std::string rec;
    auto line = [&](const std::string& s) { rec += "\r\n" + s; };
    std::string program = rt::programPath();
    line(std::string(78, '*'));
    line("ERROR LOG of \"" + program + "\" Date: " + rt::dateToText(rt::today()) + " " + [] {
        double s = rt::secondsToday();
        char b[16];
        int t = int(s);
        std::snprintf(b, sizeof b, "%02d:%02d:%02d", t / 3600, (t / 60) % 60, t % 60);
        return std::string(b);
    }());
    if (!version.empty()) line("Program version: " + version);
    line("");
    std::string label = "AppRT version";
    label.resize(20, ' ');
    line(label + ": " + version);
    line("Operating system    : " + rt::systemName());
    line(std::string(78, '-'));
    line("oError:args         :");
    rt::Value args = rt::errorMember(error, ErrorSlot::args);
    if (rt::Array* a = args.arr()) {
        for (auto& v : a->items) {
            if (v.isObject()) line(std::string(10, ' ') + "-> VALTYPE: O CLASS: " + v.obj()->className());
            else line(std::string(10, ' ') + "-> VALTYPE: " + std::string(1, v.typeLetter()) + " VALUE: " + valueText(v));
        }
    } else {
        line(std::string(11, ' ') + "-> NIL");
    }
    line("oError:cargo        : " + memberText(error, ErrorSlot::cargo));
    line("oError:description  : " + memberText(error, ErrorSlot::description));
    line("oError:filename     : " + memberText(error, ErrorSlot::fileName));
    line("oError:operation    : " + memberText(error, ErrorSlot::operation));
    line("oError:thread       : " + memberText(error, ErrorSlot::thread));
    line("oError:tries        : " + memberText(error, ErrorSlot::tries));
    line(std::string(78, '-'));
    line("CALLSTACK:");
    line(std::string(78, '-'));
    // Counted from here one level deeper than the handler counts, as the
    // log is written from inside it: its level + 1 is the handler's level.
    for (const std::string& frame : callers(level)) line("Called from " + frame);
    line("");
    out << rec;
    out.close();
    return fileName;
}

namespace {
const bool registered = [] {
    rt::registerFunction("STANDARDSYSEH", [](rt::Args& a) { return STANDARDSYSEH(a[0]); });
    rt::registerFunction("ERRORMESSAGE", [](rt::Args& a) {
        if (!a[0].isObject()) a.argError("oError is an error object");
        return rt::Value(ERRORMESSAGE(a[0]));
    });
    // The level defaults to the handler's own (2).
    rt::registerFunction("ERRORLOG", [](rt::Args& a) {
        if (!a[0].isObject()) a.argError("oError is an error object");
        return rt::Value(ERRORLOG(a[0], int(a.integer(1, 2))));
    });
    return true;
}();
}  // namespace

}  // namespace voska
