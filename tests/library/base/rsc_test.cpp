// Message table: the restricted evaluator of stored texts, RSC and SRSC over
// small tables, OPENRESRC, and the delivered table "voskrsc".

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "library/base/collation_lv.h"
#include "library/base/msgtable.h"
#include "library/base/tableboxes.h"
#include "library/base/rsc.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"
#include "tables_testutil.h"

using tabletest::Boxes;
using voska::BoxCall;

namespace {

// Key column of 16 characters, then one memo column per language and an owner code. RSC with
// language 1 reads the second column and language 2 the third. The memo columns are why a memo
// file goes with the table.
rt::Value msgStructure() {
    return rt::makeArray({tabletest::row("RSCNAME", "C", 16), tabletest::row("RUSSIAN", "M", 10),
                          tabletest::row("LATVIAN", "M", 10), tabletest::row("OWNER", "C", 3)});
}

// Set only by TESTSIDEEFFECT. Tests assert it stays false to prove that a refused text never ran,
// including across tests in this binary.
bool g_sideEffect = false;

}  // namespace

// ---------------------------------------------------------------- evaluator

TEST(MessageText, EvaluatesLiteralsJoinsArraysVariablesAndAllowedFunctions) {
    // Scopes the private variables to this test, so cWho is visible to the texts and gone
    // afterwards.
    rt::PrivateFrame frame;
    rt::privateCreate("cWho", rt::Value("Anna"));
    struct Case {
        const char* text;
        rt::Value want;
    } cases[] = {
        {"\"Saglab\xE2t\"", rt::Value("Saglab\xE2t")},
        {"'one' + \"two\" + [three]", rt::Value("onetwothree")},
        {"\"first \" +    \"second\"", rt::Value("first second")},
        {"\"A\" + CHR(66) + UPPER('c')", rt::Value("ABC")},
        {"\"Hello, \" + cWho", rt::Value("Hello, Anna")},
        {"\"Hello, \" + M->cWho", rt::Value("Hello, Anna")},
        {"PADR('ab', 4) + '|'", rt::Value("ab  |")},
        {"12 + 30", rt::Value(42)},
        {".T.", rt::Value(true)},
        {"NIL", rt::Value()},
        // Conditionals evaluate only the branch they take.
        {"IIF(EMPTY(''), 'yes', 'no')", rt::Value("yes")},
        {"IF(EMPTY(cWho), 'nobody', 'Hi ' + cWho)", rt::Value("Hi Anna")},
        {"'<' + IIF(.F., cNoSuchVariable + 1, 'b') + '>'", rt::Value("<b>")},
        {"IIF(.T., 'a', )", rt::Value("a")},
    };
    // The type letter is compared first, then the value by its type. The NIL case is covered by
    // the type letter alone.
    for (auto& c : cases) {
        rt::Value v = voska::evalMessageText(c.text);
        EXPECT_EQ(v.typeLetter(), c.want.typeLetter()) << c.text;
        if (c.want.isStr()) {
            EXPECT_EQ(v.str(), c.want.str()) << c.text;
        } else if (c.want.isNum()) {
            EXPECT_EQ(v.n(), c.want.n()) << c.text;
        } else if (c.want.isLog()) {
            EXPECT_EQ(v.b(), c.want.b()) << c.text;
        }
    }
    // An array literal may nest an empty array and hold expressions, which are evaluated element
    // by element.
    rt::Value arr = voska::evalMessageText("{\"Ok\", 'Cancel', {}, 'x' + 'y'}");
    ASSERT_TRUE(arr.isArray());
    ASSERT_EQ(arr.arr()->size(), 4u);
    EXPECT_EQ((*arr.arr())[1].str(), "Cancel");
    EXPECT_TRUE((*arr.arr())[2].isArray());
    EXPECT_EQ((*arr.arr())[3].str(), "xy");
}

