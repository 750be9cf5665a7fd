// Compound font names, code pages and key codes: the pieces of the UI layer
// that need no window.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include <filesystem>
#include <fstream>

#include "runtime/core/files.h"
#include "runtime/core/path.h"
#include "tests/support/temp_dir.h"

#include "runtime/ui/codepage.h"
#include "runtime/ui/events.h"
#include "runtime/ui/font.h"
#include "runtime/ui/keys_p.h"

using namespace rt::ui;

TEST(FontSpec, CompoundNamesParse) {
    struct Case {
        const char* name;
        double size;
        const char* face;
        bool bold, italic;
        int charset, codePage;
    } cases[] = {
        {"8.Arial", 8, "Arial", false, false, 0, 1257},
        {"9.Arial Baltic", 9, "Arial", false, false, 186, 1257},
        {"10.Times New Roman Bold Italic Cyr", 10, "Times New Roman", true, true, 204, 1251},
        {"12.Courier New Bold", 12, "Courier New", true, false, 0, 1257},
        {"11.Arial Bold Italic", 11, "Arial", true, true, 0, 1257},
        {"Courier New", 0, "Courier New", false, false, 0, 1257},
        {"8.5.Arial Cyr", 8.5, "Arial", false, false, 204, 1251},
        {"  9.Arial  ", 9, "Arial", false, false, 0, 1257},
    };
    for (const auto& c : cases) {
        FontSpec f = FontSpec::parse(c.name);
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(f.pointSize, c.size);
        EXPECT_EQ(f.face, c.face);
        EXPECT_EQ(f.bold, c.bold);
        EXPECT_EQ(f.italic, c.italic);
        EXPECT_EQ(f.charset, c.charset);
        EXPECT_EQ(f.codePage(), c.codePage);
        // The canonical name reads back to the same font.
        FontSpec again = FontSpec::parse(f.compoundName());
        EXPECT_EQ(again.face, f.face);
        EXPECT_EQ(again.charset, f.charset);
        EXPECT_EQ(again.bold, f.bold);
    }
    EXPECT_EQ(FontSpec::parse("10.Times New Roman Bold Cyr").compoundName(), "10.Times New Roman Bold Cyr");
}

TEST(CodePage, BalticAndCyrillicBytesRoundTrip) {
    // Every byte from 0xC0 up is a letter in both code pages.
    std::string bytes;
    for (int b = 0xC0; b <= 0xFF; ++b) bytes.push_back(char(b));
    for (int cp : {1251, 1257}) {
        std::string u = toUtf8(bytes, cp);
        EXPECT_EQ(fromUtf8(u, cp), bytes) << cp;
    }
    // Every byte comes back as it went, also those a code page names no
    // character for (0xA1 and 0xA5 of 1257: the library's own letter
    // arrangements put Ā and Ē there).
    std::string all;
    for (int b = 1; b <= 0xFF; ++b) all.push_back(char(b));
    for (int cp : {1251, 1257, 1252}) {
        std::string u = toUtf8(all, cp);
        EXPECT_EQ(u.find("\xEF\xBF\xBD"), std::string::npos) << cp;  // no U+FFFD
        EXPECT_EQ(fromUtf8(u, cp), all) << cp;
    }
    EXPECT_EQ(fromUtf8(toUtf8("R\xA1ga", 1257), 1257), "R\xA1ga");
    EXPECT_EQ(toUtf8("\xDF", 1251), "\xD0\xAF");     // Я
    EXPECT_EQ(toUtf8("\xD0", 1257), "\xC5\xA0");     // Š
    EXPECT_EQ(fromUtf8("\xC5\xA1", 1257), "\xF0");   // š
    // A letter the code page lacks becomes '?', never a wrong letter.
    EXPECT_EQ(fromUtf8("\xD0\xAF", 1257), "?");
    EXPECT_FALSE(representable("\xD0\xAF", 1257));
    EXPECT_TRUE(representable("\xD0\xAF", 1251));
}

