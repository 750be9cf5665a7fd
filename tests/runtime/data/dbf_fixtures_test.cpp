// Tables written by an independent engine read exactly as its notes say.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include "dbf_test_util.h"
#include "runtime/core/date.h"
#include "runtime/core/text.h"
#include "runtime/data/dbffile.h"
#include "runtime/data/workarea.h"

using namespace rt;
using dbftest::fixture;
using dbftest::fnv;

namespace {

// Totals that summarise gathers over a whole table. Both hashes start from the same seed and are
// chained through every record in turn, so a changed byte, a changed memo or a changed record
// order changes the final value.
struct Summary {
    std::uint32_t count = 0, deleted = 0, rawHash = 0x811C9DC5u, memoHash = 0x811C9DC5u;
    std::uint32_t memoValues = 0;
    std::uint64_t memoBytes = 0;
};

// Visits records 1 to recCount by number rather than by skipping, so deleted records are counted
// and hashed too. The raw hash covers each record's bytes as stored, including the leading
// deletion byte. The memo hash covers each M or G value, preceded by its length.
Summary summarise(WorkArea& w) {
    Summary s;
    DbfFile& t = w.table();
    s.count = t.recCount();
    for (std::uint32_t r = 1; r <= s.count; ++r) {
        const std::uint8_t* p = t.record(r);
        s.rawHash = fnv(p, t.recordLen(), s.rawHash);
        // A '*' in the record's first byte marks it deleted.
        if (p[0] == '*') ++s.deleted;
        // getField reads the area's current record, so the area is moved to r before its memos are
        // read.
        w.goTo(r);
        for (int i = 0; i < w.fieldCount(); ++i) {
            char ty = w.field(i).type;
            if (ty != 'M' && ty != 'G') continue;
            Value v = w.getField(i);
            // The length is hashed as the 4 raw bytes of the uint32 in host byte order. An empty
            // memo therefore still changes the hash, and two adjacent memos cannot hash the same
            // as one joined memo.
            std::uint32_t len = std::uint32_t(v.sv().size());
            s.memoHash = fnv(&len, 4, s.memoHash);
            s.memoHash = fnv(v.sv().data(), len, s.memoHash);
            // Only non-empty memos count toward memoValues, and memoBytes sums their lengths.
            if (len) {
                ++s.memoValues;
                s.memoBytes += len;
            }
        }
    }
    return s;
}

// One expected field descriptor. The offset is the field's byte position in the record, where byte
// 0 is the deletion byte, so the first field starts at 1.
struct FieldRow {
    const char* name;
    char type;
    int len, dec, offset, flags;
};

// Stops the test at once if the field count differs, so that rows is never read past the area's
// fields. After that, each mismatch is reported under the field's name.
void expectFields(WorkArea& w, const std::vector<FieldRow>& rows) {
    ASSERT_EQ(w.fieldCount(), int(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DbfField& f = w.field(int(i));
        EXPECT_EQ(f.name, rows[i].name);
        EXPECT_EQ(f.type, rows[i].type) << f.name;
        EXPECT_EQ(f.len, rows[i].len) << f.name;
        EXPECT_EQ(f.dec, rows[i].dec) << f.name;
        EXPECT_EQ(int(f.offset), rows[i].offset) << f.name;
        EXPECT_EQ(f.flags, rows[i].flags) << f.name;
    }
}

class Fixtures : public dbftest::DataTest {};

}  // namespace

TEST_F(Fixtures, ClientsStructureCountsAndHashes) {
    // The fourth and fifth arguments open the table shared and read-only. With an empty alias, the
    // area takes the file name in upper case.
    WorkArea* w = useArea(0, fixture("clients.dbf"), "", true, true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->alias(), "CLIENTS");
    DbfFile& t = w->table();
    EXPECT_EQ(t.version(), 0xF5);
    EXPECT_EQ(t.headerLen(), 257);
    EXPECT_EQ(t.recordLen(), 100);
    EXPECT_EQ(t.tableFlags(), 0x01);
    EXPECT_EQ(t.codePageMark(), 0x00);
    // The offsets chain: CITY starts at 41, which is NAME's offset 1 plus its length 40. ID
    // occupies bytes 92 to 99, which gives the record length of 100.
    expectFields(*w, {{"NAME", 'C', 40, 0, 1, 0},
                      {"CITY", 'C', 20, 0, 41, 0},
                      {"DEBT", 'N', 12, 2, 61, 0},
                      {"BORN", 'D', 8, 0, 73, 0},
                      {"ACTIVE", 'L', 1, 0, 81, 0},
                      {"NOTE", 'M', 10, 0, 82, 0},
                      {"ID", 'N', 8, 0, 92, 0}});
    Summary s = summarise(*w);
    EXPECT_EQ(s.count, 2000u);
    EXPECT_EQ(s.deleted, 109u);
    EXPECT_EQ(s.rawHash, 0x6F457EE5u);
    EXPECT_EQ(s.memoHash, 0xA3A437C3u);
    EXPECT_EQ(s.memoValues, 1415u);
    EXPECT_EQ(s.memoBytes, 986720u);
}

TEST_F(Fixtures, ClientsValuesDeletedFlagsAndMemoLengths) {
    WorkArea* w = useArea(0, fixture("clients.dbf"), "Clients", true, true);
    ASSERT_NE(w, nullptr);
    // The record numbers whose deletion flag is set, in ascending order.
    const std::vector<std::uint32_t> deleted = {12, 30, 33, 35, 90, 114, 128, 148, 186, 189, 199, 239, 246, 247, 252, 267, 326, 350, 351, 380, 410, 421, 431, 440, 488, 500, 504, 528, 560, 573, 584, 620, 628, 634, 638, 647, 688, 692, 694, 717, 732, 741, 785, 825, 836, 847, 893, 900, 914, 924, 945, 955, 964, 986, 993, 1003, 1051, 1056, 1109, 1129, 1183, 1210, 1245, 1265, 1276, 1289, 1291, 1339, 1374, 1378, 1380, 1389, 1413, 1443, 1448, 1449, 1461, 1487, 1496, 1510, 1512, 1523, 1537, 1544, 1560, 1562, 1586, 1602, 1609, 1610, 1640, 1646, 1680, 1715, 1749, 1773, 1796, 1806, 1809, 1833, 1857, 1860, 1879, 1885, 1903, 1931, 1934, 1949, 1966};
    std::vector<std::uint32_t> got;
    int eightBit = 0;
    // goTop and skip must visit deleted records here, or got could not match the list.
    for (w->goTop(); !w->eof(); w->skip(1)) {
        if (w->deleted()) got.push_back(w->recNo());
        std::string name = w->getField(0).str();
        // A name counts once however many bytes at or above 0x80 it holds; the break stops at the
        // first such byte.
        for (unsigned char c : name)
            if (c >= 0x80) {
                ++eightBit;
                break;
            }
    }
    EXPECT_EQ(got, deleted);
    EXPECT_EQ(eightBit, 1046);

    // NOTE's lengths for records 1 to 8. Record 1's empty memo must still read as a memo value.
    const std::uint32_t memoLens[8] = {0, 56, 57, 1024, 4000, 1, 120, 6000};
    for (std::uint32_t r = 1; r <= 8; ++r) {
        w->goTo(r);
        Value m = w->getField(5);
        EXPECT_TRUE(m.isMemo());
        EXPECT_EQ(m.sv().size(), memoLens[r - 1]) << "record " << r;
    }
    w->goTo(5);  // 4000 bytes cycling 0xC0..0xFF
    std::string m5 = w->getField(5).str();
    ASSERT_EQ(m5.size(), 4000u);
    // Byte i must equal 0xC0 + i % 64. For example, i = 63 gives 0xFF and i = 64 gives 0xC0 again.
    // ASSERT stops at the first wrong byte instead of reporting thousands.
    for (std::size_t i = 0; i < m5.size(); ++i) ASSERT_EQ(std::uint8_t(m5[i]), 0xC0 + i % 64) << i;

    w->goTo(2);  // |Kadri \xC2bele ...|Liep\xE2ja|   574894.11|19690530|T|    5832|
    // Character fields read padded with spaces to full width: the 11 bytes of the name plus 29
    // spaces make NAME's 40. The same holds for CITY: 7 bytes plus 13 spaces make 20.
    EXPECT_EQ(w->getField(0).str(), std::string("Kadri \xC2" "bele") + std::string(29, ' '));
    EXPECT_EQ(w->getField(1).str(), std::string("Liep\xE2ja") + std::string(13, ' '));
    Value debt = w->getField(2);
    EXPECT_DOUBLE_EQ(debt.n(), 574894.11);
    // The value keeps the field's 2 decimals.
    EXPECT_EQ(debt.decimals(), 2);
    // A D field reads as a day number that can be compared with julianDay.
    EXPECT_EQ(w->getField(3).day(), julianDay(1969, 5, 30));
    EXPECT_TRUE(w->getField(4).b());
    EXPECT_EQ(w->getField(6).n(), 5832);
    w->goTo(1);
    EXPECT_DOUBLE_EQ(w->getField(2).n(), -2940.03);
    w->goTo(7);
    EXPECT_FALSE(w->getField(4).b());
}

TEST_F(Fixtures, TypesEveryFieldType) {
    WorkArea* w = useArea(0, fixture("types.dbf"), "", true, true);
    ASSERT_NE(w, nullptr);
    DbfFile& t = w->table();
    EXPECT_EQ(t.version(), 0x30);
    EXPECT_EQ(t.headerLen(), 840);
    EXPECT_EQ(t.recordLen(), 107);
    EXPECT_EQ(t.tableFlags(), 0x03);
    // Each offset is the previous offset plus that field's length. For example, FLT at 28 is
    // NUMI's offset 23 plus 5.
    expectFields(*w, {{"CHR", 'C', 12, 0, 1, 0},     {"NUM", 'N', 10, 3, 13, 0},    {"NUMI", 'N', 5, 0, 23, 0},
                      {"FLT", 'F', 12, 4, 28, 0},    {"DAT", 'D', 8, 0, 40, 0},     {"LOG", 'L', 1, 0, 48, 0},
                      {"MEM", 'M', 4, 0, 49, 0},     {"INT", 'I', 4, 0, 53, 4},     {"DBL", 'B', 8, 2, 57, 4},
                      {"DTM", 'T', 8, 0, 65, 4},     {"CUR", 'Y', 8, 4, 73, 4},     {"GEN", 'G', 4, 0, 81, 0},
                      {"CHRBIN", 'C', 6, 0, 85, 4},  {"MEMBIN", 'M', 4, 0, 91, 4},  {"NCHR", 'C', 5, 0, 95, 2},
                      {"NNUM", 'N', 6, 1, 100, 2}});
    Summary s = summarise(*w);
    EXPECT_EQ(s.count, 10u);
    EXPECT_EQ(s.deleted, 0u);
    EXPECT_EQ(s.rawHash, 0x8DE6F8A3u);
    EXPECT_EQ(s.memoHash, 0xA51A2A5Eu);
    EXPECT_EQ(s.memoValues, 6u);
    EXPECT_EQ(s.memoBytes, 5051u);

    // Moves to rec, looks up the field by name and returns its value. A failed lookup is reported
    // under the field's name.
    auto F = [&](std::uint32_t rec, const char* name) {
        w->goTo(rec);
        int i = w->fieldIndex(name);
        EXPECT_GE(i, 0) << name;
        return w->getField(i);
    };
    // Numbers (record, field, value, decimals).
    struct NumCase {
        std::uint32_t rec;
        const char* field;
        double value;
        int dec;
    } nums[] = {
        {1, "NUM", 123.456, 3},        {1, "NUMI", 42, 0},          {1, "FLT", 3.1416, 4},
        {1, "INT", 123456, 0},         {1, "CUR", 1234.5678, 4},    {1, "NNUM", 12.5, 1},
        {2, "NUM", -123.456, 3},       {2, "NUMI", -42, 0},         {2, "FLT", -0.0001, 4},
        {2, "INT", -123456, 0},        {2, "CUR", -0.0001, 4},      {2, "DBL", -2.5000000000000002e-10, 2},
        {4, "NUM", 0, 3},              {4, "NNUM", 0, 1},           {5, "NUM", 999999.999, 3},
        {5, "FLT", 9999999.9999, 4},   {5, "INT", 2147483647, 0},   {5, "DBL", 1.7976931348623157e+308, 2},
        {6, "INT", -2147483648.0, 0},  {6, "NUMI", -9999, 0},       {8, "NUM", 0, 3},
        {8, "NUMI", 0, 0},             {8, "FLT", 0, 4},            {8, "NNUM", 0, 1},
        {9, "DBL", 2.6749999999999998, 2}, {1, "DBL", 3.14159265358979, 2},
    };
    // The tolerance is relative (1e-14) plus absolute (1e-12). Zero values must therefore read
    // within 1e-12, and 999999.999 within about 1e-8.
    for (const auto& c : nums) {
        Value v = F(c.rec, c.field);
        ASSERT_TRUE(v.isNum()) << c.rec << " " << c.field;
        EXPECT_NEAR(v.n(), c.value, std::fabs(c.value) * 1e-14 + 1e-12) << c.rec << " " << c.field;
        EXPECT_EQ(v.decimals(), c.dec) << c.rec << " " << c.field;
    }
    // Checked separately with EXPECT_DOUBLE_EQ, which allows a few units in the last place, since
    // this value cannot be held exactly in a double.
    EXPECT_DOUBLE_EQ(F(5, "CUR").n(), 922337203685477.5807);
    // Dates and logicals.
    EXPECT_EQ(F(1, "DAT").day(), julianDay(2024, 2, 29));
    // Raw day numbers of the same kind that julianDay returns.
    EXPECT_EQ(F(1, "DAT").day(), 2460370);
    EXPECT_EQ(F(2, "DAT").day(), 2415021);
    EXPECT_EQ(F(5, "DAT").day(), 5373484);
    EXPECT_EQ(F(6, "DAT").day(), 1757585);
    EXPECT_TRUE(F(4, "DAT").isDate());
    // A blank date still reads as a date value, with day 0.
    EXPECT_EQ(F(4, "DAT").day(), 0);
    EXPECT_TRUE(F(1, "LOG").b());
    EXPECT_FALSE(F(2, "LOG").b());
    EXPECT_FALSE(F(7, "LOG").b());  // blank reads false
    EXPECT_TRUE(F(7, "LOG").isLog());
    // Datetimes as text in the date format, the year always in four digits.
    settings().dateFormat = "dd.mm.yy";
    // Century is turned off with a two-digit year pattern, so a four-digit year below can only
    // come from how datetimes are formatted.
    settings().century = false;
    EXPECT_EQ(F(1, "DTM").str(), "29.02.2024 13:45:30");
    EXPECT_EQ(F(2, "DTM").str(), "31.12.1899 00:00:01");
    // A blank datetime reads as 19 spaces, the width of a filled value such as "29.02.2024
    // 13:45:30".
    EXPECT_EQ(F(4, "DTM").str(), std::string(19, ' '));
    EXPECT_EQ(F(5, "DTM").str(), "31.12.9999 23:59:59");
    EXPECT_EQ(F(6, "DTM").str(), "01.01.0100 00:00:00");
    // Characters, binary characters, memos and nulls.
    EXPECT_EQ(F(6, "CHR").str(), "  leading   ");
    // The explicit length is needed because the text starts with a zero byte; without it the
    // string would be empty.
    EXPECT_EQ(F(1, "CHRBIN").str(), std::string("\x00\x01\x7F\x80\xFE\xFF", 6));
    Value mem = F(1, "MEM");
    EXPECT_TRUE(mem.isMemo());
    EXPECT_EQ(mem.str(), "short memo");
    // Only the first 13 bytes of the general field are hashed.
    EXPECT_EQ(fnv(F(1, "GEN").sv().data(), 13), 0xD49A4651u);
    Value mb = F(1, "MEMBIN");
    EXPECT_EQ(mb.sv().size(), 16u);
    EXPECT_EQ(fnv(mb.sv().data(), mb.sv().size()), 0x3FF4705Bu);
    EXPECT_EQ(F(5, "MEM").sv().size(), 5000u);
    EXPECT_EQ(fnv(F(5, "MEM").sv().data(), 5000), 0x8D27579Du);
    EXPECT_EQ(F(2, "MEM").str(), "\xD0\xE2\xEE \xC7\xE8 R\xEEga");
    // Fields with flag 2 can read as nil (records 3 and 7), while record 4's NCHR reads as blank
    // text.
    EXPECT_TRUE(F(3, "NCHR").isNil());
    EXPECT_TRUE(F(3, "NNUM").isNil());
    EXPECT_TRUE(F(7, "NNUM").isNil());
    EXPECT_EQ(F(4, "NCHR").str(), "     ");
    EXPECT_EQ(F(1, "NCHR").str(), "abc  ");
}

// The largest and smallest currency values another program wrote copy into
// a new record (a number holds them to within a unit of the last decimal);
// a value the field cannot hold is refused.
TEST_F(Fixtures, ExtremeCurrencyValuesCopyIntoANewRecord) {
    // The table and its memo file are copied to the temporary directory because this test writes
    // to them; the fixtures stay unchanged.
    for (const char* ext : {".dbf", ".fpt"})
        std::filesystem::copy_file(fixture(std::string("types") + ext), tmp.file(std::string("types") + ext));
    // Opened exclusive and writable.
    WorkArea* w = useArea(0, tmp.file("types.dbf"), "", false, false);
    ASSERT_NE(w, nullptr);
    const int cur = w->fieldIndex("CUR");
    for (std::uint32_t rec : {5u, 6u}) {
        SCOPED_TRACE(rec);
        w->goTo(rec);
        const Value v = w->getField(cur);
        EXPECT_GT(std::fabs(v.n()), 9.2e14);
        w->append();
        // After append the area stands on the new record, so putField writes there and getField
        // reads the value back from it.
        EXPECT_NO_THROW(w->putField(cur, v));
        EXPECT_EQ(w->getField(cur).n(), v.n());
    }
    // 1e15 lies beyond the largest value the fixture holds (about 9.22e14), so the write must
    // throw.
    EXPECT_ANY_THROW(w->putField(cur, Value::num(1e15, 4)));
    EXPECT_ANY_THROW(w->putField(cur, Value::num(-1e15, 4)));
}

TEST_F(Fixtures, Types2ClassicWithLargeMemoBlocks) {
    WorkArea* w = useArea(0, fixture("types2.dbf"), "", true, true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->memo()->blockSize(), 512u);
    expectFields(*w, {{"CHR", 'C', 12, 0, 1, 0},
                      {"NUM", 'N', 10, 3, 13, 0},
                      {"NUMI", 'N', 5, 0, 23, 0},
                      {"FLT", 'F', 12, 4, 28, 0},
                      {"DAT", 'D', 8, 0, 40, 0},
                      {"LOG", 'L', 1, 0, 48, 0},
                      {"MEM", 'M', 10, 0, 49, 0}});
    Summary s = summarise(*w);
    EXPECT_EQ(s.count, 10u);
    EXPECT_EQ(s.rawHash, 0x4716A471u);
    EXPECT_EQ(s.memoHash, 0x47FA1E3Bu);
    EXPECT_EQ(s.memoBytes, 5022u);
    w->goTo(1);
    EXPECT_EQ(w->getField(6).str(), "short memo");
}

TEST_F(Fixtures, EmptyTableStandsOnThePhantomRecord) {
    WorkArea* w = useArea(0, fixture("empty.dbf"), "", true, true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->lastRec(), 0u);
    EXPECT_TRUE(w->eof());
    EXPECT_TRUE(w->bof());
    // On an empty table the area stands on record 1, which is lastRec + 1, with both eof and bof
    // set. skip(1) does not move past it.
    EXPECT_EQ(w->recNo(), 1u);
    w->skip(1);
    EXPECT_EQ(w->recNo(), 1u);
    w->skip(-1);
    EXPECT_TRUE(w->bof());
    // The phantom record reads blank: character fields as spaces, numbers as 0, and the memo as
    // empty text.
    EXPECT_EQ(w->getField(0).str(), std::string(40, ' '));
    EXPECT_EQ(w->getField(2).n(), 0);
    EXPECT_EQ(w->getField(5).str(), "");
}

// The content of the other engine's big.dbf (200,000 records, described in
// its notes), written here record by record: every record byte is the same,
// so the record hash of its notes comes out.
TEST_F(Fixtures, WritingBigContentGivesTheSameBytes) {
    std::string p = tmp.file("big.dbf");
    createTable(p, {{"CODE", 'C', 10, 0}, {"AMOUNT", 'N', 14, 2}, {"DAY", 'D', 8, 0}, {"QTY", 'N', 6, 0}});
    WorkArea* w = useArea(0, p, "", false, false);
    ASSERT_NE(w, nullptr);
    // A fixed-seed generator: each draw advances x, so every value repeats from run to run. The
    // order of draws (AMOUNT, then DAY, then QTY) fixes the bytes. Reordering the draws, or
    // drawing on the records that skip DAY, would change the hash.
    std::uint32_t x = 20261214u;
    auto draw = [&] { return x = x * 1664525u + 1013904223u; };
    for (std::uint32_t r = 1; r <= 200000; ++r) {
        ASSERT_TRUE(w->append());
        // q runs from 0 to 675,999,999, which is 26 × 26 × 1,000,000. For r = 1: q = 626448106,
        // giving first letter 24 ('Y'), second letter 626 % 26 = 2 ('C'), digits 448106, and
        // suffix "X", so the code is "YC448106X".
        std::uint64_t q = (std::uint64_t(r) * 626435761ull + 12345ull) % 676000000ull;
        char code[16];
        static const char* suffix[3] = {"", "X", "YZ"};
        std::snprintf(code, sizeof code, "%c%c%06u%s", char('A' + q / 26000000), char('A' + (q / 1000000) % 26),
                      unsigned(q % 1000000), suffix[r % 3]);
        w->putField(0, Value(code));
        // draw() % 2000000001 gives 0 to 2,000,000,000. Subtracting 1e9 and dividing by 100 gives
        // -10,000,000.00 to 10,000,000.00, which fits N(14,2).
        w->putField(1, Value::num(double(std::int64_t(draw() % 2000000001u) - 1000000000) / 100.0, 2));
        // Every 1000th record leaves DAY blank; the other records get a day within 12784 days
        // after 1 January 1990.
        if (r % 1000 != 0) w->putField(2, Value::date(julianDay(1990, 1, 1) + std::int32_t(draw() % 12784u)));
        // QTY runs from -1000 to 18999, which fits N(6,0).
        w->putField(3, Value(int(draw() % 20000u) - 1000));
    }
    closeAll();
    w = useArea(0, p, "", true, true);
    DbfFile& t = w->table();
    EXPECT_EQ(t.version(), 0x03);
    // 161 is a 32-byte header, plus four 32-byte field descriptors, plus a terminator byte. 39 is
    // the deletion byte plus 10 + 14 + 8 + 6.
    EXPECT_EQ(t.headerLen(), 161);
    EXPECT_EQ(t.recordLen(), 39);
    ASSERT_EQ(t.recCount(), 200000u);
    std::uint32_t h = 0x811C9DC5u;
    for (std::uint32_t r = 1; r <= t.recCount(); ++r) h = fnv(t.record(r), t.recordLen(), h);
    EXPECT_EQ(h, 0x6E62995Bu);
    // 161 + 200000 × 39 + 1 = 7,800,162, which is the header, the records and one trailing byte.
    EXPECT_EQ(std::filesystem::file_size(p), 7800162u);
}

// Small tables of another engine, checked against the structure its notes
// list ("- name.dbf: version byte 0x03, 2 records (0 deleted), fields a N(5,0); b C(20), ...").
TEST_F(Fixtures, SampleTablesOfAnotherEngine) {
    std::ifstream in(fixture("samples/README.md"));
    ASSERT_TRUE(in.good());
    std::string line;
    int checked = 0;
    // The groups capture the table name, its hex version, its record count, its deleted count and
    // its field list. The lazy match keeps a trailing ", with ..." clause out of the field list.
    // Lines that do not match are skipped.
    std::regex row(R"(^- (\w+)\.dbf: version byte 0x([0-9a-f]+), (\d+) records \((\d+) deleted\), fields (.*?)(, with .*)?$)");
    // Each field is a name and a one-letter type, with an optional (len) or (len,dec). An
    // unmatched group skips that check, as for a bare D.
    std::regex fieldRe(R"((\w+) ([A-Z])(?:\((\d+)(?:,(\d+))?\))?)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        std::string name = m[1];
        SCOPED_TRACE(name);
        // Names are upper case in the program; files are found in any case.
        WorkArea* w = useArea(0, fixture("samples/" + name), "", true, true);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->table().version(), std::stoul(m[2].str(), nullptr, 16));
        EXPECT_EQ(w->lastRec(), std::stoul(m[3]));
        std::uint32_t deleted = 0;
        // Every field of every record is read as well, so that a value that fails to read fails
        // the test.
        for (w->goTop(); !w->eof(); w->skip(1)) {
            deleted += w->deleted();
            for (int i = 0; i < w->fieldCount(); ++i) w->getField(i);
        }
        EXPECT_EQ(deleted, std::stoul(m[4]));
        std::string fields = m[5];
        int i = 0;
        // i counts the fields parsed from the notes. The ASSERT catches the notes listing more
        // fields than the table has, and the check after the loop catches them listing fewer.
        for (std::sregex_iterator it(fields.begin(), fields.end(), fieldRe), end; it != end; ++it, ++i) {
            ASSERT_LT(i, w->fieldCount());
            const DbfField& f = w->field(i);
            EXPECT_EQ(f.name, upperAscii((*it)[1].str()));
            EXPECT_EQ(f.type, (*it)[2].str()[0]);
            if ((*it)[3].matched) {
                EXPECT_EQ(f.len, std::stoi((*it)[3]));
            }
            if ((*it)[4].matched) {
                EXPECT_EQ(f.dec, std::stoi((*it)[4]));
            }
        }
        EXPECT_EQ(i, w->fieldCount());
        if (name == "usercfg") {  // last update 63 0B 02: a year counted from 1900
            int y, mo, d;
            w->table().lastUpdate(y, mo, d);
            // The date is packed as one number: 1999, 11, 2 gives 19991102.
            EXPECT_EQ(y * 10000 + mo * 100 + d, 19991102);
        }
        closeAll();
        ++checked;
    }
    // Only the notes lines that match the pattern are counted, so this checks that all 46 listed
    // tables were found and read.
    EXPECT_EQ(checked, 46);
}
