// Code-page selection by character and the Latvian collation on a tag.

#include <gtest/gtest.h>

#include "library/base/collation_lv.h"
#include "library/base/codepage.h"
#include "runtime/core/compiler.h"
#include "runtime/core/memvar.h"
#include "tables_testutil.h"

using tabletest::row;

TEST(CodePages, SelectionByCharacter) {
    // After INITCODEPAGETABLE no row holds any key, so DEFINECODEPAGE gives 0.
    voska::INITCODEPAGETABLE();
    EXPECT_EQ(voska::DEFINECODEPAGE(rt::Value(226)), 0);
    // Rows are numbered by the order they are added: Baltic 1, Arial Cyr 2, Courier Cyr 3.
    voska::ADDCODEPAGE(rt::Value("Arial Baltic"), rt::makeArray({194, 226}));
    voska::ADDCODEPAGE(rt::Value("Arial Cyr"), rt::makeArray({192, 193}));
    voska::ADDCODEPAGE(rt::Value("Courier Cyr"), rt::makeArray({193, 200}));
    struct Case {
        int key;
        const char* font;
        rt::Value codePage;
        const char* want;
        rt::Value after;
    } cases[] = {
        {226, "8.Arial", 0, "8.Arial Baltic", 1},
        {226, "8.Arial Baltic", 1, "", 1},
        {65, "8.Arial", 1, "", 1},
        {192, " 10 .Arial Baltic", 1, "10.Arial Cyr", 2},
        {193, "9.Arial", rt::Value(), "9.Arial Cyr", 2},  // the first row holding it counts
        {200, "9.Arial Cyr", 2, "9.Courier Cyr", 3},
    };
    for (auto& c : cases) {
        // A copy is passed because SELECTCODEPAGEBYCHAR writes the chosen row number into its
        // third argument.
        rt::Value cp = c.codePage;
        // The font text is size and name: a key in another row gives that row's name with the size
        // trimmed, as " 10 " to "10"; a key already in the current row, or in no row, gives "" and
        // leaves the row number.
        EXPECT_EQ(voska::SELECTCODEPAGEBYCHAR(rt::Value(c.key), c.font, cp), c.want) << c.key << " " << c.font;
        EXPECT_EQ(cp.n(), c.after.n()) << c.key;
    }
    // 193 is in rows 2 and 3; the first wins, and after a new INITCODEPAGETABLE it is 0 again.
    EXPECT_EQ(voska::DEFINECODEPAGE(rt::Value(193)), 2);
    voska::INITCODEPAGETABLE();
    EXPECT_EQ(voska::DEFINECODEPAGE(rt::Value(193)), 0);

    // SYSCODEPAGE returns nil before a value is set, then the stored number; an explicit nil
    // argument returns nil.
    EXPECT_TRUE(voska::SYSCODEPAGE().isNil());
    EXPECT_EQ(voska::SYSCODEPAGE(rt::Value(2)).n(), 2);
    EXPECT_EQ(voska::SYSCODEPAGE().n(), 2);
    EXPECT_TRUE(voska::SYSCODEPAGE(rt::Value()).isNil());
}

TEST(LatvianCollation, LettersWeighAsTheirBaseLetters) {
    std::vector<int> byteOrder(256);
    for (int b = 0; b < 256; ++b) byteOrder[std::size_t(b)] = b;
    // The input is identity order, byte b weighing b, so every weight that differs comes from
    // latvianWeights.
    std::vector<int> w = voska::latvianWeights(byteOrder);
    voska::ByteTable lv = voska::LVANSI(), base = voska::LVREMCHAR();
    ASSERT_EQ(lv.size(), 22u);
    // Each LVANSI letter takes the weight of the LVREMCHAR byte at the same index.
    for (std::size_t i = 0; i < lv.size(); ++i) EXPECT_EQ(w[std::size_t(lv[i])], base[i]) << i;
    int changed = 0;
    for (int b = 0; b < 256; ++b) changed += w[std::size_t(b)] != b;
    // Exactly 22 weights change, so no byte besides the Latvian letters moves.
    EXPECT_EQ(changed, 22);
    // Applied to its own output it changes nothing, because the base letters already keep their
    // own weights.
    EXPECT_EQ(voska::latvianWeights(w), w);  // installing twice gives the same table
}

class LatvianOrder : public tabletest::TablesTest {
protected:
    void TearDown() override {
        // Collation is reset to 0 before the table teardown, so later tests compare bytes again.
        rt::callFunction("SETCOLLATION", {rt::Value(0)});
        TablesTest::TearDown();
    }
};

