// Array functions of the standard library.
#include <algorithm>
#include <unordered_map>

#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"

namespace rt {
namespace {

// Largest array the library builds: past it the bound error, not an
// out-of-memory abort.
constexpr long long kMaxElements = 16LL * 1024 * 1024;

// Returns argument i as its array; any other type raises the argument error.
Array* needArray(Args& args, int i) {
    if (!args[i].isArray()) args.argError();
    return args[i].arr();
}

// Any size below 0 or above kMaxElements raises the bound error, with n as the error's argument.
void checkSize(Args& args, long long n) {
    if (n < 0 || n > kMaxElements) {
        raiseBound(args.function(), {Value(n)}, "Bound error: array size");
    }
}

// The range [first, first + count) of 0-based positions that start/count
// arguments (1-based, defaults: all) select, clipped to the array.
struct Range {
    std::size_t first = 0, end = 0;
};
// Turns 1-based start and count into a clipped 0-based range. For size 5, start 2 and count 10,
// first is 1 and end is 5. A start below 1 is read as 1. A start past the size gives the empty
// range {size, size}. A negative count gives an empty range.
Range rangeOf(Args& args, std::size_t size, int startArg, int countArg) {
    long long start = args.integer(startArg, 1);
    if (start < 1) start = 1;
    Range r;
    if (start > (long long)size) return {size, size};
    r.first = std::size_t(start - 1);
    // A nil count selects everything from first on, because the min below clips it to the array's
    // end.
    long long count = args[countArg].isNil() ? (long long)size : args.integer(countArg);
    if (count < 0) count = 0;
    r.end = std::size_t(std::min<long long>((long long)size, (long long)r.first + count));
    return r;
}

// Builds dimension dim, then gives each of its elements a fresh array for the next dimension, so
// ARRAY(2, 3) yields two distinct arrays of three elements.
Value makeDims(Args& args, int dim) {
    long long n = args.integer(dim);
    if (!args[dim].isNum()) args.argError();
    checkSize(args, n);
    auto a = make<Array>(std::size_t(n));
    if (dim + 1 < args.count())
        for (auto& v : a->items) v = makeDims(args, dim + 1);
    return Value(a);
}

// Every dimension and the running product are checked before anything is built. For ARRAY(5000,
// 5000), total is 5000 after the first step, which exceeds 16777216 / 5000 = 3355, so the bound
// error is raised without allocating.
RT_FUNCTION(ARRAY) {
    if (args.count() < 1) args.argError();
    long long total = 1;
    for (int i = 0; i < args.count(); ++i) {
        if (!args[i].isNum()) args.argError();
        long long dim = args[i].asInt();
        checkSize(args, dim);
        // Checked before multiplying: the product of two allowed sizes can overflow.
        if (dim > 1 && total > kMaxElements / dim) checkSize(args, kMaxElements + 1);
        // A dimension of 0 leaves the product unchanged instead of zeroing it.
        total *= std::max<long long>(1, dim);
    }
    return makeDims(args, 0);
}

RT_FUNCTION(AADD) {
    Array* a = needArray(args, 0);
    // Checking size + 1 before the push keeps an array from growing past kMaxElements; the added
    // value is returned.
    checkSize(args, (long long)a->size() + 1);
    a->push(args[1]);
    return args[1];
}

RT_FUNCTION(ASIZE) {
    Array* a = needArray(args, 0);
    if (!args[1].isNum()) args.argError();
    // A negative size is read as 0, so ASIZE(a, -1) empties the array.
    long long n = std::max<long long>(0, args[1].asInt());
    checkSize(args, n);
    a->items.resize(std::size_t(n));
    return args[0];
}

// The size is kept: {1,2,3} with n 2 becomes {1,3,nil}. An n outside 1..size leaves the array
// unchanged.
RT_FUNCTION(ADEL) {
    Array* a = needArray(args, 0);
    long long n = args.integer(1, 0);
    if (n >= 1 && n <= (long long)a->size()) {
        auto& v = a->items;
        std::move(v.begin() + n, v.end(), v.begin() + (n - 1));
        v.back() = Value();
    }
    return args[0];
}

// The size is kept, so the last element drops off: {1,2,3} with n 2 becomes {1,nil,2}.
RT_FUNCTION(AINS) {
    Array* a = needArray(args, 0);
    long long n = args.integer(1, 0);
    if (n >= 1 && n <= (long long)a->size()) {
        auto& v = a->items;
        std::move_backward(v.begin() + (n - 1), v.end() - 1, v.end());
        v[std::size_t(n - 1)] = Value();
    }
    return args[0];
}

// Values of different types never match; arrays and other reference types match only when they are
// the same object.
bool scanMatch(const Value& e, const Value& x) {
    if (e.type() != x.type()) return false;
    switch (x.type()) {
    case Type::Nil: return true;
    // '=' with the search value on the right: "ABC" is found by "AB".
    case Type::Char: return textEqual(e.sv(), x.sv());
    case Type::Number: return e.n() == x.n();
    case Type::Date: return e.day() == x.day();
    case Type::Logical: return e.b() == x.b();
    default: return e.sameIdentity(x);
    }
}

// ASCAN(array, value | block, [start], [count])
RT_FUNCTION(ASCAN) {
    Array* a = needArray(args, 0);
    Value keep = args[0];  // the array stays alive while a block runs
    Range r = rangeOf(args, a->size(), 2, 3);
    const Value x = args[1];
    // The size is checked again on each step because a block may shrink the array. The block gets
    // the element and its 1-based position, and its result is read as a logical. The first hit is
    // answered, and 0 when nothing matches.
    for (std::size_t i = r.first; i < r.end && i < a->size(); ++i) {
        Value e = a->items[i];
        if (x.isBlock()) {
            if (evalBlock(x, {e, Value((long long)i + 1)}).b()) return Value((long long)i + 1);
        } else if (scanMatch(e, x)) {
            return Value((long long)i + 1);
        }
    }
    return Value(0);
}

// Order of values without a block: by type (texts, dates, logicals,
// numbers), then by value; texts compare whole, byte by byte.
int typeRank(const Value& v) {
    // Values of any other type rank last, and naturalLess treats them all as equal.
    switch (v.type()) {
    case Type::Char: return 0;
    case Type::Date: return 1;
    case Type::Logical: return 2;
    case Type::Number: return 3;
    default: return 4;
    }
}

bool naturalLess(const Value& a, const Value& b) {
    int ra = typeRank(a), rb = typeRank(b);
    if (ra != rb) return ra < rb;
    switch (a.type()) {
    case Type::Char: return collateText(a.sv(), b.sv(), true) < 0;
    case Type::Date: return a.day() < b.day();
    // A false value sorts before a true one.
    case Type::Logical: return !a.b() && b.b();
    case Type::Number: return a.n() < b.n();
    default: return false;
    }
}

// A merge sort: stays in bounds whatever a user's block answers.
template <class Less>
void mergeSort(std::vector<Value>& v, Less less) {
    // Bottom-up merge sort over widths 1, 2, 4 and so on. Each pass writes every position of tmp,
    // so the swap turns tmp into the next pass's input and leaves the result in v.
    std::vector<Value> tmp(v.size());
    for (std::size_t width = 1; width < v.size(); width *= 2) {
        for (std::size_t lo = 0; lo < v.size(); lo += 2 * width) {
            std::size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) tmp[k++] = less(v[j], v[i]) ? v[j++] : v[i++];
            while (i < mid) tmp[k++] = v[i++];
            while (j < hi) tmp[k++] = v[j++];
        }
        v.swap(tmp);
    }
}

// ASORT(array, [start], [count], [block {|x, y| x before y}])
RT_FUNCTION(ASORT) {
    Array* a = needArray(args, 0);
    Value keep = args[0];
    Range r = rangeOf(args, a->size(), 1, 2);
    const Value block = args[3];
    if (!block.isNil() && !block.isBlock()) args.argError();
    // Sorts a copy of the range, so the block never sees a half-merged array. The array itself
    // changes only in the write-back below.
    std::vector<Value> part(a->items.begin() + std::ptrdiff_t(r.first), a->items.begin() + std::ptrdiff_t(r.end));
    if (block.isBlock())
        mergeSort(part, [&](const Value& x, const Value& y) { return evalBlock(block, {x, y}).b(); });
    else
        mergeSort(part, naturalLess);
    // The block may have resized the array meanwhile.
    for (std::size_t i = 0; i < part.size() && r.first + i < a->size(); ++i) a->items[r.first + i] = part[i];
    return args[0];
}

// Values that hold no array are returned as they are. done maps each source array to its copy, so
// an array reached twice yields one shared copy.
Value cloneDeep(const Value& v, std::unordered_map<const Array*, Value>& done) {
    const Array* src = v.arr();
    if (!src) return v;
    if (auto it = done.find(src); it != done.end()) return it->second;  // shared or cyclic parts stay so
    auto copy = make<Array>(src->size());
    Value result(copy);
    // The copy is registered before its elements are cloned, so a cycle leads back to this copy
    // instead of recursing without end.
    done.emplace(src, result);
    for (std::size_t i = 0; i < src->size(); ++i) copy->items[i] = cloneDeep(src->items[i], done);
    return result;
}

// The deep copy, or nil for a value that is not an array.
RT_FUNCTION(ACLONE) { return copyArrayDeep(args[0]); }

// ACOPY(source, target, [start], [count], [target position])
RT_FUNCTION(ACOPY) {
    Array* src = needArray(args, 0);
    Array* dst = needArray(args, 1);
    Range r = rangeOf(args, src->size(), 2, 3);
    // A target position below 1 is read as 1. Writing stops at the target's end, so the target
    // never grows. Copying into part first lets source and target be one array: {1,2,3,4} copied
    // onto itself from position 1, count 2, at target 3 gives {1,2,1,2}.
    long long to = std::max<long long>(1, args.integer(4, 1));
    std::vector<Value> part(src->items.begin() + std::ptrdiff_t(r.first), src->items.begin() + std::ptrdiff_t(r.end));
    for (std::size_t i = 0; i < part.size() && std::size_t(to - 1) + i < dst->size(); ++i)
        dst->items[std::size_t(to - 1) + i] = part[i];
    return args[1];
}

// AEVAL(array, block, [start], [count]): the block gets the element and its position.
RT_FUNCTION(AEVAL) {
    Array* a = needArray(args, 0);
    Value keep = args[0];
    const Value block = args[1];
    if (!block.isBlock()) args.argError();
    Range r = rangeOf(args, a->size(), 2, 3);
    // As in ASCAN, the size is checked again each step in case the block shrinks the array.
    for (std::size_t i = r.first; i < r.end && i < a->size(); ++i) evalBlock(block, {a->items[i], Value((long long)i + 1)});
    return args[0];
}

RT_FUNCTION(AFILL) {
    Array* a = needArray(args, 0);
    Range r = rangeOf(args, a->size(), 2, 3);
    // No block runs here, so the range computed from the current size stays valid.
    for (std::size_t i = r.first; i < r.end; ++i) a->items[i] = args[1];
    return args[0];
}

// An empty array answers nil.
RT_FUNCTION(ATAIL) {
    Array* a = needArray(args, 0);
    return a->size() ? a->items.back() : Value();
}

}  // namespace

// Returns nil for a non-array. Each call uses a fresh map, so separate calls share no copies.
Value copyArrayDeep(const Value& v) {
    if (!v.isArray()) return Value();
    std::unordered_map<const Array*, Value> done;
    return cloneDeep(v, done);
}

// Matches as ASCAN does without a block, over the whole array. Answers 0 when arr() yields no
// array or nothing matches.
long long arrayScan(const Value& arr, const Value& x) {
    Array* a = arr.arr();
    if (!a) return 0;
    for (std::size_t i = 0; i < a->size(); ++i)
        if (scanMatch(a->items[i], x)) return (long long)i + 1;
    return 0;
}

}  // namespace rt