TEST(MessageText, RefusesEverythingElseWithoutRunningIt) {
    // A real registered function, so a call that slipped past the evaluator's checks would set
    // g_sideEffect.
    rt::registerFunction("TESTSIDEEFFECT", [](rt::Args&) {
        g_sideEffect = true;
        return rt::Value("x");
    });
    rt::PrivateFrame frame;
    rt::privateCreate("cVar", rt::Value("v"));
    const char* hostile[] = {
        "\"a\" + TESTSIDEEFFECT()",   // a function off the allow-list
        "UPPER(TESTSIDEEFFECT())",    // also inside an allowed one
        "{|| TESTSIDEEFFECT()}",      // code blocks
        "cVar := 'changed'",          // assignment
        "&cVar",                      // macro
        "FIELD->NAME",                // fields
        "ORDERS->NAME",
        "\"open text",                // broken literal
        "'a' 'b'",
        "",
        "IIF(.F., TESTSIDEEFFECT(), 'x')",  // refused in a branch not taken too
        "IIF('no', 'a', 'b')",               // a condition that is not logical
        "IIF(.T., 'a')",
    };
    // Each text must fail as a whole, with nothing run before the refusal.
    for (const char* t : hostile) {
        EXPECT_THROW(voska::evalMessageText(t), rt::RuntimeError) << t;
    }
    EXPECT_FALSE(g_sideEffect);
    // The assignment text did not change the variable.
    EXPECT_EQ(rt::memvarGet("cVar").str(), "v");
    // A missing variable is an error here, although the same name passed unevaluated in an IIF
    // branch not taken.
    EXPECT_THROW(voska::evalMessageText("cNoSuchVariable"), rt::RuntimeError);
}

// ---------------------------------------------------------------- RSC, SRSC

class MessageTable : public tabletest::TablesTest {
protected:
    void SetUp() override {
        TablesTest::SetUp();
        ASSERT_TRUE(haveIndexes()) << "the index engine is always linked in";
        // StdLang selects the default language for RSC. It is created and then set so that it is 1
        // even if an earlier test left it public with another value.
        rt::publicCreate("StdLang", rt::Value(1));
        rt::memvarSet("StdLang", rt::Value(1));
        base = dir.file("msgs");
        // Each stored text is expression source for evalMessageText, some split over CRLF lines.
        // HOSTILE is valid only in its second language column.
        makeTable(base, "MAKE", msgStructure(),
                  {
                      {"PRM_DENIED", "\"\xC4\xEE\xF1\xF2\xF3\xEF \xE7\xE0\xEF\xF0\xE5\xF9\xB8\xED\"", "\"Piek\xEFuve liegta\"", "SYS"},
                      {"TWOLINES", "\"first \" +\r\n\"second\"", "\"pirm\xE2 \" +\r\n  \"otr\xE2\"", ""},
                      {"CAPTIONS", "{\"Ok\",\r\n \"\xCE\xF2\xEC\xE5\xED\xE0\"}", "{\"Labi\", \"Atcelt\"}", ""},
                      {"EMPTYLV", "\"only Russian\"", "", ""},
                      {"MSG_ABCD", "\"abcd\"", "\"abcd\"", ""},
                      {"HOSTILE", "TESTSIDEEFFECT()", "\"ok\"", ""},
                  });
        // Closed and then reopened through OPENRESRC, which opens the table under the alias RSRC.
        rt::closeAll();
        // Any box shown while opening is recorded here and not checked.
        Boxes quiet;
        ASSERT_TRUE(voska::OPENRESRC(rt::Value(base)));
        area = rt::areaByAlias("RSRC");
        ASSERT_NE(area, nullptr);
    }
    std::string base;
    rt::WorkArea* area = nullptr;
};

TEST_F(MessageTable, OpeningBuildsTheIndexAndCreatesTheColumnNumber) {
    EXPECT_TRUE(basetest::exists(base + ".cdx"));
    ASSERT_NE(area->controllingOrder(), nullptr);
    EXPECT_EQ(area->controllingOrder()->keyExpr(), "RSCNAME");
    // With StdLang at 1, opening leaves __RSCNUM__ at 1.
    EXPECT_EQ(rt::memvarGet("__RSCNUM__").n(), 1);
    EXPECT_EQ(voska::RSC(rt::Value("MSG_ABCD")).str(), "abcd");
}

