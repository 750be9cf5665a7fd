// Record and work-area helpers.

#include <gtest/gtest.h>

#include "library/base/collation_lv.h"
#include "library/base/locks.h"
#include "library/base/records.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"
#include "tables_testutil.h"

using tabletest::OtherProcess;
using tabletest::row;

class Records : public tabletest::TablesTest {
protected:
    rt::Value codesStructure() { return rt::makeArray({row("CODE", "C", 5), row("NAME", "C", 10), row("QTY", "N", 5)}); }
    void makeCodes(const std::vector<const char*>& codes, bool indexed = true) {
        std::vector<std::vector<rt::Value>> rows;
        for (const char* c : codes) rows.push_back({c, "x", 1});
        makeTable(dir.file("codes"), "CODES", codesStructure(), rows, indexed ? rt::makeArray({"CODE"}) : rt::Value());
    }
};

TEST_F(Records, RecordArraysPositionsAndClosing) {
    makeCodes({"A", "B", "C"}, false);
    rt::WorkArea* w = rt::currentArea();
    w->goTo(2);
    rt::Value rec = voska::RECORDGET();
    ASSERT_EQ(rec.arr()->size(), 3u);
    EXPECT_EQ((*rec.arr())[0].str(), "B    ");
    EXPECT_EQ((*rec.arr())[2].n(), 1);

    ASSERT_TRUE(voska::lockCurrentRecord());  // writes need the record locked
    voska::RECORDPUT(rt::makeArray({"Z", "zed"}));  // fewer values: only the first fields
    EXPECT_EQ(w->getField(0).str(), "Z    ");
    EXPECT_EQ(w->getField(1).str(), "zed       ");
    EXPECT_EQ(w->getField(2).n(), 1);
    EXPECT_THROW(voska::DBPUTRECORD(rt::makeArray({"Y"})), rt::RuntimeError);
    voska::DBPUTRECORD(rt::makeArray({"Y", "why", 7}));
    EXPECT_EQ(w->getField(2).n(), 7);

    w->goTo(3);
    rt::Value pos = voska::DBSAVEPOSITION();
    w->goTo(1);
    voska::DBRESTPOSITION(pos);
    EXPECT_EQ(w->recNo(), 3u);
    EXPECT_EQ(w->orderNo(), 0);

    voska::DBCLOSE(rt::Value("NOTOPEN"));
    EXPECT_NE(rt::areaByAlias("CODES"), nullptr);
    voska::DBCLOSE(rt::Value("codes"));
    EXPECT_EQ(rt::areaByAlias("CODES"), nullptr);
}

TEST_F(Records, EmptyWorkArea) {
    EXPECT_TRUE(voska::DBEMPTY());  // nothing selected
    makeCodes({"A", "B"}, false);
    rt::WorkArea* w = rt::currentArea();
    EXPECT_FALSE(voska::DBEMPTY());
    ASSERT_TRUE(voska::lockFile());
    for (w->goTop(); !w->eof(); w->skip(1)) w->deleteRecord();
    w->commit();
    w->goTo(2);
    bool keep = rt::settings().deleted;
    rt::settings().deleted = true;
    EXPECT_TRUE(voska::DBEMPTY());
    EXPECT_EQ(w->recNo(), 2u);
    rt::settings().deleted = false;
    EXPECT_FALSE(voska::DBEMPTY());
    rt::settings().deleted = keep;
}

TEST_F(Records, SeekLastOfAPrefix) {
    ASSERT_TRUE(haveIndexes()) << "the index engine is always linked in";
    struct Case {
        std::vector<const char*> keys;
        const char* prefix;
        bool found;
        const char* on;  // key of the record it ends on, when found
    } cases[] = {
        {{"AA1", "AB1", "AB2", "AC1"}, "AB", true, "AB2  "},
        {{"AA1", "AC1"}, "AB", false, nullptr},
        {{"AA1", "AB1", "AC1"}, "AC", true, "AC1  "},
        {{"AB2", "AB1", "AA1"}, "AB", true, "AB2  "},
        {{"AA1"}, "B", false, nullptr},
        // A last byte 255 carries into the byte before it.
        {{"A\xFF" "1", "A\xFF" "2", "B1"}, "A\xFF", true, "A\xFF" "2  "},
        {{"\xFF\xFF" "1", "\xFF\xFF" "2"}, "\xFF\xFF", true, "\xFF\xFF" "2  "},
    };
    for (auto& c : cases) {
        rt::closeAll();
        makeCodes(c.keys);
        EXPECT_EQ(voska::DBSEEKLAST(c.prefix), c.found) << c.prefix;
        if (c.found) {
            EXPECT_EQ(rt::currentArea()->getField(0).str(), c.on) << c.prefix;
        }
    }
    rt::currentArea()->setOrder(0);
    EXPECT_FALSE(voska::DBSEEKLAST("A"));  // no order
}

