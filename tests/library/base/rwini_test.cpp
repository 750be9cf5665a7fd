// Settings files: reading, writing byte for byte, the name rule, UTF-16
// input and the kept file text.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "base_testutil.h"
#include "library/base/rwini.h"
#include "library/base/sysvar.h"
#include "library/base/unicode.h"
#include "runtime/core/files.h"
#include "tests/support/other_process.h"

using rt::Value;
using voska::R_INIREAD;
using voska::R_INIWRITE;

namespace {

class IniTest : public ::testing::Test {
protected:
    void SetUp() override {
        voska::iniCacheClear();
        ASSERT_FALSE(dir.path().empty());
    }
    // A copy of a fixture in the scratch folder.
    std::string copy(const std::string& fixtureName, const std::string& as = "work.ini") {
        std::string p = dir.file(as);
        basetest::writeBytes(p, basetest::readBytes(basetest::fixture(fixtureName)));
        return p;
    }
    basetest::ScratchDir dir;
};

Value read(const std::string& sec, const char* key, const std::string& file, Value def = {}) {
    return R_INIREAD(Value(sec), key ? Value(key) : Value(), def, Value(file));
}

TEST_F(IniTest, ReadsSingleKeysByTheFileRules) {
    struct Case {
        const char* section;
        const char* key;
        const char* expected;  // nullptr: the default comes back
    };
    const Case cases[] = {
        {"Control", "Font", "9.Arial"},          // header and key in another case
        {"CONTROL", "font", "9.Arial"},
        {"Control", "Title", "  x  "},           // blanks kept
        {"Control", "KEY", "2"},                 // not taken from MYKEY=1
        {"Control", "MyKey", "1"},
        {"Control", "Indented", nullptr},        // a line beginning with a blank is not its line
        {"Control", "Empty", ""},                // empty value right before the next header
        {"Repeat", "Rule", "a=b"},               // value holds "="
        {"Repeat", "Font", nullptr},             // key of another section
        {"Tail", "Last", "end value"},           // last line without CR LF
        {"Tail", "City", "R\xEEga"},
        {"Missing", "Font", nullptr},
    };
    std::string file = copy("settings.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        Value v = read(c.section, c.key, file, Value("dflt"));
        ASSERT_TRUE(v.isStr());
        EXPECT_EQ(v.str(), c.expected ? c.expected : "dflt");
    }
}

TEST_F(IniTest, UtfSixteenFileReadsAsEightBitText) {
    std::string file = copy("settings_utf16.ini");
    EXPECT_EQ(read("Control", "Font", file).str(), "9.Arial");
    EXPECT_EQ(read("tail", "city", file).str(), "R\xEEga");  // U+012B becomes the Windows-1257 byte
    EXPECT_EQ(read("Tail", "Last", file).str(), "end value");
}

TEST_F(IniTest, WholeSectionGivesTrimmedPairsAndSkipsEmptyLines) {
    std::string file = copy("settings.ini");
    Value s = read("repeat", nullptr, file);
    ASSERT_TRUE(s.isArray());
    ASSERT_EQ(s.arr()->size(), 2u);
    EXPECT_EQ((*s.arr())[0].arr()->items[0].str(), "Split");
    EXPECT_EQ((*s.arr())[0].arr()->items[1].str(), "No");
    EXPECT_EQ((*s.arr())[1].arr()->items[0].str(), "Rule");
    EXPECT_EQ((*s.arr())[1].arr()->items[1].str(), "a=b");

    Value c = read("Control", nullptr, file);
    ASSERT_TRUE(c.isArray());
    ASSERT_EQ(c.arr()->size(), 6u);  // stops at [Repeat]
    EXPECT_EQ(c.arr()->items[0].arr()->items[0].str(), "FONT");
    EXPECT_EQ(c.arr()->items[1].arr()->items[1].str(), "x");             // trimmed
    EXPECT_EQ(c.arr()->items[4].arr()->items[0].str(), " Indented");     // key as stored
    EXPECT_EQ(c.arr()->items[5].arr()->items[0].str(), "Empty");
    EXPECT_EQ(c.arr()->items[5].arr()->items[1].str(), "");

    EXPECT_TRUE(read("Missing", nullptr, file).isNil());
    basetest::writeBytes(dir.file("empty.ini"), "[A]\r\n\r\n[B]\r\nx=1\r\n");
    Value e = read("A", nullptr, dir.file("empty.ini"));
    ASSERT_TRUE(e.isArray());
    EXPECT_EQ(e.arr()->size(), 0u);
}

TEST_F(IniTest, BadArgumentsAndMissingFilesGiveNil) {
    std::string file = copy("settings.ini");
    EXPECT_TRUE(R_INIREAD(Value(1), Value("Font"), Value("d"), Value(file)).isNil());
    EXPECT_TRUE(R_INIREAD(Value("Control"), Value(1), Value("d"), Value(file)).isNil());
    EXPECT_TRUE(R_INIREAD(Value("Control"), Value("Font"), Value(5), Value(file)).isNil());
    EXPECT_TRUE(R_INIREAD(Value("Control"), Value("Font"), Value("d"), Value()).isNil());
    EXPECT_TRUE(R_INIREAD(Value("Control"), Value("Font"), Value("d"), Value(file), Value(1)).isNil());
    // A missing file gives NIL, not the default, and writes nothing.
    std::string none = dir.file("none.ini");
    EXPECT_TRUE(R_INIREAD(Value("A"), Value("k"), Value("d"), Value(none), Value(true)).isNil());
    EXPECT_FALSE(basetest::exists(none));
    EXPECT_FALSE(R_INIWRITE(Value(1), Value("k"), Value("v"), Value(file)));
    EXPECT_FALSE(R_INIWRITE(Value("A"), Value("k"), Value("v"), Value()));
}

TEST_F(IniTest, IniIsAddedToANameWithoutFullStop) {
    EXPECT_EQ(voska::iniFileName("FORM"), "FORM.INI");
    EXPECT_EQ(voska::iniFileName("FORM.FRM"), "FORM.FRM");
    EXPECT_EQ(voska::iniFileName("C:\\DIR.D\\FORM"), "C:\\DIR.D\\FORM");
    EXPECT_EQ(voska::iniFileName("FORM  "), "FORM.INI  ");

    // A bare name finds FORM.INI in any letter case.
    basetest::writeBytes(dir.file("form.ini"), "[S]\r\nk=v\r\n");
    EXPECT_EQ(read("S", "k", dir.file("FORM")).str(), "v");
    EXPECT_EQ(read("S", "k", dir.file("FORM  ")).str(), "v");
}

TEST_F(IniTest, WritesGiveTheExpectedBytes) {
    struct Case {
        const char* name;
        const char* section;
        const char* key;    // nullptr: NIL
        const char* value;  // nullptr: NIL
        const char* expected;
    };
    const Case cases[] = {
        {"replace a value", "control", "key", "3", "expect_set_existing.ini"},
        {"replace the last line", "tail", "LAST", "new", "expect_set_last.ini"},
        {"delete the last line", "Tail", "Last", nullptr, "expect_delete_last.ini"},
        {"delete a key", "Control", "mykey", nullptr, "expect_delete_key.ini"},
        {"add after the last entry", "Repeat", "New", "7", "expect_add_middle.ini"},
        {"add before the next header", "Control", "Added", "1", "expect_add_before_next.ini"},
        {"add to the last section", "Tail", "Next", "1", "expect_add_last.ini"},
        {"key of another section", "Tail", "Font", "9", "expect_other_section.ini"},
        {"new section", "Fresh", "A", "1", "expect_new_section.ini"},
        {"delete a section", "Repeat", nullptr, nullptr, "expect_delete_section.ini"},
    };
    // A file edited on Linux ends its lines with LF alone: it reads at LF and is written back with LF.
    auto lfOnly = [](std::string s) {
        for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
        return s;
    };
    for (const char* source : {"settings.ini", "settings_utf16.ini", "LF"}) {
        const bool lf = std::string(source) == "LF";
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(source) + ": " + c.name);
            std::string file = copy(lf ? "settings.ini" : source, std::string("w_") + c.expected);
            if (lf) basetest::writeBytes(file, lfOnly(basetest::readBytes(file)));
            std::string expected = basetest::readBytes(basetest::fixture(c.expected));
            if (lf) expected = lfOnly(expected);
            EXPECT_TRUE(R_INIWRITE(Value(c.section), c.key ? Value(c.key) : Value(),
                                   c.value ? Value(c.value) : Value(), Value(file)));
            // A UTF-16 file is written whole as 8-bit text, also when appending.
            EXPECT_EQ(basetest::readBytes(file), expected);
            voska::iniCacheClear();
            EXPECT_EQ(basetest::readBytes(file), expected);
            if (lf && c.value) {
                EXPECT_EQ(read(c.section, c.key, file).sv(), c.value);
            }
        }
    }
}

