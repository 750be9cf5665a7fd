// Settings entries and settings variables.

#include <gtest/gtest.h>

#include <vector>

#include "base_testutil.h"
#include "library/base/rsc.h"
#include "library/base/rwini.h"
#include "library/base/sysvar.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"
#include "runtime/ui/msgbox.h"

using rt::makeArray;
using rt::Value;

namespace {

// Builds one table row: variable name, settings key, type letter, default text and width.
Value row(const char* var, const char* key, const char* type, const char* def, int width) {
    return makeArray({Value(var), Value(key), Value(type), Value(def), Value(width)});
}

class SysVarTest : public ::testing::Test {
protected:
    // The settings cache is emptied first, so each test reads its files fresh.
    void SetUp() override { voska::iniCacheClear(); }
    basetest::ScratchDir dir;
};

TEST_F(SysVarTest, DefineSysVarConvertsByType) {
    std::string file = dir.file("cfg.ini");
    basetest::writeBytes(file,
                         "[App]\r\nSYSPATH=c:\\data\\\r\nShort=abcde\r\nWide=ab\r\nSize=12px\r\nFlagT=true\r\n"
                         "FlagY=yes\r\nFlagN=No\r\nFlagE=\r\nOther=  as is  \r\n Spaced=1\r\nUnused=1\r\n");
    std::string before = basetest::readBytes(file);
    // Keys and section names match in any letter case, variable names are trimmed, and type
    // letters may be lower case.
    Value table = makeArray({
        row("SysPath", "SysPath", "C", "", 12),
        row(" vShort ", "short", "C", "", 3),
        row("vWide", "Wide", "c", "", 10),
        row("vSize", "Size", "N", "8", 0),
        row("vFlagT", "FlagT", "L", "No", 0),
        row("vFlagY", "flagy", "l", "No", 0),
        row("vFlagN", "FlagN", "L", "Yes", 0),
        row("vFlagE", "FlagE", "L", "Yes", 0),
        row("vOther", "Other", "X", "", 0),
        row("vSpaced", "Spaced", "N", "5", 0),
        row("vMissingN", "NoSuchNum", "N", "42", 0),
        row("vMissingL", "NoSuchFlag", "L", "Yes", 0),
    });
    // Each row becomes a public variable, read from the App section of the file.
    voska::DEFINESYSVAR(Value("app"), table, Value(file));

    struct Expect {
        const char* var;
        Value value;
    };
    const Expect expected[] = {
        {"SysPath", Value("c:\\data\\    ")}, {"vShort", Value("abc")}, {"vWide", Value("ab        ")},
        {"vSize", Value(12)}, {"vFlagT", Value(true)}, {"vFlagY", Value(true)}, {"vFlagN", Value(false)},
        {"vFlagE", Value(false)}, {"vOther", Value("as is")}, {"vSpaced", Value(5)},
        {"vMissingN", Value(42)}, {"vMissingL", Value(true)},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.var);
        Value v;
        // Each variable must exist and match in type letter as well as in value.
        ASSERT_TRUE(rt::memvarGet(e.var, v));
        EXPECT_EQ(v.typeLetter(), e.value.typeLetter());
        EXPECT_TRUE(rt::valueEqual(v, e.value, true));
    }
    // Keys missing from the section are not added.
    EXPECT_EQ(basetest::readBytes(file), before);

    // An existing public takes the new value.
    basetest::writeBytes(file, "[App]\r\nSize=3\r\n");
    // A second run with a new file value replaces the existing public's value, so 12 becomes 3.
    voska::DEFINESYSVAR(Value("App"), makeArray({row("vSize", "Size", "N", "8", 0)}), Value(file));
    EXPECT_EQ(rt::memvarGet("vSize").n(), 3);
}

