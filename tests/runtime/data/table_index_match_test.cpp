// A table and its index are never used together when they do not belong
// together. An interrupted PACK finishes where its folder now lies (moved or
// copied whole) and never reaches back into the folder it came from; an index
// copied apart from its table is rebuilt by an open that may write, and
// refused by one that may not with an error that says it must be rebuilt. Records the table took but the index never got (a kill during
// a commit, a failed write of the index) get their keys at the next open
// that may write, so every order equals a rebuild; an open that may not
// write says the index must be rebuilt. A record another process is still
// writing is never taken for one whose writer is gone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "cdx_pages_testutil.h"
#include "dbf_test_util.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/scope.h"
#include "runtime/data/cdx_file.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"
#include "tests/support/kill_point.h"
#include "tests/support/other_process.h"
#include "tests/support/value_text.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

using MatchEntries = std::map<std::string, std::set<std::pair<std::string, std::uint32_t>>>;

class TableIndexMatch : public dbftest::DataTest {
protected:
    std::string folder(const std::string& name) const { return tmp.file(name); }
    static std::string tableIn(const std::string& dir) { return dir + "/t.dbf"; }

    static void appendCoded(WorkArea& w, std::uint32_t i) {
        w.append();
        w.putField(0, Value(dbftest::code(i)));
        w.putField(1, Value(double(i % 97)));
    }
    // A table of n records with two orders in its structural index.
    void makeTableIn(const std::string& dir, std::uint32_t n) {
        fs::create_directories(dir);
        createTable(tableIn(dir), {{"CODE", 'C', 10, 0}, {"NUM", 'N', 8, 0}});
        WorkArea* w = useArea(1, tableIn(dir), "T", false, false);
        for (std::uint32_t i = 1; i <= n; ++i) appendCoded(*w, i);
        w->commit();
        createOrder(*w, {.tag = "CODE", .key = "CODE"});
        createOrder(*w, {.tag = "NUM", .key = "NUM"});
        closeAll();
    }
    static MatchEntries entriesIn(const std::string& index) {
        MatchEntries out;
        auto f = cdx::File::open(index, true, false);
        for (cdx::Tag* t : f->tags()) {
            t->setFill(t->name() == "NUM" ? 0 : ' ');
            auto& e = out[t->name()];
            cdx::Cursor c;
            for (bool ok = t->first(c); ok; ok = t->next(c)) e.emplace(std::string(c.key.begin(), c.key.end()), c.rec);
        }
        return out;
    }
    // The orders a rebuild from the table in `dir` makes.
    MatchEntries rebuiltFrom(const std::string& dir) {
        const std::string ref = folder("ref");
        fs::remove_all(ref);
        fs::create_directories(ref);
        fs::copy_file(tableIn(dir), tableIn(ref));
        WorkArea* w = useArea(2, tableIn(ref), "REF", false, false);
        createOrder(*w, {.tag = "CODE", .key = "CODE"});
        createOrder(*w, {.tag = "NUM", .key = "NUM"});
        closeAll();
        return entriesIn(ref + "/t.cdx");
    }
    struct OpenMode {
        const char* name;
        bool shared;
        bool readOnly;
    };
    static constexpr OpenMode kExclusive{"exclusive", false, false};
    static constexpr OpenMode kModes[] = {
        kExclusive, {"shared", true, false}, {"read-only", false, true}, {"shared read-only", true, true}};

