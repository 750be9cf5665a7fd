// A file cut shorter while it is open here (a copy or a restore over it
// empties it and writes it again): the table and the index are read through
// shared mappings, and a page past the file's new end faults when touched.
// Every read of them must end in the engine's error, never in the signal.
// Each case runs in a child process, so that a signal shows as a failure.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dbf_test_util.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/data/dbffile.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"

using namespace rt;

namespace {

using dbftest::code;
using dbftest::readAll;

// Runs body in a child; answers "" when it ended by exiting 0, else how it
// ended (under the address sanitizer a fault ends it with its report and 1).
std::string inChild(const std::function<void()>& body) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        // The checks that fail in the child: the test's earlier ones are the parent's.
        const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int before = result->total_part_count();
        int rc = 0;
        try {
            body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            rc = 3;
        }
        for (int i = before; i < result->total_part_count(); ++i)
            if (result->GetTestPartResult(i).failed()) rc = 4;
        std::fflush(nullptr);
        _exit(rc);
    }
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid) return "lost the child";
    if (WIFSIGNALED(st)) return "ended by signal " + std::to_string(WTERMSIG(st)) + " (" + strsignal(WTERMSIG(st)) + ")";
    if (WEXITSTATUS(st) == 3) return "stopped on an error (see above)";
    if (WEXITSTATUS(st) == 4) return "failed a check (see above)";
    return WEXITSTATUS(st) == 0 ? "" : "exited with " + std::to_string(WEXITSTATUS(st));
}

// The file emptied and its bytes written again, as a copy over it does.
void cutTo(const std::string& path, off_t size) {
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}
void writeBack(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    ::close(fd);
}

// An error the engine raised for a read of the file that was cut.
void expectEngineError(const RuntimeError& e, const std::string& file, const std::string& where) {
    ErrorInfo info = errorInfoOf(e.error());
    EXPECT_TRUE(info.genCode == EG_CORRUPTION || info.genCode == EG_READ || info.genCode == EG_WRITE) << where << ": " << e.message();
    EXPECT_EQ(info.fileName, file) << where << ": " << e.message();
}

class CutUnderReader : public dbftest::DataTest {
protected:
    std::string table() const { return tmp.file("t.dbf"); }
    std::string index() const { return tmp.file("t.cdx"); }

    static void append(WorkArea& w, std::uint32_t seq) {
        w.append();
        w.putField(0, Value(code(seq)));
        w.putField(1, Value(double(seq)));
        w.commit();
    }
    // 400 records over several pages of the table, two orders.
    void makeTable() {
        createTable(table(), {{"CODE", 'C', 10, 0}, {"SEQ", 'N', 8, 0}});
        WorkArea* w = useArea(1, table(), "T", false, false);
        for (std::uint32_t i = 1; i <= 400; ++i) append(*w, i);
        createOrder(*w, {.tag = "CODE", .key = "CODE"});
        createOrder(*w, {.tag = "SEQ", .key = "SEQ"});
        closeAll();
    }
    // The SEQ of every record in the table, read from the table alone.
    std::set<std::uint32_t> seqsInTable() {
        std::set<std::uint32_t> out;
        auto t = DbfFile::open(table(), false, true);
        for (std::uint32_t r = 1; r <= t->recCount(); ++r) {
            const std::uint8_t* p = t->record(r);
            out.insert(std::uint32_t(std::stoul(std::string(reinterpret_cast<const char*>(p) + 11, 8))));
        }
        return out;
    }
};

}  // namespace

