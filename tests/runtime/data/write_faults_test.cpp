// A full disk, failed and short writes at every point of the table engine's
// write paths (append with its index splits, memo rewrite, index rebuild,
// PACK, tag creation), and a kill at every point of a rebuild and a PACK:
// each run leaves every file readable and consistent, in the old state or
// the new, and a failed write is reported as a write error with the
// system's code.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "dbf_test_util.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/data/cdx_file.h"
#include "runtime/data/order_impl.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"
#include "tests/support/kill_point.h"
#include "tests/support/other_process.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

// Bytes past a file's end that each write of an operation asks for, in order
// (writes inside a file take no new room).
std::vector<std::size_t> growingWrites(const std::function<void()>& op) {
    std::vector<std::size_t> sizes;
    WriteFaultHook old = setWriteFaultHook([&](const WriteRequest& r) {
        if (r.pastEnd) sizes.push_back(r.pastEnd);
        return WriteOutcome{r.bytes, 0};
    });
    op();
    setWriteFaultHook(old);
    return sizes;
}

// A disk with `room` bytes left: a write that needs more gets what fits and
// fails with `error` (ENOSPC: a full disk; EIO: a failing device).
struct FullDisk {
    FullDisk(std::size_t room, int error) : room_(room) {
        setWriteFaultHook([this, error](const WriteRequest& r) {
            if (r.pastEnd <= room_) {
                room_ -= r.pastEnd;
                return WriteOutcome{r.bytes, 0};
            }
            ++refused;
            std::size_t fits = r.bytes - r.pastEnd + room_;
            room_ = 0;
            return WriteOutcome{fits, error};
        });
    }
    ~FullDisk() { setWriteFaultHook({}); }
    std::size_t room_;
    int refused = 0;
};

// Points to stop at: before each growing write, and half way into it (a
// short write), at most about `most` of them spread over the operation.
std::vector<std::size_t> stopPoints(const std::vector<std::size_t>& sizes, std::size_t most = 48) {
    std::vector<std::size_t> pts;
    std::size_t step = std::max<std::size_t>(1, sizes.size() / most);
    std::size_t before = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (i % step == 0 || i + 1 == sizes.size()) {
            pts.push_back(before);
            if (sizes[i] > 1) pts.push_back(before + sizes[i] / 2);
        }
        before += sizes[i];
    }
    return pts;
}

// The error a failed operation raised: a write error with the system's code.
void expectWriteError(const RuntimeError& e, int os, const std::string& where) {
    ErrorInfo info = errorInfoOf(e.error());
    // A file that cannot take its first bytes is one that cannot be created.
    EXPECT_TRUE(info.genCode == EG_WRITE || info.genCode == EG_CREATE) << where << ": " << e.message();
    EXPECT_EQ(info.osCode, os) << where << ": " << e.message();
}

// Numeric keys are filled with zeros, text keys with blanks.
std::uint8_t fillOf(const cdx::Tag& t) { return t.name() == "NUM" ? 0 : ' '; }

using dbftest::code;

// A bulk change holds this many finished leaves before it writes them (the
// default again at the end of the scope).
struct HeldPages {
    explicit HeldPages(unsigned n) : old(cdx::File::setHeldLimit(n)) {}
    ~HeldPages() { cdx::File::setHeldLimit(old); }
    unsigned old;
};

