// In-memory index over a few thousand records.

#include <gtest/gtest.h>

#include "library/base/memindex.h"
#include "runtime/core/object.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"
#include "tables_testutil.h"

using tabletest::row;

// Builds the NUMS table and reads the index's effect through the record NUMS stands on, since the
// index moves that area.
class MemIndexTest : public tabletest::TablesTest {
protected:
    // 2500 records; NUM is a scrambled permutation of 1..2500.
    void makeNumbers(int n = 2500) {
        std::vector<std::vector<rt::Value>> rows;
        // KIND alternates, so half the rows are "even": 1250 of 2500. For n = 50 and i = 1, NUM is
        // 7919 % 50 + 1 = 19 + 1 = 20.
        for (int i = 1; i <= n; ++i) rows.push_back({(i * 7919) % n + 1, i % 2 == 0 ? "even" : "odd"});
        makeTable(dir.file("nums"), "NUMS", rt::makeArray({row("NUM", "N", 6), row("KIND", "C", 4)}), rows);
    }
    // Valid only for a value that CREATEMEMINDEX returned as an object.
    voska::MemIndex& index(const rt::Value& v) { return static_cast<voska::MemIndex&>(*v.obj()); }
    double num() { return rt::areaByAlias("NUMS")->getField(0).n(); }
};

// With no condition given, IndexCond is ".T.". The guard at 2600 ends the loop if eof never comes.
TEST_F(MemIndexTest, WalksAscendingAndDescendingWithACondition) {
    makeNumbers();
    rt::Value v = voska::CREATEMEMINDEX(rt::Value("NUM"));
    ASSERT_TRUE(v.isObject());
    voska::MemIndex& mi = index(v);
    EXPECT_EQ(mi.lastrec, 2500);
    EXPECT_EQ(rt::getMember(v, "IndexCond").str(), ".T.");
    EXPECT_EQ(num(), 1);  // built and standing on the first entry
    double prev = 0;
    int seen = 0;
    for (mi.gotop(); !mi.eof(); mi.skip()) {
        EXPECT_GT(num(), prev);
        prev = num();
        ++seen;
        if (seen > 2600) break;
    }
    EXPECT_EQ(seen, 2500);
    EXPECT_EQ(num(), 2500);  // past the end it stays on the last entry

    // The condition keeps 1250 even rows and the third argument makes the order descending, so the
    // second entry is smaller than the first.
    rt::Value d = voska::CREATEMEMINDEX(rt::Value("NUM"), rt::Value("KIND == 'even'"), rt::Value(true));
    voska::MemIndex& md = index(d);
    EXPECT_EQ(md.lastrec, 1250);
    md.gotop();
    double first = num();
    md.skip();
    EXPECT_GT(first, num());
    md.gobottom();
    EXPECT_EQ(rt::areaByAlias("NUMS")->getField(1).str(), "even");
}

// OTHER is created after the index and becomes the selected area; the index moves NUMS without
// changing that selection. skip(-1) at the top sets bof and stays on 1, and skip(0) clears both
// flags. From the last entry, 50, skip(-10) gives 40.
TEST_F(MemIndexTest, EndsAndFlagsKeepTheSelectedArea) {
    makeNumbers(50);
    rt::Value v = voska::CREATEMEMINDEX(rt::Value("NUM"));
    voska::MemIndex& mi = index(v);
    makeTable(dir.file("other"), "OTHER", rt::makeArray({row("X", "C", 1)}), {{"x"}});
    int other = rt::currentAreaNo();

    mi.skip(-1);
    EXPECT_TRUE(mi.bof());
    EXPECT_FALSE(mi.eof());
    EXPECT_EQ(num(), 1);
    mi.gobottom();
    EXPECT_FALSE(mi.bof() || mi.eof());
    mi.skip();
    EXPECT_TRUE(mi.eof());
    EXPECT_EQ(num(), 50);
    mi.skip(0);
    EXPECT_FALSE(mi.bof() || mi.eof());
    EXPECT_EQ(num(), 50);
    mi.skip(-10);
    EXPECT_EQ(num(), 40);
    mi.gotop();
    EXPECT_FALSE(mi.bof() || mi.eof());
    EXPECT_EQ(rt::currentAreaNo(), other);
    // Through the language too.
    rt::getMember(v, "lEOF");
    rt::sendMessage(v, "skip", nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(num(), 2);
}

// Every NUM is at most 20, so the condition keeps no record. The index and NUMS stand at eof, and
// moving changes nothing. A destroyed index also lands at eof on gotop.
TEST_F(MemIndexTest, NoEntriesStandAtTheEnd) {
    makeNumbers(20);
    rt::Value v = voska::CREATEMEMINDEX(rt::Value("NUM"), rt::Value("NUM > 1000"));
    voska::MemIndex& mi = index(v);
    EXPECT_EQ(mi.lastrec, 0);
    EXPECT_TRUE(mi.eof());
    EXPECT_TRUE(rt::areaByAlias("NUMS")->eof());
    mi.skip();
    mi.gobottom();
    EXPECT_TRUE(mi.eof());
    EXPECT_TRUE(rt::areaByAlias("NUMS")->eof());

    rt::Value w = voska::CREATEMEMINDEX(rt::Value("NUM"));
    index(w).destroy();
    index(w).gotop();
    EXPECT_TRUE(index(w).eof());
    EXPECT_TRUE(rt::areaByAlias("NUMS")->eof());
}

TEST_F(MemIndexTest, CheckingModeBuildsNothing) {
    makeNumbers(10);
    rt::WorkArea* a = rt::currentArea();
    a->goTo(5);
    static bool checking;
    checking = true;
    // A lambda without captures cannot hold a local variable, so the flag it returns is static.
    rt::registerFunction("CHECKING", [](rt::Args&) { return rt::Value(checking); });
    rt::Value v = voska::CREATEMEMINDEX(rt::Value("NUM"));
    // While CHECKING() is true, the result is an empty string and the area stays on record 5.
    EXPECT_TRUE(v.isStr() && v.str().empty());
    EXPECT_EQ(a->recNo(), 5u);
    checking = false;
    EXPECT_TRUE(voska::CREATEMEMINDEX(rt::Value("NUM")).isObject());
}

TEST_F(MemIndexTest, TextKeysOfDifferentLengthsSortBothWays) {
    // A text that begins with another is not equal to it: Bergmann stands
    // between Berg and Bert whichever way the index runs, under SET EXACT
    // OFF as under ON.
    makeTable(dir.file("names"), "NAMES", rt::makeArray({row("NAME", "C", 10)}),
              {{"Bergmann"}, {"Bert"}, {"Berg"}, {"Be"}, {"Bertil"}, {"Berg"}});
    auto walk = [&](bool descend) {
        rt::Value v = voska::CREATEMEMINDEX(rt::Value("TRIM(NAME)"), rt::Value(), rt::Value(descend));
        std::string out;
        for (index(v).gotop(); !index(v).eof(); index(v).skip())
            (out += rt::trimRight(rt::areaByAlias("NAMES")->getField(0).sv())) += ' ';
        return out;
    };
    // Both settings must give the same order. The flag is reset afterwards because the settings
    // are global.
    for (bool exact : {false, true}) {
        rt::settings().exact = exact;
        EXPECT_EQ(walk(false), "Be Berg Berg Bergmann Bert Bertil ") << exact;
        EXPECT_EQ(walk(true), "Bertil Bert Bergmann Berg Berg Be ") << exact;
    }
    rt::settings().exact = false;
}