    // Opens the table in `dir` as `m` says (an open that may write settles
    // what a kill left); an open that refuses answers false and its message
    // in `refused`.
    bool opens(const std::string& dir, const OpenMode& m, std::string* refused = nullptr) {
        try {
            useArea(1, tableIn(dir), "T", m.shared, m.readOnly);
            closeAll();
            return true;
        } catch (const RuntimeError& e) {
            if (refused) *refused = e.message();
            closeAll();
            return false;
        }
    }
    // Opens the table in `dir` exclusively and answers whether every order
    // then equals a rebuild.
    bool ordersMatch(const std::string& dir, std::string* refused = nullptr) {
        return opens(dir, kExclusive, refused) && entriesIn(dir + "/t.cdx") == rebuiltFrom(dir);
    }
    // Whether any order holds an entry of record r.
    static bool hasKeysOf(const std::string& dir, std::uint32_t r) {
        for (auto& [tag, e] : entriesIn(dir + "/t.cdx"))
            for (auto& [key, rec] : e)
                if (rec == r) return true;
        return false;
    }
    // How many writes and renames `op` makes: the points a kill may come at.
    static std::size_t writesOf(const std::function<void()>& op) {
        std::size_t points = 0;
        WriteFaultHook old = setWriteFaultHook([&](const WriteRequest& r) {
            ++points;
            return WriteOutcome{r.bytes, 0};
        });
        rt::AtScopeExit back([&] { setWriteFaultHook(old); });
        op();
        return points;
    }
    static std::map<std::string, std::string> contentsOf(const std::string& dir) {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = dbftest::readAll(e.path().string());
        return out;
    }
    // Puts the files of `dir` back as `was` holds them, each file that
    // stays in its place (a folder copied elsewhere is a new one each time:
    // see copyOf).
    static void restoreInPlace(const std::string& dir, const std::map<std::string, std::string>& was) {
        for (const auto& e : fs::directory_iterator(dir))
            if (!was.count(e.path().filename().string())) fs::remove(e.path());
        for (const auto& [name, bytes] : was) {
            std::ofstream o(dir + "/" + name, std::ios::binary | std::ios::trunc);
            o << bytes;
        }
    }
    // A copy of the files `was` holds in a folder of its own, as a backup or
    // a move to another disk makes it: new files, none of them the old one.
    void copyOf(const std::string& dir, const std::map<std::string, std::string>& was) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        restoreInPlace(dir, was);
    }
};

TEST_F(TableIndexMatch, APackKilledBetweenItsRenamesIsNeverReadWithTheOldIndex) {
    const std::string src = folder("src"), keep = folder("keep");
    makeTableIn(src, 600);
    auto pack = [&] {
        WorkArea* w = useArea(1, tableIn(src), "T", false, false);
        for (std::uint32_t r = 2; r <= 600; r += 3) {
            w->goTo(r);
            w->deleteRecord();
        }
        w->pack();
        closeAll();
    };
    fs::copy(src, keep);
    // Where the second rename (the index's, after the table's) comes.
    std::size_t n = 0, renames = 0, second = 0;
    {
        WriteFaultHook old = setWriteFaultHook([&](const WriteRequest& r) {
            ++n;
            if (r.rename && ++renames == 2) second = n;
            return WriteOutcome{r.bytes, 0};
        });
        pack();
        setWriteFaultHook(old);
    }
    ASSERT_GT(second, 0u);
    auto killBetween = [&] {
        fs::remove_all(src);
        fs::copy(keep, src);
        ASSERT_TRUE(testsupport::killedBySignal(testsupport::runKilledAt(second, pack)));
        ASSERT_TRUE(fs::exists(tableIn(src) + ".~journal"));
    };

    {
        SCOPED_TRACE("the folder moved");
        killBetween();
        const std::string moved = folder("moved");
        fs::rename(src, moved);
        EXPECT_TRUE(ordersMatch(moved));
        EXPECT_FALSE(fs::exists(src));
        fs::remove_all(moved);
    }
    {
        SCOPED_TRACE("the folder copied");
        killBetween();
        const auto before = contentsOf(src);
        const std::string copied = folder("copied");
        fs::remove_all(copied);
        fs::copy(src, copied);
        EXPECT_TRUE(ordersMatch(copied));
        // Opening the copy wrote nothing in the folder it came from.
        EXPECT_TRUE(contentsOf(src) == before);
        // Opened in place, the swap is finished there too.
        EXPECT_TRUE(ordersMatch(src));
    }
    {
        SCOPED_TRACE("only the table and its index copied");
        killBetween();
        const std::string two = folder("two");
        fs::remove_all(two);
        fs::create_directories(two);
        fs::copy_file(tableIn(src), tableIn(two));
        fs::copy_file(src + "/t.cdx", two + "/t.cdx");
        const auto before = contentsOf(two);
        // An open that may not write refuses the pair and changes nothing;
        // one that may write rebuilds the index, and the pair is in order.
        for (const OpenMode& m : kModes) {
            if (!m.readOnly) continue;
            std::string refused;
            EXPECT_FALSE(opens(two, m, &refused)) << m.name;
            EXPECT_NE(refused.find("must be rebuilt"), std::string::npos) << refused;
            EXPECT_TRUE(contentsOf(two) == before);
        }
        EXPECT_TRUE(ordersMatch(two));
    }
}

