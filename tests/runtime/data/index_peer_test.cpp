// The other engine's clients table with its seven orders, used through work
// areas: every order walks and seeks as that engine said, and after appends,
// key changes and deletes made here every tag still holds exactly the
// table's records in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "runtime/core/date.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"
#include "runtime/data/cdx_file.h"
#include "runtime/data/cdx_key.h"
#include "runtime/data/workarea.h"
#include "tests/runtime/data/dbf_test_util.h"

#include "tests/support/value_text.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

// The QRF_FIXTURES environment variable, when set, overrides the fixtures path built into the
// test.
std::string fixtures() {
    const char* e = std::getenv("QRF_FIXTURES");
    return std::string(e ? e : QRF_FIXTURES);
}

// Copies the clients table, its memo file and its index into a fresh temporary directory, and
// gives each copy owner read and write rights so the tests can change it even when the fixtures
// are read-only.
struct Clients {
    dbftest::TempDir tempDir;
    // Built from tempDir, which is declared first and so is constructed first.
    fs::path dir = tempDir.path();
    std::string dbf;
    Clients() {
        for (auto [from, name] : {std::pair{"/data/", "clients.dbf"}, {"/data/", "clients.fpt"}, {"/cdx/", "clients.cdx"}}) {
            fs::copy_file(fixtures() + from + name, dir / name);
            fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write);
        }
        dbf = (dir / "clients.dbf").string();
    }
    // Closing every area in the destructor body runs before tempDir is destroyed, so no area still
    // holds a file when the directory goes.
    ~Clients() { closeAll(); }
};

using testsupport::call;

using dbftest::fnv;

// Record numbers in the order now in focus, from the top until end of file.
std::vector<std::uint32_t> walk(WorkArea* w) {
    std::vector<std::uint32_t> v;
    for (w->goTop(); !w->eof(); w->skip(1)) v.push_back(w->recNo());
    return v;
}

// Only ASCII a to z are raised; bytes such as 0xEE pass unchanged, as the NAME check expects.
std::string upperAz(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

}  // namespace

TEST(IndexPeer, ClientsOrdersWalkAndSeekAsTheOtherEngineSays) {
    Clients c;
    settings().deleted = false;
    WorkArea* w = useArea(0, c.dbf, "CLIENTS", false, false);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->orderCount(), 7);
    // One hash per tag over the sequence of record numbers its walk gives, so any change in order
    // or in which records appear changes the hash.
    const std::map<std::string, std::uint32_t> hashes = {
        {"ACTIVE", 0x9097AE0E}, {"BORN", 0xD65B4C40}, {"CITYNAME", 0x5433D918}, {"DEBTDESC", 0x5B62C610},
        {"ID", 0x0D31C57C},     {"NAME", 0x3ACBD388}, {"UCITY", 0xC5FC1996}};
    for (auto& [tag, hash] : hashes) {
        SCOPED_TRACE(tag);
        call("OrdSetFocus", {tag});
        EXPECT_EQ(fnv(walk(w)), hash);
    }
    struct Case {
        const char* tag;
        Value key;
        bool found;
        std::uint32_t rec;  // 0: end of file
    } cases[] = {
        {"NAME", "JONAS LACIS", true, 777},     {"NAME", "MARY SMITH", false, 1838}, {"NAME", "\xFF", false, 0},
        {"ID", 6736, true, 500},                {"ID", 5000.5, false, 1560},         {"BORN", "19551011", true, 321},
        {"BORN", "19650315", false, 1087},      {"BORN", Value::date(julianDay(1955, 10, 11)), true, 321},
        {"CITYNAME", "R\xEEga", true, 1746},    {"DEBTDESC", 0, true, 1991},         {"DEBTDESC", 1000, false, 1011},
        {"DEBTDESC", -20000, false, 0},         {"UCITY", "Atlantis", false, 6},     {"ACTIVE", "Olga Smith", false, 318},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.tag);
        call("OrdSetFocus", {k.tag});
        // The second argument asks for a soft seek: a miss leaves the area on the next key, or at
        // end of file when none follows, as with "\xFF" in NAME and -20000 in the descending
        // DEBTDESC.
        EXPECT_EQ(call("DbSeek", {k.key, true}).b(), k.found);
        if (k.rec) EXPECT_EQ(w->recNo(), k.rec);
        else EXPECT_TRUE(w->eof());
    }
    // Key numbers in a descending order count from its greatest key.
    call("OrdSetFocus", {"DEBTDESC"});
    w->goTop();
    // Top of the descending order is record 1505, the record with the greatest key, which is key
    // number 1.
    EXPECT_EQ(w->recNo(), 1505u);
    EXPECT_EQ(call("OrdKeyNo").n(), 1);
    w->goBottom();
    EXPECT_EQ(call("OrdKeyNo").n(), 2000);
    // The bottom's key number equals the key count, 2000, so every record has one entry.
    EXPECT_EQ(call("OrdKeyCount").n(), 2000);
}

