// A kill while an index writes several changed pages in place (an exclusive
// close after many appends, a shared append that splits a node) leaves every
// order whole: the next open finds each one equal to a rebuild from the table,
// of the records before the write or of all of them, never a mix. The
// journal that makes this so is outside input: one cut short, damaged, of
// another state of its index (another writer changed it since), a link, or
// a file of one who may not write the index is never applied.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "dbf_test_util.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/data/cdx_file.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"
#include "tests/support/kill_point.h"
#include "tests/support/value_text.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

using Entries = std::set<std::pair<std::string, std::uint32_t>>;
using Orders = std::map<std::string, Entries>;

using dbftest::code;

using dbftest::readAll;

// What the writes of an operation were, in order.
struct Point {
    std::size_t bytes, pastEnd;
    bool rename;
};
std::vector<Point> writesOf(const std::function<void()>& op) {
    std::vector<Point> pts;
    WriteFaultHook old = setWriteFaultHook([&](const WriteRequest& r) {
        pts.push_back({r.bytes, r.pastEnd, r.rename});
        return WriteOutcome{r.bytes, 0};
    });
    op();
    setWriteFaultHook(old);
    return pts;
}

// The journal's end mark is a 16-byte write, right after the journal's last
// other write and right before the first page's counter, count and notes
// (bytes 8-459 in one write); the point before the journal is retired is a
// rename point. Kill points are 1-based: at point k, writes 1..k-1 are done.
struct Window {
    std::size_t body, end, remove;  // the journal's last write before its end mark, the end mark, the removal
};
std::vector<Window> journalWindows(const std::vector<Point>& pts) {
    std::vector<Window> out;
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
        if (pts[i].rename || pts[i].bytes != 16) continue;
        if (pts[i + 1].bytes != 452 || pts[i + 1].pastEnd != 0) continue;
        std::size_t rm = i + 1;
        while (rm < pts.size() && !pts[rm].rename) ++rm;
        if (rm == pts.size()) continue;
        out.push_back({i, i + 1, rm + 1});
    }
    return out;
}

// Puts a journal's hash right after a change (the test knows the format).
void rehash(std::string& j) {
    const std::size_t body = j.size() - 16;
    std::uint64_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i + 8 <= body; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, j.data() + i, 8);
        h ^= w;
        h *= 1099511628211ULL;
    }
    for (int b = 0; b < 8; ++b) j[body + 8 + std::size_t(b)] = char(h >> (8 * b));
}

class IndexJournal : public dbftest::DataTest {
protected:
    std::string table() const { return tmp.file("t.dbf"); }
    std::string index() const { return tmp.file("t.cdx"); }
    std::string journal() const { return index() + ".~undo"; }

    void append(WorkArea& w, std::uint32_t i) {
        w.append();
        w.putField(0, Value(code(i)));
        w.putField(1, Value(double(i % 97)));
    }
    void makeTable(std::uint32_t n) {
        createTable(table(), {{"CODE", 'C', 10, 0}, {"NUM", 'N', 8, 0}});
        WorkArea* w = useArea(1, table(), "T", false, false);
        for (std::uint32_t i = 1; i <= n; ++i) append(*w, i);
        w->commit();
        createOrder(*w, {.tag = "CODE", .key = "CODE"});
        createOrder(*w, {.tag = "NUM", .key = "NUM"});
        closeAll();
    }
    // 800 appends to the 600-record table and a close: one journaled write of
    // many pages at the close.
    std::function<void()> appendAndClose() {
        return [this] {
            WorkArea* w = useArea(1, table(), "T", false, false);
            for (std::uint32_t i = 601; i <= 1400; ++i) append(*w, i);
            closeAll();
        };
    }
    // Shared appends of records 301 to last, each committed, then a close.
    std::function<void()> sharedAppendsUpTo(const std::uint32_t& last) {
        return [this, &last] {
            WorkArea* w = useArea(1, table(), "T", true, false);
            for (std::uint32_t i = 301; i <= last; ++i) {
                append(*w, i);
                w->commit();
            }
            closeAll();
        };
    }
    // The 600-record table kept aside, then the writes of appendAndClose
    // recorded, and the table put back as it was.
    std::vector<Point> recordedClose() {
        makeTable(600);
        keep();
        const std::vector<Point> pts = writesOf(appendAndClose());
        restore();
        return pts;
    }
    // Every file of the folder made anew with the same bytes, as a copy of
    // the folder to another disk has them: none is the file it was.
    void copyInPlace() {
        for (const char* f : {"t.dbf", "t.cdx", "t.cdx.~undo"}) {
            if (!fs::exists(tmp.file(f))) continue;
            const std::string bytes = readAll(tmp.file(f));
            fs::remove(tmp.file(f));
            std::ofstream(tmp.file(f), std::ios::binary) << bytes;
        }
    }
    void keep() {
        for (const char* f : {"t.dbf", "t.cdx"}) fs::copy_file(tmp.file(f), tmp.file(std::string(f) + ".keep"), fs::copy_options::overwrite_existing);
    }
    void restore() {
        closeAll();
        for (const auto& e : fs::directory_iterator(tmp.path()))
            if (e.path().filename().string().find(".~") != std::string::npos) fs::remove(e.path());
        for (const char* f : {"t.dbf", "t.cdx"}) fs::copy_file(tmp.file(std::string(f) + ".keep"), tmp.file(f), fs::copy_options::overwrite_existing);
    }

