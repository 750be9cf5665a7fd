// Two processes on one table: appends under the locks lose nothing, a record
// lock holds against the other process until released, exclusive opens are
// refused while the table is open elsewhere, and the locks another engine
// takes at its opens are honoured and held against it.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "dbf_test_util.h"
#include "runtime/data/workarea.h"
#include "tests/support/other_process.h"

using namespace rt;

namespace {

// A child process running body(); its exit code is body's answer (0 = good).
// The child never touches areas the parent opened: it opens its own.
pid_t spawn(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        int rc = 1;
        try {
            rc = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child %d: %s\n", int(getpid()), e.what());
            rc = 99;
        } catch (...) {
            rc = 99;
        }
        _exit(rc);
    }
    return pid;
}

int waitFor(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

// One-byte signals between the processes.
struct Channel {
    int fd[2];
    Channel() { EXPECT_EQ(pipe(fd), 0); }
    ~Channel() {
        close(fd[0]);
        close(fd[1]);
    }
    void send(char c) { EXPECT_EQ(write(fd[1], &c, 1), 1); }
    char receive() {
        char c = 0;
        return read(fd[0], &c, 1) == 1 ? c : 0;
    }
};

class Shared : public dbftest::DataTest, public ::testing::WithParamInterface<bool> {
protected:
    // The table; with a structural-index flag the locks sit at the high offsets.
    std::string makeTable(bool cdxFlag) {
        std::string p = tmp.file("shared.dbf");
        createTable(p, {{"WHO", 'C', 2, 0}, {"SEQ", 'N', 8, 0}, {"TEXT", 'C', 30, 0}});
        if (cdxFlag) {
            int fd = ::open(p.c_str(), O_RDWR);
            unsigned char one = 1;
            EXPECT_EQ(::pwrite(fd, &one, 1, 28), 1);
            ::close(fd);
        }
        return p;
    }
};

}  // namespace

TEST_P(Shared, TwoProcessesAppendTenThousandEach) {
    std::string p = makeTable(GetParam());
    const int n = 10000;
    auto appender = [&](const char* who) {
        return [=]() {
            WorkArea* w = useArea(0, p, "T", true, false);
            if (!w) return 2;
            for (int i = 1; i <= n; ++i) {
                int tries = 0;
                // As the library does: a refused append is tried again.
                while (!w->append(true)) {
                    if (!netErr() || ++tries > 1000) return 3;
                    usleep(1000);
                }
                w->putField(0, Value(who));
                w->putField(1, Value(i));
                w->putField(2, Value(std::string(who) + " record " + std::to_string(i)));
                w->commit();
                w->unlockAll();
            }
            closeAll();
            return 0;
        };
    };
    pid_t a = spawn(appender("A"));
    pid_t b = spawn(appender("B"));
    EXPECT_EQ(waitFor(a), 0);
    EXPECT_EQ(waitFor(b), 0);
    WorkArea* w = useArea(0, p, "", false, true);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->lastRec(), std::uint32_t(2 * n));
    std::set<int> seen[2];
    int last[2] = {0, 0};
    for (std::uint32_t r = 1; r <= w->lastRec(); ++r) {
        w->goTo(r);
        std::string who = w->getField(0).str();
        ASSERT_TRUE(who == "A " || who == "B ") << "record " << r << " holds [" << who << "]";
        int k = who[0] - 'A';
        int seq = int(w->getField(1).n());
        // Each process's records are in its own order and intact.
        ASSERT_EQ(seq, last[k] + 1) << "record " << r;
        last[k] = seq;
        std::string text = who.substr(0, 1) + " record " + std::to_string(seq);
        text.resize(30, ' ');
        ASSERT_EQ(w->getField(2).str(), text) << "record " << r;
        seen[k].insert(seq);
    }
    EXPECT_EQ(seen[0].size(), std::size_t(n));
    EXPECT_EQ(seen[1].size(), std::size_t(n));
    // The file ends right after the last record (and its end mark).
    EXPECT_EQ(std::filesystem::file_size(p), w->table().headerLen() + std::uint64_t(2 * n) * w->table().recordLen() + 1);
}

