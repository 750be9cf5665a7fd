// The look an open takes at an index's keys. A table another program
// emptied or cut short beside its old index (ours, or one the other engine
// keeps without a record count) is rebuilt by an open that may write and
// refused by one that may not; a unique order is looked at too; the keys
// another engine writes for a value where this engine writes another (dates
// stored as digits that are no date, STR without a width or of a value that
// rounds to zero from below) are taken as they are, and an open that
// changes nothing leaves the index file as it was, byte for byte and its
// time too. A refusal names the record, the order and the key it expected.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "dbf_test_util.h"
#include "runtime/core/date.h"
#include "runtime/core/error.h"
#include "runtime/data/cdx_file.h"
#include "runtime/data/cdx_key.h"
#include "runtime/data/collation.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"
#include "tests/support/value_text.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

using CheckedEntries = std::map<std::string, std::set<std::pair<std::string, std::uint32_t>>>;

struct CheckMode {
    const char* name;
    bool shared;
    bool readOnly;
};
constexpr CheckMode kCheckModes[] = {
    {"exclusive", false, false}, {"shared", true, false}, {"read-only", false, true}, {"shared read-only", true, true}};

class IndexCheck : public dbftest::DataTest {
protected:
    // A table of n records (CODE C8, NAME C10, AMT N10.2, DAY D) with the
    // orders given, in a folder of its own.
    std::string makeTable(const std::string& name, std::uint32_t n, const std::vector<NewOrder>& orders) {
        const std::string dir = tmp.file(name);
        fs::create_directories(dir);
        const std::string dbf = dir + "/t.dbf";
        createTable(dbf, {{"CODE", 'C', 8, 0}, {"NAME", 'C', 10, 0}, {"AMT", 'N', 10, 2}, {"DAY", 'D', 8, 0}});
        WorkArea* w = useArea(1, dbf, "T", false, false);
        for (std::uint32_t i = 1; i <= n; ++i) {
            w->append();
            w->putField(0, Value(code(i)));
            w->putField(1, Value("N" + std::to_string(i % 37)));
            w->putField(2, Value::num(double(i % 101) * 1.25 - 40, 2));
            w->putField(3, Value::date(2451545 + std::int32_t(i % 400)));
        }
        w->commit();
        for (const NewOrder& o : orders) createOrder(*w, o);
        closeAll();
        return dbf;
    }
    static std::string code(std::uint32_t i) {
        char b[16];
        std::snprintf(b, sizeof b, "C%07u", (i * 7919u) % 10000000u);
        return b;
    }
    static std::string cdxOf(const std::string& dbf) { return fs::path(dbf).replace_extension(".cdx").string(); }