TEST_F(MessageTable, LooksUpTextsInBothLanguages) {
    Boxes boxes;
    EXPECT_EQ(voska::RSC(rt::Value("PRM_DENIED")).str(), "\xC4\xEE\xF1\xF2\xF3\xEF \xE7\xE0\xEF\xF0\xE5\xF9\xB8\xED");
    // An explicit language argument overrides StdLang for that one lookup.
    EXPECT_EQ(voska::RSC(rt::Value("PRM_DENIED"), rt::Value(2)).str(), "Piek\xEFuve liegta");
    // Changing StdLang changes the default for every later lookup without reopening.
    rt::memvarSet("StdLang", rt::Value(2));
    EXPECT_EQ(voska::RSC(rt::Value("PRM_DENIED")).str(), "Piek\xEFuve liegta");
    EXPECT_EQ(voska::RSC(rt::Value("PRM_DENIED"), rt::Value(1)).str().substr(0, 1), "\xC4");
    // Two literals on two lines, a lower-case key.
    EXPECT_EQ(voska::RSC(rt::Value("twolines"), rt::Value(1)).str(), "first second");
    EXPECT_EQ(voska::RSC(rt::Value("TwoLines")).str(), "pirm\xE2 otr\xE2");
    // An empty text: "" without a box.
    EXPECT_EQ(voska::RSC(rt::Value("EMPTYLV")).str(), "");
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(MessageTable, ArraysAreNewOnEveryLookup) {
    rt::Value a = voska::RSC(rt::Value("CAPTIONS"));
    ASSERT_TRUE(a.isArray());
    ASSERT_EQ(a.arr()->size(), 2u);
    EXPECT_EQ((*a.arr())[1].str(), "\xCE\xF2\xEC\xE5\xED\xE0");
    (*a.arr())[0] = rt::Value("changed");
    rt::Value b = voska::RSC(rt::Value("CAPTIONS"));
    EXPECT_EQ((*b.arr())[0].str(), "Ok");
    rt::Value lv = voska::RSC(rt::Value("CAPTIONS"), rt::Value(2));
    EXPECT_EQ((*lv.arr())[1].str(), "Atcelt");
}

TEST_F(MessageTable, MissingKeyGivesEmptyTextAndTheBox) {
    Boxes boxes;
    // A key that only begins another key is missing too.
    for (const char* key : {"NOSUCHKEY", "msg_abc", "MSG_AB", "MSG_ABCD_AND_MORE_THAN_16"}) {
        boxes.calls.clear();
        rt::Value v = voska::RSC(rt::Value(key));
        EXPECT_TRUE(v.isStr() && v.str().empty()) << key;
        ASSERT_EQ(boxes.calls.size(), 1u) << key;
        EXPECT_EQ(boxes.calls[0].kind, BoxCall::Simple);
        // The box names the key exactly as it was passed, without changing its case.
        EXPECT_EQ(boxes.calls[0].text, std::string("Unable to locate: ") + key);
    }
}

TEST_F(MessageTable, PositionIsRestoredOnEveryWayOut) {
    Boxes boxes;
    // Unordered, on record 3. Each of the three lookups below, whether it finds, misses or throws,
    // must leave both unchanged.
    area->setOrder(0);
    area->goTo(3);
    voska::RSC(rt::Value("TWOLINES"));
    voska::RSC(rt::Value("NOSUCHKEY"));
    EXPECT_THROW(voska::RSC(rt::Value("HOSTILE")), rt::RuntimeError);
    EXPECT_EQ(area->orderNo(), 0);
    EXPECT_EQ(area->recNo(), 3u);
    // Checked again under order 1 on record 5, when the table has an order.
    if (area->orderCount() > 0) {
        area->setOrder(1);
        area->goTo(5);
        voska::RSC(rt::Value("PRM_DENIED"));
        EXPECT_EQ(area->orderNo(), 1);
        EXPECT_EQ(area->recNo(), 5u);
    }
    // HOSTILE threw before TESTSIDEEFFECT could run.
    EXPECT_FALSE(g_sideEffect);
}

TEST_F(MessageTable, SrscGivesTheRawTextAndKeepsSoftSeek) {
    Boxes boxes;
    // With soft seek on, a seek for MSG_ABC would otherwise land on MSG_ABCD. SRSC still reports
    // NIL, and the setting is left as it was.
    rt::settings().softSeek = true;
    rt::Value raw = voska::SRSC(rt::Value("twolines"));
    // SRSC returns the stored source unevaluated, CRLF included.
    EXPECT_EQ(raw.str(), "\"first \" +\r\n\"second\"");
    // A missing key gives NIL without a box, unlike RSC.
    EXPECT_TRUE(voska::SRSC(rt::Value("NOSUCHKEY")).isNil());
    EXPECT_TRUE(voska::SRSC(rt::Value("MSG_ABC")).isNil());
    EXPECT_TRUE(rt::settings().softSeek);
    EXPECT_TRUE(boxes.calls.empty());
    // Restored by hand; an assertion that returns early above would leave it on.
    rt::settings().softSeek = false;
}

// A host program that sorts its own tables the Latvian way: the message
// table, ordered byte by byte, is still read (the runtime refuses an order
// read under another collation than it was built with).
TEST_F(MessageTable, LookupsWorkUnderTheLatvianCollation) {
    // A destructor so that byte order is restored even when an assertion leaves the test early.
    struct ByteOrderAtEnd {
        ~ByteOrderAtEnd() { rt::callFunction("SETCOLLATION", {rt::Value(0)}); }
    } byteOrderAtEnd;
    Boxes boxes;
    voska::SETLOCALCOLLATIONTABLE();
    // SETCOLLATION without arguments returns the current collation, kept here to check that
    // lookups leave it alone.
    const rt::Value latvian = rt::callFunction("SETCOLLATION");
    EXPECT_EQ(voska::RSC(rt::Value("MSG_ABCD")).str(), "abcd");
    EXPECT_EQ(voska::RSC(rt::Value("PRM_DENIED"), rt::Value(2)).str(), "Piek\xEFuve liegta");
    EXPECT_EQ(voska::SRSC(rt::Value("MSG_ABCD")).str(), "\"abcd\"");
    EXPECT_EQ(rt::callFunction("SETCOLLATION").n(), latvian.n());  // the host's collation stays

    // Set before the table is opened, with its index to be built.
    rt::closeAll();
    // Removing the index makes OPENRESRC build it again while the host's collation is set. The
    // lookup after switching back to 0 shows the rebuilt index is still usable then.
    std::filesystem::remove(base + ".cdx");
    ASSERT_TRUE(voska::OPENRESRC(rt::Value(base)));
    EXPECT_EQ(voska::RSC(rt::Value("TwoLines")).str(), "first second");
    rt::callFunction("SETCOLLATION", {rt::Value(0)});
    EXPECT_EQ(voska::RSC(rt::Value("MSG_ABCD")).str(), "abcd");
    // A missing key or a refused order would show a box of another kind.
    for (auto& call : boxes.calls)  // the notice of the index being built alone
        EXPECT_TRUE(call.kind == BoxCall::Notice || call.kind == BoxCall::NoticeEnd) << call.text;
}

TEST_F(MessageTable, RefusalLineNamesTheAliasBeforeTheText) {
    Boxes boxes;
    // Uses the language-1 text of PRM_DENIED, since SetUp sets StdLang to 1.
    voska::refusalWarning("ORDERS");
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].kind, BoxCall::Warning);
    // The alias, a colon and two spaces come before the text.
    EXPECT_EQ(boxes.calls[0].text, "ORDERS:  \xC4\xEE\xF1\xF2\xF3\xEF \xE7\xE0\xEF\xF0\xE5\xF9\xB8\xED");
}