// Lines a Linux tool added to a file of CR LF lines (echo Key=1 >> file)
// end with LF alone: each is a line of its own, and the file is written back
// with CR LF throughout.
TEST_F(IniTest, LinesAddedWithLfAloneToACrLfFileAreLinesOfTheirOwn) {
    std::string file = dir.file("mixed.ini");
    basetest::writeBytes(file, "[S]\r\nA=1\r\nPath=/data\nC=3\n[T]\nA=9\n");
    EXPECT_EQ(read("S", "Path", file, Value("dflt")).str(), "/data");
    EXPECT_EQ(read("S", "C", file, Value("dflt")).str(), "3");
    EXPECT_EQ(read("T", "A", file, Value("dflt")).str(), "9");
    Value all = read("S", nullptr, file);
    ASSERT_TRUE(all.isArray());
    EXPECT_EQ(all.arr()->size(), 3u);
    EXPECT_TRUE(R_INIWRITE(Value("S"), Value("C"), Value("4"), Value(file)));
    EXPECT_EQ(basetest::readBytes(file), "[S]\r\nA=1\r\nPath=/data\r\nC=4\r\n[T]\r\nA=9\r\n");
}

// A CR LF file passed once more through a text-mode write ends its lines
// with CR CR LF: they are still its lines (the header's first entry
// included), and a write gives the file CR LF again.
TEST_F(IniTest, DoubledCarriageReturnsEndALineOnce) {
    std::string file = dir.file("crcr.ini");
    basetest::writeBytes(file, "[S]\r\r\nPath=C:\\DATA\r\r\nA=1\r\r\n\r\r\n[T]\r\r\nA=9\r\r\n");
    EXPECT_EQ(read("S", "Path", file, Value("dflt")).str(), "C:\\DATA");
    EXPECT_EQ(read("T", "A", file, Value("dflt")).str(), "9");
    Value all = read("S", nullptr, file);
    ASSERT_TRUE(all.isArray());
    ASSERT_EQ(all.arr()->size(), 2u);
    EXPECT_EQ((*all.arr())[0].arr()->items[0].str(), "Path");
    EXPECT_EQ((*all.arr())[1].arr()->items[1].str(), "1");
    EXPECT_TRUE(R_INIWRITE(Value("S"), Value("A"), Value("2"), Value(file)));
    EXPECT_EQ(basetest::readBytes(file), "[S]\r\nPath=C:\\DATA\r\nA=2\r\n\r\n[T]\r\nA=9\r\n");
    // A CR inside a line is no line end.
    basetest::writeBytes(file, "[S]\r\nA=x\r\ry\r\n");
    EXPECT_EQ(read("S", "A", file).str(), "x\r\ry");
}