    // As a program that keeps no index leaves a table it emptied or cut:
    // the count in the header, the records past it gone.
    static void cutTable(const std::string& dbf, std::uint32_t n) {
        std::string b = dbftest::readAll(dbf);
        const std::uint32_t hdr = std::uint8_t(b[8]) | std::uint32_t(std::uint8_t(b[9])) << 8;
        const std::uint32_t len = std::uint8_t(b[10]) | std::uint32_t(std::uint8_t(b[11])) << 8;
        for (int i = 0; i < 4; ++i) b[std::size_t(4 + i)] = char((n >> (8 * i)) & 0xFF);
        b.resize(hdr + std::size_t(n) * len);
        b += '\x1A';
        std::ofstream(dbf, std::ios::binary | std::ios::trunc) << b;
    }
    // The header's record count alone, as a damaged header sector or
    // another program leaves it.
    static void setCount(const std::string& dbf, std::uint32_t n) {
        std::fstream f(dbf, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4);
        for (int i = 0; i < 4; ++i) f.put(char((n >> (8 * i)) & 0xFF));
    }
    // The clients fixture (2,000 records) and the other engine's own index
    // of it (seven tags, no count of records kept) in a folder of its own.
    std::string clients(const std::string& name) {
        const char* env = std::getenv("QRF_FIXTURES");
        const fs::path fixtures(env ? env : QRF_FIXTURES);
        const fs::path dir = tmp.file(name);
        fs::create_directories(dir);
        for (const char* ext : {".dbf", ".fpt"})
            fs::copy_file(fixtures / "data" / (std::string("clients") + ext), dir / (std::string("t") + ext));
        fs::copy_file(fixtures / "cdx" / "clients.cdx", dir / "t.cdx");
        for (const char* f : {"t.dbf", "t.fpt", "t.cdx"}) fs::permissions(dir / f, fs::perms::owner_read | fs::perms::owner_write);
        return (dir / "t.dbf").string();
    }
    // Writes a field's text into a record as another program would.
    static void putRaw(const std::string& dbf, std::uint32_t rec, std::uint32_t offset, const std::string& text) {
        const std::string b = dbftest::readAll(dbf);
        const std::uint32_t hdr = std::uint8_t(b[8]) | std::uint32_t(std::uint8_t(b[9])) << 8;
        const std::uint32_t len = std::uint8_t(b[10]) | std::uint32_t(std::uint8_t(b[11])) << 8;
        std::fstream f(dbf, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(hdr + std::uint64_t(rec - 1) * len + offset));
        f.write(text.data(), std::streamsize(text.size()));
    }
    // As another engine keeps an index: no record count beside the change
    // counter (bytes 16 on of the first page are zero there, and so is what
    // this engine notes after them), and the counter moved by its change.
    static void asOtherEngines(const std::string& cdx) {
        std::string b = dbftest::readAll(cdx);
        std::fill(b.begin() + 16, b.begin() + 500, '\0');
        b[11] = char(b[11] + 1);
        std::ofstream(cdx, std::ios::binary | std::ios::trunc) << b;
    }
    static CheckedEntries entriesIn(const std::string& cdx) {
        CheckedEntries out;
        auto f = cdx::File::open(cdx, true, false);
        for (cdx::Tag* t : f->tags()) {
            auto& e = out[t->name()];
            cdx::Cursor c;
            for (bool ok = t->first(c); ok; ok = t->next(c)) e.emplace(std::string(c.key.begin(), c.key.end()), c.rec);
        }
        return out;
    }
    // The orders a rebuild from the table makes (the same tags).
    CheckedEntries rebuilt(const std::string& dbf) {
        const std::string ref = tmp.file("ref");
        fs::remove_all(ref);
        fs::create_directories(ref);
        fs::copy_file(dbf, ref + "/t.dbf");
        fs::copy_file(cdxOf(dbf), ref + "/t.cdx");
        if (fs::exists(fs::path(dbf).replace_extension(".fpt"))) fs::copy_file(fs::path(dbf).replace_extension(".fpt"), ref + "/t.fpt");
        useArea(2, ref + "/t.dbf", "REF", false, false);
        testsupport::call("OrdListRebuild");
        closeAll();
        return entriesIn(ref + "/t.cdx");
    }
    // An index that does not belong: a read-only open is refused and leaves
    // it as it was, one that may write rebuilds it (true then).
    bool rebuiltOrRefused(const std::string& dbf, const CheckMode& m) {
        const std::string before = dbftest::readAll(cdxOf(dbf));
        const std::string refused = refusal(dbf, m);
        if (m.readOnly) {
            EXPECT_NE(refused.find("must be rebuilt"), std::string::npos) << refused;
            EXPECT_TRUE(dbftest::readAll(cdxOf(dbf)) == before) << "a refused open wrote the index";
            return false;
        }
        EXPECT_EQ(refused, "");
        EXPECT_TRUE(entriesIn(cdxOf(dbf)) == rebuilt(dbf)) << "the orders differ from a rebuild";
        return refused.empty();
    }
    // Opens as the mode says: "" when it opened, else the refusal.
    static std::string refusal(const std::string& dbf, const CheckMode& m) {
        try {
            useArea(1, dbf, "T", m.shared, m.readOnly);
            closeAll();
            return {};
        } catch (const RuntimeError& e) {
            closeAll();
            return e.message().empty() ? "refused" : e.message();
        }
    }
};

const std::vector<NewOrder> kCheckedTags = {
    {.tag = "CODE", .key = "CODE"}, {.tag = "AMT", .key = "AMT"}, {.tag = "DAYNAME", .key = "DTOS(DAY)+NAME"}};

}  // namespace

