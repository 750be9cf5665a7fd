// A walk in tag order over a table opened shared while another process
// appends records and changes keys: the walk ends, never repeats or loses a
// record nobody changed, and from its next step on it sees what the other
// process finished.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/data/cdx_file.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"
#include "dbf_test_util.h"
#include "tests/support/other_process.h"

using namespace rt;
using testsupport::OtherProcess;

namespace {

constexpr std::uint32_t kRecords = 3000;

std::string code(char lead, std::uint32_t n) {
    char b[16];
    std::snprintf(b, sizeof b, "%c%05u", lead, n);
    std::string s = b;
    s.resize(10, ' ');
    return s;
}

// Tag order differs from record order: the keys are a permutation.
std::string original(std::uint32_t r) { return code('K', (r * 7919u) % 20011u); }

// The other process changes only these records (and the ones it appends).
bool changeable(std::uint32_t r) { return r % 10 == 0; }

std::string makeTable(const dbftest::TempDir& dir, bool descending = false) {
    const std::string path = dir.file("scan.dbf");
    createTable(path, {{"CODE", 'C', 10, 0}, {"AMOUNT", 'N', 10, 2}});
    WorkArea* w = useArea(0, path, "SCAN", false, false);
    for (std::uint32_t r = 1; r <= kRecords; ++r) {
        w->append();
        w->putField(0, Value(original(r)));
        w->putField(1, Value::num(double(r) / 4, 2));
    }
    NewOrder o;
    o.tag = "CODE";
    o.key = "CODE";
    o.descending = descending;
    createOrder(*w, o);
    closeArea(w->number());
    return path;
}

// Change number b of the other process: it appends a record after every
// key ("Z...") and moves one changeable record ahead of every original
// key ("M...", even b) or before them ("A...", odd b).
std::uint32_t movedBy(int b) { return std::uint32_t(10 * (b % 299 + 1)); }
std::string movedTo(int b) { return code(b % 2 ? 'A' : 'M', std::uint32_t(b)); }

void change(WorkArea* w, int b) {
    while (!w->append()) usleep(1000);
    w->putField(0, Value(code('Z', std::uint32_t(b))));
    w->putField(1, Value::num(b, 2));
    w->commit();
    w->unlockAll();
    const std::uint32_t r = movedBy(b);
    while (!w->lockRecord(r)) usleep(1000);
    w->goTo(r);
    w->putField(0, Value(movedTo(b)));
    w->commit();
    w->unlockAll();
}

// The other process: a change for every byte it reads (answered with a byte
// when it is done) until its input ends, or, free-running, count changes one
// after another. Exit codes tell a failure apart.
int changeByChange(const std::string& path, int in, int out, int count) {
    WorkArea* w = useArea(0, path, "OTHER", true, false);
    if (!w) return 2;
    if (count > 0) {
        const char go = 'g';
        if (::write(out, &go, 1) != 1) return 3;
        for (int b = 0; b < count; ++b) change(w, b);
    } else {
        char c;
        for (int b = 0; ::read(in, &c, 1) == 1; ++b) {
            change(w, b);
            if (::write(out, &c, 1) != 1) return 3;
        }
    }
    closeAll();
    return 0;
}

struct Visit {
    std::uint32_t rec;
    std::string code;
};

// The records a walk met nobody changed, each exactly once, in key order.
void expectUntouchedOnceInOrder(const std::vector<Visit>& visits, const std::string& what) {
    std::map<std::uint32_t, int> seen;
    std::string last;
    for (const Visit& v : visits) {
        if (v.rec > kRecords || changeable(v.rec)) continue;
        ++seen[v.rec];
        EXPECT_EQ(v.code, original(v.rec)) << what << ": record " << v.rec;
        EXPECT_LT(last, v.code) << what << ": record " << v.rec << " out of order";
        last = v.code;
    }
    std::size_t untouched = 0;
    for (std::uint32_t r = 1; r <= kRecords; ++r) {
        if (changeable(r)) continue;
        ++untouched;
        EXPECT_EQ(seen[r], 1) << what << ": record " << r;
    }
    EXPECT_EQ(seen.size(), untouched) << what;
}

class SharedScan : public dbftest::DataTest {};

// Changes between two steps of the walk: each shows at the next step.
TEST_F(SharedScan, ChangesBetweenStepsShowAtTheNextStep) {
    const std::string path = makeTable(tmp);
    OtherProcess other([&](int in, int out) { return changeByChange(path, in, out, 0); });
    ASSERT_TRUE(other.started());

    WorkArea* w = useArea(0, path, "SCAN", true, true);
    ASSERT_NE(w, nullptr);
    w->setOrder(1);
    std::vector<Visit> visits;
    std::map<int, std::size_t> askedAt;  // change number -> visits made before it
    int changes = 0;
    for (w->goTop(); !w->eof() && visits.size() < 3 * kRecords; w->skip(1)) {
        visits.push_back({w->recNo(), w->getField(0).str()});
        // While the walk is among the original keys, the other process
        // changes the table every 40 steps and the walk waits until it is done.
        if (visits.size() % 40 == 0 && visits.back().code[0] == 'K') {
            ASSERT_TRUE(other.ask());
            askedAt[changes++] = visits.size();
        }
    }
    ASSERT_EQ(other.finish(), 0);
    ASSERT_GT(changes, 20);

    expectUntouchedOnceInOrder(visits, "walk");
    // Nothing changed while a step ran: every key read is the key the walk
    // stood on, in strictly ascending order.
    for (std::size_t i = 1; i < visits.size(); ++i)
        EXPECT_TRUE(visits[i - 1].code < visits[i].code ||
                    (visits[i - 1].code == visits[i].code && visits[i - 1].rec < visits[i].rec))
            << "step " << i << ": record " << visits[i].rec << " \"" << visits[i].code << "\" after record "
            << visits[i - 1].rec << " \"" << visits[i - 1].code << "\"";
    std::map<std::uint32_t, std::vector<std::pair<std::size_t, std::string>>> byRec;
    for (std::size_t i = 0; i < visits.size(); ++i) byRec[visits[i].rec].emplace_back(i, visits[i].code);
    for (int b = 0; b < changes; ++b) {
        // The appended record lies ahead of the walk: met once, at the end.
        std::uint32_t added = kRecords + std::uint32_t(b) + 1;
        ASSERT_EQ(byRec[added].size(), 1u) << "appended record " << added;
        EXPECT_EQ(byRec[added][0].second, code('Z', std::uint32_t(b)));
        // The moved record: under its old key only before the change; under
        // an M key once (ahead of the walk); never under an A key (behind it).
        std::uint32_t moved = movedBy(b);
        int underNew = 0;
        for (auto& [at, c] : byRec[moved]) {
            if (c == original(moved)) {
                EXPECT_LT(at, askedAt[b]) << "record " << moved << " met under its old key after the change";
            } else {
                EXPECT_EQ(c, movedTo(b)) << "record " << moved;
                ++underNew;
            }
        }
        EXPECT_EQ(underNew, b % 2 ? 0 : 1) << "record " << moved << " moved to " << movedTo(b);
    }
}

// Changes while the walk runs, with no waiting on either side: every walk
// ends without an error and meets the records nobody changed once, in order.
TEST_F(SharedScan, WalksWhileAnotherProcessChangesKeys) {
    constexpr int kChanges = 1200;  // each changeable record moves four times
    const std::string path = makeTable(tmp);
    OtherProcess other([&](int in, int out) { return changeByChange(path, in, out, kChanges); });
    ASSERT_TRUE(other.started());
    WorkArea* w = useArea(0, path, "SCAN", true, true);
    ASSERT_NE(w, nullptr);
    w->setOrder(1);
    ASSERT_TRUE(other.answered());
    int walks = 0;
    bool running = true;
    // Walks until the other process is done, and one more after it.
    while (running || walks < 3) {
        running = running && !other.ended();
        std::vector<Visit> visits;
        try {
            for (w->goTop(); !w->eof() && visits.size() < 3 * kRecords; w->skip(1))
                visits.push_back({w->recNo(), w->getField(0).str()});
        } catch (const RuntimeError& e) {
            ADD_FAILURE() << "walk " << walks << ": " << e.what();
            break;
        }
        ASSERT_LT(visits.size(), 3 * kRecords) << "walk " << walks << " does not end";
        expectUntouchedOnceInOrder(visits, "walk " + std::to_string(walks));
        if (::testing::Test::HasFailure()) break;
        ++walks;
    }
    ASSERT_EQ(other.finish(), 0);
    // At the end the walk sees every change: the records appended, the
    // moved records under their last keys.
    std::vector<Visit> visits;
    for (w->goTop(); !w->eof(); w->skip(1)) visits.push_back({w->recNo(), w->getField(0).str()});
    EXPECT_EQ(visits.size(), kRecords + kChanges);
    std::map<std::uint32_t, std::string> lastKey;
    for (int b = 0; b < kChanges; ++b) lastKey[movedBy(b)] = movedTo(b);
    for (const Visit& v : visits) {
        auto it = lastKey.find(v.rec);
        if (it != lastKey.end()) {
            EXPECT_EQ(v.code, it->second) << "record " << v.rec;
        }
    }
}

// Another process moves the key of the record the walk stands on, and the
// walk reads that record again (as it does when the change lands between a
// step and its read of the record): the walk goes on from where it stood, so
// records nobody changed are neither met twice nor passed over.
TEST_F(SharedScan, AStepGoesOnFromWhereTheWalkStood) {
    constexpr std::uint32_t kMoved = 1500;
    struct Case {
        std::string to;
        bool descending;
        bool metAgain;  // the new key lies ahead of the walk
    };
    const Case cases[] = {
        {code('A', 1), false, false},
        {code('M', 1), false, true},
        {code('A', 1), true, true},
        {code('M', 1), true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.to + (k.descending ? " descending" : " ascending"));
        dbftest::TempDir dir;
        const std::string path = makeTable(dir, k.descending);
        OtherProcess other([&](int in, int out) {
            WorkArea* o = useArea(0, path, "OTHER", true, false);
            char c;
            if (!o || ::read(in, &c, 1) != 1) return 2;
            while (!o->lockRecord(kMoved)) usleep(1000);
            o->goTo(kMoved);
            o->putField(0, Value(k.to));
            o->commit();
            o->unlockAll();
            closeAll();
            return ::write(out, &c, 1) == 1 ? 0 : 3;
        });
        ASSERT_TRUE(other.started());
        WorkArea* w = useArea(0, path, "SCAN", true, true);
        ASSERT_NE(w, nullptr);
        w->setOrder(1);
        std::vector<Visit> visits;
        for (w->goTop(); !w->eof() && w->recNo() != kMoved; w->skip(1))
            visits.push_back({w->recNo(), w->getField(0).str()});
        ASSERT_FALSE(w->eof());
        ASSERT_TRUE(other.ask());
        ASSERT_EQ(other.finish(), 0);
        w->skip(0);
        EXPECT_EQ(w->getField(0).str(), k.to);
        std::size_t stoodAt = visits.size();
        for (; !w->eof() && visits.size() < 3 * kRecords; w->skip(1))
            visits.push_back({w->recNo(), w->getField(0).str()});
        closeAll();
        int again = 0;
        for (std::size_t i = stoodAt + 1; i < visits.size(); ++i)
            if (visits[i].rec == kMoved) {
                EXPECT_EQ(visits[i].code, k.to);
                ++again;
            }
        EXPECT_EQ(again, k.metAgain ? 1 : 0);
        if (k.descending) std::reverse(visits.begin(), visits.end());
        expectUntouchedOnceInOrder(visits, "walk");
    }
}

// A process that creates the index file anew while another has it open
// shared, and fails part way (a failing device): the reader, which watches
// the file's first page through a mapping, gets an error, never a crash.
TEST_F(SharedScan, IndexFileCreatedOverAnOpenOneNeverCrashesItsReader) {
    makeTable(tmp);
    const std::string cdxPath = tmp.file("scan.cdx");
    OtherProcess other([&](int, int) {
        auto reader = cdx::File::open(cdxPath, true, true);
        cdx::Tag* t = reader->tag("CODE");
        if (!t) return 2;
        int code = 0;
        setWriteFaultHook([](const WriteRequest&) { return WriteOutcome{0, EIO}; });
        try {
            cdx::File::create(cdxPath, true);
            code = 3;  // every write failed: the create cannot succeed
        } catch (const cdx::Error&) {
        }
        setWriteFaultHook({});
        try {
            cdx::Cursor c;
            for (bool ok = t->first(c); ok; ok = t->next(c)) {
            }
        } catch (const cdx::Error&) {
        }
        return code;
    });
    ASSERT_TRUE(other.started());
    // 128 + a signal: the reader crashed.
    EXPECT_EQ(other.finish(), 0);
}

}  // namespace
