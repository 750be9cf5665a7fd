#pragma once
// The boxes the table services show: one seam for every one of them, so
// that programs without a screen (and tests) can take the boxes over.

#include <functional>
#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace rt {
class WorkArea;
}

namespace voska {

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
// A file name as the boxes show it: a name the file system spells in UTF-8
// (a folder from the command line, a dialog, the host) is shown with all its
// letters, also those the screen's code page lacks.
std::string shownFileName(std::string_view file);
// The warning that nothing was saved, naming the table's file.
void notSavedWarning(rt::WorkArea* a);
// True, after a warning that nothing was saved naming the file, when the
// table is open for reading only: a write there would end the program, and
// "used by another user" would send the user to look for one.
bool refusedReadOnly(rt::WorkArea* a);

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