    // Appends one by one (record 301 to `last`) until n of them write a
    // journal; answers the journals' windows, the files put back as kept.
    std::vector<Window> untilJournaled(std::uint32_t& last, const std::function<void()>& op, std::size_t n) {
        std::vector<Window> wins;
        while (wins.size() < n && last < 500) {
            ++last;
            const std::vector<Point> pts = writesOf(op);
            restore();
            wins = journalWindows(pts);
        }
        return wins;
    }
    // 300 shared appends of a writer that knows nothing of a journal left
    // beside the index (set aside meanwhile).
    void appendsWithoutTheJournal() {
        const std::string aside = tmp.file("aside.undo");
        const bool had = fs::exists(journal());
        if (had) fs::rename(journal(), aside);
        WorkArea* w = useArea(1, table(), "T", true, false);
        for (std::uint32_t i = 1001; i <= 1300; ++i) {
            append(*w, i);
            w->commit();
        }
        closeAll();
        if (had) fs::rename(aside, journal());
    }
    // The 300-record table kept aside, and shared appends (301 to `last`)
    // of which the last writes a journal (its windows in `wins`).
    std::function<void()> journaledSharedAppends(std::uint32_t& last, std::vector<Window>& wins) {
        makeTable(300);
        keep();
        auto op = sharedAppendsUpTo(last);
        wins = untilJournaled(last, op, 1);
        return op;
    }
    // The table's files as they stand.
    std::map<std::string, std::string> filesLeft() const {
        std::map<std::string, std::string> left;
        for (const char* f : {"t.dbf", "t.cdx", "t.cdx.~undo"})
            if (fs::exists(tmp.file(f))) left[f] = readAll(tmp.file(f));
        return left;
    }
    void putBack(const std::map<std::string, std::string>& left) {
        closeAll();
        for (const char* f : {"t.dbf", "t.cdx", "t.cdx.~undo"}) {
            if (!left.count(f)) {
                fs::remove(tmp.file(f));
                continue;
            }
            std::ofstream out(tmp.file(f), std::ios::binary | std::ios::trunc);
            out << left.at(f);
        }
    }
    // Each kind of open, each on the files as `left` has them, the
    // exclusive one last: every order equals `want`, or an open that may not
    // write says the index must be rebuilt. Answers how many were refused.
    int opensSettleTo(const std::map<std::string, std::string>& left, const Orders& want, const std::string& where) {
        struct Mode {
            const char* name;
            bool shared, readOnly;
        };
        const Mode modes[] = {{"shared read-only", true, true}, {"read-only", false, true}, {"shared", true, false}, {"exclusive", false, false}};
        int refused = 0;
        for (const Mode& m : modes) {
            putBack(left);
            try {
                useArea(1, table(), "T", m.shared, m.readOnly);
                closeAll();
            } catch (const RuntimeError& e) {
                closeAll();
                ++refused;
                EXPECT_TRUE(m.readOnly) << m.name << " open refused, " << where << ": " << e.message();
                EXPECT_NE(e.message().find("must be rebuilt"), std::string::npos) << e.message();
                continue;
            }
            EXPECT_TRUE(entriesOf(index(), where) == want) << m.name << " open, " << where;
        }
        return refused;
    }

