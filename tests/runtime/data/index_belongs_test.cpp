// An index is used only while its keys belong to the table's records. Two
// tables of ours changed by another engine (tests/fixtures/interop, its
// README says how): packed with the index open, the index is right though
// its record count says 500 for a table of 334, and every open takes it;
// packed and grown with the index closed, its keys name other records, and
// an open that may write rebuilds it while one that may not refuses it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "dbf_test_util.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/data/cdx_file.h"
#include "runtime/data/workarea.h"
#include "tests/support/value_text.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

class IndexBelongs : public dbftest::DataTest {
protected:
    // A writable copy of a fixture folder of interop/.
    std::string copyCase(const std::string& name, const std::string& as) {
        const char* env = std::getenv("QRF_FIXTURES");
        const fs::path from = fs::path(env ? env : QRF_FIXTURES) / "interop" / name;
        const fs::path to = tmp.file(as);
        fs::remove_all(to);
        fs::create_directories(to);
        for (const char* f : {"t.dbf", "t.cdx"}) {
            fs::copy_file(from / f, to / f);
            fs::permissions(to / f, fs::perms::owner_read | fs::perms::owner_write);
        }
        return (to / "t.dbf").string();
    }
    struct Mode {
        const char* name;
        bool shared;
        bool readOnly;
    };
    static constexpr Mode kModes[] = {
        {"exclusive", false, false}, {"shared", true, false}, {"read-only", false, true}, {"shared read-only", true, true}};

    // How many records a seek of their own key on WHOSEQ lands on.
    static std::uint32_t seeksLandingRight(WorkArea& w) {
        Ref<Block> key;
        EXPECT_TRUE(tryCompile("WHO+STR(SEQ,8)", key));
        testsupport::call("OrdSetFocus", {"WHOSEQ"});
        std::uint32_t right = 0;
        for (std::uint32_t r = 1; r <= w.lastRec(); ++r) {
            w.goTo(r);
            const Value k = w.evalFor(key.get());
            if (testsupport::call("DbSeek", {k}).b() && w.recNo() == r) ++right;
        }
        return right;
    }
    static std::map<std::string, std::uint32_t> keyCounts() {
        std::map<std::string, std::uint32_t> out;
        for (const char* tag : {"WHOSEQ", "SEQ", "TEXT"}) {
            testsupport::call("OrdSetFocus", {tag});
            out[tag] = std::uint32_t(testsupport::call("OrdKeyCount").n());
        }
        return out;
    }
    static std::map<std::string, std::uint32_t> allOf(std::uint32_t n) {
        return {{"WHOSEQ", n}, {"SEQ", n}, {"TEXT", n}};
    }
};

}  // namespace

TEST_F(IndexBelongs, AnIndexTheOtherEngineRebuiltAtItsPackIsUsedByEveryOpen) {
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        const std::string dbf = copyCase("packed-index-open", m.name);
        WorkArea* w = nullptr;
        try {
            w = useArea(1, dbf, "T", m.shared, m.readOnly);
        } catch (const RuntimeError& e) {
            ADD_FAILURE() << "refused: " << e.message();
            continue;
        }
        ASSERT_EQ(w->lastRec(), 334u);
        EXPECT_EQ(keyCounts(), allOf(334));
        EXPECT_EQ(seeksLandingRight(*w), 334u);
        closeAll();
        // An open that may write puts the count right, so later opens need
        // not look again; one that may not leaves the file as it was.
        std::uint32_t count = 0;
        ASSERT_TRUE(cdx::File::open(fs::path(dbf).replace_extension(".cdx").string(), true, false)->storedRecords(count));
        EXPECT_EQ(count, m.readOnly ? 500u : 334u);
    }
    // And the index can be rebuilt as any other.
    const std::string dbf = copyCase("packed-index-open", "rebuilt");
    WorkArea* w = useArea(1, dbf, "T", false, false);
    testsupport::call("OrdListRebuild");
    EXPECT_EQ(keyCounts(), allOf(334));
    EXPECT_EQ(seeksLandingRight(*w), 334u);
}

