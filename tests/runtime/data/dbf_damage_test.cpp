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

namespace {

// A writable copy of the damaged tables' fixture files of that base name
// (table and memo file), answering the table's path.
std::string damagedCopy(const dbftest::TempDir& tmp, const std::string& base) {
    namespace fs = std::filesystem;
    const fs::path from = dbftest::fixture("damaged");
    std::string table;
    for (const char* ext : {".dbf", ".dbt"}) {
        if (!fs::exists(from / (base + ext))) continue;
        writeAll(tmp.file(base + ext), readAll((from / (base + ext)).string()));
        if (std::string(ext) == ".dbf") table = tmp.file(base + ext);
    }
    return table;
}

// The message of the runtime error f raises; "" when none.
template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.message();
    }
    return "";
}

}  // namespace

// A field of a type that has one width, given another, would be read and
// written past its bytes (a date of two bytes took eight): the table is
// refused at its open.
TEST_F(Damage, AFixedWidthFieldOfAnotherWidthIsRefused) {
    const std::string p = damagedCopy(tmp, "narrowdate");
    const std::string err = errorOf([&] { useArea(0, p, "", false, false); });
    EXPECT_NE(err.find("field DAY of type D has width 2"), std::string::npos) << err;
    EXPECT_NE(err.find("narrowdate.dbf"), std::string::npos) << err;
}

// A dBase III memo file cut short in record 2's memo: the memo is said to be
// damaged, and memos written later (record 3's, then a longer one for
// record 2) never land on another record's, in one session or over two.
TEST_F(Damage, ARewrittenMemoNeverLandsOnAnotherRecordsMemo) {
    const std::string longer(600, 'n'), third = std::string(600, 't') + "end";
    for (bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "reopened between" : "one session");
        const std::string p = damagedCopy(tmp, "cutmemo");
        WorkArea* w = useArea(0, p, "", false, false);
        ASSERT_NE(w, nullptr);
        w->goTo(2);
        const std::string err = errorOf([&] { w->getField(1); });
        EXPECT_NE(err.find("no end mark"), std::string::npos) << err;
        EXPECT_NE(err.find("cutmemo.dbt"), std::string::npos) << err;
        w->goTo(3);
        w->putField(1, Value(third));
        w->commit();
        if (reopen) {
            closeAll();
            w = useArea(0, p, "", false, false);
            ASSERT_NE(w, nullptr);
        }
        w->goTo(2);
        w->putField(1, Value(longer));
        w->commit();
        closeAll();
        w = useArea(0, p, "", false, false);
        ASSERT_NE(w, nullptr);
        const std::string want[] = {"first memo", longer, third};
        for (std::uint32_t r = 1; r <= 3; ++r) {
            w->goTo(r);
            EXPECT_EQ(w->getField(1).str(), want[r - 1]) << "record " << r;
        }
        closeAll();
    }
}

// Record 2 names a block past the end of the memo file: the block a longer
// memo of record 1 takes later. Record 2 then shows that memo, but a memo
// written for it goes elsewhere: record 1's stays whole.
TEST_F(Damage, APointerPastTheEndNeverTakesAMemoAddedLater) {
    const std::string p = damagedCopy(tmp, "pastend");
    const std::string first(600, 'f');
    WorkArea* w = useArea(0, p, "", false, false);
    ASSERT_NE(w, nullptr);
    w->goTo(2);
    const std::string err = errorOf([&] { w->getField(1); });
    EXPECT_NE(err.find("past the end of the memo file"), std::string::npos) << err;
    w->goTo(1);
    w->putField(1, Value(first));
    w->goTo(2);
    w->putField(1, Value("second"));
    w->goTo(1);
    w->putField(1, Value(first + "x"));  // its own memo, rewritten in place
    closeAll();
    EXPECT_EQ(std::filesystem::file_size(tmp.file("pastend.dbt")), 512u * 5);
    w = useArea(0, p, "", false, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getField(1).str(), first + "x");
    w->goTo(2);
    EXPECT_EQ(w->getField(1).str(), "second");
}