// Editors leave blanks or a tab after a header's "]": the line is still the
// header, and its first entry is still the section's first entry.
TEST_F(IniTest, BlanksAfterAHeaderKeepItsFirstEntry) {
    for (const char* trail : {" ", "  ", "\t", " \t "}) {
        SCOPED_TRACE(std::string("trail [") + trail + "]");
        const std::string head = std::string("[S]") + trail + "\r\n";
        std::string file = dir.file("trail.ini");
        basetest::writeBytes(file, head + "first=1\r\nsecond=2\r\n[T]\r\nfirst=9\r\n");
        voska::iniCacheClear();
        EXPECT_EQ(read("S", "first", file, Value("dflt")).str(), "1");
        EXPECT_EQ(read("S", "second", file, Value("dflt")).str(), "2");
        Value all = read("s", nullptr, file);
        ASSERT_TRUE(all.isArray());
        ASSERT_EQ(all.arr()->size(), 2u);
        EXPECT_EQ(all.arr()->items[0].arr()->items[0].str(), "first");
        EXPECT_EQ(all.arr()->items[0].arr()->items[1].str(), "1");

        // The first entry is replaced in place, not added a second time.
        EXPECT_TRUE(R_INIWRITE(Value("S"), Value("FIRST"), Value("5"), Value(file)));
        EXPECT_EQ(basetest::readBytes(file), head + "first=5\r\nsecond=2\r\n[T]\r\nfirst=9\r\n");
        EXPECT_TRUE(R_INIWRITE(Value("S"), Value("first"), Value(), Value(file)));
        EXPECT_EQ(basetest::readBytes(file), head + "second=2\r\n[T]\r\nfirst=9\r\n");
    }
    // Text after the "]" that is not blank makes no header of the line, as
    // for every other reader of settings texts: the lines below it belong to
    // no section.
    std::string file = dir.file("other.ini");
    basetest::writeBytes(file, "[S]x=1\r\nk=2\r\n[T]\t\r\nt=3\r\n");
    voska::iniCacheClear();
    EXPECT_EQ(read("S", "k", file, Value("dflt")).str(), "dflt");
    EXPECT_EQ(read("T", "t", file, Value("dflt")).str(), "3");
}

TEST_F(IniTest, InsertionKeepsEmptyLinesAfterTheNewEntry) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"[A]\r\nk=1\r\n\r\n[B]\r\n", "[A]\r\nk=1\r\nn=2\r\n\r\n[B]\r\n"},
        {"[A]\r\n[B]\r\n", "[A]\r\nn=2\r\n[B]\r\n"},
        {"[A]\r\n\r\n\r\n[B]\r\n", "[A]\r\nn=2\r\n\r\n\r\n[B]\r\n"},
        {"[A]\r\nv=[x]\r\n[B]\r\n", "[A]\r\nv=[x]\r\nn=2\r\n[B]\r\n"},
        {"[A]", "[A]\r\nn=2\r\n"},
        {"[A]\r\nk=1", "[A]\r\nk=1\r\nn=2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        std::string file = dir.file("ins.ini");
        basetest::writeBytes(file, c.before);
        voska::iniCacheClear();
        EXPECT_TRUE(R_INIWRITE(Value("a"), Value("n"), Value("2"), Value(file)));
        EXPECT_EQ(basetest::readBytes(file), c.after);
    }
}

