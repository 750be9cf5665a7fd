// Damaged tables and memo files give runtime errors naming the file, never
// a crash or a silently wrong value.

#include <fstream>
#include <iterator>

#include "dbf_test_util.h"
#include "runtime/core/compiler.h"
#include "runtime/data/workarea.h"

using namespace rt;

namespace {

using dbftest::readAll;

void writeAll(const std::string& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << s;
}

// Opens and reads every field of every record. Answers "" when all went
// well, else the error text; any other failure escapes to the test.
std::string readEverything(const std::string& p) {
    try {
        WorkArea* w = useArea(0, p, "DAMAGED", true, true);
        if (!w) return "refused";
        for (w->goTop(); !w->eof(); w->skip(1))
            for (int i = 0; i < w->fieldCount(); ++i) w->getField(i);
        closeAll();
        return "";
    } catch (const RuntimeError& e) {
        closeAll();
        return e.message();
    }
}

struct Lcg {
    std::uint32_t x;
    std::uint32_t next() { return x = x * 1664525u + 1013904223u; }
};

class Damage : public dbftest::DataTest {};

}  // namespace

TEST_F(Damage, NamedFaultsGiveClearErrors) {
    std::string good = readAll(dbftest::fixture("types2.dbf"));
    std::string memo = readAll(dbftest::fixture("types2.fpt"));
    std::string p = tmp.file("t.dbf");
    struct Case {
        const char* what;
        std::function<void(std::string&, std::string&)> damage;
        const char* expect;
    } cases[] = {
        {"version", [](std::string& d, std::string&) { d[0] = char(0x99); }, "unknown version"},
        {"header length", [](std::string& d, std::string&) { d[8] = char(0xFF); d[9] = char(0x7F); }, "header length"},
        {"record count", [](std::string& d, std::string&) { d[4] = 50; }, "truncated file"},
        {"truncated", [](std::string& d, std::string&) { d.resize(d.size() - 70); }, "truncated file"},
        {"short file", [](std::string& d, std::string&) { d.resize(20); }, "too short"},
        {"record length", [](std::string& d, std::string&) { d[10] = 5; d[11] = 0; }, "longer than the record length"},
        {"memo pointer past end", [](std::string& d, std::string&) {
             std::size_t off = 257 + 49;  // record 1, field MEM
             std::string v = "     99999";
             d.replace(off, 10, v);
         }, "past the end of the memo file"},
        {"memo length past end", [](std::string&, std::string& m) {
             // The first memo (block 1 of 512 bytes): a length far past the end.
             m[512 + 4] = 0x10;
         }, "more than the memo file has"},
        {"memo block size", [](std::string&, std::string& m) { m[6] = 0; m[7] = 0; }, "block size 0"},
    };
    for (const auto& c : cases) {
        std::string d = good, m = memo;
        c.damage(d, m);
        writeAll(p, d);
        writeAll(tmp.file("t.fpt"), m);
        std::string err = readEverything(p);
        EXPECT_NE(err.find(c.expect), std::string::npos) << c.what << ": " << err;
        EXPECT_NE(err.find("t."), std::string::npos) << c.what << " names no file: " << err;
    }
    // A missing memo file is an open error, not a table without memos.
    writeAll(p, good);
    std::remove(tmp.file("t.fpt").c_str());
    EXPECT_NE(readEverything(p).find("memo file"), std::string::npos);
}

// A tag whose tree points into another tag's nodes (another key length) is
// corruption, raised as such, not a read past the node's keys.
TEST_F(Damage, ATagPointingIntoAnotherTagsTreeIsCorruption) {
    std::string cdx = readAll(std::string(QRF_FIXTURES) + "/cdx/types.cdx");
    ASSERT_GT(cdx.size(), 0x1401u);
    cdx[0x1401] = char(0x32);
    writeAll(tmp.file("t.dbf"), readAll(dbftest::fixture("types.dbf")));
    writeAll(tmp.file("t.fpt"), readAll(dbftest::fixture("types.fpt")));
    writeAll(tmp.file("t.cdx"), cdx);
    std::string err;
    try {
        evalText("DbUseArea(.T., , '" + tmp.file("t.dbf") + "', 'DMG', .T., .T.)");
        evalText("(OrdSetFocus('FLT'), DbGoTop(), OrdSetFocus('INT'), DbGoTop(), OrdKeyNo())");
    } catch (const RuntimeError& e) {
        err = e.message();
    }
    EXPECT_NE(err.find("t.cdx"), std::string::npos) << err;
}

TEST_F(Damage, RandomDamageNeverCrashes) {
    struct Source {
        const char* dbf;
        const char* fpt;
    } sources[] = {{"types.dbf", "types.fpt"}, {"types2.dbf", "types2.fpt"}, {"empty.dbf", "empty.fpt"}};
    Lcg rng{1257};
    int errors = 0, clean = 0;
    for (const auto& s : sources) {
        std::string good = readAll(dbftest::fixture(s.dbf));
        std::string memo = readAll(dbftest::fixture(s.fpt));
        for (int round = 0; round < 250; ++round) {
            std::string d = good, m = memo;
            int kind = int(rng.next() >> 8) % 4;
            int flips = 1 + int(rng.next() >> 8) % 6;
            for (int k = 0; k < flips && !d.empty(); ++k) {
                std::uint32_t r = rng.next() >> 8;
                std::uint8_t b = std::uint8_t(rng.next() >> 24);
                if (kind == 0) d[r % std::min<std::size_t>(d.size(), 64)] = char(b);      // header fields
                else if (kind == 1) d[r % d.size()] = char(b);                            // anywhere in the table
                else if (kind == 2) m[r % m.size()] = char(b);                            // memo file
                else d.resize(r % d.size());                                              // truncation
            }
            writeAll(tmp.file("f.dbf"), d);
            writeAll(tmp.file("f.fpt"), m);
            std::string err = readEverything(tmp.file("f.dbf"));
            (err.empty() ? clean : errors)++;
        }
    }
    // Both outcomes occur; what matters is that nothing crashed.
    EXPECT_GT(errors, 0);
    EXPECT_GT(clean, 0);
}
