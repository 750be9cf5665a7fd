// Orders of work areas kept in compound index files: the other engine's
// index opened with its table, orders created here and kept right through
// appends, changes, deletes and two processes, seeks, positions, collation
// and rebuilding a damaged file.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "runtime/core/compiler.h"
#include "runtime/core/date.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"
#include "runtime/data/cdx_file.h"
#include "tests/runtime/data/dbf_test_util.h"
#include "runtime/data/cdx_key.h"
#include "runtime/data/collation.h"
#include "runtime/data/workarea.h"

#include "tests/support/value_text.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

using dbftest::cdxFixtureDir;

// Its tables are closed before the folder goes.
struct OrderDir : dbftest::TempDir {
    ~OrderDir() { closeAll(); }
};

using testsupport::call;

// Records of the current area in the controlling order, as DbSkip walks them.
std::vector<std::uint32_t> walkArea() {
    std::vector<std::uint32_t> v;
    WorkArea* w = currentArea();
    for (w->goTop(); !w->eof(); w->skip(1)) v.push_back(w->recNo());
    return v;
}

std::vector<std::uint32_t> walkBack() {
    std::vector<std::uint32_t> v;
    WorkArea* w = currentArea();
    for (w->goBottom(); !w->bof() && !w->eof(); w->skip(-1)) {
        v.push_back(w->recNo());
        if (w->bof()) break;
    }
    std::reverse(v.begin(), v.end());
    return v;
}

std::string copyFixture(const OrderDir& d, const std::string& base) {
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
        fs::copy_file(cdxFixtureDir() + base + ext, d.file(base + ext));
        fs::permissions(d.file(base + ext), fs::perms::owner_read | fs::perms::owner_write);
    }
    return d.file(base + ".dbf");
}

// The independent check: every entry of a tag, read with the file layer
// alone, against a sort of the table's records by a key computed here.
template <class KeyOf>
void expectTagMatchesTable(const std::string& cdxPath, const std::string& tag, std::uint8_t fill, std::uint32_t recCount,
                           KeyOf keyOf, bool descending = false) {
    auto f = cdx::File::open(cdxPath, true, true);
    cdx::Tag* t = f->tag(tag);
    ASSERT_NE(t, nullptr) << tag;
    t->setFill(fill);
    t->verify();
    std::vector<std::pair<std::string, std::uint32_t>> want;
    for (std::uint32_t r = 1; r <= recCount; ++r) {
        std::string k;
        if (keyOf(r, k)) want.emplace_back(k, r);
    }
    std::sort(want.begin(), want.end());
    std::vector<std::pair<std::string, std::uint32_t>> got;
    cdx::Cursor c;
    for (bool ok = t->first(c); ok; ok = t->next(c)) got.emplace_back(std::string(c.key.begin(), c.key.end()), c.rec);
    EXPECT_EQ(got.size(), want.size()) << tag;
    std::vector<std::pair<std::string, std::uint32_t>> extra, missing;
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    for (auto& e : extra) ADD_FAILURE() << tag << ": entry for record " << e.second << " that the table does not give " << cdx::decodeDouble(reinterpret_cast<const std::uint8_t*>(e.first.data()));
    for (auto& e : missing) ADD_FAILURE() << tag << ": no entry for record " << e.second << " " << cdx::decodeDouble(reinterpret_cast<const std::uint8_t*>(e.first.data()));
    EXPECT_TRUE(got == want) << tag << ": entries out of order";
    EXPECT_EQ(t->descending(), descending);
}

}  // namespace

