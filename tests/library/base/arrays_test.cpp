// Array and number helpers, and fixed-width line cutting.

#include <gtest/gtest.h>

#include "library/base/arrays.h"
#include "library/base/linecut.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/memvar.h"
#include "runtime/core/object.h"
#include "runtime/core/registry.h"
#include "tests/support/comma_locale.h"

using rt::makeArray;
using rt::Value;

namespace {

// The array's numbers (or texts) as a flat text, rows in braces.
std::string show(const Value& v) {
    // Arrays print recursively with commas and no blanks, so a two-level table shows as
    // {{1,2},{3,4}}; every EXPECT_EQ on show() compares this text.
    if (v.isArray()) {
        std::string s = "{";
        for (std::size_t i = 0; i < v.arr()->size(); ++i) s += (i ? "," : "") + show(v.arr()->items[i]);
        return s + "}";
    }
    // Texts are wrapped in single quotes so the text '1' and the number 1 print differently.
    if (v.isStr()) return "'" + v.str() + "'";
    if (v.isNum()) {
        // std::to_string prints six decimals, so 1.5 becomes "1.500000"; any digits past the sixth
        // are rounded away here.
        std::string s = std::to_string(v.n());
        // Trailing zeros are cut, e.g. "1.500000" becomes "1.5" and "6.000000" becomes "6."; the
        // dot is not a '0', so digits before it are never cut.
        s.erase(s.find_last_not_of('0') + 1);
        // A bare trailing dot is dropped, so whole numbers print as "6".
        if (s.back() == '.') s.pop_back();
        return s;
    }
    // Logicals, dates and other kinds all print as "?", so show() only tells apart arrays of
    // numbers, texts and nil.
    return v.isNil() ? "NIL" : "?";
}

TEST(Arrays, DeleteAndInsertInPlace) {
    Value a = makeArray({Value(1), Value(2), Value(3)});
    // Positions are 1-based: deleting position 2 removes the 2, and the same array object comes
    // back rather than a copy.
    Value r = voska::arrayDelete(a, 2);
    EXPECT_TRUE(r.sameIdentity(a));
    EXPECT_EQ(show(a), "{1,3}");
    // Position 3 in a two-element array appends, so size+1 is accepted; position 6 in the
    // four-element array below is out of range and throws.
    voska::arrayInsert(a, 3, Value(9));
    EXPECT_EQ(show(a), "{1,3,9}");
    voska::arrayInsert(a, 1, Value(0));
    EXPECT_EQ(show(a), "{0,1,3,9}");
    // Deleting from an empty array throws rather than doing nothing.
    EXPECT_ANY_THROW(voska::arrayDelete(makeArray(), 1));
    EXPECT_ANY_THROW(voska::arrayInsert(a, 6, Value(1)));

    Value t = makeArray({makeArray({Value(1), Value(2)}), makeArray({Value(3), Value(4)})});
    // deleteColumn removes the first element of each row in place.
    voska::deleteColumn(t, 1);
    EXPECT_EQ(show(t), "{{2},{4}}");

    // Positions 1 and 4 swap: {0,1,3,9} becomes {9,1,3,0}.
    voska::AEXCHANGE(a, 1, 4);
    EXPECT_EQ(show(a), "{9,1,3,0}");
}

TEST(Arrays, JoinCopiesTheFirstAndSharesTheSecond) {
    Value inner = makeArray({Value(1)});
    Value obj = makeArray({Value(2)});
    Value a1 = makeArray({inner});
    Value a2 = makeArray({obj});
    // AJOIN builds a new array from the elements of both arguments; the writes below tell copied
    // nested arrays from shared ones.
    Value j = voska::AJOIN(a1, a2);
    EXPECT_EQ(show(j), "{{1},{2}}");
    // Writing through j into each nested array shows which ones are shared: only a2 sees its
    // change.
    j.arr()->items[0].arr()->items[0] = Value(7);
    j.arr()->items[1].arr()->items[0] = Value(8);
    EXPECT_EQ(show(a1), "{{1}}");  // nested array of a1 was copied
    EXPECT_EQ(show(a2), "{{8}}");  // elements of a2 are the same arrays
    // a1 still has one element, so AJOIN did not append into its first argument.
    EXPECT_EQ(a1.arr()->size(), 1u);
    Value e = voska::AJOIN(makeArray(), makeArray());
    EXPECT_EQ(e.arr()->size(), 0u);

    Value shared = makeArray();
    // ADDIM pairs each element with the second argument as rows {element, shared}; each row holds
    // that same array, not a copy.
    Value d = voska::ADDIM(makeArray({Value("a"), Value("b")}), shared);
    EXPECT_EQ(show(d), "{{'a',{}},{'b',{}}}");
    EXPECT_TRUE(d.arr()->items[1].arr()->items[1].sameIdentity(shared));
    // An empty first argument gives an empty result whatever the second is.
    EXPECT_EQ(voska::ADDIM(makeArray(), Value(1)).arr()->size(), 0u);

    // Nil and the empty text both count 0; otherwise the text length or the element count.
    EXPECT_EQ(voska::XLEN(Value()), 0);
    EXPECT_EQ(voska::XLEN(Value("")), 0);
    EXPECT_EQ(voska::XLEN(Value("abc")), 3);
    EXPECT_EQ(voska::XLEN(makeArray({Value(1), Value(2), Value(3)})), 3);
}

TEST(Arrays, Sums) {
    Value nums = makeArray({Value(1), Value(2), Value(3)});
    EXPECT_EQ(voska::arraySum(nums).n(), 6);
    // A third argument starts the sum at that position: from 2, 2+3 = 5; a fourth limits the
    // count: from 1 taking 2, 1+2 = 3.
    EXPECT_EQ(voska::arraySum(nums, Value(), Value(2)).n(), 5);
    EXPECT_EQ(voska::arraySum(nums, Value(), Value(1), Value(2)).n(), 3);
    // On rows the second argument picks a column: column 2 of {10,1} and {20,2} gives 1+2 = 3.
    EXPECT_EQ(voska::arraySum(makeArray({makeArray({Value(10), Value(1)}), makeArray({Value(20), Value(2)})}), Value(2)).n(), 3);
    // An empty array sums to 0, not nil.
    EXPECT_EQ(voska::arraySum(makeArray()).n(), 0);

    // A member of object elements, named by text.
    rt::ClassDesc* cls = rt::buildClass("SumItem", {"Amount"});
    // Both objects are of the one-member class; the text argument to arraySum names the member
    // read from each element, 4 + 0.5 = 4.5.
    Value o1 = rt::newObject(cls);
    Value o2 = rt::newObject(cls);
    rt::setMember(o1, "Amount", Value(4));
    rt::setMember(o2, "Amount", Value::num(0.5, 1));
    EXPECT_EQ(voska::arraySum(makeArray({o1, o2}), Value("Amount")).n(), 4.5);
    // The private Total is gone after the call.
    EXPECT_FALSE(rt::memvarExists("Total"));
}

TEST(Arrays, MergesRowsByKey) {
    Value arr1 = makeArray({makeArray({Value(1), Value(1)})});
    Value arr2 = makeArray({makeArray({Value(1), Value(2)}), makeArray({Value(2), Value(5)}),
                            makeArray({Value(2), Value(1)})});
    // Key in column 1, amount in column 2: key 1 adds 2 to give 3; key 2 is missing, so {2,5} is
    // appended and then {2,1} adds into it, giving 6.
    Value r = voska::ACONDJOIN(arr1, arr2, 1, 2);
    EXPECT_TRUE(r.sameIdentity(arr1));
    EXPECT_EQ(show(arr1), "{{1,3},{2,6}}");
    EXPECT_EQ(show(arr2), "{{1,2},{2,5},{2,1}}");
    EXPECT_FALSE(arr1.arr()->items[1].sameIdentity(arr2.arr()->items[1]));

    // ACONDJOIN compares keys with the plain "=": a target key that begins
    // with the source key takes its amount; one the source key does not
    // begin ("B" against "AB") gets a row of its own.
    Value t = makeArray({makeArray({Value("100"), Value(1)}), makeArray({Value("AB"), Value(1)})});
    // "100" matches source key "10", 1+5 = 6; "AB" matches "A", 1+7 = 8; "B" matches no target and
    // is appended.
    voska::ACONDJOIN(t, makeArray({makeArray({Value("10"), Value(5)}), makeArray({Value("A"), Value(7)}),
                                   makeArray({Value("B"), Value(2)})}),
                     1, 2);
    EXPECT_EQ(show(t), "{{'100',6},{'AB',8},{'B',2}}");

    Value tab = makeArray({makeArray({Value(1), Value(1), Value(10)})});
    // The row whose column-1 key matches takes the sum of the other columns: {1,1,10} plus
    // {1,2,20} gives {1,3,30}, the key kept.
    voska::AADDSUM(tab, makeArray({Value(1), Value(2), Value(20)}), 1);
    EXPECT_EQ(show(tab), "{{1,3,30}}");
    Value tt = makeArray({makeArray({Value("AB"), Value(1)})});
    Value row = makeArray({Value("A"), Value(2)});
    voska::AADDSUM(tt, row, 1);
    EXPECT_EQ(show(tt), "{{'AB',1},{'A',2}}");
    EXPECT_TRUE(tt.arr()->items[1].sameIdentity(row));
}

TEST(Arrays, BitSets) {
    // BITSET2ARRAY lists the 1-based positions of set bits: 5 is binary 101, so positions 1 and 3.
    EXPECT_EQ(show(voska::BITSET2ARRAY(Value(5))), "{1,3}");
    EXPECT_EQ(show(voska::BITSET2ARRAY(Value(0))), "{}");
    // 0x80000001 sets the lowest and the 32nd bit, giving positions 1 and 32; the value goes in as
    // a double.
    EXPECT_EQ(show(voska::BITSET2ARRAY(Value(double(0x80000001u)))), "{1,32}");
    std::vector<Value> flags(32, Value(false));
    flags[0] = Value(true);
    flags[2] = Value(true);
    // An array of logicals works too: true at indexes 0 and 2 gives positions 1 and 3.
    EXPECT_EQ(show(voska::BITSET2ARRAY(makeArray(flags))), "{1,3}");
}

TEST(Numbers, TextsOfNumbers) {
    // Zero and nil both give 13 blanks, the same width the number 1.5 takes below.
    EXPECT_EQ(voska::strOrBlank(Value(0)), std::string(13, ' '));
    EXPECT_EQ(voska::strOrBlank(Value()), std::string(13, ' '));
    EXPECT_EQ(voska::strOrBlank(Value::num(1.5, 1)), "         1.50");
    // With width 5 and 0 decimals, 7 is right-aligned in five places.
    EXPECT_EQ(voska::strOrBlank(Value(7), Value(5), Value(0)), "    7");
    // The cut comes before trimming: "  abcdef" cut to 4 is "  ab", then the leading blanks go.
    EXPECT_EQ(voska::CMAX("  abcdef", 4), "ab");
    EXPECT_EQ(voska::CMAX("ab", 4), "ab");
    EXPECT_EQ(voska::CMAX("abcdef", 3), "abc");
    // A width far beyond the text must not build a padded text of that size first; the result is
    // only the trimmed text.
    EXPECT_EQ(voska::CMAX(" ab ", 8888888888LL), "ab");  // no pad of gigabytes first

    // NTOC takes its decimal mark from whatever SysNlsDecimal is registered, so registering it
    // again switches the output between comma and dot.
    rt::registerFunction("SysNlsDecimal", [](rt::Args&) { return Value(","); });
    EXPECT_EQ(voska::NTOC(Value::num(1.5, 1), Value(5), Value(2)), " 1,50");
    rt::registerFunction("SysNlsDecimal", [](rt::Args&) { return Value("."); });
    EXPECT_EQ(voska::NTOC(Value::num(1.5, 1), Value(5), Value(2)), " 1.50");
}

TEST(Numbers, MaxRound) {
    struct Case {
        double value;
        long long dec;
        double expected;
    };
    // Each row is value, decimals, expected: MAXROUND rounds up in magnitude, so 1.231 at 2 gives
    // 1.24 and -1.231 gives -1.24, while an exact 1.23 stays; -1 decimals round to tens, 123.4
    // giving 130.
    const Case cases[] = {
        {1.231, 2, 1.24}, {1.23, 2, 1.23}, {9.99, 1, 10}, {1.2, 0, 2}, {123.4, -1, 130},
        {-1.231, 2, -1.24}, {0, 2, 0}, {1e14, 2, 1e14}, {2.5e15, 0, 2.5e15}, {99.991, 2, 100},
        {0.0001, 3, 0.001}, {5, 0, 5}, {1234567.5, 2, 1234567.5}, {1234567.501, 2, 1234567.51},
    };
    for (const auto& c : cases) {
        // The trace names the failing row's value and decimals, which EXPECT_DOUBLE_EQ in a loop
        // would not show.
        SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.dec));
        EXPECT_DOUBLE_EQ(voska::MAXROUND(Value(c.value), c.dec).n(), c.expected);
    }
    // Under a host's decimal-comma locale the digits are found all the same.
    testsupport::CommaLocale comma;
    // When the locale cannot be set the second pass is skipped rather than failed.
    if (!comma.active()) GTEST_SKIP() << "no locale definitions (the locales package) to build lv_LV";
    // The same table must give the same results while the comma locale is in force.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(voska::MAXROUND(Value(c.value), c.dec).n(), c.expected) << c.value;
}

