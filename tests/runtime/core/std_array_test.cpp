// Array functions and memory variables by name, called through the registry.
#include <gtest/gtest.h>

#include "runtime/core/runtime.h"
#include "tests/support/value_text.h"

using namespace rt;
using testsupport::show;
using testsupport::runTable;
using testsupport::Call;
using testsupport::call;

namespace {

Value arr(std::initializer_list<Value> l) { return makeArray(l); }


// Wraps a two-parameter function as a block. ASCAN passes the element and its 1-based index; ASORT
// passes the two elements it compares.
Value block2(std::function<Value(const Value&, const Value&)> f) {
    return makeBlock([f](Args& a) { return f(a[0], a[1]); }, 2);
}

TEST(StdArrays, CreateGrowShrink) {
    // Two sizes build an array of arrays, and a size of zero builds an empty array.
    EXPECT_EQ(show(call("ARRAY", {2, 3})), "{{NIL, NIL, NIL}, {NIL, NIL, NIL}}");
    EXPECT_EQ(show(call("ARRAY", {0})), "{}");
    Value a = arr({1, 2, 3});
    // AADD appends to the array it is given and returns the added value, not the array.
    EXPECT_EQ(show(call("AADD", {a, "x"})), "\"x\"");
    EXPECT_EQ(show(a), "{1, 2, 3, \"x\"}");
    // ASIZE resizes in place and returns that same array. Growing pads the array with NIL.
    EXPECT_TRUE(call("ASIZE", {a, 2}).sameIdentity(a));
    EXPECT_EQ(show(a), "{1, 2}");
    call("ASIZE", {a, 3});
    EXPECT_EQ(show(a), "{1, 2, NIL}");
    // NIL comes back both for an empty array and for a last element that is NIL.
    EXPECT_EQ(show(call("ATAIL", {a})), "NIL");
    EXPECT_EQ(show(call("ATAIL", {arr({})})), "NIL");
    EXPECT_EQ(show(call("ATAIL", {arr({1, 2})})), "2");
}

// ADEL shifts left and puts NIL at the end, while AINS shifts right and drops the last element. A
// position outside 1..3 (0 or 4) leaves the array as it was.
TEST(StdArrays, DeleteAndInsertKeepTheLength) {
    struct Case {
        const char* fn;
        int pos;
        const char* expected;
    } cases[] = {
        {"ADEL", 2, "{1, 3, NIL}"}, {"ADEL", 3, "{1, 2, NIL}"}, {"ADEL", 0, "{1, 2, 3}"}, {"ADEL", 4, "{1, 2, 3}"},
        {"AINS", 2, "{1, NIL, 2}"}, {"AINS", 1, "{NIL, 1, 2}"}, {"AINS", 4, "{1, 2, 3}"},
    };
    for (const auto& c : cases) {
        Value a = arr({1, 2, 3});
        Value r = call(c.fn, {a, c.pos});
        EXPECT_TRUE(r.sameIdentity(a));
        EXPECT_EQ(show(a), c.expected) << c.fn << " " << c.pos;
    }
    Value empty = arr({});
    call("ADEL", {empty, 1});
    EXPECT_EQ(show(empty), "{}");
}

TEST(StdArrays, ScanWithPlainEqualsAndBlocks) {
    Value a = arr({"ABC", "AB", 1, Value(), true, "1"});
    struct Case {
        Value x;
        std::vector<Value> more;
        int expected;
    } cases[] = {
        {"AB", {}, 1},          // "ABC" = "AB": the search value decides the length
        {"ABCD", {}, 0},        // "ABC" = "ABCD" is false
        {"AB", {2}, 2},         // from the second element on
        {"AB", {3, 2}, 0},      // two elements from the third
        {"1", {}, 6},           // other types are skipped, never an error
        {1, {}, 3},
        {Value(), {}, 4},
        {true, {}, 5},
        {"", {}, 1},            // the empty text matches every text
    };
    // The extra arguments are the start position and the count.
    for (auto& c : cases) {
        std::vector<Value> args{a, c.x};
        for (auto& m : c.more) args.push_back(m);
        EXPECT_EQ(call("ASCAN", args).asInt(), c.expected) << show(c.x);
    }
    // The first element for which the block answers true wins: the number 1 sits at position 3.
    Value byBlock = block2([](const Value& e, const Value& i) { return Value(e.isNum() && e.n() == 1); });
    EXPECT_EQ(call("ASCAN", {a, byBlock}).asInt(), 3);
    Value indexSeen = block2([](const Value& e, const Value& i) { return Value(i.asInt() == 5); });
    EXPECT_EQ(call("ASCAN", {a, indexSeen}).asInt(), 5);

    // With exact on, '=' compares whole texts.
    bool saved = settings().exact;
    // With exact on, "ABC" no longer equals "AB", so the match moves to the second element. The
    // setting is restored so later tests see the old value.
    settings().exact = true;
    EXPECT_EQ(call("ASCAN", {a, "AB"}).asInt(), 2);
    settings().exact = saved;
}

TEST(StdArrays, Sort) {
    Value a = arr({3, 1, 2});
    call("ASORT", {a});
    EXPECT_EQ(show(a), "{1, 2, 3}");
    Value s = arr({"b", "B", "abc", "ab", "a"});
    call("ASORT", {s});
    // Texts order by character code, with a prefix first. So "B" precedes "a", and "ab" precedes
    // "abc".
    EXPECT_EQ(show(s), "{\"B\", \"a\", \"ab\", \"abc\", \"b\"}");
    Value d = arr({1, 5, 3, 4, 2});
    // Start 2 and count 3 sort only elements 2..4: {5, 3, 4} becomes {3, 4, 5}, and the 1 and 2 at
    // the ends stay put.
    call("ASORT", {d, 2, 3});
    EXPECT_EQ(show(d), "{1, 3, 4, 5, 2}");
    Value desc = block2([](const Value& x, const Value& y) { return Value(x.n() > y.n()); });
    // The block answers true when x belongs before y; NIL start and count mean the whole array.
    call("ASORT", {d, Value(), Value(), desc});
    EXPECT_EQ(show(d), "{5, 4, 3, 2, 1}");
    // Rows sorted by a column; equal keys keep their order.
    Value rows = arr({arr({2, "x"}), arr({1, "y"}), arr({2, "a"})});
    call("ASORT", {rows, Value(), Value(), block2([](const Value& x, const Value& y) {
                       return Value(x.arr()->items[0].n() < y.arr()->items[0].n());
                   })});
    EXPECT_EQ(show(rows), "{{1, \"y\"}, {2, \"x\"}, {2, \"a\"}}");
    // A block that answers nonsense leaves a permutation, never a crash.
    Value big = make<Array>(200);
    for (int i = 0; i < 200; ++i) big.arr()->items[std::size_t(i)] = Value(i);
    // Whatever the block answers, the sum 0+1+...+199 = 19900 shows the elements were only moved
    // around, none lost or duplicated.
    call("ASORT", {big, Value(), Value(), block2([](const Value&, const Value&) { return Value(true); })});
    double sum = 0;
    for (auto& v : big.arr()->items) sum += v.n();
    EXPECT_EQ(sum, 199 * 200 / 2);
    // Mixed types sort by type first, without an error.
    Value mixed = arr({2, "b", true, 1, "a"});
    call("ASORT", {mixed});
    // Mixed types order texts first, then logicals, then numbers.
    EXPECT_EQ(show(mixed), "{\"a\", \"b\", .T., 1, 2}");
}

TEST(StdArrays, CloneCopyEvalFill) {
    Value inner = arr({1, 2});
    Value a = arr({inner, "x"});
    // The clone copies nested arrays too, so changing the copy's inner array leaves the original
    // alone. A non-array argument gives NIL.
    Value c = call("ACLONE", {a});
    c.arr()->items[0].arr()->items[0] = Value(99);
    EXPECT_EQ(show(a), "{{1, 2}, \"x\"}");
    EXPECT_EQ(show(c), "{{99, 2}, \"x\"}");
    EXPECT_EQ(show(call("ACLONE", {5})), "NIL");

    // An array that holds itself clones without running away.
    Value self = arr({1});
    self.arr()->push(self);
    // The cycle is kept inside the copy: the clone's second element is the clone itself, not the
    // original.
    Value sc = call("ACLONE", {self});
    EXPECT_TRUE(sc.arr()->items[1].sameIdentity(sc));
    self.arr()->items.clear();  // break the cycle
    sc.arr()->items.clear();

    Value dst = arr({0, 0, 0, 0});
    // Arguments are source start 2, count 5 and target start 2. Only two source elements remain
    // from position 2, so 2 and 3 land in dst positions 2 and 3.
    call("ACOPY", {arr({1, 2, 3}), dst, 2, 5, 2});
    EXPECT_EQ(show(dst), "{0, 2, 3, 0}");
    call("ACOPY", {arr({7, 8, 9}), dst});
    EXPECT_EQ(show(dst), "{7, 8, 9, 0}");

    double sum = 0;
    long long idx = 0;
    // Starting at 2 over {7, 8, 9, 0}, the values summed are 8+9+0 = 17 and the indices 2+3+4.
    Value adder = makeBlock([&](Args& x) {
        sum += x[0].n();
        idx += x[1].asInt();
        return Value();
    }, 2);
    EXPECT_TRUE(call("AEVAL", {dst, adder, 2}).sameIdentity(dst));
    EXPECT_EQ(sum, 17);
    EXPECT_EQ(idx, 2 + 3 + 4);

    // A block that empties the array stops the walk safely.
    Value shrinking = arr({1, 2, 3});
    Value shrink = makeBlock([&](Args&) {
        shrinking.arr()->items.clear();
        return Value();
    }, 2);
    // The block empties the array on its first call, so AEVAL has to recheck the length at each
    // step.
    call("AEVAL", {shrinking, shrink});
    EXPECT_EQ(show(shrinking), "{}");

    Value f = arr({1, 2, 3, 4});
    // Start 2 and count 2 fill positions 2 and 3; without them the whole array is filled.
    call("AFILL", {f, "z", 2, 2});
    EXPECT_EQ(show(f), "{1, \"z\", \"z\", 4}");
    call("AFILL", {f, 0});
    EXPECT_EQ(show(f), "{0, 0, 0, 0}");
}

TEST(StdArrays, SizesOutOfRangeRaiseBoundError) {
    // A negative size, 1e12, and 100000 by 100000 each raise a bound error naming ARRAY.
    for (auto args : std::vector<std::vector<Value>>{{-1}, {1e12}, {100000, 100000}}) {
        try {
            call("ARRAY", args);
            ADD_FAILURE() << "no error for " << show(args[0]);
        } catch (const RuntimeError& e) {
            EXPECT_EQ(errorInfoOf(e.error()).genCode, EG_BOUND);
            EXPECT_EQ(errorInfoOf(e.error()).operation, "ARRAY");
        }
    }
    EXPECT_THROW(call("ASIZE", {arr({}), 1e12}), RuntimeError);
}

TEST(StdMemvars, ByNameHeldInText) {
    // Names are matched without regard to case and with surrounding spaces trimmed. An array
    // argument declares several names at once.
    call("__MVPUBLIC", {"stdPub1", arr({"stdPub2", " stdPub3 "})});
    EXPECT_TRUE(call("__MVEXIST", {"STDPUB1"}).b());
    EXPECT_TRUE(call("__MVEXIST", {"stdpub3"}).b());
    EXPECT_EQ(show(call("__MVGET", {"stdPub2"})), ".F.");  // a new public is .F.
    call("__MVPUT", {"stdPub1", 42});
    EXPECT_EQ(show(evalText("stdPub1 + 1")), "43");
    {
        // Within the frame a private of the same name hides the public. Once the frame ends, the
        // public's 42 shows again.
        PrivateFrame frame;
        call("__MVPRIVATE", {"stdPub1"});
        EXPECT_EQ(show(call("__MVGET", {"stdPub1"})), "NIL");
        call("__MVPUT", {"stdPub1", "inner"});
        EXPECT_EQ(show(evalText("stdPub1")), "\"inner\"");
    }
    EXPECT_EQ(show(call("__MVGET", {"stdPub1"})), "42");
    call("__MVRELEASE", {"stdPub1", "stdPub2"});
    // An undefined name in the list raises no error. After release, reading the name raises
    // EG_NOVAR.
    call("__MVXRELEASE", {"stdPub3", "neverDefined"});
    EXPECT_FALSE(call("__MVEXIST", {"stdPub1"}).b());
    EXPECT_FALSE(call("__MVEXIST", {"stdPub3"}).b());
    try {
        call("__MVGET", {"stdPub1"});
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(errorInfoOf(e.error()).genCode, EG_NOVAR);
    }
    // A blank name and a non-text name both raise errors.
    EXPECT_THROW(call("__MVPUBLIC", {"  "}), RuntimeError);
    EXPECT_THROW(call("__MVEXIST", {5}), RuntimeError);
}

}  // namespace