TEST_F(IniTest, NoteLinesWithBracketsHideNoKeys) {
    // Lines without "=" that another editor's user wrote as notes: the keys
    // after them are read, written in place and read back as one value.
    const std::string text = "[Print]\r\n; margins [mm]\r\nTop=10\r\n# paper [A4]\r\nLeft=5\r\n[Next]\r\nTop=1\r\n";
    std::string file = dir.file("notes.ini");
    basetest::writeBytes(file, text);
    EXPECT_EQ(read("Print", "Top", file, Value("dflt")).str(), "10");
    EXPECT_EQ(read("Print", "Left", file, Value("dflt")).str(), "5");
    EXPECT_TRUE(R_INIWRITE(Value("Print"), Value("Top"), Value("12"), Value(file)));
    EXPECT_EQ(basetest::readBytes(file),
              "[Print]\r\n; margins [mm]\r\nTop=12\r\n# paper [A4]\r\nLeft=5\r\n[Next]\r\nTop=1\r\n");
    Value pairs = read("Print", nullptr, file);
    ASSERT_TRUE(pairs.isArray());
    ASSERT_EQ(pairs.arr()->size(), 2u);
    EXPECT_EQ(pairs.arr()->items[0].arr()->items[1].str(), "12");
}

TEST_F(IniTest, SectionWithBracketsInValuesIsDeletedWhole) {
    std::string file = dir.file("br.ini");
    basetest::writeBytes(file, "[A]\r\nx=1\r\n[B]\r\nv=[A] and [C]\r\nw=2\r\n[C]\r\ny=3\r\n");
    EXPECT_TRUE(R_INIWRITE(Value("B"), Value(), Value(), Value(file)));
    EXPECT_EQ(basetest::readBytes(file), "[A]\r\nx=1\r\n[C]\r\ny=3\r\n");
}

// A value that names another section in brackets is no header of it: the
// section's own header line is read, written and deleted. A UTF-8 file's
// byte-order mark stands before its first header and stays.
TEST_F(IniTest, ASectionNameInAValueIsNoHeader) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string text = bom + "[Main]\r\nTitle=see [Print]\r\n[Print]\r\nCopies=1\r\n";
    struct Case {
        const char* section;
        const char* key;    // nullptr: the section is deleted
        const char* value;  // nullptr: the key is deleted
        std::string after;
    };
    const Case cases[] = {
        {"Print", "Copies", "3", bom + "[Main]\r\nTitle=see [Print]\r\n[Print]\r\nCopies=3\r\n"},
        {"Print", "Tray", "2", bom + "[Main]\r\nTitle=see [Print]\r\n[Print]\r\nCopies=1\r\nTray=2\r\n"},
        {"Print", "Copies", nullptr, bom + "[Main]\r\nTitle=see [Print]\r\n[Print]\r\n"},
        {"Print", nullptr, nullptr, bom + "[Main]\r\nTitle=see [Print]\r\n"},
        {"Main", "Title", "x", bom + "[Main]\r\nTitle=x\r\n[Print]\r\nCopies=1\r\n"},
        {"Main", nullptr, nullptr, bom + "[Print]\r\nCopies=1\r\n"},
    };
    std::string file = dir.file("named.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + (c.key ? c.key : "-") + "=" + (c.value ? c.value : "-"));
        basetest::writeBytes(file, text);
        voska::iniCacheClear();
        EXPECT_EQ(read("Print", "Copies", file, Value("dflt")).str(), "1");
        EXPECT_EQ(read("main", "title", file, Value("dflt")).str(), "see [Print]");
        EXPECT_TRUE(R_INIWRITE(Value(c.section), c.key ? Value(c.key) : Value(), c.value ? Value(c.value) : Value(),
                               Value(file)));
        EXPECT_EQ(basetest::readBytes(file), c.after);
    }
    // A section that only a value names is added as a section of its own.
    basetest::writeBytes(file, "[Main]\r\nTitle=see [Print]\r\n");
    voska::iniCacheClear();
    EXPECT_TRUE(read("Print", nullptr, file).isNil());
    EXPECT_TRUE(R_INIWRITE(Value("Print"), Value("Copies"), Value("2"), Value(file)));
    EXPECT_EQ(basetest::readBytes(file), "[Main]\r\nTitle=see [Print]\r\n\r\n[Print]\r\nCopies=2\r\n");
}

