/*
 * Wraps platform calls for directories, file copy, processor binding and thread priority. The
 * registered initializer registers them by their upper-case names when the library loads.
 * SETTASKPRTY keeps its last mapped priority in g_priority for lastTaskPriority. SETSPECIALPRTY
 * and SETNORMALPRTY read their level from the public SysReportsPrty and act only when it is
 * nonzero.
 */
#include "library/base/syshelp.h"

#include "runtime/core/files.h"
#include "runtime/core/runtime.h"
#include "runtime/core/system.h"
#include "runtime/ui/ps.h"

#ifndef QRF_VERSION
// This applies only when the build defines no QRF_VERSION; LOADVERSIONID returns this text.
#define QRF_VERSION "1.0.0"
#endif

namespace voska {

namespace {
// Holds the mapped value of the last accepted SETTASKPRTY call, and 0 until one is made.
int g_priority = 0;
}

bool CREATEDIRECTORY(std::string_view path) { return rt::makeDirectory(path); }

bool REMOVEDIRECTORY(std::string_view path) { return rt::removeDirectory(path); }

std::string LOADVERSIONID() { return QRF_VERSION; }

void SETTASKPRTY(int level) {
    // Levels of 0 or below change nothing, and levels above 5 act as 5, so 1..5 index both tables.
    // For example, level 1 gives priority 2 and nice -10, level 3 gives 0 and 0, and level 5 gives
    // -2 and 10.
    if (level <= 0) return;
    if (level > 5) level = 5;
    static const int priority[] = {2, 1, 0, -1, -2};
    g_priority = priority[level - 1];
    // Linux: the thread's nice value; raising it needs a right the process may
    // lack, and then the priority quietly stays as it is.
    static const int nice[] = {-10, -5, 0, 5, 10};
    rt::setThreadNiceness(nice[level - 1]);
}

int lastTaskPriority() { return g_priority; }

namespace {
int reportsPriority() {
    rt::Value v = rt::memvarGet("SysReportsPrty");
    // A missing or non-numeric SysReportsPrty counts as 0, which leaves both the special and the
    // normal priority untouched.
    return v.isNum() ? int(v.asInt()) : 0;
}
}  // namespace

void SETSPECIALPRTY() {
    if (int p = reportsPriority()) SETTASKPRTY(p);
}

void SETNORMALPRTY() {
    // Returns to level 3 (priority 0), but only when a special level is set. Programs that never
    // set one keep whatever priority they had.
    if (reportsPriority()) SETTASKPRTY(3);
}

long long GETSYSCPU() { return rt::processorMask(); }

bool SETSYSCPU(int cpu) {
    if (cpu < 1 || cpu > 4) return false;  // no mask for other numbers
    // Numbers count from 1 here and from 0 in the runtime, so SETSYSCPU(2) binds to processor 1.
    return rt::bindToProcessor(cpu - 1);
}

std::string CR_LF() { return "\r\n"; }

bool FILECOPY(std::string_view source, std::string_view target) { return rt::copyFile(source, target); }

namespace {

// Reads x and y from the first two elements of an array point. It answers false for a non-array or
// one shorter than two, which GRADBLBOX reports as an argument error.
bool corner(const rt::Value& p, double& x, double& y) {
    rt::Array* a = p.arr();
    if (!a || a->size() < 2) return false;
    x = (*a)[0].n();
    y = (*a)[1].n();
    return true;
}

const bool registered = [] {
    // Two boxes, the inner one a unit inside the outer; the fill and the
    // corner radii apply to the inner one, as GraBox takes them.
    rt::registerFunction("GRADBLBOX", [](rt::Args& a) {
        rt::ui::PresSpace* ps = rt::ui::presSpaceOf(a[0]);
        if (!ps) a.argError("presentation space expected");
        double x1, y1, x2, y2;
        if (!corner(a[1], x1, y1) || !corner(a[2], x2, y2)) a.argError("corner");
        ps->box(x1, y1, x2, y2);
        // The fourth argument is the fill, and the outline when it is not a number. The fifth is
        // the first radius, and the sixth defaults to it, so a single radius gives both the same
        // value.
        const double rh = a[4].n();
        ps->box(x1 + 1, y1 + 1, x2 - 1, y2 - 1, int(a[3].isNum() ? a[3].asInt() : rt::ui::kOutline), rh,
                a[5].isNum() ? a[5].n() : rh);
        return rt::Value(true);
    });
    rt::registerFunction("CREATEDIRECTORY", [](rt::Args& a) { return rt::Value(CREATEDIRECTORY(a.str(0))); });
    rt::registerFunction("REMOVEDIRECTORY", [](rt::Args& a) { return rt::Value(REMOVEDIRECTORY(a.str(0))); });
    // MKDIR and RMDIR are aliases for the same two routines.
    rt::registerFunction("MKDIR", [](rt::Args& a) { return rt::Value(CREATEDIRECTORY(a.str(0))); });
    rt::registerFunction("RMDIR", [](rt::Args& a) { return rt::Value(REMOVEDIRECTORY(a.str(0))); });
    rt::registerFunction("LOADVERSIONID", [](rt::Args&) { return rt::Value(LOADVERSIONID()); });
    rt::registerFunction("SETTASKPRTY", [](rt::Args& a) {
        SETTASKPRTY(int(a.integer(0)));
        return rt::Value();
    });
    rt::registerFunction("SETSPECIALPRTY", [](rt::Args&) {
        SETSPECIALPRTY();
        return rt::Value();
    });
    rt::registerFunction("SETNORMALPRTY", [](rt::Args&) {
        SETNORMALPRTY();
        return rt::Value();
    });
    rt::registerFunction("GETSYSCPU", [](rt::Args&) { return rt::Value(GETSYSCPU()); });
    rt::registerFunction("SETSYSCPU", [](rt::Args& a) {
        // A non-numeric argument answers NIL rather than .F., so a missing number stays distinct
        // from a refused binding.
        if (!a[0].isNum()) return rt::Value();
        return rt::Value(SETSYSCPU(int(a.integer(0))));
    });
    rt::registerFunction("CR_LF", [](rt::Args&) { return rt::Value(CR_LF()); });
    rt::registerFunction("FILECOPY", [](rt::Args& a) { return rt::Value(FILECOPY(a.str(0), a.str(1))); });
    return true;
}();

}  // namespace
}  // namespace voska
