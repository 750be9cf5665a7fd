// Every page of an index file is in use or on its free list, and freed
// pages are used again: a new index has no page that nothing reaches, an
// index whose keys change day after day keeps about its size, and a kill at
// any write of such a change leaves each order old or new with the free
// list whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "cdx_pages_testutil.h"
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

using PageEntries = std::map<std::string, std::set<std::pair<std::string, std::uint32_t>>>;

class IndexPages : public dbftest::DataTest {
protected:
    std::string table() const { return tmp.file("t.dbf"); }
    std::string index() const { return tmp.file("t.cdx"); }

    static std::string who(std::uint32_t v) { return std::string(1, char('A' + v % 26)) + char('A' + v / 26 % 26); }
    static void put(WorkArea& w, std::uint32_t seq, std::uint32_t v) {
        w.putField(0, Value(who(v)));
        w.putField(1, Value(double(seq)));
        char text[32];
        std::snprintf(text, sizeof text, "text %08u of record", v * 2654435761u % 100000000u);
        w.putField(2, Value(std::string(text)));
    }
    // The layout of the tables of tests/fixtures/interop, with its three orders.
    void makeTable(std::uint32_t n) {
        createTable(table(), {{"WHO", 'C', 2, 0}, {"SEQ", 'N', 8, 0}, {"TEXT", 'C', 30, 0}});
        WorkArea* w = useArea(1, table(), "T", false, false);
        for (std::uint32_t i = 1; i <= n; ++i) {
            w->append();
            put(*w, i, i);
        }
        w->commit();
        createOrder(*w, {.tag = "WHOSEQ", .key = "WHO+STR(SEQ,8)"});
        createOrder(*w, {.tag = "SEQ", .key = "SEQ"});
        createOrder(*w, {.tag = "TEXT", .key = "UPPER(TEXT)"});
        closeAll();
    }
    // New keys in every order for `count` records drawn from `rng`.
    void changeKeys(WorkArea& w, std::mt19937& rng, std::uint32_t count) {
        const std::uint32_t n = w.lastRec();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t r = 1 + rng() % n;
            if (w.shared()) {
                w.unlockAll();
                ASSERT_TRUE(w.lockRecord(r));
            }
            w.goTo(r);
            put(w, 1 + rng() % 1000000, rng());
            w.commit();
        }
        w.unlockAll();
    }
    static void expectEveryPageReached(const std::string& path, const std::string& where) {
        const cdxpages::PageWalk walk = cdxpages::walkPages(path);
        EXPECT_TRUE(walk.faults.empty()) << where << ": " << walk.faults.front();
        EXPECT_TRUE(walk.unreachable.empty()) << where << ": " << walk.unreachable.size() << " of " << walk.pages
                                              << " pages reached by nothing, the first at " << *walk.unreachable.begin();
    }
    static PageEntries entriesOf(const std::string& path) {
        PageEntries out;
        auto f = cdx::File::open(path, true, false);
        for (cdx::Tag* t : f->tags()) {
            t->setFill(t->name() == "SEQ" ? 0 : ' ');
            EXPECT_NO_THROW(t->verify()) << t->name();
            auto& e = out[t->name()];
            cdx::Cursor c;
            for (bool ok = t->first(c); ok; ok = t->next(c)) e.emplace(std::string(c.key.begin(), c.key.end()), c.rec);
        }
        return out;
    }
    // An independent reader of the file (when installed) walks every tag
    // in the order this engine does.
    void expectIndependentReaderWalks(const PageEntries& orders) {
        if (std::system("perl -MXBase::Index -e 1 2>/dev/null") != 0) return;
        const std::string script = tmp.file("walk.pl");
        std::ofstream(script) << "use XBase::Index;\n"
                                 "my ($file,$tag,$type)=@ARGV;\n"
                                 "my $idx = new XBase::Index($file, 'tag'=>$tag, 'type'=>$type) or die XBase::Index->errstr;\n"
                                 "$idx->prepare_select;\n"
                                 "while (my ($key,$val)=$idx->fetch) { print \"$val\\n\"; }\n";
        for (const auto& [tag, entries] : orders) {
            const std::string out = tmp.file(tag + ".txt");
            const std::string cmd = "perl " + script + " " + index() + " " + tag + " " + (tag == "SEQ" ? "N" : "C") + " > " + out;
            EXPECT_EQ(std::system(cmd.c_str()), 0) << tag;
            std::vector<std::uint32_t> theirs, ours;
            std::ifstream in(out);
            for (std::uint32_t r; in >> r;) theirs.push_back(r);
            for (const auto& e : entries) ours.push_back(e.second);
            EXPECT_TRUE(theirs == ours) << "tag " << tag << ": the independent reader walks " << theirs.size() << " entries";
        }
    }
    // The index as a rebuild from the table makes it, and its size.
    std::uintmax_t rebuiltSize() {
        useArea(1, table(), "T", false, false);
        testsupport::call("OrdListRebuild");
        closeAll();
        return fs::file_size(index());
    }
};

}  // namespace

