// Letter tables and DOS/Windows conversions, UTF-16 conversions.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base_testutil.h"
#include "library/base/codepage.h"
#include "library/base/unicode.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"

using rt::Value;

namespace {

// Each int is narrowed to char, so codes above 127 can be written without escapes.
std::string bytes(std::initializer_list<int> l) {
    std::string s;
    for (int b : l) s += char(b);
    return s;
}

TEST(CodePage, TablesKeepTheirInvariants) {
    struct Table {
        const char* name;
        voska::ByteTable t;
        std::size_t size;
    };
    // Expected lengths: 22 for each Latvian table, 8 for ESTANSI, 64 for each Russian one.
    const Table tables[] = {
        {"LVANSI", voska::LVANSI(), 22},   {"LVOEM", voska::LVOEM(), 22}, {"LVNEO", voska::LVNEO(), 22},
        {"LVWIN", voska::LVWIN(), 22},     {"LVWIN775", voska::LVWIN775(), 22},
        {"LVREMCHAR", voska::LVREMCHAR(), 22}, {"ESTANSI", voska::ESTANSI(), 8},
        {"RUOEM", voska::RUOEM(), 64},     {"RUANSI", voska::RUANSI(), 64},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.t.size(), t.size);
        // A set of the bytes as large as the table proves no byte appears at two positions.
        EXPECT_EQ(std::set<int>(t.t.begin(), t.t.end()).size(), t.t.size()) << "duplicates";
        for (int b : t.t) EXPECT_TRUE(b >= 0 && b <= 255);
        // The same table by name, as a new array each call.
        Value a = rt::callFunction(t.name);
        // Calling by name must give an array of numbers equal element by element to the direct
        // table.
        ASSERT_TRUE(a.isArray());
        ASSERT_EQ(a.arr()->size(), t.size);
        for (std::size_t i = 0; i < t.size; ++i) EXPECT_EQ(a.arr()->items[i].n(), t.t[i]);
        // Each call gives a new array object, so changing a returned array leaves the next call's
        // untouched.
        EXPECT_FALSE(rt::callFunction(t.name).sameIdentity(a));
    }
    // Capitals first; LVNEO puts each small letter right after its capital.
    for (std::size_t i = 0; i < 11; ++i) {
        // With 22 entries, index i is a capital and i+11 its small letter; in LVNEO the small
        // letter's code is one above its capital's.
        EXPECT_EQ(voska::LVNEO()[i + 11], voska::LVNEO()[i] + 1);
        // LVWIN capitals are the LVANSI capitals minus 64.
        EXPECT_EQ(voska::LVWIN()[i], voska::LVANSI()[i] - 64);
        EXPECT_EQ(voska::LVANSI()[i + 11], voska::LVANSI()[i] + 32);  // Windows-1257 small letters
        EXPECT_EQ(voska::LVREMCHAR()[i + 11], voska::LVREMCHAR()[i] + 32);
    }
    // Latvian and Russian DOS codes do not overlap.
    auto lv = voska::LVOEM();
    // No Russian DOS byte may be counted anywhere in the Latvian DOS table.
    for (int b : voska::RUOEM()) EXPECT_EQ(std::count(lv.begin(), lv.end(), b), 0) << b;
    // The Latvian rows of the Unicode tables are the LVANSI letters.
    auto uni = voska::RULVANSI();
    // The first 22 entries of RULVANSI are LVANSI in the same order.
    for (std::size_t i = 0; i < 22; ++i) EXPECT_EQ(uni[i], voska::LVANSI()[i]);
}