TEST(IndexOrder, FixtureIndexOpensWithItsTableAndSeeks) {
    OrderDir d;
    std::string path = copyFixture(d, "types2");
    WorkArea* w = useArea(0, path, "T2", false, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->orderCount(), 9);
    EXPECT_EQ(call("IndexOrd").n(), 0);  // the table opens in natural order
    EXPECT_EQ(call("OrdSetFocus", {1}).str(), "");
    EXPECT_EQ(call("IndexOrd").n(), 1);
    EXPECT_EQ(call("IndexKey", {0}).str(), "CHR");
    // Numbered as the other engine made the tags, not by name.
    EXPECT_EQ(call("IndexKey", {8}).str(), "STR(NUM,10,3)");
    EXPECT_EQ(call("IndexKey", {9}).str(), "CHR");
    EXPECT_EQ(call("IndexKey", {10}).str(), "");
    EXPECT_EQ(call("OrdFor", {"CHRPOS"}).str(), "NUM > 0");
    EXPECT_EQ(call("OrdSetFocus", {"chrpos"}).str(), "CHR");
    EXPECT_EQ(call("IndexOrd").n(), 9);
    EXPECT_EQ(walkArea(), (std::vector<std::uint32_t>{5, 1, 7, 9, 10}));
    EXPECT_EQ(walkBack(), (std::vector<std::uint32_t>{5, 1, 7, 9, 10}));
    call("OrdSetFocus", {"NUM"});
    EXPECT_EQ(walkArea(), (std::vector<std::uint32_t>{6, 2, 3, 4, 8, 7, 9, 10, 1, 5}));
    // The seeks the other engine made, with soft seek so that misses show where they land.
    struct Case {
        const char* tag;
        Value key;
        bool found;
        std::uint32_t rec;
    } cases[] = {
        {"CHR", "round", true, 9},          {"CHRPOS", "negative", false, 9}, {"CHRPOS", "lowercase", true, 7},
        {"NUMI", 3, true, 9},               {"DAT", "19991231", true, 7},     {"DAT", Value::date(julianDay(1999, 12, 31)), true, 7},
        {"DTOSDAT", "2024", true, 8},       {"LOG", true, true, 1},           {"STRNUM", "     0.001", true, 7},
        {"NUM", -1, false, 3},              {"CHR", "zz", false, 11},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.tag);
        call("OrdSetFocus", {c.tag});
        EXPECT_EQ(call("DbSeek", {c.key, true}).b(), c.found);
        EXPECT_EQ(call("Found").b(), c.found);
        EXPECT_EQ(w->recNo(), c.rec);
    }
    // Without soft seek a miss goes to the phantom record.
    call("OrdSetFocus", {"CHR"});
    EXPECT_FALSE(call("DbSeek", {"ZZZ"}).b());
    EXPECT_TRUE(w->eof());
    settings().softSeek = true;
    EXPECT_FALSE(call("DbSeek", {"Hellx"}).b());
    settings().softSeek = false;
    EXPECT_EQ(w->recNo(), 7u);
    EXPECT_TRUE(call("DbSeek", {"round", false, true}).b());  // last key that begins with it
    EXPECT_EQ(w->recNo(), 10u);
    EXPECT_TRUE(call("DbSeek", {"round ", false, true}).b());
    EXPECT_EQ(w->recNo(), 9u);
    // A text on a numeric order is a clear error, not a wrong answer.
    call("OrdSetFocus", {"NUM"});
    EXPECT_THROW(call("DbSeek", {"12"}), RuntimeError);
    // So is a date in the date format on a date order: it sought the records
    // without a date. Its eight digits and blanks still seek.
    call("OrdSetFocus", {"DAT"});
    EXPECT_THROW(call("DbSeek", {"31.12.99"}), RuntimeError);
    EXPECT_THROW(call("DbSeek", {"19991332"}), RuntimeError);
    EXPECT_TRUE(call("DbSeek", {"        "}).b());
    EXPECT_EQ(w->getField(w->fieldIndex("DAT")).day(), 0);
    EXPECT_TRUE(call("DbSeek", {"19991231"}).b());
    // Key numbers.
    call("OrdSetFocus", {"NUM"});
    ASSERT_TRUE(call("DbSeek", {0}).b());
    EXPECT_EQ(call("OrdKeyNo").n(), 3);
    EXPECT_EQ(call("OrdKeyCount").n(), 10);
    call("OrdSetFocus", {0});
    EXPECT_EQ(call("IndexOrd").n(), 0);
    EXPECT_EQ(call("IndexKey", {0}).str(), "");
}

