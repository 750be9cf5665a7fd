#pragma once
// Stored message texts and the boxes the table services show.
//
// A stored text is an expression, but the message table lives in a shared
// folder that anyone with write access may edit. Texts are therefore read
// by a restricted evaluator: literals (texts, numbers, logicals, NIL),
// "+" between them, arrays, parentheses, memory variables (read only) and
// calls of an allow-list of functions without side effects. Anything else
// (assignments, code blocks, macros, fields, other functions) is refused
// with the runtime's error and nothing of it runs.

#include <functional>
#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace voska {

// Evaluates a stored message text (line ends already removed).
rt::Value evalMessageText(std::string_view text);
// True when the function may be called from a stored message text.
bool messageFunctionAllowed(std::string_view name);

// ---- Boxes of the table services ----
// One seam for every box these services show, so that programs without a
// screen (and tests) can take the boxes over.
struct BoxCall {
    enum Kind { Simple, Warning, Notice, NoticeEnd };
    Kind kind = Simple;
    std::string text;
    std::string title;
};
using BoxHook = std::function<void(const BoxCall&)>;
// Installs a hook (empty: the default boxes); returns the previous one.
BoxHook setBoxHook(BoxHook hook);

// The runtime's simple message box.
void simpleBox(const std::string& text, const std::string& title = {});
// The library's warning box (MSGWARN).
void warningBox(const std::string& text);
// The refusal line: "<alias>:  " and the text of "PRM_DENIED" (the text
// alone without an alias).
std::string deniedText(std::string_view alias);
// Shows the refusal warning for an alias (as SAYPD does).
void refusalWarning(std::string_view alias);

// Desktop notice while a table is prepared; removed when the guard ends,
// whichever way the caller leaves.
class DesktopNotice {
public:
    explicit DesktopNotice(const std::string& text);
    ~DesktopNotice();
    DesktopNotice(const DesktopNotice&) = delete;
    DesktopNotice& operator=(const DesktopNotice&) = delete;

private:
    rt::Value window_;
    bool hooked_ = false;
};

}  // namespace voska
