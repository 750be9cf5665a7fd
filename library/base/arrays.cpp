/*
 * Works on the runtime's arrays and turns numbers into text; every function here is also
 * registered by name at the end. Positions are 1-based and checked against the current size, and a
 * bad position raises the bound error under the function's registered name. The sums in _ASUM,
 * ACONDJOIN and AADDSUM go through blocks compiled from source text, so adding uses the runtime's
 * own "+" rather than a C++ addition. Arrays passed in are changed in place, except by AJOIN and
 * ADDIM, which build new ones.
 */
#include "library/base/arrays.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "library/base/convert.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"

namespace voska {

namespace {

// The reference points into the caller's array, so changes made through it are seen by every
// holder of that array.
rt::Array& arrayOf(const rt::Value& v, const char* op) {
    if (!v.isArray()) rt::argError(op, {v});
    return *v.arr();
}

// An argument that was not given is passed as NIL, so STR falls back to its own width and
// decimals.
rt::Value strOf(const rt::Value& value, const rt::Value& len, const rt::Value& dec, bool lenGiven, bool decGiven) {
    return rt::str(value, lenGiven ? len : rt::Value(), decGiven ? dec : rt::Value());
}

}  // namespace

// A non-array comes back as it is. Nested arrays are copied at every depth, while texts, numbers
// and objects inside them stay shared.
rt::Value cloneArray(const rt::Value& a) {
    if (!a.isArray()) return a;
    auto copy = rt::make<rt::Array>();
    copy->items.reserve(a.arr()->size());
    for (const auto& e : a.arr()->items) copy->items.push_back(e.isArray() ? cloneArray(e) : e);
    return rt::Value(copy);
}

// Valid positions run from 1 to the size. The array shrinks by one, and the same array is
// returned.
rt::Value arrayDelete(const rt::Value& array, long long pos) {
    rt::Array& a = arrayOf(array, "_ADEL");
    if (pos < 1 || pos > (long long)a.size()) rt::raiseBound("_ADEL", {array, rt::Value(pos)});
    a.items.erase(a.items.begin() + (pos - 1));
    return array;
}

// Rows are changed one after another, so an error on a row leaves the rows before it already
// shortened.
rt::Value deleteColumn(const rt::Value& table, long long col) {
    rt::Array& t = arrayOf(table, "_AADEL");
    for (const auto& row : t.items) arrayDelete(row, col);
    return table;
}

// A position of size+1 appends the value; for example, 4 on a three-element array appends.
rt::Value arrayInsert(const rt::Value& array, long long pos, const rt::Value& value) {
    rt::Array& a = arrayOf(array, "_AINS");
    if (pos < 1 || pos > (long long)a.size() + 1) rt::raiseBound("_AINS", {array, rt::Value(pos)});
    a.items.insert(a.items.begin() + (pos - 1), value);
    return array;
}

// Both arguments are checked before anything is copied. a1 is deep-cloned, while a2's elements are
// pushed as they are, so its nested arrays are shared with the result.
rt::Value AJOIN(const rt::Value& a1, const rt::Value& a2) {
    arrayOf(a1, "AJOIN");
    const rt::Array& second = arrayOf(a2, "AJOIN");
    rt::Value out = cloneArray(a1);
    for (const auto& e : second.items) out.arr()->push(e);
    return out;
}

// Pairs every element with the same second value: {1,2} and "x" give {{1,"x"},{2,"x"}}.
rt::Value ADDIM(const rt::Value& values, const rt::Value& second) {
    const rt::Array& v = arrayOf(values, "ADDIM");
    auto out = rt::make<rt::Array>();
    out->items.reserve(v.size());
    for (const auto& e : v.items) out->items.push_back(rt::makeArray({e, second}));
    return rt::Value(out);
}

// A value other than NIL, array or text raises the argument error under the name LEN.
long long XLEN(const rt::Value& x) {
    if (x.isNil()) return 0;
    if (x.isArray()) return (long long)x.arr()->size();
    if (x.isStr()) return (long long)x.sv().size();
    rt::argError("LEN", {x});
}

void AEXCHANGE(const rt::Value& array, long long pos1, long long pos2) {
    rt::Array& a = arrayOf(array, "AEXCHANGE");
    long long n = (long long)a.size();
    if (pos1 < 1 || pos1 > n || pos2 < 1 || pos2 > n) rt::raiseBound("AEXCHANGE", {array, rt::Value(pos1), rt::Value(pos2)});
    std::swap(a.items[std::size_t(pos1 - 1)], a.items[std::size_t(pos2 - 1)]);
}

rt::Value arraySum(const rt::Value& array, const rt::Value& xVar, const rt::Value& start, const rt::Value& count) {
    rt::Array& a = arrayOf(array, "_ASUM");
    // The total lives in the private Total for the call, so that a member
    // step compiled from text adds to it with the runtime's own "+".
    rt::PrivateFrame frame;
    rt::privateCreate("Total", rt::Value(0));
    std::string src;
    // For example, xVar 3 gives "{ |x| Total:=Total + x[3] }", and xVar "nQty" gives "{ |x|
    // Total:=Total + x:nQty }".
    if (xVar.isNil()) src = "{ |x| Total:=Total + x }";
    else if (xVar.isNum()) src = "{ |x| Total:=Total + x[" + std::to_string(xVar.asInt()) + "] }";
    else if (xVar.isStr()) src = "{ |x| Total:=Total + x:" + xVar.str() + " }";
    else rt::argError("_ASUM", {array, xVar});
    rt::Value step = rt::compileBlock(src);
    long long n = (long long)a.size();
    // A start below 1 is raised to 1. Without a count, the sum runs to the end.
    long long from = start.isNum() ? start.asInt() : 1;
    if (from < 1) from = 1;
    // A start of 3 with a count of 2 gives last 4, so elements 3 and 4 are summed.
    long long last = count.isNum() ? from + count.asInt() - 1 : n;
    // The size is read again on each pass, so a block that shrinks the array ends the loop early
    // instead of reading past it.
    for (long long i = from; i <= last && i <= (long long)a.size(); ++i) {
        rt::Value elem = a.items[std::size_t(i - 1)];
        rt::evalBlock(step, {elem, rt::Value(i)});
    }
    // The total is read back from the private variable, because the block wrote it there rather
    // than returning it.
    return rt::memvarGet("Total");
}

rt::Value ACONDJOIN(const rt::Value& arr1, const rt::Value& arr2, long long key, long long sum) {
    rt::Array& target = arrayOf(arr1, "ACONDJOIN");
    const rt::Array& source = arrayOf(arr2, "ACONDJOIN");
    // Raises the bound error when a row lacks the key or sum column.
    auto column = [](const rt::Value& row, long long c) -> rt::Value& {
        rt::Array& r = arrayOf(row, "ACONDJOIN");
        if (c < 1 || c > (long long)r.size()) rt::raiseBound("ACONDJOIN", {row, rt::Value(c)});
        return r.items[std::size_t(c - 1)];
    };
    std::vector<rt::Value> rows(source.items);  // rows appended below join the search
    for (const auto& row : rows) {
        const rt::Value& k = column(row, key);
        rt::Value* match = nullptr;
        for (auto& t : target.items) {
            // The language's plain "=": a target key that begins with the
            // source key takes its amount ("AB" takes "A"), as AADDSUM's exact
            // match does not.
            if (rt::valueEqual(column(t, key), k, false)) {
                match = &t;
                break;
            }
        }
        // An unmatched row is appended as a clone. Later source rows with the same key then add
        // into that clone, not into arr2's row.
        if (!match) {
            target.items.push_back(cloneArray(row));
            continue;
        }
        // Only the sum column changes on a match; the other columns of the target row stay.
        rt::Value& dst = column(*match, sum);
        rt::Value add = column(row, sum);
        rt::Value sumBlock = rt::compileBlock("{|a, b| a + b}");
        dst = rt::evalBlock(sumBlock, {dst, add});
    }
    return arr1;
}

// Only the first row whose key column matches exactly (with true passed to valueEqual) takes the
// sums. Rows too short to have the key column are skipped. Every other column of the new row is
// added. A matched row shorter than the new row raises the bound error.
void AADDSUM(const rt::Value& table, const rt::Value& row, long long key) {
    rt::Array& t = arrayOf(table, "AADDSUM");
    rt::Array& r = arrayOf(row, "AADDSUM");
    if (key < 1 || key > (long long)r.size()) rt::raiseBound("AADDSUM", {row, rt::Value(key)});
    const rt::Value& k = r.items[std::size_t(key - 1)];
    for (auto& existing : t.items) {
        rt::Array& e = arrayOf(existing, "AADDSUM");
        if (key > (long long)e.size()) continue;
        if (!rt::valueEqual(e.items[std::size_t(key - 1)], k, true)) continue;
        if (e.size() < r.size()) rt::raiseBound("AADDSUM", {existing, row});
        rt::Value sumBlock = rt::compileBlock("{|a, b| a + b}");
        for (std::size_t c = 0; c < r.size(); ++c) {
            if ((long long)c == key - 1) continue;
            e.items[c] = rt::evalBlock(sumBlock, {e.items[c], r.items[c]});
        }
        return;
    }
    // With no match, the row itself is appended, not a clone, so the caller's row and the table
    // row stay the same array.
    t.items.push_back(row);
}

rt::Value BITSET2ARRAY(const rt::Value& bits) {
    auto out = rt::make<rt::Array>();
    if (bits.isNum()) {
        // The number is truncated to an integer first. A negative number keeps its
        // two's-complement bits, so -1 gives every position from 1 to 32.
        unsigned long long mask = (unsigned long long)(long long)bits.n();
        // Only bits 1 to 32 are read; 5 (binary 101) gives {1, 3}.
        for (int pos = 1; pos <= 32; ++pos)
            if (mask & (1ULL << (pos - 1))) out->items.emplace_back(pos);
    } else if (bits.isArray()) {
        const rt::Array& a = *bits.arr();
        // Needs at least 32 elements. Elements past 32 are ignored, and each element counts when
        // the runtime takes it as true.
        if (a.size() < 32) rt::raiseBound("BITSET2ARRAY", {bits});
        for (int pos = 1; pos <= 32; ++pos) {
            const rt::Value& e = a.items[std::size_t(pos - 1)];
            if (rt::isTrue(e)) out->items.emplace_back(pos);
        }
    } else {
        rt::argError("BITSET2ARRAY", {bits});
    }
    return rt::Value(out);
}

std::string strOrBlank(const rt::Value& value, const rt::Value& len, const rt::Value& dec) {
    rt::Value l = len.isNil() ? rt::Value(13) : len;
    rt::Value d = dec.isNil() ? rt::Value(2) : dec;
    if (l.isNum()) rt::checkTextLength(l.asInt(), "_STR");
    // NIL or zero gives only blanks of the width, 13 by default. A negative width gives an empty
    // text.
    if (value.isNil() || (value.isNum() && value.n() == 0)) return std::string(std::size_t(std::max(0LL, l.asInt())), ' ');
    return strOf(value, l, d, true, true).str();
}

std::string NTOC(const rt::Value& value, const rt::Value& len, const rt::Value& dec) {
    // When SysNlsDecimal does not give a text, the full stop stays.
    rt::Value signV = rt::callFunction("SysNlsDecimal");
    std::string sign = signV.isStr() ? signV.str() : std::string(".");
    std::string s = strOf(value, len, dec, !len.isNil(), !dec.isNil()).str();
    // Every full stop in the STR text is replaced, so with "," 12.50 becomes "12,50".
    if (sign != ".") {
        std::string out;
        for (char c : s) {
            if (c == '.') out += sign;
            else out += c;
        }
        s = std::move(out);
    }
    return s;
}

std::string CMAX(std::string_view text, long long len) {
    // The blanks a pad to the length would add are trimmed again at once: a
    // length far past the text asked for that many blanks first.
    return std::string(rt::trimBoth(text.substr(0, std::size_t(std::max(0LL, std::min<long long>(len, (long long)text.size()))))));
}

// Rounds away from zero at dec decimals: any nonzero digit past the kept ones raises the last kept
// digit. 1.234 with dec 2 gives 1.24, and -1.231 gives -1.24.
rt::Value MAXROUND(const rt::Value& value, long long dec) {
    // The exact decimal expansion at 10 decimals: rounding through a scaled
    // double would invent digits far right of the point for large values.
    std::string s = rt::decimalText(value.n(), 10);
    // Up to 25 characters plus the leading 0 is at most 26 digits, which the __int128 mantissa
    // below holds exactly.
    if (s.empty() || s.size() > 25) return value;  // does not fit
    bool negative = value.n() < 0;
    if (!s.empty() && s[0] == '-') s.erase(0, 1);
    // A leading 0 gives a carry out of the first digit a place to land.
    s.insert(s.begin(), '0');
    // For "01.2340000000", the full stop is at index 2, so p is 3 and d[3] is the first decimal.
    long long p = (long long)s.find('.') + 1;  // 1-based, first decimal lands here
    std::vector<int> d(1);                     // d[1..n]
    for (char c : s)
        if (c != '.') d.push_back(c - '0');
    long long n = (long long)d.size() - 1;
    // A digit raised to 10 is nonzero and carries on when its turn comes. 0.995 with dec 2 leaves
    // d = 0,0,9,10, and the mantissa arithmetic below turns that into 100, so 1.00. Stopping at i
    // >= 2 lets the carry reach d[1] but never d[0].
    for (long long i = n; i >= p + dec && i >= 2; --i) {
        if (d[std::size_t(i)] != 0) {
            d[std::size_t(i - 1)] += 1;
            d[std::size_t(i)] = 0;
        }
    }
    // Digits past the last kept position are all 0 now: build the kept part
    // exactly and scale it once.
    long long keep = std::min(n, std::max(1LL, p + dec - 1));
    __int128 mant = 0;
    for (long long i = 1; i <= keep; ++i) mant = mant * 10 + d[std::size_t(i)];
    long long expo = (p - 1) - keep;  // value = mant * 10^expo
    double result = double(mant);
    if (expo < 0) result /= std::pow(10.0, double(-expo));
    else if (expo > 0) result *= std::pow(10.0, double(expo));
    if (negative) result = -result;
    // The result carries dec decimals, held between 0 and 10.
    return rt::Value::num(result, int(std::max(0LL, std::min(dec, 10LL))));
}

}  // namespace voska