TEST_F(IniTest, MissingFileIsCreatedWithHeaderAndEntryOnly) {
    std::string file = dir.file("NEW");
    // A group that shares the folder may write it, as the account's umask says.
    const mode_t old = ::umask(002);
    EXPECT_TRUE(R_INIWRITE(Value("Windows"), Value("Main"), Value("1,2,3,4"), Value(file)));
    ::umask(old);
    EXPECT_EQ(basetest::readBytes(file + ".INI"), "[Windows]\r\nMain=1,2,3,4\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((file + ".INI").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
    EXPECT_EQ(read("windows", "MAIN", file).str(), "1,2,3,4");
}

TEST_F(IniTest, DeletingWhatIsNotThereChangesNothing) {
    std::string file = copy("settings.ini");
    std::string before = basetest::readBytes(file);
    EXPECT_TRUE(R_INIWRITE(Value("Control"), Value("Nothing"), Value(), Value(file)));
    EXPECT_TRUE(R_INIWRITE(Value("Nowhere"), Value("Font"), Value(), Value(file)));
    EXPECT_TRUE(R_INIWRITE(Value("Nowhere"), Value(), Value(), Value(file)));
    EXPECT_EQ(basetest::readBytes(file), before);
}

TEST_F(IniTest, DeletingInAMissingFileCreatesItWithTheHeaderOnly) {
    std::string none = dir.file("none.ini");
    EXPECT_TRUE(R_INIWRITE(Value("A"), Value("k"), Value(), Value(none)));
    EXPECT_EQ(basetest::readBytes(none), "[A]\r\n");
    // A file that cannot be created answers false.
    EXPECT_FALSE(R_INIWRITE(Value("A"), Value("k"), Value(), Value(dir.file("no/such/dir/x.ini"))));
}

TEST_F(IniTest, WriteDefaultAddsTheMissingKey) {
    std::string file = dir.file("wd.ini");
    basetest::writeBytes(file, "[S]\r\na=1\r\n");
    EXPECT_EQ(R_INIREAD(Value("S"), Value("b"), Value("9"), Value(file), Value(true)).str(), "9");
    EXPECT_EQ(basetest::readBytes(file), "[S]\r\na=1\r\nb=9\r\n");
    EXPECT_EQ(R_INIREAD(Value("S"), Value("c"), Value("8"), Value(file), Value(false)).str(), "8");
    EXPECT_EQ(basetest::readBytes(file), "[S]\r\na=1\r\nb=9\r\n");
}

TEST_F(IniTest, KeptTextFollowsChangesOnDisk) {
    std::string file = dir.file("c.ini");
    basetest::writeBytes(file, "[S]\r\nk=old\r\n");
    EXPECT_EQ(read("S", "k", file).str(), "old");

    // Rewritten in place with the same size and the same time: the kept
    // text is used, so the file is not read again.
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    {
        FILE* f = std::fopen(file.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fputs("[S]\r\nk=new\r\n", f);
        std::fclose(f);
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(read("S", "k", file).str(), "old");

    // Another program changes it (new size): the next read sees the change.
    basetest::writeBytes(file, "[S]\r\nk=changed\r\n");
    EXPECT_EQ(read("S", "k", file).str(), "changed");

    // Replaced by a new file of the same size (another inode).
    std::string other = dir.file("c2.ini");
    basetest::writeBytes(other, "[S]\r\nk=swapped\r\n");
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    struct timespec same[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), same, 0), 0);
    std::filesystem::rename(other, file);
    EXPECT_EQ(read("S", "k", file).str(), "swapped");

    // A write made from a stale text would lose the other program's change.
    basetest::writeBytes(file, "[S]\r\nk=theirs\r\nz=1\r\n");
    EXPECT_TRUE(R_INIWRITE(Value("S"), Value("m"), Value("mine"), Value(file)));
    EXPECT_EQ(basetest::readBytes(file), "[S]\r\nk=theirs\r\nz=1\r\nm=mine\r\n");

    std::filesystem::remove(file);
    EXPECT_EQ(read("S", "k", file, Value("gone")).isNil(), true);
}

// What a read returns after a write is what the file says: a name the file
// cannot hold (a line end, a NUL, an empty section) and a value holding a
// line end (it would read back cut there) are refused and change nothing.
TEST_F(IniTest, AReadAfterAWriteGivesWhatTheFileSays) {
    using namespace std::string_literals;
    struct Case {
        const char* start;
        std::string section, key, value;
        bool refused;
    };
    const Case cases[] = {
        {"[S]\nk=v\n", "S", "a\nb", "1", true},
        {"[S]\nk=v\n", "S\nT", "a", "1", true},
        {"[S]\r\nk=v\r\n", "S", "a\r\nb", "1", true},
        {"[S]\r\nk=v\r\n", "S", "a\0b"s, "1", true},
        {"[S]\r\nk=v\r\n", "S\0T"s, "a", "1", true},
        {"[S]\r\nk=v\r\n", "", "a", "1", true},
        {"[S]\nk=v\n", "", "a", "1", true},
        {"[S]\nk=v\n", "S", "k", "x\ny", true},
        {"[S]\r\nk=v\r\n", "S", "k", "x\r\ny", true},
        {"[S]\r\nk=v\r\n", "S", "k", "x\ry", true},
        {"[S]\r\nk=v\r\n", "S", "new", "x\ny", true},
        {"[S]\r\nk=v\r\n", "T", "k", "x\n", true},
        {"[S]\nk=v\n", "S", "k", "plain", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = dir.file("n" + std::to_string(++n) + ".ini");
        basetest::writeBytes(file, c.start);
        voska::iniCacheClear();
        EXPECT_EQ(read("S", "k", file).str(), "v");
        SCOPED_TRACE("case " + std::to_string(n));
        const bool ok = R_INIWRITE(Value(c.section), Value(c.key), Value(c.value), Value(file));
        EXPECT_EQ(ok, !c.refused);
        if (c.refused) {
            EXPECT_EQ(basetest::readBytes(file), c.start);
        }
        // The kept text against a fresh read, key by key and whole sections.
        const Value keptKey = R_INIREAD(Value(c.section), Value(c.key), Value("none"), Value(file));
        const Value keptSection = R_INIREAD(Value(c.section), Value(), Value(), Value(file));
        const Value keptS = R_INIREAD(Value("S"), Value(), Value(), Value(file));
        voska::iniCacheClear();
        const Value freshKey = R_INIREAD(Value(c.section), Value(c.key), Value("none"), Value(file));
        const Value freshSection = R_INIREAD(Value(c.section), Value(), Value(), Value(file));
        const Value freshS = R_INIREAD(Value("S"), Value(), Value(), Value(file));
        EXPECT_EQ(keptKey.str(), freshKey.str());
        auto flat = [](const Value& v) {
            std::string out;
            if (v.isArray())
                for (const auto& p : v.arr()->items) out += p.arr()->items[0].str() + "=" + p.arr()->items[1].str() + ";";
            return out;
        };
        EXPECT_EQ(flat(keptSection), flat(freshSection));
        EXPECT_EQ(flat(keptS), flat(freshS));
    }
}

TEST_F(IniTest, ASaveOnAFullDiskAtAnyPointKeepsTheOldFileOrWritesTheNew) {
    std::string file = dir.file("full.ini");
    const std::string text = "[S]\r\nk=1\r\n" + std::string(3000, 'x') + "\r\n";
    for (std::size_t room : {0u, 1u, 512u, 2000u, 3010u, 3016u, 3017u, 3018u, 100000u}) {
        basetest::writeBytes(file, text);
        voska::iniCacheClear();
        // The disk takes `room` more bytes; a write that needs more gets
        // what fits and fails as a full disk does.
        std::size_t left = room;
        rt::setWriteFaultHook([&](const rt::WriteRequest& r) {
            if (r.pastEnd <= left) {
                left -= r.pastEnd;
                return rt::WriteOutcome{r.bytes, 0};
            }
            std::size_t fits = r.bytes - r.pastEnd + left;
            left = 0;
            return rt::WriteOutcome{fits, ENOSPC};
        });
        bool ok = R_INIWRITE(Value("S"), Value("k"), Value("22"), Value(file));
        rt::setWriteFaultHook({});
        const std::string now = basetest::readBytes(file);
        if (ok) EXPECT_EQ(now, "[S]\r\nk=22\r\n" + std::string(3000, 'x') + "\r\n") << room;
        else EXPECT_EQ(now, text) << room;
        EXPECT_EQ(ok, room >= text.size() + 1) << room;
        std::size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
        EXPECT_EQ(files, 1u) << room;  // no temporary file left behind
    }
}

TEST_F(IniTest, FailedSaveReportsFalseAndKeepsTheFile) {
    std::string file = dir.file("big.ini");
    std::string text = "[S]\r\nk=1\r\n" + std::string(4000, 'x') + "\r\n";
    basetest::writeBytes(file, text);
    EXPECT_EQ(read("S", "k", file).str(), "1");

    // The file-size limit makes every write past 1000 bytes fail.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto prevSig = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    bool ok = R_INIWRITE(Value("S"), Value("k"), Value("2"), Value(file));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, prevSig);

    EXPECT_FALSE(ok);
    EXPECT_EQ(basetest::readBytes(file), text);
    EXPECT_EQ(read("S", "k", file).str(), "1");
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);  // no temporary file left behind

    // A folder that does not exist: the file can be neither opened nor made.
    EXPECT_FALSE(R_INIWRITE(Value("S"), Value("k"), Value("2"), Value(dir.file("no/such/x.ini"))));
}

TEST_F(IniTest, ASettingsFileReachedThroughALinkStaysALink) {
    // Settings kept elsewhere (a shared folder, a folder of the user's own)
    // and linked into place: every write goes to that file, and the link stays.
    std::filesystem::create_directory(dir.file("shared"));
    const std::string real = dir.file("shared/app.ini");
    const std::string link = dir.file("app.ini");
    basetest::writeBytes(real, "[S]\r\nk=1\r\n");
    std::filesystem::create_symlink("shared/app.ini", link);
    EXPECT_TRUE(R_INIWRITE(Value("S"), Value("k"), Value("2"), Value(link)));
    EXPECT_TRUE(R_INIWRITE(Value("T"), Value("n"), Value("3"), Value(link)));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(basetest::readBytes(real), "[S]\r\nk=2\r\n\r\n[T]\r\nn=3\r\n");
    voska::iniCacheClear();
    EXPECT_EQ(read("T", "n", link).str(), "3");
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("shared"))) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);  // no temporary file left beside the real one
}