// Appends and key changes, killed at every write: 400 appends committed on
// an exclusive open and 4 on a shared one; 24 key changes of an exclusive
// open with a commit every 12, and 3 of a shared one, each locked and
// committed alone (a changed record reaches the table before its keys reach
// the index). Then the table is opened shared read-only, read-only, shared
// and exclusively (each on the files the kill left), in the folder as the
// kill left it and in a copy of that folder taken before anything opened
// it: every order equals a rebuild of the table as it stands, as that open
// reads it, or an open that may not write says the index must be rebuilt.
// The exclusive open leaves no page that nothing reaches (pages kept for
// splits included).
TEST_F(TableIndexMatch, AKillAtEveryPointOfACommitLeavesNoRecordWithoutItsKeys) {
    const std::string dir = folder("commit"), keep = folder("keep"), copied = folder("copied");
    makeTableIn(dir, 300);
    fs::copy(dir, keep);
    auto change = [](WorkArea& w, std::uint32_t i) {
        const std::uint32_t r = 1 + (i * 37) % 300;
        if (w.shared()) {
            w.unlockAll();
            ASSERT_TRUE(w.lockRecord(r));
        }
        w.goTo(r);
        w.putField(0, Value(dbftest::code(5000 + i)));
        w.putField(1, Value(double(i % 13) + 200));
    };
    struct Writer {
        const char* name;
        std::function<void()> op;
        std::uint32_t last;
    };
    const Writer writers[] = {
        {"an exclusive commit",
         [&] {
             WorkArea* w = useArea(1, tableIn(dir), "T", false, false);
             for (std::uint32_t i = 301; i <= 700; ++i) appendCoded(*w, i);
             w->commit();
             closeAll();
         },
         700},
        {"shared appends",
         [&] {
             WorkArea* w = useArea(1, tableIn(dir), "T", true, false);
             for (std::uint32_t i = 301; i <= 304; ++i) {
                 appendCoded(*w, i);
                 w->commit();
             }
             closeAll();
         },
         304},
        {"exclusive key changes, a commit every 12",
         [&] {
             WorkArea* w = useArea(1, tableIn(dir), "T", false, false);
             for (std::uint32_t i = 0; i < 24; ++i) {
                 change(*w, i);
                 if (i % 12 == 11) w->commit();
             }
             closeAll();
         },
         300},
        {"shared key changes, each locked and committed alone",
         [&] {
             WorkArea* w = useArea(1, tableIn(dir), "T", true, false);
             for (std::uint32_t i = 0; i < 3; ++i) {
                 change(*w, i);
                 w->commit();
             }
             w->unlockAll();
             closeAll();
         },
         300},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        fs::remove_all(dir);
        fs::copy(keep, dir);
        const std::size_t points = writesOf(writer.op);
        ASSERT_GT(points, 3u);
        std::set<std::uint32_t> counts;
        std::map<std::string, int> refusals;
        for (std::size_t k = 1; k <= points; ++k) {
            const std::string where = "a kill at write " + std::to_string(k) + " of " + std::to_string(points);
            fs::remove_all(dir);
            fs::copy(keep, dir);
            ASSERT_TRUE(testsupport::killedBySignal(testsupport::runKilledAt(k, writer.op))) << where;
            const auto left = contentsOf(dir);
            const MatchEntries want = rebuiltFrom(dir);
            for (const std::string& in : {dir, copied}) {
                // A copy differs from the folder only where a finished
                // journal (with its end mark) names what it belongs to.
                if (in == copied && (!left.count("t.cdx.~undo") || left.at("t.cdx.~undo").find("UNDO-END") == std::string::npos))
                    continue;
                const std::string at = (in == dir ? "in place after " : "in a copy after ") + where;
                // The exclusive open last: it settles what the kill left.
                for (const OpenMode& m : {kModes[3], kModes[2], kModes[1], kModes[0]}) {
                    if (in == dir) restoreInPlace(dir, left);
                    else copyOf(copied, left);
                    std::string refused;
                    if (opens(in, m, &refused)) {
                        EXPECT_TRUE(entriesIn(in + "/t.cdx") == want) << m.name << " open " << at;
                    } else {
                        ++refusals[m.name];
                        EXPECT_TRUE(m.readOnly) << m.name << " open refused " << at << ": " << refused;
                        EXPECT_NE(refused.find("must be rebuilt"), std::string::npos) << refused;
                    }
                }
                const cdxpages::PageWalk walk = cdxpages::walkPages(in + "/t.cdx");
                EXPECT_TRUE(walk.faults.empty() && walk.unreachable.empty())
                    << at << ": " << walk.unreachable.size() << " pages reached by nothing after the exclusive open";
                // Records the kill left past the count are no one's: the
                // table ends at its count and end mark (other engines
                // refuse it otherwise).
                const std::string t = dbftest::readAll(tableIn(in));
                const auto le = [&](std::size_t o, int n) {
                    std::uint32_t v = 0;
                    for (int i = n; i-- > 0;) v = v << 8 | std::uint8_t(t[o + std::size_t(i)]);
                    return v;
                };
                EXPECT_EQ(t.size(), le(8, 2) + std::size_t(le(4, 4)) * le(10, 2) + 1) << at;
                EXPECT_EQ(t.back(), '\x1A') << at;
            }
            counts.insert(std::uint32_t(DbfFile::open(tableIn(dir), true, true)->recCount()));
        }
        // Kills before the table's write and after it, and opens that had
        // to say so.
        EXPECT_TRUE(counts.count(300) && counts.count(writer.last));
        EXPECT_GT(refusals["read-only"], 0);
        EXPECT_GT(refusals["shared read-only"], 0);
    }
}

