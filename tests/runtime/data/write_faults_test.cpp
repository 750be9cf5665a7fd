// A full disk, failed and short writes at every point of the table engine's
// write paths (append with its index splits, memo rewrite, index rebuild,
// PACK, tag creation), and a kill at every point of a rebuild and a PACK:
// each run leaves every file readable and consistent, in the old state or
// the new, and a failed write is reported as a write error with the
// system's code.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "dbf_test_util.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/data/cdx_file.h"
#include "runtime/data/order_impl.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"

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

std::string code(std::uint32_t i) {
    // Long shared prefixes keep leaves small, so the trees are several levels deep.
    char b[16];
    std::snprintf(b, sizeof b, "K%05u    ", (i * 7919u) % 100000u);
    return b;
}

class WriteFaults : public dbftest::DataTest {
protected:
    std::string table() const { return tmp.file("t.dbf"); }
    std::string index() const { return tmp.file("t.cdx"); }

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
        for (const char* f : {"t.dbf", "t.fpt", "t.cdx"}) fs::copy_file(tmp.file(f), tmp.file(std::string(f) + ".keep"), fs::copy_options::overwrite_existing);
    }
    void restore() {
        closeAll();
        for (const auto& e : fs::directory_iterator(tmp.path()))
            if (e.path().filename().string().find(".~") != std::string::npos) fs::remove(e.path());
        for (const char* f : {"t.dbf", "t.fpt", "t.cdx"}) fs::copy_file(tmp.file(std::string(f) + ".keep"), tmp.file(f), fs::copy_options::overwrite_existing);
    }

    // Opens the table again and checks it against its index: every order
    // walks every record once, in key order, and the file's trees hold.
    // Answers the records' codes (and their memo texts, joined).
    std::multiset<std::string> check(const std::string& where, const std::set<std::string>& tags = {"CODE", "NUM"},
                                     std::uint32_t mayMiss = 0) {
        closeAll();
        std::multiset<std::string> codes;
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

// A kill (SIGKILL) at each point of a rebuild and of a PACK: the process
// that opens the table next finds every tag, whole.
TEST_F(WriteFaults, AKillDuringRebuildOrPackLeavesTheOldTagsWhole) {
    makeTable(800);
    keep();
    auto rebuild = [&] {
        rebuildIndex();
        closeAll();
    };
    auto pack = [&] {
        packEvery(2, 2);
        closeAll();
    };
    for (auto& [name, op] : std::vector<std::pair<std::string, std::function<void()>>>{{"rebuild", rebuild}, {"pack", pack}}) {
        std::size_t writes = 0;
        {
            WriteFaultHook old = setWriteFaultHook([&](const WriteRequest& r) {
                ++writes;
                return WriteOutcome{r.bytes, 0};
            });
            op();
            setWriteFaultHook(old);
        }
        restore();
        ASSERT_GT(writes, 0u);
        const std::size_t step = std::max<std::size_t>(1, writes / 40);
        for (std::size_t k = 1; k <= writes; k += step) {
            const std::string where = name + " killed at write " + std::to_string(k) + " of " + std::to_string(writes);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                std::size_t n = 0;
                setWriteFaultHook([&](const WriteRequest& r) {
                    if (++n == k) ::kill(::getpid(), SIGKILL);
                    return WriteOutcome{r.bytes, 0};
                });
                try {
                    op();
                } catch (...) {
                    _exit(3);
                }
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << where << " (status " << status << ")";
            std::multiset<std::string> codes = check(where);
            // The table holds its records, packed or not (none twice in the
            // index: a half-packed table may show a record in two places).
            EXPECT_GE(codes.size(), 400u) << where;
            restore();
        }
    }
}

}  // namespace