TEST(CodePage, DosAndWindowsConversions) {
    // The optional flag changes only some bytes: 128 gives 192 both ways, while 181 gives 194 by
    // default and 161 with true.
    EXPECT_EQ(voska::OEM2ANSI(bytes({128, 181})), bytes({192, 194}));
    EXPECT_EQ(voska::OEM2ANSI(bytes({128, 181}), true), bytes({192, 161}));
    EXPECT_EQ(voska::OEM2ANSI(bytes({240, 241})), bytes({199, 231}));
    // The second argument picks the table: 194 gives 130 with 1 and 181 with 2; no argument acts
    // as 2.
    EXPECT_EQ(voska::ANSI2OEM(bytes({194}), 1), bytes({130}));
    EXPECT_EQ(voska::ANSI2OEM(bytes({194}), 2), bytes({181}));
    EXPECT_EQ(voska::ANSI2OEM(bytes({194})), bytes({181}));
    // Some bytes come back unchanged: 196 with 2, and 168 and 184 with 1.
    EXPECT_EQ(voska::ANSI2OEM(bytes({196}), 2), bytes({196}));
    EXPECT_EQ(voska::ANSI2OEM(bytes({168, 184}), 1), bytes({168, 184}));
    EXPECT_EQ(voska::LVDOSREM(bytes({252})), "N");
    // Each byte found in the first list is replaced by the byte at the same position of the second
    // list.
    EXPECT_EQ(voska::convertChars("abc", {97}, {65}), "Abc");
    // The duplicate 97 maps by its first position, so both a's become A, never B.
    EXPECT_EQ(voska::convertChars("aab", {97, 97}, {65, 66}), "AAb");  // first position counts

    std::string low;
    // Bytes 1 to 127 must pass through every language choice and both OEM2ANSI modes unchanged.
    for (int b = 1; b < 128; ++b) low += char(b);
    for (int lang : {0, 1, 2}) EXPECT_EQ(voska::ANSI2OEM(low, lang), low);
    EXPECT_EQ(voska::OEM2ANSI(low), low);
    EXPECT_EQ(voska::OEM2ANSI(low, true), low);

    // Every Russian and Latvian letter goes to Windows and back.
    std::string ru;
    for (int b : voska::RUOEM()) ru += char(b);
    // Out to Windows and back with table 1 gives the Russian letters again, with table 2 the
    // Latvian ones.
    EXPECT_EQ(voska::ANSI2OEM(voska::OEM2ANSI(ru), 1), ru);
    std::string lv;
    for (int b : voska::LVOEM()) lv += char(b);
    EXPECT_EQ(voska::ANSI2OEM(voska::OEM2ANSI(lv), 2), lv);
    // ASCII letters, the blank and the digit ride along unchanged next to the Latvian letters.
    EXPECT_EQ(voska::LVWIN2DOS(voska::LVDOS2WIN866(lv + "abc 1")), lv + "abc 1");
    // A DOS byte that is not a Latvian letter but equals an LVWIN code.
    EXPECT_EQ(voska::LVWIN2DOS(voska::LVDOS2WIN866(bytes({130}))), bytes({181}));
    // Each byte maps on its own: 181 to 160 and 247 to 216.
    EXPECT_EQ(voska::LVDOS2WIN775(bytes({181, 247})), bytes({160, 216}));
}

TEST(CodePage, LvRemFollowsTheScreenLanguage) {
    std::string riga = "R\xEEga";
    // StdLang is made public first, so LVREM can read it and the test can change and release it.
    rt::publicCreate("StdLang");
    rt::memvarSet("StdLang", Value(2));
    // With StdLang 2 the Latvian letter is replaced; with 1, or with the variable released, the
    // text stays as it is.
    EXPECT_EQ(voska::LVREM(riga), "Riga");
    rt::memvarSet("StdLang", Value(1));
    EXPECT_EQ(voska::LVREM(riga), riga);
    rt::memvarRelease("StdLang");
    EXPECT_EQ(voska::LVREM(riga), riga);
}

TEST(Unicode, EveryByteRoundTrips) {
    std::string all;
    for (int b = 1; b < 256; ++b) {
        std::string one(1, char(b));
        // Each byte becomes exactly two bytes, one UTF-16 code unit with no mark.
        std::string u = voska::ANSI2UNI(one);
        ASSERT_EQ(u.size(), 2u);
        EXPECT_EQ(voska::UNI2ANSI(u), one) << "byte " << b;
        all += one;
    }
    EXPECT_EQ(voska::UNI2ANSI(voska::ANSI2UNI(all)), all);
    // A leading FF FE mark is skipped on reading.
    EXPECT_EQ(voska::UNI2ANSI(std::string("\xFF\xFE", 2) + voska::ANSI2UNI(all)), all);
    // Byte 0 does not round-trip; it reads back as "?".
    EXPECT_EQ(voska::UNI2ANSI(voska::ANSI2UNI(std::string(1, '\0'))), "?");
}