// A dBase IV memo file whose header gives a next free block far past its
// end: a memo for it is refused as damage and the file does not grow (it
// grew by 256 gigabytes); a memo rewritten within its own blocks is still
// taken, and a memo file too short for its block size is refused at the open.
TEST_F(Damage, AMemoHeaderPastTheEndIsSaidAndGrowsNothing) {
    const std::string p = damagedCopy(tmp, "farfree"), memo = tmp.file("farfree.dbt");
    WorkArea* w = useArea(0, p, "", false, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getField(1).str(), "hello");
    w->goTo(2);
    const std::string err = errorOf([&] { w->putField(1, Value("a new memo")); });
    EXPECT_NE(err.find("past the end of the file"), std::string::npos) << err;
    EXPECT_NE(err.find("farfree.dbt"), std::string::npos) << err;
    EXPECT_EQ(std::filesystem::file_size(memo), 1024u);
    w->goTo(1);
    w->putField(1, Value("hi"));
    closeAll();
    EXPECT_EQ(std::filesystem::file_size(memo), 1024u);
    w = useArea(0, p, "", false, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getField(1).str(), "hi");
    w->goTo(2);
    EXPECT_EQ(w->getField(1).str(), "");
    closeAll();

    const std::string shortHead = damagedCopy(tmp, "shorthead");
    const std::string headErr = errorOf([&] { useArea(0, shortHead, "", false, false); });
    EXPECT_NE(headErr.find("header too short"), std::string::npos) << headErr;
    EXPECT_NE(headErr.find("shorthead.dbt"), std::string::npos) << headErr;
}

// dBase III memos are texts up to their end mark; one that begins as a
// dBase IV block does (FF FF 08 00 and a length) still comes back whole.
TEST_F(Damage, ADbaseThreeMemoBeginningAsADbaseFourBlockComesBackWhole) {
    const std::string p = damagedCopy(tmp, "cutmemo");
    const std::string texts[] = {std::string("\xFF\xFF\x08\x00\x0A\x00\x00\x00" "abcdefgh", 16),
                                 std::string("\xFF\xFF\x08\x00", 4), std::string("\xFF\xFF\x08", 3) + "plain"};
    for (const std::string& text : texts) {
        WorkArea* w = useArea(0, p, "", false, false);
        ASSERT_NE(w, nullptr);
        w->goTo(3);
        w->putField(1, Value(text));
        closeAll();
        w = useArea(0, p, "", false, false);
        w->goTo(3);
        EXPECT_EQ(w->getField(1).str(), text);
        w->goTo(1);
        EXPECT_EQ(w->getField(1).str(), "first memo");
        closeAll();
    }
}

// V and Q fields whose length bits lie past the table's _NullFlags byte
// have nowhere to mark a shorter value: they hold their whole width, and
// no length byte becomes part of a value.
TEST_F(Damage, VariableFieldsWithoutRoomForTheirLengthBitHoldTheirWidth) {
    const std::string p = damagedCopy(tmp, "varflags");
    WorkArea* w = useArea(0, p, "", false, false);
    ASSERT_NE(w, nullptr);
    const int v1 = w->fieldIndex("V1"), note = w->fieldIndex("NOTE"), code = w->fieldIndex("CODE");
    EXPECT_EQ(w->getField(v1).str(), "ab");
    EXPECT_EQ(w->getField(note).str(), "0123456789");
    EXPECT_EQ(w->getField(code).str(), std::string("\x01\x02\x03\x04\x05\x06", 6));
    w->putField(note, Value("short"));
    w->putField(code, Value(std::string("\x07\x08", 2)));
    w->putField(v1, Value("x"));
    ASSERT_TRUE(w->append());
    w->commit();
    closeAll();
    w = useArea(0, p, "", false, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getField(note).str(), "short     ");
    EXPECT_EQ(w->getField(code).str(), std::string("\x07\x08\0\0\0\0", 6));
    EXPECT_EQ(w->getField(v1).str(), "x");
    w->goTo(2);
    EXPECT_EQ(w->getField(note).str(), std::string(10, ' '));
    EXPECT_EQ(w->getField(code).str(), std::string(6, ' '));  // a new record's blank bytes
    EXPECT_EQ(w->getField(v1).str(), "");
}
