// Display and storage texts of values, LRUPPER, temporary files, WRITEBUFF.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "base_testutil.h"
#include "library/base/convert.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/path.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"
#include "runtime/ui/msgbox.h"

using rt::Value;

namespace {

// STOD reads a yyyymmdd text into a date.
Value date(const char* yyyymmdd) { return rt::callFunction("STOD", {Value(yyyymmdd)}); }

struct DateFormat {
    // The previous format is kept and restored on destruction, so later tests see the format they
    // started with.
    explicit DateFormat(const char* f) : prev(rt::settings().dateFormat) { rt::settings().dateFormat = f; }
    ~DateFormat() { rt::settings().dateFormat = prev; }
    std::string prev;
};

TEST(Convert, DisplayForm) {
    DateFormat df("dd.mm.yyyy");
    // Logicals give Y or N; nil and arrays give "".
    EXPECT_EQ(voska::XTOC(Value(true)), "Y");
    EXPECT_EQ(voska::XTOC(Value(false)), "N");
    EXPECT_EQ(voska::XTOC(Value()), "");
    EXPECT_EQ(voska::XTOC(rt::makeArray({Value(1)})), "");
    // With "F" as second argument a number gives "".
    EXPECT_EQ(voska::XTOC(Value(5), "F"), "");
    // A number without that argument is right-aligned in 10 places.
    EXPECT_EQ(voska::XTOC(Value(5)), "         5");
    EXPECT_EQ(voska::XTOC(Value("ab ")), "ab ");
    EXPECT_EQ(voska::XTOC(Value::memo("memo")), "memo");
    EXPECT_EQ(voska::XTOC(date("20240501")), "01.05.2024");
    // An empty date keeps the separators of the format, with blanks for the digits.
    EXPECT_EQ(voska::XTOC(Value::emptyDate()), "  .  .    ");
}

TEST(Convert, DisplayFormReadBack) {
    DateFormat df("dd.mm.yyyy");
    // CTOX reads the text as the template's type: only "yes" gives true here, "" and "no" give
    // false.
    EXPECT_TRUE(voska::CTOX("yes", Value(false)).b());
    EXPECT_FALSE(voska::CTOX("", Value(true)).b());
    EXPECT_FALSE(voska::CTOX("no", Value(true)).b());
    // A character template sets the length: "ab" padded to 3, "abcd" cut to 2.
    EXPECT_EQ(voska::CTOX("ab", Value("xyz")).str(), "ab ");
    EXPECT_EQ(voska::CTOX("abcd", Value("xy")).str(), "ab");
    // A nil template gives nil; an array template comes back as the template itself.
    EXPECT_TRUE(voska::CTOX("12", Value()).isNil());
    Value tmpl = rt::makeArray();
    EXPECT_TRUE(voska::CTOX("12", tmpl).sameIdentity(tmpl));
    EXPECT_EQ(voska::CTOX("  12.5", Value(0)).n(), 12.5);
    // Leading blanks are allowed in a number; text that is not a number reads as 0.
    EXPECT_EQ(voska::CTOX("abc", Value(7)).n(), 0);

    // Round trips through the display form.
    const Value values[] = {Value(true), Value(false), Value(42), Value(-3), Value::num(12.25, 2),
                            date("20240501"), date("19991231"), Value::emptyDate(), Value("text  ")};
    for (const auto& v : values) {
        SCOPED_TRACE(voska::XTOC(v));
        // The original value is the template, so its type letter and exact value must come back.
        Value back = voska::CTOX(voska::XTOC(v), v);
        EXPECT_EQ(back.typeLetter(), v.typeLetter());
        EXPECT_TRUE(rt::valueEqual(back, v, true));
    }
}

TEST(Convert, StorageForm) {
    EXPECT_EQ(voska::storageText(Value(false)), "F");
    EXPECT_EQ(voska::storageText(Value(true)), "T");
    std::string f = voska::storageText(Value::num(2.5, 1), "F");
    EXPECT_EQ(f.size(), 30u);
    // F numbers take 30 places with 10 decimals: 18 blanks plus the 12 characters of
    // "2.5000000000".
    EXPECT_EQ(f, std::string(18, ' ') + "2.5000000000");
    EXPECT_EQ(voska::fromStorageText(f, "F").n(), 2.5);
    EXPECT_EQ(voska::fromStorageText(f, "N").n(), 2.5);
    // Dates are stored as yyyymmdd whatever the date format; an empty date is 8 blanks.
    EXPECT_EQ(voska::storageText(date("20240501")), "20240501");
    EXPECT_EQ(voska::storageText(Value::emptyDate()), "        ");
    // Only "true" reads as true here; an unknown type "A" gives nil, and "Numeric" counts as N by
    // its first letter.
    EXPECT_TRUE(voska::fromStorageText("true", "L").b());
    EXPECT_FALSE(voska::fromStorageText("yes", "L").b());
    EXPECT_TRUE(voska::fromStorageText("x", "A").isNil());
    EXPECT_EQ(voska::fromStorageText("7", "Numeric").n(), 7);
    // Character text is kept with its blanks.
    EXPECT_EQ(voska::fromStorageText("  ab ", "C").str(), "  ab ");
    EXPECT_EQ(voska::storageText(Value()), "");

    // Round trips through the storage form, independent of the date format.
    DateFormat df("mm/dd/yy");
    struct Case {
        Value v;
        const char* type;
    };
    const Case cases[] = {
        {Value(true), "L"}, {Value(false), "L"}, {Value(42), "N"}, {Value::num(-0.125, 3), "F"},
        {Value::num(1234.5, 1), "F"}, {date("20240501"), "Date"}, {date("20000229"), "D"},
        {Value::emptyDate(), "D"}, {Value("a b "), "C"}, {Value::memo("m"), "M"},
    };
    for (const auto& c : cases) {
        // Writing takes only the type's first letter while reading gets the full name, e.g. "Date"
        // written as "D".
        std::string t = voska::storageText(c.v, std::string(c.type).substr(0, 1));
        SCOPED_TRACE(t);
        Value back = voska::fromStorageText(t, c.type);
        EXPECT_TRUE(rt::valueEqual(back, c.v, true));
    }
}

TEST(Convert, Xton) {
    EXPECT_EQ(voska::XTON(Value("12.5")), 12.5);
    EXPECT_EQ(voska::XTON(Value(true)), 0);
    EXPECT_EQ(voska::XTON(Value()), 0);
    EXPECT_EQ(voska::XTON(Value(7)), 7);
    EXPECT_EQ(voska::XTON(Value::memo("12")), 0);
    EXPECT_EQ(voska::XTON(date("20240501")), 0);
}

TEST(Convert, LrUpperOverAllBytes) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    std::string up = voska::LRUPPER(all);
    ASSERT_EQ(up.size(), 256u);
    for (int b = 0; b < 256; ++b) {
        // Letters a-z and bytes 224 to 255 move down 32, e.g. 255 to 223; every other byte, B8 and
        // BF included, stays.
        int expected = (b >= 'a' && b <= 'z') || b >= 224 ? b - 32 : b;
        EXPECT_EQ(static_cast<unsigned char>(up[std::size_t(b)]), expected) << "byte " << b;
    }
    EXPECT_EQ(voska::LRUPPER("abc"), "ABC");
    EXPECT_EQ(voska::LRUPPER("\xE2"), "\xC2");  // ā -> Ā (Windows-1257)
    EXPECT_EQ(voska::LRUPPER("\xFF"), "\xDF");  // я -> Я (Windows-1251)
    EXPECT_EQ(voska::LRUPPER("\xB8\xBF"), "\xB8\xBF");
}