    // Every order of an index file, entry by entry; each tree must hold.
    static Orders entriesOf(const std::string& path, const std::string& where) {
        Orders out;
        auto f = cdx::File::open(path, true, false);
        for (cdx::Tag* t : f->tags()) {
            t->setFill(t->name() == "NUM" ? 0 : ' ');
            EXPECT_NO_THROW(t->verify()) << where << ": tag " << t->name();
            Entries& e = out[t->name()];
            cdx::Cursor c;
            for (bool ok = t->first(c); ok; ok = t->next(c)) e.emplace(std::string(c.key.begin(), c.key.end()), c.rec);
        }
        return out;
    }
    // The orders a rebuild from the table as it stands makes.
    Orders rebuilt() {
        const std::string dir = tmp.file("ref");
        fs::remove_all(dir);
        fs::create_directory(dir);
        fs::copy_file(table(), dir + "/t.dbf");
        WorkArea* w = useArea(2, dir + "/t.dbf", "REF", false, false);
        createOrder(*w, {.tag = "CODE", .key = "CODE"});
        createOrder(*w, {.tag = "NUM", .key = "NUM"});
        closeAll();
        return entriesOf(dir + "/t.cdx", "rebuild");
    }
    std::uint32_t records() {
        WorkArea* w = useArea(1, table(), "T", false, false);
        std::uint32_t n = w->lastRec();
        closeAll();
        return n;
    }
    // Opens the table (which settles what a kill left) and compares each
    // order with a rebuild: all of the table's records, or those up to
    // `before` (the state before the write). Answers whether all were new.
    bool checkOrders(const std::string& where, std::uint32_t before) {
        const std::uint32_t n = records();
        EXPECT_FALSE(fs::exists(journal())) << where << ": the journal stayed";
        const Orders have = entriesOf(index(), where), all = rebuilt();
        EXPECT_EQ(have.size(), 2u) << where;
        bool allNew = true;
        for (const auto& [tag, want] : all) {
            auto it = have.find(tag);
            if (it == have.end()) continue;
            Entries old;
            for (const auto& e : want)
                if (e.second <= before) old.insert(e);
            const bool isNew = it->second == want, isOld = it->second == old;
            EXPECT_TRUE(isNew || isOld) << where << ": order " << tag << " holds " << it->second.size() << " entries; the table has "
                                        << n << " records, " << before << " before";
            allNew = allNew && isNew;
        }
        return allNew;
    }
};

TEST_F(IndexJournal, AKillAtAnyPointOfAnExclusiveCloseLeavesTheOrdersOldOrNew) {
    const auto op = appendAndClose();
    const std::vector<Point> pts = recordedClose();
    const std::vector<Window> wins = journalWindows(pts);
    ASSERT_EQ(wins.size(), 1u) << "one journal for the close";
    const Window& j = wins[0];
    ASSERT_GT(j.remove - j.end, 4u) << "several pages written in place";
    // Every point from the journal's last writes to the one before it goes
    // (the page writes between), and a spread of the writes before it.
    std::set<std::size_t> killAt = {pts.size()};
    for (std::size_t k = 1; k < j.body; k += std::max<std::size_t>(1, j.body / 8)) killAt.insert(k);
    for (std::size_t k = j.body - 1; k <= j.remove; ++k) killAt.insert(k);
    int olds = 0;
    for (std::size_t k : killAt) {
        const std::string where = "killed at point " + std::to_string(k) + " of " + std::to_string(pts.size()) + " (journal " +
                                  std::to_string(j.body) + ".." + std::to_string(j.end) + ", removed after " +
                                  std::to_string(j.remove) + ")";
        ASSERT_TRUE(testsupport::killedBySignal(testsupport::runKilledAt(k, op))) << where;
        if (k >= j.end + 1 && k <= j.remove) {
            EXPECT_TRUE(fs::exists(journal())) << where << ": a complete journal is left";
        }
        // Every other point in a copy of the folder.
        if (k % 2) copyInPlace();
        olds += !checkOrders(where + (k % 2 ? " in a copy" : ""), 600);
        restore();
    }
    // The records the table took before a kill that the index never got
    // are given their keys by the next (exclusive) open: no order stays old.
    EXPECT_EQ(olds, 0);
    // Without a kill the close gets through with every record in its orders.
    op();
    EXPECT_TRUE(checkOrders("no kill", 600));
}

// A bulk change journals the old pages it may change first, then writes the
// leaves it is done with in batches as it goes: a kill in any of those
// writes leaves every order old or new.
TEST_F(IndexJournal, AKillWhileABulkChangeWritesItsLeavesLeavesTheOrdersOldOrNew) {
    const auto op = appendAndClose();
    // Node pages written inside the file while the journal stands.
    auto pageWrites = [](const std::vector<Point>& pts, const Window& w) {
        std::size_t n = 0;
        for (std::size_t i = w.end; i + 1 < w.remove; ++i)
            if (!pts[i].rename && pts[i].pastEnd == 0 && pts[i].bytes % 512 == 0) ++n;
        return n;
    };
    const std::vector<Point> whole = recordedClose();
    ASSERT_EQ(journalWindows(whole).size(), 1u);
    const std::size_t atFlush = pageWrites(whole, journalWindows(whole)[0]);
    struct Limit {
        unsigned old = cdx::File::setHeldLimit(2);
        ~Limit() { cdx::File::setHeldLimit(old); }
    } limit;
    const std::vector<Point> pts = recordedClose();
    const std::vector<Window> wins = journalWindows(pts);
    ASSERT_EQ(wins.size(), 1u) << "one journal for the close";
    ASSERT_GT(pageWrites(pts, wins[0]), atFlush + 2) << "leaves written in batches as the change goes";
    std::set<std::size_t> killAt;
    for (std::size_t k = 1; k < wins[0].body; k += std::max<std::size_t>(1, wins[0].body / 8)) killAt.insert(k);
    for (std::size_t k = wins[0].body - 1; k <= wins[0].remove; ++k) killAt.insert(k);
    int olds = 0;
    for (std::size_t k : killAt) {
        const std::string where = "killed at point " + std::to_string(k) + " of " + std::to_string(pts.size()) + " (journal " +
                                  std::to_string(wins[0].body) + ")";
        ASSERT_TRUE(testsupport::killedBySignal(testsupport::runKilledAt(k, op))) << where;
        if (k % 2) copyInPlace();
        olds += !checkOrders(where + (k % 2 ? " in a copy" : ""), 600);
        restore();
    }
    EXPECT_EQ(olds, 0);
    op();
    EXPECT_TRUE(checkOrders("no kill", 600));
}