TEST(CodePage, DefaultFollowsSetting) {
    EXPECT_EQ(defaultCodePage(), 1257);
    EXPECT_EQ(codePageOfCharset(0), 1257);
    setDefaultCodePage(1251);
    EXPECT_EQ(codePageOfCharset(0), 1251);
    EXPECT_EQ(codePageOfCharset(186), 1257);
    setDefaultCodePage(1257);
}

TEST(KeyCodes, QtKeysBecomeRuntimeCodes) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char* text;
        int cp;
        int code;
    } cases[] = {
        {Qt::Key_F4, Qt::AltModifier, "", 1257, key::AltF4},
        {Qt::Key_PageUp, Qt::ControlModifier, "", 1257, key::CtrlPgUp},
        {Qt::Key_Home, Qt::ControlModifier, "", 1257, 589860},
        {Qt::Key_End, Qt::ControlModifier, "", 1257, 589859},
        {Qt::Key_Up, Qt::NoModifier, "", 1257, 65574},
        {Qt::Key_Down, Qt::ShiftModifier, "", 1257, 196648},
        {Qt::Key_Down, Qt::AltModifier, "", 1257, 327720},
        {Qt::Key_F12, Qt::ControlModifier, "", 1257, 589947},
        {Qt::Key_F10, Qt::NoModifier, "", 1257, 65657},
        {Qt::Key_Insert, Qt::NoModifier, "", 1257, 65581},
        {Qt::Key_Delete, Qt::NoModifier, "", 1257, 65582},
        {Qt::Key_P, Qt::AltModifier, "p", 1257, 327760},
        {Qt::Key_O, Qt::AltModifier, "o", 1257, 327759},
        {Qt::Key_S, Qt::ControlModifier, "\x13", 1257, 19},
        {Qt::Key_A, Qt::ControlModifier, "\x01", 1257, 1},
        {Qt::Key_Return, Qt::ControlModifier, "\r", 1257, 10},
        {Qt::Key_Return, Qt::NoModifier, "\r", 1257, 13},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", 1257, 27},
        {Qt::Key_Tab, Qt::NoModifier, "\t", 1257, 9},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", 1257, 131081},
        {Qt::Key_A, Qt::NoModifier, "a", 1257, 'a'},
        {Qt::Key_A, Qt::ShiftModifier, "A", 1257, 'A'},
        {Qt::Key_unknown, Qt::NoModifier, "\xC5\xA1", 1257, 0xF0},  // š in 1257
        {Qt::Key_unknown, Qt::NoModifier, "\xD1\x8F", 1251, 0xFF},  // я in 1251
        {Qt::Key_Shift, Qt::ShiftModifier, "", 1257, 0},
    };
    for (const auto& c : cases) {
        QKeyEvent e(QEvent::KeyPress, c.key, c.mods, QString::fromUtf8(c.text));
        EXPECT_EQ(keyCodeFor(&e, c.cp), c.code) << "key " << c.key << " mods " << int(c.mods);
        if (c.code == 0) continue;
        // A posted key code types the same key again.
        auto back = keyEventFor(c.code, c.cp);
        EXPECT_EQ(keyCodeFor(back.get(), c.cp), c.code) << "round trip of " << c.code;
    }
}