// Appends, key changes and deletes (changes of every other kind), or only
// appends: enough of them that the index takes them in one bulk change.
// (A unique tag takes each entry at once, to say whether it went in: the
// bulk change is for files without one.)
void changeClientsAndCheck(int changes, bool appendsOnly) {
    Clients c;
    if (appendsOnly) {
        // The unique tag is removed through the index file alone and the file is closed before the
        // work area opens it, so the area sees the other six tags.
        auto f = cdx::File::open((c.dir / "clients.cdx").string(), false, false);
        f->removeTag("UCITY");
        f->close();
    }
    WorkArea* w = useArea(0, c.dbf, "CLIENTS", false, false);
    ASSERT_NE(w, nullptr);
    std::mt19937 rng(5);
    const char* cities[] = {"Kaunas", "R\xEEga", "Tartu", "Valmiera", "", "Atlantis"};
    for (int i = 0; i < changes; ++i) {
        std::uint32_t r;
        // Even changes append; odd ones rewrite a random record among the first 2000.
        if (appendsOnly || i % 2 == 0) {
            ASSERT_TRUE(w->append());
            r = w->recNo();
        } else {
            r = 1 + rng() % 2000;
            w->goTo(r);
        }
        char name[40];
        // A name starts with lower-case "ole" when i is a multiple of 3, so NAME's upper-casing
        // matters; i = 0 gives, say, "ole xY123".
        std::snprintf(name, sizeof name, "%s %c%c%d", i % 3 ? "Anna" : "ole", char('a' + rng() % 26), char('A' + rng() % 26), int(rng() % 1000));
        w->putField(0, Value(name));
        w->putField(1, Value(cities[rng() % 6]));
        // Debts run from -10000.00 to 10000.00 with two decimals.
        w->putField(2, Value::num(double(int(rng() % 2000001) - 1000000) / 100, 2));
        // Every seventh change, where i % 7 is 0, leaves the date blank as day 0.
        w->putField(3, Value::date(i % 7 ? julianDay(1930, 1, 1) + std::int32_t(rng() % 27000) : 0));
        w->putField(4, Value(rng() % 3 != 0));
        w->putField(6, Value(int(20000 + i)));
        // Every eleventh change is deleted; the expected keys below still include deleted records.
        if (i % 11 == 0) w->deleteRecord();
    }
    w->commit();
    // Read the table back as it is now.
    struct Rec {
        std::string name, city;
        double debt;
        std::int32_t born;
        bool active;
        double id;
    };
    std::vector<Rec> recs;
    // Reads every record up to lastRec, deleted or not.
    for (std::uint32_t r = 1; r <= w->lastRec(); ++r) {
        w->goTo(r);
        recs.push_back({w->getField(0).str(), w->getField(1).str(), 0, w->getField(3).day(), w->getField(4).b(), 0});
        // Keys of numeric fields are the fields' exact decimal text.
        std::string t = w->getField(2).isNum() ? numToStr(w->getField(2), 12, 2) : "0";
        // The debt goes through its 12-wide, 2-decimal text, so the double compared is the value
        // the stored key was made from.
        recs.back().debt = std::strtod(t.c_str(), nullptr);
        recs.back().id = std::strtod(numToStr(w->getField(6), 8, 0).c_str(), nullptr);
    }
    closeAll();
    auto f = cdx::File::open((c.dir / "clients.cdx").string(), true, false);
    auto check = [&](const char* tag, std::uint8_t fill, auto keyOf) {
        SCOPED_TRACE(tag);
        cdx::Tag* t = f->tag(tag);
        ASSERT_NE(t, nullptr);
        // Fill is the padding byte of the keys: a space for character tags and 0 for numeric and
        // date tags.
        t->setFill(fill);
        t->verify();
        std::vector<std::pair<std::string, std::uint32_t>> want, got;
        for (std::uint32_t r = 1; r <= recs.size(); ++r) {
            std::string k;
            if (keyOf(recs[r - 1], k)) want.emplace_back(k, r);
        }
        // Expected entries sort by key bytes and then by record number, the order first and next
        // are required to give.
        std::sort(want.begin(), want.end());
        cdx::Cursor cur;
        for (bool ok = t->first(cur); ok; ok = t->next(cur)) got.emplace_back(std::string(cur.key.begin(), cur.key.end()), cur.rec);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
    };
    check("NAME", ' ', [](const Rec& r, std::string& k) { k = upperAz(r.name); return true; });
    check("CITYNAME", ' ', [](const Rec& r, std::string& k) { k = r.city + r.name; return true; });
    // Only records whose active field is true have an entry, keyed by the name as stored.
    check("ACTIVE", ' ', [](const Rec& r, std::string& k) { k = r.name; return r.active; });
    // Compared in stored byte order, sorted the same ascending way as the other tags.
    check("DEBTDESC", 0, [](const Rec& r, std::string& k) { k = cdx::doubleKey(r.debt); return true; });
    check("BORN", 0, [](const Rec& r, std::string& k) { k = cdx::doubleKey(r.born); return true; });
    check("ID", 0, [](const Rec& r, std::string& k) { k = cdx::doubleKey(r.id); return true; });
    if (appendsOnly) return;
    // The unique order holds each city once, on a record that has it.
    cdx::Tag* u = f->tag("UCITY");
    u->setFill(' ');
    std::map<std::string, int> seen;
    cdx::Cursor cur;
    for (bool ok = u->first(cur); ok; ok = u->next(cur)) {
        std::string k(cur.key.begin(), cur.key.end());
        // Each city key may appear once only, on a record number within the table.
        EXPECT_EQ(++seen[k], 1) << k;
        ASSERT_LE(cur.rec, recs.size());
    }
}

// 400 changes of mixed kinds, with the unique tag kept.
TEST(IndexPeer, ChangesMadeHereKeepTheOtherEnginesTagsRight) { changeClientsAndCheck(400, false); }

// 5000 appends without the unique tag, so they go in as one bulk change.
TEST(IndexPeer, ManyAppendsMadeHereKeepTheOtherEnginesTagsRight) { changeClientsAndCheck(5000, true); }