class WriteFaults : public dbftest::DataTest {
protected:
    std::string table() const { return tmp.file("t.dbf"); }
    std::string index() const { return tmp.file("t.cdx"); }
    std::string second() const { return tmp.file("x.cdx"); }
    // The files in the folder.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(tmp.path())) out.insert(e.path().filename().string());
        return out;
    }

    // Records from..to, as makeTable makes them (without memos).
    static void add(WorkArea& w, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t i = from; i <= to; ++i) {
            w.append();
            w.putField(0, Value(code(i)));
            w.putField(1, Value(double(i % 97)));
        }
    }
    // A table of n records with two orders in its structural index and a memo.
    void makeTable(std::uint32_t n) {
        createTable(table(), {{"CODE", 'C', 10, 0}, {"NUM", 'N', 8, 0}, {"NOTE", 'M', 10, 0}});
        WorkArea* w = useArea(1, table(), "T", false, false);
        for (std::uint32_t i = 1; i <= n; ++i) {
            w->append();
            w->putField(0, Value(code(i)));
            w->putField(1, Value(double(i % 97)));
            if (i % 10 == 0) w->putField(2, Value("note " + std::to_string(i)));
        }
        w->commit();
        createOrder(*w, {.tag = "CODE", .key = "CODE"});
        createOrder(*w, {.tag = "NUM", .key = "NUM"});
        closeAll();
    }

    // Copies of the table's files, to start every run from the same state.
    void keep() {
        for (const char* f : {"t.dbf", "t.fpt", "t.cdx", "x.cdx"})
            if (fs::exists(tmp.file(f))) fs::copy_file(tmp.file(f), tmp.file(std::string(f) + ".keep"), fs::copy_options::overwrite_existing);
    }
    void restore() {
        closeAll();
        for (const auto& e : fs::directory_iterator(tmp.path()))
            if (e.path().filename().string().find(".~") != std::string::npos) fs::remove(e.path());
        for (const char* f : {"t.dbf", "t.fpt", "t.cdx", "x.cdx"})
            if (fs::exists(tmp.file(std::string(f) + ".keep")))
                fs::copy_file(tmp.file(std::string(f) + ".keep"), tmp.file(f), fs::copy_options::overwrite_existing);
    }

    // Opens the table again and checks it against its index: every order
    // walks every record once, in key order, and the file's trees hold.
    // Answers the records' codes (and their memo texts, joined).
    std::multiset<std::string> check(const std::string& where, const std::set<std::string>& tags = {"CODE", "NUM"},
                                     std::uint32_t mayMiss = 0, bool withSecond = false) {
        closeAll();
        std::multiset<std::string> codes;
        // The open finishes what an interrupted PACK or rebuild left.
        useArea(1, table(), "T", false, false);
        closeAll();
        if (withSecond) {
            auto f = cdx::File::open(second(), true, false);
            for (cdx::Tag* t : f->tags()) {
                t->setFill(' ');
                EXPECT_NO_THROW(t->verify()) << where << ": tag " << t->name();
            }
        }
        {
            auto f = cdx::File::open(index(), true, false);
            std::set<std::string> have;
            for (cdx::Tag* t : f->tags()) {
                have.insert(t->name());
                t->setFill(fillOf(*t));
                EXPECT_NO_THROW(t->verify()) << where << ": tag " << t->name();
            }
            EXPECT_EQ(have, tags) << where;
        }
        WorkArea* w = useArea(1, table(), "T", false, false);
        if (withSecond) attachIndexFile(*w, second());
        const std::uint32_t n = w->lastRec();
        for (std::uint32_t r = 1; r <= n; ++r) {
            w->goTo(r);
            codes.insert(w->getField(0).str() + "/" + w->getField(2).str());
        }
        for (int o = 1; o <= w->orderCount(); ++o) {
            w->setOrder(o);
            std::vector<std::uint32_t> seen;
            Value prev;
            for (w->goTop(); !w->eof(); w->skip(1)) {
                seen.push_back(w->recNo());
                Value k = w->order(o)->keyValue();
                if (!prev.isNil()) {
                    bool ordered = k.isStr() ? prev.str() <= k.str() : prev.n() <= k.n();
                    EXPECT_TRUE(ordered) << where << ": order " << o << " at record " << w->recNo();
                }
                prev = k;
            }
            std::sort(seen.begin(), seen.end());
            EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end()) == seen.end()) << where << ": order " << o;
            // Only a record whose append reported the error may be missing.
            EXPECT_GE(seen.size() + mayMiss, n) << where << ": order " << o;
            EXPECT_LE(seen.size(), n) << where << ": order " << o;
        }
        closeAll();
        return codes;
    }

    // OrdListRebuild on the table open exclusively.
    void rebuildIndex() {
        WorkArea* w = useArea(1, table(), "T", false, false);
        for (const auto& b : w->orderBags())
            if (auto* cb = dynamic_cast<CdxBag*>(b.get())) cb->rebuildAll();
    }
    // Deletes every step-th record from `from` on, and packs.
    void packEvery(std::uint32_t step, std::uint32_t from) {
        WorkArea* w = useArea(1, table(), "T", false, false);
        for (std::uint32_t r = from; r <= w->lastRec(); r += step) {
            w->goTo(r);
            w->deleteRecord();
        }
        w->pack();
    }

    // Runs `op` on a disk that fills at every stop point; each run either
    // succeeds or raises a write error, and `after` checks the files.
    void sweep(const std::string& name, const std::function<void()>& op,
               const std::function<void(const std::string&, bool)>& after, int error = ENOSPC) {
        keep();
        std::vector<std::size_t> sizes = growingWrites(op);
        restore();
        ASSERT_FALSE(sizes.empty()) << name;
        int failures = 0;
        for (std::size_t room : stopPoints(sizes)) {
            std::string where = name + " with " + std::to_string(room) + " bytes left";
            bool failed = false;
            {
                FullDisk disk(room, error);
                try {
                    op();
                } catch (const RuntimeError& e) {
                    failed = true;
                    expectWriteError(e, error, where);
                }
                try {
                    closeAll();
                } catch (const RuntimeError&) {
                    failed = true;  // what was still pending could not go either
                }
                if (disk.refused) {
                    EXPECT_TRUE(failed) << where << ": a refused write was not reported";
                }
            }
            failures += failed;
            after(where, failed);
            restore();
        }
        EXPECT_GT(failures, 0) << name;
    }
};