// An index whose keys no longer belong to the table (a program that keeps
// no index changed every key) is rebuilt by a shared open in the file
// itself: the file ends up no larger than one rebuilt from nothing.
TEST_F(TableIndexMatch, ASharedOpenThatRebuildsLeavesNoLargerAFileThanAFreshOne) {
    const std::string dir = folder("grow");
    makeTableIn(dir, 2000);
    fs::rename(dir + "/t.cdx", dir + "/t.cdx.away");
    {
        WorkArea* w = useArea(1, tableIn(dir), "T", false, false);
        for (std::uint32_t r = 1; r <= 2000; ++r) {
            w->goTo(r);
            w->putField(0, Value(dbftest::code(r + 7000)));
        }
        closeAll();
    }
    fs::rename(dir + "/t.cdx.away", dir + "/t.cdx");
    const MatchEntries want = rebuiltFrom(dir);
    const std::uintmax_t fresh = fs::file_size(folder("ref") + "/t.cdx");
    std::string refused;
    ASSERT_TRUE(opens(dir, {"shared", true, false}, &refused)) << refused;
    EXPECT_TRUE(entriesIn(dir + "/t.cdx") == want);
    EXPECT_LE(fs::file_size(dir + "/t.cdx"), fresh);
    cdxpages::PageWalk walk = cdxpages::walkPages(dir + "/t.cdx");
    EXPECT_TRUE(walk.faults.empty() && walk.unreachable.empty());
    // A process that freed pages (and knows them as free) rebuilds the
    // index shared, with the table locked: the same.
    {
        WorkArea* w = useArea(1, tableIn(dir), "T", true, false);
        ASSERT_TRUE(w->lockFile());
        for (std::uint32_t r = 1; r <= 2000; r += 2) {
            w->goTo(r);
            w->putField(0, Value(dbftest::code(r % 40)));
        }
        w->commit();
        ASSERT_GT(cdxpages::walkPages(dir + "/t.cdx").free, 0u) << "no page was freed";
        testsupport::call("OrdListRebuild");
        closeAll();
    }
    EXPECT_TRUE(entriesIn(dir + "/t.cdx") == rebuiltFrom(dir));
    EXPECT_LE(fs::file_size(dir + "/t.cdx"), fresh);
    walk = cdxpages::walkPages(dir + "/t.cdx");
    EXPECT_TRUE(walk.faults.empty() && walk.unreachable.empty());
}