TEST(LineCut, FixedWidthLines) {
    // STRSIZEDELIM keeps its text between calls: a text starts a new cut, std::nullopt asks for
    // the next line, each padded to the width; "aaaa bbbb cccc" at 10 breaks after a blank, then
    // gives "cccc", then only blanks.
    EXPECT_EQ(voska::STRSIZEDELIM("aaaa bbbb cccc", 10), "aaaa bbbb ");
    EXPECT_EQ(voska::STRSIZEDELIM(std::nullopt, 10), "cccc      ");
    EXPECT_EQ(voska::STRSIZEDELIM(std::nullopt, 10), std::string(10, ' '));

    EXPECT_EQ(voska::STRSIZEDELIM("short", 10), "short     ");
    EXPECT_EQ(voska::STRSIZEDELIM(std::nullopt, 10), std::string(10, ' '));

    // A long first word followed by a blank is kept whole and overruns the width: 13 characters
    // here.
    EXPECT_EQ(voska::STRSIZEDELIM("abcdefghijkl more text", 10), "abcdefghijkl ");
    EXPECT_EQ(voska::STRSIZEDELIM(std::nullopt, 10), "more text ");

    // With no blank at all the word is cut at width minus one and a blank added: nine letters,
    // then "jkl".
    EXPECT_EQ(voska::STRSIZEDELIM("abcdefghijkl", 10), "abcdefghi ");
    EXPECT_EQ(voska::STRSIZEDELIM(std::nullopt, 10), "jkl       ");

    // Width 0 returns "" and keeps the text, so the next call at width 20 gives it whole and
    // padded.
    EXPECT_EQ(voska::STRSIZEDELIM("keep all", 0), "");
    EXPECT_EQ(voska::STRSIZEDELIM(std::nullopt, 20), "keep all            ");

    // The break falls before the word that does not fit, and the double blank inside the line is
    // kept.
    EXPECT_EQ(voska::STRSIZEDELIM("a  b cccccccccc", 6), "a  b  ");  // runs of blanks survive
    // Through the registry with the default width.
    std::string longText(150, 'x');
    EXPECT_EQ(rt::callFunction("STRSIZEDELIM", {Value(longText)}).str().size(), 100u);
    // An empty argument list continues the held text, as std::nullopt does.
    EXPECT_EQ(rt::callFunction("STRSIZEDELIM", {}).str(), std::string(51, 'x') + std::string(49, ' '));
}

}  // namespace