TEST_F(WriteFaults, AppendsOnAFullDiskKeepTheIndexWhole) {
    makeTable(600);
    for (bool shared : {true, false}) {
        std::string mode = shared ? "shared" : "exclusive";
        std::uint32_t done = 0;
        auto op = [&] {
            done = 0;
            WorkArea* w = useArea(1, table(), "T", shared, false);
            for (std::uint32_t i = 601; i <= 700; ++i) {
                if (shared) {
                    ASSERT_TRUE(w->lockFile());
                }
                w->append();
                w->putField(0, Value(code(i)));
                w->putField(1, Value(double(i % 97)));
                w->commit();
                if (shared) w->unlockAll();
                ++done;
            }
        };
        sweep("append " + mode, op, [&](const std::string& where, bool) {
            std::multiset<std::string> codes = check(where, {"CODE", "NUM"}, 1);
            // Every acknowledged append is there.
            for (std::uint32_t i = 601; i < 601 + done; ++i) EXPECT_EQ(codes.count(code(i) + "/"), 1u) << where << " record " << i;
        });
    }
}

TEST_F(WriteFaults, AFailingDeviceIsReportedWithItsCode) {
    makeTable(300);
    auto op = [&] {
        WorkArea* w = useArea(1, table(), "T", true, false);
        for (std::uint32_t i = 301; i <= 340; ++i) {
            ASSERT_TRUE(w->lockFile());
            w->append();
            w->putField(0, Value(code(i)));
            w->commit();
            w->unlockAll();
        }
    };
    sweep("append, device failing", op, [&](const std::string& where, bool) { check(where, {"CODE", "NUM"}, 1); }, EIO);
}

TEST_F(WriteFaults, AMemoRewriteOnAFullDiskKeepsTheOldText) {
    makeTable(50);
    const std::string longer(3000, 'x');
    auto op = [&] {
        WorkArea* w = useArea(1, table(), "T", false, false);
        w->goTo(10);
        w->putField(2, Value(longer));
        w->commit();
    };
    sweep("memo rewrite", op, [&](const std::string& where, bool failed) {
        std::multiset<std::string> codes = check(where);
        bool oldText = codes.count(code(10) + "/note 10") == 1, newText = codes.count(code(10) + "/" + longer) == 1;
        EXPECT_TRUE(oldText || newText) << where;
        if (!failed) {
            EXPECT_TRUE(newText) << where;
        }
    });
}