TEST_F(SysVarTest, MissingSectionWritesTheDefaultsInTableOrder) {
    std::string file = dir.file("QRFVIEW");
    Value table = makeArray({
        row("SysPath", "SysPath", "C", "C:\\QRF\\", 20),
        row("StdLang", "DialogLanguage", "N", "2", 0),
        row("lToggle", "SelfKbdToggle", "L", "No", 0),
    });
    // A file name without an extension gets .INI. Because the section is missing, its keys are
    // written with their defaults in table order.
    voska::DEFINESYSVAR(Value("QRFVIEW"), table, Value(file));
    EXPECT_EQ(basetest::readBytes(file + ".INI"),
              "[QRFVIEW]\r\nSysPath=C:\\QRF\\\r\nDialogLanguage=2\r\nSelfKbdToggle=No\r\n");
    EXPECT_EQ(rt::memvarGet("StdLang").n(), 2);
    EXPECT_FALSE(rt::memvarGet("lToggle").b());
    EXPECT_EQ(rt::memvarGet("SysPath").str(), "C:\\QRF\\" + std::string(13, ' '));

    // Defaults are used even when the file cannot be written.
    voska::DEFINESYSVAR(Value("X"), makeArray({row("vNoFile", "k", "N", "7", 0)}),
                        Value(dir.file("no/such/dir/x.ini")));
    // The write fails because the folder is missing, yet the default is still assigned.
    EXPECT_EQ(rt::memvarGet("vNoFile").n(), 7);
}