namespace {

std::vector<DbfFieldDef> testFields() {
    return {{"CODE", 'C', 8, 0}, {"AMOUNT", 'N', 10, 2}, {"DAY", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}};
}

std::string padded(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

struct Row {
    std::string code;
    double amount;
    std::int32_t day;
    bool active;
    bool deleted = false;
};

void putRow(WorkArea* w, const Row& r) {
    w->putField(0, Value(r.code));
    w->putField(1, Value::num(r.amount, 2));
    w->putField(2, Value::date(r.day));
    w->putField(3, Value(r.active));
}

// Checks the four tags made by makeTags against the rows the table holds.
void checkTags(const std::string& cdxPath, const std::vector<Row>& rows) {
    auto n = std::uint32_t(rows.size());
    expectTagMatchesTable(cdxPath, "CODE", ' ', n, [&](std::uint32_t r, std::string& k) {
        k = padded(rows[r - 1].code, 8);
        return true;
    });
    expectTagMatchesTable(cdxPath, "AMOUNTACT", 0, n, [&](std::uint32_t r, std::string& k) {
        k = cdx::doubleKey(rows[r - 1].amount);
        return rows[r - 1].active;
    });
    expectTagMatchesTable(
        cdxPath, "DAYCODE", ' ', n,
        [&](std::uint32_t r, std::string& k) {
            k = dateToStorage(rows[r - 1].day) + padded(rows[r - 1].code, 8);
            return true;
        },
        true);
}

void makeTags() {
    call("OrdCreate", {"", "CODE", "CODE"});
    call("OrdCondSet", {"ACTIVE"});
    call("OrdCreate", {"", "AMOUNTACT", "AMOUNT"});
    call("OrdCondSet", {"", Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(), true});
    call("OrdCreate", {"", "DAYCODE", "DTOS(DAY)+CODE"});
    call("OrdCreate", {"", "UCODE", "LEFT(CODE,2)", Value(), true});
}

}  // namespace

TEST(IndexOrder, CreatedOrdersStayRightThroughChanges) {
    OrderDir d;
    std::string path = d.file("t.dbf");
    createTable(path, testFields());
    WorkArea* w = useArea(0, path, "T", false, false);
    ASSERT_NE(w, nullptr);
    std::mt19937 rng(11);
    std::vector<Row> rows;
    auto randomRow = [&] {
        char b[16];
        std::snprintf(b, sizeof b, "%c%c%03d", char('A' + rng() % 5), char('A' + rng() % 5), int(rng() % 1000));
        return Row{b, double(int(rng() % 20001) - 10000) / 100, julianDay(2000, 1, 1) + std::int32_t(rng() % 3000), rng() % 3 != 0};
    };
    for (int i = 0; i < 300; ++i) {
        rows.push_back(randomRow());
        ASSERT_TRUE(w->append());
        putRow(w, rows.back());
    }
    w->flush();
    makeTags();
    EXPECT_EQ(w->orderCount(), 4);
    EXPECT_EQ(call("IndexKey", {0}).str(), "LEFT(CODE,2)");  // the new order has the focus
    EXPECT_TRUE(call("OrdSetFocus", {"DAYCODE"}).isStr());
    // The table now opens with its index.
    closeAll();
    w = useArea(0, path, "T", false, false);
    ASSERT_EQ(w->orderCount(), 4);
    std::string cdxPath = d.file("t.cdx");
    // Appends, changes of key fields and of the FOR condition, deletes.
    for (int i = 0; i < 200; ++i) {
        rows.push_back(randomRow());
        ASSERT_TRUE(w->append());
        putRow(w, rows.back());
    }
    for (int i = 0; i < 150; ++i) {
        std::uint32_t r = 1 + rng() % std::uint32_t(rows.size());
        w->goTo(r);
        Row nr = randomRow();
        if (i % 3 == 0) nr.code = rows[r - 1].code;
        rows[r - 1] = nr;
        putRow(w, nr);
        if (i % 5 == 0) w->deleteRecord();
        if (i % 10 == 0) w->recall();
    }
    w->commit();
    checkTags(cdxPath, rows);
    // The unique order keeps one record per two-letter prefix.
    call("OrdSetFocus", {"UCODE"});
    std::map<std::string, int> prefixes;
    for (auto& r : rows) prefixes[r.code.substr(0, 2)]++;
    EXPECT_EQ(call("OrdKeyCount").n(), double(prefixes.size()));

    // Every amount read from the table finds its own key (numbers keep their
    // decimals exactly: 4.69 is the key of "4.69").
    call("OrdSetFocus", {"AMOUNTACT"});
    for (std::uint32_t r = 1; r <= rows.size(); ++r) {
        w->goTo(r);
        if (!w->getField(3).b()) continue;
        Value amount = w->getField(1);
        EXPECT_TRUE(call("DbSeek", {amount}).b()) << amount.n();
        EXPECT_EQ(w->getField(1).n(), amount.n());
    }

    // A changed record stays current, at its new key position.
    call("OrdSetFocus", {"CODE"});
    ASSERT_TRUE(call("DbSeek", {rows[9].code}).b());
    std::uint32_t r10 = w->recNo();
    w->putField(0, Value("ZZZZZZZZ"));
    rows[r10 - 1].code = "ZZZZZZZZ";
    w->skip(0);
    EXPECT_EQ(w->recNo(), r10);
    w->skip(1);
    EXPECT_TRUE(w->eof());
    w->goBottom();
    EXPECT_EQ(w->recNo(), r10);
    EXPECT_EQ(call("OrdKeyNo").n(), call("OrdKeyCount").n());

    // Deleted records and filters are skipped in key order.
    settings().deleted = true;
    std::vector<std::uint32_t> visible;
    for (std::uint32_t r : walkArea()) visible.push_back(r);
    settings().deleted = false;
    std::vector<std::uint32_t> all = walkArea();
    std::vector<std::uint32_t> expectVisible;
    for (std::uint32_t r : all) {
        w->goTo(r);
        if (!w->deleted()) expectVisible.push_back(r);
    }
    EXPECT_EQ(visible, expectVisible);
    EXPECT_EQ(walkBack(), all);

    // OrdListRebuild gives the same orders.
    w->commit();
    closeAll();
    w = useArea(0, path, "T", false, false);
    call("OrdSetFocus", {"DAYCODE"});
    std::vector<std::uint32_t> before = walkArea();
    call("OrdListRebuild");
    call("OrdSetFocus", {"DAYCODE"});
    EXPECT_EQ(walkArea(), before);
    closeAll();
    checkTags(cdxPath, rows);

    // An independent reader walks the CODE tag in the same order.
    if (std::system("perl -MXBase::Index -e 1 2>/dev/null") == 0) {
        std::string script = d.file("walk.pl"), out = d.file("walk.txt");
        std::ofstream(script) << "use XBase::Index;\n"
                                 "my $idx = new XBase::Index($ARGV[0], 'tag'=>$ARGV[1], 'type'=>$ARGV[2]) or die XBase::Index->errstr;\n"
                                 "$idx->prepare_select;\n"
                                 "while (my ($key,$val)=$idx->fetch) { print \"$val\\n\"; }\n";
        ASSERT_EQ(std::system(("perl " + script + " " + cdxPath + " CODE C > " + out).c_str()), 0);
        std::vector<std::uint32_t> theirs;
        std::ifstream in(out);
        for (std::uint32_t r; in >> r;) theirs.push_back(r);
        w = useArea(0, path, "T", false, false);
        call("OrdSetFocus", {"CODE"});
        EXPECT_EQ(walkArea(), theirs);
        closeAll();
    }

    // PACK renumbers the records and rebuilds every tag; ZAP empties them.
    w = useArea(0, path, "T", false, false);
    std::vector<Row> kept;
    for (std::uint32_t r = 1; r <= rows.size(); ++r) {
        w->goTo(r);
        if (r % 4 == 0) w->deleteRecord();
        if (!w->deleted()) kept.push_back(rows[r - 1]);
    }
    w->pack();
    EXPECT_EQ(w->lastRec(), kept.size());
    closeAll();
    checkTags(cdxPath, kept);
    w = useArea(0, path, "T", false, false);
    w->zap();
    call("OrdSetFocus", {"CODE"});
    EXPECT_TRUE(walkArea().empty());
    EXPECT_EQ(call("OrdKeyCount").n(), 0);
    ASSERT_TRUE(w->append());
    putRow(w, Row{"NEW", 1, julianDay(2024, 2, 29), true});
    w->commit();
    closeAll();
    checkTags(cdxPath, {Row{"NEW", 1, julianDay(2024, 2, 29), true}});
}

TEST(IndexOrder, DamagedIndexGivesAClearErrorAndRebuildRepairsIt) {
    OrderDir d;
    std::string path = d.file("dm.dbf");
    createTable(path, testFields());
    WorkArea* w = useArea(0, path, "DM", false, false);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(w->append());
        char b[16];
        std::snprintf(b, sizeof b, "C%05d", (i * 37) % 2000);
        putRow(w, Row{b, double(i), julianDay(2020, 1, 1) + i, true});
    }
    makeTags();
    closeAll();
    // Break the first leaf of the CODE tag: an entry layout no node can hold.
    std::string cdxPath = d.file("dm.cdx");
    auto breakFirstLeaf = [&] {
        auto f = cdx::File::open(cdxPath, true, false);
        cdx::Tag* t = f->tag("CODE");
        cdx::Cursor c;
        ASSERT_TRUE(t->first(c));
        std::fstream io(cdxPath, std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(std::streamoff(c.leaf) + 23);
        char bad = 9;  // nine bytes per entry: more than a node can hold
        io.write(&bad, 1);
    };
    breakFirstLeaf();
    w = useArea(0, path, "DM", false, false);
    call("OrdSetFocus", {"CODE"});
    try {
        w->goTop();
        FAIL() << "a damaged node was read without an error";
    } catch (const RuntimeError& e) {
        std::string msg = e.message();
        EXPECT_NE(msg.find("dm.cdx"), std::string::npos) << msg;
        EXPECT_NE(msg.find("bad node"), std::string::npos) << msg;
    }
    call("OrdListRebuild");
    call("OrdSetFocus", {"CODE"});
    auto recs = walkArea();
    ASSERT_EQ(recs.size(), 2000u);
    w->goTo(recs[0]);
    EXPECT_EQ(w->getField(0).str(), "C00000  ");
    closeAll();
    // Shared, the table locked: the trees are built anew beside the damaged ones.
    breakFirstLeaf();
    w = useArea(0, path, "DM", true, false);
    call("OrdSetFocus", {"CODE"});
    EXPECT_THROW(w->goTop(), RuntimeError);
    EXPECT_THROW(call("OrdListRebuild"), RuntimeError);  // not without the file lock
    ASSERT_TRUE(w->lockFile());
    call("OrdListRebuild");
    call("OrdSetFocus", {"CODE"});
    EXPECT_EQ(walkArea(), recs);
    closeAll();
    // A tag whose header gives a key length its expression cannot have.
    {
        OrderDir d2;
        std::string t2 = copyFixture(d2, "types2");
        std::fstream io(d2.file("types2.cdx"), std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(0x400 + 12);  // tag CHR: key length 12 -> 11
        io.put(11);
        io.close();
        try {
            useArea(0, t2, "T2", false, false);
            ADD_FAILURE() << "wrong key length not noticed";
        } catch (const RuntimeError& e) {
            EXPECT_NE(e.message().find("wrong key length"), std::string::npos) << e.message();
            EXPECT_NE(e.message().find("types2.cdx"), std::string::npos) << e.message();
        }
        closeArea(areaNoOfAlias("T2"));
    }
}

TEST(IndexOrder, CollationOrdersLettersWithTheirBaseLetter) {
    OrderDir d;
    std::string path = d.file("co.dbf");
    createTable(path, {{"NAME", 'C', 10, 0}});
    WorkArea* w = useArea(0, path, "CO", false, false);
    // Windows-1257: 0xC2 A-macron, 0xE2 a-macron, 0xC8 C-caron.
    const char* names[] = {"Bertins", "\xC2" "dams", "Adams", "\xC8" "akste", "Cirulis", "Dz"};
    for (const char* n : names) {
        ASSERT_TRUE(w->append());
        w->putField(0, Value(n));
    }
    std::vector<int> weights = collationWeights(0);
    weights[0xC2] = weights['A'];
    weights[0xE2] = weights['a'];
    weights[0xC8] = weights['C'];
    ASSERT_TRUE(installCollation(16, weights));
    ASSERT_TRUE(setCollation(16));
    call("OrdCreate", {"", "NAME", "NAME"});
    std::vector<std::uint32_t> lv = walkArea();
    // Adams and Adams with A-macron tie (record order), both before B; C-caron among the C's.
    EXPECT_EQ(lv, (std::vector<std::uint32_t>{2, 3, 1, 4, 5, 6}));
    EXPECT_TRUE(call("DbSeek", {"\xC2"}).b());
    EXPECT_EQ(w->recNo(), 2u);
    // Back to byte order: the order is rebuilt, never read with the wrong collation.
    setCollation(0);
    EXPECT_EQ(walkArea(), (std::vector<std::uint32_t>{3, 1, 5, 6, 2, 4}));
    // Shared, the index cannot be rebuilt behind other users' backs: refused.
    setCollation(16);
    closeAll();
    w = useArea(0, path, "CO", true, false);
    ASSERT_NE(w, nullptr);
    call("OrdSetFocus", {"NAME"});
    EXPECT_THROW(w->goTop(), RuntimeError);
    setCollation(0);
    w->goTop();
    EXPECT_EQ(w->recNo(), 3u);
}

TEST(IndexOrder, TwoProcessesAppendAndChangeKeys) {
    OrderDir d;
    std::string path = d.file("mp.dbf");
    createTable(path, testFields());
    {
        WorkArea* w = useArea(0, path, "MP", false, false);
        makeTags();
        closeArea(w->number());
    }
    auto worker = [&](int who) {
        try {
            WorkArea* w = useArea(0, path, "MP", true, false);
            if (!w) _exit(2);
            std::mt19937 rng{std::uint32_t(who)};
            std::vector<std::uint32_t> mine;
            for (int i = 0; i < 400; ++i) {
                bool ok = false;
                for (int tries = 0; tries < 1000 && !ok; ++tries) {
                    ok = w->append();
                    if (!ok) usleep(1000);
                }
                if (!ok) _exit(3);
                char b[16];
                std::snprintf(b, sizeof b, "%c%06d", who == 1 ? 'P' : 'Q', int(rng() % 1000000));
                putRow(w, Row{b, double(rng() % 1000), julianDay(2021, 1, 1) + std::int32_t(rng() % 400), rng() % 2 == 0});
                w->commit();
                mine.push_back(w->recNo());
                if (i % 4 == 3) {
                    // Change the key of one of our earlier records.
                    std::uint32_t r = mine[rng() % mine.size()];
                    w->unlockAll();
                    while (!w->lockRecord(r)) usleep(1000);
                    w->goTo(r);
                    w->putField(0, Value(std::string(who == 1 ? "p" : "q") + std::to_string(rng() % 100000)));
                    w->putField(3, Value(rng() % 2 == 0));
                    w->commit();
                }
                w->unlockAll();
            }
            closeAll();
        } catch (...) {
            _exit(4);
        }
        _exit(0);
    };
    pid_t a = fork();
    if (a == 0) worker(1);
    pid_t b = fork();
    if (b == 0) worker(2);
    int sa = 0, sb = 0;
    waitpid(a, &sa, 0);
    waitpid(b, &sb, 0);
    ASSERT_TRUE(WIFEXITED(sa)) << sa;
    ASSERT_TRUE(WIFEXITED(sb)) << sb;
    EXPECT_EQ(WEXITSTATUS(sa), 0);
    EXPECT_EQ(WEXITSTATUS(sb), 0);
    // Read the table back and check every tag against a sort of it.
    WorkArea* w = useArea(0, path, "MP", true, true);
    ASSERT_NE(w, nullptr);
    std::vector<Row> rows;
    for (std::uint32_t r = 1; r <= w->lastRec(); ++r) {
        w->goTo(r);
        rows.push_back(Row{w->getField(0).str(), w->getField(1).n(), w->getField(2).day(), w->getField(3).b()});
    }
    EXPECT_EQ(rows.size(), 800u);
    closeAll();
    checkTags(d.file("mp.cdx"), rows);
}

TEST(IndexOrder, SeveralIndexFilesAttachedAndCleared) {
    OrderDir d;
    std::string path = d.file("bags.dbf");
    createTable(path, testFields());
    WorkArea* w = useArea(0, path, "BAGS", false, false);
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(w->append());
        putRow(w, Row{"K" + std::to_string(100 - i), double(i % 7), julianDay(2022, 1, 1) + i, i % 2 == 0});
    }
    call("OrdCreate", {"", "CODE", "CODE"});
    call("OrdCreate", {"extra", "BYAMT", "AMOUNT"});
    EXPECT_TRUE(fs::exists(d.file("extra.cdx")));
    EXPECT_EQ(call("OrdCount").n(), 2);
    EXPECT_EQ(call("IndexOrd").n(), 2);
    EXPECT_EQ(call("OrdName", {2}).str(), "BYAMT");
    EXPECT_EQ(call("OrdNumber", {"code"}).n(), 1);
    // Clearing the list keeps the structural index with its table.
    call("OrdListClear");
    EXPECT_EQ(call("OrdCount").n(), 1);
    EXPECT_EQ(call("OrdName", {1}).str(), "CODE");
    // Attaching by a Windows-style name finds the file in any letter case, once.
    call("DbSetIndex", {"EXTRA"});
    call("DbSetIndex", {"extra.cdx"});
    EXPECT_EQ(call("OrdCount").n(), 2);
    EXPECT_EQ(call("OrdKey", {"BYAMT"}).str(), "AMOUNT");
    call("OrdSetFocus", {"BYAMT"});
    w->goTop();
    EXPECT_EQ(w->getField(1).n(), 0);
    EXPECT_THROW(call("DbSetIndex", {"missing"}), RuntimeError);
    // The structural index opens with the table; the other file does not.
    closeAll();
    w = useArea(0, path, "BAGS", false, false);
    EXPECT_EQ(call("OrdCount").n(), 1);
}

namespace {

// The other engine's table of every field type with its structural index.
std::string copyTypes(const OrderDir& d) {
    std::string data = cdxFixtureDir() + "../data/";
    for (auto [dir, ext] : {std::pair{data, ".dbf"}, {data, ".fpt"}, {cdxFixtureDir(), ".cdx"}}) {
        fs::copy_file(dir + "types" + ext, d.file(std::string("types") + ext));
        fs::permissions(d.file(std::string("types") + ext), fs::perms::owner_read | fs::perms::owner_write);
    }
    return d.file("types.dbf");
}

std::vector<std::uint32_t> walkTag(const char* tag) {
    call("OrdSetFocus", {tag});
    return walkArea();
}

}  // namespace

// Every record of the other engine's orders is found by seeking its own key
// (date-times by their text and by day + fraction, currency at its minimum),
// including the date-times that engine stores one unit in the last place low.
TEST(IndexOrder, OtherEnginesOrdersSeekTheirOwnKeys) {
    OrderDir d;
    WorkArea* w = useArea(0, copyTypes(d), "TY", false, false);
    ASSERT_NE(w, nullptr);
    const int dtm = w->fieldIndex("DTM");
    for (const char* tag : {"DTM", "CUR", "DBL", "INT", "FLT"}) {
        call("OrdSetFocus", {tag});
        for (std::uint32_t r = 1; r <= w->lastRec(); ++r) {
            SCOPED_TRACE(std::string(tag) + " record " + std::to_string(r));
            w->goTo(r);
            Value k = call("OrdKeyVal");
            ASSERT_TRUE(call("DbSeek", {k}).b()) << k.typeLetter();
            // Equal keys: the first of them is found.
            w->goTo(r);
            EXPECT_EQ(call("OrdKeyVal").n(), k.n());
            if (std::string(tag) == "DTM") {
                std::int32_t day = 0, ms = 0;
                std::memcpy(&day, w->buffer() + w->field(dtm).offset, 4);
                std::memcpy(&ms, w->buffer() + w->field(dtm).offset + 4, 4);
                EXPECT_TRUE(call("DbSeek", {day + ms / 86400000.0}).b());
                EXPECT_TRUE(call("DbSeek", {k, false, true}).b());
                EXPECT_EQ(w->recNo(), r);
            }
        }
    }
    call("OrdSetFocus", {"DTM"});
    EXPECT_TRUE(call("DbSeek", {"1999123123:59:59"}).b());
    EXPECT_EQ(w->recNo(), 7u);
    EXPECT_FALSE(call("DbSeek", {"1999123123:59:58"}).b());
    EXPECT_THROW(call("DbSeek", {"19991231xx"}), RuntimeError);
    // The text the field reads as seeks it, in the date format of the moment.
    const std::string format = settings().dateFormat;
    settings().dateFormat = "dd.mm.yy";
    w->goTo(1);
    const Value shown = w->getField(dtm);
    EXPECT_EQ(shown.str(), "29.02.2024 13:45:30");
    EXPECT_TRUE(call("DbSeek", {"31.12.1999 23:59:59"}).b());
    EXPECT_EQ(w->recNo(), 7u);
    EXPECT_TRUE(call("DbSeek", {shown}).b());
    EXPECT_EQ(w->recNo(), 1u);
    settings().dateFormat = format;
}

// Date-times another program stored with milliseconds are found by the text
// they read as (whole seconds): the first and the last of that second.
TEST(IndexOrder, DatetimeWithMillisecondsSeeksByItsText) {
    if (!dbftest::haveIndependentReader()) GTEST_SKIP() << "python3-dbf not installed (scripts/setup)";
    OrderDir d;
    const std::string p = d.file("ms.dbf");
    dbftest::python(R"(
import dbf, datetime
t = dbf.Table(')" + p + R"(', 'name C(4); dtm T', dbf_type='vfp')
t.open(dbf.READ_WRITE)
for n, s, us in (('a', 30, 250000), ('b', 29, 999000), ('c', 30, 750000), ('d', 31, 0)):
    t.append((n, datetime.datetime(2024, 2, 29, 13, 45, s, us)))
t.close()
)", d);
    WorkArea* w = useArea(0, p, "MS", false, false);
    ASSERT_NE(w, nullptr);
    call("OrdCreate", {"", "DTM", "DTM"});
    const std::string format = settings().dateFormat;
    settings().dateFormat = "dd.mm.yy";
    struct Case {
        const char* text;
        bool last, found;
        std::uint32_t rec;
    };
    for (const Case& c : {Case{"29.02.2024 13:45:30", false, true, 1}, Case{"29.02.2024 13:45:30", true, true, 3},
                          Case{"29.02.2024 13:45:29", false, true, 2}, Case{"29.02.2024 13:45:31", true, true, 4},
                          Case{"2024022913:45:30", false, true, 1}, Case{"29.02.2024 13:45:32", false, false, 5}}) {
        SCOPED_TRACE(std::string(c.text) + (c.last ? " last" : ""));
        EXPECT_EQ(call("DbSeek", {c.text, false, c.last}).b(), c.found);
        EXPECT_EQ(w->recNo(), c.rec);
    }
    // The text each record shows seeks it back.
    for (std::uint32_t r = 1; r <= 4; ++r) {
        w->goTo(r);
        const Value shown = w->getField(1);
        EXPECT_TRUE(call("DbSeek", {shown}).b()) << shown.str();
    }
    settings().dateFormat = format;
}

// Changed fields replace the entries the other engine wrote, also where its
// key differs from this engine's for the same value.
TEST(IndexOrder, ChangesReplaceTheOtherEnginesEntries) {
    OrderDir d;
    std::string path = copyTypes(d);
    WorkArea* w = useArea(0, path, "TY", false, false);
    ASSERT_NE(w, nullptr);
    // Record 7's date-time is stored one unit low; record 10's FLT reads "-0.0000".
    w->goTo(7);
    w->putField(w->fieldIndex("DTM"), Value("2030010112:00:00"));
    w->goTo(10);
    w->putField(w->fieldIndex("FLT"), Value::num(0, 4));
    w->flush();
    closeAll();
    w = useArea(0, path, "TY", false, false);
    std::vector<std::uint32_t> dt = walkTag("DTM");
    EXPECT_EQ(dt.size(), 10u);
    EXPECT_EQ(std::count(dt.begin(), dt.end(), 7u), 1);
    EXPECT_EQ(dt, (std::vector<std::uint32_t>{4, 6, 2, 3, 8, 9, 10, 1, 7, 5}));
    // Zero now sorts with the zeros, after the negative values.
    std::vector<std::uint32_t> fl = walkTag("FLT");
    EXPECT_EQ(fl.size(), 10u);
    auto at = [&](std::uint32_t r) { return std::find(fl.begin(), fl.end(), r) - fl.begin(); };
    EXPECT_GT(at(10), at(2));
    EXPECT_GT(at(10), at(6));
    closeAll();
}

// A B field holding -0.0 is keyed as the other engine keys it: eight zero
// bytes, before every negative value. A change replaces the entry earlier
// builds wrote for it (just below zero).
TEST(IndexOrder, DoubleFieldNegativeZeroKey) {
    OrderDir d;
    std::string path = copyTypes(d);
    WorkArea* w = useArea(0, path, "TY", false, false);
    ASSERT_NE(w, nullptr);
    w->goTo(9);
    w->putField(w->fieldIndex("DBL"), Value::num(-0.0, 2));
    w->flush();
    EXPECT_EQ(walkTag("DBL"), (std::vector<std::uint32_t>{9, 6, 10, 2, 3, 4, 8, 7, 1, 5}));
    closeAll();
    const std::string below("\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8), zeros(8, '\0');
    {
        auto f = cdx::File::open(d.file("types.cdx"), false, false);
        cdx::Tag* t = f->tag("DBL");
        ASSERT_NE(t, nullptr);
        t->setFill(0);
        cdx::Cursor c;
        std::vector<std::pair<std::uint32_t, std::string>> got;
        for (bool ok = t->first(c); ok; ok = t->next(c)) got.emplace_back(c.rec, std::string(c.key.begin(), c.key.end()));
        ASSERT_EQ(got.size(), 10u);
        EXPECT_EQ(got[0].first, 9u);
        EXPECT_EQ(got[0].second, zeros);
        // The entry as an earlier build wrote it.
        ASSERT_TRUE(t->remove(reinterpret_cast<const std::uint8_t*>(zeros.data()), 9));
        ASSERT_TRUE(t->insert(reinterpret_cast<const std::uint8_t*>(below.data()), 9));
        f->close();
    }
    w = useArea(0, path, "TY", false, false);
    w->goTo(9);
    w->putField(w->fieldIndex("DBL"), Value::num(1.5, 2));
    w->flush();
    std::vector<std::uint32_t> walk = walkTag("DBL");
    EXPECT_EQ(walk.size(), 10u);
    EXPECT_EQ(std::count(walk.begin(), walk.end(), 9u), 1);
    closeAll();
}