TEST_F(WriteFaults, RebuildPackAndTagCreationOnAFullDiskLeaveTheOldIndex) {
    makeTable(800);
    sweep("rebuild", [&] { rebuildIndex(); }, [&](const std::string& where, bool) { check(where); });
    sweep("pack", [&] { packEvery(3, 1); }, [&](const std::string& where, bool failed) {
        std::multiset<std::string> codes = check(where);
        if (!failed) {
            EXPECT_EQ(codes.size(), 800u - 267u) << where;
        }
    });

    auto create = [&] {
        WorkArea* w = useArea(1, table(), "T", false, false);
        createOrder(*w, {.tag = "BOTH", .key = "CODE+STR(NUM,8)"});
        createOrder(*w, {.tag = "NUM", .key = "NUM", .descending = true});
    };
    sweep("tag creation", create, [&](const std::string& where, bool failed) {
        closeAll();
        auto f = cdx::File::open(index(), true, false);
        std::set<std::string> names;
        for (cdx::Tag* t : f->tags()) {
            names.insert(t->name());
            t->setFill(fillOf(*t));
            EXPECT_NO_THROW(t->verify()) << where << ": tag " << t->name();
            // A tag is there whole or not at all; NUM old or new, never empty.
            EXPECT_EQ(t->count(), 800u) << where << ": tag " << t->name();
        }
        f.reset();
        EXPECT_TRUE(names.count("CODE") && names.count("NUM")) << where;
        if (!failed) {
            EXPECT_TRUE(names.count("BOTH")) << where;
        }
        std::set<std::string> expect = {"CODE", "NUM"};
        if (names.count("BOTH")) expect.insert("BOTH");
        check(where, expect);
    });
}

// Exclusive appends wait in memory until DbCommit or the close. When the
// close cannot write them (a full disk, or a device failing once), the error
// is reported, at program end on standard error, and the files keep the
// state of the last commit: nothing writes the dropped appends later, and
// the indexes never name them.
TEST_F(WriteFaults, AFailedCloseIsReportedAndKeepsTheLastCommit) {
    makeTable(300);
    keep();
    auto appendSome = [&] {
        WorkArea* w = useArea(1, table(), "T", false, false);
        add(*w, 301, 305);
        w->commit();  // acknowledged
        add(*w, 306, 355);
    };
    // The first write that needs room fails; later ones go through unless the disk is full.
    // (The hook is copied for each write: its state lives outside.)
    auto failing = [](int error, bool full) {
        auto failed = std::make_shared<bool>(false);
        return [error, full, failed](const WriteRequest& r) {
            if (r.pastEnd == 0 || (*failed && !full)) return WriteOutcome{r.bytes, 0};
            *failed = true;
            return WriteOutcome{r.bytes - r.pastEnd, error};
        };
    };
    struct Case {
        const char* how;
        int error;
        bool full;
        bool atExit;
    };
    for (const Case& c : {Case{"DbCloseArea, device failing once", EIO, false, false}, Case{"DbCloseArea, disk full", ENOSPC, true, false},
                          Case{"program end, disk full", ENOSPC, true, true}}) {
        if (!c.atExit) {
            appendSome();
            setWriteFaultHook(failing(c.error, c.full));
            bool raised = false;
            try {
                closeArea(1);
            } catch (const RuntimeError& e) {
                raised = true;
                expectWriteError(e, c.error, c.how);
            }
            setWriteFaultHook({});
            EXPECT_TRUE(raised) << c.how;
        } else {
            const std::string err = tmp.file("stderr.txt");
            std::fflush(nullptr);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                FILE* f = std::freopen(err.c_str(), "w", stderr);
                if (!f) _exit(4);
                appendSome();
                setWriteFaultHook(failing(c.error, c.full));
                std::exit(0);  // the tables close in the exit handlers
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status)) << c.how;
            std::ifstream in(err);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_NE(text.find("at exit:"), std::string::npos) << c.how << ": " << text;
            EXPECT_NE(text.find("t.dbf"), std::string::npos) << c.how << ": " << text;
            fs::remove(err);
        }
        std::multiset<std::string> codes = check(c.how);
        EXPECT_EQ(codes.size(), 305u) << c.how;
        for (std::uint32_t i = 301; i <= 305; ++i) EXPECT_EQ(codes.count(code(i) + "/"), 1u) << c.how << " record " << i;
        restore();
    }
}

// A bulk change alone with the index writes the new leaves it is done with
// as it goes; one of those writes failing keeps them in memory for the
// close, which writes them: nothing is lost and nothing reported.
TEST_F(WriteFaults, ABulkChangeWhoseEarlyLeafWriteFailsKeepsItsLeavesForTheClose) {
    makeTable(300);
    const HeldPages held(2);
    WorkArea* w = useArea(1, table(), "T", false, false);
    add(*w, 301, 1100);
    int refused = 0;
    setWriteFaultHook([&](const WriteRequest& r) {
        // The first page written inside the index file.
        if (refused == 0 && r.pastEnd == 0 && r.bytes >= 512 && r.bytes % 512 == 0) {
            ++refused;
            return WriteOutcome{0, EIO};
        }
        return WriteOutcome{r.bytes, 0};
    });
    EXPECT_NO_THROW(closeArea(1));
    setWriteFaultHook({});
    EXPECT_EQ(refused, 1);
    std::multiset<std::string> codes = check("a failed early leaf write");
    EXPECT_EQ(codes.size(), 1100u);
}