TEST(MessageTableOpen, MissingFilesStopWithTheBox) {
    rt::closeAll();
    basetest::ScratchDir dir;
    std::string base = dir.file("tbl");
    // No table at all, then a table without its memo file.
    {
        Boxes boxes;
        // Missing files end in BreakException after one Stop box naming the upper-cased path.
        EXPECT_THROW(voska::OPENRESRC(rt::Value(base)), rt::BreakException);
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text, "Unable to open " + rt::upperAscii(base) + ".DBF");
        EXPECT_EQ(boxes.calls[0].title, "Stop");
    }
    // A table with no memo columns: OPENRESRC still asks for the memo file.
    rt::createTable(base + ".dbf", {{"RSCNAME", 'C', 16, 0}, {"OWNER", 'C', 3, 0}});
    {
        Boxes boxes;
        EXPECT_THROW(voska::OPENRESRC(rt::Value(base)), rt::BreakException);
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text, "Unable to open " + rt::upperAscii(base) + ".FPT");
        EXPECT_EQ(boxes.calls[0].title, "Stop");
    }
    // A failed open leaves no RSRC area behind.
    EXPECT_EQ(rt::areaByAlias("RSRC"), nullptr);
}

// A message table in a folder the account may only read, whose index is
// missing (a shared system folder): the index cannot be built there, and the
// open failed with the table engine's error, so the viewer could not start.
// The table is read without its index.
TEST(MessageTableOpen, AReadOnlyTableWithoutItsIndexIsReadWithoutOne) {
    rt::closeAll();
    basetest::ScratchDir dir;
    std::string base = dir.file("ro") + "/msgs";
    std::filesystem::create_directory(dir.file("ro"));
    ASSERT_NE(testsupport::makeTable(base, "MAKE", msgStructure(),
                                     {{"MSG_ABCD", "\"abcd\"", "\"abcd lv\"", ""}, {"MSG_EFGH", "\"efgh\"", "\"efgh lv\"", ""}}),
              nullptr);
    rt::closeAll();
    ASSERT_FALSE(basetest::exists(base + ".cdx"));
    // Files and folder are made read-only so no index can be created beside the table. The scratch
    // folder stays reachable for the child.
    for (const char* ext : {".dbf", ".fpt"}) ASSERT_EQ(::chmod((base + ext).c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.file("ro").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // Root may write anywhere: the account that opens it is an ordinary one.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // An account running as root would still be able to write. Exit code 10 tells a failed
        // switch apart from the result bits.
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(10);
        // One bit per check, so the exit status names every check that failed; 0 means all passed.
        int bad = 0;
        Boxes quiet;
        try {
            rt::publicCreate("StdLang", rt::Value(2));
            if (!voska::OPENRESRC(rt::Value(base))) bad |= 1;
            if (voska::RSC(rt::Value("MSG_EFGH")).str() != "efgh lv") bad |= 2;
            // A lower-case key with an explicit language still resolves through an unindexed read.
            if (voska::RSC(rt::Value("msg_abcd"), rt::Value(1)).str() != "abcd") bad |= 4;
            if (!quiet.calls.empty()) bad |= 8;
        } catch (...) {
            bad |= 16;  // the table engine's error, or the refusal's break
        }
        ::_exit(bad);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Write access is restored before any assertion can end the test, so the scratch folder can be
    // removed.
    ASSERT_EQ(::chmod(dir.file("ro").c_str(), 0755), 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The read-only open left no index behind.
    EXPECT_FALSE(basetest::exists(base + ".cdx"));
}

// ---------------------------------------------------------------- the delivered table

class DeliveredTable : public tabletest::TablesTest {};

TEST_F(DeliveredTable, HoldsEveryKeyTheSystemUsesInBothLanguages) {
    std::string src = std::string(QRF_SOURCE_DIR) + "/examples/voskrsc";
    ASSERT_TRUE(haveIndexes()) << "the index engine is always linked in";
    // Only files that exist are copied, so OPENRESRC builds any missing index in the scratch
    // folder rather than in the source tree.
    for (const char* ext : {".dbf", ".fpt", ".cdx"})
        if (basetest::exists(src + ext)) std::filesystem::copy_file(src + ext, dir.file(std::string("voskrsc") + ext));
    Boxes boxes;
    rt::publicCreate("StdLang", rt::Value(1));
    ASSERT_TRUE(voska::OPENRESRC(rt::Value(dir.file("voskrsc"))));

    // The keys of the source file are the keys of the table.
    std::set<std::string> keys;
    std::ifstream in(std::string(QRF_SOURCE_DIR) + "/data/messages/voskrsc.msg");
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '[') keys.insert(line.substr(1, line.find(']') - 1));
    // Each pair is a key and its item count. 0 means a plain non-empty text; n means an array of n
    // non-empty texts, in both languages.
    const std::pair<const char*, int> used[] = {
        {"PRM_DENIED", 0}, {"DWRD_MONTHS", 12}, {"MSG_DATAREAD", 0}, {"MSG_REPORT", 0}, {"QST_SAVE", 0},
        {"QST_FILEXSCONT", 0}, {"MSG_SAVING", 0}, {"MSG_UNABLECREATE", 0}, {"MSG_DRECVERR", 0}, {"MSG_EXPORT", 0},
        {"QST_EXIT", 0}, {"MSG_CANCEL", 0}, {"MSG_QRFREFUSED", 0}, {"MSG_QRFCUTLINE", 0}, {"MSG_QRFNOEND", 0}, {"MSG_FRMFAILED", 0}, {"PRINTER_DIALOG", 17}, {"MSG_PRINT_ERR", 0}, {"MSG_PRN_NEXST", 0},
        {"MSG_PRN_NOTHING", 0}, {"MSG_PRN_EMPTY", 0}, {"MSG_PRN_FONTSIZE", 0}, {"MSG_PRN_COPIES", 0},
        {"WGETSTD_BTN", 2}, {"MSG_TABLECUT", 3}, {"MSG_SEARCHWAIT", 0}, {"MSG_NOTFOUND", 0}, {"TITLE_FIND", 0}, {"TITLE_FILTER", 0},
        {"MSG_GETSEARCH", 0}, {"MSG_GETSEARCHAPP", 0}, {"SEARCH_BTN", 2}, {"BROWSE_MENU", 5}, {"QST_DELETE", 0},
        {"MSG_UNABLE_DEL", 0}, {"MSG_RECGONE", 0}, {"GETLIST_MENU", 7}, {"MSG_MULTISELECT", 0}, {"MOVE_MENU", 2}, {"HLP_MENU", 0},
        {"HLP_FIND", 0}, {"HLP_BKFIND", 0}, {"HLP_PRINT", 0}, {"HLP_SAVE", 0}, {"HLP_NEW", 0}, {"HLP_DEL", 0},
        {"HLP_EXPORT", 0}, {"HLP_LISTF3", 0}, {"MSG_RSCREADONLY", 0}, {"MSG_RSCNOTSAVED", 2},
    };
    for (auto [key, items] : used) {
        EXPECT_TRUE(keys.count(key)) << key;
        for (int lang : {1, 2}) {
            rt::Value v = voska::RSC(rt::Value(key), rt::Value(lang));
            if (items == 0) {
                EXPECT_TRUE(v.isStr() && !v.str().empty()) << key << " " << lang;
            } else {
                ASSERT_TRUE(v.isArray()) << key << " " << lang;
                EXPECT_EQ(int(v.arr()->size()), items) << key << " " << lang;
                for (auto& e : v.arr()->items) EXPECT_TRUE(e.isStr() && !e.str().empty()) << key;
            }
        }
    }
    // Every key in the source file resolves under language 1.
    for (auto& k : keys) EXPECT_FALSE(voska::RSC(rt::Value(k)).isNil()) << k;
    // The Latvian texts call a report "atskaite" throughout: a second word for
    // it ("pārskats") reads as another thing.
    for (auto& k : keys) {
        rt::Value v = voska::RSC(rt::Value(k), rt::Value(2));
        // A plain text is wrapped into a one-element list so texts and arrays are searched alike.
        std::vector<rt::Value> texts = v.isArray() ? v.arr()->items : std::vector<rt::Value>{v};
        for (auto& t : texts) {
            std::string lv = t.isStr() ? rt::upperAscii(t.str()) : std::string();
            EXPECT_EQ(lv.find("P\xE2RSKAT"), std::string::npos) << k;
            EXPECT_EQ(lv.find("P\xC2RSKAT"), std::string::npos) << k;
        }
    }
    // No lookup above missed a key, or a box would have been recorded.
    EXPECT_TRUE(boxes.calls.empty());
    // Russian in Windows-1251, Latvian in Windows-1257.
    EXPECT_EQ(voska::RSC(rt::Value("MSG_CANCEL"), rt::Value(1)).str(), "\xCE\xF2\xEC\xE5\xED\xE0");
    EXPECT_EQ(voska::RSC(rt::Value("QST_SAVE"), rt::Value(2)).str(), "Saglab\xE2t izmai\xF2" "as?");
    rt::Value months = voska::RSC(rt::Value("DWRD_MONTHS"), rt::Value(2));
    // Element 4 is the fifth item of the month array.
    EXPECT_EQ((*months.arr())[4].str(), ". maij\xE2");
}