TEST(Convert, TempFileTakesTheFirstFreeNumber) {
    basetest::ScratchDir dir;
    std::string prefix = dir.path() + "/";
    // The name is prefix, "TMP", five digits and the extension, all in capitals; the file is
    // created empty.
    std::string first = voska::TEMPFILE(prefix, "swp");
    std::string upPrefix = prefix;
    for (char& c : upPrefix) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(first, upPrefix + "TMP00001.SWP");
    EXPECT_TRUE(basetest::exists(dir.file("TMP00001.SWP")));
    EXPECT_EQ(basetest::readBytes(dir.file("TMP00001.SWP")), "");

    // An index file of the same number takes the number too.
    basetest::writeBytes(dir.file("TMP00002.cdx"), "");
    // TMP00002.cdx takes number 2, so the next free one is 3.
    EXPECT_EQ(voska::TEMPFILE(prefix, "swp"), upPrefix + "TMP00003.SWP");

    // An existing file is never opened or emptied; a planted link is never followed.
    basetest::writeBytes(dir.file("TMP00004.SWP"), "keep");
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("TMP00005.SWP").c_str()), 0);
    // Both the kept file and the link count as taken; the link is not followed, so victim is never
    // created.
    EXPECT_EQ(voska::TEMPFILE(prefix, "SWP"), upPrefix + "TMP00006.SWP");
    EXPECT_EQ(basetest::readBytes(dir.file("TMP00004.SWP")), "keep");
    EXPECT_FALSE(basetest::exists(dir.file("victim")));

    // Names in another letter case, and a folder, take their numbers too;
    // another extension does not.
    basetest::writeBytes(dir.file("tmp00007.swp"), "");
    basetest::writeBytes(dir.file("Tmp00008.CDX"), "");
    ASSERT_EQ(::mkdir(dir.file("TMP00009.SWP").c_str(), 0700), 0);
    basetest::writeBytes(dir.file("TMP00010.DBF"), "");
    // tmp00007.swp, Tmp00008.CDX and the folder take 7, 8 and 9, but TMP00010.DBF does not block
    // 10.
    EXPECT_EQ(voska::TEMPFILE(prefix, "swp"), upPrefix + "TMP00010.SWP");
    // Number 10 now exists, so the next call gets 11.
    EXPECT_EQ(voska::TEMPFILE(prefix, "swp"), upPrefix + "TMP00011.SWP");

    // A folder that does not exist: the box names the file, the result is "".
    std::vector<std::string> shown;
    // The hook records each message text and answers OK, so no box waits for a user.
    auto prev = rt::ui::setMessageBoxHook([&](const rt::ui::MessageBoxRequest& r) {
        shown.push_back(r.text);
        return rt::ui::mb::ResOk;
    });
    // No file can be made in a missing folder: "" comes back and one message is shown.
    EXPECT_EQ(voska::TEMPFILE(dir.path() + "/missing/", "SWP"), "");
    // The folder prefix keeps a leading pair of backslashes and the second
    // pair; later pairs become single ones.
    EXPECT_EQ(voska::TEMPFILE("\\\\srv\\\\x\\\\y\\\\", "swp"), "");
    rt::ui::setMessageBoxHook(prev);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Unable to create file:\r\n" + upPrefix + "MISSING/TMP00001.SWP");
    // The C++ text is \\srv\\x\\y\\; the leading pair and the pair after SRV are kept, the rest
    // become single.
    EXPECT_EQ(shown[1], "Unable to create file:\r\n\\\\SRV\\\\X\\Y\\TMP00001.SWP");
}

