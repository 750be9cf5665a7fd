// The expression language: every construct the forms and the library use,
// the number-to-text rules and both text comparisons.
#include <gtest/gtest.h>

#include <random>

#include "runtime/core/runtime.h"
#include "tests/support/value_text.h"

using namespace rt;
using testsupport::show;
using testsupport::runTable;
using testsupport::Call;

namespace {

// Renders a value the way the tests compare it.

class Expr : public ::testing::Test {
protected:
    // Each case gets a fresh frame holding nTen = 10, cName = "Smith", aList = {1, 2, 3} and an
    // empty c; the frame is made first so these privates belong to it and vanish when TearDown
    // resets it.
    void SetUp() override {
        frame_ = std::make_unique<PrivateFrame>();
        privateCreate("nTen", Value(10));
        privateCreate("cName", Value("Smith"));
        privateCreate("aList", makeArray({Value(1), Value(2), Value(3)}));
        privateCreate("c", Value(""));
    }
    void TearDown() override { frame_.reset(); }
    std::unique_ptr<PrivateFrame> frame_;
};

// One row of the construct table: the expression text and the text show() renders for its value.
struct ExprCase {
    const char* text;
    const char* expected;
};

TEST_F(Expr, TableOfConstructs) {
    // Some rows pin down less obvious rules: "'ab ' - 'cd'" moves the left operand's trailing
    // blanks to the end ("abcd "); "-2 ** 2" is 4, so unary minus binds first; plain = on text
    // with exact off matches when the right side is a prefix ('abc' = 'ab' and 'abc' = '' are .T.,
    // 'ab' = 'abc' is .F.), and <> follows the same rule; .AND./.OR. never evaluate the undefined
    // right-hand name once the left side decides.
    const ExprCase cases[] = {
        // literals
        {"1", "1"}, {"1.50", "1.50"}, {"-1.0", "-1.0"}, {"'a'", "\"a\""}, {"\"b\"", "\"b\""}, {"[c]", "\"c\""},
        {".T.", ".T."}, {".f.", ".F."}, {".y.", ".T."}, {"NIL", "NIL"}, {"{1, 'x', {}}", "{1, \"x\", {}}"},
        {"{1,,3}", "{1, NIL, 3}"},
        // arithmetic and decimals
        {"1 + 2 * 3", "7"}, {"(1 + 2) * 3", "9"}, {"2 ** 3", "8"}, {"2 ^ 3 ^ 1", "8"}, {"-2 ** 2", "4"},
        {"7 % 3", "1"}, {"1.5 + 1.25", "2.75"}, {"1.5 * 1.5", "2.25"}, {"10 / 4", "2.50"}, {"1 - 3", "-2"},
        {"'ab ' - 'cd'", "\"abcd \""}, {"'ab' + 'cd'", "\"abcd\""},
        // comparisons
        {"'abc' = 'ab'", ".T."}, {"'ab' = 'abc'", ".F."}, {"'abc' == 'ab'", ".F."}, {"'abc' = ''", ".T."},
        {"'ab' != 'ab'", ".F."}, {"'abc' <> 'ab'", ".F."}, {"'abc' # 'x'", ".T."}, {"'ab' == 'ab'", ".T."},
        {"1 < 2", ".T."}, {"2 <= 2", ".T."}, {"'b' > 'a'", ".T."}, {"3 >= 4", ".F."}, {"'b' $ 'abc'", ".T."},
        {"NIL == NIL", ".T."},
        // logic
        {".T. .AND. .F.", ".F."}, {".T. .OR. .F.", ".T."}, {"!.T.", ".F."}, {".NOT. .F.", ".T."},
        {".F. .AND. undefinedName", ".F."}, {".T. .OR. undefinedName", ".T."},
        {"1 = 1 .AND. 2 = 2 .OR. .F.", ".T."},
        // inline conditions
        {"IIF(.T., 1, undefined)", "1"}, {"IF(1 > 2, 'a', 'b')", "\"b\""}, {"iif(.f., 1, )", "NIL"},
        // variables, assignment as expression, increments
        {"nTen", "10"}, {"ntEn + 1", "11"}, {"nTen := 5", "5"}, {"(nTen := 5, nTen * 2)", "10"},
        {"nTen += 2", "12"}, {"nTen -= 2", "8"}, {"nTen *= 2", "20"}, {"nTen /= 4", "2.50"},
        {"++nTen", "11"}, {"nTen++", "10"}, {"(nTen++, nTen)", "11"}, {"--nTen", "9"},
        {"M->nTen", "10"}, {"MEMVAR->cName", "\"Smith\""},
        // arrays
        {"aList[2]", "2"}, {"aList[1] := 9", "9"}, {"(aList[1] := 9, aList)", "{9, 2, 3}"},
        {"{{1, 2}, {3, 4}}[2, 1]", "3"}, {"{{1, 2}, {3, 4}}[2][2]", "4"},
        // blocks
        {"Eval({|a, b| a + b}, 1, 2)", "3"}, {"Eval({|a, b| b}, 1)", "NIL"}, {"Eval({|a| PCount()}, 1, 2, 3)", "3"},
        {"Eval({|| 1, 2, 3})", "3"}, {"Eval(Eval({|x| {|y| x + y}}, 10), 5)", "15"},
        {"Eval({|a| a := 7, a})", "7"}, {"ValType({|| 1})", "\"B\""},
        // macros
        {"&('1 + 1')", "2"}, {"&cName", "\"Smith\""}, {"ValType(&('{|| 1}'))", "\"B\""},
        {"Eval(&('{|x| x * 3}'), 2)", "6"}, {"Type('{|| 1}')", "\"B\""},
        // type test
        {"Type('nTen')", "\"N\""}, {"Type('undefinedName')", "\"U\""}, {"Type('1 +')", "\"UE\""},
        {"Type('cName + 1')", "\"U\""}, {"Type('NIL')", "\"U\""}, {"Type('{1}')", "\"A\""}, {"ValType(NIL)", "\"U\""},
        {"Type('@2:e')", "\"U\""}, {"Type('@nTen:e')", "\"U\""},
    };
    // Resetting the fixture per case keeps assignments from leaking: "nTen += 2" expects 12 only
    // because nTen is back to 10 after the earlier "nTen := 5".
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        // For the macro row cName holds the name "cName2" and a private cName2 holds "Smith", so
        // "&cName" must evaluate cName's text as an expression and read that variable.
        if (std::string(c.text) == "&cName") memvarSet("cName", Value("cName2"));
        if (std::string(c.text) == "&cName") { privateCreate("cName2", Value("Smith")); }
        Value v;
        // A raised error is reported with its message and the loop continues, so one broken
        // construct does not hide the rest.
        try {
            v = evalText(c.text);
        } catch (RuntimeError& e) {
            ADD_FAILURE() << c.text << " raised " << e.message();
            continue;
        }
        EXPECT_EQ(show(v), c.expected) << c.text;
    }
}

