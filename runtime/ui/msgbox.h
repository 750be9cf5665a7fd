#pragma once
// Message boxes: MsgBox, ConfirmBox and Alert. Texts are 8-bit in the code
// page of the desktop's font (the program's dialog font), else the owner's.
// Button sets: 0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore,
// 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel. Styles add an icon: 16 stop,
// 32 question, 48 warning, 64 information. Default button: 0 first, 256
// second, 512 third. Results: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore,
// 6 Yes, 7 No; closing the box gives Cancel.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/value.h"

namespace rt::ui {

namespace mb {
constexpr int Ok = 0, OkCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5;
constexpr int IconStop = 16, IconQuestion = 32, IconWarning = 48, IconInformation = 64;
constexpr int DefButton2 = 256, DefButton3 = 512;
constexpr int ResOk = 1, ResCancel = 2, ResAbort = 3, ResRetry = 4, ResIgnore = 5, ResYes = 6, ResNo = 7;
}  // namespace mb

struct MessageBoxRequest {
    std::string kind;     // "MsgBox", "ConfirmBox" or "Alert"
    std::string text;     // 8-bit, lines joined with CR LF
    std::string title;
    int buttons = 0;
    int style = 0;
    int defaultButton = 1;             // 1-based
    std::vector<std::string> options;  // Alert's buttons
};

// With a hook installed no box is shown: the hook answers (the result code;
// for Alert the option number, 0 for a closed box). For tests and scripted runs.
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);  // returns the previous one

// A file name in the text of a box. A box's text is 8-bit text of a code
// page, which may lack letters of a name the file system spells in UTF-8 (a
// Cyrillic name in a Latvian session came out as "?????"): such a name goes
// into the text between two marks, and the box shows it with all its
// letters. A name of plain ASCII, or one that is no valid UTF-8 (8-bit text
// already), goes in as it is.
std::string boxFileName(std::string_view name);
// The text of a box as the box shows it, in UTF-8: text of code page cp,
// with the names boxFileName marked in their own letters.
std::string boxTextUtf8(std::string_view text8, int cp);
// The text with the marks of boxFileName taken out: the names' bytes stay.
std::string boxTextUnmarked(std::string_view text8);

void msgBox(const std::string& text8, const std::string& title8 = {});
int confirmBox(const rt::Value& owner, const std::string& text8, const std::string& title8, int buttons = mb::Ok,
               int style = 0, int defaultValue = 0);
int alert(const std::string& text8, const std::vector<std::string>& options, const std::string& title8 = {});

}  // namespace rt::ui
