// A table and its index are never used together when they do not belong
// together. An interrupted PACK finishes where its folder now lies (moved or
// copied whole) and never reaches back into the folder it came from; a table
// and index copied apart are refused with an error that says the index must
// be rebuilt. Records the table took but the index never got (a kill during
// an exclusive commit, a failed write of the index) get their keys at the
// next exclusive open, so every order equals a rebuild.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "dbf_test_util.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/data/cdx_file.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"
#include "tests/support/kill_point.h"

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
    // Opens the table in `dir` (which settles what a kill left) and answers
    // whether every order equals a rebuild; an open that refuses answers its
    // message in `refused`.
    bool ordersMatch(const std::string& dir, std::string* refused = nullptr) {
        try {
            useArea(1, tableIn(dir), "T", false, false);
            closeAll();
        } catch (const RuntimeError& e) {
            if (refused) *refused = e.message();
            closeAll();
            return false;
        }
        return entriesIn(dir + "/t.cdx") == rebuiltFrom(dir);
    }
    static std::map<std::string, std::string> contentsOf(const std::string& dir) {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = dbftest::readAll(e.path().string());
        return out;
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
        std::string refused;
        EXPECT_FALSE(ordersMatch(two, &refused));
        EXPECT_NE(refused.find("must be rebuilt"), std::string::npos) << refused;
        EXPECT_TRUE(contentsOf(two) == before);
        // Rebuilt, the pair is in order again.
        fs::remove(two + "/t.cdx");
        WorkArea* w = useArea(1, tableIn(two), "T", false, false);
        createOrder(*w, {.tag = "CODE", .key = "CODE"});
        createOrder(*w, {.tag = "NUM", .key = "NUM"});
        closeAll();
        EXPECT_TRUE(ordersMatch(two));
    }
}

// 400 appends committed on an exclusive open, killed at every write: the
// next open finds every order equal to a rebuild of the table as it stands.
TEST_F(TableIndexMatch, AKillAtEveryPointOfAnExclusiveCommitLeavesNoRecordWithoutKeys) {
    const std::string dir = folder("commit"), keep = folder("keep");
    makeTableIn(dir, 300);
    fs::copy(dir, keep);
    auto commit = [&] {
        WorkArea* w = useArea(1, tableIn(dir), "T", false, false);
        for (std::uint32_t i = 301; i <= 700; ++i) appendCoded(*w, i);
        w->commit();
        closeAll();
    };
    std::size_t points = 0;
    {
        WriteFaultHook old = setWriteFaultHook([&](const WriteRequest& r) {
            ++points;
            return WriteOutcome{r.bytes, 0};
        });
        commit();
        setWriteFaultHook(old);
    }
    ASSERT_GT(points, 3u);
    std::set<std::uint32_t> counts;
    for (std::size_t k = 1; k <= points; ++k) {
        fs::remove_all(dir);
        fs::copy(keep, dir);
        ASSERT_TRUE(testsupport::killedBySignal(testsupport::runKilledAt(k, commit))) << "point " << k;
        std::string refused;
        EXPECT_TRUE(ordersMatch(dir, &refused)) << "killed at point " << k << " of " << points << " " << refused;
        WorkArea* w = useArea(1, tableIn(dir), "T", false, false);
        counts.insert(w->lastRec());
        closeAll();
    }
    // Kills before the table's write and after it.
    EXPECT_TRUE(counts.count(300) && counts.count(700));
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
// the table; the next exclusive open gives it its keys.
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
        // Read-only, nothing is repaired: the records without keys show.
        WorkArea* w = useArea(1, tableIn(dir), "T", false, true);
        const std::uint32_t n = w->lastRec();
        closeAll();
        if (entriesIn(dir + "/t.cdx")["CODE"].size() < n) ++withoutKeys;
        EXPECT_TRUE(ordersMatch(dir)) << "disk full after " << start << " bytes";
    }
    EXPECT_GT(withoutKeys, 0);
}

}  // namespace
