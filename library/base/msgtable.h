#pragma once
// Stored message texts and their restricted evaluator.
//
// A stored text is an expression, but the message table lives in a shared
// folder that anyone with write access may edit. Texts are therefore read
// by a restricted evaluator: literals (texts, numbers, logicals, NIL),
// "+" between them, arrays, parentheses, memory variables (read only) and
// calls of an allow-list of functions without side effects. Anything else
// (assignments, code blocks, macros, fields, other functions) is refused
// with the runtime's error and nothing of it runs.

#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace voska {

// Evaluates a stored message text (line ends already removed).
rt::Value evalMessageText(std::string_view text);
// What the evaluator would refuse in a stored text (line ends and all, as
// the table holds it), "" when the lookup would take it. Nothing is
// evaluated: variables and functions are not looked at, only named.
std::string messageTextFault(std::string_view stored);
// True when the function may be called from a stored message text.
bool messageFunctionAllowed(std::string_view name);

}  // namespace voska