TEST_P(Shared, RecordAndFileLocksHoldAcrossProcesses) {
    std::string p = makeTable(GetParam());
    {
        WorkArea* w = useArea(0, p, "", false, false);
        for (int i = 0; i < 3; ++i) w->append();
        closeAll();
    }
    WorkArea* w = useArea(0, p, "MINE", true, false);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->lockRecord(2));
    Channel toChild, toParent;
    pid_t c = spawn([&] {
        WorkArea* o = useArea(9, p, "OTHER", true, false);
        if (!o) return 2;
        int rc = 0;
        if (o->lockRecord(2) || !netErr()) rc |= 4;      // held by the parent
        if (!o->lockRecord(3) || netErr()) rc |= 8;      // free
        o->goTo(3);
        o->putField(2, Value("child"));
        o->unlockAll();
        if (o->lockFile()) rc |= 16;                     // the parent holds record 2
        toParent.send('1');
        if (toChild.receive() != '2') return 3;          // parent released record 2, took the file
        if (o->lockRecord(1)) rc |= 32;                  // the file lock covers every record
        if (o->append(true) || !netErr()) rc |= 64;      // and the append lock
        toParent.send('3');
        if (toChild.receive() != '4') return 3;          // parent released everything
        if (!o->lockRecord(2)) rc |= 128;
        o->goTo(2);
        o->putField(2, Value("child too"));
        o->unlockAll();
        return rc;
    });
    EXPECT_EQ(toParent.receive(), '1');
    EXPECT_TRUE(w->table().recordLockedElsewhere(3) == false);
    w->unlockRecord(2);
    ASSERT_TRUE(w->lockFile());
    toChild.send('2');
    EXPECT_EQ(toParent.receive(), '3');
    w->unlockAll();
    toChild.send('4');
    EXPECT_EQ(waitFor(c), 0);
    w->goTo(3);
    EXPECT_EQ(w->getField(2).str().substr(0, 5), "child");
    // A lock taken re-reads the record the other process changed.
    w->goTo(2);
    ASSERT_TRUE(w->lockRecord(2));
    EXPECT_EQ(w->getField(2).str().substr(0, 9), "child too");
    EXPECT_EQ(w->lockedRecords(), std::vector<std::uint32_t>{2});
}

TEST_P(Shared, ExclusiveOpenRefusedWhileOpenElsewhere) {
    std::string p = makeTable(GetParam());
    WorkArea* w = useArea(0, p, "", true, true);
    ASSERT_NE(w, nullptr);
    pid_t c = spawn([&] {
        int rc = 0;
        if (useArea(5, p, "EXCL", false, false) || !netErr()) rc |= 2;
        if (!useArea(6, p, "SHR", true, false) || netErr()) rc |= 4;
        return rc;
    });
    EXPECT_EQ(waitFor(c), 0);
    closeAll();
    w = useArea(0, p, "", false, false);
    ASSERT_NE(w, nullptr);
    c = spawn([&] {
        int rc = 0;
        if (useArea(5, p, "SHR", true, true) || !netErr()) rc |= 2;
        if (useArea(6, p, "EXCL", false, false) || !netErr()) rc |= 4;
        return rc;
    });
    EXPECT_EQ(waitFor(c), 0);
    // In this process too: the table open exclusively refuses a second open.
    EXPECT_EQ(useArea(0, p, "AGAIN", true, true), nullptr);
    EXPECT_TRUE(netErr());
}

namespace {

// Another engine's locks, taken as it takes them: plain byte ranges on a
// descriptor of its own, process-associated (as that engine takes them) or
// of the open file description.
constexpr std::uint64_t kPeerRangeLen = 1000000000;  // its exclusive open locks bytes 0..999,999,999

bool takeLock(int fd, bool ofd, short type, std::uint64_t off, std::uint64_t len) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(off);
    fl.l_len = off_t(len);
    return ::fcntl(fd, ofd ? F_OFD_SETLK : F_SETLK, &fl) == 0;
}

struct PeerLock {
    const char* what;
    std::uint64_t off, len;
    short type;
    bool refusesShared;  // our shared open too
};

}  // namespace

