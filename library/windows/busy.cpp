#include "library/windows/busy.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include "library/windows/msgdialog.h"
#include "runtime/core/files.h"
#include "runtime/core/path.h"
#include "runtime/core/runtime.h"

namespace voska {

namespace {

// Linux lets anyone delete a file that another process holds open, so the
// holder keeps an advisory lock on the marker: a live marker is a locked
// one, and a marker left by a crashed process is free to remove.
std::map<int, int>& markerLocks() {
    static std::map<int, int> m;  // handle -> lock
    return m;
}

std::string markerName(std::string_view path) { return rt::resolvePath(std::string(path) + SYSBUSYTRIGGER()); }

// True when another process holds the marker.
bool markerHeld(const std::string& file) { return rt::fileLockedElsewhere(file); }

bool exists(const std::string& file) { return rt::nameTaken(file); }

void sleepHundredths(int n) { std::this_thread::sleep_for(std::chrono::milliseconds(n * 10)); }

std::function<void(int)>& busyPause() {
    static std::function<void(int)> pause = sleepHundredths;
    return pause;
}

double g_userRank = 0;
double g_saveRank = -1;

}  // namespace

std::string SYSBUSYTRIGGER() { return "SYSBUSY.$$$"; }

int SETSYSTEMBUSY(std::string_view path) {
    std::string file = markerName(path);
    int h = rt::fileCreate(file);
    if (h < 0) return -1;
    int lock = rt::holdFileLock(file);
    if (lock < 0) {
        // Another process holds it: the folder is not ours to take.
        rt::fileClose(h);
        return -1;
    }
    markerLocks()[h] = lock;
    return h;
}

void SETSYSTEMREADY(int handle, std::string_view path) {
    rt::fileClose(handle);
    // Done once the marker is gone. One another process holds open cannot
    // be erased, and may go within the tries; one already gone (a second
    // call) needs none.
    const std::string file = markerName(path);
    auto gone = [&] { return !exists(file) || rt::fileErase(file) || !exists(file); };
    for (int i = 0; !gone() && i < 10; ++i) busyPause()(100);
    auto it = markerLocks().find(handle);
    if (it != markerLocks().end()) {
        rt::releaseFileLock(it->second);
        markerLocks().erase(it);
    }
}

std::function<void(int)> setBusyPause(std::function<void(int)> pause) {
    std::function<void(int)> previous = std::move(busyPause());
    busyPause() = pause ? std::move(pause) : sleepHundredths;
    return previous;
}

void CHECKSYSTEMBUSY(std::string_view path) {
    std::string file = markerName(path);
    if (!exists(file)) return;
    if (!markerHeld(file)) {
        rt::fileErase(file);  // stale: nobody holds it
        return;
    }
    rt::Value win = PUTMESSAGE(rt::Value("System are busy. Waiting..."), rt::Value(), rt::Value(true), rt::Value("Exit"));
    // The wait window may be a stand-in (setMessageWindowFactory): its
    // destroy is then reached by name.
    auto* box = dynamic_cast<MsgDialog*>(win.obj());
    for (;;) {
        if (!exists(file)) break;
        if (!markerHeld(file)) {
            rt::fileErase(file);
            break;
        }
        // Three seconds in short slices, so "Exit" is seen at once.
        for (int i = 0; i < 30; ++i) {
            sleepHundredths(10);
            if (waitTerminated(win)) std::exit(0);
            if (!exists(file)) break;
        }
    }
    if (box) box->msgDestroy();
    else if (win.isObject()) rt::sendMessage(win, "destroy", nullptr, nullptr, nullptr, 0);
}

double SYS_USERPRTY(std::optional<double> rank) {
    if (rank) g_userRank = *rank;
    return g_userRank;
}

double SYS_REPSAVEPRTY(std::optional<double> rank) {
    if (rank) g_saveRank = *rank;
    return g_saveRank;
}

bool mayUserSaveReports() { return g_saveRank == -1 || g_userRank <= g_saveRank; }

namespace {
const bool registered = [] {
    rt::registerFunction("SYSBUSYTRIGGER", [](rt::Args&) { return rt::Value(SYSBUSYTRIGGER()); });
    rt::registerFunction("SETSYSTEMBUSY", [](rt::Args& a) { return rt::Value(SETSYSTEMBUSY(a.str(0))); });
    rt::registerFunction("SETSYSTEMREADY", [](rt::Args& a) {
        SETSYSTEMREADY(int(a.integer(0, -1)), a.str(1));
        return rt::Value();
    });
    rt::registerFunction("CHECKSYSTEMBUSY", [](rt::Args& a) {
        CHECKSYSTEMBUSY(a.str(0));
        return rt::Value();
    });
    // Exactly one argument stores it; the ranks are compared as numbers, so
    // anything else is refused before it is stored.
    auto rankFunction = [](double (*rank)(std::optional<double>)) {
        return [rank](rt::Args& a) {
            if (a.count() != 1) return rt::Value(rank(std::nullopt));
            if (!a[0].isNum()) a.argError("rank");
            return rt::Value(rank(a[0].n()));
        };
    };
    rt::registerFunction("SYS_USERPRTY", rankFunction(&SYS_USERPRTY));
    rt::registerFunction("SYS_REPSAVEPRTY", rankFunction(&SYS_REPSAVEPRTY));
    return true;
}();
}  // namespace

}  // namespace voska
