// The window list's texts: titles compared before their "[", numbers as
// characters, captions read back, saved numbers read field by field.
#include <gtest/gtest.h>

#include "library/windows/wbdialog.h"
#include "library/windows/winlist.h"
#include "runtime/core/runtime.h"

using namespace voska;

// The expectations show that text before the first "[" is compared case-sensitively. Leading
// blanks and spaces before the bracket do not count, but a trailing tab does. NIL counts as "".
TEST(WindowList, TitlesAreTheSameUpToTheirFirstBracket) {
    struct Case {
        rt::Value a, b;
        bool same;
    } cases[] = {
        {"Sales [Q1]", "Sales [Q2]", true}, {"Sales", "  Sales [x]", true}, {"[one]", "[two]", true},
        {"[one]", "", true},                {"Sales", "sales", false},      {"Sales A", "Sales", false},
        {rt::Value(), "", true},            {"Sales\t", "Sales", false},  {"Sales [\t", "Sales", true},
    };
    for (auto& c : cases) EXPECT_EQ(SAMETITLE(c.a, c.b), c.same) << c.a.str() << " / " << c.b.str();
}

// Numbers 1 to 9 are digits and 10 to 35 are "A" to "Z". 36 gives "[", the next character. A
// caption is "~", the character, four spaces and then the title, so "~1 Tile" with one space is
// not a window item.
TEST(WindowList, NumbersAndCaptions) {
    struct Case {
        int n;
        const char* ch;
    } cases[] = {{1, "1"}, {9, "9"}, {10, "A"}, {11, "B"}, {35, "Z"}, {36, "["}};
    for (auto& c : cases) {
        EXPECT_EQ(winlist::numberChar(c.n), c.ch);
        rt::Value item = winlist::makeItem(c.n, "Title", rt::Value(), rt::Value());
        std::string cap = item.arr()->items[0].str();
        EXPECT_EQ(cap, std::string("~") + c.ch + "    Title");
        EXPECT_TRUE(winlist::isWindowItemCaption(rt::Value(cap)));
        EXPECT_EQ(winlist::itemNumber(cap), c.n);
    }
    for (const char* fixed : {"~Cascade", "~Tile", "~Arrange icons", "~1 Tile", "~ Close all"})
        EXPECT_FALSE(winlist::isWindowItemCaption(rt::Value(fixed))) << fixed;
}

// The index counts fields from 1. v keeps its -1 when the field is absent, empty, not a number or
// zero ("0,0,0,0" #4). A leading blank is accepted.
TEST(WindowList, SavedNumbersAreReadFieldByField) {
    struct Case {
        const char* list;
        int index;
        double want;
    } cases[] = {{"120,80,640,480", 3, 640}, {"120,80,640,480", 5, -1}, {"120,,640", 2, -1},
                 {"x,80", 1, -1},            {" 7,8", 1, 7},            {"0,0,0,0", 4, -1}};
    for (auto& c : cases) {
        rt::Value v(-1);
        GETSAVEDVAL(v, rt::Value(c.list), rt::Value(c.index));
        EXPECT_EQ(v.n(), c.want) << c.list << " #" << c.index;
    }
    // With an argument, even NIL, USERSINI takes the new name.
    EXPECT_EQ(USERSINI(rt::Value("A.INI")).str(), "A.INI");
    // With no argument the name is only read back.
    EXPECT_EQ(USERSINI().str(), "A.INI");
    EXPECT_TRUE(USERSINI(rt::Value()).isNil());
    // The name persists between calls, so it is set back here.
    USERSINI(rt::Value("USERS.INI"));
}

// "@nWidth" passes the private variable by reference, as in the C++ calls above.
TEST(WindowList, FormsReachTheFunctionsByName) {
    rt::PrivateFrame frame;
    rt::privateCreate("nWidth", rt::Value(100));
    rt::evalText("GETSAVEDVAL(@nWidth, '640,480', 2)");
    EXPECT_EQ(rt::memvarGet("nWidth").asInt(), 480);
    // A zero field leaves 480 in place.
    rt::evalText("GETSAVEDVAL(@nWidth, '640,0', 2)");
    EXPECT_EQ(rt::memvarGet("nWidth").asInt(), 480);
    EXPECT_TRUE(rt::evalText("SAMETITLE('Sales [1]', 'Sales')").b());
    EXPECT_EQ(rt::evalText("SAVESECTION()").str(), "Windows");
    // nWidth goes from 480 to 486, so the block's calls added 6 in all.
    EXPECT_EQ(rt::evalText("WMSTATUSCHANGE(NIL, {|m, i| nWidth := nWidth + i}, 3)").isNil(), true);
    EXPECT_EQ(rt::memvarGet("nWidth").asInt(), 486);
}