// A tag added to an index the program holds alone: a kill at any write
// leaves the index with its old tags only, or with the new one whole.
TEST_F(IndexJournal, AKillWhileATagIsAddedLeavesTheIndexWithItWholeOrWithout) {
    makeTable(600);
    keep();
    const auto op = [this] {
        WorkArea* w = useArea(1, table(), "T", false, false);
        createOrder(*w, {.tag = "CODE2", .key = "CODE"});
        closeAll();
    };
    const std::vector<Point> pts = writesOf(op);
    restore();
    ASSERT_GT(pts.size(), 3u);
    for (std::size_t k = 1; k <= pts.size(); ++k) {
        const std::string where = "killed at point " + std::to_string(k) + " of " + std::to_string(pts.size());
        ASSERT_TRUE(testsupport::killedBySignal(testsupport::runKilledAt(k, op))) << where;
        // Opening the table settles what the kill left.
        EXPECT_NO_THROW({
            useArea(1, table(), "T", false, false);
            closeAll();
        }) << where;
        const Orders have = entriesOf(index(), where);
        EXPECT_TRUE(have.size() == 2 || have.size() == 3) << where << ": " << have.size() << " tags";
        if (have.count("CODE2")) {
            EXPECT_EQ(have.at("CODE2").size(), 600u) << where;
        }
        restore();
    }
}

TEST_F(IndexJournal, AKillAtAnyPointOfASharedAppendThatSplitsLeavesTheOrdersOldOrNew) {
    makeTable(300);
    keep();
    std::uint32_t last = 300;
    auto op = sharedAppendsUpTo(last);
    // Appends one by one until the second journaled write (a split, or a
    // new last key): it reuses the journal file the first one left.
    std::vector<Point> pts;
    std::vector<Window> wins;
    while (wins.size() < 2 && last < 500) {
        ++last;
        pts = writesOf(op);
        EXPECT_FALSE(fs::exists(journal())) << "the journal outlived the close";
        restore();
        wins = journalWindows(pts);
    }
    ASSERT_EQ(wins.size(), 2u) << "no two appends split a node";
    const Window& j = wins.back();
    for (std::size_t k = j.body > 2 ? j.body - 2 : 1; k <= j.remove + 1 && k <= pts.size(); ++k) {
        const std::string where = "append of record " + std::to_string(last) + " killed at point " + std::to_string(k) +
                                  " (journal " + std::to_string(j.body) + ".." + std::to_string(j.end) + ", removed after " +
                                  std::to_string(j.remove) + ")";
        ASSERT_TRUE(testsupport::killedBySignal(testsupport::runKilledAt(k, op))) << where;
        if (k % 2) copyInPlace();
        // The record may be in the table, and in one order and not yet in
        // the other: each order is whole, with it or without it.
        checkOrders(where + (k % 2 ? " in a copy" : ""), last - 1);
        restore();
    }
}

// A shared appender killed at each point of a journaled write, then another
// writer that knows nothing of the journal changes the index (our engine
// with the journal set aside appends 300 records; a plain writer moves the
// change counter and adds a page): the journal belongs to a state the index
// has left and is never put back over the other writer's pages. Every open
// then finds each order equal to a rebuild from the table, or (one that may
// not write) says the index must be rebuilt, and the journal goes.
TEST_F(IndexJournal, AJournalOfAStateTheIndexHasLeftIsNeverPutBack) {
    std::uint32_t last = 300;
    std::vector<Window> wins;
    const auto op = journaledSharedAppends(last, wins);
    ASSERT_FALSE(wins.empty()) << "no append split a node";
    const Window& j = wins.back();
    struct Writer {
        const char* what;
        std::function<void()> write;
    };
    const Writer writers[] = {
        {"300 appends of a writer without the journal", [&] { appendsWithoutTheJournal(); }},
        {"a plain writer that moves the counter and adds a page",
         [&] {
             std::string b = readAll(index());
             std::uint32_t c = 0;
             for (int i = 0; i < 4; ++i) c = c << 8 | std::uint8_t(b[8 + std::size_t(i)]);
             ++c;
             for (int i = 0; i < 4; ++i) b[8 + std::size_t(i)] = char(c >> (8 * (3 - i)));
             b.append(512, '\0');
             std::ofstream out(index(), std::ios::binary | std::ios::trunc);
             out << b;
         }},
    };
    int refused = 0;
    for (const Writer& other : writers) {
        for (std::size_t k = j.body; k <= j.remove; ++k) {
            const std::string where = std::string(other.what) + " after a kill at point " + std::to_string(k) + " (journal " +
                                      std::to_string(j.body) + ".." + std::to_string(j.end) + ", removed after " +
                                      std::to_string(j.remove) + ")";
            restore();
            ASSERT_TRUE(testsupport::killedBySignal(testsupport::runKilledAt(k, op))) << where;
            other.write();
            const auto left = filesLeft();
            refused += opensSettleTo(left, rebuilt(), where);
            EXPECT_FALSE(fs::exists(journal())) << where << ": the exclusive open left the journal";
        }
    }
    // Kills in the middle of the pages in place leave an index to be rebuilt.
    EXPECT_GT(refused, 0);
}