TEST_P(Shared, OpensRefusedWhileAnotherEngineHoldsALock) {
    std::string p = makeTable(GetParam());
    WorkArea* w = useArea(0, p, "", false, false);
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 6; ++i) w->append();
    const std::uint64_t record5 = w->table().recordLockOffset(5), appendLock = w->table().appendLockOffset();
    closeAll();
    const PeerLock cases[] = {
        {"record 5's lock", record5, 1, F_WRLCK, false},
        {"the append lock", appendLock, 1, F_WRLCK, false},
        {"the file lock", 0x40000000, 0x3FFFFFFF, F_WRLCK, false},
        {"the other engine's exclusive open", 0, kPeerRangeLen, F_WRLCK, true},
        {"a read lock in the other engine's open range", 4096, 1, F_RDLCK, false},
    };
    for (const PeerLock& c : cases) {
        for (bool ofd : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (ofd ? ", open-file lock" : ", process lock"));
            testsupport::OtherProcess other([&](int in, int out) {
                int fd = ::open(p.c_str(), O_RDWR);
                if (fd < 0 || !takeLock(fd, ofd, c.type, c.off, c.len)) return 2;
                char b = '1';
                if (::write(out, &b, 1) != 1) return 3;
                while (::read(in, &b, 1) == 1) {
                }
                return 0;
            });
            ASSERT_TRUE(other.answered());
            for (bool readOnly : {false, true}) {
                EXPECT_EQ(useArea(0, p, "EXCL", false, readOnly), nullptr) << "read-only " << readOnly;
                EXPECT_TRUE(netErr());
                closeAll();
            }
            EXPECT_EQ(useArea(0, p, "SHR", true, false) == nullptr, c.refusesShared);
            EXPECT_EQ(netErr(), c.refusesShared);
            closeAll();
            // Nor is the table made anew under the other engine.
            const auto size = std::filesystem::file_size(p);
            EXPECT_ANY_THROW(createTable(p, {{"WHO", 'C', 2, 0}}));
            EXPECT_EQ(std::filesystem::file_size(p), size);
            EXPECT_EQ(other.finish(), 0);
            // The lock gone, the same open is granted.
            EXPECT_NE(useArea(0, p, "EXCL", false, false), nullptr);
            closeAll();
        }
    }
}

TEST_P(Shared, OpensHoldTheOtherEnginesLocks) {
    std::string p = makeTable(GetParam());
    WorkArea* w = useArea(0, p, "", false, false);
    ASSERT_NE(w, nullptr);
    w->append();
    const std::uint64_t record1 = w->table().recordLockOffset(1), appendLock = w->table().appendLockOffset();
    closeAll();
    // What the other engine tries, from a second process, each as a bit of the answer:
    // its exclusive open, its shared open's test of the range, a record lock, an append.
    auto tries = [&](bool ofd) {
        int fd = ::open(p.c_str(), O_RDWR);
        if (fd < 0) return 128;
        int got = 0;
        if (takeLock(fd, ofd, F_WRLCK, 0, kPeerRangeLen)) got |= 1;
        if (takeLock(fd, ofd, F_RDLCK, 0, kPeerRangeLen)) got |= 2;
        if (takeLock(fd, ofd, F_WRLCK, record1, 1)) got |= 4;
        if (takeLock(fd, ofd, F_WRLCK, appendLock, 1)) got |= 8;
        ::close(fd);
        return got;
    };
    for (bool ofd : {false, true}) {
        SCOPED_TRACE(ofd ? "open-file locks" : "process locks");
        // Shared: the other engine's exclusive open is refused, its shared
        // open and its record and append locks are not.
        ASSERT_NE(useArea(0, p, "SHR", true, false), nullptr);
        EXPECT_EQ(waitFor(spawn([&] { return tries(ofd); })), 2 | 4 | 8);
        closeAll();
        // Exclusive: every one of them is refused.
        WorkArea* excl = useArea(0, p, "EXCL", false, false);
        ASSERT_NE(excl, nullptr);
        EXPECT_EQ(waitFor(spawn([&] { return tries(ofd); })), 0);
        // So after PACK, which puts a new file in the table's place.
        excl->pack();
        EXPECT_EQ(waitFor(spawn([&] { return tries(ofd); })), 0);
        closeAll();
        EXPECT_EQ(waitFor(spawn([&] { return tries(ofd); })), 1 | 2 | 4 | 8);
    }
}

INSTANTIATE_TEST_SUITE_P(LockOffsets, Shared, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "HighOffsets" : "RecordOffsets"; });