namespace {

// The number is taken through asInt; a non-number raises the argument error for the whole call.
long long posArg(rt::Args& args, int i) {
    if (!args[i].isNum()) args.argError();
    return args[i].asInt();
}

}  // namespace

RT_FUNCTION_AS(arrayDelete, "_ADEL") { return voska::arrayDelete(args[0], posArg(args, 1)); }
RT_FUNCTION_AS(deleteColumn, "_AADEL") { return voska::deleteColumn(args[0], posArg(args, 1)); }
RT_FUNCTION_AS(arrayInsert, "_AINS") { return voska::arrayInsert(args[0], posArg(args, 1), args[2]); }
RT_FUNCTION(AJOIN) { return voska::AJOIN(args[0], args[1]); }
RT_FUNCTION(ADDIM) { return voska::ADDIM(args[0], args[1]); }
RT_FUNCTION(XLEN) { return rt::Value(voska::XLEN(args[0])); }
RT_FUNCTION(AEXCHANGE) {
    voska::AEXCHANGE(args[0], posArg(args, 1), posArg(args, 2));
    return {};
}
RT_FUNCTION_AS(arraySum, "_ASUM") { return voska::arraySum(args[0], args[1], args[2], args[3]); }
RT_FUNCTION(ACONDJOIN) { return voska::ACONDJOIN(args[0], args[1], posArg(args, 2), posArg(args, 3)); }
RT_FUNCTION(AADDSUM) {
    voska::AADDSUM(args[0], args[1], posArg(args, 2));
    return {};
}
RT_FUNCTION(BITSET2ARRAY) { return voska::BITSET2ARRAY(args[0]); }
RT_FUNCTION_AS(strOrBlank, "_STR") { return rt::Value(voska::strOrBlank(args[0], args[1], args[2])); }
RT_FUNCTION(NTOC) { return rt::Value(voska::NTOC(args[0], args[1], args[2])); }
RT_FUNCTION(CMAX) {
    if (!args[0].isStr()) args.argError();
    return rt::Value(voska::CMAX(args[0].sv(), posArg(args, 1)));
}
// Without a numeric second argument, dec is 0, so rounding is to whole numbers.
RT_FUNCTION(MAXROUND) {
    if (!args[0].isNum()) args.argError();
    return voska::MAXROUND(args[0], args[1].isNum() ? args[1].asInt() : 0);
}