TEST_F(SysVarTest, EntriesReadAndWriteWithConversions) {
    std::string file = dir.file("users.ini");
    basetest::writeBytes(file, "[Control]\r\nRound=  12ab  \r\n");
    struct Case {
        const char* key;
        Value def;
        Value numeric;
        Value expected;
    };
    // The default's type picks the conversion. A text default returns the raw value with its
    // blanks, and a number default reads the leading digits 12. With a NIL default, the fifth
    // argument asks for a number, and a missing key then gives NIL. A text or logical default
    // overrides that request.
    const Case cases[] = {
        {"Round", Value("-100"), Value(), Value("  12ab  ")},  // a text default reads text
        {"Missing", Value("-100"), Value(), Value("-100")},
        {"Round", Value(8), Value(), Value(12)},               // a number default reads a number
        {"Missing", Value(8), Value(), Value(8)},
        {"Round", Value(), Value(true), Value(12)},
        {"Missing", Value(), Value(true), Value()},
        {"Round", Value("x"), Value(true), Value("  12ab  ")},  // text default wins over lNumeric
        {"Missing", Value("x"), Value(true), Value("x")},
        {"Round", Value(false), Value(true), Value("  12ab  ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The section is given in lower case and still matches [Control].
        Value v = voska::READINIENTRY(Value(c.key), Value("control"), Value(file), c.def, c.numeric);
        EXPECT_EQ(v.typeLetter(), c.expected.typeLetter());
        // A NIL result is checked by its type letter only.
        if (!v.isNil()) {
            EXPECT_TRUE(rt::valueEqual(v, c.expected, true));
        }
    }

    // The new section is appended after the existing one. Logicals are written as Yes and No, and
    // 1.25 keeps its two decimals.
    voska::WRITEINIENTRY(Value("PrintDate"), Value(true), Value("Print settings"), Value(file));
    voska::WRITEINIENTRY(Value("Copies"), Value(3), Value("Print settings"), Value(file));
    voska::WRITEINIENTRY(Value("Scale"), Value::num(1.25, 2), Value("Print settings"), Value(file));
    voska::WRITEINIENTRY(Value("Duplex"), Value(false), Value("Print settings"), Value(file));
    // A NIL value removes the Round line, leaving [Control] with no entries.
    voska::WRITEINIENTRY(Value("Round"), Value(), Value("Control"), Value(file));
    EXPECT_EQ(basetest::readBytes(file),
              "[Control]\r\n\r\n[Print settings]\r\nPrintDate=Yes\r\nCopies=3\r\nScale=1.25\r\nDuplex=No\r\n");
}

TEST_F(SysVarTest, HostDefaultsForFileAndSection) {
    std::string file = dir.file("std.ini");
    // StdIni and StdSection supply the file and the section when a call gives none or gives empty
    // text.
    rt::registerFunction("StdIni", [file](rt::Args&) { return Value(file); });
    rt::registerFunction("StdSection", [](rt::Args&) { return Value("Main"); });
    EXPECT_TRUE(voska::WRITEINIENTRY(Value("Key"), Value("v")));
    EXPECT_EQ(basetest::readBytes(file), "[Main]\r\nKey=v\r\n");
    EXPECT_EQ(voska::READINIENTRY(Value("key"), Value(""), Value("")).str(), "v");
    EXPECT_EQ(voska::READINIENTRY(Value("key")).str(), "v");
    // When the function is called by name through the registry, the key still matches in any
    // letter case.
    EXPECT_EQ(rt::callFunction("READINIENTRY", {Value("KEY")}).str(), "v");

    // A value with a line end would read back cut at it: nothing is written,
    // and the caller is told, as R_INIWRITE tells its callers.
    EXPECT_FALSE(voska::WRITEINIENTRY(Value("Key"), Value("first\nsecond")));
    EXPECT_FALSE(rt::callFunction("WRITEINIENTRY", {Value("Other"), Value("a\r\nb")}).b());
    EXPECT_TRUE(rt::callFunction("WRITEINIENTRY", {Value("Key"), Value("v")}).b());
    // The refused writes leave the file exactly as it was.
    EXPECT_EQ(basetest::readBytes(file), "[Main]\r\nKey=v\r\n");
}

// A settings file that cannot be written (a window's size, a printer's
// settings saved into it) is said once for each file, with the file's name;
// a write that worked, or a key the file cannot hold, says nothing.
TEST_F(SysVarTest, AnUnwritableSettingsFileIsSaidOnceForEachFile) {
    std::vector<std::string> boxes;
    rt::ui::setMessageBoxHook([&](const rt::ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return 1;
    });
    // These are two ways for a write to fail: a file in a missing folder, and a name that is
    // already taken by a folder.
    const std::string missingFolder = dir.file("gone/USERS.INI");
    const std::string isFolder = dir.file("taken.ini");
    ASSERT_TRUE(std::filesystem::create_directory(isFolder));
    const std::string good = dir.file("good.ini");
    auto write = [](const char* key, const std::string& file) {
        voska::WRITEINIENTRY(Value(key), Value(3), Value("Windows"), Value(file));
    };

    // Before the program's messages are open nothing can say it in the
    // user's language: the next save does.
    write("Early", missingFolder);
    // With no message lookup set, the failure is not shown.
    EXPECT_TRUE(boxes.empty());

    // The lookup answers the MSG_DRECVERR key, whose text heads each box.
    voska::setMessageLookup(
        [](const Value& key, const Value&) { return Value(key.str() == "MSG_DRECVERR" ? "Not saved" : "?"); });
    write("Main", missingFolder);
    // A second failing write to the same file shows no second box.
    write("Browse~WBrowse", missingFolder);
    write("k", isFolder);
    write("k", isFolder);
    write("k", good);
    // A key with a line end is refused before any file is touched, so no box appears.
    write("Bad\r\nKey", good);  // refused: no file fault to tell
    // Removing a key, by writing a NIL value, in the file already reported stays silent too.
    voska::WRITEINIENTRY(Value("Main"), Value(), Value("Windows"), Value(missingFolder));
    voska::setMessageLookup({});
    rt::ui::setMessageBoxHook({});

    // There is exactly one box for each failing file, holding the message, CR LF and the full file
    // name.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Not saved\r\n" + missingFolder);
    EXPECT_EQ(boxes[1], "Not saved\r\n" + isFolder);
    EXPECT_EQ(basetest::readBytes(good), "[Windows]\r\nk=3\r\n");
}

TEST(SysVarGlobals, CreatedWhenTheLibraryLoads) {
    Value v;
    // This test does no set-up of its own, so these variables must already exist once the library
    // is loaded.
    ASSERT_TRUE(rt::memvarGet("lSelectCodePages", v));
    EXPECT_TRUE(v.isLog());
    ASSERT_TRUE(rt::memvarGet("SysReportsPrty", v));
    EXPECT_TRUE(v.isNum());
    ASSERT_TRUE(rt::memvarGet("lPackNReindex", v));
    EXPECT_TRUE(v.isLog());
    EXPECT_EQ(rt::callFunction("SET", {Value(43)}).n(), 0);
    EXPECT_EQ(rt::callFunction("SET", {Value(41)}).n(), -1);
}

}  // namespace