// Our shared rebuild killed right after its journal (whole, nothing in place
// written yet), then another engine's rebuild of the index in place: it
// keeps the counter and the count (bytes 8-27 of the first page) and leaves
// the rest of that page as it stood, as the journal saved it. The journal
// is never put back over its trees, in place or in a copy of the folder:
// every open sees each order equal to a rebuild from the table.
TEST_F(IndexJournal, AJournalIsNeverPutBackOverAnotherEnginesRebuildThatKeptTheFirstPage) {
    makeTable(300);
    // Keys a program that keeps no index changed (records the open does
    // not look at): the index is behind them until it is rebuilt.
    fs::rename(index(), index() + ".away");
    {
        WorkArea* w = useArea(1, table(), "T", false, false);
        for (std::uint32_t r = 10; r <= 30; ++r) {
            w->goTo(r);
            w->putField(0, Value(code(r + 5000)));
        }
        closeAll();
    }
    fs::rename(index() + ".away", index());
    keep();
    const auto rebuildShared = [this] {
        WorkArea* w = useArea(1, table(), "T", true, false);
        if (!w->lockFile()) throw std::runtime_error("the table is locked");
        testsupport::call("OrdListRebuild");
        closeAll();
    };
    const std::vector<Window> wins = journalWindows(writesOf(rebuildShared));
    ASSERT_FALSE(wins.empty()) << "the shared rebuild wrote no journal";
    const std::size_t k = wins[0].end + 1;
    const std::string aside = tmp.file("aside.undo");
    for (bool copy : {false, true}) {
        const std::string where = copy ? "in a copy" : "in place";
        restore();
        ASSERT_TRUE(testsupport::killedBySignal(testsupport::runKilledAt(k, rebuildShared))) << where;
        ASSERT_TRUE(fs::exists(journal())) << where;
        const std::string firstPage = readAll(index()).substr(0, 512);
        const std::uintmax_t size = fs::file_size(index());
        // The other engine's rebuild: new trees, the first page as it stood,
        // the file no shorter (it leaves the pages it no longer uses).
        fs::rename(journal(), aside);
        rebuildShared();
        fs::rename(aside, journal());
        {
            std::fstream io(index(), std::ios::in | std::ios::out | std::ios::binary);
            io.write(firstPage.data(), 512);
        }
        if (fs::file_size(index()) < size) fs::resize_file(index(), size);
        if (copy) copyInPlace();
        const auto left = filesLeft();
        const Orders want = rebuilt();
        ASSERT_TRUE(entriesOf(index(), where) == want) << where << ": the other engine's rebuild is not right";
        putBack(left);
        EXPECT_EQ(opensSettleTo(left, want, where), 0) << where;
        EXPECT_FALSE(fs::exists(journal())) << where << ": the exclusive open left the journal";
    }
}