TEST_F(IndexPages, ANewIndexHasNoPageNothingReaches) {
    for (std::uint32_t n : {0u, 1u, 500u, 5000u}) {
        SCOPED_TRACE(n);
        fs::remove(table());
        fs::remove(index());
        makeTable(n);
        expectEveryPageReached(index(), "new index of " + std::to_string(n) + " records");
        expectIndependentReaderWalks(entriesOf(index()));
        // And rebuilt as it stands.
        rebuiltSize();
        expectEveryPageReached(index(), "rebuilt");
    }
}

TEST_F(IndexPages, AnIndexWhoseKeysChangeEveryDayKeepsItsSize) {
    struct Mode {
        const char* name;
        bool shared;
    } modes[] = {{"exclusive", false}, {"shared", true}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        fs::remove(table());
        fs::remove(index());
        makeTable(3000);
        const std::uintmax_t fresh = fs::file_size(index());
        std::mt19937 rng{7};
        // Ten days of 600 changes each: as many changes as records twice.
        for (int day = 1; day <= 10; ++day) {
            WorkArea* w = useArea(1, table(), "T", m.shared, false);
            changeKeys(*w, rng, 600);
            closeAll();
            expectEveryPageReached(index(), "after day " + std::to_string(day));
            // Closed alone with the file, nothing is left noted (bytes 48
            // on of the first page) for the next open to look at.
            if (!m.shared) {
                EXPECT_EQ(dbftest::readAll(index()).substr(48, 12), std::string(12, '\0')) << "day " << day;
            }
        }
        const std::uintmax_t changed = fs::file_size(index());
        const PageEntries kept = entriesOf(index());
        expectIndependentReaderWalks(kept);
        const std::uintmax_t rebuilt = rebuiltSize();
        EXPECT_TRUE(kept == entriesOf(index())) << "the orders differ from a rebuild";
        EXPECT_LE(double(changed), 1.15 * double(rebuilt)) << "new " << fresh << ", after the changes " << changed << ", rebuilt " << rebuilt;
    }
}

// Changes that empty leaves (their pages go to the free list) and fill
// others (splits take pages from it), killed at every write: each order is
// old or new, and no page is both on the free list and in use.
TEST_F(IndexPages, AKillAtAnyWriteOfAChangeThatFreesAndTakesPagesLeavesTheOrdersOldOrNew) {
    makeTable(600);
    // A first change puts pages on the free list.
    auto change = [this](std::uint32_t seed) {
        return [this, seed] {
            WorkArea* w = useArea(1, table(), "T", false, false);
            std::mt19937 rng{seed};
            for (std::uint32_t r = 1; r <= 600; r += 3 + rng() % 6) {
                w->goTo(r);
                put(*w, 900000 + r, rng());
            }
            // And appends whose keys crowd in among the first ones: splits.
            for (std::uint32_t i = 1; i <= 200; ++i) {
                w->append();
                put(*w, 1 + rng() % 100, rng());
            }
            closeAll();
        };
    };
    change(1)();
    ASSERT_GT(cdxpages::walkPages(index()).free, 0u) << "the first change freed no page";
    for (const char* f : {"t.dbf", "t.cdx"}) fs::copy_file(tmp.file(f), tmp.file(std::string(f) + ".keep"));
    const PageEntries before = entriesOf(index());
    const auto op = change(2);
    std::size_t points = 0;
    {
        WriteFaultHook old = setWriteFaultHook([&](const WriteRequest& r) {
            ++points;
            return WriteOutcome{r.bytes, 0};
        });
        op();
        setWriteFaultHook(old);
    }
    const PageEntries after = entriesOf(index());
    ASSERT_TRUE(before != after);
    {
        // The change took pages off the list (and put others on it).
        const std::set<std::uint32_t> wasFree = cdxpages::walkPages(tmp.file("t.cdx.keep")).freePages;
        const cdxpages::PageWalk now = cdxpages::walkPages(index());
        ASSERT_TRUE(std::any_of(wasFree.begin(), wasFree.end(), [&](std::uint32_t p) { return !now.freePages.count(p); }));
        ASSERT_TRUE(std::any_of(now.freePages.begin(), now.freePages.end(), [&](std::uint32_t p) { return !wasFree.count(p); }));
    }
    ASSERT_GT(points, 3u);
    for (std::size_t k = 1; k <= points; ++k) {
        const std::string where = "killed at write " + std::to_string(k) + " of " + std::to_string(points);
        closeAll();
        for (const auto& e : fs::directory_iterator(tmp.path()))
            if (e.path().filename().string().find(".~") != std::string::npos) fs::remove(e.path());
        for (const char* f : {"t.dbf", "t.cdx"}) fs::copy_file(tmp.file(std::string(f) + ".keep"), tmp.file(f), fs::copy_options::overwrite_existing);
        ASSERT_TRUE(testsupport::killedBySignal(testsupport::runKilledAt(k, op))) << where;
        // An open of the index alone settles what the kill left of its write.
        cdx::File::open(index(), false, false)->close();
        const PageEntries now = entriesOf(index());
        EXPECT_TRUE(now == before || now == after) << where;
        const cdxpages::PageWalk walk = cdxpages::walkPages(index());
        EXPECT_TRUE(walk.faults.empty()) << where << ": " << walk.faults.front();
    }
}