// A form or settings file saved as UTF-16 keeps Ё, ё and № (their
// Windows-1251 bytes) and the quotes, dashes and marks that stand at one
// byte in both code pages; what has no byte still becomes "?". Writing
// keeps to the tables, so those bytes read back as they were.
TEST(Unicode, LettersAndMarksBeyondTheTablesAreRead) {
    // Pairs of UTF-16 code and the byte UNI2ANSI must give; '?' marks codes with no byte.
    const std::pair<int, int> cases[] = {
        {0x0401, 0xA8}, {0x0451, 0xB8}, {0x2116, 0xB9}, {0x201E, 0x84}, {0x201C, 0x93}, {0x201D, 0x94},
        {0x2018, 0x91}, {0x2019, 0x92}, {0x2013, 0x96}, {0x2014, 0x97}, {0x2026, 0x85}, {0x2022, 0x95},
        {0x2122, 0x99}, {0x20AC, '?'},  {0x0404, '?'},  {0x4E2D, '?'},
    };
    for (const auto& [code, byte] : cases) {
        // The code is written low byte first, e.g. 0x0401 as 01 04.
        EXPECT_EQ(voska::UNI2ANSI(bytes({code & 0xFF, code >> 8})), bytes({byte})) << std::hex << code;
        // The reverse is checked only for real bytes, since "?" stands for many codes.
        if (byte != '?') {
            EXPECT_EQ(voska::UNI2ANSI(voska::ANSI2UNI(bytes({byte}))), bytes({byte})) << std::hex << code;
        }
    }
    // "Счёт № 5 „Rīga“" as a form file holds it.
    const std::string u = bytes({0xFF, 0xFE, 0x21, 0x04, 0x47, 0x04, 0x51, 0x04, 0x42, 0x04, 0x20, 0, 0x16, 0x21,
                                 0x20, 0, 0x35, 0, 0x20, 0, 0x1E, 0x20, 0x52, 0, 0x2B, 0x01, 0x67, 0, 0x61, 0, 0x1C, 0x20});
    // After the FF FE mark come 15 code units, each read as one byte, so 15 bytes result.
    EXPECT_EQ(voska::FCONVUNICODETOANSI(u),
              bytes({0xD1, 0xF7, 0xB8, 0xF2, 0x20, 0xB9, 0x20, 0x35, 0x20, 0x84, 0x52, 0xEE, 0x67, 0x61, 0x93}));
}

TEST(Unicode, TablesAndEdgeCases) {
    auto codes = voska::RULVUNICODE();
    auto ansi = voska::RULVANSI();
    // Both tables hold 96 entries with no code repeated.
    ASSERT_EQ(codes.size(), 96u);
    ASSERT_EQ(ansi.size(), 96u);
    EXPECT_EQ(std::set<int>(codes.begin(), codes.end()).size(), 96u);
    for (std::size_t i = 32; i < 96; ++i) {
        // From index 32 the rows run one for one: index 32 is U+0410 and byte 192, index 95 is
        // U+044F and byte 255.
        EXPECT_EQ(codes[i], 0x0410 + int(i) - 32);
        EXPECT_EQ(ansi[i], 192 + int(i) - 32);
    }
    for (std::size_t i = 0; i < 32; ++i) EXPECT_TRUE(ansi[i] >= 192 && ansi[i] <= 255);

    // Only FF FE at the start counts as Unicode; empty text and FE FF do not.
    EXPECT_FALSE(voska::ISFILEUNICODE(""));
    EXPECT_TRUE(voska::ISFILEUNICODE(bytes({255, 254})));
    EXPECT_FALSE(voska::ISFILEUNICODE(bytes({254, 255})));
    // Mark skipped, then 'A', U+0404 with no byte as "?", and U+0100 as 194.
    EXPECT_EQ(voska::UNI2ANSI(bytes({255, 254, 65, 0, 4, 4, 0, 1})), std::string("A?") + char(194));
    // With no mark the text is still read as pairs: 01 00 gives byte 1.
    EXPECT_EQ(voska::UNI2ANSI(bytes({1, 0})), bytes({1}));
    EXPECT_EQ(voska::UNI2ANSI(bytes({0, 0})), "?");
    // A trailing odd byte is dropped.
    EXPECT_EQ(voska::UNI2ANSI(bytes({65, 0, 66})), "A");
    EXPECT_EQ(voska::UNI2ANSI(bytes({65, 0, 255, 254, 66, 0})), "AB");  // U+FEFF inside is dropped
    // U+0410 and U+0104 both read as 192.
    EXPECT_EQ(voska::UNI2ANSI(bytes({0x10, 0x04, 0x04, 0x01})), bytes({192, 192}));
    EXPECT_EQ(voska::UNI2ANSI(bytes({0xC4, 0x00})), bytes({196}));
    EXPECT_EQ(voska::UNI2ANSI(bytes({0x00, 0x80})), "?");
    EXPECT_EQ(voska::ANSI2UNI("A"), bytes({65, 0}));
    // Of the two codes that read as 192, writing picks U+0104.
    EXPECT_EQ(voska::ANSI2UNI(bytes({192})), bytes({4, 1}));
    // 195 comes from the run at index 32 onward: 195-192 = 3, so U+0413.
    EXPECT_EQ(voska::ANSI2UNI(bytes({195})), bytes({19, 4}));
    EXPECT_EQ(voska::ANSI2UNI(bytes({196})), bytes({0x14, 4}));
    EXPECT_EQ(voska::FCONVUNICODETOANSI("plain"), "plain");
    // Only an FF FE start is converted; FE FF text is returned as it came.
    EXPECT_EQ(voska::FCONVUNICODETOANSI(bytes({254, 255, 65, 0})), bytes({254, 255, 65, 0}));
}

