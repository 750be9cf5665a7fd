#pragma once
// The expression compiler: text to a tree of closures, cached by text.

#include <stdexcept>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/block.h"
#include "runtime/core/value.h"

namespace rt {

// Compiles an expression (or a block literal "{|a| ...}") to a block. The
// text of a plain expression becomes a block of no parameters. Compile
// errors raise the runtime's syntax error with the text and the position.
Ref<Block> compile(std::string_view text);
// Compiles without the cache (for measuring and tests).
Ref<Block> compileUncached(std::string_view text);
// Compiles "{|...| ...}" text and returns the block value (&("{||...}")).
Value compileBlock(std::string_view text);
// Compiles an argument list ("a, , c" as a call writes it between its
// parentheses) as a call of a C++ function: the block takes the named
// parameters, evaluates the arguments and answers what fn answers for them
// (fn also sees the block's parameters). Not cached; a list that does not
// compile raises the syntax error.
using CallFn = std::function<Value(Args& args, const Args& params)>;
Ref<Block> compileCall(const std::vector<std::string>& params, std::string_view argList, CallFn fn);
// Compiles and evaluates an expression.
Value evalText(std::string_view text);

// The type test: "UE" when the text does not compile, "U" for NIL, an
// undefined name or an evaluation error, otherwise the type letter.
std::string typeOfText(std::string_view text);

// Details of the last compile failure, for callers that report it.
struct CompileError {
    std::string text;
    int position = 0;  // 1-based
    std::string message;
};
// Tries to compile; false and the error when it fails (no error block involved).
bool tryCompile(std::string_view text, Ref<Block>& out, CompileError* err = nullptr);

// Arguments received by the innermost running compiled block (PCOUNT).
int currentPCount();

std::size_t compileCacheSize();
void clearCompileCache();

}  // namespace rt
