#pragma once
// Helpers of the table-service tests: tables made in a scratch folder, a
// test double of the boxes, and a second process that holds locks.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base_testutil.h"
#include "library/base/dbopen.h"
#include "library/base/locks.h"
#include "library/base/tableboxes.h"
#include "library/base/rsc.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/data/workarea.h"
#include "tests/support/library_tables.h"

namespace tabletest {

// Records every box instead of showing it.
class Boxes {
public:
    Boxes() {
        prev_ = voska::setBoxHook([this](const voska::BoxCall& c) { calls.push_back(c); });
    }
    ~Boxes() { voska::setBoxHook(prev_); }
    std::vector<voska::BoxCall> calls;
    std::vector<std::string> texts(voska::BoxCall::Kind k) const {
        std::vector<std::string> r;
        for (auto& c : calls)
            if (c.kind == k) r.push_back(c.text);
        return r;
    }

private:
    voska::BoxHook prev_;
};

inline rt::Value row(const char* name, const char* type, int len, int dec = 0) {
    return rt::makeArray({name, type, len, dec});
}

// Every test starts with no areas, an empty lock stack and no notes.
class TablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        quiet_ = std::make_unique<Boxes>();  // no real box ever waits for a click here
        rt::closeAll();
        voska::sysLockList().init();
        rt::setNetErr(false);
    }
    void TearDown() override {
        rt::closeAll();
        voska::sysLockList().init();
        quiet_.reset();
    }
    std::unique_ptr<Boxes> quiet_;
    bool haveIndexes() const { return rt::functionExists("ORDCREATE"); }

    // Creates (through DBOPEN) and fills a table; leaves it open under alias.
    void makeTable(const std::string& file, const std::string& alias, const rt::Value& structure,
                   const std::vector<std::vector<rt::Value>>& rows, const rt::Value& index = {}) {
        ASSERT_NE(testsupport::makeTable(file, alias, structure, rows, index), nullptr);
    }

    basetest::ScratchDir dir;
};

// A second process: runs body in a child, which reports "ready" through a
// pipe and then waits until the parent lets it go (or ends).
class OtherProcess {
public:
    // body runs in the child and returns when the child has done its part;
    // the child then waits for release() and exits.
    explicit OtherProcess(const std::function<bool()>& body) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            char ok = 'n';
            try {
                ok = body() ? 'y' : 'n';
            } catch (...) {
                ok = 'e';
            }
            if (::write(up[1], &ok, 1) != 1) ::_exit(3);
            char c;
            (void)!::read(down[0], &c, 1);
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        upFd_ = up[0];
        downFd_ = down[1];
        char c = 0;
        if (::read(upFd_, &c, 1) == 1) ready_ = c;
    }
    ~OtherProcess() { release(); }
    // 'y' when the child's part succeeded.
    char ready() const { return ready_; }
    void release() {
        if (pid_ <= 0) return;
        char c = 'x';
        (void)!::write(downFd_, &c, 1);
        int st = 0;
        ::waitpid(pid_, &st, 0);
        ::close(upFd_);
        ::close(downFd_);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int upFd_ = -1, downFd_ = -1;
    char ready_ = 0;
};

// In a child: opens a table shared under its own alias and locks record rec
// (0: the file).
inline bool holdLock(const std::string& file, std::uint32_t rec) {
    rt::WorkArea* w = rt::useArea(0, file, "OTHERPROC", true, false);
    if (!w) return false;
    return rec == 0 ? w->lockFile() : w->lockRecord(rec);
}

// In a child: opens a table shared under its own alias and deletes each of
// recs under its lock, as another user does.
inline bool deleteRecords(const std::string& file, const std::vector<std::uint32_t>& recs) {
    rt::WorkArea* w = rt::useArea(0, file, "OTHERPROC", true, false);
    if (!w) return false;
    for (std::uint32_t rec : recs) {
        if (!w->lockRecord(rec)) return false;
        w->goTo(rec);
        w->deleteRecord();
        w->commit();
        w->unlockAll();
    }
    return true;
}

}  // namespace tabletest

namespace tabletest {

// Opens a small message table under "Rsrc" that knows "PRM_DENIED".
inline bool openMessages(const std::string& dirPath) {
    Boxes quiet;
    rt::publicCreate("StdLang", rt::Value(1));
    return testsupport::openMessageTable(dirPath, {{"PRM_DENIED", "\"denied (ru)\"", "\"denied (lv)\""}});
}

}  // namespace tabletest
