#pragma once
// Helpers for the runtime's arrays and for numbers written as text.

#include <string>

#include "runtime/core/value.h"

namespace voska {

// Position arguments are 1-based, as in the language.
rt::Value arrayDelete(const rt::Value& array, long long pos);
rt::Value deleteColumn(const rt::Value& table, long long col);
rt::Value arrayInsert(const rt::Value& array, long long pos, const rt::Value& value);
rt::Value AJOIN(const rt::Value& a1, const rt::Value& a2);
rt::Value ADDIM(const rt::Value& values, const rt::Value& second);
long long XLEN(const rt::Value& x);
void AEXCHANGE(const rt::Value& array, long long pos1, long long pos2);
// xVar: NIL (the elements), a number (a column) or a text (a member or
// method of object elements). start/count as AEVAL takes them (NIL = all).
rt::Value arraySum(const rt::Value& array, const rt::Value& xVar = {}, const rt::Value& start = {},
                const rt::Value& count = {});
// Merges the rows of arr2 into arr1 by key column, adding column nSum.
rt::Value ACONDJOIN(const rt::Value& arr1, const rt::Value& arr2, long long key, long long sum);
void AADDSUM(const rt::Value& table, const rt::Value& row, long long key);
rt::Value BITSET2ARRAY(const rt::Value& bits);
std::string strOrBlank(const rt::Value& value, const rt::Value& len = {}, const rt::Value& dec = {});
std::string NTOC(const rt::Value& value, const rt::Value& len = {}, const rt::Value& dec = {});
std::string CMAX(std::string_view text, long long len);
rt::Value MAXROUND(const rt::Value& value, long long dec);

// ACLONE: nested arrays copied, everything else shared.
rt::Value cloneArray(const rt::Value& a);

}  // namespace voska