TEST_F(Records, SeekLastOfAPrefixUnderTheLatvianCollation) {
    ASSERT_TRUE(haveIndexes()) << "the index engine is always linked in";
    // Ā sorts with A, so the keys that begin with Ā lie among those that
    // begin with A, and the byte after Ā sorts after Z.
    voska::SETLOCALCOLLATIONTABLE();
    struct Case {
        std::vector<const char*> keys;
        const char* prefix;
        const char* on;  // key of the record it ends on; nullptr: not found
    } cases[] = {
        {{"\xC2" "B1", "AC1", "B1"}, "\xC2", "\xC2" "B1  "},
        {{"AB1", "\xC2" "B2", "AC1", "\xC2" "D1", "AE1", "B1"}, "\xC2", "\xC2" "D1  "},
        {{"AB1", "\xC2" "B2", "AC1", "\xC2" "D1", "AE1", "B1"}, "A", "AE1  "},
        {{"\xC2" "B1", "AB2", "\xC2" "C1", "B1"}, "AB", "AB2  "},
        {{"\xC2" "B1", "AB2", "\xC2" "C1", "B1"}, "\xC2" "B", "\xC2" "B1  "},
        {{"AB1", "AC1", "B1"}, "\xC2", nullptr},
        {{"\xC0" "1", "\xC0" "2"}, "\xC0", "\xC0" "2   "},
    };
    for (auto& c : cases) {
        rt::closeAll();
        makeCodes(c.keys);
        EXPECT_EQ(voska::DBSEEKLAST(c.prefix), c.on != nullptr) << c.prefix;
        if (c.on) {
            EXPECT_EQ(rt::currentArea()->getField(0).str(), c.on) << c.prefix;
        }
    }
    rt::closeAll();
    rt::callFunction("SETCOLLATION", {rt::Value(0)});
}

// A host that only shows the proposed code holds no lock meanwhile: other
// users go on locking their records. A lock the caller took is its own.
TEST_F(Records, NextCodeTakesNoLock) {
    ASSERT_TRUE(haveIndexes()) << "the index engine is always linked in";
    makeCodes({"00007", "00041", "00003"});
    rt::WorkArea* w = rt::currentArea();
    w->goTo(1);
    EXPECT_EQ(voska::CREATENEXTCODE(5, 1, "CODE"), "00042");
    EXPECT_EQ(w->recNo(), 1u);
    EXPECT_EQ(w->orderNo(), 1);
    EXPECT_FALSE(w->fileLocked());
    {
        OtherProcess other([&] { return tabletest::holdLock(dir.file("codes") + ".dbf", 2); });
        EXPECT_EQ(other.ready(), 'y');
    }

    ASSERT_TRUE(w->lockFile());
    EXPECT_EQ(voska::CREATENEXTCODE(5, 1, "CODE"), "00042");
    EXPECT_TRUE(w->fileLocked());
    w->unlockAll();

    // The last code fills the width: an error, not asterisks.
    rt::closeAll();
    makeCodes({"99999"});
    EXPECT_THROW(voska::CREATENEXTCODE(5, 1, "CODE"), rt::RuntimeError);
    EXPECT_FALSE(rt::currentArea()->fileLocked());

    rt::closeAll();
    makeCodes({});
    EXPECT_EQ(voska::CREATENEXTCODE(5, 1, "CODE"), "00001");
}

TEST_F(Records, NextCodeSeesCidPaddedToTheWidth) {
    ASSERT_TRUE(haveIndexes()) << "the index engine is always linked in";
    // A field CID: its value reaches the expression; no variable is left behind.
    voska::DbOpenArgs a;
    a.file = rt::Value(dir.file("ids"));
    a.alias = rt::Value("IDS");
    a.structure = rt::makeArray({row("CODE", "C", 5), row("CID", "C", 2)});
    a.isNew = rt::Value(true);
    a.index = rt::makeArray({"CODE"});
    ASSERT_TRUE(voska::DBOPEN(a));
    rt::WorkArea* w = rt::currentArea();
    ASSERT_TRUE(w->append(false));
    w->putField(0, rt::Value("00012"));
    w->putField(1, rt::Value("9"));
    w->commit();
    w->unlockAll();
    {
        rt::PrivateFrame frame;
        EXPECT_EQ(voska::CREATENEXTCODE(5, 1, "STR(VAL(CODE) + VAL(M->cID) + LEN(M->cID))"), "00027");
        EXPECT_FALSE(rt::memvarExists("cID"));
    }
    rt::closeAll();

    // A memory variable cID: padded or cut, and the caller keeps it so.
    makeCodes({"AB007", "AB041"});
    rt::PrivateFrame frame;
    rt::privateCreate("cID", rt::Value("AB"));
    EXPECT_EQ(voska::CREATENEXTCODE(5, 1, "'00' + cID + '|'"), "00001");
    EXPECT_EQ(rt::memvarGet("cID").str(), "AB   ");
    EXPECT_EQ(voska::CREATENEXTCODE(3, 1, "STR(LEN(cID))"), "004");
    EXPECT_EQ(rt::memvarGet("cID").str(), "AB ");
}