TEST(Unicode, WholeFiles) {
    basetest::ScratchDir dir;
    // The file holds FF FE then two bytes per character: 41 00 42 00 for "AB".
    EXPECT_TRUE(voska::MEMOWRITUNICODE(dir.file("x.txt"), "AB"));
    EXPECT_EQ(basetest::readBytes(dir.file("x.txt")), bytes({255, 254, 65, 0, 66, 0}));
    // A missing folder gives false rather than throwing, also through the registry on the next
    // line.
    EXPECT_FALSE(voska::MEMOWRITUNICODE(dir.file("no/such/x.txt"), "AB"));
    EXPECT_EQ(rt::callFunction("MEMOWRITUNICODE", {Value(dir.file("no/x.txt")), Value("A")}).b(), false);

    // The copy's name comes from the file's own name, not the folder's.
    std::filesystem::create_directory(dir.file("MY.DIR"));
    std::string form = dir.file("MY.DIR/SALES.FRM");
    basetest::writeBytes(form, "[Begin]\r\n{'\xE2'}\r\n");
    // The extension after the last backslash is replaced by .ans, or .ans is added when there is
    // none, so the dot in MY.DIR is ignored.
    EXPECT_EQ(voska::ansiBackupName("C:\\MY.DIR\\SALES.FRM"), "C:\\MY.DIR\\SALES.ans");
    EXPECT_EQ(voska::ansiBackupName("C:\\FORMS\\SALES"), "C:\\FORMS\\SALES.ans");
    // The original bytes are copied to SALES.ans beside the form, then the form is rewritten as FF
    // FE plus ANSI2UNI of those bytes.
    EXPECT_TRUE(voska::FILEANSITOUNICODE(form));
    EXPECT_EQ(basetest::readBytes(dir.file("MY.DIR/SALES.ans")), "[Begin]\r\n{'\xE2'}\r\n");
    std::string converted = basetest::readBytes(form);
    EXPECT_EQ(converted, std::string("\xFF\xFE", 2) + voska::ANSI2UNI("[Begin]\r\n{'\xE2'}\r\n"));
    EXPECT_FALSE(basetest::exists(dir.file("MY.ans")));
    // A second call leaves both files alone.
    basetest::writeBytes(dir.file("MY.DIR/SALES.ans"), "old copy");
    EXPECT_TRUE(voska::FILEANSITOUNICODE(form));
    EXPECT_EQ(basetest::readBytes(form), converted);
    EXPECT_EQ(basetest::readBytes(dir.file("MY.DIR/SALES.ans")), "old copy");
    // A file that does not exist gives false.
    EXPECT_FALSE(voska::FILEANSITOUNICODE(dir.file("MY.DIR/NONE.FRM")));
}

}  // namespace