// A shared writer whose index is emptied and written again: between two of
// its operations (an append, a seek, a step in tag order), and in the middle
// of an append at each of its writes. Each ends in the engine's error or
// goes through, the writer goes on once the file is back, and every append
// it acknowledged is in the table.
TEST_F(CutUnderReader, AnIndexCutUnderASharedWriterGivesAnErrorNotASignal) {
    makeTable();
    // The writes of one shared append and its commit, in the state the
    // cases cut it in (after four others).
    std::size_t writes = 0;
    {
        WorkArea* w = useArea(1, table(), "T", true, false);
        for (std::uint32_t i = 1; i <= 4; ++i) append(*w, 400 + i);
        WriteFaultHook old = setWriteFaultHook([&](const WriteRequest& r) {
            ++writes;
            return WriteOutcome{r.bytes, 0};
        });
        append(*w, 405);
        setWriteFaultHook(old);
        closeAll();
    }
    ASSERT_GT(writes, 2u);
    // Each case starts from these files: a child that died leaves them cut.
    const std::string tableBytes = readAll(table()), indexBytes = readAll(index());
    struct Case {
        std::string what;
        std::size_t atWrite;  // 0: before the operation
        std::function<void(WorkArea&, std::uint32_t)> op;
    };
    std::vector<Case> cases = {
        {"an append", 0, [](WorkArea& w, std::uint32_t seq) { append(w, seq); }},
        {"a seek", 0, [](WorkArea& w, std::uint32_t) { w.seek(Value(code(7)), false); }},
        {"a step in tag order", 0, [](WorkArea& w, std::uint32_t) { w.skip(1); }},
    };
    for (std::size_t k = 1; k <= writes; ++k)
        cases.push_back({"write " + std::to_string(k) + " of an append", k, [](WorkArea& w, std::uint32_t seq) { append(w, seq); }});

    for (const Case& c : cases) {
        // Acknowledged appends go to the parent through a pipe.
        int ack[2], failed[2];
        ASSERT_EQ(::pipe(ack), 0);
        ASSERT_EQ(::pipe(failed), 0);
        writeBack(table(), tableBytes);
        writeBack(index(), indexBytes);
        const std::string how = inChild([&] {
            ::close(ack[0]);
            ::close(failed[0]);
            const std::string idx = index();
            WorkArea* w = useArea(1, table(), "T", true, false);
            w->setOrder(1);
            w->goTop();
            std::uint32_t seq = 1001;
            auto acknowledge = [&](std::uint32_t s) { EXPECT_EQ(::write(ack[1], &s, sizeof s), ssize_t(sizeof s)); };
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < 4; ++i, ++seq) {
                    append(*w, seq);
                    acknowledge(seq);
                }
                const std::string bytes = readAll(idx);
                std::size_t n = 0;
                WriteFaultHook old = setWriteFaultHook([&](const WriteRequest& r) {
                    if (++n == c.atWrite) cutTo(idx, 0);
                    return WriteOutcome{r.bytes, 0};
                });
                if (c.atWrite == 0) cutTo(idx, 0);
                const std::uint32_t mine = seq++;
                try {
                    c.op(*w, mine);
                    if (c.what.find("append") != std::string::npos) acknowledge(mine);
                } catch (const RuntimeError& e) {
                    expectEngineError(e, idx, c.what);
                    char one = 1;
                    EXPECT_EQ(::write(failed[1], &one, 1), 1);
                }
                setWriteFaultHook(old);
                writeBack(idx, bytes);
            }
            try {
                closeAll();
            } catch (const RuntimeError& e) {
                expectEngineError(e, idx, c.what + ", at the close");
            }
        });
        ::close(ack[1]);
        ::close(failed[1]);
        std::vector<std::uint32_t> acked;
        int errors = 0;
        for (std::uint32_t s; ::read(ack[0], &s, sizeof s) == ssize_t(sizeof s);) acked.push_back(s);
        for (char b; ::read(failed[0], &b, 1) == 1;) ++errors;
        ::close(ack[0]);
        ::close(failed[0]);
        EXPECT_EQ(how, "") << "the index cut before " << c.what;
        const std::set<std::uint32_t> have = seqsInTable();
        for (std::uint32_t s : acked) EXPECT_TRUE(have.count(s)) << c.what << ": acknowledged record " << s << " is gone";
        // An emptied index is never read as if nothing happened.
        EXPECT_TRUE(c.atWrite != 0 || errors == 3) << c.what << ": " << errors << " errors in 3 rounds";
    }
}