TEST_F(IndexBelongs, AnIndexNotKeptWhileTheTableWasPackedAndGrownIsRebuiltOrRefused) {
    // As the other engine left it (the count of 500 records before the
    // pack), and as an earlier build of ours left it after an open that gave
    // records 501-634 their keys and counted 634.
    struct Variant {
        const char* name;
        std::uint32_t count;  // 0: as the fixture holds it
    } variants[] = {{"count 500", 500}, {"count 634", 0}};
    for (const Variant& v : variants) {
        for (const Mode& m : kModes) {
            SCOPED_TRACE(std::string(v.name) + ", " + m.name);
            const std::string dbf = copyCase("packed-and-grown-index-closed", std::string(v.name) + m.name);
            const std::string cdx = fs::path(dbf).replace_extension(".cdx").string();
            if (v.count) {
                std::fstream f(cdx, std::ios::in | std::ios::out | std::ios::binary);
                const char le[4] = {char(v.count & 0xFF), char(v.count >> 8), 0, 0};
                f.seekp(24);
                f.write(le, 4);
            }
            const std::string before = dbftest::readAll(cdx);
            if (m.readOnly) {
                std::string refused;
                try {
                    useArea(1, dbf, "T", m.shared, m.readOnly);
                } catch (const RuntimeError& e) {
                    refused = e.message();
                }
                closeAll();
                EXPECT_NE(refused.find("must be rebuilt"), std::string::npos) << refused;
                EXPECT_TRUE(dbftest::readAll(cdx) == before) << "a refused open changed the index";
                continue;
            }
            WorkArea* w = useArea(1, dbf, "T", m.shared, m.readOnly);
            ASSERT_EQ(w->lastRec(), 634u);
            EXPECT_EQ(keyCounts(), allOf(634));
            EXPECT_EQ(seeksLandingRight(*w), 634u);
            closeAll();
            // Rebuilt once, it is the table's again for every open.
            w = useArea(1, dbf, "T", true, true);
            EXPECT_EQ(seeksLandingRight(*w), 634u);
            closeAll();
        }
    }
}

// The other engine's own tables and indexes, right as they are: an open that
// may write finds their keys belong (the entries that engine writes for
// negative zero and date-times included) and builds nothing again.
TEST_F(IndexBelongs, TheOtherEnginesIndexesAreTakenAsTheyAre) {
    const char* env = std::getenv("QRF_FIXTURES");
    const fs::path fixtures(env ? env : QRF_FIXTURES);
    for (const char* name : {"clients", "types", "types2"}) {
        SCOPED_TRACE(name);
        const fs::path dir = tmp.file(std::string("peer-") + name);
        fs::create_directories(dir);
        for (const char* ext : {".dbf", ".fpt"}) {
            fs::copy_file(fixtures / "data" / (std::string(name) + ext), dir / (std::string(name) + ext));
            fs::permissions(dir / (std::string(name) + ext), fs::perms::owner_read | fs::perms::owner_write);
        }
        const fs::path cdx = dir / (std::string(name) + ".cdx");
        fs::copy_file(fixtures / "cdx" / (std::string(name) + ".cdx"), cdx);
        fs::permissions(cdx, fs::perms::owner_read | fs::perms::owner_write);
        const std::string before = dbftest::readAll(cdx.string());
        WorkArea* w = useArea(1, (dir / (std::string(name) + ".dbf")).string(), "P", false, false);
        EXPECT_GT(w->orderCount(), 0);
        closeAll();
        // Its change counter, and the count of records and the table's state
        // beside it aside (an open that may write stores them), the file is
        // as it was.
        auto unstamped = [](std::string b) { return b.replace(8, 36, 36, '\0'); };
        EXPECT_TRUE(unstamped(dbftest::readAll(cdx.string())) == unstamped(before)) << "the index was written";
    }
}

// Shared, the rebuild takes the table whole for a moment: while another
// open holds a record, an open that may write refuses the index instead of
// building it under that one's feet, and builds it once the record is free.
TEST_F(IndexBelongs, ASharedOpenRebuildsOnlyWhenNobodyHoldsARecord) {
    const std::string dbf = copyCase("packed-and-grown-index-closed", "held");
    auto other = DbfFile::open(dbf, true, false);
    ASSERT_TRUE(other->lockRecord(5));
    std::string refused;
    try {
        useArea(1, dbf, "T", true, false);
    } catch (const RuntimeError& e) {
        refused = e.message();
    }
    closeAll();
    EXPECT_NE(refused.find("must be rebuilt"), std::string::npos) << refused;
    other->unlockAll();
    WorkArea* w = useArea(1, dbf, "T", true, false);
    EXPECT_EQ(seeksLandingRight(*w), 634u);
}