TEST_F(LatvianOrder, TagSortsLatvianLettersWithTheirBaseLetters) {
    // Both the index engine and SETCOLLATIONTABLE are required; their absence fails the test
    // rather than skipping it.
    ASSERT_TRUE(haveIndexes() && rt::functionExists("SETCOLLATIONTABLE")) << "the index engine is always linked in";
    voska::SETLOCALCOLLATIONTABLE();
    // SETCOLLATION with no argument reports the collation in force.
    EXPECT_EQ(rt::callFunction("SETCOLLATION").n(), voska::kLatvianCollation);
    const char* names[] = {"Zane", "B\xE7rzi\xF2\xF0", "\xC2" "dams", "Cukurs", "Dace", "Adams", "\xC8" "akste", "Bauska"};
    std::vector<std::vector<rt::Value>> rows;
    for (const char* n : names) rows.push_back({n});
    // One 12-character NAME field, the rows in the listed order, and a tag on NAME that sets the
    // walk order below.
    makeTable(dir.file("people"), "PEOPLE", rt::makeArray({row("NAME", "C", 12)}), rows, rt::makeArray({"NAME"}));
    rt::WorkArea* w = rt::currentArea();
    std::vector<std::string> order;
    for (w->goTop(); !w->eof(); w->skip(1)) {
        std::string s = w->getField(0).str();
        // Fields come back padded to 12, so trailing blanks are cut before comparing.
        order.push_back(s.substr(0, s.find_last_not_of(' ') + 1));
    }
    ASSERT_EQ(order.size(), 8u);
    // Adams and Ādams tie: either may come first.
    EXPECT_TRUE((order[0] == "Adams" && order[1] == "\xC2" "dams") || (order[1] == "Adams" && order[0] == "\xC2" "dams"));
    // Bērziņš sorts after Bauska and Čakste just before Cukurs, each with its base letter.
    EXPECT_EQ(std::vector<std::string>(order.begin() + 2, order.end()),
              (std::vector<std::string>{"Bauska", "B\xE7rzi\xF2\xF0", "\xC8" "akste", "Cukurs", "Dace", "Zane"}));
}

TEST_F(LatvianOrder, ComparisonsAndSortingFollowTheCollation) {
    // The frame releases the private variables created here when it goes out of scope.
    rt::PrivateFrame scope;
    rt::privateCreate("cA", rt::Value("\xC2" "dams"));      // Ādams
    rt::privateCreate("cB", rt::Value("B\xE7rzi\xF2\xF0"));  // Bērziņš
    rt::privateCreate("cC", rt::Value("\xC8" "akste"));      // Čakste
    rt::privateCreate("aN", rt::makeArray({rt::Value("Dace"), rt::Value("\xC8" "akste"), rt::Value("Cukurs"),
                                           rt::Value("\xC2" "dams"), rt::Value("Bauska")}));
    // Each expression with its result under byte order and under Latvian collation; e.g. cA < cB
    // is false in bytes, since 0xC2 is above 'B', but true once Ā weighs as A.
    struct Case {
        const char* expr;
        bool inByteOrder, inLatvian;
    } cases[] = {
        {"cA < cB", false, true},
        {"cB > cA", false, true},
        {"cC < 'D'", false, true},
        {"cC <= 'D'", false, true},
        {"cC >= 'D'", true, false},
        {"'Adams' <= cA .AND. 'Adams' >= cA", false, true},  // the letters weigh alike
        {"cA = 'Adams'", false, false},                       // '=' and '==' keep comparing bytes
        {"cA == 'Adams'", false, false},
        {"Max(cA, 'B') == 'B'", false, true},
        {"Min(cC, 'D') == cC", false, true},
        {"ASort(AClone(aN))[2] == 'Bauska'", false, true},
        {"ASort(AClone(aN))[4] == 'Cukurs'", false, true},
    };
    // The three passes run the same expressions: bytes, Latvian collation, then bytes again after
    // the reset.
    for (const auto& c : cases) EXPECT_EQ(rt::evalText(c.expr).b(), c.inByteOrder) << c.expr;
    voska::SETLOCALCOLLATIONTABLE();
    for (const auto& c : cases) EXPECT_EQ(rt::evalText(c.expr).b(), c.inLatvian) << c.expr;
    rt::callFunction("SETCOLLATION", {rt::Value(0)});
    for (const auto& c : cases) EXPECT_EQ(rt::evalText(c.expr).b(), c.inByteOrder) << c.expr << " (byte order again)";
}
