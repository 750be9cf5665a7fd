#pragma once
// File dialogs (class "XbpFileDialog") and the clipboard (class
// "XbpClipboard"). File names and clipboard text pass as 8-bit text in the
// default code page (or the code page given).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/core/object.h"

namespace rt::ui {

struct FileDialogRequest {
    bool save = false;
    std::string title;          // 8-bit
    std::string defaultFile;    // 8-bit
    std::string defExtension;   // "qrf"
    std::vector<std::pair<std::string, std::string>> filters;  // {"Reports", "*.qrf"}
    // A save dialog asks before a file that exists is chosen, unless the
    // caller asks the question itself.
    bool confirmOverwrite = true;
};

// With a hook installed no dialog is shown: the hook answers (nullopt: cancelled).
using FileDialogHook = std::function<std::optional<std::string>(const FileDialogRequest&)>;
FileDialogHook setFileDialogHook(FileDialogHook hook);

// Runs an open or save dialog; a name typed without extension gets the one
// of the file type picked in the dialog (of a type of one "*.ext" pattern),
// else the default extension. With a default extension, a saved name whose
// ending is no file type of the dialog ("Sales 16.12.2026") gets the picked
// type's extension too. nullopt when cancelled.
std::optional<std::string> runFileDialog(const FileDialogRequest& req);

// The members of the plain objects of class "XbpFileDialog" and "XbpClipboard".
struct FileDialog {
#define RT_UI_FILEDIALOG_MEMBERS(X)                                                                   \
    X(title) X(defExtension) X(fileFilters) X(center) X(restoreDir) X(openReadOnly) X(noWriteAccess) \
    X(fileName) X(validatePath) X(defaultDir) X(parent)
    RT_MEMBER_SLOTS(RT_UI_FILEDIALOG_MEMBERS);
};
struct Clipboard {
#define RT_UI_CLIPBOARD_MEMBERS(X) X(codePage) X(isOpen)
    RT_MEMBER_SLOTS(RT_UI_CLIPBOARD_MEMBERS);
};

// Clipboard text (format 1) in a code page.
void setClipboardText(const std::string& text8, int codePage);
std::string clipboardText(int codePage);
bool clipboardHasText();
// Whether every character of the clipboard's text exists in the code page.
bool clipboardTextFits(int codePage);

}  // namespace rt::ui
