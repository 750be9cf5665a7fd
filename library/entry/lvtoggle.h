#pragma once
// The dataLink block over a variable, and the national-letter key toggle:
// with the process-wide switch on, the backquote arms a control and the next
// key is replaced by a Latvian or Estonian letter (Windows-1257 code).

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace voska {

// Without an argument: the current state; with one: stores it first.
bool USESELFLVTOGGLE();
bool USESELFLVTOGGLE(bool on);

// The toggle key (the backquote).
constexpr int kLVToggleKey = 96;

// VARBLOCK(@xVar): a block over the variable itself. Evaluated with exactly
// one argument it stores it (NIL too) and gives it; with none, or two or
// more, it gives the variable's value.
rt::Value VARBLOCK(rt::Ref<rt::RefTarget> var);

// The code page of the lists' letters.
constexpr int kToggleCodePage = 1257;
// The key a toggled letter gives in a code page that lacks it: it types nothing.
constexpr int kNoLetter = 0;

// CHARREPLACE(@nKey, oXbp): when the control's member lLVchar is set and
// the switch is on, disarms the control and replaces a character key found
// in the Latvian or the Estonian list by its letter, in the code page of the
// control's font.
void CHARREPLACE(int& key, rt::Object& oXbp);
// The same for a control of this library, given its lLVchar slot and the
// code page it shows its text in.
void CHARREPLACE(int& key, rt::Value& armed, int codePage);

}  // namespace voska
