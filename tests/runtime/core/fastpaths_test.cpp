// The evaluator's direct paths (numbers run as a short program, logical
// operators passing truths, EMPTY tested in place) answer exactly what the
// general way answers: the same values and decimals, the same errors, and a
// replaced function entry is called as it is now.
#include <gtest/gtest.h>

#include "runtime/core/runtime.h"
#include "tests/support/value_text.h"

using namespace rt;
using testsupport::show;

namespace {

// The block's result for two arguments, or "error <code> <operation>".
std::string run(const char* block, Value a, Value b) {
    Value argv[2] = {std::move(a), std::move(b)};
    try {
        return show(evalBlockV(compileBlock(block), argv, 2));
    } catch (RuntimeError& e) {
        const ErrorInfo& info = errorInfoOf(e.error());
        return "error " + std::to_string(info.genCode) + " " + info.operation;
    }
}

struct BlockCase {
    const char* block;
    Value a, b;
    const char* expected;
};

TEST(FastPaths, NumbersAndTheirDecimalsAsTheGeneralWayGivesThem) {
    const BlockCase cases[] = {
        {"{|a, b| a * 2 + b > 10}", Value(3), Value(5), ".T."},
        {"{|a, b| a * 2 + b > 11}", Value(3), Value(5), ".F."},
        {"{|a, b| a * 2.5 + b}", Value::num(1.5, 1), Value(2), "5.75"},
        {"{|a, b| a + b * 2}", Value::num(1.5, 1), Value::num(2.25, 2), "6.00"},
        {"{|a, b| a - (b - 1) * 2}", Value(3), Value(5), "-5"},
        {"{|a, b| (a + 1) * (b - 2.0) > 11}", Value(3), Value(5), ".T."},
        {"{|a, b| 10 < a * b}", Value(3), Value(5), ".T."},
        {"{|a, b| a * b - (a + b) * (a - b)}", Value(3), Value(5), "31"},
        {"{|a, b| a >= b}", Value(5), Value(5), ".T."},
        {"{|a, b| a <= b - 1}", Value(5), Value(5), ".F."},
        {"{|a, b| a = b}", Value(5), Value(5), ".T."},
        {"{|a, b| a == b + 0.5}", Value(5), Value(5), ".F."},
        {"{|a, b| a != b}", Value(5), Value(5), ".F."},
        // Not numbers: the general way, with its results and errors.
        {"{|a, b| a + b}", Value("ab"), Value("cd"), "\"abcd\""},
        {"{|a, b| a * 2 + b > 10}", Value("x"), Value(5), "error 1 *"},
        {"{|a, b| a * 2 + b > 10}", Value(3), Value("y"), "error 1 +"},
        {"{|a, b| a * 2 + b > 'z'}", Value(3), Value(5), "error 1 >"},
        {"{|a, b| a * 'k' + b}", Value(3), Value(5), "error 1 *"},
        {"{|a, b| a + b > 10}", Value(), Value(5), "error 1 +"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.block, c.a, c.b), c.expected) << c.block;
    // A by-reference argument is read through.
    PrivateFrame frame;
    privateCreate("FP_REF", Value(3));
    Value argv[2] = {Value::ref(memvarCell("FP_REF")), Value(5)};
    EXPECT_TRUE(evalBlockV(compileBlock("{|a, b| a * 2 + b > 10}"), argv, 2).b());
}

TEST(FastPaths, LogicalOperatorsKeepTheirErrorsAndSubstitutes) {
    const BlockCase cases[] = {
        {"{|a, b| a .AND. b}", Value(true), Value(false), ".F."},
        {"{|a, b| a .OR. !b}", Value(false), Value(false), ".T."},
        {"{|a, b| a > 1 .AND. !(b < 1) .OR. .F.}", Value(3), Value(5), ".T."},
        {"{|a, b| a .AND. b}", Value(1), Value(true), "error 1 .AND."},
        {"{|a, b| a .AND. b}", Value(true), Value("x"), "error 1 .AND."},
        {"{|a, b| a .AND. b}", Value(false), Value("x"), ".F."},  // not evaluated
        {"{|a, b| a .OR. b}", Value(false), Value(2), "error 1 .OR."},
        {"{|a, b| a .OR. b}", Value(true), Value(2), ".T."},
        {"{|a, b| !a}", Value(1), Value(), "error 1 .NOT."},
        {"{|a, b| !a .AND. b}", Value(1), Value(true), "error 1 .NOT."},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.block, c.a, c.b), c.expected) << c.block;
    // A substitute for .NOT. is the result as it is, logical or not.
    {
        ErrorBlockScope s(makeBlock([](Args&) { return Value(true); }, 1));
        EXPECT_EQ(run("{|a, b| !a}", Value(1), Value()), ".T.");
        EXPECT_EQ(run("{|a, b| !a .AND. b}", Value(1), Value(false)), ".F.");
    }
    {
        ErrorBlockScope s(makeBlock([](Args&) { return Value(7); }, 1));
        EXPECT_EQ(run("{|a, b| !a}", Value(1), Value()), "7");
    }
}