// Width -1 asks for the default width: 12.5 with 2 decimals gives 13 places (ten for the whole
// part, the point, two decimals) and 1 with none gives 10; a value too wide for an explicit width,
// such as 123.456 in 5 places, becomes all asterisks, and -0.001 rounded to 0.00 loses its sign.
TEST_F(Expr, NumberToTextRules) {
    const struct {
        double n;
        int width, dec;
        const char* expected;
    } cases[] = {
        {12.5, -1, 2, "        12.50"}, {-1, -1, 1, "        -1.0"}, {1, -1, 0, "         1"},
        {123.456, 6, 2, "123.46"}, {123.456, 5, 2, "*****"}, {2.675, 10, 2, "      2.68"},
        {-0.001, 6, 2, "  0.00"}, {0.5, 3, 0, "  1"}, {-0.5, 3, 0, " -1"}, {1.0 / 3, 30, 10, "                  0.3333333333"},
        {12345678901.0, -1, 0, "         12345678901"}, {500000000000000.0, 16, 0, " 500000000000000"},
        {999999999999999.0, 15, 0, "999999999999999"}, {3e12, 20, 2, "    3000000000000.00"},
        {1234567.5, 30, 10, "            1234567.5000000000"},
        // A negative whole part of ten digits needs an eleventh place for its sign.
        {-999999999.0, -1, 0, "-999999999"}, {-1000000000.0, -1, 0, "         -1000000000"},
        {-1234567890.12, -1, 2, "         -1234567890.12"}, {9999999999.0, -1, 0, "9999999999"},
    };
    // The stream text after << names the failing number, width and decimals.
    for (const auto& c : cases) EXPECT_EQ(numToStr(c.n, c.width, c.dec), c.expected) << c.n << " " << c.width << " " << c.dec;
    // Literals keep the decimals they are written with through arithmetic.
    EXPECT_EQ(numDefault(evalText("1.0 * -1")), "        -1.0");
    // The sum takes the larger decimal count of its operands (1 from 12.5, 2 from 0.00), so the
    // default text is 13 places with two decimals.
    EXPECT_EQ(numDefault(evalText("12.5 + 0.00")), "        12.50");
}