// A reader of a table that is emptied, or cut to its header, and written
// again: a record, the count, a step. Shared, read-only shared and exclusive
// read-only opens all read the table through its mapping.
TEST_F(CutUnderReader, ATableCutUnderAReaderGivesAnErrorNotASignal) {
    makeTable();
    std::filesystem::remove(index());
    {
        // Without the structural index: the table alone.
        int fd = ::open(table().c_str(), O_RDWR);
        unsigned char zero = 0;
        ASSERT_EQ(::pwrite(fd, &zero, 1, 28), 1);
        ::close(fd);
    }
    const std::string bytes = readAll(table());
    WorkArea* probe = useArea(1, table(), "T", false, true);
    const off_t header = off_t(probe->table().headerLen());
    closeAll();
    struct Mode {
        const char* what;
        bool shared, readOnly;
    } modes[] = {{"shared", true, false}, {"shared read-only", true, true}, {"exclusive read-only", false, true}};
    struct Read {
        const char* what;
        std::function<void(WorkArea&)> op;
    } reads[] = {
        {"a record", [](WorkArea& w) { w.goTo(380); }},
        {"the count", [](WorkArea& w) { w.lastRec(); }},
        {"a step", [](WorkArea& w) { w.skip(1); }},
    };
    for (const Mode& m : modes) {
        for (const off_t cut : {off_t(0), header}) {
            const std::string where = std::string(m.what) + ", the table cut to " + std::to_string(cut) + " bytes";
            writeBack(table(), bytes);
            const std::string how = inChild([&] {
                WorkArea* w = useArea(1, table(), "T", m.shared, m.readOnly);
                w->goTo(379);
                int errors = 0;
                for (const Read& r : reads) {
                    cutTo(table(), cut);
                    try {
                        r.op(*w);
                    } catch (const RuntimeError& e) {
                        expectEngineError(e, table(), where + ", " + r.what);
                        ++errors;
                    }
                    writeBack(table(), bytes);
                    // Back whole, the table reads as before.
                    w->goTo(380);
                    EXPECT_EQ(w->getField(1).n(), 380.0) << where;
                    w->goTo(379);
                }
                // The count lies in the header: only an empty file takes it,
                // and only a shared open reads it again.
                EXPECT_EQ(errors, m.shared && cut == 0 ? 3 : 2) << where;
                closeAll();
            });
            EXPECT_EQ(how, "") << where;
        }
    }
    // Nothing the readers did wrote to the table.
    EXPECT_TRUE(readAll(table()) == bytes);
}

// The handler that catches the reads above leaves every other fault as it
// was: a page of a mapping past its file's end touched elsewhere still ends
// the process (by the signal, or by the address sanitizer's report of it).
TEST_F(CutUnderReader, AFaultOutsideTheEnginesReadsStillEndsTheProcess) {
    makeTable();
    const std::string scratch = tmp.file("scratch");
    std::ofstream(scratch, std::ios::binary) << std::string(8192, 'x');
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 2);
        // The open installs the handler.
        useArea(1, table(), "T", true, true);
        int fd = ::open(scratch.c_str(), O_RDWR);
        auto* p = static_cast<volatile const char*>(::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
        if (::ftruncate(fd, 0) != 0) _exit(5);
        const char c = p[4096];
        _exit(c == 'x' ? 6 : 7);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    const bool bySignal = WIFSIGNALED(st) && WTERMSIG(st) == SIGBUS;
#ifdef __SANITIZE_ADDRESS__
    EXPECT_TRUE(bySignal || (WIFEXITED(st) && WEXITSTATUS(st) == 1)) << st;
#else
    EXPECT_TRUE(bySignal) << st;
#endif
}