// A ZAP killed part way leaves a table that opens, with its records or
// without them, and orders that match it either way.
TEST_F(TableIndexMatch, AKillAtEveryPointOfAZapLeavesTheTableWholeOrEmpty) {
    const std::string dir = folder("zap"), keep = folder("keep");
    makeTableIn(dir, 300);
    fs::copy(dir, keep);
    auto zap = [&] {
        WorkArea* w = useArea(1, tableIn(dir), "T", false, false);
        w->zap();
        closeAll();
    };
    const std::size_t points = writesOf(zap);
    ASSERT_GT(points, 1u);
    std::set<std::uint32_t> counts;
    for (std::size_t k = 1; k <= points; ++k) {
        fs::remove_all(dir);
        fs::copy(keep, dir);
        ASSERT_TRUE(testsupport::killedBySignal(testsupport::runKilledAt(k, zap))) << "point " << k;
        std::string refused;
        EXPECT_TRUE(ordersMatch(dir, &refused)) << "after a kill at point " << k << " of " << points << ": " << refused;
        if (refused.empty()) counts.insert(std::uint32_t(DbfFile::open(tableIn(dir), true, true)->recCount()));
    }
    EXPECT_TRUE(counts.count(0)) << "no kill came after the table was emptied";
}

// Exclusive appends wait for their keys until the orders are next used
// or written: appends with seeks, skips and a commit between them, and
// an append changed before the next one, leave every order equal to a
// rebuild, and a seek right after an append finds it.
TEST_F(TableIndexMatch, BulkAppendsWithReadsBetweenEqualARebuild) {
    const std::string dir = folder("bulk");
    makeTableIn(dir, 2000);
    WorkArea* w = useArea(1, tableIn(dir), "T", false, false);
    w->setOrder(1);
    for (std::uint32_t i = 2001; i <= 9000; ++i) {
        appendCoded(*w, i);
        if (i % 1500 == 0) {
            EXPECT_TRUE(w->seek(Value(dbftest::code(i)), false)) << i;
            EXPECT_EQ(w->recNo(), i);
            w->skip(-3);
            w->skip(5);
        }
        if (i % 2500 == 0) w->commit();
        if (i % 1000 == 7) {
            w->putField(1, Value(double(i % 89)));  // changed before its keys went in
            w->putField(0, Value(dbftest::code(i).substr(0, 6) + "Z"));
        }
    }
    closeAll();
    std::string refused;
    EXPECT_TRUE(ordersMatch(dir, &refused)) << refused;
}