TEST_F(IniTest, ReadOnlyFileIsLeftAlone) {
    std::string file = dir.file("ro.ini");
    const std::string text = "[S]\r\nk=1\r\n";
    basetest::writeBytes(file, text);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    // The folder may be written, so only the file's own mode protects it.
    // Root may write any file: the writes run as an ordinary user.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
        int bad = 0;
        if (R_INIWRITE(Value("S"), Value("k"), Value("2"), Value(file))) bad |= 1;
        if (R_INIWRITE(Value("S"), Value("n"), Value("2"), Value(file))) bad |= 1;
        if (voska::MEMOWRITUNICODE(file, "x")) bad |= 2;
        ::_exit(bad);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(basetest::readBytes(file), text);
    EXPECT_EQ(read("S", "k", file).str(), "1");
}

// Files a write cannot replace by a new file: one in a folder another
// account keeps closed but lets us write, one that belongs to another
// account, one with a second name. Each is written where it is and keeps
// its owner, its mode and its other name.
TEST_F(IniTest, SharedFilesAreWrittenWhereTheyAre) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second account";
    const std::string closed = dir.file("closed");
    ASSERT_EQ(::mkdir(closed.c_str(), 0755), 0);
    const std::string inClosed = closed + "/app.ini";
    const std::string foreign = dir.file("foreign.ini");
    const std::string text = "[S]\r\nk=1\r\n";
    for (const std::string& f : {inClosed, foreign}) {
        basetest::writeBytes(f, text);
        ASSERT_EQ(::chmod(f.c_str(), 0666), 0);
    }
    ASSERT_EQ(::chown(foreign.c_str(), 4242, 4243), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setuid(65534) != 0) ::_exit(3);
        int bad = 0;
        for (const std::string& f : {inClosed, foreign}) {
            if (!R_INIWRITE(Value("S"), Value("k"), Value("2"), Value(f))) bad |= 1;
            if (!R_INIWRITE(Value("T"), Value("n"), Value("3"), Value(f))) bad |= 2;
        }
        ::_exit(bad);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct Want {
        const std::string& file;
        uid_t uid;
        gid_t gid;
    } wants[] = {{inClosed, 0, 0}, {foreign, 4242, 4243}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.file);
        EXPECT_EQ(basetest::readBytes(w.file), "[S]\r\nk=2\r\n\r\n[T]\r\nn=3\r\n");
        struct stat st {};
        ASSERT_EQ(::stat(w.file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, w.uid);
        EXPECT_EQ(st.st_gid, w.gid);
        EXPECT_EQ(st.st_mode & 07777, 0666u);
    }
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(closed)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);

    // A second name of the file sees what was written through the first.
    const std::string other = dir.file("other.ini");
    ASSERT_EQ(::link(foreign.c_str(), other.c_str()), 0);
    EXPECT_TRUE(R_INIWRITE(Value("S"), Value("k"), Value("4"), Value(foreign)));
    EXPECT_EQ(basetest::readBytes(other), "[S]\r\nk=4\r\n\r\n[T]\r\nn=3\r\n");
    // Written where it is on a full disk: what did not fit is taken back.
    const std::string before = basetest::readBytes(other);
    rt::setWriteFaultHook([](const rt::WriteRequest& r) {
        return r.pastEnd == 0 ? rt::WriteOutcome{r.bytes, 0} : rt::WriteOutcome{r.bytes - r.pastEnd, ENOSPC};
    });
    const bool ok = R_INIWRITE(Value("S"), Value("k"), Value(std::string(500, 'v')), Value(foreign));
    rt::setWriteFaultHook({});
    EXPECT_FALSE(ok);
    EXPECT_EQ(basetest::readBytes(foreign), before);
    EXPECT_EQ(basetest::readBytes(other), before);
}