// With exact on, plain = needs equal text apart from trailing blanks; with it off, only the right
// operand's length is compared.
TEST_F(Expr, ExactSettingChangesPlainEquals) {
    // settings() is global state, so the test sets exact back to false, the mode the table test's
    // 'abc' = 'ab' row relies on.
    settings().exact = true;
    EXPECT_FALSE(evalText("'abc' = 'ab'").b());
    EXPECT_TRUE(evalText("'ab  ' = 'ab'").b());
    settings().exact = false;
    EXPECT_TRUE(evalText("'abc' = 'ab'").b());
    // compareText yields -1, 0 or 1: a shorter prefix sorts before the longer text and "abd" after
    // "abc".
    EXPECT_EQ(compareText("ab", "abc", false), -1);
    EXPECT_EQ(compareText("abd", "abc", false), 1);
}

// compile caches by text, so two compiles of the same expression return the very same block
// object.
TEST_F(Expr, CompileCacheReturnsTheSameBlock) {
    auto a = compile("nTen * 2 + 1");
    auto b = compile("nTen * 2 + 1");
    EXPECT_EQ(a.get(), b.get());
    Value blk = compileBlock("{|x| x * 2}");
    EXPECT_EQ(evalBlock(blk, {Value(21)}).n(), 42);
}

// Each row names the general error code and a fragment the message must contain; "1 +" fails at
// position 4, one past its three characters.
TEST_F(Expr, ErrorsAreClearAndTyped) {
    const struct {
        const char* text;
        int genCode;
        const char* inMessage;
    } cases[] = {
        {"1 +", EG_SYNTAX, "position 4"}, {"(1", EG_SYNTAX, "Expected ')'"}, {"'abc", EG_SYNTAX, "Unterminated"},
        {"1 + 'a'", EG_ARG, "+"}, {"undefinedVar", EG_NOVAR, "UNDEFINEDVAR"}, {"NoSuchFunc(1)", EG_NOFUNC, "NOSUCHFUNC"},
        {"1 / 0", EG_ZERODIV, "Zero divisor"}, {"aList[4]", EG_BOUND, "Bound"}, {"!1", EG_ARG, ".NOT."},
        {"x->y", EG_NOALIAS, "Alias"}, {"nTen:foo", EG_NOVARMETHOD, "FOO"},
    };
    for (const auto& c : cases) {
        try {
            evalText(c.text);
            // Reaching this line means the text evaluated without an error, which is itself the
            // failure.
            ADD_FAILURE() << c.text << " did not fail";
        } catch (RuntimeError& e) {
            // errorInfoOf reads the ErrorInfo out of the error value the exception carries.
            EXPECT_EQ(errorInfoOf(e.error()).genCode, c.genCode) << c.text << ": " << e.message();
            EXPECT_NE(e.message().find(c.inMessage), std::string::npos) << c.text << ": " << e.message();
        }
    }
}