// A journal of the earlier build ("CDXUNDO1": it named the index's device and
// file number, and that build left no note in the index), left by a kill,
// then 300 appends of another writer that knows nothing of it (the index
// grows, its counter moves): the journal is never put back and the index
// never cut; every open sees each order equal to a rebuild, or says the
// index must be rebuilt. The index such a put-back left (its old pages
// over the appends, cut to its old length) is rebuilt by OrdListRebuild
// from the table and the tags' headers.
TEST_F(IndexJournal, AJournalOfTheEarlierBuildIsNeverPutBackOverAnotherWritersAppends) {
    std::uint32_t last = 300;
    std::vector<Window> wins;
    const auto op = journaledSharedAppends(last, wins);
    ASSERT_FALSE(wins.empty()) << "no append split a node";
    // The journal whole, nothing in place written yet: the files are those
    // the earlier build left at this point, but for the journal's head.
    ASSERT_TRUE(testsupport::killedBySignal(testsupport::runKilledAt(wins[0].end + 1, op)));
    const std::string now = readAll(journal());
    auto le = [](const std::string& b, std::size_t at) {
        std::uint64_t v = 0;
        for (std::size_t i = 8; i-- > 0;) v = v << 8 | std::uint8_t(b[at + i]);
        return v;
    };
    auto put = [](std::string& b, std::size_t at, std::uint64_t v) {
        for (std::size_t i = 0; i < 8; ++i) b[at + i] = char(v >> (8 * i));
    };
    const std::uint64_t body = le(now, 40), oldLength = le(now, 16);
    std::string earlier = now.substr(0, body + 16);
    struct stat st {};
    ASSERT_EQ(::stat(index().c_str(), &st), 0);
    earlier.replace(0, 8, "CDXUNDO1");
    put(earlier, 8, std::uint64_t(st.st_dev));
    put(earlier, 16, std::uint64_t(st.st_ino));
    put(earlier, 24, oldLength);
    rehash(earlier);
    {
        std::ofstream out(journal(), std::ios::binary | std::ios::trunc);
        out << earlier;
    }
    appendsWithoutTheJournal();
    ASSERT_GT(fs::file_size(index()), oldLength);
    const auto left = filesLeft();
    const Orders want = rebuilt();
    opensSettleTo(left, want, "after the appends");
    EXPECT_FALSE(fs::exists(journal())) << "the exclusive open left the journal";

    // The index as the earlier build's put-back leaves it.
    putBack(left);
    {
        std::fstream io(index(), std::ios::in | std::ios::out | std::ios::binary);
        const std::uint32_t runs = std::uint32_t(le(earlier, 32));
        std::size_t at = 48;
        for (std::uint32_t i = 0; i < runs; ++i) {
            const std::uint32_t off = std::uint32_t(le(earlier, at)), len = std::uint32_t(le(earlier, at) >> 32);
            io.seekp(off);
            io.write(earlier.data() + at + 8, len);
            at += 8 + len;
        }
    }
    fs::remove(journal());
    ASSERT_EQ(::truncate(index().c_str(), off_t(oldLength)), 0);
    WorkArea* w = nullptr;
    try {
        w = useArea(1, table(), "T", false, false);
    } catch (const RuntimeError& e) {
        FAIL() << "the exclusive open refused the damaged index: " << e.message();
    }
    testsupport::call("OrdListRebuild");
    ASSERT_EQ(w->orderCount(), 2);
    closeAll();
    EXPECT_TRUE(entriesOf(index(), "after OrdListRebuild") == want);
}