// With a Cyrillic layout the window system gives the letter of the layout,
// with the key's number; Ctrl and Alt with it are the program's keys of the
// key's place (Ctrl+S, Alt+P), as the Latin layout gives them. A letter of
// the layout typed alone stays that letter.
TEST(KeyCodes, CtrlAndAltWithACyrillicLayoutAreTheKeysOfTheirPlace) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        quint32 scanCode;
        const char* text;
        int code;
    } cases[] = {
        {0x42B, Qt::ControlModifier, 39, "\xD1\x8B", 19},          // Ctrl+Ы, the S key: Ctrl+S
        {0x417, Qt::AltModifier, 33, "\xD0\xB7", 327760},          // Alt+З, the P key: Alt+P
        {0x429, Qt::AltModifier, 32, "\xD1\x89", 327759},          // Alt+Щ, the O key: Alt+O
        {0x421, Qt::ControlModifier, 54, "\xD1\x81", 3},           // Ctrl+С, the C key: Ctrl+C
        {0x41C, Qt::ControlModifier | Qt::ShiftModifier, 55, "", 22},  // Ctrl+Shift+М, the V key, as Ctrl+Shift+V
        {0x428, Qt::AltModifier, 31, "\xD1\x88", 327753},          // Alt+Ш, the I key: Alt+I
        {0x42F, Qt::NoModifier, 52, "\xD1\x8F", 0xFF},             // я typed alone, the Z key
        {0x419, Qt::ShiftModifier, 24, "\xD0\x99", 0xC9},          // Й typed with Shift, the Q key
        {Qt::Key_S, Qt::ControlModifier, 39, "\x13", 19},          // the Latin layout, as before
    };
    for (const auto& c : cases) {
        QKeyEvent e(QEvent::KeyPress, c.key, c.mods, c.scanCode, 0, 0, QString::fromUtf8(c.text));
        EXPECT_EQ(keyCodeFor(&e, 1251), c.code) << "key " << c.key << " mods " << int(c.mods);
    }
}

// A form, a table or a host names files in the program's code page; the file
// system, the file dialog, the PDF printer and other programs spell names in
// UTF-8. Both must name one file.
TEST(FileNames, EightBitNamesAreTheFilesOtherProgramsSpellInUtf8) {
    testsupport::TempDir dir("qrf_names_");
    const int before = defaultCodePage();
    struct Case {
        int cp;
        const char* name8;  // as the program's text holds it
        const char* utf8;   // as the file system spells it
    } cases[] = {
        {1257, "R\xE7\xEDini.txt", "R\xC4\x93\xC4\xB7ini.txt"},      // Rēķini.txt
        {1251, "\xD1\xB8\xEC\xE3\xE0.txt", "\xD0\xA1\xD1\x91\xD0\xBC\xD0\xB3\xD0\xB0.txt"},  // Сёмга.txt
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        setDefaultCodePage(c.cp);
        const std::string name8 = dir.file(c.name8), utf8 = dir.file(c.utf8);
        // Written by the program: the name other programs read.
        ASSERT_TRUE(rt::writeWholeFile(name8, "ours"));
        EXPECT_TRUE(std::filesystem::exists(utf8));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(name8)));
        // Written by another program: found, read and listed by its 8-bit name.
        std::filesystem::remove(utf8);
        std::ofstream(utf8, std::ios::binary) << "theirs";
        std::string got;
        EXPECT_TRUE(rt::fileExists(name8));
        EXPECT_TRUE(rt::readWholeFile(name8, got));
        EXPECT_EQ(got, "theirs");
        std::string pattern = std::string(c.name8).substr(0, 3) + "*";
        EXPECT_EQ(rt::listDirectory(dir.file(pattern)).size(), 1u);
        // A name that is UTF-8 already (a file dialog's answer) stays as it
        // is, also when an 8-bit name is joined to it.
        EXPECT_EQ(rt::resolvePath(utf8), utf8);
        std::filesystem::create_directory(utf8 + ".d");
        ASSERT_TRUE(rt::writeWholeFile(utf8 + ".d/" + c.name8, "in a folder"));
        EXPECT_TRUE(std::filesystem::exists(utf8 + ".d/" + c.utf8));
        std::filesystem::remove(utf8);
        std::filesystem::remove_all(utf8 + ".d");
    }
    // A file an earlier version made under the bytes of its 8-bit name is
    // still found by that name.
    setDefaultCodePage(1257);
    const std::string old8 = dir.file("Dati\xE7.txt");
    std::ofstream(old8, std::ios::binary) << "old";
    std::string got;
    EXPECT_TRUE(rt::readWholeFile(old8, got));
    EXPECT_EQ(got, "old");
    setDefaultCodePage(before);
}