// Emptied (a count of 0) or cut from 500 to 300, 400 or 499 records by a
// program that keeps no index: the old index names records that are gone or
// others, ours with its record count or the other engine's without (the
// removed records' keys then lie anywhere inside the orders). Used as it
// stood, a seek of a removed record's key landed on a new record.
TEST_F(IndexCheck, AnEmptiedOrCutTableBesideItsOldIndexIsRebuiltOrRefused) {
    for (bool other : {false, true})
        for (std::uint32_t left : {0u, 300u, 400u, 499u})
            for (const CheckMode& m : kCheckModes) {
                const std::string what =
                    std::string(other ? "other engine's" : "ours") + ", " + std::to_string(left) + " left, " + m.name;
                SCOPED_TRACE(what);
                const std::string dbf = makeTable(what, 500, kCheckedTags);
                if (other) asOtherEngines(cdxOf(dbf));
                cutTable(dbf, left);
                if (!rebuiltOrRefused(dbf, m)) continue;
                // New records take the numbers of the removed ones: a seek
                // of a removed record's key finds nothing.
                WorkArea* w = useArea(1, dbf, "T", m.shared, false);
                for (int i = 0; i < 3; ++i) {
                    w->append();
                    w->putField(0, Value("NEW" + std::to_string(i)));
                }
                w->unlockAll();
                testsupport::call("OrdSetFocus", {"CODE"});
                EXPECT_FALSE(testsupport::call("DbSeek", {Value(code(left + 2))}).b());
                closeAll();
            }
}

// Another program changed 300 keys of 500 records of a table whose index
// holds one unique order: the order no longer answers for the records.
TEST_F(IndexCheck, AUniqueOrderIsLookedAtToo) {
    for (const CheckMode& m : kCheckModes) {
        SCOPED_TRACE(m.name);
        const std::string dbf = makeTable(std::string("unique ") + m.name, 500, {{.tag = "CODE", .key = "CODE", .unique = true}});
        for (std::uint32_t r = 1; r <= 500; ++r)
            if (r % 5 < 3) putRaw(dbf, r, 1, "X" + code(r).substr(1));
        rebuiltOrRefused(dbf, m);
    }
}