// Two programs writing one settings file, each keys of its own, both
// started at once: every key whose write answered true is in the file, and
// so is every other key of the file's start.
TEST_F(IniTest, TwoProcessesWritingOneFileKeepEveryKey) {
    const std::string file = dir.file("both.ini");
    basetest::writeBytes(file, "[Common]\r\nkept=1\r\n");
    constexpr int kKeys = 150;
    auto writer = [&](char who) {
        return [&, who](int in, int out) {
            voska::iniCacheClear();
            char go;
            if (::read(in, &go, 1) != 1) return 3;
            for (int i = 0; i < kKeys; ++i) {
                // Each process its own section and one section they share.
                const std::string key = std::string(1, who) + std::to_string(i);
                const bool ok = R_INIWRITE(Value(i % 2 ? "Common" : std::string("Own") + who), Value(key), Value(std::to_string(i)),
                                           Value(file));
                const char answer = ok ? '1' : '0';
                if (::write(out, &answer, 1) != 1) return 3;
            }
            return 0;
        };
    };
    testsupport::OtherProcess a(writer('a')), b(writer('b'));
    ASSERT_TRUE(a.started() && b.started());
    ASSERT_TRUE(a.tell() && b.tell());
    std::string answers[2];
    testsupport::OtherProcess* writers[2] = {&a, &b};
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < kKeys; ++i) answers[w] += writers[w]->answered() ? '1' : '?';
    EXPECT_EQ(a.finish(), 0);
    EXPECT_EQ(b.finish(), 0);

    voska::iniCacheClear();
    EXPECT_EQ(read("Common", "kept", file).str(), "1");
    int lost = 0, refused = 0;
    for (int w = 0; w < 2; ++w) {
        const char who = char('a' + w);
        for (int i = 0; i < kKeys; ++i) {
            const std::string key = std::string(1, who) + std::to_string(i);
            const Value got = read(i % 2 ? "Common" : std::string("Own") + who, key.c_str(), file);
            if (answers[w][i] == '0') ++refused;
            else if (got.isNil() || got.str() != std::to_string(i)) ++lost;
        }
    }
    EXPECT_EQ(lost, 0) << refused << " writes answered false";
}