TEST(Convert, TwoProcessesNeverGetTheSameName) {
    basetest::ScratchDir dir;
    std::string prefix = dir.path() + "/";
    const int perChild = 40;
    int fds[2][2];
    pid_t pids[2];
    // Two forked children each take 40 names from the same folder and send them to the parent
    // through their own pipe.
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(::pipe(fds[k]), 0);
        pids[k] = ::fork();
        ASSERT_GE(pids[k], 0);
        if (pids[k] == 0) {
            ::close(fds[k][0]);
            std::string names;
            // Each name ends with a newline so the parent can split the pipe's text.
            for (int i = 0; i < perChild; ++i) names += voska::TEMPFILE(prefix, "swp") + "\n";
            (void)!::write(fds[k][1], names.data(), names.size());
            ::_exit(0);
        }
        ::close(fds[k][1]);
    }
    std::multiset<std::string> all;
    for (int k = 0; k < 2; ++k) {
        std::string got;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[k][0], buf, sizeof buf)) > 0) got.append(buf, std::size_t(n));
        ::close(fds[k][0]);
        int status = 0;
        ::waitpid(pids[k], &status, 0);
        std::size_t pos = 0;
        while (pos < got.size()) {
            std::size_t nl = got.find('\n', pos);
            all.insert(got.substr(pos, nl - pos));
            pos = nl + 1;
        }
    }
    // All 80 names must arrive, none empty, since "" means TEMPFILE could make no file.
    EXPECT_EQ(all.size(), std::size_t(2 * perChild));
    EXPECT_EQ(all.count(""), 0u);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
}

TEST(Convert, WriteBuffBreaksOnShortWrite) {
    basetest::ScratchDir dir;
    int h = rt::fileCreate(dir.file("out.bin"));
    ASSERT_GE(h, 5);
    EXPECT_NO_THROW(voska::WRITEBUFF(Value(h), "abc"));
    EXPECT_NO_THROW(voska::WRITEBUFF(Value(h), ""));
    rt::fileClose(h);
    EXPECT_EQ(basetest::readBytes(dir.file("out.bin")), "abc");
    try {
        // Writing to the closed handle must raise a break carrying nil, not return quietly.
        voska::WRITEBUFF(Value(h), "x");  // closed handle
        FAIL() << "no break";
    } catch (const rt::BreakException& b) {
        EXPECT_TRUE(b.value.isNil());
    }
    EXPECT_EQ(rt::callFunction("BREAKPOINT", {Value(7)}).n(), 7);
}

}  // namespace