// Shared appends on a disk that fills at one point after another: an
// append whose index write fails reports the error and leaves its record in
// the table; the next shared open gives it its keys.
TEST_F(TableIndexMatch, ARecordLeftByAFailedSharedAppendGetsItsKeysAtTheNextOpen) {
    const std::string dir = folder("shared"), keep = folder("keep");
    makeTableIn(dir, 300);
    fs::copy(dir, keep);
    auto appends = [&] {
        WorkArea* w = useArea(1, tableIn(dir), "T", true, false);
        for (std::uint32_t i = 301; i <= 340; ++i) {
            appendCoded(*w, i);
            w->flush();
        }
        closeAll();
    };
    std::vector<std::size_t> grows;
    {
        WriteFaultHook old = setWriteFaultHook([&](const WriteRequest& r) {
            if (r.pastEnd) grows.push_back(r.pastEnd);
            return WriteOutcome{r.bytes, 0};
        });
        appends();
        setWriteFaultHook(old);
    }
    ASSERT_FALSE(grows.empty());
    int withoutKeys = 0;
    std::size_t before = 0;
    for (std::size_t g : grows) {
        fs::remove_all(dir);
        fs::copy(keep, dir);
        const std::size_t start = before;
        std::size_t room = before;
        before += g;
        setWriteFaultHook([&](const WriteRequest& r) {
            if (r.pastEnd <= room) {
                room -= r.pastEnd;
                return WriteOutcome{r.bytes, 0};
            }
            const std::size_t fits = r.bytes - r.pastEnd + room;
            room = 0;
            return WriteOutcome{fits, ENOSPC};
        });
        try {
            appends();
        } catch (const RuntimeError&) {
        }
        try {
            closeAll();
        } catch (const RuntimeError&) {
        }
        setWriteFaultHook({});
        // A record without keys is reported by an open that may not write
        // and given its keys by a shared open.
        const std::uint32_t n = DbfFile::open(tableIn(dir), true, true)->recCount();
        const MatchEntries want = rebuiltFrom(dir);
        std::string refused;
        if (entriesIn(dir + "/t.cdx")["CODE"].size() < n) {
            ++withoutKeys;
            EXPECT_FALSE(opens(dir, {"shared read-only", true, true}, &refused)) << "disk full after " << start << " bytes";
            EXPECT_NE(refused.find("must be rebuilt"), std::string::npos) << refused;
        }
        EXPECT_TRUE(opens(dir, {"shared", true, false}, &refused)) << refused;
        EXPECT_TRUE(entriesIn(dir + "/t.cdx") == want) << "disk full after " << start << " bytes";
    }
    EXPECT_GT(withoutKeys, 0);
}

// Another process between its table write and its index write: opens of
// every kind meanwhile read on, and none gives its record keys (which would
// be the blank record's: its own write then adds the real ones). First one
// record at a time under its record lock, then under the table's file lock,
// then appends running freely while the table is opened again and again.
TEST_F(TableIndexMatch, AnOpenNeverTakesARecordBeingWrittenForALostOne) {
    const std::string dir = folder("live");
    makeTableIn(dir, 300);
    constexpr std::uint32_t kHeld = 310, kFileLocked = 320, kFree = 600;
    testsupport::OtherProcess other([&](int in, int out) {
        WorkArea* w = useArea(1, tableIn(dir), "T", true, false);
        char c = 'p';
        auto pause = [&] { return ::write(out, &c, 1) == 1 && ::read(in, &c, 1) == 1; };
        for (std::uint32_t i = 301; i <= kHeld; ++i) {
            if (!w->append()) return 2;
            w->putField(0, Value(dbftest::code(i)));
            w->putField(1, Value(double(i % 97)));
            if (!pause()) return 3;
            w->commit();
            w->unlockAll();
        }
        if (!w->lockFile()) return 2;
        for (std::uint32_t i = kHeld + 1; i <= kFileLocked; ++i) {
            appendCoded(*w, i);  // the one before gets its keys now
            if (!pause()) return 3;
        }
        w->unlockAll();
        if (!pause()) return 3;
        for (std::uint32_t i = kFileLocked + 1; i <= kFree; ++i) {
            while (!w->append()) usleep(1000);
            w->putField(0, Value(dbftest::code(i)));
            w->putField(1, Value(double(i % 97)));
            w->commit();
            w->unlockAll();
        }
        closeAll();
        return 0;
    });
    ASSERT_TRUE(other.started());
    const OpenMode shared{"shared", true, false}, sharedReadOnly{"shared read-only", true, true};
    ASSERT_TRUE(other.answered());
    for (std::uint32_t i = 301; i <= kFileLocked; ++i) {
        for (const OpenMode& m : {shared, sharedReadOnly}) {
            std::string refused;
            EXPECT_TRUE(opens(dir, m, &refused)) << m.name << " open while record " << i << " is written: " << refused;
        }
        EXPECT_FALSE(hasKeysOf(dir, i)) << "record " << i << " got keys while its writer was at it";
        ASSERT_TRUE(other.ask()) << "record " << i;
    }
    ASSERT_TRUE(other.tell());
    int opened = 0;
    while (!other.ended()) {
        for (const OpenMode& m : {shared, sharedReadOnly}) {
            std::string refused;
            EXPECT_TRUE(opens(dir, m, &refused)) << m.name << " open while records are appended: " << refused;
            ++opened;
        }
    }
    EXPECT_EQ(other.finish(), 0);
    EXPECT_GT(opened, 0);
    EXPECT_EQ(DbfFile::open(tableIn(dir), true, true)->recCount(), kFree);
    // Every record has its keys, however far the count stayed behind.
    std::string refused;
    EXPECT_TRUE(opens(dir, {"read-only", false, true}, &refused)) << refused;
    EXPECT_TRUE(ordersMatch(dir));
}