// A data folder where the users may write the table's files but not create
// new ones (kept by another account): changes that would journal are made
// without the journal, and every order stays equal to a rebuild.
TEST_F(IndexJournal, AFolderThatRefusesNewFilesStillTakesChangesThatSplit) {
    struct Case {
        const char* what;
        bool shared;
    };
    for (const Case& c : {Case{"shared appends and key changes", true}, Case{"an exclusive close after appends", false}}) {
        makeTable(600);
        for (const char* f : {"t.dbf", "t.cdx"}) ASSERT_EQ(::chmod(tmp.file(f).c_str(), 0666), 0);
        ASSERT_EQ(::chmod(tmp.path().c_str(), 0555), 0);
        // Root may create files anywhere: the changes run as an ordinary user.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
            if (::access(table().c_str(), R_OK | W_OK) != 0) ::_exit(4);
            try {
                WorkArea* w = useArea(1, table(), "T", c.shared, false);
                for (std::uint32_t i = 601; i <= 1400; ++i) {
                    append(*w, i);
                    if (c.shared) w->commit();
                }
                for (std::uint32_t r = 1; c.shared && r <= 300; ++r) {
                    w->goTo(r);
                    if (!w->lockRecord(r)) ::_exit(5);
                    w->putField(0, Value(code(r * 31)));
                    w->commit();
                    w->unlockAll();
                }
                closeAll();
            } catch (...) {
                ::_exit(6);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_EQ(::chmod(tmp.path().c_str(), 0700), 0);
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "the temporary folder is closed to an ordinary user";
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.what << ": a change was refused";
        EXPECT_TRUE(checkOrders(c.what, 600)) << c.what << ": the orders miss changes";
        closeAll();
        for (const char* f : {"t.dbf", "t.cdx"}) fs::remove(tmp.file(f));
    }
}

TEST_F(IndexJournal, AReaderWithItsNodesCachedNeverSeesHalfOfAKilledWrite) {
    makeTable(300);
    keep();
    std::uint32_t last = 300;
    auto op = [&] {
        WorkArea* w = useArea(2, table(), "W", true, false);
        for (std::uint32_t i = 301; i <= last; ++i) append(*w, i);
        closeArea(2);
    };
    const std::vector<Window> wins = untilJournaled(last, op, 1);
    ASSERT_FALSE(wins.empty());
    const Window& j = wins.back();
    // Each order walked by record numbers, as the reader sees it.
    auto walk = [](WorkArea& w) {
        std::map<int, std::vector<std::uint32_t>> out;
        for (int o = 1; o <= w.orderCount(); ++o) {
            w.setOrder(o);
            for (w.goTop(); !w.eof(); w.skip(1)) out[o].push_back(w.recNo());
        }
        return out;
    };
    for (std::size_t k = j.end; k <= j.remove; ++k) {
        const std::string where = "the writer killed at point " + std::to_string(k);
        restore();
        WorkArea* r = useArea(1, table(), "R", true, false);
        ASSERT_EQ(walk(*r)[1].size(), 300u);
        ASSERT_TRUE(testsupport::killedBySignal(testsupport::runKilledAt(k, op))) << where;
        const auto seen = walk(*r);
        closeAll();
        const Orders all = rebuilt();
        int o = 0;
        for (const char* tag : {"CODE", "NUM"}) {
            // In key order: the records of a rebuild, without the last one or with it.
            std::vector<std::uint32_t> withLast, without;
            for (const auto& e : all.at(tag)) {
                withLast.push_back(e.second);
                if (e.second < last) without.push_back(e.second);
            }
            const std::vector<std::uint32_t>& got = seen.at(++o);
            EXPECT_TRUE(got == withLast || got == without) << where << ": order " << tag << " walks " << got.size() << " records";
        }
    }
}

class HostileJournal : public IndexJournal {
protected:
    // A table whose last close was killed with a complete journal left and
    // its pages partly written (torn without the journal).
    void tornByKill() {
        const std::vector<Window> wins = journalWindows(recordedClose());
        ASSERT_EQ(wins.size(), 1u);
        torn = wins[0].end + (wins[0].remove - wins[0].end) / 2;
        untouched = wins[0].end + 1;  // the journal complete, nothing in place yet
        run = appendAndClose();
    }
    void killAt(std::size_t k) {
        restore();
        ASSERT_TRUE(testsupport::killedBySignal(testsupport::runKilledAt(k, run)));
        ASSERT_TRUE(fs::exists(journal()));
    }
    std::size_t torn = 0, untouched = 0;
    std::function<void()> run;
};

TEST_F(HostileJournal, AReaderThatMayNotWriteReadsThroughItAndTheNextWriterRollsItBack) {
    tornByKill();
    killAt(torn);
    const std::string tornBytes = readAll(index());
    // Read-only, exclusively and shared: the orders as before the write.
    for (bool shared : {false, true}) {
        auto f = cdx::File::open(index(), true, shared);
        for (cdx::Tag* t : f->tags()) {
            t->setFill(t->name() == "NUM" ? 0 : ' ');
            EXPECT_NO_THROW(t->verify()) << t->name();
            EXPECT_EQ(t->count(), 600u) << t->name();
        }
    }
    EXPECT_EQ(readAll(index()), tornBytes);
    EXPECT_TRUE(fs::exists(journal()));
    std::uint32_t added = 0, records = 0;
    // A shared writer rolls it back before its first change: the open's,
    // which gives the records the table took before the kill their keys.
    {
        WorkArea* w = useArea(1, table(), "T", true, false);
        w->setOrder(1);
        records = w->lastRec();
        EXPECT_GT(records, 600u);
        std::uint32_t seen = 0;
        for (w->goTop(); !w->eof(); w->skip(1)) ++seen;
        EXPECT_EQ(seen, records);
        append(*w, 5000);
        added = w->recNo();
        w->commit();
        closeAll();
    }
    EXPECT_FALSE(fs::exists(journal()));
    // The orders are whole, with every record.
    const Orders have = entriesOf(index(), "after the shared append");
    EXPECT_EQ(have.size(), 2u);
    for (const auto& [tag, e] : have) {
        EXPECT_EQ(e.size(), records + 1) << tag;
        EXPECT_EQ(std::count_if(e.begin(), e.end(), [&](const auto& x) { return x.second == added; }), 1) << tag;
    }
}

TEST_F(HostileJournal, OneCutShortDamagedOrOfAnotherStateIsIgnoredAndTheIndexKept) {
    tornByKill();
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
    };
    const std::vector<Case> cases = {
        {"cut short by one byte", [](std::string& j) { j.pop_back(); }},
        {"without its end mark", [](std::string& j) { j.resize(j.size() - 16); }},
        {"a changed byte", [](std::string& j) { j[60] = char(j[60] ^ 0x5A); }},
        {"empty", [](std::string& j) { j.clear(); }},
        // Whole, but not to be applied to this file.
        {"of another state of the index (its change counter)", [](std::string& j) { j[8] = char(j[8] ^ 1); rehash(j); }},
        {"a page past the file's old length", [](std::string& j) { j[51] = char(0x7F); rehash(j); }},
        {"pages out of the file's page grid", [](std::string& j) { j[48] = char(j[48] ^ 0x10); rehash(j); }},
    };
    for (const Case& c : cases) {
        killAt(untouched);
        // The table as it was before the close: with the records it took,
        // the open would (rightly) give them keys in the index.
        fs::copy_file(tmp.file("t.dbf.keep"), table(), fs::copy_options::overwrite_existing);
        const std::string before = readAll(index());
        std::string j = readAll(journal());
        c.damage(j);
        {
            std::ofstream out(journal(), std::ios::binary | std::ios::trunc);
            out << j;
        }
        // Readers leave it where it is; the first that may write removes it.
        const Orders kept = entriesOf(index(), c.name);
        EXPECT_TRUE(fs::exists(journal())) << c.name;
        (void)records();
        EXPECT_FALSE(fs::exists(journal())) << c.name;
        // Never applied: the orders are as they were, and no page but the
        // first changed (the new pages the kill left past the file's old
        // end are given back).
        EXPECT_TRUE(entriesOf(index(), c.name) == kept) << c.name;
        const std::string after = readAll(index());
        EXPECT_TRUE(after.size() <= before.size() && after.size() > 512 &&
                    after.compare(512, std::string::npos, before, 512, after.size() - 512) == 0)
            << c.name << ": the index was touched";
    }
}