// A bulk change that fails after it began writing pages in place (a full
// disk) takes the index back to its state before: the commit reports the
// fault, the entries wait on, and the next write puts them in with the rest.
TEST_F(WriteFaults, ABulkChangeThatFailsPartWayTakesTheIndexBackAndPutsItsEntriesInLater) {
    makeTable(300);
    const HeldPages held(2);
    WorkArea* w = useArea(1, table(), "T", false, false);
    add(*w, 301, 1100);
    int pages = 0;
    setWriteFaultHook([&](const WriteRequest& r) {
        // Pages inside the index file from the fourth write of them on.
        if (r.pastEnd == 0 && r.bytes >= 512 && r.bytes % 512 == 0 && ++pages > 3) return WriteOutcome{0, ENOSPC};
        return WriteOutcome{r.bytes, 0};
    });
    EXPECT_ANY_THROW(w->commit());
    setWriteFaultHook({});
    EXPECT_GT(pages, 3);
    add(*w, 1101, 1200);
    EXPECT_NO_THROW(closeArea(1));
    std::multiset<std::string> codes = check("a bulk change that failed part way");
    EXPECT_EQ(codes.size(), 1200u);
}

// PACK replaces the table's files: while another process has the table
// open, the exclusive open it needs is refused, and a shared open cannot PACK.
TEST_F(WriteFaults, PackIsRefusedWhileAnotherProcessHasTheTableOpen) {
    makeTable(50);
    {
        WorkArea* w = useArea(1, table(), "T", false, false);
        w->goTo(3);
        w->deleteRecord();
        closeAll();
    }
    const auto size = fs::file_size(table());
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char c = useArea(1, table(), "T", true, false) ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(done[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(useArea(1, table(), "T", false, false), nullptr);
    EXPECT_TRUE(netErr());
    WorkArea* w = useArea(1, table(), "T", true, false);
    ASSERT_NE(w, nullptr);
    try {
        evalText("__DbPack()");
        ADD_FAILURE() << "PACK of a shared open went through";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(errorInfoOf(e.error()).genCode, EG_SHARED) << e.message();
    }
    closeAll();
    (void)!write(done[1], &c, 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(fs::file_size(table()), size);
    EXPECT_EQ(check("after the refused PACK").size(), 50u);
}

// A kill (SIGKILL) at points of OrdListRebuild, DbReindex and PACK (a
// sample of the writes, and every rename with the writes just before and
// after it): the process that opens the table next finds it in its old
// state or its new, with every tag of both index files whole and matching
// it, and no file of the interrupted run left behind.
TEST_F(WriteFaults, AKillDuringRebuildOrPackLeavesTheTableWithMatchingTags) {
    makeTable(800);
    {
        WorkArea* w = useArea(1, table(), "T", false, false);
        createOrder(*w, {.bag = second(), .tag = "NUMCODE", .key = "STR(NUM,8)+CODE"});
        closeAll();
    }
    keep();
    const std::set<std::string> before = names();
    auto open = [&] {
        WorkArea* w = useArea(1, table(), "T", false, false);
        attachIndexFile(*w, second());
        return w;
    };
    auto run = [&](const std::string& call) {
        open();
        evalText(call);
        closeAll();
    };
    auto pack = [&] {
        WorkArea* w = open();
        for (std::uint32_t r = 2; r <= 800; r += 2) {
            w->goTo(r);
            w->deleteRecord();
        }
        evalText("__DbPack()");
        closeAll();
    };
    const std::vector<std::pair<std::string, std::function<void()>>> ops = {
        {"OrdListRebuild", [&] { run("OrdListRebuild()"); }},
        {"DbReindex", [&] { run("DbReindex()"); }},
        {"PACK", pack}};
    for (const auto& [name, op] : ops) {
        // Where the writes and the renames come.
        std::vector<bool> isRename;
        {
            WriteFaultHook old = setWriteFaultHook([&](const WriteRequest& r) {
                isRename.push_back(r.rename);
                return WriteOutcome{r.bytes, 0};
            });
            op();
            setWriteFaultHook(old);
        }
        restore();
        const std::size_t points = isRename.size();
        ASSERT_GT(points, 0u) << name;
        ASSERT_GE(std::count(isRename.begin(), isRename.end(), true), name == "PACK" ? 3 : 2) << name;
        std::set<std::size_t> killAt;
        for (std::size_t k = 1; k <= points; k += std::max<std::size_t>(1, points / 30)) killAt.insert(k);
        for (std::size_t k = 1; k <= points; ++k)
            if (isRename[k - 1])
                for (std::size_t d = k > 3 ? k - 3 : 1; d <= std::min(points, k + 1); ++d) killAt.insert(d);
        killAt.insert(points);
        int oldStates = 0, newStates = 0;
        for (std::size_t k : killAt) {
            const std::string where = name + " killed at point " + std::to_string(k) + " of " + std::to_string(points) +
                                      (isRename[k - 1] ? " (a rename)" : "");
            const int status = testsupport::runKilledAt(k, op);
            ASSERT_TRUE(testsupport::killedBySignal(status)) << where << " (status " << status << ")";
            std::multiset<std::string> codes = check(where, {"CODE", "NUM"}, 0, true);
            if (name == "PACK") {
                // Unpacked (some records marked deleted) or packed: the odd ones.
                EXPECT_TRUE(codes.size() == 800u || codes.size() == 400u) << where << ": " << codes.size() << " records";
                (codes.size() == 800u ? oldStates : newStates)++;
                if (codes.size() == 400u) {
                    for (std::uint32_t i = 1; i <= 800; i += 2) {
                        EXPECT_EQ(codes.count(code(i) + "/" + (i % 10 == 0 ? "note " + std::to_string(i) : "")), 1u)
                            << where;
                    }
                }
            } else {
                EXPECT_EQ(codes.size(), 800u) << where;
            }
            EXPECT_EQ(names(), before) << where << ": files left behind";
            restore();
        }
        if (name == "PACK") {
            EXPECT_GT(oldStates, 0);
            EXPECT_GT(newStates, 0);  // killed after the first rename: finished at the next open
        }
    }
}

// What lies past the count and its end mark. An append notes itself in the
// header (bytes 16-27: QRA1, the count before it, the count after it) before
// its records go there, and the count's write clears the note: a kill
// between leaves records only this engine's own unacknowledged append can
// have left, and the next exclusive open that may write cuts them, leaving
// the end mark (none for a later-style table that had none), as it cuts
// bytes short of a record. Whole records nothing proves to be such an
// append (a damaged count, another program's records not counted yet, a
// stale note) refuse that open with an error naming the count and the
// records that follow, and stay; while another process holds the append
// lock the open is refused and nothing is cut.
// Other opens leave the file as it is, and read as the count says.
TEST_F(WriteFaults, OnlyOurOwnUnacknowledgedAppendIsCutPastTheCount) {
    const std::string path = tmp.file("past.dbf");
    createTable(path, {{"CODE", 'C', 10, 0}, {"NUM", 'N', 8, 0}});
    {
        WorkArea* w = useArea(1, path, "P", false, false);
        add(*w, 1, 20);
        closeAll();
    }
    const std::string made = dbftest::readAll(path);
    ASSERT_EQ(made.back(), '\x1A');
    ASSERT_EQ(made.substr(16, 12), std::string(12, '\0')) << "a note left standing";
    const std::string body = made.substr(0, made.size() - 1);  // header and the 20 records
    const std::size_t recordLen = std::uint8_t(made[10]) | std::size_t(std::uint8_t(made[11])) << 8;
    const std::string records = body.substr(body.size() - 3 * recordLen);  // three records' bytes, as appends write them
    auto note = [](std::uint32_t before, std::uint32_t after) {
        std::string n = "QRA1";
        for (std::uint32_t v : {before, after})
            for (int i = 0; i < 4; ++i) n += char((v >> (8 * i)) & 0xFF);
        return n;
    };
    const std::string ours = note(20, 23), none(12, '\0');
    struct Case {
        const char* what;
        bool later;         // a later-style table (version 0x30)
        std::string noted;  // header bytes 16-27
        std::string tail;   // what follows the counted records
        bool shared, readOnly;
        bool appending;     // another process holds the append lock
        bool refused;       // else what follows the records after the open:
        std::string left;
    };
    const std::string mark = "\x1A";
    const std::vector<Case> cases = {
        {"our append", false, ours, records + mark, false, false, false, false, mark},
        {"our append past the mark", false, ours, mark + records, false, false, false, false, mark},
        {"our append without its mark", false, ours, records, false, false, false, false, mark},
        {"our append torn", false, ours, records.substr(0, 2 * recordLen + 5), false, false, false, false, mark},
        {"a later-style table's append", true, ours, records, false, false, false, false, ""},
        {"a later-style table's mark and append", true, ours, mark + records, false, false, false, false, mark},
        {"only the mark", false, none, mark, false, false, false, false, mark},
        {"a later-style table without a mark", true, none, "", false, false, false, false, ""},
        {"less than a record", false, none, mark + records.substr(0, recordLen - 1), false, false, false, false, mark},
        {"records nobody noted", false, none, records + mark, false, false, false, true, ""},
        {"a later-style table's records nobody noted", true, none, records, false, false, false, true, ""},
        {"a note of another count", false, note(19, 23), records + mark, false, false, false, true, ""},
        {"more than the note's records", false, note(20, 22), records + mark, false, false, false, true, ""},
        {"another program's record before its count", false, none, records.substr(0, recordLen) + mark, false, false,
         false, true, ""},
        {"another program's record while it appends", false, none, records.substr(0, recordLen) + mark, false, false,
         true, true, ""},
        {"our note while another process appends", false, ours, records + mark, false, false, true, true, ""},
        {"a torn record while another process appends", false, none, records.substr(0, 7), false, false, true, true,
         ""},
        {"a shared open", false, none, records + mark, true, false, false, false, records + mark},
        {"a read-only open", false, none, records + mark, false, true, false, false, records + mark},
        {"a shared read-only open", false, none, records + mark, true, true, false, false, records + mark},
        {"a shared open of our append", false, ours, records + mark, true, false, false, false, records + mark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = body + c.tail;
        if (c.later) bytes[0] = '\x30';
        bytes.replace(16, 12, c.noted);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        // Another process holds the append lock (that of a table without a
        // structural index) while the table is opened.
        std::unique_ptr<testsupport::OtherProcess> appender;
        if (c.appending) {
            appender = std::make_unique<testsupport::OtherProcess>([&](int in, int out) {
                const int fd = ::open(path.c_str(), O_RDWR);
                struct flock fl{};
                fl.l_type = F_WRLCK;
                fl.l_whence = SEEK_SET;
                fl.l_start = 0x40000000;
                fl.l_len = 1;
                if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) return 1;
                char b = 'k';
                if (::write(out, &b, 1) != 1) return 1;
                while (::read(in, &b, 1) > 0) {
                }
                return 0;
            });
            ASSERT_TRUE(appender->answered());
        }
        std::string refused;
        try {
            // A refused open sets NetErr and raises nothing.
            if (WorkArea* w = useArea(1, path, "P", c.shared, c.readOnly)) {
                EXPECT_EQ(w->lastRec(), 20u);
                w->goTo(20);
                EXPECT_EQ(w->getField(0).str(), code(20));
            } else {
                refused = "refused: the table is in use";
            }
        } catch (const RuntimeError& e) {
            refused = e.message();
        }
        closeAll();
        appender.reset();
        if (c.refused) {
            // Another process's append lock refuses the open itself.
            const std::size_t whole = (c.tail.size() - (c.tail.rfind(mark, 0) == 0 ? 1 : 0)) / recordLen;
            EXPECT_NE(refused.find(c.appending ? std::string("the table is in use")
                                               : "past.dbf: the header counts 20 records, but " +
                                                     std::to_string(whole) + " whole records follow them"),
                      std::string::npos)
                << refused;
            EXPECT_TRUE(dbftest::readAll(path) == bytes) << "the file changed";
            continue;
        }
        EXPECT_EQ(refused, "");
        const std::string now = dbftest::readAll(path);
        EXPECT_EQ(now.substr(body.size()), c.left);
        // A note that proved what was cut goes with it.
        EXPECT_EQ(now.substr(16, 12), c.left == c.tail ? c.noted : none);
    }
}

}  // namespace