TEST(FastPaths, EmptyIsTestedInPlaceUntilItsEntryIsReplaced) {
    PrivateFrame frame;
    const struct {
        Value v;
        bool empty;
    } cases[] = {
        {Value(), true},       {Value(""), true},          {Value(" \t\r\n"), true},   {Value(" x"), false},
        {Value(0), true},      {Value::num(0.5, 1), false}, {Value::emptyDate(), true}, {Value::date(1), false},
        {Value(false), true},  {Value(true), false},        {makeArray(), true},        {makeArray({Value()}), false},
        {makeBlock([](Args&) { return Value(); }), false},
    };
    const Value param = compileBlock("{|x| Empty(x)}");
    const Value negated = compileBlock("{|x| !Empty(x) .AND. .T.}");
    const Value variable = compileBlock("{|| Empty(FP_VAR)}");
    for (const auto& c : cases) {
        Value argv[1] = {c.v};
        EXPECT_EQ(evalBlockV(param, argv, 1).b(), c.empty) << show(c.v);
        EXPECT_EQ(evalBlockV(negated, argv, 1).b(), !c.empty) << show(c.v);
        privateCreate("FP_VAR", c.v);
        EXPECT_EQ(evalBlockV(variable, nullptr, 0).b(), c.empty) << show(c.v);
        EXPECT_EQ(show(argv[0]), show(c.v));  // the argument itself is not touched
    }

    // Replaced: the same compiled blocks call the new function, with a copy
    // of the argument it may change.
    FunctionEntry* e = findFunction("EMPTY");
    ASSERT_NE(e, nullptr);
    const NativeFn builtin = e->fn.function();
    int calls = 0;
    e->fn = NativeFn([&](Args& a) -> Value {
        ++calls;
        a.set(0, Value("changed"));
        return Value("probe");
    });
    Value argv[1] = {Value("")};
    EXPECT_EQ(show(evalBlockV(param, argv, 1)), "\"probe\"");
    EXPECT_EQ(argv[0].sv(), "");
    privateCreate("FP_VAR", Value(""));
    EXPECT_EQ(show(evalBlockV(variable, nullptr, 0)), "\"probe\"");
    EXPECT_EQ(memvarGet("FP_VAR").sv(), "");
    try {
        evalBlockV(negated, argv, 1);
        ADD_FAILURE() << "!\"probe\" did not fail";
    } catch (RuntimeError& err) {
        EXPECT_EQ(errorInfoOf(err.error()).operation, ".NOT.");
    }
    EXPECT_EQ(calls, 3);

    // Replaced by the argument itself: the function of the moment is called.
    e->fn = builtin;
    registerFunction("FP_SWAP", [&](Args&) -> Value {
        findFunction("EMPTY")->fn = NativeFn([](Args&) { return Value("swapped"); });
        return Value("");
    });
    EXPECT_EQ(show(evalText("Empty(FP_Swap())")), "\"swapped\"");

    // Back to the built-in, tested in place again.
    e->fn = builtin;
    markInline("EMPTY", Inline::Empty);
    EXPECT_EQ(e->fn.inlined(), Inline::Empty);
    EXPECT_TRUE(evalBlockV(param, argv, 1).b());
}

}  // namespace