// The journal lost (a copy of the table and its index alone) at each point
// where the pages in place are written: the index says so itself, and is
// refused by an open that may not write and rebuilt by one that may.
TEST_F(HostileJournal, AnIndexTornWithoutItsJournalIsRebuiltOrRefused) {
    const std::vector<Window> wins = journalWindows(recordedClose());
    ASSERT_EQ(wins.size(), 1u);
    run = appendAndClose();
    for (std::size_t k = wins[0].end + 2; k < wins[0].remove; ++k) {
        const std::string where = "killed at point " + std::to_string(k);
        killAt(k);
        fs::remove(journal());
        const std::string tornBytes = readAll(index());
        for (bool shared : {false, true}) {
            try {
                useArea(1, table(), "T", shared, true);
                ADD_FAILURE() << where << ": a torn index opened read-only" << (shared ? ", shared" : "");
            } catch (const RuntimeError& e) {
                EXPECT_NE(e.message().find("must be rebuilt"), std::string::npos) << where << ": " << e.message();
            }
            closeAll();
        }
        EXPECT_EQ(readAll(index()), tornBytes) << where;
        EXPECT_TRUE(checkOrders(where, 600)) << where << ": not rebuilt";
    }
}

TEST_F(HostileJournal, ALinkOrAFileOfOneWhoMayNotWriteTheIndexIsRefusedAndNothingTouched) {
    tornByKill();
    killAt(torn);
    const std::string tornBytes = readAll(index());
    const std::string saved = tmp.file("saved.undo");
    fs::rename(journal(), saved);
    const std::string savedBytes = readAll(saved);
    auto refused = [&](const std::string& what) {
        EXPECT_THROW(useArea(1, table(), "T", false, false), RuntimeError) << what;
        closeAll();
        EXPECT_THROW(cdx::File::open(index(), true, false), cdx::Error) << what;
        EXPECT_EQ(readAll(index()), tornBytes) << what << ": the index was touched";
        EXPECT_EQ(readAll(saved), savedBytes) << what << ": the link's target was touched";
    };
    fs::create_symlink(saved, journal());
    refused("a link");
    fs::remove(journal());
    const bool root = ::geteuid() == 0;
    if (root) {
        // Files someone may write who may not write the index.
        struct Case {
            const char* what;
            mode_t indexMode;
            gid_t indexGroup;
            mode_t journalMode;
            uid_t owner;
            gid_t group;
        };
        const std::vector<Case> cases = {
            {"a file of another user", 0644, 0, 0644, 4242, 4242},
            {"a file anyone may write", 0644, 0, 0666, 0, 0},
            {"a file of a user outside the index's group", 0664, 4242, 0644, 4243, 4242},
            {"a file its group may write, of another group", 0664, 4242, 0664, 0, 0},
        };
        for (const Case& c : cases) {
            fs::copy_file(saved, journal());
            ASSERT_EQ(::chmod(index().c_str(), c.indexMode), 0);
            ASSERT_EQ(::chown(index().c_str(), 0, c.indexGroup), 0);
            ASSERT_EQ(::chown(journal().c_str(), c.owner, c.group), 0);
            ASSERT_EQ(::chmod(journal().c_str(), c.journalMode), 0);
            refused(c.what);
            fs::remove(journal());
        }
        ASSERT_EQ(::chmod(index().c_str(), 0644), 0);
        ASSERT_EQ(::chown(index().c_str(), 0, 0), 0);
    }
    // The real one, back in its place, is rolled back at the next open; on
    // an index every account may write (a table several share), one that
    // another account's program left as well.
    fs::rename(saved, journal());
    if (root) {
        ASSERT_EQ(::chmod(index().c_str(), 0666), 0);
        ASSERT_EQ(::chown(journal().c_str(), 4242, 4242), 0);
    }
    checkOrders("the journal back", 600);
}

}  // namespace