// A write that cannot have the file because another holds it for its own
// write waits a while, then writes nothing and answers false.
TEST_F(IniTest, AWriteThatCannotLockTheFileChangesNothing) {
    const std::string file = dir.file("held.ini");
    const std::string text = "[S]\r\nk=1\r\n";
    basetest::writeBytes(file, text);
    const int lock = rt::holdWriteLock(file, 0);
    ASSERT_GE(lock, 0);
    EXPECT_FALSE(R_INIWRITE(Value("S"), Value("k"), Value("2"), Value(file)));
    EXPECT_EQ(basetest::readBytes(file), text);
    EXPECT_EQ(read("S", "k", file).str(), "1");
    rt::releaseFileLock(lock);
    EXPECT_TRUE(R_INIWRITE(Value("S"), Value("k"), Value("2"), Value(file)));
    EXPECT_EQ(basetest::readBytes(file), "[S]\r\nk=2\r\n");
}

// A name that is no plain file: a pipe another process holds open for
// reading, a pipe nobody holds, a device that never ends, a folder. A read
// answers what it answers for a file it cannot open (so the settings layer
// gives its default), a write answers false and leaves the name as it was,
// both at once. The calls run in a child that an alarm ends, so one that
// waits fails the test instead of holding it.
TEST_F(IniTest, ANameThatIsNoPlainFileIsAnsweredAtOnce) {
    const std::string pipe = dir.file("pipe.ini"), device = dir.file("zero.ini"), folder = dir.file("folder.ini");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const struct Case {
        const char* name;
        std::string file;
        bool heldForReading;
    } cases[] = {{"a pipe held open for reading", pipe, true},
                 {"a pipe nobody holds", pipe, false},
                 {"a device without end", device, false},
                 {"a folder", folder, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat before {};
        ASSERT_EQ(::stat(c.file.c_str(), &before), 0);
        // The reader opens the pipe, says so, and holds it until the test ends its input.
        std::optional<testsupport::OtherProcess> reader;
        if (c.heldForReading) {
            reader.emplace([&](int in, int out) {
                char go;
                if (::read(in, &go, 1) != 1) return 3;
                const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
                if (fd < 0 || ::write(out, "r", 1) != 1) return 3;
                while (::read(in, &go, 1) > 0) {
                }
                return 0;
            });
            ASSERT_TRUE(reader->started() && reader->ask());
        }
        const int rc = testsupport::runGuarded(20, [&] {
            voska::iniCacheClear();
            int bad = 0;
            if (R_INIWRITE(Value("S"), Value("k"), Value("1"), Value(c.file))) bad |= 1;
            if (!read("S", "k", c.file, Value("d")).isNil()) bad |= 2;
            if (voska::READINIENTRY(Value("k"), Value("S"), Value(c.file), Value("d")).str() != "d") bad |= 4;
            return bad;
        });
        EXPECT_EQ(rc, 0) << (rc == 128 + SIGALRM ? "a call waited" : "wrong answers");
        if (reader) {
            EXPECT_EQ(reader->finish(), 0);
        }
        struct stat after {};
        ASSERT_EQ(::stat(c.file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
}

TEST(IniAt, BoundedSearch) {
    EXPECT_EQ(voska::I_AT("=", "ab=cd=", 4), 6);
    EXPECT_EQ(voska::I_AT("=", "ab=cd=", 1), 3);
    EXPECT_EQ(voska::I_AT("=", "ab=cd=", 4, 2), 0);
    EXPECT_EQ(voska::I_AT("=", "ab=cd=", 4, 3), 6);
    EXPECT_EQ(voska::I_AT("x", "ab=cd=", 1), 0);
    EXPECT_EQ(voska::I_AT("=", "ab=cd=", 9), 0);
}

}  // namespace