// A flat chain is as deep as a nested expression when it is evaluated and freed.
TEST_F(Expr, LongOperatorChainsAreRefusedNotOverflowed) {
    // Builds "1" followed by terms-1 copies of op and "1", e.g. 500 terms of "+" summing to 500.
    auto chain = [](int terms, const char* op) {
        std::string t = "1";
        for (int i = 1; i < terms; ++i) (t += op) += "1";
        return t;
    };
    EXPECT_EQ(evalText(chain(500, "+")).n(), 500);
    // At 40000 terms every operator, including right-associative ^, is refused by the compiler
    // instead of recursing until the stack runs out.
    for (const char* op : {"+", "*", "<", ".AND.", ".OR.", "^"}) {
        Ref<Block> b;
        EXPECT_FALSE(tryCompile(chain(40000, op), b)) << op;
    }
    // Through Type() on a variable holding the long chain, the refusal shows as "UE", the same
    // code as a syntax error such as "1 +".
    memvarSet("cLong", Value(chain(40000, "+")));
    EXPECT_EQ(evalText("Type(cLong)").sv(), "UE");
}

// Functions are looked up when called: the false branch of IIF never runs, so an unknown name
// inside it compiles and the block returns 1.
TEST_F(Expr, UnknownFunctionFailsAtCallNotAtCompile) {
    Ref<Block> b;
    ASSERT_TRUE(tryCompile("IIF(.F., NoSuchFunction(), 1)", b));
    // An Args with no values and a count of zero calls the compiled block directly.
    Args none(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(b->call(none).n(), 1);
}

// TESTARGS reports the count, then per argument o for omitted, n for an explicit NIL and v for a
// value, and writes "changed" back when its first argument came by reference.
TEST_F(Expr, NativeFunctionsSeeOmittedArgumentsAndWriteBackByReference) {
    registerFunction("TESTARGS", [](Args& a) -> Value {
        std::string s = std::to_string(a.count()) + ":";
        for (int i = 0; i < a.count(); ++i) s += a.omitted(i) ? "o" : (a[i].isNil() ? "n" : "v");
        if (a.isRef(0)) a.set(0, Value("changed"));
        return Value(s);
    });
    // An explicit NIL ("n") is told apart from a left-out argument ("o").
    EXPECT_EQ(evalText("TestArgs(1,,NIL)").str(), "3:von");
    EXPECT_EQ(evalText("TestArgs()").str(), "0:");
    // Left-out arguments on both sides of the stack buffer's size (six).
    EXPECT_EQ(evalText("TestArgs(,2,,NIL,,)").str(), "6:ovonoo");
    // A trailing comma still counts as a left-out seventh argument.
    EXPECT_EQ(evalText("TestArgs(,2,,NIL,,6,)").str(), "7:ovonovo");
    // A block parameter that received nothing is passed on as NIL ("n"), not as omitted.
    EXPECT_EQ(evalText("Eval({|a, b| TestArgs(a, , b, , a)}, 1)").str(), "5:vonov");
    // The comma expression's value is its last part, so it shows what the by-reference write left
    // in cName.
    EXPECT_EQ(evalText("TestArgs(@cName), cName").str(), "changed");
    // By reference into a block parameter and to an object member.
    privateCreate("oErr", makeErrorObject(ErrorInfo{}));
    EXPECT_EQ(evalText("TestArgs(@oErr:description), oErr:description").str(), "changed");
    EXPECT_EQ(evalText("Eval({|x| TestArgs(@x), x}, 1)").str(), "changed");
    // Assigning a block parameter writes through to the variable passed with @, so nTen ends as 5.
    EXPECT_EQ(evalText("(Eval({|x| x := 5}, @nTen), nTen)").n(), 5);
    EXPECT_EQ(evalText("(TestArgs(@aList[2]), aList[2])").str(), "changed");
}

// A private made in an inner frame hides the public of the same name until the frame is destroyed;
// names match regardless of case (NEWONE, newone).
TEST_F(Expr, PrivateFramesGiveDynamicScope) {
    publicCreate("gShared", Value(1));
    EXPECT_EQ(evalText("gShared").n(), 1);
    {
        PrivateFrame f;
        privateCreate("gShared", Value(2));
        EXPECT_EQ(evalText("gShared").n(), 2);
        evalText("newOne := 3");  // an assignment to an unknown name makes a private here
        EXPECT_TRUE(memvarExists("NEWONE"));
    }
    EXPECT_EQ(evalText("gShared").n(), 1);
    EXPECT_FALSE(memvarExists("newone"));
    memvarRelease("gShared");
    EXPECT_FALSE(memvarExists("gShared"));
    // Once released, the name has no value and Type reports "U".
    EXPECT_EQ(typeOfText("gShared"), "U");
}

// Both blocks close over the same n: setting it through the second block changes what the first
// returns, 42 ([1] and [0] are C++ indexes of the second and first element).
TEST_F(Expr, BlocksShareCapturedVariablesByReference) {
    // Two blocks made in one call share its parameter.
    Value pair = evalText("Eval({|n| {{|| n}, {|v| n := v}}}, 1)");
    Array* a = pair.arr();
    ASSERT_TRUE(a);
    evalBlock((*a)[1], {Value(42)});
    EXPECT_EQ(evalBlock((*a)[0]).n(), 42);
}

// Member names are matched without case ("Alpha" is reached as alpha and ALPHA), members never
// assigned read as NIL, and isDerivedFrom compares class names without case.
TEST_F(Expr, RuntimeBuiltClassesAndNativeMembers) {
    ClassDesc* cls = buildClass("TestVars", {"Alpha", "BETA"});
    privateCreate("oV", newObject(cls));
    EXPECT_EQ(evalText("oV:alpha := 5, oV:ALPHA + 1").n(), 6);
    EXPECT_TRUE(evalText("oV:beta == NIL").b());
    EXPECT_EQ(evalText("oV:className()").str(), "TestVars");
    EXPECT_TRUE(evalText("oV:isDerivedFrom('testvars')").b());
    // Rebuilt with other members: new objects have the new ones.
    buildClass("TestVars", {"Gamma"});
    EXPECT_EQ(evalText("TestVars():new():className").str(), "TestVars");
    EXPECT_EQ(typeOfText("TestVars():new():alpha"), "U");

    // A native class with an accessor, a method and init.
    ClassDesc* base = defineClass("TestBase");
    base->addMember("cargo");
    ClassDesc* nat = defineClass("TestCounter", {base});
    nat->addMember("count");
    // init receives the arguments of new(); without one count starts at 0, and returning self
    // makes new() yield the object.
    nat->addMethod("init", [](Object& self, Args& a) -> Value {
        self.set("count", a.omitted(0) ? Value(0) : a[0]);
        return self.self();
    });
    nat->addMethod("bump", [](Object& self, Args& a) -> Value {
        // Starting from 10, bump() adds 1 and bump(5) adds 5, giving 16, so num(0, 1) supplies 1
        // when the argument is left out.
        self.set("count", Value(self.get("count").n() + a.num(0, 1)));
        return self.get("count");
    });
    nat->addAccessor("double", [](Object& self) { return Value(self.get("count").n() * 2); });
    privateCreate("oC", evalText("TestCounter():new(10)"));
    EXPECT_EQ(evalText("oC:bump(), oC:bump(5)").n(), 16);
    EXPECT_EQ(evalText("oC:double").n(), 32);
    EXPECT_TRUE(evalText("oC:isDerivedFrom('TestBase')").b());
    // An inherited member counts for IsMemberVar in any case of letters; a method or a non-object
    // does not.
    EXPECT_TRUE(evalText("IsMemberVar(oC, 'CARGO') .AND. !IsMemberVar(oC, 'bump') .AND. !IsMemberVar(1, 'x')").b());
    EXPECT_TRUE(evalText("IsMethod(oC, 'Bump') .AND. !IsMethod(oC, 'count')").b());
    // Assigning to an accessor fails, and Type turns that failure into "U".
    EXPECT_EQ(typeOfText("oC:double := 1"), "U");  // read-only member
}

// Typed slots of a native class and its subclasses: C++ and forms reach the
// same member, a subclass's slots come after its superclass's, and a name
// declared twice is refused when the class is defined.
struct SlotBase : Object {
// The X-list names the slots; RT_MEMBER_SLOTS turns it into the nested M used below
// (SlotBase::M::Rows).
#define SLOT_BASE_MEMBERS(X) X(Title) X(Rows)
    RT_MEMBER_SLOTS(SLOT_BASE_MEMBERS);
    using Object::Object;
};
struct SlotChild : SlotBase {
#define SLOT_CHILD_MEMBERS(X) X(Filter) X(Title2)
    RT_MEMBER_SLOTS(SLOT_CHILD_MEMBERS);
    using SlotBase::SlotBase;
};

// ROWS matches the base's Rows when case is ignored, so adding these slots to a subclass of
// TestSlotBase must throw.
struct SlotClash : Object {
#define SLOT_CLASH_MEMBERS(X) X(Flag) X(ROWS)
    RT_MEMBER_SLOTS(SLOT_CLASH_MEMBERS);
};

TEST_F(Expr, TypedSlotsAreTheMembersFormsReachByName) {
    ClassDesc* base = defineClass("TestSlotBase");
    // The native factory makes newObject build the C++ type, and addMemberSlots registers each
    // slot name on the class.
    setNativeFactory<SlotBase>(base);
    addMemberSlots<SlotBase::M>(base);
    ClassDesc* child = defineClass("TestSlotChild", {base});
    setNativeFactory<SlotChild>(child);
    addMemberSlots<SlotChild::M>(child);
    // A class a form builds on the native one keeps the native slots.
    ClassDesc* formCls = buildClass("TestSlotForm", {"Extra"}, {child});

    Value v = newObject(formCls);
    auto& o = native<SlotChild>(*v.obj(), "TestSlotChild");
    // Values written through at() are read by name from the language, case aside: rows gives 7 + 1
    // = 8.
    o.at(SlotBase::M::Rows) = Value(7);
    o.at(SlotChild::M::Filter) = Value("B*");
    privateCreate("oS", v);
    EXPECT_EQ(evalText("oS:rows + 1").n(), 8);
    EXPECT_EQ(evalText("oS:FILTER").str(), "B*");
    // Assigning by name lands in the typed Title slot; Title2 is never set and stays NIL.
    evalText("oS:title := 'Sales', oS:extra := 1");
    EXPECT_EQ(o.at(SlotBase::M::Title).str(), "Sales");
    EXPECT_TRUE(o.at(SlotChild::M::Title2).isNil());

    // A slot of a class the object is not of is an error, never another member.
    Value plain = newObject(base);
    // A plain base object has no child slot, so at() throws rather than reading some other member.
    EXPECT_THROW(plain.obj()->at(SlotChild::M::Title2), std::logic_error);
#ifndef NDEBUG
    // Nor on a sibling class whose slots reach as far (checked in debug builds).
    Value sibling = newObject(buildClass("TestSlotSibling", {"A", "B", "C", "D", "E", "F"}, {base}));
    // This sibling has six members after the base, so its member count reaches as far as the
    // child's slots; the class check that refuses it runs only when NDEBUG is not defined.
    EXPECT_THROW(sibling.obj()->at(SlotChild::M::Title2), std::logic_error);
#endif

    ClassDesc* clash = defineClass("TestSlotClash", {base});
    EXPECT_THROW(addMemberSlots<SlotClash::M>(clash), std::logic_error);
}

TEST_F(Expr, ErrorBlockAnswersAndBreaksReachSequences) {
    // A substitute value from the error block becomes the operation's result.
    {
        // While the scope lives, the block's answer 99 stands in for the failed division's result.
        ErrorBlockScope s(makeBlock([](Args&) { return Value(99); }, 1));
        EXPECT_EQ(evalText("1 / 0").n(), 99);
    }
    // Break with a value, caught by the nearest sequence.
    Value got;
    // sequence runs the first callable; Break unwinds to it, hands 'stop' to the second callable
    // and makes sequence return false.
    bool finished = sequence([] { evalText("Break('stop')"); }, [&](const Value& v) { got = v; });
    EXPECT_FALSE(finished);
    EXPECT_EQ(got.str(), "stop");
    // guarded: runtime errors recover with the error object.
    Value err;
    // guarded returns false and passes the error object, and the error block is NIL again
    // afterwards.
    EXPECT_FALSE(guarded([] { evalText("undefinedThing + 1"); }, [&](const Value& e) { err = e; }));
    EXPECT_EQ(errorInfoOf(err).genCode, EG_NOVAR);
    EXPECT_TRUE(errorBlock().isNil());  // restored
    // Without a sequence the default block raises a C++ exception.
    EXPECT_THROW(evalText("undefinedThing"), RuntimeError);
    // ErrorBlock() from the language installs and returns blocks.
    EXPECT_EQ(evalText("ErrorBlock({|e| Break(e)}), 1").n(), 1);
    EXPECT_FALSE(guarded([] { evalText("1 + 'x'"); }));
    setErrorBlock(Value());
}

TEST_F(Expr, ProcNameFollowsRegisteredRoutines) {
    // Each ProcScope adds a routine name for its lifetime: ProcName() gives the innermost,
    // ProcName(1) the one above it.
    ProcScope outer("REPORT");
    {
        ProcScope inner("STREXEC");
        EXPECT_EQ(evalText("ProcName()").str(), "STREXEC");
        EXPECT_EQ(evalText("ProcName(1)").str(), "REPORT");
    }
    EXPECT_EQ(procName(), "REPORT");
}

// Random texts never crash the compiler or the evaluator.
TEST_F(Expr, FuzzedTextsGiveErrorsNotCrashes) {
    // The alphabet mixes letters, digits and operator pieces; the fixed seed 1234 makes every run
    // the same texts.
    const std::string alphabet = "abcxyz019 .,:;()[]{}|@&+-*/%^=<>!#$'\"\"->TFANDOR";
    std::mt19937 rng(1234);
    const char* seeds[] = {"{|a| a + 1}", "aList[1]", "IIF(.T., 1, 2)", "&('x')", "x->(y)", "o:m(@x, , 3)", "{{}}[1]"};
    for (int i = 0; i < 20000; ++i) {
        std::string t;
        // Every third text is a seed expression with three random characters inserted; the rest
        // are up to 23 random characters.
        if (i % 3 == 0) {
            t = seeds[rng() % std::size(seeds)];
            for (int k = 0; k < 3; ++k) {
                // Positions run from 0 to the length inclusive, so a character can also be
                // appended.
                std::size_t p = t.empty() ? 0 : rng() % (t.size() + 1);
                t.insert(p, 1, alphabet[rng() % alphabet.size()]);
            }
        } else {
            std::size_t n = rng() % 24;
            for (std::size_t k = 0; k < n; ++k) t += alphabet[rng() % alphabet.size()];
        }
        // typeOfText turns errors into a type code, so the only requirement is a non-empty answer;
        // a crash or an escaping exception fails the test.
        std::string ty = typeOfText(t);
        EXPECT_FALSE(ty.empty());
    }
    // Deep nesting is refused, not a stack overflow.
    EXPECT_EQ(typeOfText(std::string(5000, '(') + "1" + std::string(5000, ')')), "UE");
    // cSelf holds a macro naming itself; Type of it ends with "U".
    privateCreate("cSelf", Value("&cSelf"));
    EXPECT_EQ(typeOfText("&cSelf"), "U");
}

}  // namespace