// Two processes append, the first one's record before the second one's,
// the second one's keys written first. The count never passes the first
// one's record: should its writer die, every open finds it without keys;
// should it finish, no open takes the count left behind for a loss.
TEST_F(TableIndexMatch, ARecordWhoseWriterDiedIsFoundBehindAnotherProcesssRecord) {
    const std::string dir = folder("behind");
    for (bool dies : {true, false}) {
        SCOPED_TRACE(dies ? "its writer dies" : "its writer finishes");
        fs::remove_all(dir);
        makeTableIn(dir, 300);
        testsupport::OtherProcess first([&](int in, int out) {
            WorkArea* w = useArea(1, tableIn(dir), "T", true, false);
            char c = 'p';
            if (!w->append()) return 2;
            w->putField(0, Value(dbftest::code(301)));
            if (::write(out, &c, 1) != 1 || ::read(in, &c, 1) != 1) return 3;
            if (dies) ::kill(::getpid(), SIGKILL);
            w->commit();
            closeAll();
            return 0;
        });
        ASSERT_TRUE(first.answered());
        WorkArea* w = useArea(1, tableIn(dir), "T", true, false);
        appendCoded(*w, 302);
        w->commit();
        EXPECT_EQ(w->recNo(), 302u);
        closeAll();
        ASSERT_TRUE(first.tell());
        EXPECT_EQ(first.finish(), dies ? 128 + SIGKILL : 0);
        const MatchEntries want = rebuiltFrom(dir);
        for (const OpenMode& m : {OpenMode{"read-only", false, true}, OpenMode{"shared read-only", true, true}}) {
            std::string refused;
            EXPECT_EQ(opens(dir, m, &refused), !dies) << m.name << ": " << refused;
            if (dies) {
                EXPECT_NE(refused.find("must be rebuilt"), std::string::npos) << refused;
            }
        }
        std::string refused;
        EXPECT_TRUE(opens(dir, {"shared", true, false}, &refused)) << refused;
        EXPECT_TRUE(entriesIn(dir + "/t.cdx") == want);
        std::uint32_t known = 0;
        EXPECT_TRUE(cdx::File::open(dir + "/t.cdx", true, false)->storedRecords(known));
        EXPECT_EQ(known, 302u);
    }
}

// Writers that stay open keep the count close behind them: a record written
// past another's that is still being written is taken in by the writer's
// next write once the other's keys are in.
TEST_F(TableIndexMatch, TheCountFollowsWritersThatStayOpen) {
    const std::string dir = folder("follow");
    makeTableIn(dir, 300);
    auto count = [&] {
        std::uint32_t known = 0;
        EXPECT_TRUE(cdx::File::open(dir + "/t.cdx", true, false)->storedRecords(known));
        return known;
    };
    WorkArea* held = useArea(1, tableIn(dir), "H", true, false);
    WorkArea* w = useArea(2, tableIn(dir), "W", true, false);
    ASSERT_TRUE(held->append());
    appendCoded(*w, 302);
    appendCoded(*w, 303);
    w->commit();
    EXPECT_EQ(count(), 300u);
    held->putField(0, Value(dbftest::code(301)));
    held->commit();
    EXPECT_EQ(count(), 301u);
    appendCoded(*w, 304);
    w->commit();
    EXPECT_EQ(count(), 304u);
    closeAll();
    std::string refused;
    EXPECT_TRUE(opens(dir, {"read-only", false, true}, &refused)) << refused;
    EXPECT_TRUE(ordersMatch(dir));
}

}  // namespace