// A table and index as the other engine writes them: dates stored as
// "00000000" or as digits that are no date (it keys DTOS of them as those
// digits), STR of a field without a width (the field's width there, 13
// places here) and STR of a value that rounds to zero from below ("    -0"
// there, "     0" here). Every open takes the index, and one that may write
// changes nothing but the count and the table's state it stores beside the
// change counter; a key really missing is refused with the record, the
// order and the key expected.
TEST_F(IndexCheck, TheKeysAnotherEngineWritesAreTakenAsTheyAre) {
    struct Row {
        const char* name;
        const char* day;  // as stored
        const char* amt;  // as stored (N 10.2)
        const char* str;  // the other engine's STR(AMT)
        const char* str6; // and STR(AMT,6)
    } rows[] = {
        {"ANNA", "20240115", "     12.40", "     12.40", "    12"},
        {"BERT", "00000000", "     -0.30", "     -0.30", "    -0"},
        {"CARL", "20230231", "     -3.25", "     -3.25", "    -3"},
        {"DORA", "19000000", "      0.00", "      0.00", "     0"},
        {"EMIL", "        ", "     -0.00", "     -0.00", "    -0"},
        {"FRED", "19991231", "   1000.00", "   1000.00", "  1000"},
        // STR(AMT) in the field's width without decimals.
        {"GUNA", "99999999", "      0.86", "         1", "     1"},
        {"HUGO", "2023xx01", "     -0.14", "        -0", "    -0"},
    };
    // A date field alone: a date that is no date is the "illegal date",
    // day -1 (key bytes 40 0F FF FF FF FF FF FF).
    auto dayKey = [](const Row& x) {
        const std::string day = x.day;
        if (day == "        " || day == "00000000") return cdx::doubleKey(0);
        const std::int32_t d = storageToDate(day);
        return cdx::doubleKey(d ? double(d) : -1.0);
    };
    const std::string dir = tmp.file("peer");
    fs::create_directories(dir);
    const std::string dbf = dir + "/t.dbf", cdx = dir + "/t.cdx";
    createTable(dbf, {{"NAME", 'C', 10, 0}, {"AMT", 'N', 10, 2}, {"DAY", 'D', 8, 0}});
    {
        WorkArea* w = useArea(1, dbf, "T", false, false);
        for (std::size_t i = 0; i < std::size(rows); ++i) w->append();
        closeAll();
    }
    for (std::uint32_t r = 1; r <= std::size(rows); ++r) {
        const Row& row = rows[r - 1];
        putRaw(dbf, r, 1, (std::string(row.name) + "          ").substr(0, 10));
        putRaw(dbf, r, 11, row.amt);
        putRaw(dbf, r, 21, row.day);
    }
    {
        // The structural index flag, as the other engine sets it.
        std::fstream f(dbf, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(28);
        f.put('\x01');
    }
    {
        auto f = cdx::File::create(cdx, false);
        auto tag = [&](const char* name, const char* expr, unsigned len, auto key) {
            cdx::TagDef d;
            d.name = name;
            d.keyExpr = expr;
            d.keyLen = len;
            d.collation = currentCollation().name;
            cdx::Tag* t = f->addTag(d);
            for (std::uint32_t r = 1; r <= std::size(rows); ++r) {
                const std::string k = key(rows[r - 1]);
                t->insert(reinterpret_cast<const std::uint8_t*>(k.data()), r);
            }
        };
        tag("DAYNAME", "DTOS(DAY)+NAME", 18, [](const Row& x) { return std::string(x.day) + (std::string(x.name) + "      ").substr(0, 10); });
        tag("STRAMT", "STR(AMT)", 10, [](const Row& x) { return std::string(x.str); });
        tag("STR6", "STR(AMT,6)", 6, [](const Row& x) { return std::string(x.str6); });
        tag("DAY", "DAY", 8, dayKey);
        f->close();
    }
    asOtherEngines(cdx);
    auto unstamped = [](std::string b) { return b.replace(8, 36, 36, '\0'); };
    const std::string before = unstamped(dbftest::readAll(cdx));
    for (const CheckMode& m : kCheckModes) {
        SCOPED_TRACE(m.name);
        asOtherEngines(cdx);
        EXPECT_EQ(refusal(dbf, m), "");
        EXPECT_TRUE(unstamped(dbftest::readAll(cdx)) == before) << "the index was written";
    }
    // A change of the record removes the entry whichever spelling it has.
    {
        WorkArea* w = useArea(1, dbf, "T", false, false);
        for (std::uint32_t r : {3u, 7u, 8u}) {
            w->goTo(r);
            w->putField(1, Value::num(5, 2));
            w->putField(2, Value::date(2451545));
        }
        closeAll();
        for (auto& [tag, es] : entriesIn(cdx)) {
            SCOPED_TRACE(tag);
            EXPECT_EQ(es.size(), std::size(rows));
            for (std::uint32_t r : {3u, 7u, 8u})
                EXPECT_EQ(std::count_if(es.begin(), es.end(), [r](const auto& e) { return e.second == r; }), 1) << r;
        }
    }
    // A record whose key another program changed is no spelling.
    putRaw(dbf, 1, 1, "ANNE      ");
    const std::string refused = refusal(dbf, {"read-only", false, true});
    EXPECT_NE(refused.find("record 1 "), std::string::npos) << refused;
    EXPECT_NE(refused.find("order DAYNAME"), std::string::npos) << refused;
    EXPECT_NE(refused.find("\"20240115ANNE      \""), std::string::npos) << refused;
}

// An open that may write and changes nothing writes nothing: the file keeps
// its bytes and its time, ours and the other engine's (once an open stored
// the count of records it holds keys for).
TEST_F(IndexCheck, AnOpenThatChangesNothingLeavesTheIndexAsItWas) {
    const std::string ours = makeTable("ours", 300, kCheckedTags);
    std::vector<std::string> tables{ours};
    const char* env = std::getenv("QRF_FIXTURES");
    const fs::path fixtures(env ? env : QRF_FIXTURES);
    for (const char* name : {"clients", "types2"}) {
        const fs::path dir = tmp.file(std::string("peer-") + name);
        fs::create_directories(dir);
        for (const char* ext : {".dbf", ".fpt"}) {
            fs::copy_file(fixtures / "data" / (std::string(name) + ext), dir / (std::string(name) + ext));
            fs::permissions(dir / (std::string(name) + ext), fs::perms::owner_read | fs::perms::owner_write);
        }
        fs::copy_file(fixtures / "cdx" / (std::string(name) + ".cdx"), dir / (std::string(name) + ".cdx"));
        fs::permissions(dir / (std::string(name) + ".cdx"), fs::perms::owner_read | fs::perms::owner_write);
        tables.push_back((dir / (std::string(name) + ".dbf")).string());
        useArea(1, tables.back(), "T", false, false);
        closeAll();
    }
    for (const std::string& dbf : tables)
        for (bool shared : {false, true}) {
            SCOPED_TRACE(dbf + (shared ? " shared" : " exclusive"));
            const std::string cdx = cdxOf(dbf);
            const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
            fs::last_write_time(cdx, old);
            const std::string before = dbftest::readAll(cdx);
            WorkArea* w = useArea(1, dbf, "T", shared, false);
            w->goTop();
            w->skip(5);
            closeAll();
            EXPECT_TRUE(dbftest::readAll(cdx) == before) << "the index was written";
            EXPECT_EQ(fs::last_write_time(cdx), old);
        }
}

// The table's state an index of ours keeps spares the look only where the
// look would find nothing: a plain writer's change of a key field in any one
// of the records the look takes (16 of 1,000: the first two, the last two
// and pairs evenly between) is seen, the count unchanged.
TEST_F(IndexCheck, AChangeOfEachRecordTheLookTakesIsSeen) {
    const std::string made = makeTable("sampled", 1000, kCheckedTags);
    const fs::path from = fs::path(made).parent_path();
    for (std::uint32_t k = 0; k < 16; ++k) {
        const std::uint32_t r = 1 + 998 * (k / 2) / 7 + k % 2;
        for (const CheckMode& m : {kCheckModes[0], kCheckModes[3]}) {
            SCOPED_TRACE("record " + std::to_string(r) + ", " + m.name);
            const fs::path dir = tmp.file("sampled-" + std::to_string(r) + m.name);
            fs::create_directories(dir);
            for (const char* f : {"t.dbf", "t.cdx"}) fs::copy_file(from / f, dir / f);
            const std::string dbf = (dir / "t.dbf").string();
            putRaw(dbf, r, 1, "Z" + code(r).substr(1));
            rebuiltOrRefused(dbf, m);
        }
    }
    // Beside an index that keeps no state (the other engine's), opened
    // read-only again and again: each change is seen by the next open, and
    // taken back, the index is used again.
    asOtherEngines(cdxOf(made));
    for (std::uint32_t k = 0; k < 16; ++k) {
        const std::uint32_t r = 1 + 998 * (k / 2) / 7 + k % 2;
        SCOPED_TRACE("record " + std::to_string(r) + ", the other engine's index");
        EXPECT_EQ(refusal(made, kCheckModes[2]), "");
        putRaw(made, r, 1, "Z" + code(r).substr(1));
        EXPECT_NE(refusal(made, kCheckModes[2]).find("must be rebuilt"), std::string::npos);
        putRaw(made, r, 1, code(r));
    }
}

// The other engine's own index (the clients fixture: seven tags, no count
// of records kept) beside its table cut by a program that keeps no index, by
// one record and by a fifth: the removed records' keys lie inside the
// orders. An open that may write rebuilds it, one that may not refuses it;
// uncut, an open that may write stores the count, and the next opens of the
// table cut then see it by the count.
TEST_F(IndexCheck, TheOtherEnginesIndexBesideACutTableIsRebuiltOrRefused) {
    for (bool counted : {false, true})
        for (std::uint32_t left : {1999u, 1600u})
            for (const CheckMode& m : kCheckModes) {
                const std::string what = std::string(counted ? "counted, " : "") + std::to_string(left) + " left, " + m.name;
                SCOPED_TRACE(what);
                const std::string dbf = clients(what);
                if (counted) {
                    useArea(1, dbf, "T", false, false);
                    closeAll();
                    std::uint32_t n = 0;
                    ASSERT_TRUE(cdx::File::open(cdxOf(dbf), true, false)->storedRecords(n));
                    EXPECT_EQ(n, 2000u);
                }
                cutTable(dbf, left);
                const std::string before = dbftest::readAll(cdxOf(dbf));
                const std::string refused = refusal(dbf, m);
                if (m.readOnly) {
                    EXPECT_NE(refused.find("must be rebuilt"), std::string::npos) << refused;
                    EXPECT_TRUE(dbftest::readAll(cdxOf(dbf)) == before) << "a refused open wrote the index";
                    continue;
                }
                EXPECT_EQ(refused, "");
                // Rebuilt: each order that takes every record holds each
                // record once.
                useArea(1, dbf, "T", m.shared, true);
                for (const char* tag : {"BORN", "CITYNAME", "DEBTDESC", "ID", "NAME"}) {
                    testsupport::call("OrdSetFocus", {tag});
                    std::set<std::uint32_t> seen;
                    for (testsupport::call("DbGoTop"); !testsupport::call("Eof").b(); testsupport::call("DbSkip"))
                        seen.insert(std::uint32_t(testsupport::call("RecNo").n()));
                    EXPECT_EQ(seen.size(), left) << tag;
                    EXPECT_EQ(seen.empty() ? 0u : *seen.rbegin(), left) << tag;
                }
                closeAll();
            }
}

// A leaf of the order whose record numbers the open reads, made to say 244
// entries of two bytes, on the last page of a run of 64 pages the look reads
// in one piece: its entries fill the page to the last byte, and four bytes
// read from the last one went past the page and the read buffer. Its record
// numbers lie past the table: beside an index that keeps no count (as the
// other engine keeps it, so the open reads every leaf's record numbers), an
// open that may write rebuilds it and one that may not refuses it.
TEST_F(IndexCheck, ALeafWhoseEntriesFillItsPageIsReadInsideThePage) {
    const std::string made = makeTable("full leaf", 2000, {{.tag = "LONG", .key = "CODE+NAME+DTOS(DAY)"}});
    std::string b = dbftest::readAll(cdxOf(made));
    auto u8 = [&](std::size_t o) { return std::uint32_t(std::uint8_t(b[o])); };
    auto le16 = [&](std::size_t o) { return u8(o) | u8(o + 1) << 8; };
    auto be32 = [&](std::size_t o) { return u8(o) << 24 | u8(o + 1) << 16 | u8(o + 2) << 8 | u8(o + 3); };
    std::uint32_t hdr = 0;
    {
        const auto f = cdx::File::open(cdxOf(made), true, false);
        for (cdx::Tag* t : f->tags())
            if (t->name() == "LONG") hdr = t->headerOffset();
    }
    ASSERT_NE(hdr, 0u);
    const unsigned kl = le16(hdr + 12);
    std::vector<std::uint32_t> pages, level{u8(hdr) | u8(hdr + 1) << 8 | le16(hdr + 2) << 16};
    while (!level.empty()) {
        std::vector<std::uint32_t> below;
        for (std::uint32_t off : level) {
            pages.push_back(off);
            if (!(le16(off) & 2))
                for (unsigned i = 0; i < le16(off + 2); ++i) below.push_back(be32(off + 12 + i * (kl + 8) + kl + 4));
        }
        level.swap(below);
    }
    std::sort(pages.begin(), pages.end());
    std::uint32_t last = 0;  // of the first run of 64 neighbouring pages
    for (std::size_t i = 0; i < pages.size() && !last;) {
        std::size_t j = i + 1;
        while (j < pages.size() && j - i < 64 && pages[j] == pages[j - 1] + 512) ++j;
        if (j - i == 64) last = pages[j - 1];
        i = j;
    }
    ASSERT_NE(last, 0u) << "no run of 64 pages";
    ASSERT_TRUE(le16(last) & 2) << "not a leaf";
    // 244 entries of two bytes (record bits 11, no duplicate bits, five
    // trailing bits), blank keys of records 1804 to 2047: the keys take no
    // bytes, so the leaf reads as a leaf, and the last records lie past the
    // table's 2,000.
    ASSERT_EQ(kl, 26u);
    const std::string layout = {'\0', '\0', '\xFF', '\x07', '\0', '\0', '\0', '\x1F', 11, 0, 5, 2};
    b[last + 2] = char(244);
    b[last + 3] = 0;
    b.replace(last + 12, layout.size(), layout);
    for (std::uint32_t i = 0; i < 244; ++i) {
        const std::uint32_t v = (1804 + i) | kl << 11;
        b[last + 24 + 2 * i] = char(v & 0xFF);
        b[last + 25 + 2 * i] = char(v >> 8);
    }
    std::ofstream(cdxOf(made), std::ios::binary | std::ios::trunc) << b;
    asOtherEngines(cdxOf(made));
    const fs::path from = fs::path(made).parent_path();
    for (const CheckMode& m : kCheckModes) {
        SCOPED_TRACE(m.name);
        const fs::path dir = tmp.file(std::string("full leaf, ") + m.name);
        fs::create_directories(dir);
        for (const char* f : {"t.dbf", "t.cdx"}) fs::copy_file(from / f, dir / f);
        rebuiltOrRefused((dir / "t.dbf").string(), m);
    }
}

// The clients table (2,000 records) whose header's count says 10, the
// records past it still in the file: beside our index, beside none and
// beside the other engine's. Such a count is no kill of an append (which
// notes itself first): no open cuts the records or rebuilds the index for
// the 10. An open that may write is refused, and so is every open beside an
// index, with an error that names the count and the records that follow it
// (never one that sends the user to an open that may write); nothing is
// written. With the count mended every record is there.
TEST_F(IndexCheck, ATableWhoseCountIsShortOfItsRecordsIsLeftAsItIs) {
    for (const std::string index : {"ours", "none", "the other engine's"}) {
        SCOPED_TRACE("index: " + index);
        const std::string dbf = clients("short, " + index);
        if (index == "ours") {
            useArea(1, dbf, "T", false, false);
            testsupport::call("OrdListRebuild");
            closeAll();
            std::uint32_t n = 0;
            ASSERT_TRUE(cdx::File::open(cdxOf(dbf), true, false)->storedRecords(n));
            ASSERT_EQ(n, 2000u);
        } else if (index == "none") {
            fs::remove(cdxOf(dbf));
            std::fstream f(dbf, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(28);
            f.put('\0');  // no structural index
        }
        const std::string whole = dbftest::readAll(dbf);
        setCount(dbf, 10);
        const std::string table = dbftest::readAll(dbf);
        const std::string cdx = index == "none" ? "" : dbftest::readAll(cdxOf(dbf));
        for (const CheckMode& m : kCheckModes) {
            SCOPED_TRACE(m.name);
            const std::string refused = refusal(dbf, m);
            if ((!m.shared && !m.readOnly) || index != "none") {
                EXPECT_NE(refused.find("t.dbf: the header counts 10 records, but 1990 whole records follow them"),
                          std::string::npos)
                    << refused;
                EXPECT_EQ(refused.find("may write rebuilds"), std::string::npos) << refused;
            } else {
                EXPECT_EQ(refused, "");
            }
            EXPECT_TRUE(dbftest::readAll(dbf) == table) << "the table changed";
            EXPECT_TRUE(index == "none" || dbftest::readAll(cdxOf(dbf)) == cdx) << "the index changed";
        }
        setCount(dbf, 2000);
        for (const CheckMode& m : kCheckModes) {
            SCOPED_TRACE("mended, " + std::string(m.name));
            WorkArea* w = useArea(1, dbf, "T", m.shared, m.readOnly);
            EXPECT_EQ(w->lastRec(), 2000u);
            closeAll();
        }
        EXPECT_TRUE(dbftest::readAll(dbf) == whole);
    }
}

// A tag whose header's second page (its expressions) was zeroed, as a torn
// write or another program leaves it: the other tags open and are used, the
// damaged one is refused by its name, and OrdListRebuild builds the others.
TEST_F(IndexCheck, ATagWithADamagedHeaderLeavesTheOthersUsable) {
    const std::string made = makeTable("damaged", 200, kCheckedTags);
    {
        auto f = cdx::File::open(cdxOf(made), true, false);
        std::uint32_t hdr = 0;
        for (cdx::Tag* t : f->tags())
            if (t->name() == "AMT") hdr = t->headerOffset();
        ASSERT_NE(hdr, 0u);
        f.reset();
        std::fstream io(cdxOf(made), std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(hdr + 512);
        const std::string zeros(512, '\0');
        io.write(zeros.data(), 512);
    }
    for (const CheckMode& m : kCheckModes) {
        SCOPED_TRACE(m.name);
        WorkArea* w = nullptr;
        try {
            w = useArea(1, made, "T", m.shared, m.readOnly);
        } catch (const RuntimeError& e) {
            ADD_FAILURE() << "refused: " << e.message();
            closeAll();
            continue;
        }
        EXPECT_EQ(w->orderCount(), 2);
        testsupport::call("OrdSetFocus", {"CODE"});
        EXPECT_TRUE(testsupport::call("DbSeek", {Value(code(77))}).b());
        EXPECT_EQ(w->recNo(), 77u);
        std::string refused;
        try {
            testsupport::call("OrdSetFocus", {"AMT"});
        } catch (const RuntimeError& e) {
            refused = e.message();
        }
        EXPECT_NE(refused.find("order AMT "), std::string::npos) << refused;
        EXPECT_NE(refused.find("damaged"), std::string::npos) << refused;
        closeAll();
    }
    // OrdListRebuild, shared (the table locked) and exclusive, rebuilds the
    // others and says which order it could not make.
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        WorkArea* w = useArea(1, made, "T", shared, false);
        if (shared) {
            ASSERT_TRUE(w->lockFile());
        }
        std::string told;
        try {
            testsupport::call("OrdListRebuild");
        } catch (const RuntimeError& e) {
            told = e.message();
        }
        EXPECT_NE(told.find("order AMT "), std::string::npos) << told;
        EXPECT_NE(told.find("left out"), std::string::npos) << told;
        ASSERT_EQ(w->orderCount(), 2);
        EXPECT_EQ(w->order(1)->name(), "CODE");
        EXPECT_EQ(w->order(2)->name(), "DAYNAME");
        testsupport::call("OrdSetFocus", {"DAYNAME"});
        EXPECT_EQ(testsupport::call("OrdKeyCount").n(), 200);
        closeAll();
    }
}

// A process remembers a look that passed where the open cannot store the
// table's state (a read-only open beside the other engine's index). An index
// overwritten in place by another of the same size and change counter, its
// time of last write set back to the nanosecond, is looked at again and
// refused, as a fresh process refuses it.
TEST_F(IndexCheck, AnIndexOverwrittenInPlaceWithItsTimeSetBackIsLookedAtAgain) {
    const std::string made = makeTable("memory", 300, kCheckedTags);
    // The other index: the same codes on other records (the same keys, so
    // the same size), built the same way.
    const std::string other = tmp.file("other");
    fs::copy(fs::path(made).parent_path(), other);
    {
        WorkArea* w = useArea(1, other + "/t.dbf", "O", false, false);
        for (std::uint32_t r = 1; r <= 300; ++r) {
            w->goTo(r);
            w->putField(0, Value(code(301 - r)));
        }
        testsupport::call("OrdListRebuild");
        closeAll();
    }
    asOtherEngines(cdxOf(made));
    asOtherEngines(other + "/t.cdx");
    std::string swapped = dbftest::readAll(other + "/t.cdx");
    const std::string good = dbftest::readAll(cdxOf(made));
    swapped.replace(8, 4, good, 8, 4);
    ASSERT_EQ(swapped.size(), good.size());
    ASSERT_NE(swapped, good);
    const CheckMode readOnly{"read-only", false, true};
    ASSERT_EQ(refusal(made, readOnly), "");
    struct stat st {};
    ASSERT_EQ(::stat(cdxOf(made).c_str(), &st), 0);
    {
        std::fstream io(cdxOf(made), std::ios::in | std::ios::out | std::ios::binary);
        io.write(swapped.data(), std::streamsize(swapped.size()));
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, cdxOf(made).c_str(), times, 0), 0);
    struct stat now {};
    ASSERT_EQ(::stat(cdxOf(made).c_str(), &now), 0);
    ASSERT_TRUE(now.st_ino == st.st_ino && now.st_size == st.st_size && now.st_mtim.tv_sec == st.st_mtim.tv_sec &&
                now.st_mtim.tv_nsec == st.st_mtim.tv_nsec);
    const std::string refused = refusal(made, readOnly);
    EXPECT_NE(refused.find("must be rebuilt"), std::string::npos) << "opened: " << refused;
}