// The free list is outside input: a head or a link that cannot be right
// ends the list there, and no page of it is given out twice or taken while
// a tree uses it.
TEST_F(IndexPages, AFreeListThatCannotBeRightEndsWhereItGoesWrong) {
    makeTable(600);
    {
        WorkArea* w = useArea(1, table(), "T", false, false);
        std::mt19937 rng{3};
        changeKeys(*w, rng, 400);
        closeAll();
    }
    const std::string good = dbftest::readAll(index());
    auto le32 = [&](std::size_t o) {
        return std::uint32_t(std::uint8_t(good[o])) | std::uint32_t(std::uint8_t(good[o + 1])) << 8 |
               std::uint32_t(std::uint8_t(good[o + 2])) << 16 | std::uint32_t(std::uint8_t(good[o + 3])) << 24;
    };
    const std::uint32_t head = le32(4);
    ASSERT_NE(head, 0u) << "no free page to spoil";
    struct Spoil {
        const char* name;
        std::size_t at;       // where four bytes change
        std::uint32_t value;  // little-endian
    } spoils[] = {
        {"the documented empty list", 4, 0xFFFFFFFFu},
        {"a head past the end", 4, std::uint32_t(good.size() + 4096)},
        {"a head off the page grid", 4, head + 100},
        {"a head on the directory's header", 4, 512},
        {"a link back to itself", head, head},
        {"a link past the end", head, std::uint32_t(good.size() + 512)},
    };
    for (const Spoil& s : spoils) {
        SCOPED_TRACE(s.name);
        std::string bytes = good;
        for (int k = 0; k < 4; ++k) bytes[s.at + std::size_t(k)] = char(s.value >> (8 * k));
        {
            std::ofstream o(index(), std::ios::binary | std::ios::trunc);
            o << bytes;
        }
        // Appends that need many new pages (too few to go in as a bulk
        // change). The table keeps them from case to case: the index, put
        // back each time, gets the keys of an earlier case's records at the
        // open, and its file grows past what the spoilt link names.
        WorkArea* w = useArea(1, table(), "T", false, false);
        std::mt19937 rng{11};
        for (int i = 0; i < 1000; ++i) {
            w->append();
            put(*w, 1 + rng() % 1000000, rng());
        }
        closeAll();
        const PageEntries kept = entriesOf(index());
        const cdxpages::PageWalk walk = cdxpages::walkPages(index());
        // The spoilt link may stay on the list; no page is both in use and free.
        for (const std::string& f : walk.faults) EXPECT_EQ(f.find("in use"), std::string::npos) << f;
        rebuiltSize();
        EXPECT_TRUE(kept == entriesOf(index())) << "the orders differ from a rebuild";
    }
}

// A free-list head that names the second page of a tag's header: with a key
// expression of four letters and no FOR condition that page holds the
// expression, a NUL and zeros, as a free page does. It is in use whatever it
// holds: changes that need new pages leave the tag whole, every open works
// and the orders equal a rebuild.
TEST_F(IndexPages, AFreeListThatNamesATagHeadersSecondPageNeverTakesIt) {
    createTable(table(), {{"CODE", 'C', 10, 0}, {"SEQ", 'N', 8, 0}});
    {
        WorkArea* w = useArea(1, table(), "T", false, false);
        for (std::uint32_t i = 1; i <= 500; ++i) {
            w->append();
            w->putField(0, Value(dbftest::code(i)));
            w->putField(1, Value(double(i)));
        }
        w->commit();
        createOrder(*w, {.tag = "CODE", .key = "CODE"});
        createOrder(*w, {.tag = "SEQ", .key = "SEQ"});
        closeAll();
    }
    std::uint32_t second = 0;
    {
        auto f = cdx::File::open(index(), true, false);
        second = f->tag("CODE")->headerOffset() + 512;
    }
    {
        std::fstream io(index(), std::ios::binary | std::ios::in | std::ios::out);
        const char head[4] = {char(second), char(second >> 8), char(second >> 16), char(second >> 24)};
        io.seekp(4);
        io.write(head, 4);
    }
    {
        // Appends that split leaves of both orders: new pages.
        WorkArea* w = useArea(1, table(), "T", false, false);
        for (std::uint32_t i = 501; i <= 900; ++i) {
            w->append();
            w->putField(0, Value(dbftest::code(i * 3)));
            w->putField(1, Value(double(i % 50)));
        }
        closeAll();
    }
    {
        auto f = cdx::File::open(index(), true, false);
        EXPECT_EQ(f->tag("CODE")->keyExpr(), "CODE");
    }
    const PageEntries kept = entriesOf(index());
    rebuiltSize();
    EXPECT_TRUE(kept == entriesOf(index())) << "the orders differ from a rebuild";
}
