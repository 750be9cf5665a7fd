// The form function library: counters, parameters and sections handed
// between runs, running totals, named stacks and the return code.

#include "run_support.h"
#include "runtime/core/runtime.h"

namespace {

rt::Value eval(const std::string& text) { return rt::evalText(text); }

TEST(FormFunctions, CountersAndCheckingMode) {
    EXPECT_EQ(eval("STRNUM(.T.)").n(), 0);
    EXPECT_EQ(eval("STRNUM()").n(), 1);
    EXPECT_EQ(eval("STRNUM('x')").n(), 2);  // anything but a logical counts
    EXPECT_EQ(eval("ROWNUM(.T.)").str(), "1");
    EXPECT_EQ(eval("ROWNUM()").str(), "1");
    EXPECT_EQ(eval("ROWNUM()").str(), "2");
    {
        qrfeng::CheckingScope checking;
        EXPECT_EQ(eval("STRNUM(.T.)").n(), 0);
        EXPECT_EQ(eval("ROWNUM()").typeLetter(), 'N');
        EXPECT_EQ(eval("QRF_PARM(1)").n(), 0);
        EXPECT_EQ(eval("GETSECTIONDATA('X')").n(), 0);
    }
    EXPECT_EQ(eval("STRNUM()").n(), 3);  // the counters were left alone
    EXPECT_EQ(eval("ROWNUM()").str(), "3");
}

TEST(FormFunctions, SentParameters) {
    eval("SENDPARAMETERS(10, 'a')");
    EXPECT_EQ(eval("QRF_PARM(2)").str(), "a");
    EXPECT_TRUE(eval("QRF_PARM(3)").isNil());
    EXPECT_TRUE(eval("QRF_PARM(3, 5)").isNil());
    EXPECT_EQ(eval("LEN(SYSSENDINGPARM())").n(), 2);
    EXPECT_EQ(eval("QRF_PARM(1, 11)").n(), 11);
    EXPECT_EQ(eval("QRF_PARM(1, NIL)").n(), 11);
    EXPECT_TRUE(eval("QRF_PARM(0)").isNil());
    eval("SENDPARAMETERS()");
    EXPECT_EQ(eval("LEN(SYSSENDINGPARM())").n(), 0);

    // A copy is stored, nested arrays included; the stored list is returned itself.
    rt::PrivateFrame scope;
    rt::privateCreate("a", eval("{1, {2, 3}}"));
    eval("SYSSENDINGPARM(a)");
    eval("a[2][1] := 99");
    EXPECT_EQ(eval("QRF_PARM(2)[1]").n(), 2);
    eval("AADD(SYSSENDINGPARM(), 'x')");
    EXPECT_EQ(eval("QRF_PARM(3)").str(), "x");
    eval("SENDPARAMETERS()");
}

TEST(FormFunctions, SentSections) {
    rt::PrivateFrame scope;
    rt::privateCreate("s1", eval("QRFSectionData():new()"));
    eval("s1:Name := 'TOTALS', s1:Data := {{'a', 'b'}}");
    rt::privateCreate("s2", eval("QRFSectionData():new()"));
    eval("s2:Name := 'Mixed', s2:Data := {}");
    eval("SYSSENDINGSECTIONS({s1, s2})");
    EXPECT_EQ(eval("GETSECTIONDATA('totals')[1][2]").str(), "b");
    EXPECT_TRUE(eval("GETSECTIONDATA('Mixed')").isNil());  // the name is upper-cased before the exact test
    EXPECT_TRUE(eval("GETSECTIONDATA('TOT')").isNil());
    eval("SYSSENDINGSECTIONS({})");
    EXPECT_TRUE(eval("GETSECTIONDATA('TOTALS')").isNil());
}

TEST(FormFunctions, RunningTotals) {
    rt::PrivateFrame scope;
    rt::privateCreate("a");
    eval("CALCTOTALS(@a, 1, 2)");
    EXPECT_EQ(formtest::strings(rt::memvarGet("a")).size(), 2u);
    eval("CALCTOTALS(@a, 3, 4)");
    EXPECT_EQ(eval("a[1]").n(), 4);
    EXPECT_EQ(eval("a[2]").n(), 6);
    eval("CALCTOTALS(@a)");  // fewer than two arguments: nothing
    EXPECT_EQ(eval("a[1]").n(), 4);
    // Without the reference a new array does not reach the caller; an existing one is added to.
    rt::privateCreate("b");
    eval("CALCTOTALS(b, 1)");
    EXPECT_TRUE(rt::memvarGet("b").isNil());
    eval("CALCTOTALS(a, 1, 1)");
    EXPECT_EQ(eval("a[2]").n(), 7);
}

TEST(FormFunctions, NamedStacksAndReturnCode) {
    eval("ADDREPORTPARMSTACK(' x ', 1)");
    eval("ADDREPORTPARMSTACK('X', 2)");
    eval("ADDREPORTPARMSTACK('AB', 'ab')");
    eval("ADDREPORTPARMSTACK('A', 'a')");
    EXPECT_EQ(eval("GETPARMFROMSTACK('X')").n(), 2);
    EXPECT_EQ(eval("GETPARMFROMSTACK('x')").n(), 1);
    EXPECT_TRUE(eval("GETPARMFROMSTACK('X')").isNil());
    EXPECT_EQ(eval("GETPARMFROMSTACK('A')").str(), "a");
    EXPECT_EQ(eval("GETPARMFROMSTACK('AB')").str(), "ab");
    EXPECT_TRUE(eval("GETPARMFROMSTACK('NONE')").isNil());
    eval("SETFRMRETCODE(5)");
    EXPECT_EQ(eval("GETFRMRETCODE()").n(), 5);
    qrfeng::SETFRMRETCODE(rt::Value(true));
}

}  // namespace
